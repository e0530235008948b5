// The client's side of one match with one match server: it owns the link, says hello, takes in
// every server message, writes the ships a snapshot reports into the game's world (the own ship
// always at index 0), predicts the own ship, sends the pilot's inputs, keeps the shots and
// missiles in flight moving between snapshots and shows every other ship a little behind the
// newest sample, blended between two. Main thread only; nothing here blocks. A link to a server
// elsewhere keeps itself serviced between updates on a thread of its own (net::NetLink), so a frame
// that takes seconds is no silence to the server; the next update takes in what came meanwhile.
//
// A server ship slot s maps to the local index 0 when it is the own slot o, to s + 1 when s < o and
// to s otherwise; before the welcome o counts as 0.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hv_client/session/hud_records.hpp"
#include "hv_client/session/session_clock.hpp"
#include "hv_client/session/sound_cue.hpp"
#include "hv_client/session/view_helpers.hpp"
#include "hv_net/match_link.hpp"
#include "hv_net/prediction.hpp"
#include "hv_net/server_messages.hpp"
#include "hv_sim/defs/ship.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {

// ---- what a frame hands to the audio director and the match view ----

struct HitRecord {
  std::uint64_t attacker = 0;
  std::uint64_t victim = 0;
  std::optional<sim::Vec3> position;  // none for environment damage
  bool shield_damaged = false;
  bool shield_and_hull_damaged = false;
  bool missile = false;

  bool operator==(const HitRecord&) const = default;
};

// A detonation the match view shows: the firing ship's local index and where.
struct EffectRecord {
  std::uint64_t ship = 0;
  sim::Vec3 position{};

  bool operator==(const EffectRecord&) const = default;
};

struct RemotePilotSample {
  double time_s = 0.0;  // the snapshot's server time
  sim::ShipMotion motion;
  bool alive = false;
};
inline constexpr std::size_t kRemoteSampleLimit = 32;

struct CoachedPupil {
  std::string callsign;
  std::uint32_t ship_slot = 0;
};

struct PupilInputsSeen {
  bool boost = false;
  std::int8_t roll = 0;
  std::int8_t pitch = 0;
  std::int8_t yaw = 0;
};

struct LastControls {
  double pitch = 0.0;
  double yaw = 0.0;
  double roll = 0.0;
  double throttle = 0.0;
  bool boost = false;
  bool drift = false;
  bool fire = false;
};

// The join: not yet welcomed, welcomed, or failed with the player-facing reason.
struct JoinPending {};
struct JoinWelcomed {};
struct JoinFailed {
  std::string reason;
};
using JoinState = std::variant<JoinPending, JoinWelcomed, JoinFailed>;

// Whom an instructor's session asks to coach.
struct NotCoaching {};
struct CoachAnyPupil {};
struct CoachNamedPupil {
  std::string callsign;
};
using CoachTarget = std::variant<NotCoaching, CoachAnyPupil, CoachNamedPupil>;

struct LessonTake {
  std::string callsign;
  std::string token;
};

struct PowerSplit {
  std::uint8_t weapons = 2;
  std::uint8_t shields = 2;
  std::uint8_t engines = 2;
  std::uint8_t mode = 0;

  bool operator==(const PowerSplit&) const = default;
};

// Shots in flight under their id: a server's id as it is (0 .. 2^32 - 1), a locally predicted
// shot's negative, so the two kinds never meet.
using ShotMap = std::map<std::int64_t, sim::Projectile>;

struct MatchSession {
  std::optional<double> idle_warning;
  std::optional<net::OwnShipPredictor> predicted;
  std::optional<net::NetMatchState> match_state;
  std::vector<HitRecord> hit_records;
  std::vector<EffectRecord> effect_records;
  std::vector<SoundCue> sound_cues;
  std::vector<std::vector<RemotePilotSample>> remote_samples;  // by local index, oldest first
  std::vector<sim::Projectile> missiles;
  std::deque<std::int64_t> pending_shots;
  std::vector<RosterEntry> roster;
  std::vector<LaunchSample> launch_clock_samples;
  ChatLog chat;
  PupilCallouts callouts;
  std::optional<std::string> requested_ship;
  std::optional<std::string> seat_token;
  std::optional<net::server_msg::Welcome> welcome;
  std::optional<net::server_msg::MatchInfo> match_info;
  std::optional<LessonTake> lesson_take;
  std::optional<CoachedPupil> coached_pupil;
  JoinState failure = JoinPending{};
  CoachTarget coach_target = NotCoaching{};
  std::optional<std::uint32_t> ready_cue_match;
  std::optional<std::uint32_t> pending_map_match;
  std::optional<std::uint32_t> saved_sequence;
  std::optional<PupilInputsSeen> pupil_inputs;
  float pupil_inputs_age = 0.0f;
  std::optional<LastControls> last_controls;
  std::unique_ptr<net::MatchLink> link;
  // A link to a server elsewhere is advanced by the time that really passed, read on this clock:
  // its time-outs are promises in seconds, and the game's steps (1/60 s each, at most a quarter of
  // a second a frame) would stretch them without bound on a slow machine. Empty for the
  // in-process match, whose server moves with the game's steps. The link's own thread reads it
  // too, so it must be safe to call from any thread.
  SessionClock wall_clock;
  std::optional<SessionInstant> link_updated_at;
  // The wall clock's reading taken before the last update serviced and read the link: whatever
  // reached the link before it has been read. Messages that came after it wait in the link, so a
  // join is judged unanswered no further than this. None until a network link is first read.
  std::optional<SessionInstant> link_read_at;
  // The join's requests as they really went out, on the wall clock: the link's first connection
  // request, the link coming up, and the first question the session put over it (its hello, or the
  // match information while the hello waits for the arming screen). Each from the link's own
  // stamp where it keeps one, else from the update that did it. None for the in-process match.
  std::optional<SessionInstant> request_sent_at;
  std::optional<SessionInstant> link_up_at;
  std::optional<SessionInstant> asked_at;
  // For the menu's join: when the player asked for it (its first request's session only), the time
  // the join's earlier requests were out (a repeat's session takes it over from the one it
  // replaces), and which of the join's requests this session's link carries, 1 the first.
  std::optional<SessionInstant> join_started_at;
  std::chrono::nanoseconds join_out_before{0};
  std::uint32_t join_request = 1;
  double info_timer = 0.0;
  double session_clock = 0.0;
  ShotMap shots;
  double since_local_shot = 0.0;
  double render_clock = 0.0;
  double newest_server_time = 0.0;
  std::uint64_t last_tick = 0;
  std::uint32_t event7_match = 0;
  std::uint32_t event7_count = 0;
  std::uint64_t snapshots_applied = 0;
  double correction_copy = 0.0;
  double since_close_pass = 0.0;
  std::map<std::uint64_t, std::string> pilot_names;  // by server ship index
  std::map<std::uint64_t, std::uint8_t> pilot_ranks;  // rank badge by server ship index
  std::optional<net::RatingCard> rating_card;
  std::uint32_t min_match_id = 0;
  std::int32_t map_change_countdown = 0;
  std::int32_t next_local_shot_id = 0;
  float callout_clock = 1.0f;
  std::optional<net::NetLaunching> own_launch_block;
  std::uint16_t arming_choice = 0;
  std::uint16_t own_loadout = 0;
  bool hello_sent = false;
  bool hello_waits_for_arming = false;
  bool connected_logged = false;
  // The server has answered: its link was up at an update, or a message of it came.
  bool server_answered = false;
  bool own_state_three = false;
  bool own_ghost = false;
  std::uint8_t mode_byte = 0;
  std::array<std::uint8_t, 3> power{2, 2, 2};
  std::uint8_t own_team = 0;
  std::uint8_t edge_out_tenths = 0;
  std::uint16_t snapshot_notes = 0;  // the kinds of snapshot trouble already logged

  // Scratch kept between frames so that a steady frame allocates nothing.
  net::ClientMessage inputs_message = net::client_msg::Inputs{};
  std::vector<std::string> hud_names;
  std::vector<std::uint32_t> ended_index;  // a snapshot's ended shot ids, sorted
};

// A session over a link that names a server (`link_peer_address`) runs on the steady clock; one
// over the in-process match, on the game's steps.
// A session for a join from the menu: the hello waits for the arming screen.
std::unique_ptr<MatchSession> new_menu_session(std::unique_ptr<net::MatchLink> link);
// A session for a direct join or the in-process match: the hello goes out once the link is up.
std::unique_ptr<MatchSession> new_direct_session(std::unique_ptr<net::MatchLink> link,
                                                 std::optional<std::string> requested_ship,
                                                 std::array<std::uint8_t, 3> power);

// The session's per-frame update. `own_def` is the game's definition of the own ship, replaced
// when a snapshot names its class; `scores` receives (own score, best opposing score) with every
// accepted snapshot; dt is in seconds and must be finite and not negative.
void netplay_update(MatchSession& session, sim::SimWorld& world, sim::ShipDef& own_def,
                    std::array<std::int32_t, 2>& scores, const sim::ControlInput& controls, double dt);

// From now on the session's link runs on `clock`, counted from the next update, which also hands
// the clock to a network link's servicing thread: `clock` must be safe to call from any thread.
void set_session_clock(MatchSession& session, SessionClock clock);

// The build check and the hello (or an instructor's coach request), once per session.
void send_hello(MatchSession& session, std::optional<std::string> requested_ship);

// Of a stretch in which the join had nothing out that the server could answer (before its first
// request left, between the link coming up and the session's question), this much counts as the
// join's waiting: what a slow machine takes to hand a link over and ask. Past it, the time is the
// client's own long frame, not a silence of the server's.
inline constexpr std::chrono::seconds kUnaskedTimeCounted{5};
// How long the session's request has gone unanswered up to `until` (default: its last reading of
// the link, since an answer that came after it is still unread): from its first connection
// request to the link coming up, and from its question on, with the stretch between the two
// counted up to kUnaskedTimeCounted. Zero until a request went out or the link was read.
std::chrono::nanoseconds session_request_out(const MatchSession& session,
                                             std::optional<SessionInstant> until = std::nullopt);
// The same for the whole join: the earlier requests' time, the wait from the player's asking to
// the first request (counted up to kUnaskedTimeCounted), and this session's request.
std::chrono::nanoseconds session_join_out(const MatchSession& session,
                                          std::optional<SessionInstant> until = std::nullopt);

// ---- the pieces, for the game and the tests ----

std::uint64_t own_slot(const MatchSession& session);
bool session_welcomed(const MatchSession& session);
// The power byte as a ship shows it: an impossible split gives 2, 2, 2; the mode only below 192.
PowerSplit session_power_split(std::uint8_t byte);
// The key of `class_name` flown with `loadout` in the world's tables (the variant built on first
// use), or the plain class name when the variant cannot be built.
std::string loadout_class_key(sim::SimWorld& world, const std::string& class_name, std::uint16_t loadout);

}  // namespace hv::client

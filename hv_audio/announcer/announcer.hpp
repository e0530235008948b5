// The announcer: a recorded voice with subtitles commenting on the player's match. Each frame the
// audio director hands it a snapshot of the match; the detector turns that into event names, and
// the speaking rules (priorities, per-match caps, cool-downs, a rate limit, one line at a time)
// decide which of them gets a line. Pure logic over the snapshot and the director's clock, so that
// every rule plays out the same from a seed.
#pragma once

#include <array>
#include <limits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_audio/announcer/announcer_lines.hpp"

namespace hv::audio {

struct SnapshotPilot {
  std::uint64_t id = 0;
  std::uint32_t kills = 0;  // in this match
  std::uint8_t team = 0;    // 0 none, else 1 or 2
  bool alive = false;
  bool present = false;  // the roster slot holds a pilot
  bool own = false;      // the local player
};

// What the announcer sees of the match in one frame.
struct AnnouncerSnapshot {
  std::vector<std::uint32_t> team_scores;  // team 1, then team 2
  std::vector<SnapshotPilot> pilots;       // every roster slot
  double warmup_s = 0.0;                   // above 0 during the warm-up
  std::uint32_t match_id = 0;
  std::uint32_t score_limit = 0;  // 0: none
  float hull = 1.0f;    // own, 0..1
  float shield = 1.0f;  // own, 0..1
  std::uint32_t black_hole_count = 0;
  float afk_s = 0.0f;   // since the player's last input
  float calm_s = 0.0f;  // since the own ship last fired, was hit or was warned
  bool ended = false;
  bool draw = false;
  bool result_known = false;
  bool locked_on = false;
  bool missile_incoming = false;
  bool near_edge = false;
};

// The line the director plays. The strings live in the announcer's lines and stay valid as long
// as the announcer does.
struct ChosenLine {
  std::string_view id;
  std::string_view event;
  std::string_view text;
  float length_s = 3.0f;
  bool speech = false;     // a long commentary line
  bool interrupt = false;  // cuts off a playing line of lower priority
  std::uint8_t priority = 0;
};

struct EventRule {
  bool capped = false;
  std::uint32_t cap = 0;  // most times per match
  float min_gap_s = 0.0f;
};

EventRule announcer_event_rule(std::string_view event);

// The detector's memory of the match, reset when the match id changes.
struct AnnouncerDetector {
  struct SeenPilot {
    std::uint64_t id = 0;
    std::uint32_t kills = 0;
    bool alive = false;
  };
  std::uint16_t topics_used = 0;  // bit n: commentary topic n considered
  bool initialised = false;
  std::uint32_t match_id = 0;
  bool afk_latched = false;
  float afk_last = 0.0f;
  std::vector<SeenPilot> seen;  // kills and alive flag by pilot id
  std::uint32_t total_kills = 0;
  std::uint32_t streak = 0;
  std::uint32_t deaths_in_row = 0;
  float prev_hull = 0.0f;
  float prev_shield = 0.0f;
  float since_damage = 0.0f;
  float match_time = 0.0f;
  float since_kill = 0.0f;
  float uneven_time = 0.0f;
  float commentary_time = 0.0f;
  std::uint32_t commentary_count = 0;
  float commentary_last = 0.0f;
  std::uint32_t black_hole_count = 0;
  bool lead_seen = false;
  std::uint8_t leader = 0;
  bool first_blood_done = false;
  bool warmup_done = false;
  bool hull_latched = false;
  bool prev_edge = false;
  bool prev_lock = false;
  bool prev_missile = false;
  bool missile_warned = false;
  bool speech_used = false;
};

// The frame's four chance values, drawn last first; past them every draw is 1.0.
struct AnnouncerDraws {
  std::array<float, 4> values{};  // c1..c4
  int left = 4;
  float next();
};

// Appends the frame's events to `out` in the order they are to be announced. A snapshot without an
// own pilot changes nothing.
void detect_announcer_events(AnnouncerDetector& detector, const AnnouncerSnapshot& snapshot, float dt,
                             AnnouncerDraws& draws, float quiet_s, std::vector<std::string_view>& out);

// One event's lines and what the rules remember of it.
struct AnnouncerEventState {
  std::vector<std::size_t> lines;  // indices into the lines, file order
  std::uint8_t priority = 0;       // of the first line
  // The deck: a shuffled copy of `lines`, dealt from `cursor`; kept across matches.
  std::vector<std::size_t> bag;
  std::size_t cursor = 0;
  std::optional<std::size_t> last;
  // This match.
  std::uint32_t spoken_count = 0;
  std::optional<float> last_spoken;
};

struct PendingAnnouncerEvent {
  std::string_view event;  // a key of the announcer's events
  float time = 0.0f;
  std::uint8_t priority = 0;
};

struct ScheduledAnnouncerEvent {
  float due = 0.0f;
  std::string event;
};

struct Announcer {
  std::vector<AnnouncerLine> lines;
  std::map<std::string, AnnouncerEventState, std::less<>> events;
  // Start times of the lines below priority 5 still inside the last minute; never more than four,
  // since a fifth is refused.
  std::array<float, 4> recent{};
  std::size_t recent_count = 0;
  std::optional<PendingAnnouncerEvent> pending;
  bool busy = false;
  float busy_until = 0.0f;
  std::uint8_t busy_priority = 0;
  std::uint32_t rng = 1;  // xorshift32, never 0
  float last_end = -std::numeric_limits<float>::infinity();
  bool suppress_low = false;
  bool own_dead = false;
  AnnouncerDetector detector;
  std::vector<ScheduledAnnouncerEvent> scheduled;  // oldest first
  bool match_known = false;
  std::uint32_t match_id = 0;
  bool draw = false;
  std::vector<std::string_view> frame_events;  // scratch of the per-frame update
};

// The seed used when the clock gives none.
inline constexpr std::uint32_t kAnnouncerFallbackSeed = 0x5eed;

Announcer new_announcer(AnnouncerLines lines, std::uint32_t seed);

// The next xorshift32 state, and a state as a chance value in [0, 1).
std::uint32_t announcer_next_random(std::uint32_t& state);
float announcer_chance(std::uint32_t value);

std::optional<ChosenLine> announce_event(Announcer& announcer, std::string_view event, float now);
std::optional<ChosenLine> trigger_announcer_event(Announcer& announcer, std::string_view event, float now);
void set_pending_event(Announcer& announcer, std::string_view event, float time, std::uint8_t priority);
std::optional<ChosenLine> flush_pending_event(Announcer& announcer, float now);
bool announcer_can_speak(Announcer& announcer, std::string_view event, std::uint8_t priority, float now);
ChosenLine announcer_pick_line(Announcer& announcer, AnnouncerEventState& event, std::string_view name, float now,
                               bool interrupt);
void reset_announcer_match(Announcer& announcer);
// Scheduled events whose time has come, through `trigger_announcer_event`; the best line of them.
std::optional<ChosenLine> take_due_announcer_lines(Announcer& announcer, float now);
std::optional<ChosenLine> announcer_update(Announcer& announcer, const AnnouncerSnapshot* snapshot, float dt,
                                           float now);

// Audio start's half: loads the lines from the folder holding them ("audio/announcer" under the
// data folder), hands their clips to the engine and keeps the voiced ones. No file: no announcer
// and nothing said; any other failure is logged once and leaves no announcer.
std::optional<Announcer> start_announcer(AudioEngine& engine, const std::filesystem::path& folder,
                                         std::uint32_t seed);
// The seed from the system clock: the low 32 bits of the Unix seconds XOR the nanoseconds.
std::uint32_t announcer_clock_seed();

}  // namespace hv::audio

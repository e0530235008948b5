#include "hv_client/session/match_session.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "hv_client/platform/log.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/session/session_steps.hpp"
#include "hv_client/profile/session_identity.hpp"
#include "hv_json/fatal.hpp"
#include "hv_net/error_code.hpp"
#include "hv_net/net_link.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_rating/identity.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/sight.hpp"

namespace hv::client {

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kInfoInterval = 2.0;
constexpr double kIdleAxisChange = 0.02;
constexpr double kIdleThrottleChange = 0.02;

std::unique_ptr<MatchSession> new_session(std::unique_ptr<net::MatchLink> link) {
  auto s = std::make_unique<MatchSession>();
  s->link = std::move(link);
  // Only the in-process match names no peer.
  if (s->link && s->link->link_peer_address()) set_session_clock(*s, steady_session_clock);
  s->info_timer = kLargest;
  s->since_local_shot = kLargest;
  s->since_close_pass = kLargest;
  s->next_local_shot_id = std::numeric_limits<std::int32_t>::min();
  return s;
}

// A text that may have come from a server (a ship on offer, a reason), fit for one log line that
// reads as its bytes do.
std::string log_safe(std::string_view text) { return net::escape_invisible_chars(text); }

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? fmt::format("Some(\"{}\")", log_safe(*text)) : std::string("None");
}

void handle_welcome(MatchSession& s, sim::SimWorld& world, net::server_msg::Welcome& welcome) {
  log_line(fmt::format("join: welcomed as ship {}", welcome.slot));
  // The map name is a file name to the client, as in a map change.
  if (!net::is_plain_map_name(welcome.setup.map)) {
    log_line(fmt::format("join: the welcome names no plain map name ({}); no map", log_safe(welcome.setup.map)));
    welcome.setup.map.clear();
  }
  if (auto tables = net::world_catalog_subset(welcome.definitions)) {
    world.defs = std::move(*tables);
  } else {
    log_line(fmt::format("join: the match's definitions do not load ({}); keeping the ones we have",
                         log_safe(tables.error())));
  }
  if (welcome.notice) s.chat.push(ChatEntry{"", *welcome.notice, false, 0.0f});
  s.welcome = std::move(welcome);
  s.failure = JoinWelcomed{};
}

void handle_map_change(MatchSession& s, sim::SimWorld& world, const net::server_msg::MapChange& change) {
  clear_kill_feed();
  if (!net::is_plain_map_name(change.map)) {
    log_line(net::kMapChangeRefusal);
    return;
  }
  if (!s.welcome) return;
  log_line(fmt::format("map change: match {} on {}", change.match_id, change.map));
  s.welcome->setup.map = change.map;
  if (s.predicted) s.saved_sequence = s.predicted->next_seq;
  s.predicted.reset();
  for (auto& ring : s.remote_samples) ring.clear();
  s.shots.clear();
  s.missiles.clear();
  s.pending_shots.clear();
  world.projectiles.clear();
  world.vapour_clouds.clear();
  s.pending_map_match = change.match_id;
  s.min_match_id = change.match_id;
  s.map_change_countdown = 2;
}

void handle_pilot_names(MatchSession& s, const net::server_msg::PilotNames& names) {
  s.pilot_names.clear();
  s.pilot_ranks.clear();
  for (const net::PilotName& n : names.names) {
    s.pilot_names[n.ship] = n.callsign;
    if (n.badge != 0) s.pilot_ranks[n.ship] = n.badge;
  }
  for (RosterEntry& entry : s.roster) {
    const auto it = s.pilot_names.find(entry.ship_index);
    entry.named = s.pilot_names.empty() || it != s.pilot_names.end();
    if (it != s.pilot_names.end()) entry.callsign = it->second;
  }
}

void handle_message(MatchSession& s, sim::SimWorld& world, sim::ShipDef& own_def,
                    std::array<std::int32_t, 2>& scores, net::ServerMessage& message, double dt) {
  namespace m = net::server_msg;
  if (auto* info = std::get_if<m::MatchInfo>(&message)) {
    s.match_info = std::move(*info);
  } else if (auto* welcome = std::get_if<m::Welcome>(&message)) {
    handle_welcome(s, world, *welcome);
  } else if (auto* snapshot = std::get_if<m::Snapshot>(&message)) {
    detail::handle_snapshot(s, world, own_def, scores, *snapshot, dt);
  } else if (auto* rejected = std::get_if<m::Rejected>(&message)) {
    log_line(fmt::format("join: server rejected us: {}", log_safe(rejected->reason)));
    s.failure = JoinFailed{net::code_disconnect_reason(rejected->reason)};
  } else if (auto* idle = std::get_if<m::IdleWarning>(&message)) {
    s.idle_warning = static_cast<double>(idle->seconds);
  } else if (auto* chat = std::get_if<m::ChatLine>(&message)) {
    s.chat.push(ChatEntry{chat->from, chat->text, chat->scope == net::ChatScope::Team, 0.0f});
  } else if (auto* names = std::get_if<m::PilotNames>(&message)) {
    handle_pilot_names(s, *names);
  } else if (auto* card = std::get_if<m::RatingCard>(&message)) {
    s.rating_card = *card;
    apply_rating_card(*card);
  } else if (auto* change = std::get_if<m::MapChange>(&message)) {
    handle_map_change(s, world, *change);
  } else if (auto* seated = std::get_if<m::CoachFollow>(&message)) {
    s.coached_pupil = CoachedPupil{seated->pupil, seated->pupil_ship};
  } else if (auto* pupil = std::get_if<m::PupilInputs>(&message)) {
    s.pupil_inputs = PupilInputsSeen{pupil->boost, pupil->roll, pupil->pitch, pupil->yaw};
    s.pupil_inputs_age = 0.0f;
  } else if (auto* callout = std::get_if<m::CallOut>(&message)) {
    s.callouts.push(static_cast<std::uint8_t>(callout->line));
    s.chat.push(ChatEntry{"", fmt::format("{}: {}", callout->from, net::call_out_text(callout->line)), false, 0.0f});
  }
}

// The time to advance the link by: the wall clock's since the last update for a network link
// (never negative, at most a day), the game's step for the in-process match. A link's time starts
// at its first update, since it sends nothing before: a start-up that takes long before the first
// frame (the command-line join makes its link before the window) is no silence of the server's.
std::chrono::nanoseconds link_elapsed(MatchSession& s, double dt) {
  constexpr std::chrono::nanoseconds kLongest = std::chrono::hours(24);
  if (!s.wall_clock) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::round(dt * 1e9)));
  }
  const SessionInstant now = s.wall_clock();
  std::chrono::nanoseconds span{0};
  if (s.link_updated_at && now > *s.link_updated_at) {
    span = std::min<std::chrono::nanoseconds>(now - *s.link_updated_at, kLongest);
  }
  // A clock that went back is taken from here, so the next span is not eaten by the difference.
  s.link_updated_at = now;
  return span;
}

// From `from` to `to`, or nothing when `to` is not later.
std::chrono::nanoseconds span_between(SessionInstant from, SessionInstant to) {
  return to > from ? std::chrono::duration_cast<std::chrono::nanoseconds>(to - from) : std::chrono::nanoseconds{0};
}

// The first question over the link that is up, stamped when it is handed to the link: the link's
// thread sends it within its next service.
void note_asked(MatchSession& s) {
  if (s.wall_clock && !s.asked_at) s.asked_at = s.wall_clock();
}

// The link's own stamps of its first request and of the connection, taken over once; a link that
// keeps none (a test's fake) asks at its first update and is up from the first update that sees it.
void note_link_instants(MatchSession& s, bool connected) {
  if (!s.wall_clock) return;
  const auto* network = dynamic_cast<const net::NetLink*>(s.link.get());
  if (!s.request_sent_at) s.request_sent_at = network ? network->net_link_first_request_at() : s.link_updated_at;
  if (!s.link_up_at && connected) {
    s.link_up_at = network ? network->net_link_connected_at() : std::nullopt;
    if (!s.link_up_at) s.link_up_at = s.link_updated_at;
  }
}

// Any change of the axes removes the idle warning; so does a button, or a throttle move of more
// than a small step.
void idle_detection(MatchSession& s, const sim::ControlInput& c) {
  const LastControls now{c.pitch, c.yaw, c.roll, c.throttle, c.boost, c.drift, c.fire};
  if (!s.last_controls) {
    s.last_controls = now;
    return;
  }
  const LastControls& was = *s.last_controls;
  const bool axes_moved = std::fabs(now.pitch - was.pitch) > kIdleAxisChange ||
                          std::fabs(now.yaw - was.yaw) > kIdleAxisChange ||
                          std::fabs(now.roll - was.roll) > kIdleAxisChange;
  const bool still = now.boost == was.boost && now.drift == was.drift && now.fire == was.fire &&
                     std::fabs(now.throttle - was.throttle) <= kIdleThrottleChange;
  if (axes_moved || !still) s.idle_warning.reset();
  s.last_controls = now;
}

}  // namespace

std::unique_ptr<MatchSession> new_menu_session(std::unique_ptr<net::MatchLink> link) {
  auto s = new_session(std::move(link));
  s->hello_waits_for_arming = true;
  return s;
}

std::unique_ptr<MatchSession> new_direct_session(std::unique_ptr<net::MatchLink> link,
                                                 std::optional<std::string> requested_ship,
                                                 std::array<std::uint8_t, 3> power) {
  auto s = new_session(std::move(link));
  s->requested_ship = std::move(requested_ship);
  s->power = power;
  return s;
}

SessionInstant steady_session_clock() { return std::chrono::steady_clock::now(); }

void set_session_clock(MatchSession& session, SessionClock clock) {
  session.wall_clock = std::move(clock);
  session.link_updated_at.reset();
}

std::uint64_t own_slot(const MatchSession& session) { return session.welcome ? session.welcome->slot : 0; }

bool session_welcomed(const MatchSession& session) { return std::holds_alternative<JoinWelcomed>(session.failure); }

PowerSplit session_power_split(std::uint8_t byte) {
  const std::uint8_t weapons = byte & 7;
  const std::uint8_t shields = (byte >> 3) & 7;
  const bool valid = weapons <= 4 && (byte & 0x3F) <= 39 && weapons + shields >= 2 && weapons + shields <= 6;
  PowerSplit split;
  if (valid) {
    split.weapons = weapons;
    split.shields = shields;
    split.engines = static_cast<std::uint8_t>(6 - weapons - shields);
  }
  split.mode = byte < 192 ? static_cast<std::uint8_t>(byte >> 6) : 0;
  return split;
}

std::string loadout_class_key(sim::SimWorld& world, const std::string& class_name, std::uint16_t loadout) {
  if (loadout == 0) return class_name;
  const sim::LoadoutChoice choice = sim::loadout_choice_from_code(net::loadout_code_from_arming(loadout));
  if (auto key = sim::ship_def_for_class(world.defs, class_name, choice)) return std::string(*key);
  return class_name;
}

void send_hello(MatchSession& s, std::optional<std::string> requested_ship) {
  if (s.hello_sent) return;
  s.requested_ship = std::move(requested_ship);
  log_line(fmt::format("join: sending Hello protocol {} ship {} token {}", net::kProtocolVersion,
                       debug_optional(s.requested_ship), s.seat_token ? "sent" : "none"));
  s.link->link_send(net::client_msg::Version{std::string(net::kBuildText)});
  if (std::holds_alternative<NotCoaching>(s.coach_target)) {
    net::client_msg::Hello hello;
    hello.callsign = session_callsign();
    if (hello.callsign.empty()) hello.callsign = "pilot";
    hello.ship = s.requested_ship;
    hello.seat_token = s.seat_token;
    hello.arming = s.arming_choice;
    const std::string key = session_identity_key();
    const std::optional<std::string> peer = s.link->link_peer_address();
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (!key.empty() && peer && since_epoch.count() > 0) {
      const auto minutes = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::minutes>(since_epoch).count());
      if (auto proof = rating::sign_hello(key, *peer, minutes)) {
        hello.proof = net::HelloProof{std::move(proof->public_key), std::move(proof->signature)};
      }
    }
    s.link->link_send(std::move(hello));
  } else {
    const auto* named = std::get_if<CoachNamedPupil>(&s.coach_target);
    const std::optional<std::string> pupil = named ? std::optional<std::string>(named->callsign) : std::nullopt;
    log_line(fmt::format("join: asking to coach {}", debug_optional(pupil)));
    net::client_msg::CoachRequest request;
    request.pupil = pupil;
    if (auto take = std::exchange(s.lesson_take, std::nullopt)) {
      request.callsign = std::move(take->callsign);
      request.grant = std::move(take->token);
    } else {
      request.callsign = session_callsign();
      if (request.callsign.empty()) request.callsign = "instructor";
    }
    s.link->link_send(std::move(request));
  }
  s.hello_sent = true;
  note_asked(s);
}

std::chrono::nanoseconds session_request_out(const MatchSession& s, std::optional<SessionInstant> until) {
  if (!until) until = s.link_read_at;
  if (!until || !s.request_sent_at) return std::chrono::nanoseconds{0};
  const SessionInstant at = *until;
  if (!s.link_up_at) return span_between(*s.request_sent_at, at);
  std::chrono::nanoseconds out = span_between(*s.request_sent_at, std::min(at, *s.link_up_at));
  const SessionInstant unasked_until = s.asked_at ? std::min(*s.asked_at, at) : at;
  out += std::min<std::chrono::nanoseconds>(span_between(*s.link_up_at, unasked_until), kUnaskedTimeCounted);
  if (s.asked_at) out += span_between(*s.asked_at, at);
  return out;
}

std::chrono::nanoseconds session_join_out(const MatchSession& s, std::optional<SessionInstant> until) {
  std::chrono::nanoseconds out = s.join_out_before;
  if (s.join_started_at && s.request_sent_at) {
    out += std::min<std::chrono::nanoseconds>(span_between(*s.join_started_at, *s.request_sent_at),
                                              kUnaskedTimeCounted);
  }
  return out + session_request_out(s, until);
}

void netplay_update(MatchSession& s, sim::SimWorld& world, sim::ShipDef& own_def, std::array<std::int32_t, 2>& scores,
                    const sim::ControlInput& controls, double dt) {
  // 1. The link first, by the wall clock's time for a network link. A step the clock cannot
  // express is the game's fault, not the server's.
  if (!(dt >= 0.0) || !(dt < 1.0e9)) fatal(fmt::format("netplay_update: time step {} is not a duration", dt));
  const bool first_on_clock = s.wall_clock && !s.link_updated_at;
  const std::chrono::nanoseconds link_span = link_elapsed(s, dt);
  // From the first update on a clock, a network link services itself between updates on that
  // clock: a frame that stalls for seconds (a map build, a first shader compile) must not fall
  // silent to a server that drops a pilot silent for a few seconds. Not before the first update:
  // a link's time starts there. Handed over before this update services the link, so that the
  // first request it sends is stamped on that clock.
  if (first_on_clock) {
    if (auto* network = dynamic_cast<net::NetLink*>(s.link.get())) network->net_link_keep_serviced(s.wall_clock);
  }
  const auto link_whole = std::chrono::duration_cast<std::chrono::seconds>(link_span);
  s.link->link_update(static_cast<std::uint64_t>(link_whole.count()),
                      static_cast<std::uint32_t>((link_span - link_whole).count()));
  // 2.
  s.since_close_pass += dt;
  // 4.-5. (The link's reason, 3, waits for this update's messages.)
  const bool connected = s.link->link_is_connected();
  note_link_instants(s, connected);
  if (connected) s.server_answered = true;
  if (connected && !s.connected_logged) {
    s.connected_logged = true;
    log_line(fmt::format("join: connected after {:.1f} s (seat token {})", s.session_clock,
                         s.seat_token ? "set" : "none"));
  }
  s.session_clock += std::chrono::duration<double>(link_span).count();
  // 6. The hello, or the info requests that keep the arming screen current until it goes out.
  if (connected) {
    if (!s.hello_sent && !s.hello_waits_for_arming) send_hello(s, s.requested_ship);
    if (s.hello_waits_for_arming && !s.hello_sent) {
      s.info_timer += dt;
      if (s.info_timer >= kInfoInterval) {
        s.info_timer = 0.0;
        s.link->link_send(net::client_msg::InfoRequest{});
        note_asked(s);
      }
    }
  }
  // 7. Every message, in order.
  std::vector<net::ServerMessage> messages = s.link->link_receive();
  // The reading the link was serviced by, taken before this update drained the socket.
  if (s.wall_clock) s.link_read_at = s.link_updated_at;
  if (!messages.empty()) s.server_answered = true;
  for (net::ServerMessage& message : messages) handle_message(s, world, own_def, scores, message, dt);
  // 3. The link's reason, classified once, after what the server said before the link went down:
  // its welcome in the same update makes the end a lost connection, its refusal is the better
  // reason. A link that was up and went down was lost, whether or not a seat came of it.
  if (!std::holds_alternative<JoinFailed>(s.failure)) {
    if (auto text = s.link->link_disconnect_reason()) {
      std::string reason = net::classify_disconnect_reason(session_welcomed(s) || s.server_answered, *text);
      log_line(fmt::format("join: {}", log_safe(reason)));
      s.failure = JoinFailed{std::move(reason)};
    }
  }
  // 8.-9.
  s.chat.age_by(dt);
  s.callouts.age_by(dt);
  s.callout_clock += static_cast<float>(dt);
  if (s.pupil_inputs) s.pupil_inputs_age += static_cast<float>(dt);
  // 10.-11.
  idle_detection(s, controls);
  if (s.idle_warning) *s.idle_warning = sim::nan_max(*s.idle_warning - dt, 0.0);
  // 12. Neutral controls while the match hands over to the next one.
  const bool handing_over = s.match_state && s.match_state->handover.index() != 0;
  const sim::ControlInput flown = handing_over ? sim::ControlInput{} : controls;
  // 13.
  sim::update_auto_target(world, dt);
  // 14.-15.
  detail::frame_after_messages(s, world, flown, dt);
}

}  // namespace hv::client

/*
 * Runs one tick of the dedicated server over three pieces of state: `server.core` (the match),
 * `server.session` (per-connection bookkeeping: idle timers, reported builds, pending disconnects,
 * accepted proofs) and `server.transport`. Each tick first updates the transport, drops silent and
 * departed clients and prunes the session tables, then dispatches at most one Hello and one coach
 * request per client along with all other messages. Roster names, lesson endings, rating cards,
 * delayed disconnects, idle kicks and query replies follow. Only after that does the match itself
 * advance, and the snapshots, coach views and pending packets go out last.
 */
#include "hv_server/program/server_tick.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "hv_json/log.hpp"
#include "hv_net/error_code.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_rating/identity.hpp"
#include "hv_rating/rank.hpp"
#include "hv_server/admission.hpp"
#include "hv_server/bots.hpp"
#include "hv_server/chat.hpp"
#include "hv_server/client_snapshot.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/match_info.hpp"
#include "hv_server/program/coach_seats.hpp"
#include "hv_server/program/dedicated_server.hpp"
#include "hv_server/program/server_loop.hpp"
#include "hv_server/query_responder.hpp"
#include "hv_server/requests.hpp"
#include "hv_server/spawning.hpp"
#include "hv_server/tick.hpp"

namespace hv::server {

namespace msg = hv::net::server_msg;
namespace cmsg = hv::net::client_msg;

namespace {

// A client that sent nothing for longer than this is disconnected without a word.
constexpr double kSilenceLimitS = 6.0;
// schedule_disconnect queues a client with this many seconds, and run_delayed_disconnects
// subtracts the nominal dt each tick, so at 60 Hz the cut comes about 30 ticks after the Rejected
// message sent just before it.
constexpr double kDisconnectDelayS = 0.5;
// Measured on the match clock `core.clock_s`. A coach's CallOut arriving sooner than this after
// the last forwarded one is dropped, not queued.
constexpr double kCallOutGapS = 0.25;

void log_line(const std::string& line) { hv::log_line(line); }

// A linear scan; the id lists it searches are the connected clients or the few ids seen this tick.
bool contains(std::span<const uint64_t> ids, uint64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Replaces the timer with a default one, which clears both the idle seconds and the `warned` flag,
// so a later idle stretch warns again.
void reset_idle(SessionTables& session, uint64_t id) { session.idle_timers[id] = IdleTimer{}; }

// Appends without checking for an existing entry; run_idle_kick skips clients already queued, so a
// kick is not repeated every tick.
void schedule_disconnect(SessionTables& session, uint64_t id) {
  session.pending_disconnects.emplace_back(id, kDisconnectDelayS);
}

// Whole seconds since 1970 by the system clock; 0 when it reads earlier.
uint64_t unix_seconds_now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() > 0 ? static_cast<uint64_t>(s.count()) : 0;
}

// A network text as a log shows it: invisibles removed, quotes and backslashes escaped.
std::string debug_quoted(std::string_view text) {
  // For example, the text a"b\c is logged as "a\"b\\c" (with the quotes).
  std::string out = "\"";
  for (char c : hv::net::strip_invisible_chars(text)) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Verifies the signed hello against the configured public address and the current minute and
// returns the pilot id it proves. A valid signature is still refused when the same signature was
// accepted this or a recent minute from a different host. A refused proof yields nullopt.
std::optional<std::string> proven_pilot_id(DedicatedServer& server, uint64_t id, const hv::net::HelloProof& proof) {
  const uint64_t minute = unix_seconds_now() / 60;
  // With no public address configured, the signature is checked against an empty address.
  const std::string address = server.config.public_addr ? *server.config.public_addr : std::string();
  auto pilot = hv::rating::verify_hello_identity(proof.public_key, proof.signature, address, minute);
  if (!pilot) return std::nullopt;
  // A connection whose source address the transport cannot give gets no pilot id, even with a
  // valid signature.
  const auto source = server.transport.connection_layer().client_address(id);
  if (!source) return std::nullopt;
  auto& proofs = server.session.accepted_proofs;
  // Entries live until their `last_minute` passes. A proof first accepted at minute 1000 is stored
  // with 1003 and erased once the minute reaches 1004. A repeated proof does not extend it, since
  // try_emplace leaves an existing entry untouched.
  std::erase_if(proofs, [minute](const auto& e) { return e.second.last_minute < minute; });
  // A proof seen before from another host was copied off the wire: it proves nothing there. From
  // the same host it is the pilot again, back on a new port within the same minute (the signed text
  // names only the server and the minute, so the proof is the same bytes).
  // Keyed by the signature in lower case: the same bytes written in upper case are the same proof.
  std::string signature = proof.signature;
  // ASCII-only lower-casing, so the key does not depend on the locale.
  for (char& c : signature) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // The port is zeroed so that the comparison below is by host alone.
  const net::transport::Address host = source->with_port(0);
  const auto [it, inserted] = proofs.try_emplace(std::move(signature), AcceptedProof{host, minute + 3});
  // The same signature from the same host passes; from another host it is refused.
  if (!inserted && it->second.host != host) return std::nullopt;
  return pilot;
}

// Handles a join request. A Hello from a client already seated or coaching is ignored. The build
// checked is the one sent in an earlier Version message, or none when no Version came first. A
// refused build, and a refused join, are both answered with Rejected carrying the reason.
void handle_hello(DedicatedServer& server, uint64_t id, const cmsg::Hello& hello) {
  auto& core = server.core;
  if (core.clients.contains(id) || core.coaching.contains(id)) return;
  const auto build_it = server.session.reported_builds.find(id);
  const std::optional<std::string_view> build =
      build_it == server.session.reported_builds.end() ? std::nullopt : std::optional<std::string_view>(build_it->second);
  log_line(fmt::format("join: client {} Hello protocol {} build {} ship {} token {}", id, hello.protocol,
                       build ? hv::net::strip_invisible_chars(*build) : std::string("none"),
                       hello.ship ? fmt::format("Some({})", debug_quoted(*hello.ship)) : std::string("None"),
                       hello.seat_token ? "sent" : "none"));
  if (auto refusal = check_client_build(hello.protocol, build)) {
    log_line(fmt::format("join: client {} rejected: {}", id, hv::net::strip_invisible_chars(*refusal)));
    server.transport.send_reliable(id, msg::Rejected{*refusal});
    return;
  }
  std::optional<std::string> pilot_id;
  // A missing or refused proof only leaves `pilot_id` empty; the join still goes on to handle_join
  // along with the connect token's pilot id.
  if (hello.proof) pilot_id = proven_pilot_id(server, id, *hello.proof);
  const auto token_id = server.transport.connect_token_pilot_id(id);
  auto joined = handle_join(core, id, hello.callsign,
                            hello.ship ? std::optional<std::string_view>(*hello.ship) : std::nullopt,
                            hello.seat_token ? std::optional<std::string_view>(*hello.seat_token) : std::nullopt,
                            hello.arming, std::move(pilot_id), token_id);
  if (joined) {
    log_line(fmt::format("join: client {} seated as ship {}", id, joined->slot));
    server.transport.send_reliable(id, std::move(*joined));
  } else {
    log_line(fmt::format("join: client {} rejected: {}", id, hv::net::strip_invisible_chars(joined.error())));
    server.transport.send_reliable(id, msg::Rejected{joined.error()});
  }
}

// Seats a coach. The build is checked against the server's own protocol version. When the server
// holds coach grants, the request needs a pupil name that stays non-empty after chat cleaning and
// a grant that verifies for this callsign at the current Unix time; otherwise it is refused with
// HV-E11. Without grants, any request goes straight to assign_coach_seat.
void handle_coach_request(DedicatedServer& server, uint64_t id, const cmsg::CoachRequest& request) {
  auto& core = server.core;
  if (core.clients.contains(id) || core.coaching.contains(id)) return;
  const auto build_it = server.session.reported_builds.find(id);
  const std::optional<std::string_view> build =
      build_it == server.session.reported_builds.end() ? std::nullopt : std::optional<std::string_view>(build_it->second);
  if (auto refusal = check_client_build(hv::net::kProtocolVersion, build)) {
    server.transport.send_reliable(id, msg::Rejected{*refusal});
    return;
  }
  const uint64_t now_s = unix_seconds_now();
  if (core.coach_grants) {
    const bool has_pupil = request.pupil && !hv::net::clean_chat_text(*request.pupil).empty();
    if (!has_pupil || !request.grant || !verify_coach_grant(*core.coach_grants, *request.grant, request.callsign, now_s)) {
      server.transport.send_reliable(
          id, msg::Rejected{hv::net::format_reject_reason(
                  "HV-E11", "this server does not offer coach seats; ask the pilot to start a private match")});
      return;
    }
  }
  auto seated = assign_coach_seat(core, id, request.callsign,
                                  request.pupil ? std::optional<std::string_view>(*request.pupil) : std::nullopt);
  if (!seated) {
    log_line(fmt::format("coach: client {} rejected: {}", id, hv::net::strip_invisible_chars(seated.error())));
    server.transport.send_reliable(id, msg::Rejected{seated.error()});
    return;
  }
  log_line(fmt::format("coach: client {} follows {}", id, hv::net::strip_invisible_chars(seated->pupil_callsign)));
  // Copied here because the welcome is moved into the send on the next line.
  const std::string name = seated->welcome.callsign;
  server.transport.send_reliable(id, std::move(seated->welcome));
  server.transport.send_reliable(id, msg::CoachFollow{seated->pupil_callsign, seated->pupil_ship});
  // The pupil is told that the match is not rated while an Instructor watches.
  if (const auto pupil = pupil_of_coach(core, id))
    server.transport.send_reliable(
        *pupil, system_chat_line(fmt::format("Instructor {} is watching. Matches with an Instructor are not rated.", name)));
}

// Routes one decoded client message to its handler. Hello, ArmingChoice, ChangeShip and Ready
// always reset the sender's idle timer. Inputs reset it only when apply_client_inputs accepts
// them. Chat resets it only when a line goes back to the sender with a non-empty `from`. The other
// messages leave the timer alone.
void dispatch(DedicatedServer& server, uint64_t id, const hv::net::ClientMessage& message) {
  auto& core = server.core;
  auto& session = server.session;
  auto& transport = server.transport;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, cmsg::Hello>) {
          reset_idle(session, id);
          handle_hello(server, id, m);
        } else if constexpr (std::is_same_v<T, cmsg::ArmingChoice>) {
          reset_idle(session, id);
          if (auto refusal = request_loadout_change(core, id, m.arming))
            transport.send_reliable(id, system_chat_line(fmt::format("Loadout not changed: {}.", *refusal)));
        } else if constexpr (std::is_same_v<T, cmsg::ChangeShip>) {
          reset_idle(session, id);
          if (auto refusal = request_ship_change(core, id, m.ship))
            transport.send_reliable(id, system_chat_line(fmt::format("Ship not changed: {}.", *refusal)));
        } else if constexpr (std::is_same_v<T, cmsg::ArmingConfirm>) {
          confirm_client_arming(core, id);
        } else if constexpr (std::is_same_v<T, cmsg::InfoRequest>) {
          const auto now = std::chrono::steady_clock::now();
          const auto last = session.info_answered_at.find(id);
          // Match info is answered at most once per second per client; earlier requests get no
          // reply at all.
          if (last != session.info_answered_at.end() && !(now >= last->second + std::chrono::seconds(1))) return;
          session.info_answered_at[id] = now;
          transport.send_reliable(id, build_match_info(core));
        } else if constexpr (std::is_same_v<T, cmsg::Ready>) {
          reset_idle(session, id);
          set_client_ready(core, id);
        } else if constexpr (std::is_same_v<T, cmsg::Inputs>) {
          if (apply_client_inputs(core, id, m.samples)) reset_idle(session, id);
        } else if constexpr (std::is_same_v<T, cmsg::Chat>) {
          // handle_chat_line returns (recipient, line) pairs, which are sent one by one below.
          const auto lines = handle_chat_line(core, id, m.text, m.scope);
          for (const auto& [to, line] : lines)
            if (to == id && !line.from.empty()) reset_idle(session, id);
          for (const auto& [to, line] : lines) transport.send_reliable(to, line);
        } else if constexpr (std::is_same_v<T, cmsg::Version>) {
          session.reported_builds[id] = m.build;
        } else if constexpr (std::is_same_v<T, cmsg::MapLoaded>) {
          handle_map_loaded(core, id, m.match_id);
        } else if constexpr (std::is_same_v<T, cmsg::CoachRequest>) {
          handle_coach_request(server, id, m);
        } else if constexpr (std::is_same_v<T, cmsg::CallOut>) {
          const auto it = core.coaching.find(id);
          // Only a client registered as a coach may call out, and only to its own pupil.
          if (it == core.coaching.end() || !(core.clock_s - it->second.last_callout_s >= kCallOutGapS)) return;
          it->second.last_callout_s = core.clock_s;
          transport.send_reliable(it->second.pupil, msg::CallOut{it->second.callsign, m.line});
        }
      },
      message);
}

// Coaches whose pupil left and pilots the handover dropped are told why and leave shortly after.
void end_lessons_and_drop_unloaded(DedicatedServer& server) {
  // coaches_without_pupil also removes these coaches from `core.coaching`, so each is told only
  // once.
  for (const uint64_t coach : coaches_without_pupil(server.core)) {
    server.transport.send_reliable(coach, msg::Rejected{"your pupil left, so the lesson is over"});
    schedule_disconnect(server.session, coach);
  }
  // Taken and cleared in one step, so each dropped pilot gets its message and disconnect once.
  const auto dropped = std::exchange(server.core.removed_clients, {});
  for (const uint64_t id : dropped) {
    server.transport.send_reliable(id, msg::Rejected{"the next map did not finish loading in time; join again"});
    schedule_disconnect(server.session, id);
  }
}

// Counts every queued disconnect down by the nominal dt and cuts each client whose time has run
// out, then drops those entries.
void run_delayed_disconnects(DedicatedServer& server, double dt) {
  auto& pending = server.session.pending_disconnects;
  for (auto& entry : pending) entry.second -= dt;
  for (const auto& [id, left] : pending)
    if (left <= 0.0) server.transport.disconnect_client(id);
  std::erase_if(pending, [](const auto& e) { return e.second <= 0.0; });
}

// Kicks clients idle for `idle_kick_s` seconds and warns them first. A limit of zero, a negative
// limit or NaN turns this off.
void run_idle_kick(DedicatedServer& server, double dt) {
  const double limit = server.config.idle_kick_s;
  if (!(limit > 0.0)) return;
  auto& session = server.session;
  // Outside phase 0, or after the match is over, every timer is reset, so idle time only
  // accumulates while phase 0 runs.
  if (server.core.match_over || server.core.phase != 0) {
    for (auto& [id, timer] : session.idle_timers) timer = IdleTimer{};
    return;
  }
  // The warning comes 20 s before the kick, or half the limit when that is shorter. At 120 s it
  // comes at 100 s with 20 s left; at 30 s it comes at 15 s.
  const double warn_at = limit - std::min(0.5 * limit, 20.0);
  const double rounded = std::round(limit);
  const uint64_t kick_number = rounded > 0.0 ? static_cast<uint64_t>(rounded) : 0;
  // Timers exist for every connected client (server_tick creates them), seated or not.
  for (auto& [id, timer] : session.idle_timers) {
    const uint64_t client = id;
    if (std::any_of(session.pending_disconnects.begin(), session.pending_disconnects.end(),
                    [client](const auto& e) { return e.first == client; }))
      continue;
    // Coaches are never kicked for idling.
    if (server.core.coaching.contains(id)) continue;
    timer.idle_s += dt;
    if (timer.idle_s >= limit) {
      server.transport.send_reliable(
          id, msg::Rejected{hv::net::format_reject_reason(
                  "HV-E10", fmt::format("you were idle for {} s, so the server made room for others", kick_number))});
      // Once queued, this client is skipped by the check above, so the Rejected is sent once.
      schedule_disconnect(session, id);
    } else if (timer.idle_s >= warn_at && !timer.warned) {
      timer.warned = true;
      // Whole seconds left, rounded up and clamped into the 16-bit field.
      const double left = std::clamp(std::ceil(limit - timer.idle_s), 0.0, 65535.0);
      server.transport.send_reliable(id, msg::IdleWarning{static_cast<uint16_t>(left)});
    }
  }
}

// Stores each seated client's round trip in milliseconds and sets its ship's shot rewind to half
// the round trip plus 50 ms. A 100 ms round trip gives `rtt_ms` 100 and a 0.1 s rewind. A negative
// or non-finite reading counts as 0, giving 0.05 s.
void record_round_trips(DedicatedServer& server) {
  auto& core = server.core;
  for (const uint64_t id : server.transport.connected_client_ids()) {
    const auto it = core.clients.find(id);
    if (it == core.clients.end()) continue;
    double rtt = server.transport.client_round_trip_s(id);
    if (!std::isfinite(rtt) || rtt < 0.0) rtt = 0.0;
    it->second.rtt_ms = static_cast<uint16_t>(std::clamp(std::round(rtt * 1000.0), 0.0, 65535.0));
    // The ship index is bounds-checked because a client's slot may lie outside the current ship
    // table.
    if (it->second.ship < core.world.ships.size()) core.world.ships[it->second.ship].shot_rewind_s = rtt * 0.5 + 0.05;
  }
}

// Sends the tick's snapshot unreliably to each connected client that holds a seat. Clients without
// a seat and coaches get nothing here.
void send_snapshots(DedicatedServer& server, const hv::net::Snapshot& full) {
  auto& core = server.core;
  const auto connected = server.transport.connected_client_ids();
  std::vector<uint64_t> seated;
  for (const uint64_t id : connected)
    if (core.clients.contains(id)) seated.push_back(id);
  // Encoded once: with no cut needed every seated client gets the same bytes.
  const auto payloads = encode_client_snapshots(core, full, seated);
  for (const uint64_t id : seated)
    if (const auto* payload = payloads.payload_for(id)) server.transport.send_unreliable_payload(id, *payload);
}

}  // namespace

// Builds the rating card of a seated client that has a pilot id, from its rating record. A NaN
// rating shows as 0, and the card is provisional under 10 matches. The progress is the rating band
// scaled to percent and clamped to a byte. The last change is rounded and clamped to 16 bits.
std::optional<RatingCardItem> rating_card_for(const MatchServer& core, uint64_t client_id) {
  const auto it = core.clients.find(client_id);
  if (it == core.clients.end() || !it->second.pilot_id) return std::nullopt;
  const auto record = hv::rating::find_rating_record(core.ratings, *it->second.pilot_id);
  const double r = record.rating;
  const auto rank = hv::rating::rating_to_rank(r);
  hv::net::RatingCard card;
  card.rating = static_cast<uint32_t>(std::clamp(std::isnan(r) ? 0.0 : std::round(r), 0.0, 4294967295.0));
  card.rank = static_cast<uint8_t>(3 * rank.tier - rank.division + 4);
  card.progress = static_cast<uint8_t>(std::clamp(std::round(100.0 * hv::rating::rating_band(r)), 0.0, 255.0));
  card.matches = record.matches;
  card.wins = record.wins;
  card.kills = record.kills;
  card.deaths = record.deaths;
  const double delta = std::isnan(record.last_delta) ? 0.0 : std::round(record.last_delta);
  card.delta = static_cast<int16_t>(std::clamp(delta, -32768.0, 32767.0));
  card.provisional = record.matches < 10;
  return RatingCardItem{client_id, card};
}

std::vector<RatingCardItem> build_rating_cards(const MatchServer& core, std::span<const uint64_t> client_ids) {
  std::vector<RatingCardItem> items;
  for (const uint64_t id : client_ids)
    if (auto item = rating_card_for(core, id)) items.push_back(*item);
  return items;
}

std::optional<uint64_t> pupil_of_coach(const MatchServer& core, uint64_t coach_id) {
  const auto it = core.coaching.find(coach_id);
  if (it == core.coaching.end()) return std::nullopt;
  return it->second.pupil;
}

std::optional<msg::PupilInputs> pupil_controls(const MatchServer& core, uint64_t coach_id) {
  const auto pupil = pupil_of_coach(core, coach_id);
  if (!pupil) return std::nullopt;
  const auto it = core.clients.find(*pupil);
  if (it == core.clients.end()) return std::nullopt;
  const auto axis = [](double v) {
    const double c = std::isnan(v) ? 0.0 : std::clamp(v, -1.0, 1.0);
    return static_cast<int8_t>(std::round(c * 127.0));
  };
  const auto& c = it->second.controls;
  return msg::PupilInputs{axis(c.roll), axis(c.pitch), axis(c.yaw), c.boost};
}

void remove_departed_clients(MatchServer& core, std::span<const uint64_t> connected) {
  // Coaching entries of disconnected clients are dropped first.
  std::erase_if(core.coaching, [&](const auto& e) { return !contains(connected, e.first); });
  std::vector<uint64_t> leaving;
  // Bots never count as departed; only human ids missing from `connected` leave.
  for (const auto& [id, entry] : core.clients)
    if (!is_bot_id(id) && !contains(connected, id)) leaving.push_back(id);
  // Leave penalties run before any entry is erased, while each leaving client's record still
  // exists.
  for (const uint64_t id : leaving)
    if (core.clients.contains(id)) apply_leave_penalty(core, id);
  std::vector<uint64_t> slots;
  for (const uint64_t id : leaving) {
    const auto it = core.clients.find(id);
    if (it == core.clients.end()) continue;
    slots.push_back(it->second.ship);
    core.clients.erase(it);
  }
  if (slots.empty()) return;
  // Bumping the version makes server_tick resend the pilot names this tick.
  core.roster_version += 1;
  // Each freed slot is retired, its ship marked dead and its respawn and bounds timers cleared;
  // every index is checked against its own table.
  for (const uint64_t s : slots) {
    if (s < core.retired_ships.size()) core.retired_ships[s] = true;
    if (s < core.world.ships.size()) core.world.ships[s].alive = 0;
    if (s < core.respawn_timers.size()) core.respawn_timers[s].reset();
    if (s < core.bounds_timers.size()) core.bounds_timers[s].reset();
  }
}

// Ends every lesson whose pupil no longer holds a seat, erasing the coaching entry and returning
// the coach ids.
std::vector<uint64_t> coaches_without_pupil(MatchServer& core) {
  std::vector<uint64_t> ended;
  for (auto it = core.coaching.begin(); it != core.coaching.end();) {
    if (core.clients.contains(it->second.pupil)) {
      ++it;
    } else {
      ended.push_back(it->first);
      it = core.coaching.erase(it);
    }
  }
  return ended;
}

// The step `dt` is the nominal 1 / tick_hz; the measured `elapsed` is ignored, so timers run on
// ticks, not on wall time.
void server_tick(DedicatedServer& server, std::chrono::nanoseconds /*elapsed*/) {
  auto& core = server.core;
  auto& session = server.session;
  auto& transport = server.transport;
  const auto interval = tick_interval(server.config.tick_hz);
  const double dt = 1.0 / server.config.tick_hz;

  transport.update_transport(interval);

  const std::vector<uint64_t> connected = transport.connected_client_ids();
  for (const uint64_t id : connected) {
    const auto silent = transport.seconds_since_last_packet(id);
    // A client cut here is still in `connected` for the rest of this tick; it leaves on a later
    // tick once the transport no longer lists it.
    if (silent && *silent > kSilenceLimitS) transport.disconnect_client(id);
  }
  for (const uint64_t id : connected)
    if (!contains(session.known_clients, id)) log_line(fmt::format("join: client {} connected", id));
  for (const uint64_t id : session.known_clients)
    if (!contains(connected, id))
      log_line(fmt::format("join: client {} gone (seated: {})", id, core.clients.contains(id)));
  // The next tick's join and leave log lines compare against this list.
  session.known_clients = connected;

  remove_departed_clients(core, connected);

  const auto gone = [&](uint64_t id) { return !contains(connected, id); };
  std::erase_if(session.info_answered_at, [&](const auto& e) { return gone(e.first); });
  std::erase_if(session.idle_timers, [&](const auto& e) { return gone(e.first); });
  std::erase_if(session.reported_builds, [&](const auto& e) { return gone(e.first); });
  // Queued disconnects of clients already gone are dropped with the rest of their session entries.
  std::erase_if(session.pending_disconnects, [&](const auto& e) { return gone(e.first); });
  // Every connected client gets an idle timer, keeping any that exists.
  for (const uint64_t id : connected) session.idle_timers.try_emplace(id);

  // Admissions cost signature checks and log lines: one Hello and one coach request per client and
  // tick are handled, later ones in the same tick are dropped.
  std::vector<uint64_t> hello_seen;
  std::vector<uint64_t> coach_seen;
  for (const auto& received : transport.receive_client_messages()) {
    const uint64_t id = received.client_id;
    if (std::holds_alternative<cmsg::Hello>(received.message)) {
      if (contains(hello_seen, id)) continue;
      hello_seen.push_back(id);
    } else if (std::holds_alternative<cmsg::CoachRequest>(received.message)) {
      if (contains(coach_seen, id)) continue;
      coach_seen.push_back(id);
    }
    dispatch(server, id, received.message);
  }

  // Names go only to seated clients and coaches, and only when the roster version changed since
  // the last send.
  if (core.roster_version != session.names_sent_version) {
    session.names_sent_version = core.roster_version;
    const msg::PilotNames names{match_clients_iter(core)};
    for (const uint64_t id : transport.connected_client_ids())
      if (core.clients.contains(id) || core.coaching.contains(id)) transport.send_reliable(id, names);
  }

  end_lessons_and_drop_unloaded(server);

  // Taken and cleared, so each due card is sent once; clients that have no card are skipped.
  const auto due = std::exchange(core.rating_cards_due, {});
  for (const auto& item : build_rating_cards(core, due)) transport.send_reliable(item.client_id, item.card);

  run_delayed_disconnects(server, dt);
  run_idle_kick(server, dt);

  std::vector<uint64_t> seated;
  seated.reserve(core.clients.size());
  for (const auto& [id, entry] : core.clients) seated.push_back(id);
  // Seat holders, bots included, are counted for the query reply.
  answer_queries(server.query_socket, query_reply_tail(count_people(seated), server.config.max_players));

  record_round_trips(server);

  // The match advances only after this tick's inputs, departures and kicks are applied, so the
  // snapshot reflects them.
  const hv::net::Snapshot full = match_server_tick(core);

  for (const auto& notice : take_map_change_notices(core))
    transport.send_reliable(notice.client_id, msg::MapChange{notice.match_number, notice.map, notice.ship});

  send_snapshots(server, full);

  // Each coach sees its pupil's cut; the full snapshot is still as the tick built it.
  for (const auto& [coach, record] : core.coaching) {
    if (auto view = build_client_snapshot(core, record.pupil, full)) transport.send_unreliable(coach, std::move(*view));
  }
  // Every sixth tick, so 10 times a second at 60 Hz, each coach gets its pupil's stick axes scaled
  // to -127..127.
  if (core.tick_count % 6 == 0) {
    for (const auto& [coach, record] : core.coaching)
      if (auto controls = pupil_controls(core, coach)) transport.send_unreliable(coach, *controls);
  }

  // Flushes everything queued this tick, reliable and unreliable.
  transport.send_pending_packets();
}

}  // namespace hv::server

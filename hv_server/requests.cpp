/*
 * Handles what a seated client asks of its own seat. Each handler finds the ClientEntry by id and
 * changes only that entry or its ship. Input samples pass a wrapping sequence check and sanitising
 * before they become the seat's latest controls and input history. Loadout and ship requests share
 * a rate limit through last_change_s and return refusal text. A ship change at a barge is rebuilt
 * at once by swap_ship_at_barge; one made while waiting to respawn stays in requested_ship until
 * apply_requested_ship runs.
 */
#include "hv_server/requests.hpp"

#include <cmath>
#include <fmt/format.h>

#include "hv_net/text_clean.hpp"
#include "hv_server/joins.hpp"
#include "hv_sim/defs/parts.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::server {

namespace {

bool docked(const hv::sim::ShipState& ship) { return std::holds_alternative<hv::sim::DeckDocked>(ship.deck); }

bool axis_moved(double a, double b) { return std::fabs(a - b) > kAxisChange; }

}  // namespace

bool before_match(const MatchServer& server) { return server.ready_countdown.has_value() || server.phase != 0; }

void set_client_ready(MatchServer& server, uint64_t client_id) {
  // A ready mark counts only while the ready-up countdown runs; at any other time the request is
  // dropped.
  if (!server.ready_countdown) return;
  if (ClientEntry* entry = find_client_entry(server.clients, client_id)) entry->ready = true;
}

void confirm_client_arming(MatchServer& server, uint64_t client_id) {
  const ClientEntry* entry = find_client_entry(server.clients, client_id);
  // A seat whose ship index is out of range is passed over without error.
  if (entry && entry->ship < server.world.ships.size()) server.world.ships[entry->ship].launch_hold_s = 0.0;
}

bool apply_client_inputs(MatchServer& server, uint64_t client_id, std::span<const hv::net::InputSample> samples) {
  ClientEntry* entry = find_client_entry(server.clients, client_id);
  if (!entry) return false;
  bool changed = false;
  // At most eight samples per message are looked at, which bounds the work a single message can
  // cause.
  for (const hv::net::InputSample& sample : samples.first(std::min(samples.size(), kInputSamplesPerMessage))) {
    // Unsigned subtraction lets the check wrap. With last 0xFFFFFFFF and seq 2, d = 3 and the
    // sample is taken. A repeated seq gives d = 0, and an older one gives a huge d; both are
    // skipped. A seat's first sample is always taken.
    const uint32_t d = sample.seq - entry->last_input_seq;
    if (entry->has_input_seq && !(d > 0 && d <= kNewerSeqWindow)) continue;
    entry->last_input_seq = sample.seq;
    entry->has_input_seq = true;
    hv::sim::ControlInput raw;
    raw.pitch = sample.pitch;
    raw.yaw = sample.yaw;
    raw.roll = sample.roll;
    raw.throttle = sample.throttle;
    raw.boost = sample.boost;
    raw.drift = sample.drift;
    // Comparison and storage both use the sanitised values, so latest_controls and the history
    // never hold the raw axes.
    const hv::sim::ControlInput c = hv::sim::sanitize_control_input(raw);
    const auto& last = entry->latest_controls;
    // last refers to the stored optional, so each sample is compared with the one accepted just
    // before it in this loop. Axis jitter of 0.02 or less updates the controls without counting as
    // a change.
    if (!last || c.boost != last->boost || c.drift != last->drift || sample.fire != entry->latest_fire ||
        sample.power != entry->latest_power || axis_moved(c.pitch, last->pitch) || axis_moved(c.yaw, last->yaw) ||
        axis_moved(c.roll, last->roll) || axis_moved(c.throttle, last->throttle)) {
      changed = true;
    }
    entry->latest_controls = c;
    entry->latest_fire = sample.fire;
    entry->latest_power = sample.power;
    hv::net::InputSample kept = sample;
    kept.pitch = c.pitch;
    kept.yaw = c.yaw;
    kept.roll = c.roll;
    kept.throttle = c.throttle;
    entry->input_history.push_back(kept);
    // The history keeps only the newest kInputHistoryMax samples.
    if (entry->input_history.size() > kInputHistoryMax) entry->input_history.pop_front();
  }
  return changed;
}

std::optional<std::string> request_loadout_change(MatchServer& server, uint64_t client_id, uint16_t arming_choice) {
  ClientEntry* entry = find_client_entry(server.clients, client_id);
  if (!entry) return "you are not seated";
  // The timestamp is stored before the permission checks, so a refused request still restarts the
  // gap.
  if (server.clock_s - entry->last_change_s < kLoadoutChangeGapS) return "loadout changes are too quick; try again";
  entry->last_change_s = server.clock_s;

  const uint64_t s = entry->ship;
  const hv::sim::ShipState& ship = hv::sim::ship_at(server.world, s);
  const bool before = before_match(server);
  // A live ship may change before the match, or at any time when deck_swap is on. A dead ship may
  // change before the match, or while its respawn timer runs and respawn_swap is on.
  const bool allowed = ship.alive ? (before || server.loadout_rules.deck_swap)
                                  : (before || (server.respawn_timers.at(s).has_value() &&
                                                server.loadout_rules.respawn_swap));
  if (!allowed) return "parts can be changed before the match and while waiting to respawn";

  const std::array<uint8_t, 4> choices = unpack_arming_choice(arming_choice);
  const std::string base(hv::sim::ship_base_class(ship));
  const hv::sim::LoadoutChoice choice{choices[0], choices[1], choices[2], choices[3]};
  if (auto refusal = hv::sim::check_loadout(server.loadout_rules, server.world.defs.ships.at(base), choice)) {
    return refusal;
  }
  // A live ship before the match or on a deck has the parts fitted at once. Otherwise the choice
  // is only checked against the class, and it is kept in part_choices for the respawn to fit.
  if (ship.alive && (before || docked(ship))) {
    if (auto put_on = hv::sim::resolve_ship_definition(server.world, s, pack_part_choices(choices)); !put_on) {
      return put_on.error();
    }
  } else if (auto checked = hv::sim::ship_def_for_class(server.world.defs, base, choice); !checked) {
    return checked.error();
  }
  entry->part_choices = choices;
  return std::nullopt;
}

std::optional<std::string> request_ship_change(MatchServer& server, uint64_t client_id, std::string_view name) {
  if (name.size() > kShipNameMaxBytes) return "that ship class name is too long";
  // The name is checked against the pool before the seat lookup. The echoed name goes through
  // clean_display_name before it is put in the refusal.
  if (std::ranges::find(server.ship_pool, name) == server.ship_pool.end()) {
    return fmt::format("'{}' is not offered here; choose one of {}", hv::net::clean_display_name(name, 0),
                       fmt::join(server.ship_pool, ", "));
  }
  ClientEntry* entry = find_client_entry(server.clients, client_id);
  if (!entry) return "you are not seated";
  // Both limits apply: the gap shared with loadout changes and the longer gap between ship
  // changes.
  if (server.clock_s - entry->last_change_s < kLoadoutChangeGapS ||
      server.clock_s - entry->last_ship_change_s < kShipChangeGapS) {
    return "ship changes are too quick; try again";
  }
  const uint64_t s = entry->ship;
  const hv::sim::ShipState& ship = hv::sim::ship_at(server.world, s);
  const bool at_barge = ship.alive && docked(ship);
  const bool waiting = !ship.alive && server.respawn_timers.at(s).has_value();
  // A barge slot never changes class, even when docked or waiting.
  if (!(at_barge || waiting) || is_barge(server, s)) {
    return "the ship can be changed only at a barge or while waiting to respawn";
  }
  entry->last_change_s = server.clock_s;
  entry->last_ship_change_s = server.clock_s;
  entry->requested_ship = std::string(name);
  // A docked ship is rebuilt now; a waiting one takes requested_ship when it respawns.
  if (ship.alive) swap_ship_at_barge(server, s);
  return std::nullopt;
}

void apply_requested_ship(MatchServer& server, uint64_t n) {
  // Only the first entry found seated in slot n is considered. A pending class replaces the ship's
  // class name, and its part choices go back to stock.
  for (auto& [id, entry] : server.clients) {
    if (entry.ship != n) continue;
    if (entry.requested_ship) {
      hv::sim::ship_at(server.world, n).class_name = std::move(*entry.requested_ship);
      entry.requested_ship.reset();
      entry.part_choices = {};
    }
    return;
  }
}

void swap_ship_at_barge(MatchServer& server, uint64_t n) {
  // The ship is copied before respawn_ship resets it, so its position, orientation, velocity, deck
  // state, protection and lives used can be put back on the new class.
  const hv::sim::ShipState kept = hv::sim::ship_at(server.world, n);
  apply_requested_ship(server, n);
  hv::sim::respawn_ship(server.world, n, kept.motion.position, kept.motion.orientation);
  hv::sim::ShipState& ship = server.world.ships[n];
  ship.motion.velocity = kept.motion.velocity;
  ship.deck = kept.deck;
  ship.protection_s = kept.protection_s;
  ship.lives_used = kept.lives_used;
}

hv::net::server_msg::ChatLine system_chat_line(std::string_view text) {
  return {.from = "", .team = 0, .scope = hv::net::ChatScope::All, .text = std::string(text)};
}

}  // namespace hv::server

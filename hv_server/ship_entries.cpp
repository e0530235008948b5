/*
 * Builds the snapshot's per-ship records. Each comes from one world slot: class index and packed
 * arming from its class name, vitals and gauges as fraction bytes, and pilot data from the first
 * client seated there. Score and bounds countdown come from the server's per-slot vectors, which
 * are read with bounds checks, so a shorter vector gives zero or no countdown. The capital, deck
 * and launch sub-records look up a capital definition, for the carrier or for the ship itself,
 * through capital_def_of. When the slot or that definition is missing, they give none or a free
 * deck.
 */
#include "hv_server/ship_entries.hpp"

#include <algorithm>
#include <cmath>

#include "hv_net/snapshot_apply.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/deck.hpp"
#include "hv_sim/world/launch.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::server {

namespace {

using hv::sim::sat_cast;

// Slot numbers above 255 are sent as 255.
uint8_t slot_byte(uint64_t slot) { return static_cast<uint8_t>(std::min<uint64_t>(slot, 255)); }


// Null for an out-of-range slot, an unknown class name, or a class without capital data.
const hv::sim::CapitalDef* capital_def_of(const hv::sim::SimWorld& world, uint64_t n) {
  if (n >= world.ships.size()) return nullptr;
  const auto it = world.defs.ships.find(world.ships[n].class_name);
  if (it == world.defs.ships.end() || !it->second.capital) return nullptr;
  return &*it->second.capital;
}

// The four part choices of a class name's loadout suffix, four bits each (primary lowest).
uint16_t arming_of(const std::string& class_name) {
  const uint32_t code = hv::sim::split_ship_variant(class_name).code;
  uint16_t packed = 0;
  for (unsigned i = 0; i < 4; ++i) {
    // Each suffix byte is capped at 15 to fit its four bits. Example: code 0x00030102 packs to
    // 0x0312.
    const uint32_t choice = std::min<uint32_t>((code >> (8 * i)) & 0xFF, 0xF);
    packed = static_cast<uint16_t>(packed | (choice << (4 * i)));
  }
  return packed;
}

}  // namespace

uint8_t fraction_byte(double v) { return sat_cast<uint8_t>(std::round(v * 255.0)); }

hv::net::NetLaunchState ship_launch_status(const MatchServer& server, uint64_t n) {
  if (n >= server.world.ships.size()) return std::nullopt;
  const auto& launch = server.world.ships[n].launch;
  if (!launch) return std::nullopt;
  const hv::sim::CapitalDef* capital = capital_def_of(server.world, launch->capital);
  if (!capital || !capital->launch) return std::nullopt;
  const hv::sim::LaunchDef& def = *capital->launch;
  const double t = launch->elapsed_s;
  // r is when phase 3 begins and a when the arm time should end; any time past a is reported as
  // overrun.
  const double r = def.wake_s + def.integrate_s + def.rotate_s;
  const double a = r + def.arm_s;
  hv::net::NetLaunching out;
  out.capital = slot_byte(launch->capital);
  out.lane = slot_byte(launch->lane);
  out.phase = hv::sim::launch_phase(def, t);
  if (out.phase == 3 && def.arm_s > 0.0) {
    // Phase 3 is cut into thirds that count 3, 2, 1. With arm_s 3 and t - r = 1.5, thirds is 1 and
    // the countdown is 2. Once past arm_s the clamp holds the countdown at 1.
    const double thirds = std::floor((t - r) / def.arm_s * 3.0);
    out.countdown = static_cast<uint8_t>(3.0 - hv::sim::clamp(thirds, 0.0, 2.0));
  }
  out.elapsed_ms = hv::net::thousandths_u16(t);
  // Overrun stays zero until the elapsed time passes a.
  out.overrun_ms = hv::net::thousandths_u16(hv::sim::nan_max(t - a, 0.0));
  return out;
}

hv::net::NetDeckState ship_deck_status(const hv::sim::SimWorld& world, uint64_t n) {
  if (n >= world.ships.size()) return hv::net::NetDeckFree{};
  const hv::sim::DeckState& deck = world.ships[n].deck;
  const auto deck_def = [&](uint64_t carrier) -> const hv::sim::DeckDef* {
    const hv::sim::CapitalDef* capital = capital_def_of(world, carrier);
    return capital && capital->deck ? &*capital->deck : nullptr;
  };
  if (const auto* approach = std::get_if<hv::sim::DeckApproach>(&deck)) {
    hv::net::NetDeckApproach out{.carrier = slot_byte(approach->carrier)};
    if (const hv::sim::DeckDef* def = deck_def(approach->carrier)) {
      // The map's own hold time, when it has one, replaces the class default as the divisor of the
      // progress fraction.
      const auto map_values = hv::sim::deck_corridor_and_hold(world, approach->carrier);
      const double hold_s = map_values ? map_values->hold_s : def->hold_s;
      out.progress = fraction_byte(approach->held_s / hold_s);
    }
    return out;
  }
  if (const auto* landing = std::get_if<hv::sim::DeckLanding>(&deck)) {
    return hv::net::NetDeckLanding{.carrier = slot_byte(landing->carrier), .pad = slot_byte(landing->pad)};
  }
  if (const auto* docked = std::get_if<hv::sim::DeckDocked>(&deck)) {
    hv::net::NetDeckDocked out{.carrier = slot_byte(docked->carrier), .pad = slot_byte(docked->pad)};
    if (const hv::sim::DeckDef* def = deck_def(docked->carrier)) {
      // Docked progress is measured against the longest of the shield, energy and hull times.
      const double longest = hv::sim::nan_max(hv::sim::nan_max(def->shield_s, def->energy_s), def->hull_s);
      out.progress = fraction_byte(docked->clock_s / longest);
    }
    return out;
  }
  return hv::net::NetDeckFree{};
}

std::optional<hv::net::NetCapitalState> capital_status(const MatchServer& server, uint64_t n) {
  if (n >= server.world.ships.size()) return std::nullopt;
  const hv::sim::ShipState& ship = server.world.ships[n];
  const hv::sim::CapitalDef* def = capital_def_of(server.world, n);
  if (!ship.capital || !def) return std::nullopt;
  const hv::sim::CapitalState& state = *ship.capital;
  hv::net::NetCapitalState out;
  // Only parts present in both the definition and the state are reported.
  const size_t parts = std::min(def->parts.size(), state.part_hp.size());
  for (size_t i = 0; i < parts; ++i) out.part_health.push_back(fraction_byte(state.part_hp[i] / def->parts[i].hp));
  for (const auto& target : state.turret_target) {
    // A turret without a target, or with one at slot 255 or beyond, is sent as 255.
    out.turret_targets.push_back(target && *target < 255 ? static_cast<uint8_t>(*target) : uint8_t{255});
  }
  std::array<uint8_t, 4> facings{};
  // The four facing shields are taken in the order front, aft, port, starboard.
  for (size_t i = 0; i < 4; ++i) facings[i] = fraction_byte(state.facing_shield[i] / def->facing_shield);
  out.facing_front = facings[0];
  out.facing_aft = facings[1];
  out.facing_port = facings[2];
  out.facing_starboard = facings[3];
  // Lance charge is sent only when the telegraph time is positive, so the division below never has
  // a zero divisor.
  if (def->lance && def->lance->telegraph_s > 0.0) {
    out.lance_charge = fraction_byte(state.lance_charge_s / def->lance->telegraph_s);
  }
  return out;
}

std::vector<hv::net::NetShipState> build_snapshot_ship_entries(const MatchServer& server) {
  const hv::sim::SimWorld& world = server.world;
  std::vector<hv::net::NetShipState> entries;
  entries.reserve(world.ships.size());
  for (uint64_t j = 0; j < world.ships.size(); ++j) {
    const hv::sim::ShipState& ship = world.ships[j];
    hv::net::NetShipState e;
    const std::string_view base = hv::sim::ship_base_class(ship);
    const auto cls = std::ranges::find(server.ship_classes, base);
    // A class missing from ship_classes falls back to index 0.
    e.class_index = cls == server.ship_classes.end() ? 0 : slot_byte(static_cast<uint64_t>(cls - server.ship_classes.begin()));
    e.arming = arming_of(ship.class_name);
    e.alive = ship.alive;
    e.team = ship.team;
    const ClientEntry* pilot = nullptr;  // the first client in id order seated in this ship
    // The record is ready if any client seated here is ready; ping and input acknowledgement come
    // from the first one found.
    for (const auto& [id, entry] : server.clients) {
      if (entry.ship != j) continue;
      if (!pilot) pilot = &entry;
      e.ready = e.ready || entry.ready;
    }
    if (j < server.bounds_timers.size() && server.bounds_timers[j]) {
      // The bounds timer is sent in tenths of a second, rounded up and held to 1..255. For
      // example, 0.31 s gives 4, and any time left shows at least 1.
      e.bounds_countdown = static_cast<uint8_t>(hv::sim::clamp(std::ceil(*server.bounds_timers[j] * 10.0), 1.0, 255.0));
    }
    e.throttle = static_cast<float>(ship.throttle);
    e.guns_ready = fraction_byte(hv::sim::guns_ready_fraction(world, j));
    e.capacitor = fraction_byte(hv::sim::ship_capacitor_fraction(world, j).gauge);
    e.capacitor_locked = ship.capacitor_locked;
    // Power packs weapons into bits 0-2, shields into bits 3-5 and shield focus into bits 6-7.
    e.power = static_cast<uint8_t>((ship.power_weapons & 0x7) | ((ship.power_shields & 0x7) << 3) |
                                   ((ship.shield_focus & 0x3) << 6));
    e.kills = j < server.ship_kills.size() ? server.ship_kills[j] : 0;
    e.deaths = j < server.ship_deaths.size() ? server.ship_deaths[j] : 0;
    e.ping_ms = pilot ? pilot->rtt_ms : 0;
    e.last_input_seq = pilot ? pilot->acked_input_seq : 0;
    e.missiles_left = static_cast<uint8_t>(std::min<uint32_t>(ship.missiles_left, 255));
    e.chaff_left = static_cast<uint8_t>(std::min<uint32_t>(ship.chaff_left, 255));
    e.lock_target = ship.lock_target && *ship.lock_target < 255 ? static_cast<uint8_t>(*ship.lock_target) : uint8_t{255};
    e.lock_progress = fraction_byte(hv::sim::missile_lock_fraction(world, j));
    e.motion = hv::net::NetMotion{ship.motion, {static_cast<float>(ship.shield), static_cast<float>(ship.shield_rear),
                                                static_cast<float>(ship.hull), static_cast<float>(ship.since_damage_s)}};
    e.capital = capital_status(server, j);
    e.deck = ship_deck_status(world, j);
    e.launch = ship_launch_status(server, j);
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace hv::server

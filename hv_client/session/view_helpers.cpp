#include "hv_client/session/view_helpers.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

namespace hv::client {

namespace {

std::string_view class_name_at(std::span<const std::string> classes, std::uint8_t index) {
  return index < classes.size() ? std::string_view(classes[index]) : std::string_view();
}

sim::Vec3 widen(const std::array<float, 3>& v) {
  return sim::Vec3{static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
}

}  // namespace

std::uint64_t local_index_of_slot(std::uint64_t slot, std::uint64_t own) {
  if (slot == own) return 0;
  return slot < own ? slot + 1 : slot;
}

std::uint64_t slot_of_local_index(std::uint64_t local, std::uint64_t own) {
  if (local == 0) return own;
  return local <= own ? local - 1 : local;
}

std::optional<ClientPilotSample> net_ship_state_pose(const PilotSample& sample, std::span<const std::string> classes) {
  if (sample.class_index >= classes.size()) return std::nullopt;
  ClientPilotSample out;
  out.class_name = classes[sample.class_index];
  out.ship = sample.ship;
  out.has_target = sample.target != 255;
  out.target = sample.target;
  out.position = widen(sample.position);
  out.velocity = widen(sample.velocity);
  out.clock_s = static_cast<double>(sample.clock_ms) / 1000.0;
  out.second_clock_s = 0.0;
  out.tick = sample.tick;
  return out;
}

bool roster_keeps_entry(const net::NetShipState& entry, std::span<const std::string> classes,
                        const sim::ShipDefTable& ship_defs) {
  const auto it = ship_defs.find(class_name_at(classes, entry.class_index));
  return it == ship_defs.end() || it->second.ship_class == sim::ShipClass::fighter;
}

void collect_session_roster(std::span<const net::NetShipState> entries, std::span<const std::string> classes,
                            const std::map<std::uint64_t, std::string>& pilot_names, std::uint64_t own_slot,
                            const sim::ShipDefTable& ship_defs, std::vector<RosterEntry>& roster) {
  std::size_t n = 0;
  for (std::uint64_t i = 0; i < entries.size(); ++i) {
    const net::NetShipState& entry = entries[i];
    if (!roster_keeps_entry(entry, classes, ship_defs)) continue;
    if (n == roster.size()) roster.emplace_back();
    RosterEntry& r = roster[n++];
    r.ship = class_name_at(classes, entry.class_index);
    const auto name = pilot_names.find(i);
    if (name != pilot_names.end()) {
      r.callsign = name->second;
    } else {
      r.callsign.clear();
      fmt::format_to(std::back_inserter(r.callsign), "Pilot {}", i + 1);
    }
    r.ship_index = i;
    r.kills = entry.kills;
    r.deaths = entry.deaths;
    r.ping_ms = entry.ping_ms;
    // Before the first names arrive every pilot counts as named, so the board is not empty.
    r.named = pilot_names.empty() || name != pilot_names.end();
    r.alive = entry.alive ? 1 : 0;
    r.ready = entry.ready ? 1 : 0;
    r.own = i == own_slot;
    r.team = entry.team;
  }
  roster.resize(n);
}

std::vector<RosterRow> collect_roster_rows(std::span<const RosterEntry> roster,
                                           const std::map<std::uint64_t, std::uint8_t>& ranks) {
  std::vector<RosterRow> rows;
  for (const RosterEntry& e : roster) {
    if (!e.named) continue;
    const auto rank = ranks.find(e.ship_index);
    rows.push_back(RosterRow{e.callsign, e.ship, e.kills, e.deaths, e.ping_ms, e.alive,
                             static_cast<std::uint8_t>(e.own ? 1 : 0), e.team,
                             rank == ranks.end() ? std::uint8_t{0} : rank->second});
  }
  return rows;
}

std::uint32_t best_rival_kills(std::span<const net::NetShipState> entries, std::uint64_t own_index,
                               std::uint64_t first_other, std::uint32_t start) {
  std::uint32_t best = start;
  for (std::uint64_t i = first_other; i < entries.size(); ++i) {
    if (i != own_index) best = std::max(best, entries[i].kills);
  }
  return best;
}

std::vector<ClientPilotSample> convert_pilot_samples(std::span<const PilotSample> samples,
                                                     std::span<const std::string> classes, std::uint64_t own_slot) {
  std::vector<ClientPilotSample> out;
  out.reserve(samples.size());
  for (const PilotSample& sample : samples) {
    std::optional<ClientPilotSample> pose = net_ship_state_pose(sample, classes);
    if (!pose) continue;
    pose->ship = local_index_of_slot(pose->ship, own_slot);
    pose->target = pose->has_target ? local_index_of_slot(pose->target, own_slot) : 0;
    out.push_back(std::move(*pose));
  }
  return out;
}

std::vector<ClientPilotSample> gather_pilot_samples(const std::map<std::uint64_t, ClientPilotSample>& per_pilot,
                                                    std::span<const ClientPilotSample> extrapolated) {
  std::vector<ClientPilotSample> out;
  out.reserve(per_pilot.size() + extrapolated.size());
  for (const auto& [key, sample] : per_pilot) out.push_back(sample);
  out.insert(out.end(), extrapolated.begin(), extrapolated.end());
  return out;
}

void collect_launch_clock_samples(std::span<const net::NetShipState> entries, std::uint64_t own_slot,
                                  std::vector<LaunchSample>& out) {
  out.clear();
  for (const net::NetShipState& entry : entries) {
    if (!entry.launch) continue;
    out.push_back(LaunchSample{local_index_of_slot(entry.launch->capital, own_slot), entry.launch->lane,
                               static_cast<double>(entry.launch->elapsed_ms) / 1000.0});
  }
}

namespace {

// The sound of each gun a ship can carry on its hardpoints. Ordnance (guided, or with a blast) has
// no row, since it never fires from a hardpoint: a guided missile leaves the rack with
// "missile_launch", a capital ship's turret and ion shots sound as "turret_fire", and an unguided
// drop from the rack (a bomb, a rocket) is reported as the ship's gun shot and sounds as its first
// gun.
constexpr std::pair<std::string_view, std::string_view> kFireSounds[] = {
    {"gatling", "gatling_fire"},
    {"ion_cannon", "laser_fire_ion"},
    {"laser_burst", "laser_fire_burst"},
    {"laser_breaker", "laser_fire_breaker"},
    {"laser_piercer", "laser_fire_piercer"},
    // The laser cannon is the laser the director's own pair was made for: a pilot hears their own
    // shots apart from the enemy's.
    {"laser_cannon", ""},
    {"autocannon", "autocannon_fire"},
    {"scatter_gun", "scatter_fire"},
    {"corvette_cannon", "broadside_fire"},
    // The capital ion cannon's shot: the bank's ion volley.
    {"ion_pulse", "ion_fire"},
    // A cloud weapon leaves the rack as a countermeasure and sounds as the chaff it is released as.
    {"vapour_cloud", "chaff_burst"},
};

}  // namespace

std::optional<std::string_view> find_weapon_fire_sound(std::string_view weapon) {
  for (const auto& [id, sound] : kFireSounds) {
    if (weapon == id) return sound;
  }
  return std::nullopt;
}

std::optional<std::string_view> weapon_fire_sound_name(const sim::SimWorld& world, std::uint64_t ship) {
  if (ship >= world.ships.size()) return std::nullopt;
  const auto def = world.defs.ships.find(world.ships[ship].class_name);
  if (def == world.defs.ships.end() || def->second.hardpoints.empty()) return std::nullopt;
  const std::optional<std::string_view> sound = find_weapon_fire_sound(def->second.hardpoints.front().weapon);
  if (!sound || sound->empty()) return std::nullopt;
  return sound;
}

}  // namespace hv::client

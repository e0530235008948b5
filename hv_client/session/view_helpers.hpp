// The client's own views of an applied snapshot: ship indices moved so the own ship is 0, the
// roster the scoreboard and lobby show, the remote pilots' motion samples, the launch clocks of
// capital-ship lanes, the best rival's score, and the fire sound of a ship's gun. Pure functions of
// their inputs; the ones a session calls every snapshot fill a caller's list in place, so a steady
// frame allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/session/launch_sample.hpp"
#include "hv_net/snapshot.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {

// The client's world keeps its own ship at index 0: server ship g becomes 0 when it is the own slot
// s, g + 1 when g < s, and g itself when g > s.
std::uint64_t local_index_of_slot(std::uint64_t slot, std::uint64_t own);
// The way back: client index 0 is the own slot.
std::uint64_t slot_of_local_index(std::uint64_t local, std::uint64_t own);

// One pilot of the session's roster, in snapshot order.
struct RosterEntry {
  std::string ship;      // class name; empty when the class index has no name
  std::string callsign;  // the pilot name the session holds, else "Pilot {ship_index + 1}"
  std::uint64_t ship_index = 0;  // server ship index
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint16_t ping_ms = 0;  // 0 = unknown
  bool named = false;         // the name table is empty or holds this ship
  std::uint8_t alive = 0;
  std::uint8_t ready = 0;
  bool own = false;
  std::uint8_t team = 0;

  bool operator==(const RosterEntry&) const = default;
};

// One line of the scoreboard.
struct RosterRow {
  std::string callsign;
  std::string ship;
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint16_t ping_ms = 0;
  std::uint8_t alive = 0;
  std::uint8_t own = 0;
  std::uint8_t team = 0;
  std::uint8_t rank = 0;  // rank badge, 0 for none

  bool operator==(const RosterRow&) const = default;
};

// The compact motion record of a remote pilot.
struct PilotSample {
  std::uint32_t tick = 0;
  std::array<float, 3> position{};
  std::array<float, 3> velocity{};
  std::uint16_t clock_ms = 0;
  std::uint8_t class_index = 0;
  std::uint8_t ship = 0;
  std::uint8_t target = 255;  // 255 = none

  bool operator==(const PilotSample&) const = default;
};

// A pilot sample in the client's terms: widened, and (once converted) in client indices.
struct ClientPilotSample {
  bool has_target = false;
  std::uint64_t target = 0;  // 0 when there is none
  std::string class_name;
  std::uint64_t ship = 0;
  sim::Vec3 position{};
  sim::Vec3 velocity{};
  double clock_s = 0.0;
  double second_clock_s = 0.0;
  std::uint32_t tick = 0;

  bool operator==(const ClientPilotSample&) const = default;
};

// The sample widened as it stands (server indices), or none when its class index has no name.
std::optional<ClientPilotSample> net_ship_state_pose(const PilotSample& sample, std::span<const std::string> classes);

// Whether the roster lists a snapshot entry: every ship but the known non-fighters (capital ships
// and barges are not pilots).
bool roster_keeps_entry(const net::NetShipState& entry, std::span<const std::string> classes,
                        const sim::ShipDefTable& ship_defs);

// Fills `roster` with one entry per kept snapshot entry, reusing its storage.
void collect_session_roster(std::span<const net::NetShipState> entries, std::span<const std::string> classes,
                            const std::map<std::uint64_t, std::string>& pilot_names, std::uint64_t own_slot,
                            const sim::ShipDefTable& ship_defs, std::vector<RosterEntry>& roster);

// The named entries as scoreboard rows, each with its rank from the table (0 when absent).
std::vector<RosterRow> collect_roster_rows(std::span<const RosterEntry> roster,
                                           const std::map<std::uint64_t, std::uint8_t>& ranks);

// The largest of `start` and the kills of every entry from `first_other` on, the own one skipped.
std::uint32_t best_rival_kills(std::span<const net::NetShipState> entries, std::uint64_t own_index,
                               std::uint64_t first_other, std::uint32_t start);

// The samples converted and moved to client indices, in order; samples without a class name are
// left out.
std::vector<ClientPilotSample> convert_pilot_samples(std::span<const PilotSample> samples,
                                                     std::span<const std::string> classes, std::uint64_t own_slot);

// The per-pilot table in key order, then the extrapolated list in its order.
std::vector<ClientPilotSample> gather_pilot_samples(const std::map<std::uint64_t, ClientPilotSample>& per_pilot,
                                                    std::span<const ClientPilotSample> extrapolated);

// Fills `out` with the launch clock of every entry that is launching, in order.
void collect_launch_clock_samples(std::span<const net::NetShipState> entries, std::uint64_t own_slot,
                                  std::vector<LaunchSample>& out);

// The sound of the ship's main gun, or none (the audio director then plays its default).
std::optional<std::string_view> weapon_fire_sound_name(const sim::SimWorld& world, std::uint64_t ship);

// The fire-sound table's own row for a gun: none when `weapon` has no row, an empty name for the
// laser cannon, whose shots sound as the director's own pair (the pilot's laser, the enemy's laser).
std::optional<std::string_view> find_weapon_fire_sound(std::string_view weapon);

}  // namespace hv::client

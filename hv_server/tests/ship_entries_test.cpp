// The per-ship snapshot records: launch phases and countdown, deck progress, capital status bytes,
// the bounds countdown, part choices, and the seat-derived fields of a ship nobody flies.
#include <gtest/gtest.h>

#include "hv_server/joins.hpp"
#include "hv_server/ship_entries.hpp"
#include "hv_net/snapshot_apply.hpp"
#include "hv_server/spawning.hpp"
#include "hv_server/tests/core_support.hpp"

namespace hv::server {
namespace ship_entries_test {
namespace {

using test::build;
using test::core_config;

// Builds a two-team server on the capitals map and joins clients 1 and 2. A failed join throws,
// because gtest's ASSERT macros cannot be used in a function that returns a value.
MatchServer capitals_server() {
  ServerConfig c = core_config();
  c.teams = 2;
  c.map = "capitals";
  c.max_players = 4;
  MatchServer s = build(c);
  for (uint64_t id = 1; id <= 2; ++id) {
    if (!handle_local_join(s, id, "P", std::nullopt)) throw std::runtime_error("join");
  }
  return s;
}

// Returns the first barge of the team whose ship class is "carrier". It throws when there is none,
// so a test never goes on with a made-up index.
uint64_t barge_of_team(const MatchServer& s, uint8_t team) {
  for (const PlacedCapital& b : s.barges) {
    if (s.world.ships[b.ship].team == team && s.world.ships[b.ship].class_name == "carrier") return b.ship;
  }
  throw std::runtime_error("no barge");
}

TEST(ShipEntries, LaunchPhasesCountdownAndOverrun) {
  MatchServer s = capitals_server();
  // The carrier's shared launch definition is edited in place with three 1 s phases. With arm_s 3,
  // the launch therefore ends at 6 s.
  auto& launch = *s.world.defs.ships.at("carrier").capital->launch;
  launch.wake_s = 1.0;
  launch.integrate_s = 1.0;
  launch.rotate_s = 1.0;
  const uint64_t barge = barge_of_team(s, 1);
  const uint64_t n = s.clients.at(1).ship;
  // A ship with no launch state yields no launch status.
  EXPECT_FALSE(ship_launch_status(s, n).has_value());

  struct Case {
    double arm_s, t;
    uint8_t phase, countdown;
    uint16_t elapsed_ms, overrun_ms;
  };
  // Traced with arm_s 3: at 3.5 s, 2.5 s remain and the countdown is 3 (rounded up); at 5.9 s it
  // is 1; from 6.0 s the phase is 4. Overrun counts milliseconds past 6.0, so 6.25 gives 250. With
  // arm_s 0 the end is 3.0, so 3.5 gives 500. At 300 s both millisecond fields stop at 65535
  // instead of wrapping.
  const Case cases[] = {
      {3.0, 0.5, 0, 0, 500, 0},    {3.0, 3.5, 3, 3, 3500, 0},  {3.0, 4.5, 3, 2, 4500, 0},
      {3.0, 5.9, 3, 1, 5900, 0},   {3.0, 6.0, 4, 0, 6000, 0},  {3.0, 6.25, 4, 0, 6250, 250},
      {0.0, 3.5, 4, 0, 3500, 500}, {3.0, 300.0, 4, 0, 65535, 65535},
  };
  for (const Case& k : cases) {
    launch.arm_s = k.arm_s;
    s.world.ships[n].launch = hv::sim::LaunchState{.capital = barge, .lane = 1, .elapsed_s = k.t};
    const hv::net::NetLaunchState got = ship_launch_status(s, n);
    ASSERT_TRUE(got.has_value()) << k.t;
    EXPECT_EQ(got->capital, barge);
    EXPECT_EQ(got->lane, 1);
    EXPECT_EQ(got->phase, k.phase) << k.t;
    EXPECT_EQ(got->countdown, k.countdown) << k.t;
    EXPECT_EQ(got->elapsed_ms, k.elapsed_ms) << k.t;
    EXPECT_EQ(got->overrun_ms, k.overrun_ms) << k.t;
  }
  // A capital without launch lanes launches nothing.
  s.world.ships[n].launch->capital = n;
  // Pointing the launch at the pilot's own ship, whose class has no launch definition, makes the
  // status empty again.
  EXPECT_FALSE(ship_launch_status(s, n).has_value());
}

TEST(ShipEntries, DeckProgressUsesTheMapsHoldTime) {
  MatchServer s = capitals_server();
  const uint64_t n = s.clients.at(1).ship;
  const uint64_t barge = barge_of_team(s, 2);  // the map holds its approach for 2 s
  // One second of a two-second hold is half done, which shows as 128 on the 0..255 progress byte.
  s.world.ships[n].deck = hv::sim::DeckApproach{.carrier = barge, .held_s = 1.0};
  EXPECT_EQ(ship_deck_status(s.world, n), (hv::net::NetDeckState{hv::net::NetDeckApproach{
                                               static_cast<uint8_t>(barge), 128}}));
  const auto& deck = *s.world.defs.ships.at("carrier").capital->deck;
  const double longest = std::max({deck.shield_s, deck.energy_s, deck.hull_s});
  // A docking clock of twice the longest shield, energy or hull time drives both bytes after the
  // carrier index to their 255 ceiling.
  s.world.ships[n].deck = hv::sim::DeckDocked{.carrier = barge, .pad = 300, .clock_s = longest * 2.0};
  EXPECT_EQ(ship_deck_status(s.world, n), (hv::net::NetDeckState{hv::net::NetDeckDocked{
                                               static_cast<uint8_t>(barge), 255, 255}}));
}

// Each status byte is a fraction scaled to 0..255 and clamped at both ends.
TEST(ShipEntries, CapitalStatusBytes) {
  MatchServer s = capitals_server();
  const uint64_t barge = barge_of_team(s, 1);
  auto& def = *s.world.defs.ships.at("carrier").capital;
  auto& state = *s.world.ships[barge].capital;
  ASSERT_FALSE(def.parts.empty());
  // Half the part's hp gives 128.
  state.part_hp[0] = def.parts[0].hp / 2.0;
  // The four shield values are full, zero, double and negative. They read back as 255, 0, 255 and
  // 0, so values outside the range are clamped, not wrapped.
  state.facing_shield = {def.facing_shield, 0.0, def.facing_shield * 2.0, -5.0};
  // This carrier may have no turrets, so both the write and the check below are guarded.
  if (!state.turret_target.empty()) state.turret_target[0] = 300;
  def.lance = hv::sim::LanceDef{};
  def.lance->telegraph_s = 0.0;
  state.lance_charge_s = 1.0;
  const auto got = capital_status(s, barge);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->part_health[0], 128);
  EXPECT_EQ(got->facing_front, 255);
  EXPECT_EQ(got->facing_aft, 0);
  EXPECT_EQ(got->facing_port, 255);
  EXPECT_EQ(got->facing_starboard, 0);
  if (!state.turret_target.empty()) {
    EXPECT_EQ(got->turret_targets[0], 255);
  }
  EXPECT_EQ(got->lance_charge, 0);  // no telegraph time: nothing to show
  def.lance->telegraph_s = 4.0;
  // One second of charge against a four-second telegraph is a quarter, which gives 64.
  EXPECT_EQ(capital_status(s, barge)->lance_charge, 64);
  // A fighter has no capital definition, so it has no capital status.
  EXPECT_FALSE(capital_status(s, s.clients.at(1).ship).has_value());
}

// Sets every seat- and ship-derived field to a value that should be rounded, clamped or packed,
// then checks the snapshot entry.
TEST(ShipEntries, EntryFieldsFromShipSeatAndMatch) {
  MatchServer s = capitals_server();
  const uint64_t a = s.clients.at(1).ship;
  const uint64_t b = s.clients.at(2).ship;
  s.clients.at(1).ready = true;
  s.clients.at(1).rtt_ms = 87;
  s.clients.at(1).acked_input_seq = 41;
  s.ship_kills[a] = 3;
  s.ship_deaths[a] = 2;
  s.bounds_timers[a] = 0.04;
  s.bounds_timers[b] = 30.0;
  // The suffixed class is registered as a copy of the fighter. class_index must still resolve to
  // the base "fighter", and the suffixed ship reports arming 0x0201. Ship b, whose class is
  // unchanged, reports 0.
  s.world.defs.ships["fighter+1.0.2.0"] = s.world.defs.ships.at("fighter");
  s.world.ships[a].class_name = "fighter+1.0.2.0";
  s.world.ships[a].lock_target = 300;
  s.world.ships[a].power_weapons = 3;
  s.world.ships[a].power_shields = 1;
  s.world.ships[a].shield_focus = 2;
  s.world.ships[a].missiles_left = 1000;

  std::vector<hv::net::NetShipState> e = build_snapshot_ship_entries(s);
  ASSERT_EQ(e.size(), s.world.ships.size());
  const auto fighter = std::ranges::find(s.ship_classes, "fighter") - s.ship_classes.begin();
  EXPECT_EQ(e[a].class_index, fighter);
  EXPECT_EQ(e[a].arming, 0x0201);
  EXPECT_TRUE(e[a].ready);
  EXPECT_EQ(e[a].ping_ms, 87);
  EXPECT_EQ(e[a].last_input_seq, 41u);
  EXPECT_EQ(e[a].kills, 3u);
  EXPECT_EQ(e[a].deaths, 2u);
  // A 0.04 s bounds timer rounds up to 1, so a ship about to die never shows 0. A 30 s timer is
  // clamped to 255.
  EXPECT_EQ(e[a].bounds_countdown, 1);
  EXPECT_EQ(e[b].bounds_countdown, 255);
  EXPECT_EQ(e[a].lock_target, 255);
  // Weapons power is packed in the low three bits, shields in the next three, and shield focus
  // from bit 6.
  EXPECT_EQ(e[a].power, 3 | (1 << 3) | (2 << 6));
  // Ship index 300 and 1000 missiles both exceed a byte and read as 255.
  EXPECT_EQ(e[a].missiles_left, 255);
  EXPECT_TRUE(e[a].motion.has_value());
  EXPECT_EQ(e[b].arming, 0);

  // The seat goes: its ship keeps its score but shows no pilot.
  remove_client_seat(s, 1);
  // The entries are rebuilt after the seat is removed. The seat fields fall back to zero or false,
  // while the kill count held by the server stays.
  e = build_snapshot_ship_entries(s);
  EXPECT_FALSE(e[a].ready);
  EXPECT_EQ(e[a].ping_ms, 0);
  EXPECT_EQ(e[a].last_input_seq, 0u);
  EXPECT_EQ(e[a].kills, 3u);
  EXPECT_FALSE(e[a].alive);
}

TEST(ShipEntries, InFlightRecordsLeaveOutWhatTheyCannotName) {
  const std::vector<std::string> weapons{"pulse_laser", "seeker_missile"};
  hv::sim::Projectile p;
  p.weapon_id = "seeker_missile";
  p.owner = 3;
  p.age_s = 70.0;
  p.rewind_s = 0.3;
  p.homing_target = 300;
  // The weapon field is the projectile's position in the weapons list, here 1.
  const auto shot = hv::net::net_shot_from_projectile(p, weapons);
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->weapon, 1);
  // 70 s of age saturates the u16 millisecond field at 65535. A 0.3 s rewind is 300 ms, which
  // saturates the byte at 255.
  EXPECT_EQ(shot->age_ms, 65535);
  EXPECT_EQ(shot->rewind_ms, 255);
  EXPECT_EQ(hv::net::net_missile_from_projectile(p, weapons)->target, 255);
  // Owner 256 produces no shot record at all, rather than a wrapped owner.
  p.owner = 256;
  EXPECT_FALSE(hv::net::net_shot_from_projectile(p, weapons).has_value());
  p.owner = 0;
  // A weapon missing from the list produces no missile record.
  p.weapon_id = "unknown";
  EXPECT_FALSE(hv::net::net_missile_from_projectile(p, weapons).has_value());
  hv::sim::VapourCloud cloud{.owner = 256};
  EXPECT_FALSE(hv::net::net_vapour_from_cloud(cloud).has_value());
  cloud.owner = 2;
  cloud.sight_s = 20.0;
  // A sight time of 20 s converts to 20000 ms.
  EXPECT_EQ(hv::net::net_vapour_from_cloud(cloud)->sight_ms, 20000);
}

}  // namespace
}  // namespace ship_entries_test
}  // namespace hv::server

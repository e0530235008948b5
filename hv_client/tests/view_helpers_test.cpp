// The session's views of a snapshot: roster and scoreboard rows, pilot samples, launch clocks, the
// best rival score and the gun's fire sound (the index mapping is tested with the session).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hv_client/session/view_helpers.hpp"

namespace hv::client {
namespace view_helpers_test {
namespace {

// A snapshot entry with the given class, kills and team; deaths 2, ping 40, alive and ready are
// the same for every entry and show up as the 2 and 40 in the expected rows.
net::NetShipState entry(std::uint8_t class_index, std::uint32_t kills = 0, std::uint8_t team = 0) {
  net::NetShipState e;
  e.class_index = class_index;
  e.kills = kills;
  e.deaths = 2;
  e.ping_ms = 40;
  e.alive = true;
  e.ready = true;
  e.team = team;
  return e;
}

// fighter keeps the default class, and carrier is marked capital so the roster can leave it out.
sim::ShipDefTable ship_defs() {
  sim::ShipDefTable defs;
  defs["fighter"].id = "fighter";
  defs["carrier"].id = "carrier";
  defs["carrier"].ship_class = sim::ShipClass::capital;
  return defs;
}

TEST(ViewHelpers, PilotSamplesWidenMapAndSkipUnnamedClasses) {
  const std::vector<std::string> classes = {"fighter", "bomber"};
  std::vector<PilotSample> samples(4);
  samples[0] = {7, {1.5f, 2.0f, -3.0f}, {10.0f, 0.0f, 0.25f}, 1250, 1, 0, 3};
  // Class index 2 is one past the two names, so this sample is dropped and three of the four come
  // out.
  samples[1] = {7, {}, {}, 0, 2, 1, 255};  // one past the class list
  samples[2] = {8, {}, {}, 40, 0, 3, 255};
  samples[3] = {9, {}, {}, 0, 0, 2, 0};
  // Positions and velocities come out as double vectors, and the millisecond clock becomes
  // seconds: 1250 gives 1.25 and 40 gives 0.04.
  const auto out = convert_pilot_samples(samples, classes, 2);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].class_name, "bomber");
  EXPECT_EQ(out[0].ship, 1u);
  EXPECT_TRUE(out[0].has_target);
  EXPECT_EQ(out[0].target, 3u);
  EXPECT_EQ(out[0].position, (sim::Vec3{1.5, 2.0, -3.0}));
  EXPECT_EQ(out[0].velocity, (sim::Vec3{10.0, 0.0, 0.25}));
  EXPECT_EQ(out[0].clock_s, 1.25);
  EXPECT_EQ(out[0].second_clock_s, 0.0);
  EXPECT_EQ(out[0].tick, 7u);
  // A target byte of 255 means no target, and the target field then reads 0.
  EXPECT_FALSE(out[1].has_target) << "target byte 255 is no target";
  EXPECT_EQ(out[1].target, 0u);
  EXPECT_EQ(out[1].ship, 3u);
  EXPECT_EQ(out[1].clock_s, 0.04);
  // Slot numbers go through the index mapping with 2 as our own slot, so slot 2 comes out as ship
  // 0.
  EXPECT_EQ(out[2].ship, 0u) << "our own slot";
  EXPECT_TRUE(out[2].has_target);
  EXPECT_EQ(out[2].target, 1u);

  std::map<std::uint64_t, ClientPilotSample> per_pilot;
  per_pilot[4] = out[1];
  per_pilot[1] = out[0];
  const std::vector<ClientPilotSample> extrapolated = {out[2]};
  // Per-pilot samples come first, in key order (1 before 4), then the extrapolated ones.
  EXPECT_EQ(gather_pilot_samples(per_pilot, extrapolated), (std::vector<ClientPilotSample>{out[0], out[1], out[2]}));
}

TEST(ViewHelpers, RosterNamesPilotsAndRowsKeepOnlyTheNamed) {
  const std::vector<std::string> classes = {"fighter", "carrier"};
  const std::vector<net::NetShipState> snap = {entry(0, 3, 1), entry(1), entry(0, 5, 2), entry(9)};
  const sim::ShipDefTable defs = ship_defs();

  std::vector<RosterEntry> roster;
  // The capital carrier is left out; the fourth entry's class 9 is past the list and keeps an
  // empty ship name; callsigns fall back to "Pilot" followed by the snapshot index plus one.
  collect_session_roster(snap, classes, {}, 2, defs, roster);
  ASSERT_EQ(roster.size(), 3u) << "the known capital ship is no pilot";
  EXPECT_EQ(roster[0].callsign, "Pilot 1");
  EXPECT_EQ(roster[1].callsign, "Pilot 3");
  EXPECT_EQ(roster[2].callsign, "Pilot 4");
  EXPECT_EQ(roster[2].ship, "") << "a class index beyond the list has no name";
  for (const RosterEntry& r : roster) EXPECT_TRUE(r.named) << "before any names every pilot counts as named";
  EXPECT_EQ(roster[1], (RosterEntry{"fighter", "Pilot 3", 2, 5, 2, 40, true, 1, 1, true, 2}));
  EXPECT_FALSE(roster[0].own);

  const std::map<std::uint64_t, std::string> names = {{0, "Ash"}, {2, "Birch"}};
  // The same roster vector is filled again and the first call's entries are replaced; once names
  // are given, only entries with a name count as named.
  collect_session_roster(snap, classes, names, 2, defs, roster);
  ASSERT_EQ(roster.size(), 3u) << "the unnamed stay in the roster";
  EXPECT_EQ(roster[0].callsign, "Ash");
  EXPECT_FALSE(roster[2].named);
  EXPECT_EQ(roster[2].callsign, "Pilot 4");

  // Rows keep only named pilots, and the second row's 7 comes from the map's entry for key 2.
  const auto rows = collect_roster_rows(roster, {{2, 7}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (RosterRow{"Ash", "fighter", 3, 2, 40, 1, 0, 1, 0}));
  EXPECT_EQ(rows[1], (RosterRow{"Birch", "fighter", 5, 2, 40, 1, 1, 2, 7}));
  EXPECT_TRUE(collect_roster_rows({}, {}).empty());
}

TEST(ViewHelpers, BestRivalSkipsTheOwnShip) {
  // With kills 4, 9 and 6, the first call skips the own entry's 9 and returns max(4, 6) = 6; the
  // second starts from 9, which no other entry beats.
  const std::vector<net::NetShipState> snap = {entry(0, 4), entry(0, 9), entry(0, 6)};
  // As the session calls it: the first other entry's kills to start, then the rest.
  EXPECT_EQ(best_rival_kills(snap, 1, 1, snap[0].kills), 6u);
  EXPECT_EQ(best_rival_kills(snap, 0, 2, snap[1].kills), 9u);
  // A single entry with a start value of 0 has no rival, so 0 comes back.
  EXPECT_EQ(best_rival_kills(std::vector<net::NetShipState>{entry(0, 4)}, 0, 1, 0), 0u);
}

TEST(ViewHelpers, LaunchClocksOfLaunchingShips) {
  std::vector<net::NetShipState> snap = {entry(0), entry(0), entry(0)};
  snap[0].launch = net::NetLaunching{2, 1, 1500};
  snap[2].launch = net::NetLaunching{0, 3, 20};
  // out starts with a stale entry that the call replaces; only ships that are launching add
  // samples.
  std::vector<LaunchSample> out = {LaunchSample{9, 9, 9.0}};
  collect_launch_clock_samples(snap, 1, out);
  // Clocks turn milliseconds into seconds (1500 becomes 1.5 and 20 becomes 0.02), and the first
  // fields come out as 2 and 1 for the entries' 2 and 0.
  EXPECT_EQ(out, (std::vector<LaunchSample>{{2, 1, 1.5}, {1, 3, 0.02}}));
}

TEST(ViewHelpers, FireSoundComesFromTheFirstGun) {
  sim::SimWorld world;
  // Adds a ship definition with the given hardpoint weapons and one ship of that class, so ship
  // index i follows the order of the calls.
  const auto armed = [&](const std::string& id, std::vector<std::string> weapons) {
    sim::ShipDef& def = world.defs.ships[id];
    def.id = id;
    for (std::string& w : weapons) def.hardpoints.push_back(sim::HardpointDef{std::move(w), {}});
    world.ships.emplace_back().class_name = id;
  };
  armed("gunship", {"gatling", "ion_cannon"});
  armed("ion", {"ion_cannon"});
  armed("burst", {"laser_burst"});
  armed("breaker", {"laser_breaker"});
  armed("piercer", {"laser_piercer"});
  armed("plain", {"laser_cannon"});
  armed("kinetic", {"autocannon", "gatling"});
  armed("broadside", {"corvette_cannon"});
  armed("unlisted", {"mod_blaster"});
  armed("unarmed", {});
  // A ship whose class has no definition.
  world.ships.emplace_back().class_name = "nobody_knows";
  // The laser cannon sounds as the director's own pair, as an unlisted gun does.
  const std::vector<std::optional<std::string_view>> sounds = {
      "gatling_fire",    "laser_fire_ion", "laser_fire_burst", "laser_fire_breaker", "laser_fire_piercer",
      std::nullopt,      "autocannon_fire", "broadside_fire",  std::nullopt,         std::nullopt,
      std::nullopt};
  // Only the first hardpoint decides: gatling before ion_cannon gives gatling_fire and autocannon
  // before gatling gives autocannon_fire, while laser_cannon, an unlisted gun, no gun and an
  // unknown class give no name.
  for (std::uint64_t i = 0; i < sounds.size(); ++i) EXPECT_EQ(weapon_fire_sound_name(world, i), sounds[i]) << i;
}

}  // namespace
}  // namespace view_helpers_test
}  // namespace hv::client

// Shots, missiles and clouds between the snapshot's records and the simulation's, and the checks
// that keep a snapshot's indexes inside the client's world.
#include "hv_net/snapshot_apply.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace hv::net {
namespace snapshot_apply_test {
namespace {

// "pulse" is listed twice. The tests expect it to map to index 0, the first match.
const std::vector<std::string> kWeapons = {"pulse", "seeker", "pulse"};

// The position and velocity values are exact in f32, so a shot sent and received compares equal.
sim::Projectile shot(const char* weapon, sim::ShipIndex owner) {
  sim::Projectile p;
  p.weapon_id = weapon;
  p.owner = owner;
  p.shot_id = 77;
  p.position = {1.5, -2.25, 1e6};
  p.velocity = {0.0, 600.0, -0.125};
  p.age_s = 0.5;
  return p;
}

TEST(SnapshotRecords, ThousandthsRoundHalvesAwayAndClampToTheField) {
  struct Case {
    double seconds;
    std::uint16_t u16;
    std::uint8_t u8;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // For example, 0.0005 s is 0.5 ms and rounds away to 1, while 0.0004 s rounds to 0. 0.3 s is 300
  // ms, which fits in 16 bits but clamps to 255 in 8 bits. 70 s clamps to 65535. Negative values,
  // NaN and minus infinity give 0, and 1e300 gives the field's maximum.
  for (const Case c : {Case{70.0, 65535, 255}, Case{0.2, 200, 200}, Case{0.3, 300, 255}, Case{0.0005, 1, 1},
                       Case{0.0004, 0, 0}, Case{-1.0, 0, 0}, Case{nan, 0, 0}, Case{1e300, 65535, 255},
                       Case{-std::numeric_limits<double>::infinity(), 0, 0}}) {
    EXPECT_EQ(thousandths_u16(c.seconds), c.u16) << c.seconds;
    EXPECT_EQ(thousandths_u8(c.seconds), c.u8) << c.seconds;
  }
}

TEST(SnapshotRecords, ShotTravelsAndArrivesAsTheSameShot) {
  sim::Projectile p = shot("pulse", 3);
  p.age_s = 70.0;
  p.rewind_s = 0.2;
  const auto net = net_shot_from_projectile(p, kWeapons);
  ASSERT_TRUE(net);
  EXPECT_EQ(*net, (NetShot{.shot_id = 77,
                           .weapon = 0,
                           .owner = 3,
                           .position = {1.5f, -2.25f, 1e6f},
                           .velocity = {0.0f, 600.0f, -0.125f},
                           .age_ms = 65535,
                           .rewind_ms = 200}));
  // The received shot equals the original except for its age: 70 s travelled as the clamped 65535
  // ms and arrives as 65.535 s.
  const auto back = projectile_from_net_shot(*net, kWeapons);
  ASSERT_TRUE(back);
  sim::Projectile want = p;
  want.age_s = 65.535;
  EXPECT_EQ(*back, want);

  p.rewind_s = 0.3;
  EXPECT_EQ(net_shot_from_projectile(p, kWeapons)->rewind_ms, 255);
}

TEST(SnapshotRecords, RecordsThatCannotTravelOrArriveAreNone) {
  // An unlisted weapon gives none. So does owner 256, which needs more than one byte; owner 255
  // still fits.
  EXPECT_FALSE(net_shot_from_projectile(shot("plasma", 0), kWeapons));
  EXPECT_FALSE(net_shot_from_projectile(shot("pulse", 256), kWeapons));
  EXPECT_FALSE(net_missile_from_projectile(shot("pulse", 256), kWeapons));
  EXPECT_TRUE(net_shot_from_projectile(shot("pulse", 255), kWeapons));
  sim::VapourCloud cloud;
  cloud.owner = 256;
  EXPECT_FALSE(net_vapour_from_cloud(cloud));

  // Only the first 256 entries of a list can be named.
  std::vector<std::string> long_list(300, "filler");
  // A weapon at position 256 cannot be named by one byte, even though the list holds it.
  long_list[256] = "late";
  EXPECT_FALSE(net_shot_from_projectile(shot("late", 0), long_list));

  NetShot past_end;
  // An index equal to the list's size points past its end.
  past_end.weapon = static_cast<std::uint8_t>(kWeapons.size());
  EXPECT_FALSE(projectile_from_net_shot(past_end, kWeapons));
  NetMissile missile;
  missile.weapon = 200;
  EXPECT_FALSE(projectile_from_net_missile(missile, kWeapons));
}

TEST(SnapshotRecords, MissileCarriesItsTargetWhenOneByteHoldsIt) {
  sim::Projectile m = shot("seeker", 1);
  m.rewind_s = 0.1;
  using Case = std::pair<std::optional<sim::ShipIndex>, std::uint8_t>;
  // Target 4 travels as 4. Target 300 does not fit and travels as 255, which arrives as no target.
  // That makes 255 itself unusable as a target too, and a missing target also travels as 255.
  const Case cases[] = {{4, 4}, {300, 255}, {255, 255}, {std::nullopt, 255}};
  for (const auto& [target, wire] : cases) {
    m.homing_target = target;
    const auto net = net_missile_from_projectile(m, kWeapons);
    ASSERT_TRUE(net);
    EXPECT_EQ(net->weapon, 1);
    EXPECT_EQ(net->target, wire);
    const auto back = projectile_from_net_missile(*net, kWeapons);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->homing_target, wire == 255 ? std::nullopt : target);
    // A missile's rewind is not carried, so it arrives as 0 even though 0.1 was sent.
    EXPECT_EQ(back->rewind_s, 0.0);
  }
}

TEST(SnapshotRecords, CloudSizeFollowsItsLifetime) {
  struct Case {
    std::uint16_t sight_ms;
    double radius_m;
    double sensor_s;
  };
  // From 20000 ms of sight up, the radius is 125 m, and below that the cloud has neither radius
  // nor sensor time. The sensor time is sight in milliseconds divided by 2000; for example, 20000
  // gives 10 s and 65535 gives 32.7675 s.
  for (const Case c : {Case{20000, 125.0, 10.0}, Case{19999, 0.0, 0.0}, Case{65535, 125.0, 32.7675}}) {
    const NetVapour vapour{.owner = 2, .position = {1.0f, 2.0f, 3.0f}, .age_ms = 1500, .sight_ms = c.sight_ms};
    const sim::VapourCloud cloud = cloud_from_net_vapour(vapour);
    EXPECT_EQ(cloud.radius_m, c.radius_m) << c.sight_ms;
    EXPECT_EQ(cloud.sensor_s, c.sensor_s) << c.sight_ms;
    EXPECT_EQ(cloud.age_s, 1.5);
    EXPECT_EQ(cloud.owner, 2u);
    EXPECT_EQ(cloud.position, (sim::Vec3{1.0, 2.0, 3.0}));
  }
}

// A fighter class and a carrier with two pads, one launch lane and three parts.
struct Tables {
  sim::DefinitionTables defs;
  std::vector<std::string> classes = {"fighter", "carrier", "ghost"};

  Tables() {
    sim::ShipDef fighter;
    fighter.id = "fighter";
    sim::ShipDef carrier;
    carrier.id = "carrier";
    carrier.capital.emplace();
    carrier.capital->parts.resize(3);
    carrier.capital->deck.emplace();
    carrier.capital->deck->pads.resize(2);
    carrier.capital->launch.emplace();
    carrier.capital->launch->lanes.resize(1);
    defs.ships = {{"fighter", fighter}, {"carrier", carrier}};
    defs.weapons["pulse"].id = "pulse";
    defs.weapons["seeker"].id = "seeker";
  }

  SnapshotBounds bounds() const { return {classes, kWeapons, defs}; }
};

// A live ship with motion, so its record is not empty before the checks.
NetShipState ship_of(std::uint8_t class_index) {
  NetShipState s;
  s.class_index = class_index;
  s.alive = true;
  s.motion.emplace();
  return s;
}

TEST(SnapshotChecks, EveryIndexIsMadeOneTheWorldHas) {
  const Tables tables;
  Snapshot s;
  s.ships = {ship_of(0), ship_of(1), ship_of(0), ship_of(2), ship_of(9)};
  s.ships[0].lock_target = 4;
  s.ships[0].deck = NetDeckLanding{.carrier = 1, .pad = 1};
  s.ships[0].launch = NetLaunching{.capital = 1, .lane = 0};
  s.ships[0].capital = NetCapitalState{};
  s.ships[1].lock_target = 5;
  s.ships[1].capital = NetCapitalState{.part_health = {1, 2, 3, 4}, .turret_targets = {0, 5, 255, 4}};
  s.ships[1].deck = NetDeckApproach{.carrier = 0};
  s.ships[2].deck = NetDeckDocked{.carrier = 1, .pad = 2};
  s.ships[2].launch = NetLaunching{.capital = 1, .lane = 1};

  s.shots = {NetShot{.weapon = 2, .owner = 4}, NetShot{.weapon = 3, .owner = 0}, NetShot{.weapon = 0, .owner = 5}};
  s.missiles = {NetMissile{.weapon = 1, .owner = 0, .target = 5}, NetMissile{.weapon = 1, .owner = 1, .target = 2},
                NetMissile{.weapon = 7, .owner = 1}};
  s.vapours = {NetVapour{.owner = 4}, NetVapour{.owner = 5}};
  s.events = {sim::HitEvent{.victim = 0, .attacker = 5},
              sim::KillEvent{.victim = 4, .killer = 0, .weapon = {}},
              sim::MissileLaunchedEvent{.ship = 1, .target = 99},
              sim::DetonationEvent{.owner = 1u << 20},
              sim::DeathEvent{.ship = 3},
              sim::WeaponFiredEvent{.ship = 5}};

  // Every index is judged against this five-ship list; for example, targets 0 to 4 are valid.
  const std::size_t changed = drop_out_of_range_entries(s, tables.bounds());

  // "ghost" is listed but not in the tables; 9 is not listed: both records are blanked.
  EXPECT_EQ(s.ships[3], NetShipState{});
  EXPECT_EQ(s.ships[4], NetShipState{});
  // Lock target 4 is in range, and the deck landing on pad 1 and the launch from lane 0 of carrier
  // ship 1 are all valid, so they survive.
  EXPECT_EQ(s.ships[0].lock_target, 4);
  EXPECT_EQ(s.ships[0].deck, NetDeckState(NetDeckLanding{.carrier = 1, .pad = 1}));
  EXPECT_TRUE(s.ships[0].launch);
  EXPECT_FALSE(s.ships[0].capital);  // a fighter has no parts
  EXPECT_EQ(s.ships[1].lock_target, 255);
  // The part list is cut to the carrier's three parts. Turret target 5 names no ship and becomes
  // 255, and the fourth entry is cut.
  EXPECT_EQ(s.ships[1].capital->part_health, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(s.ships[1].capital->turret_targets, (std::vector<std::uint8_t>{0, 255, 255}));
  EXPECT_EQ(s.ships[1].deck, NetDeckState(NetDeckFree{}));  // ship 0 carries no deck
  EXPECT_EQ(s.ships[2].deck, NetDeckState(NetDeckFree{}));  // the carrier has pads 0 and 1
  EXPECT_FALSE(s.ships[2].launch);

  // The shot with weapon 3 falls past the three-entry list and the shot with owner 5 names no
  // ship; only the first stays. An owner that was blanked above still counts as in range.
  EXPECT_EQ(s.shots, (std::vector<NetShot>{NetShot{.weapon = 2, .owner = 4}}));
  EXPECT_EQ(s.missiles, (std::vector<NetMissile>{NetMissile{.weapon = 1, .owner = 0, .target = 255},
                                                 NetMissile{.weapon = 1, .owner = 1, .target = 2}}));
  EXPECT_EQ(s.vapours, (std::vector<NetVapour>{NetVapour{.owner = 4}}));
  // The hit (attacker 5), the launch (target 99), the detonation (owner 2^20) and the shot fired
  // by ship 5 are dropped; the kill and the death stay.
  EXPECT_EQ(s.events, (std::vector<sim::StepEvent>{sim::KillEvent{.victim = 4, .killer = 0, .weapon = {}},
                                                   sim::DeathEvent{.ship = 3}}));
  // The checks report 19 changes in all.
  EXPECT_EQ(changed, 2u + 1 + 1 + 2 + 3 + 2 + 2 + 1 + 1 + 4);

  // A sound snapshot is left as it is.
  Snapshot again = s;
  // A second pass over the result finds nothing to change and leaves it equal.
  EXPECT_EQ(drop_out_of_range_entries(again, tables.bounds()), 0u);
  EXPECT_EQ(again, s);
}

TEST(SnapshotChecks, WithoutClassesThereIsNoShipToPlace) {
  sim::DefinitionTables defs;
  Snapshot s;
  s.ships = {ship_of(0), ship_of(0)};
  s.shots = {NetShot{.weapon = 0, .owner = 1}};
  s.events = {sim::WeaponFiredEvent{.ship = 0}};
  // With an empty class list, both ships are removed outright, not blanked, and the shot and event
  // that refer to them go too: four changes.
  EXPECT_EQ(drop_out_of_range_entries(s, SnapshotBounds{{}, kWeapons, defs}), 4u);
  EXPECT_TRUE(s.ships.empty());
  EXPECT_TRUE(s.shots.empty());
  EXPECT_TRUE(s.events.empty());
}

TEST(SnapshotFlights, ListsRebuildTheWorldsShotsAndClouds) {
  sim::SimWorld world;
  world.ships.resize(2);
  world.defs.weapons["pulse"].id = "pulse";
  world.defs.weapons["seeker"].id = "seeker";
  world.projectiles.push_back(shot("pulse", 0));
  world.vapour_clouds.resize(3);

  Snapshot s;
  // Only shot 1 survives. Shot 2's weapon "plasma" is not in the world's tables, shot 3 names ship
  // 2 of a two-ship world, and shot 4 is listed among the ended shots.
  s.shots = {NetShot{.shot_id = 1, .weapon = 0, .owner = 1, .rewind_ms = 50},
             NetShot{.shot_id = 2, .weapon = 3, .owner = 1},  // listed, but not in the tables
             NetShot{.shot_id = 3, .weapon = 2, .owner = 2},  // no such ship
             NetShot{.shot_id = 4, .weapon = 0, .owner = 0}};
  s.missiles = {NetMissile{.shot_id = 5, .weapon = 1, .owner = 0, .target = 1},
                NetMissile{.shot_id = 6, .weapon = 1, .owner = 1, .target = 9}};
  s.vapours = {NetVapour{.owner = 0, .sight_ms = 30000}, NetVapour{.owner = 7}};
  // The unknown id 999 and the repeated 4 have no further effect.
  s.ended_shots = {4, 999, 4};

  const std::vector<std::string> weapons = {"pulse", "seeker", "pulse", "plasma"};
  apply_snapshot_flights(world, s, weapons);
  // The earlier projectile is gone: the lists replace the world's shots rather than adding to
  // them.
  ASSERT_EQ(world.projectiles.size(), 3u);
  EXPECT_EQ(world.projectiles[0].shot_id, 1u);
  // A rewind of 50 ms arrives as 0.05 s.
  EXPECT_EQ(world.projectiles[0].rewind_s, 0.05);
  EXPECT_EQ(world.projectiles[1].shot_id, 5u);
  EXPECT_EQ(world.projectiles[1].homing_target, std::optional<sim::ShipIndex>(1));
  EXPECT_EQ(world.projectiles[2].shot_id, 6u);
  // Target 9 names no ship in a two-ship world, so the missile flies without a homing target.
  EXPECT_FALSE(world.projectiles[2].homing_target);
  // The three earlier clouds are replaced. The cloud with owner 7 is dropped, and the one with
  // 30000 ms of sight gets the full 125 m radius.
  ASSERT_EQ(world.vapour_clouds.size(), 1u);
  EXPECT_EQ(world.vapour_clouds[0].radius_m, 125.0);
}

}  // namespace
}  // namespace snapshot_apply_test
}  // namespace hv::net

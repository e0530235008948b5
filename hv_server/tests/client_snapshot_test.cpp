// Each client's cut of the tick's snapshot: the interest radius, cover clouds and teammates, retired
// ships, turret targets, the records in flight, the events, and the encode-once path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_net/server_messages.hpp"
#include "hv_server/client_snapshot.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/tests/core_support.hpp"

namespace hv::server {
namespace client_snapshot_test {
namespace {

using hv::net::NetMissile;
using hv::net::NetMotion;
using hv::net::NetShipState;
using hv::net::NetShot;
using hv::net::NetVapour;
using hv::net::Snapshot;
using hv::sim::Vec3;

// Client n flies ship n - 1; the viewer (client 1, ship 0) sits at the origin.
MatchServer seated_server(uint64_t people) {
  ServerConfig c = test::core_config();
  c.max_players = 12;
  MatchServer s = test::build(c);
  for (uint64_t id = 1; id <= people; ++id) {
    if (!handle_local_join(s, id, "P" + std::to_string(id), std::nullopt)) throw std::runtime_error("join");
    // Tests address ships by client id minus one, so any other seat assignment aborts setup.
    if (s.clients.at(id).ship != id - 1) throw std::runtime_error("slot");
  }
  // Team 0 everywhere. The cover cases show that team 0 counts as free-for-all, where nobody is a
  // teammate.
  for (auto& ship : s.world.ships) ship.team = 0;
  s.world.ships[0].motion.position = {0, 0, 0};
  return s;
}

void place(MatchServer& s, uint64_t slot, const Vec3& p, uint8_t team = 0) {
  s.world.ships[slot].motion.position = p;
  s.world.ships[slot].team = team;
}

// A cover cloud dense enough at its centre to hide anything behind it past 150 m.
void add_cover(MatchServer& s, const Vec3& centre, double radius_m) {
  s.world.cover_clouds.push_back({.position = centre, .radius_m = radius_m, .squash = 1.0, .seed = 0});
}

// The full snapshot as the tick builds it: every entry shown, every ship launching.
Snapshot full_snapshot(const MatchServer& s) {
  Snapshot snap;
  snap.tick = 77;
  snap.time_s = 12.5;
  // ended_shots is later checked to pass into a cut unchanged.
  snap.ended_shots = {4, 5};
  for (const auto& ship : s.world.ships) {
    NetShipState e;
    e.team = ship.team;
    e.motion = NetMotion{.motion = ship.motion, .vitals = {}};
    // Every entry gets both motion and launch, so the tests can see which parts a cut clears.
    e.launch = hv::net::NetLaunching{.capital = 3, .lane = 1, .elapsed_ms = 100};
    snap.ships.push_back(e);
  }
  return snap;
}

// Narrows to the float triples that the net records hold positions in.
std::array<float, 3> f3(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

std::vector<bool> shown(const Snapshot& snap) {
  std::vector<bool> out;
  // True where the entry's motion survived the cut, that is, where the ship is shown.
  for (const auto& e : snap.ships) out.push_back(e.motion.has_value());
  return out;
}

TEST(ClientSnapshot, OpenFilterWithoutCoverOnlyHidesRetiredShips) {
  MatchServer s = seated_server(4);
  // Ship 3 is a million metres out and is still shown, because no radius is set.
  place(s, 3, {1e6, 0, 0});
  s.retired_ships[2] = true;
  Snapshot full = full_snapshot(s);
  full.missiles = {NetMissile{.shot_id = 1, .owner = 3, .position = f3(1e6, 0, 0)}};
  full.events = {hv::sim::KillEvent{.victim = 2, .killer = 3, .weapon = "gun"}};
  // With no radius and no cover clouds, snapshot_includes_ship reports true.
  ASSERT_TRUE(snapshot_includes_ship(s));

  const auto cut = build_client_snapshot(s, 1, full);
  ASSERT_TRUE(cut);
  // Only the retired entry's motion is cleared. Its launch, the far missile and the kill event
  // naming the retired ship all stay.
  Snapshot expected = full;
  expected.ships[2].motion.reset();
  EXPECT_EQ(*cut, expected);
  EXPECT_TRUE(full.ships[2].motion.has_value()) << "the tick's snapshot stays whole";

  EXPECT_FALSE(build_client_snapshot(s, 99, full)) << "a client that is not seated gets nothing";
}

TEST(ClientSnapshot, RadiusIsInclusiveAndTestedBeforeTeams) {
  MatchServer s = seated_server(5);
  s.interest = std::make_unique<RadiusInterest>(500.0);
  place(s, 0, {0, 0, 0}, 1);
  place(s, 1, {500.0, 0, 0}, 2);     // exactly on the edge
  place(s, 2, {0, 500.001, 0}, 2);   // just past it
  place(s, 3, {0, 0, -600.0}, 1);    // a teammate too far away
  place(s, 4, {-300, 300, 0}, 2);
  // A radius filter makes snapshot_includes_ship false.
  EXPECT_FALSE(snapshot_includes_ship(s));

  const auto cut = build_client_snapshot(s, 1, full_snapshot(s));
  ASSERT_TRUE(cut);
  // Ship 1 at exactly 500 m is shown, and ship 2 at 500.001 m is not. Teammate ship 3 at 600 m is
  // hidden, so the radius is applied before team membership can show a ship.
  EXPECT_EQ(shown(*cut), (std::vector<bool>{true, true, false, false, true}));
  // A hidden entry loses its launch as well as its motion.
  for (size_t l = 0; l < cut->ships.size(); ++l) {
    EXPECT_EQ(cut->ships[l].launch.has_value(), cut->ships[l].motion.has_value()) << l;
  }
}

TEST(ClientSnapshot, CoverHidesEnemiesButNotTeammates) {
  struct Case {
    const char* name;
    uint8_t viewer_team;
    uint8_t other_team;
    bool shown;
  };
  const Case cases[] = {
      {"enemy behind cover", 1, 2, false},
      {"teammate behind cover", 1, 1, true},
      {"free-for-all has no teammates", 0, 0, false},
  };
  for (const Case& c : cases) {
    MatchServer s = seated_server(3);
    // A 300 m cloud centred 1000 m out on x lies across the line from the origin to ship 1 at 2000
    // m, while ship 2 on y has a clear view.
    add_cover(s, {1000, 0, 0}, 300);
    place(s, 0, {0, 0, 0}, c.viewer_team);
    place(s, 1, {2000, 0, 0}, c.other_team);   // straight through the cloud
    place(s, 2, {0, 2000, 0}, c.other_team);   // clear line of sight
    EXPECT_FALSE(snapshot_includes_ship(s)) << "cover clouds always need a cut";

    const auto cut = build_client_snapshot(s, 1, full_snapshot(s));
    ASSERT_TRUE(cut);
    // The viewer's own entry and the clear ship are shown in every case; only ship 1 depends on
    // the teams.
    EXPECT_EQ(shown(*cut), (std::vector<bool>{true, c.shown, true})) << c.name;
    EXPECT_EQ(cut->ships[1].launch.has_value(), c.shown) << c.name;
    // ship_visible_to takes the viewer's ship slot and the other slot, and agrees with the cut.
    EXPECT_EQ(ship_visible_to(s, 0, 1), c.shown) << c.name;
  }
}

TEST(ClientSnapshot, RetiredShipsAreHiddenEvenFromThemselves) {
  MatchServer s = seated_server(2);
  s.interest = std::make_unique<RadiusInterest>(500.0);
  place(s, 1, {100, 0, 0});
  // The viewer's own ship is retired, and with the radius set it drops out of the cut together
  // with its launch.
  s.retired_ships[0] = true;
  const auto cut = build_client_snapshot(s, 1, full_snapshot(s));
  ASSERT_TRUE(cut);
  EXPECT_EQ(shown(*cut), (std::vector<bool>{false, true}));
  EXPECT_FALSE(cut->ships[0].launch.has_value());
  EXPECT_FALSE(ship_visible_to(s, 0, 0));
  EXPECT_TRUE(ship_visible_to(s, 0, 40)) << "a slot outside the world is not judged";
}

TEST(ClientSnapshot, TurretTargetsOnlyNameShipsTheViewerMaySee) {
  MatchServer s = seated_server(4);
  s.interest = std::make_unique<RadiusInterest>(1000.0);
  place(s, 1, {100, 0, 0});    // visible capital
  place(s, 2, {5000, 0, 0});   // hidden enemy
  place(s, 3, {0, 5000, 0});   // hidden capital
  Snapshot full = full_snapshot(s);
  // Ship 1 is visible and aims at 2 and 3 (hidden), at 1 and 0 (visible), and at 255 and 200.
  full.ships[1].capital = hv::net::NetCapitalState{.part_health = {}, .turret_targets = {2, 1, 255, 0, 3, 200}};
  full.ships[3].capital = hv::net::NetCapitalState{.part_health = {}, .turret_targets = {0, 1, 255}};

  const auto cut = build_client_snapshot(s, 1, full);
  ASSERT_TRUE(cut);
  // 200 lies outside the world, so nothing about it can be hidden.
  EXPECT_EQ(cut->ships[1].capital->turret_targets, (std::vector<uint8_t>{255, 1, 255, 0, 255, 200}));
  // Hidden ship 3 still carries its capital record, but every target becomes 255, even the visible
  // ships 0 and 1.
  EXPECT_EQ(cut->ships[3].capital->turret_targets, (std::vector<uint8_t>{255, 255, 255}));
}

TEST(ClientSnapshot, RecordsInFlightFollowOwnerCoverAndRadius) {
  MatchServer s = seated_server(4);
  s.interest = std::make_unique<RadiusInterest>(500.0);
  add_cover(s, {-1000, 0, 0}, 300);
  // The viewer is on team 1. Ship 1 is an enemy behind the cloud and ship 2 a teammate behind it.
  // Ship 3 is an enemy in the open but outside the 500 m radius.
  place(s, 0, {0, 0, 0}, 1);
  place(s, 1, {-2000, 0, 0}, 2);   // enemy behind cover
  place(s, 2, {-2000, 0, 0}, 1);   // teammate behind cover
  place(s, 3, {3000, 0, 0}, 2);    // enemy in the open, far away

  Snapshot full = full_snapshot(s);
  const auto near = f3(100, 0, 0);
  const auto far = f3(0, 0, 900);
  // Missiles aimed at the viewer or owned by it are kept. Those whose owner is hidden by cover are
  // dropped even when near, and the rest are kept only inside the radius. Missile 6 survives
  // although ship 3 is outside the radius, so an owner hidden only by distance does not drop its
  // missiles.
  full.missiles = {
      NetMissile{.shot_id = 1, .owner = 3, .target = 0, .position = far},    // aimed at the viewer
      NetMissile{.shot_id = 2, .owner = 0, .target = 255, .position = far},  // the viewer's own
      NetMissile{.shot_id = 3, .owner = 1, .target = 3, .position = near},   // hidden owner
      NetMissile{.shot_id = 4, .owner = 2, .target = 3, .position = near},   // teammate's, near
      NetMissile{.shot_id = 5, .owner = 3, .target = 255, .position = far},  // out of the radius
      NetMissile{.shot_id = 6, .owner = 3, .target = 255, .position = near},
  };
  // Shots follow the same rules. Shot 10 is the viewer's own, 11 has an owner hidden by cover, and
  // 13, at exactly 500 m, is inside the inclusive radius.
  full.shots = {
      NetShot{.shot_id = 10, .owner = 0, .position = far},
      NetShot{.shot_id = 11, .owner = 1, .position = near},
      NetShot{.shot_id = 12, .owner = 3, .position = near},
      NetShot{.shot_id = 13, .owner = 3, .position = f3(0, 500, 0)},  // on the edge of the radius
      NetShot{.shot_id = 14, .owner = 3, .position = far},
  };
  // The 20000 ms vapour is kept despite its owner being hidden by cover, and the 19900 ms one is
  // not. The others go by owner and radius.
  full.vapours = {
      NetVapour{.owner = 1, .position = near, .sight_ms = 20000},  // a 20 s cloud is always kept
      NetVapour{.owner = 1, .position = near, .sight_ms = 19900},  // hidden enemy's
      NetVapour{.owner = 0, .position = far, .sight_ms = 100},     // the viewer's own
      NetVapour{.owner = 3, .position = far, .sight_ms = 100},
      NetVapour{.owner = 2, .position = near, .sight_ms = 100},
  };

  const auto cut = build_client_snapshot(s, 1, full);
  ASSERT_TRUE(cut);
  std::vector<uint32_t> ids;
  for (const auto& m : cut->missiles) ids.push_back(m.shot_id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 4, 6}));
  ids.clear();
  for (const auto& m : cut->shots) ids.push_back(m.shot_id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{10, 12, 13}));
  EXPECT_EQ(cut->vapours, (std::vector<NetVapour>{full.vapours[0], full.vapours[2], full.vapours[4]}));
  // ended_shots carries no positions and passes through whole.
  EXPECT_EQ(cut->ended_shots, full.ended_shots);
}

TEST(ClientSnapshot, UntargetedMissilesAreNotTheViewersAtSlot255) {
  MatchServer s = seated_server(1);
  s.interest = std::make_unique<RadiusInterest>(500.0);
  // Growing the world to 256 slots lets the viewer fly slot 255, the value a missile uses for no
  // target.
  s.world.ships.resize(256);
  s.retired_ships.resize(256, false);
  s.clients.at(1).ship = 255;
  Snapshot full = full_snapshot(s);
  // The untargeted missile lies 100 km away, outside the radius, so only a target match could keep
  // it.
  full.missiles = {NetMissile{.shot_id = 1, .owner = 0, .target = 255, .position = f3(0, 0, 1e5)}};
  const auto cut = build_client_snapshot(s, 1, full);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->missiles.empty());
}

TEST(ClientSnapshot, EventsFollowTheShipsTheyName) {
  MatchServer s = seated_server(3);
  s.interest = std::make_unique<RadiusInterest>(500.0);
  // Ship 1 is visible at 100 m and ship 2 hidden at 5000 m. Ship 0 is the viewer.
  place(s, 1, {100, 0, 0});
  place(s, 2, {5000, 0, 0});  // hidden
  using namespace hv::sim;
  const std::vector<StepEvent> all = {
      WeaponFiredEvent{.ship = 1},
      WeaponFiredEvent{.ship = 2},
      MissileLaunchedEvent{.ship = 2, .target = 0},
      MissileLaunchedEvent{.ship = 2, .target = 2},
      CountermeasureEvent{.ship = 2},
      DetonationEvent{.owner = 2, .position = {0, 0, 400}},
      DetonationEvent{.owner = 2, .position = {0, 0, 4000}},
      DetonationEvent{.owner = 1, .position = {0, 0, 4000}},
      HitEvent{.victim = 1, .attacker = 2},
      HitEvent{.victim = 2, .attacker = 2},
      KillEvent{.victim = 2, .killer = 1, .weapon = "gun"},
      KillEvent{.victim = 2, .killer = 2, .weapon = "gun"},
      DamageEvent{.victim = 2},
      DamageEvent{.victim = 0},
      DeathEvent{.cause = DeathCause::out_of_bounds, .ship = 2},
      DeathEvent{.cause = DeathCause::collision, .ship = 1},
  };
  Snapshot full = full_snapshot(s);
  full.events = all;
  const auto cut = build_client_snapshot(s, 1, full);
  ASSERT_TRUE(cut);
  // An event stays when any ship it names is visible: the launch at the viewer, the hit on ship 1,
  // the kill by ship 1, the damage to the viewer and the death of ship 1. A detonation also stays
  // inside the radius, so the hidden owner's blast at 400 m is kept and the one at 4000 m is
  // dropped. Events naming only ship 2 are dropped.
  const std::vector<StepEvent> expected = {all[0], all[2], all[5], all[7], all[8], all[10], all[13], all[15]};
  EXPECT_EQ(cut->events, expected);
}

TEST(ClientSnapshot, OneEncodingServesEveryoneWhenNoCutIsNeeded) {
  MatchServer s = seated_server(3);
  s.retired_ships[2] = true;
  const Snapshot full = full_snapshot(s);
  const std::vector<uint64_t> viewers = {3, 1, 42};

  // With no cut needed, one encoding of the full snapshot serves every seated viewer, and no
  // per-client bytes are made.
  const SnapshotPayloads open = encode_client_snapshots(s, full, viewers);
  ASSERT_TRUE(open.shared);
  EXPECT_TRUE(open.cut.empty());
  EXPECT_EQ(*open.shared, hv::net::encode_server_message(full));
  // payload_for hands out a pointer into the shared bytes, and nullptr for the unseated id 42.
  EXPECT_EQ(open.payload_for(1), &*open.shared);
  EXPECT_EQ(open.payload_for(3), &*open.shared);
  EXPECT_EQ(open.payload_for(42), nullptr) << "not seated";

  s.interest = std::make_unique<RadiusInterest>(500.0);
  const SnapshotPayloads cut = encode_client_snapshots(s, full, viewers);
  // With a radius, each seated viewer gets its own encoding, kept in the order of viewers, so
  // client 3 comes first and 42 is skipped.
  ASSERT_FALSE(cut.shared);
  ASSERT_EQ(cut.cut.size(), 2u);
  EXPECT_EQ(cut.cut[0].first, 3u);
  EXPECT_EQ(cut.payload_for(42), nullptr);
  for (const uint64_t id : {1, 3}) {
    const auto* bytes = cut.payload_for(id);
    ASSERT_NE(bytes, nullptr);
    // Each client's bytes equal the encoding of the snapshot that build_client_snapshot makes for
    // that client.
    EXPECT_EQ(*bytes, hv::net::encode_server_message(*build_client_snapshot(s, id, full))) << id;
  }
}

}  // namespace
}  // namespace client_snapshot_test
}  // namespace hv::server

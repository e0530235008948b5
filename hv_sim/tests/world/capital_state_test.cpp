// A capital's part state: how it is built from the definition, and what the step and the cockpit
// ask of it (parts by id, powered facings, the bridge, the live shots).
#include "hv_sim/world/capital_state.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {
namespace world_capital_state_test {
namespace {

// Builds a part with the given id, kind, hit points and fed facings; every other field keeps its
// default.
PartDef part(const char* id, PartKind kind, double hp, std::vector<std::string> feeds = {}) {
  PartDef p;
  p.id = id;
  p.kind = kind;
  p.hp = hp;
  p.feeds = std::move(feeds);
  return p;
}

// Every capital in these tests has a facing shield of 300; all other fields keep their defaults.
CapitalDef capital_of(std::vector<PartDef> parts) {
  CapitalDef c;
  c.facing_shield = 300.0;
  c.parts = std::move(parts);
  return c;
}

// The built state has one entry per part in each per-part list, and four entries in each facing
// list.
TEST(CapitalState, BuildsOneEntryPerPartAndFullLongUntouchedFacings) {
  CapitalDef c = capital_of({part("bridge", PartKind::bridge, 800.0), part("gun", PartKind::turret, 120.0),
                             part("gen", PartKind::generator, 0.0, {"F"}), part("ion", PartKind::ion, 64.5)});
  // A lance and a turret definition are set, but the expected state below has nothing for them, so
  // they leave the built state unchanged.
  c.lance = LanceDef{};
  c.turret = TurretDef{};

  CapitalState want;
  // part_hp copies each part's hp, including the generator's 0; every per-part timer starts at
  // zero and every turret starts with no target.
  want.part_hp = {800.0, 120.0, 0.0, 64.5};
  want.part_cooldown_s = want.ion_charge_s = want.ion_cooldown_s = {0.0, 0.0, 0.0, 0.0};
  want.turret_acquire_s = want.turret_cycle_s = {0.0, 0.0, 0.0, 0.0};
  want.turret_target = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  want.facing_shield = {300.0, 300.0, 300.0, 300.0};
  // Each facing starts with its full shield and a wait of 1e9 seconds.
  want.facing_wait_s = {1e9, 1e9, 1e9, 1e9};
  EXPECT_EQ(build_capital_part_state(c), want);

  // No parts: empty lists, the same capital-wide values.
  CapitalState bare = want;
  // The chained assignments empty every per-part list; the four facing lists stay as they were.
  bare.part_hp = bare.part_cooldown_s = bare.ion_charge_s = bare.ion_cooldown_s = {};
  bare.turret_acquire_s = bare.turret_cycle_s = {};
  bare.turret_target = {};
  EXPECT_EQ(build_capital_part_state(capital_of({})), bare);
}

TEST(CapitalPartByName, FindsTheFirstExactMatchOnly) {
  const CapitalDef c = capital_of({part("bridge", PartKind::bridge, 1.0), part("Gun", PartKind::turret, 1.0),
                                   part("gun", PartKind::turret, 1.0), part("gun", PartKind::turret, 1.0)});
  struct Case {
    const char* id;
    std::optional<size_t> want;
  };
  // Matching is exact and case-sensitive: "GUN", a prefix, a trailing space and the empty id all
  // find nothing, and "gun" returns index 2, the first of the two parts with that id.
  const Case cases[] = {
      {"bridge", 0}, {"Gun", 1},  {"gun", 2},  // the first of two with one id
      {"GUN", {}},   {"brid", {}}, {"bridge ", {}}, {"", {}},
  };
  for (const Case& k : cases) EXPECT_EQ(capital_part_by_name(c, k.id), k.want) << "'" << k.id << "'";
  EXPECT_EQ(capital_part_by_name(capital_of({}), "bridge"), std::nullopt);

  // Length counts, not just the bytes up to a NUL.
  const std::string with_nul("gun\0x", 5);
  EXPECT_EQ(capital_part_by_name(c, with_nul), std::nullopt);
}

TEST(CapitalFacingPowered, AFacingIsPoweredWhenNothingFeedsItOrALivingGeneratorDoes) {
  struct Case {
    const char* name;
    std::vector<PartDef> parts;
    // A facing is powered when no generator lists it, or when any generator that lists it has hit
    // points above zero; zero, negative and NaN all count as destroyed.
    std::vector<double> hp;  // overrides the fresh state's part_hp when given (may be shorter)
    std::array<bool, 4> want;  // F, A, P, S
  };
  const Case cases[] = {
      {"no parts", {}, {}, {true, true, true, true}},
      {"no generator",
       {part("b", PartKind::bridge, 10.0), part("e", PartKind::engine, 10.0), part("t", PartKind::turret, 10.0)},
       {0.0, 0.0, 0.0},
       {true, true, true, true}},
      {"a dead generator for F and A, a living one for A",
       {part("g1", PartKind::generator, 10.0, {"F", "A"}), part("g2", PartKind::generator, 10.0, {"A"})},
       {0.0, 5.0},
       {false, true, true, true}},
      {"the living generator comes first",
       {part("g1", PartKind::generator, 10.0, {"P"}), part("g2", PartKind::generator, 10.0, {"P"})},
       {5.0, 0.0},
       {true, true, true, true}},
      {"negative hit points are destroyed",
       {part("g", PartKind::generator, 10.0, {"S"})},
       {-1.0},
       {true, true, true, false}},
      {"a generator feeding every facing, alive",
       {part("g", PartKind::generator, 10.0, {"F", "A", "P", "S"})},
       {},
       {true, true, true, true}},
      {"a generator feeding every facing, destroyed",
       {part("g", PartKind::generator, 10.0, {"S", "P", "A", "F"})},
       {0.0},
       {false, false, false, false}},
      {"an entry of two letters feeds nothing",
       {part("g", PartKind::generator, 10.0, {"FA"})},
       {0.0},
       {true, true, true, true}},
      {"letters are upper case",
       {part("g", PartKind::generator, 10.0, {"f", "a", "", "S "})},
       {0.0},
       {true, true, true, true}},
      {"only generators feed",
       {part("v", PartKind::vent, 10.0, {"F"}), part("g", PartKind::generator, 10.0, {"A"})},
       {0.0, 0.0},
       {true, false, true, true}},
      {"a generator with no hit-point entry counts as destroyed",
       {part("g1", PartKind::generator, 10.0, {"F"}), part("g2", PartKind::generator, 10.0, {"A", "F"})},
       {0.0},
       {false, false, true, true}},
      {"a NaN counts as destroyed",
       {part("g", PartKind::generator, 10.0, {"F"})},
       {std::nan("")},
       {false, true, true, true}},
  };
  for (const Case& k : cases) {
    const CapitalDef c = capital_of(k.parts);
    CapitalState s = build_capital_part_state(c);
    // The fresh state's hit points are replaced when the case gives some, or when there are no
    // parts, which sets them to the empty list. Otherwise each part keeps its fresh hp of 10,
    // which counts as alive.
    if (!k.hp.empty() || k.parts.empty()) s.part_hp = k.hp;
    for (size_t f = 0; f < 4; ++f) {
      // Facing indices 0 to 3 are F, A, P and S, and only a single upper-case letter in `feeds`
      // names one.
      EXPECT_EQ(capital_facing_powered(s, c, f), k.want[f]) << k.name << ", facing " << kFacingNames[f];
    }
  }
}

TEST(CapitalFacingPoweredDeathTest, AFacingBeyondStarboardIsACallersFault) {
  const CapitalDef c = capital_of({});
  const CapitalState s = build_capital_part_state(c);
  // Facing index 4 is past S; the call must abort with a message containing "facing 4".
  EXPECT_DEATH(capital_facing_powered(s, c, 4), "facing 4");
}

TEST(CapitalBridgeStanding, EveryBridgeMustHaveHitPointsLeft) {
  struct Case {
    const char* name;
    std::vector<PartDef> parts;
    std::vector<double> hp;
    bool want;
  };
  const Case cases[] = {
      {"no parts", {}, {}, true},
      {"no bridge", {part("e", PartKind::engine, 1.0), part("g", PartKind::generator, 1.0)}, {0.0, 0.0}, true},
      {"one bridge standing", {part("e", PartKind::engine, 1.0), part("b", PartKind::bridge, 1.0)}, {0.0, 0.5}, true},
      {"one bridge at 0", {part("b", PartKind::bridge, 1.0)}, {0.0}, false},
      {"two bridges, one at 0",
       {part("b1", PartKind::bridge, 1.0), part("b2", PartKind::bridge, 1.0)},
       {40.0, 0.0},
       false},
      {"two bridges standing", {part("b1", PartKind::bridge, 1.0), part("b2", PartKind::bridge, 1.0)}, {1.0, 2.0}, true},
      {"a bridge without an entry", {part("e", PartKind::engine, 1.0), part("b", PartKind::bridge, 1.0)}, {1.0}, false},
  };
  for (const Case& k : cases) {
    const CapitalDef c = capital_of(k.parts);
    CapitalState s = build_capital_part_state(c);
    // The hit points are replaced outright, even by a shorter list: a bridge with no entry counts
    // as fallen, as the last case shows.
    s.part_hp = k.hp;
    EXPECT_EQ(capital_bridge_standing(s, c), k.want) << k.name;
  }
}

TEST(LiveProjectileSerials, TheDistinctShotIdsInAscendingOrder) {
  std::vector<Projectile> shots(4);
  const uint32_t ids[] = {7, 3, 7, 12};
  for (size_t i = 0; i < shots.size(); ++i) shots[i].shot_id = ids[i];
  // Duplicates collapse and the set orders the ids, so {7, 3, 7, 12} gives {3, 7, 12}.
  const std::set<uint32_t> live = live_projectile_serials(shots);
  EXPECT_EQ(std::vector<uint32_t>(live.begin(), live.end()), (std::vector<uint32_t>{3, 7, 12}));

  EXPECT_TRUE(live_projectile_serials({}).empty());

  // The counter wraps after 2^32 shots: both ends of the range are ordinary ids.
  shots[0].shot_id = 0xffffffffu;
  shots[1].shot_id = 0;
  // Only the first two shots, 0xffffffff and 0, are passed; they are ordered as plain unsigned
  // numbers, so 0 comes first.
  const std::set<uint32_t> wrapped = live_projectile_serials(std::span(shots).first(2));
  EXPECT_EQ(std::vector<uint32_t>(wrapped.begin(), wrapped.end()), (std::vector<uint32_t>{0, 0xffffffffu}));
}

}  // namespace
}  // namespace world_capital_state_test
}  // namespace hv::sim

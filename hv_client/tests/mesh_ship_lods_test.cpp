/*
 * Tests for build_ship_lods, which sorts a ship pack's primitives by name into hull levels and
 * named movable parts, and answers a bad pack with a single error string. pack_of makes synthetic
 * packs in which only names, the model class and triangle counts matter. outcome collapses each
 * result into the error text, "levels" or "none", so the table in BadNamesAndBudgetsGiveOneMessage
 * can compare plain strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_client/mesh/ship_lods.hpp"

namespace hv::client {
namespace mesh_ship_lods_test {
namespace {

// A pack of one primitive per name, each of `triangles` triangles (an unnamed one for "").
ShipPack pack_of(const std::string& model_class, const std::vector<std::string>& names, size_t triangles = 1) {
  // Each primitive gets 3 vertices and 3 × triangles indices, all zero. That is enough for the
  // triangle budgets without any real geometry.
  ShipPack pack;
  pack.provenance.model_class = model_class;
  for (const std::string& n : names) {
    ModelPrimitive p;
    // An empty string leaves the name unset, which gives the pack an unnamed primitive.
    if (!n.empty()) p.name = n;
    p.vertices.resize(3);
    p.indices.assign(3 * triangles, 0);
    pack.primitives.push_back(std::move(p));
  }
  return pack;
}

// build_ship_lods returns a result whose value is itself optional. An error gives its text, a
// present value gives "levels", and an empty one gives "none".
std::string outcome(const ShipPack& pack) {
  auto lods = build_ship_lods(pack);
  if (!lods) return lods.error();
  return lods->has_value() ? "levels" : "none";
}

TEST(ShipLods, NamesGroupPrimitivesIntoLevelsAndParts) {
  // Primitive indices are positions in the pack: fighter_lod0 is 0, fighter.flap_l_lod0 is 1,
  // fighter_far is 2 and fighter.flap_l_lod1 is 3. The _far hull goes to level 3.
  auto lods = build_ship_lods(
      pack_of("fighter", {"fighter_lod0", "fighter.flap_l_lod0", "fighter_far", "fighter.flap_l_lod1"}));
  ASSERT_TRUE(lods.has_value() && lods->has_value());
  const ShipLods& l = **lods;
  EXPECT_EQ(l.hull[0], std::vector<size_t>{0});
  EXPECT_TRUE(l.hull[1].empty() && l.hull[2].empty());
  EXPECT_EQ(l.hull[3], std::vector<size_t>{2});
  ASSERT_EQ(l.parts.size(), 1u);
  EXPECT_EQ(l.parts[0].name, "flap_l");
  EXPECT_EQ(l.parts[0].levels[0], std::vector<size_t>{1});
  EXPECT_EQ(l.parts[0].levels[1], std::vector<size_t>{3});
  // Level 0 gathers the hull's primitives followed by each part's level-0 primitives, giving {0,
  // 1}.
  EXPECT_EQ(collect_level_primitives(l, 0), (std::vector<size_t>{0, 1}));

  // A dot first or last leaves the whole text as the ship's name.
  lods = build_ship_lods(pack_of("fighter", {".x_lod0", ".x_far"}));
  ASSERT_TRUE(lods.has_value() && lods->has_value());
  EXPECT_TRUE((*lods)->parts.empty());
  EXPECT_EQ(outcome(pack_of("fighter", {"a._lod0"})), "levels");
}

TEST(ShipLods, BadNamesAndBudgetsGiveOneMessage) {
  struct Case {
    ShipPack pack;
    std::string result;
  };
  // Rows show that only unnamed primitives give "none", while mixing named and unnamed ones is an
  // error. A part at one level only is reported missing from the other. The triangle limits are
  // inclusive: a bomber's lod0 takes 80000 but not 80001. In the last row both fighter levels hold
  // 35001 triangles, yet only LOD 1 is reported.
  const Case cases[] = {
      {pack_of("fighter", {"", ""}), "none"},
      {pack_of("fighter", {"fighter_lod0", ""}),
       "part `` is not named <ship>_lod0, _lod1, _lod2 or _far (<ship>.<part>_lodN for a movable part)"},
      {pack_of("fighter", {"fighter.lod0"}),
       "part `fighter.lod0` is not named <ship>_lod0, _lod1, _lod2 or _far (<ship>.<part>_lodN for a movable part)"},
      {pack_of("fighter", {"fighter_lod0", "scout_lod1"}),
       "`scout` and `fighter` in one pack; a ship pack holds one ship"},
      {pack_of("bomber", {"fighter_lod0"}),
       "`fighter_lod0`: a bomber pack's nodes are named bomber_lod0 ... bomber_far (bomber.<part>_lodN for a part)"},
      {pack_of("fighter", {"fighter_lod1", "fighter.flap_lod0"}), "no fighter_lod0 hull"},
      {pack_of("fighter", {"fighter_lod0", "fighter.flap_l_lod0"}), "part `flap_l` is missing from lod1"},
      {pack_of("fighter", {"fighter_lod0", "fighter.flap_l_lod1"}), "part `flap_l` is missing from lod0"},
      {pack_of("bomber", {"bomber_lod0"}, 80000), "levels"},
      {pack_of("bomber", {"bomber_lod0"}, 80001), "LOD 0 has 80001 triangles, over its 80000"},
      {pack_of("fighter", {"fighter_lod0", "fighter_lod1"}, 35001), "LOD 1 has 35001 triangles, over its 35000"},
  };
  // The outcome is a single string per pack, so each row expects exactly one message.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.pack), c.result);
}

}  // namespace
}  // namespace mesh_ship_lods_test
}  // namespace hv::client

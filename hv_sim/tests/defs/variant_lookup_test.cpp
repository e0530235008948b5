// The step resolves every ship's loadout through ship_def_for_class: once a variant is built, finding
// it again allocates nothing, whatever the length of the class name.
//
// This file replaces the program's operator new with the counting one of the benchmarks, so it is
// the only file of the hv_sim tests that includes the counter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/alloc_counter.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"

namespace hv::sim {
namespace defs_variant_lookup_test {
namespace {

TEST(LoadoutVariants, AVariantBuiltBeforeIsFoundWithoutAllocating) {
  auto catalog = load_catalog(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  auto built = world_from_catalog(*catalog);
  ASSERT_TRUE(built.has_value()) << built.error();
  DefinitionTables t = std::move(*built);
  // A class name far longer than any buffer kept inside a string or a formatter.
  ShipDef long_named = t.ships.at("fighter");
  long_named.id = std::string(700, 'w');
  t.ships.emplace(long_named.id, long_named);

  struct Ask {
    std::string class_name;
    LoadoutChoice choice;
    std::string_view key;  // as the first call filed it
  };
  std::vector<Ask> asks;
  for (const auto& [id, ship] : t.ships) {
    for (const LoadoutChoice choice : {LoadoutChoice{1, 0, 0, 0}, LoadoutChoice{0, 1, 1, 1}}) {
      asks.push_back({id, choice, {}});
    }
  }
  size_t built_variants = 0;
  for (Ask& ask : asks) {
    auto key = ship_def_for_class(t, ask.class_name, ask.choice);
    if (key) {
      ask.key = *key;
      ++built_variants;
    }
  }
  std::erase_if(asks, [](const Ask& ask) { return ask.key.empty(); });
  // Every shipped class that offers parts, "interceptor+1.0.0.0" among them, and the long name.
  ASSERT_GE(built_variants, 9u);
  ASSERT_EQ(t.ships.count("interceptor+1.0.0.0"), 1u);
  const size_t ships = t.ships.size();

  bool same_keys = true;
  const uint64_t before = hv::bench::allocation_count();
  for (int round = 0; round < 3; ++round) {
    for (const Ask& ask : asks) {
      const auto key = ship_def_for_class(t, ask.class_name, ask.choice);
      same_keys = same_keys && key.has_value() && key->data() == ask.key.data();
    }
  }
  const uint64_t allocations = hv::bench::allocation_count() - before;
  EXPECT_EQ(allocations, 0u);
  EXPECT_TRUE(same_keys);
  EXPECT_EQ(t.ships.size(), ships);
}

// The search by the key's two pieces orders like the joined key: a class name that is a prefix of
// another, or that sorts between a class and its variants, never finds the wrong entry.
TEST(LoadoutVariants, TheKeysPiecesOrderLikeTheJoinedKey) {
  DefinitionTables t;
  for (const char* id : {"a", "a+", "a+1.0.0.0", "a+1.0.0.0x", "ab", "ab+1.0.0.0", "a+1.0.0", "b"}) {
    t.ships.emplace(id, ShipDef{});
  }
  auto found = ship_def_for_class(t, "a", {1, 0, 0, 0});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, "a+1.0.0.0");
  found = ship_def_for_class(t, "ab", {1, 0, 0, 0});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, "ab+1.0.0.0");
  EXPECT_EQ(t.ships.size(), 8u);  // both were found, none built
}

}  // namespace
}  // namespace defs_variant_lookup_test
}  // namespace hv::sim

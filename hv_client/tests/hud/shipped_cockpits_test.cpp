// The cockpits as the game ships them: the set builds from the data folder, every ship finds its
// cockpit, the fighter's cockpit and canopy models load, and every instrument sits where the pilot
// can see it.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hv_client/hud/cockpit_model.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_client/tests/hud/recording_models.hpp"

namespace hv::client {
namespace hud_shipped_cockpits_test {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(HV_SOURCE_DIR) / "data";

struct CountingMeshes final : FlatMeshList {
  std::uint64_t appended = 0;
  std::uint64_t append(std::span<const FlatVertex>) override { return appended++; }
  void replace(std::uint64_t, std::span<const FlatVertex>) override {}
  void set_draw_first(std::uint64_t) override {}
};

MeshCatalog shipped_meshes() {
  auto meshes = load_mesh_folder(kData, std::nullopt);
  EXPECT_TRUE(meshes) << meshes.error();
  return meshes ? std::move(*meshes) : MeshCatalog{};
}

sim::ShipDefTable shipped_ships() {
  auto catalog = sim::load_catalog(kData, std::nullopt);
  EXPECT_TRUE(catalog) << catalog.error();
  if (!catalog) return {};
  auto tables = sim::world_from_catalog(*catalog);
  EXPECT_TRUE(tables) << tables.error();
  return tables ? std::move(tables->ships) : sim::ShipDefTable{};
}

TEST(ShippedData, CockpitSetBuildsAndEveryShipFindsItsCockpit) {
  CountingMeshes list;
  const auto set = hud_setup_cockpit(shipped_meshes(), list);
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_EQ(list.appended, 2 * set->cockpits.size() + kHudMeshNames.size());
  EXPECT_GE(set->cockpits.size(), 2u);

  std::size_t named = 0;
  for (const auto& [id, ship] : shipped_ships()) {
    SCOPED_TRACE(id);
    // A ship that names none flies the default cockpit; a named one must be in the set itself,
    // not reached through the fallback.
    const std::string name = ship.cockpit.value_or(std::string(kDefaultCockpit));
    named += ship.cockpit ? 1 : 0;
    ASSERT_TRUE(set->cockpits.contains(name));
    EXPECT_EQ(&cockpit_by_name(*set, name), &set->cockpits.at(name));
  }
  EXPECT_GE(named, 1u) << "some ship flies a cockpit of its own";
}

// The fighter flies a cockpit model and a canopy: the cockpit pack loads as the set loads it, with
// its own instruments, its glass and both moving parts the HUD then leaves to it, and the canopy's
// pack reads. Every pack at the top of data/models is a model some mesh definition names.
TEST(ShippedData, CockpitAndCanopyPacksLoadAsTheSetLoadsThem) {
  const MeshCatalog meshes = shipped_meshes();
  const sim::ShipDefTable ships = shipped_ships();
  ASSERT_TRUE(ships.contains("fighter"));
  const sim::ShipDef& fighter = ships.at("fighter");
  const auto cockpit = meshes.find(fighter.cockpit.value_or(std::string(kDefaultCockpit)));
  ASSERT_NE(cockpit, meshes.end());
  ASSERT_TRUE(cockpit->second.model.has_value());

  test::RecordingModels models;
  std::vector<std::string> log;
  const CockpitModelSource source{kData / "models", models, [&](std::string_view l) { log.emplace_back(l); }, {}};
  const auto model = load_cockpit_model(source, *cockpit->second.model, cockpit->second.moving_parts);
  ASSERT_TRUE(model.has_value());
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_TRUE(model->instruments.has_value());
  std::vector<std::string> parts;
  for (const CockpitPart& p : model->parts) parts.push_back(p.name);
  EXPECT_EQ(parts, (std::vector<std::string>{"throttle", "stick"}));
  ASSERT_EQ(models.meshes.size(), 1u);
  const auto& dome = models.meshes[0].mesh.vertices;
  EXPECT_TRUE(std::ranges::any_of(dome, [](const PbrVertex& v) { return v.tangent[3] > 1.0f; })) << "no glass";

  ASSERT_TRUE(fighter.canopy.has_value());
  const auto canopy = meshes.find(*fighter.canopy);
  ASSERT_NE(canopy, meshes.end());
  ASSERT_TRUE(canopy->second.model.has_value());
  const auto canopy_pack = read_ship_pack_file(kData / "models" / (*canopy->second.model + ".hvpack"));
  EXPECT_TRUE(canopy_pack.has_value()) << canopy_pack.error();

  std::set<std::string> named;
  for (const auto& [name, def] : meshes) {
    if (def.model) named.insert(*def.model);
  }
  for (const fs::directory_entry& e : fs::directory_iterator(kData / "models")) {
    if (e.path().extension() == ".hvpack") {
      EXPECT_TRUE(named.contains(e.path().stem().string())) << e.path();
    }
  }
}

Vec3f on_panel(const std::optional<PanelMatrix>& plane, const Vec3f& p) {
  if (!plane) return p;
  const PanelMatrix& m = *plane;
  Vec3f out{};
  for (std::size_t i = 0; i < 3; ++i) out[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
  return out;
}

struct Anchor {
  std::string what;
  Vec3f at;
};

// Every point the HUD draws an instrument at: the dials, the scope, the lever and the lamps, both
// ends of each bar and the target's pips and chips (in their panel planes), and the corners of the
// box the HUD keeps clear.
std::vector<Anchor> anchors_of(const CockpitInstruments& in) {
  std::vector<Anchor> out{{"speed dial", in.speed_dial},       {"throttle dial", in.throttle_dial},
                          {"scope", in.scope_centre},          {"throttle lever", in.throttle_lever},
                          {"weapon lamp", in.weapon_lamp},     {"score lamps", in.score_lamps}};
  const auto plane_of = [&](const std::string& bar) -> std::optional<PanelMatrix> {
    if (const auto it = in.bar_planes.find(bar); it != in.bar_planes.end()) return it->second;
    return in.bars_plane;
  };
  const std::pair<std::string, std::optional<XzPair>> bars[] = {
      {"shield", in.shield}, {"hull", in.hull},   {"guns", in.guns},    {"boost", in.boost},
      {"energy", in.energy}, {"power", in.power}, {"target", in.target}};
  for (const auto& [bar, at] : bars) {
    if (!at) continue;
    const auto length = in.bar_lengths.find(bar);
    const float l = length != in.bar_lengths.end() ? length->second : in.bar_length;
    out.push_back({bar + " start", on_panel(plane_of(bar), {(*at)[0], in.track_y, (*at)[1]})});
    out.push_back({bar + " end", on_panel(plane_of(bar), {(*at)[0] + l, in.track_y, (*at)[1]})});
  }
  for (const auto& [what, at] : {std::pair{"target pips", in.target_pips}, std::pair{"target chips", in.target_chips}}) {
    if (at) out.push_back({what, on_panel(plane_of("target"), {(*at)[0], in.track_y, (*at)[1]})});
  }
  if (in.hud_clear) {
    for (int k = 0; k < 8; ++k) {
      const HudClearBox& b = *in.hud_clear;
      out.push_back({"hud clear corner " + std::to_string(k),
                     {(k & 1) ? b.max[0] : b.min[0], (k & 2) ? b.max[1] : b.min[1], (k & 4) ? b.max[2] : b.min[2]}});
    }
  }
  return out;
}

TEST(ShippedData, CockpitAnchorsLieInTheForwardView) {
  // The cockpit camera's 80 degree view on a 16:9 screen, beyond its 5 cm near plane.
  const double tan_half = std::tan(40.0 * std::acos(-1.0) / 180.0);
  const double aspect = 16.0 / 9.0;
  std::size_t cockpits = 0;
  for (const auto& [name, def] : shipped_meshes()) {
    if (!def.instruments) continue;
    ++cockpits;
    for (const Anchor& a : anchors_of(*def.instruments)) {
      SCOPED_TRACE(name + ": " + a.what);
      const double depth = -static_cast<double>(a.at[2]);
      EXPECT_GT(depth, 0.05);
      EXPECT_LE(std::fabs(a.at[0]), tan_half * aspect * depth);
      EXPECT_LE(std::fabs(a.at[1]), tan_half * depth);
    }
  }
  EXPECT_GE(cockpits, 2u);
}

// Between them the shipped cockpits give the HUD every instrument and every form of it to draw.
TEST(ShippedData, CockpitsUseEveryInstrument) {
  bool scope_frame = false, dials_normal = false, hud_clear = false, bar_plane = false, bar_length = false;
  bool guns = false, energy = false, power = false, chips = false, four_rows = false, pips = false;
  bool narrow_well = false, wide_well = false;
  for (const auto& [name, def] : shipped_meshes()) {
    if (!def.instruments) continue;
    const CockpitInstruments& in = *def.instruments;
    scope_frame |= in.scope_frame.has_value();
    dials_normal |= in.dials_normal.has_value();
    hud_clear |= in.hud_clear.has_value();
    bar_plane |= !in.bar_planes.empty();
    bar_length |= !in.bar_lengths.empty();
    guns |= in.guns.has_value();
    energy |= in.energy.has_value();
    power |= in.power.has_value();
    chips |= in.target && in.target_chips;
    four_rows |= in.target && !in.target_chips && in.target_rows == 4;
    pips |= in.target_pips.has_value();
    narrow_well |= in.shield_well < 0.028f;
    wide_well |= in.shield_well >= 0.028f;
  }
  EXPECT_TRUE(scope_frame && dials_normal && hud_clear && bar_plane && bar_length);
  EXPECT_TRUE(guns && energy && power && chips && four_rows && pips);
  EXPECT_TRUE(narrow_well && wide_well);
}

}  // namespace
}  // namespace hud_shipped_cockpits_test
}  // namespace hv::client

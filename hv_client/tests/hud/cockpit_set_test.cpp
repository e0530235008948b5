/*
 * Checks how the cockpit set is built from a mesh catalog, looked up by name and refreshed on
 * reload, against a fake flat mesh list that records each append, replacement and draw-first flag.
 * `fixture` builds a catalog of two cockpits, a fighter and every HUD mesh, and each test feeds it
 * to `hud_setup_cockpit`. Every triangle's first coordinate carries a per-definition mark, so
 * comparing uploaded vertex lists shows which definition an upload came from. The reload tests
 * copy the set and the recorder so that each case starts from the same uploads.
 */
#include "hv_client/hud/cockpit_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/mesh/procedural.hpp"

namespace hv::client {
namespace hud_cockpit_set_test {
namespace {

// Records what the set asks of the renderer's flat mesh list; a handle is the append's position.
struct RecordingMeshes final : FlatMeshList {
  // Indexed by handle; `draw_first` runs parallel to it, and `replaced` logs handles in call
  // order.
  std::vector<FlatTriangles> meshes;
  std::vector<bool> draw_first;
  std::vector<std::uint64_t> replaced;

  std::uint64_t append(std::span<const FlatVertex> triangles) override {
    meshes.emplace_back(triangles.begin(), triangles.end());
    draw_first.push_back(false);
    // Handles are plain indices from 0, so tests read `meshes[handle]` directly and can predict
    // every handle from the upload order.
    return meshes.size() - 1;
  }
  void replace(std::uint64_t handle, std::span<const FlatVertex> triangles) override {
    // `at` throws for a handle that was never appended, so a replace aimed at a wrong handle fails
    // the test instead of growing the list.
    meshes.at(handle).assign(triangles.begin(), triangles.end());
    replaced.push_back(handle);
  }
  void set_draw_first(std::uint64_t handle) override { draw_first.at(handle) = true; }
};

// A definition whose `n` triangles carry `mark` in their first coordinate, so an upload tells whose
// triangles it holds.
MeshDef def(const std::string& name, MeshClass c, std::size_t n, float mark) {
  MeshDef d;
  d.id = name;
  d.mesh_class = c;
  // Three vertices per triangle, so n = 4 gives 12 vertices, all with the mark at x.
  d.triangles.resize(3 * n);
  for (FlatVertex& v : d.triangles) v.position[0] = mark;
  return d;
}

MeshDef cockpit_def(const std::string& name, float mark, float dial_radius) {
  MeshDef d = def(name, MeshClass::cockpit, 4, mark);
  d.instruments.emplace();
  d.instruments->dial_radius = dial_radius;
  // Two segments here; `cockpit_b` swaps in a three-point polyline so that its planet display
  // comes out different.
  d.frame_lines = {{{0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}}, {{0.0f, 1.0f, -1.0f}, {0.0f, 1.0f, 1.0f}}};
  return d;
}

// Two cockpits (the second naming a model file), a ship that is no cockpit and the HUD meshes, the
// HUD mesh k with k + 1 triangles.
MeshCatalog fixture() {
  MeshCatalog c;
  c.emplace("cockpit", cockpit_def("cockpit", 1000.0f, 0.05f));
  MeshDef b = cockpit_def("cockpit_b", 2000.0f, 0.07f);
  b.model = "cockpit_b_pack";
  b.frame_lines = {{{-1.0f, 0.0f, -1.0f}, {0.0f, 1.0f, -1.0f}, {1.0f, 0.0f, -1.0f}}};
  c.emplace("cockpit_b", std::move(b));
  c.emplace("fighter", def("fighter", MeshClass::fighter, 2, 3000.0f));
  for (std::size_t k = 0; k < kHudMeshNames.size(); ++k) {
    const std::string name(kHudMeshNames[k]);
    // HUD mesh k gets mark k and k + 1 triangles, so two HUD meshes never have equal vertex lists.
    c.insert_or_assign(name, def(name, MeshClass::effect, k + 1, static_cast<float>(k)));
  }
  return c;
}

FlatTriangles display_of(const MeshDef& d) {
  return build_planet_display_mesh(collect_polyline_segments(d.frame_lines));
}

TEST(CockpitSet, UploadsCockpitsInNameOrderThenTheHudMeshes) {
  const MeshCatalog meshes = fixture();
  RecordingMeshes list;
  const auto set = hud_setup_cockpit(meshes, list);
  ASSERT_TRUE(set.has_value()) << set.error();

  // Per cockpit its shell then its planet display; the ship mesh gets nothing.
  ASSERT_EQ(list.meshes.size(), 4u + 17u);
  ASSERT_EQ(set->cockpits.size(), 2u);
  const CockpitLayout& a = set->cockpits.at("cockpit");
  const CockpitLayout& b = set->cockpits.at("cockpit_b");
  // "cockpit" sorts before "cockpit_b", so it takes handles 0 and 1.
  EXPECT_EQ(a.shell, 0u);
  EXPECT_EQ(a.planet_display, 1u);
  EXPECT_EQ(b.shell, 2u);
  EXPECT_EQ(b.planet_display, 3u);
  EXPECT_EQ(list.meshes[0], meshes.at("cockpit").triangles);
  EXPECT_EQ(list.meshes[1], display_of(meshes.at("cockpit")));
  EXPECT_EQ(list.meshes[2], meshes.at("cockpit_b").triangles);
  EXPECT_EQ(list.meshes[3], display_of(meshes.at("cockpit_b")));
  EXPECT_NE(list.meshes[1], list.meshes[3]) << "each display follows its own frame lines";

  // A named model is not loaded: that cockpit draws its shell like the others.
  for (const CockpitLayout* layout : {&a, &b}) {
    EXPECT_FALSE(layout->has_model);
    EXPECT_TRUE(layout->parts.empty());
    EXPECT_FALSE(layout->instruments_from_model);
  }
  EXPECT_EQ(a.instruments, *meshes.at("cockpit").instruments);
  EXPECT_EQ(b.instruments, *meshes.at("cockpit_b").instruments);
  EXPECT_TRUE(set->canopies.empty());

  // The HUD meshes follow, unchanged and in their order; all but the band and the decal quad
  // carry the HUD flag.
  const auto handles = hud_mesh_handles(*set);
  for (std::size_t k = 0; k < handles.size(); ++k) {
    SCOPED_TRACE(kHudMeshNames[k]);
    // HUD mesh k lands after the four cockpit uploads, at handle 4 + k.
    EXPECT_EQ(handles[k], 4u + k);
    EXPECT_EQ(list.meshes[handles[k]], meshes.at(std::string(kHudMeshNames[k])).triangles);
    const bool flagged = kHudMeshNames[k] != "hud_band" && kHudMeshNames[k] != "decal_quad";
    EXPECT_EQ(list.draw_first[handles[k]], flagged);
  }
  // Named fields point into the HUD run: the cube is HUD mesh 0 (handle 4), the ring is mesh 4
  // (handle 8) and the decal quad is mesh 16 (handle 20).
  EXPECT_EQ(set->cube, 4u);
  EXPECT_EQ(set->hud_ring, 8u);
  EXPECT_EQ(set->decal_quad, 20u);
  // No cockpit upload is flagged.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(list.draw_first[i]) << i;
}

TEST(CockpitSet, MissingCockpitOrHudMeshStopsTheSetUp) {
  struct Case {
    std::vector<std::string> removed;
    std::string message;
  };
  const Case cases[] = {
      {{"cockpit"}, "no cockpit named `cockpit` in data/meshes"},
      {{"hud_arc"}, "no shipped mesh named `hud_arc` in data/meshes"},
      {{"hud_arc", "hud_pip"}, "no shipped mesh named `hud_pip` in data/meshes"},  // the first in set order
      {{"cube", "cockpit"}, "no cockpit named `cockpit` in data/meshes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    MeshCatalog meshes = fixture();
    for (const std::string& name : c.removed) meshes.erase(name);
    RecordingMeshes list;
    const auto set = hud_setup_cockpit(meshes, list);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error(), c.message);
  }
  // A cockpit by that name without instruments is no cockpit.
  MeshCatalog meshes = fixture();
  // Resetting `instruments` leaves the mesh in place but takes away what makes it a cockpit.
  meshes.at("cockpit").instruments.reset();
  RecordingMeshes list;
  EXPECT_EQ(hud_setup_cockpit(meshes, list).error(), "no cockpit named `cockpit` in data/meshes");
}

TEST(CockpitSet, LookupIsExactAndFallsBackToCockpit) {
  RecordingMeshes list;
  const auto set = hud_setup_cockpit(fixture(), list);
  ASSERT_TRUE(set.has_value()) << set.error();
  const CockpitLayout* fallback = &set->cockpits.at("cockpit");
  // Matching is exact and case-sensitive, with no trimming; an empty or unknown name gets the
  // `cockpit` layout.
  for (const char* name : {"", "Cockpit", "cockpit_b ", "no_such_cockpit", "cockpit"}) {
    EXPECT_EQ(&cockpit_by_name(*set, name), fallback) << "'" << name << "'";
  }
  EXPECT_EQ(&cockpit_by_name(*set, "cockpit_b"), &set->cockpits.at("cockpit_b"));
}

TEST(CockpitSet, ReloadReplacesDisplaysInstrumentsAndHudMeshesInPlace) {
  const MeshCatalog meshes = fixture();
  RecordingMeshes list;
  auto made = hud_setup_cockpit(meshes, list);
  ASSERT_TRUE(made.has_value()) << made.error();
  // Kept unchanged so that every case starts from the same set.
  const CockpitSet before = *made;

  MeshDef changed = cockpit_def("cockpit", 1500.0f, 0.09f);
  changed.frame_lines = {{{0.0f, -1.0f, -1.0f}, {0.0f, 1.0f, -1.0f}}};
  MeshDef no_instruments = changed;
  no_instruments.instruments.reset();
  const MeshDef ring = def("hud_ring", MeshClass::effect, 9, 77.0f);
  const MeshDef decal = def("decal_quad", MeshClass::effect, 9, 78.0f);
  const MeshDef ship = def("fighter", MeshClass::fighter, 9, 79.0f);

  struct Case {
    const char* what;
    const MeshDef* def;
    bool changes;
    std::vector<std::uint64_t> replaced;
  };
  // A cockpit reload replaces only its planet display and a HUD ring reload only the ring; a decal
  // quad, a fighter and a cockpit without instruments change nothing and report false.
  const Case cases[] = {
      {"a changed cockpit", &changed, true, {before.cockpits.at("cockpit").planet_display}},
      {"a cockpit without instruments", &no_instruments, false, {}},
      {"a changed HUD ring", &ring, true, {before.hud_ring}},
      {"a changed decal quad", &decal, false, {}},
      {"a mesh of neither kind", &ship, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CockpitSet set = before;
    // Copying the recorder keeps the set-up's uploads, so the handles in `before` stay valid;
    // clearing `replaced` leaves only the reload's own replacements.
    RecordingMeshes after = list;
    after.replaced.clear();
    EXPECT_EQ(refresh_cockpit_instruments(set, after, *c.def), c.changes);
    EXPECT_EQ(after.replaced, c.replaced);
    EXPECT_EQ(after.meshes.size(), list.meshes.size()) << "nothing is appended";
    EXPECT_EQ(after.draw_first, list.draw_first) << "flags stay as the set-up left them";
    // Only the reloaded definition's own pieces change.
    CockpitSet expected = before;
    // Only the changed cockpit's instruments move to the new dial radius; each other case must
    // leave the set equal to `before`.
    if (c.def == &changed) expected.cockpits.at("cockpit").instruments = *changed.instruments;
    EXPECT_EQ(set, expected);
  }

  // The replacements carry the new triangles.
  CockpitSet set = before;
  RecordingMeshes after = list;
  refresh_cockpit_instruments(set, after, changed);
  refresh_cockpit_instruments(set, after, ring);
  EXPECT_EQ(after.meshes[set.cockpits.at("cockpit").planet_display], display_of(changed));
  EXPECT_EQ(after.meshes[set.hud_ring], ring.triangles);
  // Only the planet display is rebuilt, so the shell's handle still holds the set-up's triangles
  // with mark 1000.
  EXPECT_EQ(after.meshes[*set.cockpits.at("cockpit").shell], list.meshes[*before.cockpits.at("cockpit").shell])
      << "the shell is not reloaded";
}

TEST(CockpitSet, ReloadKeepsInstrumentsThatCameWithTheModel) {
  RecordingMeshes list;
  auto made = hud_setup_cockpit(fixture(), list);
  ASSERT_TRUE(made.has_value()) << made.error();
  CockpitSet set = *made;
  CockpitLayout& layout = set.cockpits.at("cockpit_b");
  // The flag mimics a cockpit whose instruments came from its model; the reload must then keep
  // those anchors while still rebuilding the display.
  layout.instruments_from_model = true;
  const CockpitInstruments model_anchors = layout.instruments;

  MeshDef changed = cockpit_def("cockpit_b", 2500.0f, 0.2f);
  // This still counts as a change, because the display is replaced even though the instruments
  // stay.
  EXPECT_TRUE(refresh_cockpit_instruments(set, list, changed));
  EXPECT_EQ(layout.instruments, model_anchors);
  // The set-up never replaces anything, so `list.replaced` holds only this reload's handle.
  EXPECT_EQ(list.replaced, std::vector<std::uint64_t>{layout.planet_display});
  EXPECT_EQ(list.meshes[layout.planet_display], display_of(changed));
}

}  // namespace
}  // namespace hud_cockpit_set_test
}  // namespace hv::client

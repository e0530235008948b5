/*
 * Checks how meshes load from a data folder and an optional mods folder, how ship definitions are
 * held to the loaded meshes, and how the catalog cell is filled only once. The MeshFolders fixture
 * makes a fresh folder tree for each test, writes JSON mesh files into it and turns
 * load_mesh_folder's result into a string, so tests compare exact error texts. The ShippedMeshes
 * tests, and the mods check that builds on the shipped fighter, read the game's real data under
 * HV_SOURCE_DIR. ShippedMeshes holds that data to the ship reference check and to the bounds table
 * kept beside it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/value.hpp"
#include "hv_sim/defs/catalog.hpp"

namespace hv::client {
namespace mesh_catalog_test {
namespace {

namespace fs = std::filesystem;

// HV_SOURCE_DIR comes from the build; the tests that read shipped files depend on this path.
const fs::path kData = fs::path(HV_SOURCE_DIR) / "data";

// extra must be whole fields ending in a comma and space, because it is inserted just before
// parts. The single box part builds 36 vertices, the count checked for rock below.
std::string mesh_text(std::string_view id, std::string_view cls = "prop", std::string_view extra = "") {
  return fmt::format(R"({{"id": "{}", "class": "{}", {}"parts": [{{"op": "box", "half": [1, 1, 1], "at": [0, 0, 0],)"
                     R"( "color": [1, 1, 1]}}]}})",
                     id, cls, extra);
}

class MeshFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and tests apart; remove_all clears any tree
    // left by an earlier crashed run.
    root_ = fs::temp_directory_path() / ("hv_mesh_catalog_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "data/meshes");
    fs::create_directories(root_ / "mods/meshes");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Parent folders are created so paths such as mods/ships/fighter.json can be written.
  void write(const fs::path& relative, std::string_view text) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    // The temporary stream flushes and closes at the end of this statement, before any load reads
    // the file.
    std::ofstream(p) << text;
  }
  std::string load_error() {
    auto m = load_mesh_folder(root_ / "data", root_ / "mods");
    return m ? std::string("<no error>") : m.error();
  }

  fs::path root_;
};

TEST_F(MeshFolders, ModsReplaceWholeFilesAndNamesFollowStems) {
  write("data/meshes/fighter.json", mesh_text("fighter", "fighter"));
  write("data/meshes/rock.json", mesh_text("rock"));
  write("mods/meshes/fighter.json", mesh_text("fighter", "heavy"));
  // The upper-case extension is still accepted, and the mesh's name comes from the stem, Hull.
  write("mods/meshes/Hull.JSON", mesh_text("Hull"));
  auto m = load_mesh_folder(root_ / "data", root_ / "mods");
  ASSERT_TRUE(m) << m.error();
  // fighter, rock and Hull: the mods fighter replaces the data one outright rather than adding a
  // fourth entry.
  ASSERT_EQ(m->size(), 3u);
  EXPECT_EQ(m->at("fighter").mesh_class, MeshClass::heavy);
  EXPECT_EQ(m->at("Hull").id, "Hull");
  EXPECT_EQ(m->begin()->first, "Hull");  // byte order: capitals first

  // No meshes folder in the mods folder, or no mods folder at all, is no mods meshes.
  fs::remove_all(root_ / "mods/meshes");
  auto data_only = load_mesh_folder(root_ / "data", root_ / "mods");
  ASSERT_TRUE(data_only) << data_only.error();
  EXPECT_EQ(data_only->at("fighter").mesh_class, MeshClass::fighter);
  EXPECT_TRUE(load_mesh_folder(root_ / "data", std::nullopt));
}

TEST_F(MeshFolders, WholeLoadFails) {
  write("data/meshes/fighter.json", mesh_text("fighter", "fighter"));
  write("mods/meshes/fighter.json", mesh_text("other", "fighter"));
  // The mods fighter.json declares id `other`; a mismatch fails the whole load, and the message
  // names the file without its folder.
  EXPECT_EQ(load_error(), "mesh fighter.json: id `other` must match the file name `fighter`");
  fs::remove(root_ / "mods/meshes/fighter.json");

  // Entries that are not .json mesh files are reported by their full path followed by this text.
  const std::string only_json = ": only .json data meshes are accepted in a meshes folder (no code, no external model formats)";
  write("mods/meshes/README.txt", "hello");
  EXPECT_EQ(load_error(), (root_ / "mods/meshes/README.txt").string() + only_json);
  fs::remove(root_ / "mods/meshes/README.txt");
  // A folder whose name ends in .json is refused just like a file with another extension.
  fs::create_directories(root_ / "data/meshes/parts.json");
  EXPECT_EQ(load_error(), (root_ / "data/meshes/parts.json").string() + only_json);
  fs::remove(root_ / "data/meshes/parts.json");
  // std::filesystem treats ".json" as a dot-file name with no extension, so it falls under the
  // same rule.
  write("data/meshes/.json", "{}");
  EXPECT_EQ(load_error(), (root_ / "data/meshes/.json").string() + only_json);
  fs::remove(root_ / "data/meshes/.json");

  write("data/meshes/bad.json", "{\"id\": ");
  EXPECT_TRUE(load_error().starts_with("mesh bad.json: not valid JSON: ")) << load_error();
  fs::remove(root_ / "data/meshes/bad.json");
  // Once the broken files are gone, the same tree loads without error, so no earlier failure
  // lingers.
  EXPECT_EQ(load_error(), "<no error>");
}

TEST_F(MeshFolders, InteriorsNameAnotherCockpit) {
  write("data/meshes/cab.json", mesh_text("cab", "cockpit", R"("interior": "inner", )"));
  write("data/meshes/crate.json", mesh_text("crate"));
  // An unknown interior lists every loaded mesh name.
  EXPECT_EQ(load_error(), "mesh cab: interior: names no mesh `inner` (meshes: cab, crate)");
  write("data/meshes/cab.json", mesh_text("cab", "cockpit", R"("interior": "cab", )"));
  EXPECT_EQ(load_error(), "mesh cab: interior: `cab` must be another `cockpit` mesh");
  write("data/meshes/cab.json", mesh_text("cab", "cockpit", R"("interior": "crate", )"));
  EXPECT_EQ(load_error(), "mesh cab: interior: `crate` must be another `cockpit` mesh");
  write("data/meshes/inner.json", mesh_text("inner", "cockpit"));
  write("data/meshes/cab.json", mesh_text("cab", "cockpit", R"("interior": "inner", )"));
  EXPECT_EQ(load_error(), "<no error>");
}

// The trailing comma and space let this splice into mesh_text's extra fields.
constexpr const char* kInstruments =
    R"("instruments": {"dials": {"radius": 0.03, "speed": [0, 0, 0], "throttle": [0, 0, 0]},
       "scope": {"centre": [0, 0, 0], "radius": 0.06},
       "bars": {"length": 0.2, "track_y": 0, "fill_y": 0, "shield": [0, 0], "hull": [0, 0], "boost": [0, 0]},
       "throttle_lever": [0, 0, 0], "weapon_lamp": [0, 0, 0], "score_lamps": [0, 0, 0]}, )";

TEST(ShipMeshReferences, CockpitsAndHullsMustFit) {
  MeshCatalog meshes;
  // bare is a cockpit without instruments, cab one with them; only cab counts as a cockpit in the
  // reference check below.
  for (const auto& [name, cls, extra] : {std::tuple{"bare", "cockpit", ""}, std::tuple{"cab", "cockpit", kInstruments},
                                         std::tuple{"sky", "prop", ""}, std::tuple{"hull", "frigate", ""}}) {
    auto def = parse_mesh_definition(name, mesh_text(name, cls, extra));
    ASSERT_TRUE(def) << def.error();
    meshes.emplace(name, std::move(*def));
  }
  // The class is changed after parsing so that sky enters the table as a backdrop mesh.
  meshes.at("sky").mesh_class = MeshClass::backdrop;
  // alpha names neither a mesh nor a cockpit and never produces an error, although no mesh is
  // called alpha; only named fields are checked.
  auto check = [&](std::optional<std::string> mesh, std::optional<std::string> cockpit) {
    sim::ShipDefTable ships;
    ships["alpha"].id = "alpha";
    ships["zulu"].id = "zulu";
    ships["zulu"].mesh = std::move(mesh);
    ships["zulu"].cockpit = std::move(cockpit);
    auto r = check_ship_mesh_references(meshes, ships);
    return r ? std::string("<no error>") : r.error();
  };
  EXPECT_EQ(check("hull", "cab"), "<no error>");
  // bare exists as a cockpit mesh but lacks instruments, so the check treats it as no cockpit and
  // lists only cab.
  EXPECT_EQ(check(std::nullopt, "bare"), "ship 'zulu': field 'cockpit' names no cockpit `bare` (cockpits: cab)");
  EXPECT_EQ(check(std::nullopt, "gone"), "ship 'zulu': field 'cockpit' names no cockpit `gone` (cockpits: cab)");
  EXPECT_EQ(check("gone", std::nullopt), "ship 'zulu': field 'mesh' names no mesh `gone` (meshes: bare, cab, hull, sky)");
  EXPECT_EQ(check("sky", std::nullopt), "ship 'zulu': field 'mesh' names `sky`, a `backdrop` mesh, which is not a ship");
  EXPECT_EQ(check("cab", std::nullopt), "ship 'zulu': field 'mesh' names `cab`, a `cockpit` mesh, which is not a ship");
}

TEST_F(MeshFolders, ModsCheckFillsTheCatalogOnce) {
  MeshCatalogCell cell;
  WriteOnceFolder record;
  const fs::path mods = root_ / "mods";
  auto check = [&](const fs::path& folder) {
    // On success this fills the cell with the data and mods meshes and records the mods folder.
    auto r = load_mesh_catalog_into(cell, record, kData, folder);
    return r ? std::string("<no error>") : r.error();
  };
  EXPECT_EQ(check(root_ / "nowhere"), "no such folder");

  // A mods ship whose hull is the sky fails the check; the catalog stays empty and nothing is recorded.
  auto fighter = read_text_file(kData / "ships/fighter.json", 1 << 20);
  ASSERT_TRUE(fighter) << fighter.error();
  std::string sky_ship = *fighter;
  // The mesh field is inserted just before the "name" key, so the shipped file must contain that
  // key.
  sky_ship.insert(sky_ship.find("\"name\""), "\"mesh\": \"backdrop\",\n  ");
  write("mods/ships/fighter.json", sky_ship);
  EXPECT_EQ(check(mods), "ship 'fighter': field 'mesh' names `backdrop`, a `backdrop` mesh, which is not a ship");
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_FALSE(record.get());

  fs::remove(root_ / "mods/ships/fighter.json");
  write("mods/meshes/rock.json", mesh_text("rock"));
  EXPECT_EQ(check(mods), "<no error>");
  ASSERT_NE(cell.get(), nullptr);
  // The mods rock (36 vertices) and the shipped backdrop are both in the catalog, so data and mods
  // meshes are merged.
  EXPECT_EQ(cell.get()->at("rock").triangles.size(), 36u);
  EXPECT_TRUE(cell.get()->contains("backdrop"));
  EXPECT_EQ(record.get(), mods);
  // A second call after a successful load is refused.
  EXPECT_EQ(check(mods), "the meshes are already loaded; the mods folder must be set first");

  // A mods folder recorded some other way: the check refuses and leaves the catalog empty.
  MeshCatalogCell other;
  auto again = load_mesh_catalog_into(other, record, kData, mods);
  EXPECT_EQ(again ? std::string() : again.error(), "a mods folder is already set");
  EXPECT_EQ(other.get(), nullptr);
}

TEST(MeshCatalogCellFill, FailureLeavesItEmptyAndTheFirstFillStays) {
  MeshCatalogCell cell;
  // A failing fill leaves the cell empty, so a later fill can still succeed.
  auto failed = cell.get_or_fill([] { return MeshResult<MeshCatalog>(std::unexpected(std::string("broken"))); });
  EXPECT_EQ(failed ? std::string() : failed.error(), "broken");
  EXPECT_EQ(cell.get(), nullptr);
  MeshCatalog one;
  one.emplace("a", MeshDef{});
  auto filled = cell.get_or_fill([&] { return MeshResult<MeshCatalog>(one); });
  ASSERT_TRUE(filled);
  EXPECT_EQ((*filled)->size(), 1u);
  // Later fills are dropped; the first catalog stays.
  EXPECT_EQ(cell.fill(MeshCatalog{}).size(), 1u);
  int calls = 0;
  // Once filled, get_or_fill returns the stored catalog without running its callback.
  auto later = cell.get_or_fill([&] { ++calls; return MeshResult<MeshCatalog>(MeshCatalog{}); });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(*later, *filled);
}

// ---- the game's own meshes ----

TEST(ShippedMeshes, LoadWithTheShipCheck) {
  auto meshes = load_mesh_folder(kData, std::nullopt);
  ASSERT_TRUE(meshes) << meshes.error();
  auto catalog = sim::load_catalog(kData, std::nullopt);
  ASSERT_TRUE(catalog) << catalog.error();
  auto tables = sim::world_from_catalog(*catalog);
  ASSERT_TRUE(tables) << tables.error();
  auto checked = check_ship_mesh_references(*meshes, tables->ships);
  EXPECT_TRUE(checked) << checked.error();
  for (const auto& [name, ship] : tables->ships) {
    // The match view draws a ship by its `mesh`, else by its id: either must be a ship's hull.
    const std::string hull = ship.mesh.value_or(ship.id);
    const auto it = meshes->find(hull);
    ASSERT_NE(it, meshes->end()) << name;
    const MeshClass c = it->second.mesh_class;
    // The hull mesh may not be a cockpit, prop, effect or backdrop.
    EXPECT_TRUE(c != MeshClass::cockpit && c != MeshClass::prop && c != MeshClass::effect && c != MeshClass::backdrop)
        << name;
    // A named cockpit is a cockpit definition (the reference check above holds it to instruments).
    if (ship.cockpit) {
      EXPECT_EQ(meshes->at(*ship.cockpit).mesh_class, MeshClass::cockpit) << name;
    }
  }
  // Both sky meshes must carry a sun direction.
  for (const char* sky : {"backdrop", "backdrop_overlay"}) {
    const MeshDef& def = meshes->at(sky);
    ASSERT_TRUE(def.sun_direction) << sky;
  }
}

// Bounds start inverted at plus and minus infinity so the first vertex sets both; an empty list
// keeps the infinities and fails every EXPECT_NEAR.
struct Bounds {
  Vec3f min{INFINITY, INFINITY, INFINITY};
  Vec3f max{-INFINITY, -INFINITY, -INFINITY};
};

Bounds bounds_of(const FlatTriangles& list) {
  Bounds b;
  for (const FlatVertex& v : list) {
    for (size_t k = 0; k < 3; ++k) {
      // fmin and fmax return the other operand when one is NaN, so a NaN coordinate never enters
      // the bounds.
      b.min[k] = std::fmin(b.min[k], v.position[k]);
      b.max[k] = std::fmax(b.max[k], v.position[k]);
    }
  }
  return b;
}

// The table beside the data of the shapes the match view scales and places meshes by: each named
// mesh's bounds must match its row, so none ships invisible, misplaced or at the wrong size.
TEST(ShippedMeshes, BoundsMatchTheUnitShapeTable) {
  auto meshes = load_mesh_folder(kData, std::nullopt);
  ASSERT_TRUE(meshes) << meshes.error();
  auto text = read_text_file(kData / "mesh_shapes.json", 1 << 20);
  ASSERT_TRUE(text) << text.error();
  auto table = json::parse_value(*text);
  ASSERT_TRUE(table) << table.error();
  // The table's "meshes" object is keyed by mesh name; each row holds min, max and tolerance.
  const json::Value* rows = table->find("meshes");
  ASSERT_TRUE(rows != nullptr && rows->as_object() != nullptr);

  // The seventeen meshes the model catalog looks up by name, and every ship's hull.
  for (const char* name : {"interceptor", "fighter", "scout", "bomber", "support", "dreadnought", "rock", "rock_far",
                           "bolt", "mote", "bubble", "cube", "decal_quad", "glow", "energy_wall", "backdrop",
                           "backdrop_overlay", "corvette", "frigate", "carrier"}) {
    EXPECT_NE(rows->find(name), nullptr) << name << " has no row";
  }
  // Every row must name a loaded mesh, and that mesh's vertex bounds must match the row on all
  // three axes within the row's tolerance.
  for (const json::Value::Entry& row : *rows->as_object()) {
    const std::string name(row.first.view());
    const auto it = meshes->find(name);
    ASSERT_NE(it, meshes->end()) << name << " is in the table but not in data/meshes";
    // Reads a three-number array from this row under the given key.
    auto read_vec = [&](std::string_view key) {
      Vec3f v{};
      const json::Value::Elements* items = row.second.find(key)->as_array();
      for (size_t k = 0; k < 3; ++k) v[k] = static_cast<float>((*items)[k].as_number()->as_f64());
      return v;
    };
    const Vec3f min = read_vec("min"), max = read_vec("max");
    const float tolerance = static_cast<float>(row.second.find("tolerance")->as_number()->as_f64());
    const Bounds b = bounds_of(it->second.triangles);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(b.min[k], min[k], tolerance) << name << " axis " << k;
      EXPECT_NEAR(b.max[k], max[k], tolerance) << name << " axis " << k;
    }
  }
}

}  // namespace
}  // namespace mesh_catalog_test
}  // namespace hv::client

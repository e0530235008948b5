// Every file shipped under data/ goes through the loader the game uses for it, and a file that no
// loader reads fails the walk, so a file added later without a loader is caught here rather than by
// a player.
#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "hv_audio/announcer/announcer_lines.hpp"
#include "hv_audio/audio_engine.hpp"
#include "hv_audio/sound_bank.hpp"
#include "hv_client/app/app.hpp"
#include "hv_client/app/bring_up.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/practice_start.hpp"
#include "hv_client/audio/cue_sounds.hpp"
#include "hv_client/audio/music_playlists.hpp"
#include "hv_client/game/capital_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/local_match.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/scenery.hpp"
#include "hv_client/game/ship_anim.hpp"
#include "hv_client/input/profile_validate.hpp"
#include "hv_client/menu/practice.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/mesh/pack_texture.hpp"
#include "hv_client/mesh/ship_lods.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/mesh/skybox.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_client/render/sky_build.hpp"
#include "hv_client/render/backdrop.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/render/ui_pass.hpp"
#include "hv_client/session/view_helpers.hpp"
#include "hv_client/teaser/script.hpp"
#include "hv_client/ui/jpeg.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/picture.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/theme.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/value.hpp"
#include "hv_server/bots.hpp"
#include "hv_server/config.hpp"
#include "hv_server/match_server.hpp"
#include "hv_server/wordfilter.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/mode.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/world/bot_skill.hpp"

namespace hv::client {
namespace shipped_data_test {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(HV_SOURCE_DIR) / "data";
constexpr std::uintmax_t kTextLimit = 16u << 20;

// Which test below loads the files of a folder (relative to data/, "" for data/ itself) with a
// given extension. A file matching no row has no loader.
struct Coverage {
  std::string_view folder;
  std::string_view extension;
  std::string_view loaded_by;
};
constexpr Coverage kCoverage[] = {
    {"ships", ".json", "DefinitionsBuildTheWorldTables"},
    {"weapons", ".json", "DefinitionsBuildTheWorldTables"},
    {"parts", ".json", "DefinitionsBuildTheWorldTables"},
    {"modes", ".json", "ModesBotsAndRanksLoad"},
    {"bots", ".json", "ModesBotsAndRanksLoad"},
    {"bot_ranks", ".json", "ModesBotsAndRanksLoad"},
    {"chat", ".txt", "ModesBotsAndRanksLoad"},
    {"maps", ".json", "EveryMapLoadsInTheSimulationAndTheScene"},
    {"maps", ".map", "EveryMapLoadsInTheSimulationAndTheScene"},
    {"maps", ".hvhf", "EveryMapLoadsInTheSimulationAndTheScene"},
    {"meshes", ".json", "MeshesPassTheShipCheckAndMakeTheModelCatalog"},
    {"", ".json", "MeshesPassTheShipCheckAndMakeTheModelCatalog"},  // mesh_shapes.json
    {"captures", ".json", "CapturedConfigurationsMakeAMatchServer"},
    {"teaser", ".json", "TeasersLoadOnAShippedMap"},
    {"input", ".json", "InterfaceDataLoads"},
    {"ui", ".json", "InterfaceDataLoads"},
    {"ui/pictures", ".png", "InterfaceDataLoads"},
    {"ui/backdrops", ".jpg", "InterfaceDataLoads"},
    {"font", ".json", "InterfaceDataLoads"},
    {"font", ".png", "InterfaceDataLoads"},
    {"font", ".txt", "InterfaceDataLoads"},  // the font's licence, shipped for people to read
    {"models", ".hvpack", "CockpitAndCanopyPacksLoadAsTheSetLoadsThem"},
    {"models/fighter", ".hvpack", "ShipPacksReadWithTheirClassAndLevels"},
    {"models/bomber", ".hvpack", "ShipPacksReadWithTheirClassAndLevels"},
    {"models/ordnance", ".glb", "OrdnanceModelsReadAsTheGameReadsThem"},
    {"models/capital", ".hvpack", "RigsReadAndMoveTheirPacksParts"},
    {"models/scenery", ".hvpack", "SceneryPacksLayOutIntoTheModelsTheGameAsksFor"},
    {"rigs", ".json", "RigsReadAndMoveTheirPacksParts"},
    {"skybox/nebula", ".hvsky", "SkyboxesLoadThroughTheirFolders"},
    {"skybox/starfield", ".hvsky", "SkyboxesLoadThroughTheirFolders"},
    {"audio", ".json", "SoundBankMixAndAnnouncerLoad"},
    {"audio", ".ogg", "SoundBankMixAndAnnouncerLoad"},
    {"audio", ".flac", "SoundBankMixAndAnnouncerLoad"},
    {"audio/announcer", ".json", "SoundBankMixAndAnnouncerLoad"},
    {"audio/announcer", ".ogg", "SoundBankMixAndAnnouncerLoad"},
};

// The files of data/<folder> (not below it) with `extension`, by name.
std::vector<fs::path> files_in(std::string_view folder, std::string_view extension) {
  std::vector<fs::path> out;
  for (const fs::directory_entry& e : fs::directory_iterator(kData / folder)) {
    if (e.is_regular_file() && e.path().extension() == extension) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> stems_in(std::string_view folder, std::string_view extension) {
  std::vector<std::string> out;
  for (const fs::path& p : files_in(folder, extension)) out.push_back(p.stem().string());
  return out;
}

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const fs::path& path) {
  auto text = read_text_file(path, kTextLimit);
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

TEST(ShippedData, EveryFileHasALoader) {
  std::vector<std::string> uncovered;
  std::size_t files = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(kData)) {
    if (e.is_directory()) continue;
    ++files;
    const fs::path relative = fs::relative(e.path(), kData);
    const std::string folder = relative.parent_path().generic_string();
    const std::string extension = relative.extension().string();
    const bool covered = e.is_regular_file() && std::any_of(std::begin(kCoverage), std::end(kCoverage),
                                                            [&](const Coverage& c) {
                                                              return c.folder == folder && c.extension == extension;
                                                            });
    if (!covered) uncovered.push_back(relative.generic_string());
  }
  EXPECT_GT(files, 50u);
  EXPECT_TRUE(uncovered.empty()) << "no loader reads: " << ::testing::PrintToString(uncovered);
}

TEST(ShippedData, DefinitionsBuildTheWorldTables) {
  auto catalog = sim::load_catalog(kData, std::nullopt);
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(catalog->ships.size(), files_in("ships", ".json").size());
  EXPECT_EQ(catalog->weapons.size(), files_in("weapons", ".json").size());
  EXPECT_EQ(catalog->parts.size(), files_in("parts", ".json").size());
  auto tables = sim::world_from_catalog(*catalog);
  ASSERT_TRUE(tables) << tables.error();
  EXPECT_EQ(tables->ships.size(), catalog->ships.size());
  EXPECT_EQ(tables->weapons.size(), catalog->weapons.size());
  EXPECT_EQ(tables->parts.size(), catalog->parts.size());
  auto cockpit = sim::cockpit_world_catalog(kData);
  ASSERT_TRUE(cockpit) << cockpit.error();
  EXPECT_EQ(*cockpit, *tables);
}

TEST(ShippedData, ModesBotsAndRanksLoad) {
  for (const std::string& mode : stems_in("modes", ".json")) {
    auto loaded = sim::load_mode_def(kData, std::nullopt, mode);
    EXPECT_TRUE(loaded) << loaded.error();
  }
  auto levels = sim::load_bot_skill_folder(kData, std::nullopt);
  ASSERT_TRUE(levels) << levels.error();
  EXPECT_EQ(levels->size(), files_in("bots", ".json").size());

  // Every rank file loads, and every rank the server and the practice screen name has one.
  std::set<std::string> ranks;
  for (const std::string& rank : stems_in("bot_ranks", ".json")) {
    auto skill = server::load_bot_rank_skill(kData, std::nullopt, rank);
    EXPECT_TRUE(skill) << skill.error();
    ranks.insert(rank);
  }
  for (const server::BotRank& rank : server::kBotRanks) EXPECT_TRUE(ranks.contains(std::string(rank.name))) << rank.name;
  for (const menu::BotRank& rank : menu::bot_rank_table) EXPECT_TRUE(ranks.contains(std::string(rank.id))) << rank.id;

  EXPECT_EQ(files_in("chat", ".txt"), std::vector<fs::path>{kData / "chat" / "blocklist.txt"});
  auto filter = server::load_blocklist(kData, std::nullopt);
  EXPECT_TRUE(filter) << filter.error();
}

TEST(ShippedData, EveryMapLoadsInTheSimulationAndTheScene) {
  std::set<std::string> names;
  for (const std::string& n : stems_in("maps", ".json")) names.insert(n);
  for (const std::string& n : stems_in("maps", ".map")) names.insert(n);
  for (std::string_view practice : menu::practice_maps) EXPECT_TRUE(names.contains(std::string(practice))) << practice;

  std::set<std::string> heightfields;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // A map shipped in both forms would hide its ".map" behind its ".json".
    EXPECT_FALSE(fs::exists(kData / "maps" / (name + ".json")) && fs::exists(kData / "maps" / (name + ".map")));
    auto map = sim::load_map(kData, std::nullopt, name);
    ASSERT_TRUE(map) << map.error();
    if (map->terrain) heightfields.insert(map->terrain->heightfield);
    const MapScene scene = load_map_scene(kData, std::nullopt, name);
    EXPECT_TRUE(scene.map.has_value());
  }
  // A heightfield is read by the map that names it, and by nothing else.
  std::set<std::string> shipped;
  for (const fs::path& p : files_in("maps", ".hvhf")) shipped.insert(p.filename().string());
  EXPECT_EQ(heightfields, shipped);
}

// Every JSON map names one of the shipped skyboxes or "black", and its sky builds without falling
// back. The ASCII form cannot hold a sky: its maps keep the default sky and say so.
TEST(ShippedData, EveryMapsSkyLoadsWithoutFallingBack) {
  std::set<std::string> used;
  for (const std::string& name : stems_in("maps", ".json")) {
    SCOPED_TRACE(name);
    const MapScene scene = load_map_scene(kData, std::nullopt, name);
    ASSERT_TRUE(scene.sky && scene.sky->skybox);
    used.insert(*scene.sky->skybox);
    ::testing::internal::CaptureStderr();
    const std::optional<MapSky> sky = load_scene_sky(scene, kData, std::nullopt, name);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("sky: "), std::string::npos) << log;
    ASSERT_TRUE(sky);
    EXPECT_TRUE(sky->images);
  }
  std::set<std::string> offered{"black"};
  for (const fs::directory_entry& e : fs::directory_iterator(kData / "skybox")) offered.insert(e.path().filename());
  for (const std::string& name : used) EXPECT_TRUE(offered.contains(name)) << name;
  EXPECT_EQ(used, offered) << "every shipped skybox is shown by some map";
  for (const std::string& name : stems_in("maps", ".map")) {
    const MapScene scene = load_map_scene(kData, std::nullopt, name);
    EXPECT_FALSE(scene.sky) << name;
  }
}

TEST(ShippedData, MeshesPassTheShipCheckAndMakeTheModelCatalog) {
  auto meshes = load_mesh_folder(kData, std::nullopt);
  ASSERT_TRUE(meshes) << meshes.error();
  EXPECT_EQ(meshes->size(), files_in("meshes", ".json").size());
  auto catalog = sim::load_catalog(kData, std::nullopt);
  ASSERT_TRUE(catalog) << catalog.error();
  auto tables = sim::world_from_catalog(*catalog);
  ASSERT_TRUE(tables) << tables.error();
  auto references = check_ship_mesh_references(*meshes, tables->ships);
  EXPECT_TRUE(references) << references.error();

  std::uint64_t uploads = 0;
  std::uint64_t empty = 0;
  auto models = build_model_catalog(*meshes, [&](std::span<const FlatVertex> vertices) {
    empty += vertices.empty() ? 1 : 0;
    return uploads++;
  });
  ASSERT_TRUE(models) << models.error();
  EXPECT_GT(uploads, 0u);
  EXPECT_EQ(empty, 0u);

  // The only file at the top is the table of mesh shapes the view relies on (its bounds are
  // checked with the meshes' own tests); each of its rows names a shipped mesh.
  EXPECT_EQ(files_in("", ".json"), std::vector<fs::path>{kData / "mesh_shapes.json"});
  auto shapes = json::parse_value(text_of(kData / "mesh_shapes.json"));
  ASSERT_TRUE(shapes) << shapes.error();
  const json::Value* rows = shapes->find("meshes");
  ASSERT_TRUE(rows != nullptr && rows->as_object() != nullptr);
  for (const json::Value::Entry& row : *rows->as_object()) {
    EXPECT_TRUE(meshes->contains(row.first.view())) << row.first.view();
  }
}

// A backdrop is drawn with the depth test like any mesh, and its dome's flat faces lie inside the
// unit sphere: stars on the sphere itself would be hidden behind them, and the sky drawn starless.
TEST(ShippedData, BackdropStarsLieInFrontOfTheDome) {
  auto meshes = load_mesh_folder(kData, std::nullopt);
  ASSERT_TRUE(meshes) << meshes.error();
  std::size_t backdrops = 0;
  for (const auto& [name, mesh] : *meshes) {
    if (mesh.mesh_class != MeshClass::backdrop) continue;
    SCOPED_TRACE(name);
    ++backdrops;
    auto document = json::parse_value(text_of(kData / "meshes" / (name + ".json")));
    ASSERT_TRUE(document) << document.error();
    const json::Value& part = (*document->find("parts")->as_array())[0];
    const auto whole = [](const json::Value* v) { return static_cast<std::size_t>(v->as_number()->as_f64()); };
    const json::Value* dome = part.find("dome");
    const std::size_t dome_triangles = dome ? 2 * whole(dome->find("latitudes")) * whole(dome->find("longitudes")) : 0;
    const std::size_t star_triangles = whole(part.find("stars")->find("count"));
    ASSERT_GE(mesh.triangles.size(), 3 * (dome_triangles + star_triangles));

    // The dome comes first, then one triangle per star.
    const auto length = [](const std::array<float, 3>& p) {
      return std::sqrt(double{p[0]} * p[0] + double{p[1]} * p[1] + double{p[2]} * p[2]);
    };
    double dome_nearest = 1e9;  // the least distance from the centre to a face's plane
    for (std::size_t t = 0; t < dome_triangles; ++t) {
      const auto& a = mesh.triangles[3 * t].position;
      const auto& b = mesh.triangles[3 * t + 1].position;
      const auto& c = mesh.triangles[3 * t + 2].position;
      const std::array<double, 3> u{double{b[0]} - a[0], double{b[1]} - a[1], double{b[2]} - a[2]};
      const std::array<double, 3> v{double{c[0]} - a[0], double{c[1]} - a[1], double{c[2]} - a[2]};
      const std::array<double, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const double n_length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (n_length < 1e-12) continue;  // the poles' folded cells
      dome_nearest = std::min(dome_nearest, std::fabs(n[0] * a[0] + n[1] * a[1] + n[2] * a[2]) / n_length);
    }
    double star_farthest = 0.0;
    for (std::size_t k = 3 * dome_triangles; k < 3 * (dome_triangles + star_triangles); ++k) {
      star_farthest = std::max(star_farthest, length(mesh.triangles[k].position));
    }
    EXPECT_LT(star_farthest, dome_nearest);
  }
  EXPECT_EQ(backdrops, 2u);
}

// The direct start's configurations ("--local-server practice"), read and checked as the start-up
// does, with the bot count it defaults to.
TEST(ShippedData, CapturedConfigurationsMakeAMatchServer) {
  const auto captures = files_in("captures", ".json");
  ASSERT_FALSE(captures.empty());
  for (const fs::path& file : captures) {
    SCOPED_TRACE(file.filename().string());
    auto config = server::parse_server_config(text_of(file));
    ASSERT_TRUE(config) << server::fmt_server_config_error(config.error());
    const std::uint64_t bots = config->max_players > 0 ? config->max_players - 1 : 0;
    auto match = new_local_match(*config, bots, kData, std::nullopt);
    ASSERT_TRUE(match) << match.error();
    EXPECT_EQ((*match)->bots().size(), bots);
  }
}

// Every practice the menu can ask for: its configuration text through the server's reader into the
// match server core, which then seats the held bots of that rank.
// Every shipped teaser loads by its name and flies a map the game ships.
TEST(ShippedData, TeasersLoadOnAShippedMap) {
  const std::vector<std::string> names = stems_in("teaser", ".json");
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto script = teaser::load_teaser_script(kData, name);
    ASSERT_TRUE(script) << script.error();
    EXPECT_TRUE(sim::load_map(kData, std::nullopt, script->map).has_value()) << script->map;
  }
}

TEST(ShippedData, EveryPracticeMapAndRankMakesAMatchServer) {
  for (std::string_view map : menu::practice_maps) {
    for (const menu::BotRank& rank : menu::bot_rank_table) {
      SCOPED_TRACE(std::string(map) + " " + std::string(rank.id));
      const menu::action::StartPractice practice{std::string(rank.id), std::string(map), "fighter", 3};
      auto config = server::parse_server_config(practice_config_text(practice));
      ASSERT_TRUE(config) << server::fmt_server_config_error(config.error());
      auto match = new_local_match(*config, 0, kData, std::nullopt);
      ASSERT_TRUE(match) << match.error();
      (*match)->local_match_update(1, 0);
      const auto& clients = (*match)->server().clients;
      EXPECT_EQ(std::count_if(clients.begin(), clients.end(), [](const auto& c) { return server::is_bot_id(c.first); }),
                3);
    }
  }
}

TEST(ShippedData, InterfaceDataLoads) {
  EXPECT_EQ(files_in("input", ".json"), std::vector<fs::path>{kData / "input" / "default_profile.json"});
  auto profile = validate_input_profile(text_of(kData / "input" / "default_profile.json"));
  EXPECT_TRUE(profile) << (profile ? "" : fmt_input_profile_error(profile.error()));

  EXPECT_EQ(files_in("ui", ".json"), (std::vector<fs::path>{kData / "ui" / "strings.json", kData / "ui" / "theme.json"}));
  auto strings = ui::parse_ui_strings(text_of(kData / "ui" / "strings.json"));
  EXPECT_TRUE(strings) << strings.error();
  auto theme = ui::parse_theme(text_of(kData / "ui" / "theme.json"));
  EXPECT_TRUE(theme) << theme.error();

  // The font: its atlas picture with its metrics, and the licence it is shipped under.
  EXPECT_EQ(files_in("font", ".png").size(), 1u);
  EXPECT_EQ(files_in("font", ".json").size(), 1u);
  auto atlas = ui::load_font_atlas(file_bytes(kData / "font" / "rajdhani_medium_atlas.png"),
                                   text_of(kData / "font" / "rajdhani_medium_atlas.json"));
  EXPECT_TRUE(atlas) << atlas.error();
  EXPECT_EQ(files_in("font", ".txt"), std::vector<fs::path>{kData / "font" / "OFL.txt"});
  EXPECT_FALSE(text_of(kData / "font" / "OFL.txt").empty());

  // The pictures decode at the sizes the interface draws them at; the window icon is the one
  // picture outside the interface's table.
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>, std::less<>> sizes{{"window_icon", {256, 256}}};
  for (const UiPictureSpec& spec : ui_picture_table()) sizes[std::string(spec.name)] = {spec.width, spec.height};
  std::set<std::string> shipped;
  for (const fs::path& file : files_in("ui/pictures", ".png")) {
    const std::string name = file.stem().string();
    shipped.insert(name);
    const auto picture = ui::decode_png_rgba(file_bytes(file));
    ASSERT_TRUE(picture) << name;
    const auto it = sizes.find(name);
    ASSERT_NE(it, sizes.end()) << name << " is drawn nowhere";
    EXPECT_EQ(std::pair(picture->width, picture->height), it->second) << name;
  }
  for (const auto& [name, size] : sizes) EXPECT_TRUE(shipped.contains(name)) << name << " is not shipped";
  EXPECT_TRUE(window_icon_image().has_value());

  // The backdrop pictures: exactly the table's files, each a JPEG of its listed size.
  std::vector<fs::path> backdrops;
  for (const BackdropPictureSpec& spec : backdrop_picture_table()) {
    backdrops.push_back(kData / "ui" / "backdrops" / spec.name);
    const auto picture = ui::decode_jpeg_rgba(file_bytes(backdrops.back()));
    ASSERT_TRUE(picture) << spec.name;
    EXPECT_EQ(std::pair(picture->width, picture->height), std::pair(spec.width, spec.height)) << spec.name;
  }
  std::sort(backdrops.begin(), backdrops.end());
  EXPECT_EQ(files_in("ui/backdrops", ".jpg"), backdrops);
}

// Every primitive of a shipped pack is named for its detail level (and, for the fighter's movable
// parts, its part), so the game draws each level from the pack itself.
TEST(ShippedData, ShipPacksReadWithTheirClassAndLevels) {
  struct Ship {
    std::string_view name;
    std::vector<std::string> parts;
  };
  const Ship ships[] = {{"fighter", {"canopy", "fin_l", "fin_r"}}, {"bomber", {}}};
  for (const Ship& ship : ships) {
    const std::string folder = "models/" + std::string(ship.name);
    const auto files = files_in(folder, ".hvpack");
    ASSERT_EQ(files.size(), 1u) << folder;
    auto pack = read_ship_pack_file(files[0]);
    ASSERT_TRUE(pack.has_value()) << pack.error();
    EXPECT_EQ(pack->provenance.model_class, ship.name);
    EXPECT_TRUE(pack->anchors.contains("exhaust_0"));
    std::set<std::string> names;
    for (const std::string_view suffix : {"_lod0", "_lod1", "_lod2", "_far"}) {
      names.insert(std::string(ship.name) + std::string(suffix));
      for (const std::string& part : ship.parts) names.insert(fmt::format("{}.{}{}", ship.name, part, suffix));
    }
    std::set<std::string> seen;
    for (const ModelPrimitive& p : pack->primitives) seen.insert(p.name.value_or("(none)"));
    EXPECT_EQ(seen, names) << ship.name;
    auto lods = build_ship_lods(*pack);
    ASSERT_TRUE(lods.has_value()) << lods.error();
    ASSERT_TRUE(lods->has_value());
    for (const auto& level : (*lods)->hull) EXPECT_FALSE(level.empty()) << ship.name;
    std::vector<std::string> parts;
    for (const ShipPartGroup& g : (*lods)->parts) parts.push_back(g.name);
    EXPECT_EQ(parts, ship.parts);
    // Textured materials sample the pack's own textures; each decodes in full.
    for (const PackTexture& t : pack->textures) {
      EXPECT_EQ(t.width, 256u);
      EXPECT_EQ(decode_pack_texture_level(t, 0).pixels.size(), 256u * 256 * 4);
    }
  }
}

// The fighter's rig moves the fighter pack's movable parts; every capital pack has a rig whose
// lane machinery binds to primitives of the pack, and every rig file belongs to one of the two.
// Every scenery pack lays out as the game lays it out, each model with all four levels, and the
// models the match view and the menu backdrop ask for by name or kind are among them.
TEST(ShippedData, SceneryPacksLayOutIntoTheModelsTheGameAsksFor) {
  std::set<std::string> names;
  const auto files = files_in("models/scenery", ".hvpack");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    auto pack = read_ship_pack_file(file);
    ASSERT_TRUE(pack.has_value()) << pack.error();
    auto variants = layout_scenery_variants(*pack, strip_pack_tag_prefix(file.stem().string()));
    ASSERT_TRUE(variants.has_value()) << variants.error();
    for (const SceneryVariant& v : *variants) {
      for (const auto& level : v.levels) EXPECT_FALSE(level.empty()) << v.name;
      EXPECT_TRUE(names.insert(v.name).second) << "two models named " << v.name;
    }
  }
  // The backdrop's rocks, the map kinds, the arena tower and the habitat's buildings.
  for (const char* wanted : {"asteroid", "debris", "station", "pylon_tower", "barn_v1", "kit_silo_pair", "kit_tractor"}) {
    EXPECT_TRUE(names.contains(wanted)) << wanted;
  }
}

TEST(ShippedData, RigsReadAndMoveTheirPacksParts) {
  auto fighter_rig = load_fighter_rig(kData);
  ASSERT_TRUE(fighter_rig.has_value());
  auto fighter = read_ship_pack_file(kData / "models" / "fighter" / "fighter.hvpack");
  ASSERT_TRUE(fighter.has_value()) << fighter.error();
  auto lods = build_ship_lods(*fighter);
  ASSERT_TRUE(lods.has_value() && lods->has_value());
  std::set<std::string> groups;
  for (const ShipPartGroup& g : (*lods)->parts) groups.insert(g.name);
  std::set<std::string> rigged;
  for (const RigPart& p : fighter_rig->parts) rigged.insert(p.name);
  EXPECT_EQ(rigged, groups);

  std::set<std::string> rig_files{"fighter_rig"};
  const auto capitals = files_in("models/capital", ".hvpack");
  ASSERT_FALSE(capitals.empty());
  for (const fs::path& file : capitals) {
    SCOPED_TRACE(file.filename().string());
    auto pack = read_ship_pack_file(file);
    ASSERT_TRUE(pack.has_value()) << pack.error();
    EXPECT_EQ(pack->provenance.model_class, "capital");
    const std::string model = file.stem().string();
    ASSERT_TRUE(capital_rig_path(model).has_value());
    auto rig = load_capital_rig(kData, model);
    ASSERT_TRUE(rig.has_value());
    rig_files.insert(model + "_rig");
    auto groups_of = build_capital_rig(pack->primitives, *rig);
    ASSERT_TRUE(groups_of.has_value());
    EXPECT_FALSE((*groups_of)[0].empty());  // the hull stays put
    for (size_t k = 0; k < rig->nodes.size(); ++k) {
      if (rig->nodes[k].lane_slot) {
        EXPECT_FALSE((*groups_of)[k + 1].empty()) << rig->nodes[k].name;
      }
    }
  }
  const auto stems = stems_in("rigs", ".json");
  EXPECT_EQ(std::set<std::string>(stems.begin(), stems.end()), rig_files);
}

// Ordnance models are read with the general model limits; each file is named for a weapon's model
// stem and carries at least one textured material whose picture decoded whole.
TEST(ShippedData, OrdnanceModelsReadAsTheGameReadsThem) {
  const auto files = files_in("models/ordnance", ".glb");
  // One model for every weapon of the catalog's ordnance table, nothing else.
  std::set<std::string> wanted;
  for (const auto& [weapon, stem] : kOrdnanceModelFiles) wanted.insert(std::string(stem));
  const auto stems = stems_in("models/ordnance", ".glb");
  EXPECT_EQ(std::set<std::string>(stems.begin(), stems.end()), wanted);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_TRUE(file.stem().string().starts_with("ordnance_"));
    const std::vector<std::uint8_t> bytes = file_bytes(file);
    auto model = read_glb_model(std::as_bytes(std::span<const std::uint8_t>(bytes)), kGlbModelLimits);
    ASSERT_TRUE(model) << model.error();
    ASSERT_FALSE(model->primitives.empty());
    size_t textured = 0;
    for (const GlbMaterial& m : model->materials) {
      if (!m.base_colour_texture) continue;
      ++textured;
      EXPECT_EQ(m.base_colour_texture->pixels.size(),
                size_t{m.base_colour_texture->width} * m.base_colour_texture->height * 4);
    }
    EXPECT_GT(textured, 0u);
    for (const ModelPrimitive& p : model->primitives) {
      EXPECT_LT(p.material, model->materials.size());
      for (const PbrVertex& v : p.vertices) EXPECT_EQ(std::fabs(v.tangent[3]), 1.0f);
    }
  }
}

TEST(ShippedData, SkyboxesLoadThroughTheirFolders) {
  // Every skybox folder is found by name and loads whole. Each is a pack (BC7 with its mips, a
  // quarter of the memory of plain pixels), fine enough that one texel spans at most 2 pixels at
  // the middle of a 1280 x 720 view at the narrowest field of view a pilot can choose, so a star in
  // the cube is drawn as a point; every wider view (the defaults, the menu's backdrop) shows it
  // smaller still.
  constexpr double kViewHeightPx = 720.0;
  const double tan_half = std::tan(static_cast<double>(kMinFovDeg) * 0.5 * sim::kDegToRad);
  size_t found = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(kData / "skybox")) {
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    const auto folder = skybox_folder(kData, std::nullopt, name);
    ASSERT_TRUE(folder.has_value());
    auto sky = load_skybox_images(*folder);
    ASSERT_TRUE(sky) << sky.error();
    EXPECT_TRUE(fs::exists(*folder / kSkyPackName));
    EXPECT_TRUE(sky->block_compressed);
    EXPECT_EQ(sky->levels.size(), sky_pack_mip_count(sky->face_size));
    EXPECT_LE(kViewHeightPx / (sky->face_size * tan_half), 2.0) << sky->face_size << " texels a face";
    ++found;
  }
  EXPECT_EQ(found, 2u);
}

// Every map through the shell's map change with a renderer, in a local match of 16 ships on it:
// the change installs the map into the game and the renderer without a sky, grade or mesh
// complaint, logs its "map build" line, and the frame's world list stays within the flat
// instances one frame can upload.
TEST(ShippedData, EveryMapAppliesThroughTheMapChangeWithinTheInstanceBound) {
  constexpr std::uint64_t kShips = 16;
  auto made = renderer_new(test::headless().device, test::headless().queue, gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  LoadedModels loaded = load_renderer_models(*made, std::nullopt);
  App app;
  app.data_folder = kData;
  app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  app.menu.visible = false;
  // The window's graphics objects without a window. They are handed to the App only while the
  // map changes: a new game's display settings would reach for the window.
  auto graphics = std::make_unique<GraphicsState>();
  graphics->gpu = std::make_unique<GpuObjects>(GpuObjects{gpu::Instance(gpu::Backends{}), gpu::Surface(nullptr), {},
                                                          std::move(*made), std::move(loaded.catalog),
                                                          std::move(loaded.ships)});
  GpuObjects& gpu = *graphics->gpu;

  std::set<std::string> names;
  for (const std::string& n : stems_in("maps", ".json")) names.insert(n);
  for (const std::string& n : stems_in("maps", ".map")) names.insert(n);
  FrameDrawList list;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    server::ServerConfig config = server::default_server_config();
    config.max_players = kShips;
    config.map = name;
    auto link = start_local_match(config, kShips - 1, kData, std::nullopt);
    // The server flies no terrain: such a map is shown as the client's own map around the offline
    // scene instead, and only its own two fighters are there.
    const bool served = link.has_value();
    if (!served) {
      EXPECT_NE(link.error().find("it cannot be served"), std::string::npos) << link.error();
    }
    auto game = served ? game_new_with_link_and_ship(kData, std::nullopt, std::move(*link), std::nullopt) : game_new(kData);
    ASSERT_TRUE(game) << game.error();
    app.look_map_name = name;
    install_new_game(app, std::move(*game));
    app.game->autopilot_on = true;
    app.graphics = std::move(graphics);

    // Two seconds of play: the welcome names the map, the change applies it, every ship spawns.
    ::testing::internal::CaptureStderr();
    for (int step = 0; step < 120; ++step) {
      apply_map_change(app);
      game_update(*app.game, 1.0 / 60.0);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    graphics = std::move(app.graphics);
    EXPECT_EQ(app.applied_map_name, name);
    EXPECT_NE(log.find(fmt::format("map build: {} in ", name)), std::string::npos) << log;
    // The text form holds no sky, so its maps keep the default sky and say so.
    const bool text_form = fs::exists(kData / "maps" / (name + ".map"));
    for (const char* complaint : {"sky: ", "grade: ", "habitat: ", "crack: ", "Renderer: "}) {
      if (text_form && std::string_view(complaint) == "sky: ") continue;
      EXPECT_EQ(log.find(complaint), std::string::npos) << log;
    }
    EXPECT_EQ(app.game->world.ships.size(), served ? kShips : 2u);

    prepare_game_scene(gpu.renderer, gpu.models, gpu.ship_models, *app.game, list, 1280, 720);
    EXPECT_GT(list.instances.size(), 0u);
    EXPECT_LE(list.instances.size(), std::size_t{kMaxFlatInstances});
  }
}

// The sound set loads as the audio start loads it: the bank with every file, the mix settings
// without a message, the announcer's lines with every clip. Every name the game plays is in the
// bank, every event the announcer can raise has a line, and every shipped sound file is played by
// some sound.
TEST(ShippedData, SoundBankMixAndAnnouncerLoad) {
  audio::AudioEngine engine = audio::audio_engine_new(audio::AudioOutputKind::manual);
  ::testing::internal::CaptureStderr();
  const auto failures = audio::load_sound_bank(engine, kData / "audio" / "sounds.json");
  const std::string messages = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(failures) << failures.error().text();
  EXPECT_EQ(*failures, std::vector<std::string>{});
  EXPECT_EQ(messages, "") << "the mix settings load without a message";
  EXPECT_FALSE(engine.mix.config.priority.empty()) << "mix.json applied";
  EXPECT_FALSE(engine.mix.targets.empty()) << "mix_targets.json applied";
  EXPECT_EQ(engine.loaded.size(), engine.bank.size());

  std::set<std::string> wanted;
  for (std::uint8_t kind = 0; kind < kSoundCueKindCount; ++kind) {
    for (const bool flag : {false, true}) {
      for (const std::uint64_t value : {0u, 1u}) wanted.insert(std::string(sound_cue_name({kind, flag, value, {}}).name));
    }
  }
  // The names the director, the ambience, the menu and the first gun of a ship play by themselves.
  for (const char* name : {"boost_on", "engine_loop", "capital_drone", "cockpit_bed", "space_bed_arena",
                           "lcd_nosignal", "radar_contact", "target_lock", "hull_thud_a", "hull_thud_b",
                           "hull_creak_a", "hull_creak_b", "battle_boom_a", "battle_boom_b", "battle_chatter_a",
                           "battle_chatter_b", "ui_click", "ui_hover", "ui_back", "ui_error", "gatling_fire",
                           "laser_fire_ion", "laser_fire_burst", "laser_fire_breaker", "laser_fire_piercer"}) {
    wanted.insert(name);
  }
  for (const MusicContext context : {MusicContext::Menu, MusicContext::Flight, MusicContext::Idle}) {
    for (const std::string_view track : builtin_music_tracks(context)) wanted.insert(std::string(track));
  }
  auto catalog = sim::load_catalog(kData, std::nullopt);
  ASSERT_TRUE(catalog) << catalog.error();
  auto tables = sim::world_from_catalog(*catalog);
  ASSERT_TRUE(tables) << tables.error();
  sim::SimWorld world;
  world.defs = std::move(*tables);
  for (const auto& [id, def] : world.defs.ships) world.ships.emplace_back().class_name = id;
  for (std::uint64_t ship = 0; ship < world.ships.size(); ++ship) {
    if (const auto sound = weapon_fire_sound_name(world, ship)) wanted.insert(std::string(*sound));
  }
  // Every gun's own sound, whichever part puts it on a ship.
  for (const auto& [id, weapon] : world.defs.weapons) {
    if (const auto sound = find_weapon_fire_sound(id)) wanted.insert(std::string(*sound));
  }
  for (const std::string& name : stems_in("maps", ".json")) {
    auto map = sim::load_map(kData, std::nullopt, name);
    ASSERT_TRUE(map) << map.error();
    if (map->ambience_bed) wanted.insert(*map->ambience_bed);
  }
  wanted.erase("");
  std::vector<std::string> absent;
  for (const std::string& name : wanted) {
    if (!engine.loaded.contains(name)) absent.push_back(name);
  }
  EXPECT_EQ(absent, std::vector<std::string>{}) << "played by the game, not in the bank";

  // Music is what the music bus holds: exactly the built-in tracks, each short
  // enough that the whole set decodes into memory.
  std::vector<std::string> music = audio::loaded_sound_names_on_bus(engine, audio::Bus::music);
  for (const std::string& track : music) {
    EXPECT_TRUE(is_builtin_music_track(MusicContext::Flight, track)) << track;
    const std::optional<double> length = audio::loaded_sound_length(engine, track);
    ASSERT_TRUE(length) << track;
    EXPECT_GE(*length, 20.0) << track;
    EXPECT_LE(*length, 40.0) << track;
  }
  EXPECT_EQ(music.size(), builtin_music_tracks(MusicContext::Flight).size());

  const fs::path voices = kData / "audio" / "announcer";
  auto lines = audio::load_announcer_lines(voices / "lines.json");
  ASSERT_TRUE(lines) << lines.error().message;
  const std::vector<audio::SoundDef> clips = audio::announcer_clip_entries(lines->lines);
  EXPECT_EQ(audio::add_sounds(engine, voices, clips), std::vector<std::string>{});
  for (const char* event :
       {"warmup_open", "match_start", "match_end_win", "match_end_lose", "match_end_draw", "first_blood_you",
        "first_blood_ally", "first_blood_enemy", "player_death", "teammate_down", "kill_streak_3", "kill_streak_5",
        "hull_critical", "map_edge", "missile_incoming", "missile_lock_on_you", "missile_evaded", "idle_afk",
        "react_lead", "react_behind", "react_no_kills", "react_death_streak", "react_uneven", "react_quiet",
        "react_close", "react_comeback", "react_black_hole", "speech_ahead", "speech_behind", "speech_no_kills",
        "speech_uneven", "speech_close", "speech_black_hole", "fleet_phase_defend", "fleet_phase_attack",
        "capital_lost_ours", "capital_lost_enemy", "lance_warning"}) {
    EXPECT_TRUE(lines->index.contains(event)) << event << " has no line";
  }

  // No shipped sound file lies unplayed.
  std::set<std::string> named;
  for (const auto& [name, def] : engine.bank) {
    for (const std::string& file : audio::sound_file_names(def)) named.insert(file);
  }
  for (const std::string_view extension : {".ogg", ".flac"}) {
    for (const fs::path& file : files_in("audio", extension)) {
      EXPECT_TRUE(named.contains(file.filename().string())) << file.filename() << " is in no sound";
    }
  }
  EXPECT_EQ(files_in("audio/announcer", ".ogg").size(), clips.size());
}

}  // namespace
}  // namespace shipped_data_test
}  // namespace hv::client

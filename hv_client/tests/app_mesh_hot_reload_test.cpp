// The live reload in the frame: a data and a mods folder in a temporary place, a headless renderer
// holding the meshes of start-up, and the driver over the recording fakes. A poll runs every half
// second of summed frame time; what it reads replaces the meshes in their slots.
#include "hv_client/tests/gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "hv_client/app/app.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/mesh_hot_reload.hpp"
#include "hv_client/game/mesh_reload.hpp"
#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/mesh/mesh_def.hpp"
#include "hv_client/mesh/mesh_watch.hpp"
#include "hv_client/tests/box_mesh_document.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::test {
namespace app_mesh_hot_reload_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const FrameInstant kT0 = FrameInstant{} + 100s;
const fs::file_time_type kBase = fs::file_time_type::clock::now() - 1h;

MeshDef reload_parsed(std::string_view id, int boxes) {
  auto def = parse_mesh_definition(fmt::format("{}.json", id), box_mesh_document(id, boxes));
  EXPECT_TRUE(def) << def.error();
  return std::move(*def);
}

class MeshHotReload : public ::testing::Test {
 protected:
  server::test::ScratchDir dir;
  FakeWindowShell shell;
  App app;
  RecordingFrameParts parts;
  int saves = 0;

  fs::path data() const { return dir.path() / "data"; }
  fs::path mods() const { return dir.path() / "mods"; }

  void SetUp() override {
    fs::create_directories(data() / "meshes");
    fs::create_directories(mods() / "meshes");
    save(data() / "meshes" / "rock.json", box_mesh_document("rock", 1));
    app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    app.game.emplace();
    app.last_redraw_at = kT0;
  }

  // Each save gets a later time than the one before.
  void save(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(path, kBase + std::chrono::seconds(++saves));
  }

  void watch() { app.mesh_watch = watch_mesh_folders(data(), mods()); }

  // The window with a headless renderer holding `cube` then `rock`, the rock drawn first.
  void give_renderer() {
    ASSERT_TRUE(shell.create_window({}));
    auto& h = headless();
    auto made = renderer_new(h.device, h.queue, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(made) << made.error();
    app.graphics = std::make_unique<GraphicsState>();
    app.graphics->window = &shell;
    app.graphics->config.width = 1280;
    app.graphics->config.height = 720;
    app.graphics->gpu = std::make_unique<GpuObjects>(
        GpuObjects{gpu::Instance(gpu::Backends{}), gpu::Surface(nullptr), {}, std::move(*made), ModelCatalog{}, {}});
    Renderer& r = renderer();
    RendererFlatMeshes list(r);
    ModelCatalog& models = app.graphics->gpu->models;
    models.mesh_index["cube"] = list.append(reload_parsed("cube", 1).triangles);
    models.mesh_index["rock"] = list.append(reload_parsed("rock", 1).triangles);
    list.set_draw_first(models.mesh_index["rock"]);
  }

  Renderer& renderer() { return app.graphics->gpu->renderer; }

  // `count` frames of 0.2 s each; what they logged.
  std::string frames(int count) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < count; ++i) {
      parts.clock = {app.last_redraw_at + 200ms};
      on_redraw(app, shell, parts);
    }
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(MeshHotReload, ARewrittenMeshIsReplacedInItsSlotAtTheNextPoll) {
  give_renderer();
  watch();
  const std::size_t mesh_count = renderer().meshes.size();
  const std::uint64_t rock = app.graphics->gpu->models.mesh_index.at("rock");
  save(mods() / "meshes" / "rock.json", box_mesh_document("rock", 3));

  // Frames of 0.2 s: the sum reaches 0.5 s at the third.
  EXPECT_EQ(frames(1), "");
  EXPECT_DOUBLE_EQ(app.hot_reload_timer, 0.2);
  EXPECT_EQ(frames(1), "");
  EXPECT_EQ(renderer().meshes[rock].element_count, 36u);
  EXPECT_EQ(frames(1), "reloaded mesh rock (36 triangles)\n");
  EXPECT_EQ(app.hot_reload_timer, 0.0);
  EXPECT_EQ(renderer().meshes.size(), mesh_count);
  EXPECT_EQ(renderer().meshes[rock].element_count, 3u * 36u);
  EXPECT_TRUE(renderer().meshes[rock].draw_first) << "the replacement keeps the mesh's flag";
  EXPECT_EQ(renderer().meshes[app.graphics->gpu->models.mesh_index.at("cube")].element_count, 36u);
  EXPECT_EQ(frames(3), "") << "reported once";

  // A name the start-up did not load, and a broken save, are logged and change nothing.
  save(mods() / "meshes" / "pebble.json", box_mesh_document("pebble", 1));
  save(data() / "meshes" / "broken.json", "[");
  const std::string log = frames(3);
  EXPECT_NE(log.find("mesh pebble is new: restart to use it\n"), std::string::npos) << log;
  EXPECT_NE(log.find("mesh broken.json: not valid JSON: "), std::string::npos) << log;
  EXPECT_EQ(renderer().meshes.size(), mesh_count);
}

TEST_F(MeshHotReload, WithoutTheWatchOrTheRendererNothingIsLogged) {
  // No "--hot-reload": the timer does not run and nothing is read.
  give_renderer();
  save(mods() / "meshes" / "rock.json", box_mesh_document("rock", 2));
  EXPECT_EQ(frames(5), "");
  EXPECT_EQ(app.hot_reload_timer, 0.0);
  EXPECT_EQ(renderer().meshes[app.graphics->gpu->models.mesh_index.at("rock")].element_count, 36u);

  // A watch without a renderer polls (the change is taken) but logs no definition; errors still show.
  app.graphics.reset();
  watch();
  save(mods() / "meshes" / "rock.json", box_mesh_document("rock", 3));
  save(data() / "meshes" / "broken.json", "[");
  const std::string log = frames(3);
  EXPECT_EQ(log.find("rock"), std::string::npos) << log;
  EXPECT_TRUE(log.starts_with("mesh broken.json: not valid JSON: ")) << log;
  EXPECT_EQ(app.hot_reload_timer, 0.0);
}

TEST_F(MeshHotReload, AnOddFrameTimeStillPollsAndStartsAgain) {
  watch();
  save(data() / "meshes" / "broken.json", "[");
  // One long stall polls once; the sum starts again from nothing.
  app.hot_reload_timer = 0.0;
  ::testing::internal::CaptureStderr();
  run_mesh_hot_reload(app, 1e300);
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(app.hot_reload_timer, 0.0);
  app.hot_reload_timer = std::numeric_limits<double>::quiet_NaN();
  run_mesh_hot_reload(app, 0.1);
  EXPECT_EQ(app.hot_reload_timer, 0.0);
}

TEST(MeshHotReloadCatalog, ACockpitAndAFlatMeshFollowTheirDefinitions) {
  // Recorded without a GPU: which slots a definition replaces.
  class RecordingList final : public FlatMeshList {
   public:
    std::vector<std::pair<std::uint64_t, std::size_t>> replaced;
    std::uint64_t append(std::span<const FlatVertex>) override { return 0; }
    void replace(std::uint64_t handle, std::span<const FlatVertex> triangles) override {
      replaced.emplace_back(handle, triangles.size());
    }
    void set_draw_first(std::uint64_t) override {}
  };
  ModelCatalog catalog;
  catalog.mesh_index["rock"] = 7;
  catalog.mesh_index["cube"] = 2;
  catalog.cockpits.hud_arc = 4;
  catalog.cockpits.cube = 5;
  RecordingList list;
  EXPECT_TRUE(game_hot_reload_mesh(catalog, list, reload_parsed("rock", 2)));
  EXPECT_TRUE(game_hot_reload_mesh(catalog, list, reload_parsed("hud_arc", 1)));  // the cockpit set's alone
  EXPECT_TRUE(game_hot_reload_mesh(catalog, list, reload_parsed("cube", 1)));     // both of its uploads
  EXPECT_FALSE(game_hot_reload_mesh(catalog, list, reload_parsed("pebble", 1)));
  EXPECT_EQ(list.replaced, (std::vector<std::pair<std::uint64_t, std::size_t>>{{7, 72}, {4, 36}, {5, 36}, {2, 36}}));
}

}  // namespace
}  // namespace app_mesh_hot_reload_test
}  // namespace hv::client::test

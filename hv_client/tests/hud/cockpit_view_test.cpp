// The shipped cockpits drawn by the real renderer, as the pilot sees them from the eye.
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/hud/cockpit_instances.hpp"
#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/render/renderer.hpp"

namespace hv::client::test {
namespace hud_cockpit_view_test {
namespace {

using namespace hv::gpu;

// Each cockpit's shell and planet display from the eye, looking straight ahead, at the cockpit
// view's field of view: what a cockpit draws while its model is not installed.
TEST(CockpitView, ShippedCockpitsMatchGoldens) {
  constexpr uint32_t kW = 1280;
  constexpr uint32_t kH = 720;
  auto& hd = headless();
  auto made = renderer_new(hd.device, hd.queue, TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  Renderer r = std::move(*made);
  RendererFlatMeshes flat(r);
  auto built = build_model_catalog(mesh_catalog(), flat);
  ASSERT_TRUE(built.has_value()) << built.error();
  const ModelCatalog& catalog = *built;

  Game g;
  g.camera.mode = CameraMode::Cockpit;
  const FrameCamera camera = game_camera_params(g, static_cast<float>(kW) / static_cast<float>(kH));
  for (const char* name : {"cockpit", "cockpit_heavy"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(catalog.cockpits.cockpits.contains(name));
    FrameDrawList list;
    const auto display = planet_display_instance(g.camera, catalog.cockpits, name);
    const auto shell = cockpit_shell_instance(g.camera, catalog.cockpits, name);
    ASSERT_TRUE(display && shell);
    list.instances = {*display, *shell};
    auto target = make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH,
                               TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
    auto done = render_frame(r, *target.create_view(), kW, kH, camera, list);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_TRUE(matches_golden(std::string("cockpit_view_") + name, read_back_texture(hd.device, hd.queue, target, kW, kH)));
  }
}

// The renderer's own list keeps the HUD flag that the set-up gave through a live reload.
TEST(CockpitView, ReloadKeepsTheHudFlagOnTheRenderersMeshes) {
  auto& hd = headless();
  auto made = renderer_new(hd.device, hd.queue, TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  Renderer r = std::move(*made);
  CockpitSet set = hud_setup_cockpit(r);
  const auto handles = hud_mesh_handles(set);
  for (std::size_t k = 0; k < handles.size(); ++k) {
    const std::string_view name = kHudMeshNames[k];
    EXPECT_EQ(r.meshes.at(handles[k]).draw_first, name != "hud_band" && name != "decal_quad") << name;
  }
  const std::size_t meshes = r.meshes.size();
  EXPECT_TRUE(refresh_cockpit_instruments(set, r, mesh_catalog().at("hud_ring")));
  EXPECT_TRUE(refresh_cockpit_instruments(set, r, mesh_catalog().at("cockpit")));
  EXPECT_EQ(r.meshes.size(), meshes);
  EXPECT_TRUE(r.meshes.at(set.hud_ring).draw_first);
  EXPECT_FALSE(r.meshes.at(set.cockpits.at("cockpit").planet_display).draw_first);
}

}  // namespace
}  // namespace hud_cockpit_view_test
}  // namespace hv::client::test

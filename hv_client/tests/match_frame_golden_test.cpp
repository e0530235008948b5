#include "golden.hpp"
#include "gpu_fixture.hpp"
#include "hud_process_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "hv_client/game/camera_rig.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client::test {
namespace {

using namespace hv::gpu;

// The match frame as a player sees it: the own fighter from the chase camera, three hostile
// fighters ahead with their markings, the default rock field, bolts coming in, and the backdrop,
// with the HUD's markers and spawn card, drawn through the whole pass order from the game's own
// data.
TEST(MatchFrameDraw, ChaseViewMatchesGolden) {
  constexpr uint32_t kW = 320;
  constexpr uint32_t kH = 180;
  auto& hd = headless();
  auto made = renderer_new(hd.device, hd.queue, TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  Renderer r = std::move(*made);
  const ModelCatalog catalog = load_model_catalog(r);

  auto created = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  ASSERT_TRUE(created.has_value()) << created.error();
  Game g = std::move(*created);
  const sim::ShipMotion own = g.world.ships[0].motion;  // a copy: the ship list grows below
  const sim::Vec3 forward = sim::quat_rotate(own.orientation, {0.0, 0.0, -1.0});
  const sim::Vec3 right = sim::quat_rotate(own.orientation, {1.0, 0.0, 0.0});
  const sim::Vec3 up = sim::quat_rotate(own.orientation, {0.0, 1.0, 0.0});
  const auto ahead = [&](double f, double x, double y) {
    return sim::vadd(own.position, sim::vadd(sim::vscale(forward, f), sim::vadd(sim::vscale(right, x), sim::vscale(up, y))));
  };
  // Hostiles ahead, turned towards the own ship.
  const sim::ShipState hostile = g.world.ships[1];
  g.world.ships.resize(4, hostile);
  const double offsets[3][3] = {{45, -16, 2}, {70, 18, 9}, {110, 4, -8}};
  for (int k = 0; k < 3; ++k) {
    sim::ShipMotion& m = g.world.ships[1 + k].motion;
    m.position = ahead(offsets[k][0], offsets[k][1], offsets[k][2]);
    m.orientation = sim::quat_mul(own.orientation, sim::Quat{0.0, 1.0, 0.0, 0.0});
  }
  // Bolts from the nearest hostile towards the own ship.
  g.world.projectiles.clear();
  for (int k = 0; k < 4; ++k) {
    sim::Projectile p;
    p.weapon_id = "autocannon";
    p.owner = 1;
    p.position = ahead(70.0 - 14.0 * k, -11.0 + 2.5 * k, 3.0 - 0.6 * k);
    p.velocity = sim::vscale(forward, -600.0);
    g.world.projectiles.push_back(p);
  }
  g.camera = camera_rig_new(own);  // chase, seated behind and above
  // The HUD as at the start of a match: its spawn card fully shown, no kills, no names.
  reset_hud_process_state();

  const FrameDrawList list = game_build_frame(g, catalog);
  ASSERT_FALSE(list.instances.empty());
  const FrameCamera camera = game_camera_params(g, static_cast<float>(kW) / static_cast<float>(kH));
  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH,
                             TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
  auto done = render_frame(r, *target.create_view(), kW, kH, camera, list);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_TRUE(matches_golden("match_frame_chase", read_back_texture(hd.device, hd.queue, target, kW, kH)));
}

}  // namespace
}  // namespace hv::client::test

#include "golden.hpp"
#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "hv_client/game/camera_rig.hpp"
#include "hv_client/game/effect_spawners.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/frame_effects.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client::test {
namespace {

using namespace hv::gpu;

// The match frame as a player sees it: the own fighter from the chase camera, three hostile
// fighters ahead with their markings, the default rock field, bolts coming in, and the backdrop,
// drawn through the whole pass order from the game's own data.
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

  const FrameDrawList list = game_build_frame(g, catalog);
  ASSERT_FALSE(list.instances.empty());
  const FrameCamera camera = game_camera_params(g, static_cast<float>(kW) / static_cast<float>(kH));
  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH,
                             TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
  auto done = render_frame(r, *target.create_view(), kW, kH, camera, list);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_TRUE(matches_golden("match_frame_chase", read_back_texture(hd.device, hd.queue, target, kW, kH)));
}

// Ships flown straight on at their speed for `frames` frames of `dt`, the particles updated each
// frame as the game does, so that trails and effects are as a running match leaves them.
void fly_particles(Game& g, int frames, double dt) {
  for (int i = 0; i < frames; ++i) {
    for (sim::ShipState& ship : g.world.ships) {
      ship.motion.position = sim::vadd(ship.motion.position, sim::vscale(ship.motion.velocity, dt));
    }
    update_game_particles(g, dt);
  }
}

// A dogfight as the chase camera sees it: two hostiles crossing ahead with their engines lit and
// trails behind them, bolts coming in, a missile on its way out, and an explosion gone off a
// moment ago. Everything comes from fixed values, so two runs draw the same bytes.
ShotImage draw_dogfight(Renderer& r, const ModelCatalog& catalog, uint32_t w, uint32_t h) {
  auto created = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  EXPECT_TRUE(created.has_value()) << created.error();
  Game g = std::move(*created);
  const sim::ShipMotion own = g.world.ships[0].motion;
  const sim::Vec3 forward = sim::quat_rotate(own.orientation, {0.0, 0.0, -1.0});
  const sim::Vec3 right = sim::quat_rotate(own.orientation, {1.0, 0.0, 0.0});
  const sim::Vec3 up = sim::quat_rotate(own.orientation, {0.0, 1.0, 0.0});
  const auto ahead = [&](double f, double x, double y) {
    return sim::vadd(own.position, sim::vadd(sim::vscale(forward, f), sim::vadd(sim::vscale(right, x), sim::vscale(up, y))));
  };
  // Everything is placed by where it is after 0.8 s of flight, relative to the own ship then.
  constexpr double kFlightS = 0.8;
  constexpr double kOwnSpeed = 120.0;
  const auto at_end = [&](double f, double x, double y) { return ahead(f + kOwnSpeed * kFlightS, x, y); };
  g.world.ships[0].motion.velocity = sim::vscale(forward, kOwnSpeed);
  const sim::ShipState hostile = g.world.ships[1];
  g.world.ships.resize(3, hostile);
  // Two hostiles crossing ahead, side-on so their engines and trails show.
  const auto crossing = [&](sim::ShipState& ship, const sim::Vec3& end, double speed) {
    ship.motion.velocity = sim::vscale(right, speed);
    ship.motion.orientation =
        sim::quat_mul(own.orientation, sim::quat_from_axis_angle({0.0, 1.0, 0.0}, speed < 0.0 ? 0.5 * sim::kPi : -0.5 * sim::kPi));
    ship.motion.position = sim::vsub(end, sim::vscale(ship.motion.velocity, kFlightS));
  };
  crossing(g.world.ships[1], at_end(45.0, 9.0, 4.0), -150.0);
  crossing(g.world.ships[2], at_end(80.0, -16.0, -3.0), 140.0);
  fly_particles(g, 20, kFlightS / 32.0);
  // A third fighter blows up 0.3 s before the frame.
  spawn_explosion_effects(g.particles, at_end(160.0, 40.0, 22.0), sim::vscale(right, 20.0), 8.0);
  fly_particles(g, 12, kFlightS / 32.0);

  g.world.projectiles.clear();
  for (int k = 0; k < 4; ++k) {
    sim::Projectile p;
    p.weapon_id = "autocannon";
    p.owner = 1;
    p.shot_id = static_cast<std::uint32_t>(k);
    p.position = at_end(50.0 - 11.0 * k, 8.0 - 2.5 * k, 4.0 - 0.8 * k);
    p.velocity = sim::vscale(forward, -600.0);
    g.world.projectiles.push_back(p);
  }
  sim::Projectile missile;
  missile.weapon_id = "seeker_missile";
  missile.position = at_end(40.0, -8.0, 2.0);
  missile.velocity = sim::vadd(sim::vscale(forward, 260.0), sim::vscale(right, -30.0));
  g.world.projectiles.push_back(missile);

  g.camera = camera_rig_new(g.world.ships[0].motion);
  const FrameDrawList list = game_build_frame(g, catalog);
  const FrameCamera camera = game_camera_params(g, static_cast<float>(w) / static_cast<float>(h));
  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, w, h,
                             TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
  auto done = render_frame(r, *target.create_view(), w, h, camera, list);
  EXPECT_TRUE(done.has_value()) << done.error();
  return read_back_texture(headless().device, headless().queue, target, w, h);
}

TEST(MatchFrameDraw, DogfightWithEnginesBoltsMissileAndExplosionMatchesGolden) {
  auto& hd = headless();
  auto made = renderer_new(hd.device, hd.queue, TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  Renderer r = std::move(*made);
  const ModelCatalog catalog = load_model_catalog(r);
  const ShotImage first = draw_dogfight(r, catalog, 320, 180);
  const ShotImage second = draw_dogfight(r, catalog, 320, 180);
  EXPECT_TRUE(first.rgba == second.rgba) << "two runs must read back the same bytes";
  EXPECT_TRUE(matches_golden("match_frame_dogfight", first));
}

// Trails grow with the frame rate and nothing caps the list: at 240 frames a second with 16 ships
// the renderer's billboard buffer grows until it holds every record of the frame.
TEST(MatchFrameDraw, EveryBillboardOfA16ShipFightAt240HzIsDrawn) {
  auto& hd = headless();
  auto made = renderer_new(hd.device, hd.queue, TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  Renderer r = std::move(*made);
  const ModelCatalog catalog = load_model_catalog(r);
  auto created = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  ASSERT_TRUE(created.has_value()) << created.error();
  Game g = std::move(*created);
  const sim::ShipState hostile = g.world.ships[1];
  g.world.ships.resize(16, hostile);
  for (std::size_t i = 0; i < g.world.ships.size(); ++i) {
    sim::ShipMotion& m = g.world.ships[i].motion;
    const double k = static_cast<double>(i);
    m.position = {k * 30.0 - 240.0, 8.0 * k, -150.0 - 10.0 * k};
    m.velocity = {0.0, 0.0, -200.0};
    m.orientation = {};
  }
  fly_particles(g, 240, 1.0 / 240.0);
  g.camera = camera_rig_new(g.world.ships[0].motion);
  const FrameDrawList list = game_build_frame(g, catalog);
  const auto drawn = static_cast<std::size_t>(
      std::ranges::count_if(list.billboards, [](const Billboard& b) { return b.shape[3] >= 0.0f; }));
  ASSERT_GT(drawn, std::size_t{3} * kInitialBillboardCapacity);  // the buffer grew twice
  const FrameCamera camera = game_camera_params(g, 16.0f / 9.0f);
  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, 160, 90,
                             TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
  auto done = render_frame(r, *target.create_view(), 160, 90, camera, list);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(r.scratch.drawn_billboards, drawn);
  EXPECT_GE(r.billboard_capacity, drawn);
}

}  // namespace
}  // namespace hv::client::test

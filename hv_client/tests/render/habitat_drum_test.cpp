// The shipped drum, green_drum, built and uploaded as the map change does, drawn from inside at
// noon and at night with the draws the match view makes for it.
#include "hv_client/game/game.hpp"
#include "hv_client/game/habitat_placement.hpp"
#include "hv_client/game/habitat_upload.hpp"
#include "hv_client/mesh/habitat_layout.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/scenery.hpp"
#include "hv_client/game/scenery_draws.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_client/render/chunked_terrain.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_client/tests/test_camera.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/surface.hpp"
#include "hv_sim/sim_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace hv::client::test {
namespace render_habitat_drum_test {
namespace {

using namespace hv::gpu;

constexpr uint32_t kW = 320, kH = 180;

// The view's projection (reversed depth, 0.5 m to 40 km, about 69 degrees high) and the scene's
// light and sky.
FrameCamera projected(FrameCamera cam, const std::array<double, 3>& eye) {
  cam = with_projection(cam, 0.6f, 0.5f, 40000.0f, kW, kH);
  cam.eye = eye;
  cam.light_dir = {0.0f, 1.0f, 0.0f};
  cam.sky = {0.02f, 0.025f, 0.04f, 0.0f};
  return cam;
}

// A camera at `eye` looking along +x, pitched by `pitch` (radians, up positive) toward +y.
FrameCamera drum_camera(const std::array<double, 3>& eye, float pitch) {
  const std::array<float, 3> fwd = {std::cos(pitch), std::sin(pitch), 0.0f};
  const std::array<float, 3> right = {0.0f, 0.0f, -1.0f};
  const std::array<float, 3> up = {-std::sin(pitch), std::cos(pitch), 0.0f};
  FrameCamera cam;
  cam.view = {{{right[0], up[0], -fwd[0], 0}, {right[1], up[1], -fwd[1], 0}, {right[2], up[2], -fwd[2], 0}, {0, 0, 0, 1}}};
  return projected(cam, eye);
}

// A camera at `eye` looking along `fwd` with `up` roughly up (both unit, not parallel).
FrameCamera look_camera(const std::array<double, 3>& eye, const std::array<double, 3>& fwd, const std::array<double, 3>& up) {
  const std::array<double, 3> right{fwd[1] * up[2] - fwd[2] * up[1], fwd[2] * up[0] - fwd[0] * up[2],
                                    fwd[0] * up[1] - fwd[1] * up[0]};
  const double rl = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
  const std::array<double, 3> r{right[0] / rl, right[1] / rl, right[2] / rl};
  const std::array<double, 3> u{r[1] * fwd[2] - r[2] * fwd[1], r[2] * fwd[0] - r[0] * fwd[2], r[0] * fwd[1] - r[1] * fwd[0]};
  FrameCamera cam;
  for (int c = 0; c < 3; ++c) {
    cam.view[c] = {static_cast<float>(r[c]), static_cast<float>(u[c]), static_cast<float>(-fwd[c]), 0.0f};
  }
  cam.view[3] = {0.0f, 0.0f, 0.0f, 1.0f};
  return projected(cam, eye);
}

// One frame without ambient occlusion, read back.
auto render_drum(Renderer& r, const FrameCamera& cam, const FrameDrawList& list) {
  auto& h = headless();
  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH, TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
  const uint8_t ao = ao_level();
  set_ao_level(0);
  auto done = render_frame(r, *target.create_view(), kW, kH, cam, list);
  set_ao_level(ao);
  EXPECT_TRUE(done.has_value()) << done.error();
  return read_back_texture(h.device, h.queue, target, kW, kH);
}

}  // namespace

TEST(HabitatDrum, GreenDrumFromInsideAtNoonAndAtNightAndItsFieldsMatchTheirGoldens) {
  auto map = sim::load_map(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt, "green_drum");
  ASSERT_TRUE(map.has_value()) << map.error();
  ASSERT_TRUE(map->habitat);
  const sim::HabitatDef& habitat = *map->habitat;

  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  Renderer& r = *made;
  r.vignette_on = false;
  r.lens_flare = false;
  ModelCatalog cat;
  upload_habitat_mesh(r, cat, habitat);
  ASSERT_TRUE(cat.habitat_meshes);
  ASSERT_TRUE(r.meshes.at(cat.habitat_meshes->ground).chunks);

  // 250 m over the floor at the bottom of the drum, a third of the way from the front wall,
  // looking down the drum and a little up, so that the far ground climbs round the view.
  Game game;
  game.studio = true;
  game.camera.position = {-2400.0, -(habitat.radius_m - 250.0), 0.0};
  game.world.habitat_geometry = std::make_shared<const sim::HabitatShape>(habitat);
  const FrameCamera cam = drum_camera(game.camera.position, 0.18f);

  struct Shot {
    const char* golden;
    double t;
  };
  const double night = 0.5 * habitat.day_s + 0.5 * habitat.night_s;
  for (const Shot& shot : {Shot{"habitat_green_drum_noon", 0.0}, Shot{"habitat_green_drum_night", night}}) {
    game.world.time_s = shot.t;
    FrameDrawList list;
    game_world_instances(game, cat, list.instances);
    ASSERT_EQ(list.instances.size(), 4u);
    EXPECT_TRUE(matches_golden(shot.golden, render_drum(r, cam, list))) << shot.golden;
  }

  // Noon again, low over the fields with their hedges and trees by a farmstead, whose buildings
  // the scenery draws add as the match view does.
  ASSERT_TRUE(habitat.farmsteads);
  game.world.time_s = 0.0;
  // 60 m over the first farmstead's ground, 260 m before it along the axis, looking along the drum
  // and down at the farm's fields.
  const std::vector<HabitatSite> sites = scatter_habitat_sites(habitat, habitat.farmsteads->count, habitat.farmsteads->seed);
  ASSERT_FALSE(sites.empty());
  const HabitatSite& site = sites.front();
  const double ground = habitat.radius_m - sim::habitat_surface_height(habitat, site.x - 260.0, site.phi);
  const double eye_r = ground - 60.0;
  const std::array<double, 3> eye{site.x - 260.0, eye_r * std::cos(site.phi), eye_r * std::sin(site.phi)};
  const std::array<double, 3> up{0.0, -std::cos(site.phi), -std::sin(site.phi)};
  const double pitch = -0.2;
  const std::array<double, 3> fwd{std::cos(pitch), std::sin(pitch) * up[1], std::sin(pitch) * up[2]};
  const FrameCamera fields_cam = look_camera(eye, fwd, up);

  game.camera.position = eye;
  game.camera.mode = CameraMode::Detached;
  game.camera.orientation = sim::quat_from_axis_angle({0.0, 1.0, 0.0}, -0.5 * sim::kPi);  // along +x
  game.map_objects = habitat_settlements(habitat);
  cat.scenery = load_scenery_packs(r, std::filesystem::path(HV_SOURCE_DIR) / "data" / "models" / "scenery");
  FrameDrawList fields;
  game_world_instances(game, cat, fields.instances);
  fields.model_draws = build_scenery_draws(game, cat.scenery, game.camera, game.map_objects);
  ASSERT_FALSE(fields.model_draws.empty());
  EXPECT_TRUE(matches_golden("habitat_green_drum_fields", render_drum(r, fields_cam, fields)));
  EXPECT_EQ(sim::habitat_daylight(habitat, 0.0), 1.0);
  EXPECT_EQ(sim::habitat_daylight(habitat, night), 0.0);
}

}  // namespace render_habitat_drum_test
}  // namespace hv::client::test

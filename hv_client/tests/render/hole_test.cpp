/*
 * Tests the black hole rendering. It checks the input conversion (axis fallback, spin angle,
 * uniform packing), that the hole pass turns on and off with the map's well, and how rendered
 * frames compare with goldens and with each other. The helpers set up a fixed camera at kEye, far
 * from the origin, and a renderer holding a cube mesh with flare, bloom and vignette off. well_at
 * builds the default well's params at an offset from the eye. shoot renders one frame and returns
 * both the float scene from before the composite and the final image. Most checks read the scene
 * floats, so post effects cannot hide a difference.
 */
#include "hv_client/app/frame_render.hpp"
#include "hv_client/render/hole.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/flat_cube.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_sim/maps/well.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace hv::client::test {
namespace render_hole_test {
namespace {

using namespace hv::gpu;

constexpr float kFocal = 1.8304877f;  // 1 / tan(0.5)
// In float, 1e7 + 0.25 rounds to 1e7 because the float spacing there is 1. The 0.25 survives only
// if positions are taken relative to the eye in double, which the centre check below depends on.
constexpr std::array<double, 3> kEye = {1.0e7 + 0.25, 5.0, -40.0};

Mat4f mul(const Mat4f& a, const Mat4f& b) {
  Mat4f out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      // Column-major product: out = a × b, indexed [column][row].
      for (int k = 0; k < 4; ++k) out[c][r] += a[k][r] * b[c][k];
    }
  }
  return out;
}

// The eye at kEye looking down -z, reversed depth out to 10 km.
FrameCamera camera(uint32_t w, uint32_t h) {
  FrameCamera cam;
  cam.view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const float n = 0.1f, f = 10000.0f;
  // The same reversed-depth projection as the golden test: near maps to 1 and far to 0, with x
  // scaled by h / w.
  const Mat4f proj = {{{kFocal * float(h) / float(w), 0, 0, 0},
                       {0, kFocal, 0, 0},
                       {0, 0, n / (f - n), -1},
                       {0, 0, f * n / (f - n), 0}}};
  cam.view_proj = mul(proj, cam.view);
  cam.eye = kEye;
  cam.light_dir = {0.3f, -0.8f, -0.5f};
  cam.sky = {0.0f, 0.0f, 0.0f, 0.0f};
  return cam;
}

MeshInstance box(std::array<float, 3> centre, float size) {
  MeshInstance i;
  i.instance.m0 = {size, 0, 0, 0};
  i.instance.m1 = {0, size, 0, 0};
  i.instance.m2 = {0, 0, size, 0};
  // Uniform scale size with its centre given relative to the eye.
  i.instance.m3 = {centre[0], centre[1], centre[2], 1};
  i.instance.material = {0, 1, 0, 0};
  return i;
}

// The shipped default well, `offset` from the eye, its axis `axis`.
BlackHoleParams well_at(std::array<double, 3> offset, std::array<double, 3> axis) {
  sim::BlackHoleDef well;
  // The position is built in double from kEye, so small offsets keep their precision next to 1e7.
  well.position = {kEye[0] + offset[0], kEye[1] + offset[1], kEye[2] + offset[2]};
  well.axis = axis;
  BlackHoleParams p = black_hole_params(well, 12.0);
  // The axis is overwritten with the raw value passed in, unnormalised, so tilted and zero axes
  // reach the renderer exactly as given.
  p.axis = {static_cast<float>(axis[0]), static_cast<float>(axis[1]), static_cast<float>(axis[2])};
  return p;
}

Renderer hole_renderer() {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  Renderer r = std::move(*made);
  r.lens_flare = false;
  r.bloom = false;
  r.vignette_on = false;
  r.meshes.push_back(upload_flat_mesh(r, flat_cube({0.8f, 0.75f, 0.7f, 0.0f})));
  return r;
}

struct Shot {
  std::vector<float> scene;  // before the composite, rgba
  ShotImage output;
  uint32_t w = 0;
  // The scene is row-major RGBA floats, so red is at index 4(y·w + x) and blue two floats after
  // it.
  float red(uint32_t x, uint32_t y) const { return scene[(size_t{y} * w + x) * 4]; }
  float blue(uint32_t x, uint32_t y) const { return scene[(size_t{y} * w + x) * 4 + 2]; }
  double total() const {
    double sum = 0.0;
    for (size_t i = 0; i < scene.size(); i += 4) sum += scene[i] + scene[i + 1] + scene[i + 2];
    return sum;
  }
  bool finite() const {
    return std::all_of(scene.begin(), scene.end(), [](float v) { return std::isfinite(v); });
  }
};

Shot shoot(Renderer& r, const std::optional<BlackHoleParams>& hole, const FrameDrawList& list = {},
           uint32_t w = 320, uint32_t h = 180) {
  auto& hd = headless();
  // Assigning the hole before each render means every shot replaces the previous one, and
  // std::nullopt turns the hole off.
  r.black_hole = hole;
  Texture target = make_texture(TextureFormat::Rgba8UnormSrgb, w, h,
                                TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
  auto done = render_frame(r, *target.create_view(), w, h, camera(w, h), list);
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
  return {read_floats(r.scene_target->texture), read_back_texture(hd.device, hd.queue, target, w, h), w};
}

// ---- Inputs ----

TEST(HoleInputs, AxisRuleSpinAndThePreciseCentre) {
  using A = std::array<float, 3>;
  const float big = std::numeric_limits<float>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Zero and NaN axes fall back to up. Huge components still normalise to 1/√2 without overflow, a
  // tiny x becomes +x, and a downward axis keeps its sign.
  const std::pair<A, A> cases[] = {{{0, 0, 0}, {0, 1, 0}},         {{0, 0, 5}, {0, 0, 1}},
                                   {{nan, 1, 0}, {0, 1, 0}},       {{big, big, 0}, {0.70710678f, 0.70710678f, 0}},
                                   {{1e-30f, 0, 0}, {1, 0, 0}},    {{0, -2, 0}, {0, -1, 0}}};
  for (const auto& [in, out] : cases) {
    const A got = hole_axis_or_up(in);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], out[i], 1e-6) << in[0] << " " << in[1] << " " << in[2];
  }

  sim::BlackHoleDef well;
  well.position = {1e7, 0, 0};
  well.axis = {0, 0, 0};
  well.torus.spin_dps = 90.0;
  const BlackHoleParams p = black_hole_params(well, 5.0);
  EXPECT_EQ(p.axis, (A{0, 1, 0}));
  EXPECT_NEAR(p.spin_angle, 0.5 * std::numbers::pi, 1e-6);  // 450 degrees is a quarter turn
  EXPECT_FLOAT_EQ(p.sheet_flare, 0.6f);
  EXPECT_FLOAT_EQ(p.clock, 5.0f);
  EXPECT_EQ(p.streamers, 6u);
  // An infinite clock gives a spin angle of 0 rather than a non-finite value.
  EXPECT_FLOAT_EQ(black_hole_params(well, std::numeric_limits<double>::infinity()).spin_angle, 0.0f);

  HoleFrame f;
  f.width = 320;
  f.height = 180;
  f.eye = {1e7 + 0.25, -3.0, 2.0};
  const HoleUniform u = hole_uniform(f, p);
  // The centre is the well minus the eye: (1e7, 0, 0) − (1e7 + 0.25, −3, 2) = (−0.25, 3, −2).
  EXPECT_EQ(u.centre, (Vec4f{-0.25f, 3.0f, -2.0f, 120.0f}));
  EXPECT_EQ(u.axis, (Vec4f{0, 1, 0, 6}));
  EXPECT_EQ(u.sizes, (Vec4f{320, 180, 2.2f, 0.6f}));
}

TEST(HoleInputs, AMapWithoutAWellGivesNoHolePassAndNoSkyHole) {
  Renderer r = hole_renderer();
  sim::BlackHoleDef well;
  set_black_hole_inputs(r, well, 1.0);
  // A default BlackHoleDef sets both sky_hole and black_hole.
  ASSERT_TRUE(r.sky_hole && r.black_hole);
  EXPECT_EQ(r.sky_hole->radius, 120.0f);
  set_black_hole_inputs(r, std::nullopt, 1.0);
  EXPECT_FALSE(r.sky_hole);
  EXPECT_FALSE(r.black_hole);
  shoot(r, std::nullopt);
  // With no well, shooting encodes no hole pass and creates no uniform.
  EXPECT_EQ(r.hole.passes_encoded, 0u);
  EXPECT_FALSE(r.hole.uniform);
}

// ---- Frames ----

TEST(HoleFrames, EdgeOnAndFromAbove) {
  Renderer r = hole_renderer();
  const Shot edge = shoot(r, well_at({0, -150, -3000}, {0.08, 1, 0.12}));
  EXPECT_EQ(r.hole.passes_encoded, 1u);
  EXPECT_TRUE(edge.finite());
  EXPECT_TRUE(matches_golden("hole_edge_on", edge.output));
  // An axis along z (toward the eye) has no cross product with z: the sheet still draws. The eye
  // is beyond the near jet's tip, which is seen end-on.
  BlackHoleParams facing = well_at({0, 0, -3000}, {0, 0, 1});
  facing.jet_length = 2000.0f;
  const Shot above = shoot(r, facing);
  EXPECT_TRUE(above.finite());
  EXPECT_GT(above.total(), 1.0);
  EXPECT_TRUE(matches_golden("hole_from_above", above.output));
  // A zero axis is straight up.
  const Shot zero = shoot(r, well_at({0, -150, -3000}, {0, 0, 0}));
  EXPECT_TRUE(zero.finite());
  EXPECT_GT(zero.total(), 1.0);
}

TEST(HoleFrames, TheHorizonHidesTheGasBehindItAndAShipEndsTheMarch) {
  Renderer r = hole_renderer();
  const BlackHoleParams hole = well_at({0, 0, -3000}, {0, 1, 0});
  BlackHoleParams tiny = hole;
  tiny.horizon_radius = 1.0f;
  // The centre pixel's ray crosses the sheet in front of the hole and, without a horizon, behind it.
  const Shot with_horizon = shoot(r, hole);
  const Shot without = shoot(r, tiny);
  EXPECT_GT(with_horizon.red(160, 90), 0.0f);
  // The horizon must cut the centre pixel's red to under 80% of the value seen with a 1 m horizon.
  EXPECT_LT(with_horizon.red(160, 90), 0.8f * without.red(160, 90));

  // A ship in front of the sheet: its pixel is as without the hole; beside it the sheet glows.
  FrameDrawList list;
  list.instances.push_back(box({0, 0, -1500}, 60));
  const Shot ship = shoot(r, hole, list);
  const Shot bare = shoot(r, std::nullopt, list);
  // The box's pixel matches the hole-free render to within 1e-3, and 30 pixels to the side the
  // hole adds at least 0.01 red.
  EXPECT_NEAR(ship.red(160, 90), bare.red(160, 90), 1e-3);
  EXPECT_GT(bare.red(160, 90), 0.05f);
  EXPECT_GT(ship.red(160 + 30, 90), bare.red(160 + 30, 90) + 0.01f);
}

TEST(HoleFrames, NoStreamersLeaveTheSmoothSheet) {
  Renderer r = hole_renderer();
  BlackHoleParams hole = well_at({0, 0, -3000}, {0, 0, 1});
  const Shot streaked = shoot(r, hole);
  hole.streamers = 0;
  const Shot smooth = shoot(r, hole);
  EXPECT_TRUE(smooth.finite());
  EXPECT_GT(smooth.total(), 1.0);
  // Setting streamers to 0 still leaves a finite, lit sheet, just a dimmer one.
  EXPECT_LT(smooth.total(), streaked.total());
}

TEST(HoleFrames, AJetSeenAcrossItsAxisBeyondItsTipDrawsNothing) {
  Renderer r = hole_renderer();
  // 321 x 181: the centre pixel looks straight down -z, square to the up axis.
  const Shot beyond = shoot(r, well_at({0, -7000, -1000}, {0, 1, 0}), {}, 321, 181);
  EXPECT_TRUE(beyond.finite());
  // The exact zero in blue shows nothing of the jet reaches the centre when the hole is 7000
  // below. At 3000 below, the same pixel picks up blue.
  EXPECT_EQ(beyond.blue(160, 90), 0.0f);
  const Shot along = shoot(r, well_at({0, -3000, -1000}, {0, 1, 0}), {}, 321, 181);
  EXPECT_GT(along.blue(160, 90), 0.01f);
}

}  // namespace
}  // namespace render_hole_test
}  // namespace hv::client::test

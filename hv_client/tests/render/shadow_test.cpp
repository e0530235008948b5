#include "hv_client/render/renderer.hpp"
#include "hv_client/render/shadow.hpp"
#include "hv_client/tests/flat_cube.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace hv::client::test {
namespace render_shadow_test {
namespace {

using namespace hv::gpu;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 180;

bool finite(const Mat4f& m) {
  for (const auto& c : m) {
    for (const float v : c) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

Vec4f apply(const Mat4f& m, std::array<float, 3> p) {
  Vec4f out{};
  for (int r = 0; r < 4; ++r) out[r] = m[0][r] * p[0] + m[1][r] * p[1] + m[2][r] * p[2] + m[3][r];
  return out;
}

Mat4f mul(const Mat4f& a, const Mat4f& b) {
  Mat4f out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) out[c][r] += a[k][r] * b[c][k];
    }
  }
  return out;
}

TEST(ShadowMatrices, DegenerateLightDirectionsLookStraightDownWithXAsUp) {
  const Mat4f down = light_view_proj({0, -1, 0}, {10, 20, 30}, 250, 600, 2048);
  ASSERT_TRUE(finite(down));
  // Straight down the up vector is +X: one metre along x is one step of the map's v axis.
  const Vec4f x = apply(down, {1, 0, 0});
  EXPECT_NEAR(x[1] - down[3][1], 1.0f / 250.0f, 1e-7f);
  EXPECT_NEAR(x[0] - down[3][0], 0.0f, 1e-7f);
  // Toward the sun is nearer the map's near plane; the eye sits at half depth.
  EXPECT_FLOAT_EQ(apply(down, {0, 0, 0})[2], 0.5f);
  EXPECT_LT(apply(down, {0, 10, 0})[2], 0.5f);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const std::array<float, 3> dir : {std::array<float, 3>{0, 0, 0}, {nan, 0, 0}, {inf, -1, 0}, {0, -1e-30f, 0}}) {
    const Mat4f m = light_view_proj(dir, {10, 20, 30}, 250, 600, 2048);
    // A zero or broken direction falls back to straight down; a tiny one normalises to it.
    EXPECT_EQ(m, down) << dir[0] << " " << dir[1];
  }
  // Every direction, and an eye beyond any map, keeps the matrix finite.
  for (const std::array<float, 3> dir : {std::array<float, 3>{0.3f, -0.5f, 0.8f}, {0, 1, 0}, {1, 0, 0}, {0, 0.995f, 0.1f}}) {
    EXPECT_TRUE(finite(light_view_proj(dir, {1e300, -1e300, nan}, 250, 600, 2048)));
  }
}

TEST(ShadowMatrices, TheTexelGridStaysInTheWorldWhileTheEyeMoves) {
  const std::array<float, 3> dir = {-0.5f, -0.7f, -0.6f};
  constexpr float kHalf = 250.0f;
  constexpr uint32_t kSize = 2048;
  const double texel = 2.0 * kHalf / kSize;
  // The map's right axis in the world, read off the matrix's first row.
  const Mat4f probe = light_view_proj(dir, {0, 0, 0}, kHalf, 600, kSize);
  const std::array<double, 3> s = {probe[0][0] * kHalf, probe[1][0] * kHalf, probe[2][0] * kHalf};
  // An eye 1000.3 texels along that axis, then a tenth of a texel further.
  std::array<double, 3> eye0{}, eye1{};
  for (int i = 0; i < 3; ++i) {
    eye0[i] = s[i] * 1000.3 * texel;
    eye1[i] = eye0[i] + s[i] * 0.1 * texel;
  }
  const Mat4f m0 = light_view_proj(dir, eye0, kHalf, 600, kSize);
  const Mat4f m1 = light_view_proj(dir, eye1, kHalf, 600, kSize);
  const double ndc_texel = 2.0 / kSize;
  EXPECT_NEAR((m1[3][0] - m0[3][0]) / ndc_texel, 0.1, 1e-3);
  EXPECT_NEAR((m1[3][1] - m0[3][1]) / ndc_texel, 0.0, 1e-3);
  // One fixed world point lands on the same spot of the map from both eyes.
  const std::array<double, 3> world = {eye0[0] + 37.25, eye0[1] - 12.5, eye0[2] + 81.0};
  auto rel = [&](const std::array<double, 3>& eye) {
    return std::array<float, 3>{static_cast<float>(world[0] - eye[0]), static_cast<float>(world[1] - eye[1]),
                                static_cast<float>(world[2] - eye[2])};
  };
  const Vec4f a = apply(m0, rel(eye0));
  const Vec4f b = apply(m1, rel(eye1));
  EXPECT_NEAR((b[0] - a[0]) / ndc_texel, 0.0, 2e-3);
  EXPECT_NEAR((b[1] - a[1]) / ndc_texel, 0.0, 2e-3);
}

RenderInstance caster_at(float distance, Vec4f material = {0, 1, 0, 0}) {
  RenderInstance i;
  i.m0 = {1, 0, 0, 0};
  i.m1 = {0, 1, 0, 0};
  i.m2 = {0, 0, 1, 0};
  // Along a diagonal, so every coordinate counts toward the distance.
  const float k = distance / std::sqrt(3.0f);
  i.m3 = {k, -k, k, 1};
  i.material = material;
  return i;
}

TEST(ShadowCasters, EachMapTakesTheCastersWithinItsReachButNeverDecalsOrGlows) {
  const std::vector<RenderInstance> list = {
      caster_at(300), caster_at(100), caster_at(30),
      caster_at(10, {100, 1, 0, 0}),   // a decal
      caster_at(10, {3, 1, 0, 0.5f}),  // glowing
      caster_at(39.9f),                // in reach again after the gap
      caster_at(std::numeric_limits<float>::quiet_NaN()),
  };
  struct Case {
    bool limited;
    float radius;
    Ranges expected;
  };
  const Case cases[] = {
      {false, 0, {{0, 3}, {5, 7}}},
      {true, kShadowMidCasterRadius, {{1, 3}, {5, 6}}},
      {true, kShadowNearCasterRadius, {{2, 3}, {5, 6}}},
  };
  Ranges out = {{99, 100}};
  for (const Case& c : cases) {
    select_shadow_casters(list, 0, static_cast<uint32_t>(list.size()), c.limited, c.radius, out);
    EXPECT_EQ(out, c.expected) << c.radius;
  }
  // Only the asked part of the list, and never past its end.
  select_shadow_casters(list, 1, 100, false, 0, out);
  EXPECT_EQ(out, (Ranges{{1, 3}, {5, 7}}));
  select_shadow_casters(list, 3, 5, false, 0, out);
  EXPECT_TRUE(out.empty());
}

std::vector<std::byte> read_buffer(const Buffer& src, uint64_t size) {
  auto& h = headless();
  auto dst = h.device.create_buffer({"read", size, BufferUsage::kMapRead | BufferUsage::kCopyDst, false});
  EXPECT_TRUE(dst.has_value());
  auto enc = h.device.create_command_encoder();
  enc.copy_buffer_to_buffer(src, 0, *dst, 0, size);
  h.queue.submit(enc.finish());
  MapStatus status = MapStatus::Failed;
  dst->map_async(MapMode::Read, 0, size, [&](MapStatus s) { status = s; });
  EXPECT_TRUE(h.device.poll(true));
  EXPECT_EQ(status, MapStatus::Success);
  auto bytes = dst->get_mapped_range(0, size);
  std::vector<std::byte> out(bytes.begin(), bytes.end());
  dst->unmap();
  return out;
}

ShadowUniform read_shadow_uniform(const ShadowState& s) {
  ShadowUniform u;
  const auto bytes = read_buffer(s.uniform, sizeof(u));
  std::memcpy(&u, bytes.data(), sizeof(u));
  return u;
}

Renderer new_renderer() {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  return std::move(*made);
}

TEST(ShadowUniforms, CarryEachMapsTexelAndDepthRangeAndWhetherShadowsAreOn) {
  Renderer r = new_renderer();
  auto& q = headless().queue;
  const std::array<float, 3> dir = {-0.3f, -0.8f, 0.2f};
  const std::array<double, 3> eye = {1234.5, -20.25, 88.0};
  ASSERT_TRUE(update_shadow_uniforms(r.shadow, q, dir, eye).has_value());
  ShadowUniform u = read_shadow_uniform(r.shadow);
  EXPECT_EQ(u.far, (Vec4f{500.0f / 2048, 1200, 0, 0}));
  EXPECT_EQ(u.mid, (Vec4f{80.0f / 1024, 400, 0, 0}));
  EXPECT_EQ(u.near, (Vec4f{8.0f / 512, 40, 0, 0}));
  EXPECT_EQ(u.flags, (Vec4f{1, 1, 0, 0}));
  // One texture holds the three maps: the far one on top, the mid and near ones side by side below.
  EXPECT_EQ(u.place_far, (Vec4f{0, 0, 2048, 0}));
  EXPECT_EQ(u.place_mid, (Vec4f{0, 2048, 1024, 0}));
  EXPECT_EQ(u.place_near, (Vec4f{1024, 2048, 512, 0}));
  EXPECT_EQ(u.far_vp, light_view_proj(dir, eye, 250, 600, 2048));
  EXPECT_EQ(u.mid_vp, light_view_proj(dir, eye, 40, 200, 1024));
  EXPECT_EQ(u.near_vp, light_view_proj(dir, eye, 4, 20, 512));
  // Each cascade's light buffer holds its own matrix.
  const std::array<const Mat4f*, 3> vps = {&u.far_vp, &u.mid_vp, &u.near_vp};
  for (size_t c = 0; c < 3; ++c) {
    Mat4f vp;
    std::memcpy(&vp, read_buffer(r.shadow.lights[c], sizeof(vp)).data(), sizeof(vp));
    EXPECT_EQ(vp, *vps[c]) << c;
  }

  // A crack world widens and deepens the far map.
  r.shadow.far_half_size = 2500;
  r.shadow.far_depth = 2500;
  ASSERT_TRUE(update_shadow_uniforms(r.shadow, q, dir, eye).has_value());
  EXPECT_EQ(read_shadow_uniform(r.shadow).far, (Vec4f{5000.0f / 2048, 5000, 0, 0}));

  set_shadow_quality(r, 0);
  ASSERT_TRUE(update_shadow_uniforms(r.shadow, q, dir, eye).has_value());
  EXPECT_EQ(read_shadow_uniform(r.shadow).flags[0], 0.0f);
}

TEST(ShadowQuality, NewMapsAndSceneGroupOnlyWhenTheLevelChanges) {
  Renderer r = new_renderer();
  EXPECT_EQ(r.shadow.quality, 2);
  const auto maps = r.shadow.maps.impl();
  const auto group = r.globals_group.impl();
  set_shadow_quality(r, 2);
  set_shadow_quality(r, 2);
  set_shadow_quality(r, 9);  // above high counts as high
  EXPECT_EQ(r.shadow.maps.impl(), maps);
  EXPECT_EQ(r.globals_group.impl(), group);

  struct Case {
    uint8_t level;
    uint32_t far, mid, near, width, height;
  };
  for (const Case c : {Case{1, 1024, 512, 256, 1024, 1536}, Case{0, 1, 1, 1, 2, 2}, Case{2, 2048, 1024, 512, 2048, 3072}}) {
    const auto before_map = r.shadow.maps.impl();
    const auto before_group = r.globals_group.impl();
    set_shadow_quality(r, c.level);
    EXPECT_EQ(r.shadow.quality, c.level);
    EXPECT_EQ(r.shadow.sizes.far, c.far);
    EXPECT_EQ(r.shadow.sizes.mid, c.mid);
    EXPECT_EQ(r.shadow.sizes.near, c.near);
    EXPECT_EQ(shadow_maps_extent(r.shadow.sizes), (std::array<uint32_t, 2>{c.width, c.height}));
    EXPECT_NE(r.shadow.maps.impl(), before_map);
    EXPECT_NE(r.globals_group.impl(), before_group);
  }
}

// The three maps share one texture: at every quality each lies wholly inside it, at its own edge,
// and no two overlap, so no pass draws over another map and no filter tap held inside its own map
// reads another's texels.
TEST(ShadowMapPlaces, EachMapHasItsOwnPlaceInTheSharedTexture) {
  for (const uint8_t quality : {0, 1, 2}) {
    const ShadowMapSizes sizes = shadow_map_sizes(quality);
    const std::array<uint32_t, 2> extent = shadow_maps_extent(sizes);
    const std::array<ShadowCascade, 3> cascades = {kShadowFar, kShadowMid, kShadowNear};
    const std::array<uint32_t, 3> edges = {sizes.far, sizes.mid, sizes.near};
    for (size_t a = 0; a < 3; ++a) {
      const ShadowMapPlace p = shadow_map_place(sizes, cascades[a]);
      EXPECT_EQ(p.edge, edges[a]) << int(quality) << " " << a;
      EXPECT_LE(p.x + p.edge, extent[0]) << int(quality) << " " << a;
      EXPECT_LE(p.y + p.edge, extent[1]) << int(quality) << " " << a;
      for (size_t b = a + 1; b < 3; ++b) {
        const ShadowMapPlace q = shadow_map_place(sizes, cascades[b]);
        const bool apart = p.x + p.edge <= q.x || q.x + q.edge <= p.x || p.y + p.edge <= q.y || q.y + q.edge <= p.y;
        EXPECT_TRUE(apart) << int(quality) << " " << a << " " << b;
      }
    }
  }
}

// A camera at the origin looking along `forward`, reversed depth.
FrameCamera look(std::array<float, 3> forward, std::array<float, 3> light_dir) {
  auto norm = [](std::array<float, 3> v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::array<float, 3>{v[0] / l, v[1] / l, v[2] / l};
  };
  auto cross = [](std::array<float, 3> a, std::array<float, 3> b) {
    return std::array<float, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  const auto f = norm(forward);
  const auto right = norm(cross(f, {0, 1, 0}));
  const auto up = cross(right, f);
  FrameCamera cam;
  for (int c = 0; c < 3; ++c) cam.view[c] = {right[c], up[c], -f[c], 0};
  cam.view[3] = {0, 0, 0, 1};
  const float k = 1.0f / std::tan(0.5f);
  const float n = 0.1f, fa = 5000.0f;
  const Mat4f proj = {{{k * kH / kW, 0, 0, 0}, {0, k, 0, 0}, {0, 0, n / (fa - n), -1}, {0, 0, fa * n / (fa - n), 0}}};
  cam.view_proj = mul(proj, cam.view);
  cam.eye = {431.7, 12.2, -907.4};
  cam.light_dir = light_dir;
  cam.sky = {0.05f, 0.07f, 0.12f, 0.0f};
  return cam;
}

// The pixel a camera-relative point lands on, rows top first.
std::pair<uint32_t, uint32_t> pixel_of(const FrameCamera& cam, std::array<float, 3> p) {
  const Vec4f c = apply(cam.view_proj, p);
  const float x = (c[0] / c[3] * 0.5f + 0.5f) * kW;
  const float y = (0.5f - c[1] / c[3] * 0.5f) * kH;
  return {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
}

int brightness_at(const ShotImage& img, const FrameCamera& cam, std::array<float, 3> p) {
  const auto [x, y] = pixel_of(cam, p);
  EXPECT_LT(x, kW);
  EXPECT_LT(y, kH);
  const uint8_t* px = &img.rgba[(size_t{y} * kW + x) * 4];
  return px[0] + px[1] + px[2];
}

// A unit square in the XZ plane facing up.
std::vector<FlatVertex> ground(std::array<float, 4> colour) {
  const std::array<std::array<float, 3>, 4> c = {{{-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, -0.5f}}};
  std::vector<FlatVertex> out;
  for (const int k : {0, 1, 2, 0, 2, 3}) out.push_back({c[k], {0, 1, 0}, colour});
  return out;
}

MeshInstance box(uint64_t mesh, std::array<float, 3> centre, std::array<float, 3> size) {
  MeshInstance i;
  i.mesh = mesh;
  i.instance.m0 = {size[0], 0, 0, 0};
  i.instance.m1 = {0, size[1], 0, 0};
  i.instance.m2 = {0, 0, size[2], 0};
  i.instance.m3 = {centre[0], centre[1], centre[2], 1};
  i.instance.material = {0, 1, 0, 0};
  return i;
}

enum SceneMesh : uint64_t { kCube = 0, kGround = 1 };

Renderer scene_renderer(uint8_t quality) {
  Renderer r = new_renderer();
  EXPECT_TRUE(set_msaa_samples(r, 1).has_value());
  set_shadow_quality(r, quality);
  r.vignette_on = false;
  r.bloom = false;
  r.meshes.push_back(upload_flat_mesh(r, flat_cube({0.8f, 0.35f, 0.2f, 0.0f})));
  r.meshes.push_back(upload_flat_mesh(r, ground({0.55f, 0.6f, 0.5f, 0.0f})));
  return r;
}

ShotImage render(Renderer& r, const FrameCamera& cam, const FrameDrawList& list) {
  auto& hd = headless();
  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH,
                             TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
  auto done = render_frame(r, *target.create_view(), kW, kH, cam, list);
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
  return read_back_texture(hd.device, hd.queue, target, kW, kH);
}

// A 4 m cube standing on the ground right of the view, the sun 45 degrees up on its right: the
// shadow falls to the cube's left, toward the middle of the picture.
constexpr std::array<float, 3> kSun45 = {-0.70710678f, -0.70710678f, 0.0f};
constexpr float kGroundY = -6.0f;

FrameDrawList cube_on_ground() {
  FrameDrawList list;
  list.instances.push_back(box(kGround, {0, kGroundY, -12}, {60, 1, 40}));
  list.instances.push_back(box(kCube, {3, kGroundY + 2, -12}, {4, 4, 4}));
  return list;
}

TEST(ShadowFrame, ACubeShadowsTheGroundOnTheSideAwayFromTheSun) {
  const FrameCamera cam = look({0, -0.5f, -1}, kSun45);
  for (const uint8_t quality : {1, 2}) {
    Renderer r = scene_renderer(quality);
    const ShotImage img = render(r, cam, cube_on_ground());
    EXPECT_EQ(r.shadow.passes_encoded, 3u);
    EXPECT_TRUE(matches_golden(quality == 1 ? "shadow_cube_low" : "shadow_cube_high", img));
    // In the shadow, left of the cube; lit at the mirror spot on its right, in front and behind.
    const int shadowed = brightness_at(img, cam, {-1, kGroundY, -12});
    for (const std::array<float, 3> lit : {std::array<float, 3>{7, kGroundY, -12}, {3, kGroundY, -9.3f},
                                           {-1, kGroundY, -9.3f}, {-1, kGroundY, -14.8f}}) {
      EXPECT_GT(brightness_at(img, cam, lit), shadowed + 60) << lit[0] << " " << lit[2] << " q" << int{quality};
    }
  }
}

TEST(ShadowFrame, QualityOffDrawsNoShadowAndRunsNoShadowPass) {
  const FrameCamera cam = look({0, -0.5f, -1}, kSun45);
  Renderer r = scene_renderer(0);
  const ShotImage img = render(r, cam, cube_on_ground());
  EXPECT_EQ(r.shadow.passes_encoded, 0u);
  const int left = brightness_at(img, cam, {-1, kGroundY, -12});
  const int right = brightness_at(img, cam, {7, kGroundY, -12});
  EXPECT_NEAR(left, right, 6);
}

// The sun straight down, a wide slab 100 m over the eye and the ground somewhere below: the far map
// shadows ground it holds, and has no say over ground beyond its box or its depth range (where the
// map's edge texels or clamped depth would otherwise read as shadow).
TEST(ShadowFrame, GroundOutsideTheFarBoxOrBeyondItsDepthIsFullyLit) {
  struct Case {
    float ground_y;
    std::array<float, 3> probe;
    bool shadowed;
  };
  const Case cases[] = {
      {-200, {0, -200, -100}, true},   // inside the box and its depth range
      {-200, {0, -200, -400}, false},  // 400 m out: beyond the 250 m half size
      {-500, {0, -500, -150}, true},   // 500 m below: within the 600 m depth
      {-700, {0, -700, -150}, false},  // 700 m below: past it
  };
  for (const Case& c : cases) {
    const FrameCamera cam = look({0, c.ground_y, c.probe[2]}, {0, -1, 0});
    FrameDrawList list;
    list.instances.push_back(box(kCube, {0, 100, 0}, {3000, 1, 3000}));
    list.instances.push_back(box(kGround, {0, c.ground_y, 0}, {3000, 1, 3000}));
    Renderer on = scene_renderer(2);
    Renderer off = scene_renderer(0);
    const int with = brightness_at(render(on, cam, list), cam, c.probe);
    const int without = brightness_at(render(off, cam, list), cam, c.probe);
    if (c.shadowed) {
      EXPECT_LT(with, without - 60) << c.ground_y << " " << c.probe[2];
    } else {
      EXPECT_NEAR(with, without, 3) << c.ground_y << " " << c.probe[2];
    }
  }
}

}  // namespace
}  // namespace render_shadow_test
}  // namespace hv::client::test

/*
 * Checks renderer setters and flat-mesh uploads against one shared Renderer, then draws a small
 * flat scene by hand with the renderer's pipelines, buffers and globals bind group, and compares
 * it to goldens with and without multisampling. Tests that use the shared renderer change its
 * state, so the grade test saves and restores what it touches and the mesh test pops the mesh it
 * adds. The shader-clock test builds its own renderer, because renderer_new reads the fixed frame
 * step from the environment while it is being built.
 */
#include "golden.hpp"
#include "gpu_fixture.hpp"

#include "hv_client/render/grade_table.hpp"
#include "hv_client/render/renderer.hpp"
#include "flat_cube.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include <cmath>
#include <cstdlib>

namespace hv::client::test {
namespace renderer_test {
namespace {

using namespace hv::gpu;

// A function-local static is built on the first call, so every test here that calls this works on
// the same device-backed Renderer. A failed build is reported with ADD_FAILURE, which records the
// failure and lets the test continue.
Renderer& shared_renderer() {
  static Renderer r = [] {
    auto& h = headless();
    auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
    if (!made) ADD_FAILURE() << made.error();
    return std::move(*made);
  }();
  return r;
}

// Counts other than 1 or 4 leave the count at 4. Since nothing changes, nothing is rebuilt. Only a
// real switch bumps scene_pipeline_builds: from b, setting 1 gives b+1, setting 1 again stays at
// b+1, and setting 4 gives b+2.
TEST(Renderer, MsaaCountIsOneOrFourAndAnUnchangedCountRebuildsNothing) {
  Renderer& r = shared_renderer();
  ASSERT_EQ(r.msaa_samples, 4u);
  const uint32_t builds = r.scene_pipeline_builds;
  for (const uint32_t n : {2u, 8u, 0u, 4u}) {
    ASSERT_TRUE(set_msaa_samples(r, n).has_value());
    EXPECT_EQ(r.msaa_samples, 4u) << n;
  }
  EXPECT_EQ(r.scene_pipeline_builds, builds);
  ASSERT_TRUE(set_msaa_samples(r, 1).has_value());
  EXPECT_EQ(r.msaa_samples, 1u);
  EXPECT_EQ(r.scene_pipeline_builds, builds + 1);
  ASSERT_TRUE(set_msaa_samples(r, 1).has_value());
  EXPECT_EQ(r.scene_pipeline_builds, builds + 1);
  ASSERT_TRUE(set_msaa_samples(r, 4).has_value());
  EXPECT_EQ(r.scene_pipeline_builds, builds + 2);
}

// set_ao_level takes no renderer, so the AO level is held outside it. Values above 2 clamp to 2.
// Screen fade clamps to [0, 1] and NaN becomes 0.
TEST(Renderer, SettersClampAndNormalise) {
  Renderer& r = shared_renderer();
  for (const auto& [in, out] : std::vector<std::pair<uint8_t, uint8_t>>{{0, 0}, {1, 1}, {2, 2}, {5, 2}}) {
    set_ao_level(in);
    EXPECT_EQ(ao_level(), out);
  }
  for (const auto& [in, out] : std::vector<std::pair<float, float>>{{-1, 0}, {3, 1}, {0.25f, 0.25f}, {NAN, 0}}) {
    set_screen_fade(r, in);
    EXPECT_EQ(r.screen_fade, out) << in;
  }
  r.map_sun_set = false;
  // A zero first vector falls back to straight up {0,1,0}, yet map_sun_set is still set. The
  // second vector is normalised for the sky sun: {0,0,2} becomes {0,0,1}.
  set_sun_direction_override(r, {0, 0, 0}, {0, 0, 2});
  EXPECT_TRUE(r.map_sun_set);
  EXPECT_EQ(r.map_sun_direction, (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(r.sky_sun, (Vec4f{0, 0, 1, 2}));  // the disc's w stays
  // A non-finite direction also falls back to up. {3,0,4} has length 5, so the sky sun becomes
  // {0.6, 0, 0.8}.
  set_sun_direction_override(r, {INFINITY, 0, 0}, {3, 0, 4});
  EXPECT_EQ(r.map_sun_direction, (std::array<float, 3>{0, 1, 0}));
  EXPECT_NEAR(r.sky_sun[0], 0.6f, 1e-6);
  EXPECT_NEAR(r.sky_sun[2], 0.8f, 1e-6);
}

TEST(Renderer, AGradeBringsItsLookAndAWrongTableChangesNothing) {
  Renderer& r = shared_renderer();
  // The grade fields live on the shared renderer, so they are saved here and put back on the last
  // line for the tests that follow.
  const auto saved = std::tuple(r.exposure_stops, r.grade_vignette, r.auto_exposure, r.exposure_snap);
  GradeTable grade = identity_grade_lut();
  grade.exposure = 0.5f;
  grade.vignette = 0.3f;
  grade.auto_exposure.enabled = false;
  grade.auto_exposure.max_stops = 2.0f;
  r.exposure_snap = false;
  ASSERT_TRUE(set_grade_lut(r, grade).has_value());
  EXPECT_EQ(r.exposure_stops, 0.5f);
  EXPECT_EQ(r.grade_vignette, 0.3f);
  EXPECT_FALSE(r.auto_exposure.enabled);
  EXPECT_EQ(r.auto_exposure.max_stops, 2.0f);
  // A successful set_grade_lut copies the table's exposure, vignette and auto-exposure settings,
  // and sets exposure_snap even though it was cleared just before.
  EXPECT_TRUE(r.exposure_snap);

  r.exposure_snap = false;
  GradeTable short_table = identity_grade_lut();
  // A table of 100 entries is the wrong size. It is refused as a whole: the exposure of -3 and the
  // snap flag are not applied.
  short_table.lut.resize(100);
  short_table.exposure = -3.0f;
  EXPECT_FALSE(set_grade_lut(r, short_table).has_value());
  EXPECT_EQ(r.exposure_stops, 0.5f);
  EXPECT_FALSE(r.exposure_snap);
  ASSERT_TRUE(set_grade_lut(r, identity_grade_lut()).has_value());
  std::tie(r.exposure_stops, r.grade_vignette, r.auto_exposure, r.exposure_snap) = saved;
}

TEST(Renderer, FixedFrameDtDrivesTheShaderClock) {
  auto& h = headless();
  // The variable is read only while renderer_new runs, so it is unset right after and other
  // renderers never see it.
  setenv("HV_FIXED_FRAME_DT", "0.0166", 1);
  auto r = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  unsetenv("HV_FIXED_FRAME_DT");
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->fixed_frame_dt, 0.0166f);
  const auto now = std::chrono::steady_clock::now();
  // With a fixed step, each advance adds 0.0166 whatever time is passed in. That holds even when
  // the second call is five seconds later and the third goes back: 0.0166, 0.0332, 0.0498.
  EXPECT_FLOAT_EQ(advance_shader_clock(*r, now), 0.0166f);
  EXPECT_FLOAT_EQ(advance_shader_clock(*r, now + std::chrono::seconds(5)), 0.0332f);
  EXPECT_FLOAT_EQ(advance_shader_clock(*r, now), 0.0498f);

  // Without it the clock is the real time since start, wrapped within the hour.
  r->fixed_frame_dt.reset();
  // 3601500 ms is 3601.5 s. Wrapped within the hour of 3600 s, that leaves 1.5.
  EXPECT_NEAR(shader_clock(*r, r->start + std::chrono::milliseconds(3601500)), 1.5f, 1e-3);
}

TEST(Renderer, FlatMeshUploadAndReplaceKeepTheOwnersFlag) {
  Renderer& r = shared_renderer();
  std::vector<FlatVertex> soup;
  // Six vertices and no indices. A colour w that is not zero, here 2.5, marks the mesh
  // transparent, as the glass colours elsewhere do.
  for (int i = 0; i < 6; ++i) soup.push_back({{float(i), 0, 0}, {0, 1, 0}, {1, 1, 1, 2.5f}});
  r.meshes.push_back(upload_flat_mesh(r, soup));
  const uint64_t index = r.meshes.size() - 1;
  EXPECT_FALSE(r.meshes[index].indices.has_value());
  EXPECT_EQ(r.meshes[index].element_count, 6u);
  EXPECT_TRUE(r.meshes[index].transparent);
  // 240 bytes for 6 vertices is 40 bytes each: three floats of position, three of normal and four
  // of colour.
  EXPECT_EQ(r.meshes[index].vertices.size(), 240u);
  r.meshes[index].draw_first = true;

  const FlatVertex p{{0, 0, 0}, {0, 1, 0}, {1, 1, 1, 0}};
  // Replacing with three opaque vertices recomputes transparent and adds an index buffer.
  // draw_first belongs to the owner and survives the replace.
  replace_flat_mesh(r, index, std::vector<FlatVertex>{p, p, p});
  const GpuMesh& m = r.meshes[index];
  EXPECT_TRUE(m.draw_first);
  EXPECT_FALSE(m.transparent);
  ASSERT_TRUE(m.indices.has_value());
  EXPECT_EQ(m.indices->size(), 8u);
  EXPECT_EQ(m.element_count, 3u);
  // The test removes its mesh so the shared renderer's mesh list is as before.
  r.meshes.pop_back();
}

// ---- drawing ----

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 180;

// Column-major: m[c][r] is row r of column c, so this is the ordinary product a·b.
Mat4f mul(const Mat4f& a, const Mat4f& b) {
  Mat4f out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k][r] * b[c][k];
      out[c][r] = s;
    }
  }
  return out;
}

Mat4f rotation(float ax, float ay) {
  const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
  const Mat4f rx = {{{1, 0, 0, 0}, {0, cx, sx, 0}, {0, -sx, cx, 0}, {0, 0, 0, 1}}};
  const Mat4f ry = {{{cy, 0, -sy, 0}, {0, 1, 0, 0}, {sy, 0, cy, 0}, {0, 0, 0, 1}}};
  // Being rx·ry, the y rotation applies to a vector first and the x rotation after.
  return mul(rx, ry);
}

// The first three columns of m become the instance's basis and position becomes its translation
// column. Tint defaults to zero.
MeshInstance place(uint64_t mesh, const Mat4f& m, Vec4f position, Vec4f tint = {0, 0, 0, 0}) {
  MeshInstance i;
  i.mesh = mesh;
  i.instance.m0 = m[0];
  i.instance.m1 = m[1];
  i.instance.m2 = m[2];
  i.instance.m3 = position;
  i.instance.tint = tint;
  i.instance.material = {0, 1, 0, 0};
  return i;
}

// A unit square in the XY plane, wound counter-clockwise seen from the side its normal points to.
std::vector<FlatVertex> quad(std::array<float, 3> normal, std::array<float, 4> colour) {
  std::array<std::array<float, 3>, 4> c = {{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}}};
  // For a normal pointing down -z, swapping corners 1 and 3 reverses the winding, so the square is
  // still counter-clockwise seen from that side.
  if (normal[2] < 0) std::swap(c[1], c[3]);
  std::vector<FlatVertex> out;
  for (const int k : {0, 1, 2, 0, 2, 3}) out.push_back({c[k], normal, colour});
  return out;
}

std::vector<FlatVertex> lit_cube() { return test::flat_cube({0.8f, 0.35f, 0.2f, 0.0f}); }

// A lit cube, two like panels of which the lower is seen from its back (the shader lights the
// side it shows, so both look alike) and a transparent glass panel in front of the cube, drawn with the scene pipelines as the frame will.
ShotImage draw_flat_scene(uint32_t samples) {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  Renderer& r = *made;
  EXPECT_TRUE(set_msaa_samples(r, samples).has_value());

  r.meshes.push_back(upload_flat_mesh(r, lit_cube()));
  r.meshes.push_back(upload_flat_mesh(r, quad({0, 0, -1}, {0.3f, 0.7f, 0.4f, 0.0f})));  // faces away
  r.meshes.push_back(upload_flat_mesh(r, quad({0, 0, 1}, {0.6f, 0.8f, 1.0f, 2.45f})));  // glass
  r.meshes.push_back(upload_flat_mesh(r, quad({0, 0, 1}, {0.3f, 0.7f, 0.4f, 0.0f})));   // faces the eye

  const Mat4f id = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  std::vector<MeshInstance> list = {
      place(2, id, {-0.75f, -0.35f, -2.6f, 1}),
      place(0, rotation(0.45f, 0.6f), {-0.9f, 0, -4, 1}),
      // The same panel twice, once seen from its back: both sides light alike.
      place(1, rotation(0.0f, 0.5f), {1.0f, -0.6f, -4, 1}),
      place(3, rotation(0.0f, 0.5f), {1.0f, 0.6f, -4, 1}),
  };
  std::vector<MeshFlags> flags;
  mesh_flags(r, flags);
  // The batch groups the instances into ranges by mesh. Each range holds first and end indices
  // into batch.instances and a transparent flag, and is drawn below with its own pipeline, in the
  // order given.
  const auto batch = build_flat_instance_batch(flags, list);
  EXPECT_TRUE(h.queue.write_buffer(r.instances, 0, std::as_bytes(std::span(batch.instances))).has_value());

  const float c = 1.0f / std::tan(0.5f);
  const float n = 0.1f, f = 1000.0f;
  // Written byte for byte into r.globals, so the field order and sizes decide what the shader
  // reads. cam_right and cam_up stay zero.
  struct {
    Mat4f view_proj;
    Vec4f light_dir, sky, cam_right, cam_up;
  } globals{};
  // Reversed depth: at z = -n the depth is n(f-n)/(f-n)/n = 1, and at z = -f it is 0. The vertical
  // field is 1 radian because c = 1/tan(0.5).
  globals.view_proj = {{{c * kH / kW, 0, 0, 0}, {0, c, 0, 0}, {0, 0, n / (f - n), -1}, {0, 0, f * n / (f - n), 0}}};
  globals.light_dir = {-0.5f, -0.7f, -0.6f, 0.0f};
  globals.sky = {0.03f, 0.04f, 0.075f, 0.0f};
  EXPECT_TRUE(h.queue.write_buffer(r.globals, 0, std::as_bytes(std::span(&globals, 1))).has_value());

  // The picture is drawn into half floats and turned to 8-bit only at readback, for the golden
  // comparison.
  auto target = make_texture(TextureFormat::Rgba16Float, kW, kH, TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
  TextureDescriptor dd;
  dd.label = "depth";
  dd.size = {kW, kH, 1};
  dd.sample_count = samples;
  dd.format = TextureFormat::Depth32Float;
  dd.usage = TextureUsage::kRenderAttachment;
  auto depth = h.device.create_texture(dd);
  EXPECT_TRUE(depth.has_value());
  RenderPassColorAttachment colour{*target.create_view(), {}, LoadOp::Clear, StoreOp::Store, {0.03, 0.04, 0.075, 1}};
  // With multisampling, drawing goes to a multisampled texture that resolves into target. md
  // copies dd, so size and sample count match the depth texture.
  if (samples > 1) {
    TextureDescriptor md = dd;
    md.label = "msaa colour";
    md.format = TextureFormat::Rgba16Float;
    auto msaa = h.device.create_texture(md);
    EXPECT_TRUE(msaa.has_value());
    colour.resolve_target = colour.view;
    colour.view = *msaa->create_view();
  }
  auto enc = h.device.create_command_encoder();
  RenderPassDescriptor rp;
  rp.color_attachments.push_back(colour);
  // Depth clears to 0, which is the far plane under the reversed projection above.
  rp.depth_stencil_attachment = RenderPassDepthStencilAttachment{*depth->create_view(), LoadOp::Clear, StoreOp::Store, 0.0f};
  auto pass = enc.begin_render_pass(rp);
  pass.set_bind_group(0, r.globals_group);
  // Instance data goes in vertex slot 1 for the whole pass, and each mesh's vertices go in slot 0.
  pass.set_vertex_buffer(1, r.instances);
  for (const auto& range : batch.ranges) {
    const GpuMesh& m = r.meshes[range.mesh];
    pass.set_pipeline(range.transparent ? r.scene_transparent : r.scene_opaque);
    pass.set_vertex_buffer(0, m.vertices);
    if (m.indices) {
      pass.set_index_buffer(*m.indices, m.index_format);
      // The instance count is end - first, and first is passed as the first instance, so each
      // range reads its own slice of the written batch.
      pass.draw_indexed(m.element_count, range.end - range.first, 0, 0, range.first);
    } else {
      pass.draw(m.element_count, range.end - range.first, 0, range.first);
    }
  }
  pass.end();
  h.queue.submit(enc.finish());
  return half_to_8bit(read_texels(target), kW, kH);
}

TEST(RendererDraw, FlatSceneWithoutMsaaMatchesGolden) {
  EXPECT_TRUE(matches_golden("flat_scene_msaa1", draw_flat_scene(1)));
}

TEST(RendererDraw, FlatSceneWithMsaaMatchesGolden) {
  EXPECT_TRUE(matches_golden("flat_scene_msaa4", draw_flat_scene(4)));
}

}  // namespace
}  // namespace renderer_test
}  // namespace hv::client::test

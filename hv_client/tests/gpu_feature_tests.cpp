// The GPU layer's features one by one on the headless device, checked at exact probe pixels.
#include "gpu_fixture.hpp"
#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/mesh/pack_texture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>

namespace hv::client::test {
namespace gpu_feature_tests {
namespace {

using namespace hv::gpu;

// A triangle over the whole target at depth Z (a define, 0.5 unless given).
const char* kFullscreen = R"(
#ifndef Z
#define Z 0.5
#endif
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
  gl_Position = vec4(p, Z, 1.0);
}
)";

// Everything build() needs for one render pipeline. The constructor takes the usual fields in
// order, so a test can pass them as one braced list. vertex_defines and buffers have no
// constructor parameter and are set on a named spec afterwards, as the instancing case does.
struct PipelineSpec {
  PipelineSpec(std::string fragment_body, std::vector<ColorTargetState> color_targets,
               std::vector<BindGroupLayout> bind_groups = {}, std::optional<DepthStencilState> depth_state = {},
               uint32_t sample_count = 1, std::string vertex_body = kFullscreen)
      : fragment(std::move(fragment_body)),
        targets(std::move(color_targets)),
        groups(std::move(bind_groups)),
        depth(depth_state),
        samples(sample_count),
        vertex(std::move(vertex_body)) {}
  // An empty string makes build() leave the fragment stage unset. Otherwise compose_shader adds
  // the shared helpers before compiling.
  std::string fragment;  // body, composed with the helpers
  std::vector<ColorTargetState> targets;
  std::vector<BindGroupLayout> groups;
  std::optional<DepthStencilState> depth;
  uint32_t samples = 1;
  std::string vertex = kFullscreen;
  // Passed only to the vertex shader's compose_shader call. A define here, such as Z for
  // kFullscreen, changes the vertex stage alone.
  std::vector<std::string_view> vertex_defines;
  // Empty for kFullscreen, which builds its positions from gl_VertexID and reads no vertex
  // attributes.
  std::vector<VertexBufferLayout> buffers;
};

// Composes each stage through compose_shader and copies the spec into the descriptor. A creation
// failure is a non-fatal EXPECT carrying the driver's message, and the function then returns a
// default RenderPipeline so the rest of the test still runs.
RenderPipeline build(const PipelineSpec& s) {
  auto& dev = headless().device;
  RenderPipelineDescriptor pd;
  pd.layout = dev.create_pipeline_layout(s.groups);
  pd.vertex = make_shader(ShaderStage::kVertex, compose_shader(s.vertex, s.vertex_defines));
  if (!s.fragment.empty()) pd.fragment = make_shader(ShaderStage::kFragment, compose_shader(s.fragment));
  pd.targets = s.targets;
  pd.depth_stencil = s.depth;
  pd.sample_count = s.samples;
  pd.buffers = s.buffers;
  auto p = dev.create_render_pipeline(pd);
  // p.error() is read only when creation failed; on success an empty string is streamed.
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
  return p ? *p : RenderPipeline();
}

// Creates a bind group layout and reports any creation error with the device's message.
BindGroupLayout layout_of(std::vector<BindGroupLayoutEntry> entries) {
  auto l = headless().device.create_bind_group_layout(entries);
  EXPECT_TRUE(l.has_value()) << (l ? "" : l.error());
  return *l;
}

// Same pattern as layout_of, for a bind group made against a given layout.
BindGroup group_of(const BindGroupLayout& layout, std::vector<BindGroupEntry> entries) {
  auto g = headless().device.create_bind_group(layout, entries);
  EXPECT_TRUE(g.has_value()) << (g ? "" : g.error());
  return *g;
}

// Each entry helper fills its binding number and exactly one resource field of BindGroupEntry.
BindGroupEntry texture_entry(uint32_t binding, TextureView view) {
  BindGroupEntry e;
  e.binding = binding;
  e.texture_view = std::move(view);
  return e;
}
BindGroupEntry sampler_entry(uint32_t binding, Sampler s) {
  BindGroupEntry e;
  e.binding = binding;
  e.sampler = std::move(s);
  return e;
}
// size is passed through unchanged. The uniform tests pass 16, so the binding covers exactly one
// vec4 of the buffer.
BindGroupEntry buffer_entry(uint32_t binding, Buffer b, uint64_t size = 0) {
  BindGroupEntry e;
  e.binding = binding;
  e.buffer = std::move(b);
  e.size = size;
  return e;
}

// Views the whole texture with no resolve target, clears to `clear` (all zero unless given) and
// stores, so a later read-back sees what the pass drew.
RenderPassColorAttachment color(const Texture& t, Color clear = {}, LoadOp load = LoadOp::Clear) {
  return {*t.create_view(), {}, load, StoreOp::Store, clear};
}

// Render targets must also be copy sources, because every result is read back by a copy. Sampled
// textures need copy-destination usage for write_texture and copy_buffer_to_texture uploads.
constexpr uint32_t kRender = TextureUsage::kRenderAttachment | TextureUsage::kCopySrc;
constexpr uint32_t kSampled = TextureUsage::kTextureBinding | TextureUsage::kCopyDst | TextureUsage::kCopySrc;

// The triangle's edge runs through the centre of every diagonal pixel. With 4 samples, each
// diagonal pixel resolves to a value strictly between the cleared 0 and the drawn 1.
TEST(GpuFeatures, Msaa4ResolvesADiagonalEdgeToPartialCoverage) {
  auto& h = headless();
  auto pipeline = build({"layout(location = 0) out vec4 frag;\nvoid main() { frag = vec4(1.0); }\n",
                         {{TextureFormat::Rgba8Unorm, std::nullopt, ColorWrite::kAll}},
                         {},
                         std::nullopt,
                         4,
                         // Lower-left half: the edge runs from the top-left corner to the bottom-right.
                         "void main() {\n  vec2 p[3] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1));\n"
                         "  gl_Position = vec4(p[gl_VertexID], 0.5, 1.0);\n}\n"});
  TextureDescriptor md;
  md.size = {8, 8, 1};
  md.format = TextureFormat::Rgba8Unorm;
  md.sample_count = 4;
  // Only a render attachment: its samples are never read directly, only resolved into `resolved`.
  md.usage = TextureUsage::kRenderAttachment;
  auto msaa = h.device.create_texture(md);
  ASSERT_TRUE(msaa.has_value()) << msaa.error();
  auto resolved = make_texture(TextureFormat::Rgba8Unorm, 8, 8, kRender);
  auto enc = h.device.create_command_encoder();
  RenderPassDescriptor rp;
  // The multisampled view is the attachment and `resolved` is its resolve target. The samples
  // themselves are discarded, so only the averaged single-sample result survives the pass.
  rp.color_attachments.push_back({*msaa->create_view(), *resolved.create_view(), LoadOp::Clear, StoreOp::Discard, {}});
  auto pass = enc.begin_render_pass(rp);
  pass.set_pipeline(pipeline);
  pass.draw(3);
  pass.end();
  h.queue.submit(enc.finish());
  // Four floats per pixel, rows from the top. Red of pixel (x, y) is at index (y * 8 + x) * 4.
  const auto px = read_floats(resolved);
  auto red = [&](int x, int y) { return px[(y * 8 + x) * 4]; };
  // (0, 7) is the bottom-left corner, fully inside the triangle. (7, 0) is the top-right corner,
  // left at the cleared 0.
  EXPECT_EQ(red(0, 7), 1.0f);
  EXPECT_EQ(red(7, 0), 0.0f);
  for (int i = 0; i < 8; ++i) {
    // The edge halves the pixels of the diagonal: some samples are in and some out.
    EXPECT_GT(red(i, i), 0.0f) << i;
    EXPECT_LT(red(i, i), 1.0f) << i;
  }
}

// A read-only depth attachment still tests the draws that do not sample it; a draw that samples it
// in the same pass sees the stored depth and is not tested.
TEST(GpuFeatures, ReadOnlyDepthIsSampledAndTestedInOnePass) {
  auto& h = headless();
  TextureDescriptor dd;
  dd.size = {4, 4, 1};
  dd.format = TextureFormat::Depth32Float;
  dd.usage = TextureUsage::kRenderAttachment | TextureUsage::kTextureBinding;
  auto depth = h.device.create_texture(dd);
  ASSERT_TRUE(depth.has_value()) << depth.error();
  // R32Float, so the sampled depth lands in the target as an exact float.
  auto target = make_texture(TextureFormat::R32Float, 4, 4, kRender);
  auto enc = h.device.create_command_encoder();
  RenderPassDescriptor fill;
  // This first pass only clears depth to 0.25 and stores it. It must come before the second pass,
  // which loads 0.25 instead of clearing.
  fill.depth_stencil_attachment = RenderPassDepthStencilAttachment{*depth->create_view(), LoadOp::Clear,
                                                                   StoreOp::Store, 0.25f, false};
  enc.begin_render_pass(fill).end();

  // Writes are off (the second field), as a read-only depth attachment calls for, and the test is
  // Less against the stored value.
  const DepthStencilState tested{TextureFormat::Depth32Float, false, CompareFunction::Less, {}};
  auto plain = build({"layout(location = 0) out vec4 frag;\nvoid main() { frag = vec4(1.0); }\n",
                      {{TextureFormat::R32Float, std::nullopt, ColorWrite::kAll}},
                      {},
                      tested});
  auto layout = layout_of({{0, ShaderStage::kFragment, BindingType::Texture, false, std::nullopt}});
  // Copies the stored depth under each fragment into its colour output via texelFetch at the
  // fragment's own pixel.
  auto sampling = build({"layout(binding = 0) uniform sampler2D depth;\nlayout(location = 0) out vec4 frag;\n"
                         "void main() { frag = vec4(texelFetch(depth, ivec2(gl_FragCoord.xy), 0).r); }\n",
                         {{TextureFormat::R32Float, std::nullopt, ColorWrite::kAll}},
                         {layout},
                         tested});
  // The same depth texture that is attached read-only below is bound here as a sampled texture in
  // the same pass.
  auto group = group_of(layout, {texture_entry(0, *depth->create_view())});
  RenderPassDescriptor rp;
  // The clear of -1 differs from both the stored depth 0.25 and the plain draw's 1.0, so each
  // pixel shows which draw, if any, reached it.
  rp.color_attachments.push_back(color(target, {-1, 0, 0, 0}));
  rp.depth_stencil_attachment =
      RenderPassDepthStencilAttachment{*depth->create_view(), LoadOp::Load, StoreOp::Store, 1.0f, true};
  auto pass = enc.begin_render_pass(rp);
  pass.set_pipeline(plain);
  pass.draw(3);  // at depth 0.5 behind the stored 0.25: fails the test everywhere
  pass.set_pipeline(sampling);
  pass.set_bind_group(0, group);
  // Limits the sampling draw to columns 0 and 1, leaving columns 2 and 3 as a control.
  pass.set_scissor_rect(0, 0, 2, 4);
  pass.draw(3);
  pass.end();
  h.queue.submit(enc.finish());
  const auto px = read_floats(target);
  for (int y = 0; y < 4; ++y) {
    // Columns 0 and 1 must hold the sampled 0.25 and columns 2 and 3 the clear value -1. No pixel
    // may hold the plain draw's 1.0.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px[y * 4 + x], x < 2 ? 0.25f : -1.0f) << x << "," << y;
  }
}

TEST(GpuFeatures, CubeViewOverSixLayersIsSampledByDirection) {
  auto& h = headless();
  TextureDescriptor td;
  // Six array layers of one texel each, one per cube face.
  td.size = {1, 1, 6};
  td.format = TextureFormat::Rgba8Unorm;
  td.usage = kSampled;
  auto faces = h.device.create_texture(td);
  ASSERT_TRUE(faces.has_value());
  std::vector<uint8_t> texels;
  // Face f gets red f * 40 + 10 (10, 50, 90, 130, 170, 210), six distinct values that all fit in a
  // byte.
  for (uint8_t f = 0; f < 6; ++f) texels.insert(texels.end(), {static_cast<uint8_t>(f * 40 + 10), 0, 0, 255});
  // 4 bytes per row and 1 row per image: one RGBA texel per layer, written to all six layers at
  // once.
  ASSERT_TRUE(h.queue.write_texture({*faces, 0, {}}, as_bytes_of(texels), {0, 4, 1}, {1, 1, 6}));
  TextureViewDescriptor cube;
  cube.dimension = TextureViewDimension::Cube;
  auto view = faces->create_view(cube);
  ASSERT_TRUE(view.has_value()) << view.error();
  auto layout = layout_of({{0, ShaderStage::kFragment, BindingType::Texture, false, 1u},
                           {1, ShaderStage::kFragment, BindingType::Sampler, false, std::nullopt}});
  auto group = group_of(layout, {texture_entry(0, *view), sampler_entry(1, h.device.create_sampler({}))});
  // Fragment x picks one direction. Its dominant component chooses the face, and the small other
  // components keep it away from face edges. For example, x = 3 gives (0.2, -1, 0.1), which
  // selects -Y.
  auto pipeline = build({"layout(binding = 0) uniform samplerCube cube;\nlayout(location = 0) out vec4 frag;\n"
                         "const vec3 dirs[6] = vec3[](vec3(1, 0.1, 0.2), vec3(-1, 0.2, 0.1), vec3(0.1, 1, 0.2),\n"
                         "  vec3(0.2, -1, 0.1), vec3(0.1, 0.2, 1), vec3(0.2, 0.1, -1));\n"
                         "void main() { frag = texture(cube, dirs[int(gl_FragCoord.x)]); }\n",
                         {{TextureFormat::Rgba8Unorm, std::nullopt, ColorWrite::kAll}},
                         {layout}});
  // One pixel per face: pixel f should read layer f's red.
  auto target = make_texture(TextureFormat::Rgba8Unorm, 6, 1, kRender);
  auto enc = h.device.create_command_encoder();
  RenderPassDescriptor rp;
  rp.color_attachments.push_back(color(target));
  auto pass = enc.begin_render_pass(rp);
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.draw(3);
  pass.end();
  h.queue.submit(enc.finish());
  const auto img = read_back_texture(h.device, h.queue, target, 6, 1);
  // +X, -X, +Y, -Y, +Z, -Z are layers 0 to 5.
  for (int f = 0; f < 6; ++f) EXPECT_EQ(img.rgba[f * 4], f * 40 + 10) << "face " << f;
}

TEST(GpuFeatures, ThreeDimensionalTextureSamplesExactlyAtTexelCentres) {
  auto& h = headless();
  TextureDescriptor td;
  // Eight texels, laid out x fastest, then y, then z.
  td.size = {2, 2, 2};
  td.dimension = TextureDimension::D3;
  td.format = TextureFormat::Rgba8Unorm;
  td.usage = kSampled;
  auto volume = h.device.create_texture(td);
  ASSERT_TRUE(volume.has_value()) << volume.error();
  std::vector<uint8_t> texels;
  // Texel i gets red i * 30 + 5 (5 up to 215).
  for (uint8_t i = 0; i < 8; ++i) texels.insert(texels.end(), {static_cast<uint8_t>(i * 30 + 5), 0, 0, 255});
  // 8 bytes per row (two RGBA texels) and 2 rows per slice.
  ASSERT_TRUE(h.queue.write_texture({*volume, 0, {}}, as_bytes_of(texels), {0, 8, 2}, {2, 2, 2}));
  SamplerDescriptor linear;
  // Linear filtering is deliberate. At an exact texel centre, each weight falls entirely on one
  // texel, so any sampling offset would show up as a blended value.
  linear.mag_filter = linear.min_filter = FilterMode::Linear;
  auto layout = layout_of({{0, ShaderStage::kFragment, BindingType::Texture, false, 1u},
                           {1, ShaderStage::kFragment, BindingType::Sampler, false, std::nullopt}});
  auto group = group_of(layout, {texture_entry(0, *volume->create_view()), sampler_entry(1, h.device.create_sampler(linear))});
  // Pixel i splits into bits (x, y, z), and (bit + 0.5) / 2 gives 0.25 or 0.75, the two centres on
  // each axis. For i = 5, that is (1, 0, 1), coordinates (0.75, 0.25, 0.75), texel 5 and red 155.
  auto pipeline = build({"layout(binding = 0) uniform sampler3D volume;\nlayout(location = 0) out vec4 frag;\n"
                         "void main() {\n  int i = int(gl_FragCoord.x);\n"
                         "  vec3 c = (vec3(i & 1, (i >> 1) & 1, (i >> 2) & 1) + 0.5) / 2.0;\n"
                         "  frag = texture(volume, c);\n}\n",
                         {{TextureFormat::Rgba8Unorm, std::nullopt, ColorWrite::kAll}},
                         {layout}});
  auto target = make_texture(TextureFormat::Rgba8Unorm, 8, 1, kRender);
  auto enc = h.device.create_command_encoder();
  RenderPassDescriptor rp;
  rp.color_attachments.push_back(color(target));
  auto pass = enc.begin_render_pass(rp);
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.draw(3);
  pass.end();
  h.queue.submit(enc.finish());
  const auto img = read_back_texture(h.device, h.queue, target, 8, 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(img.rgba[i * 4], i * 30 + 5) << i;
}

// Each level drawn from the level above through single-level views of one texture.
TEST(GpuFeatures, MipChainRendersLevelByLevelFromTheLevelAbove) {
  auto& h = headless();
  TextureDescriptor td;
  td.size = {8, 8, 1};
  // Levels of 8, 4, 2 and 1 texels a side.
  td.mip_level_count = 4;
  td.format = TextureFormat::Rgba8Unorm;
  td.usage = kSampled | TextureUsage::kRenderAttachment;
  auto tex = h.device.create_texture(td);
  ASSERT_TRUE(tex.has_value());
  std::vector<uint8_t> level0;
  for (int y = 0; y < 8; ++y) {
    // Red rises by 32 per column (0 up to 224) and is the same on every row, so each level's
    // expected values depend only on x.
    for (int x = 0; x < 8; ++x) level0.insert(level0.end(), {static_cast<uint8_t>(x * 32), 0, 0, 255});
  }
  ASSERT_TRUE(h.queue.write_texture({*tex, 0, {}}, as_bytes_of(level0), {0, 32, 8}, {8, 8, 1}));
  SamplerDescriptor linear;
  linear.mag_filter = linear.min_filter = FilterMode::Linear;
  auto sampler = h.device.create_sampler(linear);
  auto layout = layout_of({{0, ShaderStage::kFragment, BindingType::Texture, false, 1u},
                           {1, ShaderStage::kFragment, BindingType::Sampler, false, std::nullopt}});
  // textureSize of the bound source view is the level above, so halving it gives this level's
  // size. Each destination pixel centre then samples midway between two source texels, and linear
  // filtering averages them. For level 1, x = 0: uv 0.5 / 4 = 0.125, source position 1.0, the mean
  // of 0 and 32, which is 16.
  auto pipeline = build({"layout(binding = 0) uniform sampler2D above;\nlayout(location = 0) out vec4 frag;\n"
                         "void main() { frag = texture(above, gl_FragCoord.xy / vec2(textureSize(above, 0) / 2)); }\n",
                         {{TextureFormat::Rgba8Unorm, std::nullopt, ColorWrite::kAll}},
                         {layout}});
  auto enc = h.device.create_command_encoder();
  // All passes share one encoder. They must run in this order because each pass reads the level
  // the previous pass wrote.
  for (uint32_t level = 1; level < 4; ++level) {
    TextureViewDescriptor src, dst;
    // Single-level views let one texture be sampled at level - 1 and rendered at level within the
    // same pass without the two overlapping.
    src.base_mip_level = level - 1;
    src.mip_level_count = 1;
    dst.base_mip_level = level;
    dst.mip_level_count = 1;
    auto group = group_of(layout, {texture_entry(0, *tex->create_view(src)), sampler_entry(1, sampler)});
    RenderPassDescriptor rp;
    rp.color_attachments.push_back({*tex->create_view(dst), {}, LoadOp::Clear, StoreOp::Store, {}});
    auto pass = enc.begin_render_pass(rp);
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3);
    pass.end();
  }
  h.queue.submit(enc.finish());
  // Each value is the mean of a neighbouring pair from the level above. Level 2: (16 + 80) / 2 =
  // 48 and (144 + 208) / 2 = 176. Level 3: (48 + 176) / 2 = 112.
  const std::vector<std::vector<float>> expected = {{16, 80, 144, 208}, {48, 176}, {112}};
  for (uint32_t level = 1; level < 4; ++level) {
    const auto px = read_floats(*tex, level);
    const auto& want = expected[level - 1];
    for (size_t x = 0; x < want.size(); ++x) {
      // Each level is stored as 8-bit, so rounding can add up over the chain. A tolerance of one
      // step per value covers it.
      EXPECT_NEAR(px[x * 4] * 255.0f, want[x], 1.0f) << "level " << level << " x " << x;
    }
  }
}

TEST(GpuFeatures, OnePassWritesHalfFloatAndFloatTargets) {
  auto& h = headless();
  // Output locations 0 and 1 go to the first and second colour target, in the order given.
  auto pipeline = build({"layout(location = 0) out vec4 a;\nlayout(location = 1) out float b;\n"
                         "void main() { a = vec4(0.25, 0.5, 1.0, 2.0); b = 3.75; }\n",
                         {{TextureFormat::Rgba16Float, std::nullopt, ColorWrite::kAll},
                          {TextureFormat::R32Float, std::nullopt, ColorWrite::kAll}}});
  auto a = make_texture(TextureFormat::Rgba16Float, 4, 4, kRender);
  auto b = make_texture(TextureFormat::R32Float, 4, 4, kRender);
  auto enc = h.device.create_command_encoder();
  RenderPassDescriptor rp;
  rp.color_attachments = {color(a), color(b)};
  auto pass = enc.begin_render_pass(rp);
  pass.set_pipeline(pipeline);
  pass.draw(3);
  pass.end();
  h.queue.submit(enc.finish());
  const auto pa = read_floats(a);
  const auto pb = read_floats(b);
  // All four values are exact in half float, and 2.0 would clamp in a unorm target. An exact match
  // therefore shows float storage with no clamping.
  EXPECT_EQ((std::vector<float>(pa.begin(), pa.begin() + 4)), (std::vector<float>{0.25f, 0.5f, 1.0f, 2.0f}));
  // Index 15 is the last pixel of the 4x4 single-channel target, so the whole target was covered.
  EXPECT_EQ(pb[15], 3.75f);
}

// A compute pass fills a storage buffer through the shared helpers; the next render pass reads it
// in a fragment shader, and a copy brings it back.
TEST(GpuFeatures, ComputeStorageIsSeenByTheNextPassAndHelpersKeepTheirMeaning) {
  auto& h = headless();
  auto& dev = h.device;
  auto storage = dev.create_buffer({"storage", 256, BufferUsage::kStorage | BufferUsage::kCopySrc, false});
  ASSERT_TRUE(storage.has_value());
  // Visible to both compute and fragment stages, so one layout and one group serve both pipelines.
  auto layout = layout_of({{0, ShaderStage::kCompute | ShaderStage::kFragment, BindingType::StorageBuffer, false,
                            std::nullopt}});
  auto group = group_of(layout, {buffer_entry(0, *storage)});
  const std::array<BindGroupLayout, 1> layouts = {layout};
  // The wgsl_* functions come from the helpers that compose_shader prepends. The expected values
  // below pin down each one's rounding and sign rules.
  auto cs = make_shader(ShaderStage::kCompute,
                        compose_shader("layout(local_size_x = 1) in;\n"
                                       "layout(binding = 0, std430) buffer Out { float v[]; };\n"
                                       "void main() {\n"
                                       "  v[0] = wgsl_smoothstep(1.0, 0.0, 0.25);\n"
                                       "  v[1] = wgsl_rem(-5.5, 2.0);\n"
                                       "  v[2] = wgsl_round(2.5);\n"
                                       "  v[3] = wgsl_round(3.5);\n"
                                       "  v[4] = wgsl_round(-2.5);\n"
                                       "  v[5] = wgsl_atan2(1.0, -1.0);\n"
                                       "  v[6] = float(wgsl_irem(-7, 3));\n"
                                       "  v[7] = 0.625;\n"
                                       "}\n"));
  auto compute = dev.create_compute_pipeline({"fill", dev.create_pipeline_layout(layouts), cs});
  ASSERT_TRUE(compute.has_value()) << compute.error();
  auto reader = build({"layout(binding = 0, std430) buffer Out { float v[]; };\nlayout(location = 0) out float frag;\n"
                       "void main() { frag = v[7]; }\n",
                       {{TextureFormat::R32Float, std::nullopt, ColorWrite::kAll}},
                       {layout}});
  auto target = make_texture(TextureFormat::R32Float, 2, 2, kRender);
  // 32 bytes: the eight floats the compute shader writes.
  auto back = dev.create_buffer({"back", 32, BufferUsage::kMapRead | BufferUsage::kCopyDst, false});
  auto enc = dev.create_command_encoder();
  auto cp = enc.begin_compute_pass();
  cp.set_pipeline(*compute);
  cp.set_bind_group(0, group);
  // One workgroup of size 1 is one invocation, which writes all eight values.
  cp.dispatch_workgroups(1);
  cp.end();
  // Encoded after the compute pass in the same encoder, so the fragment shader must see the
  // compute writes.
  RenderPassDescriptor rp;
  rp.color_attachments.push_back(color(target));
  auto pass = enc.begin_render_pass(rp);
  pass.set_pipeline(reader);
  pass.set_bind_group(0, group);
  pass.draw(3);
  pass.end();
  // Copied after both passes, because a mappable buffer can't also be a storage binding.
  enc.copy_buffer_to_buffer(*storage, 0, *back, 0, 32);
  h.queue.submit(enc.finish());
  // Index 3 is the last pixel of the 2x2 single-channel target.
  EXPECT_EQ(read_floats(target)[3], 0.625f);
  bool mapped = false;
  back->map_async(MapMode::Read, 0, 32, [&](MapStatus s) { mapped = s == MapStatus::Success; });
  // poll(true) waits for the queue, so the map callback has run before `mapped` is checked.
  ASSERT_TRUE(dev.poll(true));
  ASSERT_TRUE(mapped);
  std::array<float, 8> v;
  std::memcpy(v.data(), back->get_mapped_range(0, 32).data(), 32);
  back->unmap();
  // Here t = clamp((0.25 - 1) / (0 - 1)) = 0.75, and 0.75 * 0.75 * (3 - 1.5) = 0.84375.
  EXPECT_FLOAT_EQ(v[0], 0.84375f);  // reversed edges mirror the curve
  // -5.5 - 2 * trunc(-2.75) = -5.5 + 4 = -1.5.
  EXPECT_EQ(v[1], -1.5f);           // the sign of x, not of y
  // Ties round to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  EXPECT_EQ(v[2], 2.0f);
  EXPECT_EQ(v[3], 4.0f);
  EXPECT_EQ(v[4], -2.0f);
  // (x = -1, y = 1) lies in the second quadrant, so the angle is 3π/4 rather than -π/4.
  EXPECT_NEAR(v[5], 3.0f * std::acos(-1.0f) / 4.0f, 1e-6);
  // Integer remainder truncates toward zero: -7 = 3 * (-2) - 1.
  EXPECT_EQ(v[6], -1.0f);
}

TEST(GpuFeatures, DynamicOffsetsSelectUniformSlots) {
  auto& h = headless();
  // 256 slots of 64 floats, so each slot is 256 bytes. Slot s holds s in its first float.
  std::vector<float> slots(256 * 64, 0.0f);
  for (int s = 0; s < 256; ++s) slots[static_cast<size_t>(s) * 64] = static_cast<float>(s);
  auto ub = make_buffer(BufferUsage::kUniform, as_bytes_of(slots));
  // The true marks this binding as taking a dynamic offset, which set_bind_group supplies per
  // draw.
  auto layout = layout_of({{0, ShaderStage::kFragment, BindingType::UniformBuffer, true, std::nullopt}});
  // A 16-byte window, one vec4, that the dynamic offset moves from slot to slot.
  auto group = group_of(layout, {buffer_entry(0, ub, 16)});
  auto pipeline = build({"layout(binding = 0, std140) uniform Slot { vec4 value; };\n"
                         "layout(location = 0) out float frag;\nvoid main() { frag = value.x; }\n",
                         {{TextureFormat::R32Float, std::nullopt, ColorWrite::kAll}},
                         {layout}});
  auto target = make_texture(TextureFormat::R32Float, 3, 1, kRender);
  auto enc = h.device.create_command_encoder();
  RenderPassDescriptor rp;
  rp.color_attachments.push_back(color(target));
  auto pass = enc.begin_render_pass(rp);
  pass.set_pipeline(pipeline);
  const std::array<uint32_t, 3> picks = {7, 100, 255};
  for (uint32_t i = 0; i < 3; ++i) {
    // Slot s starts at byte s * 256. For slot 100, that is 25600 bytes, float 6400, which holds
    // 100. Offsets are multiples of 256.
    const std::array<uint32_t, 1> offset = {picks[i] * 256};
    pass.set_bind_group(0, group, offset);
    // Each draw is scissored to pixel i, so pixel i shows only the slot picked for it.
    pass.set_scissor_rect(i, 0, 1, 1);
    pass.draw(3);
  }
  pass.end();
  h.queue.submit(enc.finish());
  EXPECT_EQ(read_floats(target), (std::vector<float>{7, 100, 255}));
}

TEST(GpuFeatures, BlendModesWriteMasksAndFirstInstance) {
  auto& h = headless();
  struct Case {
    const char* name;
    std::optional<BlendState> blend;
    uint32_t mask;
    std::array<float, 4> src;
    std::array<float, 4> want;  // over a clear of (0, 0, 1, 1)
  };
  // add_one gives src + dst. keep_dst gives 0 * src + 1 * dst, leaving the destination unchanged.
  const BlendComponent add_one{BlendOperation::Add, BlendFactor::One, BlendFactor::One};
  const BlendComponent keep_dst{BlendOperation::Add, BlendFactor::Zero, BlendFactor::One};
  // Traces over the clear (0, 0, 1, 1). Straight: rgb = 1 * 0.5 + 0, 0, 0 + 1 * 0.5, and alpha 0.5
  // + 0.5 = 1. Premultiplied: rgb = (0.5, 0, 0) + 0.5 * (0, 0, 1). Additive: component sums, with
  // alpha 2. Multiply: src * dst = (0, 0, 0.5), with alpha kept at 1. Rgb only: no blend and alpha
  // masked, so the clear's alpha 1 stays.
  const Case cases[] = {
      {"straight", BlendState::alpha_blending(), ColorWrite::kAll, {1, 0, 0, 0.5f}, {0.5f, 0, 0.5f, 1}},
      {"premultiplied", BlendState::premultiplied(), ColorWrite::kAll, {0.5f, 0, 0, 0.5f}, {0.5f, 0, 0.5f, 1}},
      {"additive", BlendState{add_one, add_one}, ColorWrite::kAll, {0.25f, 0.25f, 0, 1}, {0.25f, 0.25f, 1, 2}},
      {"multiply", BlendState{{BlendOperation::Add, BlendFactor::Dst, BlendFactor::Zero}, keep_dst},
       ColorWrite::kAll, {0.5f, 0.5f, 0.5f, 0.25f}, {0, 0, 0.5f, 1}},
      {"rgb only", std::nullopt, ColorWrite::kRed | ColorWrite::kGreen | ColorWrite::kBlue, {0.25f, 0.5f, 0.75f, 0},
       {0.25f, 0.5f, 0.75f, 1}},
  };
  auto layout = layout_of({{0, ShaderStage::kFragment, BindingType::UniformBuffer, false, std::nullopt}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> src(c.src.begin(), c.src.end());
    // Padded to 64 floats (256 bytes). Only the first 16 bytes are bound as the vec4.
    src.resize(64);
    auto group = group_of(layout, {buffer_entry(0, make_buffer(BufferUsage::kUniform, as_bytes_of(src)), 16)});
    auto pipeline = build({"layout(binding = 0, std140) uniform Src { vec4 src; };\n"
                           "layout(location = 0) out vec4 frag;\nvoid main() { frag = src; }\n",
                           {{TextureFormat::Rgba16Float, c.blend, c.mask}},
                           {layout}});
    // Half float, so additive alpha 2 is stored rather than clamped to 1.
    auto target = make_texture(TextureFormat::Rgba16Float, 2, 2, kRender);
    auto enc = h.device.create_command_encoder();
    RenderPassDescriptor rp;
    rp.color_attachments.push_back(color(target, {0, 0, 1, 1}));
    auto pass = enc.begin_render_pass(rp);
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3);
    pass.end();
    h.queue.submit(enc.finish());
    const auto px = read_floats(target);
    EXPECT_EQ((std::array<float, 4>{px[0], px[1], px[2], px[3]}), c.want);
  }

  // Instances 5 and 6 of a per-instance column offset light columns 5 and 6 only.
  std::vector<float> columns;
  // Instance i reads columns[i] = i, the left edge of the quad it draws.
  for (int i = 0; i < 8; ++i) columns.push_back(static_cast<float>(i));
  auto instance_buffer = make_buffer(BufferUsage::kVertex, as_bytes_of(columns));
  PipelineSpec spec{"layout(location = 0) out vec4 frag;\nvoid main() { frag = vec4(1.0); }\n",
                    {{TextureFormat::Rgba8Unorm, std::nullopt, ColorWrite::kAll}}};
  // Six vertices form a quad one unit wide in a 0 to 8 space. Dividing by 4 and subtracting 1 maps
  // that space onto clip x. Column 5 spans clip 0.25 to 0.5, which is pixel 5 of the 8.
  spec.vertex =
      "layout(location = 0) in float column;\nvoid main() {\n"
      "  vec2 p[6] = vec2[](vec2(0, -1), vec2(1, -1), vec2(0, 1), vec2(1, -1), vec2(1, 1), vec2(0, 1));\n"
      "  vec2 q = p[gl_VertexID];\n"
      "  gl_Position = vec4((column + q.x) / 4.0 - 1.0, q.y, 0.5, 1.0);\n}\n";
  // 4-byte stride, advanced once per instance. It feeds location 0 as one float at offset 0.
  spec.buffers = {{4, VertexStepMode::Instance, {{VertexFormat::Float32, 0, 0}}}};
  auto instanced = build(spec);
  auto strip = make_texture(TextureFormat::Rgba8Unorm, 8, 1, kRender);
  auto enc = h.device.create_command_encoder();
  RenderPassDescriptor rp;
  rp.color_attachments.push_back(color(strip));
  auto pass = enc.begin_render_pass(rp);
  pass.set_pipeline(instanced);
  pass.set_vertex_buffer(0, instance_buffer);
  // 6 vertices, 2 instances, first vertex 0, first instance 5. The instance attribute therefore
  // reads columns[5] and columns[6], not columns[0] and columns[1].
  pass.draw(6, 2, 0, 5);
  pass.end();
  h.queue.submit(enc.finish());
  const auto img = read_back_texture(h.device, h.queue, strip, 8, 1);
  // Only the two instanced columns are lit, which shows that first_instance offset the
  // per-instance attribute.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(img.rgba[x * 4], x == 5 || x == 6 ? 255 : 0) << x;
}

TEST(GpuFeatures, DepthBiasPullsADrawInFrontOfEqualDepth) {
  auto& h = headless();
  TextureDescriptor dd;
  dd.size = {2, 2, 1};
  dd.format = TextureFormat::Depth32Float;
  dd.usage = TextureUsage::kRenderAttachment;
  auto depth = h.device.create_texture(dd);
  ASSERT_TRUE(depth.has_value());
  // Run once without bias as a control, then with a negative bias.
  for (const int32_t bias : {0, -1000}) {
    SCOPED_TRACE(bias);
    // The draw sits at Z 0.5, equal to the cleared depth, so Less fails unless the constant bias
    // (the first bias field) moves it nearer.
    DepthStencilState ds{TextureFormat::Depth32Float, true, CompareFunction::Less, {bias, 0.0f, 0.0f}};
    auto pipeline = build({"layout(location = 0) out vec4 frag;\nvoid main() { frag = vec4(1.0); }\n",
                           {{TextureFormat::Rgba8Unorm, std::nullopt, ColorWrite::kAll}},
                           {},
                           ds});
    auto target = make_texture(TextureFormat::Rgba8Unorm, 2, 2, kRender);
    auto enc = h.device.create_command_encoder();
    RenderPassDescriptor rp;
    rp.color_attachments.push_back(color(target));
    rp.depth_stencil_attachment =
        RenderPassDepthStencilAttachment{*depth->create_view(), LoadOp::Clear, StoreOp::Store, 0.5f, false};
    auto pass = enc.begin_render_pass(rp);
    pass.set_pipeline(pipeline);
    pass.draw(3);  // at exactly the cleared depth
    pass.end();
    h.queue.submit(enc.finish());
    // Red of pixel 0: 0 where Less failed at equal depth, 255 where the bias pulled the draw in
    // front.
    EXPECT_EQ(read_back_texture(h.device, h.queue, target, 2, 2).rgba[0], bias == 0 ? 0 : 255);
  }
}

// One BC7 mode-6 block of a single colour: endpoint 0 with every index 0 decodes to that endpoint.
std::array<uint8_t, 16> bc7_solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // 128 bits filled least significant first. Bit n is bit n % 8 of byte n / 8.
  std::array<uint8_t, 16> block{};
  size_t bit = 0;
  // Appends the low `count` bits of value, least significant first, at the running bit position.
  auto put = [&](uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++bit) {
      if ((value >> i) & 1) block[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
  };
  // A mode is written as that many zero bits followed by a one. 1 << 6 in 7 bits gives six zeros,
  // then the one.
  put(1u << 6, 7);  // mode 6
  // Mode 6 stores 7-bit endpoints as R0 R1 G0 G1 B0 B1 A0 A1. Both endpoints get the top seven
  // bits of the channel.
  for (uint8_t c : {r, g, b, a}) {
    put(c >> 1, 7);
    put(c >> 1, 7);
  }
  // Each endpoint's p-bit becomes the low bit of all four channels, so a colour round-trips only
  // when its channels share r's low bit. The 63 index bits stay zero, so every texel takes
  // endpoint 0.
  put(r & 1, 1);  // the p-bits: every channel shares the low bit
  put(r & 1, 1);
  return block;
}

TEST(GpuFeatures, BlockCompressedLevelsDownToOneTexelDecodeToTheirColours) {
  auto& h = headless();
  // llvmpipe, which every test machine has, offers both block formats.
  ASSERT_NE(h.device.features() & Feature::kTextureCompressionBc, 0u) << "the adapter has no BC textures";
  // Every BC7 channel here is odd, matching the p-bit rule in bc7_solid, so each decodes exactly.
  const std::array<std::array<uint8_t, 4>, 3> bc7_colours = {{{201, 101, 51, 255}, {11, 221, 131, 255}, {77, 9, 251, 255}}};
  const std::array<std::array<uint8_t, 2>, 3> bc5_colours = {{{200, 40}, {7, 250}, {128, 64}}};
  TextureDescriptor td;
  td.size = {4, 4, 1};
  // Levels of 4x4, 2x2 and 1x1 texels.
  td.mip_level_count = 3;
  td.usage = kSampled;
  td.format = TextureFormat::Bc7RgbaUnorm;
  auto bc7 = h.device.create_texture(td);
  td.format = TextureFormat::Bc5RgUnorm;
  auto bc5 = h.device.create_texture(td);
  ASSERT_TRUE(bc7.has_value() && bc5.has_value());
  for (uint32_t level = 0; level < 3; ++level) {
    const auto& c = bc7_colours[level];
    const auto b7 = bc7_solid(c[0], c[1], c[2], c[3]);
    // Levels of 2x2 and 1x1 still come as one whole 4x4 block.
    ASSERT_TRUE(h.queue.write_texture({*bc7, level, {}}, std::as_bytes(std::span(b7)), {0, 16, 1}, {4, 4, 1}));
    std::array<uint8_t, 16> b5{};
    // Each BC5 channel is 8 bytes: two endpoints, then indices. Equal endpoints make any index
    // decode to that value. Bytes 0 and 1 are red, and bytes 8 and 9 are green.
    b5[0] = b5[1] = bc5_colours[level][0];
    b5[8] = b5[9] = bc5_colours[level][1];
    ASSERT_TRUE(h.queue.write_texture({*bc5, level, {}}, std::as_bytes(std::span(b5)), {0, 16, 1}, {4, 4, 1}));
  }
  auto layout = layout_of({{0, ShaderStage::kFragment, BindingType::Texture, false, std::nullopt},
                           {1, ShaderStage::kFragment, BindingType::Texture, false, std::nullopt}});
  auto group = group_of(layout, {texture_entry(0, *bc7->create_view()), texture_entry(1, *bc5->create_view())});
  // Pixel x fetches texel (0, 0) of mip level x, so the three pixels read the three levels.
  auto pipeline = build({"layout(binding = 0) uniform sampler2D bc7;\nlayout(binding = 1) uniform sampler2D bc5;\n"
                         "layout(location = 0) out vec4 a;\nlayout(location = 1) out vec4 b;\n"
                         "void main() {\n  int level = int(gl_FragCoord.x);\n"
                         "  a = texelFetch(bc7, ivec2(0), level);\n  b = texelFetch(bc5, ivec2(0), level);\n}\n",
                         {{TextureFormat::Rgba8Unorm, std::nullopt, ColorWrite::kAll},
                          {TextureFormat::Rgba8Unorm, std::nullopt, ColorWrite::kAll}},
                         {layout}});
  auto a = make_texture(TextureFormat::Rgba8Unorm, 3, 1, kRender);
  auto b = make_texture(TextureFormat::Rgba8Unorm, 3, 1, kRender);
  auto enc = h.device.create_command_encoder();
  RenderPassDescriptor rp;
  rp.color_attachments = {color(a), color(b)};
  auto pass = enc.begin_render_pass(rp);
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.draw(3);
  pass.end();
  h.queue.submit(enc.finish());
  const auto pa = read_back_texture(h.device, h.queue, a, 3, 1);
  const auto pb = read_back_texture(h.device, h.queue, b, 3, 1);
  for (int level = 0; level < 3; ++level) {
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(pa.rgba[level * 4 + ch], bc7_colours[level][ch], 1) << level << ch;
    // Only red and green are compared for BC5.
    for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(pb.rgba[level * 4 + ch], bc5_colours[level][ch], 1) << level << ch;
  }
}

// Three frames each time a pass and resolve the two stamps; the results are read through maps polled
// without waiting, frame after frame.
TEST(GpuFeatures, TimestampsArriveThroughPolledMapsWithoutWaiting) {
  auto& h = headless();
  auto& dev = h.device;
  ASSERT_NE(dev.features() & Feature::kTimestampQuery, 0u) << "no timestamp queries";
  auto target = make_texture(TextureFormat::Rgba8Unorm, 4, 4, kRender);
  // Frames live in a std::array, so the &f captured by each map callback stays valid while the
  // loop below polls.
  struct Frame {
    QuerySet set;
    Buffer resolve, read;
    bool done = false;
    uint64_t begin = 0, end = 0;
  };
  std::array<Frame, 3> frames;
  for (auto& f : frames) {
    // Two queries: index 0 is written at the pass's start and index 1 at its end.
    f.set = *dev.create_query_set(2);
    // 16 bytes holds the two 64-bit stamps. The stamps are resolved here, then copied into a
    // separate mappable buffer.
    f.resolve = *dev.create_buffer({"resolve", 16, BufferUsage::kQueryResolve | BufferUsage::kCopySrc, false});
    f.read = *dev.create_buffer({"read", 16, BufferUsage::kMapRead | BufferUsage::kCopyDst, false});
    auto enc = dev.create_command_encoder();
    RenderPassDescriptor rp;
    rp.color_attachments.push_back(color(target));
    rp.timestamp_writes = PassTimestampWrites{f.set, 0u, 1u};
    // The pass draws nothing. It only clears, so the timestamps bracket an empty pass.
    enc.begin_render_pass(rp).end();
    enc.resolve_query_set(f.set, 0, 2, f.resolve, 0);
    enc.copy_buffer_to_buffer(f.resolve, 0, f.read, 0, 16);
    h.queue.submit(enc.finish());
    // The callback copies both stamps out and unmaps before setting done. An ASSERT failure inside
    // it returns from the callback only.
    f.read.map_async(MapMode::Read, 0, 16, [&f](MapStatus s) {
      ASSERT_EQ(s, MapStatus::Success);
      std::memcpy(&f.begin, f.read.get_mapped_range(0, 8).data(), 8);
      std::memcpy(&f.end, f.read.get_mapped_range(8, 8).data(), 8);
      f.read.unmap();
      f.done = true;
    });
    // poll(false) does not wait. The map usually completes on a later poll, after more frames are
    // submitted.
    EXPECT_TRUE(dev.poll(false));
  }
  // The software driver finishes within moments; the bound only keeps a broken driver from hanging.
  for (int i = 0; i < 10'000'000 && !(frames[0].done && frames[1].done && frames[2].done); ++i) {
    ASSERT_TRUE(dev.poll(false));
  }
  for (const auto& f : frames) {
    EXPECT_TRUE(f.done);
    EXPECT_GT(f.begin, 0u);
    EXPECT_GE(f.end, f.begin);
  }
}

TEST(GpuFeatures, CopiesMoveTexelsBetweenBuffersTexturesLevelsAndLayers) {
  auto& h = headless();
  auto& dev = h.device;
  // Two rows of 3 texels at a 256-byte stride.
  std::vector<uint8_t> staged(512, 0);
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 12; ++i) staged[static_cast<size_t>(y * 256 + i)] = static_cast<uint8_t>(y * 100 + i + 1);
  }
  auto upload = make_buffer(BufferUsage::kCopySrc, as_bytes_of(staged));
  auto src = make_texture(TextureFormat::Rgba8Unorm, 3, 2, kSampled);
  TextureDescriptor td;
  // Two layers with two levels, so level 1 is 4x4 in each layer.
  td.size = {8, 8, 2};
  td.mip_level_count = 2;
  td.format = TextureFormat::Rgba8Unorm;
  td.usage = kSampled;
  auto dst = dev.create_texture(td);
  ASSERT_TRUE(dst.has_value());
  auto enc = dev.create_command_encoder();
  // Reads the buffer at 256 bytes per row, 2 rows, into level 0 of `src`.
  enc.copy_buffer_to_texture({upload, {0, 256, 2}}, {src, 0, {}}, {3, 2, 1});
  // Into level 1 (4x4) of layer 1, at (1, 2).
  enc.copy_texture_to_texture({src, 0, {}}, {*dst, 1, {1, 2, 1}}, {3, 2, 1});
  // 256 bytes per row, 4 rows, 2 layers.
  auto back = dev.create_buffer({"back", 256 * 4 * 2, BufferUsage::kMapRead | BufferUsage::kCopyDst, false});
  // Copies all of level 1 across both layers. With 4 rows per image, each layer is 1024 bytes
  // apart.
  enc.copy_texture_to_buffer({*dst, 1, {0, 0, 0}}, {*back, {0, 256, 4}}, {4, 4, 2});
  h.queue.submit(enc.finish());
  bool mapped = false;
  back->map_async(MapMode::Read, 0, back->size(), [&](MapStatus s) { mapped = s == MapStatus::Success; });
  ASSERT_TRUE(dev.poll(true));
  ASSERT_TRUE(mapped);
  const auto bytes = back->get_mapped_range(0, back->size());
  auto at = [&](uint32_t layer, uint32_t x, uint32_t y) {
    // Red byte of texel (x, y) in the given layer: layer * 1024 + y * 256 + x * 4.
    return std::to_integer<int>(bytes[layer * 1024 + y * 256 + x * 4]);
  };
  // Source texel (0, 0) lands at (1, 2). Its red is the first staged byte, 1. At (3, 2), source x
  // = 2 starts at byte 8, so red is 9.
  EXPECT_EQ(at(1, 1, 2), 1);
  EXPECT_EQ(at(1, 3, 2), 9);
  EXPECT_EQ(at(1, 1, 3), 101);
  EXPECT_EQ(at(1, 3, 3), 109);
  // Layer 0 is never a copy destination, so it must read 0.
  EXPECT_EQ(at(0, 1, 2), 0);  // layer 0 untouched
  back->unmap();
}

TEST(GpuFeatures, TextureSizesBeyondTheLimitsAreRefused) {
  auto& dev = headless().device;
  TextureDescriptor layers;
  // One layer past the device limit.
  layers.size = {4, 4, dev.limits().max_texture_array_layers + 1};
  EXPECT_FALSE(dev.create_texture(layers).has_value());
  TextureDescriptor volume;
  volume.dimension = TextureDimension::D3;
  volume.size = {4, 4, dev.limits().max_texture_dimension_3d + 1};
  EXPECT_FALSE(dev.create_texture(volume).has_value());
  TextureDescriptor huge;
  // Each side is 2^32 - 1, far beyond any limit.
  huge.size = {0xFFFFFFFFu, 0xFFFFFFFFu, 1};
  EXPECT_FALSE(dev.create_texture(huge).has_value());
  TextureDescriptor odd;
  // A width of 6 is not a multiple of the 4-texel block width.
  odd.size = {6, 4, 1};
  odd.format = TextureFormat::Bc7RgbaUnorm;
  EXPECT_FALSE(dev.create_texture(odd).has_value());  // not whole blocks
}

// The driver's own BC7 and BC5 decoders check ours: random blocks of every BC7 mode (so every
// partition, anchor, p-bit and rotation comes up) and of BC5, sampled texel by texel into an RGBA8
// target. BC7 must match the software decode byte for byte. This driver mixes BC5's steps in 256ths,
// up to 2 levels off the exact means the pack decoder keeps, so BC5 must agree within 2.
TEST(GpuFeatures, DriverDecodesRandomBlocksExactlyAsThePackDecoder) {
  auto& h = headless();
  ASSERT_NE(h.device.features() & Feature::kTextureCompressionBc, 0u) << "the adapter has no BC textures";
  constexpr uint32_t kColumns = 64;  // blocks a row
  constexpr uint32_t kRows = 9;      // one row per BC7 mode, then the BC5 row
  // A fixed seed makes the random blocks, and any reported failure, the same on every run.
  std::mt19937 random(105);
  // Eight block rows, one per BC7 mode, each kColumns blocks of 16 bytes.
  std::vector<uint8_t> bc7(size_t{kColumns} * 8 * 16);
  std::vector<uint8_t> bc5(size_t{kColumns} * 16);
  for (auto& b : bc7) b = static_cast<uint8_t>(random());
  for (auto& b : bc5) b = static_cast<uint8_t>(random());
  for (uint32_t mode = 0; mode < 8; ++mode) {
    for (uint32_t c = 0; c < kColumns; ++c) {
      uint8_t& first = bc7[(mode * kColumns + c) * 16];
      // Clears the low mode + 1 bits, then sets bit `mode`. This gives the mode's unary prefix and
      // keeps the random bits above it. For mode 2, the low bits become 100. For mode 7, the whole
      // byte becomes 128.
      first = static_cast<uint8_t>(((first >> (mode + 1)) << (mode + 1)) | (1u << mode));
    }
  }
  // Half the BC5 blocks in the six-step palette, half in the four-step one with its 0 and 255.
  for (uint32_t c = 0; c < kColumns; ++c) {
    for (uint32_t half = 0; half < 2; ++half) {
      uint8_t* ends = &bc5[c * 16 + half * 8];
      // Even columns get ends[0] > ends[1] and odd columns the reverse. Equal endpoints can't be
      // ordered, so an equal pair stays in the four-step palette even in an even column.
      if ((ends[0] > ends[1]) != (c % 2 == 0)) std::swap(ends[0], ends[1]);
    }
  }
  TextureDescriptor td;
  // 64 blocks across (256 texels) and 8 block rows (32 texels).
  td.size = {kColumns * 4, 8 * 4, 1};
  td.usage = kSampled;
  td.format = TextureFormat::Bc7RgbaUnorm;
  auto bc7_texture = h.device.create_texture(td);
  // One row of BC5 blocks, 4 texels high.
  td.size = {kColumns * 4, 4, 1};
  td.format = TextureFormat::Bc5RgUnorm;
  auto bc5_texture = h.device.create_texture(td);
  ASSERT_TRUE(bc7_texture.has_value() && bc5_texture.has_value());
  // 1024 bytes is one row of blocks, and there are 8 block rows.
  ASSERT_TRUE(h.queue.write_texture({*bc7_texture, 0, {}}, std::as_bytes(std::span(bc7)), {0, kColumns * 16, 8},
                                    {kColumns * 4, 32, 1}));
  ASSERT_TRUE(h.queue.write_texture({*bc5_texture, 0, {}}, std::as_bytes(std::span(bc5)), {0, kColumns * 16, 1},
                                    {kColumns * 4, 4, 1}));
  auto layout = layout_of({{0, ShaderStage::kFragment, BindingType::Texture, false, std::nullopt},
                           {1, ShaderStage::kFragment, BindingType::Texture, false, std::nullopt}});
  auto group = group_of(layout, {texture_entry(0, *bc7_texture->create_view()),
                                 texture_entry(1, *bc5_texture->create_view())});
  // Target rows 0 to 31 show the BC7 texture. Rows 32 to 35 show the BC5 texture, shifted up by
  // 32.
  auto pipeline = build({"layout(binding = 0) uniform sampler2D bc7;\nlayout(binding = 1) uniform sampler2D bc5;\n"
                         "layout(location = 0) out vec4 frag;\n"
                         "void main() {\n  ivec2 p = ivec2(gl_FragCoord.xy);\n"
                         "  frag = p.y < 32 ? texelFetch(bc7, p, 0) : texelFetch(bc5, ivec2(p.x, p.y - 32), 0);\n}\n",
                         {{TextureFormat::Rgba8Unorm, std::nullopt, ColorWrite::kAll}},
                         {layout}});
  // 256 x 36 pixels: 8 BC7 block rows plus 1 BC5 block row.
  auto target = make_texture(TextureFormat::Rgba8Unorm, kColumns * 4, kRows * 4, kRender);
  auto enc = h.device.create_command_encoder();
  RenderPassDescriptor rp;
  rp.color_attachments = {color(target)};
  auto pass = enc.begin_render_pass(rp);
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.draw(3);
  pass.end();
  h.queue.submit(enc.finish());
  const auto got = read_back_texture(h.device, h.queue, target, kColumns * 4, kRows * 4);
  int mismatches = 0;
  for (uint32_t row = 0; row < kRows; ++row) {
    for (uint32_t c = 0; c < kColumns; ++c) {
      hv::client::BlockTexels texels;
      if (row < 8) {
        // Fills 16 RGBA texels in row-major order: texel k is at (k % 4, k / 4) within the block.
        hv::client::decode_bc7_block(&bc7[(row * kColumns + c) * 16], texels);
      } else {
        hv::client::decode_bc5_block_rg(&bc5[c * 16], texels);
      }
      for (uint32_t k = 0; k < 16; ++k) {
        // Byte offset of texel k of block c in target row `row`. For row 8, c = 1 and k = 5, that
        // is pixel (5, 33), byte (33 * 256 + 5) * 4.
        const size_t at = ((row * 4 + k / 4) * kColumns * 4 + c * 4 + k % 4) * 4;
        for (uint32_t ch = 0; ch < 4; ++ch) {
          const int want = texels[4 * k + ch];
          const int have = got.rgba[at + ch];
          // Exact for BC7. Up to 2 off for BC5, for the reason given above the test.
          const int allowed = row < 8 ? 0 : 2;
          // Every mismatch is counted, since ++ runs only when over the tolerance. Only the first
          // 12 are reported, to keep the log short.
          if (std::abs(want - have) > allowed && ++mismatches <= 12) {
            ADD_FAILURE() << (row < 8 ? "BC7 mode " : "BC5 row ") << row << " block " << c << " texel " << k
                          << " channel " << ch << ": driver " << have << ", ours " << want;
          }
        }
      }
    }
  }
  // Fails the test once more with the full mismatch count, including the mismatches beyond the 12
  // reported.
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace gpu_feature_tests
}  // namespace hv::client::test

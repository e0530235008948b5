/*
 * Exercises the headless GPU layer end to end. One textured, instanced triangle is drawn and
 * compared with golden images in an sRGB target and in a half-float target. Other tests check that
 * clears and scissored draws land on exact bytes with the top row first, and that a waiting poll
 * drains submitted work, which a raw GL fence checks. Further tests cover work-done callbacks
 * arriving in order on later polls, read-back row padding, the bug-report capture's channel swap,
 * and invalid requests coming back as error values. Every test uses the one device and queue from
 * headless().
 */
#include "golden.hpp"
#include "gpu_fixture.hpp"

// This macro makes glcorearb.h declare prototypes such as glFenceSync and glFinish, so the tests
// can call them directly.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <gtest/gtest.h>

#include <array>

namespace hv::client::test {
namespace gpu_tests {
namespace {

using namespace hv::gpu;

// Side length of the square targets that draw_triangle renders, and the size passed to the
// read-backs and golden comparisons.
constexpr uint32_t kSize = 64;

const char* kTriangleVs = R"(#version 450
layout(location = 0) in vec2 pos;
layout(location = 1) in vec3 color;
layout(location = 2) in vec2 offset;
layout(location = 0) out vec3 v_color;
layout(location = 1) out vec2 v_uv;
void main() {
  v_color = color;
  v_uv = pos * 0.5 + 0.5;
  gl_Position = vec4(pos * 0.8 + offset, 0.5, 1.0);
}
)";

// The vertex colour is multiplied by the uniform tint and by the checker, whose coordinates run to
// 4 across the triangle, so the repeat sampler tiles it four times.
const char* kTriangleFs = R"(#version 450
layout(binding = 0, std140) uniform Tint { vec4 tint; };
layout(binding = 1) uniform sampler2D checker;
layout(location = 0) in vec3 v_color;
layout(location = 1) in vec2 v_uv;
layout(location = 0) out vec4 frag;
void main() {
  frag = vec4(v_color, 1.0) * tint * texture(checker, v_uv * 4.0);
}
)";

// Draws the test triangle (red bottom left, green bottom right, blue apex at the top) over a dark
// clear into a target of the given format, through every kind of object a frame uses.
Texture draw_triangle(TextureFormat format) {
  auto& h = headless();
  auto& dev = h.device;
  // Each vertex has five floats, xy position then rgb colour. This matches the 20-byte stride with
  // colour at offset 8 in pd.buffers.
  const std::vector<float> vertices = {-1, -1, 1, 0, 0, 1, -1, 0, 1, 0, 0, 1, 0, 0, 1};
  // One instance, offset by (0.1, 0), read through the 8-byte instance-rate layout at location 2.
  const std::vector<float> instances = {0.1f, 0.0f};
  const std::vector<float> tint = {1.0f, 1.0f, 1.0f, 1.0f};
  auto vb = make_buffer(BufferUsage::kVertex, as_bytes_of(vertices));
  auto ib = make_buffer(BufferUsage::kVertex, as_bytes_of(instances));
  // The uniform buffer holds 64 floats with the tint in the first four; the bind group entry
  // exposes only its first 16 bytes.
  std::vector<float> uniform(64, 0.0f);
  std::copy(tint.begin(), tint.end(), uniform.begin());
  auto ub = make_buffer(BufferUsage::kUniform, as_bytes_of(uniform));

  auto checker = make_texture(TextureFormat::Rgba8Unorm, 2, 2, TextureUsage::kTextureBinding | TextureUsage::kCopyDst);
  // A 2x2 checker with four bytes per texel: white on the diagonal and mid grey (128) off it.
  const std::vector<uint8_t> texels = {255, 255, 255, 255, 128, 128, 128, 255, 128, 128, 128, 255, 255, 255, 255, 255};
  // The layout {0, 8, 2} matches the data: offset 0, 8 bytes per row (2 texels * 4) and 2 rows.
  EXPECT_TRUE(h.queue.write_texture({checker, 0, {}}, as_bytes_of(texels), {0, 8, 2}, {2, 2, 1}).has_value());
  SamplerDescriptor sd;
  sd.address_mode_u = sd.address_mode_v = AddressMode::Repeat;
  auto sampler = dev.create_sampler(sd);

  // Binding numbers must agree with the shader: 0 is the Tint block and 1 is the checker.
  const std::array<BindGroupLayoutEntry, 3> layout_entries = {{
      {0, ShaderStage::kFragment, BindingType::UniformBuffer, false, std::nullopt},
      {1, ShaderStage::kFragment, BindingType::Texture, false, 2u},
      {2, ShaderStage::kFragment, BindingType::Sampler, false, std::nullopt},
  }};
  auto bgl = dev.create_bind_group_layout(layout_entries);
  EXPECT_TRUE(bgl.has_value());
  std::array<BindGroupEntry, 3> entries;
  entries[0].binding = 0;
  entries[0].buffer = ub;
  entries[0].size = 16;
  entries[1].binding = 1;
  entries[1].texture_view = *checker.create_view();
  entries[2].binding = 2;
  entries[2].sampler = sampler;
  auto group = dev.create_bind_group(*bgl, entries);
  EXPECT_TRUE(group.has_value()) << (group ? "" : group.error());

  RenderPipelineDescriptor pd;
  pd.label = "triangle";
  const std::array<BindGroupLayout, 1> groups = {*bgl};
  pd.layout = dev.create_pipeline_layout(groups);
  pd.vertex = make_shader(ShaderStage::kVertex, kTriangleVs);
  pd.fragment = make_shader(ShaderStage::kFragment, kTriangleFs);
  // Slot 0 advances per vertex with a 20-byte stride, giving position at location 0 and colour at
  // location 1. Slot 1 advances per instance with an 8-byte stride, giving the offset at location
  // 2.
  pd.buffers = {{20, VertexStepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x3, 8, 1}}},
                {8, VertexStepMode::Instance, {{VertexFormat::Float32x2, 0, 2}}}};
  // Because back faces are culled, the order of the three vertices decides whether the triangle is
  // drawn at all.
  pd.cull_mode = CullMode::Back;
  pd.targets = {{format, std::nullopt, ColorWrite::kAll}};
  auto pipeline = dev.create_render_pipeline(pd);
  EXPECT_TRUE(pipeline.has_value()) << (pipeline ? "" : pipeline.error());

  auto target = make_texture(format, kSize, kSize, TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
  auto enc = dev.create_command_encoder();
  RenderPassDescriptor rp;
  // Uncovered pixels keep this dark clear colour, so it is part of both golden images.
  rp.color_attachments.push_back({*target.create_view(), {}, LoadOp::Clear, StoreOp::Store, {0.02, 0.02, 0.05, 1}});
  auto pass = enc.begin_render_pass(rp);
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, *group);
  pass.set_vertex_buffer(0, vb);
  pass.set_vertex_buffer(1, ib);
  // Three vertices and one instance. The work is only submitted here; the caller's read-back is
  // what waits for it.
  pass.draw(3, 1, 0, 0);
  pass.end();
  h.queue.submit(enc.finish());
  return target;
}

TEST(GpuHeadless, AdapterIsLlvmpipeOverGl) {
  auto& h = headless();
  // Both expectations print the actual adapter label when they fail.
  EXPECT_NE(h.adapter_label.find("llvmpipe"), std::string::npos) << h.adapter_label;
  EXPECT_TRUE(h.adapter_label.ends_with(" (Gl)")) << h.adapter_label;
}

TEST(GpuHeadless, TriangleInSrgbTargetMatchesGolden) {
  auto target = draw_triangle(TextureFormat::Rgba8UnormSrgb);
  auto img = read_back_texture(headless().device, headless().queue, target, kSize, kSize);
  EXPECT_TRUE(matches_golden("triangle_srgb", img));
}

TEST(GpuHeadless, TriangleInHalfFloatTargetMatchesGolden) {
  auto target = draw_triangle(TextureFormat::Rgba16Float);
  // The half-float target is read raw and turned into 8-bit by clamping and rounding, with no sRGB
  // encoding, so it has its own golden image.
  auto img = half_to_8bit(read_texels(target), kSize, kSize);
  EXPECT_TRUE(matches_golden("triangle_rgba16f", img));
}

// Clears and a scissored clear-coloured draw give exact bytes where they land, with the first row
// read back being the top of the target.
// A pipeline that covers the whole target with one triangle, coloured by `fragment`.
RenderPipeline covering_triangle_pipeline(const char* fragment, TextureFormat format) {
  // No vertex buffers are used; the position comes from gl_VertexID alone. Ids 0, 1 and 2 give
  // (-1,-1), (3,-1) and (-1,3), a triangle that covers the whole clip square.
  const char* vs = R"(#version 450
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
  gl_Position = vec4(p, 0.0, 1.0);
})";
  RenderPipelineDescriptor pd;
  pd.vertex = make_shader(ShaderStage::kVertex, vs);
  pd.fragment = make_shader(ShaderStage::kFragment, fragment);
  pd.targets = {{format, std::nullopt, ColorWrite::kAll}};
  auto pipeline = headless().device.create_render_pipeline(pd);
  EXPECT_TRUE(pipeline.has_value()) << pipeline.error();
  // On failure an empty pipeline is returned; the callers check HasFailure() before drawing with
  // it.
  return pipeline ? std::move(*pipeline) : RenderPipeline{};
}

TEST(GpuHeadless, ClearsAndScissorLandExactlyTopRowFirst) {
  auto& h = headless();
  auto& dev = h.device;
  const RenderPipeline pipeline = covering_triangle_pipeline(R"(#version 450
layout(location = 0) out vec4 frag;
void main() { frag = vec4(0.0, 1.0, 0.0, 1.0); })",
                                                             TextureFormat::Rgba8Unorm);
  // Stops here if creating the shader or pipeline recorded a failure, so no draw uses an empty
  // pipeline.
  ASSERT_FALSE(HasFailure());

  // The target is 16x8, not square, so reading x and y the wrong way round would move the expected
  // pixels.
  auto target = make_texture(TextureFormat::Rgba8Unorm, 16, 8, TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
  auto enc = dev.create_command_encoder();
  RenderPassDescriptor clear;
  // Clearing to 1.0, 0.2, 0.6 in Rgba8Unorm gives the bytes 255, 51 and 153 (0.2*255 = 51, 0.6*255
  // = 153) checked below.
  clear.color_attachments.push_back({*target.create_view(), {}, LoadOp::Clear, StoreOp::Store, {1.0, 0.2, 0.6, 1.0}});
  // The first pass only clears. The second pass loads the cleared content, so the draw lands on
  // top of it instead of on a fresh clear.
  enc.begin_render_pass(clear).end();
  RenderPassDescriptor load = clear;
  load.color_attachments[0].load_op = LoadOp::Load;
  auto pass = enc.begin_render_pass(load);
  pass.set_pipeline(pipeline);
  // The covering triangle is limited to the 4x2 block at the origin. With the top row read first,
  // green fills x 0..3 and y 0..1.
  pass.set_scissor_rect(0, 0, 4, 2);
  pass.draw(3);
  pass.end();
  h.queue.submit(enc.finish());
  auto img = read_back_texture(dev, h.queue, target, 16, 8);
  ASSERT_EQ(img.rgba.size(), 16u * 8 * 4);
  // Indexes the tightly packed 16-wide RGBA image, with y counted from the top row.
  auto px = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = img.rgba.data() + (y * 16 + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  const std::array<int, 4> cleared = {255, 51, 153, 255};
  const std::array<int, 4> green = {0, 255, 0, 255};
  // (0,0) and (3,1) are opposite corners inside the scissor; (4,0) and (0,2) lie just outside it,
  // one on each axis.
  EXPECT_EQ(px(0, 0), green);
  EXPECT_EQ(px(3, 1), green);
  EXPECT_EQ(px(4, 0), cleared);
  EXPECT_EQ(px(0, 2), cleared);
  EXPECT_EQ(px(15, 7), cleared);
}

// A waiting poll returns only once everything submitted before it has finished, with or without a
// map pending: frame loops and benchmarks rely on it to start with the GPU idle.
TEST(GpuHeadless, WaitingPollFinishesAllSubmittedWork) {
  auto& h = headless();
  auto& dev = h.device;
  // Slow on purpose: a software rasteriser is still drawing when the poll is called.
  const RenderPipeline pipeline = covering_triangle_pipeline(R"(#version 450
layout(location = 0) out vec4 frag;
void main() {
  float v = 0.0;
  for (int i = 0; i < 64; ++i) v = fract(sin(v + gl_FragCoord.x * 0.01 + float(i)) * 43758.5);
  frag = vec4(v, 0.0, 0.0, 1.0);
})",
                                                             TextureFormat::Rgba16Float);
  ASSERT_FALSE(HasFailure());
  // Long enough that the poll comes first, yet well inside the poll's 10 s bound on a loaded
  // two-core machine (eight passes at 2048x2048 passed it there).
  auto target = make_texture(TextureFormat::Rgba16Float, 1024, 1024, TextureUsage::kRenderAttachment);
  auto enc = dev.create_command_encoder();
  // Four passes, each clearing and then redrawing the whole 1024x1024 target, all in one command
  // buffer.
  for (int k = 0; k < 4; ++k) {
    RenderPassDescriptor rp;
    rp.color_attachments.push_back({*target.create_view(), {}, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}});
    auto pass = enc.begin_render_pass(rp);
    pass.set_pipeline(pipeline);
    pass.draw(3);
    pass.end();
  }
  h.queue.submit(enc.finish());
  // The fence is placed right after the submit. After a waiting poll it must already be signalled,
  // so a wait with zero timeout returns GL_ALREADY_SIGNALED rather than GL_TIMEOUT_EXPIRED.
  GLsync probe = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(dev.poll(true));
  EXPECT_EQ(glClientWaitSync(probe, 0, 0), static_cast<GLenum>(GL_ALREADY_SIGNALED));
  glDeleteSync(probe);
}

// The queue answers a wish to hear of finished work from a later poll, never at once, each wish
// once and in the order they were made; a poll that does not wait answers once the work is done.
TEST(GpuHeadless, SubmittedWorkDoneIsAnsweredByALaterPollInOrder) {
  auto& h = headless();
  std::vector<int> calls;
  // Both callbacks are registered with no new submission, and neither may run during registration
  // itself.
  h.queue.on_submitted_work_done([&] { calls.push_back(1); });
  h.queue.on_submitted_work_done([&] { calls.push_back(2); });
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(h.device.poll(true));
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  // A second poll must not run the callbacks that were already answered.
  EXPECT_TRUE(h.device.poll(true));
  EXPECT_EQ(calls.size(), 2u);

  h.queue.on_submitted_work_done([&] { calls.push_back(3); });
  // glFinish blocks until the GL work is done, so a poll that does not wait has nothing left to
  // wait for and must answer callback 3.
  glFinish();
  EXPECT_TRUE(h.device.poll(false));
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

TEST(GpuReadback, RowsArePaddedTo256AndComeBackUnpadded) {
  auto& h = headless();
  // Pairs of width and expected padded row bytes for 4-byte texels: 1*4 pads to 256, 64*4 is
  // exactly 256, and 65*4 = 260 pads to 512.
  for (const auto& [width, padded] : std::array<std::pair<uint32_t, uint64_t>, 3>{{{1, 256}, {64, 256}, {65, 512}}}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(readback_padded_row(width), padded);
    const uint32_t height = 3;
    auto tex = make_texture(TextureFormat::Rgba8Unorm, width, height, TextureUsage::kCopySrc | TextureUsage::kCopyDst);
    std::vector<uint8_t> texels(size_t{width} * height * 4);
    // The values wrap modulo 256 in uint8_t and vary from byte to byte, so padding that was not
    // removed or a shifted row shows up as a mismatch.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7 + 3);
    // The upload is tightly packed at width*4 bytes per row, the same layout read_back_texture
    // must return.
    ASSERT_TRUE(h.queue.write_texture({tex, 0, {}}, as_bytes_of(texels), {0, width * 4, height}, {width, height, 1}));
    auto img = read_back_texture(h.device, h.queue, tex, width, height);
    EXPECT_EQ(img.width, width);
    EXPECT_EQ(img.height, height);
    EXPECT_EQ(img.rgba, texels);
  }
}

TEST(GpuReadback, BugReportCaptureSwapsBgraAndMakesAlphaOpaque) {
  auto& h = headless();
  auto tex = make_texture(TextureFormat::Rgba8Unorm, 2, 1, TextureUsage::kCopySrc | TextureUsage::kCopyDst);
  // Read as BGRA, these are two texels: the first has B 10, G 20, R 30, A 40, and the second has
  // alpha 0.
  const std::vector<uint8_t> bgra = {10, 20, 30, 40, 50, 60, 70, 0};
  ASSERT_TRUE(h.queue.write_texture({tex, 0, {}}, as_bytes_of(bgra), {0, 8, 1}, {2, 1, 1}));
  // With true, bytes 0 and 2 of each pixel swap and alpha becomes 255. With false, only alpha is
  // forced to 255.
  EXPECT_EQ(capture_bug_report_frame(h.device, h.queue, tex, 2, 1, true).rgba,
            (std::vector<uint8_t>{30, 20, 10, 255, 70, 60, 50, 255}));
  EXPECT_EQ(capture_bug_report_frame(h.device, h.queue, tex, 2, 1, false).rgba,
            (std::vector<uint8_t>{10, 20, 30, 255, 50, 60, 70, 255}));
}

TEST(GpuErrors, RefusalsAreValuesNotCrashes) {
  auto& h = headless();
  auto& dev = h.device;
  TextureDescriptor big;
  // One texel wider than the device's limit for 2D textures.
  big.size = {dev.limits().max_texture_dimension_2d + 1, 4, 1};
  EXPECT_FALSE(dev.create_texture(big).has_value());
  TextureDescriptor mips;
  mips.size = {4, 4, 1};
  mips.mip_level_count = 4;  // 4x4 has three levels
  EXPECT_FALSE(dev.create_texture(mips).has_value());

  auto bad = dev.create_shader_module({"broken", ShaderStage::kFragment, "#version 450\nvoid main() { nope; }\n"});
  ASSERT_FALSE(bad.has_value());
  // The error text must name the module by its label.
  EXPECT_NE(bad.error().find("broken"), std::string::npos);

  auto tex = make_texture(TextureFormat::Rgba8Unorm, 4, 4, TextureUsage::kCopyDst);
  // 63 bytes, one short of a 4x4 Rgba8 texture (64 bytes).
  const std::vector<uint8_t> short_data(4 * 4 * 4 - 1);
  EXPECT_FALSE(h.queue.write_texture({tex, 0, {}}, as_bytes_of(short_data), {0, 16, 4}, {4, 4, 1}).has_value());
  // A 4-wide row starting at x=2 runs past the 4-wide texture even though the data holds enough
  // bytes for one row.
  EXPECT_FALSE(h.queue.write_texture({tex, 0, {2, 0, 0}}, as_bytes_of(short_data), {0, 16, 4}, {4, 1, 1}).has_value());

  auto buf = dev.create_buffer({"small", 16, BufferUsage::kUniform | BufferUsage::kCopyDst, false});
  ASSERT_TRUE(buf.has_value());
  const std::vector<uint8_t> bytes(17);
  // 17 bytes into a 16-byte buffer; the next line writes 9 bytes at offset 8, which ends at 17.
  EXPECT_FALSE(h.queue.write_buffer(*buf, 0, as_bytes_of(bytes)).has_value());
  EXPECT_FALSE(h.queue.write_buffer(*buf, 8, std::as_bytes(std::span(bytes).first(9))).has_value());

  const std::array<BindGroupLayoutEntry, 1> one = {{{0, ShaderStage::kFragment, BindingType::UniformBuffer, false, std::nullopt}}};
  auto layout = dev.create_bind_group_layout(one);
  ASSERT_TRUE(layout.has_value());
  std::array<BindGroupEntry, 1> past;
  past[0].buffer = *buf;
  past[0].offset = 0;
  // A 32-byte binding range over a 16-byte buffer.
  past[0].size = 32;
  EXPECT_FALSE(dev.create_bind_group(*layout, past).has_value());
  // Two entries share binding number 3.
  const std::array<BindGroupLayoutEntry, 2> twice = {{{3, ShaderStage::kFragment, BindingType::Sampler, false, std::nullopt},
                                                      {3, ShaderStage::kFragment, BindingType::Sampler, false, std::nullopt}}};
  EXPECT_FALSE(dev.create_bind_group_layout(twice).has_value());

  // Mapping a buffer that cannot be mapped reports failure at the next poll, not at once.
  bool called = false;
  // buf was made for uniform use and copying in, without map-read usage, so this map cannot
  // succeed.
  buf->map_async(MapMode::Read, 0, 16, [&](MapStatus s) {
    called = true;
    EXPECT_EQ(s, MapStatus::Failed);
  });
  EXPECT_FALSE(called);
  EXPECT_TRUE(dev.poll(true));
  EXPECT_TRUE(called);
}

}  // namespace
}  // namespace gpu_tests
}  // namespace hv::client::test

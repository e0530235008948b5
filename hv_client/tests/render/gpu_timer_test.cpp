#include "hv_client/render/gpu_timer.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/flat_cube.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_client/tests/test_camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace hv::client::test {
namespace render_gpu_timer_test {
namespace {

using namespace hv::gpu;

std::vector<std::string> labels_of(std::span<const PassTime> times) {
  std::vector<std::string> out;
  for (const PassTime& t : times) out.emplace_back(t.label);
  return out;
}

GpuTimer new_timer() {
  auto& h = headless();
  auto made = create_gpu_timer(h.device, h.queue);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  EXPECT_TRUE(made->has_value()) << "the headless device has timestamp queries";
  return std::move(**made);
}

// One frame of empty passes, one per label, timed as the frame encoder times its passes; submitted,
// with its read-back asked for. The device is not polled, so no read-back can finish here.
bool timer_frame(GpuTimer& timer, std::initializer_list<const char*> labels) {
  static const Texture target = make_texture(TextureFormat::Rgba8Unorm, 4, 4, TextureUsage::kRenderAttachment);
  static const TextureView view = *target.create_view();
  auto& h = headless();
  const bool timed = advance_gpu_timer_frame(timer);
  auto encoder = h.device.create_command_encoder();
  for (const char* label : labels) {
    RenderPassDescriptor rp;
    rp.color_attachments.push_back({view, {}, LoadOp::Clear, StoreOp::Store, Color{}});
    rp.timestamp_writes = timer.scope(label);
    EXPECT_EQ(rp.timestamp_writes.has_value(), timed) << label;
    encoder.begin_render_pass(rp).end();
  }
  resolve_gpu_timer(timer, encoder);
  h.queue.submit(encoder.finish());
  request_gpu_timer_readback(timer);
  return timed;
}

TEST(GpuTimer, TimesOfOneLabelAreSummedInOrderOfFirstAppearance) {
  const std::vector<std::string_view> labels = {"shadow", "shadow", "scene", "bloom", "composite", "bloom"};
  // Ticks: shadow 10 + 20, scene ends before it begins (0), bloom 40 + 2, composite 5.
  const std::vector<uint64_t> stamps = {100, 110, 200, 220, 300, 299, 400, 440, 500, 505, 600, 602};
  std::vector<PassTime> out = {{"stale", 1.0}};
  sum_pass_times(labels, stamps, 2.0f, out);
  const std::vector<PassTime> want = {{"shadow", 60e-6}, {"scene", 0.0}, {"bloom", 84e-6}, {"composite", 10e-6}};
  ASSERT_EQ(labels_of(out), labels_of(want));
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(out[i].ms, want[i].ms, 1e-12) << want[i].label;
  // A scope without its end stamp is left out rather than guessed.
  sum_pass_times(labels, std::span(stamps).first(3), 1.0f, out);
  EXPECT_EQ(labels_of(out), (std::vector<std::string>{"shadow"}));
  // The widest span a tick counter can hold stays a finite number.
  sum_pass_times(std::vector<std::string_view>{"scene"}, std::vector<uint64_t>{0, UINT64_MAX}, 1.0f, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::isfinite(out[0].ms));
}

TEST(GpuTimer, TimestampsAreLittleEndianWholeRecords) {
  std::vector<std::byte> bytes(20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(i + 1);
  std::array<uint64_t, 4> out{};
  ASSERT_EQ(timestamps_from_bytes(bytes, out), 2u);
  EXPECT_EQ(out[0], 0x0807060504030201u);
  EXPECT_EQ(out[1], 0x100f0e0d0c0b0a09u);
  EXPECT_EQ(timestamps_from_bytes(bytes, std::span(out).first(1)), 1u);
}

// Frames 1, 2 and 3 take slots 1, 2 and 0; while their read-backs are out, frame 4 lands on slot 1
// again and goes untimed. Once they are in, the later slot's list (frame 2's) stands.
TEST(GpuTimer, AFrameWhoseSlotIsStillPendingGoesUntimed) {
  auto& h = headless();
  h.device.poll(true);
  GpuTimer timer = new_timer();
  EXPECT_TRUE(timer_frame(timer, {"scene"}));
  EXPECT_TRUE(timer_frame(timer, {"bloom", "composite", "bloom"}));
  EXPECT_TRUE(timer_frame(timer, {"shadow", "glow"}));
  EXPECT_FALSE(timer_frame(timer, {"scene"}));
  EXPECT_TRUE(timer.results.empty());
  for (const GpuTimerSlot& slot : timer.slots) EXPECT_TRUE(slot.pending);
  ASSERT_TRUE(h.device.poll(true));
  EXPECT_TRUE(timer_frame(timer, {"scene"}));
  EXPECT_EQ(labels_of(timer.results), (std::vector<std::string>{"bloom", "composite"}));
  for (const PassTime& t : timer.results) EXPECT_GE(t.ms, 0.0) << t.label;
  // Frame 5's own read-back is taken by the frame after it.
  ASSERT_TRUE(h.device.poll(true));
  EXPECT_TRUE(advance_gpu_timer_frame(timer));
  EXPECT_EQ(labels_of(timer.results), (std::vector<std::string>{"scene"}));
}

TEST(GpuTimer, AFrameWithoutTimedPassesResolvesCopiesAndMapsNothing) {
  auto& h = headless();
  GpuTimer timer = new_timer();
  ASSERT_TRUE(timer_frame(timer, {"glow"}));
  ASSERT_TRUE(h.device.poll(true));
  ASSERT_TRUE(advance_gpu_timer_frame(timer));
  ASSERT_EQ(labels_of(timer.results), (std::vector<std::string>{"glow"}));
  auto encoder = h.device.create_command_encoder();
  EXPECT_EQ(resolve_gpu_timer(timer, encoder), 0u);
  h.queue.submit(encoder.finish());
  request_gpu_timer_readback(timer);
  for (const GpuTimerSlot& slot : timer.slots) EXPECT_FALSE(slot.pending);
  // The last results stay until a later frame brings new ones.
  ASSERT_TRUE(h.device.poll(true));
  EXPECT_TRUE(advance_gpu_timer_frame(timer));
  EXPECT_EQ(labels_of(timer.results), (std::vector<std::string>{"glow"}));
}

constexpr uint32_t kW = 1024;
constexpr uint32_t kH = 512;  // a 512-pixel short side: six bloom levels

FrameCamera timer_camera() { return camera_down_z(kW, kH); }

FrameDrawList timer_scene() {
  FrameDrawList list;
  MeshInstance cube;
  cube.instance.m0 = {1, 0, 0, 0};
  cube.instance.m1 = {0, 1, 0, 0};
  cube.instance.m2 = {0, 0, 1, 0};
  cube.instance.m3 = {0, 0, -5, 1};
  cube.instance.material = {0, 1, 0, 0};
  list.instances.push_back(cube);
  return list;
}

// Every effect on at six bloom levels asks for more than 16 scopes: the first 16 in encoding order
// are timed (three shadow maps, scene, glow, both contact-shading passes, hole, both fog passes,
// flare, and five of the eleven bloom passes), the rest run untimed.
TEST(GpuTimer, TheRenderersFrameTimesItsFirstSixteenPassesInEncodingOrder) {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  Renderer& r = *made;
  ASSERT_TRUE(r.gpu_timer.has_value());
  ASSERT_TRUE(set_msaa_samples(r, 1).has_value());
  set_shadow_quality(r, 1);
  set_ao_level(2);
  r.meshes.push_back(upload_flat_mesh(r, flat_cube({0.8f, 0.35f, 0.2f, 0.0f})));
  BlackHoleParams hole;
  hole.position = {0, 0, -3000};
  hole.horizon_radius = 100.0f;
  r.black_hole = hole;
  r.map_fog = FogSettings{{0.2f, 0.3f, 0.5f}, 1.0f / 3000.0f};
  const Texture target = make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH, TextureUsage::kRenderAttachment);
  const TextureView view = *target.create_view();
  EXPECT_TRUE(gpu_pass_times(r).empty());
  ASSERT_TRUE(render_frame(r, view, kW, kH, timer_camera(), timer_scene()).has_value());
  const GpuTimerSlot& slot = r.gpu_timer->slots[r.gpu_timer->frame_counter % kGpuTimerSlots];
  EXPECT_TRUE(slot.pending);
  ASSERT_EQ(slot.labels.count, kMaxTimerScopes);
  EXPECT_EQ(slot.labels.items[kMaxTimerScopes - 1], "bloom");
  ASSERT_TRUE(h.device.poll(true));
  ASSERT_TRUE(render_frame(r, view, kW, kH, timer_camera(), timer_scene()).has_value());
  EXPECT_EQ(labels_of(gpu_pass_times(r)), (std::vector<std::string>{"shadow", "scene", "glow", "ao", "ao apply", "hole",
                                                                     "fog", "flare", "bloom"}));
  for (const PassTime& t : gpu_pass_times(r)) EXPECT_GE(t.ms, 0.0) << t.label;
  h.device.poll(true);
}

// Without timestamp queries there is no timer: nothing is timed, nothing is reported, and the frame
// draws the very picture a timed frame draws.
TEST(GpuTimer, ADeviceWithoutTimestampsHasNoTimerAndDrawsTheSameFrame) {
  auto adapter = create_gpu_instance().request_adapter({PowerPreference::HighPerformance, false, nullptr});
  ASSERT_TRUE(adapter.has_value());
  DeviceDescriptor desc;
  desc.required_features = 0;
  auto plain = adapter->request_device(desc);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  auto shoot = [](Device device, Queue queue, bool expect_timer) {
    auto made = renderer_new(device, queue, TextureFormat::Rgba8UnormSrgb);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    Renderer& r = *made;
    EXPECT_EQ(r.gpu_timer.has_value(), expect_timer);
    r.fixed_frame_dt = 0.0f;
    r.meshes.push_back(upload_flat_mesh(r, flat_cube({0.8f, 0.35f, 0.2f, 0.0f})));
    TextureDescriptor td;
    td.size = {160, 90, 1};
    td.format = TextureFormat::Rgba8UnormSrgb;
    td.usage = TextureUsage::kRenderAttachment | TextureUsage::kCopySrc;
    auto target = device.create_texture(td);
    EXPECT_TRUE(target.has_value());
    const TextureView view = *target->create_view();
    for (int frame = 0; frame < 2; ++frame) {
      EXPECT_TRUE(render_frame(r, view, 160, 90, timer_camera(), timer_scene()).has_value());
      EXPECT_TRUE(device.poll(true));
    }
    EXPECT_EQ(gpu_pass_times(r).empty(), !expect_timer);
    return read_back_texture(device, queue, *target, 160, 90);
  };
  const ShotImage untimed = shoot(*plain, plain->queue(), false);
  const ShotImage timed = shoot(headless().device, headless().queue, true);
  ASSERT_EQ(untimed.rgba.size(), timed.rgba.size());
  EXPECT_TRUE(untimed.rgba == timed.rgba);
  // The cube is there, not only the sky.
  EXPECT_NE(untimed.rgba[(45 * 160 + 80) * 4], untimed.rgba[0]);
}

}  // namespace
}  // namespace render_gpu_timer_test
}  // namespace hv::client::test

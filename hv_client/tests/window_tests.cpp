// The window path, for real: run under a virtual X server (the hv_client_window test). Without a
// display the test is skipped.
#include "hv_client/gpu/gpu.hpp"
#include "hv_client/shot/shot.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace hv::client::test {
namespace window_tests {
namespace {

using namespace hv::gpu;

TEST(WindowGpu, PresentsThreeFramesAndCapturesOne) {
  // These tests run under xvfb-run, which the setup installs: no display is a failure.
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << "no display: " << SDL_GetError();
  prepare_window_attributes();
  SDL_Window* window = SDL_CreateWindow("gpu test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 160, 120,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    auto instance = create_gpu_instance();
    auto surface = instance.create_surface(window);
    ASSERT_TRUE(surface.has_value()) << surface.error();
    auto adapter = instance.request_adapter({PowerPreference::HighPerformance, false, &*surface});
    ASSERT_TRUE(adapter.has_value());
    auto device = adapter->request_device({});
    ASSERT_TRUE(device.has_value()) << device.error();
    auto queue = device->queue();
    const auto caps = surface->capabilities();
    EXPECT_EQ(std::count(caps.present_modes.begin(), caps.present_modes.end(), PresentMode::Mailbox), 0);
    EXPECT_EQ(std::count(caps.present_modes.begin(), caps.present_modes.end(), PresentMode::Fifo), 1);
    EXPECT_FALSE(surface->configure(*device, {TextureFormat::Rgba8UnormSrgb, 160, 120, PresentMode::Mailbox}));
    const bool immediate = std::ranges::find(caps.present_modes, PresentMode::Immediate) != caps.present_modes.end();
    EXPECT_EQ(surface->configure(*device, {TextureFormat::Rgba8UnormSrgb, 160, 120, PresentMode::Immediate}).has_value(),
              immediate);
    ASSERT_TRUE(surface->configure(*device, {TextureFormat::Rgba8UnormSrgb, 160, 120, PresentMode::Fifo}));

    ShotImage captured;
    for (int frame = 0; frame < 3; ++frame) {
      auto texture = surface->acquire();
      ASSERT_TRUE(texture);
      auto enc = device->create_command_encoder();
      RenderPassDescriptor rp;
      const double level = frame == 1 ? 1.0 : 0.0;
      rp.color_attachments.push_back({*texture.create_view(), {}, LoadOp::Clear, StoreOp::Store, {level, 0, 1, 1}});
      enc.begin_render_pass(rp).end();
      queue.submit(enc.finish());
      if (frame == 1) captured = capture_bug_report_frame(*device, queue, texture, 160, 120, false);
      surface->present();
    }
    ASSERT_EQ(captured.rgba.size(), 160u * 120 * 4);
    // Linear 1 and 0 are 255 and 0 in sRGB too.
    EXPECT_EQ((std::array<int, 4>{captured.rgba[0], captured.rgba[1], captured.rgba[2], captured.rgba[3]}),
              (std::array<int, 4>{255, 0, 255, 255}));
  }
  SDL_DestroyWindow(window);
  // SDL stays initialised until the process ends: quitting unloads the GL driver, and the leak
  // checker could then no longer tell the driver's own allocations by their library.
}

}  // namespace
}  // namespace window_tests
}  // namespace hv::client::test

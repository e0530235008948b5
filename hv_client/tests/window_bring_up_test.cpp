// The graphics bring-up on the SDL shell, for real: under a virtual X server (the hv_client_window
// test) the window opens on llvmpipe; a back-end restriction that leaves GL out finds no adapter.
#include <gtest/gtest.h>

#include <cstdlib>

#include "hv_client/app/graphics_state.hpp"
#include "hv_client/platform/sdl_window.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_net/error_code.hpp"

namespace hv::client::test {
namespace window_bring_up_test {
namespace {

// Builds a bordered 320x200 window request. The display setup is derived only after the settings
// are filled, and Fifo is set last so that it replaces whatever display_setup_from chose.
BringUpRequest windowed_request() {
  BringUpRequest r;
  r.settings.borderless = false;
  r.settings.resolution = SizePair{320, 200};
  r.display = display_setup_from(r.settings, DisplayChoices{});
  r.display.choices.present = PresentChoice::Fifo;
  return r;
}

TEST(WindowBringUp, OpensTheWindowAndBuildsTheRenderer) {
  auto shell = open_sdl_window_shell();
  ASSERT_TRUE(shell) << shell.error();
  auto up = bring_up_graphics(**shell, windowed_request());
  ASSERT_TRUE(up) << up.error().record->key << ": " << up.error().detail;
  ASSERT_TRUE(up->graphics);
  ASSERT_TRUE(up->graphics->gpu);
  // The virtual X server's llvmpipe adapter is expected to be reached through the GL back end.
  EXPECT_EQ(up->graphics->gpu->adapter.backend, gpu::Backend::Gl);
  EXPECT_EQ(up->graphics->config.width, 320u);
  EXPECT_EQ(up->graphics->config.height, 200u);
  EXPECT_EQ(up->graphics->config.present_mode, gpu::PresentMode::Fifo);
  EXPECT_EQ(up->frame_interval, std::nullopt);  // Fifo paces itself
  EXPECT_EQ(up->graphics->display_mode, (AppliedDisplayMode{false, false, SizePair{320, 200}}));
  EXPECT_FALSE(up->resolutions.empty());
  // Acquiring a frame checks that the surface can be used straight after bring-up.
  EXPECT_TRUE(up->graphics->gpu->surface.acquire());
  EXPECT_EQ(up->graphics->config.desired_maximum_frame_latency, 1u);  // "--latency" not given
}

// "--latency" reaches the window's surface, which holds the frames in flight to it however many are
// presented.
TEST(WindowBringUp, TheFrameLatencyBoundsTheFramesInFlight) {
  // Each latency gets its own shell and bring-up, so no surface state carries over between the
  // three runs.
  for (const std::uint32_t latency : {1u, 2u, 3u}) {
    SCOPED_TRACE(latency);
    auto shell = open_sdl_window_shell();
    ASSERT_TRUE(shell) << shell.error();
    BringUpRequest request = windowed_request();
    request.display.choices.latency = latency;
    auto up = bring_up_graphics(**shell, request);
    ASSERT_TRUE(up) << up.error().record->key << ": " << up.error().detail;
    EXPECT_EQ(up->graphics->config.desired_maximum_frame_latency, latency);
    gpu::Surface& surface = up->graphics->gpu->surface;
    gpu::Device& device = up->graphics->gpu->renderer.device;
    gpu::Queue queue = device.queue();
    // Twelve frames is well past the largest latency of 3, so a surface that let frames pile up
    // would exceed the bound within the loop.
    for (int frame = 0; frame < 12; ++frame) {
      auto texture = surface.acquire();
      ASSERT_TRUE(texture);
      auto encoder = device.create_command_encoder();
      gpu::RenderPassDescriptor pass;
      pass.color_attachments.push_back(
          {*texture.create_view(), {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0.1 * frame, 0, 1, 1}});
      encoder.begin_render_pass(pass).end();
      queue.submit(encoder.finish());
      surface.present();
      // This is checked after each present. With a latency of 2, the count may be 0, 1 or 2 but
      // never 3.
      EXPECT_LE(surface.frames_in_flight(), latency) << "frame " << frame;
    }
  }
}

TEST(WindowBringUp, ABackEndRestrictionWithoutGlFindsNoAdapter) {
  auto shell = open_sdl_window_shell();
  ASSERT_TRUE(shell) << shell.error();
  ::setenv(kGpuBackendsVariable, "vulkan", 1);
  auto up = bring_up_graphics(**shell, windowed_request());
  ::unsetenv(kGpuBackendsVariable);
  ASSERT_FALSE(up);
  // The error is compared by the identity of its record, not by its text.
  EXPECT_EQ(up.error().record, &net::errors::gpu_no_adapter);
}

}  // namespace
}  // namespace window_bring_up_test
}  // namespace hv::client::test

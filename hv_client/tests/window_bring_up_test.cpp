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
  EXPECT_EQ(up->graphics->gpu->adapter.backend, gpu::Backend::Gl);
  EXPECT_EQ(up->graphics->config.width, 320u);
  EXPECT_EQ(up->graphics->config.height, 200u);
  EXPECT_EQ(up->graphics->config.present_mode, gpu::PresentMode::Fifo);
  EXPECT_EQ(up->frame_interval, std::nullopt);  // Fifo paces itself
  EXPECT_EQ(up->graphics->display_mode, (AppliedDisplayMode{false, false, SizePair{320, 200}}));
  EXPECT_FALSE(up->resolutions.empty());
  EXPECT_TRUE(up->graphics->gpu->surface.acquire());
}

TEST(WindowBringUp, ABackEndRestrictionWithoutGlFindsNoAdapter) {
  auto shell = open_sdl_window_shell();
  ASSERT_TRUE(shell) << shell.error();
  ::setenv(kGpuBackendsVariable, "vulkan", 1);
  auto up = bring_up_graphics(**shell, windowed_request());
  ::unsetenv(kGpuBackendsVariable);
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().record, &net::errors::gpu_no_adapter);
}

}  // namespace
}  // namespace window_bring_up_test
}  // namespace hv::client::test

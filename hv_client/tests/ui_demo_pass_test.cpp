// The interface-kit demo as the player sees it: the demo settings screen over its backdrop at
// 1280 x 720, drawn by the interface pass over a cleared target as the menu screens' goldens are.
#include "golden.hpp"
#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "hv_client/menu/ui_demo.hpp"
#include "hv_client/render/ui_pass.hpp"

namespace hv::client::test {
namespace ui_demo_pass_test {
namespace {

using namespace hv::gpu;

TEST(UiDemoPass, TheSettingsScreenOverItsBackdropMatchesGolden) {
  constexpr uint32_t kW = 1280, kH = 720;
  auto& hd = headless();
  auto made = new_ui_renderer(hd.device, hd.queue, TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  UiRenderer ui = std::move(*made);

  // Thirty frames at 60 per second, the panel open and the field of view's row in focus.
  ui::UiContext ctx = ui::new_ui_context();
  menu::UiDemoState state = menu::ui_demo_state_default();
  state.screen = menu::kUiDemoSettings;
  std::vector<ui::UiQuad> quads;
  for (int i = 0; i < 30; ++i) {
    ui::begin_ui_frame(ctx, kW, kH, {}, 1.0f / 60.0f);
    EXPECT_FALSE(menu::run_ui_demo_frame(state, ctx));
    if (i == 0) ui::focus_widget_by_label(ctx, "settings.fov");
    quads = ui::take_ui_quads(ctx);
  }
  EXPECT_EQ(state, [] {
    menu::UiDemoState s = menu::ui_demo_state_default();
    s.screen = menu::kUiDemoSettings;
    return s;
  }());

  set_ui_sprite_draws(ui.sprites, ctx.sprites);
  auto target =
      make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH, TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
  auto enc = hd.device.create_command_encoder();
  auto done = draw_ui_pass(ui, hd.device, hd.queue, enc, *target.create_view(), kW, kH, quads,
                           Color{0.01, 0.015, 0.03, 1});
  ASSERT_TRUE(done.has_value()) << done.error();
  hd.queue.submit(enc.finish());
  const ShotImage img = read_back_texture(hd.device, hd.queue, target, kW, kH);
  EXPECT_TRUE(matches_golden("ui_demo_settings_1280x720", img));
}

}  // namespace
}  // namespace ui_demo_pass_test
}  // namespace hv::client::test

#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_client/tests/test_camera.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

namespace hv::client::test {
namespace render_cockpit_screen_test {
namespace {

using namespace hv::gpu;

constexpr uint32_t kW = 64;
constexpr uint32_t kH = 36;

ui::UiQuad panel(float x0, float y0, float x1, float y1, float r, float g, float b) {
  return {x0, y0, x1, y1, 0, 0, 0, 0, r, g, b, 1, ui::kQuadSolid, 0, 0, 0};
}

struct Drawn {
  std::vector<std::byte> lcd;  // "cockpit lcd" after the frame
  bool screen_drawn = false;   // a "ui pass" ran: the screen's, as the frame has no labels
};

// One frame with `screen` on the cockpit screen (none: a frame without one).
Drawn draw_frame(Renderer& r, const std::optional<std::vector<ui::UiQuad>>& screen) {
  static const Texture target =
      make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH, TextureUsage::kRenderAttachment);
  FrameDrawList list;
  list.cockpit_screen = screen;
  DrawCounter counter;
  set_draw_counter(&counter);
  auto drawn = render_frame(r, *target.create_view(), kW, kH, camera_down_z(kW, kH), list);
  set_draw_counter(nullptr);
  EXPECT_TRUE(drawn.has_value()) << (drawn ? "" : drawn.error());
  bool screen_drawn = false;
  for (const PassDrawCount& pass : counter.passes) screen_drawn = screen_drawn || pass.label == "ui pass";
  return {read_texels(r.cockpit_lcd), screen_drawn};
}

// The screen is drawn again only when its quads differ, bit for bit, from the picture the texture
// holds; between, the texture keeps that picture, also over frames without a screen.
TEST(CockpitScreen, RedrawnOnlyWhenItsQuadsChange) {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  Renderer& r = *made;

  const std::vector<ui::UiQuad> a = {panel(0, 0, 1024, 1536, 0.1f, 0.2f, 0.3f), panel(100, 200, 600, 900, 1, 0, 0)};
  std::vector<ui::UiQuad> b = a;
  b[1].g = 1.0f;  // one colour moved
  std::vector<ui::UiQuad> negative_zero = a;
  negative_zero[0].x0 = -0.0f;  // equal as a number, not as bits
  std::vector<ui::UiQuad> nan = a;
  nan[1].x1 = std::numeric_limits<float>::quiet_NaN();
  const std::vector<ui::UiQuad> fewer(nan.begin(), nan.end() - 1);
  const std::vector<ui::UiQuad> none;

  const Drawn first = draw_frame(r, a);
  EXPECT_EQ(first.screen_drawn, true);
  const Drawn again = draw_frame(r, a);
  EXPECT_EQ(again.screen_drawn, false);
  EXPECT_EQ(again.lcd, first.lcd);

  const Drawn other = draw_frame(r, b);
  EXPECT_EQ(other.screen_drawn, true);
  EXPECT_NE(other.lcd, first.lcd);
  EXPECT_EQ(draw_frame(r, std::nullopt).lcd, other.lcd);
  EXPECT_EQ(draw_frame(r, b).screen_drawn, false);

  const Drawn back = draw_frame(r, a);
  EXPECT_EQ(back.screen_drawn, true);
  EXPECT_EQ(back.lcd, first.lcd);

  struct Case {
    const char* what;
    const std::vector<ui::UiQuad>& quads;
    bool drawn;
  };
  const Case cases[] = {
      {"a negative zero", negative_zero, true}, {"the same bits again", negative_zero, false},
      {"a NaN", nan, true},                     {"the NaN again", nan, false},
      {"one quad fewer", fewer, true},          {"no quads", none, true},
      {"no quads again", none, false},
  };
  for (const Case& c : cases) EXPECT_EQ(draw_frame(r, c.quads).screen_drawn, c.drawn) << c.what;
}

}  // namespace
}  // namespace render_cockpit_screen_test
}  // namespace hv::client::test

// The SDL window shell's sizes, for real, under the virtual X server of the hv_client_window test
// (a 1280x720 screen and no window manager, as in a bare X session, a kiosk or CI): the size the
// game lays out for is the size the X window really has, from the first frame on, also where SDL's
// own record of the size parts from it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/app/event_loop.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/platform/sdl_window.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::test {
namespace window_shell_test {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

// The screen xvfb-run gives the hv_client_window test.
constexpr Size kScreen{1280, 720};

struct XGeometry {
  int x = 0;
  int y = 0;
  Size size;
};

// The window's place and size as the X server has them, asked of xdotool (not of the shell), by
// the start of the window's title; none when no such window is found.
std::optional<XGeometry> x_geometry(const std::string& title_start) {
  auto child = server::test::spawn_child(
      {"sh", "-c", "xdotool search --name \"^$0\" getwindowgeometry --shell >&2", title_start}, {}, true);
  if (!child) return std::nullopt;
  const std::string text = server::test::read_all(child->stderr_fd);
  if (server::test::wait_child(*child) != 0) return std::nullopt;
  XGeometry g;
  const auto read = [&](const char* key, auto& value) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return false;
    long v = 0;
    if (std::sscanf(text.c_str() + at + std::string_view(key).size(), "%ld", &v) != 1) return false;
    value = static_cast<std::remove_reference_t<decltype(value)>>(v);
    return true;
  };
  if (!read("X=", g.x) || !read("Y=", g.y) || !read("WIDTH=", g.size.first) || !read("HEIGHT=", g.size.second)) {
    return std::nullopt;
  }
  return g;
}

// SDL's record of the size, by which a frame is copied to the window.
Size sdl_drawable_size(SDL_Window* window) {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

// The sizes of the Resized events in a drained batch, in order.
std::vector<Size> resizes(const std::vector<AppEvent>& events) {
  std::vector<Size> out;
  for (const AppEvent& e : events) {
    if (const auto* w = std::get_if<app_event::Window>(&e)) {
      if (const auto* r = std::get_if<window_event::Resized>(&w->event)) out.emplace_back(r->width, r->height);
    }
  }
  return out;
}

std::unique_ptr<WindowShell> open_shell() {
  auto shell = open_sdl_window_shell();
  if (!shell) ADD_FAILURE() << "no display: " << shell.error();
  return shell ? std::move(*shell) : nullptr;
}

// A fresh client's window: the default borderless window over the whole screen, asked for at its
// windowed size (nine tenths of the screen). No window manager carries the fullscreen request out.
TEST(WindowShell, ABorderlessWindowCoversTheScreenWithoutAWindowManager) {
  auto shell = open_shell();
  ASSERT_TRUE(shell);
  WindowAttributes a;
  a.title = "hv shell borderless";
  a.inner_size = {1152, 648};
  a.fullscreen = BorderlessFullscreen{};
  ASSERT_TRUE(shell->create_window(a));
  const auto x = x_geometry(a.title);
  ASSERT_TRUE(x) << "xdotool finds the window";
  EXPECT_EQ(x->size, kScreen);
  EXPECT_EQ(x->x, 0);
  EXPECT_EQ(x->y, 0);
  EXPECT_EQ(shell->inner_size(), kScreen);
  EXPECT_EQ(sdl_drawable_size(shell->native_window()), kScreen);
  // The window is what it was said to be: no size event follows that says otherwise.
  for (const Size& s : resizes(shell->drain_events(0))) EXPECT_EQ(s, kScreen);
}

// SDL's record of the size parts from the X window where SDL is asked for fullscreen and back
// behind the shell: it records the screen's size while the X window keeps its own. The game hears
// the X window's size, and SDL is brought back in step, so frames are copied to the window at the
// size it has. The shell's own fullscreen covers the screen; back in a window, all three agree.
TEST(WindowShell, TheGameHearsTheXWindowsSizeWhereSdlsRecordPartsFromIt) {
  auto shell = open_shell();
  ASSERT_TRUE(shell);
  WindowAttributes a;
  a.title = "hv shell windowed";
  a.inner_size = {640, 360};
  ASSERT_TRUE(shell->create_window(a));
  SDL_Window* window = shell->native_window();
  EXPECT_EQ(shell->inner_size(), (Size{640, 360}));
  static_cast<void>(shell->drain_events(0));

  SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_SetWindowFullscreen(window, 0);
  std::printf("[ WindowShell ] SDL's record %ux%u behind the shell\n", sdl_drawable_size(window).first,
              sdl_drawable_size(window).second);
  const std::vector<Size> heard = resizes(shell->drain_events(0));
  auto x = x_geometry(a.title);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->size, (Size{640, 360}));
  EXPECT_EQ(shell->inner_size(), x->size);
  EXPECT_EQ(sdl_drawable_size(window), x->size);
  // Nothing changed for the game: it hears no size, or the one the window has.
  for (const Size& s : heard) EXPECT_EQ(s, x->size);

  shell->set_fullscreen(BorderlessFullscreen{});
  x = x_geometry(a.title);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->size, kScreen);
  EXPECT_EQ(shell->inner_size(), kScreen);
  EXPECT_EQ(resizes(shell->drain_events(0)), std::vector<Size>{kScreen});

  shell->set_fullscreen(NoFullscreen{});
  x = x_geometry(a.title);
  ASSERT_TRUE(x);
  EXPECT_EQ(shell->inner_size(), x->size);
  EXPECT_EQ(sdl_drawable_size(window), x->size);
  const std::vector<Size> back = resizes(shell->drain_events(0));
  if (x->size == kScreen) {
    EXPECT_TRUE(back.empty());
  } else {
    EXPECT_EQ(back, std::vector<Size>{x->size});
  }
}

// The parts of a frame with the real menu, and the size the menu is laid out for.
class SizeRecordingParts final : public FrameParts {
 public:
  RealMenuParts real;
  std::vector<Size> menu_sizes;

  FrameInstant now() override { return real.now(); }
  std::vector<DeviceEvent> poll_devices(App& app) override { return real.poll_devices(app); }
  void apply_map_change(App& app) override { real.apply_map_change(app); }
  menu::MenuFrame update_menu(App& app, std::uint32_t width, std::uint32_t height, float dt_s,
                              const std::optional<menu::MatchMenuView>& view) override {
    menu_sizes.emplace_back(width, height);
    return real.update_menu(app, width, height, dt_s, view);
  }
  void run_menu_action(App& app, const menu::MenuAction& action) override { real.run_menu_action(app, action); }
  void update_game(Game& game, double dt_s) override { real.update_game(game, dt_s); }
  void set_status(App& app, std::string_view text) override { real.set_status(app, text); }
  void render(App& app, std::vector<ui::UiQuad>& quads, const FrameStamps& stamps) override {
    real.render(app, quads, stamps);
  }
};

// A fresh client on the bare X screen: the bring-up configures the surface for the window the X
// server really has, and the first frame lays the menu out for it, with no resize ever coming.
TEST(WindowFirstFrame, AFreshClientLaysOutForTheWindowItReallyHas) {
  auto shell = open_shell();
  ASSERT_TRUE(shell);
  App app;
  app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  app.menu.visible = true;
  ASSERT_TRUE(app.menu.state.settings.borderless) << "a fresh client asks for the borderless window";
  on_resumed(app, *shell);
  ASSERT_TRUE(app.graphics);
  const auto x = x_geometry("Halvane ");
  ASSERT_TRUE(x) << "xdotool finds the window";
  EXPECT_EQ(x->size, kScreen);
  EXPECT_EQ((Size{app.graphics->config.width, app.graphics->config.height}), x->size);

  SizeRecordingParts parts;
  parts.real.rest.real_clock = true;
  on_redraw(app, *shell, parts);
  // Whatever size the window tells of before the next frame reaches the App; nothing else does
  // (a redraw request would run the program's own frame).
  for (const AppEvent& e : shell->drain_events(0)) {
    const auto* w = std::get_if<app_event::Window>(&e);
    if (w && std::holds_alternative<window_event::Resized>(w->event)) dispatch_app_event(app, *shell, e);
  }
  on_redraw(app, *shell, parts);
  EXPECT_EQ(parts.menu_sizes, (std::vector<Size>{x->size, x->size}));
}

}  // namespace
}  // namespace window_shell_test
}  // namespace hv::client::test

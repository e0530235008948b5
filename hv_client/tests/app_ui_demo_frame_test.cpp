// The interface-kit demo through the frame driver: the window's keys and the controllers' buttons
// drive the demo's screens, Quit and Back on the demo menu end the event loop, and a demo frame
// draws the demo's quads over an empty scene and runs nothing of the menu, the `Game` or the map.
// No GPU: the window is a fake shell, the frame's parts and the surface are recording fakes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/ui_demo_frame.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client::test {
namespace app_ui_demo_frame_test {
namespace {

using namespace std::chrono_literals;
using window_event::Key;

const FrameInstant kT0 = FrameInstant{} + 100s;

const std::vector<std::string> kMenuRows{"demo.play", "demo.settings", "demo.list", "demo.quit"};
const std::vector<std::string> kSettingsRows{"settings.fov",     "settings.sensitivity", "settings.invert",
                                             "settings.quality", "settings.name",        "menu.back"};
const std::vector<std::string> kListRows{"house.ventry", "house.strand", "house.tessel",
                                         "house.lumen",  "house.nul",    "menu.back"};

class UiDemoFrames : public ::testing::Test {
 protected:
  FakeWindowShell shell;
  App app;
  RecordingFrameParts parts;
  rating::testing::TempDir dir;

  void SetUp() override {
    // A menu with a changed setting to save, so that a save would show as a file.
    app.menu = menu::new_menu(ClientSettings{}, Profile{},
                              menu::MenuFilePaths{dir.path() / "settings.json", dir.path() / "profile.json"});
    app.menu.state.settings_dirty = true;
    app.menu.state.input_profile_dirty = true;
    app.game.emplace();
    app.last_redraw_at = kT0;
    parts.clock = {kT0 + 16ms};
    app.ui_demo.emplace(UiDemo{ui::new_ui_context(), menu::new_menu_input(menu::default_menu_nav_map()),
                               menu::ui_demo_state_default()});
    ASSERT_TRUE(shell.create_window({}));
    app.graphics = std::make_unique<GraphicsState>();
    app.graphics->window = &shell;
    app.graphics->config.width = 1280;
    app.graphics->config.height = 720;
  }

  void frame() { on_redraw(app, shell, parts); }
  void tap(KeyCode code) {
    dispatch_app_event(app, shell, app_event::Window{WindowEvent{Key{code, NamedKey::None, true, false, {}}}});
    dispatch_app_event(app, shell, app_event::Window{WindowEvent{Key{code, NamedKey::None, false, false, {}}}});
  }
  // A frame with one press of a gamepad button (south accept, east back).
  void pad_frame(std::uint64_t button) {
    parts.devices = {device_event::Connected{4, "gamepad: Pad"}, device_event::Button{4, button, true}};
    frame();
    parts.devices = {device_event::Button{4, button, false}};
    frame();
    parts.devices.clear();
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const ui::WidgetRecord& r : app.ui_demo->ui.widgets) out.push_back(r.label);
    return out;
  }
  const menu::UiDemoState& state() const { return app.ui_demo->state; }
  bool nothing_saved() const {
    return !std::filesystem::exists(dir.path() / "settings.json") &&
           !std::filesystem::exists(dir.path() / "profile.json");
  }
};

TEST_F(UiDemoFrames, TheFirstFrameShowsTheDemoMenuAndDrawsItsQuadsAlone) {
  app.menu.visible = true;  // shown or not, the menu does not run
  parts.clock = {kT0 + 1s};
  frame();
  EXPECT_EQ(parts.calls, (std::vector<std::string>{"devices", "render"}));
  EXPECT_EQ(rows(), kMenuRows);
  EXPECT_EQ(parts.frames_drawn, 1u);
  EXPECT_GT(parts.quads_drawn, 48u);  // the backdrop's bands and the panel
  EXPECT_TRUE(parts.statuses.empty());
  EXPECT_TRUE(parts.game_dts.empty());
  EXPECT_FALSE(shell.exit_asked);
}

TEST_F(UiDemoFrames, SettingsAndListOpenFromTheNextFrameAndEscapeReturns) {
  frame();
  tap(KeyCode::ArrowDown);  // the first row takes the focus
  tap(KeyCode::ArrowDown);
  tap(KeyCode::Enter);
  frame();
  EXPECT_EQ(state().screen, menu::kUiDemoSettings);
  EXPECT_EQ(rows(), kMenuRows);
  frame();
  EXPECT_EQ(rows(), kSettingsRows);
  tap(KeyCode::Escape);
  frame();
  EXPECT_EQ(state().screen, menu::kUiDemoMenu);
  frame();
  EXPECT_EQ(rows(), kMenuRows);

  // The pad: down to List, south to choose it, east to come back.
  parts.devices = {device_event::Connected{4, "gamepad: Pad"}};
  frame();
  ui::focus_widget_by_label(app.ui_demo->ui, "demo.list");
  pad_frame(0);
  EXPECT_EQ(state().screen, menu::kUiDemoHouseList);
  EXPECT_EQ(rows(), kListRows);
  pad_frame(1);
  EXPECT_EQ(state().screen, menu::kUiDemoMenu);
  EXPECT_FALSE(shell.exit_asked);
}

// Escape, and Quit chosen with Enter, end the demo as the menu's Quit ends the game, but the
// changed settings the menu holds are not saved.
TEST_F(UiDemoFrames, EscapeOrQuitOnTheMenuEndsTheDemoAndSavesNothing) {
  for (const bool quit_row : {false, true}) {
    SCOPED_TRACE(quit_row ? "quit" : "escape");
    shell.exit_asked = false;
    parts.frames_drawn = 0;
    frame();
    if (quit_row) {
      ui::focus_widget_by_label(app.ui_demo->ui, "demo.quit");
      tap(KeyCode::Enter);
    } else {
      tap(KeyCode::Escape);
    }
    frame();
    EXPECT_TRUE(shell.exit_asked);
    EXPECT_EQ(parts.frames_drawn, 2u);  // the frame still finishes
    EXPECT_TRUE(nothing_saved());
  }
}

TEST_F(UiDemoFrames, PlayThreeTimesCountsAndStaysOnTheMenu) {
  frame();
  ui::focus_widget_by_label(app.ui_demo->ui, "demo.play");
  for (int k = 0; k < 3; ++k) {
    tap(KeyCode::Enter);
    frame();
  }
  EXPECT_EQ(state().play_count, 3u);
  EXPECT_EQ(state().screen, menu::kUiDemoMenu);
  EXPECT_EQ(rows(), kMenuRows);
  EXPECT_FALSE(shell.exit_asked);
}

// Presses that share a slow frame each act, in order: three Enters play three times, and a click
// pressed and let go within the frame counts once.
TEST_F(UiDemoFrames, PressesThatShareAFrameEachActOnce) {
  frame();
  ui::focus_widget_by_label(app.ui_demo->ui, "demo.play");
  tap(KeyCode::Enter);
  tap(KeyCode::Enter);
  tap(KeyCode::Enter);
  frame();
  EXPECT_EQ(state().play_count, 3u);
  const ui::WidgetRecord* play = nullptr;
  for (const ui::WidgetRecord& r : app.ui_demo->ui.widgets) {
    if (r.label == "demo.play") play = &r;
  }
  ASSERT_NE(play, nullptr);
  dispatch_app_event(app, shell,
                     app_event::Window{WindowEvent{window_event::CursorMoved{play->rect.x + 4, play->rect.y + 4}}});
  dispatch_app_event(app, shell, app_event::Window{WindowEvent{window_event::MouseInput{MouseButton::Left, true}}});
  dispatch_app_event(app, shell, app_event::Window{WindowEvent{window_event::MouseInput{MouseButton::Left, false}}});
  frame();
  EXPECT_EQ(state().play_count, 4u);
  EXPECT_EQ(state().screen, menu::kUiDemoMenu);
}

// A Back that a widget takes (closing the open quality list, ending the name's edit) stays on the
// settings; only the next one returns to the menu.
TEST_F(UiDemoFrames, BackTakenByAWidgetStaysOnTheSettings) {
  struct Case {
    const char* row;
    bool (*open)(const ui::UiContext&);
  };
  const Case cases[] = {{"settings.quality", [](const ui::UiContext& c) { return c.drop_down.has_value(); }},
                        {"settings.name", [](const ui::UiContext& c) { return c.editing.has_value(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    app.ui_demo->state.screen = menu::kUiDemoSettings;
    frame();
    ui::focus_widget_by_label(app.ui_demo->ui, c.row);
    tap(KeyCode::Enter);
    frame();
    ASSERT_TRUE(c.open(app.ui_demo->ui));
    tap(KeyCode::Escape);
    frame();
    EXPECT_FALSE(c.open(app.ui_demo->ui));
    EXPECT_EQ(state().screen, menu::kUiDemoSettings);
    tap(KeyCode::Escape);
    frame();
    EXPECT_EQ(state().screen, menu::kUiDemoMenu);
  }
  EXPECT_EQ(state().quality, 2u);
  EXPECT_FALSE(shell.exit_asked);
}

// While the name is edited the letter keys type instead of moving the focus.
TEST_F(UiDemoFrames, LettersTypeIntoTheNameWhileItIsEdited) {
  app.ui_demo->state.screen = menu::kUiDemoSettings;
  frame();
  ui::focus_widget_by_label(app.ui_demo->ui, "settings.name");
  tap(KeyCode::Enter);
  frame();
  ASSERT_TRUE(app.ui_demo->ui.editing);
  dispatch_app_event(app, shell, app_event::Window{WindowEvent{Key{KeyCode::KeyW, NamedKey::None, true, false, "w"}}});
  frame();
  EXPECT_EQ(state().name, "Ashw");
  EXPECT_TRUE(app.ui_demo->ui.editing);
}

TEST_F(UiDemoFrames, AHeldStickDirectionRepeatsIntoTheDemo) {
  frame();
  parts.devices = {device_event::Connected{5, "hotas stick: Flight Stick"}, device_event::Axis{5, 1, 1.0}};
  frame();
  parts.devices.clear();
  // The first push focuses the first row; the repeat after 0.4 s moves on to the next.
  EXPECT_EQ(app.ui_demo->ui.focus, app.ui_demo->ui.widgets[0].id);
  parts.clock = {kT0 + 16ms + 450ms};
  frame();
  EXPECT_EQ(app.ui_demo->ui.focus, app.ui_demo->ui.widgets[1].id);
}

TEST_F(UiDemoFrames, WithoutAWindowTheDeviceEventsAreOnlyDropped) {
  app.graphics.reset();
  parts.devices = {device_event::Connected{4, "gamepad: Pad"}, device_event::Button{4, 1, true}};
  frame();
  EXPECT_EQ(parts.calls, std::vector<std::string>{"devices"});
  EXPECT_TRUE(app.ui_demo->input.queue.empty());
  EXPECT_TRUE(app.ui_demo->ui.widgets.empty());
  EXPECT_FALSE(shell.exit_asked);
}

TEST_F(UiDemoFrames, TheDemoIsDrawnOverAnEmptySceneAndNoMatchScene) {
  RecordingSurface surface;
  app.ui_demo->ui.sprites.push_back(ui::UiSprite{"icon_quit", 0, 0, 8, 8, {}});
  std::vector<ui::UiQuad> quads(7);
  render_app_frame(app, surface, quads, FrameStamps{});
  EXPECT_EQ(surface.calls, (std::vector<std::string>{"acquire", "empty scene", "interface", "present"}));
  EXPECT_EQ(surface.interface_quads, 7u);  // no version label or match layer joins them
  EXPECT_EQ(surface.interface_sprites, 1u);
  EXPECT_TRUE(quads.empty());
  EXPECT_TRUE(app.ui_demo->ui.sprites.empty());

  // Any failed acquire configures the surface again and draws nothing.
  for (const AcquireFailure failure : {AcquireFailure::outdated, AcquireFailure::timeout}) {
    RecordingSurface failing;
    failing.acquires.push_back(std::unexpected(failure));
    quads.resize(3);
    render_app_frame(app, failing, quads, FrameStamps{});
    EXPECT_EQ(failing.calls, (std::vector<std::string>{"acquire", "reconfigure"}));
    EXPECT_TRUE(quads.empty());
  }
}

TEST(UiDemoCamera, TheEmptySceneLooksThroughIdentityMatrices) {
  const FrameCamera camera = neutral_frame_camera();
  const Mat4f identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  EXPECT_EQ(camera.view_proj, identity);
  EXPECT_EQ(camera.view, identity);
  EXPECT_EQ(camera.eye, (std::array<double, 3>{0, 0, 0}));
  const auto& l = camera.light_dir;
  EXPECT_NEAR(l[0] * l[0] + l[1] * l[1] + l[2] * l[2], 1.0f, 1e-5f);
}

}  // namespace
}  // namespace app_ui_demo_frame_test
}  // namespace hv::client::test

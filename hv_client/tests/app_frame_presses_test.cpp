// Input that keeps every press, through the client's own path: window events dispatched to the App
// as the event loop hands them over, then the frame driver with the real menu, its actions and the
// real `Game` update, on a machine drawing one frame a second. A key or button pressed and let go
// between two frames acts once, in order; keys that share a frame give what the same keys one frame
// each give. No GPU: the window is a fake shell.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/input/pads.hpp"
#include "hv_client/menu/practice.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client::test {
namespace app_frame_presses_test {
namespace {

using namespace std::chrono_literals;
using window_event::Key;

const std::filesystem::path kData = std::filesystem::path(HV_SOURCE_DIR) / "data";
const FrameInstant kT0 = FrameInstant{} + 100s;

// The client as the event loop drives it: a window on a fake shell, the menu, the offline duel.
struct Client {
  FakeWindowShell shell;
  App app;
  RealMenuParts parts;
  FrameInstant clock = kT0;

  Client() {
    app.data_folder = kData;
    app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    auto game = game_new(kData);
    if (!game) {
      ADD_FAILURE() << game.error();
      return;
    }
    app.game = std::move(*game);
    if (!shell.create_window({})) ADD_FAILURE() << "no window";
    app.graphics = std::make_unique<GraphicsState>();
    app.graphics->window = &shell;
    app.graphics->config.width = 1920;
    app.graphics->config.height = 1080;
    app.last_redraw_at = clock;
    parts.update = true;
  }

  // The menu over its backdrop, as the game starts.
  void show_main_menu() {
    app.menu.visible = true;
    app.menu.over_match = false;
    app.menu.state.screen = menu::MenuScreen{menu::kScreenMain, 0};
    app.game->autopilot_on = true;
  }
  // In flight: the menu gone and the pointer grabbed.
  void fly() {
    app.menu.visible = false;
    app.game->autopilot_on = false;
    grab_cursor(app);
  }

  // One frame a second later.
  void frame() {
    clock += 1s;
    parts.rest.clock = {clock};
    on_redraw(app, shell, parts);
  }
  void send(WindowEvent e) { dispatch_app_event(app, shell, app_event::Window{std::move(e)}); }
  void key(KeyCode code, bool pressed, std::string text = {}) {
    send(Key{code, NamedKey::None, pressed, false, std::move(text)});
  }
  void tap(KeyCode code, std::string text = {}) {
    key(code, true, std::move(text));
    key(code, false);
  }
  void click(std::pair<float, float> at) {
    send(window_event::CursorMoved{at.first, at.second});
    send(window_event::MouseInput{MouseButton::Left, true});
    send(window_event::MouseInput{MouseButton::Left, false});
  }
  // A character typed as the window reports it: its key (when it has a physical one) and its text.
  void type(char c) {
    std::optional<KeyCode> code;
    if (c >= 'a' && c <= 'z') code = static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (c - 'a'));
    if (c >= '0' && c <= '9') code = static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + (c - '0'));
    send(Key{code, NamedKey::None, true, false, std::string(1, c)});
    send(Key{code, NamedKey::None, false, false, {}});
  }

  std::string focused_label() const {
    if (!app.menu.ui.focus) return "none";
    for (const ui::WidgetRecord& r : app.menu.ui.widgets) {
      if (r.id == *app.menu.ui.focus) return r.label;
    }
    return "gone";
  }
  std::pair<float, float> centre_of(std::string_view label) const {
    for (const ui::WidgetRecord& r : app.menu.ui.widgets) {
      if (r.label == label) return {r.rect.x + r.rect.w / 2, r.rect.y + r.rect.h / 2};
    }
    ADD_FAILURE() << "no widget " << label;
    return {-1.0f, -1.0f};
  }
  // What the presses left: the screen, the way back, the focus and the values the rows hold.
  std::string outcome() const {
    const menu::MenuState& s = app.menu.state;
    std::string stack;
    for (const menu::MenuScreen& b : s.back_stack) stack += fmt::format("{}.{} ", b.id, b.page);
    const auto practice = menu::practice_row_values(s);
    const client::KeyBindings& keys = s.input_profile.keys;
    return fmt::format(
        "screen {}.{} | back {}| focus {} | address '{}' | practice {} {} {} {} | keys {} {} {} | capture {} | "
        "visible {}",
        s.screen.id, s.screen.page, stack, focused_label(), s.join_address, practice[0], practice[1], practice[2],
        practice[3], keys.pitch_up, keys.pitch_down, keys.yaw_left, s.capture.has_value(), app.menu.visible);
  }
};

// The same presses twice: all of them before one frame, then one frame after each. A press is a
// function that sends its events (down and up) to the client it is given.
using Press = std::function<void(Client&)>;

std::pair<std::string, std::string> one_frame_and_frame_each(const std::function<void(Client&)>& setup,
                                                           const std::vector<Press>& presses) {
  Client together, apart;
  for (Client* c : {&together, &apart}) {
    setup(*c);
    c->frame();
    c->frame();
  }
  for (const Press& p : presses) p(together);
  together.frame();
  for (const Press& p : presses) {
    p(apart);
    apart.frame();
  }
  return {together.outcome(), apart.outcome()};
}

Press tap(KeyCode code, std::string text = {}) {
  return [=](Client& c) { c.tap(code, text); };
}

TEST(FramePresses, SevenQuickKeysInOneFrameGiveWhatTheyGiveOneFrameEach) {
  const auto main_menu = [](Client& c) { c.show_main_menu(); };
  // Down onto the rows, down to Practice, into it, onto its first row and a step to the right.
  const std::vector<Press> presses{tap(KeyCode::ArrowDown), tap(KeyCode::ArrowDown), tap(KeyCode::ArrowDown),
                                   tap(KeyCode::ArrowDown), tap(KeyCode::Enter),     tap(KeyCode::ArrowDown),
                                   tap(KeyCode::ArrowRight)};
  const auto [together, apart] = one_frame_and_frame_each(main_menu, presses);
  EXPECT_EQ(together, apart);
  Client fresh;
  EXPECT_NE(together.find(fmt::format("screen {}.", menu::kScreenPractice)), std::string::npos) << together;
  EXPECT_NE(together.find(fmt::format("practice {}", menu::practice_row_values(fresh.app.menu.state)[0])),
            std::string::npos)
      << "the step to the right changed the first row: " << together;
}

// A key pressed and let go within one frame acts once: one Down focuses the first row (not the
// second), one Enter opens its screen once.
TEST(FramePresses, AKeyPressedAndLetGoWithinAFrameActsOnce) {
  Client c;
  c.show_main_menu();
  c.frame();
  c.frame();
  c.tap(KeyCode::ArrowDown);
  c.frame();
  EXPECT_EQ(c.focused_label(), "menu.quick");
  c.tap(KeyCode::ArrowDown);
  c.tap(KeyCode::ArrowDown);
  c.tap(KeyCode::ArrowDown);
  c.tap(KeyCode::Enter);
  c.frame();
  EXPECT_EQ(c.app.menu.state.screen.id, menu::kScreenPractice);
  EXPECT_EQ(c.app.menu.state.back_stack.size(), 1u);
}

// A click and a key in one frame are both acted on, in order: the click opens Practice and the Left
// then takes the focus on it, as a click and a Left a second apart do.
TEST(FramePresses, AClickAndThenALeftInOneFrameAreBothActedOn) {
  std::pair<float, float> practice_row;
  {
    Client probe;
    probe.show_main_menu();
    probe.frame();
    probe.frame();
    practice_row = probe.centre_of("menu.practice");
  }
  const auto main_menu = [](Client& c) { c.show_main_menu(); };
  const std::vector<Press> presses{[&](Client& c) { c.click(practice_row); }, tap(KeyCode::ArrowLeft)};
  const auto [together, apart] = one_frame_and_frame_each(main_menu, presses);
  EXPECT_EQ(together, apart);
  EXPECT_NE(together.find(fmt::format("screen {}.", menu::kScreenPractice)), std::string::npos) << together;
  EXPECT_EQ(together.find("focus none"), std::string::npos) << together;

  // Two clicks in one frame: the second lands on the screen the first opened.
  Client twice;
  twice.show_main_menu();
  twice.frame();
  twice.frame();
  twice.click(practice_row);
  twice.click(practice_row);
  twice.frame();
  Client one_each;
  one_each.show_main_menu();
  one_each.frame();
  one_each.frame();
  one_each.click(practice_row);
  one_each.frame();
  one_each.click(practice_row);
  one_each.frame();
  EXPECT_EQ(twice.outcome(), one_each.outcome());
}

// The field taken with Enter, emptied and typed into in the same frame: nothing typed is lost to the
// frame that starts the typing, and the letter keys that also navigate (D, S, E) only type.
TEST(FramePresses, TypingRightAfterTheEnterThatTakesAFieldKeepsEveryKey) {
  const auto join_screen = [](Client& c) {
    c.show_main_menu();
    c.app.menu.state.screen = menu::MenuScreen{menu::kScreenFind, 0};
    c.app.menu.state.back_stack = {menu::MenuScreen{menu::kScreenMain, 0}};
    c.app.menu.state.join_address = "my_map";
  };
  std::vector<Press> presses{[](Client& c) { ui::focus_widget_by_label(c.app.menu.ui, "join.address"); },
                             tap(KeyCode::Enter)};
  for (int i = 0; i < 6; ++i) presses.push_back(tap(KeyCode::Backspace));
  for (const char ch : std::string_view("dusk_field")) presses.push_back([ch](Client& c) { c.type(ch); });
  presses.push_back(tap(KeyCode::Enter));
  const auto [together, apart] = one_frame_and_frame_each(join_screen, presses);
  EXPECT_EQ(together, apart);
  EXPECT_NE(together.find("address 'dusk_field'"), std::string::npos) << together;
  EXPECT_NE(together.find("focus join.address"), std::string::npos) << together;
}

// The key list of the settings, on its first page, with its first row focused.
void show_key_list(Client& c) {
  c.show_main_menu();
  c.app.menu.state.screen = menu::MenuScreen{menu::kScreenKeyList, 0};
  c.app.menu.state.back_stack = {menu::MenuScreen{menu::kScreenMain, 0}, menu::MenuScreen{menu::kScreenSettings, 0},
                                 menu::MenuScreen{menu::kScreenKeyPages, 0}};
}
Press focus(std::string label) {
  return [=](Client& c) { ui::focus_widget_by_label(c.app.menu.ui, label); };
}

// A key right after the one that ends a capture meets the list the capture left, with the focus back
// on the captured row, as it would a frame later: the Down reaches the second row, and the second
// capture binds the second row, whether the capture ended by its key, by Escape or by a click on its
// Cancel.
TEST(FramePresses, AKeyRightAfterACaptureEndsActsOnTheListItLeft) {
  std::pair<float, float> cancel;
  {
    Client probe;
    show_key_list(probe);
    probe.frame();
    probe.frame();
    ui::focus_widget_by_label(probe.app.menu.ui, "keys.pitch_up");
    probe.tap(KeyCode::Enter);
    probe.frame();
    probe.frame();
    ASSERT_TRUE(probe.app.menu.state.capture);
    cancel = probe.centre_of("capture.cancel");
  }
  const client::KeyBindings defaults = Client().app.menu.state.input_profile.keys;
  struct Case {
    const char* what;
    Press ends_capture;
    std::string first_row;
  };
  const std::vector<Case> cases{
      {"its key", tap(KeyCode::KeyO, "o"), "O"},
      {"Escape", tap(KeyCode::Escape), defaults.pitch_up},
      {"its Cancel clicked", [=](Client& c) { c.click(cancel); }, defaults.pitch_up},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::vector<Press> presses{focus("keys.pitch_up"), tap(KeyCode::Enter),     k.ends_capture,
                                     tap(KeyCode::ArrowDown), tap(KeyCode::Enter), tap(KeyCode::KeyP, "p")};
    const auto [together, apart] = one_frame_and_frame_each(show_key_list, presses);
    EXPECT_EQ(together, apart);
    EXPECT_NE(together.find(fmt::format("keys {} P {} | capture false", k.first_row, defaults.yaw_left)),
              std::string::npos)
        << together;
  }
}

// A frame of several seconds under a flood of input keeps every press: a thousand characters typed
// into a field (each typed and erased, so that one lost press shows in the result), and a click that
// comes after hundreds of wheel notches or after a pointer and a wheel turning together.
TEST(FramePresses, AFloodOfInputInOneFrameLosesNoPress) {
  {
    Client c;
    c.show_main_menu();
    c.app.menu.state.screen = menu::MenuScreen{menu::kScreenFind, 0};
    c.app.menu.state.back_stack = {menu::MenuScreen{menu::kScreenMain, 0}};
    c.app.menu.state.join_address = "my_map";
    c.frame();
    c.frame();
    ui::focus_widget_by_label(c.app.menu.ui, "join.address");
    c.tap(KeyCode::Enter);
    for (int i = 0; i < 6; ++i) c.tap(KeyCode::Backspace);
    for (int i = 0; i < 500; ++i) {
      c.type('x');
      c.tap(KeyCode::Backspace);
    }
    for (const char ch : std::string_view("dusk_field")) c.type(ch);
    c.tap(KeyCode::Enter);
    c.frame();
    EXPECT_NE(c.outcome().find("address 'dusk_field'"), std::string::npos) << c.outcome();
  }
  std::pair<float, float> practice_row;
  {
    Client probe;
    probe.show_main_menu();
    probe.frame();
    probe.frame();
    practice_row = probe.centre_of("menu.practice");
  }
  struct Case {
    const char* what;
    std::function<void(Client&)> flood;
  };
  const std::vector<Case> cases{
      {"wheel notches", [](Client& c) {
         for (int i = 0; i < 800; ++i) c.send(window_event::MouseWheel{-1.0, false});
       }},
      {"moves and notches", [](Client& c) {
         for (int i = 0; i < 3000; ++i) {
           c.send(window_event::CursorMoved{static_cast<double>(i % 50), 5.0});
           c.send(window_event::MouseWheel{i % 2 ? 1.0 : -1.0, false});
         }
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Client c;
    c.show_main_menu();
    c.frame();
    c.frame();
    k.flood(c);
    c.click(practice_row);
    c.frame();
    EXPECT_EQ(c.app.menu.state.screen.id, menu::kScreenPractice);
  }
}

// Escape held in flight opens the pause screen, and the window's repeats of it do not close it again;
// once let go, Escape closes it.
TEST(FramePresses, HoldingEscapeKeepsThePauseScreenItOpened) {
  Client c;
  c.fly();
  c.frame();
  const auto repeats = [&](KeyCode code, int n) {
    for (int i = 0; i < n; ++i) c.send(Key{code, NamedKey::None, true, true, {}});
  };
  c.key(KeyCode::Escape, true);
  repeats(KeyCode::Escape, 5);
  c.frame();
  ASSERT_TRUE(c.app.menu.visible);
  EXPECT_EQ(c.app.menu.state.screen.id, menu::kScreenPause);
  repeats(KeyCode::Escape, 20);
  c.frame();
  EXPECT_TRUE(c.app.menu.visible);
  // Another key's repeats still walk the menu.
  repeats(KeyCode::ArrowDown, 1);
  c.frame();
  EXPECT_NE(c.focused_label(), "none");
  c.key(KeyCode::Escape, false);
  c.tap(KeyCode::Escape);
  c.frame();
  EXPECT_FALSE(c.app.menu.visible);
  // Held past the pause screen's Resume, its repeats do not open it again.
  c.key(KeyCode::Escape, true);
  c.frame();
  ASSERT_TRUE(c.app.menu.visible);
  ui::focus_widget_by_label(c.app.menu.ui, "pause.resume");
  c.tap(KeyCode::Enter);
  repeats(KeyCode::Escape, 5);
  c.frame();
  EXPECT_FALSE(c.app.menu.visible);
}

// A key after the Resume that closes the pause screen, in the same frame, is a flight key: the
// photo key turns photo mode on as it would a frame later. A key before the Escape that opens the
// pause screen still acts, though the steps under the menu hear no keys.
TEST(FramePresses, AKeyAfterResumeInTheSameFrameFlies) {
  Client c;
  c.fly();
  c.frame();
  c.tap(KeyCode::KeyF, "f");
  c.tap(KeyCode::Escape);
  ASSERT_TRUE(c.app.menu.visible);
  c.frame();
  EXPECT_TRUE(c.app.game->fire_mode);
  ui::focus_widget_by_label(c.app.menu.ui, "pause.resume");
  ASSERT_EQ(c.focused_label(), "pause.resume");
  c.tap(KeyCode::Enter);
  c.tap(KeyCode::KeyP, "p");
  c.frame();
  EXPECT_FALSE(c.app.menu.visible);
  EXPECT_TRUE(c.app.game->photo_mode);
  EXPECT_TRUE(c.app.menu.ui_events.empty());
}

// In flight each key that acts on its press acts once for a tap between two frames, twice for two
// taps, and in the order they came; fire tapped between two frames fires.
TEST(FramePresses, FlightKeysTappedBetweenFramesActOnceEachInOrder) {
  struct Case {
    const char* what;
    std::vector<KeyCode> taps;
    std::function<bool(const Game&)> holds;
  };
  const std::vector<Case> cases{
      {"shield front", {KeyCode::KeyZ}, [](const Game& g) { return g.shield_focus == 1; }},
      {"shield front twice", {KeyCode::KeyZ, KeyCode::KeyZ}, [](const Game& g) { return g.shield_focus == 0; }},
      {"aft then front", {KeyCode::KeyX, KeyCode::KeyZ}, [](const Game& g) { return g.shield_focus == 1; }},
      {"front then aft", {KeyCode::KeyZ, KeyCode::KeyX}, [](const Game& g) { return g.shield_focus == 2; }},
      {"fire mode", {KeyCode::KeyF}, [](const Game& g) { return g.fire_mode; }},
      {"photo", {KeyCode::KeyP}, [](const Game& g) { return g.photo_mode && g.photo_notice; }},
      {"photo twice", {KeyCode::KeyP, KeyCode::KeyP}, [](const Game& g) { return !g.photo_mode && g.photo_changed; }},
      {"weapon switch", {KeyCode::KeyG},
       [](const Game& g) { return g.missile_mode == g.fighter_def.missiles.has_value(); }},
      {"fire", {KeyCode::ControlLeft},
       [](const Game& g) {
         return std::ranges::any_of(g.world.projectiles, [](const sim::Projectile& p) { return p.owner == 0; });
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Client c;
    c.fly();
    c.frame();
    for (const KeyCode code : k.taps) c.tap(code);
    c.frame();
    EXPECT_TRUE(k.holds(*c.app.game));
    EXPECT_TRUE(c.app.game->input.held_keys.empty());
  }
}

// The left mouse button as fire: a click between two frames fires.
TEST(FramePresses, AClickOfTheFireButtonBetweenFramesFires) {
  Client c;
  c.fly();
  ASSERT_TRUE(c.app.cursor_grabbed);
  c.app.game->input.profile.mouse.fire_button = "Left";
  c.frame();
  c.send(window_event::MouseInput{MouseButton::Left, true});
  c.send(window_event::MouseInput{MouseButton::Left, false});
  c.frame();
  EXPECT_TRUE(std::ranges::any_of(c.app.game->world.projectiles, [](const sim::Projectile& p) { return p.owner == 0; }));
}

// Under the autopilot the pilot's own keys still act: Tab holds the scoreboard, photo mode and the
// target keys work and the chat line opens; only the flying is the autopilot's.
TEST(FramePresses, UnderTheAutopilotTheNonFlightKeysStillAct) {
  rating::testing::TempDir dir;
  open_client_log(dir.path());
  Client c;
  c.fly();
  c.app.autopilot_asked = true;
  c.app.game->autopilot_on = true;
  c.frame();
  c.key(KeyCode::Tab, true);
  c.frame();
  EXPECT_TRUE(c.app.game->scoreboard_held);
  c.key(KeyCode::Tab, false);
  c.tap(KeyCode::KeyP, "p");
  c.tap(KeyCode::KeyT, "t");
  c.frame();
  EXPECT_FALSE(c.app.game->scoreboard_held);
  EXPECT_TRUE(c.app.game->photo_mode);
  EXPECT_NE(client_log_tail(1 << 16).find("nearest-target key pressed"), std::string::npos);
  // The weapon keys stay the autopilot's.
  const bool fire_mode = c.app.game->fire_mode;
  c.tap(KeyCode::KeyF, "f");
  c.frame();
  EXPECT_EQ(c.app.game->fire_mode, fire_mode);

  // In a match the chat line opens and sends as without the autopilot.
  auto script = std::make_shared<testing::Script>();
  c.app.game->session = new_direct_session(std::make_unique<testing::FakeLink>(script), std::nullopt, {2, 2, 2});
  MatchSession& s = *c.app.game->session;
  s.welcome = testing::welcome_for(0);
  s.failure = JoinWelcomed{};
  c.tap(KeyCode::Enter);
  ASSERT_TRUE(s.chat.input);
  c.key(KeyCode::KeyO, true, "o");
  c.key(KeyCode::KeyO, false);
  c.key(KeyCode::KeyK, true, "k");
  c.key(KeyCode::KeyK, false);
  c.tap(KeyCode::Enter);
  c.frame();
  ASSERT_FALSE(script->sent.empty());
  bool sent = false;
  for (const net::ClientMessage& m : script->sent) {
    if (const auto* chat = std::get_if<net::client_msg::Chat>(&m)) sent = sent || chat->text == "ok";
  }
  EXPECT_TRUE(sent);
  open_client_log(std::nullopt);
}

// The pad's Start opens the pause screen and is not also its Back; a pad plugged in during the flight
// then walks the pause screen.
TEST(FramePresses, APadsStartPausesOnceAndAPadPluggedInFlightWalksThePause) {
  using namespace device_event;
  Client c;
  c.fly();
  c.parts.rest.devices = {Connected{4, "gamepad: Pad"}};
  c.frame();
  c.parts.rest.devices = {Button{4, kPadStartButton, true}, Button{4, kPadStartButton, false}};
  c.frame();
  EXPECT_TRUE(c.app.menu.visible);
  EXPECT_EQ(c.app.menu.state.screen.id, menu::kScreenPause);
  c.parts.rest.devices = {Button{4, 11, true}, Button{4, 11, false}};  // the pad's down
  c.frame();
  EXPECT_NE(c.focused_label(), "none");
  EXPECT_TRUE(c.app.menu.visible);
}

// A controller button pressed and let go between two steps acts once, from the controller layer's
// own events.
TEST(FramePresses, AControllerButtonTappedBetweenTwoStepsActsOnce) {
  Game game;
  auto made = game_new(kData);
  ASSERT_TRUE(made) << made.error();
  game = std::move(*made);
  Profile profile = game.input.profile;
  profile.devices.push_back({"shield test pad", {}, {{0, ButtonAction::shield_cycle}, {1, ButtonAction::photo}}});
  replace_input_profile(game.input, profile);
  PadDeviceTable table;
  update_pad_device_state(table, device_event::Connected{3, "gamepad: shield test pad"}, game.input);
  const auto tap_button = [&](std::uint64_t button) {
    update_pad_device_state(table, device_event::Button{3, button, true}, game.input);
    update_pad_device_state(table, device_event::Button{3, button, false}, game.input);
  };
  tap_button(0);
  tap_button(0);
  tap_button(1);
  game_update(game, 1.0 / 60.0);
  EXPECT_EQ(game.shield_focus, 2);
  EXPECT_TRUE(game.photo_mode);
  game_update(game, 1.0 / 60.0);
  EXPECT_EQ(game.shield_focus, 2);
  EXPECT_TRUE(game.photo_mode);
}

}  // namespace
}  // namespace app_frame_presses_test
}  // namespace hv::client::test

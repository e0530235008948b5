// The shell's pieces that need no App: key names, SDL event translation, pacing, the bring-up
// choices and the window part of the display settings, on a fake shell and a fake clock.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <set>

#include "hv_client/app/bring_up.hpp"
#include "hv_client/app/display_settings.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/platform/keys.hpp"
#include "hv_client/app/pacing.hpp"
#include "hv_client/platform/sdl_window.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_net/error_code.hpp"

namespace hv::client::test {
namespace app_shell_test {
namespace {

using namespace std::chrono_literals;

// ---- key names ----

TEST(KeyNames, TablesNameTheKeysBindingsAndMenusUse) {
  // One key's names: binding is the name key bindings use, nav the name menus use; nullopt means
  // the table gives none.
  struct Case {
    KeyCode code;
    std::optional<std::string_view> binding;
    std::optional<std::string_view> nav;
  };
  // Numpad Enter has no binding name but navigates as Enter; AltRight, F5 and BracketLeft have
  // neither name.
  const Case cases[] = {
      {KeyCode::KeyA, "A", "A"},           {KeyCode::KeyZ, "Z", std::nullopt},
      {KeyCode::KeyW, "W", "W"},           {KeyCode::Digit0, "0", std::nullopt},
      {KeyCode::Digit9, "9", std::nullopt}, {KeyCode::Enter, "Enter", "Enter"},
      {KeyCode::NumpadEnter, std::nullopt, "Enter"}, {KeyCode::AltLeft, "LeftAlt", std::nullopt},
      {KeyCode::AltRight, std::nullopt, std::nullopt}, {KeyCode::ControlRight, "RightControl", std::nullopt},
      {KeyCode::ShiftLeft, "LeftShift", std::nullopt}, {KeyCode::Space, "Space", "Space"},
      {KeyCode::Tab, "Tab", std::nullopt}, {KeyCode::ArrowUp, "Up", "Up"},
      {KeyCode::ArrowLeft, "Left", "Left"}, {KeyCode::Backspace, std::nullopt, "Backspace"},
      {KeyCode::Escape, std::nullopt, "Escape"}, {KeyCode::PageDown, std::nullopt, "PageDown"},
      {KeyCode::F5, std::nullopt, std::nullopt}, {KeyCode::BracketLeft, std::nullopt, std::nullopt},
  };
  // Traces each case by its code name so a failure shows which key.
  for (const Case& c : cases) {
    SCOPED_TRACE(key_code_name(c.code));
    EXPECT_EQ(key_binding_name(c.code), c.binding);
    EXPECT_EQ(nav_key_name(c.code), c.nav);
  }
}

TEST(KeyNames, ScancodesMapToCodeNamesWithTheDigitRowInItsOwnOrder) {
  // SDL numbers the digit row 1..9 then 0; each must still land on its own digit.
  EXPECT_EQ(key_code_from_sdl_scancode(SDL_SCANCODE_1), KeyCode::Digit1);
  EXPECT_EQ(key_code_from_sdl_scancode(SDL_SCANCODE_0), KeyCode::Digit0);
  EXPECT_EQ(key_code_from_sdl_scancode(SDL_SCANCODE_A), KeyCode::KeyA);
  EXPECT_EQ(key_code_from_sdl_scancode(SDL_SCANCODE_KP_ENTER), KeyCode::NumpadEnter);
  EXPECT_EQ(key_code_from_sdl_scancode(SDL_SCANCODE_RALT), KeyCode::AltRight);
  EXPECT_EQ(key_code_from_sdl_scancode(SDL_SCANCODE_UNKNOWN), std::nullopt);
  // An out-of-range scancode maps to no code.
  EXPECT_EQ(key_code_from_sdl_scancode(-5), std::nullopt);
  // Every code has its own W3C name.
  std::set<std::string_view> names;
  // As many distinct names as codes means no two codes share a name.
  for (int i = 0; i < static_cast<int>(KeyCode::count_); ++i) names.insert(key_code_name(static_cast<KeyCode>(i)));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(KeyCode::count_));
  EXPECT_EQ(key_code_name(KeyCode::Digit7), "Digit7");
  EXPECT_EQ(key_code_name(KeyCode::MetaRight), "MetaRight");
  // A plain character such as 'x' is not a named key; numpad Enter is named "Enter".
  EXPECT_EQ(named_key_name(named_key_from_sdl_keycode(SDLK_KP_ENTER)), "Enter");
  EXPECT_EQ(named_key_name(named_key_from_sdl_keycode(SDLK_PAGEUP)), "PageUp");
  EXPECT_EQ(named_key_name(named_key_from_sdl_keycode('x')), std::nullopt);
}

// ---- SDL events ----

SDL_Event key_event(Uint32 type, SDL_Scancode sc, SDL_Keycode sym, bool repeat = false) {
  // Zero-initialised first, so only the key fields set here differ from an empty event.
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

SDL_Event text_event(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // Copies at most one byte less than the buffer; the zeroed event keeps the last byte as the
  // terminator.
  std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
  return e;
}

// Unwraps a window key event; at() or std::get throw on a wrong index or kind, which fails the
// test.
const window_event::Key& key_at(const std::vector<AppEvent>& events, std::size_t i) {
  return std::get<window_event::Key>(std::get<app_event::Window>(events.at(i)).event);
}

TEST(SdlEventTranslation, TextJoinsThePressBeforeItAndStrayTextIsAPressOfItsOwn) {
  const SDL_Event in[] = {key_event(SDL_KEYDOWN, SDL_SCANCODE_W, 'w'), text_event("w"),
                          key_event(SDL_KEYUP, SDL_SCANCODE_W, 'w'), text_event("é"),
                          key_event(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, true)};
  // Five events become four keys: the "w" text merges into the W press before it, and "é" after a
  // release becomes a press with no code.
  const auto out = translate_sdl_events(in, 1.0);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(key_at(out, 0).code, KeyCode::KeyW);
  EXPECT_TRUE(key_at(out, 0).pressed);
  EXPECT_EQ(key_at(out, 0).text, "w");
  EXPECT_FALSE(key_at(out, 1).pressed);
  EXPECT_EQ(key_at(out, 1).text, "");
  // Text after a release (an input method's) belongs to no key.
  EXPECT_EQ(key_at(out, 2).code, std::nullopt);
  EXPECT_TRUE(key_at(out, 2).pressed);
  EXPECT_EQ(key_at(out, 2).text, "é");
  EXPECT_EQ(key_at(out, 3).code, KeyCode::NumpadEnter);
  EXPECT_EQ(key_at(out, 3).logical, NamedKey::Enter);
  EXPECT_TRUE(key_at(out, 3).repeat);
}

TEST(SdlEventTranslation, WindowMouseAndQuitEvents) {
  SDL_Event resize{}, quit{}, motion{}, wheel{}, button{};
  resize.type = SDL_WINDOWEVENT;
  resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  resize.window.data1 = 640;
  resize.window.data2 = 360;
  quit.type = SDL_QUIT;
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 10;
  motion.motion.y = 20;
  motion.motion.xrel = -3;
  motion.motion.yrel = 4;
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.preciseY = 1.5f;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = SDL_BUTTON_MIDDLE;
  const SDL_Event in[] = {resize, motion, wheel, button, quit};
  // Scale 2.0 doubles window sizes and cursor positions, 640x360 to 1280x720 and x 10 to 20.
  // Relative motion is left unscaled as -3, 4, and the flipped wheel turns 1.5 into -1.5.
  const auto out = translate_sdl_events(in, 2.0);
  // Five events give six, since motion yields both a MouseMotion and a CursorMoved.
  ASSERT_EQ(out.size(), 6u);
  const auto& r = std::get<window_event::Resized>(std::get<app_event::Window>(out[0]).event);
  EXPECT_EQ(r.width, 1280u);
  EXPECT_EQ(r.height, 720u);
  EXPECT_EQ(std::get<app_event::MouseMotion>(out[1]).dx, -3.0);
  EXPECT_EQ(std::get<app_event::MouseMotion>(out[1]).dy, 4.0);
  EXPECT_EQ(std::get<window_event::CursorMoved>(std::get<app_event::Window>(out[2]).event).x, 20.0);
  EXPECT_EQ(std::get<window_event::MouseWheel>(std::get<app_event::Window>(out[3]).event).delta_y, -1.5);
  const auto& b = std::get<window_event::MouseInput>(std::get<app_event::Window>(out[4]).event);
  EXPECT_EQ(b.button, MouseButton::Middle);
  EXPECT_TRUE(b.pressed);
  // A signal's quit takes the same path as closing the window.
  EXPECT_TRUE(std::holds_alternative<window_event::CloseRequested>(std::get<app_event::Window>(out[5]).event));
}

// ---- pacing ----

class ScriptedClock final : public PacingClock {
 public:
  PaceClock::time_point t{};
  PaceClock::duration per_read = 50us;  // each read moves time on, as a spin does
  // Every requested sleep, in order.
  std::vector<PaceClock::duration> sleeps;
  std::uint64_t pauses = 0;

  // Reading does not advance time; only sleep_for and pause do.
  PaceClock::time_point now() override { return t; }
  void sleep_for(PaceClock::duration d) override {
    sleeps.push_back(d);
    t += d;
  }
  void pause() override {
    ++pauses;
    t += per_read;
  }
};

// The frame used 5 ms of a 16 ms interval. It sleeps to 1 ms before the deadline, 16 - 5 - 1 = 10
// ms, then spins the last 1 ms in 50 us pauses, 20 of them, ending exactly at start + 16 ms.
TEST(Pacing, SleepsToAMillisecondBeforeTheDeadlineThenSpins) {
  ScriptedClock clock;
  const auto start = clock.t;
  clock.t += 5ms;  // the frame took 5 ms of a 16 ms interval
  const auto w = wait_for_next_frame(clock, 16ms, start);
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps[0], 10ms);
  EXPECT_EQ(w.spins, 20u);  // the last millisecond in 50 us steps
  EXPECT_EQ(clock.t, start + 16ms);
}

TEST(Pacing, ALateFrameOrNoIntervalRedrawsAtOnce) {
  ScriptedClock clock;
  const auto start = clock.t;
  // 25 ms elapsed is past the 60 Hz interval of about 16.7 ms, so no sleep and no spin.
  clock.t += 25ms;
  const auto interval = interval_of_rate(60.0);
  ASSERT_TRUE(interval);
  const auto w = wait_for_next_frame(clock, interval, start);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(w.spins, 0u);
  EXPECT_EQ(clock.pauses, 0u);
  // No interval returns at once.
  wait_for_next_frame(clock, std::nullopt, clock.t);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(clock.pauses, 0u);
  // Within the last millisecond there is no sleep, only the spin.
  clock.t = start + 16ms;
  wait_for_next_frame(clock, 16ms + 600us, start);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(clock.pauses, 12u);
}

TEST(Pacing, RatesBecomeIntervals) {
  // 1/144 s converted to the clock's own duration.
  EXPECT_EQ(interval_of_rate(144.0), std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double>(1.0 / 144)));
  // Zero, NaN and infinity give no interval.
  EXPECT_EQ(interval_of_rate(0.0), std::nullopt);
  EXPECT_EQ(interval_of_rate(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(interval_of_rate(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(interval_of_rate(1e-300), std::nullopt);  // would overflow the clock's count
}

// ---- bring-up choices ----

MonitorInfo monitor_with(std::vector<VideoMode> modes) {
  // Monitor index 1 at 1920x1080 with the given modes; the index reappears in every exclusive
  // choice.
  MonitorInfo m;
  m.index = 1;
  m.width = 1920;
  m.height = 1080;
  m.modes = std::move(modes);
  return m;
}

TEST(BringUp, FullscreenChoiceFromTheMonitorsModes) {
  const MonitorInfo monitor =
      monitor_with({{1920, 1080, 60000, 32}, {1920, 1080, 144000, 32}, {1280, 720, 240000, 32}, {1920, 1080, 144000, 24}});
  ClientSettings s;
  s.borderless = true;
  s.exclusive_fullscreen = true;
  s.resolution = SizePair{1920, 1080};
  // Among the 1920x1080 modes the 144 Hz 32-bit one wins over 60 Hz and over 144 Hz 24-bit.
  EXPECT_EQ(choose_fullscreen(s, monitor), (FullscreenMode{ExclusiveFullscreen{1, {1920, 1080, 144000, 32}}}));
  s.resolution = SizePair{1234, 567};
  // A resolution the monitor does not offer falls back to borderless.
  EXPECT_EQ(choose_fullscreen(s, monitor), (FullscreenMode{BorderlessFullscreen{}}));
  // No resolution: the largest of all modes, pixels first.
  s.resolution.reset();
  // 1920x1080 at 144 Hz beats 1280x720 at 240 Hz because pixel count comes first.
  EXPECT_EQ(choose_fullscreen(s, monitor), (FullscreenMode{ExclusiveFullscreen{1, {1920, 1080, 144000, 32}}}));
  // A full tie goes to the later mode.
  const MonitorInfo twins = monitor_with({{800, 600, 60000, 32}, {800, 600, 60000, 32}});
  EXPECT_EQ(choose_fullscreen(s, twins), (FullscreenMode{ExclusiveFullscreen{1, {800, 600, 60000, 32}}}));
  // No monitor means borderless.
  EXPECT_EQ(choose_fullscreen(s, std::nullopt), (FullscreenMode{BorderlessFullscreen{}}));
  s.exclusive_fullscreen = false;
  // Borderless is required for any fullscreen: with it off, exclusive alone gives no fullscreen.
  EXPECT_EQ(choose_fullscreen(s, monitor), (FullscreenMode{BorderlessFullscreen{}}));
  s.borderless = false;
  s.exclusive_fullscreen = true;
  EXPECT_EQ(choose_fullscreen(s, monitor), (FullscreenMode{NoFullscreen{}}));
}

TEST(BringUp, ResolutionsAreListedOnceLargestFirst) {
  const MonitorInfo monitor = monitor_with(
      {{1280, 720, 60000, 32}, {1920, 1080, 60000, 32}, {1920, 1080, 144000, 32}, {1920, 1200, 60000, 32}, {800, 600, 60000, 32}});
  // The two 1920x1080 modes appear once; 1920x1200 leads as the largest.
  EXPECT_EQ(monitor_resolutions(monitor),
            (std::vector<SizePair>{{1920, 1200}, {1920, 1080}, {1280, 720}, {800, 600}}));
  EXPECT_TRUE(monitor_resolutions(monitor_with({})).empty());
}

TEST(BringUp, MonitorLogicalSizeUsesItsDpi) {
  MonitorInfo m = monitor_with({});
  m.width = 3840;
  m.height = 2160;
  EXPECT_EQ(monitor_logical_size(m), (SizePair{3840, 2160}));
  m.dpi = 144.0;
  // At 144 dpi the logical size is 3840 * 96 / 144 = 2560 by 1440; with no dpi it is the pixel
  // size.
  EXPECT_EQ(monitor_logical_size(m), (SizePair{2560, 1440}));
}

TEST(BringUp, PresentModeFallsBackToFifoAndTheIntervalFollowsTheModeInUse) {
  const std::vector<gpu::PresentMode> fifo_only{gpu::PresentMode::Fifo};
  const auto pick = choose_present_mode(PresentChoice::Mailbox, fifo_only);
  EXPECT_EQ(pick.mode, gpu::PresentMode::Fifo);
  EXPECT_EQ(pick.log, "Present mode Mailbox unavailable, using Fifo");
  DisplayChoices d;  // mailbox asked, no cap
  // Default choices with Fifo in use: no interval, pacing is left to the present mode.
  EXPECT_EQ(choose_frame_interval(d, pick.mode, 144.0), std::nullopt);

  const std::vector<gpu::PresentMode> all{gpu::PresentMode::Fifo, gpu::PresentMode::Immediate,
                                          gpu::PresentMode::Mailbox, gpu::PresentMode::FifoRelaxed};
  EXPECT_EQ(choose_present_mode(PresentChoice::Immediate, all).mode, gpu::PresentMode::Immediate);
  EXPECT_EQ(choose_present_mode(PresentChoice::Immediate, all).log, std::nullopt);
  // Auto takes FifoRelaxed when offered; falling back to Fifo under Auto logs nothing.
  EXPECT_EQ(choose_present_mode(PresentChoice::Auto, all).mode, gpu::PresentMode::FifoRelaxed);
  EXPECT_EQ(choose_present_mode(PresentChoice::Auto, fifo_only).log, std::nullopt);
  // With Mailbox in use the interval follows the monitor rate, or 60 Hz when the rate is unknown.
  EXPECT_EQ(choose_frame_interval(d, gpu::PresentMode::Mailbox, 144.0), interval_of_rate(144.0));
  EXPECT_EQ(choose_frame_interval(d, gpu::PresentMode::Mailbox, std::nullopt), interval_of_rate(60.0));
  d.fps_cap = FpsCapKind::Off;
  EXPECT_EQ(choose_frame_interval(d, gpu::PresentMode::Mailbox, 144.0), std::nullopt);
  d.fps_cap = FpsCapKind::Rate;
  d.fps_cap_hz = 90.0;
  // A set rate of 90 Hz applies even under Fifo.
  EXPECT_EQ(choose_frame_interval(d, gpu::PresentMode::Fifo, 144.0), interval_of_rate(90.0));
}

TEST(BringUp, SurfaceFormatPrefersSrgb) {
  using gpu::TextureFormat;
  const std::vector<TextureFormat> both{TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb};
  EXPECT_EQ(choose_surface_format(both), TextureFormat::Rgba8UnormSrgb);
  const std::vector<TextureFormat> linear{TextureFormat::Rgba16Float, TextureFormat::Rgba8Unorm};
  // Without an sRGB format the first listed here, Rgba16Float, is taken.
  EXPECT_EQ(choose_surface_format(linear), TextureFormat::Rgba16Float);
  EXPECT_EQ(choose_surface_format({}), std::nullopt);
}

TEST(BringUp, GpuFailuresLogTheRecordKeyAndARedactedDetail) {
  EXPECT_EQ(gpu_error_log_line(net::errors::gpu_no_window, "No OpenGL support in video driver"),
            "HV-6001: The game window could not be opened. [gpu_no_window] No OpenGL support in video driver");
  // The home path in the detail must not reach the log line; the code, text and record key still
  // lead it.
  const std::string line = gpu_error_log_line(net::errors::gpu_no_adapter, "cannot open /home/pilot/.drirc");
  EXPECT_EQ(line.find("/home/pilot"), std::string::npos) << line;
  EXPECT_TRUE(line.starts_with("HV-6003: No suitable graphics card was found. Update your graphics driver. "
                               "[gpu_no_adapter] cannot open "))
      << line;
}

TEST(BringUp, WindowIconIsOurs256SquareRgba) {
  const auto icon = window_icon_image();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 256u);
  EXPECT_EQ(icon->height, 256u);
  // 256 * 256 pixels of four bytes, 262144 bytes.
  ASSERT_EQ(icon->rgba.size(), 256u * 256 * 4);
  // Opaque in the middle: a desktop shows it on any background.
  EXPECT_EQ(icon->rgba[(128 * 256 + 128) * 4 + 3], 255);
}

// ---- the window part of the display settings ----

TEST(DisplayMode, SameValuesTwiceChangeTheWindowAtMostOnce) {
  FakeWindowShell shell;
  shell.primary = monitor_with({{1920, 1080, 60000, 32}});
  // Holds the last applied values; an apply that matches them changes nothing.
  std::optional<AppliedDisplayMode> applied;
  ClientSettings s;
  s.borderless = false;
  s.resolution = SizePair{1600, 900};
  // Before the window exists nothing is asked or recorded.
  EXPECT_FALSE(apply_window_display_mode(shell, applied, s));
  EXPECT_FALSE(applied);
  ASSERT_TRUE(shell.create_window({}));
  EXPECT_TRUE(apply_window_display_mode(shell, applied, s));
  // The second identical apply returns false, so one fullscreen change and one size request in
  // all.
  EXPECT_FALSE(apply_window_display_mode(shell, applied, s));
  EXPECT_EQ(shell.fullscreen_changes, 1);
  EXPECT_EQ(shell.inner_size_requests, 1);
  EXPECT_EQ(shell.size, (std::pair<std::uint32_t, std::uint32_t>{1600, 900}));
  // Exclusive without borderless is still a window; it counts as a change of the recorded values.
  s.exclusive_fullscreen = true;
  // Exclusive without borderless still returns true, since the recorded values changed, though the
  // window stays windowed.
  EXPECT_TRUE(apply_window_display_mode(shell, applied, s));
  EXPECT_EQ(shell.mode, (FullscreenMode{NoFullscreen{}}));
  s.borderless = true;
  EXPECT_TRUE(apply_window_display_mode(shell, applied, s));
  EXPECT_EQ(shell.mode, (FullscreenMode{BorderlessFullscreen{}}));
  // Back to a window with no resolution: the shell keeps whatever size it restores.
  s.borderless = false;
  s.resolution.reset();
  const int requests = shell.inner_size_requests;
  EXPECT_TRUE(apply_window_display_mode(shell, applied, s));
  EXPECT_EQ(shell.mode, (FullscreenMode{NoFullscreen{}}));
  // No new size request was made.
  EXPECT_EQ(shell.inner_size_requests, requests);
}

// ---- the chat input line ----

TEST(ChatInput, OpensTypesAndErasesWholeCharacters) {
  ChatLog log;
  // Typing while the line is closed is ignored.
  chat_input_type_text(log, "ignored while closed");
  EXPECT_FALSE(log.input);
  open_chat_input(log);
  ASSERT_TRUE(log.input);
  log.input->team = true;
  open_chat_input(log);  // an open line stays as it is
  EXPECT_TRUE(log.input->team);
  chat_input_type_text(log, "gg\n\x7f\t\xc2\x85 é\xff!");
  // Only printable characters are kept; the newline, tab, control characters and the stray byte
  // are dropped.
  EXPECT_EQ(log.input->text, "gg é!");
  chat_input_backspace(log);
  // Each backspace removes one whole character: first '!', then the two-byte 'é'.
  chat_input_backspace(log);
  EXPECT_EQ(log.input->text, "gg ");
  close_chat_input(log);
  EXPECT_FALSE(log.input);
  chat_input_backspace(log);  // closed: nothing to do, nothing breaks
}

TEST(ChatInput, StopsAt120Characters) {
  ChatLog log;
  open_chat_input(log);
  chat_input_type_text(log, std::string(119, 'a'));
  chat_input_type_text(log, "éxyz");
  // The 'é' fills the 120th character and "xyz" is dropped; a later "b" is dropped too.
  EXPECT_EQ(log.input->text, std::string(119, 'a') + "é");
  chat_input_type_text(log, "b");
  EXPECT_EQ(log.input->text.size(), 121u);  // 120 characters, one of them two bytes
}

}  // namespace
}  // namespace app_shell_test
}  // namespace hv::client::test

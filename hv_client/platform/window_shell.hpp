// The window shell: the one window, its displays and the events it reports, behind a narrow
// interface so that the event handlers run in tests on a recording fake (`FakeWindowShell`) and on
// SDL2 in the game (platform/sdl_window).
//
// Sizes and positions are physical pixels unless a name says logical; logical units are physical
// ones divided by the window's scale factor.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "hv_client/platform/keys.hpp"

struct SDL_Window;

namespace hv::client {

// ---- displays ----

struct VideoMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh_millihertz = 0;  // 0 when the display does not say
  std::uint16_t bit_depth = 0;

  bool operator==(const VideoMode&) const = default;
};

struct MonitorInfo {
  int index = 0;  // the shell's own number for the display
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;  // the desktop rectangle, pixels
  std::uint32_t height = 0;
  std::optional<double> dpi;           // none when the display does not tell
  std::optional<double> refresh_hz;    // the current mode's rate; none when unknown
  std::vector<VideoMode> modes;        // as the display lists them

  bool operator==(const MonitorInfo&) const = default;
};

// What a window is asked to be: a normal window, borderless over a whole monitor (the current one
// when none is named), or exclusive in one video mode of a monitor.
struct NoFullscreen {
  bool operator==(const NoFullscreen&) const = default;
};
struct BorderlessFullscreen {
  std::optional<int> monitor;
  bool operator==(const BorderlessFullscreen&) const = default;
};
struct ExclusiveFullscreen {
  int monitor = 0;
  VideoMode mode;
  bool operator==(const ExclusiveFullscreen&) const = default;
};
using FullscreenMode = std::variant<NoFullscreen, BorderlessFullscreen, ExclusiveFullscreen>;

inline bool is_fullscreen(const FullscreenMode& mode) { return !std::holds_alternative<NoFullscreen>(mode); }

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct WindowAttributes {
  std::string title;
  // The inner size, either in physical pixels or in logical units.
  std::pair<std::uint32_t, std::uint32_t> inner_size{1280, 720};
  bool inner_size_physical = false;
  std::optional<std::pair<std::int32_t, std::int32_t>> logical_position;  // none: the shell's default
  FullscreenMode fullscreen;
  std::optional<WindowIcon> icon;
};

// ---- events ----

enum class MouseButton : std::uint8_t { Left, Right, Middle, Other };

namespace window_event {
struct Resized {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct Moved {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct CloseRequested {};
struct Focused {
  bool focused = false;
};
struct RedrawRequested {};
struct Key {
  std::optional<KeyCode> code;  // none: the physical key is unidentified
  NamedKey logical = NamedKey::None;
  bool pressed = false;
  bool repeat = false;
  std::string text;  // what the press typed, UTF-8; empty for releases and keys that type nothing
};
struct CursorMoved {
  double x = 0.0;
  double y = 0.0;
};
// Lines, or pixels when `pixels` is set; positive when the wheel turns away from the user.
struct MouseWheel {
  double delta_y = 0.0;
  bool pixels = false;
};
struct MouseInput {
  MouseButton button = MouseButton::Left;
  bool pressed = false;
};
// Scale change, file drop, touch, theme and the rest: reported, carrying no behaviour.
struct Other {};
}  // namespace window_event

using WindowEvent = std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                                 window_event::Focused, window_event::RedrawRequested, window_event::Key,
                                 window_event::CursorMoved, window_event::MouseWheel, window_event::MouseInput,
                                 window_event::Other>;

namespace app_event {
struct Window {
  WindowEvent event;
};
// Raw motion of the mouse, not the cursor: unaccelerated and unbounded by the screen.
struct MouseMotion {
  double dx = 0.0;
  double dy = 0.0;
};
struct Resumed {};
struct AboutToWait {};
// New events, suspend, loop exit, memory warnings.
struct Other {};
}  // namespace app_event

using AppEvent = std::variant<app_event::Window, app_event::MouseMotion, app_event::Resumed, app_event::AboutToWait,
                              app_event::Other>;

// ---- the shell ----

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Displays. The primary one and the one the window is on (none before the window exists).
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  virtual std::optional<MonitorInfo> current_monitor() = 0;

  virtual std::expected<void, std::string> create_window(const WindowAttributes& attributes) = 0;
  virtual bool has_window() const = 0;
  // The GPU surface is made over this; null before the window exists (and in fakes).
  virtual SDL_Window* native_window() = 0;

  // Positive and finite.
  virtual double scale_factor() const = 0;
  virtual std::pair<std::uint32_t, std::uint32_t> inner_size() const = 0;
  virtual FullscreenMode fullscreen() const = 0;
  virtual void set_fullscreen(const FullscreenMode& mode) = 0;
  // The shell resizes only when the client area differs.
  virtual void request_inner_size(std::uint32_t width, std::uint32_t height) = 0;

  // Raw motion: lock the pointer, hide it and report deltas; false when the shell cannot.
  virtual bool set_cursor_grab(bool grab) = 0;
  virtual void set_cursor_visible(bool visible) = 0;

  // The next drained batch then carries one RedrawRequested.
  virtual void request_redraw() = 0;
  // Ends the event loop after the event being handled.
  virtual void exit_loop() = 0;
  virtual bool exit_requested() const = 0;

  // Every event waiting now, translated, in order; controller events stay queued for the pads.
  // With `wait_ms` above 0 and nothing waiting, first waits that long at most for something.
  virtual std::vector<AppEvent> drain_events(int wait_ms) = 0;
};

}  // namespace hv::client

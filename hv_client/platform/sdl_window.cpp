#include "hv_client/platform/sdl_window.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "hv_client/gpu/gpu.hpp"
#include "hv_client/platform/x11_window.hpp"

namespace hv::client {
namespace {

using namespace window_event;

MouseButton mouse_button(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    default: return MouseButton::Other;
  }
}

std::uint32_t to_u32(int v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0u; }

std::optional<MonitorInfo> monitor_info(int index) {
  if (index < 0 || index >= SDL_GetNumVideoDisplays()) return std::nullopt;
  MonitorInfo m;
  m.index = index;
  SDL_Rect r{};
  if (SDL_GetDisplayBounds(index, &r) == 0) {
    m.x = r.x;
    m.y = r.y;
    m.width = to_u32(r.w);
    m.height = to_u32(r.h);
  }
  float ddpi = 0.0f;
  if (SDL_GetDisplayDPI(index, &ddpi, nullptr, nullptr) == 0 && std::isfinite(ddpi) && ddpi > 0.0f) m.dpi = ddpi;
  SDL_DisplayMode current{};
  if (SDL_GetCurrentDisplayMode(index, &current) == 0 && current.refresh_rate > 0) m.refresh_hz = current.refresh_rate;
  const int count = SDL_GetNumDisplayModes(index);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode dm{};
    if (SDL_GetDisplayMode(index, i, &dm) != 0) continue;
    m.modes.push_back({to_u32(dm.w), to_u32(dm.h), to_u32(dm.refresh_rate) * 1000u,
                       static_cast<std::uint16_t>(SDL_BITSPERPIXEL(dm.format))});
  }
  return m;
}

class SdlWindowShell final : public WindowShell {
 public:
  ~SdlWindowShell() override {
    if (window_) SDL_DestroyWindow(window_);
    // SDL itself stays up until the process ends: quitting would unload the GL driver under
    // whatever still holds its objects.
  }

  std::optional<MonitorInfo> primary_monitor() override { return monitor_info(0); }
  std::optional<MonitorInfo> current_monitor() override {
    if (!window_) return std::nullopt;
    return monitor_info(SDL_GetWindowDisplayIndex(window_));
  }

  std::expected<void, std::string> create_window(const WindowAttributes& a) override {
    if (window_) return std::unexpected(std::string("the window is open already"));
    gpu::prepare_window_attributes();
    const int x = a.logical_position ? a.logical_position->first : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    const int y = a.logical_position ? a.logical_position->second : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    const auto clamp_size = [](std::uint32_t v) { return static_cast<int>(std::clamp<std::uint32_t>(v, 1, 16384)); };
    window_ = SDL_CreateWindow(a.title.c_str(), x, y, clamp_size(a.inner_size.first), clamp_size(a.inner_size.second),
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) return std::unexpected(std::string(SDL_GetError()));
    x11_ = is_x11_window(window_);
    if (a.inner_size_physical) request_inner_size(a.inner_size.first, a.inner_size.second);
    if (a.icon && a.icon->width > 0 && a.icon->rgba.size() == std::size_t{a.icon->width} * a.icon->height * 4) {
      SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(a.icon->rgba.data()),
                                                          static_cast<int>(a.icon->width),
                                                          static_cast<int>(a.icon->height), 32,
                                                          static_cast<int>(a.icon->width * 4), SDL_PIXELFORMAT_RGBA32);
      if (s) {
        SDL_SetWindowIcon(window_, s);
        SDL_FreeSurface(s);
      }
    }
    if (is_fullscreen(a.fullscreen)) set_fullscreen(a.fullscreen);
    reported_ = inner_size();
    SDL_StartTextInput();
    return {};
  }

  bool has_window() const override { return window_ != nullptr; }
  SDL_Window* native_window() override { return window_; }

  double scale_factor() const override {
    if (!window_) return 1.0;
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GL_GetDrawableSize(window_, &pw, &ph);
    const double s = ww > 0 && pw > 0 ? static_cast<double>(pw) / ww : 1.0;
    return std::isfinite(s) && s > 0.0 ? s : 1.0;
  }

  // On X, the X server's size: SDL's record of it can be wrong (see `keep_sizes_in_step`).
  std::pair<std::uint32_t, std::uint32_t> inner_size() const override {
    if (!window_) return {0, 0};
    if (x11_) {
      if (const auto real = x11_inner_size(window_)) return *real;
    }
    return sdl_size();
  }

  FullscreenMode fullscreen() const override { return mode_; }

  void set_fullscreen(const FullscreenMode& mode) override {
    if (!window_) return;
    if (const auto* b = std::get_if<BorderlessFullscreen>(&mode)) {
      if (b->monitor) {
        SDL_SetWindowPosition(window_, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(*b->monitor)),
                              static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(*b->monitor)));
      }
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (const auto* e = std::get_if<ExclusiveFullscreen>(&mode)) {
      SDL_DisplayMode dm{};
      dm.w = static_cast<int>(e->mode.width);
      dm.h = static_cast<int>(e->mode.height);
      dm.refresh_rate = static_cast<int>(e->mode.refresh_millihertz / 1000);
      SDL_DisplayMode closest{};
      if (SDL_GetClosestDisplayMode(e->monitor, &dm, &closest)) SDL_SetWindowDisplayMode(window_, &closest);
      SDL_SetWindowPosition(window_, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(e->monitor)),
                            static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(e->monitor)));
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
    } else {
      SDL_SetWindowFullscreen(window_, 0);
    }
    mode_ = mode;
    keep_sizes_in_step();
  }

  void request_inner_size(std::uint32_t width, std::uint32_t height) override {
    if (!window_ || width == 0 || height == 0) return;
    if (inner_size() == std::pair{width, height}) return;
    const double s = scale_factor();
    SDL_SetWindowSize(window_, std::max(1, static_cast<int>(std::lround(width / s))),
                      std::max(1, static_cast<int>(std::lround(height / s))));
  }

  bool set_cursor_grab(bool grab) override {
    if (!window_) return false;
    if (!grab) {
      SDL_SetRelativeMouseMode(SDL_FALSE);
      SDL_SetWindowGrab(window_, SDL_FALSE);
      return true;
    }
    // Relative mode locks and hides the pointer and reports raw motion; where the system refuses
    // it the pointer is confined to the window instead.
    if (SDL_SetRelativeMouseMode(SDL_TRUE) == 0) return true;
    SDL_SetWindowGrab(window_, SDL_TRUE);
    return SDL_GetWindowGrab(window_) == SDL_TRUE;
  }

  void set_cursor_visible(bool visible) override {
    if (visible) SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }

  void request_redraw() override { redraw_ = true; }
  void exit_loop() override { exit_ = true; }
  bool exit_requested() const override { return exit_; }

  std::vector<AppEvent> drain_events(int wait_ms) override {
    if (!redraw_ && wait_ms > 0) SDL_WaitEventTimeout(nullptr, wait_ms);
    SDL_PumpEvents();
    // Joystick and controller events sit between these two ranges: the pads take them.
    scratch_.clear();
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_JOYAXISMOTION - 1) == 1) scratch_.push_back(ev);
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_CONTROLLERSENSORUPDATE + 1, SDL_LASTEVENT) == 1) {
      scratch_.push_back(ev);
    }
    auto out = translate_sdl_events(scratch_, window_ ? scale_factor() : 1.0);
    if (window_ && x11_) report_real_size(out);
    if (redraw_ && window_) {
      redraw_ = false;
      out.push_back(app_event::Window{RedrawRequested{}});
    }
    return out;
  }

 private:
  // SDL's record of the window's size, in pixels.
  std::pair<std::uint32_t, std::uint32_t> sdl_size() const {
    int pw = 0, ph = 0;
    SDL_GL_GetDrawableSize(window_, &pw, &ph);
    return {to_u32(pw), to_u32(ph)};
  }

  // On X, SDL records the size it asks for: the monitor's for a fullscreen window, the one it had
  // for a window back from fullscreen. Without a window manager nobody carries those requests out:
  // the X window keeps its size while SDL's record (by which a frame is copied to the window) and
  // the game's layout follow the request, and the picture is cut off. The shell then does what a
  // window manager would: a fullscreen window is made to cover its monitor. A window in a window
  // keeps the size the X server has, and SDL is told so. Where a window manager runs, it carries
  // the requests out and SDL hears of it. Gives the X window's size once settled; none when the
  // window is not an X window.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> keep_sizes_in_step() {
    if (!window_ || !x11_) return std::nullopt;
    const auto real = x11_inner_size(window_);
    if (!real || *real == sdl_size() || x11_window_manager_running(window_)) return real;
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0) {
      SDL_Rect r{};
      if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &r) != 0 || r.w <= 0 || r.h <= 0) return real;
      x11_place_window(window_, r.x, r.y, to_u32(r.w), to_u32(r.h));
      return x11_inner_size(window_);
    }
    const double s = scale_factor();
    SDL_SetWindowSize(window_, std::max(1, static_cast<int>(std::lround(real->first / s))),
                      std::max(1, static_cast<int>(std::lround(real->second / s))));
    return real;
  }

  // On X the size the game hears is the X server's: SDL's own size events give way to one event of
  // the real size, when that differs from the size last reported, also where SDL saw no change.
  void report_real_size(std::vector<AppEvent>& out) {
    const auto real = keep_sizes_in_step();
    if (!real) return;
    std::erase_if(out, [](const AppEvent& e) {
      const auto* w = std::get_if<app_event::Window>(&e);
      return w && std::holds_alternative<Resized>(w->event);
    });
    if (*real != reported_) out.push_back(app_event::Window{Resized{real->first, real->second}});
    reported_ = *real;
  }

  SDL_Window* window_ = nullptr;
  bool x11_ = false;  // the window is an X window
  // The inner size the game was last given: by `inner_size` at the window's opening, then by events.
  std::pair<std::uint32_t, std::uint32_t> reported_{0, 0};
  FullscreenMode mode_;
  bool redraw_ = false;
  bool exit_ = false;
  std::vector<SDL_Event> scratch_;
};

}  // namespace

std::vector<AppEvent> translate_sdl_events(std::span<const SDL_Event> events, double drawable_scale) {
  std::vector<AppEvent> out;
  const auto pixels = [&](int v) {
    return static_cast<std::uint32_t>(std::clamp(std::floor(std::max(v, 0) * drawable_scale), 0.0, 4294967295.0));
  };
  // The key press a following text event belongs to, as an index into `out`.
  std::optional<std::size_t> last_press;
  for (const SDL_Event& e : events) {
    const std::optional<std::size_t> press_before = last_press;
    last_press.reset();
    switch (e.type) {
      case SDL_QUIT: out.push_back(app_event::Window{CloseRequested{}}); break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.push_back(app_event::Window{Resized{pixels(e.window.data1), pixels(e.window.data2)}});
            break;
          case SDL_WINDOWEVENT_MOVED: out.push_back(app_event::Window{Moved{e.window.data1, e.window.data2}}); break;
          case SDL_WINDOWEVENT_CLOSE: out.push_back(app_event::Window{CloseRequested{}}); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: out.push_back(app_event::Window{Focused{true}}); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: out.push_back(app_event::Window{Focused{false}}); break;
          default: out.push_back(app_event::Window{Other{}}); break;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        Key k;
        k.code = key_code_from_sdl_scancode(e.key.keysym.scancode);
        k.logical = named_key_from_sdl_keycode(e.key.keysym.sym);
        k.pressed = e.type == SDL_KEYDOWN;
        k.repeat = e.key.repeat != 0;
        out.push_back(app_event::Window{std::move(k)});
        if (e.type == SDL_KEYDOWN) last_press = out.size() - 1;
        break;
      }
      case SDL_TEXTINPUT: {
        const std::string_view text(e.text.text, strnlen(e.text.text, sizeof(e.text.text)));
        if (press_before) {
          auto& key = std::get<Key>(std::get<app_event::Window>(out[*press_before]).event);
          key.text.append(text);
          last_press = press_before;  // a long text comes in several events
        } else {
          Key k;
          k.pressed = true;
          k.text = std::string(text);
          out.push_back(app_event::Window{std::move(k)});
        }
        break;
      }
      case SDL_MOUSEMOTION:
        out.push_back(app_event::MouseMotion{static_cast<double>(e.motion.xrel), static_cast<double>(e.motion.yrel)});
        out.push_back(app_event::Window{CursorMoved{e.motion.x * drawable_scale, e.motion.y * drawable_scale}});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        out.push_back(app_event::Window{MouseInput{mouse_button(e.button.button), e.type == SDL_MOUSEBUTTONDOWN}});
        break;
      case SDL_MOUSEWHEEL: {
        // SDL2 reports lines only; the precise value keeps the fractions of smooth wheels.
        double dy = e.wheel.preciseY;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
        out.push_back(app_event::Window{MouseWheel{dy, false}});
        break;
      }
      default: out.push_back(app_event::Other{}); break;
    }
  }
  return out;
}

std::expected<std::unique_ptr<WindowShell>, std::string> open_sdl_window_shell() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string(SDL_GetError()));
  return std::make_unique<SdlWindowShell>();
}

}  // namespace hv::client

#include "hv_client/platform/x11_window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <atomic>

namespace hv::client {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

struct NativeX11 {
  Display* display = nullptr;
  Window window = 0;
};

std::optional<NativeX11> native_x11(SDL_Window* window) {
  if (!window) return std::nullopt;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  if (!info.info.x11.display || info.info.x11.window == 0) return std::nullopt;
  return NativeX11{info.info.x11.display, info.info.x11.window};
}

// Set by the error handler that stands in while the window manager is looked for: a window named in
// a stale property (its manager has gone) answers with an error, which Xlib's own handler would
// make fatal.
std::atomic<bool> x_error_seen{false};

int note_x_error(Display*, XErrorEvent*) {
  x_error_seen.store(true, std::memory_order_relaxed);
  return 0;
}

// The window a conventions-keeping window manager names in its check property, on `on`.
std::optional<Window> check_window(Display* display, Window on, Atom check) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Window> named;
  if (XGetWindowProperty(display, on, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data) {
    // Xlib hands 32-bit items over as longs.
    named = static_cast<Window>(*reinterpret_cast<const unsigned long*>(data));
  }
  if (data) XFree(data);
  return named;
}

struct Geometry {
  Window root = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::optional<Geometry> geometry(const NativeX11& x) {
  Window root = 0;
  int left = 0, top = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(x.display, x.window, &root, &left, &top, &width, &height, &border, &depth)) return std::nullopt;
  if (width == 0 || height == 0) return std::nullopt;
  return Geometry{root, width, height};
}

}  // namespace

bool is_x11_window(SDL_Window* window) { return native_x11(window).has_value(); }

std::optional<std::pair<std::uint32_t, std::uint32_t>> x11_inner_size(SDL_Window* window) {
  const auto x = native_x11(window);
  if (!x) return std::nullopt;
  const auto g = geometry(*x);
  if (!g) return std::nullopt;
  return std::pair<std::uint32_t, std::uint32_t>{g->width, g->height};
}

bool x11_window_manager_running(SDL_Window* window) {
  const auto x = native_x11(window);
  if (!x) return false;
  Display* display = x->display;
  // Only if it exists: a server on which no manager ever announced itself has no such atom.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  const auto g = geometry(*x);
  if (!g) return false;
  const Window root = g->root;
  // The manager names a window of its own on the root, and that window names itself: a name left
  // behind by a manager that has gone points at nothing, or at a window that does not answer.
  XSync(display, False);
  x_error_seen.store(false, std::memory_order_relaxed);
  const auto previous = XSetErrorHandler(note_x_error);
  bool running = false;
  if (const auto named = check_window(display, root, check)) {
    const auto self = check_window(display, *named, check);
    XSync(display, False);
    running = !x_error_seen.load(std::memory_order_relaxed) && self == named;
  }
  XSetErrorHandler(previous);
  return running;
}

void x11_place_window(SDL_Window* window, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  const auto native = native_x11(window);
  if (!native || width == 0 || height == 0) return;
  const auto side = [](std::uint32_t v) { return static_cast<unsigned>(std::min<std::uint32_t>(v, 32767)); };
  XMoveResizeWindow(native->display, native->window, x, y, side(width), side(height));
  XFlush(native->display);
}

#else  // SDL built without its X driver: no window is an X window.

bool is_x11_window(SDL_Window*) { return false; }
std::optional<std::pair<std::uint32_t, std::uint32_t>> x11_inner_size(SDL_Window*) { return std::nullopt; }
bool x11_window_manager_running(SDL_Window*) { return false; }
void x11_place_window(SDL_Window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}

#endif

}  // namespace hv::client

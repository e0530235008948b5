// The X server's own view of the game's SDL window. SDL keeps a record of its window's size, and on X
// that record can part from the window itself: a fullscreen request that no window manager carries
// out leaves the X window at the size it had, while SDL records the monitor's size and draws for it.
// These calls ask the X server instead. For a window of another video driver they do nothing.
//
// Kept apart from the rest of the shell: Xlib's headers define macros (None, Bool, Status ...) that
// would clash with the client's own names.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

struct SDL_Window;

namespace hv::client {

// Whether SDL made the window on an X server.
bool is_x11_window(SDL_Window* window);

// The window's inner size in pixels as the X server has it; none for a window of another driver or
// when the server does not tell.
std::optional<std::pair<std::uint32_t, std::uint32_t>> x11_inner_size(SDL_Window* window);

// Whether a window manager that keeps the desktop conventions (the kind that carries out fullscreen
// requests) runs on the window's screen.
bool x11_window_manager_running(SDL_Window* window);

// Moves and sizes the X window to the rectangle, as a window manager would; where one runs, this is
// a request it may overrule.
void x11_place_window(SDL_Window* window, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);

}  // namespace hv::client

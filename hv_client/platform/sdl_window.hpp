// The window shell on SDL2: one window with a GL context made by the GPU layer, SDL's displays and
// modes, relative mouse mode for raw motion, and SDL's event queue translated into the shell's
// events. SIGINT and SIGTERM arrive as SDL's quit event, which takes the close path. On X the
// window's size is the X server's, not SDL's record of it (platform/x11_window).
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hv_client/platform/window_shell.hpp"

union SDL_Event;

namespace hv::client {

// Initialises SDL's video (and with it its events); the failure text is SDL's own.
std::expected<std::unique_ptr<WindowShell>, std::string> open_sdl_window_shell();

// SDL's events in order as the shell's: the text of a text event joins the key press right before
// it (text with no press before it becomes a press of an unidentified key); relative motion is
// reported as raw motion; SDL's quit is a close request. `drawable_scale` turns window units into
// pixels for sizes.
std::vector<AppEvent> translate_sdl_events(std::span<const SDL_Event> events, double drawable_scale);

}  // namespace hv::client

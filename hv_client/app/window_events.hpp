// The window events of the running client: event routing (`dispatch_app_event`), the window event
// handler with its three input modes (menu, flight, UI demo), the chat key gate, the menu openings
// of the flight keys and the pointer release. All on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "hv_client/platform/window_shell.hpp"

namespace hv::client {

struct App;

// ---- on the App ----

void dispatch_app_event(App& app, WindowShell& shell, const AppEvent& event);
void on_window_event(App& app, WindowShell& shell, const WindowEvent& event);
// True when the key belongs to the chat input line and must go no further.
bool route_key_to_chat(App& app, const window_event::Key& key);
void open_pause_menu(App& app);
void open_arming_in_match(App& app);
// Locks the pointer for flight (or confines it where locking fails) and hides it when either
// worked; stores the outcome in `cursor_grabbed`. Nothing before the window exists.
void grab_cursor(App& app);
// Asks the window for no grab (a failure is ignored), shows the pointer, clears `cursor_grabbed`.
void release_cursor(App& app);
// Back to flight: hides the menu (which saves what changed), gives the pilot the controls, ends
// the backdrop's autopilot and grabs the pointer.
void resume_play(App& app);

// ---- the input modes, one window event each ----

// The menu's handling: keys to `menu_handle_key` (F5 asks for a picture), the pointer and the wheel
// to the menu's queue. The frame's menu step calls it as it hands the waiting input over.
void menu_mode_event(App& app, const WindowEvent& event);
// Flight: the chat line, F5, Escape, the instructor's call-outs, the match keys and the held keys
// and buttons of the input state.
void flight_mode_event(App& app, WindowShell& shell, const WindowEvent& event);
// Input that comes while the menu shows waits in `App::menu_window_events` for the frame; past
// this many (no frame has run for a long time) the newest are dropped.
inline constexpr std::size_t kMaxWaitingMenuEvents = 256;
void queue_menu_window_event(App& app, const WindowEvent& event);

// ---- pieces ----

// A physical size in logical units: divided by the scale factor, truncated, held to 0..2^32-1.
std::pair<std::uint32_t, std::uint32_t> logical_size(std::uint32_t width, std::uint32_t height, double scale);
// A physical position in logical units, held to the signed 32-bit range; not-a-number gives 0.
std::pair<std::int32_t, std::int32_t> logical_position(std::int32_t x, std::int32_t y, double scale);
// What the menu scrolls by for one wheel event: minus the lines, or minus pixels / 40.
float menu_scroll_amount(const window_event::MouseWheel& wheel);

}  // namespace hv::client

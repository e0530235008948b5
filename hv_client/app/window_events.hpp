// The window events of the running client: event routing (`dispatch_app_event`), the window event
// handler with its three input modes (menu, flight, UI demo), the chat key gate, the menu openings
// of the flight keys and the pointer release. All on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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
// Input that comes while the menu shows waits in `App::menu_window_events` for the frame (below).
void queue_menu_window_event(App& app, const WindowEvent& event);

// ---- the input waiting for the frame ----

// Window input that waits for the frame while the menu shows.
//
// A frame that stalls (a map build, a first shader compile) can last seconds, and a mouse reports
// far faster than frames come: the list is bounded, and its room goes to presses. A run of pointer
// moves keeps only its last place and a run of wheel notches becomes one turn of their sum. Once
// the list is full, every move and notch merges into the latest of its kind that no pointer button
// came after, across the keys between them, so a flood of motion never costs a press. Only presses
// (and releases) beyond the bound are dropped, the newest first, and counted; the frame that takes
// the list logs the count in one line.

// Enough for a thousand characters typed or pasted in one frame of several seconds, each a key's
// press and release, with room to spare; a few hundred kilobytes at the most.
inline constexpr std::size_t kMaxWaitingMenuEvents = 4096;

struct WaitingWindowEvents {
  std::size_t limit = kMaxWaitingMenuEvents;  // the bound
  std::vector<WindowEvent> events;
  std::size_t dropped = 0;  // since the frame last took the list
  // The latest pointer move and wheel turn that no pointer button came after.
  std::optional<std::size_t> last_move;
  std::optional<std::size_t> last_wheel;
  // A move or turn was added since the last merge over the whole list: merging again may free room.
  bool motion_added = false;
};

// Adds one event in order, merging motion as above.
void wait_window_event(WaitingWindowEvents& waiting, const WindowEvent& event);
// Hands the waiting events over in order and empties the list. When any were dropped, logs how
// many in one line and forgets the count; the bound stays.
std::vector<WindowEvent> take_waiting_events(WaitingWindowEvents& waiting);

// ---- pieces ----

// A physical size in logical units: divided by the scale factor, truncated, held to 0..2^32-1.
std::pair<std::uint32_t, std::uint32_t> logical_size(std::uint32_t width, std::uint32_t height, double scale);
// A physical position in logical units, held to the signed 32-bit range; not-a-number gives 0.
std::pair<std::int32_t, std::int32_t> logical_position(std::int32_t x, std::int32_t y, double scale);
// What the menu scrolls by for one wheel event: minus the lines, or minus pixels / 40.
float menu_scroll_amount(const window_event::MouseWheel& wheel);

}  // namespace hv::client

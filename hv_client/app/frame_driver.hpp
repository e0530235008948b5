// One client frame, run for every redraw request of the window, in a fixed order: frame time, the
// platform hook, controllers, the pending map change, seat bookkeeping, the menu and its actions,
// the menu flags into the `Game`, the `Game` update, interface sounds, the status text, drawing.
//
// What a frame calls outside its own bookkeeping goes through `FrameParts`, so that tests and the
// benchmark run the driver over recording fakes; the program uses `program_frame_parts()`.
//
// With the interface-kit demo ("--ui-demo") a frame runs the demo's path instead after the
// controllers (ui_demo_frame.hpp).
//
// The live reload of mesh definitions ("--hot-reload") runs right after the frame time
// (mesh_hot_reload.hpp).
//
// The interface sounds play flat and the audio director takes the `Game`'s cues after the update;
// without audio ("--no-audio") both are dropped. A teaser that has finished ends the event loop
// right after the update, before any sound or drawing of that frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"
#include "hv_client/input/pads.hpp"
#include "hv_client/ui/quad.hpp"

namespace hv::client {

struct App;
struct Game;
class WindowShell;

using FrameInstant = std::chrono::steady_clock::time_point;

// The stage time stamps of one frame, for the frame statistics; the drawing adds its own.
struct FrameStamps {
  FrameInstant start;
  FrameInstant update_start;
  FrameInstant audio_done;
  FrameInstant status_done;
  double gap_s = 0.0;  // the frame's dt: from the previous frame's start to this one's
};

class FrameParts {
 public:
  virtual ~FrameParts() = default;
  virtual FrameInstant now() = 0;
  // This frame's controller events; the input state's device table is brought up to date too.
  virtual std::vector<DeviceEvent> poll_devices(App& app) = 0;
  virtual void apply_map_change(App& app) = 0;
  virtual menu::MenuFrame update_menu(App& app, std::uint32_t width, std::uint32_t height, float dt_s,
                                      const std::optional<menu::MatchMenuView>& view) = 0;
  virtual void run_menu_action(App& app, const menu::MenuAction& action) = 0;
  virtual void update_game(Game& game, double dt_s) = 0;
  virtual void set_status(App& app, std::string_view text) = 0;
  virtual void render(App& app, std::vector<ui::UiQuad>& quads, const FrameStamps& stamps) = 0;
};

// The parts the program runs on: the real clock, controllers, menu, `Game` and renderer.
FrameParts& program_frame_parts();

// How often the platform hears the status text.
inline constexpr double kStatusIntervalS = 0.5;
// Start in the controller layer's pad numbering.
inline constexpr std::uint64_t kPadStartButton = 7;
// The interface's size while there is no window.
inline constexpr std::uint32_t kNoWindowWidth = 1280;
inline constexpr std::uint32_t kNoWindowHeight = 720;

void on_redraw(App& app, WindowShell& shell);
void on_redraw(App& app, WindowShell& shell, FrameParts& parts);

// Seconds from `previous` to `now`; a clock that went backwards gives 0. No upper limit: the
// `Game` caps its own steps.
double frame_seconds(FrameInstant previous, FrameInstant now);

// ---- the steps, for the tests ----

// Keeps `gamepad_ids` and opens the pause menu for Start on a gamepad while the menu is hidden.
// Returns how many of the events the pause has taken: up to the Start press that opened it, which
// must not also act on the screen it opened (0 when nothing paused).
std::size_t handle_device_events(App& app, std::span<const DeviceEvent> events);
// Tells the session the applied map (unless it did not load), resumes play once seated, and shows
// a session's end in the lobby once: at once over a closed menu or the pause screen (with the
// arming screen and the leave question it opens), otherwise when the player closes the menu.
void seat_bookkeeping(App& app);
// A join to a server that the menu does not repeat (the command line's) ends as the menu's does
// when the server has sent neither its match information nor its welcome after its requests have
// been out 20 s (`session_join_out`: from the first connection request that really left, the time
// its own long frames kept the client from asking counted only in part): the join is marked given
// up (logged once) and the lobby opens with the time-out failure. The 20 s run up to the session's
// last reading of its link, not to the present: what arrived since is read by this frame's update.
void time_out_unanswered_join(App& app);
// While none of the menu's join is out (its worker is making the link, or the new session has not
// sent its first request yet) the menu's own clock for the join stands at the present: the lobby
// falls back on that clock while no session's requests tell it more, and time in which nothing
// was asked must not hurry a repeat or the time-out.
void hold_unasked_menu_join(App& app);
// "In the menus", the session's title, or "Flying solo".
std::string frame_status_text(const App& app);
// Whether the menu's backdrop scene shows: the menu is up, not over a match, and its screen is not
// the loading card or an editor.
bool menu_shows_backdrop_scene(const menu::Menu& menu);

}  // namespace hv::client

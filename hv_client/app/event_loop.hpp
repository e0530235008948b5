// The window event loop: takes the assembled `App`, opens the window on the first resumed event and
// drives the application until the window closes or the player quits.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "hv_client/app/app.hpp"
#include "hv_client/app/pacing.hpp"

namespace hv::client {

class WindowShell;

// Runs until the loop ends. A failure is the whole fatal message: "event loop: {}" when the loop
// could not be created, "run: {}" when it failed while running.
std::expected<void, std::string> run_event_loop(App app);

// The loop on a given shell: one resumed event, then batches of events each followed by
// about-to-wait, until the shell is asked to exit. The graphics go before the loop
// returns, while the shell's window still stands.
void run_app_loop(App& app, WindowShell& shell);

// The graphics bring-up's first half, once: the window, the device and what draws the menu's first
// picture; stops the program with records 6001 to 6004 when it fails.
void on_resumed(App& app, WindowShell& shell);
// The bring-up's second half, once the first picture is presented: the renderer with all its
// pipelines and the models, while the menu already shows. Does nothing once done.
void finish_bring_up(App& app);
// In a measured run, the window's display as the first line of the frame-time report: present mode,
// frame latency, the monitor's refresh, MSAA and bloom.
void note_display_for_frame_stats(App& app, std::optional<double> monitor_refresh_hz);
// Waits for the next frame's start when there is a frame interval, then asks for a redraw.
void on_about_to_wait(App& app, WindowShell& shell, PacingClock& clock = system_pacing_clock());

}  // namespace hv::client

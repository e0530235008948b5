// The menu's step of a frame (15): the controllers' events, then the window's input that came
// while the menu showed, press by press, and the menu's interface passes with the actions they ask
// for.
//
// Input arrives between frames and a slow frame gathers many presses. Each is handed to the menu
// only after the one before it has been acted on, the shell's actions included: a key after an
// Enter meets the screen the Enter opened, a key after Resume flies the ship, and a key after the
// Enter that starts a key capture becomes the binding. So the same keys give the same result in one
// frame as one frame each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hv_client/input/pads.hpp"
#include "hv_client/ui/quad.hpp"

namespace hv::client {

struct App;
class FrameParts;
class WindowShell;

// At most this many interface passes run after the window's input is handed over; more would
// mean a menu that never empties its queue.
inline constexpr int kMaxMenuPassCalls = 64;

// Runs the step and returns the menu's quads for the frame: those of its last pass while it still
// shows, none once it closed. The menu is run at least once while it shows; `dt_s` is given to its
// first pass. Waiting input that finds the menu closed goes to the flight keys.
//
// The controllers' events navigate only while the menu shows, and not the first `taken` of them
// (the pad's Start that opened the pause screen in this frame is not also its Back); all of them
// keep the menu's table of controllers current, so a pad plugged in during a flight works the
// pause screen.
std::vector<ui::UiQuad> run_menu_step(App& app, WindowShell& shell, FrameParts& parts,
                                      std::span<const DeviceEvent> events, std::size_t taken, std::uint32_t width,
                                      std::uint32_t height, float dt_s);

}  // namespace hv::client

// The frame driver's path for the interface-kit demo ("--ui-demo", menu/ui_demo.hpp): from step 5
// of a frame on, a demo frame replaces the rest. The controllers' events go to the demo's own
// navigation input, the window's queued events and the navigation they make start a frame of the
// demo's interface context, one demo frame runs, and its quads are drawn over an empty scene: no
// menu, `Game`, map change, status text or sound runs, and nothing is saved. The demo's Quit (or
// Back on the demo menu) ends the event loop; the frame still finishes.
#pragma once

#include <span>
#include <vector>

#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/input/pads.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_client/ui/quad.hpp"

namespace hv::client {

struct App;
class WindowShell;

// Steps 1 to 5 of the demo path; `app.ui_demo` must exist. Without a window the device events are
// only dropped.
void run_ui_demo_step(App& app, WindowShell& shell, FrameParts& parts, std::span<const DeviceEvent> events,
                      double dt_s, const FrameStamps& stamps);

// The camera of the demo's empty scene: identity matrices at the origin, the match's sunlight and
// a black sky.
FrameCamera neutral_frame_camera();

// The demo's drawing on the window's surface: acquire (any failure configures the surface again
// and draws nothing), the empty scene, the demo's quads and pictures in the interface pass,
// present. `quads` is left empty.
void render_ui_demo_frame(App& app, FrameSurface& surface, std::vector<ui::UiQuad>& quads);

}  // namespace hv::client

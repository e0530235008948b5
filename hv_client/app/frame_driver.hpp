// One client frame, run for every redraw request of the window. For now it stamps the frame's
// start for the pacing and presents a cleared frame; the frame's work arrives with its own code.
#pragma once

namespace hv::client {

struct App;

void on_redraw(App& app);

}  // namespace hv::client

// The graphics side of the application: window, surface, device, renderer and model storage. The
// graphics bring-up fills it on the first resumed event; until then the `App` holds none.
#pragma once

namespace hv::client {

struct GraphicsState {};

}  // namespace hv::client

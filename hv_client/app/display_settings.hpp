// Pushing the menu's working settings into the running client: the camera, the input profile, the
// graphics values in force and the menu's own scale. The start-up calls it once before the event
// loop; the menu actions call it whenever the settings may have changed.
#pragma once

#include "hv_client/app/app.hpp"

namespace hv::client {

// Steps that need the window, the renderer or the audio director are skipped while those do not
// exist; the graphics values are then only stored, for the graphics bring-up to use.
void apply_display_settings(App& app);

}  // namespace hv::client

// Saving the ship editor's ship into the mods folder: the hull document first when it was edited,
// then the ship definition, each only when it reads back as written. The outcome goes to the
// status line; a failure never changes the ship being edited.
#pragma once

#include <filesystem>

#include "hv_client/editor_ui/editor_state.hpp"

namespace hv::client {

// The file stem comes from "Save as". Status texts: "Give the ship a name to save it under.",
// "The hull shape does not build: {}", a write error, the ship's read-back refusal, or
// "Saved {path}".
void save_edited_ship(ShipScreenState& ship, const std::filesystem::path& mods);

}  // namespace hv::client

// Where the running program lives, so that the game finds the data shipped beside it wherever it
// is started from.
#pragma once

#include <filesystem>
#include <optional>

namespace hv::client {

// The folder that holds the running program's file, or nothing when the system cannot say.
std::optional<std::filesystem::path> program_folder();

}  // namespace hv::client

// The game's generated skyboxes: the nebula and the starfield, each a sky pack of BC7 faces with
// their whole mip chain.
#pragma once

#include <filesystem>

namespace hv::tools::packtool {

// <skybox>/nebula/sky.hvsky and <skybox>/starfield/sky.hvsky, each checked by the game's own reader
// before it is written; false (with the reason on standard error) when one cannot be written.
bool write_skyboxes(const std::filesystem::path& folder);

}  // namespace hv::tools::packtool

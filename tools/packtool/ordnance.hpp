// The ordnance models: a heavy and a light missile, a torpedo and a bomb, each a turned body with
// four tail fins and a glowing motor disc, painted with a drawn texture, written as binary glTF.
#pragma once

#include <filesystem>

namespace hv::tools::packtool {

// <models>/ordnance/ordnance_{concussion,dart,torpedo,bomb}.glb, each read back by the game's own
// loader before it is written; false (with the reason on standard error) when one is refused.
bool write_ordnance(const std::filesystem::path& models);

}  // namespace hv::tools::packtool

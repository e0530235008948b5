// Comparing two binary glTF models as the game reads them: geometry and materials equal, textures
// by their decoded pixels within the tolerance the golden pictures are held to (PNG bytes may
// differ between libpng and zlib builds).
#pragma once

#include <filesystem>

namespace hv::tools::packtool {

// 0 when the models match; 1, with the reason on standard error, when they differ or one cannot be read.
int same_glb(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace hv::tools::packtool

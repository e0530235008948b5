// The game's generated skyboxes: the nebula sky pack and the starfield's six PNG faces.
#pragma once

#include <filesystem>

namespace hv::tools::packtool {

// <skybox>/nebula/sky.hvsky and <skybox>/starfield/{px,nx,py,ny,pz,nz}.png, each read back by the
// game's own reader; false (with the reason on standard error) when one cannot be written.
bool write_skyboxes(const std::filesystem::path& folder);

// Compares two folders of skybox faces by their decoded pixels (PNG bytes may differ between
// libpng and zlib builds): 0 when they match, 1 when they differ.
int same_faces(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace hv::tools::packtool

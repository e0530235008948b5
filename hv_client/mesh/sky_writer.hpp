// Writing sky packs: six square RGBA8 faces, each side a multiple of 4 up to 4096, become the file
// `read_skybox_pack` reads, every level BC7 (mode 6) encoded. Deterministic.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "hv_client/mesh/pack_writer.hpp"

namespace hv::client {

// Empty when the faces break the format's size rule or differ in size.
std::vector<std::byte> write_skybox_pack(const std::array<RgbaImage, 6>& faces);

}  // namespace hv::client

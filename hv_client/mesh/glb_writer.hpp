// Writing binary glTF files: the container around a JSON text and a binary chunk, and a whole
// model (what the pack tool ships and what the loader's tests start from). Deterministic.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "hv_client/mesh/glb_model.hpp"

namespace hv::client {

// "glTF", version 2, the total length, the JSON chunk padded with spaces and, when `bin` is not
// empty, the BIN chunk padded with zeros.
std::vector<std::byte> glb_container(std::string_view json, std::span<const std::byte> bin);

// One root node and one mesh per primitive (the node named as the primitive), float attributes,
// 32-bit indices, textures as embedded PNG pictures. The last material, the default one that
// `read_glb_model` appends, is not written; a material's flags are written as its name, so a
// material holds at most one of them. Reading the bytes back gives `model` again.
std::vector<std::byte> write_glb_model(const GlbModel& model);

}  // namespace hv::client

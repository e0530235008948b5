// Small model packs for the tests that read them back: one white material and the given
// primitives, and a file written whole under folders made on the way.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hv_client/mesh/ship_pack.hpp"

namespace hv::client::test {

inline ShipPack white_pack(const std::string& model_class, std::vector<ModelPrimitive> primitives) {
  ShipPack pack;
  pack.provenance.model_class = model_class;
  pack.materials.emplace_back();
  pack.materials[0].base_colour = {1, 1, 1, 1};
  pack.primitives = std::move(primitives);
  return pack;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace hv::client::test

// A skybox from the data or mods folders: a sky pack's bytes or one PNG face, arbitrary. Neither
// reader may crash or allocate more than the header's own checked length or the face limit, and
// whatever they keep is made linear for the sky's light without reading past its levels.
#include <cstddef>
#include <cstdint>
#include <span>

#include "hv_client/mesh/skybox.hpp"
#include "hv_client/render/sky_build.hpp"
#include "hv_json/fatal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::client;
  const auto bytes = std::as_bytes(std::span(data, size));
  if (const auto sky = parse_skybox_pack(bytes)) {
    if (sky->levels.size() != sky_pack_mip_count(sky->face_size)) hv::fatal("a kept pack has its chain");
    uint64_t total = kSkyPackHeaderBytes;
    for (uint32_t i = 0; i < sky->levels.size(); ++i) {
      if (sky->levels[i].size() != sky_pack_level_bytes(sky->face_size, i)) hv::fatal("a kept level has its length");
      total += sky->levels[i].size();
    }
    if (total != size) hv::fatal("a kept pack is the whole file");
    const auto linear = sky_faces_to_linear(*sky);
    if (!linear || linear->edge == 0 || linear->edge > kSkySourceMaxEdge) hv::fatal("a kept pack makes a light source");
  }
  if (const auto face = decode_sky_face(bytes, 0)) {
    if (face->pixels.size() != size_t{face->side} * face->side * 4) hv::fatal("a face is whole and square");
    // Six copies of a small face (a large one only costs the fuzzer time and memory).
    if (face->side <= 512) {
      SkyboxImages faces{{std::vector<uint8_t>()}, face->side, false};
      for (int f = 0; f < 6; ++f) faces.levels[0].insert(faces.levels[0].end(), face->pixels.begin(), face->pixels.end());
      if (!sky_faces_to_linear(faces)) hv::fatal("six whole faces make a light source");
    }
  }
  return 0;
}

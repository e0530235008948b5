/*
 * Reads each model with the game's own reader and limits, then checks that the primitives are
 * equal and the material counts match. Each material's four texture slots are compared by pixel
 * within a tolerance, then cleared, so the rest of the material can be compared exactly.
 */
#include "tools/packtool/model_compare.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "hv_client/mesh/glb_model.hpp"

namespace hv::tools::packtool {

namespace {

namespace fs = std::filesystem;
using namespace hv::client;

// Two textures match when every channel is within 2/255, but for at most 0.1 % of the texels, which
// may be off by up to 16/255: the tolerance the golden pictures are held to.
bool textures_match(const std::optional<GlbTexture>& a, const std::optional<GlbTexture>& b) {
  // A texture present in only one model is a mismatch; two absent ones match.
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->width != b->width || a->height != b->height || a->pixels.size() != b->pixels.size()) return false;
  uint64_t loose = 0;
  // Pixels are RGBA bytes, so each step of four is one texel, judged by its worst channel.
  for (size_t i = 0; i < a->pixels.size(); i += 4) {
    int worst = 0;
    for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int{a->pixels[i + c]} - int{b->pixels[i + c]}));
    if (worst > 16) return false;
    if (worst > 2) ++loose;
  }
  // For a 256 by 256 texture (65536 texels), at most 65 texels may differ by 3 to 16.
  return loose * 1000 <= a->pixels.size() / 4;
}

}  // namespace

int same_glb(const fs::path& a, const fs::path& b) {
  std::array<GlbModel, 2> models;
  for (size_t i = 0; i < 2; ++i) {
    const fs::path& path = i == 0 ? a : b;
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that fails to open leaves the text empty; the failure is caught here, before the
    // reader sees it.
    if (!in.is_open() || in.bad()) {
      std::fprintf(stderr, "hv_packtool: cannot read %s\n", path.c_str());
      return 1;
    }
    auto model = read_glb_model(std::as_bytes(std::span<const char>(text)), kGlbModelLimits);
    if (!model) {
      std::fprintf(stderr, "hv_packtool: %s: %s\n", path.c_str(), model.error().c_str());
      return 1;
    }
    models[i] = std::move(*model);
  }
  bool same = models[0].primitives == models[1].primitives && models[0].materials.size() == models[1].materials.size();
  for (size_t m = 0; same && m < models[0].materials.size(); ++m) {
    GlbMaterial& left = models[0].materials[m];
    GlbMaterial& right = models[1].materials[m];
    for (auto slot : {&GlbMaterial::base_colour_texture, &GlbMaterial::normal_texture,
                      &GlbMaterial::metallic_roughness_texture, &GlbMaterial::emissive_texture}) {
      same = same && textures_match(left.*slot, right.*slot);
      (left.*slot).reset();
      (right.*slot).reset();
    }
    same = same && left == right;
  }
  if (!same) {
    std::fprintf(stderr, "hv_packtool: the models %s and %s differ\n", a.c_str(), b.c_str());
    return 1;
  }
  return 0;
}

}  // namespace hv::tools::packtool

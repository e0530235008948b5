#include "hv_client/render/frame.hpp"

#include "hv_client/ui/font.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/float_order.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace hv::client {
namespace {

// Squared distance from the eye, summed in a fixed order so every machine sorts alike.
float squared_distance(const Vec4f& p) { return (p[0] * p[0] + p[1] * p[1]) + p[2] * p[2]; }

}  // namespace

void build_flat_instance_batch(std::span<const MeshFlags> flags, std::span<const MeshInstance> instances,
                               FlatInstanceBatch& out) {
  out.instances.clear();
  out.ranges.clear();
  out.opaque_order.clear();
  out.transparent_order.clear();
  // The sort keys pack mesh and list position into 64 bits; no mesh list comes near 2^31 entries.
  if (flags.size() >= (uint64_t{1} << 31) || instances.size() >= (uint64_t{1} << 32)) {
    fatal(fmt::format("flat batch of {} instances over {} meshes", instances.size(), flags.size()));
  }
  for (uint32_t i = 0; i < instances.size(); ++i) {
    const uint64_t mesh = instances[i].mesh;
    if (mesh >= flags.size()) {
      fatal(fmt::format("flat instance names mesh {} of {}", mesh, flags.size()));
    }
    if (flags[mesh].transparent) {
      const int64_t key = hv::total_order_key(static_cast<double>(squared_distance(instances[i].instance.m3)));
      out.transparent_order.emplace_back(key, i);
    } else {
      // draw_first meshes, then mesh index, then list position.
      out.opaque_order.push_back((uint64_t{flags[mesh].draw_first ? 0u : 1u} << 63) | (mesh << 32) | i);
    }
  }
  // Sorting on keys that end in the list position is as stable as a stable sort and needs no
  // temporary buffer, so a reused batch does not allocate.
  std::sort(out.opaque_order.begin(), out.opaque_order.end());
  // Farthest first; ties by list position.
  std::sort(out.transparent_order.begin(), out.transparent_order.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });

  out.instances.reserve(instances.size());
  auto append = [&](uint32_t i, bool transparent) {
    const auto pos = static_cast<uint32_t>(out.instances.size());
    out.instances.push_back(instances[i].instance);
    const uint64_t mesh = instances[i].mesh;
    if (!out.ranges.empty() && out.ranges.back().mesh == mesh && out.ranges.back().transparent == transparent) {
      out.ranges.back().end = pos + 1;
    } else {
      out.ranges.push_back({mesh, pos, pos + 1, transparent});
    }
  };
  for (const uint64_t key : out.opaque_order) append(static_cast<uint32_t>(key), false);
  for (const auto& [key, i] : out.transparent_order) append(i, true);
}

FlatInstanceBatch build_flat_instance_batch(std::span<const MeshFlags> flags, std::span<const MeshInstance> instances) {
  FlatInstanceBatch batch;
  build_flat_instance_batch(flags, instances, batch);
  return batch;
}

bool billboard_is_finite(const Billboard& b) {
  // A float is infinite or NaN exactly when its exponent bits are all set. Tested on the bits of
  // all sixteen at once, without a branch per value, since every billboard of a frame passes here.
  std::array<uint32_t, 16> bits;
  static_assert(sizeof(bits) == sizeof(Billboard));
  std::memcpy(bits.data(), &b, sizeof bits);
  constexpr uint32_t kExponent = 0x7f800000u;
  uint32_t special = 0;
  for (const uint32_t v : bits) special |= static_cast<uint32_t>((v & kExponent) == kExponent);
  return special == 0;
}

void partition_billboards(std::span<const Billboard> billboards, BillboardSplit& out) {
  partition_billboards(billboards, {}, out);
}

void partition_billboards(std::span<const Billboard> first, std::span<const Billboard> second, BillboardSplit& out) {
  out.blast_lights.clear();
  out.drawn.clear();
  // Room for all at once, grown at least twofold so a list that creeps up frame by frame does not
  // move every frame.
  const size_t most = first.size() + second.size();
  if (most > out.drawn.capacity()) out.drawn.reserve(std::max(most, 2 * out.drawn.capacity()));
  for (const std::span<const Billboard> list : {first, second}) {
    for (const Billboard& b : list) {
      if (!billboard_is_finite(b)) continue;
      (b.shape[3] < 0.0f ? out.blast_lights : out.drawn).push_back(b);
    }
  }
}

BillboardSplit partition_billboards(std::span<const Billboard> billboards) {
  BillboardSplit split;
  partition_billboards(billboards, split);
  return split;
}

void split_billboards(std::span<const Billboard> billboards, BillboardSplit& out) {
  split_billboards(billboards, {}, out);
}

void split_billboards(std::span<const Billboard> first, std::span<const Billboard> second, BillboardSplit& out) {
  partition_billboards(first, second, out);
  // Sorted through (distance, list position) keys: as stable as a stable sort, without its
  // temporary buffer, so a reused split does not allocate.
  auto& order = out.light_order;
  order.clear();
  for (uint32_t i = 0; i < out.blast_lights.size(); ++i) {
    order.emplace_back(hv::total_order_key(static_cast<double>(squared_distance(out.blast_lights[i].pos_size))), i);
  }
  std::sort(order.begin(), order.end());
  out.light_scratch.clear();
  for (const auto& [key, i] : order) out.light_scratch.push_back(out.blast_lights[i]);
  out.blast_lights.swap(out.light_scratch);
}

BillboardSplit split_billboards(std::span<const Billboard> billboards) {
  BillboardSplit split;
  split_billboards(billboards, split);
  return split;
}

namespace {

struct ScreenPoint {
  float x = 0, y = 0;
};

std::optional<ScreenPoint> project(const Mat4f& m, const std::array<float, 3>& p, uint32_t width, uint32_t height) {
  Vec4f c{};
  for (int r = 0; r < 4; ++r) {
    c[r] = ((m[0][r] * p[0] + m[1][r] * p[1]) + m[2][r] * p[2]) + m[3][r];
  }
  if (!(c[3] > 1e-6f)) return std::nullopt;
  const float nx = c[0] / c[3];
  const float ny = c[1] / c[3];
  return ScreenPoint{(nx * 0.5f + 0.5f) * static_cast<float>(width), (0.5f - ny * 0.5f) * static_cast<float>(height)};
}

float to_display(float linear) {
  const float c = std::max(linear, 0.0f);
  return c > 1.0f ? 1.0f : std::pow(c, 1.0f / 2.2f);
}

}  // namespace

void build_world_label_quads(std::span<const WorldLabel> labels, const FrameCamera& camera, uint32_t width,
                             uint32_t height, std::vector<ui::UiQuad>& out) {
  if (labels.empty()) return;
  const ui::FontAtlas& atlas = ui::shared_font_atlas();
  const float cap_height = ui::font_glyph(atlas, 'H').h_em - 2.0f * atlas.spread;
  for (const WorldLabel& label : labels) {
    const auto at = project(camera.view_proj, label.anchor, width, height);
    if (!at) continue;
    const auto size_at = project(camera.view_proj, label.size_point, width, height);
    if (!size_at) continue;
    const float h = 2.0f * std::hypot(size_at->x - at->x, size_at->y - at->y);
    // A NaN height is skipped too: its quads would be garbage on screen.
    if (!(h >= 1.0f) || !std::isfinite(h) || !(label.alpha > 0.0f)) continue;
    const float s = h / cap_height;
    const float text_width = ui::measure_text_width(atlas, label.text, s);
    const ui::Colour colour = {to_display(label.r), to_display(label.g), to_display(label.b),
                               std::min(label.alpha, 1.0f)};
    ui::push_text_quads(atlas, label.text, at->x - text_width / 2.0f, at->y + h / 2.0f - atlas.ascent * s, s, colour,
                        out);
  }
}

std::vector<ui::UiQuad> build_world_label_quads(std::span<const WorldLabel> labels, const FrameCamera& camera,
                                                uint32_t width, uint32_t height) {
  std::vector<ui::UiQuad> quads;
  build_world_label_quads(labels, camera, width, height, quads);
  return quads;
}

}  // namespace hv::client

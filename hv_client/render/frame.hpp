// One frame's drawing request: where the camera is (`FrameCamera`) and everything to draw
// (`FrameDrawList`), as plain fixed-size records the match view, the world visuals and the cockpit
// fill and the renderer uploads without conversion. Positions are camera-relative metres in single
// precision (the eye is the origin); only the camera's `eye` is an absolute position.
#pragma once

#include "hv_client/ui/quad.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace hv::client {

using Vec4f = std::array<float, 4>;
// Four column vectors.
using Mat4f = std::array<Vec4f, 4>;

// The per-instance vertex data of the flat pipelines.
struct RenderInstance {
  Vec4f m0{}, m1{}, m2{}, m3{};  // model matrix columns; xyz of m3 is the position
  Vec4f tint{};                  // rgb tint; a: how far the vertex colour is pulled toward it
  // x: surface layer (100 + layer: a decal); y: texture scale or decal cell; z: grain (2 and
  // above: dissolve; below 0: baked scenery haze per metre); w: glow.
  Vec4f material{};
};
static_assert(sizeof(RenderInstance) == 96);

struct MeshInstance {
  RenderInstance instance;
  uint64_t mesh = 0;  // index into the renderer's mesh list
};

// Also the soft billboard pipeline's instance data, as is.
struct Billboard {
  Vec4f pos_size{};  // centre; w half width (blast light: reach, negative when it also lights the cockpit)
  Vec4f axis_len{};  // stretch axis; w half length (0: round)
  Vec4f colour{};    // linear rgb; w intensity
  // x softness, y core radius (puffs: seed), z core gain, w kind: below 0 a blast light (lights
  // models, not drawn), 0 a soft disc, (0, 1) a ring, [1, 10) a flash, 10 and up a cloud puff.
  Vec4f shape{};
};
static_assert(sizeof(Billboard) == 64);

struct VapourCloud {
  float x = 0, y = 0, z = 0;
  float radius = 0;   // metres
  float density = 0;  // per metre
  float age = 0;      // seconds
  float seed = 0;
};
static_assert(sizeof(VapourCloud) == 28);

struct ModelDraw {
  Mat4f model{};
  Vec4f livery{};  // tint or livery colour; alpha carries the draw kind
  uint64_t model_index = 0;
};

struct WorldLabel {
  std::string text;
  float r = 0, g = 0, b = 0;  // linear
  float alpha = 0;            // 0 or less hides the label
  std::array<float, 3> anchor{};      // the point the text is centred on
  std::array<float, 3> size_point{};  // projects half the capital height away from the anchor
};

struct FrameCamera {
  Mat4f view_proj{};  // camera-relative, reversed depth (1 near, 0 far)
  Mat4f view{};       // rotation only: first row the right axis, second row the up axis
  std::array<double, 3> eye{};
  std::array<float, 3> light_dir{};  // the way sunlight travels
  Vec4f sky{};                       // rgb background and fog colour; w fog density per metre
};

struct FrameDrawList {
  std::vector<MeshInstance> instances;
  std::vector<Billboard> billboards;
  std::vector<VapourCloud> vapour_clouds;
  std::vector<Billboard> cloud_billboards;
  std::vector<ModelDraw> model_draws;
  std::vector<MeshInstance> hud_instances;
  std::vector<WorldLabel> labels;
  std::optional<std::vector<ui::UiQuad>> cockpit_screen;
};

// Per-frame caps.
inline constexpr uint32_t kMaxFlatInstances = 4096;
inline constexpr uint32_t kMaxHudInstances = 4096;
inline constexpr uint32_t kMaxModelDraws = 4096;
inline constexpr uint32_t kMaxVapourClouds = 4;
inline constexpr uint32_t kMaxBlastLights = 2;

struct FlatDrawRange {
  uint64_t mesh = 0;
  uint32_t first = 0;
  uint32_t end = 0;  // exclusive
  bool transparent = false;
  friend bool operator==(const FlatDrawRange&, const FlatDrawRange&) = default;
};

// What the batching needs of each mesh of the renderer's list, in list order.
struct MeshFlags {
  uint32_t element_count = 0;
  bool transparent = false;
  bool draw_first = false;
};

struct FlatInstanceBatch {
  std::vector<RenderInstance> instances;
  std::vector<FlatDrawRange> ranges;
  // Sort scratch, kept so a batch reused frame after frame stops allocating.
  std::vector<uint64_t> opaque_order;
  std::vector<std::pair<int64_t, uint32_t>> transparent_order;
};

// Opaque instances first, grouped per mesh (`draw_first` meshes before the others, then by mesh
// index); transparent ones after, farthest first, a new range at every change of mesh. Ties keep
// list order. A mesh index outside `flags` stops the program: callers only hold uploaded indices.
FlatInstanceBatch build_flat_instance_batch(std::span<const MeshFlags> flags, std::span<const MeshInstance> instances);
// The same into a batch that is reused (its lists are replaced).
void build_flat_instance_batch(std::span<const MeshFlags> flags, std::span<const MeshInstance> instances,
                               FlatInstanceBatch& out);

struct BillboardSplit {
  std::vector<Billboard> blast_lights;  // nearest first
  std::vector<Billboard> drawn;         // in list order
  // Sort scratch, kept so a split reused frame after frame stops allocating.
  std::vector<std::pair<int64_t, uint32_t>> light_order;
  std::vector<Billboard> light_scratch;
};

bool billboard_is_finite(const Billboard& b);
// Drops non-finite billboards and parts blast lights from drawn ones, keeping list order.
void partition_billboards(std::span<const Billboard> billboards, BillboardSplit& out);
BillboardSplit partition_billboards(std::span<const Billboard> billboards);
// The same over two lists taken as one, `first` then `second`, without joining them first.
void partition_billboards(std::span<const Billboard> first, std::span<const Billboard> second, BillboardSplit& out);
void split_billboards(std::span<const Billboard> billboards, BillboardSplit& out);
BillboardSplit split_billboards(std::span<const Billboard> billboards);
void split_billboards(std::span<const Billboard> first, std::span<const Billboard> second, BillboardSplit& out);

// Glyph quads of the labels in target pixels; labels behind the eye, hidden or under a pixel
// tall give none. The reusing form appends to `out`.
void build_world_label_quads(std::span<const WorldLabel> labels, const FrameCamera& camera, uint32_t width,
                             uint32_t height, std::vector<ui::UiQuad>& out);
std::vector<ui::UiQuad> build_world_label_quads(std::span<const WorldLabel> labels, const FrameCamera& camera,
                                                uint32_t width, uint32_t height);

}  // namespace hv::client

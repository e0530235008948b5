// How much work a frame was, for the frame statistics: counted on the CPU by replaying the frame
// encoder's grouping, culling and cascade rules over the draw list it has just drawn. No GPU work.
#pragma once

#include <cstdint>

namespace hv::client {

struct Renderer;
struct FrameDrawList;

struct FrameWorkload {
  uint64_t triangles = 0;           // camera passes: flat meshes, terrain chunks, billboards, models
  uint64_t ship_texture_bytes = 0;  // textures held by the models and the models' sky cube
  uint64_t shadow_triangles = 0;    // all three shadow maps added up
  uint32_t draw_calls = 0;          // camera passes
  uint32_t instances = 0;           // flat instances, drawn billboards, model instances
  uint32_t tiles_drawn = 0;         // terrain chunks past the camera cull, over every chunked instance
  uint32_t tiles_total = 0;         // terrain chunks of every chunked instance
  friend bool operator==(const FrameWorkload&, const FrameWorkload&) = default;
};

// Right after render_frame with the same list. Like the frame, it updates each terrain chunk's
// remembered level; with the same list and eye it picks the levels the frame did, so the next
// frame's choice is unchanged. Counts keep their low 32 bits.
FrameWorkload count_frame_workload(Renderer& r, const FrameDrawList& list);

}  // namespace hv::client

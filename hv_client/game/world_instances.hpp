// The match view's flat-shaded world: once per drawn frame the `Game` becomes one list of flat
// draws in a fixed order (backdrop, shield flashes, rocks, pylons, beacons, wreckage and ejected bodies,
// ship hulls with their markings, ordnance and bolts, the own cockpit), each placed relative to
// the eye. Positions are reduced by the camera position in double precision and only then
// narrowed, so kilometre-scale maps keep millimetre precision near the camera.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hv_client/render/frame.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

struct Game;
struct ModelCatalog;

// One draw of the flat pipeline: the renderer's own record.
using FlatDraw = MeshInstance;

// Team colours of the hulls and their markings.
inline constexpr Vec4f kStudioHull{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Vec4f kFriendlyHull{0.2f, 0.55f, 1.0f, 1.0f};
inline constexpr Vec4f kHostileHull{1.0f, 0.25f, 0.1f, 1.0f};

// Per ship, what its markings are painted with.
struct ShipMarkingInput {
  std::array<float, 3> emblem{};
  std::array<float, 3> accent{};
  std::array<std::uint8_t, 2> digits{};  // the hull number's two digit cells
};

struct ShipMarkings {
  std::vector<RenderInstance> boxes;
  std::vector<RenderInstance> decals;
};

// The side plates with their emblem decals and, for classes that carry them, the number plate
// with its two digits and the badge, for a ship drawn with the camera-relative matrix `ship`.
void build_ship_markings(const ShipMarkingInput& input, std::string_view base_class, const Mat4f& ship,
                         ShipMarkings& out);

// The rotation that turns local -z onto `direction` by the shortest arc; the identity for a zero
// or non-finite direction.
sim::Quat turn_from_forward(const sim::Vec3& direction);

// Columns of the rotation `q` scaled per axis by `scale`, placed at `position`.
Mat4f placed_matrix(const sim::Quat& q, const sim::Vec3& scale, const std::array<float, 3>& position);

// One flat draw of `mesh` placed as `placed_matrix` places it.
FlatDraw placed_draw(const sim::Quat& q, const sim::Vec3& scale, const std::array<float, 3>& position,
                     const Vec4f& tint, const Vec4f& material, std::uint64_t mesh);

// Beacon k of a hulk at phase `phase_s`: lit for the first 0.18 s of each period.
bool beacon_lit(double phase_s, std::size_t k, double period_s);

// The world's flat draws of this frame into `out` (replaced; its storage is kept). Only reads.
void game_world_instances(const Game& game, const ModelCatalog& catalog, std::vector<FlatDraw>& out);
std::vector<FlatDraw> game_world_instances(const Game& game, const ModelCatalog& catalog);

}  // namespace hv::client

/*
 * Turns a habitat's farmstead definition into hollow scene objects standing on the drum's inner
 * ground: three kit pieces around every scattered farm site, then villages of twelve barns and a
 * silo-pair centre at each village spot. Every object is placed from an axial `x` and an angle
 * `theta`, set at the drum radius less the surface height there, and turned by the upright ground
 * frame at that angle followed by a yaw about its local +y. Seeds come from the site or village
 * index alone, so the same definition always yields the same objects in the same order.
 */
#include "hv_client/game/habitat_placement.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "hv_client/mesh/habitat_layout.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/surface.hpp"

namespace hv::client {
namespace {

// Scales kit offsets, kit sizes, the kits' radial lift and village barn lengths alike.
constexpr double kFarmScale = 1.8;
constexpr double kVillageSnapM = 500.0;
constexpr double kAnchorYaw = 0.7;
constexpr std::uint32_t kVillageCandidates = 1500;
// With 1500 candidates and 8 extra villages, the extras sit at candidate indices 0, 40, ..., 280.
constexpr std::size_t kVillageCandidateStride = 40;
constexpr std::size_t kExtraVillages = 8;
// Village v's barns take seeds 40v to 40v+11 and its centre 40v+39, so no two villages share a
// seed.
constexpr std::uint64_t kVillageSeedStride = 40;
constexpr float kVillageCentreSize = 144.0f;

// Offsets before scaling: `along` in metres on the axis, `sideways` in metres of arc (turned into
// angle by dividing by the radius), `radial` added to the distance from the axis, `yaw` added to
// the site heading, `size` the cube edge.
struct FarmKit {
  std::string_view name;
  double along, radial, sideways, yaw, size;
};
constexpr std::array<FarmKit, 3> kFarmKits{{
    {"barn_v1", 0.0, 0.0, 0.0, 0.0, 26.0},
    {"kit_silo_pair", 32.0, -2.4, 6.0, 0.4, 46.0},
    {"kit_tractor", -16.0, 0.0, 20.0, 1.1, 6.0},
}};

// Each anchor is {axial x in metres, angle in radians}.
constexpr std::array<std::array<double, 2>, 8> kVillageAnchors{{
    {3000.0, 4.9}, {1800.0, 4.88}, {1000.0, 4.92}, {-1000.0, sim::kPi},
    {-2000.0, sim::kPi}, {-300.0, sim::kPi}, {900.0, sim::kPi}, {3000.0, sim::kPi},
}};

// Right-multiplying applies the yaw about the frame's own +y, the local up, rather than the
// world's.
sim::Quat placement_yaw(const sim::Quat& frame, double yaw) {
  return sim::quat_mul(frame, sim::Quat{0.0, std::sin(0.5 * yaw), 0.0, std::cos(0.5 * yaw)});
}

// World position at (x, theta) with `extra` added to the distance from the axis.
sim::Vec3 placement_on_ground(const sim::HabitatDef& h, double x, double theta, double extra) {
  // A positive `extra` moves the point away from the axis, into the ground; the silo pair's -2.4 x
  // 1.8 = -4.32 m lifts it toward the axis.
  const double d = h.radius_m - sim::habitat_surface_height(h, x, theta) + extra;
  return {x, d * std::cos(theta), d * std::sin(theta)};
}

SceneObject placement_object(std::string_view kind, std::string_view variant, std::uint64_t seed,
                             std::array<float, 3> size) {
  SceneObject o;
  o.variant = std::string(variant);
  o.kind = std::string(kind);
  o.seed = seed;
  o.size = size;
  o.hollow = true;
  o.on_habitat = true;
  return o;
}

void place_farmsteads(const sim::HabitatDef& h, const sim::FarmsteadsDef& f, std::vector<SceneObject>& out) {
  const std::vector<HabitatSite> sites = scatter_habitat_sites(h, f.count, f.seed);
  for (std::size_t s = 0; s < sites.size(); ++s) {
    const HabitatSite& site = sites[s];
    const sim::Quat frame = habitat_ground_frame(site.phi);
    for (std::size_t k = 0; k < kFarmKits.size(); ++k) {
      const FarmKit& kit = kFarmKits[k];
      const double x = site.x + kFarmScale * kit.along;
      const double theta = site.phi + kFarmScale * kit.sideways / h.radius_m;
      const float size = static_cast<float>(kFarmScale * kit.size);
      // Seed 3s+k is distinct for every farm object because there are exactly three kits; site 2's
      // silo pair gets seed 7 and a 1.8 x 46 = 82.8 m cube, 57.6 m along the axis from the site.
      SceneObject o = placement_object("farm", kit.name, 3 * s + k, {size, size, size});
      o.position = placement_on_ground(h, x, theta, kFarmScale * kit.radial);
      o.rotation = placement_yaw(frame, site.heading + kit.yaw);
      out.push_back(std::move(o));
    }
  }
}

// The village spots: the anchors (snapped to a near candidate), then every 40th candidate.
std::vector<HabitatSite> village_spots(const sim::HabitatDef& h, std::uint32_t seed) {
  // The candidates use a seed 100 above the farmsteads' one.
  const std::vector<HabitatSite> candidates = scatter_habitat_sites(h, kVillageCandidates, seed + 100u);
  std::vector<HabitatSite> spots;
  for (const auto& [ax, at] : kVillageAnchors) {
    const HabitatSite* best = nullptr;
    double best_d = std::numeric_limits<double>::infinity();
    for (const HabitatSite& c : candidates) {
      // Distance in metres: the axial gap and the arc length, angle difference times radius.
      const double d = std::hypot(c.x - ax, (c.phi - at) * h.radius_m);
      if (d < best_d) {
        best_d = d;
        best = &c;
      }
    }
    // An anchor with no candidate within 500 m keeps its own position with heading 0.7 rad.
    if (best != nullptr && best_d < kVillageSnapM) {
      spots.push_back(*best);
    } else {
      spots.push_back({ax, at, kAnchorYaw});
    }
  }
  // Stops at eight extras or at the end of the candidate list, whichever comes first.
  for (std::size_t i = 0, n = 0; i < candidates.size() && n < kExtraVillages; i += kVillageCandidateStride, ++n) {
    spots.push_back(candidates[i]);
  }
  return spots;
}

void place_villages(const sim::HabitatDef& h, std::uint32_t seed, std::vector<SceneObject>& out) {
  const std::vector<HabitatSite> spots = village_spots(h, seed);
  const double r = h.radius_m;
  for (std::size_t v = 0; v < spots.size(); ++v) {
    const HabitatSite& spot = spots[v];
    // (7v) % 5 cycles 0, 2, 4, 1, 3, so villages scale by 0.8, 1.0, 1.2, 0.9, 1.1 in turn.
    const double f = 0.8 + 0.1 * static_cast<double>((7 * v) % 5);
    for (std::size_t j = 0; j < 12; ++j) {
      const double g = static_cast<double>((11 * v + 37 * j) % 17) / 17.0;
      // The twelve barns form a 4 x 3 grid: columns 130 m apart on the axis, rows 115 m apart in
      // arc, jittered by g. For v = 0, j = 5: g = 15/17, x = spot.x + 26.5 - 65 = spot.x - 38.5 m,
      // arc offset -22.1 - 57.5 = -79.6 m.
      const double x = spot.x + g * 30.0 + (static_cast<double>(j % 4) - 1.5) * 130.0;
      const double theta = spot.phi + (g * -25.0 + (static_cast<double>(j / 4) - 1.5) * 115.0) / r;
      double yaw = (g - 0.5) * 1.2 + spot.heading;
      // Every pair with (v + j) divisible by five is turned a further quarter turn.
      if ((v + j) % 5 == 0) yaw += 1.57;
      const double len = (g * 16.0 + 30.0) * kFarmScale;
      const double a = static_cast<double>((53 * j + 29 * v) % 13);
      const double b = static_cast<double>((19 * j + 7 * v) % 11);
      const float w = static_cast<float>(len * (a / 13.0 * 0.45 + 0.8) * f);
      const float ht = static_cast<float>(len * (b / 11.0 * 0.6 + 0.75) * f);
      SceneObject o = placement_object("village", "barn_v1", kVillageSeedStride * v + j, {w, ht, w});
      o.position = placement_on_ground(h, x, theta, 0.0);
      // The frame is taken at each barn's own angle so it stands upright on its own patch of the
      // curved ground.
      o.rotation = placement_yaw(habitat_ground_frame(theta), yaw);
      out.push_back(std::move(o));
    }
    SceneObject centre = placement_object("village", "kit_silo_pair", kVillageSeedStride * v + 39,
                                          {kVillageCentreSize, kVillageCentreSize, kVillageCentreSize});
    centre.position = placement_on_ground(h, spot.x, spot.phi, 0.0);
    centre.rotation = placement_yaw(habitat_ground_frame(spot.phi), spot.heading);
    out.push_back(std::move(centre));
  }
}

}  // namespace

sim::Quat habitat_ground_frame(double theta) {
  // Inward: n = -(0, cos, sin). The shortest turn of +y onto n is about x.
  const double ny = -std::cos(theta);
  const double nz = -std::sin(theta);
  // Near either pole the half-way form loses precision (at theta = 0 both 1 + ny and nz approach
  // zero), so the two exact answers are returned instead: identity when n is already +y, a half
  // turn about x when n is -y.
  constexpr double kParallel = 0.9999999999999996;
  if (ny > kParallel) return {0.0, 0.0, 0.0, 1.0};
  if (ny < -kParallel) return {-1.0, 0.0, 0.0, 0.0};
  // Half-way quaternion: (y x n, 1 + y . n), normalised; y x n = (nz, 0, 0).
  return sim::quat_normalize({nz, 0.0, 0.0, 1.0 + ny});
}

std::vector<SceneObject> habitat_settlements(const sim::HabitatDef& habitat) {
  std::vector<SceneObject> out;
  if (!habitat.farmsteads) return out;
  place_farmsteads(habitat, *habitat.farmsteads, out);
  // Villages reuse the farmsteads' seed, so they exist only alongside farmsteads.
  place_villages(habitat, habitat.farmsteads->seed, out);
  return out;
}

}  // namespace hv::client

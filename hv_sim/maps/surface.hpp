// The solid surfaces of the two enclosed worlds, as signed distance functions: a crack between two
// moons (crack.hpp) and the inside of a habitat drum (habitat.hpp). A signed distance is
// positive in free space and negative inside solid; a surface normal is a unit vector pointing
// into free space. Built on those: the spawn-spot searches, the habitat's ground height and its
// day and night. Points and directions are in the map's world frame (x, y, z in metres, y up).
//
// Every function is pure: it reads the definition and its arguments and keeps nothing. The
// simulation calls the distance and normal functions for every live ship in every step, so none
// of them allocates.
#pragma once

#include <optional>
#include <vector>

#include "hv_sim/maps/crack.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::sim {

// ---- crack ----

// Distance from `p` to the nearer moon, the columns and the mounds (vents are not solid).
double crack_signed_distance(const CrackDef& crack, const Vec3& p);
// The distance's gradient by central differences 1 m either way, normalised; where it vanishes,
// straight towards the mid-plane.
Vec3 crack_surface_normal(const CrackDef& crack, const Vec3& p);
// A spawn spot near a surface along the way from `origin` along `direction` (a ship's velocity):
// five probes out to 2.5 steps of max(|direction|, 60 m); the first within 80 m of a surface is
// moved out along the normal to about 160 m from it and kept 80 m inside the moons' nearest
// levels (on the mid-plane when the gap is too narrow for that). None when no probe comes close.
std::optional<Vec3> crack_spot_along(const CrackDef& crack, const Vec3& origin, const Vec3& direction);

// ---- habitat ----

// Height of the ground above the shell radius (towards the axis) at axial position `x` and angle
// `theta_rad` (0 towards +y, growing towards +z): the hills, flattened by the lakes, cut by the
// river.
double habitat_surface_height(const HabitatDef& habitat, double x, double theta_rad);
// Daylight at time `t_s` of the habitat clock, from 0 (night) to 1 (full day). Time 0 is the
// middle of a day; dawn and dusk ramp over 8 s. No night at all is permanent day.
double habitat_daylight(const HabitatDef& habitat, double t_s);

// A habitat made ready for the many distance queries of a match: the foot and top of every tower
// (whose ground height walks all the hills) and the centre line of every tube are worked out once.
// It owns its copy of the definition. Its answers equal those of the functions that take the
// definition itself, bit for bit.
class HabitatShape {
 public:
  // A tower as the segment from its foot, 20 m under the ground, to its top, and the sphere round
  // that segment, which lets a query pass over towers that are plainly out of reach.
  struct TowerAxis {
    Vec3 base{};
    Vec3 top{};
    Vec3 centre{};
    double half_length = 0.0;
  };
  // Where a tube's centre line crosses the (y, z) plane.
  struct TubeLine {
    double y = 0.0;
    double z = 0.0;
  };

  explicit HabitatShape(HabitatDef habitat);

  const HabitatDef& def() const { return def_; }
  const std::vector<TowerAxis>& tower_axes() const { return towers_; }
  const std::vector<TubeLine>& tube_lines() const { return tubes_; }

 private:
  HabitatDef def_;
  std::vector<TowerAxis> towers_;  // one per tower, in list order
  std::vector<TubeLine> tubes_;    // one per tube angle, in list order
};

// Distance from `p` to the ground and end walls, the spine, the nearest rib, the tubes, the
// towers and the beams.
double habitat_signed_distance(const HabitatDef& habitat, const Vec3& p);
double habitat_signed_distance(const HabitatShape& habitat, const Vec3& p);
// The distance's gradient by central differences 1.5 m either way, normalised; where it vanishes,
// radial: away from the ground far from the axis, away from the spine near it.
Vec3 habitat_surface_normal(const HabitatDef& habitat, const Vec3& p);
Vec3 habitat_surface_normal(const HabitatShape& habitat, const Vec3& p);
// As crack_spot_along, with six probes out to 3 steps, taking the first within 160 m of a surface
// and moving it out to about 480 m from it; no height band.
std::optional<Vec3> habitat_spot_along(const HabitatDef& habitat, const Vec3& origin, const Vec3& direction);
std::optional<Vec3> habitat_spot_along(const HabitatShape& habitat, const Vec3& origin, const Vec3& direction);

}  // namespace hv::sim

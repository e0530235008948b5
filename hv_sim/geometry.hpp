// The two solid shapes the simulation tests ships and shots against: a sphere and a capsule (a
// segment swept by a sphere). Map obstacles, the wreck's solids and capital hull pieces are all
// reduced to these, so every hit test takes them in one form. Plain values, no behaviour.
#pragma once

#include <array>

namespace hv::sim {

// A solid ball; four f64.
struct ObstacleSphere {
  std::array<double, 3> centre{};
  double radius_m = 0.0;

  bool operator==(const ObstacleSphere&) const = default;
};

// The points within `radius_m` of the segment a..b; a == b gives a sphere. Seven f64.
struct ObstacleCapsule {
  std::array<double, 3> a{};
  std::array<double, 3> b{};
  double radius_m = 0.0;

  bool operator==(const ObstacleCapsule&) const = default;
};

}  // namespace hv::sim

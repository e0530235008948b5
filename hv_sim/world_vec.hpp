// A point or direction of the map's world frame (metres, y up) in 64-bit floats, with the few
// operations the enclosed-world geometry needs. Every operation is written out in a fixed order,
// so that results are the same bit for bit on every build (the build forbids fused multiply-adds).
#pragma once

#include <cmath>

namespace hv::sim {

struct WorldVec {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  friend WorldVec operator+(const WorldVec& a, const WorldVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend WorldVec operator-(const WorldVec& a, const WorldVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend WorldVec operator*(const WorldVec& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
  bool operator==(const WorldVec&) const = default;
};

inline double dot(const WorldVec& a, const WorldVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(const WorldVec& a) { return std::sqrt(dot(a, a)); }

}  // namespace hv::sim

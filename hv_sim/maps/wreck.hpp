// An orbiting wreck: a long derelict circling a fixed point on a tilted circle at constant speed.
// The client draws it as pieces and an optional halo; the simulation treats it as capsules (its
// solids, or a row of proxy spheres when it has none).
//
// The wreck's local frame: +x along its direction of motion, +y along the normal of its orbit
// plane, +z toward the orbit centre. Every offset, point and normal inside these records is given
// in that frame, in metres; `wreck_pose_at` maps the frame into the world.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

// One piece the client draws: a debris model variant at a uniform scale of 2 x radius_m.
struct WreckPiece {
  std::string variant;  // a-z, 0-9 and _, 1 to 64 bytes
  std::array<double, 3> offset_m{};
  double radius_m = 0.0;

  bool operator==(const WreckPiece&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<WreckPiece>);

// The glow drawn around the wreck.
struct HaloDef {
  std::array<double, 3> offset_m{};
  double size_m = 14.0;
  double intensity = 1.0;

  bool operator==(const HaloDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<HaloDef>);

// The two shapes of a collision solid (`WreckSolid::Capsule` and `WreckSolid::Ring`).
// The segment from a to b swept by a sphere of radius_m (a == b is a sphere).
struct WreckCapsule {
  std::array<double, 3> a{};
  std::array<double, 3> b{};
  double radius_m = 0.0;

  bool operator==(const WreckCapsule&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<WreckCapsule>);
// A ring of tube radius tube_m around `centre`, perpendicular to `normal` (any length); the
// simulation stands `segments` straight capsules in for it.
struct WreckRing {
  std::array<double, 3> centre{};
  std::array<double, 3> normal{};
  double radius_m = 0.0;
  double tube_m = 0.0;
  uint32_t segments = 24;

  bool operator==(const WreckRing&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<WreckRing>);

// One collision solid. In JSON an object whose `kind` ("capsule" or "ring") names the shape, with
// that shape's keys beside it; `kind` may stand anywhere in the object.
struct WreckSolid {
  using Capsule = WreckCapsule;
  using Ring = WreckRing;

  std::variant<Capsule, Ring> shape;

  bool operator==(const WreckSolid&) const = default;
};
const hv::json::TaggedSpec& json_tagged(hv::json::Tag<WreckSolid>);

struct WreckDef {
  std::array<double, 3> orbit_centre{};
  double orbit_radius_m = 1100.0;  // 700 or more
  double period_s = 900.0;         // one revolution
  double phase_deg = 0.0;          // orbit angle at time 0, from +x toward +z
  double tilt_deg = 12.0;          // of the orbit plane, about the world x axis
  double proxy_start_m = 0.0;      // local x of the first proxy sphere
  std::vector<WreckPiece> pieces;
  std::optional<HaloDef> halo;
  double length_m = 600.0;        // local x span of the proxy spheres
  double proxy_radius_m = 40.0;
  uint32_t proxy_count = 9;       // 1 to 32
  std::vector<WreckSolid> solids;  // when empty, the proxy spheres are the wreck's shape

  bool operator==(const WreckDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<WreckDef>);

inline constexpr double kMinWreckOrbitRadius = 700.0;
inline constexpr uint32_t kMaxWreckProxies = 32;
inline constexpr size_t kMaxWreckPieces = 16;
inline constexpr size_t kMaxWreckSolids = 48;

// Where the wreck is and how it is turned: a world point, and the rotation of its local frame as
// a unit quaternion (x, y, z, w).
struct WreckPose {
  std::array<double, 3> position{};
  std::array<double, 4> rotation{0.0, 0.0, 0.0, 1.0};

  bool operator==(const WreckPose&) const = default;
};

// Orbit, proxies, pieces, solids and halo in that order, all with one message.
MapCheck validate_wreck(const WreckDef& wreck);

// The pose at time t (seconds of the match clock). Local point v lies at
// position + rotate(rotation, v). The wreck must have passed `validate_wreck` (a positive
// period). Allocates nothing.
WreckPose wreck_pose_at(const WreckDef& wreck, double t);

}  // namespace hv::sim

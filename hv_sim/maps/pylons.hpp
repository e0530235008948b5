// Pylon towers and their beams. A lit pylon with its beam on sends two beams, one past each end of
// the tower, to the next pylon of the list (the last one to the first), so a chain of pylons makes
// a fence of light that the simulation treats as lethal.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

// More towers than this make the beam links too costly to search each step.
inline constexpr size_t kMaxPylons = 64;

// One tower, centred on `position` (y up). `variant` and `radius_m` come together: a named look
// with a bulk of its own.
struct PylonDef {
  std::array<double, 3> position{};
  double height_m = 0.0;      // 20 to 5000
  double thickness_m = 16.0;  // 1 to 100
  double ring_every_m = 250.0;  // 0: no rings
  std::array<float, 3> colour{0.68f, 0.76f, 0.62f};
  std::array<float, 3> marker{0.85f, 1.0f, 0.7f};
  std::optional<std::string> variant;  // later turned into a model path: a plain name only
  std::optional<double> radius_m;      // 1 to 5000, given exactly when `variant` is
  bool lit = true;
  bool beam = false;

  bool operator==(const PylonDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<PylonDef>);

// One beam from a pylon to the next: start at the sending pylon, end at its partner.
struct BeamSegment {
  std::array<double, 3> a{};
  std::array<double, 3> b{};

  bool operator==(const BeamSegment&) const = default;
};

// The two beams of one link as a four-cornered panel: lower start, lower end, upper end, upper
// start.
struct BeamPanel {
  std::array<double, 3> c0{};
  std::array<double, 3> c1{};
  std::array<double, 3> c2{};
  std::array<double, 3> c3{};

  bool operator==(const BeamPanel&) const = default;
};

// Finite numbers in range (see the message), and a variant only with a radius_m and only as a
// plain name. `index` is the pylon's place in the map's `pylons` list.
MapCheck validate_pylon(const PylonDef& pylon, size_t index);

// How far above and below its centre a pylon's beams run: just past the tower's ends, or past the
// variant's bulk when that is larger (max(radius_m or 0, height_m / 2) + 0.6 thickness_m). The
// pylon's column of obstacle spheres spans the same reach.
double pylon_beam_offset(const PylonDef& pylon);

// The beams of the list, link by link in list order, each link lower beam first. Empty with
// fewer than two pylons.
std::vector<BeamSegment> pylon_beam_links(std::span<const PylonDef> pylons);

// The same links, one panel each.
std::vector<BeamPanel> pylon_beam_segments(std::span<const PylonDef> pylons);

}  // namespace hv::sim

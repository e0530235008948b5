// A fighter rig file from the data folder: arbitrary bytes read as a rig. A read must never crash
// or hang; a refused file gives a message; a kept rig has its parents first, finite numbers, unit
// or zero axes and positive rates, and animating it from any input keeps every value finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hv_client/game/ship_rig.hpp"
#include "hv_json/fatal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::client;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rig = read_rig(text);
  if (!rig) {
    if (rig.error().empty()) hv::fatal("a refused rig says why");
    return 0;
  }
  for (size_t i = 0; i < rig->parts.size(); ++i) {
    const RigPart& p = rig->parts[i];
    if (p.parent && *p.parent >= i) hv::fatal("a parent comes before its child");
    if (!std::isfinite(p.deg) || !(p.rate_deg_s > 0.0f) || !std::isfinite(p.rate_deg_s)) hv::fatal("numbers are kept finite");
    const float length = std::sqrt(p.axis[0] * p.axis[0] + p.axis[1] * p.axis[1] + p.axis[2] * p.axis[2]);
    if (length != 0.0f && std::fabs(length - 1.0f) > 1e-3f) hv::fatal("an axis is unit or zero");
  }
  std::vector<float> values(rig->parts.size(), 0.0f);
  ShipAnimInput in;
  in.pitch = 1.0f, in.roll = -1.0f, in.yaw = 0.5f, in.gear = 1.0f, in.wing_fold = 1.0f, in.canopy = 1.0f;
  for (int frame = 0; frame < 8; ++frame) update_ship_anim_drivers(values, *rig, in, 0.25f);
  for (const float v : values) {
    if (!std::isfinite(v)) hv::fatal("part values stay finite");
  }
  if (rig_part_matrices(values, *rig).size() != rig->parts.size()) hv::fatal("one matrix per part");
  return 0;
}

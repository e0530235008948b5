// A capital ship's rig document from the data folder: arbitrary bytes read as a rig. A read must
// never crash or hang; a refused document says so with the "capital rig: " prefix; a kept one has
// its parents first, finite pivots and one matrix per node.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_client/game/capital_rig.hpp"
#include "hv_json/fatal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::client;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rig = parse_capital_rig(text);
  if (!rig) {
    if (!rig.error().starts_with("capital rig: ")) hv::fatal("a refused rig says it is a capital rig");
    return 0;
  }
  for (size_t i = 0; i < rig->nodes.size(); ++i) {
    const CapitalRigNode& n = rig->nodes[i];
    if (n.parent && *n.parent >= i) hv::fatal("a parent comes before its child");
    for (const float c : n.pivot) {
      if (!std::isfinite(c)) hv::fatal("pivots are finite");
    }
    if (n.lane_slot && *n.lane_slot > 2) hv::fatal("three lane slots");
  }
  LaunchPose pose;
  pose.lift = 30.0f, pose.turntable_angle = 1.0f, pose.door = 1.0f, pose.lock_dog = 0.8f, pose.sled = -60.0f;
  pose.clamp = 1.0f, pose.umbilical = 4.0f;
  if (capital_rig_node_matrices(*rig, {pose, pose, pose}).size() != rig->nodes.size()) hv::fatal("one matrix per node");
  return 0;
}

// A capital ship's launch machinery: which primitives of its model move with which launch lane
// (lift plate, turntable, lock dogs, pressure door, sled, clamps, umbilical), about which pivot,
// read from the model's rig document `rigs/<model>_rig.json`; the pose of one lane's machinery at
// a moment of its launch; and one matrix per rig node from the three lanes' poses. Nothing here
// keeps state between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/render/frame.hpp"

namespace hv::sim {
struct LaunchDef;
}

namespace hv::client {

// How a node moves relative to its parent, from its name's prefix.
enum class CapitalNodeKind : std::uint8_t {
  fixed,
  lift_plate,
  turntable,
  lock_dog,
  pressure_door,
  sled,
  clamp,
  umbilical,
};

struct CapitalRigNode {
  std::string name;
  std::optional<std::size_t> parent;  // always below the node's own index
  std::array<float, 3> pivot{};       // in the model's loaded coordinates
  CapitalNodeKind kind = CapitalNodeKind::fixed;
  std::optional<std::uint8_t> lane_slot;  // 0 L, 1 C, 2 R; none: never moves
  bool clamp_opens_positive = false;      // a clamp named "..._a"

  bool operator==(const CapitalRigNode&) const = default;
};

struct CapitalRig {
  std::string frame;  // kept with the rig, not evaluated
  std::vector<CapitalRigNode> nodes;  // parents before children

  bool operator==(const CapitalRig&) const = default;
};

// One launch lane's machinery at one moment; all zero is the rest pose.
struct LaunchPose {
  float lift = 0.0f;
  float turntable_angle = 0.0f;  // radians, pi/2 at the start, 0 aligned
  float door = 0.0f;             // 0..1
  float lock_dog = 0.0f;         // 0..0.8
  float sled = 0.0f;             // 0 or negative, along z
  float clamp = 0.0f;            // 0..1 of 75 degrees
  float umbilical = 0.0f;        // 0..4

  bool operator==(const LaunchPose&) const = default;
};

// The document's text as a rig, or a message beginning "capital rig: ".
std::expected<CapitalRig, std::string> parse_capital_rig(std::string_view text);

// The node a primitive of that name belongs to: a node of exactly that name, else for
// "<anything>.<node>_lod0" the node named <node>.
std::optional<std::size_t> capital_rig_node_for_primitive(std::string_view primitive_name, const CapitalRig& rig);

// Nodes + 1 groups of copied primitives: group 0 the static body, group k + 1 node k's; none when
// no primitive belongs to a node.
std::optional<std::vector<std::vector<ModelPrimitive>>> build_capital_rig(std::span<const ModelPrimitive> primitives,
                                                                          const CapitalRig& rig);

// Lane `lane` of `def` (which must be one of its lanes) `t` seconds into its launch; `run` is the
// catapult's run 2 (table_z - portal_z) / exit_speed of that lane.
LaunchPose launch_sequence_pose(const sim::LaunchDef& def, std::size_t lane, double t, double run);

// One column-major matrix per node, in node order, from the poses of the lanes on the left, in
// the centre and on the right.
std::vector<Mat4f> capital_rig_node_matrices(const CapitalRig& rig, const std::array<LaunchPose, 3>& poses);
// The same into `out` (refilled; its storage is kept).
void capital_rig_node_matrices(const CapitalRig& rig, const std::array<LaunchPose, 3>& poses, std::vector<Mat4f>& out);

// Where a capital model's rig lives below the data folder, "rigs/<model>_rig.json", or none for a
// name that is not a plain file name (letters, digits, '_', '-' and '.', no leading dot).
std::optional<std::filesystem::path> capital_rig_path(std::string_view model);

// The rig of a capital model: none without a file; a refused name or document is logged once per
// model and name, and gives none.
std::optional<CapitalRig> load_capital_rig(const std::filesystem::path& data_dir, std::string_view model);

}  // namespace hv::client

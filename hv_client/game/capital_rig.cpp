/*
 * Turns a capital ship's rig document into an ordered node list and animates that list during
 * launches. parse_capital_rig reads each node's pivot and parent, sorts the nodes by name, then
 * places them in rounds so that every parent comes before its children. The node's kind, lane and
 * clamp direction are read from its name. build_capital_rig splits a model's primitives into one
 * group per node. At draw time, launch_sequence_pose gives each lane's pose from the launch clock,
 * and capital_rig_node_matrices turns the three poses into matrices chained down the parent order.
 * load_capital_rig shares one mutex-guarded set of logged refusals across all calls.
 */
#include "hv_client/game/capital_rig.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "hv_client/hud/placement.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_json/number.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/value.hpp"
#include "hv_sim/defs/capital.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/launch.hpp"

namespace hv::client {
namespace {

// A rig document is a short list of nodes; anything larger is not one.
constexpr std::uintmax_t kMaxCapitalRigBytes = 1 << 20;

// How far a pressure door rises when open, and how far a clamp swings, at a pose value of 1.
constexpr float kDoorRiseM = 9.0f;
constexpr float kClampSwingDeg = 75.0f;
// The lift plate is modelled stowed this far below the lane's table height (less the 3 m the
// plate sits under the craft).
constexpr double kLiftPlateBelowM = 3.0;
constexpr float kLiftPlateStowM = 36.0f;
// Lock dogs, clamps and the door's motions in seconds; the sled's return speed in m/s.
constexpr double kLockDogS = 0.3;
constexpr double kClampOpenS = 0.2;
constexpr double kDoorS = 1.5;
constexpr double kDoorCloseDelayS = 0.5;
constexpr double kUmbilicalS = 0.6;
constexpr double kSledReturnMS = 6.0;
// The lift's own motion (the simulation's lane lift): 4.9 m/s² for at most 1.2 s.
constexpr double kLiftAccel = 4.9;
constexpr double kLiftRampMaxS = 1.2;

// One row of the name table: a node whose name starts with `prefix` moves as `kind`.
struct CapitalKindPrefix {
  std::string_view prefix;
  CapitalNodeKind kind;
};
// Searched in this order and the first matching prefix wins, so a new prefix that begins another
// one must come before it.
constexpr CapitalKindPrefix kCapitalKindPrefixes[] = {
    {"lift_plate", CapitalNodeKind::lift_plate},       {"turntable", CapitalNodeKind::turntable},
    {"lock_dog", CapitalNodeKind::lock_dog},           {"pressure_door", CapitalNodeKind::pressure_door},
    {"sled", CapitalNodeKind::sled},                   {"clamp", CapitalNodeKind::clamp},
    {"umbilical", CapitalNodeKind::umbilical},
};

// For example, "sled_L" gives sled and "hull_L" gives fixed, because a name with none of the
// prefixes never moves by kind.
CapitalNodeKind capital_kind_of(std::string_view name) {
  for (const CapitalKindPrefix& k : kCapitalKindPrefixes) {
    if (name.starts_with(k.prefix)) return k.kind;
  }
  return CapitalNodeKind::fixed;
}

// The first segment after the first "_" that is exactly L, C or R.
std::optional<std::uint8_t> capital_lane_slot_of(std::string_view name) {
  // Walks the '_'-separated segments after the first. "lock_dog_C" skips "dog" and finds "C",
  // giving 1. A name without '_' or without such a segment gives none.
  std::size_t at = name.find('_');
  while (at != std::string_view::npos) {
    const std::size_t next = name.find('_', at + 1);
    // When there is no further '_', npos as the length takes the rest of the name.
    const std::string_view segment = name.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    if (segment == "L") return 0;
    if (segment == "C") return 1;
    if (segment == "R") return 2;
    at = next;
  }
  return std::nullopt;
}

float capital_clamp01(double v) { return static_cast<float>(sim::clamp(v, 0.0, 1.0)); }

Mat4f capital_identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

Mat4f capital_translation(float x, float y, float z) {
  Mat4f m = capital_identity();
  // Column 3 of the column-major matrix holds the translation.
  m[3] = {x, y, z, 1};
  return m;
}

// A turn of `angle` radians about the axis (0, 1, 0) or (0, 0, 1) through `pivot`.
Mat4f capital_turn(bool about_y, float angle, const std::array<float, 3>& pivot) {
  const float c = std::cos(angle), s = std::sin(angle);
  Mat4f r = capital_identity();
  if (about_y) {
    r[0] = {c, 0, -s, 0};
    r[2] = {s, 0, c, 0};
  } else {
    r[0] = {c, s, 0, 0};
    r[1] = {-s, c, 0, 0};
  }
  for (std::size_t k = 0; k < 3; ++k) {
    // The translation is pivot − R·pivot, so the pivot maps to itself. A quarter turn about z
    // through (1,0,0) gives R·pivot = (0,1,0) and a translation of (1,−1,0), which brings the
    // pivot back to (1,0,0).
    r[3][k] = pivot[k] - (r[0][k] * pivot[0] + r[1][k] * pivot[1] + r[2][k] * pivot[2]);
  }
  return r;
}

// One node as the document has it, before ordering.
struct CapitalEntry {
  CapitalRigNode node;
  // Resolved to an index once the named parent has been placed.
  std::optional<std::string> parent_name;
};

}  // namespace

std::expected<CapitalRig, std::string> parse_capital_rig(std::string_view text) {
  auto root = json::parse_value(text);
  if (!root) return std::unexpected(fmt::format("capital rig: {}", root.error()));
  CapitalRig rig;
  // A missing or non-string frame leaves it empty.
  if (const json::Value* frame = root->find("frame")) rig.frame = std::string(frame->as_string().value_or(""));
  const json::Value* nodes = root->find("nodes");
  const json::Value::Entries* entries = nodes ? nodes->as_object() : nullptr;
  if (!entries) return std::unexpected(std::string("capital rig: `nodes` is not an object"));

  std::vector<const json::Value::Entry*> by_name;
  // Sorting by name makes the node indices independent of the order the keys have in the document.
  for (const json::Value::Entry& e : *entries) by_name.push_back(&e);
  // The reader keeps one entry per key, so byte order leaves no ties.
  std::sort(by_name.begin(), by_name.end(), [](const json::Value::Entry* a, const json::Value::Entry* b) {
    return a->first.view() < b->first.view();
  });

  std::vector<CapitalEntry> pending;
  for (const json::Value::Entry* e : by_name) {
    const std::string name(e->first.view());
    const json::Value* pivot = e->second.find("pivot_game");
    const json::Value::Elements* items = pivot ? pivot->as_array() : nullptr;
    // A pivot must be an array of exactly three numbers. A non-number, or a value that is not
    // finite once narrowed to f32, refuses the whole document.
    if (!items || items->size() != 3) return std::unexpected(fmt::format("capital rig: `{}` has no pivot_game", name));
    CapitalEntry entry;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto n = (*items)[k].as_number();
      const float v = n ? json::narrow_to_f32(n->as_f64()) : 0.0f;
      if (!n || !std::isfinite(v)) return std::unexpected(fmt::format("capital rig: `{}` pivot is not finite", name));
      entry.node.pivot[k] = v;
    }
    // A null or absent parent makes the node a root.
    if (const json::Value* parent = e->second.find("parent"); parent && !parent->is_null()) {
      const auto p = parent->as_string();
      if (!p) return std::unexpected(fmt::format("capital rig: `{}` parent is not a name", name));
      entry.parent_name = std::string(*p);
    }
    entry.node.name = name;
    pending.push_back(std::move(entry));
  }

  // Parents first, in rounds; a node may follow a parent placed earlier in the same round.
  std::map<std::string, std::size_t, std::less<>> placed;
  while (!pending.empty()) {
    std::vector<CapitalEntry> waiting;
    for (CapitalEntry& e : pending) {
      std::optional<std::size_t> parent;
      if (e.parent_name) {
        const auto it = placed.find(*e.parent_name);
        // The parent is not placed yet, so this node is retried next round. With a (parent b) and
        // b sorted as a, b, round one places b at 0 and round two places a at 1.
        if (it == placed.end()) {
          waiting.push_back(std::move(e));
          continue;
        }
        parent = it->second;
      }
      if (placed.contains(e.node.name)) return std::unexpected(fmt::format("capital rig: `{}` twice", e.node.name));
      e.node.parent = parent;
      // The index is taken before the push, so a parent's index is always below its children's.
      placed.emplace(e.node.name, rig.nodes.size());
      rig.nodes.push_back(std::move(e.node));
    }
    // A round that placed nothing means every waiting node's parent is absent from placed and can
    // never arrive.
    if (waiting.size() == pending.size()) {
      return std::unexpected(
          fmt::format("capital rig: `{}` has a parent that is not in the file", waiting.front().node.name));
    }
    pending = std::move(waiting);
  }
  for (CapitalRigNode& n : rig.nodes) {
    n.kind = capital_kind_of(n.name);
    n.lane_slot = capital_lane_slot_of(n.name);
    // Only "_a" clamps swing the positive way, and every other clamp swings the negative way.
    n.clamp_opens_positive = n.name.ends_with("_a");
  }
  return rig;
}

std::optional<std::size_t> capital_rig_node_for_primitive(std::string_view primitive_name, const CapitalRig& rig) {
  const auto named = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < rig.nodes.size(); ++k) {
      if (rig.nodes[k].name == name) return k;
    }
    return std::nullopt;
  };
  // An exact name match wins over the "_lod0" form.
  if (const auto exact = named(primitive_name)) return exact;
  constexpr std::string_view kLevel0 = "_lod0";
  const std::size_t dot = primitive_name.find('.');
  // For "Mesh.clamp_L_a_lod0", `after` is "clamp_L_a_lod0" and the lookup is for "clamp_L_a".
  if (dot == std::string_view::npos || !primitive_name.ends_with(kLevel0)) return std::nullopt;
  const std::string_view after = primitive_name.substr(dot + 1);
  if (after.size() < kLevel0.size()) return std::nullopt;
  return named(after.substr(0, after.size() - kLevel0.size()));
}

std::optional<std::vector<std::vector<ModelPrimitive>>> build_capital_rig(std::span<const ModelPrimitive> primitives,
                                                                          const CapitalRig& rig) {
  // Holds the node index per primitive, in primitive order. An unnamed primitive looks up "".
  std::vector<std::optional<std::size_t>> bound;
  bound.reserve(primitives.size());
  bool any = false;
  for (const ModelPrimitive& p : primitives) {
    bound.push_back(capital_rig_node_for_primitive(p.name.value_or(""), rig));
    any = any || bound.back().has_value();
  }
  // No primitive binds to a node, so the caller gets none rather than a single static group.
  if (!any) return std::nullopt;
  std::vector<std::vector<ModelPrimitive>> groups(rig.nodes.size() + 1);
  // A primitive bound to node 2 lands in groups[3], and unbound primitives land in group 0.
  for (std::size_t k = 0; k < primitives.size(); ++k) groups[bound[k] ? *bound[k] + 1 : 0].push_back(primitives[k]);
  return groups;
}

LaunchPose launch_sequence_pose(const sim::LaunchDef& def, std::size_t lane_index, double t, double run) {
  // An unknown lane gives the all-zero rest pose.
  if (lane_index >= def.lanes.size()) return {};
  const sim::LaunchLaneDef& lane = def.lanes[lane_index];
  // Phase ends: t0 after wake and integrate, t1 after the turn, ta after arming, te after the
  // catapult run.
  const double t0 = def.wake_s + def.integrate_s;
  const double t1 = t0 + def.rotate_s;
  const double ta = t1 + def.arm_s;
  const double te = ta + run;

  double g = lane.y;
  double drop_s = 0.0;
  // With a start height, the lift eases from start_y toward lane.y once the wake time has passed.
  if (lane.start_y) {
    const double start_y = *lane.start_y;
    g = start_y + (lane.y - start_y) * sim::launch_lane_ease(t - def.wake_s, start_y - lane.y);
    const double d = std::fabs(start_y - lane.y);
    if (d >= 1e-9) {
      // drop_s is the lift's travel time: ramp up for c, cruise at 4.9c, ramp down for c. For d =
      // 20 m, c = 1.2 and drop_s = 2.4 + (20 − 7.056)/5.88 ≈ 4.6 s. For d = 2 m, c ≈ 0.639 and
      // drop_s ≈ 1.28 s.
      const double c = sim::nan_min(std::sqrt(d / kLiftAccel), kLiftRampMaxS);
      drop_s = 2.0 * c + sim::nan_max((d - kLiftAccel * c * c) / (kLiftAccel * c), 0.0);
    }
  }
  // The dogs extend over 0.3 s once the lift has landed (wake_s + drop_s) and retract over 0.3 s
  // from ta. With wake 1 and drop 1.278, t = 2.428 gives fade 0.5 and lock_dog 0.4.
  const double fade = t < ta ? sim::clamp((t - (def.wake_s + drop_s)) / kLockDogS, 0.0, 1.0)
                             : 1.0 - sim::clamp((t - ta) / kLockDogS, 0.0, 1.0);
  // The craft is frozen at the end of its run. A NaN t is passed on as it is instead of going
  // through nan_min.
  const double craft_t = std::isnan(t) ? t : sim::nan_min(t, te);
  const sim::LanePose craft = sim::launch_lane_pose({0, lane_index, craft_t, 0.0}, def);
  // The 1e-9 floor avoids a division by zero, so a zero rotate_s makes p jump from 0 to 1 at t0.
  const double p = sim::clamp((t - t0) / sim::nan_max(def.rotate_s, 1e-9), 0.0, 1.0);

  LaunchPose pose;
  // The stow offset: lane.y = 10 gives a lift of 10 − 3 + 36 = 43.
  pose.lift = static_cast<float>(g - kLiftPlateBelowM) + kLiftPlateStowM;
  // A smoothstep of p: pi/2 at p = 0, pi/4 at 0.5 and 0 at 1.
  pose.turntable_angle = static_cast<float>((1.0 - (3.0 - 2.0 * p) * p * p) * (sim::kPi / 2.0));
  // The door is 0 before t1 and fully open from t1 + 1.5. It starts closing at te + 0.5 and is
  // shut at te + 2.0.
  pose.door = capital_clamp01((t - t1) / kDoorS) - capital_clamp01((t - (te + kDoorCloseDelayS)) / kDoorS);
  pose.lock_dog = static_cast<float>(0.8 * fade);
  pose.sled = static_cast<float>(
      sim::nan_min(kSledReturnMS * sim::nan_max(t - te, 0.0) + (craft.position[2] - lane.table_z), 0.0));
  pose.clamp = capital_clamp01((t - ta) / kClampOpenS);
  // The umbilical pulls back 4 units over 0.6 s from t1.
  pose.umbilical = 4.0f * capital_clamp01((t - t1) / kUmbilicalS);
  return pose;
}

std::vector<Mat4f> capital_rig_node_matrices(const CapitalRig& rig, const std::array<LaunchPose, 3>& poses) {
  std::vector<Mat4f> out;
  // An allocating wrapper around the refilling overload.
  capital_rig_node_matrices(rig, poses, out);
  return out;
}

void capital_rig_node_matrices(const CapitalRig& rig, const std::array<LaunchPose, 3>& poses, std::vector<Mat4f>& out) {
  // clear keeps the capacity, so a reused vector does not reallocate each frame.
  out.clear();
  out.reserve(rig.nodes.size());
  for (const CapitalRigNode& n : rig.nodes) {
    Mat4f local = capital_identity();
    // A node without a lane slot keeps the identity and only inherits its parent's motion.
    if (n.lane_slot && *n.lane_slot < poses.size()) {
      const LaunchPose& pose = poses[*n.lane_slot];
      switch (n.kind) {
        case CapitalNodeKind::fixed: break;
        case CapitalNodeKind::lift_plate: local = capital_translation(0, pose.lift, 0); break;
        case CapitalNodeKind::turntable: local = capital_turn(true, pose.turntable_angle, n.pivot); break;
        case CapitalNodeKind::lock_dog: {
          if (!n.parent) break;
          const auto& from = rig.nodes[*n.parent].pivot;
          const double dx = double{n.pivot[0]} - from[0], dz = double{n.pivot[2]} - from[2];
          const double length = std::sqrt(dx * dx + dz * dz);
          // A node without a parent, or with no horizontal offset from it (the negated test also
          // catches NaN), stays put.
          if (!(length > 0.0)) break;
          // The dog slides in x–z along the direction from its parent's pivot to its own pivot. An
          // offset of (3,·,4) and lock_dog 0.8 give (0.48, 0, 0.64).
          local = capital_translation(static_cast<float>(dx / length * pose.lock_dog), 0,
                                      static_cast<float>(dz / length * pose.lock_dog));
          break;
        }
        case CapitalNodeKind::pressure_door: local = capital_translation(0, kDoorRiseM * pose.door, 0); break;
        case CapitalNodeKind::sled: local = capital_translation(0, 0, pose.sled); break;
        case CapitalNodeKind::clamp: {
          const float deg = kClampSwingDeg * pose.clamp * (n.clamp_opens_positive ? 1.0f : -1.0f);
          local = capital_turn(false, deg * static_cast<float>(sim::kDegToRad), n.pivot);
          break;
        }
        case CapitalNodeKind::umbilical: local = capital_translation(-pose.umbilical, 0, 0); break;
      }
    }
    // Parents precede children, so out[parent] already holds the parent's full matrix and the
    // product composes the whole chain. The bound check keeps a hand-built rig with a later parent
    // from reading past `out`.
    out.push_back(n.parent && *n.parent < out.size() ? hud_mul(out[*n.parent], local) : local);
  }
}

std::optional<std::filesystem::path> capital_rig_path(std::string_view model) {
  // An empty name is refused. With no separator allowed and no leading dot, the result is always a
  // single file name directly under rigs.
  const bool plain = !model.empty() && model.front() != '.' && std::all_of(model.begin(), model.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
  if (!plain) return std::nullopt;
  return std::filesystem::path("rigs") / fmt::format("{}_rig.json", model);
}

std::optional<CapitalRig> load_capital_rig(const std::filesystem::path& data_dir, std::string_view model) {
  // Each refusal is told once a run, however often its model is loaded again.
  static std::mutex logged_lock;
  static std::set<std::string, std::less<>> logged;
  const auto log_once = [&](std::string line) {
    const std::lock_guard hold(logged_lock);
    if (logged.insert(line).second) log_line(line);
  };
  const auto relative = capital_rig_path(model);
  if (!relative) {
    log_once(fmt::format("capital {:?}: not a plain model name, so it has no rig", std::string(model)));
    return std::nullopt;
  }
  auto text = hv::read_text_file(data_dir / *relative, kMaxCapitalRigBytes);
  // A missing or unreadable file gives none with no log line.
  if (!text) return std::nullopt;
  auto rig = parse_capital_rig(*text);
  if (!rig) {
    log_once(fmt::format("capital {}: {}", model, rig.error()));
    return std::nullopt;
  }
  return std::move(*rig);
}

}  // namespace hv::client

#include "hv_client/game/ship_rig.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>

#include "hv_client/hud/placement.hpp"
#include "hv_json/number.hpp"
#include "hv_json/value.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace {

constexpr std::array<std::string_view, 10> kRigDriverNames = {
    "pitch_roll", "roll_flap", "yaw", "drift", "brake", "wing_fold", "canopy", "missile_bay", "chaff", "gear"};

// A part value at or past this counts as all the way out (or in, below 1 - it).
constexpr float kRigSettled = 0.99f;
constexpr float kRigNear = 0.01f;
// A frame longer than this moves the parts no further: a hitch never snaps a part across.
constexpr float kRigMaxStepS = 0.25f;
constexpr float kRigDegToRad = 0.017453292f;

float rig_min(float a, float b) { return static_cast<float>(sim::nan_min(a, b)); }
float rig_max(float a, float b) { return static_cast<float>(sim::nan_max(a, b)); }
float rig_clamp(float v, float lo, float hi) { return static_cast<float>(sim::clamp(v, lo, hi)); }

bool rig_finite(const std::array<float, 3>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool rig_left_name(std::string_view name) {
  return name.ends_with("_l") || name.find("_l_") != std::string_view::npos;
}

// One part object as the file has it, before ordering.
struct RigEntry {
  RigPart part;
  std::optional<std::string> parent_name;
};

std::expected<RigEntry, std::string> read_rig_entry(const json::Value& element) {
  const auto field = [&](std::string_view key) { return element.find(key); };
  const json::Value* name_value = field("name");
  const auto name = name_value ? name_value->as_string() : std::nullopt;
  if (!name) return std::unexpected(std::string("rig: a part has no name"));
  RigEntry e;
  e.part.name = std::string(*name);
  const json::Value* driver_value = field("driver");
  const auto driver = driver_value ? driver_value->as_string() : std::nullopt;
  std::optional<std::size_t> driver_index;
  for (std::size_t k = 0; driver && k < kRigDriverNames.size(); ++k) {
    if (*driver == kRigDriverNames[k]) driver_index = k;
  }
  if (!driver_index) return std::unexpected(fmt::format("rig: `{}` has an unknown driver", *name));
  e.part.driver = static_cast<RigDriver>(*driver_index);
  auto pivot = read_rig_vec3(field("pivot"), fmt::format("`{}` pivot", *name));
  if (!pivot) return std::unexpected(std::move(pivot.error()));
  auto axis = read_rig_vec3(field("axis"), fmt::format("`{}` axis", *name));
  if (!axis) return std::unexpected(std::move(axis.error()));
  const json::Value* deg_value = field("deg");
  const auto deg = deg_value ? deg_value->as_number() : std::nullopt;
  if (!deg) return std::unexpected(fmt::format("rig: `{}` has no deg", *name));
  e.part.deg = json::narrow_to_f32(deg->as_f64());
  const json::Value* rate_value = field("rate_deg_s");
  const auto rate = rate_value ? rate_value->as_number() : std::nullopt;
  e.part.rate_deg_s = rate ? json::narrow_to_f32(rate->as_f64()) : 60.0f;

  // Lengths in double: an axis of huge finite floats still has a length.
  const double length = std::sqrt(double{(*axis)[0]} * (*axis)[0] + double{(*axis)[1]} * (*axis)[1] +
                                  double{(*axis)[2]} * (*axis)[2]);
  const bool numbers_ok = rig_finite(*pivot) && rig_finite(*axis) && std::isfinite(e.part.deg) &&
                          std::isfinite(e.part.rate_deg_s) && e.part.rate_deg_s > 0.0f &&
                          (e.part.deg == 0.0f || length >= 0.5);
  if (!numbers_ok) return std::unexpected(fmt::format("rig: `{}` has a bad number", *name));

  if (const json::Value* parent = field("parent")) {
    if (const auto p = parent->as_string()) e.parent_name = std::string(*p);
  }
  const json::Value* kind = field("kind");
  e.part.surface = kind && kind->as_string() == std::optional<std::string_view>("surface");
  const json::Value* ease = field("ease");
  e.part.eased = !(ease && ease->as_string() == std::optional<std::string_view>("linear"));

  const double inverse = 1.0 / length;
  for (std::size_t c = 0; c < 3; ++c) {
    e.part.axis[c] = length > 0.0 && std::isfinite(inverse) ? static_cast<float>((*axis)[c] * inverse) : 0.0f;
  }
  e.part.pivot = *pivot;
  return e;
}

bool rig_prefix(const RigPart& p, std::string_view prefix) { return p.name.starts_with(prefix); }

}  // namespace

std::expected<std::array<float, 3>, std::string> read_rig_vec3(const json::Value* value, std::string_view label) {
  const json::Value::Elements* items = value ? value->as_array() : nullptr;
  if (!items || items->size() != 3) return std::unexpected(fmt::format("{} must be three numbers", label));
  std::array<float, 3> out{};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto n = (*items)[k].as_number();
    if (!n) return std::unexpected(fmt::format("{} must be numbers", label));
    out[k] = json::narrow_to_f32(n->as_f64());
  }
  return out;
}

std::expected<ShipRig, std::string> read_rig(std::string_view text) {
  auto root = json::parse_value(text);
  if (!root) return std::unexpected(fmt::format("rig: {}", root.error()));
  const json::Value* parts = root->as_object() ? root->find("parts") : nullptr;
  const json::Value::Elements* elements = parts ? parts->as_array() : nullptr;
  if (!elements) return std::unexpected(std::string("rig: no parts list"));

  std::vector<RigEntry> pending;
  pending.reserve(elements->size());
  // An element that is not an object has no keys: `find` gives nothing for it.
  for (const json::Value& element : *elements) {
    auto entry = read_rig_entry(element);
    if (!entry) return std::unexpected(std::move(entry.error()));
    pending.push_back(std::move(*entry));
  }

  // Parents first, in passes: a part whose parent is not placed yet waits for the next pass, so
  // parts that need no waiting keep file order.
  ShipRig rig;
  rig.parts.reserve(pending.size());
  std::map<std::string, std::size_t, std::less<>> placed;  // name -> first placed index
  while (!pending.empty()) {
    std::vector<RigEntry> deferred;
    for (RigEntry& e : pending) {
      std::optional<std::size_t> parent;
      if (e.parent_name) {
        const auto it = placed.find(*e.parent_name);
        if (it == placed.end()) {
          deferred.push_back(std::move(e));
          continue;
        }
        parent = it->second;
      }
      if (placed.contains(e.part.name)) return std::unexpected(fmt::format("rig: `{}` twice", e.part.name));
      e.part.parent = parent;
      e.part.left = rig_left_name(e.part.name);
      placed.emplace(e.part.name, rig.parts.size());
      rig.parts.push_back(std::move(e.part));
    }
    if (deferred.size() == pending.size()) {
      return std::unexpected(
          fmt::format("rig: `{}` has a parent that is not in the file", deferred.front().part.name));
    }
    pending = std::move(deferred);
  }
  return rig;
}

void update_ship_anim_drivers(std::span<float> values, const ShipRig& rig, const ShipAnimInput& input, float dt) {
  const std::size_t n = std::min(values.size(), rig.parts.size());
  const float gear = rig_clamp(input.gear, 0.0f, 1.0f);
  bool wings_out = true, pylon_out = false, skids_settled = true, doors_not_open = false;
  for (std::size_t i = 0; i < n; ++i) {
    const RigPart& p = rig.parts[i];
    const float v = values[i];
    if (rig_prefix(p, "wing_outer") && v < kRigSettled) wings_out = false;  // a NaN value is passed over
    if (rig_prefix(p, "cannon_pylon") && v > kRigNear) pylon_out = true;
    if ((rig_prefix(p, "skid_nose") || rig_prefix(p, "skid_main")) && !(std::fabs(v - gear) <= kRigNear))
      skids_settled = false;
    if (rig_prefix(p, "skid_door") && v < kRigSettled) doors_not_open = true;
  }
  const bool folding = input.wing_fold >= 0.5f;
  const float step_dt = rig_clamp(dt, 0.0f, kRigMaxStepS);
  for (std::size_t i = 0; i < n; ++i) {
    const RigPart& p = rig.parts[i];
    const float s = p.left ? 1.0f : -1.0f;
    float target = 0.0f;
    switch (p.driver) {
      case RigDriver::pitch_roll: target = rig_max(s * input.roll - input.pitch, -1.0f); break;
      case RigDriver::roll_flap: target = rig_max(s * input.roll, -1.0f); break;
      case RigDriver::yaw: target = rig_max(input.yaw, -1.0f); break;
      case RigDriver::drift: target = rig_max(input.yaw * (input.drift ? 1.0f : 0.4f), -1.0f); break;
      case RigDriver::brake: target = rig_max(input.brake, 0.0f); break;
      case RigDriver::wing_fold: target = rig_max(input.wing_fold, 0.0f); break;
      case RigDriver::canopy: target = rig_max(input.canopy, 0.0f); break;
      case RigDriver::missile_bay: target = rig_max(input.missile_bay, 0.0f); break;
      case RigDriver::chaff: target = rig_max(input.chaff, 0.0f); break;
      case RigDriver::gear: target = rig_max(input.gear, 0.0f); break;
    }
    target = rig_min(target, 1.0f);
    float& value = values[i];
    if (rig_prefix(p, "skid_nose") || rig_prefix(p, "skid_main")) {
      if (doors_not_open && !skids_settled) target = value;  // the skids wait for their doors
    } else if (rig_prefix(p, "skid_door")) {
      target = skids_settled ? 0.0f : 1.0f;
    } else if (rig_prefix(p, "cannon_pylon")) {
      target = folding && wings_out ? 1.0f : 0.0f;
    } else if (rig_prefix(p, "wing_outer")) {
      if (pylon_out && !folding) target = value;  // the wings wait until the pylons are in
    }
    const float turn = std::fabs(p.deg);
    if (turn < 0.001f) {
      value = target;
      continue;
    }
    const float step = p.rate_deg_s * step_dt / turn;
    value = value + rig_clamp(target - value, -step, step);
  }
}

void rig_part_matrices(std::span<const float> values, const ShipRig& rig, std::vector<Mat4f>& out) {
  out.clear();
  for (std::size_t i = 0; i < rig.parts.size(); ++i) {
    const RigPart& p = rig.parts[i];
    float v = i < values.size() ? values[i] : 0.0f;
    if (p.eased && !p.surface) {
      v = rig_clamp(v, 0.0f, 1.0f);
      v = v * v * (3.0f - 2.0f * v);
    }
    const float angle = v * p.deg * kRigDegToRad;
    Mat4f local{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const bool has_axis = p.axis != std::array<float, 3>{0.0f, 0.0f, 0.0f};
    if (angle != 0.0f && has_axis) {
      const float h = angle * 0.5f;
      const float sh = std::sin(h);
      const float x = p.axis[0] * sh, y = p.axis[1] * sh, z = p.axis[2] * sh, w = std::cos(h);
      // The rotation's columns from the quaternion.
      local[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0};
      local[1] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0};
      local[2] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0};
      const auto& c = p.pivot;
      for (std::size_t r = 0; r < 3; ++r) {
        local[3][r] = c[r] - (local[0][r] * c[0] + local[1][r] * c[1] + local[2][r] * c[2]);
      }
    }
    out.push_back(p.parent && *p.parent < out.size() ? hud_mul(out[*p.parent], local) : local);
  }
}

std::vector<Mat4f> rig_part_matrices(std::span<const float> values, const ShipRig& rig) {
  std::vector<Mat4f> out;
  out.reserve(rig.parts.size());
  rig_part_matrices(values, rig, out);
  return out;
}

}  // namespace hv::client

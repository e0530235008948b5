/*
 * Turns a rig file's JSON text into a ShipRig. Each element of the top-level "parts" array is read
 * into a part and an optional parent name: its driver is matched against a fixed name table, its
 * pivot and axis are read as three numbers, and its numbers are checked. Parts are then placed in
 * repeated passes so each parent lands before its children, with parent names replaced by indexes
 * into the result. The first problem found ends the read with its message.
 */
#include "hv_client/mesh/rig.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>

#include "hv_json/number.hpp"
#include "hv_json/value.hpp"

namespace hv::client {
namespace {

// Each name's position is the RigDriver value it selects: read_rig_entry casts the matching
// position, so this order must follow the enum's.
constexpr std::array<std::string_view, 10> kRigDriverNames = {
    "pitch_roll", "roll_flap", "yaw", "drift", "brake", "wing_fold", "canopy", "missile_bay", "chaff", "gear"};

bool rig_finite(const std::array<float, 3>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Marks left-side parts by name: "aileron_l" and "flap_l_outer" are left, while "flap_lo" and
// "lamp" are not.
bool rig_left_name(std::string_view name) {
  return name.ends_with("_l") || name.find("_l_") != std::string_view::npos;
}

// One part object as the file has it, before ordering.
struct RigEntry {
  RigPart part;
  std::optional<std::string> parent_name;
};

// A missing or non-string name, a missing or unknown driver, a missing "deg" or a bad pivot or
// axis each refuse the part; "rate_deg_s" is the one numeric field that may be left out.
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
  // The loop does nothing when the driver is absent or not a string, which leaves driver_index
  // empty and gives the unknown-driver message.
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
  // A missing or non-numeric rate falls back to 60 degrees per second.
  e.part.rate_deg_s = rate ? json::narrow_to_f32(rate->as_f64()) : 60.0f;

  // Lengths in double: an axis of huge finite floats still has a length.
  const double length = std::sqrt(double{(*axis)[0]} * (*axis)[0] + double{(*axis)[1]} * (*axis)[1] +
                                  double{(*axis)[2]} * (*axis)[2]);
  // A part that turns needs an axis of length at least 0.5 before normalising; with deg 0 any axis
  // passes, even [0,0,0]. For example, [0, 0.3, 0.3] has length about 0.42 and is refused when deg
  // is 30.
  const bool numbers_ok = rig_finite(*pivot) && rig_finite(*axis) && std::isfinite(e.part.deg) &&
                          std::isfinite(e.part.rate_deg_s) && e.part.rate_deg_s > 0.0f &&
                          (e.part.deg == 0.0f || length >= 0.5);
  if (!numbers_ok) return std::unexpected(fmt::format("rig: `{}` has a bad number", *name));

  // A parent that is not a string is ignored, which leaves the part a root.
  if (const json::Value* parent = field("parent")) {
    if (const auto p = parent->as_string()) e.parent_name = std::string(*p);
  }
  const json::Value* kind = field("kind");
  // Only kind "surface" sets surface, and only ease "linear" turns easing off; missing or other
  // values keep the defaults.
  e.part.surface = kind && kind->as_string() == std::optional<std::string_view>("surface");
  const json::Value* ease = field("ease");
  e.part.eased = !(ease && ease->as_string() == std::optional<std::string_view>("linear"));

  // A zero length, which is allowed only with deg 0, makes the inverse infinite, so the axis is
  // stored as all zero. Otherwise it is scaled to unit length, e.g. [0, 0, 2] becomes [0, 0, 1].
  const double inverse = 1.0 / length;
  for (std::size_t c = 0; c < 3; ++c) {
    e.part.axis[c] = length > 0.0 && std::isfinite(inverse) ? static_cast<float>((*axis)[c] * inverse) : 0.0f;
  }
  e.part.pivot = *pivot;
  return e;
}

}  // namespace

// A null value, a non-array or a count other than three all give "must be three numbers". A
// non-numeric element gives "must be numbers". Both messages begin with the label.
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
  // A root that is not an object, or a "parts" value that is not an array, gives the same no-parts
  // message.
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
  // For example, [tip (parent wing), wing (parent body), body] takes three passes: body is placed
  // at 0, then wing at 1, then tip at 2.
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
      // A repeated name fails when its second copy is placed, even within the same pass.
      if (placed.contains(e.part.name)) return std::unexpected(fmt::format("rig: `{}` twice", e.part.name));
      e.part.parent = parent;
      e.part.left = rig_left_name(e.part.name);
      // Since a part gets its index only after its parent is found here, a parent index is always
      // below its child's.
      placed.emplace(e.part.name, rig.parts.size());
      rig.parts.push_back(std::move(e.part));
    }
    // A pass that places nothing means the remaining parents can never appear. That includes a
    // part that names itself, or parts whose parents form a loop; the first one still waiting is
    // named.
    if (deferred.size() == pending.size()) {
      return std::unexpected(
          fmt::format("rig: `{}` has a parent that is not in the file", deferred.front().part.name));
    }
    pending = std::move(deferred);
  }
  return rig;
}

}  // namespace hv::client

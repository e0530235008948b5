/*
 * Reads a cockpit's `moving_parts` list. parse_moving_parts walks the list, read_part checks each
 * part's name, pivot, box and motions, and read_motion checks each turn's input, axis and angle.
 * Each check builds its place in the document with index_place and field_place, so a message
 * points at the exact part or turn, and the first refused value ends the whole read through
 * mesh_fail.
 */
#include "hv_client/mesh/moving_parts.hpp"
#include "hv_client/mesh/readers.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "hv_client/mesh/vec3f.hpp"
#include "hv_json/ids.hpp"

namespace hv::client {

namespace {

using json::Value;

// pi / 180 as a 32-bit float; the turn is computed in 32-bit floats on every client alike.
constexpr float kRadiansPerDegree = 0.017453292f;

// Gives none when the key is missing, is not a string, or names no known input; the names must
// match exactly, letter case included.
std::optional<MotionInput> motion_input(const Value* value) {
  const std::optional<std::string_view> text = value != nullptr ? value->as_string() : std::nullopt;
  if (!text) return std::nullopt;
  if (*text == "pitch") return MotionInput::pitch;
  if (*text == "roll") return MotionInput::roll;
  if (*text == "yaw") return MotionInput::yaw;
  if (*text == "throttle") return MotionInput::throttle;
  return std::nullopt;
}

MeshResult<MovingPartMotion> read_motion(const MeshReadContext& ctx, const Value& value, const std::string& at) {
  if (value.as_object() == nullptr) return mesh_fail(ctx, at, "must be an object");
  MovingPartMotion out;
  const std::optional<MotionInput> input = motion_input(value.find("input"));
  if (!input) return mesh_fail(ctx, at, "`input` must be pitch, roll, yaw or throttle");
  out.input = *input;
  Vec3f axis{};
  HV_READ(axis, read_vec3_field(ctx, value, at, "axis"));
  const float length = std::sqrt(v3::dot(axis, axis));
  // Written as a negated `>=` so that a NaN length is refused too, since every comparison with NaN
  // is false; an axis such as [0, 0, 0.0005] is also too short.
  if (!(length >= 0.001f)) return mesh_fail(ctx, at, "`axis` must not be zero");
  // An axis [0, 3, 4] has length 5 and becomes [0, 0.6, 0.8].
  out.axis = {axis[0] / length, axis[1] / length, axis[2] / length};
  const Value* degrees_value = nullptr;
  HV_READ(degrees_value, require_field(ctx, value, at, "degrees"));
  float degrees = 0.0f;
  HV_READ(degrees, read_number(ctx, *degrees_value, field_place(at, "degrees")));
  // Both -90 and 90 pass, but 90.5 does not; 45 degrees becomes 45 × 0.017453292 ≈ 0.7854 radians.
  if (std::fabs(degrees) > 90.0f) return mesh_fail(ctx, at, "`degrees` must be within 90");
  out.angle = degrees * kRadiansPerDegree;
  return out;
}

MeshResult<MovingPart> read_part(const MeshReadContext& ctx, const Value& value, const std::string& at) {
  if (value.as_object() == nullptr) return mesh_fail(ctx, at, "must be an object");
  MovingPart out;
  const Value* name = value.find("name");
  const std::optional<std::string_view> text = name != nullptr ? name->as_string() : std::nullopt;
  // A missing name, a value that is not a string and an invalid id all get this one message.
  if (!text || !json::is_valid_def_id(*text)) {
    return mesh_fail(ctx, at, "needs a `name` (lowercase letters, digits, underscores)");
  }
  out.name = std::string(*text);
  HV_READ(out.pivot, read_vec3_field(ctx, value, at, "pivot"));
  const Value* box = value.find("box");
  const Value::Elements* corners = box != nullptr ? box->as_array() : nullptr;
  if (corners == nullptr || corners->size() != 2) return mesh_fail(ctx, at, "`box` must be [[x, y, z], [x, y, z]]");
  const std::string box_at = field_place(at, "box");
  Vec3f a{}, b{};
  HV_READ(a, read_vec3(ctx, (*corners)[0], index_place(box_at, 0)));
  HV_READ(b, read_vec3(ctx, (*corners)[1], index_place(box_at, 1)));
  // The corners may come in any order.
  for (size_t k = 0; k < 3; ++k) {
    // Corners [1, -2, 0] and [-1, 2, 3] give box_min [-1, -2, 0] and box_max [1, 2, 3].
    out.box_min[k] = std::fmin(a[k], b[k]);
    out.box_max[k] = std::fmax(a[k], b[k]);
  }
  const Value* motions = value.find("motions");
  const Value::Elements* list = motions != nullptr ? motions->as_array() : nullptr;
  // The `motions` key is required: a missing key or a value that is not a list fails, while an
  // empty list gives a part with no turns.
  if (list == nullptr || list->size() > kMaxPartMotions) {
    return mesh_fail(ctx, at, "`motions` must be a list of at most 4 turns");
  }
  const std::string motions_at = field_place(at, "motions");
  for (size_t j = 0; j < list->size(); ++j) {
    MovingPartMotion motion;
    HV_READ(motion, read_motion(ctx, (*list)[j], index_place(motions_at, j)));
    out.motions.push_back(motion);
  }
  return out;
}

}  // namespace

MeshResult<std::vector<MovingPart>> parse_moving_parts(const MeshReadContext& ctx, const Value& value) {
  const Value::Elements* items = value.as_array();
  // The list's type and size are checked before any part is read; an empty list gives no parts.
  if (items == nullptr || items->size() > kMaxMovingParts) {
    return mesh_fail(ctx, "moving_parts", "must be a list of at most 8 parts");
  }
  std::vector<MovingPart> out;
  out.reserve(items->size());
  for (size_t i = 0; i < items->size(); ++i) {
    MovingPart part;
    HV_READ(part, read_part(ctx, (*items)[i], index_place("moving_parts", i)));
    out.push_back(std::move(part));
  }
  return out;
}


}  // namespace hv::client

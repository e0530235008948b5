/*
 * Turns the JSON values of a mesh definition into checked floats, points, directions, pairs,
 * colours, glow layers and sky bands. Each reader returns a MeshResult holding either the value or
 * one error, made through mesh_fail from the read context, a place path and a message; the first
 * failure returns at once and nothing after it is read. Places grow as readers descend:
 * field_place appends ".key" and index_place "[k]". Field readers find the key with require_field
 * and hand the value to read_vec3 or read_number, which apply the shared number limits before the
 * caller's own range.
 */
#include "hv_client/mesh/readers.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "hv_client/mesh/primitives.hpp"
#include "hv_client/mesh/vec3f.hpp"
#include "hv_json/number.hpp"

namespace hv::client {

namespace {

using json::Value;

// Bounds every number read, before any caller range is checked.
constexpr double kNumberLimit = 20000.0;
// Bounds each coordinate of a point read by read_vec3.
constexpr float kOriginLimit = 5000.0f;
// Bounds each coordinate of the eye-relative fields: read_eye_point_field and the xz readers.
constexpr float kEyeLimit = 5.0f;

std::string outside(float v, float min, float max) {
  return fmt::format("{} is outside {} to {}", json::display_num(v), json::display_num(min), json::display_num(max));
}

// Reads a number of the array `value` (already known to be one) at "{place}[k]".
MeshResult<float> read_element(const MeshReadContext& ctx, const Value& element, std::string_view place, size_t k) {
  // The element's place is `place` with [k] appended, such as "parts[2].at[1]".
  return read_number(ctx, element, index_place(place, k));
}

// An array of exactly two numbers at `place`, or `shape_message` there.
MeshResult<std::array<float, 2>> read_two(const MeshReadContext& ctx, const Value& value, std::string_view place,
                                          std::string_view shape_message) {
  const Value::Elements* items = value.as_array();
  // A non-array, or an array of any other length, fails with the caller's message at `place`;
  // elements are then read in order, and the first bad one is named.
  if (items == nullptr || items->size() != 2) return mesh_fail(ctx, place, shape_message);
  std::array<float, 2> out{};
  for (size_t k = 0; k < 2; ++k) {
    auto v = read_element(ctx, (*items)[k], place, k);
    if (!v) return std::unexpected(std::move(v.error()));
    out[k] = *v;
  }
  return out;
}

}  // namespace

std::string mesh_error(const MeshReadContext& ctx, std::string_view place, std::string_view message) {
  std::string out;
  // 9 covers "mesh " and the two ": " separators; mesh hull, place parts[0].at and message "must
  // be a number" give "mesh hull: parts[0].at: must be a number".
  out.reserve(ctx.name.size() + place.size() + message.size() + 9);
  out.append("mesh ").append(ctx.name).append(": ").append(place).append(": ").append(message);
  return out;
}

std::string field_place(std::string_view place, std::string_view key) {
  std::string out;
  // One extra byte for the dot: "parts[0]" and "at" give "parts[0].at".
  out.reserve(place.size() + key.size() + 1);
  out.append(place).append(".").append(key);
  return out;
}

// "parts" and 3 give "parts[3]".
std::string index_place(std::string_view place, size_t index) { return fmt::format("{}[{}]", place, index); }

MeshResult<const Value*> require_field(const MeshReadContext& ctx, const Value& object, std::string_view place,
                                       std::string_view key) {
  const Value* v = object.find(key);
  // A missing key is reported at the object's own place, not at the field's.
  if (v == nullptr) return mesh_fail(ctx, place, fmt::format("missing field `{}`", key));
  return v;
}

MeshResult<float> read_number(const MeshReadContext& ctx, const Value& value, std::string_view place) {
  // Any stored number kind is accepted and widened to double.
  const std::optional<json::Number> n = value.as_number();
  if (!n) return mesh_fail(ctx, place, "must be a number");
  const double x = n->as_f64();
  // NaN, infinities and magnitudes above 20000 fail while still double, so the cast to float below
  // cannot overflow; 20000 itself passes.
  if (!std::isfinite(x) || std::fabs(x) > kNumberLimit) {
    return mesh_fail(ctx, place, fmt::format("{} is out of range", json::display_num(x)));
  }
  return static_cast<float>(x);
}

MeshResult<float> read_number_field(const MeshReadContext& ctx, const Value& object, std::string_view place,
                                    std::string_view key, float min, float max) {
  auto field = require_field(ctx, object, place, key);
  if (!field) return std::unexpected(std::move(field.error()));
  const std::string at = field_place(place, key);
  auto v = read_number(ctx, **field, at);
  if (!v) return v;
  // The range is inclusive at both ends, and the error names the field's place rather than the
  // object's.
  if (!(*v >= min && *v <= max)) return mesh_fail(ctx, at, outside(*v, min, max));
  return v;
}

MeshResult<float> read_optional_number_field(const MeshReadContext& ctx, const Value& object, std::string_view place,
                                             std::string_view key, float min, float max, float fallback) {
  // An absent key returns fallback without checking it against min and max; a present key must
  // pass in full.
  if (object.find(key) == nullptr) return fallback;
  return read_number_field(ctx, object, place, key, min, max);
}

MeshResult<uint64_t> read_whole_number_field(const MeshReadContext& ctx, const Value& object, std::string_view place,
                                             std::string_view key, uint64_t min, uint64_t max) {
  auto field = require_field(ctx, object, place, key);
  if (!field) return std::unexpected(std::move(field.error()));
  const std::optional<json::Number> n = (*field)->as_number();
  // Only a number the parser stored as U64 passes; any other kind, or a non-number, fails here.
  if (!n || n->kind != json::Number::Kind::U64) return mesh_fail(ctx, field_place(place, key), "must be a whole number");
  // Inclusive bounds, compared as integers with no float conversion.
  if (n->u < min || n->u > max) {
    return mesh_fail(ctx, field_place(place, key), fmt::format("{} is outside {} to {}", n->u, min, max));
  }
  return n->u;
}

MeshResult<Vec3f> read_vec3(const MeshReadContext& ctx, const Value& value, std::string_view place) {
  const Value::Elements* items = value.as_array();
  // Exactly three elements; each passes the 20000 limit in read_number and then the 5000 limit
  // here, which names the element's place.
  if (items == nullptr || items->size() != 3) return mesh_fail(ctx, place, "must be three numbers [x, y, z]");
  Vec3f out{};
  for (size_t k = 0; k < 3; ++k) {
    auto c = read_element(ctx, (*items)[k], place, k);
    if (!c) return std::unexpected(std::move(c.error()));
    if (std::fabs(*c) > kOriginLimit) {
      return mesh_fail(ctx, index_place(place, k),
                  fmt::format("{} is farther than 5000 m from the origin", json::display_num(*c)));
    }
    out[k] = *c;
  }
  return out;
}

MeshResult<Vec3f> read_vec3_field(const MeshReadContext& ctx, const Value& object, std::string_view place,
                                  std::string_view key) {
  auto field = require_field(ctx, object, place, key);
  if (!field) return std::unexpected(std::move(field.error()));
  return read_vec3(ctx, **field, field_place(place, key));
}

MeshResult<Vec3f> read_direction_field(const MeshReadContext& ctx, const Value& object, std::string_view place,
                                       std::string_view key) {
  auto v = read_vec3_field(ctx, object, place, key);
  if (!v) return v;
  const float length = std::sqrt(v3::dot(*v, *v));
  // Lengths under 0.001 fail; [0, 3, 4] has length 5 and becomes [0, 0.6, 0.8].
  if (!(length >= 0.001f)) return mesh_fail(ctx, field_place(place, key), "must not be zero");
  return Vec3f{(*v)[0] / length, (*v)[1] / length, (*v)[2] / length};
}

MeshResult<Vec3f> read_eye_point_field(const MeshReadContext& ctx, const Value& object, std::string_view place,
                                       std::string_view key) {
  auto v = read_vec3_field(ctx, object, place, key);
  if (!v) return v;
  // Coordinates have already passed read_vec3's 5000 limit; this tighter 5 m limit names the whole
  // field rather than one element.
  for (const float c : *v) {
    if (std::fabs(c) > kEyeLimit) return mesh_fail(ctx, field_place(place, key), "must be within 5 m of the eye");
  }
  return v;
}

MeshResult<std::array<float, 2>> read_xz_field(const MeshReadContext& ctx, const Value& object,
                                               std::string_view place, std::string_view key) {
  auto field = require_field(ctx, object, place, key);
  if (!field) return std::unexpected(std::move(field.error()));
  const std::string at = field_place(place, key);
  auto xz = read_two(ctx, **field, at, "must be [x, z]");
  if (!xz) return xz;
  // Each element has passed read_number's limit; both must also be within 5 m, and a failure names
  // the whole field.
  if (std::fabs((*xz)[0]) > kEyeLimit || std::fabs((*xz)[1]) > kEyeLimit) {
    return mesh_fail(ctx, at, "must be within 5 m of the eye");
  }
  return xz;
}

MeshResult<std::optional<std::array<float, 2>>> read_optional_xz_field(const MeshReadContext& ctx,
                                                                       const Value& object, std::string_view place,
                                                                       std::string_view key) {
  // An absent key gives an empty optional; a present one must pass read_xz_field.
  if (object.find(key) == nullptr) return std::optional<std::array<float, 2>>{};
  auto xz = read_xz_field(ctx, object, place, key);
  if (!xz) return std::unexpected(std::move(xz.error()));
  return std::optional<std::array<float, 2>>{*xz};
}

MeshResult<std::array<float, 2>> read_pair_field(const MeshReadContext& ctx, const Value& object,
                                                 std::string_view place, std::string_view key) {
  auto field = require_field(ctx, object, place, key);
  if (!field) return std::unexpected(std::move(field.error()));
  const std::string at = field_place(place, key);
  const Value::Elements* items = (*field)->as_array();
  if (items == nullptr || items->size() != 2) return mesh_fail(ctx, at, "must be two numbers [a, b]");
  std::array<float, 2> out{};
  for (size_t k = 0; k < 2; ++k) {
    const std::string element = index_place(at, k);
    auto v = read_number(ctx, (*items)[k], element);
    if (!v) return std::unexpected(std::move(v.error()));
    // Each element must lie in [0, 4], and the error names that element.
    if (!(*v >= 0.0f && *v <= 4.0f)) return mesh_fail(ctx, element, outside(*v, 0.0f, 4.0f));
    out[k] = *v;
  }
  return out;
}

MeshResult<std::array<Vec3f, 4>> read_points_field(const MeshReadContext& ctx, const Value& object,
                                                   std::string_view place, std::string_view key, size_t count) {
  auto field = require_field(ctx, object, place, key);
  if (!field) return std::unexpected(std::move(field.error()));
  const std::string at = field_place(place, key);
  const Value::Elements* items = (*field)->as_array();
  if (items == nullptr || items->size() != count) {
    // Only counts 3 and 4 have their own text: any count other than 3 gets the 4-point message.
    return mesh_fail(ctx, at, count == 3 ? "must be 3 points" : "must be 4 points");
  }
  std::array<Vec3f, 4> out{};
  // With count 3 the fourth point stays [0, 0, 0]; k < out.size() keeps every write inside the
  // array.
  for (size_t k = 0; k < count && k < out.size(); ++k) {
    auto p = read_vec3(ctx, (*items)[k], index_place(at, k));
    if (!p) return std::unexpected(std::move(p.error()));
    out[k] = *p;
  }
  return out;
}

MeshResult<const Value*> check_object_fields(const MeshReadContext& ctx, const Value& value, std::string_view place,
                                             FieldList allowed) {
  const Value::Entries* entries = value.as_object();
  if (entries == nullptr) return mesh_fail(ctx, place, "must be an object");
  // Keys are named in byte order, whatever order the document wrote them in, so an author sees
  // the same first complaint however the file was laid out.
  std::optional<std::string_view> first_unknown;
  for (const Value::Entry& e : *entries) {
    const std::string_view key = e.first.view();
    bool known = false;
    for (const std::string_view a : allowed) known = known || a == key;
    // Of all unknown keys the byte-order smallest is kept: unknown keys "zeta" and "alpha" report
    // "alpha".
    if (!known && (!first_unknown || key < *first_unknown)) first_unknown = key;
  }
  if (first_unknown) {
    std::string list;
    // The message lists the allowed fields in the order the caller gave them.
    for (const std::string_view a : allowed) {
      if (!list.empty()) list.append(", ");
      list.append(a);
    }
    return mesh_fail(ctx, place, fmt::format("unknown field `{}` (fields: {})", *first_unknown, list));
  }
  // The checked object itself is returned, so callers can go on to read its fields.
  return &value;
}

MeshResult<const Value*> read_sub_object(const MeshReadContext& ctx, const Value& object, std::string_view place,
                                         std::string_view key, FieldList allowed) {
  auto field = require_field(ctx, object, place, key);
  if (!field) return field;
  // Unknown fields are reported at the sub-object's own place, `place` followed by ".key".
  return check_object_fields(ctx, **field, field_place(place, key), allowed);
}

MeshResult<Colour> read_colour_value(const MeshReadContext& ctx, const Value& value, std::string_view place,
                                     bool base_only) {
  // A string is a palette name, and the palette colour is returned exactly as stored.
  if (const std::optional<std::string_view> name = value.as_string()) {
    const auto it = ctx.palette.find(*name);
    if (it == ctx.palette.end()) return mesh_fail(ctx, place, fmt::format("no palette colour named `{}`", *name));
    return it->second;
  }
  if (value.as_array() != nullptr) {
    // An array is read as a point, so its channels pass the 20000 and 5000 limits before the 0 to
    // 1 check.
    auto c = read_vec3(ctx, value, place);
    if (!c) return c;
    for (const float ch : *c) {
      if (ch < 0.0f || ch > 1.0f) return mesh_fail(ctx, place, "colour channels run from 0 to 1");
    }
    return c;
  }
  // An object is accepted only at the top: its `base` is read with base_only set, so a base that
  // is itself an object falls through to the final message.
  if (value.as_object() != nullptr && !base_only) {
    auto base_value = require_field(ctx, value, place, "base");
    if (!base_value) return std::unexpected(std::move(base_value.error()));
    auto colour = read_colour_value(ctx, **base_value, field_place(place, "base"), true);
    if (!colour) return colour;
    // Shade multiplies every channel and jitter multiplies again; the results are not rechecked
    // against 1, so base [0.5, 0.5, 0.5] with shade 2 gives [1, 1, 1], and jitter can lift that
    // above 1.
    if (value.find("shade") != nullptr) {
      auto shade = read_number_field(ctx, value, place, "shade", 0.0f, 4.0f);
      if (!shade) return std::unexpected(std::move(shade.error()));
      for (float& ch : *colour) ch *= *shade;
    }
    if (const Value* jitter = value.find("jitter")) {
      const std::string at = field_place(place, "jitter");
      if (jitter->as_object() == nullptr) return mesh_fail(ctx, at, R"(must be {"seed": n, "amount": a})");
      // The seed range fits uint32_t exactly, so the cast below loses nothing.
      auto seed = read_whole_number_field(ctx, *jitter, at, "seed", 0, 4294967295u);
      if (!seed) return std::unexpected(std::move(seed.error()));
      auto amount = read_number_field(ctx, *jitter, at, "amount", 0.0f, 1.0f);
      if (!amount) return std::unexpected(std::move(amount.error()));
      // The same mix as the meshes' seeded variation: a brightness in [1 - amount, 1 + amount).
      const float factor = unit_hash(static_cast<uint32_t>(*seed)) * (2.0f * *amount) + (1.0f - *amount);
      for (float& ch : *colour) ch *= factor;
    }
    return colour;
  }
  return mesh_fail(ctx, place, R"(must be [r, g, b], a palette name, or {"base": ...})");
}

MeshResult<Colour> read_colour_field(const MeshReadContext& ctx, const Value& object, std::string_view place,
                                     std::string_view key) {
  auto field = require_field(ctx, object, place, key);
  if (!field) return std::unexpected(std::move(field.error()));
  return read_colour_value(ctx, **field, field_place(place, key), false);
}

MeshResult<GlowLayer> read_glow_layer(const MeshReadContext& ctx, const Value& object, std::string_view place,
                                      std::string_view key) {
  // The layer's keys are checked against radius, depth and colour before any of them is read.
  auto layer = read_sub_object(ctx, object, place, key, {"radius", "depth", "colour"});
  if (!layer) return std::unexpected(std::move(layer.error()));
  const std::string at = field_place(place, key);
  GlowLayer out;
  auto radius = read_number_field(ctx, **layer, at, "radius", 0.0f, 1.0f);
  if (!radius) return std::unexpected(std::move(radius.error()));
  auto depth = read_number_field(ctx, **layer, at, "depth", 0.1f, 1.0f);
  if (!depth) return std::unexpected(std::move(depth.error()));
  auto colour = read_colour_field(ctx, **layer, at, "colour");
  if (!colour) return std::unexpected(std::move(colour.error()));
  // out is filled only after all three fields have been read.
  out.radius = *radius;
  out.depth = *depth;
  out.colour = *colour;
  return out;
}

MeshResult<SkyBand> read_colour_band(const MeshReadContext& ctx, const Value& band, std::string_view place,
                                     const Vec3f& direction) {
  SkyBand out;
  // The direction comes from the caller; only from, to, colour and strength are read here.
  out.direction = direction;
  auto from = read_number_field(ctx, band, place, "from", -1.0f, 1.0f);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = read_number_field(ctx, band, place, "to", -1.0f, 1.0f);
  if (!to) return std::unexpected(std::move(to.error()));
  // The band's smooth step divides by to - from.
  if (*from == *to) return mesh_fail(ctx, place, "`from` and `to` must differ");
  auto colour = read_colour_field(ctx, band, place, "colour");
  if (!colour) return std::unexpected(std::move(colour.error()));
  auto strength = read_number_field(ctx, band, place, "strength", 0.0f, 10.0f);
  if (!strength) return std::unexpected(std::move(strength.error()));
  out.from = *from;
  out.to = *to;
  out.colour = *colour;
  out.strength = *strength;
  return out;
}

}  // namespace hv::client

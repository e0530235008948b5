// The strict readers every value of a mesh definition below its top level goes through. Each
// checks one value's shape and range and, on the first problem, gives the one text an author sees:
// "mesh {name}: {place}: {message}", where the place is the key path with list indexes in
// brackets ("instruments.dials.radius", "moving_parts[2].motions[0]").
//
// Field readers look the key up first ("missing field `{key}`" at the object's place) and then
// check the value at "{place}.{key}". Numbers are read as 64-bit values, refused beyond 20000 in
// magnitude, and rounded to 32-bit floats, which is what every range check compares.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hv_client/mesh/flat_vertex.hpp"
#include "hv_json/value.hpp"

namespace hv::client {

template <class T>
using MeshResult = std::expected<T, std::string>;

// What every reader receives: the mesh's name for its messages and the document's palette.
struct MeshReadContext {
  std::string name;
  std::map<std::string, Colour, std::less<>> palette;
};

// The keys an object may hold, in the order its unknown-field message lists them.
using FieldList = std::initializer_list<std::string_view>;

// "mesh {name}: {place}: {message}".
std::string mesh_error(const MeshReadContext& ctx, std::string_view place, std::string_view message);
// The same message as a reader's failure.
inline std::unexpected<std::string> mesh_fail(const MeshReadContext& ctx, std::string_view place,
                                              std::string_view message) {
  return std::unexpected(mesh_error(ctx, place, message));
}
// The place of a field and of a list element below `place`.
std::string field_place(std::string_view place, std::string_view key);
std::string index_place(std::string_view place, size_t index);

MeshResult<const json::Value*> require_field(const MeshReadContext& ctx, const json::Value& object,
                                             std::string_view place, std::string_view key);

MeshResult<float> read_number(const MeshReadContext& ctx, const json::Value& value, std::string_view place);
MeshResult<float> read_number_field(const MeshReadContext& ctx, const json::Value& object, std::string_view place,
                                    std::string_view key, float min, float max);
// An absent field gives the default as it is; a present one must lie in min to max.
MeshResult<float> read_optional_number_field(const MeshReadContext& ctx, const json::Value& object,
                                             std::string_view place, std::string_view key, float min, float max,
                                             float fallback);
// Only a non-negative integer literal: -1 and 3.0 are refused.
MeshResult<uint64_t> read_whole_number_field(const MeshReadContext& ctx, const json::Value& object,
                                             std::string_view place, std::string_view key, uint64_t min,
                                             uint64_t max);

// [x, y, z] in metres, each coordinate within 5000 m of the origin.
MeshResult<Vec3f> read_vec3(const MeshReadContext& ctx, const json::Value& value, std::string_view place);
MeshResult<Vec3f> read_vec3_field(const MeshReadContext& ctx, const json::Value& object, std::string_view place,
                                  std::string_view key);
// A vector divided by its length; shorter than 0.001 is refused.
MeshResult<Vec3f> read_direction_field(const MeshReadContext& ctx, const json::Value& object,
                                       std::string_view place, std::string_view key);
// A point of the cockpit frame, within 5 m of the pilot's eye on every axis.
MeshResult<Vec3f> read_eye_point_field(const MeshReadContext& ctx, const json::Value& object,
                                       std::string_view place, std::string_view key);
// [x, z] of the cockpit frame, each within 5 m of the eye.
MeshResult<std::array<float, 2>> read_xz_field(const MeshReadContext& ctx, const json::Value& object,
                                               std::string_view place, std::string_view key);
MeshResult<std::optional<std::array<float, 2>>> read_optional_xz_field(const MeshReadContext& ctx,
                                                                       const json::Value& object,
                                                                       std::string_view place, std::string_view key);
// [a, b], each 0 to 4.
MeshResult<std::array<float, 2>> read_pair_field(const MeshReadContext& ctx, const json::Value& object,
                                                 std::string_view place, std::string_view key);
// Exactly `count` (3 or 4) points; the first `count` entries of the result are filled.
MeshResult<std::array<Vec3f, 4>> read_points_field(const MeshReadContext& ctx, const json::Value& object,
                                                   std::string_view place, std::string_view key, size_t count);

// The value as an object holding only allowed keys; the first stranger in byte order is named.
MeshResult<const json::Value*> check_object_fields(const MeshReadContext& ctx, const json::Value& value,
                                                   std::string_view place, FieldList allowed);
MeshResult<const json::Value*> read_sub_object(const MeshReadContext& ctx, const json::Value& object,
                                               std::string_view place, std::string_view key, FieldList allowed);

// A colour: [r, g, b] with channels 0 to 1, a palette name, or (unless `base_only`) a derived
// {"base": ..., "shade": s, "jitter": {"seed": n, "amount": a}}, which may exceed 1.
MeshResult<Colour> read_colour_value(const MeshReadContext& ctx, const json::Value& value, std::string_view place,
                                     bool base_only);
MeshResult<Colour> read_colour_field(const MeshReadContext& ctx, const json::Value& object, std::string_view place,
                                     std::string_view key);

struct GlowLayer {
  float radius = 0.0f;
  float depth = 0.0f;
  Colour colour{};
};
// {"radius": 0 to 1, "depth": 0.1 to 1, "colour": ...}.
MeshResult<GlowLayer> read_glow_layer(const MeshReadContext& ctx, const json::Value& object, std::string_view place,
                                      std::string_view key);

// A colour band of the sky: added where the direction's dot product with a cell runs from `from`
// to `to`, with a smooth step between.
struct SkyBand {
  Colour colour{};
  Vec3f direction{};
  float from = 0.0f;
  float to = 0.0f;
  float strength = 0.0f;
};
MeshResult<SkyBand> read_colour_band(const MeshReadContext& ctx, const json::Value& band, std::string_view place,
                                     const Vec3f& direction);

}  // namespace hv::client

// Assigns the value of a reader's result to `target`, or returns its error from the caller: the
// mesh readers chain dozens of such reads.
#define HV_READ(target, expr)                                                   \
  do {                                                                          \
    auto read_result_ = (expr);                                                 \
    if (!read_result_) return std::unexpected(std::move(read_result_.error())); \
    target = *read_result_;                                                     \
  } while (false)

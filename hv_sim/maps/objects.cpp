/*
 * Gives the JSON forms of scenery objects, liners and clouds, and the rules the map check runs on
 * them. Each enum reads and writes through a fixed name table, and each record type has one record
 * spec, built on its first use and then reused. Each rule returns an empty `MapCheck` on success
 * or a one-line "map: " text that names the record by its list and index, such as "objects[3]".
 * The map check runs `check_object_sphere` over every object before `check_object_model` on any of
 * them, and stops at the first failure.
 */
#include "hv_sim/maps/objects.hpp"

#include <fmt/format.h>

#include <cmath>

#include "hv_json/record.hpp"
#include "hv_sim/number_rules.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

namespace {
// The names are listed in the same order as the enum's values 0, 1 and 2; a new kind needs its
// name added here, at the place of its value.
constexpr std::array<std::string_view, 3> kObjectKinds = {"asteroid", "debris", "station"};
constexpr std::array<std::string_view, 3> kCloudKinds = {"dust", "plume", "haze"};
}  // namespace

std::span<const std::string_view> json_names(Tag<MapObjectKind>) { return kObjectKinds; }
std::span<const std::string_view> json_names(Tag<CloudKind>) { return kCloudKinds; }

const RecordSpec& json_record(Tag<MapObject>) {
  // Built once on the first call; later calls return the same spec. Fields marked required must be
  // in the document, and the rest may be left out.
  static const RecordSpec spec("MapObject", {
      field<&MapObject::kind>("kind").required(),
      field<&MapObject::position>("position").required(),
      field<&MapObject::radius_m>("radius_m").required(),
      field<&MapObject::variant>("variant"),
      field<&MapObject::orientation_deg>("orientation_deg"),
      field<&MapObject::tint>("tint"),
      field<&MapObject::hollow>("hollow"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<Liner>) {
  static const RecordSpec spec("Liner", {
      field<&Liner::position>("position").required(),
      field<&Liner::radius_m>("radius_m").required(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<CloudDef>) {
  static const RecordSpec spec("CloudDef", {
      field<&CloudDef::kind>("kind").required(),
      field<&CloudDef::position>("position").required(),
      field<&CloudDef::radius_m>("radius_m").required(),
      field<&CloudDef::colour>("colour").required(),
      field<&CloudDef::opacity>("opacity").required(),
      field<&CloudDef::swirl_period_s>("swirl_period_s"),
      field<&CloudDef::seed>("seed"),
      field<&CloudDef::axis>("axis"),
      field<&CloudDef::tail_colour>("tail_colour"),
  });
  return spec;
}

namespace {

// The variant names a scenery model, so it is kept to a file-name-safe alphabet.
bool valid_variant(std::string_view v) {
  // For example, "rock_02" passes, while "Rock" (upper case), "a-b" and an empty string fail.
  if (v.empty() || v.size() > 64) return false;
  for (char c : v) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Colour channels from 0 to 2: bright enough for a glowing cloud, never negative light.
bool valid_colour(const std::array<float, 3>& c) {
  for (float x : c) {
    if (!within(x, 0.0, 2.0)) return false;
  }
  return true;
}

// Both version gates in `check_object_model` use this one text, so a version-1 object gives the
// same message whichever model field it holds.
MapCheck model_fields_gate(size_t index) {
  return fail(fmt::format(
      "map: objects[{}] uses variant, orientation_deg or tint, which need \"schema_version\": 2", index));
}

}  // namespace

MapCheck check_object_sphere(const MapObject& o, size_t index) {
  if (!all_finite(o.position) || !positive(o.radius_m)) {
    return fail(fmt::format("map: objects[{}] needs a finite position and a positive radius_m", index));
  }
  return {};
}

MapCheck check_object_model(const MapObject& o, size_t index, uint32_t schema_version) {
  // When `variant` or `orientation_deg` is present in a version-1 map, the gate fails before the
  // variant's name or the angles are looked at.
  const bool shaped = o.variant || o.orientation_deg;
  if (shaped && schema_version < 2) return model_fields_gate(index);
  if (o.variant && !valid_variant(*o.variant)) {
    return fail(fmt::format("map: objects[{}].variant must be 1 to 64 characters of a-z, 0-9 and _", index));
  }
  if (o.orientation_deg && !all_finite(*o.orientation_deg)) {
    return fail(fmt::format("map: objects[{}].orientation_deg must be three finite numbers", index));
  }
  // With a version-1 map, this line is reached only when neither shaped field is present. For
  // example, an object holding only `"tint": 0.5` still fails the version gate here.
  if (!shaped && o.tint && schema_version < 2) return model_fields_gate(index);
  // A tint read beyond the float range is an infinity, so it fails here too.
  if (o.tint && !within(*o.tint, 0.0, 1.0)) {
    return fail(fmt::format("map: objects[{}].tint must be from 0 to 1", index));
  }
  return {};
}

MapCheck check_liner(const Liner& l, size_t index) {
  if (!all_finite(l.position) || !positive(l.radius_m)) {
    return fail(fmt::format("map: liners[{}] needs a finite position and a positive radius_m", index));
  }
  return {};
}

MapCheck check_cloud(const CloudDef& c, size_t index) {
  if (!all_finite(c.position)) return fail(fmt::format("map: clouds[{}].position must be finite numbers", index));
  // For example, a cloud of radius 10 fails here, and so does one of 1500.
  if (!within(c.radius_m, 20.0, 1000.0)) {
    return fail(fmt::format("map: clouds[{}].radius_m must be from 20 to 1000", index));
  }
  if (!valid_colour(c.colour)) {
    return fail(fmt::format("map: clouds[{}].colour must be three numbers from 0 to 2", index));
  }
  if (c.tail_colour && !valid_colour(*c.tail_colour)) {
    return fail(fmt::format("map: clouds[{}].tail_colour must be three numbers from 0 to 2", index));
  }
  // The rules run in this order, so a cloud with both a bad colour and a bad opacity reports only
  // the colour.
  if (!within(c.opacity, 0.0, 1.0)) return fail(fmt::format("map: clouds[{}].opacity must be from 0 to 1", index));
  // Any length will do, however small: the client normalises the axis, and only zero has no
  // direction.
  const bool zero = c.axis[0] == 0.0 && c.axis[1] == 0.0 && c.axis[2] == 0.0;
  if (!all_finite(c.axis) || zero) {
    return fail(fmt::format("map: clouds[{}].axis must be a finite, non-zero direction", index));
  }
  // Only finiteness is tested, so a zero or negative swirl period passes.
  if (!std::isfinite(c.swirl_period_s)) {
    return fail(fmt::format("map: clouds[{}].swirl_period_s must be a finite number", index));
  }
  return {};
}

}  // namespace hv::sim

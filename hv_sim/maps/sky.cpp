/*
 * Declares the JSON field tables of the sky records and checks a parsed sky against its ranges.
 * Each json_record builds its table once, on its first call, as a function-local static, and
 * returns that same table from then on. validate_sky checks the sky's colours, sun, skybox name,
 * sun disc and stars in turn, then hands each body to validate_sky_body. Every check returns the
 * first failure it meets, with a message naming the failing key, so nothing after it is looked at.
 */
#include "hv_sim/maps/sky.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "hv_json/ids.hpp"
#include "hv_json/record.hpp"
#include "hv_sim/number_rules.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

const RecordSpec& json_record(Tag<SunDiscDef>) {
  // Neither key is marked required, so a sun disc record may leave out either one.
  static const RecordSpec spec("SunDiscDef", {
      field<&SunDiscDef::radius_deg>("radius_deg"),
      field<&SunDiscDef::intensity>("intensity"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<StarsDef>) {
  static const RecordSpec spec("StarsDef", {
      field<&StarsDef::seed>("seed"),
      field<&StarsDef::density>("density"),
      field<&StarsDef::brightness>("brightness"),
      field<&StarsDef::bright_share>("bright_share"),
      field<&StarsDef::band>("band"),
      field<&StarsDef::band_axis>("band_axis"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<BodyCloudsDef>) {
  // Only the colour is required; bands, contrast and seed may be left out.
  static const RecordSpec spec("BodyCloudsDef", {
      field<&BodyCloudsDef::bands>("bands"),
      field<&BodyCloudsDef::contrast>("contrast"),
      field<&BodyCloudsDef::colour>("colour").required(),
      field<&BodyCloudsDef::seed>("seed"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<BodyLightsDef>) {
  // A lights record must give its direction and colour; only size_deg may be left out.
  static const RecordSpec spec("BodyLightsDef", {
      field<&BodyLightsDef::direction>("direction").required(),
      field<&BodyLightsDef::size_deg>("size_deg"),
      field<&BodyLightsDef::colour>("colour").required(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<SkyBodyDef>) {
  // A body must give its direction, radius_deg, day and haze colours; every other key may be left
  // out.
  static const RecordSpec spec("SkyBodyDef", {
      field<&SkyBodyDef::direction>("direction").required(),
      field<&SkyBodyDef::radius_deg>("radius_deg").required(),
      field<&SkyBodyDef::light_dir>("light_dir"),
      field<&SkyBodyDef::day>("day").required(),
      field<&SkyBodyDef::night>("night"),
      field<&SkyBodyDef::dusk>("dusk"),
      field<&SkyBodyDef::haze>("haze").required(),
      field<&SkyBodyDef::haze_width>("haze_width"),
      field<&SkyBodyDef::axis>("axis"),
      field<&SkyBodyDef::clouds>("clouds"),
      field<&SkyBodyDef::lights>("lights"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<SkyDef>) {
  // No key of the sky is required.
  static const RecordSpec spec("SkyDef", {
      field<&SkyDef::nebula_up>("nebula_up"),
      field<&SkyDef::nebula_down>("nebula_down"),
      field<&SkyDef::sun_glow>("sun_glow"),
      field<&SkyDef::sun_colour>("sun_colour"),
      field<&SkyDef::sun_intensity>("sun_intensity"),
      field<&SkyDef::sun_dir>("sun_dir"),
      field<&SkyDef::skybox>("skybox"),
      field<&SkyDef::sun_disc>("sun_disc"),
      // Absent keeps the default star field; null is no stars and is written as null.
      field<&SkyDef::stars>("stars").write_null(),
      field<&SkyDef::bodies>("bodies").skip_if_empty(),
  });
  return spec;
}

namespace {

using Triple = std::array<float, 3>;

// -0.0 counts as 0.
bool colour_ok(const Triple& c) {
  return within(c[0], 0.0f, 20.0f) && within(c[1], 0.0f, 20.0f) && within(c[2], 0.0f, 20.0f);
}

// A vector too short to point anywhere is refused, nothing more: directions stay as written.
constexpr float kMinDirectionLength2 = 0.000001f;

// The squared length, so no square root is taken; against kMinDirectionLength2 it refuses vectors
// shorter than about 0.001.
float length2(const Triple& d) { return d[0] * d[0] + d[1] * d[1] + d[2] * d[2]; }

// The sky's own directions pass at the limit itself.
bool sky_direction_ok(const Triple& d) { return all_finite(d) && length2(d) >= kMinDirectionLength2; }

// A body's directions need more than the limit.
bool body_direction_ok(const Triple& d) { return all_finite(d) && length2(d) > kMinDirectionLength2; }

// The message names the body by its place and the key, for example sky.bodies[2].axis.
MapCheck check_body_direction(const Triple& d, size_t index, std::string_view name) {
  if (!body_direction_ok(d)) return fail(fmt::format("map: sky.bodies[{}].{} must be a direction", index, name));
  return {};
}

MapCheck check_body_colour(const Triple& c, size_t index, std::string_view name) {
  if (!colour_ok(c)) {
    return fail(fmt::format("map: sky.bodies[{}].{} must be three numbers from 0 to 20", index, name));
  }
  return {};
}

// The three shares are tried in the order density, bright_share, band, so the message names the
// first of them that falls outside 0 to 1.
MapCheck check_stars(const StarsDef& s) {
  const std::pair<float, std::string_view> shares[] = {
      {s.density, "density"}, {s.bright_share, "bright_share"}, {s.band, "band"}};
  for (const auto& [value, key] : shares) {
    if (!within(value, 0.0f, 1.0f)) return fail(fmt::format("map: sky.stars.{} must be from 0 to 1", key));
  }
  if (!within(s.brightness, 0.0f, 20.0f)) return fail("map: sky.stars.brightness must be from 0 to 20");
  if (!sky_direction_ok(s.band_axis)) return fail("map: sky.stars.band_axis must be a direction");
  return {};
}

}  // namespace

MapCheck validate_sky(const SkyDef& sky) {
  // The four sky colours are paired with their keys so that one loop checks them all and names the
  // one that fails.
  const std::pair<const Triple*, std::string_view> colours[] = {{&sky.nebula_up, "nebula_up"},
                                                                {&sky.nebula_down, "nebula_down"},
                                                                {&sky.sun_glow, "sun_glow"},
                                                                {&sky.sun_colour, "sun_colour"}};
  for (const auto& [colour, key] : colours) {
    if (!colour_ok(*colour)) return fail(fmt::format("map: sky.{} must be three numbers from 0 to 20", key));
  }
  if (!within(sky.sun_intensity, 0.0f, 20.0f)) return fail("map: sky.sun_intensity must be from 0 to 20");
  // sun_dir is optional and only a given one is checked; unlike a body's directions, it passes at
  // exactly the minimum length.
  if (sky.sun_dir && !sky_direction_ok(*sky.sun_dir)) {
    return fail("map: sky.sun_dir must be a direction (three finite numbers, not all 0)");
  }
  // The client turns the name into a folder under skybox/: it must not be able to leave it.
  if (sky.skybox && !hv::json::is_plain_name(*sky.skybox)) {
    return fail("map: sky.skybox must be a plain name (not empty, no leading dot, no /, \\ or control character)");
  }
  // Both sun disc numbers are checked only when a disc is given.
  if (sky.sun_disc) {
    if (!within(sky.sun_disc->radius_deg, 0.05f, 10.0f)) {
      return fail("map: sky.sun_disc.radius_deg must be from 0.05 to 10");
    }
    if (!within(sky.sun_disc->intensity, 0.0f, 200.0f)) {
      return fail("map: sky.sun_disc.intensity must be from 0 to 200");
    }
  }
  // With no stars there is nothing to check, so a sky whose stars are null skips this step.
  if (sky.stars) {
    if (auto r = check_stars(*sky.stars); !r) return r;
  }
  // The count first, so an oversized list is refused without looking at its bodies.
  if (sky.bodies.size() > kMaxSkyBodies) {
    return fail(fmt::format("map: sky.bodies holds at most {} bodies", kMaxSkyBodies));
  }
  // Bodies are checked in list order, so the index in a failing message is the body's place in
  // sky.bodies.
  for (size_t k = 0; k < sky.bodies.size(); ++k) {
    if (auto r = validate_sky_body(sky.bodies[k], k); !r) return r;
  }
  return {};
}

// Checks the body's directions, then its four colours, then its two sizes, then the optional
// clouds and lights, returning the first failure.
MapCheck validate_sky_body(const SkyBodyDef& b, size_t index) {
  if (auto r = check_body_direction(b.direction, index, "direction"); !r) return r;
  // axis is checked even when the record leaves it out, so whatever value it holds, given or
  // default, must be a direction.
  if (auto r = check_body_direction(b.axis, index, "axis"); !r) return r;
  if (b.light_dir) {
    if (auto r = check_body_direction(*b.light_dir, index, "light_dir"); !r) return r;
  }
  if (auto r = check_body_colour(b.day, index, "day"); !r) return r;
  // night and dusk are optional in the field table but are checked all the same, so their stored
  // values must stay within 0 to 20.
  if (auto r = check_body_colour(b.night, index, "night"); !r) return r;
  if (auto r = check_body_colour(b.dusk, index, "dusk"); !r) return r;
  if (auto r = check_body_colour(b.haze, index, "haze"); !r) return r;
  if (!within(b.radius_deg, 2.0f, 85.0f)) {
    return fail(fmt::format("map: sky.bodies[{}].radius_deg must be from 2 to 85", index));
  }
  if (!within(b.haze_width, 0.005f, 0.3f)) {
    return fail(fmt::format("map: sky.bodies[{}].haze_width must be from 0.005 to 0.3", index));
  }
  if (b.clouds) {
    if (auto r = check_body_colour(b.clouds->colour, index, "clouds.colour"); !r) return r;
    // Both cloud numbers share one message, which gives both ranges.
    if (!within(b.clouds->bands, 1.0f, 40.0f) || !within(b.clouds->contrast, 0.0f, 1.0f)) {
      return fail(fmt::format("map: sky.bodies[{}].clouds needs bands from 1 to 40 and contrast from 0 to 1", index));
    }
  }
  if (b.lights) {
    if (auto r = check_body_direction(b.lights->direction, index, "lights.direction"); !r) return r;
    if (auto r = check_body_colour(b.lights->colour, index, "lights.colour"); !r) return r;
    // The lights' size is checked only after its direction and colour have passed.
    if (!within(b.lights->size_deg, 0.05f, 5.0f)) {
      return fail(fmt::format("map: sky.bodies[{}].lights.size_deg must be from 0.05 to 5", index));
    }
  }
  return {};
}

}  // namespace hv::sim

// The map's sky: the two nebula colours, the sun (glow, colour, strength, direction, an optional
// visible disc), the skybox image set by name, a star field and up to two planet-like bodies.
//
// Every number is single precision, as the renderer takes it. Colours are linear [r, g, b] from 0
// to 20, never 0..255 bytes. Directions are kept as written: only their direction counts, so they
// are never normalised here; whoever needs a unit vector normalises it. Angles are in degrees as
// seen from the scene. Seeds only pick a pattern.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

// The sky draws at most two bodies.
inline constexpr size_t kMaxSkyBodies = 2;

// The visible disc of the sun.
struct SunDiscDef {
  float radius_deg = 0.9f;
  float intensity = 3.5f;

  bool operator==(const SunDiscDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<SunDiscDef>);

// The star field: a pattern picked by `seed`, with a band of denser stars about `band_axis`.
struct StarsDef {
  uint32_t seed = 0;
  float density = 0.07f;
  float brightness = 0.5f;
  float bright_share = 0.04f;
  float band = 0.5f;
  std::array<float, 3> band_axis{0.3f, 1.0f, 0.2f};

  bool operator==(const StarsDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<StarsDef>);

// Cloud bands across a body.
struct BodyCloudsDef {
  float bands = 9.0f;
  float contrast = 0.45f;
  std::array<float, 3> colour{};  // required
  uint32_t seed = 0;

  bool operator==(const BodyCloudsDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<BodyCloudsDef>);

// A patch of lights on a body's night side.
struct BodyLightsDef {
  std::array<float, 3> direction{};  // required
  float size_deg = 0.4f;
  std::array<float, 3> colour{};  // required

  bool operator==(const BodyLightsDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<BodyLightsDef>);

// A planet-like body hanging in the sky.
struct SkyBodyDef {
  std::array<float, 3> direction{};  // required
  float radius_deg = 0.0f;           // required
  std::optional<std::array<float, 3>> light_dir;
  std::array<float, 3> day{};  // required
  std::array<float, 3> night{0.004f, 0.005f, 0.008f};
  std::array<float, 3> dusk{0.9f, 0.45f, 0.2f};
  std::array<float, 3> haze{};  // required
  float haze_width = 0.04f;
  std::array<float, 3> axis{0.0f, 1.0f, 0.0f};
  std::optional<BodyCloudsDef> clouds;
  std::optional<BodyLightsDef> lights;

  bool operator==(const SkyBodyDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<SkyBodyDef>);

struct SkyDef {
  std::array<float, 3> nebula_up{0.2f, 0.24f, 0.42f};
  std::array<float, 3> nebula_down{0.07f, 0.05f, 0.05f};
  std::array<float, 3> sun_glow{0.55f, 0.42f, 0.3f};
  std::array<float, 3> sun_colour{1.0f, 0.93f, 0.8f};
  float sun_intensity = 3.2f;
  std::optional<std::array<float, 3>> sun_dir;
  // The skybox image set, a folder name that the asset layer turns into a path ("black" needs no
  // images). A sky without one gets the client's default sky.
  std::optional<std::string> skybox;
  std::optional<SunDiscDef> sun_disc;
  // A missing `stars` key is the default field; only an explicit null turns the stars off, so a
  // sky without stars is written with `stars` null.
  std::optional<StarsDef> stars = StarsDef{};
  std::vector<SkyBodyDef> bodies;

  bool operator==(const SkyDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<SkyDef>);

// The sky's rules, first failure only ("map: sky...."). Changes nothing.
MapCheck validate_sky(const SkyDef& sky);
// One body's rules; `index` is its place in `bodies`.
MapCheck validate_sky_body(const SkyBodyDef& body, size_t index);

}  // namespace hv::sim

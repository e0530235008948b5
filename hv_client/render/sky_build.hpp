// A map's sky as the renderer applies it (`MapSky`): what the skybox draws (the cube pictures, the
// sun disc, the stars, the bodies) and the sky's light for the physically based models: six
// pre-filtered cube levels for glossy reflections, from a mirror-sharp 128-texel level to a fully
// rough 4-texel one, and nine spherical-harmonic coefficients of the irradiance for diffuse light.
//
// The light comes from the cube pictures made linear, or, without usable pictures, from a
// gradient of the sky block's three colours about the sun. Each level's six faces are computed on
// six scoped worker threads that the calling thread waits for; levels follow one another.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/mesh/skybox.hpp"
#include "hv_sim/maps/sky.hpp"

namespace hv::client {

inline constexpr uint32_t kSkyLevelCount = 6;
inline constexpr uint32_t kSkyLevelEdge = 128;       // level i has 128 >> i texels a side
inline constexpr uint32_t kSkyGgxSamples = 24;       // directions a rough level averages
inline constexpr uint32_t kSkyIrradianceEdge = 32;   // texels a face the irradiance sums over
inline constexpr uint32_t kSkySourceMaxEdge = 255;   // the largest picture level the light reads
inline constexpr uint32_t kSkyBoxTarget = 128;       // RGBA8 pictures are box-filtered toward this

using SkyRgb = std::array<float, 3>;

// The gradient's inputs, in this order: nebula up, nebula down, sun glow, the direction toward the
// sun, the sun's light (colour times intensity).
struct SkyLightParams {
  SkyRgb nebula_up{};
  SkyRgb nebula_down{};
  SkyRgb sun_glow{};
  SkyRgb sun_direction{};
  SkyRgb sun_light{};

  bool operator==(const SkyLightParams&) const = default;
};

// Six faces (+X, -X, +Y, -Y, +Z, -Z) of edge x edge linear texels, row-major.
struct LinearSkyFaces {
  uint32_t edge = 0;
  std::array<std::vector<SkyRgb>, 6> faces;
};

// One face of one pre-filtered level: edge x edge texels of four half floats (r, g, b, 1).
using SkyFaceTexels = std::vector<uint16_t>;
using SkyLevel = std::array<SkyFaceTexels, 6>;

struct MapSky {
  std::array<SkyLevel, kSkyLevelCount> levels;  // level i: edge 128 >> i, roughness i / 5
  std::vector<sim::SkyBodyDef> bodies;
  std::optional<SkyboxImages> images;
  std::optional<sim::SunDiscDef> sun_disc;
  std::optional<sim::StarsDef> stars;
  SkyLightParams light;
  std::array<float, 27> irradiance{};  // nine coefficients' r, g, b, already divided by pi
};

// GPU bytes of a map sky's lighting cube: six faces of 128 down to 4 texels, eight bytes a texel.
uint64_t sky_level_bytes(const MapSky& sky);

// Frees the bytes of the sky's cube pictures once the renderer holds the cube; the face size and
// format stay, so the sky still counts as pictured. The client uploads each map's sky once (its
// graphics are brought up once, and a map change loads the sky afresh), so the copy would only sit
// in memory: 8 MiB for a sky pack of 1024 texels a face. Applying the sky again draws no cube.
void release_sky_pictures(MapSky& sky);

// The sky block's light; `backdrop_sun` is asked only when the sky gives no `sun_dir`.
SkyLightParams sky_light_params(const sim::SkyDef& def, const std::function<std::array<float, 3>()>& backdrop_sun);

MapSky build_map_sky(const sim::SkyDef& def, SkyboxImages images);
MapSky build_map_sky_without_cube(const sim::SkyDef& def);

// The picture level the light reads, made linear: the first level of at most 255 texels (else the
// last), BC7 blocks decoded as they stand, RGBA8 box-filtered toward 128 texels.
std::expected<LinearSkyFaces, std::string> sky_faces_to_linear(const SkyboxImages& images);

struct SkyLighting {
  std::array<SkyLevel, kSkyLevelCount> levels;
  std::array<float, 27> irradiance{};
};
SkyLighting build_sky_lighting(const SkyLightParams& params, const LinearSkyFaces* faces);

// Where the light is read: the linear faces when there are any, else the gradient.
struct SkySource {
  const SkyLightParams* params = nullptr;
  const LinearSkyFaces* faces = nullptr;
  SkyRgb operator()(const SkyRgb& dir) const;
};

SkyFaceTexels prefilter_sky_face(const SkySource& source, uint32_t face, uint32_t edge, uint32_t level,
                                 float roughness);
SkyRgb ggx_prefilter_direction(const SkyRgb& n, float roughness, uint32_t index);
SkyRgb sample_sky_faces(const LinearSkyFaces& faces, const SkyRgb& dir);
SkyRgb sample_sky_gradient(const SkyLightParams& params, const SkyRgb& dir);
std::array<float, 27> sky_irradiance(const SkySource& source);

// The unit direction of texel coordinates (s, t) in -1..1 on `face`.
SkyRgb sky_face_direction(uint32_t face, float s, float t);
// One 8-bit sRGB value in linear light.
float sky_srgb_to_linear(uint8_t c);
uint16_t sky_half_from_float(float f);
float sky_float_from_half(uint16_t h);

// Runs `face_job` for faces 0 to 5, one scoped thread each, and collects the faces in face order.
// A job that throws stops the program with "sky face thread" and the job's failure.
std::array<SkyFaceTexels, 6> run_sky_face_workers(const std::function<SkyFaceTexels(uint32_t face)>& face_job);

}  // namespace hv::client

/*
 * Builds a map's sky lighting on the CPU from its `SkyDef` and, when it has one, its skybox
 * pictures. The pictures are decoded (BC7) or box-averaged (RGBA8) into linear float faces, or the
 * lighting falls back to a gradient made from the def's nebula colours and sun glow; `SkySource`
 * hides which of the two is sampled. `build_sky_lighting` prefilters each level of a specular cube
 * with GGX samples, one thread per face, stores the texels as half floats, and projects the sky
 * onto nine spherical harmonics for diffuse light. `build_map_sky` runs these steps in order
 * (light parameters, linear faces, lighting) and packs the result with the def's bodies, stars and
 * sun disc into a `MapSky`.
 */
#include "hv_client/render/sky_build.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "hv_client/mesh/pack_texture.hpp"
#include "hv_client/mesh/procedural.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_json/fatal.hpp"

namespace hv::client {
namespace {

constexpr float kSkyPi = 3.14159265358979f;

float sky_dot(const SkyRgb& a, const SkyRgb& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

// A zero, NaN or infinite length gives (0, 0, 0) instead of NaN components; (3, 0, 4) gives (0.6,
// 0, 0.8).
SkyRgb sky_normalise(const SkyRgb& v) {
  const float len = std::sqrt(sky_dot(v, v));
  if (!(len > 0.0f) || !std::isfinite(len)) return {0.0f, 0.0f, 0.0f};
  return {v[0] / len, v[1] / len, v[2] / len};
}

SkyRgb sky_cross(const SkyRgb& a, const SkyRgb& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Mirrors all 32 bits, so 1 becomes 0x80000000; `ggx_prefilter_direction` uses it as the radical
// inverse of a sample index.
uint32_t sky_reverse_bits(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) {
    r = (r << 1) | (v & 1u);
    v >>= 1;
  }
  return r;
}

// One worker of a level: the thread and where it leaves its face or the text of its failure.
struct SkyFaceWorker {
  std::thread thread;
  // Set only after the job returned, so a worker that threw leaves it false and its text in
  // `failure`.
  bool ran = false;
  SkyFaceTexels face;
  std::string failure;
};

// Joins the workers in the order they were started and takes their faces in that order. Their
// inputs are exact by construction, so a failure is a fault of ours: it stops the program.
std::array<SkyFaceTexels, 6> join_sky_face_workers(std::array<SkyFaceWorker, 6>& workers) {
  // Every thread is joined before any failure is looked at, so none still writes into `workers`
  // when `fatal` runs or the array goes away; a face computed inline has no joinable thread.
  for (SkyFaceWorker& w : workers) {
    if (w.thread.joinable()) w.thread.join();
  }
  std::array<SkyFaceTexels, 6> out;
  for (size_t f = 0; f < workers.size(); ++f) {
    if (!workers[f].ran) fatal(fmt::format("sky face thread: {}", workers[f].failure));
    out[f] = std::move(workers[f].face);
  }
  return out;
}

// Every exception is caught here because one escaping a thread's function would end the program
// without the failure's text.
void run_one_sky_face(SkyFaceWorker& w, const std::function<SkyFaceTexels(uint32_t)>& job, uint32_t face) {
  try {
    w.face = job(face);
    w.ran = true;
  } catch (const std::exception& e) {
    w.failure = e.what();
  } catch (...) {
    w.failure = "an unknown failure";
  }
}

}  // namespace

// Each face holds edge × edge × 4 halves, so a face of edge 64 counts 64 × 64 × 4 × 2 = 32768
// bytes.
uint64_t sky_level_bytes(const MapSky& sky) {
  uint64_t bytes = 0;
  for (const SkyLevel& level : sky.levels) {
    for (const SkyFaceTexels& face : level) bytes += face.size() * sizeof(uint16_t);
  }
  return bytes;
}

void release_sky_pictures(MapSky& sky) {
  // Swapping with an empty vector frees the pictures' storage, which `clear` would keep; the
  // lighting levels and the other image fields are left as they are.
  if (sky.images) std::vector<std::vector<uint8_t>>().swap(sky.images->levels);
}

float sky_srgb_to_linear(uint8_t c) {
  // The table is filled once, on the first call, with the sRGB decoding curve; 0 maps to 0 and 255
  // to 1.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      const float v = static_cast<float>(i) / 255.0f;
      t[i] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    }
    return t;
  }();
  return table[c];
}

// Converts to an IEEE half with round to nearest, ties to even. NaN stays NaN (with the quiet bit
// 0x200 set) and infinity stays infinity, both keeping the sign.
uint16_t sky_half_from_float(float f) {
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t exp = (bits >> 23) & 0xFFu;
  uint32_t mant = bits & 0x7FFFFFu;
  if (exp == 0xFF) return static_cast<uint16_t>(sign | 0x7C00u | (mant != 0 ? 0x200u : 0u));
  // Moves the exponent bias from 127 to 15: 1.0f has exponent 127, so e is 15 and the result is
  // 0x3C00.
  const int32_t e = static_cast<int32_t>(exp) - 127 + 15;
  // Anything at or above 2^16 overflows to infinity.
  if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
  // A half subnormal is mant × 2^-24, so the implicit bit is restored and the mantissa shifted by
  // 14 - e; 2^-15 (e = 0) gives 0x800000 >> 14 = 0x200. Below e = -10 even rounding cannot reach
  // the smallest subnormal, so a signed zero results.
  if (e <= 0) {
    if (e < -10) return sign;
    mant |= 0x800000u;
    const uint32_t shift = static_cast<uint32_t>(14 - e);
    uint32_t half = mant >> shift;
    const uint32_t rest = mant & ((1u << shift) - 1u);
    const uint32_t halfway = 1u << (shift - 1u);
    if (rest > halfway || (rest == halfway && (half & 1u) != 0)) ++half;
    return static_cast<uint16_t>(sign | half);
  }
  uint32_t half = (static_cast<uint32_t>(e) << 10) | (mant >> 13);
  const uint32_t rest = mant & 0x1FFFu;
  // Round to nearest, ties to even; a carry into the exponent is what rounding up means there.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) ++half;
  return static_cast<uint16_t>(sign | half);
}

float sky_float_from_half(uint16_t h) {
  const uint32_t sign = (h & 0x8000u) << 16;
  const uint32_t exp = (h >> 10) & 0x1Fu;
  const uint32_t mant = h & 0x3FFu;
  // Zero and subnormals are mant × 2^-24; the sign is applied by negation, so a negative zero
  // stays negative.
  if (exp == 0) {
    const float v = std::ldexp(static_cast<float>(mant), -24);
    return sign != 0 ? -v : v;
  }
  if (exp == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mant << 13));
  // Adds 112 (127 - 15) to move the exponent back to the float bias.
  return std::bit_cast<float>(sign | ((exp + 112u) << 23) | (mant << 13));
}

// Faces run +X, -X, +Y, -Y, +Z, -Z, with s across and t down a face, both in [-1, 1];
// `sample_sky_faces` inverts this exactly, e.g. face 0 gives (1, -t, -s) and maps back to a = s, b
// = t.
SkyRgb sky_face_direction(uint32_t face, float s, float t) {
  SkyRgb d{};
  switch (face) {
    case 0: d = {1.0f, -t, -s}; break;
    case 1: d = {-1.0f, -t, s}; break;
    case 2: d = {s, 1.0f, t}; break;
    case 3: d = {s, -1.0f, -t}; break;
    case 4: d = {s, -t, 1.0f}; break;
    default: d = {-s, -t, -1.0f}; break;
  }
  return sky_normalise(d);
}

// `backdrop_sun` is called only when the map gives no sun direction. The sun's light is its colour
// times its intensity: (1, 0.5, 0.25) at 4 gives (4, 2, 1).
SkyLightParams sky_light_params(const sim::SkyDef& def, const std::function<std::array<float, 3>()>& backdrop_sun) {
  SkyLightParams p;
  p.nebula_up = def.nebula_up;
  p.nebula_down = def.nebula_down;
  p.sun_glow = def.sun_glow;
  // The map's own direction is made unit length; the backdrop's is used as it is stored.
  p.sun_direction = def.sun_dir ? sky_normalise(*def.sun_dir) : backdrop_sun();
  for (size_t c = 0; c < 3; ++c) p.sun_light[c] = def.sun_colour[c] * def.sun_intensity;
  return p;
}

std::expected<LinearSkyFaces, std::string> sky_faces_to_linear(const SkyboxImages& images) {
  if (images.levels.empty() || images.face_size == 0) return std::unexpected("the sky faces are shorter than their size says");
  // Picks the first mip level whose edge is at most `kSkySourceMaxEdge`, else the last level; the
  // shift is capped at 31 because shifting a 32-bit value by 32 or more is undefined.
  size_t k = images.levels.size() - 1;
  for (size_t i = 0; i < images.levels.size(); ++i) {
    if ((images.face_size >> std::min<size_t>(i, 31)) <= kSkySourceMaxEdge) {
      k = i;
      break;
    }
  }
  const uint32_t g = std::max(images.face_size >> std::min<size_t>(k, 31), 1u);
  const std::vector<uint8_t>& level = images.levels[k];
  const uint32_t blocks = (g + 3) / 4;
  const uint64_t face_bytes = images.block_compressed ? uint64_t{blocks} * blocks * 16 : uint64_t{g} * g * 4;
  // All six faces of a level lie one after another in one buffer, hence the check against six
  // faces' bytes.
  if (level.size() < face_bytes * 6) return std::unexpected("the sky faces are shorter than their size says");

  LinearSkyFaces out;
  // BC7 stores 4×4 blocks of 16 bytes, so an edge that is not a multiple of 4 is decoded at the
  // padded width and cropped: g = 6 gives 2 × 2 blocks, `wide` 8 and 64 bytes a face. This path
  // keeps the edge g and does no averaging.
  if (images.block_compressed) {
    out.edge = g;
    const uint32_t wide = blocks * 4;
    std::vector<uint8_t> rgba(size_t{wide} * wide * 4);
    BlockTexels texels{};
    for (uint32_t f = 0; f < 6; ++f) {
      const uint8_t* face = level.data() + face_bytes * f;
      for (uint32_t by = 0; by < blocks; ++by) {
        for (uint32_t bx = 0; bx < blocks; ++bx) {
          decode_bc7_block(face + (size_t{by} * blocks + bx) * 16, texels);
          for (uint32_t row = 0; row < 4; ++row) {
            // Each decoded block row is 16 bytes, four RGBA texels, copied to its place in the
            // padded face.
            std::memcpy(&rgba[((size_t{by} * 4 + row) * wide + size_t{bx} * 4) * 4], &texels[row * 16], 16);
          }
        }
      }
      std::vector<SkyRgb>& dst = out.faces[f];
      dst.resize(size_t{g} * g);
      for (uint32_t y = 0; y < g; ++y) {
        for (uint32_t x = 0; x < g; ++x) {
          const uint8_t* p = &rgba[(size_t{y} * wide + x) * 4];
          dst[size_t{y} * g + x] = {sky_srgb_to_linear(p[0]), sky_srgb_to_linear(p[1]), sky_srgb_to_linear(p[2])};
        }
      }
    }
    return out;
  }
  // RGBA8 faces are box-averaged n × n so the edge comes near `kSkyBoxTarget`; e = g / n
  // truncates, so when g is not a multiple of n the last columns and rows are dropped. Alpha is
  // ignored.
  const uint32_t n = g < kSkyBoxTarget ? 1 : g / kSkyBoxTarget;
  const uint32_t e = g / n;
  out.edge = e;
  const float inv = 1.0f / static_cast<float>(n * n);
  for (uint32_t f = 0; f < 6; ++f) {
    const uint8_t* face = level.data() + face_bytes * f;
    std::vector<SkyRgb>& dst = out.faces[f];
    dst.resize(size_t{e} * e);
    for (uint32_t r = 0; r < e; ++r) {
      for (uint32_t c = 0; c < e; ++c) {
        SkyRgb sum{};
        for (uint32_t y = r * n; y < r * n + n; ++y) {
          for (uint32_t x = c * n; x < c * n + n; ++x) {
            const uint8_t* p = face + (size_t{y} * g + x) * 4;
            for (size_t ch = 0; ch < 3; ++ch) sum[ch] += sky_srgb_to_linear(p[ch]);
          }
        }
        dst[size_t{r} * e + c] = {sum[0] * inv, sum[1] * inv, sum[2] * inv};
      }
    }
  }
  return out;
}

// The major axis picks the face (ties go to x, then y) and the other two components divided by it
// give face coordinates a, b in [-1, 1].
SkyRgb sample_sky_faces(const LinearSkyFaces& faces, const SkyRgb& d) {
  const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
  uint32_t face = 0;
  float a = 0.0f, b = 0.0f;
  if (ax >= ay && ax >= az) {
    face = d[0] > 0.0f ? 0 : 1;
    a = (d[0] > 0.0f ? -d[2] : d[2]) / ax;
    b = -d[1] / ax;
  } else if (ay >= az) {
    face = d[1] > 0.0f ? 2 : 3;
    a = d[0] / ay;
    b = (d[1] > 0.0f ? d[2] : -d[2]) / ay;
  } else {
    face = d[2] > 0.0f ? 4 : 5;
    a = (d[2] > 0.0f ? d[0] : -d[0]) / az;
    b = -d[1] / az;
  }
  const uint32_t edge = faces.edge;
  const float last = static_cast<float>(edge - 1);
  const float fe = static_cast<float>(edge);
  // NaN coordinates (a zero direction) land on the first texel rather than outside the face.
  const float u = std::clamp(std::isnan(a) ? 0.0f : fe * (a * 0.5f + 0.5f) - 0.5f, 0.0f, last);
  const float v = std::clamp(std::isnan(b) ? 0.0f : fe * (b * 0.5f + 0.5f) - 0.5f, 0.0f, last);
  const uint32_t c0 = static_cast<uint32_t>(u), r0 = static_cast<uint32_t>(v);
  const uint32_t c1 = std::min(c0 + 1, edge - 1), r1 = std::min(r0 + 1, edge - 1);
  const float fu = u - static_cast<float>(c0), fv = v - static_cast<float>(r0);
  const std::vector<SkyRgb>& tex = faces.faces[face];
  const auto at = [&](uint32_t r, uint32_t c) -> const SkyRgb& { return tex[size_t{r} * edge + c]; };
  SkyRgb out{};
  for (size_t ch = 0; ch < 3; ++ch) {
    const float top = (1.0f - fu) * at(r0, c0)[ch] + fu * at(r0, c1)[ch];
    const float bottom = (1.0f - fu) * at(r1, c0)[ch] + fu * at(r1, c1)[ch];
    out[ch] = (1.0f - fv) * top + fv * bottom;
  }
  return out;
}

SkyRgb sample_sky_gradient(const SkyLightParams& p, const SkyRgb& d) {
  // The up direction's height h goes from [-1, 1] to [0, 1] and through smoothstep, so a level
  // direction mixes up and down colours half and half. Facing the sun adds 0.6 × `sun_glow`,
  // falling as the cosine to the sixth power.
  const float h = d[1] * 0.5f + 0.5f;
  const float g = h * h * (3.0f - 2.0f * h);
  const float s = std::pow(std::max(sky_dot(d, p.sun_direction), 0.0f), 6.0f);
  SkyRgb out{};
  for (size_t c = 0; c < 3; ++c) {
    out[c] = (p.nebula_up[c] * g + p.nebula_down[c] * (1.0f - g)) + p.sun_glow[c] * s * 0.6f;
  }
  return out;
}

SkyRgb SkySource::operator()(const SkyRgb& dir) const {
  // Faces take precedence; `params` must not be null when `faces` is.
  return faces ? sample_sky_faces(*faces, dir) : sample_sky_gradient(*params, dir);
}

// Sample `index` is a Hammersley point: its radical inverse sets the azimuth and (index + 0.5) /
// samples feeds the GGX inverse CDF for the half vector's polar angle. At roughness 0 the cosine
// is 1, so h = n and the direction is n itself. The helper axis switches near ±z so the cross
// product never collapses.
SkyRgb ggx_prefilter_direction(const SkyRgb& n, float roughness, uint32_t index) {
  const float radical = static_cast<float>(sky_reverse_bits(index)) * 2.3283064e-10f;  // 2^-32
  const float phi = 2.0f * kSkyPi * radical;
  const float xi = (static_cast<float>(index) + 0.5f) / static_cast<float>(kSkyGgxSamples);
  const float alpha = roughness * roughness;
  const float cos_theta = std::sqrt((1.0f - xi) / ((alpha * alpha - 1.0f) * xi + 1.0f));
  const float sin_theta = std::sqrt(std::max(1.0f - cos_theta * cos_theta, 0.0f));
  const SkyRgb up = std::fabs(n[2]) < 0.999f ? SkyRgb{0.0f, 0.0f, 1.0f} : SkyRgb{1.0f, 0.0f, 0.0f};
  const SkyRgb t = sky_normalise(sky_cross(up, n));
  const SkyRgb b = sky_cross(n, t);
  const float cp = std::cos(phi), sp = std::sin(phi);
  SkyRgb h{};
  for (size_t c = 0; c < 3; ++c) h[c] = (t[c] * sin_theta * cp + b[c] * sin_theta * sp) + n[c] * cos_theta;
  const float k = 2.0f * sky_dot(n, h);
  // Reflects n about h, taking the view direction to be the normal.
  return sky_normalise({k * h[0] - n[0], k * h[1] - n[1], k * h[2] - n[2]});
}

// Each texel looks through its centre; level 0 samples the sky once, the others average
// `kSkyGgxSamples` equally weighted GGX directions. Texels are RGBA halves with alpha 1, edge ×
// edge × 4 in all.
SkyFaceTexels prefilter_sky_face(const SkySource& source, uint32_t face, uint32_t edge, uint32_t level,
                                 float roughness) {
  SkyFaceTexels out;
  out.reserve(size_t{edge} * edge * 4);
  const float fe = static_cast<float>(edge);
  const uint16_t one = sky_half_from_float(1.0f);
  for (uint32_t j = 0; j < edge; ++j) {
    const float t = (static_cast<float>(j) + 0.5f) / fe * 2.0f - 1.0f;
    for (uint32_t i = 0; i < edge; ++i) {
      const float s = (static_cast<float>(i) + 0.5f) / fe * 2.0f - 1.0f;
      const SkyRgb n = sky_face_direction(face, s, t);
      SkyRgb colour{};
      if (level == 0) {
        colour = source(n);
      } else {
        for (uint32_t k = 0; k < kSkyGgxSamples; ++k) {
          const SkyRgb c = source(ggx_prefilter_direction(n, roughness, k));
          for (size_t ch = 0; ch < 3; ++ch) colour[ch] += c[ch];
        }
        for (float& ch : colour) ch /= static_cast<float>(kSkyGgxSamples);
      }
      for (const float ch : colour) out.push_back(sky_half_from_float(ch));
      out.push_back(one);
    }
  }
  return out;
}

// Projects the sky onto the nine real spherical harmonics of bands 0 to 2, coefficient-major
// (out[k × 3 + channel]), summing in double so many small terms keep their precision.
std::array<float, 27> sky_irradiance(const SkySource& source) {
  std::array<double, 27> sum{};
  constexpr float kEdge = static_cast<float>(kSkyIrradianceEdge);
  for (uint32_t f = 0; f < 6; ++f) {
    for (uint32_t v = 0; v < kSkyIrradianceEdge; ++v) {
      const float t = (static_cast<float>(v) + 0.5f) / kEdge * 2.0f - 1.0f;
      for (uint32_t u = 0; u < kSkyIrradianceEdge; ++u) {
        const float s = (static_cast<float>(u) + 0.5f) / kEdge * 2.0f - 1.0f;
        const SkyRgb d = sky_face_direction(f, s, t);
        const SkyRgb c = source(d);
        // The weight follows the solid angle a cube texel covers, falling as (1 + s² + t²)^-1.5
        // toward a face's corners.
        const float w = (1.0f / 256.0f) / std::pow(1.0f + s * s + t * t, 1.5f);
        const float x = d[0], y = d[1], z = d[2];
        const std::array<float, 9> basis = {0.282095f,
                                            0.488603f * y,
                                            0.488603f * z,
                                            0.488603f * x,
                                            1.092548f * x * y,
                                            1.092548f * y * z,
                                            0.315392f * (3.0f * z * z - 1.0f),
                                            1.092548f * x * z,
                                            0.546274f * (x * x - y * y)};
        for (size_t k = 0; k < 9; ++k) {
          for (size_t ch = 0; ch < 3; ++ch) sum[k * 3 + ch] += static_cast<double>(c[ch] * w * basis[k]);
        }
      }
    }
  }
  // Bands 0, 1 and 2 are scaled by 1, 2/3 and 1/4, the clamped-cosine convolution factors π, 2π/3
  // and π/4 divided by π.
  constexpr std::array<float, 9> kScale = {1.0f, 0.6666667f, 0.6666667f, 0.6666667f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
  std::array<float, 27> out{};
  for (size_t i = 0; i < 27; ++i) out[i] = static_cast<float>(sum[i]) * kScale[i / 3];
  return out;
}

std::array<SkyFaceTexels, 6> run_sky_face_workers(const std::function<SkyFaceTexels(uint32_t face)>& face_job) {
  std::array<SkyFaceWorker, 6> workers;
  for (uint32_t f = 0; f < 6; ++f) {
    SkyFaceWorker& w = workers[f];
    try {
      // The lambda holds `w` and `face_job` by reference, which is sound only because every thread
      // is joined before this function returns.
      w.thread = std::thread([&w, &face_job, f] { run_one_sky_face(w, face_job, f); });
    } catch (const std::system_error&) {
      // No thread to be had: the face is computed here, as a worker would.
      run_one_sky_face(w, face_job, f);
    }
  }
  return join_sky_face_workers(workers);
}

// Levels run one after another, the six faces of each in parallel. Level i has edge
// `kSkyLevelEdge` >> i and roughness i / 5, so level 0 is a mirror and level 2 has roughness 0.4.
SkyLighting build_sky_lighting(const SkyLightParams& params, const LinearSkyFaces* faces) {
  const SkySource source{&params, faces};
  SkyLighting out;
  for (uint32_t i = 0; i < kSkyLevelCount; ++i) {
    const uint32_t edge = kSkyLevelEdge >> i;
    const float roughness = static_cast<float>(i) / 5.0f;
    out.levels[i] = run_sky_face_workers(
        [&](uint32_t face) { return prefilter_sky_face(source, face, edge, i, roughness); });
  }
  out.irradiance = sky_irradiance(source);
  return out;
}

namespace {

std::array<float, 3> sky_backdrop_sun() {
  const Vec3f sun = backdrop_sun_direction();
  return {sun[0], sun[1], sun[2]};
}

MapSky assemble_map_sky(const sim::SkyDef& def, const SkyLightParams& light, SkyLighting lighting,
                        std::optional<SkyboxImages> images) {
  MapSky sky;
  // `lighting` is taken by value so its levels can be moved, not copied.
  sky.levels = std::move(lighting.levels);
  sky.irradiance = lighting.irradiance;
  sky.bodies = def.bodies;
  sky.images = std::move(images);
  sky.sun_disc = def.sun_disc;
  sky.stars = def.stars;
  sky.light = light;
  return sky;
}

}  // namespace

MapSky build_map_sky(const sim::SkyDef& def, SkyboxImages images) {
  const SkyLightParams light = sky_light_params(def, sky_backdrop_sun);
  auto faces = sky_faces_to_linear(images);
  // Pictures that cannot be read still go into the `MapSky` for the skybox cube; only the lighting
  // falls back to the gradient.
  if (!faces) log_line(fmt::format("sky: {}; lighting from the sky block instead", faces.error()));
  SkyLighting lighting = build_sky_lighting(light, faces ? &*faces : nullptr);
  return assemble_map_sky(def, light, std::move(lighting), std::move(images));
}

MapSky build_map_sky_without_cube(const sim::SkyDef& def) {
  const SkyLightParams light = sky_light_params(def, sky_backdrop_sun);
  return assemble_map_sky(def, light, build_sky_lighting(light, nullptr), std::nullopt);
}

}  // namespace hv::client

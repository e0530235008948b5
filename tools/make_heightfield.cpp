// Writes the heightfield of the "gorge" terrain map: an S-shaped canyon running the length of a
// 10 km square of broken mesas, with a flat floor where the two teams' pads lie at each end.
//
//   make_heightfield <output.hvhf>
//
// The ground is our own procedural noise over a fixed seed, so the same program writes the same
// bytes every time. The grid, cell size and height range must agree with data/maps/gorge.json:
// 257 x 257 samples 40 m apart from (-5120, -5120), heights from -1900 m over 1800 m.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr uint32_t kColumns = 257;
constexpr uint32_t kRows = 257;
constexpr double kCellM = 40.0;
constexpr double kOriginX = -5120.0;
constexpr double kOriginZ = -5120.0;
constexpr uint64_t kSeed = 0x6a09e667f3bcc909ull;

// The canyon: its centre line swings 600 m to either side over 8 km, so it runs straight through
// x = 0 at both team pads (z = -4000 and 4000) and at the middle of the map.
constexpr double kSwingM = 600.0;
constexpr double kSwingPeriodM = 8000.0;
constexpr double kFloorHalfWidthM = 350.0;  // flat floor either side of the centre line
constexpr double kRimHalfWidthM = 900.0;    // where the walls reach the mesa tops

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// A value in [0, 1) fixed for one lattice point.
double lattice(int64_t ix, int64_t iz, uint64_t seed) {
  const uint64_t h = mix(seed ^ mix(static_cast<uint64_t>(ix) * 0x9e3779b97f4a7c15ull ^ static_cast<uint64_t>(iz)));
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

double smoothstep(double edge0, double edge1, double x) {
  return smooth(std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0));
}

// Value noise in [0, 1) with one lattice point every `wavelength` metres.
double value_noise(double x, double z, double wavelength, uint64_t seed) {
  const double u = x / wavelength, v = z / wavelength;
  const double fu = std::floor(u), fv = std::floor(v);
  const auto ix = static_cast<int64_t>(fu), iz = static_cast<int64_t>(fv);
  const double tu = smooth(u - fu), tv = smooth(v - fv);
  const double a = lattice(ix, iz, seed), b = lattice(ix + 1, iz, seed);
  const double c = lattice(ix, iz + 1, seed), d = lattice(ix + 1, iz + 1, seed);
  const double top = a + tu * (b - a), bottom = c + tu * (d - c);
  return top + tv * (bottom - top);
}

// Five octaves from 2 km down to 125 m, in [0, 1).
double fractal(double x, double z, uint64_t seed) {
  double sum = 0.0, amplitude = 1.0, total = 0.0, wavelength = 2000.0;
  for (int octave = 0; octave < 5; ++octave) {
    sum += amplitude * value_noise(x, z, wavelength, mix(seed + static_cast<uint64_t>(octave)));
    total += amplitude;
    amplitude *= 0.5;
    wavelength *= 0.5;
  }
  return sum / total;
}

// The ground at (x, z) as a share of the height range, 0 .. 1.
double ground(double x, double z) {
  // Mesas: the fractal pushed towards flat tops by a soft terrace.
  const double n = fractal(x, z, kSeed);
  const double step = std::floor(n * 4.0);
  const double terraced = (step + smoothstep(0.3, 0.7, n * 4.0 - step)) / 4.0;
  const double mesa = 0.5 + 0.45 * terraced;

  const double centre = kSwingM * std::sin(2.0 * std::numbers::pi * z / kSwingPeriodM);
  const double floor = 0.05 + 0.015 * fractal(x, z, kSeed ^ 0xf100ull);
  const double wall = smoothstep(kFloorHalfWidthM, kRimHalfWidthM, std::fabs(x - centre));
  return floor + wall * (mesa - floor);
}

void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: make_heightfield <output.hvhf>\n");
    return 1;
  }
  const std::filesystem::path out_path = argv[1];

  std::string bytes = "HVHF";
  put16(bytes, 1);  // version
  put16(bytes, 0);  // flags: no splat, the game derives slope and curvature itself
  put32(bytes, kColumns);
  put32(bytes, kRows);
  bytes.append(16, '\0');
  uint16_t lowest = 65535, highest = 0;
  for (uint32_t r = 0; r < kRows; ++r) {
    for (uint32_t c = 0; c < kColumns; ++c) {
      const double x = kOriginX + c * kCellM, z = kOriginZ + r * kCellM;
      const double share = std::clamp(ground(x, z), 0.0, 1.0);
      const auto sample = static_cast<uint16_t>(std::lround(share * 65535.0));
      lowest = std::min(lowest, sample);
      highest = std::max(highest, sample);
      put16(bytes, sample);
    }
  }

  // Written beside the target and renamed over it, so a failed run never leaves half a file.
  const std::filesystem::path tmp = out_path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      fmt::print(stderr, "make_heightfield: cannot write {}\n", tmp.string());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, out_path, ec);
  if (ec) {
    fmt::print(stderr, "make_heightfield: cannot rename {} to {}: {}\n", tmp.string(), out_path.string(),
               ec.message());
    return 1;
  }
  fmt::print("{}: {} x {} samples, {} bytes, samples {} to {}\n", out_path.string(), kColumns, kRows, bytes.size(),
             lowest, highest);
  return 0;
}

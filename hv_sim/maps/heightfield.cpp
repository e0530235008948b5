#include "hv_sim/maps/heightfield.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

namespace hv::sim {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "HVHF";

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Rounds half away from zero and limits to lo..hi. Not a number gives lo: only a definition that
// never passed the terrain rules (a cell of 0) can produce one. Inline arithmetic rather than
// std::round, which is a library call in the hottest loop of a terrain load: truncating the
// magnitude is its floor and the fraction left is exact, so the result is the same.
int round_limited(double v, int lo, int hi) {
  if (!(v >= lo)) return lo;
  if (v >= hi) return hi;
  const double magnitude = std::fabs(v);
  const int whole = static_cast<int>(magnitude);
  const int rounded = whole + (magnitude - whole >= 0.5 ? 1 : 0);
  return v < 0 ? -rounded : rounded;
}

uint64_t sample_count(const TerrainDef& def) { return uint64_t{def.columns} * def.rows; }

// Surface words of a heightfield without splat bytes: slope and curvature from the four clamped
// neighbours of each sample. Rows of heights in metres are kept padded by one clamped sample at
// either end, so the inner loop over a row has no branches; the rounding into bytes is a second
// pass over the row.
void build_surface_words(Terrain& t) {
  const size_t cols = t.columns, rows = t.rows;
  const double s = t.cell_m;
  // Distance between the two neighbours of each column: 2 cells inside, 1 at an edge. A grid one
  // sample wide has no neighbour on that axis; its difference is 0, and any span keeps it 0.
  std::vector<double> x_span(cols);
  for (size_t c = 0; c < cols; ++c) {
    const size_t left = c > 0 ? c - 1 : 0, right = std::min(c + 1, cols - 1);
    x_span[c] = right != left ? static_cast<double>(right - left) * s : 1.0;
  }
  std::vector<double> up(cols + 2), mid(cols + 2), down(cols + 2);
  auto fill_row = [&](size_t r, std::vector<double>& out) {
    const uint16_t* row = t.heights.data() + r * cols;
    for (size_t c = 0; c < cols; ++c) out[c + 1] = sample_height(t, row[c]);
    out[0] = out[1];
    out[cols + 1] = out[cols];
  };
  fill_row(0, mid);
  up = mid;
  fill_row(std::min<size_t>(1, rows - 1), down);
  std::vector<double> slope(cols), bend(cols);

  for (size_t r = 0; r < rows; ++r) {
    if (r > 0) {
      std::swap(up, mid);
      std::swap(mid, down);
      fill_row(std::min(r + 1, rows - 1), down);
    }
    const size_t r_up = r > 0 ? r - 1 : 0, r_down = std::min(r + 1, rows - 1);
    const double z_span = r_down != r_up ? static_cast<double>(r_down - r_up) * s : 1.0;
    // Column c sits at c + 1 of the padded rows.
    for (size_t c = 0; c < cols; ++c) {
      const double left = mid[c], centre = mid[c + 1], right = mid[c + 2];
      const double above = up[c + 1], below = down[c + 1];
      const double gx = (right - left) / x_span[c];
      const double gz = (below - above) / z_span;
      const double g2 = gx * gx + gz * gz;
      slope[c] = 255.0 * std::sqrt(g2 / (g2 + 1.0));
      // The Laplacian per 0.01 m^-1, squashed into -127..127 around 128.
      const double a = (left + right + above + below - 4.0 * centre) / (s * s) / 0.01;
      bend[c] = 127.0 * a / (std::fabs(a) + 1.0);
    }
    uint32_t* words = t.surface.data() + r * cols;
    for (size_t c = 0; c < cols; ++c) {
      const auto slope_byte = static_cast<uint32_t>(round_limited(slope[c], 0, 255));
      const auto curvature_byte = static_cast<uint32_t>(round_limited(bend[c], -127, 127) + 128);
      words[c] = slope_byte | (curvature_byte << 8) | (uint32_t{128} << 16);
    }
  }
}

}  // namespace

uint64_t heightfield_bytes(uint64_t samples, bool splat) {
  const uint64_t per_sample = splat ? 6 : 2;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  if (samples > (kMax - kHeightfieldHeaderBytes) / per_sample) return kMax;
  return kHeightfieldHeaderBytes + per_sample * samples;
}

double sample_height(const Terrain& t, uint16_t sample) {
  return static_cast<double>(sample) / 65535.0 * t.height_scale_m + t.origin[1];
}

namespace {

struct HeightfieldHeader {
  uint32_t columns = 0;
  uint32_t rows = 0;
  bool splat = false;
  size_t samples = 0;  // columns x rows, known to fit the file
};

// The rules of a heightfield file, in their order, given its first bytes (up to the whole header)
// and its whole length; the body is not looked at.
std::expected<HeightfieldHeader, std::string> check_header(std::span<const uint8_t> head, uint64_t length,
                                                           const TerrainDef& def) {
  if (length < kHeightfieldHeaderBytes || head.size() < kHeightfieldHeaderBytes) {
    return fail(fmt::format("heightfield is {} bytes, shorter than its {}-byte header",
                            std::min<uint64_t>(length, head.size()), kHeightfieldHeaderBytes));
  }
  const uint8_t* p = head.data();
  if (std::memcmp(p, kMagic.data(), kMagic.size()) != 0) {
    return fail("not a heightfield: the file must start with \"HVHF\"");
  }
  const uint16_t version = le16(p + 4);
  if (version != kHeightfieldVersion) {
    return fail(fmt::format("heightfield version {} is not one this game reads (1 to {})", version,
                            kHeightfieldVersion));
  }
  const uint16_t flags = le16(p + 6);
  if (flags > kHeightfieldSplatFlag) {
    return fail(fmt::format("heightfield flags {:#06x} set bits this game does not know (only bit 0, splat)", flags));
  }
  for (size_t k = 16; k < kHeightfieldHeaderBytes; ++k) {
    if (p[k] != 0) return fail("heightfield header bytes 16 to 31 are reserved and must be 0");
  }
  HeightfieldHeader h;
  h.columns = le32(p + 8);
  h.rows = le32(p + 12);
  if (h.columns != def.columns || h.rows != def.rows) {
    return fail(fmt::format("heightfield is {} x {} samples but the map's terrain says {} x {}", h.columns, h.rows,
                            def.columns, def.rows));
  }
  h.splat = (flags & kHeightfieldSplatFlag) != 0;
  const uint64_t n = sample_count(def);
  const uint64_t expected = heightfield_bytes(n, h.splat);
  if (length != expected) {
    return fail(fmt::format("heightfield is {} bytes; {} x {} samples{} need exactly {}", length, h.columns, h.rows,
                            h.splat ? " with splat" : "", expected));
  }
  // The length matched, so the sample count is bounded by a file that exists.
  h.samples = static_cast<size_t>(n);
  return h;
}

// A terrain with its lists sized for the header's samples, still to be filled.
Terrain empty_terrain(const HeightfieldHeader& h, const TerrainDef& def) {
  Terrain t;
  t.cell_m = def.cell_m;
  t.origin = def.origin;
  t.height_scale_m = def.height_scale_m;
  t.columns = h.columns;
  t.rows = h.rows;
  t.splat = h.splat;
  t.heights.resize(h.samples);
  t.surface.resize(h.samples);
  return t;
}

// Reads until `size` bytes are in or the file ends; the count read, or the system's error number.
std::expected<size_t, int> read_up_to(int fd, void* into, size_t size) {
  auto* out = static_cast<uint8_t*>(into);
  size_t got = 0;
  while (got < size) {
    const ssize_t r = ::read(fd, out + got, size - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// Samples and splat words were read as the file's little-endian bytes straight into their lists.
void to_native_order(Terrain& t) {
  if constexpr (std::endian::native == std::endian::big) {
    for (uint16_t& h : t.heights) h = std::byteswap(h);
    if (t.splat) {
      for (uint32_t& w : t.surface) w = std::byteswap(w);
    }
  }
}

}  // namespace

std::expected<Terrain, std::string> parse_heightfield(std::span<const uint8_t> bytes, const TerrainDef& def) {
  auto header = check_header(bytes.first(std::min(bytes.size(), kHeightfieldHeaderBytes)), bytes.size(), def);
  if (!header) return std::unexpected(std::move(header.error()));
  Terrain t = empty_terrain(*header, def);
  const size_t count = header->samples;
  const uint8_t* samples = bytes.data() + kHeightfieldHeaderBytes;
  for (size_t i = 0; i < count; ++i) t.heights[i] = le16(samples + 2 * i);
  if (t.splat) {
    const uint8_t* words = samples + 2 * count;
    for (size_t i = 0; i < count; ++i) t.surface[i] = le32(words + 4 * i);
  } else if (count > 0) {
    build_surface_words(t);
  }
  return t;
}

std::expected<Terrain, std::string> load_terrain(const fs::path& path, const TerrainDef& def) {
  // Every failure of the read names the file it was reading.
  const auto file_fail = [&](std::string_view text) { return fail(fmt::format("{}: {}", path.string(), text)); };
  // A pipe or device under the maps folder must not block the loader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return file_fail(system_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return file_fail(system_text(errno));
  if (S_ISDIR(st.st_mode)) return file_fail(system_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return file_fail("not a regular file");

  const uint64_t n = sample_count(def);
  const uint64_t plain = heightfield_bytes(n, false), largest = heightfield_bytes(n, true);
  const auto size = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
  if (size > largest) {
    return file_fail(fmt::format("heightfield is {} bytes; {} x {} samples need exactly {} or {} with splat", size,
                            def.columns, def.rows, plain, largest));
  }

  // The header first, checked with the file's size; then the body straight into the terrain's
  // lists, which the header has sized, and one byte more to see that the file ends there. A file
  // that changed meanwhile is measured by what was read, so no more than one byte past the
  // largest valid file is ever read.
  std::array<uint8_t, kHeightfieldHeaderBytes> head{};
  auto got_head = read_up_to(fd, head.data(), head.size());
  if (!got_head) return file_fail(system_text(got_head.error()));
  const uint64_t length = *got_head < head.size() ? *got_head : size;
  auto header = check_header(std::span<const uint8_t>(head.data(), *got_head), length, def);
  if (!header) return file_fail(header.error());

  Terrain t = empty_terrain(*header, def);
  uint64_t total = *got_head;
  const size_t body_parts = t.splat ? 2 : 1;
  for (size_t part = 0; part < body_parts; ++part) {
    void* into = part == 0 ? static_cast<void*>(t.heights.data()) : static_cast<void*>(t.surface.data());
    const size_t bytes = part == 0 ? t.heights.size() * 2 : t.surface.size() * 4;
    auto got = read_up_to(fd, into, bytes);
    if (!got) return file_fail(system_text(got.error()));
    total += *got;
    if (*got < bytes) break;
  }
  uint8_t past_end = 0;
  auto extra = read_up_to(fd, &past_end, 1);
  if (!extra) return file_fail(system_text(extra.error()));
  total += *extra;
  if (total != length) {
    auto changed = check_header(std::span<const uint8_t>(head.data(), *got_head), total, def);
    return file_fail(changed ? std::string("the file changed while it was read") : changed.error());
  }
  to_native_order(t);
  if (!t.splat && header->samples > 0) build_surface_words(t);
  return t;
}

double terrain_height_at(const Terrain& t, double x, double z) {
  if (t.columns == 0 || t.rows == 0 || t.heights.size() != uint64_t{t.columns} * t.rows) return t.origin[1];
  const double last_c = static_cast<double>(t.columns - 1), last_r = static_cast<double>(t.rows - 1);
  double u = (x - t.origin[0]) / t.cell_m;
  double v = (z - t.origin[2]) / t.cell_m;
  // Written so that not-a-number lands on 0 (every comparison with it is false).
  u = u >= 0.0 ? std::min(u, last_c) : 0.0;
  v = v >= 0.0 ? std::min(v, last_r) : 0.0;

  // The last cell serves points on the far edge, so a one-sample grid reuses its only column.
  const size_t c0 = std::min(static_cast<size_t>(std::floor(u)), t.columns >= 2 ? size_t{t.columns} - 2 : 0);
  const size_t r0 = std::min(static_cast<size_t>(std::floor(v)), t.rows >= 2 ? size_t{t.rows} - 2 : 0);
  const size_t c1 = std::min(c0 + 1, size_t{t.columns} - 1), r1 = std::min(r0 + 1, size_t{t.rows} - 1);
  const double fu = u - static_cast<double>(c0), fv = v - static_cast<double>(r0);
  const auto h = [&](size_t r, size_t c) { return sample_height(t, t.heights[r * t.columns + c]); };

  const double a = h(r0, c0) + fu * (h(r0, c1) - h(r0, c0));
  const double b = h(r1, c0) + fu * (h(r1, c1) - h(r1, c0));
  return a + fv * (b - a);
}

MapCheck check_terrain_clearance(const MapDef& map, const Terrain& terrain) {
  const auto clears = [&](const std::array<double, 3>& p) {
    // A difference that is not a number is not a failure to clear.
    return !(p[1] - terrain_height_at(terrain, p[0], p[2]) < kTerrainClearanceM);
  };
  for (size_t k = 0; k < map.spawn_points.size(); ++k) {
    if (!clears(map.spawn_points[k].position)) {
      return std::unexpected(fmt::format("map: spawn_points[{}] must be at least {} m above the terrain", k,
                                         kTerrainClearanceM));
    }
  }
  for (size_t k = 0; k < map.capitals.size(); ++k) {
    if (!clears(map.capitals[k].position)) {
      return std::unexpected(
          fmt::format("map: capitals[{}] must be at least {} m above the terrain", k, kTerrainClearanceM));
    }
  }
  return {};
}

fs::path heightfield_path(const fs::path& map_file, const TerrainDef& def) {
  fs::path folder = map_file.parent_path();
  if (folder.empty()) folder = ".";
  return folder / def.heightfield;
}

MapCheck check_map_terrain(const MapDef& map, const fs::path& map_file) {
  if (!map.terrain) return {};
  auto terrain = load_terrain(heightfield_path(map_file, *map.terrain), *map.terrain);
  if (!terrain) return std::unexpected(std::move(terrain.error()));
  if (auto r = check_terrain_clearance(map, *terrain); !r) {
    return std::unexpected(fmt::format("{}: {}", map_file.string(), r.error()));
  }
  return {};
}

}  // namespace hv::sim

#include "hv_client/render/grade_table.hpp"

#include "hv_client/client_log.hpp"
#include "hv_json/ids.hpp"
#include "hv_sim/maps/load.hpp"

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace hv::client {
namespace {

constexpr uint32_t kPictureWidth = kGradeLutSide * kGradeLutSide;  // 32 slices side by side
constexpr uint32_t kPictureHeight = kGradeLutSide;
constexpr png_alloc_size_t kPngMemoryLimit = 67'108'864;

// A level 0..1 as a byte; NaN (a zero gamma on a black level) counts as 0 rather than reaching the
// cast, where it would be undefined.
uint8_t unit_to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  const float b = std::min(v, 1.0f) * 255.0f + 0.5f;
  return static_cast<uint8_t>(std::min(b, 255.0f));
}

float level_of(uint32_t i) { return static_cast<float>(i) * (1.0f / 31.0f); }

// Each channel's 32 bytes depend only on its level, so the 32,768 entries are copies of them.
std::vector<uint8_t> fill_table(const std::array<std::array<uint8_t, kGradeLutSide>, 3>& bytes) {
  std::vector<uint8_t> lut(kGradeLutBytes);
  size_t at = 0;
  for (uint32_t b = 0; b < kGradeLutSide; ++b) {
    for (uint32_t g = 0; g < kGradeLutSide; ++g) {
      for (uint32_t r = 0; r < kGradeLutSide; ++r) {
        lut[at] = bytes[0][r];
        lut[at + 1] = bytes[1][g];
        lut[at + 2] = bytes[2][b];
        lut[at + 3] = 255;
        at += 4;
      }
    }
  }
  return lut;
}

GradeTable with_settings(std::vector<uint8_t> lut, const sim::GradeDef& grade) {
  GradeTable t;
  t.lut = std::move(lut);
  t.exposure = grade.exposure;
  t.vignette = grade.vignette;
  t.auto_exposure = grade.auto_exposure;
  return t;
}

std::vector<uint8_t> lift_gamma_gain(const sim::GradeDef& grade) {
  std::array<std::array<uint8_t, kGradeLutSide>, 3> bytes{};
  for (size_t c = 0; c < 3; ++c) {
    for (uint32_t i = 0; i < kGradeLutSide; ++i) {
      const float t = level_of(i);
      float v = (1.0f - t) * grade.lift[c] + t * grade.gain[c];
      v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
      bytes[c][i] = unit_to_byte(std::pow(v, 1.0f / grade.gamma[c]));
    }
  }
  return fill_table(bytes);
}

struct PngSource {
  const std::byte* data;
  size_t size;
  size_t pos;
  char message[256];
};

void png_read_bytes(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > src->size - src->pos) png_error(png, "unexpected end of data");
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
}

void png_fail(png_structp png, png_const_charp message) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", message);
  png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) {}

enum class PngStep { Ok, Failed, Size, Kind };

// libpng reports errors by longjmp, so nothing here owns a resource that needs a destructor: the
// pixels and rows live in the caller's vectors. No transforms are set, so a palette or 16-bit
// picture shows itself as such and is refused.
PngStep decode_lut_png(PngSource& src, png_uint_32& width, png_uint_32& height, std::vector<uint8_t>& pixels,
                       std::vector<png_bytep>& rows, int& channels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, png_fail, png_warn);
  if (!png) {
    std::snprintf(src.message, sizeof src.message, "out of memory");
    return PngStep::Failed;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(src.message, sizeof src.message, "out of memory");
    return PngStep::Failed;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngStep::Failed;
  }
  png_set_read_fn(png, &src, png_read_bytes);
  png_set_chunk_malloc_max(png, kPngMemoryLimit);
  png_read_info(png, info);
  int bit_depth = 0, colour_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
  if (width != kPictureWidth || height != kPictureHeight) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngStep::Size;
  }
  if (bit_depth != 8 || (colour_type != PNG_COLOR_TYPE_RGB && colour_type != PNG_COLOR_TYPE_RGBA)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngStep::Kind;
  }
  channels = colour_type == PNG_COLOR_TYPE_RGBA ? 4 : 3;
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  if (row_bytes != size_t{width} * static_cast<size_t>(channels)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngStep::Kind;
  }
  pixels.resize(row_bytes * height);
  rows.resize(height);
  for (png_uint_32 r = 0; r < height; ++r) rows[r] = pixels.data() + r * row_bytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return PngStep::Ok;
}

std::expected<std::vector<std::byte>, std::string> read_whole(const std::filesystem::path& path, uintmax_t size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("{}: {}", path.string(), std::generic_category().message(errno)));
  std::vector<std::byte> bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size()) || in.bad()) {
    return std::unexpected(fmt::format("{}: could not read the whole file", path.string()));
  }
  return bytes;
}

}  // namespace

GradeTable identity_grade_lut() {
  std::array<std::array<uint8_t, kGradeLutSide>, 3> bytes{};
  for (uint32_t i = 0; i < kGradeLutSide; ++i) {
    bytes[0][i] = bytes[1][i] = bytes[2][i] = unit_to_byte(std::clamp(level_of(i), 0.0f, 1.0f));
  }
  GradeTable t;
  t.lut = fill_table(bytes);
  return t;
}

std::expected<std::vector<uint8_t>, std::string> decode_grade_table_image(std::span<const std::byte> file) {
  if (file.size() > kMaxGradeLutFileBytes) return std::unexpected(std::string("lookup table file is larger than 1 MB"));
  PngSource src{file.data(), file.size(), 0, {}};
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  int channels = 0;
  switch (decode_lut_png(src, width, height, pixels, rows, channels)) {
    case PngStep::Failed:
      return std::unexpected(fmt::format("lookup table: {}", src.message));
    case PngStep::Size:
      return std::unexpected(fmt::format("lookup table must be {} x {} pixels (32 slices of 32 x 32), got {} x {}",
                                         kPictureWidth, kPictureHeight, width, height));
    case PngStep::Kind:
      return std::unexpected(std::string("lookup table must be an 8-bit RGB or RGBA PNG"));
    case PngStep::Ok:
      break;
  }
  std::vector<uint8_t> lut(kGradeLutBytes);
  const size_t stride = size_t{kPictureWidth} * static_cast<size_t>(channels);
  for (uint32_t b = 0; b < kGradeLutSide; ++b) {
    for (uint32_t g = 0; g < kGradeLutSide; ++g) {
      for (uint32_t r = 0; r < kGradeLutSide; ++r) {
        const uint8_t* px = pixels.data() + g * stride + size_t{b * kGradeLutSide + r} * static_cast<size_t>(channels);
        uint8_t* e = lut.data() + grade_lut_index(r, g, b);
        e[0] = px[0];
        e[1] = px[1];
        e[2] = px[2];
        e[3] = 255;
      }
    }
  }
  return lut;
}

std::expected<GradeTable, std::string> build_grade_table(const sim::GradeDef& grade,
                                                         std::span<const std::filesystem::path> lut_folders) {
  if (!grade.lut) return with_settings(lift_gamma_gain(grade), grade);
  const std::string& name = *grade.lut;
  // The name joins a folder path: anything but a plain name could leave the folder.
  if (!json::is_plain_name(name)) return std::unexpected(fmt::format("grade: no lookup table named `{}`", name));
  for (const auto& folder : lut_folders) {
    const auto path = folder / (name + ".png");
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) continue;
    // The size comes from the metadata, so an oversized file is refused without being read.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
    if (size > kMaxGradeLutFileBytes) {
      return std::unexpected(fmt::format("{}: lookup table file is larger than 1 MB", path.string()));
    }
    auto bytes = read_whole(path, size);
    if (!bytes) return std::unexpected(bytes.error());
    auto lut = decode_grade_table_image(*bytes);
    if (!lut) return std::unexpected(fmt::format("{}: {}", path.string(), lut.error()));
    return with_settings(std::move(*lut), grade);
  }
  return std::unexpected(fmt::format("grade: no lookup table named `{}`", name));
}

GradeTable load_map_grade_lut(const std::filesystem::path& data_dir,
                              const std::optional<std::filesystem::path>& mods_dir, std::string_view map_name) {
  auto map = sim::load_map(data_dir, mods_dir, map_name);
  if (!map) {
    log_line(fmt::format("grade: {}", map.error()));
    return identity_grade_lut();
  }
  if (!map->grade) return identity_grade_lut();
  std::vector<std::filesystem::path> folders;
  if (mods_dir) folders.push_back(*mods_dir / "luts");
  folders.push_back(data_dir / "luts");
  auto table = build_grade_table(*map->grade, folders);
  if (!table) {
    log_line(fmt::format("grade: map '{}': {}", map_name, table.error()));
    return identity_grade_lut();
  }
  return std::move(*table);
}

}  // namespace hv::client

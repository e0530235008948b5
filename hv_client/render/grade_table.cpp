/*
 * Builds the 32 x 32 x 32 colour-grade table a map asks for, and pairs it with the grade's
 * exposure, vignette and auto exposure settings. A grade without a `lut` name gets a table
 * computed from per-channel lift, gamma and gain. A grade with a name gets it from "<name>.png" in
 * the first listed folder that has that file: the file is size-checked from its metadata, read
 * whole, and decoded from a 1024 x 32 PNG into table order. `map_grade_lut` searches the mods
 * "luts" folder before the data one. It logs any failure and falls back to the identity table, so
 * callers always get a usable table.
 */
#include "hv_client/render/grade_table.hpp"

#include "hv_client/platform/log.hpp"
#include "hv_client/ui/picture.hpp"
#include "hv_json/ids.hpp"
#include "hv_sim/maps/load.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <system_error>

namespace hv::client {
namespace {

// Each blue level is one 32 x 32 slice, laid side by side: 32 x 32 = 1024 pixels across.
constexpr uint32_t kPictureWidth = kGradeLutSide * kGradeLutSide;  // 32 slices side by side
constexpr uint32_t kPictureHeight = kGradeLutSide;

// A level 0..1 as a byte; NaN (a zero gamma on a black level) counts as 0 rather than reaching the
// cast, where it would be undefined.
uint8_t unit_to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  // Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. An input of 1.0 gives 255.5, which
  // the next min holds at 255 before the cast.
  const float b = std::min(v, 1.0f) * 255.0f + 0.5f;
  return static_cast<uint8_t>(std::min(b, 255.0f));
}

// Index 0 maps to 0.0 and index 31 to 1.0, so both ends of the range are hit exactly; index 16
// gives about 0.516.
float level_of(uint32_t i) { return static_cast<float>(i) * (1.0f / 31.0f); }

// Each channel's 32 bytes depend only on its level, so the 32,768 entries are copies of them.
std::vector<uint8_t> fill_table(const std::array<std::array<uint8_t, kGradeLutSide>, 3>& bytes) {
  std::vector<uint8_t> lut(kGradeLutBytes);
  size_t at = 0;
  // The loop order (red innermost, blue outermost) makes `at` equal grade_lut_index(r, g, b) at
  // every step.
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

// Each level is blended from lift to gain and then raised to 1/gamma. For example, with lift 0,
// gain 1 and gamma 2, level 16 gives t = 0.516, then sqrt(0.516) = 0.718, then 0.718 x 255 + 0.5 =
// 183.7, stored as 183.
std::vector<uint8_t> lift_gamma_gain(const sim::GradeDef& grade) {
  std::array<std::array<uint8_t, kGradeLutSide>, 3> bytes{};
  for (size_t c = 0; c < 3; ++c) {
    for (uint32_t i = 0; i < kGradeLutSide; ++i) {
      const float t = level_of(i);
      float v = (1.0f - t) * grade.lift[c] + t * grade.gain[c];
      v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
      // A pow result above 1 is capped at 255 by unit_to_byte, and a NaN result becomes 0 there.
      bytes[c][i] = unit_to_byte(std::pow(v, 1.0f / grade.gamma[c]));
    }
  }
  return fill_table(bytes);
}

// `size` comes from the caller's metadata read. The whole buffer is sized to it up front and
// filled in one read.
std::expected<std::vector<std::byte>, std::string> read_whole(const std::filesystem::path& path, uintmax_t size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("{}: {}", path.string(), std::generic_category().message(errno)));
  std::vector<std::byte> bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short count means the file held fewer bytes than its metadata claimed, for example because
  // it shrank after file_size was taken.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size()) || in.bad()) {
    return std::unexpected(fmt::format("{}: could not read the whole file", path.string()));
  }
  return bytes;
}

}  // namespace

// Level i becomes round(i x 255 / 31); for example, 1 gives 8.73, stored as 8. Exposure, vignette
// and auto exposure keep GradeTable's defaults.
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
  // This check repeats the one in build_grade_table because this function also takes bytes handed
  // to it directly.
  if (file.size() > kMaxGradeLutFileBytes) return std::unexpected(std::string("lookup table file is larger than 1 MB"));
  // No transforms are asked of the reader, so a palette or 16-bit picture shows itself as such and
  // is refused; the size is checked before any row is read.
  const auto right_kind = [](const ui::PngHeader& h) {
    return h.bit_depth == 8 && (h.kind == ui::PngKind::Rgb || h.kind == ui::PngKind::Rgba);
  };
  // The header check runs before any pixel is decoded. A rejected header comes back as a failure
  // marked `refused` that still carries the header.
  auto image = ui::read_png(file, [&](const ui::PngHeader& h) {
    return h.width == kPictureWidth && h.height == kPictureHeight && right_kind(h);
  });
  if (!image) {
    const ui::PngFailure& f = image.error();
    if (!f.refused) return std::unexpected(fmt::format("lookup table: {}", f.message));
    // Size is tested before kind, so a picture that is wrong in both ways reports its dimensions.
    if (f.header.width != kPictureWidth || f.header.height != kPictureHeight) {
      return std::unexpected(fmt::format("lookup table must be {} x {} pixels (32 slices of 32 x 32), got {} x {}",
                                         kPictureWidth, kPictureHeight, f.header.width, f.header.height));
    }
    return std::unexpected(std::string("lookup table must be an 8-bit RGB or RGBA PNG"));
  }
  const int channels = image->header.kind == ui::PngKind::Rgba ? 4 : 3;
  const std::vector<uint8_t>& pixels = image->pixels;
  std::vector<uint8_t> lut(kGradeLutBytes);
  // Bytes per picture row: 1024 x 3 for RGB or 1024 x 4 for RGBA.
  const size_t stride = size_t{kPictureWidth} * static_cast<size_t>(channels);
  for (uint32_t b = 0; b < kGradeLutSide; ++b) {
    for (uint32_t g = 0; g < kGradeLutSide; ++g) {
      for (uint32_t r = 0; r < kGradeLutSide; ++r) {
        // The picture row is green and the column is b x 32 + r. For example, r 5, g 2, b 1 in RGB
        // gives 2 x 3072 + 37 x 3 = 6255.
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
    // The first folder holding the file decides the result. Once a file is found, any read or
    // decode error there is returned, and no later folder is tried.
    const auto path = folder / (name + ".png");
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A status error or a missing file only moves the search on to the next folder.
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
  // A map that cannot be loaded is logged here and gets the identity table, with no search for a
  // grade.
  auto map = sim::load_map(data_dir, mods_dir, map_name);
  if (!map) {
    log_line(fmt::format("grade: {}", map.error()));
    return identity_grade_lut();
  }
  return map_grade_lut(*map, map_name, data_dir, mods_dir);
}

GradeTable map_grade_lut(const sim::MapDef& map, std::string_view map_name, const std::filesystem::path& data_dir,
                         const std::optional<std::filesystem::path>& mods_dir) {
  // A map without a grade gets the identity table silently; only failures are logged.
  if (!map.grade) return identity_grade_lut();
  std::vector<std::filesystem::path> folders;
  // Mods come first, so a mods table of the same name shadows the data one.
  if (mods_dir) folders.push_back(*mods_dir / "luts");
  folders.push_back(data_dir / "luts");
  auto table = build_grade_table(*map.grade, folders);
  if (!table) {
    log_line(fmt::format("grade: map '{}': {}", map_name, table.error()));
    return identity_grade_lut();
  }
  return std::move(*table);
}

}  // namespace hv::client

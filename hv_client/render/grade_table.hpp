// Colour-grade tables: the 32 x 32 x 32 lookup the composite passes every pixel through, plus the
// grade's exposure, vignette and auto exposure settings. A map's grade is either a lookup picture
// (a PNG of 32 slices of 32 x 32 side by side) or lift, gamma and gain per channel. Loading a grade
// never fails the caller: any problem is logged and the neutral table used.
#pragma once

#include "hv_sim/maps/grade.hpp"
#include "hv_sim/maps/map.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::client {

inline constexpr uint32_t kGradeLutSide = 32;
// RGBA8 entries, red index fastest, then green, then blue.
inline constexpr size_t kGradeLutBytes = size_t{kGradeLutSide} * kGradeLutSide * kGradeLutSide * 4;
// A lookup picture larger than this on disk is refused before it is read.
inline constexpr uintmax_t kMaxGradeLutFileBytes = 1'048'576;

struct GradeTable {
  // Display-encoded colours; entry (r, g, b) at byte 4 x ((b x 32 + g) x 32 + r); alpha 255.
  std::vector<uint8_t> lut;
  float exposure = 0.0f;  // stops
  float vignette = 0.12f;
  sim::AutoExposureDef auto_exposure;
};
// The name the renderer's side uses for the same record.
using MapGrade = GradeTable;

inline size_t grade_lut_index(uint32_t r, uint32_t g, uint32_t b) {
  return ((size_t{b} * kGradeLutSide + g) * kGradeLutSide + r) * 4;
}

// Every entry maps to its own coordinates; the settings are the grade defaults.
GradeTable identity_grade_lut();

// The table bytes from a lookup picture: a 1024 x 32 8-bit RGB or RGBA PNG (alpha ignored).
std::expected<std::vector<uint8_t>, std::string> decode_grade_table_image(std::span<const std::byte> file);

// The grade's table: its `lut` picture from the first of `lut_folders` that holds "<lut>.png",
// or, without a `lut`, computed from lift, gamma and gain.
std::expected<GradeTable, std::string> build_grade_table(const sim::GradeDef& grade,
                                                         std::span<const std::filesystem::path> lut_folders);

// The named map's grade (tables in the mods folder's "luts" shadow the data folder's). A map without
// a grade gives the neutral table; every failure is logged and gives the neutral table too.
GradeTable load_map_grade_lut(const std::filesystem::path& data_dir,
                              const std::optional<std::filesystem::path>& mods_dir, std::string_view map_name);
// The same for a map already loaded.
GradeTable map_grade_lut(const sim::MapDef& map, std::string_view map_name, const std::filesystem::path& data_dir,
                         const std::optional<std::filesystem::path>& mods_dir);

}  // namespace hv::client

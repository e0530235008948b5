// The client's one in-memory PNG reader. The font atlas, the colour-grade tables and the interface
// pictures each take the picture kinds they understand; libpng reports the kind (no colour
// conversions are asked of it), so a palette or 16-bit file shows itself and is refused by them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hv::ui {

enum class PngKind : uint8_t { Grey, GreyAlpha, Rgb, Rgba, Palette };

struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bit_depth = 0;
  PngKind kind = PngKind::Grey;
};

struct PngImage {
  PngHeader header;
  std::vector<uint8_t> pixels;  // the rows as stored, top first, each png row length bytes
  size_t row_bytes = 0;
};

struct PngFailure {
  // Refused: the caller's check turned the header down (`header` holds it); otherwise `message` is
  // libpng's or ours.
  bool refused = false;
  PngHeader header;
  std::string message;
};

// Pictures wider or taller than this are refused by the reader itself.
inline constexpr uint32_t kMaxPngSide = 8192;

// Reads the header, asks `accept` (when given) whether to go on, then reads the whole image.
// Interlaced files are read as plain rows. A header whose rows could not come from a file this
// small (deflate gives at most about 1032 bytes per input byte) is refused before anything is
// allocated for the rows.
std::expected<PngImage, PngFailure> read_png(std::span<const std::byte> file,
                                             const std::function<bool(const PngHeader&)>& accept = {});

struct RgbaPicture {
  std::vector<uint8_t> pixels;  // RGBA8, rows top first
  uint32_t width = 0;
  uint32_t height = 0;
};

// 8-bit RGB or RGBA only; any other kind, or a damaged file, gives nothing.
std::optional<RgbaPicture> decode_png_rgba(std::span<const std::byte> file);
std::optional<RgbaPicture> decode_png_rgba(std::span<const uint8_t> file);

// r, g, b triples become r, g, b, 255; a trailing partial triple is dropped.
std::vector<uint8_t> png_pixels_to_rgba(std::span<const uint8_t> rgb);

}  // namespace hv::ui

// The client's one in-memory PNG reader. The font atlas, the colour-grade tables and the interface
// pictures each take the picture kinds they understand; libpng reports the kind (no colour
// conversions are asked of it), so a palette or 16-bit file shows itself and is refused by them.
#pragma once

#include <array>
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

// How the rows are handed back. As stored: libpng converts nothing, so a palette or 16-bit file
// shows itself. Expanded: a palette becomes RGB (RGBA where the file has transparency), grey below
// 8 bits is raised to 8, transparency becomes an alpha channel and 16-bit samples are reduced to 8;
// the result's header then describes the rows as delivered (always 8 bits, never a palette).
enum class PngRows : uint8_t { AsStored, Expanded };

// Reads the header, asks `accept` (when given) whether to go on, then reads the whole image.
// `accept` sees the header as the file states it. Interlaced files are read as plain rows. A
// header whose rows could not come from a file this small (deflate gives at most about 1032 bytes
// per input byte) is refused before anything is allocated for the rows.
std::expected<PngImage, PngFailure> read_png(std::span<const std::byte> file,
                                             const std::function<bool(const PngHeader&)>& accept = {},
                                             PngRows rows = PngRows::AsStored);

struct RgbaPicture {
  std::vector<uint8_t> pixels;  // RGBA8, rows top first
  uint32_t width = 0;
  uint32_t height = 0;
};

// 8-bit RGB or RGBA only; any other kind, or a damaged file, gives nothing.
std::optional<RgbaPicture> decode_png_rgba(std::span<const std::byte> file);
std::optional<RgbaPicture> decode_png_rgba(std::span<const uint8_t> file);

// A picture to write: rows top first, each width * channels * bit_depth / 8 bytes rounded up
// (16-bit samples big-endian, as PNG stores them). A palette picture gives its colours and, when
// some are transparent, one alpha byte per leading entry.
struct PngToWrite {
  PngHeader header;
  std::span<const uint8_t> pixels;
  std::span<const std::array<uint8_t, 3>> palette;
  std::span<const uint8_t> palette_alpha;
};

// The file bytes, at libpng's default compression, no interlacing; empty when libpng refuses.
std::vector<std::byte> encode_png(const PngToWrite& picture);

// The rows of an 8-bit grey, grey-alpha, RGB or RGBA image as RGBA8 (grey g gives g, g, g, 255);
// nothing for a palette, another depth or rows of the wrong length.
std::optional<std::vector<uint8_t>> png_image_to_rgba(PngImage&& image);

// r, g, b triples become r, g, b, 255; a trailing partial triple is dropped.
std::vector<uint8_t> png_pixels_to_rgba(std::span<const uint8_t> rgb);

}  // namespace hv::ui

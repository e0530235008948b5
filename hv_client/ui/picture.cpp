/*
 * Reads PNG files from memory and writes them to memory through libpng, using read, write and
 * error callbacks that keep all data in buffers owned by the calling function. read_png wraps
 * decode, which reads the header, lets the caller's check refuse it, sizes the pixel buffer and
 * reads every row. Its Step result becomes either a PngImage or a PngFailure carrying the header
 * and a message. Every libpng error reaches fail, which copies the message into the shared Source
 * and longjmps back to the setjmp in decode or encode. encode_png checks the pixel length and
 * builds the row pointers and palette, and encode appends the file bytes to a vector; the
 * remaining helpers widen 8-bit rows to RGBA8.
 */
#include "hv_client/ui/picture.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace hv::ui {
namespace {

// No interface picture, atlas or table comes near this; a damaged chunk length cannot ask for more.
constexpr png_alloc_size_t kChunkMemoryLimit = 67'108'864;
// Deflate's best ratio is a little over 1032 : 1; the slack covers headers and filter bytes.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 65'536;

// Shared by read_bytes and fail: pos advances through data as libpng asks for bytes, and message
// keeps a copy of the error text for read_png to return after the read struct is destroyed.
struct Source {
  const std::byte* data;
  size_t size;
  size_t pos;
  char message[256];
};

// Written as n > size - pos, the test cannot wrap, because pos only advances after this test
// passes. A short file ends in png_error, which jumps away through fail instead of returning.
void read_bytes(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  if (n > src->size - src->pos) png_error(png, "unexpected end of data");
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
}

// libpng's error handler must not return, so after copying the message (cut to 255 characters) it
// jumps to the setjmp of whichever of decode or encode is running.
void fail(png_structp png, png_const_charp message) {
  auto* src = static_cast<Source*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped and reading goes on.
void warn(png_structp, png_const_charp) {}

// A colour type outside the five kinds gives nothing, which both callers in decode raise as an
// error.
std::optional<PngKind> kind_of(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return PngKind::Grey;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return PngKind::GreyAlpha;
    case PNG_COLOR_TYPE_RGB: return PngKind::Rgb;
    case PNG_COLOR_TYPE_RGBA: return PngKind::Rgba;
    case PNG_COLOR_TYPE_PALETTE: return PngKind::Palette;
    default: return std::nullopt;
  }
}

// Failed leaves the reason in src.message; Refused means accept turned the header down; TooLarge
// means the rows exceed what the compressed size can produce.
enum class Step { Ok, Failed, Refused, TooLarge };

// libpng reports errors by longjmp, so nothing in this frame owns a resource with a destructor:
// the pixels and row pointers live in the caller's vectors, sized before the rows are read.
Step decode(Source& src, const std::function<bool(const PngHeader&)>& accept, PngRows mode, PngImage& out,
            std::vector<png_bytep>& rows) {
  // The Source serves both as the error pointer for fail and, below, as the io pointer for
  // read_bytes.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, fail, warn);
  if (!png) {
    std::snprintf(src.message, sizeof src.message, "out of memory");
    return Step::Failed;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(src.message, sizeof src.message, "out of memory");
    return Step::Failed;
  }
  // Every png_error after this point lands here; the structs are freed and the message is already
  // in src.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Step::Failed;
  }
  png_set_read_fn(png, &src, read_bytes);
  // A larger width or height makes png_read_info fail, so accept never sees a side above
  // kMaxPngSide.
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_set_chunk_malloc_max(png, kChunkMemoryLimit);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
  const auto kind = kind_of(colour_type);
  if (!kind) png_error(png, "unknown colour type");
  out.header = {width, height, static_cast<uint8_t>(bit_depth), *kind};
  // No transform has been set yet, so accept sees the kind and bit depth exactly as the file
  // states them.
  if (accept && !accept(out.header)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Step::Refused;
  }
  // Interlace handling and the expand transforms must be set before png_read_update_info, which
  // fixes the row size and colour type read below.
  png_set_interlace_handling(png);
  if (mode == PngRows::Expanded) {
    png_set_expand(png);
    png_set_strip_16(png);
  }
  png_read_update_info(png, info);
  // Only an expanded read can change the kind; for example, a palette file with transparency comes
  // back as Rgba at 8 bits.
  if (mode == PngRows::Expanded) {
    const auto delivered = kind_of(png_get_color_type(png, info));
    if (!delivered) png_error(png, "unknown colour type");
    out.header.kind = *delivered;
    out.header.bit_depth = png_get_bit_depth(png, info);
  }
  const size_t row_bytes = png_get_rowbytes(png, info);
  // For example, a 1000-byte file allows 1000 * 1032 + 65536 = 1,097,536 row bytes, while an 8192
  // x 8192 RGBA header needs 268,435,456 and is refused before anything is resized. The product is
  // computed in 64 bits so that it cannot wrap.
  if (uint64_t{row_bytes} * height > uint64_t{src.size} * kMaxInflateRatio + kInflateSlack) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Step::TooLarge;
  }
  out.row_bytes = row_bytes;
  out.pixels.resize(row_bytes * height);
  rows.resize(height);
  // Each pointer addresses offset r * row_bytes in one contiguous buffer, so the rows come out top
  // first and back to back.
  for (png_uint_32 r = 0; r < height; ++r) rows[r] = out.pixels.data() + r * row_bytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return Step::Ok;
}

}  // namespace

// image and rows are owned here so that decode creates no destructor-bearing object after its
// setjmp.
std::expected<PngImage, PngFailure> read_png(std::span<const std::byte> file,
                                             const std::function<bool(const PngHeader&)>& accept, PngRows mode) {
  Source src{file.data(), file.size(), 0, {}};
  PngImage image;
  std::vector<png_bytep> rows;
  switch (decode(src, accept, mode, image, rows)) {
    case Step::Ok: return image;
    // A refusal carries the header that accept saw and an empty message.
    case Step::Refused: return std::unexpected(PngFailure{true, image.header, {}});
    case Step::TooLarge:
      return std::unexpected(PngFailure{false, image.header, "image is larger than its compressed data can hold"});
    case Step::Failed: break;
  }
  // The header holds whatever decode had stored before the error, which is the default header when
  // png_read_info itself failed.
  return std::unexpected(PngFailure{false, image.header, src.message});
}

namespace {

// Each block libpng produces is appended to the vector given as the io pointer; no flush callback
// is set.
void append_bytes(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<std::byte>*>(png_get_io_ptr(png));
  const auto* b = reinterpret_cast<const std::byte*>(data);
  out->insert(out->end(), b, b + n);
}

int colour_type_of(PngKind kind) {
  switch (kind) {
    case PngKind::Grey: return PNG_COLOR_TYPE_GRAY;
    case PngKind::GreyAlpha: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case PngKind::Rgb: return PNG_COLOR_TYPE_RGB;
    case PngKind::Rgba: return PNG_COLOR_TYPE_RGBA;
    case PngKind::Palette: return PNG_COLOR_TYPE_PALETTE;
  }
  // A value outside the enum is written as RGBA.
  return PNG_COLOR_TYPE_RGBA;
}

// As in `decode`, nothing here owns a destructor-bearing resource across libpng's longjmp.
bool encode(const PngToWrite& p, std::vector<std::byte>& out, std::vector<png_bytep>& rows,
            std::vector<png_color>& palette) {
  // Write errors also go through fail, which needs a Source to hold the message; encode_png
  // reports a failure only as an empty result.
  Source unused{nullptr, 0, 0, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &unused, fail, warn);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A missing info struct and a longjmp from any later libpng error share the same cleanup and the
  // false result.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_bytes, nullptr);
  const PngHeader& h = p.header;
  png_set_IHDR(png, info, h.width, h.height, h.bit_depth, colour_type_of(h.kind), PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // PLTE takes the palette converted by encode_png, and tRNS is written only when alpha bytes are
  // given.
  if (h.kind == PngKind::Palette) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!p.palette_alpha.empty()) {
      png_set_tRNS(png, info, const_cast<png_bytep>(p.palette_alpha.data()), static_cast<int>(p.palette_alpha.size()),
                   nullptr);
    }
  }
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<std::byte> encode_png(const PngToWrite& picture) {
  const PngHeader& h = picture.header;
  // Palette and grey both count as one channel, because a palette row holds one index per pixel.
  const uint64_t channels = h.kind == PngKind::Rgba ? 4 : h.kind == PngKind::Rgb ? 3 : h.kind == PngKind::GreyAlpha ? 2 : 1;
  // Bits are rounded up to whole bytes: a 3-pixel 1-bit grey row is (3 + 7) / 8 = 1 byte, and a
  // 10-pixel 8-bit RGB row is 30 bytes.
  const uint64_t row = (uint64_t{h.width} * channels * h.bit_depth + 7) / 8;
  // An empty picture, or a pixel span of any other length, gives an empty result without calling
  // libpng.
  if (h.width == 0 || h.height == 0 || picture.pixels.size() != row * h.height) return {};
  std::vector<png_bytep> rows(h.height);
  for (uint32_t y = 0; y < h.height; ++y) rows[y] = const_cast<png_bytep>(picture.pixels.data() + y * row);
  std::vector<png_color> palette;
  // Each three-byte colour becomes a png_color. The vector lives here so that encode allocates
  // nothing after its setjmp.
  for (const auto& c : picture.palette) palette.push_back({c[0], c[1], c[2]});
  std::vector<std::byte> out;
  if (!encode(picture, out, rows, palette)) return {};
  return out;
}

// Grey is copied into red, green and blue: a grey-alpha texel (90, 200) becomes (90, 90, 90, 200),
// and an RGB texel gains alpha 255.
std::optional<std::vector<uint8_t>> png_image_to_rgba(PngImage&& image) {
  const PngHeader& h = image.header;
  size_t channels = 4;
  switch (h.kind) {
    case PngKind::Grey: channels = 1; break;
    case PngKind::GreyAlpha: channels = 2; break;
    case PngKind::Rgb: channels = 3; break;
    case PngKind::Rgba: break;
    case PngKind::Palette: return std::nullopt;
  }
  const size_t texels = size_t{h.width} * h.height;
  if (h.bit_depth != 8 || image.pixels.size() != texels * channels) return std::nullopt;
  // RGBA rows are already in the target layout, so the vector is moved out rather than copied.
  if (channels == 4) return std::move(image.pixels);
  std::vector<uint8_t> out(texels * 4);
  for (size_t i = 0; i < texels; ++i) {
    const uint8_t* s = image.pixels.data() + i * channels;
    uint8_t* d = out.data() + i * 4;
    if (channels == 3) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
    } else {
      d[0] = d[1] = d[2] = s[0];
      d[3] = channels == 2 ? s[1] : uint8_t{255};
    }
  }
  return out;
}

std::vector<uint8_t> png_pixels_to_rgba(std::span<const uint8_t> rgb) {
  std::vector<uint8_t> out;
  out.reserve(rgb.size() / 3 * 4);
  // The test i + 3 <= size stops before a partial triple: 7 input bytes give two texels, which is
  // 8 output bytes.
  for (size_t i = 0; i + 3 <= rgb.size(); i += 3) {
    out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], uint8_t{255}});
  }
  return out;
}

std::optional<RgbaPicture> decode_png_rgba(std::span<const std::byte> file) {
  // Rows are read as stored, and accept refuses every kind except 8-bit RGB and RGBA before the
  // rows are allocated; any failure, refusal included, gives nothing.
  auto image = read_png(file, [](const PngHeader& h) {
    return h.bit_depth == 8 && (h.kind == PngKind::Rgb || h.kind == PngKind::Rgba);
  });
  if (!image) return std::nullopt;
  RgbaPicture p;
  p.width = image->header.width;
  p.height = image->header.height;
  // An 8-bit RGBA file read as stored is already RGBA8, so only RGB needs widening.
  if (image->header.kind == PngKind::Rgb) {
    p.pixels = png_pixels_to_rgba(image->pixels);
  } else {
    p.pixels = std::move(image->pixels);
  }
  return p;
}

std::optional<RgbaPicture> decode_png_rgba(std::span<const uint8_t> file) {
  // The uint8_t span is viewed as bytes, not copied.
  return decode_png_rgba(std::as_bytes(file));
}

}  // namespace hv::ui

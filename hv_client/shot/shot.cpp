/*
 * Turns GPU textures into pictures in memory and on disk. A back-end set parsed from an
 * environment variable creates the GPU instance, from which a headless device can be made. A
 * texture is read back by copying it into a mappable buffer with padded rows, waiting on the
 * device, and copying the rows out without their padding. The picture can then be shrunk or grown,
 * stripped to RGB, or written as a PNG through libpng, whose errors come back by longjmp.
 */
#include "hv_client/shot/shot.hpp"

#include "hv_json/fatal.hpp"
#include "hv_json/utf8.hpp"
#include "hv_net/unicode_text.hpp"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hv::client {

namespace {

// Strips Unicode white space from both ends, decoding UTF-8 one character at a time. Callers must
// pass valid UTF-8, as parse_gpu_backends does.
std::string_view trim_white_space(std::string_view s) {
  namespace u = hv::net::unicode;
  while (!s.empty()) {
    const auto c = u::decode_utf8(s, 0);
    if (!u::is_white_space(c.value)) break;
    s.remove_prefix(c.size);
  }
  // From the back: step to the start of the last character, then test it.
  while (!s.empty()) {
    // UTF-8 continuation bytes match 10xxxxxx, so stepping back over them finds the first byte of
    // the last character; for a two-byte C2 A0 ending, start moves from the A0 back to the C2.
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto c = u::decode_utf8(s, start);
    if (!u::is_white_space(c.value)) break;
    s = s.substr(0, start);
  }
  return s;
}

}  // namespace

// Splits on commas, trims and lowercases each piece, and ORs in a bit for each known name;
// "Vulkan, GL" gives kVulkan | kGl. Unknown and empty pieces are ignored, so "foo" and ",," fall
// back to every back end.
gpu::Backends parse_gpu_backends(const char* value) {
  if (!value || !is_valid_utf8(value)) return gpu::Backends::all();
  gpu::Backends set;
  std::string_view rest(value);
  while (true) {
    const size_t comma = rest.find(',');
    std::string piece(trim_white_space(rest.substr(0, comma)));
    for (auto& ch : piece) {
      // Only ASCII letters are lowered; other bytes stay as they are.
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (piece == "vulkan" || piece == "vk") set.bits |= gpu::Backends::kVulkan;
    if (piece == "dx12" || piece == "d3d12") set.bits |= gpu::Backends::kDx12;
    if (piece == "metal" || piece == "mtl") set.bits |= gpu::Backends::kMetal;
    if (piece == "opengl" || piece == "gl") set.bits |= gpu::Backends::kGl;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return set.bits == 0 ? gpu::Backends::all() : set;
}

gpu::Instance create_gpu_instance() { return gpu::Instance(parse_gpu_backends(std::getenv(kGpuBackendsVariable))); }

std::optional<HeadlessDevice> create_headless_device() {
  auto instance = create_gpu_instance();
  auto adapter = instance.request_adapter({gpu::PowerPreference::HighPerformance, false, nullptr});
  if (!adapter) return std::nullopt;
  gpu::DeviceDescriptor desc;
  // Asks only for BC texture compression and timestamp queries, and only those the adapter
  // reports, so the device request never names a feature the adapter lacks.
  desc.required_features = adapter->features() & (gpu::Feature::kTextureCompressionBc | gpu::Feature::kTimestampQuery);
  auto device = adapter->request_device(desc);
  if (!device) return std::nullopt;
  return HeadlessDevice{*device, device->queue(), adapter->label()};
}

// Sixty-four pixels of 4 bytes fill 256 bytes: width 1 gives 256, width 64 gives 256, width 65
// gives 512.
uint64_t readback_padded_row(uint32_t width) { return (uint64_t{width} + 63) / 64 * 256; }

std::expected<ShotImage, std::string> try_read_back_texture(gpu::Device& device, gpu::Queue& queue,
                                                            const gpu::Texture& texture, uint32_t width,
                                                            uint32_t height, std::string_view label) {
  // Only the block size is checked, so any 4-byte format passes, a BGRA surface included; its
  // bytes are copied in their own order.
  if (gpu::format_info(texture.descriptor().format).block_bytes != 4) {
    return std::unexpected(std::string("read back of a texture not 8-bit RGBA"));
  }
  ShotImage out;
  out.width = width;
  out.height = height;
  // An empty picture returns before any buffer is made.
  if (width == 0 || height == 0) return out;
  const uint64_t row = readback_padded_row(width);
  auto buffer = device.create_buffer(
      {std::string(label), row * height, gpu::BufferUsage::kMapRead | gpu::BufferUsage::kCopyDst, false});
  if (!buffer) return std::unexpected(buffer.error());
  auto encoder = device.create_command_encoder();
  encoder.copy_texture_to_buffer({texture, 0, {}}, {*buffer, {0, static_cast<uint32_t>(row), height}},
                                 {width, height, 1});
  queue.submit(encoder.finish());
  bool mapped = false;
  bool refused = false;
  // The callback runs while the device is polled, and sets one of the two flags.
  buffer->map_async(gpu::MapMode::Read, 0, buffer->size(), [&](gpu::MapStatus s) {
    if (s == gpu::MapStatus::Success) mapped = true;
    else refused = true;
  });
  // A failed poll is an error only if the map was not refused; a refusal falls through to the map
  // error below.
  if (!device.poll(true) && !refused) return std::unexpected(std::string("poll"));
  if (!mapped) return std::unexpected(std::string("map readback"));
  const auto bytes = buffer->get_mapped_range(0, buffer->size());
  const size_t line = size_t{width} * 4;
  out.rgba.resize(line * height);
  for (uint32_t y = 0; y < height; ++y) {
    // Each row keeps its width x 4 bytes and drops the rest of its padded row.
    std::memcpy(out.rgba.data() + y * line, bytes.data() + y * row, line);
  }
  buffer->unmap();
  return out;
}

ShotImage read_back_texture(gpu::Device& device, gpu::Queue& queue, const gpu::Texture& texture, uint32_t width,
                            uint32_t height, std::string_view label) {
  auto image = try_read_back_texture(device, queue, texture, width, height, label);
  if (!image) fatal(image.error());
  return std::move(*image);
}

ShotImage capture_bug_report_frame(gpu::Device& device, gpu::Queue& queue, const gpu::Texture& surface_texture,
                                   uint32_t width, uint32_t height, bool swap_red_blue) {
  ShotImage img = read_back_texture(device, queue, surface_texture, width, height, "bug report readback");
  // Alpha is forced to 255 whether or not red and blue are swapped.
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
    if (swap_red_blue) std::swap(img.rgba[i], img.rgba[i + 2]);
    img.rgba[i + 3] = 255;
  }
  return img;
}

ShotImage downscale_rgba(const ShotImage& image, uint32_t width, uint32_t height) {
  // A zero size counts as one pixel.
  const uint64_t w = std::max(width, 1u), h = std::max(height, 1u);
  const uint64_t sw = image.width, sh = image.height;
  if (image.rgba.size() != sw * sh * 4) fatal("downscale_rgba: the picture's bytes do not match its size");
  ShotImage out;
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  out.rgba.resize(w * h * 4);
  // The source rows of one output row are first summed per column (one pass over the picture, in
  // a loop the compiler vectorises), then each output pixel adds up its columns.
  std::vector<uint64_t> column_sums(sw * 4);
  for (uint64_t j = 0; j < h; ++j) {
    const uint64_t y0 = j * sh / h;
    // The max keeps at least one source row when growing: with 2 source rows and 4 output rows,
    // outputs 0 and 1 take row 0 and outputs 2 and 3 take row 1. When shrinking 4 rows to 2,
    // output 0 sums rows 0 and 1.
    const uint64_t y1 = std::min(sh, std::max((j + 1) * sh / h, y0 + 1));
    std::fill(column_sums.begin(), column_sums.end(), 0);
    for (uint64_t y = y0; y < y1; ++y) {
      const uint8_t* p = image.rgba.data() + y * sw * 4;
      for (uint64_t k = 0; k < sw * 4; ++k) column_sums[k] += p[k];
    }
    for (uint64_t i = 0; i < w; ++i) {
      const uint64_t x0 = i * sw / w;
      const uint64_t x1 = std::min(sw, std::max((i + 1) * sw / w, x0 + 1));
      uint64_t sum[4] = {0, 0, 0, 0};
      for (uint64_t x = x0; x < x1; ++x) {
        for (int c = 0; c < 4; ++c) sum[c] += column_sums[x * 4 + c];
      }
      // The sum covers the box's area, at least 1; the division truncates toward zero.
      const uint64_t count = std::max<uint64_t>((x1 > x0 ? x1 - x0 : 0) * (y1 > y0 ? y1 - y0 : 0), 1);
      uint8_t* o = out.rgba.data() + (j * w + i) * 4;
      for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(sum[c] / count);
    }
  }
  return out;
}

std::vector<uint8_t> rgba_to_rgb(std::span<const uint8_t> rgba) {
  // Trailing bytes short of a full pixel are dropped.
  std::vector<uint8_t> rgb(rgba.size() / 4 * 3);
  uint8_t* out = rgb.data();
  for (size_t i = 0; i + 3 < rgba.size(); i += 4, out += 3) {
    out[0] = rgba[i];
    out[1] = rgba[i + 1];
    out[2] = rgba[i + 2];
  }
  return rgb;
}

namespace {

// Plain data only, so it is still whole after a longjmp; `error` keeps its default text unless
// png_fail writes one.
struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char error[256] = "PNG encoding failed";
};

// Keeps the encoder's message, then jumps back to the setjmp in encode_png, which then returns
// false.
void png_fail(png_structp png, png_const_charp message) {
  auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
  std::snprintf(w->error, sizeof w->error, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped.
void png_quiet(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: nothing with a destructor may live in this frame.
bool encode_png(PngWrite& w, std::FILE* file, const ShotImage& image, png_bytep* rows) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_init_io(w.png, file);
  png_set_IHDR(w.png, w.info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Fast compression: screenshots are written while the player waits.
  png_set_compression_level(w.png, 1);
  png_write_info(w.png, w.info);
  png_write_image(w.png, rows);
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

std::expected<void, std::string> save_png(const std::string& path, const ShotImage& image) {
  // Checked before the file is touched: the encoder would read past a short picture.
  if (image.rgba.size() != uint64_t{image.width} * image.height * 4) {
    return std::unexpected(std::string("the picture's bytes do not match its size"));
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::unexpected(path + ": " + std::strerror(errno));
  std::setvbuf(file, nullptr, _IOFBF, 8192);
  std::vector<png_bytep> rows(image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    // libpng takes non-const row pointers; writing only reads them.
    rows[y] = const_cast<png_bytep>(image.rgba.data() + size_t{y} * image.width * 4);
  }
  PngWrite w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, png_fail, png_quiet);
  if (w.png) w.info = png_create_info_struct(w.png);
  // Encoding runs only when both structs exist; otherwise ok is false and the error is the default
  // text.
  bool ok = w.png && w.info && encode_png(w, file, image, rows.data());
  // A null is passed for each struct that was never created.
  png_destroy_write_struct(w.png ? &w.png : nullptr, w.info ? &w.info : nullptr);
  std::string error = w.error;
  // A failed close is reported only when encoding succeeded, so the encoder's own message takes
  // precedence.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) return std::unexpected(error);
  return {};
}

}  // namespace hv::client

#include "hv_client/ui/jpeg.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace hv::ui {

namespace {

// libjpeg reports a fatal error through `error_exit`, which must not return: it jumps back to the
// set-up point in the caller's frame. Everything the call allocated through libjpeg is released by
// jpeg_destroy_*; our own vectors are only touched before or after the jump.
struct JumpingErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool warned = false;
};

[[noreturn]] void jump_out(j_common_ptr info) {
  auto* errors = reinterpret_cast<JumpingErrors*>(info->err);
  std::longjmp(errors->jump, 1);
}

// A warning means damaged data the decoder read past: a file cut short is padded with grey and
// would otherwise pass as a whole picture. It is noted (not printed) and the picture refused.
void note_warning(j_common_ptr info, int level) {
  if (level < 0) reinterpret_cast<JumpingErrors*>(info->err)->warned = true;
}

struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  std::vector<uint8_t> samples;
};

// Kept apart from the caller so that no object with a destructor lives across setjmp's frame.
bool run_decoder(jpeg_decompress_struct& info, std::span<const uint8_t> bytes, Decoded& out) {
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  // 12-bit files (the only other precision this library reads) and CMYK or YCCK are refused by
  // the colour rule below; the precision is checked first all the same.
  if (info.data_precision != 8) return false;
  const bool grey = info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE;
  const bool colour = info.num_components == 3 && (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB);
  if (!grey && !colour) return false;
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxJpegSide ||
      info.image_height > kMaxJpegSide) {
    return false;
  }
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.components = info.output_components;
  const size_t row = size_t{out.width} * static_cast<size_t>(out.components);
  out.samples.resize(row * out.height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {out.samples.data() + row * info.output_scanline};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) return false;
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

std::optional<RgbaPicture> decode_jpeg_rgba(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  jpeg_decompress_struct info{};
  JumpingErrors errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jump_out;
  errors.base.emit_message = note_warning;
  // Declared before setjmp and only assigned through a reference afterwards, so its state is
  // well defined after a jump.
  Decoded decoded;
  volatile bool ok = false;
  if (setjmp(errors.jump) == 0) {
    jpeg_create_decompress(&info);
    ok = run_decoder(info, bytes, decoded);
  }
  jpeg_destroy_decompress(&info);
  if (!ok || errors.warned) return std::nullopt;

  RgbaPicture picture;
  picture.width = decoded.width;
  picture.height = decoded.height;
  const size_t pixels = size_t{decoded.width} * decoded.height;
  picture.pixels.resize(pixels * 4);
  const size_t step = static_cast<size_t>(decoded.components);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* s = decoded.samples.data() + i * step;
    uint8_t* d = picture.pixels.data() + i * 4;
    d[0] = s[0];
    d[1] = step == 3 ? s[1] : s[0];
    d[2] = step == 3 ? s[2] : s[0];
    d[3] = 255;
  }
  return picture;
}

std::vector<uint8_t> encode_jpeg_rgb(const RgbaPicture& picture, int quality) {
  if (picture.width == 0 || picture.height == 0 || picture.width > kMaxJpegSide || picture.height > kMaxJpegSide ||
      picture.pixels.size() != size_t{picture.width} * picture.height * 4) {
    return {};
  }
  std::vector<uint8_t> rgb(size_t{picture.width} * picture.height * 3);
  for (size_t i = 0, n = size_t{picture.width} * picture.height; i < n; ++i) {
    std::copy_n(picture.pixels.data() + i * 4, 3, rgb.data() + i * 3);
  }
  jpeg_compress_struct info{};
  JumpingErrors errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jump_out;
  errors.base.emit_message = note_warning;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  volatile bool ok = false;
  if (setjmp(errors.jump) == 0) {
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &out_size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t row = size_t{picture.width} * 3;
    while (info.next_scanline < info.image_height) {
      JSAMPROW rows[1] = {rgb.data() + row * info.next_scanline};
      jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    ok = true;
  }
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> file;
  if (ok && out) file.assign(out, out + out_size);
  std::free(out);
  return file;
}

}  // namespace hv::ui

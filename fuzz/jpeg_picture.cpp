// JPEG files from arbitrary bytes, through the backdrop pictures' reader: it must never crash or
// end the process (libjpeg's own error handler would), never read past its input, and what it
// returns must be RGBA of exactly the size it states, within the reader's side limit.
#include <cstddef>
#include <cstdint>
#include <span>

#include "hv_json/fatal.hpp"
#include "hv_client/ui/jpeg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto picture = hv::ui::decode_jpeg_rgba(std::span<const uint8_t>(data, size))) {
    if (picture->width == 0 || picture->height == 0 || picture->width > hv::ui::kMaxJpegSide ||
        picture->height > hv::ui::kMaxJpegSide) {
      hv::fatal("a size the reader refuses");
    }
    if (picture->pixels.size() != uint64_t{picture->width} * picture->height * 4) hv::fatal("not RGBA of its size");
    for (size_t i = 3; i < picture->pixels.size(); i += 4) {
      if (picture->pixels[i] != 255) hv::fatal("not opaque");
    }
  }
  return 0;
}

// PNG files from arbitrary bytes, through the client's one in-memory reader: it must never crash,
// read past its input or allocate beyond what the input's length allows, and what it returns must
// hold exactly the rows its header promises. The interface pictures' decoder is checked the same
// way, with its RGBA output.
#include <cstddef>
#include <cstdint>
#include <span>

#include "hv_json/fatal.hpp"
#include "hv_client/ui/picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (auto image = hv::ui::read_png(std::as_bytes(bytes))) {
    if (image->pixels.size() != image->row_bytes * image->header.height) hv::fatal("rows do not match the header");
  }
  if (auto picture = hv::ui::decode_png_rgba(bytes)) {
    if (picture->pixels.size() != uint64_t{picture->width} * picture->height * 4) hv::fatal("not RGBA of its size");
  }
  return 0;
}

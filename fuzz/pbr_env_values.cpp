// The model shader's two environment values: any text gives a debug value and a review fill that
// is finite and not negative, and the fill's text in the shader header reads back as the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "hv_client/render/pbr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace hv::client;
  (void)parse_debug_light(text.c_str());
  const float fill = parse_review_fill(text.c_str());
  if (!std::isfinite(fill) || fill < 0.0f) __builtin_trap();
  const std::string written = format_review_fill(fill);
  const float back = parse_review_fill(written.c_str());
  if (std::memcmp(&back, &fill, sizeof fill) != 0) __builtin_trap();
  return 0;
}

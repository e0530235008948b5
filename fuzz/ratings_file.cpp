// The ratings file loader: any bytes either fail with a text or give records that write back to a
// text which loads to the same records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_rating/ratings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto records = hv::rating::parse_ratings(text);
  if (!records) return 0;
  const auto again = hv::rating::parse_ratings(hv::rating::write_ratings_text(*records));
  if (!again || *again != *records) __builtin_trap();
  return 0;
}

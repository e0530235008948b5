/*
 * Checks and repairs UTF-8 with the header's sequence-length test. is_valid_utf8 skips pure-ASCII
 * runs eight bytes at a time. utf8_lossy copies each valid sequence and puts U+FFFD in place of
 * each byte that starts none.
 */
#include "hv_json/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace hv {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Most texts are ASCII: take eight plain bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      // Any byte with its top bit set ends the fast path, and the byte-wise check resumes from
      // that word's first byte.
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    const size_t n = utf8_sequence_length(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const size_t n = utf8_sequence_length(p, end);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Stepping one byte means a cut-off sequence gives one replacement per byte.
      ++p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), n);
    p += n;
  }
  return out;
}

}  // namespace hv

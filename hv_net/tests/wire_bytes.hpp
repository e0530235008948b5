// Bytes written as hex text in tests ("0A AC 02"), and shown the same way when a comparison fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv::net::test {

using Bytes = std::vector<std::uint8_t>;

// Non-hex characters such as spaces are skipped, so "0A AC 02" and "0aac02" give the same bytes; a
// lone trailing digit is dropped.
inline Bytes hex(std::string_view text) {
  Bytes out;
  // Holds the first digit of a pair; -1 means none is waiting.
  int high = -1;
  for (const char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      // For example, "AC" gives 10 * 16 + 12 = 172.
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline std::string show(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (const std::uint8_t b : bytes) {
    // Spaces go only between bytes, so the output reads back through hex unchanged.
    if (!s.empty()) s += ' ';
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace hv::net::test

/*
 * Finds control characters (C0 bytes, DEL and the two-byte UTF-8 forms of C1) and rewrites them as
 * escapes. control_char_at is the one test that the detector and the escaper share, so both agree
 * on what counts.
 */
#include "hv_json/control_chars.hpp"

#include <fmt/format.h>

#include <iterator>

namespace hv {

namespace {

// The length of the control character at `k` (1 for C0 and DEL, 2 for a C1 character), or 0.
size_t control_char_at(std::string_view text, size_t k, unsigned& code) {
  const auto c = static_cast<unsigned char>(text[k]);
  if (c < 0x20 || c == 0x7F) {
    code = c;
    return 1;
  }
  // A C2 byte at the very end has no following byte to read, so it is kept as ordinary text.
  if (c == 0xC2 && k + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[k + 1]);
    if (next >= 0x80 && next <= 0x9F) {
      code = next;
      return 2;
    }
  }
  return 0;
}

}  // namespace

bool has_control_chars(std::string_view text) {
  unsigned code = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    if (control_char_at(text, k, code) != 0) return true;
  }
  return false;
}

std::string escape_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    unsigned code = 0;
    if (const size_t len = control_char_at(text, k, code); len != 0) {
      fmt::format_to(std::back_inserter(out), "\\u{:04X}", code);
      k += len - 1;
      continue;
    }
    out += text[k];
  }
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace hv

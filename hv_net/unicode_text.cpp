/*
 * Decodes and encodes UTF-8 and answers case-mapping and property questions from generated range
 * tables. Every table lookup is a binary search on a table sorted by its first code point. Case
 * mappings add a signed delta to characters that fall on a range's stride. to_upper_text joins the
 * parts: it decodes each character, expands it to its full upper-case mapping and encodes the
 * result.
 */
#include "hv_net/unicode_text.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

#include "hv_unicode_tables.hpp"

namespace hv::net::unicode {

// For example, C3 A9: the lead gives 0x03 and the continuation adds 0x29, so (0x03 << 6) | 0x29 =
// 0xE9 with size 2.
Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  // Length and the allowed range of the second byte, which rules out overlong forms, surrogates
  // and values above U+10FFFF in one check.
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    value = lead & 0x0F;
    // E0 needs a second byte of at least A0, which refuses overlong three-byte forms; ED caps it
    // at 9F, which refuses surrogates.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    value = lead & 0x07;
    // F0 needs at least 90 to refuse overlong four-byte forms; F4 caps the second byte at 8F, so
    // nothing above U+10FFFF decodes.
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5 and above, and any continuation byte 80..BF used as a lead, take one byte.
    return {kReplacementChar, 1, false};
  }

  for (std::size_t k = 1; k < need; ++k) {
    // The size k counts the lead and the continuation bytes accepted so far: a text ending in E2
    // 82 gives size 2. The offending byte is not consumed, so the next decode starts at it.
    if (pos + k >= text.size()) return {kReplacementChar, k, false};
    const unsigned char b = byte(pos + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return {kReplacementChar, k, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, need, true};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace tables = unicode_tables;

namespace {

// Requires ranges sorted by first and not overlapping; an empty table, or a c below the first
// range, gives false.
bool in_ranges(std::span<const tables::Range> ranges, char32_t c) {
  // The last range that starts at or before c is the only one that can hold it.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t value, const tables::Range& r) { return value < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

}  // namespace

char32_t to_lower(char32_t c) {
  // ASCII takes the fast path: 'A' (0x41) becomes 'a' (0x61).
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 32 : c;
  const std::span<const tables::LowerRange> ranges(tables::kLower);
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t value, const tables::LowerRange& r) { return value < r.first; });
  if (it == ranges.begin()) return c;
  const tables::LowerRange& r = *std::prev(it);
  // A character maps only when it lies inside the range and its distance from first is a multiple
  // of stride. A range with first 0x100, stride 2 and delta +1 would map 0x102 to 0x103 and leave
  // 0x103 as it is.
  if (c > r.last || (c - r.first) % r.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.delta);
}

void append_upper(std::u32string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(c >= U'a' && c <= U'z' ? c - 32 : c);
    return;
  }
  const std::span<const tables::SpecialUpper> specials(tables::kSpecialUpper);
  // kSpecialUpper must be sorted by code. Its multi-character mappings are checked before the
  // simple ranges, so they win; a 0 in upper is an unused slot and is skipped.
  auto sp = std::lower_bound(specials.begin(), specials.end(), c,
                             [](const tables::SpecialUpper& e, char32_t value) { return e.code < value; });
  if (sp != specials.end() && sp->code == c) {
    for (const char32_t u : sp->upper) {
      if (u != 0) out.push_back(u);
    }
    return;
  }
  const std::span<const tables::LowerRange> ranges(tables::kUpper);
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t value, const tables::LowerRange& r) { return value < r.first; });
  if (it == ranges.begin()) {
    out.push_back(c);
    return;
  }
  const tables::LowerRange& r = *std::prev(it);
  if (c > r.last || (c - r.first) % r.stride != 0) {
    out.push_back(c);
    return;
  }
  out.push_back(static_cast<char32_t>(static_cast<std::int32_t>(c) + r.delta));
}

std::string to_upper_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::u32string upper;
  // decode_utf8 always yields a size of at least one, so i advances and the loop ends. The reserve
  // is only a first guess, since ß becomes SS.
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char ch = decode_utf8(text, i);
    i += ch.size;
    upper.clear();
    append_upper(upper, ch.value);
    for (const char32_t u : upper) append_utf8(out, u);
  }
  return out;
}

// Each property is a binary search of its own range table through in_ranges.
bool is_white_space(char32_t c) { return in_ranges(tables::kWhiteSpace, c); }
bool is_uppercase(char32_t c) { return in_ranges(tables::kUppercase, c); }
bool is_lowercase(char32_t c) { return in_ranges(tables::kLowercase, c); }
bool is_bidi_control(char32_t c) { return in_ranges(tables::kBidiControl, c); }
bool is_format_char(char32_t c) { return in_ranges(tables::kFormat, c); }

std::string_view tables_version() { return tables::kVersion; }

}  // namespace hv::net::unicode

// The chat word filter on arbitrary bytes, both as a blocklist file and as chat text.
//
// The input is read as a blocklist (it must parse or fail with a "line N: " message). It is also
// filtered as chat text, by a fixed blocklist and, when the input holds a NUL byte, by the blocklist
// written before it: the filter must keep the text's white space and character count and agree with
// passes_word_filter, on texts of any length; up to a couple of chat lines' length it must also give
// what the rules give when followed literally.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_server/tests/wordfilter_literal.hpp"
#include "hv_server/wordfilter.hpp"

namespace {

using hv::server::WordFilter;

// The filter takes time close to linear in the text, so it is run on anything the fuzzer makes. The
// literal rules take time cubic in the number of one-letter words, so the filter is held to them only
// up to this length, which keeps the target quick.
constexpr std::size_t kMaxText = 1 << 16;
constexpr std::size_t kMaxLiteralText = 256;

const WordFilter& fixed_filter() {
  static const WordFilter filter = [] {
    auto parsed = hv::server::parse_blocklist(
        "heck\nboo*\n*darn*\n!darnell\nfool\nword\nab\n!booth\n*ss*\n!*bass*\n!hecks*\nhe\n*ooo*\naba\n!*abab*\n");
    if (!parsed) hv::fatal(parsed.error());
    return *parsed;
  }();
  return filter;
}

std::vector<char32_t> characters(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto ch = hv::net::unicode::decode_utf8(text, pos);
    out.push_back(ch.value);
    pos += ch.size;
  }
  return out;
}

// The text with every broken sequence replaced by U+FFFD.
std::string repaired(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto ch = hv::net::unicode::decode_utf8(text, pos);
    hv::net::unicode::append_utf8(out, ch.value);
    pos += ch.size;
  }
  return out;
}

void check_filter(const WordFilter& filter, std::string_view text, bool literal) {
  const std::string filtered = hv::server::filter_text(filter, text);
  const std::vector<char32_t> before = characters(text);
  const std::vector<char32_t> after = characters(filtered);
  if (after.size() != before.size()) hv::fatal("filtering changed the number of characters");
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (after[i] != before[i] && (after[i] != U'*' || hv::net::unicode::is_white_space(before[i]))) {
      hv::fatal("filtering may only mask characters of words");
    }
  }
  if (hv::server::passes_word_filter(filter, text) != (filtered == text)) {
    hv::fatal("passes_word_filter disagrees with filter_text");
  }
  if (!literal || text.size() > kMaxLiteralText) return;
  if (filtered != hv::server::literal::filter_text(filter, text)) {
    hv::fatal(fmt::format("filter_text differs from the literal rules on {:?}", std::string(text)));
  }
  const bool blocked = hv::server::is_word_blocked(filter, text);
  if (blocked != hv::server::literal::is_word_blocked(filter, text)) {
    hv::fatal(fmt::format("is_word_blocked differs from the literal rules on {:?}", std::string(text)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto parsed = hv::server::parse_blocklist(input); !parsed && !parsed.error().starts_with("line ")) {
    hv::fatal("a blocklist error names its line");
  }

  if (input.size() > kMaxText) return 0;
  // The literal rules join words as bytes, so broken sequences at the ends of two words could join
  // into a character; the filter reads each word's characters on their own. Chat text reaching the
  // filter is valid UTF-8, so the literal rules are followed on the text with its broken sequences
  // replaced.
  const std::string text = repaired(input);
  check_filter(fixed_filter(), input, text == input);
  if (text != input) check_filter(fixed_filter(), text, true);

  if (const std::size_t nul = input.find('\0'); nul != std::string_view::npos) {
    if (const auto filter = hv::server::parse_blocklist(input.substr(0, nul))) {
      check_filter(*filter, repaired(input.substr(nul + 1)), true);
    }
  }
  return 0;
}

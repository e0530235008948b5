#include "hv_net/text_clean.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hv::net {
namespace text_clean_test {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Case {
  std::string in, out;
};

TEST(StripInvisibleChars, RemovesControlsAndLayoutCharactersOnly) {
  const Case cases[] = {
      {"a\nb\r\tc\x1F\x7F", "abc"},
      {"\xC2\x80x\xC2\x9F", "x"},                                       // C1 controls
      {"\xE2\x80\x8Bz\xE2\x80\x8F", "z"},                               // U+200B, U+200F
      {"\xE2\x80\xAA\xE2\x80\xAEr\xE2\x81\xA0\xE2\x81\xA9", "r"},       // U+202A, U+202E, U+2060, U+2069
      {"\xEF\xBB\xBFname", "name"},                                     // byte-order mark
      {"\xC2\xA0\xC2\xAD\xC3\xA9\xF0\x9F\x9A\x80", "\xC2\xA0\xC2\xAD\xC3\xA9\xF0\x9F\x9A\x80"},  // kept
      {"\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xA9", "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xA9"},  // U+200A, U+2010, U+2029
      // Broken UTF-8 becomes U+FFFD, one per broken sequence.
      {"a\xFF" "b\xE2\x80" "c", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},         // an encoded surrogate
      {std::string("x\0y", 3), "xy"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_invisible_chars(c.in), c.out) << c.in;
}

// A log line shows every character the cleaning removes, as its code, and nothing else changes.
TEST(EscapeInvisibleChars, WritesWhatStrippingRemovesAsItsCode) {
  const Case cases[] = {
      {"a\nb\x1F\x7F", "a\\u000Ab\\u001F\\u007F"},
      {"\xC2\x85x", "\\u0085x"},
      {"evil\xE2\x80\xAEtxt.exe", "evil\\u202Etxt.exe"},        // right-to-left override
      {"zero\xE2\x80\x8Bwidth\xEF\xBB\xBF", "zero\\u200Bwidth\\uFEFF"},
      {"\xE2\x81\xA6iso\xE2\x81\xA9", "\\u2066iso\\u2069"},
      {"\xC3\xA9\xC2\xA0\xF0\x9F\x9A\x80 \\u202E", "\xC3\xA9\xC2\xA0\xF0\x9F\x9A\x80 \\u202E"},  // kept
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {std::string("x\0y", 3), "x\\u0000y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_invisible_chars(c.in), c.out) << c.in;
    EXPECT_EQ(escape_invisible_chars(c.out), c.out) << "escaped twice: " << c.in;
    EXPECT_EQ(strip_invisible_chars(escape_invisible_chars(c.in)), escape_invisible_chars(c.in));
  }
}

TEST(CleanChatText, CollapsesWhitespaceAndCutsAt120Characters) {
  const Case cases[] = {
      {"  \thello   \t  there\t  ", "hello there"},
      {repeat("a", 130), repeat("a", 120)},
      {repeat("a", 119) + " more letters", repeat("a", 119)},
      {repeat("\xC3\xA9", 125), repeat("\xC3\xA9", 120)},               // characters, not bytes
      {repeat("\xE2\x80\x8B", 10), ""},
      {"", ""},
      {"a\xE3\x80\x80\xC2\xA0" "b", "a b"},                             // Unicode spaces collapse too
      {"line\nfeed", "linefeed"},
      {"a \xE2\x80\x8B b", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_chat_text(c.in), c.out) << c.in;
}

TEST(CleanDisplayName, TrimsCutsAt20AndFallsBackToANumberedPilot) {
  struct NameCase {
    std::string in;
    std::uint64_t number;
    std::string out;
  };
  const NameCase cases[] = {
      {"  Red  Nine  ", 1, "Red  Nine"},
      {"abcdefghijklmnopqrstuvwxy", 1, "abcdefghijklmnopqrst"},
      {"abcdefghijklmnopqrs tuvw", 1, "abcdefghijklmnopqrs"},
      {repeat("\xC3\xA9", 25), 1, repeat("\xC3\xA9", 20)},
      {"\xE2\x80\x8B  \xE2\x80\x8F \t", 7, "Pilot 7"},
      {"", 0, "Pilot 0"},
      {"", 18446744073709551615u, "Pilot 18446744073709551615"},
      {"\xE2\x80\xAEnaM", 1, "naM"},                                    // no right-to-left override
      {"\xC2\xA0 Ace \xE3\x80\x80", 1, "Ace"},
      {"\xF0\x9F\x9A\x80 Rocket", 1, "\xF0\x9F\x9A\x80 Rocket"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_display_name(c.in, c.number), c.out) << c.in;
}

}  // namespace
}  // namespace text_clean_test
}  // namespace hv::net

#include "hv_net/text_clean.hpp"

#include <gtest/gtest.h>

#include <string>

#include "hv_net/unicode_text.hpp"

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

std::string utf8(char32_t c) {
  std::string out;
  unicode::append_utf8(out, c);
  return out;
}

// Every direction control and invisible format character is escaped in a log line the same way:
// the Arabic letter mark as the right-to-left mark is, the tags above U+FFFF in their long form.
// Chat and callsign cleaning keeps its own fixed set (U+061C and the soft hyphen stay there).
TEST(EscapeInvisibleChars, EveryBidiControlAndFormatCharacterIsWrittenAsItsCode) {
  struct CodeCase {
    char32_t c;
    const char* escaped;  // nullptr: kept as it is
    bool stripped_from_chat;
  };
  const CodeCase cases[] = {
      {0x061C, "\\u061C", false},  // Arabic letter mark
      {0x200E, "\\u200E", true},   {0x200F, "\\u200F", true},   // left-to-right, right-to-left marks
      {0x202A, "\\u202A", true},   {0x202B, "\\u202B", true},   {0x202C, "\\u202C", true},
      {0x202D, "\\u202D", true},   {0x202E, "\\u202E", true},   // embeddings, overrides, pop
      {0x2066, "\\u2066", true},   {0x2067, "\\u2067", true},   {0x2068, "\\u2068", true},
      {0x2069, "\\u2069", true},                                 // isolates
      {0x00AD, "\\u00AD", false},  // soft hyphen
      {0x0600, "\\u0600", false},  // Arabic number sign
      {0x180E, "\\u180E", false},  // Mongolian vowel separator
      {0x2064, "\\u2064", true},   // invisible plus
      {0x206A, "\\u206A", false},  // inhibit symmetric swapping
      {0xFFF9, "\\uFFF9", false},  // interlinear annotation anchor
      {0xFEFF, "\\uFEFF", true},
      {0x1D173, "\\U0001D173", false},  // musical symbol begin beam
      {0xE0001, "\\U000E0001", false},  // language tag
      {0xE0041, "\\U000E0041", false},  // tag latin capital A
      {U'a', nullptr, false},
      {0x00A0, nullptr, false},   // no-break space
      {0x0640, nullptr, false},   // Arabic tatweel: a letter
      {0x2028, nullptr, false},   // line separator: white space, not a format character
      {0xFE0F, nullptr, false},   // variation selector: a mark
      {0x1F680, nullptr, false},  // rocket
  };
  for (const auto& c : cases) {
    const std::string in = "<" + utf8(c.c) + ">";
    const std::string want = c.escaped ? std::string("<") + c.escaped + ">" : in;
    EXPECT_EQ(escape_invisible_chars(in), want) << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(is_log_escaped_char(c.c), c.escaped != nullptr) << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(escape_invisible_chars(want), want) << "escaped twice: " << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(strip_invisible_chars(in) == "<>", c.stripped_from_chat) << std::hex << static_cast<std::uint32_t>(c.c);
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

// The generated Unicode tables checked against python3's own view of every code point.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_net/unicode_text.hpp"

namespace hv::net {
namespace unicode_test {
namespace {

// "15.0.0" -> 15000000, so that versions compare as numbers.
std::uint32_t version_number(std::string_view version) {
  std::uint32_t number = 0;
  std::uint32_t part = 0;
  int parts = 0;
  for (char c : std::string(version) + ".") {
    if (c == '.') {
      number = number * 1000 + part;
      part = 0;
      ++parts;
    } else {
      part = part * 10 + static_cast<std::uint32_t>(c - '0');
    }
  }
  for (; parts < 3; ++parts) number *= 1000;
  return number;
}

// Characters that already existed but took the Lowercase property in a later Unicode version
// (modifier letters given Other_Lowercase). Python and the system may carry different versions.
struct LowercaseSince {
  const char* version;
  char32_t c;
};
constexpr LowercaseSince kLowercaseSince[] = {
    {"15.0.0", 0x10FC}, {"15.0.0", 0xA7F2}, {"15.0.0", 0xA7F3}, {"15.0.0", 0xA7F4}, {"15.0.0", 0xAB69},
};

TEST(UnicodeTables, AgreeWithPythonOnEveryCodePoint) {
  std::ifstream in(HV_UNICODE_REFERENCE);
  ASSERT_TRUE(in) << "cannot read " << HV_UNICODE_REFERENCE;

  struct Expected {
    char32_t lower;
    bool upper, lower_case, space, format;
  };
  std::map<char32_t, Expected> expected;
  std::vector<std::pair<char32_t, char32_t>> skipped;
  std::string python_version;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "version") {
      fields >> python_version;
    } else if (kind == "skip") {
      std::uint32_t first = 0, last = 0;
      fields >> std::hex >> first >> last;
      skipped.emplace_back(first, last);
    } else if (kind == "cp") {
      std::uint32_t cp = 0, lower = 0;
      std::string flags;
      fields >> std::hex >> cp >> lower >> flags;
      expected[cp] = {lower, flags.find('U') != std::string::npos, flags.find('L') != std::string::npos,
                      flags.find('S') != std::string::npos, flags.find('F') != std::string::npos};
    } else {
      FAIL() << "unexpected reference line: " << line;
    }
  }
  ASSERT_FALSE(python_version.empty());
  ASSERT_GT(expected.size(), 2000u);

  const std::uint32_t tables = version_number(unicode::tables_version());
  const std::uint32_t python = version_number(python_version);
  std::map<char32_t, bool> lowercase_by_tables;  // what the tables' version says of those characters
  for (const LowercaseSince& since : kLowercaseSince) {
    const std::uint32_t v = version_number(since.version);
    if ((python < v) != (tables < v)) lowercase_by_tables[since.c] = tables >= v;
  }

  std::size_t compared = 0;
  std::size_t mismatches = 0;
  auto skip = skipped.begin();
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    while (skip != skipped.end() && skip->second < c) ++skip;
    if (skip != skipped.end() && skip->first <= c) continue;  // assigned in only one of the versions
    ++compared;
    const auto found = expected.find(c);
    Expected want = found != expected.end() ? found->second : Expected{c, false, false, false, false};
    // Python's isspace also counts the information separators U+001C..U+001F (bidirectional
    // class B and S); they are not White_Space.
    if (c >= 0x1C && c <= 0x1F) {
      ASSERT_TRUE(want.space) << "python no longer counts U+001C..U+001F as space";
      want.space = false;
    }
    if (const auto changed = lowercase_by_tables.find(c); changed != lowercase_by_tables.end()) {
      want.lower_case = changed->second;
    }
    const bool same = unicode::to_lower(c) == want.lower && unicode::is_uppercase(c) == want.upper &&
                      unicode::is_lowercase(c) == want.lower_case && unicode::is_white_space(c) == want.space &&
                      unicode::is_format_char(c) == want.format;
    if (!same && ++mismatches <= 20) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(c) << ": lower "
                    << static_cast<std::uint32_t>(unicode::to_lower(c)) << " (python "
                    << static_cast<std::uint32_t>(want.lower) << "), upper " << unicode::is_uppercase(c) << "/"
                    << want.upper << ", lower-case " << unicode::is_lowercase(c) << "/" << want.lower_case
                    << ", space " << unicode::is_white_space(c) << "/" << want.space << ", format "
                    << unicode::is_format_char(c) << "/" << want.format;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "tables " << unicode::tables_version() << ", python " << python_version;
  // Only the characters one version has and the other lacks may be passed over.
  EXPECT_GT(compared, 0x110000u - 20000u);
}

}  // namespace
}  // namespace unicode_test
}  // namespace hv::net

namespace hv::net {
namespace unicode_test {
namespace {

TEST(UnicodeUpper, UpperCasesInFullWithMultiCharacterMappings) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"quick fight", "QUICK FIGHT"},
      {"café à l'œil", "CAFÉ À L'ŒIL"},
      {"straße", "STRASSE"},                   // one letter becomes two
      {"ﬃ", "FFI"},                            // a ligature becomes three
      {"ŉ", "ʼN"},
      {"ǆ", "Ǆ"},                              // title-case digraphs go to their capital form
      {"σας ς", "ΣΑΣ Σ"},                      // final sigma upper-cases like any sigma
      {"ΐ", "\u0399\u0308\u0301"},          // iota, diaeresis and acute: three characters
      {"привет ёж", "ПРИВЕТ ЁЖ"},
      {"ⓐ𐐨", "Ⓐ𐐀"},                          // circled letters and a letter beyond the BMP
      {"ALREADY 123 !?", "ALREADY 123 !?"},
      {"i", "I"},                              // no Turkish rule: plain I, not İ
      {"", ""},
      {"a\xFF" "b", "A\xEF\xBF\xBD" "B"},      // a broken byte becomes U+FFFD and the rest goes on
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(unicode::to_upper_text(in), want) << in;
}

}  // namespace
}  // namespace unicode_test
}  // namespace hv::net

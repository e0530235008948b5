// Control characters in outside text: the plain-name check refuses them, and error lines show them
// escaped.
#include <gtest/gtest.h>

#include <string>

#include "hv_json/control_chars.hpp"
#include "hv_json/ids.hpp"

namespace hv {
namespace control_chars_test {
namespace {

TEST(ControlChars, C0DeleteAndC1AreControlCharactersAndNothingElseIs) {
  struct Case {
    std::string text;
    bool control;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain name", false, "plain name"},
      {"caf\xc3\xa9 \xe2\x98\x85 \xc2\xa0", false, "caf\xc3\xa9 \xe2\x98\x85 \xc2\xa0"},  // é, a star, NBSP
      {std::string("a\0b", 3), true, "a\\u0000b"},
      {"line\nbreak\r", true, "line\\u000Abreak\\u000D"},
      {"\x1b[2Jclear", true, "\\u001B[2Jclear"},
      {"tab\there", true, "tab\\u0009here"},
      {"del\x7f", true, "del\\u007F"},
      {"nel\xc2\x85 csi\xc2\x9b", true, "nel\\u0085 csi\\u009B"},
      {"\xc2\x80\xc2\x9f", true, "\\u0080\\u009F"},
      {"\xc2", false, "\xc2"},  // a cut-off sequence is not a C1 character
      {"\\u000A stays", false, "\\u000A stays"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_control_chars(c.text), c.control) << c.escaped;
    EXPECT_EQ(escape_control_chars(c.text), c.escaped);
    // Escaped text holds no control character, so escaping it again changes nothing.
    EXPECT_FALSE(has_control_chars(escape_control_chars(c.text))) << c.escaped;
    EXPECT_EQ(escape_control_chars(escape_control_chars(c.text)), c.escaped);
  }
}

TEST(ControlChars, DebugQuotingEscapesWhatCouldBreakTheLine) {
  const struct {
    std::string text;
    const char* quoted;
  } cases[] = {
      {"", R"("")"},
      {"Pad \"Pro\" C:\\", R"("Pad \"Pro\" C:\\")"},
      {std::string("a\n\r\t\0b", 6), R"("a\n\r\t\0b")"},
      {"\x1b[2J\x01\x7f", R"("\u{1b}[2J\u{1}\u{7f}")"},
      {"caf\xc3\xa9 \xc2\x85", "\"caf\xc3\xa9 \xc2\x85\""},  // beyond ASCII as it is, C1 included
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted);
}

TEST(ControlChars, APlainNameHoldsNone) {
  using json::is_plain_name;
  for (const char* ok : {"arena", "Nebula blue-2.v1", "caf\xc3\xa9 \xe2\x98\x85"}) EXPECT_TRUE(is_plain_name(ok)) << ok;
  for (const char* bad : {"a\nb", "a\rb", "\tx", "x\x1b[2J", "x\x7f", "x\xc2\x85", "x\xc2\x9b"}) {
    EXPECT_FALSE(is_plain_name(bad)) << escape_control_chars(bad);
  }
}

}  // namespace
}  // namespace control_chars_test
}  // namespace hv

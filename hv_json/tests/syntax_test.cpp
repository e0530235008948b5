// The reader's own syntax failures, with the exact text and position each one reports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hv_json/value.hpp"

namespace hv::json {
namespace syntax_test {
namespace {

// One table row: the whole input handed to parse_value and the exact error text expected back,
// position included.
struct SyntaxCase {
  std::string text;
  std::string error;
};

class SyntaxErrors : public ::testing::TestWithParam<SyntaxCase> {};

// ASSERT_FALSE ends the test when the input is accepted, before error() is read from a result that
// holds a value.
TEST_P(SyntaxErrors, ReportTextAndPosition) {
  const SyntaxCase& c = GetParam();
  auto v = parse_value(c.text);
  ASSERT_FALSE(v.has_value()) << "accepted: " << c.text;
  EXPECT_EQ(v.error(), c.error) << "input: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyntaxErrors,
    ::testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"   \n  ", "EOF while parsing a value at line 2 column 2"},
        SyntaxCase{"[1", "EOF while parsing a list at line 1 column 2"},
        SyntaxCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"{", "EOF while parsing an object at line 1 column 1"},
        SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        SyntaxCase{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"x", "expected value at line 1 column 1"},
        SyntaxCase{"[1,}", "expected value at line 1 column 4"},
        SyntaxCase{"\"a\\x\"", "invalid escape at line 1 column 4"},
        SyntaxCase{"\"\\u12g4\"", "invalid escape at line 1 column 7"},
        SyntaxCase{"01", "invalid number at line 1 column 2"},
        SyntaxCase{"-", "EOF while parsing a value at line 1 column 1"},
        SyntaxCase{"-a", "invalid number at line 1 column 2"},
        SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1.a", "invalid number at line 1 column 3"},
        SyntaxCase{"1e", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1ea", "invalid number at line 1 column 3"},
        SyntaxCase{"1e400", "number out of range at line 1 column 5"},
        SyntaxCase{"[-1e400]", "number out of range at line 1 column 7"},
        SyntaxCase{std::string("\"a\x01\""), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        SyntaxCase{"[1] x", "trailing characters at line 1 column 5"},
        SyntaxCase{"{}\n\n  }", "trailing characters at line 3 column 3"},
        SyntaxCase{"tru", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"trux", "expected ident at line 1 column 4"},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        SyntaxCase{std::string("\"\xff\""), "invalid unicode code point at line 1 column 2"},
        SyntaxCase{std::string("\"\xc3\""), "invalid unicode code point at line 1 column 2"},
        SyntaxCase{std::string(128, '['), "recursion limit exceeded at line 1 column 128"}));

// Reading stops at the 128th opening bracket, so a depth of 10000 fails at the same column as a
// depth of 128.
TEST(Reader, NestingTenThousandDeepFailsCleanly) {
  const std::string deep(10000, '[');
  auto v = parse_value(deep + std::string(10000, ']'));
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), "recursion limit exceeded at line 1 column 128");
  // Each {"a": is five characters, so the 128th opening brace sits at column 127 * 5 + 1 = 636.
  // The document is never closed, yet the depth failure is reported rather than an end-of-input
  // one.
  const std::string objects = [] {
    std::string s;
    for (int k = 0; k < 10000; ++k) s += "{\"a\":";
    return s;
  }();
  auto o = parse_value(objects);
  ASSERT_FALSE(o.has_value());
  EXPECT_EQ(o.error(), "recursion limit exceeded at line 1 column 636");
}

// 127 levels is the deepest that reads, one under the depth at which the table's last row fails.
TEST(Reader, HundredTwentySevenLevelsRead) {
  auto v = parse_value(std::string(127, '[') + std::string(127, ']'));
  EXPECT_TRUE(v.has_value());
}

// A number's kind follows its spelling: a plain integer is U64, a negative one I64, and one with a
// fraction or exponent F64. -0 and 2^64 (one past the U64 maximum) also become F64, the first
// keeping its sign bit.
TEST(Reader, ValuesKeepTheirKinds) {
  auto v = parse_value(R"({"u": 7, "i": -7, "f": 7.0, "e": 7e0, "z": -0, "big": 18446744073709551616,
                          "s": "a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", "t": true, "n": null, "a": [], "o": {}})");
  ASSERT_TRUE(v.has_value()) << v.error();
  auto num = [&](const char* k) { return *v->find(k)->as_number(); };
  EXPECT_EQ(num("u"), Number::from_u64(7));
  EXPECT_EQ(num("i"), Number::from_i64(-7));
  EXPECT_EQ(num("f"), Number::from_f64(7.0));
  EXPECT_EQ(num("e"), Number::from_f64(7.0));
  EXPECT_EQ(num("z").kind, Number::Kind::F64);
  EXPECT_TRUE(std::signbit(num("z").f));
  EXPECT_EQ(num("big"), Number::from_f64(18446744073709551616.0));
  EXPECT_EQ(*v->find("s")->as_string(), "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_TRUE(*v->find("t")->as_bool());
  EXPECT_TRUE(v->find("n")->is_null());
  EXPECT_TRUE(v->find("a")->as_array()->empty());
  EXPECT_TRUE(v->find("o")->as_object()->empty());
}

// A repeated key keeps its first position but takes the later value, and the object's size counts
// it once.
TEST(Reader, RepeatedKeyKeepsLastValueAtFirstPlace) {
  auto small = parse_value(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_TRUE(small.has_value());
  ASSERT_EQ(small->as_object()->size(), 2u);
  EXPECT_EQ((*small->as_object())[0].first, "a");
  EXPECT_EQ(*(*small->as_object())[0].second.as_number(), Number::from_u64(3));

  // Forty keys is past the 16 up to which duplicates are found by comparing pairs, so this object
  // goes through the map-based merge; k3 stays at index 3 holding 99.
  std::string big = "{";
  for (int k = 0; k < 40; ++k) big += "\"k" + std::to_string(k) + "\": " + std::to_string(k) + ",";
  big += "\"k3\": 99}";
  auto v = parse_value(big);
  ASSERT_TRUE(v.has_value());
  ASSERT_EQ(v->as_object()->size(), 40u);
  EXPECT_EQ(*v->find("k3")->as_number(), Number::from_u64(99));
  EXPECT_EQ((*v->as_object())[3].first, "k3");
}

// 1e-400, -1e-400 and a 1 after 400 zeros all lie below the smallest double, and each reads as a
// zero; EXPECT_EQ against 0.0 also holds for negative zero.
TEST(Reader, UnderflowReadsAsZero) {
  auto v = parse_value("[1e-400, -1e-400, 0." + std::string(400, '0') + "1]");
  ASSERT_TRUE(v.has_value()) << v.error();
  for (const Value& e : *v->as_array()) EXPECT_EQ(e.as_number()->f, 0.0);
}

}  // namespace
}  // namespace syntax_test
}  // namespace hv::json

// Number layout of the writer and of messages, and the small shared helpers.
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "hv_json/ids.hpp"
#include "hv_json/number.hpp"
#include "hv_json/value.hpp"

namespace hv::json {
namespace number_test {
namespace {

// The table pins where doubles leave plain decimals. 0.00001 and 1000000000000000.0 stay plain,
// while 9.999999999999999e-6 and 1e16 go to exponent form. Whole values keep a trailing .0, and
// NaN and infinity are written as null because JSON has no token for them.
TEST(NumberLayout, DoublesInDocuments) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {150, "150.0"},
      {0.1, "0.1"},
      {0.002, "0.002"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {1e-7, "1e-7"},
      {1e-5, "0.00001"},
      {9.999999999999999e-6, "9.999999999999999e-6"},
      {1.5e20, "1.5e20"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1.2345e16, "1.2345e16"},
      {123456.789, "123456.789"},
      {0.30000000000000004, "0.30000000000000004"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {-1e-300, "-1e-300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  // 9007199254740993.0 is not a double: the literal rounds to 2^53, 9007199254740992, so that is
  // the value the writer has to print. Streaming c.v after a failed check names the case.
  for (const Case& c : cases) EXPECT_EQ(format_f64(c.v), c.text) << c.v;
}

// Floats print their own shortest digits, not those of the widened double: 0.3f gives 0.3,
// although the same value as a double prints as 0.30000001192092896. The plain range is narrower
// than for doubles: 1e12f stays plain but 1e13f takes an exponent, and 1e-6f stays plain while
// 1e-7f does not.
TEST(NumberLayout, FloatsInDocuments) {
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {3.3333334e-5f, "0.000033333334"},
      {0.3f, "0.3"},
      {0.12f, "0.12"},
      {0.016f, "0.016"},
      {1.0f, "1.0"},
      {16777216.0f, "16777216.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_f32(c.v), c.text) << c.v;
}

// Messages use another layout: whole numbers lose the .0, there is no exponent even for 1e21 or
// 1e-7, and -0.0 keeps its sign as -0. display_float_with_point puts the .0 back for whole values
// and leaves 1.5 as it is.
TEST(NumberLayout, NumbersInMessages) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {2.0, "2"}, {0.4, "0.4"}, {337.5, "337.5"}, {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"},
      {-0.0, "-0"}, {16.0, "16"}, {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_num(c.v), c.text) << c.v;
  EXPECT_EQ(display_num(0.3f), "0.3");
  EXPECT_EQ(display_float_with_point(27015.0), "27015.0");
  EXPECT_EQ(display_float_with_point(1.5), "1.5");
}

// Every finite double and float must read back to the same bits from what the writer prints.
TEST(NumberLayout, ShortestFormsReadBackExactly) {
  // A fixed seed makes any failing value come up again on the next run.
  std::mt19937_64 rng(12345);
  for (int k = 0; k < 20000; ++k) {
    // Raw random bits spread evenly over every exponent, so subnormals, huge values and negatives
    // come up as often as ordinary numbers.
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Non-finite values are written as null, which cannot read back as a number, so they are
    // skipped.
    if (!std::isfinite(d)) continue;
    auto v = parse_value(format_f64(d));
    ASSERT_TRUE(v.has_value()) << format_f64(d);
    EXPECT_EQ(std::bit_cast<uint64_t>(v->as_number()->as_f64()), bits) << format_f64(d);

    // The low half of the same bits is reused as a float, which gets its own finiteness check.
    const auto fbits = static_cast<uint32_t>(bits);
    float f;
    std::memcpy(&f, &fbits, sizeof f);
    if (!std::isfinite(f)) continue;
    auto fv = parse_value(format_f32(f));
    ASSERT_TRUE(fv.has_value());
    // The float's text is read as a double and then narrowed, so the check passes only if that
    // two-step rounding lands on the original float bits.
    EXPECT_EQ(std::bit_cast<uint32_t>(narrow_to_f32(fv->as_number()->as_f64())), fbits) << format_f32(f);
  }
}

// Any number text, however many digits its parts have, reads as the correctly rounded double that
// the C library gives, bit for bit; a value past the double range is refused, one below it reads
// as zero (or the nearest subnormal).
TEST(NumberReading, LongNumbersReadLikeTheCLibrary) {
  std::mt19937_64 rng(2025);
  // With nonzero_first set, the first digit is never 0, so an integer part never has the leading
  // zero that JSON refuses. Fraction and exponent digits may start with 0.
  auto digits = [&](size_t count, bool nonzero_first) {
    std::string s;
    for (size_t k = 0; k < count; ++k) {
      char c = static_cast<char>('0' + rng() % 10);
      if (k == 0 && nonzero_first && c == '0') c = '1';
      s += c;
    }
    return s;
  };
  // Lengths up to 400, short ones more often than not.
  auto length = [&]() { return 1 + static_cast<size_t>(rng() % (rng() % 2 ? 400 : 24)); };
  for (int k = 0; k < 30000; ++k) {
    std::string text = rng() % 4 == 0 ? "-" : "";
    // One text in five has 0 alone as its integer part, as in 0.000123.
    text += rng() % 5 == 0 ? "0" : digits(length(), true);
    if (rng() % 2) text += "." + digits(length(), false);
    if (rng() % 2) {
      text += "eE"[rng() % 2];
      // sign 0 adds no sign, 1 adds '-', and 2 adds '+'.
      if (const auto sign = rng() % 3) text += sign == 1 ? "-" : "+";
      // Mostly an exponent near the double range behind leading zeros; sometimes any digits.
      text += rng() % 4 == 0 ? digits(length(), false)
                             : std::string(rng() % 400, '0') + std::to_string(rng() % 700);
    }
    // strtod sets errno only on a range error, so it must be cleared first, or a value left over
    // from earlier would be read as one.
    errno = 0;
    const double want = std::strtod(text.c_str(), nullptr);
    // Underflow also sets ERANGE but returns zero or a subnormal, which the parser must accept.
    // Only an infinite result counts as overflow.
    const bool overflow = errno == ERANGE && std::isinf(want);
    auto v = parse_value(text);
    if (overflow) {
      ASSERT_FALSE(v.has_value()) << text;
      // The range is known only after the whole number is read, so the column equals the text
      // length; 1e999 would report column 5.
      EXPECT_EQ(v.error(), "number out of range at line 1 column " + std::to_string(text.size())) << text;
      continue;
    }
    ASSERT_TRUE(v.has_value()) << text << ": " << v.error();
    EXPECT_EQ(std::bit_cast<uint64_t>(v->as_number()->as_f64()), std::bit_cast<uint64_t>(want)) << text;
  }
}

TEST(NumberReading, PastTheDoubleRangeWithoutAnExponentIsRefused) {
  // big is 1e309, above the largest double, about 1.8e308. The cases with 400 zeros show that the
  // exponent is applied before the range check: 1e400 with e-91 is 1e309 and is refused, while
  // e-92 gives 1e308. Likewise 0.1 is reached as 1e-401 times 1e400. 1e-331 lies below the
  // smallest subnormal and reads as 0.
  const std::string big = "1" + std::string(309, '0');
  const struct Case {
    std::string text;
    bool refused;
    double value;
  } cases[] = {
      {big + ".0", true, 0},
      {big, true, 0},
      {"-" + big + ".5", true, 0},
      {"1" + std::string(400, '0') + "e-10", true, 0},
      {"1" + std::string(400, '0') + "e-91", true, 0},
      {"1" + std::string(400, '0') + "e-92", false, 1e308},
      {"1" + std::string(308, '0'), false, 1e308},
      {"0." + std::string(400, '0') + "1e400", false, 0.1},
      {"0." + std::string(330, '0') + "1", false, 0.0},
      {"0.000e999999999999999999", false, 0.0},
  };
  for (const Case& c : cases) {
    auto v = parse_value(c.text);
    if (c.refused) {
      ASSERT_FALSE(v.has_value()) << c.text;
      EXPECT_EQ(v.error(), "number out of range at line 1 column " + std::to_string(c.text.size()));
    } else {
      ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error();
      EXPECT_EQ(v->as_number()->as_f64(), c.value) << c.text;
    }
  }
}

// A double outside float range narrows to infinity of the same sign rather than failing.
// 3.4028235e38 rounds to the largest float.
TEST(NumberLayout, NarrowingBeyondFloatRangeGivesInfinity) {
  EXPECT_EQ(narrow_to_f32(1e39), std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_to_f32(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_to_f32(3.4028235e38), std::numeric_limits<float>::max());
  EXPECT_EQ(narrow_to_f32(0.1), 0.1f);
}

// The cases bound valid ids. Empty ids, capitals, hyphens, spaces, dots and accented letters are
// refused, and so is length 49, though length 48 passes.
TEST(Ids, DefinitionIds) {
  EXPECT_TRUE(is_valid_def_id("a"));
  EXPECT_TRUE(is_valid_def_id("heavy_gun_2"));
  EXPECT_TRUE(is_valid_def_id(std::string(48, 'z')));
  for (const char* bad : {"", "Fighter", "heavy-gun", "heavy gun", "a.b", "\xc3\xa9t\xc3\xa9"}) {
    EXPECT_FALSE(is_valid_def_id(bad)) << bad;
  }
  EXPECT_FALSE(is_valid_def_id(std::string(49, 'z')));
}

// Spaces and inner dots pass. An empty name, a name of dots only, a leading dot, either slash and
// an embedded NUL fail. The NUL case needs the length-3 std::string, since a char pointer would
// end at the NUL.
TEST(Ids, PlainNames) {
  for (const char* ok : {"arena", "duel 2", "a.b", "x..y"}) EXPECT_TRUE(is_plain_name(ok)) << ok;
  for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a\\b", "../x"}) EXPECT_FALSE(is_plain_name(bad)) << bad;
  EXPECT_FALSE(is_plain_name(std::string("a\0b", 3)));
}

// A version of 0 is refused, a version equal to the second argument passes, and one above it is
// refused as newer than the game reads.
TEST(Ids, SchemaVersionGate) {
  EXPECT_EQ(schema_version_failure(0, 1), "must be 1 or more");
  EXPECT_FALSE(schema_version_failure(1, 1).has_value());
  EXPECT_EQ(schema_version_failure(2, 1),
            "is newer than this game reads (update the game, or save the file at an older version)");
  EXPECT_FALSE(schema_version_failure(8, 8).has_value());
}

}  // namespace
}  // namespace number_test
}  // namespace hv::json

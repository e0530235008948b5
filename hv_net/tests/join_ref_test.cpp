/*
 * Tests the parser for hvj1 join references and the helpers around it. A reference is hvj1/
 * followed by a target, a build string and an optional seat token. The target is either a
 * twelve-character lower-case code or a public IPv4 address with a port. Parsing yields a
 * JoinReference whose target is a variant, and any broken part, including an address in a private
 * or special block, makes the whole parse fail. Separate tests cover which addresses count as
 * public, the prefix check on its own, and the display name drawn from a build string.
 */
#include "hv_net/join_ref.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hv::net {
namespace join_ref_test {
namespace {

// Twelve characters is the only code length the refusal cases accept: eleven and thirteen
// characters are both refused.
const std::string kCode = "0123456789ab";

// The build may mix cases and use '+', '.' and '-'. The edge case pairs the highest port, 65535,
// with a 64-character seat token, which is the longest that the refusal cases allow.
TEST(JoinReference, ParsesCodesAddressesAndSeatTokens) {
  const auto by_code = parse_join_reference("hvj1/" + kCode + "/0.1.0-alpha.12");
  ASSERT_TRUE(by_code);
  EXPECT_EQ(*by_code, (JoinReference{JoinCode{kCode}, "0.1.0-alpha.12", std::nullopt}));

  const auto by_address = parse_join_reference("hvj1/5.6.7.8:27015/b");
  ASSERT_TRUE(by_address);
  EXPECT_EQ(*by_address, (JoinReference{JoinAddress{{5, 6, 7, 8}, 27015}, "b", std::nullopt}));

  const auto with_seat = parse_join_reference("hvj1/" + kCode + "/1+x.Y-z/abcdEFGH");
  ASSERT_TRUE(with_seat);
  EXPECT_EQ(with_seat->build, "1+x.Y-z");
  EXPECT_EQ(with_seat->seat_token, "abcdEFGH");

  const auto edge_address = parse_join_reference("hvj1/223.255.0.1:65535/b/" + std::string(64, '9'));
  ASSERT_TRUE(edge_address);
  EXPECT_EQ(std::get<JoinAddress>(edge_address->target), (JoinAddress{{223, 255, 0, 1}, 65535}));
  EXPECT_EQ(edge_address->seat_token, std::string(64, '9'));
}

// Each case breaks a single rule. Among them are a wrong prefix case, a missing or empty part, and
// a fourth part. Seat tokens outside 8 to 64 characters or holding an underscore are refused. So
// are builds over 32 characters or holding an underscore, and codes of the wrong length or case.
// Ports that are 0, missing, above 65535 or signed fail too. Octets that are malformed, over 255
// or zero-padded also fail, as do IPv6, a private address and a host name.
TEST(JoinReference, RefusesEveryBrokenRule) {
  const std::string cases[] = {
      "",
      "hvj1/",
      "hvj1",
      "HVJ1/" + kCode + "/b",
      "hvj1/" + kCode,                              // no build
      "hvj1/" + kCode + "/",                        // empty build
      "hvj1/" + kCode + "/b/",                      // empty seat token
      "hvj1/" + kCode + "/b/abcdefgh/x",            // a fourth part
      "hvj1/" + kCode + "/b/abcdefg",               // seat token too short
      "hvj1/" + kCode + "/b/" + std::string(65, 'a'),
      "hvj1/" + kCode + "/b/abcd_efgh",
      "hvj1/" + kCode + "/" + std::string(33, 'b'),
      "hvj1/" + kCode + "/a_b",
      "hvj1/0123456789AB/b",                        // upper-case code is neither code nor address
      "hvj1/0123456789a/b",
      "hvj1/0123456789abc/b",
      "hvj1/5.6.7.8:0/b",
      "hvj1/5.6.7.8/b",
      "hvj1/5.6.7.8:/b",
      "hvj1/5.6.7.8:65536/b",
      "hvj1/5.6.7:27015/b",
      "hvj1/5.6.7.8.9:27015/b",
      "hvj1/5.6.7.256:27015/b",
      "hvj1/5.6.07.8:27015/b",
      "hvj1/5.6.7.8:+1/b",
      "hvj1/[::1]:27015/b",
      "hvj1/192.168.1.5:27015/b",
      "hvj1/example.org:27015/b",
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_join_reference(text)) << text;

  // Only the length is wrong: the port's leading zeros are allowed, so every part stays valid.
  const auto padded = [](std::size_t zeros) {
    // The length is 5 + 8 + zeros + 6 + 32 + 1 + 64 = 116 + zeros. With 45 zeros the text is 161
    // characters and is refused; with 44 it is 160 and is accepted, which puts the limit at 160.
    return "hvj1/5.6.7.8:" + std::string(zeros, '0') + "27015/" + std::string(32, 'b') + "/" + std::string(64, 't');
  };
  ASSERT_EQ(padded(45).size(), 161u);
  EXPECT_FALSE(parse_join_reference(padded(45)));
  const auto at_limit = parse_join_reference(padded(44));
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(std::get<JoinAddress>(at_limit->target).port, 27015);
}

TEST(JoinReference, PublicAddressesAvoidEverySpecialBlock) {
  struct Case {
    JoinAddress address;
    bool public_;
  };
  const Case cases[] = {
      {{{5, 6, 7, 8}, 27015}, true},
      {{{5, 6, 7, 8}, 0}, false},
      {{{0, 1, 2, 3}, 1}, false},
      {{{1, 0, 0, 0}, 1}, true},
      {{{10, 255, 255, 255}, 1}, false},
      {{{11, 0, 0, 0}, 1}, true},
      {{{100, 63, 255, 255}, 1}, true},
      {{{100, 64, 0, 0}, 1}, false},
      {{{100, 127, 255, 255}, 1}, false},
      {{{100, 128, 0, 0}, 1}, true},
      {{{127, 0, 0, 1}, 1}, false},
      {{{169, 254, 9, 9}, 1}, false},
      {{{169, 255, 0, 0}, 1}, true},
      {{{172, 15, 255, 255}, 1}, true},
      {{{172, 16, 0, 0}, 1}, false},
      {{{172, 31, 255, 255}, 1}, false},
      {{{172, 32, 0, 0}, 1}, true},
      {{{192, 0, 0, 9}, 1}, false},
      {{{192, 0, 1, 0}, 1}, true},
      {{{192, 0, 2, 1}, 1}, false},
      {{{192, 168, 1, 5}, 1}, false},
      {{{192, 169, 0, 0}, 1}, true},
      {{{198, 17, 255, 255}, 1}, true},
      {{{198, 18, 0, 0}, 1}, false},
      {{{198, 19, 255, 255}, 1}, false},
      {{{198, 20, 0, 0}, 1}, true},
      {{{198, 51, 100, 7}, 1}, false},
      {{{203, 0, 113, 7}, 1}, false},
      {{{203, 0, 114, 7}, 1}, true},
      {{{223, 255, 255, 255}, 1}, true},
      {{{224, 0, 0, 1}, 1}, false},
      {{{239, 255, 255, 255}, 1}, false},
      {{{240, 0, 0, 0}, 1}, false},
      {{{255, 255, 255, 255}, 1}, false},
  };
  for (const auto& c : cases) {
    const auto& o = c.address.octets;
    EXPECT_EQ(is_public_endpoint(c.address), c.public_)
        << int(o[0]) << '.' << int(o[1]) << '.' << int(o[2]) << '.' << int(o[3]) << ':' << c.address.port;
  }
}

// Only the exact lower-case hvj1/ prefix is checked. Whatever follows it is not validated here.
TEST(JoinReference, RecognisesThePrefixOnly) {
  EXPECT_TRUE(is_join_reference("hvj1/"));
  EXPECT_TRUE(is_join_reference("hvj1/anything at all"));
  EXPECT_FALSE(is_join_reference("hvj1"));
  EXPECT_FALSE(is_join_reference("HVJ1/x"));
  EXPECT_FALSE(is_join_reference("5.6.7.8:27015"));
}

// A build with a '-' shows the part after the first '-', with the dot in that part shown as a
// space. A build without a '-' is shown unchanged. An empty part after the '-' gives an empty
// name.
TEST(JoinReference, BuildDisplayName) {
  EXPECT_EQ(build_display_name("0.1.0-alpha.12"), "alpha 12");
  EXPECT_EQ(build_display_name("0.1.0"), "0.1.0");
  EXPECT_EQ(build_display_name("1-rc.2-x"), "rc 2-x");
  EXPECT_EQ(build_display_name("1-"), "");
  EXPECT_EQ(build_display_name(""), "");
}

}  // namespace
}  // namespace join_ref_test
}  // namespace hv::net

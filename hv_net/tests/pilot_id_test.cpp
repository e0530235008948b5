/*
 * Tests the parsing of a pilot id from exactly 32 hex digits into 16 bytes, and how a coach grant
 * checker is built. The parser takes upper or lower case digits and refuses text of any other
 * length or with any other character. The checker tests show it starts with an empty replay table
 * holding the given key and reference time, hashes nonces differently from another checker built
 * from the same key, and keeps its hashing when copied.
 */
#include "hv_net/pilot_id.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hv::net {
namespace pilot_id_test {
namespace {

TEST(PilotId, ParsesThirtyTwoHexDigitsInEitherCase) {
  // Each digit pair is its byte's index, so byte i must equal i; the last pair is upper case.
  const auto id = parse_pilot_id_hex("000102030405060708090a0b0c0d0e0F");
  ASSERT_TRUE(id);
  for (std::size_t i = 0; i < id->size(); ++i) EXPECT_EQ((*id)[i], i);
  // Mixed-case pairs such as "Ff", "fe" and "b1" must give the same bytes as pure upper or lower
  // case.
  const auto high = parse_pilot_id_hex("FFfeA0b19C000000000000000000007f");
  ASSERT_TRUE(high);
  EXPECT_EQ((*high)[0], 0xFF);
  EXPECT_EQ((*high)[1], 0xFE);
  EXPECT_EQ((*high)[2], 0xA0);
  EXPECT_EQ((*high)[3], 0xB1);
  EXPECT_EQ((*high)[4], 0x9C);
  EXPECT_EQ((*high)[15], 0x7F);
}

TEST(PilotId, RefusesAnyOtherText) {
  const std::string good = "000102030405060708090a0b0c0d0e0f";
  // Each case breaks one rule: 31 digits, 33 digits, a non-hex first or last digit, a space in a
  // digit's place, two non-ASCII bytes in place of a pair, a 0x prefix, or empty text.
  const std::string cases[] = {
      good.substr(1),
      good + "0",
      "g" + good.substr(1),
      good.substr(0, 31) + "g",
      good.substr(0, 16) + " " + good.substr(17),
      "\xC3\xA9" + good.substr(2),  // two bytes, but not ASCII
      "0x" + good.substr(2),
      "",
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_pilot_id_hex(text)) << text;
}

TEST(CoachGrantChecker, StartsEmptyWithTheGivenKeyAndTime) {
  std::array<std::uint8_t, 32> key{};
  // Key bytes are 1, 8, 15 and so on, so a key of all zeros cannot pass by accident.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  CoachGrantChecker checker = new_coach_grant_checker(key, 1'700'000'000);
  EXPECT_TRUE(checker.seen_grants.empty());
  EXPECT_EQ(checker.grant_key, key);
  EXPECT_EQ(checker.reference_s, 1'700'000'000u);

  // Works as a replay table: a nonce goes in once.
  const GrantNonce nonce = {1, 2, 3, 4, 5, 6, 7, 8};
  // emplace inserts only a new nonce; the second attempt fails and the first value, 100, stays.
  EXPECT_TRUE(checker.seen_grants.emplace(nonce, 100).second);
  EXPECT_FALSE(checker.seen_grants.emplace(nonce, 200).second);
  EXPECT_EQ(checker.seen_grants.at(nonce), 100u);
}

TEST(CoachGrantChecker, EachCheckerHashesUnderAKeyOfItsOwn) {
  const std::array<std::uint8_t, 32> key{};
  const CoachGrantChecker a = new_coach_grant_checker(key, 0);
  const CoachGrantChecker b = new_coach_grant_checker(key, 0);
  const auto hash_a = a.seen_grants.hash_function();
  const auto hash_b = b.seen_grants.hash_function();
  // Two random 128-bit keys agree on all of these with a chance of about 2^-256.
  int differing = 0;
  for (std::uint8_t i = 0; i < 4; ++i) {
    const GrantNonce nonce = {i, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(hash_a(nonce), hash_a(nonce));
    if (hash_a(nonce) != hash_b(nonce)) ++differing;
  }
  EXPECT_GT(differing, 0);

  // A copy keeps its key, so the entries it carries stay findable.
  CoachGrantChecker c = new_coach_grant_checker(key, 0);
  c.seen_grants.emplace(GrantNonce{9, 9, 9, 9, 9, 9, 9, 9}, 5);
  // The copy must hash the stored nonce as c did, or count would miss it.
  const CoachGrantChecker copy = c;
  EXPECT_EQ(copy.seen_grants.count(GrantNonce{9, 9, 9, 9, 9, 9, 9, 9}), 1u);
}

}  // namespace
}  // namespace pilot_id_test
}  // namespace hv::net

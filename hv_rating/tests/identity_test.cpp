// Pilot keys, the signed hello and its verification by the server, and key files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "hv_rating/identity.hpp"
#include "hv_rating/durable_file.hpp"
#include "temp_dir.hpp"

namespace hv::rating {
namespace identity_test {
namespace {

// RFC 8032, section 7.1, test 1.
constexpr const char* kSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// The public key that sign_hello must derive from kSeed, and below it the id that pilot_id_of_key
// must give for that key; both are checked against the library in the tests.
constexpr const char* kPublic = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr const char* kPilotId = "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9";
// The server address the hellos are signed for; verifying with any other address, or with none,
// must fail.
constexpr const char* kAddress = "203.0.113.9:27015";

// Raises only the letters a to f, which is all hex text holds, so tests can check that parsing and
// verification ignore case.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Lower-case hex of a byte array through the library's own encoder, used to compare decoded bytes
// with their text.
template <size_t N>
std::string hex(const std::array<uint8_t, N>& bytes) {
  std::string out;
  encode_hex_lower(bytes, out);
  return out;
}

// Four keys in a row must each be 64 lower-case hex characters that validate, decode and re-encode
// unchanged. They must also all differ, so a generator that repeats itself fails.
TEST(PilotKey, GeneratedKeysAreFreshLowerCaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    const std::string key = generate_pilot_key();
    ASSERT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    EXPECT_TRUE(is_valid_pilot_key_text(key));
    const auto bytes = parse_pilot_key_hex(key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(hex(*bytes), key);
    seen.insert(key);
  }
  // The set drops repeats, so a size of 4 proves every generated key was new.
  EXPECT_EQ(seen.size(), 4u);
}

TEST(PilotKey, MalformedTextsAreRefusedEverywhere) {
  const std::string good = kSeed;
  // Too short, too long, a non-hex letter, a leading space or sign, a two-byte character that
  // keeps the length at 64 bytes, and the empty text. Each must fail validation, decoding and
  // signing alike.
  const std::string bad[] = {
      good.substr(0, 63),
      good + "0",
      "g" + good.substr(1),
      " " + good.substr(1),
      "+" + good.substr(1),
      good.substr(0, 62) + "\xc3\xa9",  // a two-byte character in place of the last pair
      "",
  };
  for (const std::string& text : bad) {
    EXPECT_FALSE(is_valid_pilot_key_text(text)) << text;
    EXPECT_FALSE(parse_pilot_key_hex(text).has_value()) << text;
    EXPECT_FALSE(sign_hello(text, kAddress, 60).has_value()) << text;
  }
}

TEST(PilotKey, UpperCaseKeysDecodeToTheSameBytes) {
  const std::string up = upper(kSeed);
  EXPECT_TRUE(is_valid_pilot_key_text(up));
  EXPECT_EQ(parse_pilot_key_hex(up), parse_pilot_key_hex(kSeed));
}

TEST(SignHello, RfcVectorGivesItsPublicKeyAndPilotId) {
  // The signed message joins a fixed prefix, the address and the minute with bars. A bracketed
  // address is carried as it stands.
  EXPECT_EQ(signed_hello_text(kAddress, 60), "hv-hello-v1|203.0.113.9:27015|60");
  EXPECT_EQ(signed_hello_text("[2001:db8::1]:27015", 0), "hv-hello-v1|[2001:db8::1]:27015|0");

  const auto proof = sign_hello(kSeed, kAddress, 60);
  ASSERT_TRUE(proof.has_value());
  EXPECT_EQ(proof->public_key, kPublic);
  // 128 hex characters, matching the 64-byte Signature array decoded in
  // NonCanonicalScalarIsRefused.
  EXPECT_EQ(proof->signature.size(), 128u);
  EXPECT_EQ(proof->signature.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(pilot_id_of_key(proof->public_key), kPilotId);
  // Deterministic, and the key's case does not matter.
  EXPECT_EQ(sign_hello(kSeed, kAddress, 60), proof);
  EXPECT_EQ(sign_hello(upper(kSeed), kAddress, 60), proof);
  // A different minute changes the message and so the signature, which shows the minute is bound
  // into the proof.
  EXPECT_NE(sign_hello(kSeed, kAddress, 61)->signature, proof->signature);
}

// A proof signed at minute 60 verifies at server minutes 59 through 62 and fails at 58 and 63. The
// server may run one minute behind the signer or two ahead.
TEST(VerifyHello, AcceptedFromOneMinuteBeforeToTwoAfterTheSignedMinute) {
  const auto proof = sign_hello(kSeed, kAddress, 60);
  ASSERT_TRUE(proof.has_value());
  for (uint64_t server_minute : {59u, 60u, 61u, 62u})
    EXPECT_EQ(verify_hello_identity(proof->public_key, proof->signature, kAddress, server_minute), kPilotId)
        << server_minute;
  for (uint64_t server_minute : {0u, 57u, 58u, 63u, 64u})
    EXPECT_FALSE(verify_hello_identity(proof->public_key, proof->signature, kAddress, server_minute).has_value())
        << server_minute;
}

TEST(VerifyHello, RefusedWithoutTheServersPublicAddressOrForAnotherAddress) {
  const auto proof = sign_hello(kSeed, kAddress, 60);
  // An empty server address refuses even a genuine proof, and a hello signed for the empty address
  // fares no better. A server that does not know its address therefore grants no identity.
  EXPECT_FALSE(verify_hello_identity(proof->public_key, proof->signature, "", 60).has_value());
  EXPECT_FALSE(verify_hello_identity(proof->public_key, proof->signature, "203.0.113.9:27016", 60).has_value());

  const auto unaddressed = sign_hello(kSeed, "", 60);
  EXPECT_FALSE(verify_hello_identity(unaddressed->public_key, unaddressed->signature, "", 60).has_value());
}

// Near 0 and near the top of uint64 the window must neither wrap nor widen. With the signature
// made at the last minute, last and last - 1 still verify and last - 2 still fails, just as with
// minute 60.
TEST(VerifyHello, MinuteWindowStopsAtBothEndsOfTheRange) {
  const auto at_zero = sign_hello(kSeed, kAddress, 0);
  EXPECT_EQ(verify_hello_identity(at_zero->public_key, at_zero->signature, kAddress, 0), kPilotId);
  EXPECT_EQ(verify_hello_identity(at_zero->public_key, at_zero->signature, kAddress, 1), kPilotId);
  EXPECT_FALSE(verify_hello_identity(at_zero->public_key, at_zero->signature, kAddress, 3).has_value());

  const uint64_t last = UINT64_MAX;
  const auto at_end = sign_hello(kSeed, kAddress, last);
  EXPECT_EQ(verify_hello_identity(at_end->public_key, at_end->signature, kAddress, last), kPilotId);
  EXPECT_EQ(verify_hello_identity(at_end->public_key, at_end->signature, kAddress, last - 1), kPilotId);
  EXPECT_FALSE(verify_hello_identity(at_end->public_key, at_end->signature, kAddress, last - 2).has_value());
}

TEST(VerifyHello, UpperCaseProofsAreAcceptedAndTheIdIsLowerCase) {
  const auto proof = sign_hello(kSeed, kAddress, 60);
  // The hex of both key and signature may be upper case, yet the id returned is compared with
  // kPilotId unchanged.
  EXPECT_EQ(verify_hello_identity(upper(proof->public_key), upper(proof->signature), kAddress, 60), kPilotId);
}

TEST(VerifyHello, MalformedOrForgedProofsGiveNoIdentity) {
  const auto proof = sign_hello(kSeed, kAddress, 60);
  const std::string& key = proof->public_key;
  const std::string& sig = proof->signature;
  std::string flipped = sig;
  // Changes one hex digit in the first 64 characters, the R half. The text stays well formed, so
  // only the signature check can refuse it.
  flipped[10] = flipped[10] == '0' ? '1' : '0';
  const struct {
    std::string key;
    std::string sig;
  } cases[] = {
      {key, sig.substr(0, 127)},
      {key, sig + "0"},
      {key, sig.substr(0, 126) + "zz"},
      {key, flipped},
      {key.substr(0, 63), sig},
      {std::string("02") + std::string(62, '0'), sig},  // not a point of the curve
      {sign_hello(generate_pilot_key(), kAddress, 60)->public_key, sig},  // another pilot's key
  };
  // Each case must be refused: cut or lengthened signatures, non-hex characters, the altered
  // signature, a short key, a key that is not a curve point, and a valid key that did not sign.
  for (const auto& c : cases)
    EXPECT_FALSE(verify_hello_identity(c.key, c.sig, kAddress, 60).has_value()) << c.key << " " << c.sig;
}

TEST(VerifyHello, PilotIdNeedsACurvePointButNotAStrongOne) {
  EXPECT_EQ(pilot_id_of_key(kPublic), kPilotId);
  EXPECT_EQ(pilot_id_of_key(upper(kPublic)), kPilotId);
  EXPECT_FALSE(pilot_id_of_key(std::string("02") + std::string(62, '0')).has_value());
  EXPECT_FALSE(pilot_id_of_key(std::string(kPublic).substr(2)).has_value());
  // The neutral point decodes (it is a point), so it has an id; verification refuses it below.
  EXPECT_TRUE(pilot_id_of_key(std::string("01") + std::string(62, '0')).has_value());
}

TEST(VerifyHello, WeakKeyIsRefusedEvenWithASignatureThatFitsEveryMessage) {
  // With the neutral point as key, R = B and S = 1 satisfy [S]B = R + [k]A for any message: a
  // verifier that let weak keys through would accept this proof for anyone.
  const std::string weak_key = std::string("01") + std::string(62, '0');
  const std::string base_point = "58" + std::string(62, '6');
  const std::string one = std::string("01") + std::string(62, '0');
  EXPECT_FALSE(verify_hello_identity(weak_key, base_point + one, kAddress, 60).has_value());
}

TEST(VerifyHello, NonCanonicalScalarIsRefused) {
  const auto proof = sign_hello(kSeed, kAddress, 60);
  PublicKey key{};
  Signature sig{};
  // Decodes the hex proof into the fixed-size arrays by hand, so the S half can be changed at byte
  // level below.
  for (size_t i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(std::stoi(proof->public_key.substr(2 * i, 2), nullptr, 16));
  for (size_t i = 0; i < 64; ++i) sig[i] = static_cast<uint8_t>(std::stoi(proof->signature.substr(2 * i, 2), nullptr, 16));
  // The untouched proof must verify first, so the failures below can come only from the changed
  // scalar.
  ASSERT_TRUE(verify_hello_at_minute(key, sig, kAddress, 60));

  // S + L names the same scalar, so the equation still holds; only the strict check catches it.
  constexpr std::array<uint8_t, 32> kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // Adds the table to the S half, least significant byte first, carrying between bytes.
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned sum = sig[32 + i] + kOrder[i] + carry;
    sig[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  // No carry out of the top byte, so the signature keeps its 64 bytes and the refusal cannot be a
  // length check.
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(verify_hello_at_minute(key, sig, kAddress, 60));
  // The hex entry point must refuse the same proof, not only the byte-level check.
  EXPECT_FALSE(verify_hello_identity(proof->public_key, hex(sig), kAddress, 60).has_value());
}

// Secrets (the pilot profile that holds the key) are written private even over a wider leftover.
TEST(DurableFile, PrivateFilesAreMode0600) {
  testing::TempDir dir;
  const std::string path = dir.file("pilot.json");
  testing::write_file(path + ".tmp", "leftover");
  // The leftover temporary file is widened to 0644 first, so the test shows the writer sets 0600
  // itself rather than keeping the mode it finds.
  ASSERT_EQ(::chmod((path + ".tmp").c_str(), 0644), 0);
  ASSERT_TRUE(write_file_durably(path, path + ".tmp", "{}", FileAccess::Private).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the permission bits are compared; the file-type bits of st_mode are masked off.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::read_file(path), "{}");
}

}  // namespace
}  // namespace identity_test
}  // namespace hv::rating

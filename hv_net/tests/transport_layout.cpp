// Byte layouts of the secured mode (netcode 1.02) and of our own packets, checked against libsodium
// directly so that a mistake shared by writer and reader still shows; plus addresses and the replay
// window.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

#include "hv_net/transport/address.hpp"
#include "hv_net/transport/bytes.hpp"
#include "hv_net/transport/connect_token.hpp"
#include "hv_net/transport/packet_codec.hpp"

namespace hv::net::transport {
namespace transport_layout {
namespace {

// Reads eight bytes from `at`, shifting byte i by 8*i, so the value does not depend on the host's
// byte order. `at + 8` must lie within the span.
std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
  return v;
}
// Keeps the low 32 bits of le64, so it still reads eight bytes and needs `at + 8` within the span.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) { return static_cast<std::uint32_t>(le64(b, at) & 0xffffffffu); }

// Byte i is seed + i modulo 256. Each seed gives its own key, and a test rebuilds the same key
// from its seed.
Key32 key_of(std::uint8_t seed) {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seed + i);
  return Key32(b);
}

// Writes two lowercase hex digits per byte, so an n-byte field compares against a 2n-character
// string.
std::string hex(std::span<const std::uint8_t> b) {
  std::string s;
  for (auto x : b) s += fmt::format("{:02x}", x);
  return s;
}

const Address kV4 = Address::ipv4({127, 0, 0, 1}, 40000);
const Address kV6 = *Address::parse("[2001:db8::1]:27015");

// The token expires 45 seconds after it is created and lists one IPv4 and one IPv6 server. The
// pilot id starts with 0xa0 and ends with 0xaf so both ends can be found in the decrypted user
// data.
ConnectToken sample_token() {
  TokenRequest r;
  r.client_id = 0x1122334455667788ull;
  r.create_time = 1'800'000'000;
  r.expire_time = 1'800'000'045;
  r.timeout_seconds = 10;
  r.server_addresses = {kV4, kV6};
  r.user_data = pilot_user_data(PilotId{0xa0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xaf});
  return *issue_connect_token(r, key_of(1));
}

TEST(TokenLayout, FieldsSitAtTheirOffsets) {
  const ConnectToken t = sample_token();
  const auto b = t.to_bytes();
  // The token is 2048 bytes. Version 13, protocol id 8, create 8, expire 8, nonce 24 and the
  // sealed 1024 end at 1085. Then come the timeout, the address count, the addresses, two 32-byte
  // keys and zero padding.
  ASSERT_EQ(b.size(), 2048u);
  // The version text includes its terminating zero, so 13 bytes are compared and the expected
  // string is built with an explicit length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 13), std::string("NETCODE 1.02\0", 13));
  EXPECT_EQ(le64(b, 13), kProtocolId);
  EXPECT_EQ(le64(b, 21), 1'800'000'000u);
  EXPECT_EQ(le64(b, 29), 1'800'000'045u);
  EXPECT_EQ(0, std::memcmp(b.data() + 37, t.nonce.data(), 24));
  EXPECT_EQ(0, std::memcmp(b.data() + 61, t.private_data.data(), 1024));
  EXPECT_EQ(le32(b, 1085), 10u);
  EXPECT_EQ(le32(b, 1089), 2u);
  // IPv4: type 1, the four bytes, port; IPv6: type 2, eight groups, port; all little-endian.
  EXPECT_EQ(hex(std::span(b).subspan(1093, 7)), "017f000001409c");
  // Port 40000 above is 0x9c40, written 40 9c. Here port 27015 is 0x6987, written 87 69. The
  // groups 2001 and db8 become 01 20 and b8 0d.
  EXPECT_EQ(hex(std::span(b).subspan(1100, 19)), "020120b80d0000000000000000000001008769");
  EXPECT_EQ(0, std::memcmp(b.data() + 1119, t.client_to_server_key.data(), 32));
  EXPECT_EQ(0, std::memcmp(b.data() + 1151, t.server_to_client_key.data(), 32));
  // The two addresses take 7 + 19 bytes from 1093, so the keys end at 1183 and every byte from
  // there to 2048 must be zero.
  EXPECT_TRUE(std::all_of(b.begin() + 1183, b.end(), [](std::uint8_t x) { return x == 0; }));
}

TEST(TokenLayout, PrivatePartIsSealedWithTheStatedAssociatedData) {
  const ConnectToken t = sample_token();
  // XChaCha20-Poly1305 over 1,008 bytes; associated data = version text, protocol id, expire time.
  std::array<std::uint8_t, 29> ad{};
  // 29 bytes = 13 of version text + 8 of protocol id + 8 of expire time.
  ByteWriter w(ad);
  w.bytes(kVersionText);
  w.u64(kProtocolId);
  w.u64(t.expire_time);
  std::array<std::uint8_t, 1008> plain{};
  unsigned long long n = 0;
  // The sealed part is 1008 plain bytes plus a 16-byte tag, 1024 in all.
  ASSERT_EQ(0, crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &n, nullptr, t.private_data.data(), 1024,
                                                          ad.data(), ad.size(), t.nonce.data(), key_of(1).data()));
  ASSERT_EQ(n, 1008u);
  // Inside the plain part, the client id is at 0, the timeout at 8 and the address count at 12.
  // The addresses follow from 16 (7 + 19 bytes, ending at 42), then the two keys at 42 and 74, and
  // the user data from 106.
  EXPECT_EQ(le64(plain, 0), 0x1122334455667788ull);
  EXPECT_EQ(le32(plain, 8), 10u);
  EXPECT_EQ(le32(plain, 12), 2u);
  EXPECT_EQ(hex(std::span(plain).subspan(16, 7)), "017f000001409c");
  EXPECT_EQ(0, std::memcmp(plain.data() + 42, t.client_to_server_key.data(), 32));
  EXPECT_EQ(0, std::memcmp(plain.data() + 74, t.server_to_client_key.data(), 32));
  // The user data starts with a four-byte tag, so the pilot id's first byte 0xa0 is at 110 and its
  // last, 0xaf, at 125 (110 + 15).
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.data() + 106), 4), "HVA1");
  EXPECT_EQ(plain[110], 0xa0);
  EXPECT_EQ(plain[125], 0xaf);
  // The zero run from 362 leaves 256 bytes of user data starting at 106.
  EXPECT_TRUE(std::all_of(plain.begin() + 362, plain.end(), [](std::uint8_t x) { return x == 0; }));

  // Any other expire time, protocol id or key fails.
  const auto nonce = std::span<const std::uint8_t, 24>(t.nonce);
  EXPECT_TRUE(open_private_token(t.private_data, kProtocolId, t.expire_time, nonce, key_of(1)));
  EXPECT_FALSE(open_private_token(t.private_data, kProtocolId, t.expire_time + 1, nonce, key_of(1)));
  EXPECT_FALSE(open_private_token(t.private_data, kProtocolId + 1, t.expire_time, nonce, key_of(1)));
  EXPECT_FALSE(open_private_token(t.private_data, kProtocolId, t.expire_time, nonce, key_of(2)));
}

TEST(TokenLayout, SerialisedFormsRoundTrip) {
  const ConnectToken t = sample_token();
  const auto bytes = t.to_bytes();
  const auto text = t.to_base64();
  // 2048 bytes make 683 groups of three (the last one short), and each group is four characters,
  // so 2732 with padding.
  EXPECT_EQ(text.size(), 2732u);
  EXPECT_EQ(text.substr(0, 16), "TkVUQ09ERSAxLjAy");  // "NETCODE 1.02" in standard base64
  // The third form has a trailing newline, which from_base64 must accept.
  for (const auto& parsed : {ConnectToken::from_bytes(bytes), ConnectToken::from_base64(text),
                             ConnectToken::from_base64(text + "\n")}) {
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->to_bytes(), bytes);
    // Parsed addresses must also compare equal to the originals, beyond the bytes matching.
    EXPECT_EQ(parsed->server_addresses, (std::vector<Address>{kV4, kV6}));
  }
}

TEST(TokenLayout, ParserRefusesWhatIsNotAToken) {
  const auto good = sample_token().to_bytes();
  // Copies the good token and changes one byte, so each case breaks exactly one rule.
  auto with = [&](std::size_t at, std::uint8_t value) {
    auto b = good;
    b[at] = value;
    return std::vector<std::uint8_t>(b.begin(), b.end());
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
      {"long", [&] { std::vector<std::uint8_t> v(good.begin(), good.end()); v.push_back(0); return v; }()},
      {"wrong version", with(11, '3')},
      {"33 addresses", with(1089, 33)},
      {"address type 3", with(1093, 3)},
      {"created after it expires", with(28, 0xff)},
  };
  // Byte 11 turns the version's last digit from 2 to 3, and byte 1089 is the low byte of the
  // address count. Byte 1093 is the first address's type. Byte 28 is the top byte of the create
  // time (21..28), which makes the token created after it expires.
  for (const auto& c : cases) EXPECT_FALSE(ConnectToken::from_bytes(c.bytes)) << c.what;
  // The encoded version prefix alone is valid base64 but decodes to far fewer than 2048 bytes.
  EXPECT_FALSE(ConnectToken::from_base64("TkVUQ09ERSAxLjAy"));
  auto text = sample_token().to_base64();
  // '*' is outside the base64 alphabet, so one bad character anywhere must reject the text.
  text[100] = '*';
  EXPECT_FALSE(ConnectToken::from_base64(text));
  // No address parses; the client refuses it when it connects.
  EXPECT_TRUE(ConnectToken::from_bytes(with(1089, 0)));
}

TEST(PacketLayout, ConnectionRequestIs1078Bytes) {
  const ConnectToken t = sample_token();
  const auto r = write_connection_request(t);
  // 1078 = 1 prefix byte + 13 version + 8 protocol id + 8 expire time + 24 nonce + 1024 private
  // data. These are copied from the token at the offsets checked below.
  ASSERT_EQ(r.size(), 1078u);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(0, std::memcmp(r.data() + 1, kVersionText.data(), 13));
  EXPECT_EQ(le64(r, 14), kProtocolId);
  EXPECT_EQ(le64(r, 22), t.expire_time);
  EXPECT_EQ(0, std::memcmp(r.data() + 30, t.nonce.data(), 24));
  EXPECT_EQ(0, std::memcmp(r.data() + 54, t.private_data.data(), 1024));
  const auto read = read_connection_request(r);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->expire_time, t.expire_time);
  // One byte short is refused, because the request size is exact.
  EXPECT_FALSE(read_connection_request(std::span(r).first(1077)));
}

TEST(PacketLayout, PrefixByteAndReversedSequence) {
  const struct {
    std::uint64_t seq;
    int count;
  } table[] = {{0, 1}, {255, 1}, {256, 2}, {1000, 2}, {65536, 3}, {(1ull << 56) - 1, 7}, {1ull << 56, 8}, {~0ull, 8}};
  // sequence_bytes counts the bytes needed to hold the sequence, never fewer than one. 255 fits in
  // one byte, 256 needs two, 2^56 - 1 fits in seven, and 2^56 and above take all eight.
  for (const auto& row : table) EXPECT_EQ(sequence_bytes(row.seq), row.count) << row.seq;

  const std::array<std::uint8_t, 5> plain = {1, 2, 3, 4, 5};
  std::array<std::uint8_t, kMaxDatagramBytes> out{};
  const auto n = write_encrypted_packet(PacketType::payload, 1000, plain, key_of(3), kProtocolId, out);
  // 1 prefix + 2 sequence bytes for 1000 + 5 plain bytes + a 16-byte tag.
  ASSERT_EQ(n, 1u + 2 + 5 + 16);
  EXPECT_EQ(out[0], 0x25);  // type 5, two sequence bytes
  // 1000 is 0x03E8, written least significant byte first.
  EXPECT_EQ(out[1], 0xE8);
  EXPECT_EQ(out[2], 0x03);

  // ChaCha20-Poly1305 (IETF): nonce = four zero bytes and the sequence; associated data = version
  // text, protocol id, prefix byte.
  auto decrypts_with = [&](std::uint64_t protocol, std::uint8_t prefix) {
    // 22 bytes = 13 of version text + 8 of protocol id + 1 prefix byte.
    std::array<std::uint8_t, 22> ad{};
    ByteWriter w(ad);
    w.bytes(kVersionText);
    w.u64(protocol);
    w.u8(prefix);
    // Bytes 4 and 5 hold 1000 in little-endian order; the remaining bytes up to 12 stay zero.
    std::array<std::uint8_t, 12> nonce{0, 0, 0, 0, 0xE8, 0x03};
    std::array<std::uint8_t, 5> back{};
    // The ciphertext starts after the prefix and two sequence bytes, hence offset 3 and length n -
    // 3.
    return crypto_aead_chacha20poly1305_ietf_decrypt(back.data(), nullptr, nullptr, out.data() + 3, n - 3, ad.data(),
                                                     ad.size(), nonce.data(), key_of(3).data()) == 0 &&
           back == plain;
  };
  EXPECT_TRUE(decrypts_with(kProtocolId, 0x25));
  EXPECT_FALSE(decrypts_with(kProtocolId + 1, 0x25));
  // Prefix 0x15 claims one sequence byte. Because the prefix is associated data, a changed prefix
  // fails the tag just as a changed protocol id does.
  EXPECT_FALSE(decrypts_with(kProtocolId, 0x15));
}

TEST(PacketLayout, ChallengeTokenIsSealedWithTheSequenceNonce) {
  const ChallengeToken token{42, pilot_user_data(PilotId{})};
  const auto sealed = seal_challenge_token(token, 7, key_of(4));
  // 300 = 284 plain bytes + a 16-byte tag.
  ASSERT_EQ(sealed.size(), 300u);
  std::array<std::uint8_t, 284> plain{};
  // Sequence 7 sits in nonce byte 4 after four zeros. No associated data is used here, unlike the
  // packets.
  std::array<std::uint8_t, 12> nonce{0, 0, 0, 0, 7};
  ASSERT_EQ(0, crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), nullptr, nullptr, sealed.data(), 300, nullptr, 0,
                                                         nonce.data(), key_of(4).data()));
  EXPECT_EQ(le64(plain, 0), 42u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.data() + 8), 4), "HVA1");
  EXPECT_TRUE(open_challenge_token(sealed, 7, key_of(4)));
  // Sequence 8 gives a different nonce, so the same sealed bytes no longer open.
  EXPECT_FALSE(open_challenge_token(sealed, 8, key_of(4)));
}

// The checks of an encrypted packet, in their order; the replay window moves only after decryption.
TEST(PacketReading, DropsInTheStatedOrder) {
  const Key32 key = key_of(5);
  std::array<std::uint8_t, kMaxPayloadBytes> plain{};
  // Seals `size` bytes of 9 and shrinks the buffer to the length the writer returns.
  auto seal = [&](PacketType type, std::uint64_t seq, std::size_t size) {
    std::vector<std::uint8_t> in(size, 9), out(kMaxDatagramBytes);
    out.resize(write_encrypted_packet(type, seq, in, key, kProtocolId, out));
    return out;
  };
  // Every read shares one replay window and one output buffer. By default it allows the types the
  // server receives.
  auto read = [&](std::span<const std::uint8_t> d, ReplayWindow& w, PacketTypeSet allowed = kServerReceives) {
    return read_encrypted_packet(d, key, kProtocolId, allowed, &w, plain);
  };
  ReplayWindow window;
  auto good = seal(PacketType::payload, 300, 10);
  // Puts sequence 300 into the window; the replayed case below depends on it.
  ASSERT_TRUE(read(good, window));

  auto bad_prefix = good;
  // Keeps the two-sequence-byte nibble of 0x25 and changes only the type.
  bad_prefix[0] = 0x27;  // type 7
  auto nine_bytes = good;
  // 0x95 claims nine sequence bytes and 0x05 claims none; both lie outside 1 to 8.
  nine_bytes[0] = 0x95;
  auto zero_bytes = good;
  zero_bytes[0] = 0x05;
  auto flipped = seal(PacketType::payload, 301, 10);
  // Byte 5 lies in the ciphertext, after the prefix and the two sequence bytes of 301.
  flipped[5] ^= 1;
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    PacketDrop drop;
    PacketTypeSet allowed;
  } cases[] = {
      {"17 bytes", std::vector<std::uint8_t>(17, 0x15), PacketDrop::too_small, kServerReceives},
      {"type 7", bad_prefix, PacketDrop::bad_type, kServerReceives},
      {"challenge at the server", seal(PacketType::challenge, 1, 308), PacketDrop::unexpected_type, kServerReceives},
      {"response at the client", seal(PacketType::response, 1, 308), PacketDrop::unexpected_type, kClientReceives},
      {"nine sequence bytes", nine_bytes, PacketDrop::bad_sequence_bytes, kServerReceives},
      {"no sequence bytes", zero_bytes, PacketDrop::bad_sequence_bytes, kServerReceives},
      {"shorter than its sequence and tag", {0x85, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
       PacketDrop::too_small, kServerReceives},
      {"replayed", good, PacketDrop::replayed, kServerReceives},
      {"flipped bit", flipped, PacketDrop::does_not_decrypt, kServerReceives},
      {"keep-alive of 7 bytes", seal(PacketType::keep_alive, 302, 7), PacketDrop::bad_size, kServerReceives},
      {"payload over 1,200 bytes", seal(PacketType::payload, 303, 1201), PacketDrop::bad_size, kServerReceives},
  };
  // The cases run in order against one window, and each reaches its drop only by passing the
  // earlier checks. The 17-byte packet is too small before anything else. The 18-byte one with
  // 0x85 has a valid count of 8 but is shorter than 1 + 8 + 16 = 25. The copy of 300 is refused as
  // a replay before decryption.
  for (const auto& c : cases) {
    const auto r = read(c.bytes, window, c.allowed);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.drop) << c.what;
  }
  // The flipped packet did not take its sequence; the wrong-size one did (it decrypted).
  EXPECT_TRUE(read(seal(PacketType::payload, 301, 10), window));
  // Sequence 302 was taken by the 7-byte keep-alive, so a payload with it is now a replay.
  EXPECT_FALSE(read(seal(PacketType::payload, 302, 10), window));
}

TEST(PacketReading, ReplayWindowHolds256) {
  ReplayWindow w;
  // With 300 newest, sequences 45..300 are tracked; anything at or below 44 (300 - 256) reads as
  // received.
  w.advance(300);
  EXPECT_TRUE(w.already_received(300));
  EXPECT_TRUE(w.already_received(44)) << "256 below the newest is too old";
  EXPECT_FALSE(w.already_received(45));
  w.advance(45);
  EXPECT_TRUE(w.already_received(45));
  // Advancing to an older sequence marks it without moving the newest, so 299 and 301 stay free.
  EXPECT_FALSE(w.already_received(299));
  EXPECT_FALSE(w.already_received(301));
  w.advance(1000);
  // With 1000 newest the floor moves to 744, so 299 now counts as too old.
  EXPECT_TRUE(w.already_received(299));
  EXPECT_FALSE(w.already_received(999));
}

TEST(PacketLayout, UnsecuredPackets) {
  KxPublicKey pk{};
  pk.fill(0x33);
  const auto req = write_unsecured_request(kProtocolId, 99, pk);
  // Same 1078 bytes as the secured request. The prefix is 7, the protocol id sits at 14, the
  // client id at 22 and the 32-byte public key at 30, with zeros from 62 to the end.
  ASSERT_EQ(req.size(), 1078u);
  EXPECT_EQ(req[0], 7);
  EXPECT_EQ(le64(req, 14), kProtocolId);
  EXPECT_EQ(le64(req, 22), 99u);
  EXPECT_EQ(req[30], 0x33);
  EXPECT_TRUE(std::all_of(req.begin() + 62, req.end(), [](std::uint8_t x) { return x == 0; }));
  ASSERT_TRUE(read_unsecured_request(req));
  EXPECT_EQ(read_unsecured_request(req)->client_id, 99u);

  Cookie cookie{};
  cookie.fill(0x44);
  const auto ch = write_unsecured_challenge(pk, cookie);
  // 65 bytes = the prefix byte plus the two 32-byte fields passed in.
  EXPECT_EQ(ch.size(), 65u);
  EXPECT_EQ(ch[0], 8);

  std::array<std::uint8_t, 128> out{};
  const UnsecuredResponse resp{1000, pk, 99, cookie};
  const auto n = write_unsecured_response(resp, key_of(6), kProtocolId, out);
  // Prefix, two sequence bytes for 1000, public key 32, client id 8, cookie 32 and a 16-byte tag.
  ASSERT_EQ(n, 1u + 2 + 32 + 8 + 32 + 16);
  // 0x29 is type 9 with two sequence bytes.
  EXPECT_EQ(out[0], 0x29);
  const auto span = std::span<const std::uint8_t>(out.data(), n);
  EXPECT_TRUE(verify_unsecured_response(span, key_of(6), kProtocolId));
  EXPECT_FALSE(verify_unsecured_response(span, key_of(7), kProtocolId));
  EXPECT_FALSE(verify_unsecured_response(span, key_of(6), kProtocolId + 1));
  auto changed_id = std::vector<std::uint8_t>(span.begin(), span.end());
  // 1 + 2 + 32 is the first byte of the client id, after the prefix, the sequence bytes and the
  // key.
  changed_id[1 + 2 + 32] ^= 1;
  EXPECT_FALSE(verify_unsecured_response(changed_id, key_of(6), kProtocolId)) << "the clear fields are authenticated";
}

TEST(AddressText, ParsesAndPrintsCanonically) {
  const struct {
    const char* in;
    const char* out;
  } good[] = {
      {"127.0.0.1:27015", "127.0.0.1:27015"},
      {"[::1]:5", "[::1]:5"},
      {"[2001:DB8:0:0:0:0:0:1]:80", "[2001:db8::1]:80"},
      {"[::ffff:10.1.2.3]:9", "10.1.2.3:9"},
      {"0.0.0.0:0", "0.0.0.0:0"},
  };
  // Output is canonical: IPv6 is lowercase with the zero run shortened, and an IPv4-mapped address
  // prints as plain IPv4.
  for (const auto& g : good) {
    const auto a = Address::parse(g.in);
    ASSERT_TRUE(a) << g.in << ": " << a.error();
    EXPECT_EQ(a->to_string(), g.out);
  }
  // These are refused: a missing or empty port, a port above 65535 or below zero, IPv6 without
  // brackets, IPv4 in brackets, a host name, and text after the port.
  for (const char* bad : {"", "1.2.3.4", "1.2.3.4:", "1.2.3.4:65536", "::1:5", "[::1]5", "[1.2.3.4]:5", "host:80",
                          "1.2.3.4:5x", "[::1]:-1"})
    EXPECT_FALSE(Address::parse(bad)) << bad;
  // parse_ip takes an unbracketed address and a separate port, yet the address still prints
  // bracketed.
  EXPECT_EQ(Address::parse_ip("::1", 7)->to_string(), "[::1]:7");
  // The mapped and plain forms parse to equal addresses, not only to equal text.
  EXPECT_EQ(Address::parse("[::ffff:1.2.3.4]:5"), Address::parse("1.2.3.4:5"));
}

TEST(TokenUserData, PilotIdFollowsTheTag) {
  const PilotId id{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  const UserData data = pilot_user_data(id);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), 4), "HVA1");
  EXPECT_EQ(pilot_id_from_user_data(data), id);
  UserData other = data;
  // Changing the tag's last character makes the data no longer pilot data, so no id is returned.
  other[3] = '2';
  EXPECT_FALSE(pilot_id_from_user_data(other));
}

}  // namespace
}  // namespace transport_layout
}  // namespace hv::net::transport

/*
 * Serialises, seals and opens netcode-layout connect tokens. issue_connect_token checks a request,
 * draws fresh session keys and a nonce, and writes the private part with write_private_token. It
 * then seals that part with XChaCha20-Poly1305 under the server key, with the version text,
 * protocol id and expire time bound as associated data. open_private_token reverses the sealing
 * and hands the plaintext to read_private_token. to_bytes/from_bytes and the base64 pair move the
 * whole 2,048-byte token, and they share one address layout with the private part: a type byte,
 * the IP, then the port. Buffers holding keys are wiped after use.
 */
#include "hv_net/transport/connect_token.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

#include "hv_net/transport/bytes.hpp"

namespace hv::net::transport {
namespace {

// The version text (13 bytes), then the protocol id and the expire time (8 bytes each): 29 bytes
// of associated data.
constexpr std::size_t kTokenAdBytes = 13 + 8 + 8;

void write_address(ByteWriter& w, const Address& a) {
  // The type byte is the Family enumerator cast to a byte. read_address accepts only 1 for IPv4
  // and 2 for IPv6.
  w.u8(static_cast<std::uint8_t>(a.family()));
  const auto ip = a.ip();
  if (a.family() == Address::Family::ipv4) {
    w.bytes(ip);
  } else {
    // Eight 16-bit groups, each written little-endian like every other integer.
    for (std::size_t g = 0; g < 8; ++g) w.u16(static_cast<std::uint16_t>(ip[2 * g] << 8 | ip[2 * g + 1]));
  }
  // The port follows the IP as a 16-bit integer for both families, so an IPv6 entry takes 1 + 16 +
  // 2 = 19 bytes.
  w.u16(a.port());
}

std::expected<Address, std::string> read_address(ByteReader& r) {
  // The reader's state is not checked here; read_addresses checks it once, after the whole list.
  const auto type = r.u8();
  if (type == 1) {
    std::array<std::uint8_t, 4> ip{};
    for (auto& b : ip) b = r.u8();
    const auto port = r.u16();
    return Address::ipv4(ip, port);
  }
  if (type == 2) {
    std::array<std::uint8_t, 16> ip{};
    // Each group goes back into network byte order, high byte first: a group read as 0x2001
    // becomes the bytes 0x20, 0x01.
    for (std::size_t g = 0; g < 8; ++g) {
      const auto v = r.u16();
      ip[2 * g] = static_cast<std::uint8_t>(v >> 8);
      ip[2 * g + 1] = static_cast<std::uint8_t>(v);
    }
    const auto port = r.u16();
    return Address::ipv6(ip, port);
  }
  // Any other type byte fails the whole address list.
  return std::unexpected(fmt::format("address type {} is neither 1 (IPv4) nor 2 (IPv6)", type));
}

// Reads an address count and that many addresses.
std::expected<std::vector<Address>, std::string> read_addresses(ByteReader& r, bool allow_none) {
  const auto count = r.u32();
  if (!r.ok()) return std::unexpected(std::string("truncated"));
  // The count is bounded before reserve, so a corrupt count never reserves more than 32 entries.
  // allow_none is the only way a zero count passes.
  if (count > kMaxTokenAddresses || (count == 0 && !allow_none))
    return std::unexpected(fmt::format("address count {} is outside 1..32", count));
  std::vector<Address> out;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto a = read_address(r);
    if (!a) return std::unexpected(a.error());
    out.push_back(*a);
  }
  // This one check covers truncation inside any of the addresses.
  if (!r.ok()) return std::unexpected(std::string("truncated"));
  return out;
}

// A token sealed with one protocol id or expire time fails to open under any other, because both
// are part of this associated data.
std::array<std::uint8_t, kTokenAdBytes> token_ad(std::uint64_t protocol_id, std::uint64_t expire_time) {
  std::array<std::uint8_t, kTokenAdBytes> ad{};
  ByteWriter w(ad);
  w.bytes(kVersionText);
  w.u64(protocol_id);
  w.u64(expire_time);
  return ad;
}

std::optional<std::string> check_addresses(const std::vector<Address>& addresses) {
  if (addresses.empty() || addresses.size() > kMaxTokenAddresses)
    return fmt::format("a token names 1 to 32 server addresses, not {}", addresses.size());
  for (const auto& a : addresses)
    if (!a.is_valid()) return std::string("a token's server address is empty");
  return std::nullopt;
}

}  // namespace

// The layout is client id, timeout, address count, addresses, both keys, then user data. Even 32
// IPv6 addresses take only 608 bytes, so the record fits the 1,008-byte buffer.
std::array<std::uint8_t, kPrivateTokenPlainBytes> write_private_token(const PrivateToken& token) {
  std::array<std::uint8_t, kPrivateTokenPlainBytes> out{};
  ByteWriter w(out);
  w.u64(token.client_id);
  // A negative timeout keeps its bit pattern: -1 is written as 0xFFFFFFFF, and read_private_token
  // casts it back to -1.
  w.u32(static_cast<std::uint32_t>(token.timeout_seconds));
  w.u32(static_cast<std::uint32_t>(token.server_addresses.size()));
  for (const auto& a : token.server_addresses) write_address(w, a);
  w.bytes(token.client_to_server_key.bytes());
  w.bytes(token.server_to_client_key.bytes());
  w.bytes(token.user_data);
  return out;  // the rest stays zero
}

// Only the exact plaintext size is accepted; the zero padding after the user data is not checked.
std::expected<PrivateToken, std::string> read_private_token(std::span<const std::uint8_t> plaintext) {
  if (plaintext.size() != kPrivateTokenPlainBytes)
    return std::unexpected(fmt::format("private token is {} bytes, not {}", plaintext.size(), kPrivateTokenPlainBytes));
  ByteReader r(plaintext);
  PrivateToken t;
  t.client_id = r.u64();
  t.timeout_seconds = static_cast<std::int32_t>(r.u32());
  // The private part must name at least one server.
  auto addresses = read_addresses(r, false);
  if (!addresses) return std::unexpected(addresses.error());
  t.server_addresses = std::move(*addresses);
  auto c2s = r.bytes(kKeyBytes);
  auto s2c = r.bytes(kKeyBytes);
  auto user = r.bytes(kUserDataBytes);
  // The keys and user data are copied only after this single check has confirmed that all three
  // reads were in range.
  if (!r.ok()) return std::unexpected(std::string("truncated"));
  t.client_to_server_key = Key32(c2s.first<kKeyBytes>());
  t.server_to_client_key = Key32(s2c.first<kKeyBytes>());
  std::copy(user.begin(), user.end(), t.user_data.begin());
  return t;
}

std::expected<PrivateToken, std::string> open_private_token(std::span<const std::uint8_t, kPrivateTokenBytes> sealed,
                                                            std::uint64_t protocol_id, std::uint64_t expire_time,
                                                            std::span<const std::uint8_t, kTokenNonceBytes> nonce,
                                                            const Key32& server_key) {
  init_crypto();
  std::array<std::uint8_t, kPrivateTokenPlainBytes> plain{};
  const auto ad = token_ad(protocol_id, expire_time);
  unsigned long long plain_len = 0;
  // Decryption fails when the key, nonce, associated data or sealed bytes differ from those used
  // when sealing.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plain_len, nullptr, sealed.data(), sealed.size(),
                                                 ad.data(), ad.size(), nonce.data(), server_key.data()) != 0)
    return std::unexpected(std::string("private token does not decrypt"));
  auto token = read_private_token(plain);
  // The plaintext is wiped whether or not reading succeeded; the returned token still holds the
  // session keys.
  secure_wipe(plain);
  return token;
}

std::expected<ConnectToken, std::string> issue_connect_token(const TokenRequest& request, const Key32& server_key) {
  init_crypto();
  if (auto bad = check_addresses(request.server_addresses)) return std::unexpected(*bad);
  // Equal create and expire times pass; only an expire time earlier than the create time is
  // refused.
  if (request.create_time > request.expire_time)
    return std::unexpected(std::string("a token cannot expire before it is created"));
  if (server_key.is_zero()) return std::unexpected(std::string("the server key is all zeros"));

  PrivateToken priv;
  priv.client_id = request.client_id;
  priv.timeout_seconds = request.timeout_seconds;
  priv.server_addresses = request.server_addresses;
  // Fresh keys for each token. The public copy below gets the same two keys, so the client and the
  // server that opens the private part share them.
  priv.client_to_server_key = Key32::random();
  priv.server_to_client_key = Key32::random();
  priv.user_data = request.user_data;

  ConnectToken token;
  token.protocol_id = request.protocol_id;
  token.create_time = request.create_time;
  token.expire_time = request.expire_time;
  random_bytes(token.nonce);
  token.timeout_seconds = request.timeout_seconds;
  token.server_addresses = request.server_addresses;
  token.client_to_server_key = priv.client_to_server_key;
  token.server_to_client_key = priv.server_to_client_key;

  auto plain = write_private_token(priv);
  const auto ad = token_ad(token.protocol_id, token.expire_time);
  unsigned long long sealed_len = 0;
  // 1,008 plaintext bytes plus the 16-byte tag fill the 1,024-byte private_data exactly.
  crypto_aead_xchacha20poly1305_ietf_encrypt(token.private_data.data(), &sealed_len, plain.data(), plain.size(),
                                             ad.data(), ad.size(), nullptr, token.nonce.data(), server_key.data());
  secure_wipe(plain);
  return token;
}

// The bytes left after the server key are zero, because the buffer starts zeroed.
std::array<std::uint8_t, kConnectTokenBytes> ConnectToken::to_bytes() const {
  std::array<std::uint8_t, kConnectTokenBytes> out{};
  ByteWriter w(out);
  w.bytes(kVersionText);
  w.u64(protocol_id);
  w.u64(create_time);
  w.u64(expire_time);
  w.bytes(nonce);
  w.bytes(private_data);
  w.u32(static_cast<std::uint32_t>(timeout_seconds));
  w.u32(static_cast<std::uint32_t>(server_addresses.size()));
  for (const auto& a : server_addresses) write_address(w, a);
  w.bytes(client_to_server_key.bytes());
  w.bytes(server_to_client_key.bytes());
  return out;
}

std::string ConnectToken::to_base64() const {
  init_crypto();
  auto bytes = to_bytes();
  // One extra byte leaves room for the terminating zero that sodium writes. 2,048 bytes make 683
  // groups of three, which encode to 683 × 4 = 2,732 characters.
  std::string text(kConnectTokenBase64Chars + 1, '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(kConnectTokenBase64Chars);
  secure_wipe(bytes);
  return text;
}

std::expected<ConnectToken, std::string> ConnectToken::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kConnectTokenBytes)
    return std::unexpected(fmt::format("a connect token is {} bytes, not {}", kConnectTokenBytes, bytes.size()));
  ByteReader r(bytes);
  const auto version = r.bytes(kVersionText.size());
  // The version text is compared before any field is read.
  if (!std::equal(version.begin(), version.end(), kVersionText.begin()))
    return std::unexpected(std::string("not a NETCODE 1.02 connect token"));
  ConnectToken t;
  t.protocol_id = r.u64();
  t.create_time = r.u64();
  t.expire_time = r.u64();
  if (t.create_time > t.expire_time) return std::unexpected(std::string("the token expires before it was created"));
  const auto nonce = r.bytes(kTokenNonceBytes);
  std::copy(nonce.begin(), nonce.end(), t.nonce.begin());
  const auto sealed = r.bytes(kPrivateTokenBytes);
  std::copy(sealed.begin(), sealed.end(), t.private_data.begin());
  t.timeout_seconds = static_cast<std::int32_t>(r.u32());
  // The public copy may name no address; the client refuses that case when it connects.
  auto addresses = read_addresses(r, true);
  if (!addresses) return std::unexpected(addresses.error());
  t.server_addresses = std::move(*addresses);
  const auto c2s = r.bytes(kKeyBytes);
  const auto s2c = r.bytes(kKeyBytes);
  if (!r.ok()) return std::unexpected(std::string("truncated"));
  t.client_to_server_key = Key32(c2s.first<kKeyBytes>());
  t.server_to_client_key = Key32(s2c.first<kKeyBytes>());
  return t;
}

std::expected<ConnectToken, std::string> ConnectToken::from_base64(std::string_view text) {
  init_crypto();
  // A token copied from a terminal or a file often ends with a line break.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  if (text.size() != kConnectTokenBase64Chars)
    return std::unexpected(
        fmt::format("a connect token is {} base64 characters, not {}", kConnectTokenBase64Chars, text.size()));
  std::array<std::uint8_t, kConnectTokenBytes> bytes{};
  std::size_t len = 0;
  const char* end = nullptr;
  // Three conditions must hold: no ignored characters were allowed, exactly 2,048 bytes were
  // decoded, and every character was consumed.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len != kConnectTokenBytes || end != text.data() + text.size())
    return std::unexpected(std::string("a connect token is not valid base64"));
  auto token = from_bytes(bytes);
  secure_wipe(bytes);
  return token;
}

UserData pilot_user_data(const PilotId& pilot_id) {
  UserData data{};
  // "HVA1" fills bytes 0 to 3 and the pilot id bytes 4 to 19; the rest stays zero.
  data[0] = 'H';
  data[1] = 'V';
  data[2] = 'A';
  data[3] = '1';
  std::copy(pilot_id.begin(), pilot_id.end(), data.begin() + 4);
  return data;
}

std::optional<PilotId> pilot_id_from_user_data(const UserData& user_data) {
  // Only the four marker bytes are checked; bytes 20 onward are ignored.
  if (user_data[0] != 'H' || user_data[1] != 'V' || user_data[2] != 'A' || user_data[3] != '1') return std::nullopt;
  PilotId id{};
  std::copy(user_data.begin() + 4, user_data.begin() + 20, id.begin());
  return id;
}

}  // namespace hv::net::transport

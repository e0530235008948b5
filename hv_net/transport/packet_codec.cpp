/*
 * Builds and parses every packet layout the transport sends: netcode's encrypted packets and
 * connection request, the sealed challenge token, and the three unsecured handshake packets. Each
 * encrypted packet is a prefix byte, the sequence in as few little-endian bytes as it needs, then
 * ChaCha20-Poly1305 output. The nonce is four zero bytes and the sequence. The associated data is
 * the version text, protocol id and prefix byte, so a changed type or sequence-byte count fails
 * the tag. read_encrypted_packet runs cheap checks and the ReplayWindow look-up before decryption
 * and advances the window only after it. The unsecured response carries its fields in the clear
 * and authenticates them as associated data under a tag over no plaintext.
 */
#include "hv_net/transport/packet_codec.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "hv_net/transport/bytes.hpp"

namespace hv::net::transport {
namespace {

// Marks a replay-window slot that has never held a sequence; already_received must test for it,
// since it would otherwise compare as at least any sequence.
constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
// Sized for what packet_ad writes: the version text, the eight bytes of the protocol id and the
// prefix byte.
constexpr std::size_t kPacketAdBytes = 13 + 8 + 1;
constexpr std::size_t kNonceBytes = crypto_aead_chacha20poly1305_IETF_NPUBBYTES;
static_assert(kNonceBytes == 12);

// Little-endian sequence in bytes 4 to 11 after four zero bytes; sequence 0x0102 gives nonce[4] =
// 0x02 and nonce[5] = 0x01.
std::array<std::uint8_t, kNonceBytes> sequence_nonce(std::uint64_t sequence) {
  std::array<std::uint8_t, kNonceBytes> nonce{};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
  return nonce;
}

std::array<std::uint8_t, kPacketAdBytes> packet_ad(std::uint64_t protocol_id, std::uint8_t prefix) {
  std::array<std::uint8_t, kPacketAdBytes> ad{};
  ByteWriter w(ad);
  w.bytes(kVersionText);
  w.u64(protocol_id);
  w.u8(prefix);
  return ad;
}

// The plaintext size each type must have; payload is checked as a range.
bool plaintext_size_fits(PacketType type, std::size_t size) {
  switch (type) {
    case PacketType::denied:
    case PacketType::disconnect:
      return size == 0;
    case PacketType::challenge:
    case PacketType::response:
      return size == kChallengePlainBytes;
    case PacketType::keep_alive:
      return size == kKeepAlivePlainBytes;
    case PacketType::payload:
      return size >= 1 && size <= kMaxPayloadBytes;
    default:
      return false;
  }
}

void write_sequence(ByteWriter& w, std::uint64_t sequence) {
  const int n = sequence_bytes(sequence);
  for (int i = 0; i < n; ++i) w.u8(static_cast<std::uint8_t>(sequence >> (8 * i)));
}

}  // namespace

void ReplayWindow::reset() {
  most_recent_ = 0;
  received_.fill(kEmpty);
}

bool ReplayWindow::already_received(std::uint64_t sequence) const {
  // Anything a full window or more below the newest is refused outright: with most_recent_ 300,
  // sequence 44 (300 - 256) is refused and 45 goes on to its slot.
  if (most_recent_ >= kReplayWindowSize && sequence <= most_recent_ - kReplayWindowSize) return true;
  // Slots are shared modulo 256, so a slot holding the same or a later sequence means this one was
  // taken or has been pushed out of the window.
  const auto entry = received_[sequence % kReplayWindowSize];
  return entry != kEmpty && entry >= sequence;
}

void ReplayWindow::advance(std::uint64_t sequence) {
  if (sequence > most_recent_) most_recent_ = sequence;
  // Overwrites the slot whatever it held; the newest sequence mapped to a slot always wins.
  received_[sequence % kReplayWindowSize] = sequence;
}

// Counts bytes up to the highest non-zero one: 0 and 0xff give 1, 0x100 gives 2, and the cap of 8
// covers the largest value.
int sequence_bytes(std::uint64_t sequence) {
  int n = 1;
  while (n < 8 && (sequence >> (8 * n)) != 0) ++n;
  return n;
}

std::uint8_t prefix_byte(PacketType type, std::uint64_t sequence) {
  // Example: a payload (type 5) with sequence 0x100 needs two sequence bytes, so the prefix is
  // 0x25.
  return static_cast<std::uint8_t>(static_cast<unsigned>(type) | (static_cast<unsigned>(sequence_bytes(sequence)) << 4));
}

std::size_t encrypted_packet_size(std::size_t plaintext_bytes, std::uint64_t sequence) {
  return 1 + static_cast<std::size_t>(sequence_bytes(sequence)) + plaintext_bytes + kTagBytes;
}

std::size_t write_encrypted_packet(PacketType type, std::uint64_t sequence, std::span<const std::uint8_t> plaintext,
                                   const Key32& key, std::uint64_t protocol_id, std::span<std::uint8_t> out) {
  init_crypto();
  const std::size_t size = encrypted_packet_size(plaintext.size(), sequence);
  // Nothing is written when the buffer is short; callers see 0.
  if (out.size() < size) return 0;
  const std::uint8_t prefix = prefix_byte(type, sequence);
  ByteWriter w(out);
  w.u8(prefix);
  write_sequence(w, sequence);
  const std::size_t header = w.size();
  const auto ad = packet_ad(protocol_id, prefix);
  const auto nonce = sequence_nonce(sequence);
  // Ciphertext goes right after the header and the detached tag right after the ciphertext, so the
  // datagram is contiguous with the tag last.
  crypto_aead_chacha20poly1305_ietf_encrypt_detached(out.data() + header, out.data() + header + plaintext.size(),
                                                     nullptr, plaintext.data(), plaintext.size(), ad.data(), ad.size(),
                                                     nullptr, nonce.data(), key.data());
  return size;
}

void count_drop(TransportCounters& counters, PacketDrop drop) {
  switch (drop) {
    case PacketDrop::replayed: ++counters.replayed; break;
    case PacketDrop::does_not_decrypt: ++counters.undecryptable; break;
    case PacketDrop::unexpected_type: ++counters.unexpected_type; break;
    default: ++counters.malformed; break;
  }
}

std::expected<OpenedPacket, PacketDrop> read_encrypted_packet(std::span<const std::uint8_t> datagram, const Key32& key,
                                                              std::uint64_t protocol_id, PacketTypeSet allowed,
                                                              ReplayWindow* replay,
                                                              std::span<std::uint8_t> plaintext_out) {
  init_crypto();
  if (datagram.size() < kMinEncryptedPacketBytes) return std::unexpected(PacketDrop::too_small);
  const std::uint8_t prefix = datagram[0];
  const unsigned type_number = prefix & 0x0fu;
  // Only netcode's types 0 to 6 are opened here; the unsecured types have their own readers.
  if (type_number >= 7) return std::unexpected(PacketDrop::bad_type);
  const auto type = static_cast<PacketType>(type_number);
  if (!allowed.has(type)) return std::unexpected(PacketDrop::unexpected_type);
  const std::size_t count = prefix >> 4;
  if (count < 1 || count > 8) return std::unexpected(PacketDrop::bad_sequence_bytes);
  // Makes sure the sequence bytes and tag are present before the sequence is read and the
  // ciphertext length is subtracted.
  if (datagram.size() < 1 + count + kTagBytes) return std::unexpected(PacketDrop::too_small);

  std::uint64_t sequence = 0;
  for (std::size_t i = 0; i < count; ++i) sequence |= std::uint64_t{datagram[1 + i]} << (8 * i);

  const bool replay_protected =
      type == PacketType::keep_alive || type == PacketType::payload || type == PacketType::disconnect;
  // Checked before decryption, so a replayed packet costs only a look-up.
  if (replay && replay_protected && replay->already_received(sequence)) return std::unexpected(PacketDrop::replayed);

  const std::size_t cipher_bytes = datagram.size() - 1 - count - kTagBytes;
  // A ciphertext that would overflow the caller's buffer is refused unread.
  if (cipher_bytes > plaintext_out.size()) return std::unexpected(PacketDrop::bad_size);
  const auto ad = packet_ad(protocol_id, prefix);
  const auto nonce = sequence_nonce(sequence);
  const std::uint8_t* cipher = datagram.data() + 1 + count;
  if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(plaintext_out.data(), nullptr, cipher, cipher_bytes,
                                                         cipher + cipher_bytes, ad.data(), ad.size(), nonce.data(),
                                                         key.data()) != 0)
    return std::unexpected(PacketDrop::does_not_decrypt);

  // Advancing only after the tag checks keeps forged packets from moving the window and shutting
  // out real ones.
  if (replay && replay_protected) replay->advance(sequence);
  // Because the window has already advanced, a correctly sealed packet of the wrong size still
  // uses up its sequence.
  if (!plaintext_size_fits(type, cipher_bytes)) return std::unexpected(PacketDrop::bad_size);
  return OpenedPacket{type, sequence, plaintext_out.first(cipher_bytes)};
}

// Bytes past the written fields keep the array's zero initialization.
std::array<std::uint8_t, kConnectionRequestBytes> write_connection_request(const ConnectToken& token) {
  std::array<std::uint8_t, kConnectionRequestBytes> out{};
  ByteWriter w(out);
  w.u8(static_cast<std::uint8_t>(PacketType::request));
  w.bytes(kVersionText);
  w.u64(token.protocol_id);
  w.u64(token.expire_time);
  w.bytes(token.nonce);
  w.bytes(token.private_data);
  return out;
}

std::optional<ConnectionRequest> read_connection_request(std::span<const std::uint8_t> datagram) {
  // A leading zero byte is the request type; any other length is refused before parsing.
  if (datagram.size() != kConnectionRequestBytes || datagram[0] != 0) return std::nullopt;
  ByteReader r(datagram.subspan(1));
  const auto version = r.bytes(kVersionText.size());
  if (!std::equal(version.begin(), version.end(), kVersionText.begin())) return std::nullopt;
  const auto protocol_id = r.u64();
  const auto expire_time = r.u64();
  const auto nonce = r.bytes(kTokenNonceBytes);
  const auto sealed = r.bytes(kPrivateTokenBytes);
  if (!r.ok()) return std::nullopt;
  return ConnectionRequest{protocol_id, expire_time, nonce.first<kTokenNonceBytes>(), sealed.first<kPrivateTokenBytes>()};
}

std::array<std::uint8_t, kChallengeTokenBytes> seal_challenge_token(const ChallengeToken& token,
                                                                    std::uint64_t challenge_sequence,
                                                                    const Key32& challenge_key) {
  init_crypto();
  // Zero-initialized, so whatever follows the client id and user data is zero padding inside the
  // sealed token.
  std::array<std::uint8_t, kChallengeTokenPlainBytes> plain{};
  ByteWriter w(plain);
  w.u64(token.client_id);
  w.bytes(token.user_data);
  std::array<std::uint8_t, kChallengeTokenBytes> out{};
  const auto nonce = sequence_nonce(challenge_sequence);
  // No associated data: the token is bound only to its key and the challenge sequence through the
  // nonce, and the tag follows the sealed plaintext.
  crypto_aead_chacha20poly1305_ietf_encrypt_detached(out.data(), out.data() + kChallengeTokenPlainBytes, nullptr,
                                                     plain.data(), plain.size(), nullptr, 0, nullptr, nonce.data(),
                                                     challenge_key.data());
  // The plaintext copy is wiped so the client id and user data do not linger on the stack.
  secure_wipe(plain);
  return out;
}

std::optional<ChallengeToken> open_challenge_token(std::span<const std::uint8_t, kChallengeTokenBytes> sealed,
                                                   std::uint64_t challenge_sequence, const Key32& challenge_key) {
  init_crypto();
  std::array<std::uint8_t, kChallengeTokenPlainBytes> plain{};
  const auto nonce = sequence_nonce(challenge_sequence);
  // A token sealed under another key or sequence, or altered, fails here and yields no token.
  if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(plain.data(), nullptr, sealed.data(), kChallengeTokenPlainBytes,
                                                         sealed.data() + kChallengeTokenPlainBytes, nullptr, 0,
                                                         nonce.data(), challenge_key.data()) != 0)
    return std::nullopt;
  ByteReader r(plain);
  ChallengeToken token;
  token.client_id = r.u64();
  const auto user = r.bytes(kUserDataBytes);
  std::copy(user.begin(), user.end(), token.user_data.begin());
  secure_wipe(plain);
  return token;
}

std::array<std::uint8_t, kConnectionRequestBytes> write_unsecured_request(std::uint64_t protocol_id,
                                                                         std::uint64_t client_id,
                                                                         const KxPublicKey& client_public) {
  std::array<std::uint8_t, kConnectionRequestBytes> out{};
  ByteWriter w(out);
  w.u8(static_cast<std::uint8_t>(PacketType::unsecured_request));
  w.bytes(kVersionText);
  w.u64(protocol_id);
  w.u64(client_id);
  w.bytes(client_public);
  return out;
}

std::optional<UnsecuredRequest> read_unsecured_request(std::span<const std::uint8_t> datagram) {
  // Exact length and an exact first byte of 7, so any prefix carrying a sequence-byte count is
  // refused.
  if (datagram.size() != kConnectionRequestBytes || datagram[0] != static_cast<std::uint8_t>(PacketType::unsecured_request))
    return std::nullopt;
  ByteReader r(datagram.subspan(1));
  const auto version = r.bytes(kVersionText.size());
  if (!std::equal(version.begin(), version.end(), kVersionText.begin())) return std::nullopt;
  UnsecuredRequest req;
  req.protocol_id = r.u64();
  req.client_id = r.u64();
  const auto pk = r.bytes(kKxPublicKeyBytes);
  if (!r.ok()) return std::nullopt;
  // The public key is copied only after the reader confirmed every field was in range.
  std::copy(pk.begin(), pk.end(), req.client_public.begin());
  return req;
}

std::array<std::uint8_t, kUnsecuredChallengeBytes> write_unsecured_challenge(const KxPublicKey& server_public,
                                                                             const Cookie& cookie) {
  std::array<std::uint8_t, kUnsecuredChallengeBytes> out{};
  ByteWriter w(out);
  w.u8(static_cast<std::uint8_t>(PacketType::unsecured_challenge));
  w.bytes(server_public);
  w.bytes(cookie);
  return out;
}

std::optional<UnsecuredChallenge> read_unsecured_challenge(std::span<const std::uint8_t> datagram) {
  // The exact-size check is what makes the fixed-offset copies below stay inside the datagram.
  if (datagram.size() != kUnsecuredChallengeBytes ||
      datagram[0] != static_cast<std::uint8_t>(PacketType::unsecured_challenge))
    return std::nullopt;
  UnsecuredChallenge c;
  std::copy_n(datagram.begin() + 1, kKxPublicKeyBytes, c.server_public.begin());
  std::copy_n(datagram.begin() + 1 + kKxPublicKeyBytes, kCookieBytes, c.cookie.begin());
  return c;
}

namespace {

// Appends the clear response fields to the common associated data, so the tag covers the public
// key, client id and cookie as well.
std::array<std::uint8_t, kPacketAdBytes + kUnsecuredResponseFields> unsecured_response_ad(
    std::uint64_t protocol_id, std::uint8_t prefix, std::span<const std::uint8_t> fields) {
  std::array<std::uint8_t, kPacketAdBytes + kUnsecuredResponseFields> ad{};
  const auto head = packet_ad(protocol_id, prefix);
  std::copy(head.begin(), head.end(), ad.begin());
  std::copy(fields.begin(), fields.end(), ad.begin() + kPacketAdBytes);
  return ad;
}

}  // namespace

std::size_t write_unsecured_response(const UnsecuredResponse& response, const Key32& client_to_server_key,
                                     std::uint64_t protocol_id, std::span<std::uint8_t> out) {
  init_crypto();
  const std::size_t count = static_cast<std::size_t>(sequence_bytes(response.sequence));
  // Example: sequence 5 needs one byte, so the datagram is 1 + 1 + 72 field bytes + the tag.
  const std::size_t size = 1 + count + kUnsecuredResponseFields + kTagBytes;
  if (out.size() < size) return 0;
  const std::uint8_t prefix = prefix_byte(PacketType::unsecured_response, response.sequence);
  ByteWriter w(out);
  w.u8(prefix);
  write_sequence(w, response.sequence);
  const std::size_t fields_at = w.size();
  w.bytes(response.client_public);
  w.u64(response.client_id);
  w.bytes(response.cookie);
  // Built from the bytes just written into out, so the associated data matches exactly what
  // travels on the wire.
  const auto ad = unsecured_response_ad(protocol_id, prefix, out.subspan(fields_at, kUnsecuredResponseFields));
  const auto nonce = sequence_nonce(response.sequence);
  std::uint8_t none[1] = {};  // no plaintext: only the tag is made
  // Encrypting zero bytes makes only the tag, written straight after the clear fields; `none` is
  // passed only as a valid pointer.
  crypto_aead_chacha20poly1305_ietf_encrypt_detached(none, out.data() + fields_at + kUnsecuredResponseFields, nullptr,
                                                     none, 0, ad.data(), ad.size(), nullptr, nonce.data(),
                                                     client_to_server_key.data());
  return size;
}

std::optional<UnsecuredResponse> read_unsecured_response(std::span<const std::uint8_t> datagram) {
  if (datagram.empty() || (datagram[0] & 0x0f) != static_cast<std::uint8_t>(PacketType::unsecured_response))
    return std::nullopt;
  const std::size_t count = datagram[0] >> 4;
  // The exact total length bounds every read below, so the sequence, key, id and cookie are all
  // taken from inside the datagram.
  if (count < 1 || count > 8 || datagram.size() != 1 + count + kUnsecuredResponseFields + kTagBytes) return std::nullopt;
  ByteReader r(datagram.subspan(1));
  UnsecuredResponse resp;
  for (std::size_t i = 0; i < count; ++i) resp.sequence |= std::uint64_t{r.u8()} << (8 * i);
  const auto pk = r.bytes(kKxPublicKeyBytes);
  std::copy(pk.begin(), pk.end(), resp.client_public.begin());
  resp.client_id = r.u64();
  const auto cookie = r.bytes(kCookieBytes);
  std::copy(cookie.begin(), cookie.end(), resp.cookie.begin());
  if (!r.ok()) return std::nullopt;
  return resp;
}

bool verify_unsecured_response(std::span<const std::uint8_t> datagram, const Key32& client_to_server_key,
                               std::uint64_t protocol_id) {
  init_crypto();
  // Parsing first validates length and prefix before the subspan below slices fixed offsets.
  const auto resp = read_unsecured_response(datagram);
  if (!resp) return false;
  const std::size_t count = datagram[0] >> 4;
  const auto fields = datagram.subspan(1 + count, kUnsecuredResponseFields);
  // Uses the received prefix byte itself, so a response whose type or sequence-byte count was
  // altered gets different associated data and fails.
  const auto ad = unsecured_response_ad(protocol_id, datagram[0], fields);
  const auto nonce = sequence_nonce(resp->sequence);
  std::uint8_t none[1] = {};
  // Succeeds only when the tag matches under the session key derived from the claimed public key,
  // tying the clear fields to the holder of that key's private half.
  return crypto_aead_chacha20poly1305_ietf_decrypt_detached(none, nullptr, none, 0,
                                                            datagram.data() + 1 + count + kUnsecuredResponseFields,
                                                            ad.data(), ad.size(), nonce.data(),
                                                            client_to_server_key.data()) == 0;
}

}  // namespace hv::net::transport

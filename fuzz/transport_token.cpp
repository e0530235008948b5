// The connect-token and challenge-token readers on arbitrary bytes: the 2,048-byte public form, its
// base64 text, and the private part as the server reads it once decrypted (the fuzzer's bytes are
// sealed with a known key so that the reader behind the decryption is reached).
#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "hv_net/transport/bytes.hpp"
#include "hv_net/transport/connect_token.hpp"
#include "hv_net/transport/packet_codec.hpp"

using namespace hv::net::transport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  init_crypto();
  const std::span<const std::uint8_t> in(data, size);

  if (auto token = ConnectToken::from_bytes(in)) {
    // What parses serialises back to a token that parses to the same fields.
    auto again = ConnectToken::from_bytes(token->to_bytes());
    if (!again || again->server_addresses != token->server_addresses || again->expire_time != token->expire_time ||
        !(again->client_to_server_key == token->client_to_server_key))
      __builtin_trap();
  }
  (void)ConnectToken::from_base64(std::string_view(reinterpret_cast<const char*>(data), size));

  std::array<std::uint8_t, kPrivateTokenPlainBytes> plain{};
  std::copy_n(data, std::min(size, plain.size()), plain.begin());
  const auto direct = read_private_token(plain);

  std::array<std::uint8_t, 32> key_bytes{};
  key_bytes.fill(0x5c);
  const Key32 key(key_bytes);
  TokenNonce nonce{};
  std::array<std::uint8_t, 29> ad{};
  ByteWriter w(ad);
  w.bytes(kVersionText);
  w.u64(kProtocolId);
  w.u64(1'900'000'000);
  std::array<std::uint8_t, kPrivateTokenBytes> sealed{};
  crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), nullptr, plain.data(), plain.size(), ad.data(), ad.size(),
                                             nullptr, nonce.data(), key.data());
  const auto opened = open_private_token(sealed, kProtocolId, 1'900'000'000, nonce, key);
  if (opened.has_value() != direct.has_value()) __builtin_trap();

  if (size >= kChallengeTokenBytes)
    (void)open_challenge_token(std::span<const std::uint8_t, kChallengeTokenBytes>(data, kChallengeTokenBytes), 0, key);
  return 0;
}

// Pilot identity: an Ed25519 key pair whose 32-byte secret seed the client keeps as 64 hexadecimal
// characters. A hello proves the key by signing "hv-hello-v1|{server address}|{minute}"; the server
// checks the proof and names the pilot by the SHA-256 digest of the public key (the pilot id that
// keys the ratings table).
//
// Key texts are secrets: nothing here logs them or puts them into an error text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hv::rating {

using PilotKey = std::array<uint8_t, 32>;   // the secret seed
using PublicKey = std::array<uint8_t, 32>;  // the compressed public point
using Signature = std::array<uint8_t, 64>;  // R then S

// What a Hello carries: both texts lower-case hexadecimal.
struct IdentityProof {
  std::string public_key;  // 64 characters
  std::string signature;   // 128 characters
  bool operator==(const IdentityProof&) const = default;
};

// A new key text from the system's cryptographic random source: 64 lower-case hex digits.
std::string generate_pilot_key();
// Exactly 64 bytes, each 0-9, a-f or A-F.
bool is_valid_pilot_key_text(std::string_view text);
// The 32 bytes of a key text (either case), or none. The server decodes public keys with it too.
std::optional<PilotKey> parse_pilot_key_hex(std::string_view text);
// Appends two lower-case hex digits per byte.
void encode_hex_lower(std::span<const uint8_t> bytes, std::string& out);

// "hv-hello-v1|{address}|{minute}", the minute in plain decimal.
std::string signed_hello_text(std::string_view server_address, uint64_t minute);
// The proof for a hello to `server_address` at `minute` (whole minutes since 1970 UTC), or none
// when the key text does not decode.
std::optional<IdentityProof> sign_hello(std::string_view key_text, std::string_view server_address,
                                        uint64_t minute);

// ---- the server's side ----

// The pilot id of a public key text: 64 lower-case hex digits of its SHA-256 digest; none when the
// text is not 64 hex digits or not a point of the curve.
std::optional<std::string> pilot_id_of_key(std::string_view public_key_text);
// Strict Ed25519 verification of the signature over that minute's signed hello text: a canonical
// scalar, neither the key nor R of small order, then the usual equation.
bool verify_hello_at_minute(const PublicKey& public_key, const Signature& signature,
                            std::string_view server_address, uint64_t minute);
// The pilot id the proof establishes, or none. A proof is good for the server minutes from one
// below to two above the minute it was signed for (clocks agreeing within about a minute). An
// empty server address (a server without a public address) proves nothing.
std::optional<std::string> verify_hello_identity(std::string_view public_key_text, std::string_view signature_text,
                                                 std::string_view server_address, uint64_t minute);

}  // namespace hv::rating

// Join references come from other players (pasted text, command lines).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "hv_net/join_ref.hpp"

// Each reference the parser accepts is held to the recognizer and to fixed size bounds; a refused
// one ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Taken apart from parsing, so a parsed reference must also have passed this quicker check.
  const bool looks_like_one = hv::net::is_join_reference(text);
  const auto parsed = hv::net::parse_join_reference(text);
  (void)hv::net::build_display_name(text);
  if (!parsed) return 0;

  if (!looks_like_one || text.size() > 160) std::abort();
  if (parsed->build.empty() || parsed->build.size() > 32) std::abort();
  if (parsed->seat_token && (parsed->seat_token->size() < 8 || parsed->seat_token->size() > 64)) std::abort();
  // The target is either an address, which must be public, or a join code of exactly 12
  // characters.
  if (const auto* address = std::get_if<hv::net::JoinAddress>(&parsed->target)) {
    if (!hv::net::is_public_endpoint(*address)) std::abort();
  } else if (std::get<hv::net::JoinCode>(parsed->target).code.size() != 12) {
    std::abort();
  }
  return 0;
}

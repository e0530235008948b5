// The identity proof of a Hello, as the server checks it: a public key text and a signature text
// from the network. Whatever proves an identity must name the pilot of that key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hv_rating/identity.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte splits the rest into the key text and the signature text.
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.empty() ? 0 : data[0] % (rest.size() + 1);
  const std::string_view key = rest.substr(0, cut);
  const std::string_view signature = rest.substr(cut);
  (void)hv::rating::parse_pilot_key_hex(key);
  const auto pilot = hv::rating::verify_hello_identity(key, signature, "127.0.0.1:27015", 29'000'000);
  if (pilot && pilot != hv::rating::pilot_id_of_key(key)) std::abort();
  return 0;
}

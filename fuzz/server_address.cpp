// A server address as a player types it or an invite names it: any text is either refused before
// any lookup, or handed to the resolver as one host and a port from 1 to 65535. The resolver here
// finds nothing, so no link is ever made.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/session/join.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> asked;
  const hv::client::Resolver resolver =
      [&](std::string_view full) -> std::expected<std::vector<hv::net::transport::Address>, std::string> {
    asked.emplace_back(full);
    return std::vector<hv::net::transport::Address>{};
  };
  const auto link = hv::client::connect_to_server(text, resolver);
  if (link || asked.size() > 1) __builtin_trap();
  if (asked.empty()) {
    if (!link.error().starts_with("HV-4105: ")) __builtin_trap();
    return 0;
  }
  const std::string& full = asked.front();
  const std::size_t colon = full.rfind(':');
  if (colon == std::string::npos) __builtin_trap();
  const std::string port = full.substr(colon + 1);
  const std::size_t digits = port.find_first_not_of('0');
  const bool port_ok = port.find_first_not_of("0123456789") == std::string::npos && digits != std::string::npos &&
                       port.size() - digits <= 5 && std::stoul(port.substr(digits)) <= 65535;
  if (!port_ok) __builtin_trap();
  return 0;
}

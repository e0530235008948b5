/*
 * Builds, parses, prints and hashes Address values. Both parsers end in the ipv4 and ipv6
 * factories, and ipv6 folds IPv4-mapped addresses into IPv4. As a result, two texts naming the
 * same peer yield equal Addresses with equal hashes. For a valid address, to_string writes a form
 * that parse accepts.
 */
#include "hv_net/transport/address.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <fmt/format.h>

namespace hv::net::transport {

Address Address::ipv4(std::array<std::uint8_t, 4> ip, std::uint16_t port) {
  Address a;
  a.family_ = Family::ipv4;
  a.port_ = port;
  // Only four bytes are written; the other twelve stay zero, which matters because the defaulted
  // == and <=> compare all sixteen.
  std::copy(ip.begin(), ip.end(), a.ip_.begin());
  return a;
}

Address Address::ipv6(std::array<std::uint8_t, 16> ip, std::uint16_t port) {
  // Ten zero bytes followed by ff ff: the ::ffff:0:0/96 prefix of IPv4-mapped IPv6 addresses.
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(ip.data(), kMapped, 12) == 0) return ipv4({ip[12], ip[13], ip[14], ip[15]}, port);
  Address a;
  a.family_ = Family::ipv6;
  a.port_ = port;
  a.ip_ = ip;
  return a;
}

std::expected<Address, std::string> Address::parse_ip(std::string_view ip, std::uint16_t port) {
  // inet_pton needs a terminated string; anything longer than an IPv6 text is not an address.
  char buf[INET6_ADDRSTRLEN + 1] = {};
  // INET6_ADDRSTRLEN already counts a terminator; the extra byte keeps a zero after an input of
  // that full length.
  if (ip.empty() || ip.size() > INET6_ADDRSTRLEN) return std::unexpected(fmt::format("not an IP address: \"{}\"", ip));
  std::memcpy(buf, ip.data(), ip.size());
  std::array<std::uint8_t, 4> v4{};
  // IPv4 is tried first; a text such as "::1" fails here and falls through to AF_INET6.
  if (inet_pton(AF_INET, buf, v4.data()) == 1) return ipv4(v4, port);
  std::array<std::uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, buf, v6.data()) == 1) return ipv6(v6, port);
  return std::unexpected(fmt::format("not an IP address: \"{}\"", ip));
}

std::expected<Address, std::string> Address::parse(std::string_view text) {
  std::string_view host, port_text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::unexpected(fmt::format("not an address with port: \"{}\"", text));
    // Example: "[::1]:80" has close = 4, giving host "::1" and port text "80".
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
    // Bracketed text is IPv6 only; "[1.2.3.4]:5" is a typo worth refusing.
    if (host.find(':') == std::string_view::npos)
      return std::unexpected(fmt::format("not an address with port: \"{}\"", text));
  } else {
    const auto colon = text.rfind(':');
    // Without brackets exactly one colon is allowed, so an IPv6 address with a port must be
    // bracketed.
    if (colon == std::string_view::npos || text.find(':') != colon)
      return std::unexpected(fmt::format("not an address with port: \"{}\"", text));
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars takes no sign or leading space; "80x" fails the end check, "70000" the range check,
  // and an empty port (as in "[::1]:") the empty check.
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
    return std::unexpected(fmt::format("not a port: \"{}\"", port_text));
  return parse_ip(host, static_cast<std::uint16_t>(port));
}

std::string Address::to_string() const {
  switch (family_) {
    case Family::ipv4:
      return fmt::format("{}.{}.{}.{}:{}", ip_[0], ip_[1], ip_[2], ip_[3], port_);
    case Family::ipv6: {
      char buf[INET6_ADDRSTRLEN] = {};
      // inet_ntop gives the compressed form, such as "::1".
      inet_ntop(AF_INET6, ip_.data(), buf, sizeof buf);
      return fmt::format("[{}]:{}", buf, port_);
    }
    case Family::none:
      break;
  }
  // The none family ends here as "none", which parse does not accept.
  return "none";
}

std::size_t AddressHash::operator()(const Address& a) const {
  // FNV-1a over the family, port and address bytes.
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  mix(static_cast<std::uint8_t>(a.family()));
  // The port is mixed low byte first, so the hash does not depend on host byte order.
  mix(static_cast<std::uint8_t>(a.port()));
  mix(static_cast<std::uint8_t>(a.port() >> 8));
  // ip() covers only the family's 4 or 16 bytes, matching equality for addresses built by the
  // factories.
  for (auto b : a.ip()) mix(b);
  return static_cast<std::size_t>(h);
}

}  // namespace hv::net::transport

// A UDP peer: an IPv4 or IPv6 address with its port.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace hv::net::transport {

class Address {
 public:
  // The values are the address type bytes of the wire layouts.
  enum class Family : std::uint8_t { none = 0, ipv4 = 1, ipv6 = 2 };

  Address() = default;
  static Address ipv4(std::array<std::uint8_t, 4> ip, std::uint16_t port);
  // An IPv4-mapped address (::ffff:a.b.c.d) becomes the IPv4 address, so one peer has one identity
  // whether it reached a dual-stack socket over IPv4 or IPv6.
  static Address ipv6(std::array<std::uint8_t, 16> ip, std::uint16_t port);

  // "a.b.c.d:port" or "[v6]:port".
  static std::expected<Address, std::string> parse(std::string_view text);
  // An address without port ("127.0.0.1", "::1") and the port apart, as configurations hold them.
  static std::expected<Address, std::string> parse_ip(std::string_view ip, std::uint16_t port);

  Family family() const { return family_; }
  bool is_valid() const { return family_ != Family::none; }
  std::uint16_t port() const { return port_; }
  // 4 bytes for IPv4, 16 for IPv6, network order.
  std::span<const std::uint8_t> ip() const {
    return {ip_.data(), family_ == Family::ipv4 ? 4u : family_ == Family::ipv6 ? 16u : 0u};
  }
  Address with_port(std::uint16_t port) const {
    Address a = *this;
    a.port_ = port;
    return a;
  }

  // The canonical text: "a.b.c.d:p", or "[v6]:p" with the shortest IPv6 form.
  std::string to_string() const;

  auto operator<=>(const Address&) const = default;
  bool operator==(const Address&) const = default;

 private:
  Family family_ = Family::none;
  std::uint16_t port_ = 0;
  std::array<std::uint8_t, 16> ip_{};
};

struct AddressHash {
  std::size_t operator()(const Address& a) const;
};

}  // namespace hv::net::transport

/*
 * Checks join reference texts and the server addresses they name. `parse_join_reference` checks
 * the length and the "hvj1/" prefix, splits the rest at '/' into two or three parts, validates the
 * build and any seat token, then reads the target as a join code or else as an IPv4 address that
 * `is_public_endpoint` must accept. Any failed check yields none. The character helpers test plain
 * ASCII ranges, so the locale plays no part.
 */
#include "hv_net/join_ref.hpp"

#include <vector>

namespace hv::net {

namespace {

constexpr std::string_view kPrefix = "hvj1/";
// Equal to the prefix length, so "hvj1/" alone passes this check but then fails the part count,
// since its only part is empty.
constexpr std::size_t kMinLength = 5;
constexpr std::size_t kMaxLength = 160;
constexpr std::size_t kJoinCodeLength = 12;
constexpr std::size_t kBuildMaxLength = 32;
constexpr std::size_t kSeatTokenMinLength = 8;
constexpr std::size_t kSeatTokenMaxLength = 64;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_join_code(std::string_view s) {
  if (s.size() != kJoinCodeLength) return false;
  for (char c : s) {
    // Only lowercase hex counts: "ABCDEF012345" is not a join code, and it then fails as an
    // address because it has no ':'.
    if (!is_digit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

bool is_build(std::string_view s) {
  if (s.empty() || s.size() > kBuildMaxLength) return false;
  for (char c : s) {
    if (!is_alnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool is_seat_token(std::string_view s) {
  if (s.size() < kSeatTokenMinLength || s.size() > kSeatTokenMaxLength) return false;
  for (char c : s) {
    if (!is_alnum(c)) return false;
  }
  return true;
}

// 0 to 255 in one to three digits, without a leading zero ("0" itself is fine).
std::optional<std::uint8_t> parse_octet(std::string_view s) {
  // "0" is accepted while "01" and "007" are not; a three-digit value such as "256" passes this
  // check and is refused at the range check below.
  if (s.empty() || s.size() > 3 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<std::uint16_t> parse_port(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so a long run of digits stops early; "65536" fails on its last
    // digit. Port 0 passes here and is refused by `is_public_endpoint`.
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// "a.b.c.d:port".
std::optional<JoinAddress> parse_ipv4_socket_address(std::string_view s) {
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = parse_port(s.substr(colon + 1));
  if (!port) return std::nullopt;
  JoinAddress out;
  out.port = *port;
  std::string_view host = s.substr(0, colon);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t dot = host.find('.');
    const bool last = i == 3;
    // Each of the first three octets must be followed by a dot and the fourth by none. "1.2.3"
    // fails at i=2, where no dot remains; "1.2.3.4.5" fails at i=3, where a dot is still left.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto octet = parse_octet(last ? host : host.substr(0, dot));
    if (!octet) return std::nullopt;
    out.octets[i] = *octet;
    if (!last) host.remove_prefix(dot + 1);
  }
  return out;
}

struct Block {
  std::array<std::uint8_t, 4> base;
  int prefix_bits;
};

// Addresses that a shared reference must not name.
constexpr std::array<Block, 14> kNonPublicBlocks = {{
    {{0, 0, 0, 0}, 8},        // this network
    {{10, 0, 0, 0}, 8},       // private
    {{100, 64, 0, 0}, 10},    // shared address space
    {{127, 0, 0, 0}, 8},      // loopback
    {{169, 254, 0, 0}, 16},   // link-local
    {{172, 16, 0, 0}, 12},    // private
    {{192, 0, 0, 0}, 24},     // protocol assignments
    {{192, 0, 2, 0}, 24},     // documentation
    {{192, 168, 0, 0}, 16},   // private
    {{198, 18, 0, 0}, 15},    // benchmarking
    {{198, 51, 100, 0}, 24},  // documentation
    {{203, 0, 113, 0}, 24},   // documentation
    {{224, 0, 0, 0}, 4},      // multicast
    {{240, 0, 0, 0}, 4},      // reserved, the broadcast address included
}};

std::uint32_t as_u32(const std::array<std::uint8_t, 4>& o) {
  return (std::uint32_t{o[0]} << 24) | (std::uint32_t{o[1]} << 16) | (std::uint32_t{o[2]} << 8) | o[3];
}

}  // namespace

bool is_join_reference(std::string_view text) { return text.size() > 4 && text.starts_with(kPrefix); }

bool is_public_endpoint(const JoinAddress& address) {
  if (address.port == 0) return false;
  const std::uint32_t ip = as_u32(address.octets);
  for (const auto& block : kNonPublicBlocks) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - block.prefix_bits);
    if ((ip & mask) == as_u32(block.base)) return false;
  }
  return true;
}

std::optional<JoinReference> parse_join_reference(std::string_view text) {
  if (text.size() < kMinLength || text.size() > kMaxLength || !text.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = text.substr(kPrefix.size());

  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t slash = rest.find('/');
    parts.push_back(rest.substr(0, slash));
    // Splitting stops once a fourth part is pushed, so text with extra slashes gives four parts
    // and is refused below. Empty parts, as in "hvj1//b", fail the target, build or token checks.
    if (slash == std::string_view::npos || parts.size() > 3) break;
    rest.remove_prefix(slash + 1);
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;

  const std::string_view build = parts[1];
  if (!is_build(build)) return std::nullopt;
  std::optional<std::string> seat_token;
  if (parts.size() == 3) {
    if (!is_seat_token(parts[2])) return std::nullopt;
    seat_token = std::string(parts[2]);
  }

  const std::string_view target = parts[0];
  JoinTarget parsed_target;
  if (is_join_code(target)) {
    // A valid join code holds no ':', so it could never parse as an address.
    parsed_target = JoinCode{std::string(target)};
  } else {
    const auto address = parse_ipv4_socket_address(target);
    if (!address || !is_public_endpoint(*address)) return std::nullopt;
    parsed_target = *address;
  }
  return JoinReference{std::move(parsed_target), std::string(build), std::move(seat_token)};
}

std::string build_display_name(std::string_view build) {
  // Only the first '-' splits the build: "1.0-rc-2" gives "rc-2".
  const std::size_t dash = build.find('-');
  if (dash == std::string_view::npos) return std::string(build);
  std::string out(build.substr(dash + 1));
  for (char& c : out) {
    if (c == '.') c = ' ';
  }
  return out;
}

}  // namespace hv::net

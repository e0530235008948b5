// Join references: a short text a player passes on so that another player can join the same
// match. "hvj1/{target}/{build}" or "hvj1/{target}/{build}/{seat token}", 5 to 160 bytes, where the
// target is a 12-character join code (0-9, a-f) that the match service resolves, or a public IPv4
// server address "a.b.c.d:port".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace hv::net {

// A join code: 12 characters from 0-9 and a-f.
struct JoinCode {
  std::string code;
  bool operator==(const JoinCode&) const = default;
};

// An IPv4 server address with its port.
struct JoinAddress {
  std::array<std::uint8_t, 4> octets{};
  std::uint16_t port = 0;
  bool operator==(const JoinAddress&) const = default;
};

using JoinTarget = std::variant<JoinCode, JoinAddress>;

struct JoinReference {
  JoinTarget target;
  // The build the match runs, compared by the client with its own.
  std::string build;
  // The seat the match holds for the joining pilot.
  std::optional<std::string> seat_token;
  bool operator==(const JoinReference&) const = default;
};

// True when the text is longer than 4 bytes and begins with "hvj1/"; tells a join reference from
// a plain server address without validating the rest.
bool is_join_reference(std::string_view text);

// The parsed reference, or none when any rule is broken (never a partial result).
std::optional<JoinReference> parse_join_reference(std::string_view text);

// A port other than 0 and an address outside the private, loopback, link-local, shared,
// documentation, benchmarking, multicast, reserved and "this network" blocks. A reference that
// names a server must name one that anyone can reach, so a shared text cannot point a player's
// game at their own network.
bool is_public_endpoint(const JoinAddress& address);

// The short label of a build in messages that compare two builds: the part after the first '-'
// with every '.' made a space ("0.1.0-alpha.12" gives "alpha 12"); a build without '-' as it is.
std::string build_display_name(std::string_view build);

}  // namespace hv::net

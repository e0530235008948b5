// The connection layer's fixed numbers and its one configuration record.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace hv::net::transport {

// Time inside the sans-IO core: elapsed time since the core was made. Only the caller advances it.
using Time = std::chrono::nanoseconds;

// A monotonic clock that measures work inside one update rather than the passing of updates: a
// server bounds by it what a flood may cost. Tests inject their own.
using WorkClock = Time (*)();
// The system's monotonic clock.
Time steady_work_clock();

// Wall-clock time since 1970-01-01 00:00:00 UTC, taken once when a core is made.
struct UnixTime {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

// The game protocol's identifier; a peer with another one is not spoken to.
inline constexpr std::uint64_t kProtocolId = 0xA70001;

// A payload packet carries 1 to 1,200 bytes, so with the prefix byte, at most eight sequence bytes and
// the 16-byte tag no datagram exceeds 1,225 bytes: below the 1,232-byte IPv6 minimum-MTU datagram, so
// the layer never depends on IP fragmentation.
inline constexpr std::size_t kMaxPayloadBytes = 1200;
inline constexpr std::size_t kMaxDatagramBytes = 1225;
// Prefix byte, up to eight sequence bytes, tag.
inline constexpr std::size_t kMaxPacketOverhead = 1 + 8 + 16;

inline constexpr int kChannelCount = 3;

// Unsecured connections time out after this long without an authenticated packet.
inline constexpr int kUnsecuredTimeoutSeconds = 10;

// The game's channel set, the same in both directions.
enum class Channel : std::uint8_t {
  unreliable = 0,          // never resent; large messages arrive whole or not at all
  reliable_unordered = 1,  // delivered as each message completes
  reliable_ordered = 2,    // delivered in send order
};

// Every tunable of a connection, with the game's values as defaults.
struct ConnectionConfig {
  // Bytes a connection may send per update, datagram headers and tags included.
  std::size_t bytes_per_update = 60'000;
  // A reliable slice still unacknowledged this long after it was last sent goes again.
  std::chrono::milliseconds resend_after{300};
  // Per channel: bytes queued and not yet acknowledged, or held for reassembly and reordering. The
  // messages a connection delivered and the application has not taken yet may fill the three
  // channels' caps together.
  std::size_t channel_memory_cap = 5'242'880;

  bool operator==(const ConnectionConfig&) const = default;
};

// None when the configuration can run; otherwise what is wrong with it.
std::optional<std::string> validate(const ConnectionConfig& config);

}  // namespace hv::net::transport

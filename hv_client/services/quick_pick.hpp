// The quick fight's choice of a listed server: which servers of the directory's list a quick fight
// may join, best first, and what to do now (wait for the list, join a server, or queue).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "hv_client/services/server_directory.hpp"

namespace hv::client {

namespace quick_pick {
// The list may still change: ask again later.
struct Wait {
  bool operator==(const Wait&) const = default;
};
// No listed server suits: use the match service's queue. The ceiling in whole milliseconds, none
// when any ping would do.
struct Queue {
  std::optional<std::uint64_t> ping_ceiling_ms;
  bool operator==(const Queue&) const = default;
};
// Join this game address.
struct Join {
  std::string address;
  bool operator==(const Join&) const = default;
};
}  // namespace quick_pick
using QuickPick = std::variant<quick_pick::Wait, quick_pick::Queue, quick_pick::Join>;

// Addresses a quick fight passes over, compared as exact texts.
using AddressSet = std::set<std::string, std::less<>>;

// Positions in `servers` of the servers a quick fight may join, best first: joinable, not full,
// answered and within the ceiling (inclusive). Occupied servers come first, the busiest among those
// within 20 ms of the best remaining ping each round; empty servers follow by ping, then address.
std::vector<std::size_t> quick_match_candidates(std::span<const BrowserEntry> servers,
                                                std::optional<std::chrono::nanoseconds> ping_ceiling);

// Wait until the list is final; then the best candidate not in `tried`, or Queue.
QuickPick pick_quick_match_server(const AddressSet& tried, std::span<const BrowserEntry> servers,
                                  std::optional<std::chrono::nanoseconds> ping_ceiling, bool list_final);

}  // namespace hv::client

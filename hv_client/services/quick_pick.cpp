#include "hv_client/services/quick_pick.hpp"

#include <algorithm>

namespace hv::client {

namespace {

// A busier server wins over the best-ping one while its ping is at most this much worse.
constexpr std::uint64_t kQuickPoolSpreadNs = 20'000'000;

std::int64_t quick_ping_ns(const BrowserEntry& e) { return e.ping->count(); }

bool quick_eligible(const BrowserEntry& e, std::optional<std::chrono::nanoseconds> ceiling) {
  return e.joinable && e.listing.players < e.listing.max_players && e.ping && (!ceiling || *e.ping <= *ceiling);
}

// Hands out the candidates one at a time, so that a pick that takes the first one costs one pass
// over the list rather than the whole ranking.
class QuickCandidateRanker {
 public:
  QuickCandidateRanker(std::span<const BrowserEntry> servers, std::optional<std::chrono::nanoseconds> ceiling)
      : servers_(servers) {
    for (std::size_t i = 0; i < servers.size(); ++i) {
      if (!quick_eligible(servers[i], ceiling)) continue;
      (servers[i].listing.players > 0 ? occupied_ : empty_).push_back(i);
    }
  }

  std::optional<std::size_t> next() {
    if (!occupied_.empty()) return next_occupied();
    if (!empty_sorted_) {
      std::ranges::sort(empty_, [this](std::size_t a, std::size_t b) {
        const BrowserEntry& x = servers_[a];
        const BrowserEntry& y = servers_[b];
        if (*x.ping != *y.ping) return *x.ping < *y.ping;
        if (x.listing.address != y.listing.address) return x.listing.address < y.listing.address;
        return a < b;
      });
      empty_sorted_ = true;
    }
    if (empty_next_ >= empty_.size()) return std::nullopt;
    return empty_[empty_next_++];
  }

 private:
  // One round: the best remaining ping sets the pool; the busiest of the pool wins, then the lower
  // ping, then the later in list order.
  std::size_t next_occupied() {
    std::int64_t best = quick_ping_ns(servers_[occupied_.front()]);
    for (const std::size_t i : occupied_) best = std::min(best, quick_ping_ns(servers_[i]));
    // Differences taken unsigned: a ping is never below the best, so this cannot wrap.
    const auto in_pool = [&](std::size_t i) {
      return static_cast<std::uint64_t>(quick_ping_ns(servers_[i])) - static_cast<std::uint64_t>(best) <=
             kQuickPoolSpreadNs;
    };
    std::optional<std::size_t> chosen;  // a position in occupied_
    for (std::size_t k = 0; k < occupied_.size(); ++k) {
      if (!in_pool(occupied_[k])) continue;
      if (!chosen) {
        chosen = k;
        continue;
      }
      const BrowserEntry& now = servers_[occupied_[*chosen]];
      const BrowserEntry& later = servers_[occupied_[k]];
      const bool fewer = later.listing.players < now.listing.players;
      const bool slower = later.listing.players == now.listing.players && *later.ping > *now.ping;
      if (!fewer && !slower) chosen = k;
    }
    const std::size_t picked = occupied_[*chosen];
    occupied_.erase(occupied_.begin() + static_cast<std::ptrdiff_t>(*chosen));
    return picked;
  }

  std::span<const BrowserEntry> servers_;
  std::vector<std::size_t> occupied_;  // list order
  std::vector<std::size_t> empty_;
  bool empty_sorted_ = false;
  std::size_t empty_next_ = 0;
};

}  // namespace

std::vector<std::size_t> quick_match_candidates(std::span<const BrowserEntry> servers,
                                                std::optional<std::chrono::nanoseconds> ping_ceiling) {
  QuickCandidateRanker ranker(servers, ping_ceiling);
  std::vector<std::size_t> out;
  while (const std::optional<std::size_t> i = ranker.next()) out.push_back(*i);
  return out;
}

QuickPick pick_quick_match_server(const AddressSet& tried, std::span<const BrowserEntry> servers,
                                  std::optional<std::chrono::nanoseconds> ping_ceiling, bool list_final) {
  if (!list_final) return quick_pick::Wait{};
  QuickCandidateRanker ranker(servers, ping_ceiling);
  while (const std::optional<std::size_t> i = ranker.next()) {
    const std::string& address = servers[*i].listing.address;
    if (!tried.contains(address)) return quick_pick::Join{address};
  }
  quick_pick::Queue queue;
  if (ping_ceiling) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*ping_ceiling).count();
    queue.ping_ceiling_ms = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  }
  return queue;
}

}  // namespace hv::client

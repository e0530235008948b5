#include "hv_client/services/server_directory.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <vector>

#include "hv_net/client_messages.hpp"

namespace hv::client {

bool listing_matches_client(const Listing& listing) {
  return listing.protocol == net::kProtocolVersion && listing.version == net::kBuildText;
}

void rank_browser_entries(std::vector<BrowserEntry>& entries) {
  for (BrowserEntry& e : entries) e.joinable = e.ping.has_value() && listing_matches_client(e.listing);
  // Entries with equal keys keep their order, by their index.
  const auto key = [&](std::size_t i) {
    const BrowserEntry& e = entries[i];
    return std::tuple(!e.joinable, !e.ping.has_value(), e.ping.value_or(std::chrono::nanoseconds{0}),
                      std::string_view(e.listing.address), i);
  };
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::vector<BrowserEntry> ranked;
  ranked.reserve(entries.size());
  for (const std::size_t i : order) ranked.push_back(std::move(entries[i]));
  entries = std::move(ranked);
}

const DirectoryFactory& default_directory_factory() {
  static const DirectoryFactory none = [](std::string_view) -> std::shared_ptr<ServerDirectory> { return nullptr; };
  return none;
}

}  // namespace hv::client

#include "hv_client/services/server_directory.hpp"

#include <algorithm>
#include <tuple>

#include "hv_net/client_messages.hpp"

namespace hv::client {

bool listing_matches_client(const Listing& listing) {
  return listing.protocol == net::kProtocolVersion && listing.version == net::kBuildText;
}

void rank_browser_entries(std::vector<BrowserEntry>& entries) {
  for (BrowserEntry& e : entries) e.joinable = e.ping.has_value() && listing_matches_client(e.listing);
  std::ranges::stable_sort(entries, [](const BrowserEntry& a, const BrowserEntry& b) {
    const auto key = [](const BrowserEntry& e) {
      return std::tuple(!e.joinable, !e.ping.has_value(), e.ping.value_or(std::chrono::nanoseconds{0}),
                        std::string_view(e.listing.address));
    };
    return key(a) < key(b);
  });
}

const DirectoryFactory& default_directory_factory() {
  static const DirectoryFactory none = [](std::string_view) -> std::shared_ptr<ServerDirectory> { return nullptr; };
  return none;
}

}  // namespace hv::client

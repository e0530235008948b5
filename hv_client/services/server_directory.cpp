/*
 * Decides which directory listings this client can join, orders them for the browser, and runs one
 * directory lookup as a job's body. A listing counts as joinable only when it has a ping and its
 * protocol and build text match this client. Ranking sets that flag before sorting, because the
 * sort reads it.
 */
#include "hv_client/services/server_directory.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "hv_client/services/directory_lookup.hpp"
#include "hv_net/client_messages.hpp"

namespace hv::client {

bool listing_matches_client(const Listing& listing) {
  return listing.protocol == net::kProtocolVersion && listing.version == net::kBuildText;
}

void sort_browser_entries(std::vector<BrowserEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const BrowserEntry& a, const BrowserEntry& b) {
    // An unanswered server sorts after every measured ping, whatever its value.
    const auto key = [](const BrowserEntry& e) {
      // false sorts before true, so joinable comes first, then answered before unanswered, then
      // the lower ping, then the address; an unanswered entry's 0 ping is compared only with other
      // unanswered entries.
      return std::tuple(!e.joinable, !e.ping.has_value(), e.ping.value_or(std::chrono::nanoseconds{0}),
                        std::string_view(e.listing.address));
    };
    return key(a) < key(b);
  });
}

void rank_browser_entries(std::vector<BrowserEntry>& entries) {
  for (BrowserEntry& e : entries) e.joinable = e.ping.has_value() && listing_matches_client(e.listing);
  sort_browser_entries(entries);
}

const DirectoryFactory& default_directory_factory() {
  static const DirectoryFactory lookup = [](std::string_view base) -> std::shared_ptr<ServerDirectory> {
    return new_directory_lookup(base);
  };
  return lookup;
}

void run_lookup_worker(Sender<LookupResult>& tx, ServerDirectory& directory) {
  std::optional<LookupResult> result = directory.lookup();
  // A lookup that returns none ends the job without sending anything.
  if (!result) return;
  // Only a result that holds entries is ranked; a failed one is sent unchanged.
  if (*result) rank_browser_entries(**result);
  tx.send(std::move(*result));
}

}  // namespace hv::client

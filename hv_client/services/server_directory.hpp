// The server directory as the menu sees it: one interface whose lookup (run on a worker thread)
// lists the servers and measures how long each took to answer its query. The game's factory builds
// the directory client of services/directory_lookup.hpp; tests plug in doubles.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/platform/channel.hpp"
#include "hv_services/directory_records.hpp"

namespace hv::client {

// One directory entry, as the directory sent it.
using Listing = services::Listing;

// A listing with the round trip its query took; none when the server did not answer.
struct BrowserEntry {
  Listing listing;
  std::optional<std::chrono::nanoseconds> ping;
  bool joinable = false;  // answered, and of this client's protocol and build

  bool operator==(const BrowserEntry&) const = default;
};

// Whether a listing runs this client's protocol and build, byte for byte.
bool listing_matches_client(const Listing& listing);

// Orders the entries, keeping the order of equal ones: joinable first, then by ping with the
// unanswered last, then by address in byte order.
void sort_browser_entries(std::vector<BrowserEntry>& entries);
// Sets `joinable` by this client's protocol and build, then sorts.
void rank_browser_entries(std::vector<BrowserEntry>& entries);

// The listed servers with their measured pings, or why the list could not be had.
using LookupResult = std::expected<std::vector<BrowserEntry>, std::string>;

class ServerDirectory {
 public:
  virtual ~ServerDirectory() = default;
  // Called on a worker thread. None when the lookup could not run to its end (a thread it needed
  // could not be started): its worker then ends without a word.
  virtual std::optional<LookupResult> lookup() = 0;

 protected:
  ServerDirectory() = default;
  ServerDirectory(const ServerDirectory&) = default;
  ServerDirectory& operator=(const ServerDirectory&) = default;
};

// Builds the directory client for a base address, or none.
using DirectoryFactory = std::function<std::shared_ptr<ServerDirectory>(std::string_view base_address)>;
// The factory the game runs with: the directory client over HTTPS (plain http only towards this
// machine) with the probes of the server query.
const DirectoryFactory& default_directory_factory();

// The lookup job's body: one lookup, its list ranked, sent once; the sending end goes with the
// caller's frame. A lookup that could not finish sends nothing.
void run_lookup_worker(Sender<LookupResult>& tx, ServerDirectory& directory);

}  // namespace hv::client

// The server directory as the menu sees it: one interface whose lookup (run on a worker thread)
// lists the servers and measures how long each took to answer its query. The online client plugs
// into the factory; until it does, the factory gives none and the browser is not set up.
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

namespace hv::client {

// One directory entry.
struct Listing {
  std::string address;
  std::string name;
  std::string map;
  std::string version;
  std::uint32_t protocol = 0;
  std::uint16_t query_port = 0;
  std::uint16_t players = 0;
  std::uint16_t max_players = 0;

  bool operator==(const Listing&) const = default;
};

// A listing with the round trip its query took; none when the server did not answer.
struct BrowserEntry {
  Listing listing;
  std::optional<std::chrono::nanoseconds> ping;
  bool joinable = false;  // answered, and of this client's protocol and build

  bool operator==(const BrowserEntry&) const = default;
};

// Whether a listing runs this client's protocol and build, byte for byte.
bool listing_matches_client(const Listing& listing);

// Sets `joinable` and orders the entries: joinable first, then by ping with unanswered last,
// ties by address in byte order.
void rank_browser_entries(std::vector<BrowserEntry>& entries);

class ServerDirectory {
 public:
  virtual ~ServerDirectory() = default;
  // Called on a worker thread: the listed servers with their measured pings, or an error text.
  virtual std::expected<std::vector<BrowserEntry>, std::string> lookup() = 0;

 protected:
  ServerDirectory() = default;
  ServerDirectory(const ServerDirectory&) = default;
  ServerDirectory& operator=(const ServerDirectory&) = default;
};

// Builds the directory client for a base address, or none.
using DirectoryFactory = std::function<std::shared_ptr<ServerDirectory>(std::string_view base_address)>;
// The factory the game runs with: none until the online clients exist.
const DirectoryFactory& default_directory_factory();

}  // namespace hv::client

// The client's read side of the server directory: one GET of the directory's list, then one server
// query to every listed server at once, and the list ordered for the menus (joinable servers first,
// then by ping, then by address).
//
// The probe is bounded whatever the directory lists: one socket per address family sends every
// query and takes every answer, matching each by its source address, port and nonce, and all of
// them share one deadline. A family other than the first gets a thread of its own, so a lookup
// uses at most two threads and two sockets beside its HTTP connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/services/server_directory.hpp"

namespace hv::client {

class HttpAgent;
struct HttpAgentOptions;
struct HttpError;

// The whole GET, from resolving the name to the last byte of the list.
inline constexpr std::chrono::milliseconds kDirectoryTimeout{5000};
inline constexpr long kDirectoryRedirects = 10;
// How long every listed server has to answer its query.
inline constexpr std::chrono::nanoseconds kDirectoryProbeTimeout = std::chrono::milliseconds(1500);

// The directory's agent: the time-out above, redirects followed (to https only), a 10 MiB body.
// `ca_file` replaces the system's authorities (tests only).
HttpAgentOptions directory_agent_options(std::string ca_file = {});

// "registry answered {status}" for an answer of 400 or above.
std::string server_lookup_error_text(long status);
// "registry unreachable: {detail}" for a request that got no answer.
std::string server_lookup_error_text(const HttpError& error);

// "{base without trailing '/'}/v1/servers".
std::string directory_servers_url(std::string_view base_address);

// The listings in reply order, or the failure's text: a status of 400 or above and a request that
// got no answer as above; a body that could not be read (broken off, over 10 MiB, not a directory
// reply) as the reader's own text. Blocking: run it on a worker thread.
std::expected<std::vector<Listing>, std::string> fetch_server_list(const HttpAgent& agent,
                                                                   std::string_view base_address);
// The same on an agent of its own.
std::expected<std::vector<Listing>, std::string> fetch_server_list(std::string_view base_address);

// Queries every listed server whose address is numeric (its IP with the listing's query port) and
// waits for the answers until `timeout` after the first is sent. Every listing comes back, with the
// round trip of its query when one was measured, joinable when it answered and its protocol and
// version (byte for byte) are the expected ones, ordered by sort_browser_entries. None when a
// thread of the probe could not be started.
std::optional<std::vector<BrowserEntry>> probe_listed_servers(std::span<const Listing> listings,
                                                              std::uint32_t protocol, std::string_view version,
                                                              std::chrono::nanoseconds timeout);

struct DirectoryLookupOptions {
  std::string ca_file{};  // tests only: the authority of the test directory's certificate
  std::chrono::nanoseconds probe_timeout = kDirectoryProbeTimeout;
};

// A lookup bound to one directory: the list of fetch_server_list, probed with this client's
// protocol and build. Any thread may call it; it changes nothing of its own between calls.
class DirectoryLookup final : public ServerDirectory {
 public:
  DirectoryLookup(std::string_view base_address, const DirectoryLookupOptions& options);
  ~DirectoryLookup() override;
  std::optional<LookupResult> lookup() override;
  const std::string& base_address() const { return base_address_; }

 private:
  std::string base_address_;
  std::chrono::nanoseconds probe_timeout_;
  std::unique_ptr<HttpAgent> agent_;
};

std::shared_ptr<DirectoryLookup> new_directory_lookup(std::string_view base_address,
                                                      const DirectoryLookupOptions& options = {});

}  // namespace hv::client

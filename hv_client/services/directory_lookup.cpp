#include "hv_client/services/directory_lookup.hpp"

#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "hv_client/services/http_agent.hpp"
#include "hv_net/client_messages.hpp"
#include "hv_services/match_records.hpp"
#include "hv_net/query.hpp"
#include "hv_net/query_socket.hpp"
#include "hv_net/transport/address.hpp"

namespace hv::client {

namespace {

using ProbeClock = std::chrono::steady_clock;

// No probe waits longer than this, whatever it is asked: the deadline must not overflow the clock.
constexpr std::chrono::nanoseconds kLongestProbe = std::chrono::minutes(1);
// Queries are sent in bursts of this many with a short pause for answers after each: a thousand
// answers at once would overflow the socket's receive queue and be lost.
constexpr std::size_t kProbeBurst = 64;
constexpr std::chrono::milliseconds kProbeBurstPause{2};
// Room for any reply; a longer datagram is no reply and is refused by its length.
constexpr std::size_t kProbeBufferSize = 64;

// One query of the probe: the listing it measures, where it goes and the nonce its answer carries.
struct ProbeTarget {
  std::size_t listing = 0;
  sockaddr_storage to{};
  std::uint64_t nonce = 0;
  ProbeClock::time_point sent{};
  bool asked = false;
  std::optional<std::chrono::nanoseconds> ping;
};

// Bytes 4 to 11 of a datagram at least 12 bytes long, as the reply carries the request's nonce.
std::uint64_t probe_nonce_of(std::span<const std::uint8_t> datagram) {
  std::uint64_t v = 0;
  for (int i = 11; i >= 4; --i) v = (v << 8) | datagram[static_cast<std::size_t>(i)];
  return v;
}

// Sends every query of one address family from one socket and takes the answers until all have
// come or the deadline passes. Answers are taken between the sends too, so that a long list does
// not overflow the socket's receive queue while it is being sent.
void probe_family(int family, std::span<ProbeTarget> targets, ProbeClock::time_point deadline) {
  if (targets.empty()) return;
  std::optional<net::QuerySocket> socket = net::QuerySocket::bind_unspecified(family);
  if (!socket) return;

  std::unordered_map<std::uint64_t, std::size_t> by_nonce;
  by_nonce.reserve(targets.size());
  for (std::size_t k = 0; k < targets.size(); ++k) {
    do {
      randombytes_buf(&targets[k].nonce, sizeof targets[k].nonce);
    } while (!by_nonce.emplace(targets[k].nonce, k).second);
  }

  std::size_t waiting = 0;
  std::array<std::uint8_t, kProbeBufferSize> buffer{};
  const auto take = [&](std::size_t size, const sockaddr_storage& from, ProbeClock::time_point at) {
    if (size != net::kQueryReplySize || at > deadline) return;
    const std::span<const std::uint8_t> datagram(buffer.data(), size);
    const auto found = by_nonce.find(probe_nonce_of(datagram));
    if (found == by_nonce.end()) return;
    ProbeTarget& t = targets[found->second];
    // A stray with a guessed nonce from another address, or a second answer, changes nothing.
    if (!t.asked || t.ping || !net::same_socket_address(from, t.to)) return;
    if (!net::parse_query_reply(datagram, t.nonce)) return;
    t.ping = at - t.sent;
    --waiting;
  };
  const auto drain = [&] {
    for (;;) {
      sockaddr_storage from{};
      const auto got = socket->try_receive(buffer, from);
      if (!got) return;  // nothing more for now (any other failure meets the wait below again)
      take(*got, from, ProbeClock::now());
    }
  };

  // Takes answers until `until`; false when the socket fails.
  const auto wait_until = [&](ProbeClock::time_point until) {
    while (waiting > 0) {
      const auto now = ProbeClock::now();
      if (now >= until) return true;
      if (!socket->set_read_timeout(until - now)) return false;
      sockaddr_storage from{};
      const auto got = socket->receive(buffer, from);
      if (!got) {
        // A signal, or the read time-out (which the kernel may end a tick early): the clock decides.
        if (got.error() == EINTR || got.error() == EAGAIN || got.error() == EWOULDBLOCK) continue;
        return false;
      }
      take(*got, from, ProbeClock::now());
    }
    return true;
  };

  std::size_t in_burst = 0;
  for (ProbeTarget& t : targets) {
    if (ProbeClock::now() >= deadline) break;
    const auto request = net::encode_query_request(t.nonce);
    t.sent = ProbeClock::now();
    t.asked = socket->send_to(request, t.to);
    if (t.asked) ++waiting;
    drain();
    // A pause after each burst lets its answers in before the next burst's can crowd them out.
    if (++in_burst == kProbeBurst) {
      in_burst = 0;
      if (!wait_until(std::min(deadline, ProbeClock::now() + kProbeBurstPause))) return;
    }
  }
  wait_until(deadline);
}

}  // namespace

HttpAgentOptions directory_agent_options(std::string ca_file) {
  HttpAgentOptions o;
  o.timeout = kDirectoryTimeout;
  o.max_redirects = kDirectoryRedirects;
  o.body_cap = services::kMaxReplyBytes;
  o.plain_http = PlainHttp::Loopback;
  o.ca_file = std::move(ca_file);
  return o;
}

std::string server_lookup_error_text(long status) { return fmt::format("registry answered {}", status); }

std::string server_lookup_error_text(const HttpError& error) {
  return fmt::format("registry unreachable: {}", error.detail);
}

std::string directory_servers_url(std::string_view base_address) {
  while (base_address.ends_with('/')) base_address.remove_suffix(1);
  return fmt::format("{}/v1/servers", base_address);
}

std::expected<std::vector<Listing>, std::string> fetch_server_list(const HttpAgent& agent,
                                                                   std::string_view base_address) {
  HttpRequest request;
  request.url = directory_servers_url(base_address);
  auto answer = agent.send(request);
  if (!answer) return std::unexpected(server_lookup_error_text(answer.error()));
  if (answer->status() >= 400) {
    const long status = answer->status();
    answer->abandon();  // nothing of an error answer is read
    return std::unexpected(server_lookup_error_text(status));
  }
  auto body = answer->read_all();
  if (!body) return std::unexpected(std::move(body.error().detail));
  return services::read_directory_reply(*body);
}

std::expected<std::vector<Listing>, std::string> fetch_server_list(std::string_view base_address) {
  const HttpAgent agent(directory_agent_options());
  return fetch_server_list(agent, base_address);
}

std::optional<std::vector<BrowserEntry>> probe_listed_servers(std::span<const Listing> listings,
                                                              std::uint32_t protocol, std::string_view version,
                                                              std::chrono::nanoseconds timeout) {
  std::vector<BrowserEntry> out(listings.size());
  std::vector<ProbeTarget> v4;
  std::vector<ProbeTarget> v6;
  for (std::size_t i = 0; i < listings.size(); ++i) {
    out[i].listing = listings[i];
    // Only a numeric address is asked: a host name would need a resolver the list cannot wait for.
    const auto address = net::transport::Address::parse(listings[i].address);
    if (!address || !address->is_valid()) continue;
    ProbeTarget t;
    t.listing = i;
    t.to = net::socket_address_of(address->with_port(listings[i].query_port));
    (address->family() == net::transport::Address::Family::ipv4 ? v4 : v6).push_back(t);
  }

  // Without the random source no nonce can be drawn: nobody is asked, nobody answers.
  if (sodium_init() >= 0 && (!v4.empty() || !v6.empty())) {
    const auto deadline = ProbeClock::now() + std::clamp(timeout, std::chrono::nanoseconds{0}, kLongestProbe);
    if (!v4.empty() && !v6.empty()) {
      std::thread second;
      try {
        second = std::thread(probe_family, AF_INET6, std::span(v6), deadline);
      } catch (const std::system_error&) {
        return std::nullopt;
      }
      probe_family(AF_INET, v4, deadline);
      second.join();
    } else {
      probe_family(v4.empty() ? AF_INET6 : AF_INET, v4.empty() ? std::span(v6) : std::span(v4), deadline);
    }
  }
  for (const std::vector<ProbeTarget>* family : {&v4, &v6}) {
    for (const ProbeTarget& t : *family) out[t.listing].ping = t.ping;
  }
  for (BrowserEntry& e : out) {
    e.joinable = e.ping.has_value() && e.listing.protocol == protocol && e.listing.version == version;
  }
  sort_browser_entries(out);
  return out;
}

DirectoryLookup::DirectoryLookup(std::string_view base_address, const DirectoryLookupOptions& options)
    : base_address_(base_address),
      probe_timeout_(options.probe_timeout),
      agent_(std::make_unique<HttpAgent>(directory_agent_options(options.ca_file))) {}

DirectoryLookup::~DirectoryLookup() = default;

std::optional<LookupResult> DirectoryLookup::lookup() {
  auto listings = fetch_server_list(*agent_, base_address_);
  if (!listings) return LookupResult(std::unexpected(std::move(listings.error())));
  auto probed = probe_listed_servers(*listings, net::kProtocolVersion, net::kBuildText, probe_timeout_);
  if (!probed) return std::nullopt;
  return LookupResult(std::move(*probed));
}

std::shared_ptr<DirectoryLookup> new_directory_lookup(std::string_view base_address,
                                                      const DirectoryLookupOptions& options) {
  return std::make_shared<DirectoryLookup>(base_address, options);
}

}  // namespace hv::client

/*
 * Forwards datagrams between clients and one server through per-client flows. open checks both
 * impairments and binds the listening socket. step reads the listening socket, opening a flow for
 * each new source address. Each flow has its own upstream socket and a path each way. step then
 * reads every upstream socket, sends what each path has due, and forgets flows that are idle with
 * nothing pending. Counters of forgotten flows live in closed_, and counters() adds the live flows
 * to them.
 */
#include "loadtest/udp_proxy.hpp"

namespace hv::load {
namespace {

using net::transport::Address;
using net::transport::UdpSocket;

// Datagrams read per socket and step; a flood waits in the socket (and overflows it) rather than
// keeping the proxy from forwarding.
constexpr int kReadsPerStep = 2048;

void add(PathCounters& into, const PathCounters& c) {
  into.entered += c.entered;
  into.delivered += c.delivered;
  into.lost += c.lost;
  into.blacked_out += c.blacked_out;
  into.duplicated += c.duplicated;
  into.reordered += c.reordered;
  into.overflowed += c.overflowed;
}

}  // namespace

std::expected<UdpProxy, std::string> UdpProxy::open(const ProxySettings& settings) {
  if (auto ok = check_impairment(settings.to_server); !ok) return std::unexpected("to server: " + ok.error());
  if (auto ok = check_impairment(settings.to_client); !ok) return std::unexpected("to client: " + ok.error());
  auto socket = UdpSocket::bind(settings.listen);
  if (!socket) return std::unexpected(settings.listen.to_string() + ": " + socket.error().message());
  auto address = socket->local_address();
  if (!address) return std::unexpected(address.error().message());
  return UdpProxy(settings, std::move(*socket), *address);
}

UdpProxy::Flow* UdpProxy::flow_for(const Address& client, Time now) {
  if (auto it = flows_.find(client); it != flows_.end()) return it->second.get();
  // An address that already has a flow was returned above, so a full table refuses only new source
  // addresses.
  if (flows_.size() >= settings_.max_flows) return nullptr;
  // The upstream socket takes the wildcard address of the server's family, so it can reach an IPv4
  // or an IPv6 server.
  const Address any = settings_.server.family() == Address::Family::ipv6
                          ? *Address::parse_ip("::", 0)
                          : *Address::parse_ip("0.0.0.0", 0);
  auto upstream = UdpSocket::bind(any);
  if (!upstream) return nullptr;
  ++closed_.flows_opened;
  // Every path gets its own seed: flows use even offsets up and odd ones down. With seed 1, the
  // third flow (flow_seed_ 2) gets 1000007 up and 1000008 down.
  const std::uint64_t seed = settings_.seed * 1000003u + 2 * flow_seed_++;
  auto flow = std::make_unique<Flow>(Flow{std::move(*upstream), ImpairedPath(settings_.to_server, seed),
                                          ImpairedPath(settings_.to_client, seed + 1), now});
  return flows_.emplace(client, std::move(flow)).first->second.get();
}

void UdpProxy::step(Time now) {
  int reads = 0;
  (void)net::transport::receive_datagrams(
      listen_, [&reads] { return reads++ < kReadsPerStep; },
      [&](std::span<const std::uint8_t> bytes, const Address& from) {
        Flow* flow = flow_for(from, now);
        if (!flow) {
          ++closed_.flows_refused;
          return;
        }
        flow->last_seen = now;
        flow->up.push(now, bytes);
      });
  for (auto& [client, flow] : flows_) {
    reads = 0;
    (void)net::transport::receive_datagrams(
        flow->upstream, [&reads] { return reads++ < kReadsPerStep; },
        [&](std::span<const std::uint8_t> bytes, const Address& from) {
          // Datagrams from any address other than the server are dropped.
          if (from == settings_.server) flow->down.push(now, bytes);
        });
    // due_ is shared by all paths, so it is cleared before each take; otherwise a datagram already
    // sent would be sent again.
    due_.clear();
    flow->up.take_due(now, due_);
    for (const auto& d : due_) (void)flow->upstream.send_to(settings_.server, d);
    due_.clear();
    flow->down.take_due(now, due_);
    for (const auto& d : due_) (void)listen_.send_to(client, d);
  }
  for (auto it = flows_.begin(); it != flows_.end();) {
    const Flow& f = *it->second;
    // Delayed datagrams still pending keep an idle flow alive until they are sent. Counters move
    // to closed_ before erasing, so the totals keep them.
    if (now - f.last_seen > settings_.flow_idle_limit && !f.up.next_due() && !f.down.next_due()) {
      add(closed_.to_server, f.up.counters());
      add(closed_.to_client, f.down.counters());
      it = flows_.erase(it);
    } else {
      ++it;
    }
  }
}

ProxyCounters UdpProxy::counters() const {
  ProxyCounters c = closed_;
  for (const auto& [client, flow] : flows_) {
    add(c.to_server, flow->up.counters());
    add(c.to_client, flow->down.counters());
  }
  return c;
}

}  // namespace hv::load

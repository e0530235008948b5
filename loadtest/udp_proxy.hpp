// A UDP proxy that impairs traffic between clients and one server: each client source address is a
// flow with its own socket toward the server and its own impaired path each way, so the server sees
// one address per client as it would behind a bad network.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>

#include "hv_net/transport/address.hpp"
#include "hv_net/transport/udp_socket.hpp"
#include "loadtest/impairment.hpp"

namespace hv::load {

struct ProxySettings {
  net::transport::Address listen;  // where clients send (port 0: any free port)
  net::transport::Address server;
  Impairment to_server;
  Impairment to_client;
  std::uint64_t seed = 1;
  // Flows beyond this are refused (their datagrams dropped) until an idle one is forgotten; a
  // sender cycling through source ports cannot make the proxy open sockets without end.
  std::size_t max_flows = 256;
  Time flow_idle_limit{std::chrono::seconds(30)};
};

struct ProxyCounters {
  std::uint64_t flows_opened = 0;
  std::uint64_t flows_refused = 0;  // datagrams dropped for want of a flow
  PathCounters to_server;           // summed over flows, closed ones included
  PathCounters to_client;
};

class UdpProxy {
 public:
  static std::expected<UdpProxy, std::string> open(const ProxySettings& settings);

  UdpProxy(UdpProxy&&) noexcept = default;
  UdpProxy& operator=(UdpProxy&&) noexcept = default;

  const net::transport::Address& listen_address() const { return listen_address_; }
  // Reads every waiting datagram on every socket, forwards what is due by `now` (a steadily
  // increasing clock), and forgets idle flows. Call every millisecond or so.
  void step(Time now);

  ProxyCounters counters() const;
  std::size_t flow_count() const { return flows_.size(); }

 private:
  struct Flow {
    net::transport::UdpSocket upstream;
    ImpairedPath up;
    ImpairedPath down;
    Time last_seen{};
  };
  UdpProxy(ProxySettings settings, net::transport::UdpSocket listen, net::transport::Address listen_address)
      : settings_(std::move(settings)), listen_(std::move(listen)), listen_address_(listen_address) {}
  Flow* flow_for(const net::transport::Address& client, Time now);

  ProxySettings settings_;
  net::transport::UdpSocket listen_;
  net::transport::Address listen_address_;
  std::map<net::transport::Address, std::unique_ptr<Flow>> flows_;
  std::uint64_t flow_seed_ = 0;
  ProxyCounters closed_;  // counters of forgotten flows
  std::vector<std::vector<std::uint8_t>> due_;
};

}  // namespace hv::load

// What the sans-IO cores hand their caller: datagrams with their destination, and drop counters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hv_net/transport/address.hpp"
#include "hv_net/transport/config.hpp"

namespace hv::net::transport {

struct Datagram {
  Address to;
  std::uint16_t size = 0;
  std::array<std::uint8_t, kMaxDatagramBytes> bytes{};

  std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

// Datagrams waiting to be sent; their buffers are kept between updates.
class Outbox {
 public:
  // A fresh datagram to `to`, to be filled in; `size` starts at 0.
  Datagram& add(const Address& to) {
    if (count_ == items_.size()) items_.emplace_back();
    Datagram& d = items_[count_++];
    d.to = to;
    d.size = 0;
    return d;
  }
  std::span<const Datagram> view() const { return {items_.data(), count_}; }
  void clear() { count_ = 0; }

 private:
  std::vector<Datagram> items_;
  std::size_t count_ = 0;
};

// Datagrams each core dropped, by cause. Forged, damaged, replayed and misdirected packets only ever
// land here: they never end a connection.
struct TransportCounters {
  std::uint64_t datagrams_received = 0;
  std::uint64_t datagrams_sent = 0;
  std::uint64_t malformed = 0;           // wrong size, prefix, version or layout
  std::uint64_t unexpected_type = 0;     // a type this side never receives in its state
  std::uint64_t replayed = 0;
  std::uint64_t undecryptable = 0;       // tag check failed: damaged, forged or under another key
  std::uint64_t wrong_address = 0;       // not from our server, or from no known client
  std::uint64_t wrong_protocol = 0;
  std::uint64_t expired_token = 0;
  std::uint64_t bad_token = 0;           // private part or challenge token that does not open
  std::uint64_t token_not_for_us = 0;    // our public address is not among the token's
  std::uint64_t token_reused = 0;        // the same token from a second address
  std::uint64_t already_connected = 0;   // address or client id already held
  std::uint64_t rate_limited = 0;        // handshake packets over the per-address allowance
  std::uint64_t over_budget = 0;         // over the per-client or per-update receive allowance
  std::uint64_t bad_cookie = 0;
  std::uint64_t denied = 0;              // server: DENIED answers sent
  std::uint64_t key_exchanges = 0;       // server: unsecured key exchanges run
};

}  // namespace hv::net::transport

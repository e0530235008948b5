// A seeded simulated network for the connection-layer tests: loss, duplication, a one-way delay that
// wanders over time (jitter), packets held back so that they arrive out of order, and an optional
// bandwidth limit with a queue. Time is simulated; nothing sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <queue>
#include <span>
#include <utility>
#include <vector>

#include "hv_net/transport/address.hpp"
#include "hv_net/transport/config.hpp"

namespace hv::net::transport::test {

// xoshiro256**: the same sequence on every compiler and library, unlike the standard distributions.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) {
    for (auto& w : s_) {
      seed += 0x9e3779b97f4a7c15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      w = z ^ (z >> 31);
    }
  }
  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  // In [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return uniform() < p; }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4]{};
};

struct LinkParams {
  double loss = 0.0;
  double duplicate = 0.0;
  Time latency{};  // one way, the least delay
  // The delay wanders within [latency, latency + jitter]: a new point every two seconds, straight lines
  // in between, as queues on a path fill and drain.
  Time jitter{};
  // This share of packets is held back by up to `reorder_delay` more, so they arrive out of order.
  double reorder = 0.0;
  Time reorder_delay = std::chrono::milliseconds(100);
  double bytes_per_second = 0.0;  // 0: unlimited
  // Bytes each packet costs on the link beyond those handed to `send` (UDP/IP headers, and the
  // prefix, sequence and tag when the sender hands plaintext).
  std::size_t wire_overhead = 0;
};

class SimNetwork {
 public:
  explicit SimNetwork(std::uint64_t seed, LinkParams params = {}) : rng_(seed), default_(params) {}

  void set_link(const Address& from, const Address& to, LinkParams params) { links_[{from, to}] = params; }

  // The one-way delay of a link at time `t` (without reordering or queueing).
  Time delay(const Address& from, const Address& to, Time t) {
    const LinkParams& p = params(from, to);
    if (p.jitter.count() == 0) return p.latency;
    Wander& w = wander_[{from, to}];
    if (!w.started) {
      w = Wander{true, t, draw(p), draw(p)};
    }
    while (t >= w.t0 + kWanderStep) {
      w.t0 += kWanderStep;
      w.v0 = w.v1;
      w.v1 = draw(p);
    }
    const double f = std::chrono::duration<double>(t - w.t0) / kWanderStep;
    return p.latency + Time(static_cast<std::int64_t>(w.v0 + (w.v1 - w.v0) * f));
  }

  void send(Time now, const Address& from, const Address& to, std::span<const std::uint8_t> bytes) {
    const LinkParams& p = params(from, to);
    ++sent_;
    if (rng_.chance(p.loss)) return;
    const int copies = rng_.chance(p.duplicate) ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      Time depart = now;
      if (p.bytes_per_second > 0) {
        Time& free_at = link_free_[{from, to}];
        depart = std::max(now, free_at) +
                 Time(static_cast<std::int64_t>(1e9 * static_cast<double>(bytes.size() + p.wire_overhead) /
                                                p.bytes_per_second));
        free_at = depart;
      }
      Time held{};
      if (p.reorder > 0 && rng_.chance(p.reorder))
        held = Time(static_cast<std::int64_t>(rng_.uniform() * static_cast<double>(p.reorder_delay.count())));
      queue_.push(InFlight{depart + delay(from, to, depart) + held, order_++, from, to,
                           std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    }
  }

  // Hands every datagram due by `until` to `deliver(at, from, to, bytes)`, in arrival order.
  void deliver_until(Time until,
                     const std::function<void(Time, const Address&, const Address&, std::span<const std::uint8_t>)>& deliver) {
    while (!queue_.empty() && queue_.top().at <= until) {
      InFlight f = queue_.top();
      queue_.pop();
      deliver(f.at, f.from, f.to, f.bytes);
    }
  }

  std::size_t in_flight() const { return queue_.size(); }
  std::uint64_t sent() const { return sent_; }

 private:
  struct InFlight {
    Time at;
    std::uint64_t order;
    Address from, to;
    std::vector<std::uint8_t> bytes;
    bool operator>(const InFlight& o) const { return at != o.at ? at > o.at : order > o.order; }
  };
  static constexpr Time kWanderStep = std::chrono::seconds(2);
  struct Wander {
    bool started = false;
    Time t0{};
    double v0 = 0, v1 = 0;  // nanoseconds above the latency
  };
  double draw(const LinkParams& p) { return rng_.uniform() * static_cast<double>(p.jitter.count()); }

  const LinkParams& params(const Address& from, const Address& to) const {
    auto it = links_.find({from, to});
    return it == links_.end() ? default_ : it->second;
  }

  Rng rng_;
  LinkParams default_;
  std::map<std::pair<Address, Address>, LinkParams> links_;
  std::map<std::pair<Address, Address>, Time> link_free_;
  std::map<std::pair<Address, Address>, Wander> wander_;
  std::priority_queue<InFlight, std::vector<InFlight>, std::greater<>> queue_;
  std::uint64_t order_ = 0;
  std::uint64_t sent_ = 0;
};

inline Address sim_address(std::uint8_t host, std::uint16_t port) { return Address::ipv4({10, 0, 0, host}, port); }

}  // namespace hv::net::transport::test

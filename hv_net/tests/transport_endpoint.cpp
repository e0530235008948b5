// The message layer on a seeded lossy network: delivery guarantees, size and budget caps, the round
// trip estimate, memory caps and the congestion window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include "hv_net/tests/transport_sim.hpp"
#include "hv_net/transport/bytes.hpp"
#include "hv_net/transport/endpoint.hpp"

namespace hv::net::transport {
namespace transport_endpoint {
namespace {

using namespace std::chrono_literals;
using test::LinkParams;
using test::SimNetwork;

constexpr Time kFrame = std::chrono::duration_cast<Time>(std::chrono::duration<double>(1.0 / 60.0));

// Two endpoints joined by a simulated network. Every packet is checked against the size caps and
// every update against the byte budget.
class EndpointPair {
 public:
  EndpointPair(std::uint64_t seed, LinkParams forward, LinkParams back, const ConnectionConfig& config = {})
      : net_(seed), config_(config), side_{Side{Endpoint(config), test::sim_address(1, 1000)},
                                           Side{Endpoint(config), test::sim_address(2, 2000)}} {
    net_.set_link(side_[0].address, side_[1].address, forward);
    net_.set_link(side_[1].address, side_[0].address, back);
    for (int i = 0; i < 2; ++i) sinks_[i] = Sink{this, i};
  }

  Endpoint& ep(int i) { return side_[i].ep; }
  Time now() const { return now_; }
  std::size_t max_update_bytes() const { return std::max(side_[0].max_update, side_[1].max_update); }
  std::size_t max_payload() const { return max_payload_; }
  // The simulated round trip now: the two one-way delays.
  double sim_rtt() {
    return std::chrono::duration<double>(net_.delay(side_[0].address, side_[1].address, now_) +
                                         net_.delay(side_[1].address, side_[0].address, now_))
        .count();
  }

  // One frame: packets arriving during it are read at their exact arrival times, then both sides
  // start an update, `between` runs (sends and receives of the application), and both write.
  template <typename F>
  void frame(F&& between) {
    const Time end = now_ + kFrame;
    net_.deliver_until(end, [&](Time at, const Address&, const Address& to, std::span<const std::uint8_t> bytes) {
      const int i = to == side_[0].address ? 0 : 1;
      now_ = at;
      side_[i].ep.read_packet(at, bytes);
      if (side_[i].ep.ack_due_now()) side_[i].ep.write_ack(at, sinks_[i], kMaxPacketOverhead);
    });
    now_ = end;
    for (auto& s : side_) {
      s.window = 0;
      s.ep.begin_update();
    }
    between();
    for (int i = 0; i < 2; ++i) side_[i].ep.write_packets(now_, sinks_[i], kMaxPacketOverhead);
  }
  void frame() {
    frame([] {});
  }

 private:
  struct Side {
    Endpoint ep;
    Address address;
    std::size_t window = 0;
    std::size_t max_update = 0;
  };
  struct Sink final : PayloadSink {
    EndpointPair* pair = nullptr;
    int side = 0;
    Sink() = default;
    Sink(EndpointPair* p, int s) : pair(p), side(s) {}
    void payload(std::span<const std::uint8_t> packet) override { pair->on_packet(side, packet); }
  };

  void on_packet(int i, std::span<const std::uint8_t> packet) {
    EXPECT_GE(packet.size(), 1u);
    EXPECT_LE(packet.size(), kMaxPayloadBytes);
    EXPECT_LE(packet.size() + kMaxPacketOverhead, kMaxDatagramBytes);
    max_payload_ = std::max(max_payload_, packet.size());
    auto& s = side_[i];
    s.window += packet.size() + kMaxPacketOverhead;
    EXPECT_LE(s.window, config_.bytes_per_update) << "one update went over its byte budget";
    s.max_update = std::max(s.max_update, s.window);
    net_.send(now_, s.address, side_[1 - i].address, packet);
  }

  SimNetwork net_;
  ConnectionConfig config_;
  Side side_[2];
  Sink sinks_[2];
  Time now_{};
  std::size_t max_payload_ = 0;
};

std::vector<std::uint8_t> reliable_message(std::uint32_t k, std::size_t big_index) {
  const std::size_t size = k == big_index ? 1024 * 1024 : 4 + (k * 37u) % 300;
  std::vector<std::uint8_t> m(size);
  for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(k * 131u + i * 7u);
  std::memcpy(m.data(), &k, 4);
  return m;
}

std::vector<std::uint8_t> unreliable_message(std::uint32_t k, std::size_t size) {
  std::vector<std::uint8_t> m(size);
  for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(k + i * 13u);
  std::memcpy(m.data(), &k, 4);
  return m;
}

std::uint32_t index_of(const std::vector<std::uint8_t>& m) {
  std::uint32_t k = 0;
  std::memcpy(&k, m.data(), 4);
  return k;
}

struct LossyCase {
  const char* name;
  double loss;
  double duplicate;
  double reorder;
  int latency_ms;
  int jitter_ms;
  std::uint64_t seed;
};

class LossyNetwork : public ::testing::TestWithParam<LossyCase> {};

// 10,000 small messages with a 1 MiB one among them on the ordered channel, unordered messages on
// channel 1, and 6 KB unreliable messages every frame, both ways at once.
TEST_P(LossyNetwork, ReliableArriveOnceInOrderAndUnreliableWholeOrNotAtAll) {
  const auto& c = GetParam();
  const LinkParams link{c.loss, c.duplicate, std::chrono::milliseconds(c.latency_ms),
                        std::chrono::milliseconds(c.jitter_ms), c.reorder, 100ms, 0};
  EndpointPair pair(c.seed, link, link);

  constexpr std::uint32_t kMessages = 10'000;
  constexpr std::uint32_t kBig = 5'000;
  constexpr std::uint32_t kUnordered = 500;
  constexpr std::uint32_t kUnreliableFrames = 240;
  std::uint32_t next_expected[2] = {0, 0};
  std::set<std::uint32_t> unordered_seen[2];
  std::set<std::uint32_t> unreliable_seen[2];
  std::uint32_t unreliable_sent[2] = {0, 0};
  std::uint32_t frame = 0;

  auto drain = [&](int side) {
    Endpoint& ep = pair.ep(side);
    while (auto m = ep.receive(Channel::reliable_ordered)) {
      const std::uint32_t k = index_of(*m);
      ASSERT_EQ(k, next_expected[side]) << "ordered channel out of order or repeated";
      ASSERT_EQ(*m, reliable_message(k, kBig));
      ++next_expected[side];
    }
    while (auto m = ep.receive(Channel::reliable_unordered)) {
      const std::uint32_t k = index_of(*m);
      ASSERT_TRUE(unordered_seen[side].insert(k).second) << "unordered message " << k << " delivered twice";
      ASSERT_EQ(*m, reliable_message(k, kBig));
    }
    while (auto m = ep.receive(Channel::unreliable)) {
      const std::uint32_t k = index_of(*m);
      ASSERT_EQ(*m, unreliable_message(k, 6000)) << "unreliable message " << k << " not whole";
      ASSERT_TRUE(unreliable_seen[side].insert(k).second) << "unreliable message " << k << " delivered twice";
    }
  };

  while (next_expected[0] < kMessages || next_expected[1] < kMessages || unordered_seen[0].size() < kUnordered ||
         unordered_seen[1].size() < kUnordered) {
    ASSERT_LT(pair.now(), 240s) << "delivery stalled: " << next_expected[0] << " and " << next_expected[1];
    pair.frame([&] {
      for (int side = 0; side < 2; ++side) {
        Endpoint& ep = pair.ep(side);
        if (frame < 100) {
          for (std::uint32_t j = 0; j < 100; ++j)
            ASSERT_TRUE(ep.send(Channel::reliable_ordered, reliable_message(frame * 100 + j, kBig)));
        }
        if (frame < kUnordered / 5)
          for (std::uint32_t j = 0; j < 5; ++j) ep.send(Channel::reliable_unordered, reliable_message(frame * 5 + j, kBig));
        if (frame < kUnreliableFrames && ep.send(Channel::unreliable, unreliable_message(frame, 6000)))
          ++unreliable_sent[side];
        drain(side);
        ASSERT_FALSE(ep.error()) << *ep.error();
      }
      ++frame;
    });
    if (HasFatalFailure()) return;
  }
  // Let the last acknowledgements land, then everything sent is acknowledged and released.
  for (int i = 0; i < 120; ++i) pair.frame([&] { drain(0), drain(1); });
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(pair.ep(side).queued_bytes(Channel::reliable_ordered), 0u);
    EXPECT_EQ(pair.ep(side).queued_bytes(Channel::reliable_unordered), 0u);
    // Every unreliable message the sender did not drop for want of room arrives on a loss-free
    // network; on a lossy one a 6-fragment message needs all six.
    const double left = static_cast<double>(unreliable_sent[side] - pair.ep(1 - side).counters().unreliable_dropped);
    if (c.loss == 0 && c.duplicate == 0) {
      EXPECT_EQ(unreliable_seen[side].size(), left);
    }
    if (c.loss <= 0.1) {
      EXPECT_GE(unreliable_seen[side].size(), 0.7 * left * std::pow(1.0 - c.loss, 6));
    }
  }
  EXPECT_LE(pair.max_update_bytes(), 60'000u);
  EXPECT_LE(pair.max_payload(), kMaxPayloadBytes);
}

INSTANTIATE_TEST_SUITE_P(Seeded, LossyNetwork,
                         ::testing::Values(LossyCase{"clean", 0.0, 0.0, 0.0, 10, 20, 1},
                                           LossyCase{"lossy", 0.10, 0.05, 0.05, 40, 60, 2},
                                           LossyCase{"jittery", 0.05, 0.05, 0.10, 60, 300, 3},
                                           LossyCase{"harsh", 0.30, 0.10, 0.20, 30, 300, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transport_endpoint
}  // namespace hv::net::transport

namespace hv::net::transport {
namespace transport_endpoint {
namespace {

struct RttCase {
  int latency_ms;
  int jitter_ms;
  double loss;
  double duplicate;
  double reorder;
};

// The estimate follows the simulated round trip within 10 %, on clean and on hostile links. The path's
// delay wanders, and a sample is a round trip old and smoothed over about eight more: the estimate is
// compared with the simulated round trip averaged over that span.
TEST(EndpointRtt, ConvergesToTheSimulatedRoundTrip) {
  const RttCase cases[] = {
      {10, 20, 0.0, 0.0, 0.0},     {50, 60, 0.10, 0.05, 0.05},  {150, 20, 0.30, 0.10, 0.10},
      {60, 150, 0.05, 0.05, 0.10}, {100, 300, 0.10, 0.05, 0.05}, {20, 300, 0.30, 0.10, 0.20},
  };
  std::uint64_t seed = 11;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "latency " << c.latency_ms << " ms, jitter " << c.jitter_ms << " ms, loss "
                                      << c.loss);
    const LinkParams link{c.loss, c.duplicate, std::chrono::milliseconds(c.latency_ms),
                          std::chrono::milliseconds(c.jitter_ms), c.reorder, 100ms, 0};
    EndpointPair pair(seed++, link, link);
    EXPECT_EQ(pair.ep(0).rtt_seconds(), 0.0) << "no estimate before the first sample";
    const std::vector<std::uint8_t> small(40, 1), snapshot(3000, 2);
    std::vector<double> history;
    for (int f = 0; f < 600; ++f) {
      pair.frame([&] {
        for (int s = 0; s < 2; ++s) {
          pair.ep(s).send(Channel::reliable_ordered, small);
          pair.ep(s).send(Channel::unreliable, snapshot);
          while (pair.ep(s).receive(Channel::reliable_ordered)) {
          }
          while (pair.ep(s).receive(Channel::unreliable)) {
          }
        }
      });
      history.push_back(pair.sim_rtt());
    }
    const auto span = static_cast<std::size_t>((1.5 * history.back() + 0.15) * 60) + 1;
    double simulated = 0;
    for (std::size_t i = history.size() - span; i < history.size(); ++i) simulated += history[i] / static_cast<double>(span);
    for (int s = 0; s < 2; ++s) EXPECT_NEAR(pair.ep(s).rtt_seconds(), simulated, 0.1 * simulated);
  }
}

// A large reliable message over a thin link shares it with the unreliable stream: the congestion
// window keeps it from flooding the link, and losses are repaired without waiting out 300 ms each.
TEST(EndpointCongestion, LargeMessageOverThinLinkLeavesRoomForUnreliable) {
  for (std::uint64_t seed : {21, 22, 23}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    // 10 Mbit/s, 25 ms each way, 2 % loss; each packet also pays its UDP/IP headers and crypto bytes.
    const LinkParams link{0.02, 0.0, 25ms, Time{}, 0.0, 100ms, 1'250'000.0, 28 + kMaxPacketOverhead};
    EndpointPair pair(seed, link, link);
    const std::vector<std::uint8_t> big = reliable_message(7, 7);
    std::vector<std::uint8_t> message(300 * 1000);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 31 + 7);

    std::uint32_t frame = 0, sent_during = 0, got_during = 0, last_during = 0, worst_lag = 0;
    std::optional<Time> started, finished;
    while (!finished) {
      ASSERT_LT(pair.now(), 10s);
      pair.frame([&] {
        // One second of unreliable traffic first, so the round trip is known, then the message.
        if (frame == 60) {
          ASSERT_TRUE(pair.ep(0).send(Channel::reliable_ordered, message));
          started = pair.now();
        }
        const bool during = started.has_value() && !finished;
        if (during && pair.ep(0).send(Channel::unreliable, unreliable_message(frame, 5000))) {
          ++sent_during;
          last_during = frame;
        } else if (!during) {
          pair.ep(0).send(Channel::unreliable, unreliable_message(frame, 5000));
        }
        while (auto m = pair.ep(1).receive(Channel::unreliable)) {
          EXPECT_EQ(*m, unreliable_message(index_of(*m), 5000));
          if (index_of(*m) >= 60 && (!finished || index_of(*m) <= last_during)) ++got_during;
          worst_lag = std::max(worst_lag, frame - index_of(*m));
        }
        if (auto m = pair.ep(1).receive(Channel::reliable_ordered)) {
          EXPECT_EQ(*m, message);
          finished = pair.now();
        }
        ++frame;
      });
    }
    // The snapshots sent while the message was on its way still land.
    for (int i = 0; i < 30; ++i)
      pair.frame([&] {
        while (auto m = pair.ep(1).receive(Channel::unreliable))
          if (index_of(*m) >= 60 && index_of(*m) <= last_during) ++got_during;
      });
    const double seconds = std::chrono::duration<double>(*finished - *started).count();
    EXPECT_LE(seconds, 0.6) << "the 300 KB message took " << seconds << " s";
    // None is held back for the large message; five or six packets each at 2 % loss leave about
    // 90 % whole (the floor allows for the few dozen samples).
    EXPECT_EQ(pair.ep(0).counters().unreliable_dropped, 0u);
    // Nor does the link's queue grow: a snapshot still crosses within a few frames.
    EXPECT_LE(worst_lag, 8u) << "frames";
    EXPECT_GE(got_during, 0.7 * sent_during) << got_during << " of " << sent_during;
  }
}

// The transfer time of a 300 KB message over 10 Mbit/s with a 50 ms round trip and 2 % loss each
// way, over many seeded links, while a kilobyte of unreliable traffic goes every frame. The link
// alone needs about 0.29 s (serialising the slices with their headers, one way across, the frame the
// receiver reads it in); a window spent only on the path, not on the two sides' update schedule, and
// prompt loss repair keep the median within 0.4 s and every trial within 0.6 s.
TEST(EndpointCongestion, LargeMessageArrivesNearTheLinkRate) {
  constexpr int kTrials = 60;
  std::vector<double> times;
  std::uint32_t sent_during = 0, got_during = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const LinkParams link{0.02, 0.0, 25ms, Time{}, 0.0, 100ms, 1'250'000.0, 28 + kMaxPacketOverhead};
    EndpointPair pair(1000 + static_cast<std::uint64_t>(trial), link, link);
    std::vector<std::uint8_t> message(300 * 1000);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 31 + trial);
    std::optional<Time> started, finished;
    std::uint32_t frame = 0, first = 0, last = 0;
    while (!finished) {
      ASSERT_LT(pair.now(), 10s);
      pair.frame([&] {
        // A second of unreliable traffic first, so that the round trip is known.
        if (frame == 60) {
          ASSERT_TRUE(pair.ep(0).send(Channel::reliable_ordered, message));
          started = pair.now();
          first = frame;
        }
        ASSERT_TRUE(pair.ep(0).send(Channel::unreliable, unreliable_message(frame, 1000)));
        ASSERT_TRUE(pair.ep(1).send(Channel::unreliable, unreliable_message(frame, 60)));
        if (started) last = frame;
        while (auto m = pair.ep(1).receive(Channel::unreliable))
          if (started && index_of(*m) >= first) ++got_during;
        while (pair.ep(0).receive(Channel::unreliable)) {
        }
        if (auto m = pair.ep(1).receive(Channel::reliable_ordered)) {
          ASSERT_EQ(*m, message);
          finished = pair.now();
        }
        ++frame;
      });
      if (HasFatalFailure()) return;
    }
    // What was sent during the transfer and is still on its way lands within a few frames.
    for (int f = 0; f < 10; ++f)
      pair.frame([&] {
        while (auto m = pair.ep(1).receive(Channel::unreliable))
          if (index_of(*m) >= first && index_of(*m) <= last) ++got_during;
      });
    sent_during += last - first + 1;
    times.push_back(std::chrono::duration<double>(*finished - *started).count());
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  const double p90 = times[times.size() * 9 / 10];
  std::printf("300 KB over 10 Mbit/s, 50 ms, 2 %% loss, %d trials: median %.3f s, 90th %.3f s, max %.3f s\n",
              kTrials, median, p90, times.back());
  EXPECT_LE(median, 0.4);
  EXPECT_LE(times.back(), 0.6);
  // The unreliable traffic kept flowing alongside: only the link's 2 % loss is missing.
  EXPECT_GE(got_during, 0.9 * sent_during) << got_during << " of " << sent_during;
}

// The reliable records of a payload plaintext: channel, message id and slice index (-1 for a
// message sent whole).
struct ReliableRecord {
  int channel;
  std::uint16_t id;
  int slice;
};
std::vector<ReliableRecord> reliable_records(std::span<const std::uint8_t> packet) {
  ByteReader r(packet);
  if (r.u8() & 1) r.skip(2 + 8 + 2);
  r.skip(2);
  std::vector<ReliableRecord> out;
  while (r.ok() && r.remaining() > 0) {
    const std::uint8_t kind = r.u8();
    const int channel = kind & 3;
    const bool sliced = (kind & 4) != 0;
    std::uint16_t id = 0;
    int slice = -1;
    if (channel != 0 || sliced) id = r.u16();
    if (sliced) {
      slice = r.u16();
      r.skip(2);
    }
    r.skip(r.u16());
    if (channel != 0) out.push_back({channel, id, slice});
  }
  return out;
}

// Two endpoints joined directly, one update a millisecond (each as much as its budget allows); the
// sender's packets pass through `drop`, which may discard them.
struct DirectPair {
  Endpoint a, b;
  Time now{};
  std::function<bool(std::span<const std::uint8_t>)> drop = [](std::span<const std::uint8_t>) { return false; };
  struct Hop final : PayloadSink {
    DirectPair* pair = nullptr;
    bool forward = true;
    void payload(std::span<const std::uint8_t> p) override {
      if (forward && pair->drop(p)) return;
      (forward ? pair->b : pair->a).read_packet(pair->now, p);
    }
  } ab, ba;
  DirectPair() {
    ab.pair = ba.pair = this;
    ba.forward = false;
  }
  void step() {
    now += 1ms;
    a.begin_update();
    b.begin_update();
    a.write_packets(now, ab, kMaxPacketOverhead);
    b.write_packets(now, ba, kMaxPacketOverhead);
  }
};

// The channel's cap counts what is not acknowledged. With the oldest message held back by the link
// for a second, a sender pacing itself by `queued_bytes` keeps streaming megabytes on the
// unordered channel, acknowledged and delivered behind it; on the ordered one the receiver must hold
// them all until the hole is filled, so the sender stops at what the receiver's cap allows and never
// makes it refuse anything. Afterwards everything arrives once (and in order).
TEST(EndpointMemoryCap, SendCapCountsOnlyUnacknowledgedBytes) {
  constexpr std::size_t kCap = 5'242'880, kBig = 1 << 20;
  for (const Channel channel : {Channel::reliable_unordered, Channel::reliable_ordered}) {
    SCOPED_TRACE(::testing::Message() << "channel " << static_cast<int>(channel));
    DirectPair p;
    p.drop = [&](std::span<const std::uint8_t> packet) {
      if (p.now >= 1s) return false;
      for (const auto& rec : reliable_records(packet))
        if (rec.id == 0) return true;
      return false;
    };
    ASSERT_TRUE(p.a.send(channel, std::vector<std::uint8_t>(10, 0)));
    std::uint32_t sent = 1;
    std::set<std::uint8_t> seen;
    std::vector<std::uint8_t> order;
    while (p.now < 1500ms) {
      if (p.now < 1s && p.a.queued_bytes(channel) + kBig <= kCap) {
        ASSERT_TRUE(p.a.send(channel, std::vector<std::uint8_t>(kBig, static_cast<std::uint8_t>(sent++))));
      }
      p.step();
      ASSERT_LE(p.a.queued_bytes(channel), kCap);
      while (auto m = p.b.receive(channel)) {
        ASSERT_TRUE(seen.insert(m->at(0)).second) << "delivered twice";
        order.push_back(m->at(0));
      }
      ASSERT_FALSE(p.a.error()) << *p.a.error();
      ASSERT_FALSE(p.b.error()) << *p.b.error();
    }
    EXPECT_EQ(seen.size(), sent);
    EXPECT_EQ(p.a.queued_bytes(channel), 0u);
    if (channel == Channel::reliable_unordered) {
      EXPECT_GT((sent - 1) * kBig, 4 * kCap) << "acknowledged bytes kept counting";
    } else {
      EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
      EXPECT_LE((sent - 1) * kBig, 2 * kCap);
    }
  }
}

// A message as large as the cap and a small one sent after it on the ordered channel: the small one
// waits for the large one to begin (the receiver could not deliver it sooner), so neither blocks the
// other and the receiver never holds more than its cap.
TEST(EndpointMemoryCap, CapSizedMessageAndASmallOneBothArrive) {
  constexpr std::size_t kCap = 5'242'880;
  DirectPair p;
  // Queued together, so the small one is ready to go in the same update as the large one's first slice.
  const std::vector<std::uint8_t> big(kCap - 500, 3), small(500, 4);
  ASSERT_TRUE(p.a.send(Channel::reliable_ordered, big));
  ASSERT_TRUE(p.a.send(Channel::reliable_ordered, small));
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 2000 && sizes.size() < 2; ++i) {
    p.step();
    while (auto m = p.b.receive(Channel::reliable_ordered)) sizes.push_back(m->size());
    ASSERT_FALSE(p.a.error());
    ASSERT_FALSE(p.b.error()) << *p.b.error();
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{big.size(), small.size()}));
}

// A peer that acknowledges every slice but the first of each large message: the cap counts only the
// held-back slices, yet the sender starts no more large messages than the cap holds whole, so what it
// keeps stays within twice the cap.
TEST(EndpointMemoryCap, PeerHoldingBackOneSliceOfEachCannotSwellTheSender) {
  constexpr std::size_t kCap = 5'242'880, kSize = 256 * 1024;
  for (const Channel channel : {Channel::reliable_unordered, Channel::reliable_ordered}) {
    SCOPED_TRACE(::testing::Message() << "channel " << static_cast<int>(channel));
    DirectPair p;
    std::set<std::uint16_t> started;
    p.drop = [&](std::span<const std::uint8_t> packet) {
      bool first_slice = false;
      for (const auto& rec : reliable_records(packet)) {
        started.insert(rec.id);
        first_slice |= rec.slice == 0;
      }
      return first_slice;
    };
    std::uint32_t queued = 0;
    while (p.now < 2s) {
      while (p.a.queued_bytes(channel) + kSize <= kCap) {
        ASSERT_TRUE(p.a.send(channel, std::vector<std::uint8_t>(kSize, 1)));
        ++queued;
      }
      p.step();
    }
    EXPECT_FALSE(p.a.error());
    EXPECT_FALSE(p.b.error());
    EXPECT_GT(queued, 3 * kCap / kSize / 2) << "the unacknowledged count did not fall as slices were acknowledged";
    EXPECT_LE(started.size(), kCap / kSize);
    EXPECT_LE(p.a.queued_bytes(channel), kCap);
  }
}

// Past the cap a reliable channel ends the connection with the reason; the unreliable one drops.
TEST(EndpointMemoryCap, ReliableOverTheCapFailsUnreliableDrops) {
  Endpoint ep;
  const std::vector<std::uint8_t> chunk(1024 * 1024, 5);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ep.send(Channel::reliable_ordered, chunk));
  EXPECT_FALSE(ep.error());
  EXPECT_FALSE(ep.send(Channel::reliable_ordered, std::vector<std::uint8_t>(1, 0)));
  ASSERT_TRUE(ep.error());
  EXPECT_EQ(*ep.error(), "reliable channel 2 exceeded its memory cap");

  Endpoint unordered;
  EXPECT_FALSE(unordered.send(Channel::reliable_unordered, std::vector<std::uint8_t>(5'242'881, 0)));
  EXPECT_EQ(unordered.error(), "reliable channel 1 exceeded its memory cap");

  Endpoint u;
  const std::vector<std::uint8_t> fragmented(Endpoint::kMaxUnreliableBytes, 1);
  int taken = 0;
  for (int i = 0; i < 100; ++i) taken += u.send(Channel::unreliable, fragmented) ? 1 : 0;
  EXPECT_EQ(taken, 80);  // 5 MiB of 64 KiB messages
  EXPECT_EQ(u.counters().unreliable_dropped, 20u);
  EXPECT_FALSE(u.send(Channel::unreliable, std::vector<std::uint8_t>(Endpoint::kMaxUnreliableBytes + 1, 0)));
  EXPECT_FALSE(u.error()) << "unreliable drops never end the connection";
}

std::vector<std::uint8_t> sliced_record_packet(std::uint16_t seq, std::uint16_t id, std::uint16_t index,
                                               std::uint16_t count, std::size_t len) {
  std::vector<std::uint8_t> p(3 + 9 + len);
  ByteWriter w(p);
  w.u8(0);
  w.u16(seq);
  w.u8(2 | 4);
  w.u16(id);
  w.u16(index);
  w.u16(count);
  w.u16(static_cast<std::uint16_t>(len));
  return p;
}

// A peer cannot make the receiver hold more than the cap by announcing large messages.
TEST(EndpointMemoryCap, AnnouncedReassemblyCountsAgainstTheCap) {
  Endpoint ep;
  const std::uint16_t max_count = 5'242'880 / 1024;
  EXPECT_TRUE(ep.read_packet(Time{}, sliced_record_packet(0, 0, 0, max_count, 1024)));
  EXPECT_FALSE(ep.error());
  EXPECT_TRUE(ep.read_packet(Time{}, sliced_record_packet(1, 1, 0, 2, 1024)));
  ASSERT_TRUE(ep.error());
  EXPECT_EQ(*ep.error(), "reliable channel 2 exceeded its memory cap");
}

// Packets that do not parse are dropped whole: nothing delivered, nothing acknowledged.
TEST(EndpointParsing, MalformedPacketsAreDroppedWhole) {
  auto whole = [](std::uint8_t kind, std::uint16_t len, std::size_t actual) {
    std::vector<std::uint8_t> p(3 + 5 + actual);
    ByteWriter w(p);
    w.u8(0);
    w.u16(0);
    w.u8(kind);
    w.u16(0);
    w.u16(len);
    return p;
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"unknown flag", {2, 0, 0}},
      {"channel 3", whole(3, 0, 0)},
      {"unknown kind bit", whole(8 | 2, 0, 0)},
      {"length past the end", whole(2, 10, 9)},
      {"whole message over a slice", whole(2, 1025, 1025)},
      {"one slice only", sliced_record_packet(0, 0, 0, 1, 10)},
      {"index past count", sliced_record_packet(0, 0, 3, 3, 10)},
      {"short slice before the last", sliced_record_packet(0, 0, 0, 3, 1000)},
      {"empty last slice", sliced_record_packet(0, 0, 2, 3, 0)},
      {"more slices than the cap allows", sliced_record_packet(0, 0, 0, 5121, 1024)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Endpoint ep;
    EXPECT_FALSE(ep.read_packet(Time{}, c.bytes));
    EXPECT_EQ(ep.counters().malformed_packets, 1u);
    struct : PayloadSink {
      int packets = 0;
      void payload(std::span<const std::uint8_t>) override { ++packets; }
    } sink;
    ep.write_packets(Time{}, sink, kMaxPacketOverhead);
    EXPECT_EQ(sink.packets, 0) << "a dropped packet is not acknowledged";
    EXPECT_FALSE(ep.receive(Channel::reliable_ordered));
  }
}

// What does not fit an update's budget is dropped, never carried to the next update.
TEST(EndpointBudget, UnreliableOverflowIsDroppedNotCarried) {
  Endpoint ep;
  struct : PayloadSink {
    std::size_t bytes = 0;
    void payload(std::span<const std::uint8_t> p) override { bytes += p.size() + kMaxPacketOverhead; }
  } sink;
  const std::vector<std::uint8_t> msg(6000, 3);
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(ep.send(Channel::unreliable, msg));
  ep.begin_update();
  ep.write_packets(Time{}, sink, kMaxPacketOverhead);
  EXPECT_LE(sink.bytes, 60'000u);
  EXPECT_GT(sink.bytes, 50'000u);
  EXPECT_EQ(ep.counters().unreliable_dropped, 6u);
  sink.bytes = 0;
  ep.begin_update();
  ep.write_packets(Time{} + 16ms, sink, kMaxPacketOverhead);
  EXPECT_EQ(sink.bytes, 0u);
}

// Packet sequences and message ids are 16 bits on the wire: both wrap several times here.
TEST(EndpointWrap, SequencesAndMessageIdsWrapAround) {
  Endpoint a, b;
  struct Hop final : PayloadSink {
    Endpoint* to = nullptr;
    Time now{};
    std::uint64_t n = 0;
    void payload(std::span<const std::uint8_t> p) override {
      if (++n % 20 != 0) to->read_packet(now, p);  // every 20th packet is lost
    }
  } ab, ba;
  ab.to = &b;
  ba.to = &a;
  constexpr std::uint32_t kMessages = 140'000;
  std::uint32_t next_ordered = 0, unordered = 0;
  Time now{};
  for (std::uint32_t i = 0; i < kMessages + 2'000; ++i) {
    now += 1ms;
    ab.now = ba.now = now;
    if (i < kMessages) {
      std::uint8_t m[4];
      std::memcpy(m, &i, 4);
      ASSERT_TRUE(a.send(i % 2 ? Channel::reliable_unordered : Channel::reliable_ordered, m));
    }
    a.begin_update();
    b.begin_update();
    a.write_packets(now, ab, kMaxPacketOverhead);
    b.write_packets(now, ba, kMaxPacketOverhead);
    while (auto m = b.receive(Channel::reliable_ordered)) {
      ASSERT_EQ(index_of(*m), next_ordered);
      next_ordered += 2;
    }
    while (b.receive(Channel::reliable_unordered)) ++unordered;
  }
  EXPECT_EQ(next_ordered, kMessages);
  EXPECT_EQ(unordered, kMessages / 2);
  EXPECT_GT(a.counters().packets_sent, 140'000u);
  EXPECT_FALSE(a.error());
  EXPECT_FALSE(b.error());
}

}  // namespace
}  // namespace transport_endpoint
}  // namespace hv::net::transport

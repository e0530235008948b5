// One side of a connection's message layer: the three channels, acknowledgements, resends, slices
// and fragments, and the round-trip estimate. It reads and writes payload-packet plaintext only; the
// handshake cores encrypt what it writes and hand it what they decrypt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_net/transport/config.hpp"

namespace hv::net::transport {

// Receives each payload packet an endpoint writes (1 to 1,200 bytes of plaintext).
class PayloadSink {
 public:
  virtual void payload(std::span<const std::uint8_t> packet) = 0;

 protected:
  ~PayloadSink() = default;
};

struct EndpointCounters {
  std::uint64_t packets_sent = 0;
  std::uint64_t packets_received = 0;
  std::uint64_t packets_acked = 0;
  std::uint64_t packets_lost = 0;         // inferred from later acknowledgements
  std::uint64_t duplicate_packets = 0;    // acknowledged again, contents ignored
  std::uint64_t stale_packets = 0;        // older than the acknowledgement ring: dropped
  std::uint64_t malformed_packets = 0;    // dropped whole, not acknowledged
  std::uint64_t refused_records = 0;      // a well-formed record naming a message outside the window
  std::uint64_t slices_resent = 0;
  std::uint64_t resend_timeouts = 0;      // slices resent because their 300 ms ran out
  std::uint64_t unreliable_dropped = 0;   // over the cap, too large, or no room in the update
  std::uint64_t fragments_expired = 0;    // unreliable messages that never completed
};

class Endpoint {
 public:
  // A reliable message larger than this is cut into slices; unreliable ones into fragments.
  static constexpr std::size_t kSliceBytes = 1024;
  // The largest unreliable message: 64 fragments (more could never leave within one update).
  static constexpr std::size_t kMaxUnreliableBytes = 64 * kSliceBytes;

  explicit Endpoint(const ConnectionConfig& config = {});
  ~Endpoint();
  Endpoint(Endpoint&&) noexcept;
  Endpoint& operator=(Endpoint&&) noexcept;

  // Queues a message. False when it was not taken: an unreliable message over the cap or too large
  // (counted), or any message once the endpoint has failed. A reliable message over the channel's
  // cap fails the endpoint with the reason "reliable channel N exceeded its memory cap".
  bool send(Channel channel, std::span<const std::uint8_t> message);
  // The next delivered message of a channel.
  std::optional<std::vector<std::uint8_t>> receive(Channel channel);

  // Starts a new update: its byte budget is the configured bytes per update again.
  void begin_update();
  // Reads one received payload plaintext. False when it was malformed or stale (dropped, counted).
  bool read_packet(Time now, std::span<const std::uint8_t> packet);
  // True when so many packets arrived since this side last sent one that their acknowledgements
  // would soon slide out of the 64 ack bits.
  bool ack_due_now() const;
  // Writes an acknowledgement-only packet now, within the update's budget.
  void write_ack(Time now, PayloadSink& sink, std::size_t datagram_overhead);
  // Writes this update's packets: due resends and small reliable messages oldest first, then the
  // update's unreliable messages (what does not fit is dropped), then slices of large reliable
  // messages under the congestion window; an acknowledgement-only packet when nothing else went and
  // something is owed. `datagram_overhead` is what the caller adds to each packet on the wire.
  void write_packets(Time now, PayloadSink& sink, std::size_t datagram_overhead);

  // Smoothed round trip (RFC 6298); 0 until the first sample.
  double rtt_seconds() const;
  const std::optional<std::string>& error() const;
  const EndpointCounters& counters() const;
  std::size_t bytes_sent_this_update() const;
  std::size_t congestion_window() const;
  // Bytes of a channel still to be delivered: on a reliable channel those queued or sent and not yet
  // acknowledged (what its memory cap counts), on the unreliable one this update's messages. An
  // application that sends more than the link carries paces itself by it.
  std::size_t queued_bytes(Channel channel) const;
  // Bytes of delivered messages not yet taken with `receive`, with a small charge per message. Past
  // the three channels' caps together the endpoint fails with "unread messages exceeded their
  // memory cap": the application must read or discard every channel every update.
  std::size_t unread_bytes() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace hv::net::transport

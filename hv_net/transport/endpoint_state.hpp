// The inside of an Endpoint, for its own source files only (not part of the public interface): the
// records it keeps of messages and packets, the packet layout both sides share, and its state in a
// send half and a receive half. The send side (endpoint_send.cpp) queues, packs and resends, and
// learns from the acknowledgements the receive side reads; the receive side (endpoint_receive.cpp)
// parses and delivers, and logs the packets that the send side acknowledges in every header it writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_net/transport/bytes.hpp"
#include "hv_net/transport/config.hpp"
#include "hv_net/transport/endpoint.hpp"

namespace hv::net::transport {
namespace endpoint_detail {

inline constexpr std::size_t kSlice = Endpoint::kSliceBytes;
// Sent and received packets are remembered over this many sequence numbers.
inline constexpr std::size_t kRingSize = 1024;
// At most this many reliable message ids of one channel are in flight beyond the oldest
// unacknowledged one, so the receiver's state per channel stays bounded and 16-bit ids on the wire
// are never ambiguous.
inline constexpr std::uint64_t kMessageWindow = 16384;
// The 64 ack bits cover 64 packets: acknowledge at least every 32 received ones.
inline constexpr std::size_t kAckEveryPackets = 32;
// What a delivered message costs beyond its bytes while it waits to be taken (its buffer's header,
// the allocator's rounding, its queue entry): a peer sending many tiny messages to an application
// that does not read them must reach the unread cap as surely as one sending large messages.
inline constexpr std::size_t kUnreadMessageOverhead = 64;

// The packet layout, written by the send side and read by the receive side.
inline constexpr std::uint8_t kFlagAcks = 1;
inline constexpr std::size_t kHeaderBytes = 1 + 2;                        // flags, sequence
inline constexpr std::size_t kHeaderAckBytes = kHeaderBytes + 2 + 8 + 2;  // + ack, ack bits, ack delay
inline constexpr std::uint8_t kKindSliced = 4;
inline constexpr std::size_t kWholeUnreliableOverhead = 1 + 2;
inline constexpr std::size_t kWholeReliableOverhead = 1 + 2 + 2;
inline constexpr std::size_t kSlicedOverhead = 1 + 2 + 2 + 2 + 2;
// Ack delay in units of 10 microseconds; the largest value means "too long to measure".
inline constexpr std::uint16_t kAckDelayUnknown = 0xffff;

inline bool seq_greater(std::uint16_t a, std::uint16_t b) {
  return ((a > b) && (a - b <= 32768)) || ((a < b) && (b - a > 32768));
}

inline int channel_index(Channel c) { return static_cast<int>(c); }

// ---- what the send side keeps ----

struct SliceRef {
  std::uint8_t channel = 0;
  std::uint64_t id = 0;
  std::uint16_t slice = 0;
};

struct SentPacket {
  bool used = false;
  bool acked = false;
  bool lost = false;
  std::uint16_t seq = 0;
  Time sent{};
  std::vector<SliceRef> refs;
};

struct OutSlice {
  Time last_sent{};
  std::uint16_t last_packet = 0;
  bool sent = false;
  bool acked = false;
  bool in_flight = false;
  bool due = false;
};

struct OutMessage {
  std::uint64_t id = 0;
  std::vector<std::uint8_t> bytes;  // released once every slice is acknowledged
  std::uint32_t slice_count = 1;
  std::uint32_t acked = 0;
  std::uint32_t next_new = 0;  // large messages: the next slice never sent
  std::vector<OutSlice> slices;  // released with the bytes
  std::size_t size = 0;
  bool started = false;  // a slice of it has left
  bool large() const { return slice_count > 1; }
  // What the receiver charges for it while it holds it: every slice in full for a large message.
  std::size_t receiver_charge() const { return large() ? std::size_t{slice_count} * kSlice : size; }
  // Every slice acknowledged: only the id is left, until the messages before it are done too.
  bool done() const { return acked == slice_count; }
  std::size_t slice_len(std::uint32_t i) const {
    if (!large()) return bytes.size();
    return i + 1 < slice_count ? kSlice : bytes.size() - kSlice * (slice_count - 1);
  }
};

struct ReliableOut {
  std::deque<OutMessage> messages;  // oldest unacknowledged first; ids are consecutive
  std::uint64_t next_id = 0;
  // Bytes not yet acknowledged: what the channel's cap counts and the application paces itself by.
  std::size_t bytes = 0;
  // What the receiver may be holding of the messages that have begun to leave, as it charges them
  // against its own cap (endpoint_send.cpp, `may_start`).
  std::size_t held = 0;
  // The ordered channel starts its messages in order: those with lower ids have begun to leave.
  std::uint64_t next_start = 0;
};

struct MsgKey {
  std::uint8_t channel = 0;
  std::uint64_t id = 0;
};

struct SliceKey {
  std::uint8_t channel = 0;
  std::uint64_t id = 0;
  std::uint16_t slice = 0;
};

struct Timer {
  Time due{};
  SliceKey key;
  std::uint16_t packet = 0;
};

// ---- what the receive side keeps ----

struct InMessage {
  std::uint32_t slice_count = 1;
  std::uint32_t received = 0;
  std::size_t size = 0;
  std::size_t charged = 0;  // bytes counted against the channel's cap
  bool complete = false;
  std::vector<std::uint8_t> bytes;
  std::vector<bool> have;
};

struct ReliableIn {
  std::uint64_t low = 0;  // ordered: next to deliver; unordered: lowest not yet delivered
  std::map<std::uint64_t, InMessage> pending;
  std::vector<bool> delivered;  // unordered: ids in [low, low + window) already delivered
  std::size_t buffered = 0;
  std::deque<std::vector<std::uint8_t>> ready;
};

struct Reassembly {
  std::uint64_t id = 0;
  Time started{};
  std::uint32_t count = 0;
  std::uint32_t received = 0;
  std::uint64_t have = 0;
  std::size_t size = 0;
  std::vector<std::uint8_t> bytes;
};

// One parsed record of a received packet, pointing into the packet.
struct Record {
  std::uint8_t channel = 0;
  bool sliced = false;
  std::uint16_t id = 0;
  std::uint16_t index = 0;
  std::uint16_t count = 1;
  std::span<const std::uint8_t> data;
};

// A received packet that passed the checks: the acknowledgements in its header, and whether its
// records were seen before.
struct Arrival {
  bool duplicate = false;
  bool has_acks = false;
  std::uint16_t ack = 0;
  std::uint64_t ack_bits = 0;
  std::uint16_t ack_delay = 0;
};

// ---- the two halves ----

// What the send side keeps: its packets, the reliable messages until acknowledged, the round-trip
// estimate, the congestion window, this update's unreliable messages and the packet being built.
struct SendState {
  SendState();

  std::uint16_t next_seq = 0;
  std::vector<SentPacket> sent = std::vector<SentPacket>(kRingSize);
  bool have_acked = false;
  std::uint16_t newest_acked = 0;
  std::uint16_t loss_scan = 0;  // oldest sequence whose fate is not settled yet
  bool have_rtt = false;
  std::uint16_t newest_rtt_seq = 0;
  double srtt = 0.0;
  double rttvar = 0.0;
  double loss_factor;  // SendState() starts it; the loss rules live in endpoint_send.cpp
  double peer_ack_delay = 0.0;  // a decaying maximum, seconds
  std::size_t sent_this_update = 0;

  std::array<ReliableOut, kChannelCount> out;
  std::deque<MsgKey> new_small;     // small reliable messages never sent, in send order
  std::deque<MsgKey> large_active;  // large reliable messages with slices never sent, in send order
  std::deque<Timer> timers;         // in the order slices were sent, so due times only grow
  std::deque<SliceKey> due;         // slices to send again
  std::size_t cwnd;    // SendState() starts it; the window rules live in endpoint_send.cpp
  std::size_t in_flight = 0;
  Time cwnd_cut_at = Time::min();
  // This write's allowance of slice bytes in flight: the window plus what the two sides' update
  // schedules hold back (endpoint_send.cpp).
  std::size_t window_allowance = 0;
  bool have_written = false;
  Time last_write{};
  double write_interval = 0.0;  // smoothed time between writes, seconds

  std::vector<std::vector<std::uint8_t>> unreliable;  // this update's messages (buffers reused)
  std::size_t unreliable_count = 0;
  std::size_t unreliable_bytes = 0;
  std::uint16_t next_fragment_id = 0;

  // The packet being built.
  std::array<std::uint8_t, kMaxPayloadBytes> buf{};
  std::size_t buf_size = 0;
  bool open = false;
  std::uint16_t open_seq = 0;
  std::size_t header_bytes = kHeaderBytes;
  std::array<std::uint8_t, kHeaderAckBytes> header{};
  std::size_t overhead = 0;
  PayloadSink* sink = nullptr;
  std::size_t packets_this_write = 0;
};

// What the receive side keeps: the log of received packets (which the send side writes into every
// header as acknowledgements), the reliable messages not yet delivered, the unreliable reassemblies
// and the delivered messages not yet taken.
struct ReceiveState {
  explicit ReceiveState(const ConnectionConfig& config);

  bool ack_due_now() const { return ack_owed && packets_since_ack >= kAckEveryPackets; }

  std::uint32_t max_slices = 0;

  std::array<std::uint16_t, kRingSize> recv_seq{};
  std::array<bool, kRingSize> recv_used{};
  bool have_received = false;
  std::uint16_t newest_recv = 0;
  Time newest_recv_time{};
  bool ack_owed = false;
  std::size_t packets_since_ack = 0;

  std::array<ReliableIn, kChannelCount> in;
  bool have_fragment = false;
  std::uint64_t newest_fragment = 0;
  std::vector<Reassembly> reassembly;
  std::deque<std::vector<std::uint8_t>> unreliable_ready;
  // Delivered messages not yet taken by the application, each with kUnreadMessageOverhead, against
  // `unread_cap` (the three channels' caps together, so no message a peer may send within its own
  // caps is refused by an application that reads every update).
  std::size_t unread = 0;
  std::size_t unread_cap = 0;
  std::vector<Record> records;  // scratch for parsing
};

// One endpoint's message layer: the two halves of its state, what both use, and its functions,
// declared here side by side and defined in the side's own file. Every function works on the one
// object, so the hot paths pay nothing for the split.
struct EndpointState : SendState, ReceiveState {
  explicit EndpointState(const ConnectionConfig& c) : ReceiveState(c), config(c) {}
  EndpointState(const EndpointState&) = delete;
  EndpointState& operator=(const EndpointState&) = delete;

  // The first error; after it the endpoint takes and writes nothing more.
  void fail(std::string reason);
  void fail_cap(int channel);
  // Hands a delivered message to the application's queue and charges it as unread.
  void deliver(std::deque<std::vector<std::uint8_t>>& ready, std::vector<std::uint8_t> bytes);

  ConnectionConfig config;
  std::optional<std::string> error;
  EndpointCounters counters;
  Time now{};  // of the call being handled

  // ---- the send side (endpoint_send.cpp) ----

  // Queues a message on a channel of an endpoint that has not failed; as `Endpoint::send`.
  bool queue(Channel channel, std::span<const std::uint8_t> message);
  // As `Endpoint::write_ack` and `Endpoint::write_packets`, for an endpoint that has not failed.
  void write_ack(Time t, PayloadSink& s, std::size_t datagram_overhead);
  void write_packets(Time t, PayloadSink& s, std::size_t datagram_overhead);
  // Takes the acknowledgements of a received packet's header.
  void on_acks(Time t, std::uint16_t ack, std::uint64_t bits, std::uint16_t delay);

  // ---- the receive side (endpoint_receive.cpp) ----

  // Checks a received payload plaintext and logs it for acknowledgement; its records wait for
  // `apply_records`. Nothing when it was malformed or stale (dropped, counted).
  std::optional<Arrival> admit(Time t, std::span<const std::uint8_t> packet);
  // Delivers the records of the packet just admitted.
  void apply_records();

 private:
  // The helpers are defined inline in the one file that calls them, so that the compiler weighs
  // them for inlining into the packing, acknowledgement and delivery loops as it would functions
  // written in the class body.

  // Send side.
  inline OutMessage* find(std::uint8_t channel, std::uint64_t id);
  inline bool in_window(std::uint8_t channel, std::uint64_t id) const;
  inline std::size_t budget_left() const;

  inline void prepare_header();
  inline void open_packet();
  inline void close_packet();
  inline bool reserve(std::size_t bytes);
  inline std::size_t worst_case(std::size_t record_bytes, std::size_t records) const;
  inline void put_reliable(const OutMessage& m, std::uint8_t channel, std::uint32_t index);
  inline std::size_t reliable_record_bytes(const OutMessage& m, std::uint32_t index) const;
  inline bool send_slice(std::uint8_t channel, OutMessage& m, std::uint32_t index);
  inline bool window_allows(const OutMessage& m, std::uint32_t index) const;
  inline bool may_start(std::uint8_t channel, const OutMessage& m) const;
  inline void start(std::uint8_t channel, OutMessage& m);
  inline void set_window_allowance(Time t);
  inline void leave_flight(OutMessage& m, OutSlice& sl, std::uint32_t index);
  inline void mark_due(const SliceKey& key, OutSlice& sl);
  inline void expire_timers();
  inline void send_due();
  inline void send_new_small();
  inline void send_unreliable();
  inline void send_large();
  inline void begin_write(Time t, PayloadSink& s, std::size_t datagram_overhead);

  inline void release(std::uint8_t channel, OutMessage& m);
  inline void on_slice_acked(const SliceRef& ref);
  inline void drop_acked_messages();
  inline void on_packet_acked(std::uint16_t s);
  inline void sample_rtt(std::uint16_t ack, std::uint16_t delay);
  inline void detect_losses();

  // Receive side.
  inline bool parse_records(ByteReader& r);
  inline void deliver_ordered(ReliableIn& in);
  inline void advance_unordered(ReliableIn& in);
  inline void complete_message(int channel, std::uint64_t id, std::vector<std::uint8_t> bytes);
  inline void apply_reliable(const Record& rec);
  inline void expire_reassembly();
  inline void apply_unreliable(const Record& rec);
};

}  // namespace endpoint_detail

struct Endpoint::State : endpoint_detail::EndpointState {
  using EndpointState::EndpointState;
};

}  // namespace hv::net::transport

#include "hv_net/transport/endpoint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <fmt/format.h>
#include <map>

#include "hv_net/transport/bytes.hpp"

namespace hv::net::transport {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kSlice = Endpoint::kSliceBytes;
// Sent and received packets are remembered over this many sequence numbers.
constexpr std::size_t kRingSize = 1024;
// At most this many reliable message ids of one channel are in flight beyond the oldest
// unacknowledged one, so the receiver's state per channel stays bounded and 16-bit ids on the wire
// are never ambiguous.
constexpr std::uint64_t kMessageWindow = 16384;
constexpr std::size_t kMaxFragments = Endpoint::kMaxUnreliableBytes / kSlice;
// An unfinished unreliable message is given up after a second, or once 32 newer ones arrived.
constexpr std::uint64_t kReassemblyIds = 32;
constexpr Time kReassemblyKeep = 1s;
// A packet is taken as lost once three packets sent after it were acknowledged and it has been out
// longer than the round trip allows for; its slices go again without waiting for the resend time.
// "Allows for" starts at 1.25 round trips plus the variation and the peer's acknowledgement delay;
// each packet found to have been taken for lost wrongly (reordering) doubles the factor, up to the
// point where only the resend time is left, and it eases back as round trips settle.
constexpr std::uint16_t kLossPacketThreshold = 3;
constexpr double kLossFactorStart = 1.25;
constexpr double kLossFactorMax = 16.0;
// The 64 ack bits cover 64 packets: acknowledge at least every 32 received ones.
constexpr std::size_t kAckEveryPackets = 32;
constexpr std::size_t kCwndStart = 64 * 1024;
constexpr std::size_t kCwndFloor = 16 * 1024;

constexpr std::uint8_t kFlagAcks = 1;
constexpr std::size_t kHeaderBytes = 1 + 2;                  // flags, sequence
constexpr std::size_t kHeaderAckBytes = kHeaderBytes + 2 + 8 + 2;  // + ack, ack bits, ack delay
constexpr std::uint8_t kKindSliced = 4;
constexpr std::size_t kWholeUnreliableOverhead = 1 + 2;
constexpr std::size_t kWholeReliableOverhead = 1 + 2 + 2;
constexpr std::size_t kSlicedOverhead = 1 + 2 + 2 + 2 + 2;
// Ack delay in units of 10 microseconds; the largest value means "too long to measure".
constexpr std::uint16_t kAckDelayUnknown = 0xffff;

bool seq_greater(std::uint16_t a, std::uint16_t b) {
  return ((a > b) && (a - b <= 32768)) || ((a < b) && (b - a > 32768));
}

int channel_index(Channel c) { return static_cast<int>(c); }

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
  std::vector<std::uint8_t> bytes;
  std::uint32_t slice_count = 1;
  std::uint32_t acked = 0;
  std::uint32_t next_new = 0;  // large messages: the next slice never sent
  std::vector<OutSlice> slices;
  bool large() const { return slice_count > 1; }
  std::size_t slice_len(std::uint32_t i) const {
    if (!large()) return bytes.size();
    return i + 1 < slice_count ? kSlice : bytes.size() - kSlice * (slice_count - 1);
  }
};

struct ReliableOut {
  std::deque<OutMessage> messages;  // oldest unacknowledged first; ids are consecutive
  std::uint64_t next_id = 0;
  std::size_t bytes = 0;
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

}  // namespace

struct Endpoint::State {
  ConnectionConfig config;
  std::uint32_t max_slices = 0;
  std::optional<std::string> error;
  EndpointCounters counters;

  // Sending side.
  std::uint16_t next_seq = 0;
  std::vector<SentPacket> sent = std::vector<SentPacket>(kRingSize);
  bool have_acked = false;
  std::uint16_t newest_acked = 0;
  std::uint16_t loss_scan = 0;  // oldest sequence whose fate is not settled yet
  bool have_rtt = false;
  std::uint16_t newest_rtt_seq = 0;
  double srtt = 0.0;
  double rttvar = 0.0;
  double loss_factor = kLossFactorStart;
  double peer_ack_delay = 0.0;  // a decaying maximum, seconds
  std::size_t sent_this_update = 0;

  std::array<ReliableOut, kChannelCount> out;
  std::deque<MsgKey> new_small;     // small reliable messages never sent, in send order
  std::deque<MsgKey> large_active;  // large reliable messages with slices never sent, in send order
  std::deque<Timer> timers;         // in the order slices were sent, so due times only grow
  std::deque<SliceKey> due;         // slices to send again
  std::size_t cwnd = kCwndStart;
  std::size_t in_flight = 0;
  Time cwnd_cut_at = Time::min();

  std::vector<std::vector<std::uint8_t>> unreliable;  // this update's messages (buffers reused)
  std::size_t unreliable_count = 0;
  std::size_t unreliable_bytes = 0;
  std::uint16_t next_fragment_id = 0;

  // Receiving side.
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
  std::vector<Record> records;  // scratch for parsing

  // The packet being built.
  std::array<std::uint8_t, kMaxPayloadBytes> buf{};
  std::size_t buf_size = 0;
  bool open = false;
  std::uint16_t open_seq = 0;
  std::size_t header_bytes = kHeaderBytes;
  std::array<std::uint8_t, kHeaderAckBytes> header{};
  std::size_t overhead = 0;
  PayloadSink* sink = nullptr;
  Time now{};
  std::size_t packets_this_write = 0;

  explicit State(const ConnectionConfig& c) : config(c) {
    max_slices = static_cast<std::uint32_t>((config.channel_memory_cap + kSlice - 1) / kSlice);
    in[1].delivered.assign(kMessageWindow, false);
  }

  void fail(std::string reason) {
    if (!error) error = std::move(reason);
  }
  void fail_cap(int channel) { fail(fmt::format("reliable channel {} exceeded its memory cap", channel)); }

  OutMessage* find(std::uint8_t channel, std::uint64_t id) {
    auto& q = out[channel].messages;
    if (q.empty() || id < q.front().id || id - q.front().id >= q.size()) return nullptr;
    return &q[id - q.front().id];
  }

  bool in_window(std::uint8_t channel, std::uint64_t id) const {
    const auto& q = out[channel].messages;
    return q.empty() || id < q.front().id + kMessageWindow;
  }

  std::size_t budget_left() const {
    const std::size_t used = sent_this_update + (open ? buf_size + overhead : 0);
    return config.bytes_per_update > used ? config.bytes_per_update - used : 0;
  }

  // ---- building packets ----

  void prepare_header() {
    ByteWriter w(header);
    if (!have_received) {
      header_bytes = kHeaderBytes;
      return;
    }
    header_bytes = kHeaderAckBytes;
    std::uint64_t bits = 0;
    for (std::uint16_t i = 0; i < 64; ++i) {
      const std::uint16_t s = static_cast<std::uint16_t>(newest_recv - 1 - i);
      const std::size_t slot = s % kRingSize;
      if (recv_used[slot] && recv_seq[slot] == s) bits |= std::uint64_t{1} << i;
    }
    const auto delay_units = (now - newest_recv_time).count() / 10'000;
    const std::uint16_t delay = delay_units < 0 ? 0
                                : delay_units >= kAckDelayUnknown ? kAckDelayUnknown
                                                                  : static_cast<std::uint16_t>(delay_units);
    // Sequence written when the packet is closed; the ack fields go after it.
    w.u8(kFlagAcks);
    w.u16(0);
    w.u16(newest_recv);
    w.u64(bits);
    w.u16(delay);
  }

  void open_packet() {
    open = true;
    open_seq = next_seq++;
    auto& e = sent[open_seq % kRingSize];
    e.used = false;
    e.refs.clear();
    // The slot being reused loses its packet's fate: settle the loss scan past it.
    if (static_cast<std::uint16_t>(open_seq - loss_scan) >= kRingSize)
      loss_scan = static_cast<std::uint16_t>(open_seq - kRingSize + 1);
    buf_size = header_bytes;
  }

  void close_packet() {
    if (!open) return;
    std::copy_n(header.begin(), header_bytes, buf.begin());
    buf[0] = have_received ? kFlagAcks : 0;
    buf[1] = static_cast<std::uint8_t>(open_seq);
    buf[2] = static_cast<std::uint8_t>(open_seq >> 8);
    auto& e = sent[open_seq % kRingSize];
    e.used = true;
    e.acked = false;
    e.lost = false;
    e.seq = open_seq;
    e.sent = now;
    sink->payload(std::span<const std::uint8_t>(buf.data(), buf_size));
    sent_this_update += buf_size + overhead;
    ++counters.packets_sent;
    ++packets_this_write;
    ack_owed = false;
    packets_since_ack = 0;
    open = false;
    buf_size = 0;
  }

  // Makes room for a record of `bytes`: in the open packet, or in a new one. False when the update's
  // budget has no room for it.
  bool reserve(std::size_t bytes) {
    if (open && buf_size + bytes <= kMaxPayloadBytes && budget_left() >= bytes) return true;
    // budget_left() already holds back the open packet's own cost.
    if (header_bytes + bytes > kMaxPayloadBytes || budget_left() < header_bytes + bytes + overhead) return false;
    close_packet();
    open_packet();
    return true;
  }

  // Bytes of the update a set of records could need at worst, each in its own packet.
  std::size_t worst_case(std::size_t record_bytes, std::size_t records) const {
    return record_bytes + records * (header_bytes + overhead);
  }

  void put_reliable(const OutMessage& m, std::uint8_t channel, std::uint32_t index) {
    const std::size_t len = m.slice_len(index);
    ByteWriter w(std::span<std::uint8_t>(buf).subspan(buf_size));
    const auto wire_id = static_cast<std::uint16_t>(m.id);
    if (m.large()) {
      w.u8(static_cast<std::uint8_t>(channel | kKindSliced));
      w.u16(wire_id);
      w.u16(static_cast<std::uint16_t>(index));
      w.u16(static_cast<std::uint16_t>(m.slice_count));
      w.u16(static_cast<std::uint16_t>(len));
      w.bytes(std::span<const std::uint8_t>(m.bytes).subspan(index * kSlice, len));
    } else {
      w.u8(channel);
      w.u16(wire_id);
      w.u16(static_cast<std::uint16_t>(len));
      w.bytes(m.bytes);
    }
    buf_size += w.size();
    sent[open_seq % kRingSize].refs.push_back(SliceRef{channel, m.id, static_cast<std::uint16_t>(index)});
  }

  std::size_t reliable_record_bytes(const OutMessage& m, std::uint32_t index) const {
    return (m.large() ? kSlicedOverhead : kWholeReliableOverhead) + m.slice_len(index);
  }

  // Sends one slice (new or again). False when the update has no room.
  bool send_slice(std::uint8_t channel, OutMessage& m, std::uint32_t index) {
    if (!reserve(reliable_record_bytes(m, index))) return false;
    put_reliable(m, channel, index);
    auto& sl = m.slices[index];
    if (sl.sent) ++counters.slices_resent;
    sl.sent = true;
    sl.due = false;
    sl.last_sent = now;
    sl.last_packet = open_seq;
    if (m.large() && !sl.in_flight) {
      sl.in_flight = true;
      in_flight += m.slice_len(index);
    }
    timers.push_back(Timer{now + config.resend_after, SliceKey{channel, m.id, static_cast<std::uint16_t>(index)}, open_seq});
    return true;
  }

  bool window_allows(const OutMessage& m, std::uint32_t index) const {
    return in_flight == 0 || in_flight + m.slice_len(index) <= cwnd;
  }

  void leave_flight(OutMessage& m, OutSlice& sl, std::uint32_t index) {
    if (sl.in_flight) {
      sl.in_flight = false;
      in_flight -= m.slice_len(index);
    }
  }

  void mark_due(const SliceKey& key, OutSlice& sl) {
    if (sl.due) return;
    sl.due = true;
    due.push_back(key);
  }

  void expire_timers() {
    while (!timers.empty() && timers.front().due <= now) {
      const Timer t = timers.front();
      timers.pop_front();
      OutMessage* m = find(t.key.channel, t.key.id);
      if (!m) continue;
      auto& sl = m->slices[t.key.slice];
      if (sl.acked || sl.due || !sl.sent || sl.last_packet != t.packet) continue;
      ++counters.resend_timeouts;
      leave_flight(*m, sl, t.key.slice);
      mark_due(t.key, sl);
      // One cut per episode: a slice sent before the last cut tells nothing new about the link.
      if (m->large() && sl.last_sent > cwnd_cut_at) {
        cwnd = std::max(kCwndFloor, cwnd / 2);
        cwnd_cut_at = now;
      }
    }
  }

  void send_due() {
    std::size_t n = due.size();
    std::deque<SliceKey> keep;
    while (n-- > 0) {
      const SliceKey key = due.front();
      due.pop_front();
      OutMessage* m = find(key.channel, key.id);
      if (!m) continue;
      auto& sl = m->slices[key.slice];
      if (sl.acked) {
        sl.due = false;
        continue;
      }
      if (m->large() && !window_allows(*m, key.slice)) {
        keep.push_back(key);
        continue;
      }
      if (!send_slice(key.channel, *m, key.slice)) {
        keep.push_back(key);
        break;
      }
    }
    // Whatever waits keeps its place ahead of later losses.
    for (auto it = keep.rbegin(); it != keep.rend(); ++it) due.push_front(*it);
  }

  void send_new_small() {
    while (!new_small.empty()) {
      const MsgKey k = new_small.front();
      OutMessage* m = find(k.channel, k.id);
      if (!m) {
        new_small.pop_front();
        continue;
      }
      if (!in_window(k.channel, k.id)) return;
      if (!send_slice(k.channel, *m, 0)) return;
      new_small.pop_front();
    }
  }

  void send_unreliable() {
    for (std::size_t i = 0; i < unreliable_count; ++i) {
      const auto& msg = unreliable[i];
      if (msg.size() <= kSlice) {
        if (!reserve(kWholeUnreliableOverhead + msg.size())) {
          ++counters.unreliable_dropped;
          continue;
        }
        ByteWriter w(std::span<std::uint8_t>(buf).subspan(buf_size));
        w.u8(0);
        w.u16(static_cast<std::uint16_t>(msg.size()));
        w.bytes(msg);
        buf_size += w.size();
        continue;
      }
      // Whole or nothing: a fragment alone is of no use to the receiver.
      const std::size_t count = (msg.size() + kSlice - 1) / kSlice;
      if (budget_left() < worst_case(msg.size() + count * kSlicedOverhead, count)) {
        ++counters.unreliable_dropped;
        continue;
      }
      const std::uint16_t id = next_fragment_id++;
      for (std::size_t f = 0; f < count; ++f) {
        const std::size_t len = f + 1 < count ? kSlice : msg.size() - kSlice * (count - 1);
        reserve(kSlicedOverhead + len);
        ByteWriter w(std::span<std::uint8_t>(buf).subspan(buf_size));
        w.u8(kKindSliced);
        w.u16(id);
        w.u16(static_cast<std::uint16_t>(f));
        w.u16(static_cast<std::uint16_t>(count));
        w.u16(static_cast<std::uint16_t>(len));
        w.bytes(std::span<const std::uint8_t>(msg).subspan(f * kSlice, len));
        buf_size += w.size();
      }
    }
    unreliable_count = 0;
    unreliable_bytes = 0;
  }

  void send_large() {
    while (!large_active.empty()) {
      const MsgKey k = large_active.front();
      OutMessage* m = find(k.channel, k.id);
      if (!m) {
        large_active.pop_front();
        continue;
      }
      if (!in_window(k.channel, k.id)) return;
      while (m->next_new < m->slice_count) {
        if (!window_allows(*m, m->next_new)) return;
        if (!send_slice(k.channel, *m, m->next_new)) return;
        ++m->next_new;
      }
      large_active.pop_front();
    }
  }

  void begin_write(Time t, PayloadSink& s, std::size_t datagram_overhead) {
    // The reordering allowance eases back by half in about six seconds of updates.
    loss_factor = std::max(kLossFactorStart, loss_factor * 0.998);
    now = t;
    sink = &s;
    overhead = datagram_overhead;
    packets_this_write = 0;
    prepare_header();
  }

  // ---- acknowledgements ----

  void on_slice_acked(const SliceRef& ref) {
    OutMessage* m = find(ref.channel, ref.id);
    if (!m || ref.slice >= m->slice_count) return;
    auto& sl = m->slices[ref.slice];
    if (sl.acked) return;
    sl.acked = true;
    ++m->acked;
    if (m->large()) {
      const bool was_in_flight = sl.in_flight;
      leave_flight(*m, sl, ref.slice);
      // One slice more per round trip: each acknowledged slice adds its share of a slice.
      if (was_in_flight) cwnd = std::min(config.channel_memory_cap, cwnd + kSlice * kSlice / cwnd);
    }
  }

  void drop_acked_messages() {
    for (std::uint8_t ch = 1; ch < kChannelCount; ++ch) {
      auto& o = out[ch];
      while (!o.messages.empty() && o.messages.front().acked == o.messages.front().slice_count &&
             o.messages.front().slice_count > 0) {
        o.bytes -= o.messages.front().bytes.size();
        o.messages.pop_front();
      }
    }
  }

  void on_packet_acked(std::uint16_t s) {
    auto& e = sent[s % kRingSize];
    if (!e.used || e.seq != s || e.acked) return;
    e.acked = true;
    if (e.lost) loss_factor = std::min(kLossFactorMax, loss_factor * 2);
    ++counters.packets_acked;
    for (const auto& ref : e.refs) on_slice_acked(ref);
  }

  void sample_rtt(std::uint16_t ack, std::uint16_t delay) {
    if (delay == kAckDelayUnknown) return;
    if (have_rtt && !seq_greater(ack, newest_rtt_seq)) return;
    peer_ack_delay = std::max(delay * 1e-5, peer_ack_delay * 0.99);
    const auto& e = sent[ack % kRingSize];
    if (!e.used || e.seq != ack) return;
    const double sample = std::max(0.0, std::chrono::duration<double>(now - e.sent).count() - delay * 1e-5);
    if (!have_rtt) {
      srtt = sample;
      rttvar = sample / 2;
    } else {
      rttvar = 0.75 * rttvar + 0.25 * std::abs(srtt - sample);
      srtt = 0.875 * srtt + 0.125 * sample;
    }
    have_rtt = true;
    newest_rtt_seq = ack;
  }

  void detect_losses() {
    if (!have_acked || !have_rtt) return;
    const Time wait = std::min<Time>(
        config.resend_after,
        std::chrono::duration_cast<Time>(
            std::chrono::duration<double>(srtt * loss_factor + 4 * rttvar + peer_ack_delay + 0.001)));
    const auto limit = static_cast<std::uint16_t>(newest_acked - kLossPacketThreshold);
    while (loss_scan != next_seq && !seq_greater(loss_scan, limit)) {
      auto& e = sent[loss_scan % kRingSize];
      if (e.used && e.seq == loss_scan && !e.acked && !e.lost) {
        if (now - e.sent < wait) return;
        e.lost = true;
        ++counters.packets_lost;
        for (const auto& ref : e.refs) {
          OutMessage* m = find(ref.channel, ref.id);
          if (!m || ref.slice >= m->slice_count) continue;
          auto& sl = m->slices[ref.slice];
          if (sl.acked || sl.last_packet != e.seq) continue;
          leave_flight(*m, sl, ref.slice);
          mark_due(SliceKey{ref.channel, ref.id, ref.slice}, sl);
        }
      }
      ++loss_scan;
    }
  }

  // ---- receiving ----

  bool parse_records(ByteReader& r) {
    records.clear();
    while (r.remaining() > 0) {
      Record rec;
      const std::uint8_t kind = r.u8();
      rec.channel = kind & 3;
      rec.sliced = (kind & kKindSliced) != 0;
      if ((kind & ~std::uint8_t{7}) != 0 || rec.channel >= kChannelCount) return false;
      const bool reliable = rec.channel != 0;
      if (reliable || rec.sliced) rec.id = r.u16();
      if (rec.sliced) {
        rec.index = r.u16();
        rec.count = r.u16();
      }
      const std::uint16_t len = r.u16();
      rec.data = r.bytes(len);
      if (!r.ok() || len > kSlice) return false;
      if (rec.sliced) {
        const std::uint32_t max = reliable ? max_slices : kMaxFragments;
        if (rec.count < 2 || rec.count > max || rec.index >= rec.count) return false;
        // Every slice but the last is full; the last is not empty.
        if (rec.index + 1 < rec.count ? len != kSlice : len == 0) return false;
      }
      records.push_back(rec);
    }
    return true;
  }

  void deliver_ordered(ReliableIn& in) {
    for (auto it = in.pending.begin(); it != in.pending.end() && it->first == in.low && it->second.complete;
         it = in.pending.begin()) {
      in.buffered -= it->second.charged;
      in.ready.push_back(std::move(it->second.bytes));
      in.pending.erase(it);
      ++in.low;
    }
  }

  void advance_unordered(ReliableIn& in) {
    while (in.delivered[in.low % kMessageWindow]) {
      in.delivered[in.low % kMessageWindow] = false;
      ++in.low;
    }
  }

  void complete_message(int channel, std::uint64_t id, std::vector<std::uint8_t> bytes) {
    auto& in = this->in[channel];
    if (channel == 1) {
      in.ready.push_back(std::move(bytes));
      in.delivered[id % kMessageWindow] = true;
      advance_unordered(in);
    } else {
      auto& m = in.pending[id];
      m.complete = true;
      m.charged = bytes.size();
      m.size = bytes.size();
      m.bytes = std::move(bytes);
      in.buffered += m.charged;
      deliver_ordered(in);
    }
  }

  void apply_reliable(const Record& rec) {
    auto& in = this->in[rec.channel];
    const auto diff = static_cast<std::int16_t>(static_cast<std::uint16_t>(rec.id - static_cast<std::uint16_t>(in.low)));
    if (diff < 0) return;  // already delivered
    const std::uint64_t id = in.low + static_cast<std::uint64_t>(diff);
    if (id >= in.low + kMessageWindow) {
      ++counters.refused_records;
      return;
    }
    if (rec.channel == 1 && in.delivered[id % kMessageWindow]) return;
    auto it = in.pending.find(id);
    if (!rec.sliced) {
      if (it != in.pending.end()) return;  // a duplicate waiting for its turn
      if (in.buffered + rec.data.size() > config.channel_memory_cap) return fail_cap(rec.channel);
      complete_message(rec.channel, id, std::vector<std::uint8_t>(rec.data.begin(), rec.data.end()));
      if (in.buffered > config.channel_memory_cap) fail_cap(rec.channel);
      return;
    }
    if (it == in.pending.end()) {
      // Reassembly space is charged in full at the first slice: a peer cannot make us hold more than
      // the cap by announcing large messages.
      const std::size_t charge = std::size_t{rec.count} * kSlice;
      if (in.buffered + charge > config.channel_memory_cap) return fail_cap(rec.channel);
      InMessage m;
      m.slice_count = rec.count;
      m.charged = charge;
      m.bytes.resize(charge);
      m.have.assign(rec.count, false);
      in.buffered += charge;
      it = in.pending.emplace(id, std::move(m)).first;
    }
    InMessage& m = it->second;
    if (m.complete || m.slice_count != rec.count) {
      if (!m.complete) ++counters.refused_records;
      return;
    }
    if (m.have[rec.index]) return;
    m.have[rec.index] = true;
    ++m.received;
    std::copy(rec.data.begin(), rec.data.end(), m.bytes.begin() + std::size_t{rec.index} * kSlice);
    if (rec.index + 1u == rec.count) m.size = std::size_t{rec.index} * kSlice + rec.data.size();
    if (m.received < m.slice_count) return;
    m.bytes.resize(m.size);
    std::vector<std::uint8_t> bytes = std::move(m.bytes);
    in.buffered -= m.charged;
    in.pending.erase(it);
    complete_message(rec.channel, id, std::move(bytes));
  }

  void expire_reassembly() {
    std::erase_if(reassembly, [&](const Reassembly& r) {
      const bool old = now - r.started > kReassemblyKeep || newest_fragment - r.id >= kReassemblyIds;
      if (old) ++counters.fragments_expired;
      return old;
    });
  }

  void apply_unreliable(const Record& rec) {
    if (!rec.sliced) {
      unreliable_ready.emplace_back(rec.data.begin(), rec.data.end());
      return;
    }
    std::uint64_t id = rec.id;
    if (have_fragment) {
      const auto diff = static_cast<std::int16_t>(static_cast<std::uint16_t>(rec.id - static_cast<std::uint16_t>(newest_fragment)));
      if (diff < 0 && static_cast<std::uint64_t>(-diff) > newest_fragment) return;
      id = newest_fragment + static_cast<std::uint64_t>(static_cast<std::int64_t>(diff));
      if (diff < 0 && newest_fragment - id >= kReassemblyIds) return;
    }
    if (!have_fragment || id > newest_fragment) newest_fragment = id;
    have_fragment = true;
    expire_reassembly();
    auto it = std::find_if(reassembly.begin(), reassembly.end(), [&](const Reassembly& r) { return r.id == id; });
    if (it == reassembly.end()) {
      Reassembly r;
      r.id = id;
      r.started = now;
      r.count = rec.count;
      r.bytes.resize(std::size_t{rec.count} * kSlice);
      reassembly.push_back(std::move(r));
      it = std::prev(reassembly.end());
    }
    if (it->count != rec.count || (it->have >> rec.index) & 1u) return;
    it->have |= std::uint64_t{1} << rec.index;
    ++it->received;
    std::copy(rec.data.begin(), rec.data.end(), it->bytes.begin() + std::size_t{rec.index} * kSlice);
    if (rec.index + 1u == rec.count) it->size = std::size_t{rec.index} * kSlice + rec.data.size();
    if (it->received == it->count) {
      it->bytes.resize(it->size);
      unreliable_ready.push_back(std::move(it->bytes));
      reassembly.erase(it);
    }
  }
};

Endpoint::Endpoint(const ConnectionConfig& config) : s_(std::make_unique<State>(config)) {}
Endpoint::~Endpoint() = default;
Endpoint::Endpoint(Endpoint&&) noexcept = default;
Endpoint& Endpoint::operator=(Endpoint&&) noexcept = default;

bool Endpoint::send(Channel channel, std::span<const std::uint8_t> message) {
  auto& s = *s_;
  if (s.error) return false;
  const int ch = channel_index(channel);
  if (ch == 0) {
    if (message.size() > kMaxUnreliableBytes || s.unreliable_bytes + message.size() > s.config.channel_memory_cap) {
      ++s.counters.unreliable_dropped;
      return false;
    }
    if (s.unreliable_count == s.unreliable.size()) s.unreliable.emplace_back();
    s.unreliable[s.unreliable_count++].assign(message.begin(), message.end());
    s.unreliable_bytes += message.size();
    return true;
  }
  auto& o = s.out[ch];
  if (o.bytes + message.size() > s.config.channel_memory_cap) {
    s.fail_cap(ch);
    return false;
  }
  OutMessage m;
  m.id = o.next_id++;
  m.bytes.assign(message.begin(), message.end());
  m.slice_count = message.size() <= kSliceBytes
                      ? 1
                      : static_cast<std::uint32_t>((message.size() + kSliceBytes - 1) / kSliceBytes);
  m.slices.resize(m.slice_count);
  o.bytes += message.size();
  const MsgKey key{static_cast<std::uint8_t>(ch), m.id};
  if (m.large())
    s.large_active.push_back(key);
  else
    s.new_small.push_back(key);
  o.messages.push_back(std::move(m));
  return true;
}

std::optional<std::vector<std::uint8_t>> Endpoint::receive(Channel channel) {
  auto& q = channel == Channel::unreliable ? s_->unreliable_ready : s_->in[channel_index(channel)].ready;
  if (q.empty()) return std::nullopt;
  auto m = std::move(q.front());
  q.pop_front();
  return m;
}

void Endpoint::begin_update() { s_->sent_this_update = 0; }

bool Endpoint::read_packet(Time now, std::span<const std::uint8_t> packet) {
  auto& s = *s_;
  s.now = now;
  ByteReader r(packet);
  const std::uint8_t flags = r.u8();
  const std::uint16_t seq = r.u16();
  std::uint16_t ack = 0, delay = 0;
  std::uint64_t bits = 0;
  if (flags & kFlagAcks) {
    ack = r.u16();
    bits = r.u64();
    delay = r.u16();
  }
  if (!r.ok() || (flags & ~kFlagAcks) != 0 || !s.parse_records(r)) {
    ++s.counters.malformed_packets;
    return false;
  }
  if (s.have_received && seq_greater(s.newest_recv, seq) &&
      static_cast<std::uint16_t>(s.newest_recv - seq) >= kRingSize) {
    ++s.counters.stale_packets;
    return false;
  }
  const std::size_t slot = seq % kRingSize;
  const bool duplicate = s.recv_used[slot] && s.recv_seq[slot] == seq;
  ++s.counters.packets_received;
  if (duplicate) {
    ++s.counters.duplicate_packets;
  } else {
    s.recv_used[slot] = true;
    s.recv_seq[slot] = seq;
    if (!s.have_received || seq_greater(seq, s.newest_recv)) {
      s.newest_recv = seq;
      s.newest_recv_time = now;
    }
    s.have_received = true;
  }
  if (!s.records.empty()) {
    s.ack_owed = true;
    ++s.packets_since_ack;
  }

  if (flags & kFlagAcks) {
    s.sample_rtt(ack, delay);
    s.on_packet_acked(ack);
    for (std::uint16_t i = 0; i < 64; ++i)
      if ((bits >> i) & 1u) s.on_packet_acked(static_cast<std::uint16_t>(ack - 1 - i));
    const auto& acked = s.sent[ack % kRingSize];
    if (acked.used && acked.seq == ack && (!s.have_acked || seq_greater(ack, s.newest_acked))) {
      s.newest_acked = ack;
      s.have_acked = true;
    }
    s.drop_acked_messages();
    s.detect_losses();
  }

  if (!duplicate) {
    for (const auto& rec : s.records) {
      if (s.error) break;
      if (rec.channel == 0)
        s.apply_unreliable(rec);
      else
        s.apply_reliable(rec);
    }
  }
  return true;
}

bool Endpoint::ack_due_now() const { return s_->ack_owed && s_->packets_since_ack >= kAckEveryPackets; }

void Endpoint::write_ack(Time now, PayloadSink& sink, std::size_t datagram_overhead) {
  auto& s = *s_;
  if (s.error || !s.ack_owed) return;
  s.begin_write(now, sink, datagram_overhead);
  if (s.budget_left() < s.header_bytes + datagram_overhead) return;
  s.open_packet();
  s.close_packet();
}

void Endpoint::write_packets(Time now, PayloadSink& sink, std::size_t datagram_overhead) {
  auto& s = *s_;
  if (s.error) return;
  s.begin_write(now, sink, datagram_overhead);
  s.expire_timers();
  s.detect_losses();
  s.send_due();
  s.send_new_small();
  s.send_unreliable();
  s.send_large();
  s.close_packet();
  if (s.packets_this_write == 0 && s.ack_owed && s.budget_left() >= s.header_bytes + datagram_overhead) {
    s.open_packet();
    s.close_packet();
  }
}

double Endpoint::rtt_seconds() const { return s_->srtt; }
const std::optional<std::string>& Endpoint::error() const { return s_->error; }
const EndpointCounters& Endpoint::counters() const { return s_->counters; }
std::size_t Endpoint::bytes_sent_this_update() const { return s_->sent_this_update; }
std::size_t Endpoint::congestion_window() const { return s_->cwnd; }
std::size_t Endpoint::queued_bytes(Channel channel) const { return s_->out[channel_index(channel)].bytes; }

}  // namespace hv::net::transport

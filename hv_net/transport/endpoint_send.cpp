// The send side of an Endpoint: queueing, packing within the update's budget and the congestion
// window, resends, and what the peer's acknowledgements say about the packets sent.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "hv_net/transport/endpoint_state.hpp"

namespace hv::net::transport::endpoint_detail {
namespace {

// A packet is taken as lost once three packets sent after it were acknowledged and it has been out
// longer than the round trip allows for; its slices go again without waiting for the resend time.
// "Allows for" starts at 1.25 round trips plus the variation and the peer's acknowledgement delay;
// each packet found to have been taken for lost wrongly (reordering) doubles the factor, up to the
// point where only the resend time is left, and it eases back as round trips settle.
constexpr std::uint16_t kLossPacketThreshold = 3;
constexpr double kLossFactorStart = 1.25;
constexpr double kLossFactorMax = 16.0;
constexpr std::size_t kCwndStart = 64 * 1024;
constexpr std::size_t kCwndFloor = 16 * 1024;

}  // namespace

SendState::SendState() : loss_factor(kLossFactorStart), cwnd(kCwndStart) {}

bool EndpointState::queue(Channel channel, std::span<const std::uint8_t> message) {
  const int ch = channel_index(channel);
  if (ch == 0) {
    if (message.size() > Endpoint::kMaxUnreliableBytes ||
        unreliable_bytes + message.size() > config.channel_memory_cap) {
      ++counters.unreliable_dropped;
      return false;
    }
    if (unreliable_count == unreliable.size()) unreliable.emplace_back();
    unreliable[unreliable_count++].assign(message.begin(), message.end());
    unreliable_bytes += message.size();
    return true;
  }
  auto& o = out[ch];
  if (o.bytes + message.size() > config.channel_memory_cap) {
    fail_cap(ch);
    return false;
  }
  OutMessage m;
  m.id = o.next_id++;
  m.bytes.assign(message.begin(), message.end());
  m.size = message.size();
  m.slice_count = message.size() <= kSlice ? 1 : static_cast<std::uint32_t>((message.size() + kSlice - 1) / kSlice);
  m.slices.resize(m.slice_count);
  o.bytes += message.size();
  const MsgKey key{static_cast<std::uint8_t>(ch), m.id};
  if (m.large())
    large_active.push_back(key);
  else
    new_small.push_back(key);
  o.messages.push_back(std::move(m));
  return true;
}

inline OutMessage* EndpointState::find(std::uint8_t channel, std::uint64_t id) {
  auto& q = out[channel].messages;
  if (q.empty() || id < q.front().id || id - q.front().id >= q.size()) return nullptr;
  return &q[id - q.front().id];
}

inline bool EndpointState::in_window(std::uint8_t channel, std::uint64_t id) const {
  const auto& q = out[channel].messages;
  return q.empty() || id < q.front().id + kMessageWindow;
}

inline std::size_t EndpointState::budget_left() const {
  const std::size_t used = sent_this_update + (open ? buf_size + overhead : 0);
  return config.bytes_per_update > used ? config.bytes_per_update - used : 0;
}

// ---- building packets ----

inline void EndpointState::prepare_header() {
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

inline void EndpointState::open_packet() {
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

inline void EndpointState::close_packet() {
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
inline bool EndpointState::reserve(std::size_t bytes) {
  if (open && buf_size + bytes <= kMaxPayloadBytes && budget_left() >= bytes) return true;
  // budget_left() already holds back the open packet's own cost.
  if (header_bytes + bytes > kMaxPayloadBytes || budget_left() < header_bytes + bytes + overhead) return false;
  close_packet();
  open_packet();
  return true;
}

// Bytes of the update a set of records could need at worst, each in its own packet.
inline std::size_t EndpointState::worst_case(std::size_t record_bytes, std::size_t records) const {
  return record_bytes + records * (header_bytes + overhead);
}

inline void EndpointState::put_reliable(const OutMessage& m, std::uint8_t channel, std::uint32_t index) {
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

inline std::size_t EndpointState::reliable_record_bytes(const OutMessage& m, std::uint32_t index) const {
  return (m.large() ? kSlicedOverhead : kWholeReliableOverhead) + m.slice_len(index);
}

// Sends one slice (new or again). False when the update has no room.
inline bool EndpointState::send_slice(std::uint8_t channel, OutMessage& m, std::uint32_t index) {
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
  timers.push_back(
      Timer{now + config.resend_after, SliceKey{channel, m.id, static_cast<std::uint16_t>(index)}, open_seq});
  return true;
}

inline bool EndpointState::window_allows(const OutMessage& m, std::uint32_t index) const {
  return in_flight == 0 || in_flight + m.slice_len(index) <= window_allowance;
}

// The cap counts what is not acknowledged, but the receiver holds more: on the ordered channel every
// message behind one still missing, on both a large message from its first slice until its last, each
// charged in full against the receiver's own cap. A message begins to leave only while what the
// receiver may hold of those already under way leaves room for it (or nothing is under way), so we
// never send what the receiver must refuse however the link loses or delays. On the ordered channel
// messages begin in order (the receiver could deliver none overtaking an older one anyway), so the
// oldest always may, and what it waits for is always under way. This also bounds what we hold
// ourselves: a large message's buffer stays whole until its last slice is acknowledged, so a peer
// that acknowledges all but one slice of each cannot make us keep more than twice the cap.
inline bool EndpointState::may_start(std::uint8_t channel, const OutMessage& m) const {
  const auto& o = out[channel];
  if (channel == channel_index(Channel::reliable_ordered) && m.id != o.next_start) return false;
  return o.held == 0 || o.held + m.receiver_charge() <= config.channel_memory_cap;
}

inline void EndpointState::start(std::uint8_t channel, OutMessage& m) {
  m.started = true;
  out[channel].held += m.receiver_charge();
  if (channel == channel_index(Channel::reliable_ordered)) ++out[channel].next_start;
}

// The window counts the bytes on the path. A slice's acknowledgement also waits for the peer's next
// update (the delay it reports) and then for our next write, and what we could have sent while it
// waited was never on the path: with both sides updating 60 times a second that wait is a third of
// a 50 ms round trip, and a window spent over it alone would carry a quarter less than it allows.
// So this write may have the window plus its share of that wait in flight, twice the window at most.
inline void EndpointState::set_window_allowance(Time t) {
  if (have_written)
    write_interval = 0.875 * write_interval + 0.125 * std::chrono::duration<double>(t - last_write).count();
  have_written = true;
  last_write = t;
  window_allowance = cwnd;
  if (have_rtt && srtt > 0.0) {
    const double share = std::min(1.0, (peer_ack_delay + write_interval) / srtt);
    window_allowance += static_cast<std::size_t>(static_cast<double>(cwnd) * share);
  }
}

inline void EndpointState::leave_flight(OutMessage& m, OutSlice& sl, std::uint32_t index) {
  if (sl.in_flight) {
    sl.in_flight = false;
    in_flight -= m.slice_len(index);
  }
}

inline void EndpointState::mark_due(const SliceKey& key, OutSlice& sl) {
  if (sl.due) return;
  sl.due = true;
  due.push_back(key);
}

inline void EndpointState::expire_timers() {
  while (!timers.empty() && timers.front().due <= now) {
    const Timer t = timers.front();
    timers.pop_front();
    OutMessage* m = find(t.key.channel, t.key.id);
    if (!m || m->done()) continue;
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

inline void EndpointState::send_due() {
  std::size_t n = due.size();
  std::deque<SliceKey> keep;
  while (n-- > 0) {
    const SliceKey key = due.front();
    due.pop_front();
    OutMessage* m = find(key.channel, key.id);
    if (!m || m->done()) continue;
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

inline void EndpointState::send_new_small() {
  while (!new_small.empty()) {
    const MsgKey k = new_small.front();
    OutMessage* m = find(k.channel, k.id);
    if (!m) {
      new_small.pop_front();
      continue;
    }
    if (!in_window(k.channel, k.id) || !may_start(k.channel, *m)) return;
    if (!send_slice(k.channel, *m, 0)) return;
    start(k.channel, *m);
    new_small.pop_front();
  }
}

inline void EndpointState::send_unreliable() {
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

inline void EndpointState::send_large() {
  while (!large_active.empty()) {
    const MsgKey k = large_active.front();
    OutMessage* m = find(k.channel, k.id);
    if (!m) {
      large_active.pop_front();
      continue;
    }
    if (!in_window(k.channel, k.id)) return;
    if (m->next_new == 0) {
      if (!may_start(k.channel, *m) || !window_allows(*m, 0) || !send_slice(k.channel, *m, 0)) return;
      start(k.channel, *m);
      m->next_new = 1;
    }
    while (m->next_new < m->slice_count) {
      if (!window_allows(*m, m->next_new)) return;
      if (!send_slice(k.channel, *m, m->next_new)) return;
      ++m->next_new;
    }
    large_active.pop_front();
  }
}

inline void EndpointState::begin_write(Time t, PayloadSink& s, std::size_t datagram_overhead) {
  // The reordering allowance eases back by half in about six seconds of updates.
  loss_factor = std::max(kLossFactorStart, loss_factor * 0.998);
  now = t;
  sink = &s;
  overhead = datagram_overhead;
  packets_this_write = 0;
  prepare_header();
}

void EndpointState::write_ack(Time t, PayloadSink& s, std::size_t datagram_overhead) {
  if (!ack_owed) return;
  begin_write(t, s, datagram_overhead);
  if (budget_left() < header_bytes + datagram_overhead) return;
  open_packet();
  close_packet();
}

void EndpointState::write_packets(Time t, PayloadSink& s, std::size_t datagram_overhead) {
  begin_write(t, s, datagram_overhead);
  set_window_allowance(t);
  expire_timers();
  detect_losses();
  send_due();
  send_new_small();
  send_unreliable();
  send_large();
  close_packet();
  if (packets_this_write == 0 && ack_owed && budget_left() >= header_bytes + datagram_overhead) {
    open_packet();
    close_packet();
  }
}

// ---- acknowledgements ----

void EndpointState::on_acks(Time t, std::uint16_t ack, std::uint64_t bits, std::uint16_t delay) {
  now = t;
  sample_rtt(ack, delay);
  on_packet_acked(ack);
  for (std::uint16_t i = 0; i < 64; ++i)
    if ((bits >> i) & 1u) on_packet_acked(static_cast<std::uint16_t>(ack - 1 - i));
  const auto& acked = sent[ack % kRingSize];
  if (acked.used && acked.seq == ack && (!have_acked || seq_greater(ack, newest_acked))) {
    newest_acked = ack;
    have_acked = true;
  }
  drop_acked_messages();
  detect_losses();
}

// A message whose every slice is acknowledged gives its memory back at once, even while an older
// one still waits. The unordered channel's receiver has delivered it; the ordered one's may hold it
// until the messages before it are done (`drop_acked_messages`).
inline void EndpointState::release(std::uint8_t channel, OutMessage& m) {
  if (channel == channel_index(Channel::reliable_unordered) && m.started) out[channel].held -= m.receiver_charge();
  std::vector<std::uint8_t>().swap(m.bytes);
  std::vector<OutSlice>().swap(m.slices);
}

inline void EndpointState::on_slice_acked(const SliceRef& ref) {
  OutMessage* m = find(ref.channel, ref.id);
  if (!m || m->done() || ref.slice >= m->slice_count) return;
  auto& sl = m->slices[ref.slice];
  if (sl.acked) return;
  sl.acked = true;
  ++m->acked;
  out[ref.channel].bytes -= m->slice_len(ref.slice);
  if (m->large()) {
    const bool was_in_flight = sl.in_flight;
    leave_flight(*m, sl, ref.slice);
    // One slice more per round trip: each acknowledged slice adds its share of a slice.
    if (was_in_flight) cwnd = std::min(config.channel_memory_cap, cwnd + kSlice * kSlice / cwnd);
  }
  if (m->done()) release(ref.channel, *m);
}

inline void EndpointState::drop_acked_messages() {
  for (std::uint8_t ch = 1; ch < kChannelCount; ++ch) {
    auto& o = out[ch];
    while (!o.messages.empty() && o.messages.front().done()) {
      const OutMessage& m = o.messages.front();
      if (ch == channel_index(Channel::reliable_ordered) && m.started) o.held -= m.receiver_charge();
      o.messages.pop_front();
    }
  }
}

inline void EndpointState::on_packet_acked(std::uint16_t s) {
  auto& e = sent[s % kRingSize];
  if (!e.used || e.seq != s || e.acked) return;
  e.acked = true;
  if (e.lost) loss_factor = std::min(kLossFactorMax, loss_factor * 2);
  ++counters.packets_acked;
  for (const auto& ref : e.refs) on_slice_acked(ref);
}

inline void EndpointState::sample_rtt(std::uint16_t ack, std::uint16_t delay) {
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

inline void EndpointState::detect_losses() {
  if (!have_acked || !have_rtt) return;
  const Time wait = std::min<Time>(
      config.resend_after,
      std::chrono::duration_cast<Time>(
          std::chrono::duration<double>(srtt * loss_factor + rttvar + peer_ack_delay + 0.001)));
  const auto limit = static_cast<std::uint16_t>(newest_acked - kLossPacketThreshold);
  while (loss_scan != next_seq && !seq_greater(loss_scan, limit)) {
    auto& e = sent[loss_scan % kRingSize];
    if (e.used && e.seq == loss_scan && !e.acked && !e.lost) {
      if (now - e.sent < wait) return;
      e.lost = true;
      ++counters.packets_lost;
      for (const auto& ref : e.refs) {
        OutMessage* m = find(ref.channel, ref.id);
        if (!m || m->done() || ref.slice >= m->slice_count) continue;
        auto& sl = m->slices[ref.slice];
        if (sl.acked || sl.last_packet != e.seq) continue;
        leave_flight(*m, sl, ref.slice);
        mark_due(SliceKey{ref.channel, ref.id, ref.slice}, sl);
      }
    }
    ++loss_scan;
  }
}

}  // namespace hv::net::transport::endpoint_detail

// The receive side of an Endpoint: parsing received packets, reliable delivery in order or as each
// message completes, and the reassembly of fragmented unreliable messages.
#include <algorithm>
#include <chrono>
#include <iterator>

#include "hv_net/transport/endpoint_state.hpp"

namespace hv::net::transport::endpoint_detail {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxFragments = Endpoint::kMaxUnreliableBytes / kSlice;
// An unfinished unreliable message is given up after a second, or once 32 newer ones arrived.
constexpr std::uint64_t kReassemblyIds = 32;
constexpr Time kReassemblyKeep = 1s;

}  // namespace

// max_slices rounds the channel cap up to whole slices: with 1,024-byte slices, a 10,000-byte cap
// allows 10. Only the unordered channel (index 1) tracks delivered ids, in a ring of
// kMessageWindow flags.
ReceiveState::ReceiveState(const ConnectionConfig& config)
    : max_slices(static_cast<std::uint32_t>((config.channel_memory_cap + kSlice - 1) / kSlice)),
      unread_cap(kChannelCount * config.channel_memory_cap) {
  in[1].delivered.assign(kMessageWindow, false);
}

// Parses the header and all records before touching any receive state, so a malformed packet
// leaves no trace and is never acknowledged. Only packets carrying records set ack_owed, so an
// acknowledgement-only packet is not acknowledged back.
std::optional<Arrival> EndpointState::admit(Time t, std::span<const std::uint8_t> packet) {
  now = t;
  Arrival a;
  ByteReader r(packet);
  const std::uint8_t flags = r.u8();
  const std::uint16_t seq = r.u16();
  if (flags & kFlagAcks) {
    a.has_acks = true;
    a.ack = r.u16();
    a.ack_bits = r.u64();
    a.ack_delay = r.u16();
  }
  if (!r.ok() || (flags & ~kFlagAcks) != 0 || !parse_records(r)) {
    ++counters.malformed_packets;
    return std::nullopt;
  }
  // A packet too far behind the newest cannot be told apart from the newer packet now using its
  // ring slot, so it is dropped.
  if (have_received && seq_greater(newest_recv, seq) &&
      static_cast<std::uint16_t>(newest_recv - seq) >= kRingSize) {
    ++counters.stale_packets;
    return std::nullopt;
  }
  const std::size_t slot = seq % kRingSize;
  // A packet is a duplicate only when its slot still holds this exact sequence number.
  a.duplicate = recv_used[slot] && recv_seq[slot] == seq;
  ++counters.packets_received;
  if (a.duplicate) {
    ++counters.duplicate_packets;
  } else {
    recv_used[slot] = true;
    recv_seq[slot] = seq;
    if (!have_received || seq_greater(seq, newest_recv)) {
      newest_recv = seq;
      newest_recv_time = t;
    }
    have_received = true;
  }
  if (!records.empty()) {
    ack_owed = true;
    ++packets_since_ack;
  }
  return a;
}

void EndpointState::apply_records() {
  for (const auto& rec : records) {
    if (error) break;
    if (rec.channel == 0)
      apply_unreliable(rec);
    else
      apply_reliable(rec);
  }
}

// The low two bits of the kind byte give the channel, and bit kKindSliced marks a slice. Any
// higher bit, or any bad length or slice field, rejects the whole packet. Whole unreliable records
// carry no id.
inline bool EndpointState::parse_records(ByteReader& r) {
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

// ---- reliable channels ----

inline void EndpointState::deliver_ordered(ReliableIn& in) {
  // Delivers complete messages in id order from low. It stops at the first missing id or at a
  // sliced message still being reassembled.
  for (auto it = in.pending.begin(); it != in.pending.end() && it->first == in.low && it->second.complete;
       it = in.pending.begin()) {
    in.buffered -= it->second.charged;
    deliver(in.ready, std::move(it->second.bytes));
    in.pending.erase(it);
    ++in.low;
  }
}

inline void EndpointState::advance_unordered(ReliableIn& in) {
  // Slides low past ids already delivered, clearing each flag so its slot is free for the id
  // kMessageWindow later.
  while (in.delivered[in.low % kMessageWindow]) {
    in.delivered[in.low % kMessageWindow] = false;
    ++in.low;
  }
}

inline void EndpointState::complete_message(int channel, std::uint64_t id, std::vector<std::uint8_t> bytes) {
  auto& in = this->in[channel];
  // The unordered channel delivers at once. The ordered one parks the message in pending, charged
  // its real size, until every older id has been delivered.
  if (channel == 1) {
    deliver(in.ready, std::move(bytes));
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

inline void EndpointState::apply_reliable(const Record& rec) {
  auto& in = this->in[rec.channel];
  // Rebuilds the full id from the 16-bit wire id relative to low. For example, low 70,000 has low
  // bits 4,464, so wire id 4,466 gives diff 2 and id 70,002. A negative diff lies behind low.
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
    // On the ordered channel, a whole message already in pending has arrived before and is still
    // waiting for older ids.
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
  // Once complete, an ordered message waiting in pending ignores further slices. A slice
  // announcing another count is refused.
  if (m.complete || m.slice_count != rec.count) {
    if (!m.complete) ++counters.refused_records;
    return;
  }
  if (m.have[rec.index]) return;
  m.have[rec.index] = true;
  ++m.received;
  std::copy(rec.data.begin(), rec.data.end(), m.bytes.begin() + std::size_t{rec.index} * kSlice);
  // Slice 4 of 5 carrying 100 bytes gives a size of 4 × kSlice + 100.
  if (rec.index + 1u == rec.count) m.size = std::size_t{rec.index} * kSlice + rec.data.size();
  if (m.received < m.slice_count) return;
  m.bytes.resize(m.size);
  std::vector<std::uint8_t> bytes = std::move(m.bytes);
  // The full reassembly charge is released here; complete_message then charges the ordered channel
  // only the trimmed size.
  in.buffered -= m.charged;
  in.pending.erase(it);
  complete_message(rec.channel, id, std::move(bytes));
}

// ---- the unreliable channel ----

inline void EndpointState::expire_reassembly() {
  std::erase_if(reassembly, [&](const Reassembly& r) {
    // Messages are given up after a second, or once 32 newer fragment ids have appeared. Each one
    // dropped counts as an expired fragment.
    const bool old = now - r.started > kReassemblyKeep || newest_fragment - r.id >= kReassemblyIds;
    if (old) ++counters.fragments_expired;
    return old;
  });
}

inline void EndpointState::apply_unreliable(const Record& rec) {
  if (!rec.sliced) {
    deliver(unreliable_ready, std::vector<std::uint8_t>(rec.data.begin(), rec.data.end()));
    return;
  }
  std::uint64_t id = rec.id;
  // Rebuilds the 64-bit id relative to the newest fragment id. It ignores ids that would fall
  // below zero or at least 32 behind, since expire_reassembly would drop them anyway.
  if (have_fragment) {
    const auto diff =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(rec.id - static_cast<std::uint16_t>(newest_fragment)));
    if (diff < 0 && static_cast<std::uint64_t>(-diff) > newest_fragment) return;
    id = newest_fragment + static_cast<std::uint64_t>(static_cast<std::int64_t>(diff));
    if (diff < 0 && newest_fragment - id >= kReassemblyIds) return;
  }
  if (!have_fragment || id > newest_fragment) newest_fragment = id;
  have_fragment = true;
  expire_reassembly();
  // A linear search is enough, because expiry keeps only ids within 32 of the newest.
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
  // have holds one bit per fragment; parse_records has already bounded index by kMaxFragments. A
  // repeated fragment, or one with a different count, is ignored.
  if (it->count != rec.count || (it->have >> rec.index) & 1u) return;
  it->have |= std::uint64_t{1} << rec.index;
  ++it->received;
  std::copy(rec.data.begin(), rec.data.end(), it->bytes.begin() + std::size_t{rec.index} * kSlice);
  if (rec.index + 1u == rec.count) it->size = std::size_t{rec.index} * kSlice + rec.data.size();
  if (it->received == it->count) {
    it->bytes.resize(it->size);
    deliver(unreliable_ready, std::move(it->bytes));
    reassembly.erase(it);
  }
}

}  // namespace hv::net::transport::endpoint_detail

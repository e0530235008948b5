/*
 * Drives one headless pilot over its own non-blocking UDP socket through a transport core and
 * tallies what it sees. Each step reads waiting datagrams into the core on a clock that starts at
 * the pilot's first step, lets the core update and sends whatever it queued. On the first step
 * after connecting it sends the join messages, then decodes every server message to move the
 * pilot's state and counters. Once seated, a non-coach sends its recent inputs every step and a
 * numbered chat line on a timer. SizeHistogram keeps the snapshot sizes in fixed buckets for
 * quantiles.
 */
#include "loadtest/load_pilot.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>

#include <fmt/format.h>

#include "hv_rating/identity.hpp"

namespace hv::load {
namespace {

using net::transport::Address;
using net::transport::Channel;
namespace smsg = net::server_msg;
namespace cmsg = net::client_msg;

// The game client sends each sample in three consecutive frames, so one lost packet loses nothing.
constexpr std::size_t kSamplesPerSend = 3;
constexpr std::string_view kChatPrefix = "load ";

// Mixes seed and salt into 64 bits and keeps the top 53, scaled by 2^-53, so the result lies in
// [0, 1) and the same seed and salt always give the same value.
double unit(std::uint64_t seed, std::uint64_t salt) {
  std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + salt;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
}

}  // namespace

// The socket is made non-blocking so the read loop in step stops when nothing waits; a failure
// there or in building the core comes back as the error text.
std::expected<LoadPilot, std::string> LoadPilot::start(net::transport::UdpSocket socket, const Address& server,
                                                       PilotPlan plan) {
  auto core = plan.token ? net::transport::ClientCore::secured(*plan.token)
                        : net::transport::ClientCore::unsecured(server, plan.client_id);
  if (!core) return std::unexpected(core.error());
  if (auto ec = socket.set_non_blocking()) return std::unexpected(ec.message());
  return LoadPilot(std::move(socket), std::move(*core), std::move(plan));
}

// The core's result is ignored; the message only leaves when a later drain runs after the core's
// update or flush.
void LoadPilot::send(Channel channel, const net::ClientMessage& message) {
  (void)core_.send(channel, net::encode_client_message(message));
}

// Counts every outgoing datagram and copies the first four for replays; send errors are ignored,
// and clearing the outbox keeps a datagram from being sent twice.
void LoadPilot::drain() {
  for (const auto& d : core_.outbox()) {
    figures_.bytes_out += d.size;
    if (first_datagrams_.size() < 4) first_datagrams_.emplace_back(d.view().begin(), d.view().end());
    (void)socket_.send_to(d.to, d.view());
  }
  core_.clear_outbox();
}

// Each axis reads two seeded values, salt and salt + 1, hence the odd salts: a period in [3, 12)
// seconds and a phase; an unit value of 0.5 gives a 7.5 s period. Throttle stays within 0.5..1.0.
net::InputSample LoadPilot::next_sample(Time now) {
  // A weave: each axis a slow sine with its own period and phase, so ships spread out, turn into
  // each other and fight; fire in bursts, boost now and then.
  const double t = std::chrono::duration<double>(now).count();
  const auto axis = [&](std::uint64_t salt) {
    const double period = 3.0 + 9.0 * unit(plan_.seed, salt);
    return std::sin(6.283185307179586 * (t / period + unit(plan_.seed, salt + 1)));
  };
  net::InputSample s;
  s.seq = ++seq_;
  s.pitch = 0.6 * axis(1);
  s.yaw = 0.5 * axis(3);
  s.roll = 0.3 * axis(5);
  s.throttle = 0.75 + 0.25 * axis(7);
  s.boost = axis(9) > 0.8;
  s.fire = axis(11) > 0.2;
  s.power = 18;
  return s;
}

// Every line counts as seen, but only a prefix followed by a number is checked. From one sender, 3
// then 5 is one break, and 5 is stored, so a following 6 passes; 5 twice is also a break.
void LoadPilot::on_chat(const smsg::ChatLine& line) {
  ++figures_.chat_lines_seen;
  if (!line.text.starts_with(kChatPrefix)) return;
  std::uint32_t n = 0;
  const char* first = line.text.data() + kChatPrefix.size();
  const char* last = line.text.data() + line.text.size();
  if (std::from_chars(first, last, n).ec != std::errc()) return;
  // Each sender numbers its lines from 1; a reliable ordered channel must show every one, once,
  // in order. The first line heard from a sender may be any (it may have joined later).
  const auto [it, first_heard] = chat_heard_.try_emplace(line.from, n);
  if (!first_heard) {
    if (n != it->second + 1) ++figures_.chat_order_breaks;
    it->second = n;
  }
}

void LoadPilot::on_message(Time now, const net::ServerMessage& message, std::size_t size) {
  if (const auto* snapshot = std::get_if<smsg::Snapshot>(&message)) {
    ++figures_.snapshots;
    figures_.snapshot_sizes.add(static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX)));
    // A snapshot whose tick is not newer than the newest seen counts as stale and is kept out of
    // the acknowledgement checks.
    if (snapshot->tick <= newest_tick_) {
      ++figures_.stale_snapshots;
      return;
    }
    newest_tick_ = snapshot->tick;
    // Coaches send no inputs, and a slot past the ship list cannot be read.
    if (state_ != PilotState::seated || plan_.coach || slot_ >= snapshot->ships.size()) return;
    const std::uint32_t ack = snapshot->ships[slot_].last_input_seq;
    if (ack < newest_ack_) ++figures_.ack_went_back;
    if (ack > seq_) ++figures_.ack_ahead;
    newest_ack_ = std::max(newest_ack_, ack);
  } else if (const auto* welcome = std::get_if<smsg::Welcome>(&message)) {
    state_ = PilotState::seated;
    slot_ = welcome->slot;
    figures_.seated_at = now;
    next_chat_ = now + plan_.chat_every;
  } else if (const auto* rejected = std::get_if<smsg::Rejected>(&message)) {
    // A rejection after seating keeps the seat but still records the reason.
    if (state_ != PilotState::seated) state_ = PilotState::rejected;
    figures_.rejected = rejected->reason;
  } else if (const auto* change = std::get_if<smsg::MapChange>(&message)) {
    ++figures_.map_changes;
    slot_ = change->slot;
    // The new match seats the pilot afresh; its acknowledgements start again.
    newest_ack_ = 0;
    send(Channel::reliable_ordered, cmsg::MapLoaded{change->match_id});
  } else if (const auto* line = std::get_if<smsg::ChatLine>(&message)) {
    on_chat(*line);
  } else if (std::holds_alternative<smsg::CoachFollow>(message) && state_ != PilotState::seated) {
    state_ = PilotState::seated;
    figures_.seated_at = now;
  }
}

void LoadPilot::step(Time now) {
  if (!origin_) origin_ = now;
  const Time core_now = now - *origin_;
  std::array<std::uint8_t, 2048> buffer{};
  // At most 4096 reads a step, so a flood cannot hold one step forever; a truncated datagram is
  // skipped and not counted.
  for (int reads = 0; reads < 4096; ++reads) {
    auto got = socket_.receive_from(buffer);
    if (!got || !*got) break;
    if ((*got)->truncated) continue;
    figures_.bytes_in += (*got)->size;
    ++figures_.datagrams_in;
    core_.receive(core_now, std::span<const std::uint8_t>(buffer.data(), (*got)->size), (*got)->from);
  }
  core_.update(core_now);
  drain();

  // The reason is kept only from the first step that finds the core disconnected.
  if (core_.state() == net::transport::ClientState::disconnected) {
    if (state_ != PilotState::disconnected) figures_.disconnect_reason = core_.disconnect_reason();
    state_ = PilotState::disconnected;
    return;
  }
  // Only the step that leaves connecting sends these, so each is sent once, Version before Hello
  // or CoachRequest on the same ordered channel.
  if (core_.is_connected() && state_ == PilotState::connecting) {
    figures_.connected_at = now;
    state_ = PilotState::waiting;
    send(Channel::reliable_ordered, cmsg::Version{std::string(net::kBuildText)});
    if (plan_.coach) {
      send(Channel::reliable_ordered, cmsg::CoachRequest{plan_.callsign, plan_.pupil, std::nullopt});
    } else {
      cmsg::Hello hello;
      hello.callsign = plan_.callsign;
      if (plan_.pilot_key) {
        const auto unix_s = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
        // Unix minutes, with a negative time taken as zero; if signing fails the Hello goes
        // without proof.
        const auto minute = static_cast<std::uint64_t>(std::max<std::int64_t>(unix_s, 0)) / 60;
        if (auto proof = hv::rating::sign_hello(*plan_.pilot_key, plan_.proof_address, minute))
          hello.proof = net::HelloProof{proof->public_key, proof->signature};
      }
      send(Channel::reliable_ordered, hello);
    }
  }
  for (Channel ch : {Channel::reliable_ordered, Channel::reliable_unordered, Channel::unreliable}) {
    while (auto payload = core_.receive_message(ch)) {
      if (auto message = net::decode_server_message(*payload)) on_message(now, *message, payload->size());
    }
  }
  if (state_ == PilotState::seated && !plan_.coach) {
    recent_.push_back(next_sample(now));
    // Keeps the newest three: after sample 7 the message carries 5, 6 and 7.
    if (recent_.size() > kSamplesPerSend) recent_.erase(recent_.begin());
    send(Channel::unreliable, cmsg::Inputs{recent_});
    // next_chat_ is only set by Welcome, and a zero interval never chats.
    if (plan_.chat_every.count() > 0 && next_chat_ && now >= *next_chat_) {
      next_chat_ = now + plan_.chat_every;
      send(Channel::reliable_ordered, cmsg::Chat{fmt::format("{}{}", kChatPrefix, ++chat_sent_), net::ChatScope::All});
    }
  }
  // Flushing then draining sends this step's inputs and chat now, not a step later.
  core_.flush(core_now);
  drain();
}

void LoadPilot::leave(Time now) {
  // Before any step there is no origin, so the core is told time zero.
  core_.disconnect(origin_ ? now - *origin_ : Time(0));
  drain();
  state_ = PilotState::disconnected;
}

void LoadPilot::send_raw(std::span<const std::uint8_t> bytes) {
  (void)socket_.send_to(core_.server_address(), bytes);
}

void LoadPilot::send_payload(Channel channel, std::span<const std::uint8_t> payload) {
  (void)core_.send(channel, payload);
}

// Bucket is size / 16, capped at the last: 100 goes to bucket 6, 20000 to bucket 1024.
void SizeHistogram::add(std::uint32_t size) {
  counts_[std::min<std::size_t>(size / kBucketBytes, kBuckets - 1)] += 1;
  ++count_;
  sum_ += size;
  max_ = std::max(max_, size);
}

void SizeHistogram::merge(const SizeHistogram& other) {
  for (std::size_t i = 0; i < kBuckets; ++i) counts_[i] += other.counts_[i];
  count_ += other.count_;
  sum_ += other.sum_;
  max_ = std::max(max_, other.max_);
}

// Rank k is ceil(p * count), clamped to 1..count; the first bucket whose running total reaches k
// gives its upper end, capped by the largest size. Sizes 100, 100, 300 at p = 0.5 give k = 2,
// bucket 6, and min(300, 111) = 111; the last bucket returns the largest size.
std::uint32_t SizeHistogram::quantile(double p) const {
  if (count_ == 0) return 0;
  const auto k = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(p * static_cast<double>(count_))), 1,
                                           count_);
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < kBuckets; ++i) {
    seen += counts_[i];
    if (seen >= k) return i + 1 == kBuckets ? max_ : std::min(max_, static_cast<std::uint32_t>((i + 1) * kBucketBytes - 1));
  }
  return max_;
}

}  // namespace hv::load

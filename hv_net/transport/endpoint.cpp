// The public face of an Endpoint: each call hands its work to the send side or the receive side
// (endpoint_send.cpp, endpoint_receive.cpp). A failed endpoint takes and writes nothing more.
#include "hv_net/transport/endpoint.hpp"

#include <fmt/format.h>

#include "hv_net/transport/endpoint_state.hpp"

namespace hv::net::transport {

namespace endpoint_detail {

// Only the first reason is kept. A later failure, such as the unread cap tripping after a channel
// cap, never replaces it.
void EndpointState::fail(std::string reason) {
  if (!error) error = std::move(reason);
}

void EndpointState::fail_cap(int channel) { fail(fmt::format("reliable channel {} exceeded its memory cap", channel)); }

void EndpointState::deliver(std::deque<std::vector<std::uint8_t>>& ready, std::vector<std::uint8_t> bytes) {
  // Each message is charged its size plus a fixed overhead, so a flood of empty messages still
  // counts against the cap. receive subtracts the same amount when the message is taken.
  unread += bytes.size() + kUnreadMessageOverhead;
  ready.push_back(std::move(bytes));
  // An application that stopped reading (or never reads a channel) would otherwise hold whatever
  // the peer cares to send.
  if (unread > unread_cap) fail("unread messages exceeded their memory cap");
}

}  // namespace endpoint_detail

using endpoint_detail::channel_index;

Endpoint::Endpoint(const ConnectionConfig& config) : s_(std::make_unique<State>(config)) {}
Endpoint::~Endpoint() = default;
Endpoint::Endpoint(Endpoint&&) noexcept = default;
Endpoint& Endpoint::operator=(Endpoint&&) noexcept = default;

// A failed endpoint refuses at once. Otherwise queue decides: it drops an over-cap unreliable
// message, or fails the endpoint when a reliable channel's cap is passed.
bool Endpoint::send(Channel channel, std::span<const std::uint8_t> message) {
  if (s_->error) return false;
  return s_->queue(channel, message);
}

std::optional<std::vector<std::uint8_t>> Endpoint::receive(Channel channel) {
  // The unreliable channel has its own queue; reliable channels map through channel_index into in.
  // There is no error check, so messages already delivered can still be read after a failure.
  auto& q = channel == Channel::unreliable ? s_->unreliable_ready : s_->in[channel_index(channel)].ready;
  if (q.empty()) return std::nullopt;
  auto m = std::move(q.front());
  q.pop_front();
  s_->unread -= m.size() + endpoint_detail::kUnreadMessageOverhead;
  return m;
}

// Only the byte count is reset; the send side compares sent_this_update against the configured
// bytes per update.
void Endpoint::begin_update() { s_->sent_this_update = 0; }

// admit parses the packet into the state's records, which apply_records then uses.
// Acknowledgements are taken even from a duplicate packet, but its records are skipped because
// they were applied on first arrival. apply_records stops once the endpoint fails.
bool Endpoint::read_packet(Time now, std::span<const std::uint8_t> packet) {
  auto& s = *s_;
  const auto arrival = s.admit(now, packet);
  if (!arrival) return false;
  if (arrival->has_acks) s.on_acks(now, arrival->ack, arrival->ack_bits, arrival->ack_delay);
  if (!arrival->duplicate) s.apply_records();
  return true;
}

bool Endpoint::ack_due_now() const { return s_->ack_due_now(); }

// A failed endpoint writes nothing, so no packet carries state from after the failure.
void Endpoint::write_ack(Time now, PayloadSink& sink, std::size_t datagram_overhead) {
  if (s_->error) return;
  s_->write_ack(now, sink, datagram_overhead);
}

void Endpoint::write_packets(Time now, PayloadSink& sink, std::size_t datagram_overhead) {
  if (s_->error) return;
  s_->write_packets(now, sink, datagram_overhead);
}

double Endpoint::rtt_seconds() const { return s_->srtt; }
const std::optional<std::string>& Endpoint::error() const { return s_->error; }
const EndpointCounters& Endpoint::counters() const { return s_->counters; }
std::size_t Endpoint::bytes_sent_this_update() const { return s_->sent_this_update; }
std::size_t Endpoint::congestion_window() const { return s_->cwnd; }
std::size_t Endpoint::queued_bytes(Channel channel) const {
  return channel == Channel::unreliable ? s_->unreliable_bytes : s_->out[channel_index(channel)].bytes;
}
std::size_t Endpoint::unread_bytes() const { return s_->unread; }

}  // namespace hv::net::transport

#include "hv_net/net_link.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_net/error_code.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_net/transport/client_transport.hpp"
#include "hv_net/transport/connect_token.hpp"
#include "hv_net/transport/udp_socket.hpp"

namespace hv::net {
namespace {

using transport::Address;
using transport::Channel;

// A frame longer than this counts as this long: every time-out of the layer is far shorter, and
// the cap keeps the layer's nanosecond clock from overflowing on a bogus elapsed time.
constexpr std::uint64_t kMaxFrameSeconds = 24 * 60 * 60;


// The unspecified address of the server's family with a port the system picks. An IPv4 socket
// cannot reach an IPv6 server, so the family must follow the server's.
Address any_address_for(const Address& server) {
  if (server.family() == Address::Family::ipv6) return Address::ipv6({}, 0);
  return Address::ipv4({}, 0);
}

// The socket and the client transport over it, with the failure texts the connect procedure shows.
template <class MakeTransport>
std::expected<transport::ClientTransport, std::string> open_transport(const Address& server,
                                                                       MakeTransport&& make) {
  auto socket = transport::UdpSocket::bind(any_address_for(server));
  if (!socket) return std::unexpected(socket.error().message());
  return make(std::move(*socket));
}

bool contains_timed_out(std::string_view reason) {
  std::string lower(reason);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower.find("timed out") != std::string::npos;
}

}  // namespace

Channel client_message_channel(const ClientMessage& message) {
  return std::holds_alternative<client_msg::Inputs>(message) ? Channel::unreliable : Channel::reliable_ordered;
}

Channel server_message_channel(const ServerMessage& message) {
  const bool replaced_soon = std::holds_alternative<server_msg::Snapshot>(message) ||
                             std::holds_alternative<server_msg::PupilInputs>(message);
  return replaced_soon ? Channel::unreliable : Channel::reliable_ordered;
}

std::string classify_disconnect_reason(bool was_connected, std::string_view reason) {
  // The server's goodbye and a connection's silence end only a connection that was made, even one
  // that came up and went down between two looks at it.
  was_connected = was_connected || reason == transport::kDisconnectedByServer ||
                  reason == transport::kConnectionTimedOut;
  const ErrorCodeEntry& entry = was_connected              ? errors::join_lost
                                : contains_timed_out(reason) ? errors::join_no_answer
                                                             : errors::join_refused;
  // The line is shown and logged; the reason is the layer's own text today, but nothing invisible
  // from a caller's text may reach a log line.
  return error_code_line_with_detail(entry, strip_invisible_chars(reason));
}

struct NetLink::State {
  // A server message taken from the transport and decoded for the caller, with what keeping it
  // costs: its payload or what it decoded into, whichever is larger, and the overhead.
  struct Kept {
    ServerMessage message;
    std::size_t charge = 0;
  };

  // Guards everything below: the servicing thread and the caller's thread take turns. It is let go
  // while a payload decodes, so that the caller never waits on a decoding to take what is ready.
  std::mutex mutex;
  transport::ClientTransport transport;
  // The first error the transport reported after construction, or the link's own when the server
  // sent more reliable messages than it keeps; later ones never replace it.
  std::optional<std::string> error_text;
  // The messages decoded at each service for the caller, oldest first. The reliable charge also
  // counts the reliable payloads that did not decode since the caller last took its messages: the
  // bound is on what the server sends unread, decodable or not.
  std::deque<Kept> reliable;
  std::size_t reliable_charge = 0;
  bool reliable_overflowed = false;  // the link ended for it; nothing more is taken
  std::deque<Kept> unreliable;
  std::size_t unreliable_charge = 0;
  // One service at a time, the servicing thread's or the caller's update: each keeps what it takes
  // in the order it took it, so two must not interleave while the lock is let go.
  bool servicing = false;
  std::condition_variable service_done;
  // Once set, the link's time: each service advances the transport by the clock's time since the
  // one before.
  Clock clock;
  std::optional<std::chrono::steady_clock::time_point> serviced_at;
  std::optional<std::chrono::steady_clock::time_point> first_request_at;
  std::optional<std::chrono::steady_clock::time_point> connected_at;
  std::thread servicer;
  bool stopping = false;             // the link is being dropped
  bool servicer_ended = false;       // the thread has stopped: dropped, or the link is down
  std::uint64_t rounds = 0;          // services the thread has done
  std::condition_variable wake;      // cuts the thread's wait short when it must stop
  std::condition_variable serviced;  // a round done, or the thread ending

  explicit State(transport::ClientTransport t) : transport(std::move(t)) {}

  // The time since the last service by the clock: never negative, at most a day. A clock that went
  // back is taken from its new reading, so the next span is not eaten by the difference.
  std::chrono::nanoseconds clock_elapsed() {
    const auto now = clock();
    std::chrono::nanoseconds span{0};
    if (serviced_at && now > *serviced_at) {
      span = std::min<std::chrono::nanoseconds>(now - *serviced_at, std::chrono::seconds(kMaxFrameSeconds));
    }
    serviced_at = now;
    return span;
  }

  // One service, entered and left with the lock held through `lock`: receive, time-outs, decode and
  // keep what arrived, send. Without `elapsed`, the time is the clock's.
  void service(std::unique_lock<std::mutex>& lock, std::optional<std::chrono::nanoseconds> elapsed) {
    service_done.wait(lock, [this] { return !servicing; });
    servicing = true;
    const std::chrono::nanoseconds span = elapsed ? *elapsed : clock_elapsed();
    if (auto error = transport.update(span); error && !error_text) error_text = std::move(*error);
    // The game protocol sends nothing on the unordered channel; whatever a server puts there is
    // discarded here, since unread messages count against the connection's cap. The other two are
    // taken out into the link's own bounds, which count what the caller will hold of each message,
    // so seconds of snapshots never reach the connection's cap and end it.
    while (transport.receive(Channel::reliable_unordered)) {
    }
    take_in(lock, Channel::reliable_ordered);
    take_in(lock, Channel::unreliable);
    // A failed send is a lost datagram; the reliable channels resend what matters.
    transport.send_packets();
    note_instants();
    servicing = false;
    service_done.notify_all();
  }

  // Takes the channel's payloads one at a time and decodes each with the lock let go. A payload
  // that does not decode (the reader's bound included) is the peer's fault and says nothing about
  // the connection: it is dropped, and nothing of it is held.
  void take_in(std::unique_lock<std::mutex>& lock, Channel channel) {
    const bool reliable_channel = channel == Channel::reliable_ordered;
    while (!(reliable_channel && reliable_overflowed)) {
      auto payload = transport.receive(channel);
      if (!payload) return;
      lock.unlock();
      std::size_t decoded_bytes = 0;
      auto message = decode_server_message_counted(*payload, decoded_bytes);
      const std::size_t payload_bytes = payload->size();
      payload.reset();
      lock.lock();
      const std::size_t charge =
          std::max(payload_bytes, message ? decoded_bytes : 0) + NetLink::kMessageOverhead;
      if (reliable_channel) {
        keep_reliable(std::move(message), charge);
      } else if (message) {
        keep_unreliable(std::move(*message), charge);
      }
    }
  }

  void keep_reliable(std::expected<ServerMessage, DecodeError> message, std::size_t charge) {
    reliable_charge += charge;
    if (message) reliable.push_back({std::move(*message), charge});
    if (reliable_charge > NetLink::kKeptReliableBytes) {
      reliable_overflowed = true;
      if (!error_text) error_text = std::string(NetLink::kReliableOverflowReason);
      if (transport.state() != transport::ClientState::disconnected) transport.disconnect();
    }
  }

  void keep_unreliable(ServerMessage message, std::size_t charge) {
    unreliable_charge += charge;
    unreliable.push_back({std::move(message), charge});
    while (unreliable_charge > NetLink::kKeptUnreliableBytes && unreliable.size() > 1) {
      unreliable_charge -= unreliable.front().charge;
      unreliable.pop_front();
    }
  }

  // The first request leaves at the first service, the connection is made at some later one: each
  // is stamped with the reading of the service it happened in.
  void note_instants() {
    if (!serviced_at) return;
    if (!first_request_at && transport.core().counters().datagrams_sent > 0) first_request_at = serviced_at;
    if (!connected_at && transport.is_connected()) connected_at = serviced_at;
  }

  // Services the link every interval until it is dropped or down (a link that is down has nothing
  // left to send or hear).
  void run_servicer() {
    std::unique_lock lock(mutex);
    while (!stopping && transport.state() != transport::ClientState::disconnected) {
      wake.wait_for(lock, kServiceInterval, [this] { return stopping; });
      if (stopping) break;
      service(lock, std::nullopt);
      ++rounds;
      serviced.notify_all();
    }
    servicer_ended = true;
    serviced.notify_all();
  }
};

NetLink::NetLink(std::unique_ptr<State> state) : s_(std::move(state)) {}

NetLink::NetLink(NetLink&& other) noexcept = default;

NetLink& NetLink::operator=(NetLink&& other) noexcept {
  if (this != &other) {
    if (s_) {
      stop_servicing();
      net_link_disconnect();
    }
    s_ = std::move(other.s_);
  }
  return *this;
}

NetLink::~NetLink() {
  if (s_) {
    stop_servicing();
    net_link_disconnect();
  }
}

void NetLink::stop_servicing() {
  {
    std::lock_guard lock(s_->mutex);
    s_->stopping = true;
  }
  s_->wake.notify_all();
  if (s_->servicer.joinable()) s_->servicer.join();
}

std::expected<NetLink, std::string> NetLink::connect_unsecured(const Address& server) {
  const auto now = transport::system_unix_time();
  if (!now) hv::fatal("clock is after 1970");
  // Nanoseconds since 1970 modulo 2^64; unsigned arithmetic wraps by definition.
  const std::uint64_t client_id = now->seconds * 1'000'000'000ull + now->nanoseconds;
  return new_unsecured_link(server, client_id);
}

std::expected<NetLink, std::string> NetLink::new_unsecured_link(const Address& server, std::uint64_t client_id) {
  // The connection layer has the same words for this; saying it here binds no socket for nothing.
  if (!server.is_valid()) return std::unexpected(std::string("no server address"));
  auto transport = open_transport(server, [&](transport::UdpSocket socket) {
    return transport::ClientTransport::unsecured(std::move(socket), server, client_id);
  });
  if (!transport) return std::unexpected(std::move(transport.error()));
  return NetLink(std::make_unique<State>(std::move(*transport)));
}

std::expected<NetLink, std::string> NetLink::new_secured_link(std::span<const std::uint8_t> token_bytes) {
  auto token = transport::ConnectToken::from_bytes(token_bytes);
  if (!token) return std::unexpected(fmt::format("connect token: {}", token.error()));
  const auto first = std::find_if(token->server_addresses.begin(), token->server_addresses.end(),
                                  [](const Address& a) { return a.is_valid(); });
  if (first == token->server_addresses.end()) return std::unexpected(std::string("connect token names no server"));
  auto transport = open_transport(*first, [&](transport::UdpSocket socket) {
    return transport::ClientTransport::secured(std::move(socket), *token);
  });
  if (!transport) return std::unexpected(std::move(transport.error()));
  return NetLink(std::make_unique<State>(std::move(*transport)));
}

void NetLink::net_link_disconnect() {
  std::lock_guard lock(s_->mutex);
  if (s_->transport.state() != transport::ClientState::disconnected) s_->transport.disconnect();
}

void NetLink::net_link_keep_serviced(Clock clock) {
  std::lock_guard lock(s_->mutex);
  s_->clock = std::move(clock);
  s_->serviced_at = s_->clock();
  if (s_->servicer.joinable() || s_->stopping) return;
  try {
    s_->servicer = std::thread([state = s_.get()] { state->run_servicer(); });
  } catch (const std::system_error&) {
    // A system out of threads still has a link: the caller's updates service it, as before, on
    // the clock.
  }
}

bool NetLink::net_link_await_service(std::chrono::milliseconds bound) const {
  std::unique_lock lock(s_->mutex);
  if (!s_->servicer.joinable() || s_->servicer_ended) return false;
  const std::uint64_t target = s_->rounds + 1;
  s_->serviced.wait_for(lock, bound, [&] { return s_->rounds >= target || s_->servicer_ended; });
  return s_->rounds >= target;
}

std::optional<std::chrono::steady_clock::time_point> NetLink::net_link_first_request_at() const {
  std::lock_guard lock(s_->mutex);
  return s_->first_request_at;
}

std::optional<std::chrono::steady_clock::time_point> NetLink::net_link_connected_at() const {
  std::lock_guard lock(s_->mutex);
  return s_->connected_at;
}

bool NetLink::link_is_connected() const {
  std::lock_guard lock(s_->mutex);
  return s_->transport.is_connected();
}

void NetLink::link_update(std::uint64_t elapsed_seconds, std::uint32_t elapsed_nanoseconds) {
  std::unique_lock lock(s_->mutex);
  if (s_->clock) {
    s_->service(lock, std::nullopt);
    return;
  }
  const std::uint64_t seconds = std::min(elapsed_seconds, kMaxFrameSeconds);
  const std::uint32_t nanoseconds = std::min<std::uint32_t>(elapsed_nanoseconds, 999'999'999);
  s_->service(lock, std::chrono::seconds(static_cast<std::int64_t>(seconds)) + std::chrono::nanoseconds(nanoseconds));
}

void NetLink::send_on(Channel channel, const ClientMessage& message) {
  const std::vector<std::uint8_t> payload = encode_client_message(message);
  if (payload.empty()) hv::fatal("protocol messages always serialise");
  std::lock_guard lock(s_->mutex);
  // While disconnected the layer discards the message; the session learns of it from the state.
  (void)s_->transport.send(channel, payload);
}

void NetLink::link_send(const ClientMessage& message) { send_on(Channel::reliable_ordered, message); }

void NetLink::link_send_inputs(const ClientMessage& message) { send_on(Channel::unreliable, message); }

std::vector<ServerMessage> NetLink::link_receive() {
  // Everything was decoded as it arrived; here the queues only change hands, under the lock for no
  // longer than a swap.
  std::deque<State::Kept> reliable;
  std::deque<State::Kept> unreliable;
  {
    std::lock_guard lock(s_->mutex);
    reliable.swap(s_->reliable);
    unreliable.swap(s_->unreliable);
    s_->reliable_charge = 0;
    s_->unreliable_charge = 0;
  }
  std::vector<ServerMessage> received;
  received.reserve(reliable.size() + unreliable.size());
  // Reliable first: a chat line or a map change of this frame is applied before its snapshots.
  for (auto* queue : {&reliable, &unreliable}) {
    while (!queue->empty()) {
      received.push_back(std::move(queue->front().message));
      queue->pop_front();
    }
  }
  return received;
}

double NetLink::link_rtt_seconds() const {
  std::lock_guard lock(s_->mutex);
  return s_->transport.rtt_seconds();
}

std::optional<std::string> NetLink::link_disconnect_reason() const {
  std::lock_guard lock(s_->mutex);
  if (s_->error_text) return s_->error_text;
  if (s_->transport.state() == transport::ClientState::disconnected) return s_->transport.disconnect_reason();
  return std::nullopt;
}

std::optional<std::string> NetLink::link_peer_address() const {
  std::lock_guard lock(s_->mutex);
  // The transport's current server: the first one the token names until a refusal or time-out moves
  // it on to the next, so a hello signed for this address names the server actually reached.
  return s_->transport.server_address().to_string();
}

}  // namespace hv::net

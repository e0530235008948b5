// The client's network link to a match server: the game protocol over the connection layer's UDP
// client. Built once per join, updated once per frame on the client's main thread, dropped when the
// session ends (dropping says goodbye to the server when the connection is still up). Once told to
// keep itself serviced it also runs on a thread of its own, so that a frame that takes seconds
// never falls silent to the server; every operation is then safe from either thread. Whichever
// services the link decodes each server message as it takes it from the connection, and keeps the
// decoded message at what it holds in memory; `link_receive` only hands over what was kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_net/match_link.hpp"
#include "hv_net/transport/address.hpp"
#include "hv_net/transport/config.hpp"

namespace hv::net {

// The channel each message travels on. Only the per-frame inputs and, the other way, the snapshot
// and the pupil's inputs go unreliably: each is replaced by a newer one within a few frames, so a
// lost one is cheaper to skip than to resend. Everything else is reliable and ordered (a chat line
// or a refusal must arrive, and after what was said before it). The reliable unordered channel is
// configured but unused.
transport::Channel client_message_channel(const ClientMessage& message);
transport::Channel server_message_channel(const ServerMessage& message);

// The registry line for a link that went down, with the link's reason as detail: a link that had
// been connected (as the caller saw it, or as its reason tells) was lost; one that never connected
// either got no answer (a time-out) or was turned away.
std::string classify_disconnect_reason(bool was_connected, std::string_view reason);

// A moved-from link may only be destroyed or assigned to.
class NetLink final : public MatchLink {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How often the servicing thread reads and sends: well inside the connection layer's tenth of a
  // second between keep-alives, and soon enough that an input queued by a frame leaves at once.
  static constexpr std::chrono::milliseconds kServiceInterval{10};

  // What a server message costs the link beyond its payload bytes or what it decodes into (the
  // larger of the two, the decoded size as the wire reader counts it): the decoded message in the
  // servicing thread's queue, a block of its own there (a message is larger than the queue's
  // blocks) with the allocator's header and rounding, its charge beside it and the queue's pointer
  // to it. The list `link_receive` hands over is the caller's, filled as the queue is emptied. A
  // message of no bytes at all costs this much, so a server cannot make the link hold much for little.
  static constexpr std::size_t kMessageOverhead = 64 + sizeof(ServerMessage) + sizeof(std::size_t);
  // A caller busy for seconds finds the newest unreliable messages (the snapshots) up to this many
  // bytes, each counted as above; the older ones are dropped, as a full
  // socket would drop them. Each replaces the one before, so the newest matter most.
  static constexpr std::size_t kKeptUnreliableBytes = 4 * 1024 * 1024;
  static constexpr std::size_t kKeptUnreliableMessagesAtMost = kKeptUnreliableBytes / kMessageOverhead;
  // The reliable messages such a caller finds waiting, counted the same way. An honest server sends
  // a few a second, and none larger than the connection's 5 MiB cap for one message, so only a flood
  // comes near; reliable messages cannot be dropped, so past this the link ends with the reason
  // `kReliableOverflowReason` and takes no more.
  static constexpr std::size_t kKeptReliableBytes = 16 * 1024 * 1024;
  static constexpr std::string_view kReliableOverflowReason = "unread reliable messages exceeded their memory cap";

  // Unsecured, with a client id made from the clock (nanoseconds since 1970).
  static std::expected<NetLink, std::string> connect_unsecured(const transport::Address& server);
  static std::expected<NetLink, std::string> new_unsecured_link(const transport::Address& server,
                                                                std::uint64_t client_id);
  // With a connect token in its 2,048-byte serialised form; connects to the first server it names.
  static std::expected<NetLink, std::string> new_secured_link(std::span<const std::uint8_t> token_bytes);

  NetLink(NetLink&& other) noexcept;
  NetLink& operator=(NetLink&& other) noexcept;
  ~NetLink() override;

  // Sends the disconnect notice unless the connection has already ended; the link stays down.
  void net_link_disconnect();

  // From now on the link's time is `clock`'s, and a thread of its own services the link every
  // `kServiceInterval` between the caller's updates: it reads what the server sent, sends the
  // keep-alives, acknowledgements and resends, and carries out the time-outs, so a caller busy for
  // seconds (a map build, a first shader compile) is neither dropped by the server nor leaves the
  // server's messages to overflow the socket; the next update hands over what arrived meanwhile.
  // `link_update` then reads the clock instead of adding the time it is given, and the time of the
  // link goes on from the clock's present reading (the time before it is not counted). `clock` is
  // called on that thread too: it must be safe to call from any thread. Called again, it replaces
  // the clock and keeps the thread.
  void net_link_keep_serviced(Clock clock);
  // Waits until the servicing thread has serviced the link once more after this call, at most
  // `bound`; false when it has not (no thread, or it did not come round in time). For tests that
  // step the clock and need the thread to have seen each step.
  bool net_link_await_service(std::chrono::milliseconds bound) const;
  // On the link's clock (none while it has none): the reading of the service that sent the first
  // connection request, and of the one that found the connection made. A join is timed from what
  // really went out, not from when the caller meant to send it.
  std::optional<std::chrono::steady_clock::time_point> net_link_first_request_at() const;
  std::optional<std::chrono::steady_clock::time_point> net_link_connected_at() const;

  bool link_is_connected() const override;
  void link_update(std::uint64_t elapsed_seconds, std::uint32_t elapsed_nanoseconds) override;
  void link_send(const ClientMessage& message) override;
  void link_send_inputs(const ClientMessage& message) override;
  std::vector<ServerMessage> link_receive() override;
  double link_rtt_seconds() const override;
  std::optional<std::string> link_disconnect_reason() const override;
  std::optional<std::string> link_peer_address() const override;

 private:
  struct State;
  explicit NetLink(std::unique_ptr<State> state);
  void send_on(transport::Channel channel, const ClientMessage& message);
  void stop_servicing();

  std::unique_ptr<State> s_;
};

}  // namespace hv::net

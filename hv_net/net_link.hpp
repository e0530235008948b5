// The client's network link to a match server: the game protocol over the connection layer's UDP
// client. Built once per join, updated once per frame on the client's main thread, dropped when the
// session ends (dropping says goodbye to the server when the connection is still up).
#pragma once

#include <cstdint>
#include <expected>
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

  std::unique_ptr<State> s_;
};

}  // namespace hv::net

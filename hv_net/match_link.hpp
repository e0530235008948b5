// How the client's match session talks to one match server. The session sees only this interface:
// over the network it is a `NetLink`; in the offline game it is the in-process local host, which
// hands over the same message values without encoding them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hv_net/client_messages.hpp"
#include "hv_net/server_messages.hpp"

namespace hv::net {

class MatchLink {
 public:
  virtual ~MatchLink() = default;

  // True once the connection is up and until it ends.
  virtual bool link_is_connected() const = 0;
  // Advances the link by one frame; the session calls it once per frame before sending or receiving.
  virtual void link_update(std::uint64_t elapsed_seconds, std::uint32_t elapsed_nanoseconds) = 0;
  // Every message but the per-frame inputs: delivered reliably and in order.
  virtual void link_send(const ClientMessage& message) = 0;
  // The per-frame `Inputs`: unreliable, since the next frame's samples overlap these anyway.
  virtual void link_send_inputs(const ClientMessage& message) = 0;
  // Everything received since the last call; reliable messages come before the frame's snapshots.
  virtual std::vector<ServerMessage> link_receive() = 0;
  // The round-trip estimate in seconds (0 before the first sample, and for the local host).
  virtual double link_rtt_seconds() const = 0;
  // Why the link is down; none while it is up or connecting (and always for the local host).
  virtual std::optional<std::string> link_disconnect_reason() const = 0;
  // The server's address as text ("a.b.c.d:p" or "[v6]:p"); none for the local host.
  virtual std::optional<std::string> link_peer_address() const = 0;

 protected:
  MatchLink() = default;
  MatchLink(const MatchLink&) = default;
  MatchLink& operator=(const MatchLink&) = default;
  MatchLink(MatchLink&&) = default;
  MatchLink& operator=(MatchLink&&) = default;
};

}  // namespace hv::net

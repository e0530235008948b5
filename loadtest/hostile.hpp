// Hostile traffic against a server, one kind per call, as the soak run and the tests throw it while
// honest pilots fly: random datagrams and one-byte floods from many ports, handshakes replayed from
// many ports, datagrams forged from a seated pilot's address, and truncated, oversized, Hello and
// InfoRequest floods over a real connection.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <memory>
#include <vector>

#include "hv_net/transport/address.hpp"
#include "hv_net/transport/udp_socket.hpp"
#include "loadtest/load_pilot.hpp"

namespace hv::load {

enum class Attack : std::uint8_t {
  random_datagrams,    // random sizes 1..1400, random bytes, from many ports
  one_byte_flood,      // single bytes, from many ports
  replayed_handshake,  // a pilot's recorded handshake datagrams, from many ports
  forged_from_pilot,   // damaged copies of real packets and random bytes from a seated pilot's own address
  malformed_messages,  // truncated and oversized payloads over an attacker's own connection
  hello_flood,         // Hello after Hello over an attacker's own connection
  info_flood,          // InfoRequest after InfoRequest over an attacker's own connection
};
inline constexpr Attack kAllAttacks[] = {Attack::random_datagrams, Attack::one_byte_flood,
                                         Attack::replayed_handshake, Attack::forged_from_pilot,
                                         Attack::malformed_messages, Attack::hello_flood, Attack::info_flood};
const char* attack_name(Attack attack);

class Attacker {
 public:
  // `ports` sockets bound on `local_ip` send the stranger traffic; `attacker_id` is the client id
  // of the attacker's own connection (below 2^62).
  static std::expected<Attacker, std::string> open(const net::transport::Address& server,
                                                   const net::transport::Address& local_ip, int ports,
                                                   std::uint64_t attacker_id, std::uint64_t seed);

  // One burst of `count` datagrams (or messages) of one kind. `victim` is a seated pilot for the
  // replay and the forgeries; without one those kinds send nothing.
  void burst(Time now, Attack attack, int count, LoadPilot* victim);
  // Keeps the attacker's own connection going; call every frame.
  void step(Time now) { own_.step(now); }
  void leave(Time now) { own_.leave(now); }
  std::uint64_t sent() const { return sent_; }

 private:
  Attacker(net::transport::Address server, std::vector<net::transport::UdpSocket> sockets, LoadPilot own,
           std::uint64_t seed)
      : server_(server), sockets_(std::move(sockets)), own_(std::move(own)), state_(seed) {}
  std::uint64_t next();
  net::transport::UdpSocket& any_socket() { return sockets_[next() % sockets_.size()]; }

  net::transport::Address server_;
  std::vector<net::transport::UdpSocket> sockets_;
  LoadPilot own_;
  std::uint64_t state_;
  std::uint64_t sent_ = 0;
};

}  // namespace hv::load

/*
 * Sends one kind of unwanted or malformed traffic per burst at a server: raw datagrams from a pool
 * of extra sockets, exact or damaged copies of a seated pilot's first recorded datagrams sent
 * through that pilot, and encoded messages over a connection of its own run by a LoadPilot. open
 * binds the sockets and starts that connection before anything is sent. Every choice of size,
 * socket, byte and replayed datagram comes from one splitmix64 state seeded by the caller, so the
 * same seed and calls repeat the same traffic.
 */
#include "loadtest/hostile.hpp"

#include "hv_net/client_messages.hpp"

namespace hv::load {
namespace {

using net::transport::Address;
using net::transport::Channel;
using net::transport::UdpSocket;
namespace cmsg = net::client_msg;

// The one Hello that the truncated, oversized and Hello-flood kinds build on; its callsign matches
// the plan open gives the own connection.
std::vector<std::uint8_t> intruder_hello() {
  cmsg::Hello hello;
  hello.callsign = "Intruder";
  return net::encode_client_message(hello);
}

}  // namespace

// Each enum value has its own case; the final return is reached only by a value outside the enum.
const char* attack_name(Attack attack) {
  switch (attack) {
    case Attack::random_datagrams: return "random datagrams";
    case Attack::one_byte_flood: return "one-byte flood";
    case Attack::replayed_handshake: return "replayed handshake";
    case Attack::forged_from_pilot: return "forged from a seated pilot";
    case Attack::malformed_messages: return "truncated and oversized messages";
    case Attack::hello_flood: return "Hello flood";
    case Attack::info_flood: return "InfoRequest flood";
  }
  return "?";
}

// A ports value below 1 still binds one socket, so any_socket never takes a remainder by zero. A
// failed bind or pilot start returns its message, and the sockets bound so far go with the local
// vector.
std::expected<Attacker, std::string> Attacker::open(const Address& server, const Address& local_ip, int ports,
                                                    std::uint64_t attacker_id, std::uint64_t seed) {
  std::vector<UdpSocket> sockets;
  for (int i = 0; i < std::max(ports, 1); ++i) {
    auto s = UdpSocket::bind(local_ip.with_port(0));
    if (!s) return std::unexpected(s.error().message());
    sockets.push_back(std::move(*s));
  }
  auto own_socket = UdpSocket::bind(local_ip.with_port(0));
  if (!own_socket) return std::unexpected(own_socket.error().message());
  PilotPlan plan;
  plan.client_id = attacker_id;
  plan.callsign = "Intruder";
  plan.seed = seed;
  plan.chat_every = Time(0);
  auto own = LoadPilot::start(std::move(*own_socket), server, std::move(plan));
  if (!own) return std::unexpected(own.error());
  return Attacker(server, std::move(sockets), std::move(*own), seed);
}

// splitmix64: add the fixed increment, then two multiply-xorshift rounds, giving the same sequence
// on every platform.
std::uint64_t Attacker::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The replay and forgery kinds return early with no victim, or with no recorded datagrams for the
// replay, which skips both the sent counter and the final step of the own connection.
void Attacker::burst(Time now, Attack attack, int count, LoadPilot* victim) {
  std::vector<std::uint8_t> bytes;
  const auto random_bytes = [&](std::size_t n) {
    bytes.resize(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(next());
  };
  for (int i = 0; i < count; ++i) {
    switch (attack) {
      case Attack::random_datagrams:
        // next() % 1400 gives 0..1399, so sizes run from 1 to 1400 bytes.
        random_bytes(1 + next() % 1400);
        (void)any_socket().send_to(server_, bytes);
        break;
      case Attack::one_byte_flood:
        random_bytes(1);
        (void)any_socket().send_to(server_, bytes);
        break;
      case Attack::replayed_handshake:
        if (!victim || victim->first_datagrams().empty()) return;
        (void)any_socket().send_to(server_, victim->first_datagrams()[next() % victim->first_datagrams().size()]);
        break;
      case Attack::forged_from_pilot:
        if (!victim) return;
        // Half the time, when records exist: one recorded datagram with one byte xored by a mask
        // from 1 to 255, so that byte always differs from the original.
        if (!victim->first_datagrams().empty() && next() % 2 == 0) {
          bytes = victim->first_datagrams()[next() % victim->first_datagrams().size()];
          bytes[next() % bytes.size()] ^= static_cast<std::uint8_t>(1 + next() % 255);
        } else {
          // From 1 to 1300 random bytes, so bytes[0] below always exists.
          random_bytes(1 + next() % 1300);
          // A payload packet's prefix, so the server gets as far as the decryption.
          bytes[0] = static_cast<std::uint8_t>(0x10 | 5);
        }
        victim->send_raw(bytes);
        break;
      case Attack::malformed_messages: {
        const auto hello = intruder_hello();
        // A prefix of 0 to size-1 bytes, never the whole Hello.
        if (next() % 2 == 0) {
          bytes.assign(hello.begin(), hello.begin() + static_cast<std::ptrdiff_t>(next() % hello.size()));
        } else {
          // Over the per-message size a decoder accepts: a valid head with a long tail.
          bytes = hello;
          // From 8000 to 67999 bytes in all: the Hello followed by 0xFF padding.
          bytes.resize(8000 + next() % 60000, 0xFF);
        }
        own_.send_payload(next() % 2 ? Channel::reliable_ordered : Channel::unreliable, bytes);
        break;
      }
      case Attack::hello_flood:
        own_.send_payload(Channel::reliable_ordered, intruder_hello());
        break;
      case Attack::info_flood:
        own_.send_payload(Channel::unreliable, net::encode_client_message(cmsg::InfoRequest{}));
        break;
    }
    ++sent_;
  }
  own_.step(now);
}

}  // namespace hv::load

// Every packet parser of the connection layer on arbitrary bytes: the encrypted-packet reader, the
// handshake packet readers, both cores as a peer or a stranger would reach them, and the message
// layer's plaintext parser (which encryption otherwise hides from the fuzzer).
#include <cstddef>
#include <cstdint>
#include <span>

#include "hv_net/transport/client_core.hpp"
#include "hv_net/transport/endpoint.hpp"
#include "hv_net/transport/packet_codec.hpp"
#include "hv_net/transport/server_core.hpp"

using namespace hv::net::transport;

namespace {

Key32 fixed_key(std::uint8_t seed) {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seed + i);
  return Key32(b);
}

const Address kServer = Address::ipv4({10, 0, 0, 1}, 40000);
const Address kPeer = Address::ipv4({10, 0, 0, 2}, 5000);

ServerSettings settings(bool secured) {
  ServerSettings s;
  s.max_clients = 4;
  s.public_address = kServer;
  s.wall = UnixTime{1'800'000'000, 0};
  if (secured) s.private_key = fixed_key(1);
  // No work is measured: an input must reach the same code however long the run has gone on.
  s.work_clock = [] { return Time{}; };
  return s;
}

struct Targets {
  ServerCore secured = *ServerCore::create(settings(true));
  ServerCore unsecured = *ServerCore::create(settings(false));
  ClientCore client = *ClientCore::unsecured(kServer, 9);
  Endpoint endpoint;
  ReplayWindow window;
  Time now{};
};

struct NullSink final : PayloadSink {
  void payload(std::span<const std::uint8_t> p) override {
    if (p.empty() || p.size() > kMaxPayloadBytes) __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Targets t;
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::span<const std::uint8_t> in(data + 1, size - 1);
  t.now += std::chrono::milliseconds(1);
  switch (selector % 6) {
    case 0: {
      std::array<std::uint8_t, kMaxCiphertextBytes> plain{};
      const Key32 key = fixed_key(3);
      auto r = read_encrypted_packet(in, key, kProtocolId, kServerReceives, &t.window, plain);
      if (r && r->plaintext.size() > plain.size()) __builtin_trap();
      (void)read_encrypted_packet(in, key, kProtocolId, kClientReceives, nullptr, plain);
      break;
    }
    case 1:
      (void)read_connection_request(in);
      (void)read_unsecured_request(in);
      (void)read_unsecured_challenge(in);
      (void)read_unsecured_response(in);
      (void)verify_unsecured_response(in, fixed_key(4), kProtocolId);
      break;
    case 2:
      t.secured.receive(t.now, in, (selector & 0x80) ? kPeer : kServer);
      if (selector & 0x40) t.secured.update(t.now);
      t.secured.flush(t.now);
      for (const auto& d : t.secured.outbox())
        if (d.size > kMaxDatagramBytes || d.size >= in.size()) __builtin_trap();
      t.secured.clear_outbox();
      break;
    case 3:
      t.unsecured.receive(t.now, in, kPeer);
      for (const auto& d : t.unsecured.outbox())
        if (d.size >= in.size()) __builtin_trap();
      t.unsecured.clear_outbox();
      break;
    case 4:
      t.client.receive(t.now, in, kServer);
      t.client.update(t.now);
      t.client.clear_outbox();
      break;
    case 5: {
      // A fresh endpoint sees each input alone; the long-lived one builds up reassembly state.
      Endpoint fresh;
      NullSink sink;
      fresh.read_packet(t.now, in);
      t.endpoint.begin_update();
      t.endpoint.read_packet(t.now, in);
      t.endpoint.write_packets(t.now, sink, kMaxPacketOverhead);
      for (auto c : {Channel::unreliable, Channel::reliable_unordered, Channel::reliable_ordered})
        while (t.endpoint.receive(c)) {
        }
      if (t.endpoint.error()) t.endpoint = Endpoint();
      break;
    }
  }
  return 0;
}

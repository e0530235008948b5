/*
 * Runs the client side of a connection as a state machine over Phase, without sockets. The caller
 * feeds received datagrams to receive, calls update and flush with the current time, and sends and
 * clears the datagrams that collect in the outbox. A secured client tries each address of a
 * connect token through request, challenge and response. An unsecured client runs a crypto_kx key
 * exchange and echoes the server's cookie. Both reach connected on the first keep-alive; then
 * payloads pass through Endpoint. end() moves to disconnected once, keeps the first reason and
 * wipes key material.
 */
#include "hv_net/transport/client_core.hpp"

#include <sodium.h>

#include <algorithm>

#include "hv_net/transport/bytes.hpp"
#include "hv_net/transport/endpoint.hpp"
#include "hv_net/transport/packet_codec.hpp"

namespace hv::net::transport {
namespace {

using namespace std::chrono_literals;

// Handshake packets and keep-alives go ten times a second.
constexpr Time kSendInterval = 100ms;
// Several copies of the disconnect go out at once, so one loss on UDP does not leave the server
// waiting for a timeout.
constexpr int kDisconnectCopies = 10;

// state() maps all four sending phases to connecting.
enum class Phase : std::uint8_t {
  sending_request,
  sending_response,
  sending_unsecured_request,
  sending_unsecured_response,
  connected,
  disconnected,
};

Time seconds(std::int64_t s) { return std::chrono::duration_cast<Time>(std::chrono::seconds(s)); }

}  // namespace

// As a PayloadSink, State receives each packet Endpoint writes through payload(), which encrypts
// and queues it.
struct ClientCore::State final : PayloadSink {
  bool secured = true;
  Phase phase = Phase::sending_request;
  std::uint64_t protocol_id = kProtocolId;
  ConnectionConfig config;

  // Secured: the token and which of its addresses is being tried.
  std::optional<ConnectToken> token;
  std::size_t address_index = 0;
  Time lifetime{};
  std::array<std::uint8_t, kChallengePlainBytes> challenge{};

  // Unsecured: our ephemeral key pair, id and the server's cookie.
  std::uint64_t client_id = 0;
  KxPublicKey kx_public{};
  Key32 kx_secret;
  Cookie cookie{};

  Address server;
  Key32 c2s;
  Key32 s2c;
  // A single counter numbers every encrypted packet, handshake and payload alike; the first packet
  // carries 0.
  std::uint64_t sequence = 0;
  // The window is reset on each attempt, so sequences seen from an earlier server do not block the
  // next one.
  ReplayWindow replay;
  // A negative value turns the receive timeout off (see update).
  int timeout_seconds = kUnsecuredTimeoutSeconds;
  Time connect_start{};
  Time last_recv{};
  Time last_send{};
  // While false, update sends a handshake at once, whatever last_send holds.
  bool sent_any = false;
  Time now{};
  std::uint32_t client_index = 0;
  std::uint32_t max_clients = 0;

  std::optional<std::string> reason;
  Endpoint endpoint;
  Outbox outbox;
  TransportCounters counters;
  // Scratch buffer that read_encrypted_packet decrypts into.
  std::array<std::uint8_t, kMaxCiphertextBytes> plain{};

  explicit State(const ConnectionConfig& c) : config(c), endpoint(c) {}

  // Time never goes backwards; an earlier t is ignored.
  void advance(Time t) { now = std::max(now, t); }

  void wipe_secrets() {
    if (token) {
      token->client_to_server_key.wipe();
      token->server_to_client_key.wipe();
      token.reset();
    }
    kx_secret.wipe();
    c2s.wipe();
    s2c.wipe();
    secure_wipe(challenge);
    secure_wipe(cookie);
  }

  // A second call does nothing, so the first reason is the one reported.
  void end(std::string why) {
    if (phase == Phase::disconnected) return;
    phase = Phase::disconnected;
    if (!reason) reason = std::move(why);
    wipe_secrets();
  }

  void send_encrypted(PacketType type, std::span<const std::uint8_t> plaintext) {
    Datagram& d = outbox.add(server);
    const auto n = write_encrypted_packet(type, sequence++, plaintext, c2s, protocol_id, d.bytes);
    d.size = static_cast<std::uint16_t>(n);
    ++counters.datagrams_sent;
    last_send = now;
    sent_any = true;
  }

  void send_raw(std::span<const std::uint8_t> bytes) {
    Datagram& d = outbox.add(server);
    std::copy(bytes.begin(), bytes.end(), d.bytes.begin());
    d.size = static_cast<std::uint16_t>(bytes.size());
    ++counters.datagrams_sent;
    last_send = now;
    sent_any = true;
  }

  void payload(std::span<const std::uint8_t> packet) override { send_encrypted(PacketType::payload, packet); }

  // Called by update every kSendInterval while not connected, and at once on each handshake step;
  // connected and disconnected send nothing.
  void send_handshake() {
    switch (phase) {
      case Phase::sending_request: {
        auto request = write_connection_request(*token);
        send_raw(request);
        break;
      }
      case Phase::sending_response:
        send_encrypted(PacketType::response, challenge);
        break;
      case Phase::sending_unsecured_request:
        send_raw(write_unsecured_request(protocol_id, client_id, kx_public));
        break;
      case Phase::sending_unsecured_response: {
        Datagram& d = outbox.add(server);
        const UnsecuredResponse resp{sequence++, kx_public, client_id, cookie};
        d.size = static_cast<std::uint16_t>(write_unsecured_response(resp, c2s, protocol_id, d.bytes));
        ++counters.datagrams_sent;
        last_send = now;
        sent_any = true;
        break;
      }
      default:
        break;
    }
  }

  // Starts (or restarts) the secured attempt on the token's current address.
  void begin_attempt() {
    // Keys are copied from the token, and last_recv = now restarts the timeout for this address.
    // sent_any = false makes the next update send the request straight away.
    server = token->server_addresses[address_index];
    c2s = token->client_to_server_key;
    s2c = token->server_to_client_key;
    phase = Phase::sending_request;
    replay.reset();
    last_recv = now;
    sent_any = false;
  }

  // A secured attempt failed: the next address of the token, or the end with `why`.
  void next_address_or_end(const char* why) {
    // Example: with three addresses, a failure on index 2 ends the connection. Once connected the
    // token is gone, so no fallback can happen then.
    if (secured && token && address_index + 1 < token->server_addresses.size()) {
      ++address_index;
      begin_attempt();
      return;
    }
    end(why);
  }

  void handle_unsecured_challenge(std::span<const std::uint8_t> datagram) {
    const auto ch = read_unsecured_challenge(datagram);
    if (!ch) {
      ++counters.malformed;
      return;
    }
    // Our receive key is the server's send key and the other way round.
    if (crypto_kx_client_session_keys(s2c.mutable_bytes().data(), c2s.mutable_bytes().data(), kx_public.data(),
                                      kx_secret.data(), ch->server_public.data()) != 0) {
      ++counters.malformed;
      return;
    }
    cookie = ch->cookie;
    // The secret is wiped once the session keys exist; a second challenge is then counted as
    // unexpected in receive, since the phase has moved on.
    kx_secret.wipe();
    phase = Phase::sending_unsecured_response;
    last_recv = now;
    send_handshake();
  }

  void handle(const OpenedPacket& p) {
    switch (p.type) {
      case PacketType::denied:
        // Denied during a secured step tries the next address; during the unsecured response it
        // ends; in any other phase it is only counted.
        if (phase == Phase::sending_request || phase == Phase::sending_response)
          next_address_or_end("connection denied by server");
        else if (phase == Phase::sending_unsecured_response)
          end("connection denied by server");
        else
          ++counters.unexpected_type;
        return;
      case PacketType::challenge:
        if (phase != Phase::sending_request) {
          ++counters.unexpected_type;
          return;
        }
        // The challenge bytes are echoed back, encrypted, in the response.
        std::copy(p.plaintext.begin(), p.plaintext.end(), challenge.begin());
        phase = Phase::sending_response;
        last_recv = now;
        send_handshake();
        return;
      case PacketType::keep_alive: {
        if (phase == Phase::sending_response || phase == Phase::sending_unsecured_response) {
          ByteReader r(p.plaintext);
          // ByteReader yields zeros for a short plaintext rather than failing.
          client_index = r.u32();
          max_clients = r.u32();
          phase = Phase::connected;
          // The token and handshake material are no longer needed.
          if (token) {
            token->client_to_server_key.wipe();
            token->server_to_client_key.wipe();
            token.reset();
          }
          secure_wipe(challenge);
          secure_wipe(cookie);
        } else if (phase != Phase::connected) {
          ++counters.unexpected_type;
          return;
        }
        last_recv = now;
        return;
      }
      case PacketType::payload:
        if (phase != Phase::connected) {
          ++counters.unexpected_type;
          return;
        }
        last_recv = now;
        endpoint.read_packet(now, p.plaintext);
        // An ack that is due goes out straight away, back through payload() and its encryption.
        if (endpoint.ack_due_now()) endpoint.write_ack(now, *this, kMaxPacketOverhead);
        if (endpoint.error()) leave_with_notice(*endpoint.error());
        return;
      case PacketType::disconnect:
        // A disconnect from the server counts only after connecting.
        if (phase == Phase::connected)
          end(std::string(kDisconnectedByServer));
        else
          ++counters.unexpected_type;
        return;
      default:
        ++counters.unexpected_type;
        return;
    }
  }

  void leave_with_notice(const std::string& why) {
    if (phase == Phase::connected)
      for (int i = 0; i < kDisconnectCopies; ++i) send_encrypted(PacketType::disconnect, {});
    end(why);
  }
};

ClientCore::ClientCore(std::unique_ptr<State> state) : s_(std::move(state)) {}
ClientCore::ClientCore(ClientCore&&) noexcept = default;
ClientCore& ClientCore::operator=(ClientCore&&) noexcept = default;
ClientCore::~ClientCore() {
  // A moved-from core has no state to wipe.
  if (s_) s_->wipe_secrets();
}

std::expected<ClientCore, std::string> ClientCore::secured(const ConnectToken& token, const ConnectionConfig& config) {
  init_crypto();
  if (auto bad = validate(config)) return std::unexpected(*bad);
  if (token.server_addresses.empty()) return std::unexpected(std::string("connect token names no server"));
  if (token.server_addresses.size() > kMaxTokenAddresses)
    return std::unexpected(std::string("connect token names more than 32 servers"));
  if (token.create_time > token.expire_time)
    return std::unexpected(std::string("connect token expires before it was created"));
  for (const auto& a : token.server_addresses)
    if (!a.is_valid()) return std::unexpected(std::string("connect token names an empty address"));
  auto s = std::make_unique<State>(config);
  s->secured = true;
  s->token = token;
  s->protocol_id = token.protocol_id;
  s->timeout_seconds = token.timeout_seconds;
  // The token's lifetime is measured on our own clock: the client's wall clock may be wrong.
  s->lifetime = seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(token.expire_time - token.create_time,
                                                                          std::uint64_t{1} << 32)));
  s->begin_attempt();
  return ClientCore(std::move(s));
}

std::expected<ClientCore, std::string> ClientCore::unsecured(const Address& server, std::uint64_t client_id,
                                                             std::uint64_t protocol_id, const ConnectionConfig& config) {
  init_crypto();
  if (auto bad = validate(config)) return std::unexpected(*bad);
  if (!server.is_valid()) return std::unexpected(std::string("no server address"));
  auto s = std::make_unique<State>(config);
  s->secured = false;
  s->server = server;
  s->client_id = client_id;
  s->protocol_id = protocol_id;
  s->timeout_seconds = kUnsecuredTimeoutSeconds;
  // A fresh key pair for each connection.
  crypto_kx_keypair(s->kx_public.data(), s->kx_secret.mutable_bytes().data());
  s->phase = Phase::sending_unsecured_request;
  return ClientCore(std::move(s));
}

void ClientCore::receive(Time now, std::span<const std::uint8_t> datagram, const Address& from) {
  auto& s = *s_;
  s.advance(now);
  ++s.counters.datagrams_received;
  if (s.phase == Phase::disconnected) return;
  // Equality includes the port, so a reply from another port of the same host is dropped.
  if (from != s.server) {
    ++s.counters.wrong_address;
    return;
  }
  if (datagram.empty() || datagram.size() > kMaxDatagramBytes) {
    ++s.counters.malformed;
    return;
  }
  // The unsecured challenge is plain, so it is recognised by its first byte before any decryption
  // is tried.
  if (!s.secured && datagram[0] == static_cast<std::uint8_t>(PacketType::unsecured_challenge)) {
    if (s.phase == Phase::sending_unsecured_request)
      s.handle_unsecured_challenge(datagram);
    else
      ++s.counters.unexpected_type;
    return;
  }
  if (s.phase == Phase::sending_unsecured_request) {
    // No keys yet: nothing encrypted can be read.
    ++s.counters.unexpected_type;
    return;
  }
  auto opened = read_encrypted_packet(datagram, s.s2c, s.protocol_id, kClientReceives, &s.replay, s.plain);
  if (!opened) {
    count_drop(s.counters, opened.error());
    return;
  }
  s.handle(*opened);
}

void ClientCore::update(Time now) {
  auto& s = *s_;
  s.advance(now);
  // begin_update runs even when disconnected.
  s.endpoint.begin_update();
  if (s.phase == Phase::disconnected) return;
  // The token lifetime only limits connecting, not a live connection.
  if (s.secured && s.phase != Phase::connected && s.now - s.connect_start >= s.lifetime) {
    s.end("connect token expired");
    return;
  }
  // Example: with 5 seconds and last_recv at 0, the connection times out at 5.1 s but not at
  // exactly 5 s.
  if (s.timeout_seconds >= 0 && s.now - s.last_recv > seconds(s.timeout_seconds)) {
    switch (s.phase) {
      case Phase::sending_request:
        s.next_address_or_end("connection request timed out");
        break;
      case Phase::sending_response:
        s.next_address_or_end("challenge response timed out");
        break;
      case Phase::sending_unsecured_request:
        s.end("connection request timed out");
        return;
      case Phase::sending_unsecured_response:
        s.end("challenge response timed out");
        return;
      case Phase::connected:
        s.end(std::string(kConnectionTimedOut));
        return;
      case Phase::disconnected:
        return;
    }
    // After a move to the next address, control falls through, and sent_any = false sends that
    // address's request at once.
    if (s.phase == Phase::disconnected) return;
  }
  if (s.phase != Phase::connected && (!s.sent_any || s.now - s.last_send >= kSendInterval)) s.send_handshake();
}

void ClientCore::flush(Time now) {
  auto& s = *s_;
  s.advance(now);
  if (s.phase != Phase::connected) return;
  // Packets are written only when connected.
  s.endpoint.write_packets(s.now, s, kMaxPacketOverhead);
  if (s.endpoint.error()) {
    s.leave_with_notice(*s.endpoint.error());
    return;
  }
  // Any send within the last 100 ms, including payload, counts as a keep-alive, so this goes out
  // only on a quiet link.
  if (s.now - s.last_send >= kSendInterval) {
    std::array<std::uint8_t, kKeepAlivePlainBytes> ka{};
    ByteWriter w(ka);
    w.u32(s.client_index);
    w.u32(s.max_clients);
    s.send_encrypted(PacketType::keep_alive, ka);
  }
}

void ClientCore::disconnect(Time now) {
  auto& s = *s_;
  s.advance(now);
  // Before connecting this simply ends, sending nothing.
  s.leave_with_notice("disconnected by client");
}

bool ClientCore::send(Channel channel, std::span<const std::uint8_t> message) {
  // While connecting, messages are handed to the endpoint; after disconnecting they are refused.
  if (s_->phase == Phase::disconnected) return false;
  return s_->endpoint.send(channel, message);
}

std::optional<std::vector<std::uint8_t>> ClientCore::receive_message(Channel channel) {
  // Messages already received can still be drained after a disconnect.
  return s_->endpoint.receive(channel);
}

std::size_t ClientCore::queued_bytes(Channel channel) const { return s_->endpoint.queued_bytes(channel); }

ClientState ClientCore::state() const {
  switch (s_->phase) {
    case Phase::connected: return ClientState::connected;
    case Phase::disconnected: return ClientState::disconnected;
    default: return ClientState::connecting;
  }
}

const std::optional<std::string>& ClientCore::disconnect_reason() const { return s_->reason; }
double ClientCore::rtt_seconds() const { return s_->endpoint.rtt_seconds(); }
const Address& ClientCore::server_address() const { return s_->server; }
std::uint32_t ClientCore::client_index() const { return s_->client_index; }
std::span<const Datagram> ClientCore::outbox() const { return s_->outbox.view(); }
void ClientCore::clear_outbox() { s_->outbox.clear(); }
const TransportCounters& ClientCore::counters() const { return s_->counters; }

}  // namespace hv::net::transport

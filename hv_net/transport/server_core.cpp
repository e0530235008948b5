#include "hv_net/transport/server_core.hpp"

#include <sodium.h>

#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>

#include "hv_net/transport/bytes.hpp"
#include "hv_net/transport/endpoint.hpp"
#include "hv_net/transport/handshake_guard.hpp"
#include "hv_net/transport/packet_codec.hpp"

namespace hv::net::transport {
namespace {

using namespace std::chrono_literals;

constexpr Time kKeepAliveInterval = 100ms;
constexpr int kDisconnectCopies = 10;
// Sequence numbers of packets sent outside a connection (challenges, denials) start in the upper half
// so that they never meet a connection's own sequence (from 0) under the same session key.
constexpr std::uint64_t kGlobalSequenceStart = std::uint64_t{1} << 63;
// Unsecured cookies are good for the current and the previous 10-second bucket.
constexpr std::uint64_t kCookieBucketSeconds = 10;
// A keep-alive (prefix, eight sequence bytes, 8 bytes, tag) that precedes each payload until the
// client has shown it is connected.
constexpr std::size_t kKeepAliveDatagramMax = 1 + 8 + kKeepAlivePlainBytes + kTagBytes;

Time seconds(std::int64_t s) { return std::chrono::duration_cast<Time>(std::chrono::seconds(s)); }

struct Slot {
  bool used = false;
  bool confirmed = false;  // the client has sent a keep-alive or payload since connecting
  bool leaving = false;    // disconnection requested; carried out at the next update
  std::uint64_t client_id = 0;
  Address address;
  Key32 c2s;
  Key32 s2c;
  std::uint64_t sequence = 0;
  ReplayWindow replay;
  Time last_recv{};
  Time last_send{};
  int timeout_seconds = 0;
  std::optional<UserData> user_data;
  std::unique_ptr<Endpoint> endpoint;
  std::size_t received_bytes = 0;
};

// Keys for an address that sent a valid connection request, until its response arrives.
struct Mapping {
  Key32 c2s;
  Key32 s2c;
  Time last_access{};
  std::uint64_t expire_time = 0;  // the token's, Unix seconds
  int timeout_seconds = 0;
};

struct UsedToken {
  std::array<std::uint8_t, kTagBytes> tag{};
  Address address;
  Time time{};
  bool used = false;
};

}  // namespace

struct ServerCore::State final : PayloadSink {
  std::uint64_t protocol_id = kProtocolId;
  int max_clients = 0;
  Address public_address;
  UnixTime wall;
  std::optional<Key32> key;
  ConnectionConfig config;

  std::vector<Slot> slots;
  std::unordered_map<Address, int, AddressHash> by_address;
  std::unordered_map<Address, Mapping, AddressHash> mappings;
  std::size_t max_mappings = 0;
  std::vector<UsedToken> used_tokens;
  HandshakeLimiter limiter;
  SpentCookies spent_cookies;

  Key32 challenge_key;
  std::uint64_t challenge_sequence = 0;
  std::uint64_t global_sequence = kGlobalSequenceStart;

  // Unsecured handshake: the per-process key pair and cookie secret.
  KxPublicKey kx_public{};
  Key32 kx_secret;
  Key32 cookie_secret;

  Time now{};
  std::size_t datagrams = 0;
  std::size_t max_datagrams = 0;
  WorkClock work_clock = steady_work_clock;
  Time handshake_window{};
  Time read_window{};
  std::optional<Time> reading_since;  // work time of the update's first datagram
  std::size_t client_receive_budget = 0;
  Outbox outbox;
  TransportCounters counters;
  std::array<std::uint8_t, kMaxCiphertextBytes> plain{};
  Slot* writing = nullptr;  // the slot whose packets `payload` is encrypting

  void advance(Time t) { now = std::max(now, t); }

  // Whether a handshake packet may still be looked at in this update: within the update's bound
  // of datagrams and its handshake window.
  bool handshake_allowed() {
    if (datagrams > max_datagrams) return false;
    return work_clock() - *reading_since < handshake_window;
  }
  std::uint64_t unix_now() const {
    return wall.seconds + static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  }

  int slot_of(std::uint64_t client_id) const {
    for (int i = 0; i < max_clients; ++i)
      if (slots[i].used && slots[i].client_id == client_id) return i;
    return -1;
  }
  int connected_count() const {
    return static_cast<int>(std::count_if(slots.begin(), slots.end(), [](const Slot& s) { return s.used; }));
  }

  void send_slot(Slot& slot, PacketType type, std::span<const std::uint8_t> plaintext) {
    Datagram& d = outbox.add(slot.address);
    d.size = static_cast<std::uint16_t>(
        write_encrypted_packet(type, slot.sequence++, plaintext, slot.s2c, protocol_id, d.bytes));
    ++counters.datagrams_sent;
    slot.last_send = now;
  }

  void send_keep_alive(Slot& slot) {
    std::array<std::uint8_t, kKeepAlivePlainBytes> ka{};
    ByteWriter w(ka);
    w.u32(static_cast<std::uint32_t>(&slot - slots.data()));
    w.u32(static_cast<std::uint32_t>(max_clients));
    send_slot(slot, PacketType::keep_alive, ka);
  }

  // A packet outside any connection, under the session key of whoever it answers.
  void send_global(const Address& to, PacketType type, std::span<const std::uint8_t> plaintext, const Key32& s2c) {
    Datagram& d = outbox.add(to);
    d.size = static_cast<std::uint16_t>(
        write_encrypted_packet(type, global_sequence++, plaintext, s2c, protocol_id, d.bytes));
    ++counters.datagrams_sent;
  }

  void payload(std::span<const std::uint8_t> packet) override {
    if (!writing->confirmed) send_keep_alive(*writing);
    send_slot(*writing, PacketType::payload, packet);
  }

  void free_slot(Slot& slot) {
    by_address.erase(slot.address);
    slot.c2s.wipe();
    slot.s2c.wipe();
    slot.endpoint.reset();
    slot.user_data.reset();
    slot.used = false;
    slot.confirmed = false;
    slot.leaving = false;
    slot.client_id = 0;
    slot.address = Address();
  }

  void disconnect_now(Slot& slot) {
    for (int i = 0; i < kDisconnectCopies; ++i) send_slot(slot, PacketType::disconnect, {});
    free_slot(slot);
  }

  // Charged only for packets that passed their cheap size and layout checks: junk is dropped without
  // spending anyone's allowance. The sender's host, or none when it is over its allowance.
  HandshakeLimiter::Host* take_handshake_allowance(const Address& from) {
    if (auto* host = limiter.take_packet(now, from)) return host;
    ++counters.rate_limited;
    return nullptr;
  }

  // Takes a free slot for a client that finished its handshake, and greets it with a keep-alive.
  void connect(const Address& from, std::uint64_t client_id, const Key32& c2s, const Key32& s2c, int timeout,
               std::optional<UserData> user_data) {
    auto it = std::find_if(slots.begin(), slots.end(), [](const Slot& s) { return !s.used; });
    Slot& slot = *it;
    slot.used = true;
    slot.confirmed = false;
    slot.leaving = false;
    slot.client_id = client_id;
    slot.address = from;
    slot.c2s = c2s;
    slot.s2c = s2c;
    slot.sequence = 0;
    slot.replay.reset();
    slot.last_recv = now;
    slot.last_send = now;
    slot.timeout_seconds = timeout;
    slot.user_data = user_data;
    slot.endpoint = std::make_unique<Endpoint>(config);
    slot.received_bytes = 0;
    by_address[from] = static_cast<int>(it - slots.begin());
    send_keep_alive(slot);
  }

  void handle_request(std::span<const std::uint8_t> datagram, const Address& from) {
    const auto req = read_connection_request(datagram);
    if (!req) return void(++counters.malformed);
    if (req->protocol_id != protocol_id) return void(++counters.wrong_protocol);
    if (req->expire_time <= unix_now()) return void(++counters.expired_token);
    if (!take_handshake_allowance(from)) return;
    auto priv = open_private_token(req->sealed_token, req->protocol_id, req->expire_time, req->nonce, *key);
    if (!priv) return void(++counters.bad_token);
    if (std::find(priv->server_addresses.begin(), priv->server_addresses.end(), public_address) ==
        priv->server_addresses.end())
      return void(++counters.token_not_for_us);
    if (slot_of(priv->client_id) >= 0) return void(++counters.already_connected);

    // A token is good from one address only: remember its tag with the first address that used it.
    std::array<std::uint8_t, kTagBytes> tag{};
    std::copy_n(req->sealed_token.end() - kTagBytes, kTagBytes, tag.begin());
    auto same = std::find_if(used_tokens.begin(), used_tokens.end(),
                             [&](const UsedToken& t) { return t.used && sodium_memcmp(t.tag.data(), tag.data(), kTagBytes) == 0; });
    if (same != used_tokens.end()) {
      if (same->address != from) return void(++counters.token_reused);
      same->time = now;
    } else {
      auto oldest = std::min_element(used_tokens.begin(), used_tokens.end(), [](const UsedToken& a, const UsedToken& b) {
        if (a.used != b.used) return !a.used;
        return a.time < b.time;
      });
      *oldest = UsedToken{tag, from, now, true};
    }

    auto m = mappings.find(from);
    if (m == mappings.end()) {
      if (mappings.size() >= max_mappings) return void(++counters.over_budget);
      m = mappings.emplace(from, Mapping{}).first;
    }
    m->second.c2s = priv->client_to_server_key;
    m->second.s2c = priv->server_to_client_key;
    m->second.last_access = now;
    m->second.expire_time = req->expire_time;
    m->second.timeout_seconds = priv->timeout_seconds;

    if (connected_count() >= max_clients) {
      ++counters.denied;
      send_global(from, PacketType::denied, {}, m->second.s2c);
      return;
    }
    std::array<std::uint8_t, kChallengePlainBytes> challenge{};
    const std::uint64_t seq = challenge_sequence++;
    ByteWriter w(challenge);
    w.u64(seq);
    w.bytes(seal_challenge_token(ChallengeToken{priv->client_id, priv->user_data}, seq, challenge_key));
    send_global(from, PacketType::challenge, challenge, m->second.s2c);
  }

  void handle_response(std::span<const std::uint8_t> datagram, const Address& from) {
    const std::size_t count = datagram[0] >> 4;
    if (count < 1 || count > 8 || datagram.size() != 1 + count + kChallengePlainBytes + kTagBytes)
      return void(++counters.malformed);
    auto m = mappings.find(from);
    if (m == mappings.end() || mapping_expired(m->second)) return void(++counters.wrong_address);
    if (!take_handshake_allowance(from)) return;
    auto opened = read_encrypted_packet(datagram, m->second.c2s, protocol_id, kServerReceives, nullptr, plain);
    if (!opened) return count_drop(counters, opened.error());
    if (opened->type != PacketType::response) return void(++counters.unexpected_type);
    m->second.last_access = now;
    ByteReader r(opened->plaintext);
    const std::uint64_t seq = r.u64();
    const auto sealed = r.bytes(kChallengeTokenBytes);
    if (!r.ok()) return void(++counters.malformed);
    const auto token = open_challenge_token(sealed.first<kChallengeTokenBytes>(), seq, challenge_key);
    if (!token) return void(++counters.bad_token);
    if (slot_of(token->client_id) >= 0) return void(++counters.already_connected);
    if (connected_count() >= max_clients) {
      ++counters.denied;
      send_global(from, PacketType::denied, {}, m->second.s2c);
      return;
    }
    const Mapping mapping = m->second;
    mappings.erase(m);
    connect(from, token->client_id, mapping.c2s, mapping.s2c, mapping.timeout_seconds, token->user_data);
  }

  bool mapping_expired(const Mapping& m) const {
    if (m.expire_time <= unix_now()) return true;
    return m.timeout_seconds >= 0 && now - m.last_access > seconds(m.timeout_seconds);
  }

  Cookie make_cookie(const Address& from, std::uint64_t client_id, const KxPublicKey& client_public,
                     std::uint64_t bucket) const {
    std::array<std::uint8_t, 1 + 16 + 2 + 8 + kKxPublicKeyBytes + 8> msg{};
    ByteWriter w(msg);
    w.u8(static_cast<std::uint8_t>(from.family()));
    std::array<std::uint8_t, 16> ip{};
    std::copy(from.ip().begin(), from.ip().end(), ip.begin());
    w.bytes(ip);
    w.u16(from.port());
    w.u64(client_id);
    w.bytes(client_public);
    w.u64(bucket);
    Cookie c{};
    crypto_auth_hmacsha256(c.data(), msg.data(), msg.size(), cookie_secret.data());
    return c;
  }

  void handle_unsecured_request(std::span<const std::uint8_t> datagram, const Address& from) {
    const auto req = read_unsecured_request(datagram);
    if (!req) return void(++counters.malformed);
    if (req->protocol_id != protocol_id) return void(++counters.wrong_protocol);
    if (!take_handshake_allowance(from)) return;
    // Stateless: everything needed later is in the cookie.
    const Cookie cookie = make_cookie(from, req->client_id, req->client_public, unix_now() / kCookieBucketSeconds);
    Datagram& d = outbox.add(from);
    const auto bytes = write_unsecured_challenge(kx_public, cookie);
    std::copy(bytes.begin(), bytes.end(), d.bytes.begin());
    d.size = static_cast<std::uint16_t>(bytes.size());
    ++counters.datagrams_sent;
  }

  // The response is checked cheapest first, so that a repeated one never reaches the key exchange:
  // its layout, whether its cookie was spent already, the address's allowance of handshake packets
  // and its host's of key exchanges, the cookie (bound to the source address, the client id and key,
  // and its time), and only then the key exchange. A cookie buys one.
  void handle_unsecured_response(std::span<const std::uint8_t> datagram, const Address& from) {
    const auto resp = read_unsecured_response(datagram);
    if (!resp) return void(++counters.malformed);
    if (SpentCookies::Entry* spent = spent_cookies.find(resp->cookie)) {
      // The client resends its response until it hears back: a refusal is repeated a few times in
      // case it was lost; anything else is a replay.
      if (spent->denied && spent->answers_left > 0 && spent->from == from) {
        --spent->answers_left;
        ++counters.denied;
        send_global(from, PacketType::denied, {}, spent->server_to_client);
        return;
      }
      return void(++counters.replayed);
    }
    HandshakeLimiter::Host* host = take_handshake_allowance(from);
    if (!host) return;
    if (!limiter.key_exchange_available(now, *host)) return void(++counters.rate_limited);
    const std::uint64_t bucket = unix_now() / kCookieBucketSeconds;
    std::optional<std::uint64_t> cookie_bucket;
    for (std::uint64_t b : {bucket, bucket - 1}) {
      const Cookie expected = make_cookie(from, resp->client_id, resp->client_public, b);
      if (sodium_memcmp(expected.data(), resp->cookie.data(), kCookieBytes) == 0) cookie_bucket = b;
    }
    if (!cookie_bucket) {
      // Checking a cookie costs two HMACs: one that fails (forged, or expired while its response
      // was replayed) is charged to its host like a key exchange, so that such a flood soon stops at
      // the check above.
      (void)limiter.take_key_exchange(now, *host);
      return void(++counters.bad_cookie);
    }
    if (!limiter.take_key_exchange(now, *host)) return void(++counters.rate_limited);
    ++counters.key_exchanges;
    Key32 c2s, s2c;
    if (crypto_kx_server_session_keys(c2s.mutable_bytes().data(), s2c.mutable_bytes().data(), kx_public.data(),
                                      kx_secret.data(), resp->client_public.data()) != 0)
      return void(++counters.malformed);
    // A response that does not verify spends nothing: its cookie stays good for the real client.
    if (!verify_unsecured_response(datagram, c2s, protocol_id)) return void(++counters.undecryptable);
    const bool refused = resp->client_id >= kFirstBotClientId || slot_of(resp->client_id) >= 0 ||
                         connected_count() >= max_clients;
    SpentCookies::Entry entry;
    entry.from = from;
    entry.denied = refused;
    entry.answers_left = refused ? SpentCookies::kDeniedAnswers - 1 : 0;
    entry.bucket = *cookie_bucket;
    if (refused) entry.server_to_client = s2c;
    spent_cookies.add(resp->cookie, std::move(entry));
    if (refused) {
      if (slot_of(resp->client_id) >= 0) ++counters.already_connected;
      ++counters.denied;
      send_global(from, PacketType::denied, {}, s2c);
      return;
    }
    connect(from, resp->client_id, c2s, s2c, kUnsecuredTimeoutSeconds, std::nullopt);
  }

  void handle_connected(Slot& slot, std::span<const std::uint8_t> datagram) {
    if (datagram[0] == static_cast<std::uint8_t>(PacketType::request)) return void(++counters.already_connected);
    auto opened = read_encrypted_packet(datagram, slot.c2s, protocol_id, kServerReceives, &slot.replay, plain);
    if (!opened) return count_drop(counters, opened.error());
    // Only the client's own packets count against its allowance: anyone can send from its address,
    // and junk charged to it would starve or time out the real client.
    if (opened->type != PacketType::response) slot.last_recv = now;
    slot.received_bytes += datagram.size();
    if (slot.received_bytes > client_receive_budget) return void(++counters.over_budget);
    switch (opened->type) {
      case PacketType::keep_alive:
        slot.confirmed = true;
        return;
      case PacketType::payload:
        slot.confirmed = true;
        slot.endpoint->read_packet(now, opened->plaintext);
        if (slot.endpoint->ack_due_now()) {
          writing = &slot;
          slot.endpoint->write_ack(now, *this, kMaxPacketOverhead);
        }
        if (slot.endpoint->error()) disconnect_now(slot);
        return;
      case PacketType::disconnect:
        // The client left: nothing to answer.
        free_slot(slot);
        return;
      default:
        // A response after the connection is made: the keep-alives already answer it.
        ++counters.unexpected_type;
        return;
    }
  }
};

ServerCore::ServerCore(std::unique_ptr<State> state) : s_(std::move(state)) {}
ServerCore::ServerCore(ServerCore&&) noexcept = default;
ServerCore& ServerCore::operator=(ServerCore&&) noexcept = default;
ServerCore::~ServerCore() {
  if (!s_) return;
  for (auto& slot : s_->slots) {
    slot.c2s.wipe();
    slot.s2c.wipe();
  }
  for (auto& [address, m] : s_->mappings) {
    m.c2s.wipe();
    m.s2c.wipe();
  }
}

std::expected<ServerCore, std::string> ServerCore::create(const ServerSettings& settings) {
  init_crypto();
  if (auto bad = validate(settings.connection)) return std::unexpected(*bad);
  if (settings.max_clients < 1 || settings.max_clients > kMaxServerClients)
    return std::unexpected(fmt::format("max clients must be 1 to {}, not {}", kMaxServerClients, settings.max_clients));
  if (!settings.public_address.is_valid()) return std::unexpected(std::string("no public address"));
  if (settings.private_key && settings.private_key->is_zero())
    return std::unexpected(std::string("the server key is all zeros"));
  auto s = std::make_unique<State>();
  s->protocol_id = settings.protocol_id;
  s->max_clients = settings.max_clients;
  s->public_address = settings.public_address;
  s->wall = settings.wall;
  s->key = settings.private_key;
  s->config = settings.connection;
  s->slots.resize(static_cast<std::size_t>(settings.max_clients));
  s->max_mappings = 4 * static_cast<std::size_t>(settings.max_clients) + 16;
  s->used_tokens.resize(8 * static_cast<std::size_t>(settings.max_clients));
  s->challenge_key = Key32::random();
  s->cookie_secret = Key32::random();
  crypto_kx_keypair(s->kx_public.data(), s->kx_secret.mutable_bytes().data());
  s->max_datagrams = 256 + 128 * static_cast<std::size_t>(settings.max_clients);
  if (settings.work_clock) s->work_clock = settings.work_clock;
  const Time interval = std::clamp<Time>(settings.update_interval, std::chrono::milliseconds(1), std::chrono::seconds(1));
  s->handshake_window = interval / 16;
  s->read_window = interval * 3 / 20;
  // A client may run more frames than the server has ticks; allow it several updates' worth.
  s->client_receive_budget = 4 * settings.connection.bytes_per_update;
  return ServerCore(std::move(s));
}

void ServerCore::receive(Time now, std::span<const std::uint8_t> datagram, const Address& from) {
  auto& s = *s_;
  s.advance(now);
  ++s.counters.datagrams_received;
  ++s.datagrams;
  if (!s.reading_since) s.reading_since = s.work_clock();
  if (datagram.empty() || datagram.size() > kMaxDatagramBytes) return void(++s.counters.malformed);
  if (auto it = s.by_address.find(from); it != s.by_address.end())
    return s.handle_connected(s.slots[static_cast<std::size_t>(it->second)], datagram);
  // Past the update's handshake bounds a packet from outside costs no more than this look-up.
  if (!s.handshake_allowed()) return void(++s.counters.over_budget);
  const std::uint8_t prefix = datagram[0];
  const auto type = static_cast<PacketType>(prefix & 0x0f);
  if (s.key) {
    if (prefix == static_cast<std::uint8_t>(PacketType::request)) return s.handle_request(datagram, from);
    if (type == PacketType::response) return s.handle_response(datagram, from);
  } else {
    if (prefix == static_cast<std::uint8_t>(PacketType::unsecured_request))
      return s.handle_unsecured_request(datagram, from);
    if (type == PacketType::unsecured_response) return s.handle_unsecured_response(datagram, from);
  }
  ++s.counters.wrong_address;
}

void ServerCore::update(Time now) {
  auto& s = *s_;
  s.advance(now);
  s.datagrams = 0;
  s.reading_since.reset();
  s.limiter.begin_update(s.now);
  s.spent_cookies.expire(s.unix_now() / kCookieBucketSeconds);
  for (auto& slot : s.slots) {
    if (!slot.used) continue;
    slot.received_bytes = 0;
    slot.endpoint->begin_update();
    if (slot.leaving || slot.endpoint->error())
      s.disconnect_now(slot);
    else if (slot.timeout_seconds >= 0 && s.now - slot.last_recv > seconds(slot.timeout_seconds))
      s.disconnect_now(slot);
  }
  // Erased keys wipe themselves.
  std::erase_if(s.mappings, [&](const auto& entry) { return s.mapping_expired(entry.second); });
}

void ServerCore::flush(Time now) {
  auto& s = *s_;
  s.advance(now);
  for (auto& slot : s.slots) {
    if (!slot.used || slot.leaving) continue;
    s.writing = &slot;
    slot.endpoint->write_packets(s.now, s, kMaxPacketOverhead + (slot.confirmed ? 0 : kKeepAliveDatagramMax));
    if (slot.endpoint->error()) {
      s.disconnect_now(slot);
      continue;
    }
    if (s.now - slot.last_send >= kKeepAliveInterval) s.send_keep_alive(slot);
  }
  s.writing = nullptr;
}

std::vector<std::uint64_t> ServerCore::connected_client_ids() const {
  std::vector<std::uint64_t> ids;
  for (const auto& slot : s_->slots)
    if (slot.used) ids.push_back(slot.client_id);
  return ids;
}

bool ServerCore::is_connected(std::uint64_t client_id) const { return s_->slot_of(client_id) >= 0; }

bool ServerCore::send(std::uint64_t client_id, Channel channel, std::span<const std::uint8_t> message) {
  const int i = s_->slot_of(client_id);
  if (i < 0 || s_->slots[i].leaving) return false;
  return s_->slots[i].endpoint->send(channel, message);
}

std::size_t ServerCore::queued_bytes(std::uint64_t client_id, Channel channel) const {
  const int i = s_->slot_of(client_id);
  return i < 0 ? 0 : s_->slots[i].endpoint->queued_bytes(channel);
}

std::optional<std::vector<std::uint8_t>> ServerCore::receive_message(std::uint64_t client_id, Channel channel) {
  const int i = s_->slot_of(client_id);
  if (i < 0) return std::nullopt;
  return s_->slots[i].endpoint->receive(channel);
}

std::optional<double> ServerCore::seconds_since_last_packet(std::uint64_t client_id) const {
  const int i = s_->slot_of(client_id);
  if (i < 0) return std::nullopt;
  return std::chrono::duration<double>(s_->now - s_->slots[i].last_recv).count();
}

double ServerCore::rtt_seconds(std::uint64_t client_id) const {
  const int i = s_->slot_of(client_id);
  return i < 0 ? 0.0 : s_->slots[i].endpoint->rtt_seconds();
}

std::optional<UserData> ServerCore::user_data(std::uint64_t client_id) const {
  const int i = s_->slot_of(client_id);
  if (i < 0) return std::nullopt;
  return s_->slots[i].user_data;
}

std::optional<Address> ServerCore::client_address(std::uint64_t client_id) const {
  const int i = s_->slot_of(client_id);
  if (i < 0) return std::nullopt;
  return s_->slots[i].address;
}

void ServerCore::disconnect(std::uint64_t client_id) {
  const int i = s_->slot_of(client_id);
  if (i >= 0) s_->slots[i].leaving = true;
}

bool ServerCore::is_secured() const { return s_->key.has_value(); }
const Address& ServerCore::public_address() const { return s_->public_address; }
int ServerCore::max_clients() const { return s_->max_clients; }
std::size_t ServerCore::max_datagrams_per_update() const { return s_->max_datagrams; }
std::size_t ServerCore::datagrams_this_update() const { return s_->datagrams; }
Time ServerCore::read_time_per_update() const { return s_->read_window; }
Time ServerCore::work_time() const { return s_->work_clock(); }
bool ServerCore::holds_address(const Address& address) const { return s_->by_address.contains(address); }
std::span<const Datagram> ServerCore::outbox() const { return s_->outbox.view(); }
void ServerCore::clear_outbox() { s_->outbox.clear(); }
const TransportCounters& ServerCore::counters() const { return s_->counters; }

}  // namespace hv::net::transport

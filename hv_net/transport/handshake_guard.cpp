/*
 * Limits handshake traffic with token buckets and remembers spent cookies. HandshakeLimiter gives
 * each source address its own packet bucket and each host (address family plus the first 8 IP
 * bytes) a shared overflow bucket and a key-exchange bucket. The maps are hashed with a shorthash
 * keyed by random bytes drawn at construction. begin_update resets the per-update key-exchange
 * count and, at most once a second, drops entries idle for kIdle. SpentCookies keeps cookies in
 * insertion order, bounded by kMaxEntries, and expires them by bucket.
 */
#include "hv_net/transport/handshake_guard.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>

namespace hv::net::transport {
namespace {

using namespace std::chrono_literals;

// Reads the first 8 hash bytes as a little-endian word; where size_t is 32 bits, the cast keeps
// only the low half.
std::size_t first_word(const std::uint8_t* h) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{h[i]} << (8 * i);
  return static_cast<std::size_t>(v);
}

// How long an entry must have been idle before it is forgotten: every bucket has refilled by then.
constexpr Time kIdle = 5s;
// Burst over rate is the time to refill from empty, so an entry forgotten after kIdle would have
// been full anyway, and its recreated replacement also starts full.
static_assert(HandshakeLimiter::kPacketBurst / HandshakeLimiter::kPacketRate <= 5.0 &&
              HandshakeLimiter::kKeyExchangeBurst / HandshakeLimiter::kKeyExchangeRate <= 5.0);
constexpr Time kSweepEvery = 1s;

}  // namespace

// Refills by elapsed seconds times rate, capped at capacity. If the clock does not move forward,
// nothing is added and `last` is kept. Example: 0.5 tokens at rate 2/s, 0.3 s later gives 1.1, and
// a take leaves 0.1.
bool TokenBucket::take(Time now, double capacity, double rate) {
  if (now > last) {
    tokens = std::min(capacity, tokens + std::chrono::duration<double>(now - last).count() * rate);
    last = now;
  }
  if (tokens < 1.0) return false;
  tokens -= 1.0;
  return true;
}

// The same refill, computed without storing it, so a check spends nothing.
bool TokenBucket::has(Time now, double capacity, double rate) const {
  const double refilled = now > last ? tokens + std::chrono::duration<double>(now - last).count() * rate : tokens;
  return std::min(capacity, refilled) >= 1.0;
}

HostKey HostKey::of(const Address& a) {
  HostKey k;
  k.bytes[0] = static_cast<std::uint8_t>(a.family());
  const auto ip = a.ip();
  // Only the first 8 IP bytes count, and not the port, so IPv6 addresses that share their first 64
  // bits are one host.
  std::copy_n(ip.begin(), std::min<std::size_t>(ip.size(), 8), k.bytes.begin() + 1);
  return k;
}

KeyedHash::KeyedHash() { random_bytes(key_); }

std::size_t KeyedHash::operator()(const Address& a) const {
  std::array<std::uint8_t, 19> in{};
  in[0] = static_cast<std::uint8_t>(a.family());
  const auto ip = a.ip();
  std::copy(ip.begin(), ip.end(), in.begin() + 1);
  // The port goes low byte first after the 16 IP bytes; a shorter address leaves the unused bytes
  // zero.
  in[17] = static_cast<std::uint8_t>(a.port());
  in[18] = static_cast<std::uint8_t>(a.port() >> 8);
  std::array<std::uint8_t, crypto_shorthash_BYTES> h{};
  crypto_shorthash(h.data(), in.data(), in.size(), key_.data());
  return first_word(h.data());
}

std::size_t KeyedHash::operator()(const HostKey& k) const {
  std::array<std::uint8_t, crypto_shorthash_BYTES> h{};
  crypto_shorthash(h.data(), k.bytes.data(), k.bytes.size(), key_.data());
  return first_word(h.data());
}

HandshakeLimiter::Host* HandshakeLimiter::host(Time now, const Address& from) {
  const HostKey key = HostKey::of(from);
  auto it = hosts_.find(key);
  if (it == hosts_.end()) {
    // Only senders active within the last seconds are held; past that many, newcomers wait.
    if (hosts_.size() >= kMaxHosts) return nullptr;
    it = hosts_.emplace(key, Host{}).first;
    it->second.overflow.start(now, kPacketBurst);
    it->second.key_exchanges.start(now, kKeyExchangeBurst);
  }
  it->second.last_used = now;
  return &it->second;
}

HandshakeLimiter::Host* HandshakeLimiter::take_packet(Time now, const Address& from) {
  auto it = addresses_.find(from);
  if (it == addresses_.end()) {
    Host* h = host(now, from);
    if (!h) return nullptr;
    // Once a host has kPortsPerHost tracked addresses, or the address table is full, an untracked
    // address draws from the host's shared overflow bucket instead of getting its own.
    if (h->addresses >= kPortsPerHost || addresses_.size() >= kMaxAddresses)
      return h->overflow.take(now, kPacketBurst, kPacketRate) ? h : nullptr;
    it = addresses_.emplace(from, PerAddress{}).first;
    it->second.packets.start(now, kPacketBurst);
    it->second.host = h;
    ++h->addresses;
  }
  PerAddress& a = it->second;
  a.last_used = now;
  a.host->last_used = now;
  return a.packets.take(now, kPacketBurst, kPacketRate) ? a.host : nullptr;
}

bool HandshakeLimiter::key_exchange_available(Time now, const Host& h) const {
  return key_exchanges_this_update_ < kKeyExchangesPerUpdate &&
         h.key_exchanges.has(now, kKeyExchangeBurst, kKeyExchangeRate);
}

// The per-update cap is checked before the bucket, so a refusal from the cap does not spend the
// host's token.
bool HandshakeLimiter::take_key_exchange(Time now, Host& h) {
  if (key_exchanges_this_update_ >= kKeyExchangesPerUpdate) return false;
  if (!h.key_exchanges.take(now, kKeyExchangeBurst, kKeyExchangeRate)) return false;
  ++key_exchanges_this_update_;
  return true;
}

void HandshakeLimiter::begin_update(Time now) {
  key_exchanges_this_update_ = 0;
  if (now - last_sweep_ < kSweepEvery) return;
  last_sweep_ = now;
  // Addresses are swept first, so their hosts' counts drop and a host left with none can go in the
  // same sweep.
  std::erase_if(addresses_, [&](const auto& entry) {
    if (now - entry.second.last_used < kIdle) return false;
    --entry.second.host->addresses;
    return true;
  });
  std::erase_if(hosts_, [&](const auto& entry) {
    return entry.second.addresses == 0 && now - entry.second.last_used >= kIdle;
  });
}

std::size_t SpentCookies::CookieHash::operator()(const Cookie& c) const {
  // A cookie is an HMAC under our own secret: its bytes are already unpredictable to a sender.
  return first_word(c.data());
}

SpentCookies::Entry* SpentCookies::find(const Cookie& cookie) {
  auto it = entries_.find(cookie);
  return it == entries_.end() ? nullptr : &it->second;
}

void SpentCookies::add(const Cookie& cookie, Entry entry) {
  // A repeated cookie replaces its entry but keeps its original place in `order_`, so eviction
  // stays oldest first.
  auto [it, fresh] = entries_.insert_or_assign(cookie, std::move(entry));
  (void)it;
  if (!fresh) return;
  order_.push_back(cookie);
  while (entries_.size() > kMaxEntries) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

void SpentCookies::expire(std::uint64_t current_bucket) {
  // Entries are added in time order, so their buckets only grow along `order_`.
  while (!order_.empty()) {
    auto it = entries_.find(order_.front());
    // Keeps the current bucket and the one before it: with current 10, buckets 9 and 10 stay and 8
    // goes. Cookies in `order_` that were already evicted are simply popped.
    if (it != entries_.end() && it->second.bucket + 1 >= current_bucket) return;
    if (it != entries_.end()) entries_.erase(it);
    order_.pop_front();
  }
}

}  // namespace hv::net::transport

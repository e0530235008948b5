// The server's defences around its handshake: allowances for handshake packets per source address
// and for key exchanges per host, and the record of unsecured cookies already spent. Each holds
// exact entries (no shared buckets), so that one sender's flood never spends another's allowance,
// and each is bounded, so that no number of senders makes it grow without end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>

#include "hv_net/transport/address.hpp"
#include "hv_net/transport/config.hpp"
#include "hv_net/transport/crypto.hpp"
#include "hv_net/transport/packet_codec.hpp"

namespace hv::net::transport {

// A token bucket: `capacity` tokens at most, refilled at `rate` a second.
struct TokenBucket {
  double tokens = 0;
  Time last{};

  void start(Time now, double capacity) {
    tokens = capacity;
    last = now;
  }
  bool take(Time now, double capacity, double rate);
  // Whether a token is there, without taking it.
  bool has(Time now, double capacity, double rate) const;
};

// The host behind an address: the IPv4 address, or the /64 prefix of an IPv6 one (the subnet a
// single host is handed, where it may pick any of 2^64 addresses).
struct HostKey {
  std::array<std::uint8_t, 9> bytes{};
  static HostKey of(const Address& a);
  bool operator==(const HostKey&) const = default;
};

// Hashes attacker-chosen keys under a per-process random key, so that nobody can aim many entries
// at one chain of a table.
class KeyedHash {
 public:
  KeyedHash();
  std::size_t operator()(const Address& a) const;
  std::size_t operator()(const HostKey& h) const;

 private:
  std::array<std::uint8_t, 16> key_{};
};

class HandshakeLimiter {
 public:
  // Handshake packets per source address: a client sends ten a second; a burst of 20 and 20 a second
  // leaves it room and keeps a flood from costing more than a few decryptions per address.
  static constexpr double kPacketBurst = 20.0;
  static constexpr double kPacketRate = 20.0;
  // One host keeps its own allowance for this many of its ports at once; further ports of that host
  // share one more allowance of the same size.
  static constexpr std::uint32_t kPortsPerHost = 1024;
  // Entries held at once (a few megabytes at most); past them newcomers wait until idle ones are
  // forgotten.
  static constexpr std::size_t kMaxAddresses = 65'536;
  static constexpr std::size_t kMaxHosts = 65'536;
  // Key exchanges (about 35 µs each): a joining client needs one. One update runs 32 at most, about
  // a millisecond; a host may start 16 at once and 16 a second, so that it never takes more than
  // half of an update's and others still join while it floods. A cookie that fails its check is
  // charged like a key exchange.
  static constexpr double kKeyExchangeBurst = 16.0;
  static constexpr double kKeyExchangeRate = 16.0;
  static constexpr int kKeyExchangesPerUpdate = 32;

  struct Host;

  // One handshake packet from `from` at `now`: its host, or none when over its allowance.
  Host* take_packet(Time now, const Address& from);
  // Whether the host may have a key exchange: checked before the cookie, so that a host out of key
  // exchanges does not make us compute cookies either.
  bool key_exchange_available(Time now, const Host& host) const;
  // One key exchange for the host; false when it or this update has none left.
  bool take_key_exchange(Time now, Host& host);
  // Renews the update's key exchanges, and forgets entries idle long enough to be full again
  // (forgetting one then gives its sender nothing it would not have had).
  void begin_update(Time now);

  std::size_t tracked_addresses() const { return addresses_.size(); }
  std::size_t tracked_hosts() const { return hosts_.size(); }

  struct Host {
    TokenBucket overflow;
    TokenBucket key_exchanges;
    std::uint32_t addresses = 0;
    Time last_used{};
  };

 private:
  struct PerAddress {
    TokenBucket packets;
    Time last_used{};
    Host* host = nullptr;  // stays put: a host is forgotten only once none of its addresses is held
  };

  Host* host(Time now, const Address& from);

  KeyedHash hash_;
  std::unordered_map<HostKey, Host, KeyedHash> hosts_{16, hash_};
  std::unordered_map<Address, PerAddress, KeyedHash> addresses_{16, hash_};
  int key_exchanges_this_update_ = 0;
  Time last_sweep_{};
};

// Unsecured cookies whose response has been answered: a cookie buys one key exchange. A response
// repeated with a spent cookie (a replay, or the client's own resend) costs a table look-up; a
// refused one is answered with DENIED again a few times, in case the first answer was lost.
class SpentCookies {
 public:
  static constexpr std::size_t kMaxEntries = 16'384;
  static constexpr int kDeniedAnswers = 3;

  struct Entry {
    Address from;
    bool denied = false;
    int answers_left = 0;
    Key32 server_to_client;  // for the repeated DENIED; wiped with the entry
    std::uint64_t bucket = 0;  // the cookie's time bucket: it is spent for good once that expires
  };

  Entry* find(const Cookie& cookie);
  // Records a cookie after its key exchange. The oldest entries go first when the table is full.
  void add(const Cookie& cookie, Entry entry);
  // Forgets cookies that can no longer pass the cookie check.
  void expire(std::uint64_t current_bucket);
  std::size_t size() const { return entries_.size(); }

 private:
  struct CookieHash {
    std::size_t operator()(const Cookie& c) const;
  };
  std::unordered_map<Cookie, Entry, CookieHash> entries_;
  std::deque<Cookie> order_;
};

}  // namespace hv::net::transport

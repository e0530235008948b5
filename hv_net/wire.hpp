// The byte form of every game-protocol message, in both directions: a record is its fields in
// declared order with nothing between them; integers above a byte are varints (LEB128, shortest
// form when written), reals are little-endian IEEE 754, texts and lists carry their count first,
// optionals a 0/1 byte, tagged unions their variant number as a varint. The payload is nothing but
// the message: the transport delimits, orders and checks it.
//
// Decoding reads outside input. Every read checks the bytes left first, a count never reserves more
// than the payload could fill (nor more than 1 MiB per list), and the first failure sticks: later
// reads return zeros without moving, so a decoder checks `ok()` once per element of a list and once
// at the end. A payload's bytes say little about what it decodes into (an empty text is one byte on
// the wire and a whole string object in memory), so the reader also counts the memory the message
// takes as it reads it and refuses one that grows past `kMaxDecodedMessageBytes`.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::net {

// Why a payload did not decode. The kinds stay with the receiver: a payload that fails is dropped
// without a word to the peer, the log or the player.
enum class DecodeError : std::uint8_t {
  UnexpectedEnd,  // a read needed more bytes than remain
  BadVarint,      // a varint longer than its type allows, or its last allowed byte out of range
  BadBool,        // a bool byte other than 0 or 1
  BadUtf8,        // the bytes of a text are not UTF-8
  BadOptionTag,   // an optional's tag byte other than 0 or 1
  BadValue,       // a variant number the union does not have
  TooLarge,       // the message would decode into more memory than kMaxDecodedMessageBytes
};
std::string_view decode_error_name(DecodeError error);

// The most bytes of decoded elements one list reserves before its elements have been read.
inline constexpr std::size_t kListReserveBytes = std::size_t{1} << 20;

// The most memory one message may decode into, beyond the message object itself: list elements at
// the size of their decoded type (and any room their buffer holds beyond them), texts at their heap
// bytes when they outgrow the string's own small buffer, map entries at their tree node. Far above
// what an honest peer sends: the Welcome and MatchInfo of a full server on the shipped data decode
// into about 35 KB, a busy match's snapshot (64 ships, 2,000 shots, 1,000 events) into about 160 KB,
// a client message into a few hundred bytes; and no message is longer than the connection's 5 MiB
// per-channel cap, so even a Welcome carrying that much in definition texts (which decode into about
// their own length) fits. A hostile peer's lists of empty records, though, decode into 30 to 60
// times their bytes.
inline constexpr std::size_t kMaxDecodedMessageBytes = std::size_t{8} << 20;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

// Appends one message to a growable buffer. Writing cannot fail.
class WireWriter {
 public:
  void u8(std::uint8_t v) {
    room(1);
    buf_[len_++] = v;
  }
  void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void u16(std::uint16_t v) { varint(v); }
  void u32(std::uint32_t v) { varint(v); }
  void u64(std::uint64_t v) { varint(v); }
  void count(std::size_t n) { varint(n); }
  void tag(std::uint32_t variant) { varint(variant); }
  // Zigzag first, so that small magnitudes of either sign stay one byte: 0, -1, 1, -2 -> 0, 1, 2, 3.
  void i16(std::int16_t v) {
    const std::uint32_t n = static_cast<std::uint16_t>(v);
    varint(static_cast<std::uint16_t>((n << 1) ^ (v < 0 ? 0xFFFFu : 0u)));
  }
  void f32(float v) { little_endian(std::bit_cast<std::uint32_t>(v), 4); }
  // A double narrowed to the nearest f32. A finite value past the f32 range is written as the
  // infinity of its sign: a plain cast of such a value is undefined behaviour.
  void f32_narrowed(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (v > kMax && v != std::numeric_limits<double>::infinity()) v = std::numeric_limits<double>::infinity();
    if (v < -kMax && v != -std::numeric_limits<double>::infinity()) v = -std::numeric_limits<double>::infinity();
    f32(static_cast<float>(v));
  }
  void f64(double v) { little_endian(std::bit_cast<std::uint64_t>(v), 8); }
  void text(std::string_view s) {
    count(s.size());
    room(s.size());
    if (!s.empty()) std::memcpy(buf_.data() + len_, s.data(), s.size());
    len_ += s.size();
  }
  void option_tag(bool present) { u8(present ? 1 : 0); }

  template <class T, class F>
  void optional(const std::optional<T>& value, F&& write_one) {
    option_tag(value.has_value());
    if (value) write_one(*this, *value);
  }
  template <class T, class F>
  void list(const std::vector<T>& values, F&& write_one) {
    count(values.size());
    for (const T& v : values) write_one(*this, v);
  }
  // Entries in ascending key order, which is the map's own order.
  void text_map(const std::map<std::string, std::string>& map);

  // Seven bits a byte, low group first, shortest form.
  void varint(std::uint64_t v) {
    room(10);
    while (v >= 0x80) {
      buf_[len_++] = static_cast<std::uint8_t>(v | 0x80);
      v >>= 7;
    }
    buf_[len_++] = static_cast<std::uint8_t>(v);
  }

  std::size_t size() const { return len_; }
  // The message written so far; the writer is empty afterwards.
  std::vector<std::uint8_t> take() {
    buf_.resize(len_);
    std::vector<std::uint8_t> out = std::move(buf_);
    buf_.clear();
    len_ = 0;
    return out;
  }

 private:
  void room(std::size_t n) {
    if (buf_.size() - len_ < n) grow(n);
  }
  void grow(std::size_t n);
  void little_endian(std::uint64_t v, int n) {
    room(8);
    for (int i = 0; i < n; ++i) buf_[len_++] = static_cast<std::uint8_t>(v >> (8 * i));
  }

  // Written bytes are [0, len_); the rest is room already made.
  std::vector<std::uint8_t> buf_;
  std::size_t len_ = 0;
};

// Reads one message from the front of a payload. Bytes after the message are never looked at.
class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> in, std::size_t decoded_bound = kMaxDecodedMessageBytes)
      : p_(in.data()), end_(in.data() + in.size()), decoded_bound_(decoded_bound) {}

  bool ok() const { return !failed_; }
  // The first failure, or none.
  std::optional<DecodeError> error() const { return failed_ ? std::optional(error_) : std::nullopt; }
  // Records the failure (the first one wins) and leaves nothing more to read.
  void fail(DecodeError e) {
    if (!failed_) {
      failed_ = true;
      error_ = e;
    }
    p_ = end_;
  }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  // The memory counted so far for what the message decodes into (the message object itself aside).
  std::size_t decoded_bytes() const { return decoded_; }
  // Counts `bytes` more of decoded memory; past the bound the message is TooLarge.
  bool charge(std::size_t bytes) {
    if (bytes > decoded_bound_ - decoded_) {
      fail(DecodeError::TooLarge);
      return false;
    }
    decoded_ += bytes;
    return true;
  }

  std::uint8_t u8() {
    if (p_ == end_) {
      fail(DecodeError::UnexpectedEnd);
      return 0;
    }
    return *p_++;
  }
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  bool boolean() {
    const std::uint8_t b = u8();
    if (b > 1) fail(DecodeError::BadBool);
    return b == 1;
  }
  // An optional's tag byte: whether the value follows.
  bool option_tag() {
    const std::uint8_t b = u8();
    if (b > 1) fail(DecodeError::BadOptionTag);
    return b == 1;
  }
  // At most 3 bytes, the third below 4; at most 5, the fifth below 16; at most 10, the tenth 0 or 1.
  std::uint16_t u16() { return static_cast<std::uint16_t>(varint(3, 4)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(varint(5, 16)); }
  std::uint64_t u64() { return varint(10, 2); }
  std::uint64_t count() { return u64(); }
  std::int16_t i16() {
    const std::uint16_t z = u16();
    return static_cast<std::int16_t>((z >> 1) ^ (0u - (z & 1u)));
  }
  float f32() { return std::bit_cast<float>(static_cast<std::uint32_t>(little_endian(4))); }
  double f64() { return std::bit_cast<double>(little_endian(8)); }
  std::string text();
  // A variant number; one above `last` is BadValue.
  std::uint32_t tag(std::uint32_t last) {
    const std::uint32_t t = u32();
    if (t > last) {
      fail(DecodeError::BadValue);
      return 0;
    }
    return t;
  }

  template <class T, class F>
  void optional(std::optional<T>& out, F&& read_one) {
    out.reset();
    if (option_tag()) read_one(*this, out.emplace());
  }

  // The count is never trusted: room is reserved ahead only when the payload still holds at least
  // one byte per element (every element takes one or more), and then for at most 1 MiB of
  // elements and no more than the message's bound still allows. A forged count ends at the first
  // element the payload lacks. Each element is counted at its decoded size before it is read, and
  // the buffer never grows past what the bound allows, so a list of many small records is refused
  // before it takes more memory than the bound.
  template <class T, class F>
  void list(std::vector<T>& out, F&& read_one) {
    out.clear();
    const std::uint64_t n = count();
    if (!ok()) return;
    if (n <= remaining()) {
      out.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>({n, kListReserveBytes / sizeof(T), (decoded_bound_ - decoded_) / sizeof(T)})));
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!charge(sizeof(T))) return;
      if (out.size() == out.capacity()) {
        // Doubling, but only as far as the bound allows: the element just counted and as many
        // more as the rest of the bound could hold.
        const std::size_t more = 1 + (decoded_bound_ - decoded_) / sizeof(T);
        out.reserve(out.size() + std::clamp<std::size_t>(out.size(), 1, more));
      }
      read_one(*this, out.emplace_back());
      if (!ok()) return;
    }
    // Room left over in a grown buffer is held all the same (a list reserved ahead has none).
    charge((out.capacity() - out.size()) * sizeof(T));
  }
  // A key that comes again replaces the value read before it.
  void text_map(std::map<std::string, std::string>& out);

 private:
  std::uint64_t varint(int max_bytes, std::uint8_t last_bound) {
    if (p_ != end_ && *p_ < 0x80) return *p_++;
    return varint_long(max_bytes, last_bound);
  }
  std::uint64_t varint_long(int max_bytes, std::uint8_t last_bound);
  std::uint64_t little_endian(int n) {
    if (remaining() < static_cast<std::size_t>(n)) {
      fail(DecodeError::UnexpectedEnd);
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
    p_ += n;
    return v;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::size_t decoded_bound_;
  std::size_t decoded_ = 0;  // never above decoded_bound_
  bool failed_ = false;
  DecodeError error_ = DecodeError::UnexpectedEnd;
};

}  // namespace hv::net

// Little-endian readers and writers over fixed buffers, the byte order of every wire layout here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace hv::net::transport {

// Writes into a buffer the caller sized for the layout; writing past its end is a bug in the caller,
// so it stops the write (and `ok()` turns false) instead of touching memory outside the buffer.
class ByteWriter {
 public:
  explicit ByteWriter(std::span<std::uint8_t> out) : out_(out) {}

  void u8(std::uint8_t v) { put(&v, 1); }
  void u16(std::uint16_t v) { le(v, 2); }
  void u32(std::uint32_t v) { le(v, 4); }
  void u64(std::uint64_t v) { le(v, 8); }
  void bytes(std::span<const std::uint8_t> b) { put(b.data(), b.size()); }
  void zeros(std::size_t n) {
    if (!room(n)) return;
    std::memset(out_.data() + pos_, 0, n);
    pos_ += n;
  }

  std::size_t size() const { return pos_; }
  bool ok() const { return ok_; }

 private:
  bool room(std::size_t n) {
    if (!ok_ || out_.size() - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  void put(const void* p, std::size_t n) {
    if (!room(n)) return;
    if (n) std::memcpy(out_.data() + pos_, p, n);
    pos_ += n;
  }
  void le(std::uint64_t v, int n) {
    if (!room(static_cast<std::size_t>(n))) return;
    for (int i = 0; i < n; ++i) out_[pos_++] = static_cast<std::uint8_t>(v >> (8 * i));
  }

  std::span<std::uint8_t> out_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Reads outside input: every read checks the remaining size first; a short read yields zeros and
// turns `ok()` false for good, so a parser checks once at the end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> in) : in_(in) {}

  std::uint8_t u8() { return static_cast<std::uint8_t>(le(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(le(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(le(4)); }
  std::uint64_t u64() { return le(8); }
  // A view of the next n bytes (empty when fewer remain).
  std::span<const std::uint8_t> bytes(std::size_t n) {
    if (!ok_ || remaining() < n) {
      ok_ = false;
      return {};
    }
    auto s = in_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  void skip(std::size_t n) { (void)bytes(n); }

  std::size_t remaining() const { return in_.size() - pos_; }
  std::size_t position() const { return pos_; }
  bool ok() const { return ok_; }

 private:
  std::uint64_t le(std::size_t n) {
    if (!ok_ || remaining() < n) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{in_[pos_ + i]} << (8 * i);
    pos_ += n;
    return v;
  }

  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace hv::net::transport

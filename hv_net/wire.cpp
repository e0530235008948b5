#include "hv_net/wire.hpp"

#include "hv_json/utf8.hpp"

namespace hv::net {
namespace {

// A text this long or shorter lives inside its string object, which its parent's size counts.
const std::size_t kSmallTextBytes = std::string().capacity();
// A map entry's tree node: its key and value beside the node's colour and three links.
constexpr std::size_t kMapEntryBytes =
    sizeof(std::map<std::string, std::string>::value_type) + 4 * sizeof(void*);

}  // namespace

std::string_view decode_error_name(DecodeError error) {
  switch (error) {
    case DecodeError::UnexpectedEnd: return "UnexpectedEnd";
    case DecodeError::BadVarint: return "BadVarint";
    case DecodeError::BadBool: return "BadBool";
    case DecodeError::BadUtf8: return "BadUtf8";
    case DecodeError::BadOptionTag: return "BadOptionTag";
    case DecodeError::BadValue: return "BadValue";
    case DecodeError::TooLarge: return "TooLarge";
  }
  return "?";
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  return hv::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void WireWriter::grow(std::size_t n) {
  // Doubling keeps appends amortised constant; a snapshot settles after a handful of steps.
  buf_.resize(std::max({buf_.size() * 2, len_ + n, std::size_t{256}}));
}

void WireWriter::text_map(const std::map<std::string, std::string>& map) {
  count(map.size());
  for (const auto& [key, value] : map) {
    text(key);
    text(value);
  }
}

std::uint64_t WireReader::varint_long(int max_bytes, std::uint8_t last_bound) {
  std::uint64_t value = 0;
  for (int i = 0; i < max_bytes; ++i) {
    if (p_ == end_) {
      fail(DecodeError::UnexpectedEnd);
      return 0;
    }
    const std::uint8_t b = *p_++;
    if (i == max_bytes - 1) {
      // The last byte a type allows must end the number and keep within the type's width.
      if (b >= last_bound) {
        fail(DecodeError::BadVarint);
        return 0;
      }
      return value | (static_cast<std::uint64_t>(b) << (7 * i));
    }
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) return value;
  }
  return value;  // not reached: the last allowed byte always returns
}

std::string WireReader::text() {
  const std::uint64_t n = count();
  if (!ok()) return {};
  // The length is checked against what the payload holds before a byte is copied.
  if (n > remaining()) {
    fail(DecodeError::UnexpectedEnd);
    return {};
  }
  const auto size = static_cast<std::size_t>(n);
  // A longer text takes its bytes and a terminator on the heap.
  if (size > kSmallTextBytes && !charge(size + 1)) return {};
  if (!is_valid_utf8({p_, size})) {
    fail(DecodeError::BadUtf8);
    return {};
  }
  std::string s(reinterpret_cast<const char*>(p_), size);
  p_ += size;
  return s;
}

void WireReader::text_map(std::map<std::string, std::string>& out) {
  out.clear();
  const std::uint64_t n = count();
  for (std::uint64_t i = 0; i < n && ok(); ++i) {
    // Counted as a new entry even when the key comes again: the bound is on what is read.
    if (!charge(kMapEntryBytes)) return;
    std::string key = text();
    std::string value = text();
    if (!ok()) return;
    out.insert_or_assign(std::move(key), std::move(value));
  }
}

}  // namespace hv::net

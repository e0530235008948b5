// A JSON value of any shape, for documents without a record of their own and for records kept as
// they were read. Numbers keep the kind they were written with; objects keep their key order.
//
// A value is 16 bytes: null, booleans and numbers stand in it whole, and so does a text of up to 14
// bytes; a longer text, an array and an object each own one heap block of exactly their size.
// Reading a document therefore allocates once per container and once per long text, and a large
// array costs 16 bytes an element, which keeps big documents cheap to read and to hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_json/number.hpp"

namespace hv::json {

class Parser;
class Writer;

class Value {
 public:
  // The forms a value is built from by hand.
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;
  enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

  class Key;
  struct Entry;
  class Elements;
  class Entries;

  Value() = default;
  explicit Value(bool b);
  explicit Value(Number n);
  explicit Value(std::string_view s);
  explicit Value(const std::string& s) : Value(std::string_view(s)) {}
  explicit Value(const char* s) : Value(std::string_view(s)) {}
  explicit Value(Array a);
  explicit Value(Object o);
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { release(); }

  Kind kind() const { return static_cast<Kind>(kind_); }
  bool is_null() const { return kind() == Kind::Null; }
  std::optional<bool> as_bool() const;
  std::optional<Number> as_number() const;
  std::optional<std::string_view> as_string() const;
  // The elements of an array, the members of an object in document order; null for another kind.
  const Elements* as_array() const;
  const Entries* as_object() const;
  // The member with this key of an object, or null.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

  // Reading keeps one member per key, the last value given, at the place of its first spelling.
  static bool read(Parser& p, Value& out);
  void write(Writer& w) const;

 private:
  struct Builder;

  // Byte 0: the kind. Numbers: the number kind in `sub_`, the number's bits in `bits_`. A text of
  // up to kSmall bytes: its length in `sub_` and its bytes from byte 2 on. A longer text
  // (`sub_` == kLong), an array or an object: `bits_` points to its block (null for an empty
  // array or object).
  static constexpr size_t kSmall = 14;
  static constexpr uint8_t kLong = 0xFF;

  void release();
  void copy_from(const Value& other);
  // Empties the value without freeing what it pointed to: its bytes were moved elsewhere.
  void forget() { kind_ = 0; sub_ = 0; bits_ = 0; }
  void set_string(std::string_view s);
  std::string_view string_view() const;
  char* small_text() { return reinterpret_cast<char*>(this) + 2; }
  const char* small_text() const { return reinterpret_cast<const char*>(this) + 2; }
  void* block() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(bits_)); }
  void set_block(Kind k, const void* b) {
    kind_ = static_cast<uint8_t>(k);
    sub_ = 0;
    bits_ = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(b));
  }

  uint8_t kind_ = 0;
  uint8_t sub_ = 0;
  char small_rest_[6] = {};  // bytes 2 to 7 of a short text
  uint64_t bits_ = 0;
};

static_assert(sizeof(Value) == 16);

// An object member's key: a text stored as a value is.
class Value::Key {
 public:
  Key() = default;
  explicit Key(std::string_view s) : v_(s) {}
  std::string_view view() const { return v_.string_view(); }
  operator std::string_view() const { return view(); }
  friend bool operator==(const Key& a, const Key& b) { return a.view() == b.view(); }
  friend bool operator==(const Key& a, std::string_view b) { return a.view() == b; }

 private:
  friend struct Value::Builder;
  Value v_;
};

struct Value::Entry {
  Key first;
  Value second;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The head of an array's block, followed by its elements (16 bytes, so that they stay aligned).
class alignas(16) Value::Elements {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Value* begin() const { return reinterpret_cast<const Value*>(this + 1); }
  const Value* end() const { return begin() + count_; }
  const Value& operator[](size_t k) const { return begin()[k]; }

 private:
  friend class Value;
  friend struct Value::Builder;
  explicit Elements(size_t n) : count_(n) {}
  Value* items() { return reinterpret_cast<Value*>(this + 1); }
  size_t count_ = 0;
};

// The head of an object's block, followed by its members.
class alignas(16) Value::Entries {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Entry* begin() const { return reinterpret_cast<const Entry*>(this + 1); }
  const Entry* end() const { return begin() + count_; }
  const Entry& operator[](size_t k) const { return begin()[k]; }

 private:
  friend class Value;
  friend struct Value::Builder;
  explicit Entries(size_t n) : count_(n) {}
  Entry* items() { return reinterpret_cast<Entry*>(this + 1); }
  size_t count_ = 0;
};

static_assert(sizeof(Value::Elements) == 16 && sizeof(Value::Entries) == 16 && sizeof(Value::Entry) == 32);

// Parses a whole document into a value.
std::expected<Value, std::string> parse_value(std::string_view text);

}  // namespace hv::json

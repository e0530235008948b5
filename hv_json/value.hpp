// A JSON value of any shape, for documents without a record of their own and for records kept as
// they were read. Numbers keep the kind they were written with; objects keep their key order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hv_json/number.hpp"

namespace hv::json {

class Parser;
class Writer;

class Value {
 public:
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;
  enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

  Value() = default;
  explicit Value(bool b) : v_(b) {}
  explicit Value(Number n) : v_(n) {}
  explicit Value(std::string s) : v_(std::move(s)) {}
  explicit Value(Array a) : v_(std::move(a)) {}
  explicit Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const Number* as_number() const { return std::get_if<Number>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }
  // The member with this key of an object, or null.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

  // Reading keeps one member per key, the last value given, at the place of its first spelling.
  static bool read(Parser& p, Value& out);
  void write(Writer& w) const;

 private:
  struct Builder;
  std::variant<std::monostate, bool, Number, std::string, Array, Object> v_;
};

// Parses a whole document into a value.
std::expected<Value, std::string> parse_value(std::string_view text);

}  // namespace hv::json

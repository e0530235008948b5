// Small helpers over hv::json::Value shared by the client's settings readers and writers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hv_json/value.hpp"

namespace hv::client {

// The members of an object in byte order of their keys (the order the settings are checked in).
inline std::vector<const json::Value::Entry*> members_by_key(const json::Value::Entries& object) {
  std::vector<const json::Value::Entry*> out;
  out.reserve(object.size());
  for (const auto& m : object) out.push_back(&m);
  // Keys of a read object are unique, so the order is total.
  std::sort(out.begin(), out.end(),
                   [](const auto* a, const auto* b) { return a->first.view() < b->first.view(); });
  return out;
}

// The number when the document spelled a non-negative integer (no fraction, no exponent).
inline std::optional<std::uint64_t> as_whole_unsigned(const json::Value& v) {
  const auto n = v.as_number();
  if (!n || n->kind != json::Number::Kind::U64) return std::nullopt;
  return n->u;
}

// The number when the document spelled an integer of either sign.
inline std::optional<std::int64_t> as_whole_signed(const json::Value& v) {
  const auto n = v.as_number();
  if (!n) return std::nullopt;
  if (n->kind == json::Number::Kind::I64) return n->i;
  if (n->kind == json::Number::Kind::U64 && n->u <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(n->u);
  return std::nullopt;
}

inline json::Value json_uint(std::uint64_t v) { return json::Value(json::Number::from_u64(v)); }
inline json::Value json_int(std::int64_t v) {
  return v < 0 ? json::Value(json::Number::from_i64(v)) : json_uint(static_cast<std::uint64_t>(v));
}

}  // namespace hv::client

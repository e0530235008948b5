// A map record kept exactly as the document gave it, for the records whose own reader, checks and
// writer are not part of the game yet. The value is captured whole (object or array form) and
// written back through the same pretty writer, so a map holding such a record still loads, saves
// and reads back equal. Each record's header names its type as an alias of `RawRecord`, so a record
// gets its real struct by changing that one header and adding its field table, and `MapDef` stays
// as it is.
#pragma once

#include <cstddef>
#include <string_view>

#include "hv_json/value.hpp"

namespace hv::sim {

// The record's type name as the reader's messages spell it ("struct SkyDef").
template <size_t N>
struct RecordName {
  char text[N]{};
  consteval RecordName(const char (&s)[N]) {
    for (size_t k = 0; k < N; ++k) text[k] = s[k];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <RecordName Name>
struct RawRecord {
  hv::json::Value json;  // a JSON object or array

  static constexpr std::string_view record_name() { return Name.view(); }
  bool operator==(const RawRecord&) const = default;
};

// A member of a raw record: by key in the object form, by place in the array form. Null when the
// record does not give it.
const hv::json::Value* raw_member(const hv::json::Value& record, std::string_view key, size_t place);
// Given and not null.
bool raw_member_set(const hv::json::Value& record, std::string_view key, size_t place);

}  // namespace hv::sim

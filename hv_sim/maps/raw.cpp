/*
 * Finds a raw record's members, by place in its array form and by key otherwise, and tells whether
 * one is set.
 */
#include "hv_sim/maps/raw.hpp"

namespace hv::sim {

const hv::json::Value* raw_member(const hv::json::Value& record, std::string_view key, size_t place) {
  if (const auto* array = record.as_array()) return place < array->size() ? &(*array)[place] : nullptr;
  return record.find(key);
}

bool raw_member_set(const hv::json::Value& record, std::string_view key, size_t place) {
  const hv::json::Value* v = raw_member(record, key, place);
  // A member given as JSON null counts as unset, just like one the record leaves out.
  return v != nullptr && !v->is_null();
}

}  // namespace hv::sim

/*
 * Checks definition ids and path-safe names and gates schema versions. Ship class names come from
 * one table, which json_names exposes and ship_class_name indexes.
 */
#include "hv_json/ids.hpp"

#include <array>

#include "hv_json/control_chars.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/writer.hpp"

namespace hv::json {

bool is_valid_def_id(std::string_view id) {
  if (id.empty() || id.size() > 48) return false;
  for (char c : id) {
    // Upper-case letters and '-' are refused, so "Scout_1" fails.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    if (c == '/' || c == '\\') return false;
  }
  return !hv::has_control_chars(name);
}

std::optional<std::string_view> schema_version_failure(uint32_t version, uint32_t highest) {
  // Version 0 fails before the upper bound is checked; with highest 0, every version is refused.
  if (version == 0) return "must be 1 or more";
  if (version > highest) {
    return "is newer than this game reads (update the game, or save the file at an older version)";
  }
  return std::nullopt;
}

namespace {
constexpr std::array<std::string_view, 4> kShipClassNames = {"fighter", "corvette", "frigate", "capital"};
}

std::span<const std::string_view> json_names(Tag<ShipClass>) { return kShipClassNames; }

std::string_view ship_class_name(ShipClass c) {
  const auto k = static_cast<size_t>(c);
  // A value cast from a byte beyond 3 stops the program rather than reading past the table.
  if (k >= kShipClassNames.size()) hv::fatal("ship class out of range");
  return kShipClassNames[k];
}

void write_ship_class_name(Writer& w, std::string_view key, ShipClass c) {
  w.key(key);
  w.string(ship_class_name(c));
}

}  // namespace hv::json

// Identifiers, the schema-version gate and the ship class name shared by every definition document.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "hv_json/tag.hpp"

namespace hv::json {

class Writer;

// 1 to 48 bytes, each a to z, 0 to 9 or "_".
bool is_valid_def_id(std::string_view id);

// A name that later becomes part of a file path (a map, a skybox, a variant): not empty, no "/",
// "\" or control character (NUL included, see has_control_chars), not starting with ".". Keeps a
// name from outside from steering a path, or from breaking the log line that names the file.
bool is_plain_name(std::string_view name);

// The schema_version gate every document applies before its other rules: the failure text, or
// none when `version` is from 1 to `highest`.
std::optional<std::string_view> schema_version_failure(uint32_t version, uint32_t highest);

// Ship classes, numbered 0 to 3 and written "fighter", "corvette", "frigate", "capital".
enum class ShipClass : uint8_t { fighter = 0, corvette = 1, frigate = 2, capital = 3 };
std::span<const std::string_view> json_names(Tag<ShipClass>);
std::string_view ship_class_name(ShipClass c);

// Writes one member `"key": "<class name>"` of the open object in the writer's layout (separator,
// indentation, key, ": ", the class as a JSON string).
void write_ship_class_name(Writer& w, std::string_view key, ShipClass c);

}  // namespace hv::json

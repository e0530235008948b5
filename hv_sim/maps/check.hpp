// The outcome of one map rule: nothing, or the text of the failure ("map: ..."). The first failing
// rule ends the map check, so rules are chained with an early return.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace hv::sim {

using MapCheck = std::expected<void, std::string>;

// A broken rule whose whole text is given ("map: ..."); converts to any expected with a text error.
inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// A broken rule of one section of the map: "map: {section} {rule}".
inline std::unexpected<std::string> fail(std::string_view section, std::string_view rule) {
  std::string text = "map: ";
  text.append(section).append(" ").append(rule);
  return std::unexpected(std::move(text));
}

}  // namespace hv::sim

// The one-key form of a value that is one of several kinds (the client's capture scripts and teaser
// shots are written in it): an object whose only key names the kind and whose value holds the kind's
// own fields, {"Chase": "Me"} or {"chase": {"secs": 4, ...}}. Include it only beside hv_json/record.hpp.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace hv::json {

class Parser;

// Reads one such value: `read_kind` reads the value under the key for kind k (the index of the
// key in `names`). A kind's name alone, as a string, is refused as "invalid type: unit variant,
// expected <unit_expected(k)>"; an unknown key as "unknown variant `x`, expected ..."; an empty
// object or one with more keys as "invalid length n, expected map with a single key"; anything else
// as "invalid type: ..., expected <type>".
bool read_single_key_variant(Parser& p, std::span<const std::string_view> names, std::string_view type,
                             std::string_view (*unit_expected)(std::size_t kind),
                             const std::function<bool(Parser&, std::size_t kind)>& read_kind);

}  // namespace hv::json

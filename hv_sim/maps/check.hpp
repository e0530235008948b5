// The outcome of one map rule: nothing, or the text of the failure ("map: ..."). The first failing
// rule ends the map check, so rules are chained with an early return.
#pragma once

#include <expected>
#include <string>

namespace hv::sim {

using MapCheck = std::expected<void, std::string>;

}  // namespace hv::sim

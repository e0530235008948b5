// A server's rules for ship parts: whether pilots may pick parts at all, which slots are fixed to
// one part and which parts are banned, and when a pilot may change parts once a match is running.
// The value of the server configuration's `loadout` key.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hv_json/tag.hpp"

namespace hv::sim {

struct LoadoutRules {
  // false: only the stock loadout (every part number 0) is accepted.
  bool enabled = true;
  // Slot name (primary, missile, shield, engine) to the one part id that slot must carry. Keys
  // that are not slot names are kept as read and never consulted.
  std::map<std::string, std::string> locked;
  // Part ids that no loadout may pick.
  std::vector<std::string> disallow;
  // A pilot whose ship is alive may change parts after the match has begun.
  bool deck_swap = true;
  // A pilot waiting to respawn may change parts after the match has begun.
  bool respawn_swap = true;

  bool operator==(const LoadoutRules&) const = default;
};

// Object form: all five keys optional, unknown and repeated keys refused; array form: up to five
// values in declaration order, the rest default. A slot locked twice keeps the last part id.
const hv::json::RecordSpec& json_record(hv::json::Tag<LoadoutRules>);

}  // namespace hv::sim

/*
 * Describes LoadoutRules to the JSON reader as one RecordSpec, built on the first call and shared
 * after that. Its five fields each take their member's name, and none of them is required.
 */
#include "hv_sim/defs/loadout_rules.hpp"

#include "hv_json/record.hpp"

namespace hv::sim {

const hv::json::RecordSpec& json_record(hv::json::Tag<LoadoutRules>) {
  using hv::json::field;
  static const hv::json::RecordSpec spec("LoadoutRules", {
      field<&LoadoutRules::enabled>("enabled"),
      field<&LoadoutRules::locked>("locked"),
      field<&LoadoutRules::disallow>("disallow"),
      field<&LoadoutRules::deck_swap>("deck_swap"),
      field<&LoadoutRules::respawn_swap>("respawn_swap"),
  });
  return spec;
}

}  // namespace hv::sim

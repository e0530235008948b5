// Loadout parts: the part document (`LoadoutPart`, read and checked by `parse_loadout_part`), a
// pilot's choice of one part per slot (`LoadoutChoice`), the check of a choice against a server's
// `LoadoutRules`, and the application of one part to a working copy of a ship definition.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hv_json/tag.hpp"
#include "hv_sim/defs/loadout_rules.hpp"

namespace hv::sim {

struct ShipDef;

// The four slots, in the order a choice lists them. The names key a ship's slot lists and the
// locked slots of `LoadoutRules`.
enum class LoadoutSlot : uint8_t { primary = 0, missile = 1, shield = 2, engine = 3 };
std::span<const std::string_view> json_names(hv::json::Tag<LoadoutSlot>);
inline constexpr std::array<LoadoutSlot, 4> kLoadoutSlots = {LoadoutSlot::primary, LoadoutSlot::missile,
                                                             LoadoutSlot::shield, LoadoutSlot::engine};
std::string_view loadout_slot_name(LoadoutSlot slot);

// The ship fields a part may change, in the order messages list them.
inline constexpr std::array<std::string_view, 9> kPartStatKeys = {
    "max_shield",   "shield_regen_per_s", "shield_regen_delay_s", "max_speed",    "acceleration",
    "brake_decel",  "boost_speed",        "pitch_rate_dps",       "yaw_rate_dps",
};

// One stat change: a new value (`set`) or a factor on the base ship's value (`mul`); a valid part
// gives exactly one.
struct Mod {
  std::optional<double> set;
  std::optional<double> mul;

  bool operator==(const Mod&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Mod>);

struct LoadoutPart {
  uint32_t schema_version = 1;
  std::string id;
  std::string name;
  LoadoutSlot slot = LoadoutSlot::primary;
  std::string blurb;                  // a short description for the arming screen
  std::string tag;                    // a short label for the arming screen
  std::optional<std::string> weapon;  // primary: every gun's weapon; missile: the rack's weapon
  std::optional<uint32_t> count;      // missile: the rack's missile count
  std::map<std::string, Mod> mods;    // stat key -> change, visited in key order

  bool operator==(const LoadoutPart&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<LoadoutPart>);

// Reads one part document and checks the part rules in their fixed order. The failure is the
// reader's message unchanged, or the text of the first broken rule ("part '{id}': ...").
std::expected<LoadoutPart, std::string> parse_loadout_part(std::string_view text);

// One part number per slot, each an index into the ship's list for that slot. All four 0 is the
// stock ship.
struct LoadoutChoice {
  uint8_t primary = 0;
  uint8_t missile = 0;
  uint8_t shield = 0;
  uint8_t engine = 0;

  uint8_t operator[](LoadoutSlot slot) const;
  bool is_stock() const { return primary == 0 && missile == 0 && shield == 0 && engine == 0; }
  bool operator==(const LoadoutChoice&) const = default;
};

// Whether a server with `rules` accepts `choice` on `ship`: nothing, or the first refusal, meant
// for the pilot. Reads only.
std::optional<std::string> check_loadout(const LoadoutRules& rules, const ShipDef& ship, LoadoutChoice choice);

// Applies `part` (one that passed parse_loadout_part) to `working`, a copy of `base`: each stat
// change starts from the base's value and must stay within 0.4 to 2 times it; then a primary part
// arms every hardpoint with its weapon and a missile part fills the rack. On failure `working`
// holds the changes stored before the failing one and is meant to be thrown away.
std::expected<void, std::string> apply_part_to_ship(const LoadoutPart& part, ShipDef& working, const ShipDef& base);

}  // namespace hv::sim

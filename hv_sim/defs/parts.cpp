/*
 * Reads and checks loadout part documents, judges a pilot's part choice against a server's rules,
 * and applies one part to a working copy of a ship. parse_loadout_part reads a document through
 * the LoadoutPart field table, then holds it to validate_part. check_loadout maps each slot of a
 * LoadoutChoice to a part id in the ship's slot lists and tests it against the disallow and lock
 * lists. apply_part_to_ship rewrites stats through stat_field and swaps weapons. Messages that may
 * carry document or catalog text are escaped so each stays one line.
 */
#include "hv_sim/defs/parts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "hv_json/control_chars.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/ids.hpp"
#include "hv_json/number.hpp"
#include "hv_json/record.hpp"
#include "hv_sim/defs/ship.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

namespace {
// Indexed by the LoadoutSlot value, so the order must stay primary, missile, shield, engine, as
// the enum numbers them 0 to 3. The same strings are the slot's JSON names and the keys looked up
// in a ship's slot lists and a server's locked slots.
constexpr std::array<std::string_view, 4> kSlotNames = {"primary", "missile", "shield", "engine"};

// A part may at most double a stat or cut it to 0.4 of the stock value: enough to feel, never
// enough to turn one class into another.
constexpr double kMinRatio = 0.4;
constexpr double kMaxRatio = 2.0;
// A missile part loads at most this many missiles.
constexpr uint32_t kMaxPartMissiles = 12;
}  // namespace

std::span<const std::string_view> json_names(Tag<LoadoutSlot>) { return kSlotNames; }

// A slot value outside 0 to 3 can only come from a cast; it stops the program instead of reading
// past the array.
std::string_view loadout_slot_name(LoadoutSlot slot) {
  const auto k = static_cast<size_t>(slot);
  if (k >= kSlotNames.size()) hv::fatal("loadout slot out of range");
  return kSlotNames[k];
}

// Neither key is required here; validate_part refuses a mod with both or neither.
const RecordSpec& json_record(Tag<Mod>) {
  static const RecordSpec spec("Mod", {
      field<&Mod::set>("set"),
      field<&Mod::mul>("mul"),
  });
  return spec;
}

// The reader requires only id, name and slot. Whether weapon and count must or must not appear
// depends on the slot, and validate_part checks that.
const RecordSpec& json_record(Tag<LoadoutPart>) {
  static const RecordSpec spec("LoadoutPart", {
      field<&LoadoutPart::schema_version>("schema_version"),
      field<&LoadoutPart::id>("id").required(),
      field<&LoadoutPart::name>("name").required(),
      field<&LoadoutPart::slot>("slot").required(),
      field<&LoadoutPart::blurb>("blurb"),
      field<&LoadoutPart::tag>("tag"),
      field<&LoadoutPart::weapon>("weapon"),
      field<&LoadoutPart::count>("count"),
      field<&LoadoutPart::mods>("mods"),
  });
  return spec;
}

namespace {

bool is_stat_key(std::string_view key) {
  return std::find(kPartStatKeys.begin(), kPartStatKeys.end(), key) != kPartStatKeys.end();
}

// The ship field a stat key names, or null for a key that is not a stat.
template <class Ship>
auto stat_field(Ship& s, std::string_view key) -> decltype(&s.max_shield) {
  // Ship is deduced as ShipDef or const ShipDef, so the pointer is const exactly when the ship is.
  // These keys must cover kPartStatKeys: validate_part accepts keys by that list, and a key it
  // accepts but this function lacks makes apply_part_to_ship fail.
  if (key == "max_shield") return &s.max_shield;
  if (key == "shield_regen_per_s") return &s.shield_regen_per_s;
  if (key == "shield_regen_delay_s") return &s.shield_regen_delay_s;
  if (key == "max_speed") return &s.max_speed;
  if (key == "acceleration") return &s.acceleration;
  if (key == "brake_decel") return &s.brake_decel;
  if (key == "boost_speed") return &s.boost_speed;
  if (key == "pitch_rate_dps") return &s.pitch_rate_dps;
  if (key == "yaw_rate_dps") return &s.yaw_rate_dps;
  return nullptr;
}

std::string not_a_stat(std::string_view part_id, std::string_view key) {
  return fmt::format("part '{}': '{}' cannot be changed by a part (allowed: {})", part_id, key,
                     fmt::join(kPartStatKeys, ", "));
}

// The rules run in a fixed order and the first broken one is the message: schema version, id
// spelling, the weapon and count the slot calls for, then each mod.
std::optional<std::string> validate_part(const LoadoutPart& p) {
  if (auto text = hv::json::schema_version_failure(p.schema_version, 1)) {
    return fmt::format("part '{}': schema_version {}", p.id, *text);
  }
  if (!hv::json::is_valid_def_id(p.id)) return fmt::format("part id '{}' must be a-z, 0-9 and _", p.id);

  switch (p.slot) {
    case LoadoutSlot::primary:
      if (!p.weapon) return fmt::format("part '{}': a {} part needs a 'weapon'", p.id, "primary");
      if (p.count) return fmt::format("part '{}': only missile parts have a count", p.id);
      break;
    case LoadoutSlot::missile:
      if (!p.weapon) return fmt::format("part '{}': a {} part needs a 'weapon'", p.id, "missile");
      // An absent count is refused, as are 0 and 13; counts of 1 to 12 pass.
      if (!p.count || *p.count < 1 || *p.count > kMaxPartMissiles) {
        return fmt::format("part '{}': missile count must be 1 to {}", p.id, kMaxPartMissiles);
      }
      break;
    case LoadoutSlot::shield:
    case LoadoutSlot::engine:
      if (p.weapon || p.count) return fmt::format("part '{}': only primary and missile parts name a weapon", p.id);
      break;
  }

  // The mods map is visited in key order, so when two keys are bad the alphabetically first one is
  // reported.
  for (const auto& [key, mod] : p.mods) {
    if (!is_stat_key(key)) return not_a_stat(p.id, key);
    if (mod.set.has_value() == mod.mul.has_value()) {
      return fmt::format("part '{}': '{}' needs exactly one of set or mul", p.id, key);
    }
    const double v = mod.set ? *mod.set : *mod.mul;
    // Written negated so that NaN fails along with zero, negatives and infinity; the ratio check
    // in apply_part_to_ship still applies later.
    if (!(std::isfinite(v) && v > 0.0)) return fmt::format("part '{}': '{}' must be positive", p.id, key);
  }
  return std::nullopt;
}

}  // namespace

std::expected<LoadoutPart, std::string> parse_loadout_part(std::string_view text) {
  // Ids and keys in the messages are the document's own text: escaped, the message stays one line.
  auto part = hv::json::read_document<LoadoutPart>(text);
  if (!part) return std::unexpected(hv::escape_control_chars(part.error()));
  if (auto message = validate_part(*part)) return std::unexpected(hv::escape_control_chars(*message));
  return std::move(*part);
}

// The fatal call after the switch is reached only by a slot value outside the enum.
uint8_t LoadoutChoice::operator[](LoadoutSlot slot) const {
  switch (slot) {
    case LoadoutSlot::primary: return primary;
    case LoadoutSlot::missile: return missile;
    case LoadoutSlot::shield: return shield;
    case LoadoutSlot::engine: return engine;
  }
  hv::fatal("loadout slot out of range");
}

namespace {

// With loadouts disabled, only the all-zero stock choice passes. With them enabled, a ship with no
// slot lists accepts any choice, and a slot missing from the ship's lists is skipped whatever
// number was chosen.
std::optional<std::string> loadout_refusal(const LoadoutRules& rules, const ShipDef& ship, LoadoutChoice choice) {
  if (!rules.enabled) {
    if (choice.is_stock()) return std::nullopt;
    return std::string("this server does not allow loadouts");
  }
  if (ship.slots.empty()) return std::nullopt;
  for (LoadoutSlot slot : kLoadoutSlots) {
    const std::string_view slot_name = loadout_slot_name(slot);
    const auto list = ship.slots.find(std::string(slot_name));
    if (list == ship.slots.end()) continue;
    const uint8_t n = choice[slot];
    // Example: a list of two part ids accepts 0 and 1; choosing 2 is refused with the slot's name
    // and the number.
    if (n >= list->second.size()) return fmt::format("{} has no {} part number {}", ship.name, slot_name, n);
    const std::string& part_id = list->second[n];
    // Part 0, the stock part, is held to the disallow and lock lists like any other. A locked slot
    // accepts only its locked part id; a slot absent from the locked map is free.
    if (std::find(rules.disallow.begin(), rules.disallow.end(), part_id) != rules.disallow.end()) {
      return fmt::format("{} is not allowed on this server", part_id);
    }
    const auto locked = rules.locked.find(std::string(slot_name));
    if (locked != rules.locked.end() && locked->second != part_id) {
      return fmt::format("this server locks the {} slot", slot_name);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_loadout(const LoadoutRules& rules, const ShipDef& ship, LoadoutChoice choice) {
  // The ship's name and the part ids may come from a catalog a server sent.
  auto refusal = loadout_refusal(rules, ship, choice);
  // Escaping the finished text once covers the ship name and part id inside it.
  if (refusal) *refusal = hv::escape_control_chars(*refusal);
  return refusal;
}

std::expected<void, std::string> apply_part_to_ship(const LoadoutPart& part, ShipDef& working, const ShipDef& base) {
  for (const auto& [key, mod] : part.mods) {
    double* target = stat_field(working, key);
    const double* from = stat_field(base, key);
    // Only a part that skipped its own checks gets here with such a key.
    if (!target || !from) return std::unexpected(hv::escape_control_chars(not_a_stat(part.id, key)));
    const double base_value = *from;
    // Every change starts from the stock value, so parts of one loadout that touch the same stat
    // do not compound: the last one applied decides.
    const double value = mod.set ? *mod.set : *mod.mul * base_value;
    // A base value of zero gives infinity or NaN here, which the negated test below refuses.
    // Example: base max_speed 200 with mul 2.5 gives 500, ratio 2.5, refused; set 90 gives ratio
    // 0.45, accepted.
    const double ratio = value / base_value;
    if (!(ratio >= kMinRatio && ratio <= kMaxRatio)) {
      return std::unexpected(fmt::format("part '{}' on ship '{}': '{}' goes from {} to {}, outside {} to {} times the base",
                                         hv::escape_control_chars(part.id), hv::escape_control_chars(base.id),
                                         hv::escape_control_chars(key), hv::json::display_num(base_value),
                                         hv::json::display_num(value), hv::json::display_num(kMinRatio),
                                         hv::json::display_num(kMaxRatio)));
    }
    *target = value;
  }
  // Stats come first, then the slot's weapon. A ship with no hardpoints gets no gun change. A
  // missile part fills an existing rack but never adds one to a ship without missiles. Shield and
  // engine parts change stats only.
  switch (part.slot) {
    case LoadoutSlot::primary:
      if (part.weapon) {
        for (HardpointDef& h : working.hardpoints) h.weapon = *part.weapon;
      }
      break;
    case LoadoutSlot::missile:
      if (working.missiles && part.weapon && part.count) {
        working.missiles->weapon = *part.weapon;
        working.missiles->count = *part.count;
      }
      break;
    case LoadoutSlot::shield:
    case LoadoutSlot::engine:
      break;
  }
  return {};
}

}  // namespace hv::sim

/*
 * Maps the weapon document's JSON onto `WeaponDef` and its optional `Guidance` and `Vapour`
 * records, then holds the result to the weapon rules. The record specs tell the JSON reader which
 * key fills which member and which keys must appear; a key left out keeps the struct's default.
 * `parse_weapon_def` runs the reader first and `validate_weapon` second, so rules are only checked
 * on a document that read cleanly. The rules run in a fixed order, and the first broken one is the
 * only error returned.
 */
#include "hv_sim/defs/weapon.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "hv_json/ids.hpp"
#include "hv_json/record.hpp"
#include "hv_sim/number_rules.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

namespace {
// Listed in the order of `DamageType`'s values (laser 0, ion 1, kinetic 2). These are the names
// `json_names` hands the JSON reader for `damage_type`.
constexpr std::array<std::string_view, 3> kDamageTypeNames = {"laser", "ion", "kinetic"};
}

std::span<const std::string_view> json_names(Tag<DamageType>) { return kDamageTypeNames; }

const RecordSpec& json_record(Tag<Guidance>) {
  // Built on the first call and shared by every later one; `lock_min_range_m` is the only guidance
  // key that may be left out, keeping its 0.
  static const RecordSpec spec("Guidance", {
      field<&Guidance::lock_time_s>("lock_time_s").required(),
      field<&Guidance::lock_range_m>("lock_range_m").required(),
      field<&Guidance::lock_min_range_m>("lock_min_range_m"),
      field<&Guidance::lock_cone_deg>("lock_cone_deg").required(),
      field<&Guidance::seeker_cone_deg>("seeker_cone_deg").required(),
      field<&Guidance::turn_rate_dps>("turn_rate_dps").required(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<Vapour>) {
  static const RecordSpec spec("Vapour", {
      field<&Vapour::radius_m>("radius_m").required(),
      field<&Vapour::sensor_s>("sensor_s").required(),
      field<&Vapour::sight_s>("sight_s").required(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<WeaponDef>) {
  // Left out, `energy_per_shot`, `capital_multiplier` and `spin_turn_scale` read as 1 and the rest
  // as 0 or absent, so a plain gun needs none of the rotary, heat, burst, guidance or vapour keys.
  static const RecordSpec spec("WeaponDef", {
      field<&WeaponDef::schema_version>("schema_version"),
      field<&WeaponDef::id>("id").required(),
      field<&WeaponDef::name>("name").required(),
      field<&WeaponDef::damage_type>("damage_type").required(),
      field<&WeaponDef::damage>("damage").required(),
      field<&WeaponDef::shield_multiplier>("shield_multiplier").required(),
      field<&WeaponDef::hull_multiplier>("hull_multiplier").required(),
      field<&WeaponDef::projectile_speed>("projectile_speed").required(),
      field<&WeaponDef::lifetime_s>("lifetime_s").required(),
      field<&WeaponDef::fire_interval_s>("fire_interval_s").required(),
      field<&WeaponDef::spread_deg>("spread_deg").required(),
      field<&WeaponDef::energy_per_shot>("energy_per_shot"),
      field<&WeaponDef::guidance>("guidance"),
      field<&WeaponDef::capital_multiplier>("capital_multiplier"),
      field<&WeaponDef::blast_radius_m>("blast_radius_m"),
      field<&WeaponDef::vapour>("vapour"),
      field<&WeaponDef::spin_up_s>("spin_up_s"),
      field<&WeaponDef::spin_down_s>("spin_down_s"),
      field<&WeaponDef::start_interval_s>("start_interval_s"),
      field<&WeaponDef::heat_per_shot>("heat_per_shot"),
      field<&WeaponDef::heat_cool_per_s>("heat_cool_per_s"),
      field<&WeaponDef::overheat_lockout_s>("overheat_lockout_s"),
      field<&WeaponDef::spin_turn_scale>("spin_turn_scale"),
      field<&WeaponDef::burst_shots>("burst_shots"),
      field<&WeaponDef::burst_gap_s>("burst_gap_s"),
      field<&WeaponDef::tracer_every>("tracer_every"),
  });
  return spec;
}

namespace {

// Finite, above 0 and at most `hi`.
bool positive_up_to(double v, double hi) { return positive(v) && v <= hi; }

std::expected<void, WeaponDefError> validate_weapon(const WeaponDef& w) {
  // Each failure carries the weapon's id, the key at fault and the rule text, and ends the check
  // at once.
  auto broken = [&](std::string_view key, std::string_view rule) {
    return std::unexpected(WeaponDefError::field(w.id, key, rule));
  };

  if (auto text = hv::json::schema_version_failure(w.schema_version, 1)) return broken("schema_version", *text);

  const std::pair<std::string_view, double> must_be_positive[] = {
      {"damage", w.damage},
      {"projectile_speed", w.projectile_speed},
      {"lifetime_s", w.lifetime_s},
      {"fire_interval_s", w.fire_interval_s},
      {"energy_per_shot", w.energy_per_shot},
      {"capital_multiplier", w.capital_multiplier},
  };
  // `energy_per_shot` and `capital_multiplier` default to 1, so they only fail here when written
  // as 0 or less.
  for (const auto& [key, v] : must_be_positive) {
    if (!positive(v)) return broken(key, kPositive);
  }

  const std::pair<std::string_view, double> must_be_zero_or_more[] = {
      {"shield_multiplier", w.shield_multiplier},
      {"hull_multiplier", w.hull_multiplier},
      {"spread_deg", w.spread_deg},
      {"spin_up_s", w.spin_up_s},
      {"spin_down_s", w.spin_down_s},
      {"start_interval_s", w.start_interval_s},
      {"heat_per_shot", w.heat_per_shot},
      {"heat_cool_per_s", w.heat_cool_per_s},
      {"overheat_lockout_s", w.overheat_lockout_s},
      {"burst_gap_s", w.burst_gap_s},
  };
  for (const auto& [key, v] : must_be_zero_or_more) {
    if (!zero_or_more(v)) return broken(key, kZeroOrMore);
  }

  if (!positive_up_to(w.spin_turn_scale, 1.0)) return broken("spin_turn_scale", "must be above 0 and at most 1");

  // A rotary gun winds down, starts slower than its full rate and never overheats in one shot.
  if (w.spin_up_s > 0.0) {
    // Example: fire_interval_s 0.05 with start_interval_s 0.2 passes, but a rotary gun that leaves
    // start_interval_s at its default 0 fails, as does one with spin_down_s 0.
    if (!(w.spin_down_s > 0.0) || w.start_interval_s < w.fire_interval_s || w.heat_per_shot > 1.0) {
      return broken("spin_up_s",
                    "a rotary gun needs spin_down_s above 0, start_interval_s no shorter than fire_interval_s "
                    "and heat_per_shot at most 1");
    }
  }

  // 0 and 1 both mean single shots, so neither needs a gap. Example: 3 shots with burst_gap_s 0.1
  // pass; 13 shots, or any count with a gap of 0, fail.
  if (w.burst_shots >= 2) {
    if (w.burst_shots > 12 || !(w.burst_gap_s > 0.0)) {
      return broken("burst_shots", "a burst gun needs at most 12 shots and a burst_gap_s above 0");
    }
  }

  // Checked only for a guided weapon. Example: a lock cone of 90 passes and 91 fails, while the
  // seeker cone may reach 180.
  if (const auto& g = w.guidance) {
    if (!positive_up_to(g->lock_time_s, 60.0) || !positive_up_to(g->lock_range_m, 100000.0) ||
        !positive_up_to(g->lock_cone_deg, 90.0) || !positive_up_to(g->seeker_cone_deg, 180.0) ||
        !positive_up_to(g->turn_rate_dps, 3600.0)) {
      return broken("guidance",
                    "needs positive lock_time_s, lock_range_m, turn_rate_dps and cones of at most 90 (lock) and 180 "
                    "(seeker) degrees");
    }
  }

  if (!(zero_or_more(w.blast_radius_m) && w.blast_radius_m <= 500.0)) return broken("blast_radius_m", "must be 0 to 500");

  if (const auto& v = w.vapour) {
    // Unlike the other vapour numbers, sight_s has a floor of 20 as well as a ceiling. Example:
    // sight_s 30 with sensor_s 40 fails the sensor_s-up-to-sight_s rule.
    const bool sight_ok = std::isfinite(v->sight_s) && v->sight_s >= 20.0 && v->sight_s <= 60.0;
    if (!positive_up_to(v->radius_m, 1000.0) || !positive_up_to(v->sensor_s, 60.0) || !sight_ok ||
        v->sensor_s > v->sight_s) {
      return broken("vapour", "needs a radius up to 1000 m and sensor_s up to sight_s, which is 20 to 60 s");
    }
  }

  // Ceilings on the numbers a hit multiplies together (damage by the capital and shield factors)
  // and on the speed whose square a shot's hit test takes: beyond them the products overflow, an
  // infinite damage times a factor of 0 is NaN, and a shot too fast to square passes through
  // everything.
  struct Ceiling {
    std::string_view key;
    double value;
    double hi;
    bool zero_allowed;
    std::string_view rule;
  };
  // `damage`, `projectile_speed` and `capital_multiplier` were already held above 0, so they fail
  // here only when over the ceiling. Damage 2000000 reports this rule, while damage 0 has already
  // reported the positive rule.
  const Ceiling ceilings[] = {
      {"damage", w.damage, 1e6, false, "must be above 0 and at most 1000000"},
      {"shield_multiplier", w.shield_multiplier, 100.0, true, "must be between 0 and 100"},
      {"hull_multiplier", w.hull_multiplier, 100.0, true, "must be between 0 and 100"},
      {"projectile_speed", w.projectile_speed, 100000.0, false, "must be above 0 and at most 100000"},
      {"capital_multiplier", w.capital_multiplier, 100.0, false, "must be above 0 and at most 100"},
  };
  for (const Ceiling& c : ceilings) {
    // The two multipliers may be exactly 0; the other three must also be above 0.
    const bool ok = c.zero_allowed ? within(c.value, 0.0, c.hi) : positive_up_to(c.value, c.hi);
    if (!ok) return broken(c.key, c.rule);
  }
  return {};
}

}  // namespace

std::expected<WeaponDef, WeaponDefError> parse_weapon_def(std::string_view text) {
  auto weapon = hv::json::read_document<WeaponDef>(text);
  // Any reader failure becomes a parse error, while a rule error passes through as
  // `validate_weapon` built it, so the two kinds stay apart.
  if (!weapon) return std::unexpected(WeaponDefError::parse(std::move(weapon.error())));
  if (auto valid = validate_weapon(*weapon); !valid) return std::unexpected(std::move(valid.error()));
  return std::move(*weapon);
}

}  // namespace hv::sim

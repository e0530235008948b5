// The ship rules: ranges of the ship's numbers, capsules inside the shield bubble, mesh names, and
// the capital extension handed to the capital rules. The first broken rule is the one reported.
#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "hv_json/control_chars.hpp"
#include "hv_json/ids.hpp"
#include "hv_sim/defs/notice.hpp"
#include "hv_sim/defs/ship.hpp"
#include "hv_sim/number_rules.hpp"

namespace hv::sim {

namespace {

double length(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A fighter carries at most this many missiles, whatever kind.
constexpr uint32_t kFighterRackMax = 12;
// A capsule list longer than this costs every hit test too much.
constexpr size_t kMaxCapsules = 8;

struct NamedValue {
  std::string_view key;
  double value;
};

// The outer bounds of the numbers the flight, collision and damage arithmetic squares, cubes or
// multiplies together. Far beyond any ship the game ships or a mod would want, and far enough
// inside the range of a double that no product of them overflows: a turn rate of 1e200 made the
// ship NaN within one step, a length of 1e-110 or 1e103 a mass of 0 or infinity.
struct Range {
  std::string_view key;
  std::optional<double> value;  // none: the optional field is absent and passes
  double lo;
  bool lo_included;  // false: above lo
  double hi;
  std::string_view rule;
};

bool in_range(const Range& r, double v) {
  return std::isfinite(v) && (r.lo_included ? v >= r.lo : v > r.lo) && v <= r.hi;
}

constexpr std::string_view kLengthRule = "must be between 0.1 and 20000";
constexpr std::string_view kSizeRule = "must be above 0 and at most 20000";
constexpr std::string_view kSpeedRule = "must be above 0 and at most 10000";
constexpr std::string_view kTurnRateRule = "must be above 0 and at most 3600";
constexpr std::string_view kTurnScaleRule = "must be above 0 and at most 10";
constexpr std::string_view kDriftTurnScaleRule = "must be between 0 and 10";
constexpr std::string_view kCooldownRule = "must be between 0 and 3600";
constexpr std::string_view kShieldRule = "must be between 0 and 1000000000";
constexpr std::string_view kHullRule = "must be above 0 and at most 1000000000";

}  // namespace

std::expected<void, ShipDefError> validate_ship_def(const ShipDef& s) {
  auto broken = [&](std::string_view key, std::string_view rule) {
    return std::unexpected(ShipDefError::field(s.id, key, rule));
  };

  // 1. A document from a newer game may mean things this one cannot read.
  if (auto text = hv::json::schema_version_failure(s.schema_version, 1)) return broken("schema_version", *text);

  // 2.
  if (s.chaff && !(s.chaff->cloud_s < 20.0)) return broken("chaff", "cloud_s must be under 20 s");

  // 3.
  const NamedValue step3[] = {
      {"length_m", s.length_m},
      {"max_speed", s.max_speed},
      {"boost_speed", s.boost_speed},
      {"acceleration", s.acceleration},
      {"brake_decel", s.brake_decel},
      {"pitch_rate_dps", s.pitch_rate_dps},
      {"yaw_rate_dps", s.yaw_rate_dps},
      {"roll_rate_dps", s.roll_rate_dps},
      {"angular_response_s", s.angular_response_s},
      {"alignment_time_s", s.alignment_time_s},
      {"max_hull", s.max_hull},
      {"capacitor", s.capacitor},
      {"capacitor_resume_frac", s.capacitor_resume_frac},
      {"shield_restart_boost", s.shield_restart_boost},
      {"shield_transfer_per_s", s.shield_transfer_per_s},
      {"hit_radius_m", s.hit_radius_m},
      {"convergence_m", s.convergence_m},
      {"boost_turn_scale", s.boost_turn_scale},
      {"slow_turn_scale", s.slow_turn_scale},
  };
  for (const auto& [key, v] : step3) {
    if (!positive(v)) return broken(key, kPositive);
  }

  // 4.
  const NamedValue step4[] = {
      {"drift_turn_scale", s.drift_turn_scale},
      {"drift_min_speed", s.drift_min_speed},
      {"drift_speed_floor", s.drift_speed_floor},
      {"drift_drag", s.drift_drag},
  };
  for (const auto& [key, v] : step4) {
    if (!zero_or_more(v)) return broken(key, kZeroOrMore);
  }

  // 5.
  if (!positive(s.drift_alignment_s)) return broken("drift_alignment_s", kPositive);
  if (!positive(s.drift_cost_per_s)) return broken("drift_cost_per_s", kPositive);

  // 6. A drifting ship never slows below its floor, so the floor cannot lie above the speed a
  // drift starts at.
  if (s.drift_turn_scale > 0.0 && s.drift_speed_floor > s.drift_min_speed) {
    return broken("drift_speed_floor", "must not be above drift_min_speed");
  }

  // 7.
  if (s.boost_speed < s.max_speed) return broken("boost_speed", "must be at least max_speed");

  // 8. The capital's own message is longer than one field error can carry: it goes to the notice
  // sink, and the error points there.
  if (s.capital) {
    if (auto message = validate_capital(*s.capital, s.id)) {
      definition_notice(hv::escape_control_chars(*message));
      return broken("capital", "is not valid (see the line above)");
    }
  }

  // 9.
  {
    bool ok = s.capacitor_resume_frac <= 1.0 && zero_or_more(s.capacitor_regen_delay_s);
    for (double t : s.capacitor_refill_s) ok = ok && positive(t);
    if (!ok) {
      return broken("capacitor", "resume_frac must be at most 1, regen delay not negative, refill times positive");
    }
  }

  // 10.
  if (!within(s.shield_restart_frac, 0.0, 1.0)) return broken("shield_restart_frac", "must be between 0 and 1");

  // 11.
  if (const auto& e = s.eject) {
    if (!all_finite(e->dir) || (e->dir[0] == 0.0 && e->dir[1] == 0.0 && e->dir[2] == 0.0)) {
      return broken("eject", "dir must be a non-zero vector");
    }
    if (!within(e->speed_ms, 0.0, 200.0) || !within(e->spin, -20.0, 20.0) || !positive(e->mass_t)) {
      return broken("eject", "speed_ms must be 0 to 200, spin within 20 and mass_t positive");
    }
    if (e->pod && !hv::json::is_valid_def_id(*e->pod)) return broken("eject", "pod must be a plain mesh name");
  }

  // 12.
  const NamedValue step12[] = {
      {"boost_duration_s", s.boost_duration_s},
      {"boost_cooldown_s", s.boost_cooldown_s},
      {"max_shield", s.max_shield},
      {"shield_regen_per_s", s.shield_regen_per_s},
      {"shield_regen_delay_s", s.shield_regen_delay_s},
  };
  for (const auto& [key, v] : step12) {
    if (!zero_or_more(v)) return broken(key, kZeroOrMore);
  }

  // 13.
  if (const auto& eye = s.eye_m) {
    for (double v : *eye) {
      if (!within(v, -50.0, 50.0)) return broken("eye_m", "must be three finite numbers within 50 m");
    }
  }

  // 14.
  if (s.shield_radius_m && !(std::isfinite(*s.shield_radius_m) && *s.shield_radius_m > s.hit_radius_m)) {
    return broken("shield_radius_m", "must be larger than hit_radius_m");
  }

  // 15.
  if (s.hull_capsules.empty() && (!s.shield_capsules.empty() || !s.collision_capsules.empty())) {
    return broken("shield_capsules", "shield_capsules and collision_capsules need hull_capsules");
  }

  // 16. Every capsule stays inside the shield bubble, so nothing reaches past the sphere that
  // decides whether a shot or a contact is looked at closely.
  {
    const double bubble = s.shield_radius_m ? *s.shield_radius_m : s.hit_radius_m;
    const std::pair<std::string_view, const std::vector<HitCapsule>*> lists[] = {
        {"hull_capsules", &s.hull_capsules},
        {"shield_capsules", &s.shield_capsules},
        {"collision_capsules", &s.collision_capsules},
    };
    for (const auto& [key, list] : lists) {
      if (list->size() > kMaxCapsules) return broken(key, "too many capsules");
      for (const HitCapsule& c : *list) {
        const bool ok = all_finite(c.a) && all_finite(c.b) && positive(c.radius_m) &&
                        length(c.a) + c.radius_m <= bubble && length(c.b) + c.radius_m <= bubble;
        if (!ok) {
          return broken(key, "each capsule needs finite ends, a positive radius, and must sit inside the shield bubble");
        }
      }
    }
  }

  // 17.
  if (!within(s.engine.pitch, 0.25, 4.0)) return broken("engine", "pitch must be between 0.25 and 4");
  if (!within(s.engine.volume, 0.0, 2.0)) return broken("engine", "volume must be between 0 and 2");

  // 18, 19.
  if (s.boost_alignment_time_s && !positive(*s.boost_alignment_time_s)) {
    return broken("boost_alignment_time_s", kPositive);
  }
  if (s.boost_acceleration && !positive(*s.boost_acceleration)) return broken("boost_acceleration", kPositive);

  // 20. These names become file names of models.
  const std::pair<std::string_view, const std::optional<std::string>*> names[] = {
      {"mesh", &s.mesh},
      {"cockpit", &s.cockpit},
      {"canopy", &s.canopy},
  };
  for (const auto& [key, name] : names) {
    if (*name && !hv::json::is_valid_def_id(**name)) {
      return broken(key, "must be a name of lowercase letters, digits and underscores (at most 48)");
    }
  }

  // 21.
  {
    const CollisionDef& c = s.collision;
    const bool ok = within(c.graze_angle_deg, 0.0, 89.0) && within(c.graze_max_closing_ms, 0.0, 1000.0) &&
                    within(c.shield_damage_frac_per_ms, 0.0, 1.0) && within(c.shield_damage_frac_cap, 0.0, 1.0) &&
                    within(c.shield_restitution, 0.0, 1.0) && within(c.hull_damage_per_ms, 0.0, 100.0) &&
                    within(c.hull_restitution, 0.0, 1.0) && within(c.ski_suction_ms2, 0.0, 1000.0) &&
                    within(c.ski_band_m, 0.0, 100.0) && within(c.immunity_s, 0.0, 10.0);
    if (!ok) {
      return broken("collision",
                    "graze_angle_deg must be 0 to 89, fractions and restitutions 0 to 1, the rest finite and not "
                    "negative");
    }
  }

  // 22.
  if (const auto& rack = s.missiles) {
    if (!all_finite(rack->offset_m)) return broken("missiles", "has a non-finite offset_m");
    if (s.ship_class == ShipClass::fighter && rack->count > kFighterRackMax) {
      return broken("missiles", "count is at most 12 on a fighter");
    }
  }

  // 23.
  for (const HardpointDef& h : s.hardpoints) {
    if (!all_finite(h.offset_m)) return broken("hardpoints", "has a non-finite offset_m");
  }

  // 24. Ceilings (and the length's floor), in the order of the fields.
  const Range ranges[] = {
      {"length_m", s.length_m, 0.1, true, 20000.0, kLengthRule},
      {"max_speed", s.max_speed, 0.0, false, 10000.0, kSpeedRule},
      {"boost_speed", s.boost_speed, 0.0, false, 10000.0, kSpeedRule},
      {"boost_cooldown_s", s.boost_cooldown_s, 0.0, true, 3600.0, kCooldownRule},
      {"boost_acceleration", s.boost_acceleration, 0.0, false, 10000.0, kSpeedRule},
      {"boost_turn_scale", s.boost_turn_scale, 0.0, false, 10.0, kTurnScaleRule},
      {"drift_turn_scale", s.drift_turn_scale, 0.0, true, 10.0, kDriftTurnScaleRule},
      {"slow_turn_scale", s.slow_turn_scale, 0.0, false, 10.0, kTurnScaleRule},
      {"acceleration", s.acceleration, 0.0, false, 10000.0, kSpeedRule},
      {"brake_decel", s.brake_decel, 0.0, false, 10000.0, kSpeedRule},
      {"pitch_rate_dps", s.pitch_rate_dps, 0.0, false, 3600.0, kTurnRateRule},
      {"yaw_rate_dps", s.yaw_rate_dps, 0.0, false, 3600.0, kTurnRateRule},
      {"roll_rate_dps", s.roll_rate_dps, 0.0, false, 3600.0, kTurnRateRule},
      {"max_shield", s.max_shield, 0.0, true, 1e9, kShieldRule},
      {"max_hull", s.max_hull, 0.0, false, 1e9, kHullRule},
      {"hit_radius_m", s.hit_radius_m, 0.0, false, 20000.0, kSizeRule},
      {"shield_radius_m", s.shield_radius_m, 0.0, false, 20000.0, kSizeRule},
  };
  for (const Range& r : ranges) {
    if (r.value && !in_range(r, *r.value)) return broken(r.key, r.rule);
  }
  return {};
}

std::expected<ShipDef, ShipDefError> parse_ship_def(std::string_view text) {
  auto ship = read_ship_def_document(text);
  if (!ship) return std::unexpected(ShipDefError::parse(std::move(ship.error())));
  if (auto valid = validate_ship_def(*ship); !valid) return std::unexpected(std::move(valid.error()));
  return std::move(*ship);
}

}  // namespace hv::sim

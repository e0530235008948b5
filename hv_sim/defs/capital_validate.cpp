// The capital rules: shield numbers, part names and sizes, the weapon blocks the parts need, the
// deck's pads and times, the launch lanes and the facings the generators feed.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "hv_sim/defs/capital.hpp"

namespace hv::sim {

namespace {

// This is the ceiling checked last in validate_capital, and its message writes the same value out
// as 1000000000.
constexpr double kMaxFacingShield = 1e9;

// True when any part has the kind. An empty parts list gives false, so no weapon block is then
// demanded.
bool has_kind(const CapitalDef& c, PartKind kind) {
  return std::any_of(c.parts.begin(), c.parts.end(), [&](const PartDef& p) { return p.kind == kind; });
}

// A part names facings when it lists at least one and every entry is exactly one facing letter.
bool names_facings(const PartDef& part) {
  if (part.feeds.empty()) return false;
  return std::all_of(part.feeds.begin(), part.feeds.end(), [](const std::string& f) {
    return std::find(kFacingNames.begin(), kFacingNames.end(), f) != kFacingNames.end();
  });
}

}  // namespace

LaneLift lane_lift(double drop_m) {
  const double h = std::fabs(drop_m);
  // The test is written negated so that a NaN drop also returns the default LaneLift.
  if (!(h >= 1e-9)) return {};
  LaneLift lift;
  lift.ramp_s = std::sqrt(h / 4.9);
  if (lift.ramp_s > 1.2) lift.ramp_s = 1.2;
  lift.cruise_speed = 4.9 * lift.ramp_s;
  // The two ramps together cover cruise_speed × ramp_s metres. The clamp below keeps rounding from
  // making the cruise time negative.
  const double cruise_s = (h - lift.cruise_speed * lift.ramp_s) / lift.cruise_speed;
  lift.cruise_s = cruise_s > 0.0 ? cruise_s : 0.0;
  lift.total_s = 2.0 * lift.ramp_s + lift.cruise_s;
  return lift;
}

std::optional<std::string> validate_launch(const LaunchDef& launch) {
  if (launch.lanes.empty()) return std::string("launch needs at least one lane");
  if (!(std::isfinite(launch.exit_speed) && launch.exit_speed > 0.0)) {
    return std::string("launch.exit_speed must be positive");
  }
  const std::pair<std::string_view, double> phases[] = {
      {"wake_s", launch.wake_s},
      {"integrate_s", launch.integrate_s},
      {"rotate_s", launch.rotate_s},
      {"arm_s", launch.arm_s},
  };
  for (const auto& [key, v] : phases) {
    // The negated test refuses NaN as well as negatives.
    if (!(std::isfinite(v) && v >= 0.0)) return fmt::format("launch.{} must be zero or more", key);
  }
  // With wake 0.5 s, integrate 1 s, rotate 0.5 s and arm 0.5 s, the kick comes at 2.5 s.
  const double kick_s = (launch.integrate_s + launch.wake_s) + launch.rotate_s + launch.arm_s;

  for (size_t i = 0; i < launch.lanes.size(); ++i) {
    const LaunchLaneDef& lane = launch.lanes[i];
    if (lane.start_y) {
      if (!std::isfinite(*lane.start_y)) return fmt::format("launch.lanes[{}]: start_y must be a number", i);
      // The launching ship must sit locked on the table for 0.3 s before the kick.
      const double down_s = lane_lift(*lane.start_y - lane.y).total_s + launch.wake_s;
      // Against a 2.5 s kick and a 0.5 s wake, a 1.7 s lift is down at 2.2 s and just passes
      // thanks to the 1e-9 slack. A 1.8 s lift fails.
      if (down_s + 0.3 > kick_s + 1e-9) {
        return fmt::format("launch.lanes[{}]: the lift is down at {:.2f} s, too late to lock in before the kick at {:.2f} s",
                           i, down_s, kick_s);
      }
    }
    // Equal values fail, and so does a NaN in either.
    if (!(std::isfinite(lane.table_z) && std::isfinite(lane.portal_z) && lane.portal_z < lane.table_z)) {
      return fmt::format("launch.lanes[{}]: table_z must be aft of portal_z", i);
    }
  }
  return std::nullopt;
}

std::optional<std::string> validate_capital(const CapitalDef& c, std::string_view ship_id) {
  // The test is negated so that NaN fails. The regen delay may be zero, and the shield's upper
  // bound is checked last.
  if (!(c.facing_shield > 0.0) || !(c.facing_regen_delay_s >= 0.0)) {
    return fmt::format("ship '{}': capital shield numbers must be positive", ship_id);
  }
  auto fraction = [](double v) { return v >= 0.0 && v <= 1.0; };
  if (!fraction(c.engine_loss) || !fraction(c.part_hull_share)) {
    return fmt::format("ship '{}': engine_loss and part_hull_share are fractions", ship_id);
  }

  // These are views into the part ids, valid while c is. When an id repeats, the second part with
  // that id is the one reported.
  std::set<std::string_view> seen;
  for (const PartDef& part : c.parts) {
    if (!seen.insert(part.id).second) return fmt::format("ship '{}': two parts named '{}'", ship_id, part.id);
    if (!(part.hp > 0.0) || !(part.radius_m > 0.0)) {
      return fmt::format("ship '{}': part '{}' needs hp and radius above 0", ship_id, part.id);
    }
  }

  if (has_kind(c, PartKind::turret) && !c.turret) {
    return fmt::format("ship '{}': turret parts need a 'turret' block", ship_id);
  }
  if (has_kind(c, PartKind::lance) && !c.lance) {
    return fmt::format("ship '{}': a lance part needs a 'lance' block", ship_id);
  }

  if (const auto& deck = c.deck) {
    const auto masts = static_cast<size_t>(
        std::count_if(c.parts.begin(), c.parts.end(), [](const PartDef& p) { return p.kind == PartKind::mast; }));
    // Two pads need exactly two mast parts. A deck with no pads fails even on a ship without
    // masts.
    if (deck->pads.empty() || deck->pads.size() != masts) {
      return fmt::format("ship '{}': a deck needs one mast part per pad", ship_id);
    }
    // speed_min may equal speed_max, and a NaN in either one fails the band.
    if (!(deck->hold_s > 0.0) || !(deck->autoland_s > 0.0) || !(deck->speed_min <= deck->speed_max)) {
      return fmt::format("ship '{}': deck times and speed band must be sane", ship_id);
    }
  }

  if (const auto& launch = c.launch) {
    if (auto m = validate_launch(*launch)) return fmt::format("ship '{}': {}", ship_id, *m);
  }

  if (has_kind(c, PartKind::ion) && !c.ion) {
    return fmt::format("ship '{}': ion parts need an 'ion' block", ship_id);
  }

  for (const PartDef& part : c.parts) {
    // This compares two booleans. A generator fails unless names_facings holds, and a part of any
    // other kind fails when it does hold.
    if ((part.kind == PartKind::generator) != names_facings(part)) {
      return fmt::format(
          "ship '{}': part '{}': a generator (and only a generator) names the facings it feeds "
          "([\"F\", \"A\", \"P\", \"S\"])",
          ship_id, part.id);
    }
  }

  // Four facings add up to the ship's shield: a facing near the largest double would make it
  // infinite.
  if (!(c.facing_shield <= kMaxFacingShield)) {
    return fmt::format("ship '{}': capital facing_shield must be above 0 and at most 1000000000", ship_id);
  }
  return std::nullopt;
}

}  // namespace hv::sim

/*
 * Runs the two lethal hazard phases over the ships in index order. Each phase first filters with
 * at_risk, then applies its own geometry. Any ship it kills goes through hazard_death, which marks
 * the ship dead and appends either a kill event or a fatal damage event, followed by a death
 * event. The crush phase can also leave survivors with less hull and a damage event. Neither phase
 * moves a ship or touches its shields.
 */
#include "hv_sim/world/hazards.hpp"

#include <cmath>
#include <cstddef>
#include <optional>

#include "hv_sim/world/damage.hpp"

namespace hv::sim {

namespace {

// A beam kills a little before the hull touches it.
constexpr double kBeamMarginM = 2.0;
// The stretch of a ship's path tested for crossing a sheet, as a fraction of a second (its velocity
// divided by this): a ship fast enough to pass through it between two steps is still caught.
constexpr double kSheetLookBackPerS = 60.0;

bool at_risk(const SimWorld& world, const ShipState& ship) {
  if (!ship.alive || ship.launch) return false;
  if (std::holds_alternative<DeckLanding>(ship.deck) || std::holds_alternative<DeckDocked>(ship.deck)) return false;
  return !ship_def_of(world, ship).capital;
}

// Ship `index` is dead; `amount` is the hull it had left when the hazard took it.
void hazard_death(SimWorld& world, ShipIndex index, double amount, DeathCause cause, std::vector<StepEvent>& events) {
  world.ships[index].alive = false;
  // With a credited killer the kill event carries no further data. Otherwise the fatal DamageEvent
  // reports `amount` as hull damage and zero shield damage.
  if (const std::optional<ShipIndex> killer = credited_killer(world, index)) {
    events.push_back(KillEvent{index, *killer, {}});
  } else {
    events.push_back(DamageEvent{true, index, 0.0, amount});
  }
  events.push_back(DeathEvent{cause, index});
}

bool touches_segment(const BeamSegment& beam, const Vec3& p, double r) {
  const Vec3 ab = vsub(beam.b, beam.a);
  // t projects p onto the beam line and is clamped to the segment, so a point beyond either end is
  // measured to that end. The 1e-9 floor keeps a beam with a == b from dividing by zero. Example:
  // a=(0,0,0), b=(10,0,0), p=(15,3,0) gives t=1.5, clamped to 1; the nearest point is (10,0,0), at
  // squared distance 34.
  const double t = clamp(vdot(vsub(p, beam.a), ab) / nan_max(vlength_sq(ab), 1e-9), 0.0, 1.0);
  return vlength_sq(vsub(vadd(beam.a, vscale(ab, t)), p)) < r * r;
}

bool touches_sheet(const BeamSheet& sheet, const Vec3& p, const Vec3& velocity, double r) {
  const Vec3 e1 = vsub(sheet.c1, sheet.c0);
  const Vec3 e2 = vsub(sheet.c3, sheet.c0);
  const Vec3 normal = vcross(e1, e2);
  const double normal_sq = vlength_sq(normal);
  // Edges that are parallel or of zero length span no plane, so such a sheet never hits.
  if (normal_sq < 1e-9) return false;
  const Vec3 n = vdiv(normal, std::sqrt(normal_sq));

  // p_prev is where the ship was 1/60 s earlier at its current velocity; at 600 m/s that is 10 m
  // back.
  const Vec3 p_prev = vsub(p, vdiv(velocity, kSheetLookBackPerS));
  const double s_now = vdot(n, vsub(p, sheet.c0));
  const double s_prev = vdot(n, vsub(p_prev, sheet.c0));
  Vec3 x;
  // Opposite signed distances mean the path crossed the plane. s_prev / (s_prev - s_now) is the
  // fraction along p_prev..p where it did so. Without a crossing, a ship within r of the plane is
  // tested at its own position.
  if (s_now * s_prev < 0.0) {
    x = vadd(p_prev, vscale(vsub(p, p_prev), s_prev / (s_prev - s_now)));
  } else if (std::fabs(s_now) < r) {
    x = p;
  } else {
    return false;
  }
  // c2 is not read: the point must project within 0..1 along both the c0→c1 edge and the c0→c3
  // edge.
  const Vec3 rel = vsub(x, sheet.c0);
  const double u = vdot(rel, e1) / vlength_sq(e1);
  const double v = vdot(rel, e2) / vlength_sq(e2);
  return u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0;
}

}  // namespace

void apply_black_hole_crush(SimWorld& world, double dt, std::vector<StepEvent>& events) {
  if (!world.black_hole) return;
  const BlackHoleDef& hole = *world.black_hole;
  const size_t count = world.ships.size();
  for (size_t i = 0; i < count; ++i) {
    ShipState& ship = world.ships[i];
    if (!at_risk(world, ship)) continue;
    const double d = vlength(vsub(ship.motion.position, hole.position));
    double crush = 0.0;
    if (d < hole.crush_m) {
      // Damage grows linearly with depth: with crush_m 100, horizon_m 20 and d 60 the factor is
      // 40/80 = 0.5, so crush_dps 40 and dt 0.05 take 1 hull.
      crush = clamp((hole.crush_m - d) / (hole.crush_m - hole.horizon_m), 0.0, 1.0) * hole.crush_dps * dt;
    }
    const bool swallowed = d <= hole.horizon_m;
    // The negated comparison also skips a NaN crush.
    if (!swallowed && !(crush > 0.0)) continue;

    if (swallowed) {
      const double amount = ship.hull;
      ship.hull = 0.0;
      ship.since_damage_s = 0.0;
      hazard_death(world, i, amount, DeathCause::black_hole, events);
      continue;
    }
    // Damage is capped at the hull left, so the reported amount never exceeds what the ship had.
    const double applied = nan_min(crush, ship.hull);
    ship.hull = nan_max(ship.hull - applied, 0.0);
    ship.since_damage_s = 0.0;
    if (ship.hull > 0.0) {
      events.push_back(DamageEvent{false, i, 0.0, applied});
    } else {
      hazard_death(world, i, applied, DeathCause::black_hole, events);
    }
  }
}

void apply_pylon_beams(SimWorld& world, std::vector<StepEvent>& events) {
  if (world.beam_segments.empty() && world.beam_sheets.empty()) return;
  const size_t count = world.ships.size();
  for (size_t i = 0; i < count; ++i) {
    ShipState& ship = world.ships[i];
    if (!at_risk(world, ship)) continue;
    const Vec3& p = ship.motion.position;
    const double r = ship_def_of(world, ship).hit_radius_m + kBeamMarginM;

    // Segments are checked before sheets, and the first touching shape ends the search.
    bool hit = false;
    for (const BeamSegment& beam : world.beam_segments) {
      if (touches_segment(beam, p, r)) {
        hit = true;
        break;
      }
    }
    if (!hit) {
      for (const BeamSheet& sheet : world.beam_sheets) {
        if (touches_sheet(sheet, p, ship.motion.velocity, r)) {
          hit = true;
          break;
        }
      }
    }
    if (!hit) continue;

    const double amount = ship.hull;
    ship.hull = 0.0;
    hazard_death(world, i, amount, DeathCause::pylon_beam, events);
  }
}

}  // namespace hv::sim

/*
 * Builds the billboards of every projectile in the world, choosing per shot between a gun bolt and
 * ordnance from the weapon tables. Positions are made relative to the eye in double precision
 * before being narrowed to float. Streaks and trails are laid along the unit travel direction,
 * which is zero for a shot that is not moving. Bolts vary their brightness and glow length by shot
 * id, and a bomb's beacon blinks from the world clock.
 */
#include "hv_client/game/shot_billboards.hpp"

#include <algorithm>
#include <cmath>

#include "hv_client/game/billboard_records.hpp"
#include "hv_client/game/weapon_styles.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

using sim::Vec3;

// Fixed colours of ordnance smoke, the bomb beacon and the bolt's tip.
constexpr Rgb kSmokeGrey{0.3f, 0.29f, 0.28f};
constexpr Rgb kBeaconAmber{0.91f, 0.63f, 0.25f};
constexpr Rgb kBoltTip{1.0f, 0.97f, 0.9f};
// Billboards a projectile may add at most (an ordnance with everything).
constexpr std::size_t kMaxShotRecords = 8;

// The shot's unit direction of travel; zero when it has none (at rest or not finite).
Vec3 travel_direction(const sim::Projectile& shot) {
  const double speed = sim::vlength(shot.velocity);
  // !(speed > 0) also catches NaN, and isfinite catches an infinite speed, so the division below
  // gets neither.
  if (!(speed > 0.0) || !std::isfinite(speed)) return {0.0, 0.0, 0.0};
  return sim::vdiv(shot.velocity, speed);
}

// Point `p` moved `along` metres along `d`, relative to the eye.
Axis3f along_travel(const Vec3& p, const Vec3& d, double along) { return narrow_axis(sim::vadd(p, sim::vscale(d, along))); }

// Lit during the first 0.4 of each blink: at 1.1 s the count is 3.3, its fraction 0.3 is lit; at
// 1.2 s the fraction 0.6 is dark.
bool beacon_lit_at(double world_clock_s) {
  const double blinks = world_clock_s * kBeaconBlinksPerS;
  return blinks - std::floor(blinks) < kBeaconLitShare;
}

}  // namespace

bool weapon_is_ordnance(const sim::SimWorld& world, std::string_view weapon_id) {
  const auto it = world.defs.weapons.find(weapon_id);
  // A weapon absent from the tables is a bolt; a known one is ordnance if it has guidance or a
  // positive blast radius.
  return it != world.defs.weapons.end() && (it->second.guidance.has_value() || it->second.blast_radius_m > 0.0);
}

void bolt_billboards(const sim::Projectile& shot, const Vec3& eye, std::vector<Billboard>& out) {
  const WeaponStyle style = weapon_style_by_name(shot.weapon_id);
  const Vec3 p = sim::vsub(shot.position, eye);
  const Vec3 d = travel_direction(shot);
  // A shot at rest gets a zero axis.
  const Axis3f axis = narrow_axis(d);
  const double dist = sim::vlength(p);
  // Size share from distance: 20 m gives 0.5, 8 m or closer gives 0.2, and 40 m or farther gives
  // full size.
  const auto f = static_cast<float>(sim::clamp(dist / 40.0, kBoltMinSizeFactor, 1.0));

  // Each bolt varies a little in brightness and glow length, by its id.
  const std::uint32_t n = shot.shot_id;
  // The jitter takes eight bits of the id times a constant: j1 falls in 0.85..1.15 and j2 in
  // 0.8..1.2; unsigned wrap-around is harmless here.
  const float j1 = 0.85f + 0.3f * static_cast<float>(((n * 3639u) >> 4) & 255u) / 255.0f;
  const float j2 = 0.8f + 0.4f * static_cast<float>(((n * 31153u) >> 8) & 255u) / 255.0f;
  const Rgb c = scale_rgb(style.colour, j1 * style.gain);
  const Axis3f centre = narrow_axis(p);

  // The streak sits 15×streak metres behind the shot; its extent along the axis is clamped at zero
  // for a negative style value.
  out.push_back(make_billboard(along_travel(p, d, -15.0 * style.streak), 0.25f * f * std::sqrt(style.glow_width),
                               axis, std::max(9.0f * style.streak, 0.0f), scale_rgb(c, 0.6f), 0.9f,
                               {2.0f, 0.1f, 0.5f, 0.0f}));
  // Far bolts get a wider glow so they still read at a distance.
  const float widen = 1.0f + static_cast<float>(sim::nan_min(dist / 120.0, 1.5));
  out.push_back(make_billboard(centre, 0.91f * f * widen * style.glow_width, axis,
                               std::max(j2 * 6.8f * style.length, 0.0f), c, 1.8f * style.glow_intensity,
                               {2.4f, 0.25f, 0.7f, 0.0f}));
  // The core is near white, tinted by a tenth of the bolt colour.
  out.push_back(make_billboard(centre, 0.2f * f * style.core_width, axis, std::max(5.95f * style.length, 0.0f),
                               {0.9f + 0.1f * c[0], 0.873f + 0.1f * c[1], 0.81f + 0.1f * c[2]}, 5.0f,
                               {3.0f, 0.7f, 1.6f, 0.0f}));
  // The tip sits 5.95×length ahead of the centre.
  out.push_back(round_billboard(along_travel(p, d, 5.95 * style.length), 0.55f * f * style.core_width, kBoltTip, 6.0f,
                                {3.0f, 0.5f, 1.4f, 0.0f}));
}

void ordnance_billboards(const sim::Projectile& shot, const Vec3& eye, double world_clock_s,
                         std::vector<Billboard>& out) {
  const OrdnanceStyle style = ordnance_style_by_name(shot.weapon_id);
  const Vec3 p = sim::vsub(shot.position, eye);
  const Vec3 d = travel_direction(shot);
  const auto trail_length = static_cast<double>(style.trail_length);

  if (style.exhaust_size > 0.0f) {
    // Across the travel direction in the horizontal plane; flying straight up or down there is no
    // such side, and both exhausts sit on the centre line.
    const Vec3 side = sim::vnormalize_or({-d[2], 0.0, d[0]}, {0.0, 0.0, 0.0}, 1e-12);
    // The nozzle point is 0.9 m behind the shot's centre.
    const Vec3 nozzle = sim::vadd(p, sim::vscale(d, -0.9));
    const auto exhaust = [&](double k) {
      out.push_back(round_billboard(narrow_axis(sim::vadd(nozzle, sim::vscale(side, k))), style.exhaust_size,
                                    style.exhaust_colour, 2.2f, {1.8f, 0.35f, 0.9f, 0.0f}));
    };
    // Twin exhausts sit 0.3 m to each side of the nozzle.
    if (style.twin_exhaust) {
      exhaust(-0.3);
      exhaust(0.3);
    } else {
      exhaust(0.0);
    }
  }

  // The trail is centred 1.1 trail lengths behind the shot.
  out.push_back(make_billboard(along_travel(p, d, -1.1 * trail_length), style.trail_width, narrow_axis(d),
                               std::max(style.trail_length, 0.0f), style.trail_colour, style.trail_intensity,
                               {1.4f, 0.2f, 0.6f, 0.0f}));

  if (style.smoke > 0.0f) {
    // Four puffs at 0.5, 1, 1.5 and 2 trail lengths back, widening to 1.4, 1.8, 2.2 and 2.6 trail
    // widths and fading to 0.5, 0.25, 0.17 and 0.125 of the smoke value.
    for (int m = 1; m <= 4; ++m) {
      const auto mf = static_cast<float>(m);
      out.push_back(round_billboard(along_travel(p, d, -0.5 * m * trail_length), (1.0f + 0.4f * mf) * style.trail_width,
                                    kSmokeGrey, 0.5f * style.smoke / mf, {1.5f, 0.35f, 0.8f, 0.0f}));
    }
  }

  if (style.beacon && beacon_lit_at(world_clock_s)) {
    // The beacon floats 0.7 m above the shot.
    out.push_back(round_billboard(narrow_axis(sim::vadd(p, {0.0, 0.7, 0.0})), 0.9f, kBeaconAmber, 4.0f,
                                  {1.8f, 0.4f, 1.0f, 0.0f}));
  }
}

void projectile_billboards(const sim::SimWorld& world, const Vec3& eye, std::vector<Billboard>& out) {
  // Room for the most any shot can add, reserved once before the loop.
  reserve_more(out, kMaxShotRecords * world.projectiles.size());
  for (const sim::Projectile& shot : world.projectiles) {
    if (weapon_is_ordnance(world, shot.weapon_id)) {
      // The world's time drives the beacon blink.
      ordnance_billboards(shot, eye, world.time_s, out);
    } else {
      bolt_billboards(shot, eye, out);
    }
  }
}

}  // namespace hv::client

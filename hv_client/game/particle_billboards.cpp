/*
 * Builds one frame's soft billboards, appended in a fixed order: dust motes wrapped around the
 * eye, the puffs of clouds near the eye, engine trail segments, effect particles, then engine
 * cores and flames. Every position is handed over relative to the eye. Each per-frame value is a
 * hash of indices, salts, seeds and the system's clock, so no random state is kept between frames.
 * The one value this code writes back is the system's previous eye, which the dust streak reads
 * and replaces, so one build per drawn frame makes the streak follow the eye's movement since the
 * last frame.
 */
#include "hv_client/game/particle_billboards.hpp"

#include <algorithm>
#include <cmath>

#include "hv_client/game/billboard_records.hpp"
#include "hv_client/mesh/primitives.hpp"

namespace hv::client {
namespace {

using sim::Vec3;

// Half the cube's edge: mote coordinates are centred on the eye.
constexpr double kDustHalfCubeM = 0.5 * kDustCubeM;
// Salts of the dust's draws: one per axis step, its size and its colour.
constexpr std::uint32_t kDustIndexMix = 0x2545F491u;
// The axis salt is scaled by k = 1, 2, 3, so x, y and z each draw a different hash from the same
// mote base.
constexpr std::uint32_t kDustAxisSalt = 40503u;
constexpr std::uint32_t kDustSizeSalt = 162012u;
constexpr std::uint32_t kDustColourSalt = 202515u;
// Most motes are a cold blue-grey; one in seven is warm rock dust.
constexpr Rgb kDustCold{0.12f, 0.16f, 0.26f};
constexpr Rgb kDustWarm{0.22f, 0.16f, 0.1f};
constexpr Vec4f kDustShape{2.5f, 0.3f, 0.6f, 0.0f};

// The puffs' draws: the cloud index, the puff index and the cloud's seed each mixed in, then one
// step per draw.
constexpr std::uint32_t kPuffCloudMix = 0x85ebca6bu;
constexpr std::uint32_t kPuffIndexMix = 0x2545F491u;
constexpr std::uint32_t kPuffSeedMix = 0x9E3779B1u;
// Written as 0u minus a constant, which wraps modulo 2^32 in unsigned arithmetic.
constexpr std::uint32_t kPuffOffset = 0u - 1422762701u;
constexpr std::uint32_t kPuffDrawStep = 40503u;
// Even puffs of a dust cloud are its dark, brown-lit body.
constexpr Rgb kDustCloudBody{0.35f, 0.22f, 0.1f};

// Fire ages from a pale flash through orange to soot; trails cool to the same soot.
constexpr Rgb kFireFlash{1.0f, 0.86f, 0.6f};
constexpr Rgb kFireOrange{1.0f, 0.45f, 0.14f};
constexpr Rgb kSoot{0.1f, 0.05f, 0.04f};
constexpr Rgb kWhite{1.0f, 1.0f, 1.0f};

// A zero axis is the value compared against to mean "not stretched".
constexpr Axis3f kNoAxis{0.0f, 0.0f, 0.0f};

struct DustStreak {
  Axis3f direction{};
  float length = 0.0f;
};

// The eye's movement since the last drawn frame, which the system then forgets for this one.
DustStreak dust_streak(const ParticleSystem& system, const Vec3& eye) {
  Vec3 motion{};
  // The first frame has no previous eye, so the motion stays zero and the dust is drawn round.
  if (system.prev_eye) motion = sim::vsub(eye, *system.prev_eye);
  // Replaced on every call, so a second build in the same frame would see no motion.
  system.prev_eye = eye;
  const double len = sim::vlength(motion);
  // A jump that is not a number, or too short to have a direction, leaves the dust round.
  if (!(len > 1e-6) || !std::isfinite(len)) return {};
  const Axis3f direction = unit_axis_or_zero(narrow_axis(sim::vdiv(motion, len)));
  if (direction == kNoAxis) return {};
  // Length grows with the distance moved and is capped at kMaxDustStreakM.
  return {direction, std::min(kDustStreakPerM * static_cast<float>(len), kMaxDustStreakM)};
}

// One coordinate of a mote: its world position wrapped into the cube around the eye, in
// [-130, 130) even after narrowing.
float mote_coordinate(float unit, double eye) {
  // The mote's world coordinate minus the eye, wrapped by the cube edge C. fmod keeps the
  // dividend's sign, so a remainder of -0.25C becomes 0.75C and, after centring, 0.25C.
  double q = std::fmod(static_cast<double>(unit) * kDustCubeM - eye, kDustCubeM);
  if (q < 0.0) q += kDustCubeM;
  if (q >= kDustCubeM) q = 0.0;  // a tiny negative remainder rounds up to the full period
  const float c = static_cast<float>(q - kDustHalfCubeM);
  constexpr float kTop = static_cast<float>(kDustHalfCubeM);
  // Narrowing to float can round c up to exactly the half edge; nextafter pulls it just below so
  // the range stays half-open.
  return c < kTop ? c : std::nextafter(kTop, 0.0f);
}

void append_dust(const ParticleSystem& system, const Vec3& eye, const DustStreak& streak,
                 std::vector<Billboard>& out) {
  const std::uint32_t n = system.mote_count.value_or(kDefaultMoteCount);
  for (std::uint32_t i = 0; i < n; ++i) {
    // The multiply wraps modulo 2^32, spreading neighbouring mote indices over the hash input.
    const std::uint32_t b = i * kDustIndexMix;
    Axis3f centre{};
    for (std::uint32_t k = 1; k <= 3; ++k) {
      centre[k - 1] = mote_coordinate(unit_hash(b + kDustAxisSalt * k), eye[k - 1]);
    }
    const float u = unit_hash(b + kDustSizeSalt);
    // Size s = u²·0.22 + 0.05 lies in [0.05, 0.27]; squaring favours small motes, e.g. u = 0.5
    // gives 0.105.
    const float s = u * u * 0.22f + 0.05f;
    // A mote streaks only when the streak is longer than its size, so small motes streak first as
    // the eye speeds up.
    const bool streaked = streak.length > s;
    const Rgb& rgb = unit_hash(b + kDustColourSalt) > 0.85f ? kDustWarm : kDustCold;
    out.push_back(make_billboard(centre, s, streaked ? streak.direction : kNoAxis, streaked ? streak.length : 0.0f,
                                 rgb, 1.0f, kDustShape));
  }
}

struct CloudFrame {
  Vec3 a{};  // the cloud's axis
  Vec3 e1{};
  Vec3 e2{};
};

CloudFrame cloud_frame(const Vec3& axis) {
  CloudFrame f;
  // The map check refuses a zero axis; one that slips through still gets a frame.
  f.a = sim::vnormalize_or(axis, {0.0, 1.0, 0.0});
  // The helper is the x axis unless the cloud's axis lies near it, so the cross product below
  // never comes close to zero.
  const Vec3 helper = std::abs(f.a[0]) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
  f.e1 = sim::vnormalize_or(sim::vcross(f.a, helper), {0.0, 0.0, 1.0});
  // a and e1 are unit and perpendicular, so e2 needs no normalising.
  f.e2 = sim::vcross(f.a, f.e1);
  return f;
}

// along_a runs along the cloud's axis; the other two lie in the plane across it.
Vec3 in_cloud_frame(const CloudFrame& f, double along_a, double along_e1, double along_e2) {
  return sim::vadd(sim::vscale(f.a, along_a), sim::vadd(sim::vscale(f.e1, along_e1), sim::vscale(f.e2, along_e2)));
}

// 3x² − 2x³, which eases from 0 at x = 0 to 1 at x = 1 with zero slope at both ends; x = 0.5 gives
// 0.5.
double smoothstep_unit(double x) { return x * x * (3.0 - 2.0 * x); }

void append_cloud_puffs(const ParticleSystem& system, const Vec3& eye, std::vector<Billboard>& out) {
  for (std::size_t c = 0; c < system.clouds.size(); ++c) {
    const sim::CloudDef& cloud = system.clouds[c];
    const double R = cloud.radius_m;
    // Clouds whose centre lies farther than the radius plus the margin are skipped; a NaN distance
    // fails the comparison and is skipped too.
    if (!(sim::vlength(sim::vsub(cloud.position, eye)) <= R + kCloudDrawMarginM)) continue;
    const CloudFrame frame = cloud_frame(cloud.axis);
    const double clock = system.clock;
    // A zero period means no swirl rather than a division by zero.
    const double swirl = cloud.swirl_period_s != 0.0 ? (sim::kTwoPi / cloud.swirl_period_s) * clock : 0.0;
    const Rgb base{cloud.colour[0], cloud.colour[1], cloud.colour[2]};
    const std::uint32_t count = cloud_puff_count(cloud.kind);
    const std::uint32_t cloud_salt =
        static_cast<std::uint32_t>(c) * kPuffCloudMix + cloud.seed * kPuffSeedMix + kPuffOffset;
    for (std::uint32_t j = 0; j < count; ++j) {
      // Nine draws per puff; d[5] (brightness) and d[8] (shape) are used by every kind, the rest
      // by each kind as it needs.
      std::array<double, 9> d{};
      for (std::uint32_t n = 0; n < d.size(); ++n) {
        d[n] = unit_hash(cloud_salt + j * kPuffIndexMix + kPuffDrawStep * n);
      }
      Vec3 offset{};
      Rgb rgb = base;
      double dark = 0.0;
      double gain = 1.0;
      double s = 0.0;
      Axis3f axis = kNoAxis;
      float half_length = 0.0f;
      switch (cloud.kind) {
        case sim::CloudKind::dust: {
          // cbrt spreads puffs evenly through the ball's volume: cbrt(0.125) = 0.5, so one puff in
          // eight lies within half the radius.
          const double r = std::cbrt(d[0]) * R;
          // Inner puffs turn faster.
          const double theta = swirl / (r / R + 0.4) + sim::kTwoPi * d[1];
          const double h = (2.0 * d[2] - 1.0) * 0.3 * R;
          const double wobble = 0.04 * R * std::sin(sim::kTwoPi * d[3] + 0.02 * clock);
          offset = in_cloud_frame(frame, h, r * std::cos(theta) + wobble, r * std::sin(theta));
          // Darkness falls from 1 at the centre to 0.55 at the edge.
          dark = 1.0 - 0.45 * r / R;
          gain = dark;
          s = (0.35 + 0.45 * d[4]) * R;
          // Odd puffs are the lit, undarkened layer; even puffs are the brown body, darkened by
          // the opacity, with a tenth of the gain and 15% larger.
          if (j % 2 == 1) {
            dark = 0.0;
          } else {
            rgb = kDustCloudBody;
            dark *= static_cast<double>(cloud.opacity) * 0.9;
            gain *= 0.1;
            s *= 1.15;
          }
          break;
        }
        case sim::CloudKind::plume: {
          // The puff's phase along the plume: the 48 puffs are spaced by j/48 and advance by
          // clock/55, wrapping back to the base at 1; j = 24 with d[0] = 0 at clock 0 gives f =
          // 0.5.
          double f = std::fmod(0.04 * d[0] + static_cast<double>(j) / 48.0 + clock / 55.0, 1.0);
          if (f < 0.0) f += 1.0;
          const double theta = 1.2 * d[1] + 7.0 * f + swirl;
          // Puffs rise to 2.2R along the axis while their distance from it widens from 0.1R to
          // 0.6R, jittered by d[6].
          const double r = (0.1 + 0.5 * f) * R * (0.6 + 0.8 * d[6]);
          offset = in_cloud_frame(frame, f * 2.2 * R, r * std::cos(theta), r * std::sin(theta));
          // Gain fades with height, ramps in over the first 0.3 of the phase and is brightest
          // where |cos 2θ| peaks, four times around the axis.
          const double x = sim::clamp(f / 0.3, 0.0, 1.0);
          gain = (1.0 - 0.55 * f) * (0.3 + 0.7 * smoothstep_unit(x)) *
                 (0.55 + 0.45 * std::pow(std::abs(std::cos(2.0 * theta)), 1.5));
          s = R * (0.14 + 0.3 * f) * (0.75 + 0.5 * d[7]);
          rgb = lerp_rgb(base, cloud.tail_colour.value_or(base), static_cast<float>(f));
          // Plume puffs are stretched along the cloud's axis, by 2.4 times their size.
          axis = narrow_axis(frame.a);
          half_length = static_cast<float>(sim::nan_max(2.4 * s, 0.0));
          break;
        }
        case sim::CloudKind::haze: {
          // sqrt(d[2]) spreads puffs evenly over a disc; d[0] both lifts a puff and widens its
          // ring, and lowers its gain below.
          const double rho = (0.2 + 0.7 * d[0]) * R * std::sqrt(d[2]);
          const double theta = sim::kTwoPi * d[1] + swirl;
          offset = in_cloud_frame(frame, d[0] * std::min(R, 40.0), rho * std::cos(theta), rho * std::sin(theta));
          gain = 1.0 - 0.7 * d[0];
          s = R * (0.65 + 0.35 * d[3]);
          break;
        }
      }
      // Darkness is clamped into [0, 1] before it rides in the shape's last component as 10 plus
      // it.
      const float dark_f = static_cast<float>(sim::clamp(dark, 0.0, 1.0));
      const Vec4f shape{dark > 0.0 ? 0.7f : 0.9f, std::min(static_cast<float>(d[8]), 1.0f), 0.0f, 10.0f + dark_f};
      // Brightness is jittered between 0.8 and 1.2 by d[5]; alpha is 3 × opacity × gain.
      out.push_back(make_billboard(eye_relative(sim::vadd(cloud.position, offset), eye), static_cast<float>(s), axis,
                                   half_length, scale_rgb(rgb, static_cast<float>(0.8 + 0.4 * d[5])),
                                   static_cast<float>(3.0 * static_cast<double>(cloud.opacity) * gain), shape));
    }
  }
}

void append_trails(const ParticleSystem& system, const Vec3& eye, std::vector<Billboard>& out) {
  const ExhaustStyle& style = system.style;
  // Ages are measured against 90% of the trail life; older segments clamp to f = 1 and are drawn
  // fully soot.
  const double life = 0.9 * style.trail_life_s;
  for (const TrailQueue& trail : system.trails) {
    const std::span<const TrailPoint> points = trail.points();
    // One billboard per pair of neighbouring points, so n points give n − 1 records and a trail
    // with fewer than 2 points gives none.
    for (std::size_t i = 1; i < points.size(); ++i) {
      const TrailPoint& p = points[i - 1];
      const TrailPoint& q = points[i];
      const Vec3 span = sim::vsub(q.position, p.position);
      const double w = sim::vlength(span);
      // Segments shorter than 1e-4 m or with a non-finite length are skipped; NaN fails the
      // comparison.
      if (!(w >= 1e-4) || !std::isfinite(w)) continue;
      // f is the mean age of the two ends as a fraction of the life; at f = 0.35 the colour is
      // exactly the mid colour.
      const float f = static_cast<float>(sim::clamp(0.5 * (p.age + q.age) / life, 0.0, 1.0));
      const Rgb rgb = f < 0.35f ? lerp_rgb(style.young_colour, style.mid_colour, f / 0.35f)
                                : lerp_rgb(style.mid_colour, kSoot, std::min((f - 0.35f) / 0.65f, 1.0f));
      const Vec3 mid = sim::vscale(sim::vadd(p.position, q.position), 0.5);
      // Centred on the segment's midpoint and stretched along it by 1.1w + 0.2, so neighbouring
      // segments overlap; size shrinks from 0.32 to 0.064 as f reaches 1.
      out.push_back(make_billboard(eye_relative(mid, eye), (1.0f - 0.8f * f) * 0.32f, narrow_axis(sim::vdiv(span, w)),
                                   std::max(1.1f * static_cast<float>(w) + 0.2f, 0.0f), rgb, (1.0f - 0.85f * f) * 1.3f,
                                   {0.7f, 0.6f, 0.6f, 0.0f}));
    }
  }
}

// The low 32 bits of the integer part (toward zero) of x; NaN and values beyond 64 bits saturate.
std::uint32_t low_word_of(double x) { return static_cast<std::uint32_t>(sim::sat_cast<std::int64_t>(x)); }

float cube(float x) { return x * x * x; }

void append_ring(const Particle& p, const Axis3f& centre, const Rgb& tint, float t, std::vector<Billboard>& out) {
  // Ease-out growth: t = 0.5 gives 1 − 0.125 = 0.875.
  const float grown = 1.0f - cube(1.0f - t);
  // A positive extra draws one ring fading as (1 − t)²; otherwise an outer ring and an inner one
  // at 0.74 of its size fading as (1 − t)⁴.
  if (p.extra > 0.0f) {
    const float m = (1.0f - t) * (1.0f - t);
    out.push_back(round_billboard(centre, (0.4f + 2.4f * grown) * p.size, tint, 0.8f * m,
                                  {1.0f, 0.0f, 1.0f, std::max(0.1f + 0.12f * t, 0.01f)}));
    return;
  }
  const float g = (0.4f + 3.2f * grown) * p.size;
  out.push_back(round_billboard(centre, g, tint, 2.0f * cube(1.0f - t),
                                {1.0f, 0.0f, 1.0f, std::max(0.012f + 0.02f * t, 0.01f)}));
  const float fade = (1.0f - t) * (1.0f - t);
  out.push_back(round_billboard(centre, 0.74f * g, tint, 1.4f * fade * fade,
                                {1.0f, 0.0f, 1.0f, std::max(0.008f + 0.012f * t, 0.01f)}));
}

void append_fire_puff(const Particle& p, const Axis3f& centre, float t, std::vector<Billboard>& out) {
  // The colour ages 1.5 times faster than t: orange at t ≈ 0.233 and soot from t = 2/3 on.
  const float f = std::min(1.5f * t, 1.0f);
  const Rgb base = f < 0.35f ? lerp_rgb(kFireFlash, kFireOrange, f / 0.35f)
                             : lerp_rgb(kFireOrange, kSoot, std::min((f - 0.35f) / 0.65f, 1.0f));
  const Rgb rgb{std::pow(base[0], 2.2f), std::pow(base[1], 2.2f), std::pow(base[2], 2.2f)};
  // The seed comes from the position, so no per-particle seed is stored; low_word_of saturates NaN
  // and huge values before the hash.
  const float seed = unit_hash(low_word_of(57.0 * p.position[0] + 13.0 * p.position[1]));
  out.push_back(round_billboard(centre, (1.1f * t + 0.5f) * p.size, rgb, 1.4f * (1.0f - t) * (1.0f - t),
                                {1.2f, std::min(seed, 1.0f), 0.0f, 10.0f}));
}

void append_glow(const Particle& p, const Axis3f& centre, const Rgb& tint, float t, std::vector<Billboard>& out) {
  const float m = (1.0f - t) * (1.0f - t);
  // Glows larger than 10 get a white core while t < 0.85 and shorter rays.
  const bool big = p.size > 10.0f;
  if (p.extra > 0.0f) {
    // A positive extra is used directly as the size of a wide halo.
    out.push_back(round_billboard(centre, p.extra, tint, 30.0f * m, {0.0f, 0.0f, 0.0f, -1.0f}));
  }
  // The main glow grows over its first 0.14 s of age.
  const float grow = static_cast<float>(sim::clamp(p.age / 0.14, 0.0, 1.0));
  out.push_back(round_billboard(centre, (0.3f + 0.3f * grow) * p.size, tint, 3.0f * m,
                                {2.4f, 0.4f, 1.5f, big ? 1.5f : 0.0f}));
  if (t < 0.85f && big) {
    out.push_back(round_billboard(centre, 0.16f * p.size, kWhite, 7.0f * m, {1.6f, 0.7f, 3.0f, 0.0f}));
  }
  // An extra of exactly -2 draws no rays.
  if (p.extra == -2.0f) return;
  // Clamped into the 32-bit range before the cast, so negative or huge values give 0 or the
  // maximum.
  const auto h = sim::sat_cast<std::uint32_t>(
      sim::clamp(37.0 * p.position[2] + 91.0 * p.position[0], 0.0, 4294967295.0));
  const double turn = sim::kPi * static_cast<double>(unit_hash(h));
  const Rgb rgb{0.5f + 0.5f * tint[0], 0.5f + 0.5f * tint[1], 0.5f + 0.5f * tint[2]};
  // Two rays 1.1 rad apart, tilted by a fixed 0.35 in z, in the tint washed halfway to white.
  for (int j = 0; j < 2; ++j) {
    const double phi = 1.1 * j + turn;
    const Axis3f axis = unit_axis_or_zero({static_cast<float>(std::cos(phi)), static_cast<float>(std::sin(phi)), 0.35f});
    const float reach = big ? 0.8f - 0.3f * static_cast<float>(j) : 1.9f - 0.5f * static_cast<float>(j);
    out.push_back(make_billboard(centre, (big ? 0.1f : 0.12f) * p.size, axis, std::max(reach * p.size, 0.0f), rgb,
                                 m * (big ? 1.6f : 2.5f), {2.2f, 0.5f, 1.2f, 0.0f}));
  }
}

void append_plain(const Particle& p, const Axis3f& centre, const Rgb& tint, float t, std::vector<Billboard>& out) {
  const double speed = sim::vlength(p.velocity);
  // A particle at rest has no heading.
  const Axis3f heading = speed > 0.0 ? unit_axis_or_zero(narrow_axis(sim::vdiv(p.velocity, speed))) : kNoAxis;
  // A negative extra marks a spark, stretched by 0.05 × speed + 0.5.
  if (p.extra < 0.0f) {
    // A thin spark, drawn along its flight.
    const float k = 0.7f * (1.0f - t);
    out.push_back(make_billboard(centre, 0.22f * p.size, heading,
                                 static_cast<float>(sim::nan_max(0.05 * speed + 0.5, 0.0)), lerp_rgb(tint, kWhite, k),
                                 3.5f * (1.0f - t) * (1.0f - t), {3.5f, 0.6f, 1.4f, 0.0f}));
    return;
  }
  // Smoke and debris: round until it moves faster than 1 m/s.
  const float k = 0.5f * (1.0f - t);
  // Stretching needs both a speed above the threshold and a heading that survived normalising.
  const bool stretched = speed > 1.0000000596 && heading != kNoAxis;
  const float half_length =
      stretched ? static_cast<float>(sim::nan_max((1.0 - 0.5 * static_cast<double>(t)) * (0.012 * speed + 0.25), 0.0))
                : 0.0f;
  out.push_back(make_billboard(centre, (0.45f - 0.25f * t) * p.size, stretched ? heading : kNoAxis, half_length,
                               lerp_rgb(tint, kWhite, k), 3.5f * (1.0f - t), {3.0f, 0.5f, 1.3f, 0.0f}));
}

void append_effects(const ParticleSystem& system, const Vec3& eye, std::vector<Billboard>& out) {
  for (const Particle& p : system.effects) {
    // t runs from 0 at birth to 1 when age equals lifetime.
    const float t = static_cast<float>(p.age / p.lifetime);
    const Rgb tint = p.tint.value_or(kWhite);
    const Axis3f centre = eye_relative(p.position, eye);
    // The flags are checked in this order, so the first one set decides the drawing.
    if (p.ring) {
      append_ring(p, centre, tint, t, out);
    } else if (p.puff) {
      append_fire_puff(p, centre, t, out);
    } else if (p.glow) {
      append_glow(p, centre, tint, t, out);
    } else {
      append_plain(p, centre, tint, t, out);
    }
  }
}

// Where a flame segment K metres behind an engine lies: walked back along the engine's trail from
// its newest point, and straight on along the last direction once the trail runs out.
struct FlamePoint {
  Vec3 centre{};
  Vec3 direction{};
};

// Walks the trail from newest to oldest point, consuming K segment by segment; short or non-finite
// steps are skipped without changing d. With K = 5 and segments of 3 and 4 m, the first leaves K =
// 2 and the second stops 2 m along itself. Without a trail the flame runs straight along `back`.
FlamePoint flame_point(const Vec3& engine, const Vec3& back, const TrailQueue* trail, double K) {
  Vec3 current = engine;
  Vec3 d = back;
  if (trail) {
    const std::span<const TrailPoint> points = trail->points();
    for (std::size_t i = points.size(); i-- > 0;) {
      const Vec3 step = sim::vsub(points[i].position, current);
      const double dist = sim::vlength(step);
      if (!(dist >= 1e-4) || !std::isfinite(dist)) continue;
      d = sim::vdiv(step, dist);
      if (K <= dist) break;
      K -= dist;
      current = points[i].position;
    }
  }
  return {sim::vadd(current, sim::vscale(d, K)), d};
}

void append_engines(const ParticleSystem& system, const Vec3& eye, std::span<const EngineView> views,
                    std::vector<Billboard>& out) {
  const ExhaustStyle& style = system.style;
  for (std::size_t v = 0; v < views.size(); ++v) {
    const EngineView& view = views[v];
    if (!view.alive) continue;
    const float g = style.glow_size_base + style.glow_size_per_thrust * view.thrust;
    // The ship's +z axis turned into the world, the direction flames fall back along when no trail
    // guides them.
    const Vec3 back = sim::quat_rotate(view.orientation, {0.0, 0.0, 1.0});
    // At most kEnginesPerView engines per view are drawn, matching the trail slots reserved per
    // view.
    const std::size_t engines = std::min(view.engine_offsets.size(), kEnginesPerView);
    for (std::size_t e = 0; e < engines; ++e) {
      const std::array<float, 3>& o = view.engine_offsets[e];
      const Vec3 p = sim::vadd(view.position, sim::quat_rotate(view.orientation, {o[0], o[1], o[2]}));
      out.push_back(round_billboard(eye_relative(p, eye), 0.55f * g, style.core_colour, 3.0f,
                                    {1.2f, 0.5f, 1.5f, 0.0f}));
      // The flame flickers, each engine at its own phase.
      const double L = static_cast<double>(style.flame_length_base + style.flame_length_per_thrust * view.thrust) *
                       (1.0 + 0.12 * std::sin(23.0 * system.clock + static_cast<double>(o[0])));
      const std::size_t slot = kEnginesPerView * v + e;
      // View v's engine e owns trail kEnginesPerView·v + e; a slot beyond the trail list gives a
      // straight flame.
      const TrailQueue* trail = slot < system.trails.size() ? &system.trails[slot] : nullptr;
      // Three segments at c = 1/6, 1/2 and 5/6 of 0.9L behind the nozzle, shrinking, fading and
      // shifting from core to tip colour.
      for (int j = 0; j < 3; ++j) {
        const float c = (static_cast<float>(j) + 0.5f) / 3.0f;
        const FlamePoint f = flame_point(p, back, trail, 0.9 * static_cast<double>(c) * L);
        out.push_back(make_billboard(eye_relative(f.centre, eye), (1.0f - 0.55f * c) * g,
                                     unit_axis_or_zero(narrow_axis(f.direction)),
                                     static_cast<float>(sim::nan_max(0.25 * L, 0.0)),
                                     lerp_rgb(style.core_colour, style.tip_colour, c), (1.0f - 0.6f * c) * 2.6f,
                                     {1.4f, 0.35f, 0.9f, 0.0f}));
      }
    }
  }
}

}  // namespace

std::uint32_t cloud_puff_count(sim::CloudKind kind) {
  switch (kind) {
    case sim::CloudKind::dust:
      return 24;
    case sim::CloudKind::plume:
      return 48;
    case sim::CloudKind::haze:
      return 14;
  }
  // Reached only by a value outside the three kinds, which then gets no puffs.
  return 0;
}

void build_soft_billboards(const ParticleSystem& system, const Vec3& eye, std::span<const EngineView> views,
                           std::vector<Billboard>& out) {
  // Taken first, since it also records this frame's eye for the next one.
  const DustStreak streak = dust_streak(system, eye);

  // An upper bound on the records appended below: one per mote, a cloud's full puff count even
  // when culled, one per trail point (n − 1 are used), five per effect and four per engine slot.
  std::size_t expected = system.mote_count.value_or(kDefaultMoteCount);
  for (const sim::CloudDef& cloud : system.clouds) expected += cloud_puff_count(cloud.kind);
  for (const TrailQueue& trail : system.trails) expected += trail.size();
  // A glow can give five records; an engine four, four engines a view.
  expected += 5 * system.effects.size() + 4 * kEnginesPerView * views.size();
  reserve_more(out, expected);

  append_dust(system, eye, streak, out);
  append_cloud_puffs(system, eye, out);
  append_trails(system, eye, out);
  append_effects(system, eye, out);
  append_engines(system, eye, views, out);
}

std::vector<Billboard> build_soft_billboards(const ParticleSystem& system, const Vec3& eye,
                                             std::span<const EngineView> views) {
  // The same build into a fresh vector.
  std::vector<Billboard> out;
  build_soft_billboards(system, eye, views, out);
  return out;
}

}  // namespace hv::client

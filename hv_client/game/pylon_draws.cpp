#include "hv_client/game/pylon_draws.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "hv_client/game/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_sim/maps/pylons.hpp"

namespace hv::client {
namespace {

using sim::Vec3;

constexpr Vec4f kBronze{0.506f, 0.418f, 0.352f, 1.0f};
constexpr Vec4f kNoMaterial{};
// A level at the very top of the tower still counts when the spacing divides the height but the
// sum of its steps lands a hair above it.
constexpr double kLevelSlack = 0.000001;
// A spacing this fine would give one tower more boxes than the renderer draws in a whole frame; a
// map that asks for it gets its lowest levels only.
constexpr std::uint64_t kMaxRingLevels = 512;
// The brightness wave takes this long to run up a tower.
constexpr double kWavePeriodS = 6.0;
constexpr std::size_t kBeamSegments = 24;
// Beam edges keep about this many pixels of a 1080-line view, and never get thinner than the floor.
constexpr double kBeamPixels = 3.4;
constexpr double kViewLines = 1080.0;
constexpr double kMinBeamThicknessM = 2.5;
constexpr float kMinBeamFovDeg = 20.0f;

// What one frame's pylon block is placed with.
struct PylonFrame {
  const ModelCatalog& catalog;
  Vec3 eye;
  double t_s;
  float fov_deg;
  std::vector<MeshInstance>& out;
};

Vec4f pylon_tint(const std::array<float, 3>& c, float k = 1.0f) { return {c[0] * k, c[1] * k, c[2] * k, 1.0f}; }

sim::Quat turn_about_y(double a) { return sim::quat_from_axis_angle({0.0, 1.0, 0.0}, a); }

std::array<float, 3> narrow_offset(const Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

void push_box(PylonFrame& f, const sim::Quat& q, const Vec3& scale, const Vec3& at, const Vec4f& tint,
              const Vec4f& material) {
  const Mat4f m = placed_matrix(q, scale, narrow_offset(sim::vsub(at, f.eye)));
  MeshInstance d;
  d.instance.m0 = m[0];
  d.instance.m1 = m[1];
  d.instance.m2 = m[2];
  d.instance.m3 = m[3];
  d.instance.tint = tint;
  d.instance.material = material;
  d.mesh = f.catalog.cube;
  f.out.push_back(d);
}

// Ring levels of a tower: at 0, spacing, 2 spacing, ... up to its height; none without rings.
std::uint64_t ring_levels(const sim::PylonDef& p) {
  const double spacing = p.ring_every_m;
  if (!(spacing > 0.0)) return 0;
  std::uint64_t n = 0;
  while (n < kMaxRingLevels && static_cast<double>(n) * spacing <= p.height_m + kLevelSlack) ++n;
  return n;
}

// The shortest turn of +y onto `direction`; the half turn about x for straight down.
sim::Quat turn_up_onto(const Vec3& direction) {
  const double len = sim::vlength(direction);
  if (!(len > 0.0) || !std::isfinite(len)) return {};
  const Vec3 b = sim::vdiv(direction, len);
  const Vec3 a{0.0, 1.0, 0.0};
  const double d = sim::vdot(a, b);
  if (d > 0.9999999999999996) return {};
  if (d < -0.9999999999999996) return {1.0, 0.0, 0.0, 0.0};
  const Vec3 c = sim::vcross(a, b);
  return sim::quat_normalize({c[0], c[1], c[2], 1.0 + d});
}

double wave_frac(double x) { return x - std::floor(x); }

// Glow of a light `distance_m` away: full within a kilometre, fading with distance beyond.
double distance_fade(double distance_m) { return sim::nan_max(distance_m / 1000.0, 1.0); }

void tower(PylonFrame& f, const sim::PylonDef& p) {
  const double h = p.height_m;
  const double t = p.thickness_m;
  const Vec3& at = p.position;
  const Vec4f body = pylon_tint(p.colour);
  const Vec4f dark = pylon_tint(p.colour, 0.55f);
  const sim::Quat eighth = turn_about_y(0.25 * sim::kPi);

  push_box(f, {}, {0.7 * t, h, 0.7 * t}, at, body, kNoMaterial);
  constexpr std::array<std::array<double, 2>, 4> kLegs{{{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}}};
  for (const auto& [dx, dz] : kLegs) {
    push_box(f, {}, {0.32 * t, h, 0.32 * t}, {at[0] + dx * 1.15 * t, at[1], at[2] + dz * 1.15 * t}, body, kNoMaterial);
  }

  const double spacing = p.ring_every_m;
  const std::uint64_t levels = ring_levels(p);
  for (std::uint64_t level = 0; level < levels; ++level) {
    const double a = static_cast<double>(level) * spacing;
    const Vec3 ring{at[0], at[1] - 0.5 * h + a, at[2]};
    push_box(f, {}, {2.9 * t, 0.45 * t, 2.9 * t}, ring, body, kNoMaterial);
    push_box(f, eighth, {2.9 * t, 0.45 * t, 2.9 * t}, ring, body, kNoMaterial);

    // The bay above the level, braced crosswise on each of its four faces when it is tall enough.
    const double g = std::min(a + spacing, h) - a;
    if (!(g > t)) continue;
    const double width = 2.3 * t;
    const double tilt = std::atan(width / g);
    const double length = std::sqrt(g * g + width * width);
    const Vec3 bay{at[0], at[1] - 0.5 * h + a + 0.5 * g, at[2]};
    for (int face = 0; face < 4; ++face) {
      const sim::Quat turn = turn_about_y(0.5 * sim::kPi * face);
      const Vec3 centre = sim::vadd(bay, sim::quat_rotate(turn, {0.0, 0.0, 1.15 * t}));
      for (int s = 0; s < 2; ++s) {
        const sim::Quat brace = sim::quat_mul(turn, sim::quat_from_axis_angle({0.0, 0.0, 1.0}, s == 0 ? -tilt : tilt));
        const std::int64_t k = ((s + 3 * static_cast<std::int64_t>(level) - face) % 4 + 4) % 4;
        const Vec4f& tint = k == 0 ? dark : k == 1 ? kBronze : body;
        push_box(f, brace, {0.16 * t, length, 0.16 * t}, centre, tint, kNoMaterial);
      }
    }
  }

  struct Block {
    double dy, w, v, d;
  };
  for (const Block& b : {Block{-0.5, 4.2, 1.6, 4.2}, Block{0.5, 3.4, 1.0, 3.4}}) {
    const Vec3 c{at[0], at[1] + b.dy * h, at[2]};
    push_box(f, {}, {b.w * t, b.v * t, b.d * t}, c, dark, kNoMaterial);
    push_box(f, eighth, {0.8 * b.w * t, 1.3 * b.v * t, 0.8 * b.d * t}, c, body, kNoMaterial);
  }
}

void lights(PylonFrame& f, const sim::PylonDef& p) {
  const double h = p.height_m;
  const double t = p.thickness_m;
  const Vec3& at = p.position;
  const Vec4f marker = pylon_tint(p.marker);

  const std::uint64_t n = ring_levels(p);
  if (n > 0) {
    const double nd = static_cast<double>(n);
    const double wave = wave_frac(f.t_s / kWavePeriodS) * nd;
    for (std::uint64_t k = 0; k < n; ++k) {
      const Vec3 c{at[0], at[1] - 0.5 * h + static_cast<double>(k) * p.ring_every_m + 0.32 * t, at[2]};
      const double off = std::abs(static_cast<double>(k) - wave);
      const double from_crest = std::min(off, nd - off);
      const double glow = sim::nan_max(
          3.5 * (0.35 + 0.65 * std::exp(-1.5 * from_crest * from_crest)) / distance_fade(sim::vlength(sim::vsub(c, f.eye))),
          0.5);
      push_box(f, {}, {2.5 * t, 0.12 * t, 2.5 * t}, c, marker, {0.0f, 0.0f, 0.0f, static_cast<float>(glow)});
    }
  }
  const double e = sim::pylon_beam_offset(p);
  for (const double s : {-1.0, 1.0}) {
    const Vec3 c{at[0], at[1] + s * e, at[2]};
    const double glow = sim::nan_max(4.0 / distance_fade(sim::vlength(sim::vsub(c, f.eye))), 2.2);
    push_box(f, {}, {0.9 * t, 0.9 * t, 0.9 * t}, c, marker, {0.0f, 0.0f, 0.0f, static_cast<float>(glow)});
  }
}

void wall(PylonFrame& f, const sim::PylonDef& a, const sim::PylonDef& b, std::size_t i) {
  const double ea = sim::pylon_beam_offset(a);
  const double eb = sim::pylon_beam_offset(b);
  const double t_s = f.t_s;
  const double id = static_cast<double>(i);

  // The quad: from A's middle to B's, as tall as the mean of their beam spans, upright.
  const Vec3 span = sim::vsub(b.position, a.position);
  const double length = sim::vlength(span);
  const Vec3 x = length > 0.0 ? sim::vdiv(span, length) : Vec3{1.0, 0.0, 0.0};
  Vec3 up = sim::vsub(Vec3{0.0, 1.0, 0.0}, sim::vscale(x, x[1]));
  // Pylons stacked straight above each other have no upright: any side then does.
  up = sim::vnormalize_or(up, {0.0, 0.0, 1.0});
  const Vec3 z = sim::vcross(x, up);
  const Vec3 centre = sim::vscale(sim::vadd(a.position, b.position), 0.5);
  const double flicker = 0.85 + 0.15 * std::sin(1.7 * id + 0.6 * t_s);
  MeshInstance q;
  const auto column = [](const Vec3& v, float w) {
    return Vec4f{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), w};
  };
  q.instance.m0 = column(sim::vscale(x, length), 0.0f);
  q.instance.m1 = column(sim::vscale(up, ea + eb), 0.0f);
  q.instance.m2 = column(z, 0.0f);
  q.instance.m3 = column(sim::vsub(centre, f.eye), 1.0f);
  q.instance.tint = pylon_tint(a.marker, static_cast<float>(flicker));
  q.instance.material = {0.0f, -static_cast<float>(sim::nan_max(length, 1.0)), static_cast<float>(wave_frac(t_s / 1000.0)),
                         0.0f};
  q.mesh = f.catalog.energy_wall;
  f.out.push_back(q);

  // The lower then the upper beam edge, each cut into short boxes so that every one keeps its own
  // thickness for its distance.
  const Vec4f marker = pylon_tint(a.marker);
  for (const double s : {-1.0, 1.0}) {
    const Vec3 start{a.position[0], a.position[1] + s * ea, a.position[2]};
    const Vec3 end{b.position[0], b.position[1] + s * eb, b.position[2]};
    const Vec3 edge = sim::vsub(end, start);
    const double piece = sim::vlength(edge) / static_cast<double>(kBeamSegments);
    const sim::Quat turn = turn_up_onto(edge);
    const double phase = 2.3 * id + 1.1 * s;
    for (std::size_t k = 0; k < kBeamSegments; ++k) {
      const double kd = static_cast<double>(k);
      const auto along = [&](double u) { return sim::vadd(start, sim::vscale(edge, u / static_cast<double>(kBeamSegments))); };
      const double d = sim::nan_min(sim::vlength(sim::vsub(along(kd), f.eye)), sim::vlength(sim::vsub(along(kd + 1.0), f.eye)));
      const double thickness = pylon_beam_thickness(d, f.fov_deg) * (1.0 + 0.18 * std::sin(0.9 * kd + 1.7 * t_s + phase));
      const double brightness =
          std::min(0.3 * sim::nan_max(d / 2000.0, 1.0), 0.8) *
          (0.82 + 0.12 * std::sin(23.0 * t_s + 0.7 * kd + phase) + 0.06 * std::sin(2.9 * (0.7 * kd + phase) + 61.0 * t_s));
      push_box(f, turn, {thickness, piece + thickness, thickness}, along(kd + 0.5), marker,
               {0.0f, 0.0f, 0.0f, static_cast<float>(sim::nan_max(brightness, 0.0))});
    }
  }
}

}  // namespace

double pylon_beam_thickness(double distance_m, float fov_deg) {
  const double half = 0.5 * static_cast<double>(fov_deg) * sim::kDegToRad;
  return sim::nan_max(distance_m * std::tan(half) * 2.0 / kViewLines * kBeamPixels, kMinBeamThicknessM);
}

void pylon_instances(const Game& game, const ModelCatalog& catalog, std::vector<MeshInstance>& out) {
  const std::span<const sim::PylonDef> pylons(game.pylons);
  if (pylons.empty()) return;
  const CameraRig& rig = game.camera;
  const float fov = std::max(rig.fov_deg[rig.mode == CameraMode::Cockpit ? 1 : 0] + rig.fov_offset_deg, kMinBeamFovDeg);
  PylonFrame f{catalog, rig.position, game.world.time_s, fov, out};
  for (const sim::PylonDef& p : pylons) {
    tower(f, p);
    if (p.lit) lights(f, p);
  }
  // A single pylon would link to itself.
  if (pylons.size() < 2) return;
  for (std::size_t i = 0; i < pylons.size(); ++i) {
    const sim::PylonDef& a = pylons[i];
    const sim::PylonDef& b = pylons[(i + 1) % pylons.size()];
    if (a.lit && a.beam && b.lit) wall(f, a, b, i);
  }
}

}  // namespace hv::client

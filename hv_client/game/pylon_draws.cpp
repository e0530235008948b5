#include "hv_client/game/pylon_draws.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/scenery.hpp"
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
  double beam_per_metre;  // a beam edge's thickness per metre of distance (beam_thickness_per_metre)
  std::vector<MeshInstance>& out;
};

Vec4f pylon_tint(const std::array<float, 3>& c, float k = 1.0f) { return {c[0] * k, c[1] * k, c[2] * k, 1.0f}; }


std::array<float, 3> narrow_offset(const Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

void push_box(PylonFrame& f, const sim::Quat& q, const Vec3& scale, const Vec3& at, const Vec4f& tint,
              const Vec4f& material) {
  f.out.push_back(placed_draw(q, scale, narrow_offset(sim::vsub(at, f.eye)), tint, material, f.catalog.cube));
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

// Quarter turns about the vertical, one per face of a tower, and the eighth turn of its collars.
constexpr double kSinEighthHalf = 0.38268343236508977;  // sin(pi / 8)
constexpr double kCosEighthHalf = 0.92387953251128674;
constexpr sim::Quat kEighthTurn{0.0, kSinEighthHalf, 0.0, kCosEighthHalf};
constexpr std::array<sim::Quat, 4> kFaceTurns{{{0.0, 0.0, 0.0, 1.0},
                                               {0.0, kHalfSqrt2, 0.0, kHalfSqrt2},
                                               {0.0, 1.0, 0.0, 0.0},
                                               {0.0, kHalfSqrt2, 0.0, -kHalfSqrt2}}};

// The eight braces of a bay `g` tall on a tower `t` thick: face by face, the falling diagonal then
// the rising one. Every full bay of a tower is alike, so they are made once per bay height.
struct BayBraces {
  double g = -1.0;
  double length = 0.0;
  std::array<sim::Quat, 8> turns{};
};

void brace_bay(BayBraces& b, double g, double t) {
  if (b.g == g) return;
  b.g = g;
  const double width = 2.3 * t;
  b.length = std::sqrt(g * g + width * width);
  const double tilt = std::atan(width / g);
  const sim::Quat lean{0.0, 0.0, std::sin(0.5 * tilt), std::cos(0.5 * tilt)};
  const sim::Quat lean_back{0.0, 0.0, -lean.z, lean.w};
  for (std::size_t face = 0; face < 4; ++face) {
    b.turns[2 * face] = sim::quat_mul(kFaceTurns[face], lean_back);
    b.turns[2 * face + 1] = sim::quat_mul(kFaceTurns[face], lean);
  }
}

void tower(PylonFrame& f, const sim::PylonDef& p) {
  const double h = p.height_m;
  const double t = p.thickness_m;
  const Vec3& at = p.position;
  const Vec4f body = pylon_tint(p.colour);
  const Vec4f dark = pylon_tint(p.colour, 0.55f);

  push_box(f, {}, {0.7 * t, h, 0.7 * t}, at, body, kNoMaterial);
  constexpr std::array<std::array<double, 2>, 4> kLegs{{{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}}};
  for (const auto& [dx, dz] : kLegs) {
    push_box(f, {}, {0.32 * t, h, 0.32 * t}, {at[0] + dx * 1.15 * t, at[1], at[2] + dz * 1.15 * t}, body, kNoMaterial);
  }

  const double spacing = p.ring_every_m;
  const std::uint64_t levels = ring_levels(p);
  BayBraces braces;
  for (std::uint64_t level = 0; level < levels; ++level) {
    const double a = static_cast<double>(level) * spacing;
    const Vec3 ring{at[0], at[1] - 0.5 * h + a, at[2]};
    push_box(f, {}, {2.9 * t, 0.45 * t, 2.9 * t}, ring, body, kNoMaterial);
    push_box(f, kEighthTurn, {2.9 * t, 0.45 * t, 2.9 * t}, ring, body, kNoMaterial);

    // The bay above the level, braced crosswise on each of its four faces when it is tall enough.
    const double g = std::min(a + spacing, h) - a;
    if (!(g > t)) continue;
    brace_bay(braces, g, t);
    const Vec3 bay{at[0], at[1] - 0.5 * h + a + 0.5 * g, at[2]};
    for (std::size_t face = 0; face < 4; ++face) {
      const Vec3 centre = sim::vadd(bay, sim::quat_rotate(kFaceTurns[face], {0.0, 0.0, 1.15 * t}));
      for (std::size_t s = 0; s < 2; ++s) {
        const std::int64_t k =
            ((static_cast<std::int64_t>(s) + 3 * static_cast<std::int64_t>(level) - static_cast<std::int64_t>(face)) % 4 +
             4) %
            4;
        const Vec4f& tint = k == 0 ? dark : k == 1 ? kBronze : body;
        push_box(f, braces.turns[2 * face + s], {0.16 * t, braces.length, 0.16 * t}, centre, tint, kNoMaterial);
      }
    }
  }

  struct Block {
    double dy, w, v, d;
  };
  for (const Block& b : {Block{-0.5, 4.2, 1.6, 4.2}, Block{0.5, 3.4, 1.0, 3.4}}) {
    const Vec3 c{at[0], at[1] + b.dy * h, at[2]};
    push_box(f, {}, {b.w * t, b.v * t, b.d * t}, c, dark, kNoMaterial);
    push_box(f, kEighthTurn, {0.8 * b.w * t, 1.3 * b.v * t, 0.8 * b.d * t}, c, body, kNoMaterial);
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

double beam_thickness_per_metre(float fov_deg) {
  const double half = 0.5 * static_cast<double>(fov_deg) * sim::kDegToRad;
  return std::tan(half) * 2.0 / kViewLines * kBeamPixels;
}

double beam_thickness_at(double distance_m, double per_metre) {
  return sim::nan_max(distance_m * per_metre, kMinBeamThicknessM);
}

// sin(a + k d) for k = 0, 1, 2, ...: a unit phasor turned by d each step, so a beam's two dozen
// boxes cost two sines per wave instead of one each.
class Phasor {
 public:
  Phasor(double start, double step)
      : s_(std::sin(start)), c_(std::cos(start)), step_s_(std::sin(step)), step_c_(std::cos(step)) {}
  double sine() const { return s_; }
  void step() {
    const double s = s_ * step_c_ + c_ * step_s_;
    c_ = c_ * step_c_ - s_ * step_s_;
    s_ = s;
  }

 private:
  double s_, c_, step_s_, step_c_;
};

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
    // The three waves along the edge, each stepped from box to box by turning its phasor.
    Phasor pulse(1.7 * t_s + phase, 0.9);
    Phasor shimmer(23.0 * t_s + phase, 0.7);
    Phasor flutter(2.9 * phase + 61.0 * t_s, 2.9 * 0.7);
    const auto node = [&](double u) { return sim::vadd(start, sim::vscale(edge, u / static_cast<double>(kBeamSegments))); };
    double near_end = sim::vlength(sim::vsub(start, f.eye));
    for (std::size_t k = 0; k < kBeamSegments; ++k) {
      const double kd = static_cast<double>(k);
      const double far_end = sim::vlength(sim::vsub(node(kd + 1.0), f.eye));
      const double d = sim::nan_min(near_end, far_end);
      near_end = far_end;
      const double thickness = beam_thickness_at(d, f.beam_per_metre) * (1.0 + 0.18 * pulse.sine());
      const double brightness = std::min(0.3 * sim::nan_max(d / 2000.0, 1.0), 0.8) *
                                (0.82 + 0.12 * shimmer.sine() + 0.06 * flutter.sine());
      push_box(f, turn, {thickness, piece + thickness, thickness}, node(kd + 0.5), marker,
               {0.0f, 0.0f, 0.0f, static_cast<float>(sim::nan_max(brightness, 0.0))});
      pulse.step();
      shimmer.step();
      flutter.step();
    }
  }
}

}  // namespace

std::optional<std::size_t> pylon_scenery_model(const ModelCatalog& catalog, const sim::PylonDef& pylon) {
  if (!pylon.variant) return std::nullopt;
  return scenery_model_for_name(catalog.scenery, *pylon.variant);
}

void pylon_model_draws(const Game& game, const ModelCatalog& catalog, std::vector<ModelDraw>& out) {
  if (game.world_hidden || game.pylons.empty() || catalog.scenery.empty()) return;
  const CameraRig& rig = game.camera;
  const double fov = std::max(rig.fov_deg[rig.mode == CameraMode::Cockpit ? 1 : 0] + rig.fov_offset_deg, kMinBeamFovDeg);
  const double k = std::tan(fov * sim::kDegToRad / 2.0);
  for (const sim::PylonDef& p : game.pylons) {
    if (!p.radius_m) continue;
    const std::optional<std::size_t> found = pylon_scenery_model(catalog, p);
    if (!found) continue;
    const SceneryModel& m = catalog.scenery[*found];
    const Vec3 offset = sim::vsub(p.position, rig.position);
    const double d = sim::nan_max(sim::vlength(offset), 1.0);
    const double size = *p.radius_m / (d * k);
    const std::size_t level = size > 0.04 ? 0 : size > 0.015 ? 1 : size > 0.005 ? 2 : 3;
    // Towers only ever trade detail away with distance: never a finer level than asked for.
    std::optional<std::uint64_t> model;
    for (std::size_t l = level; l < m.slots.size() && !model; ++l) model = m.slots[l];
    if (!model) continue;
    const double s = *p.radius_m / static_cast<double>(m.radius);
    ModelDraw draw;
    draw.model = placed_matrix({0.0, 0.0, 0.0, 1.0}, {s, s, s}, narrow_offset(offset));
    draw.livery = {1.0f, 1.0f, 1.0f, 3.0f};  // the model shader's weathered tower
    draw.model_index = *model;
    out.push_back(draw);
  }
}

double pylon_beam_thickness(double distance_m, float fov_deg) {
  return beam_thickness_at(distance_m, beam_thickness_per_metre(fov_deg));
}

void pylon_instances(const Game& game, const ModelCatalog& catalog, std::vector<MeshInstance>& out) {
  const std::span<const sim::PylonDef> pylons(game.pylons);
  if (pylons.empty()) return;
  const CameraRig& rig = game.camera;
  const float fov = std::max(rig.fov_deg[rig.mode == CameraMode::Cockpit ? 1 : 0] + rig.fov_offset_deg, kMinBeamFovDeg);
  PylonFrame f{catalog, rig.position, game.world.time_s, beam_thickness_per_metre(fov), out};
  for (const sim::PylonDef& p : pylons) {
    // A pylon drawn as a scenery model keeps only its lights here.
    if (!pylon_scenery_model(catalog, p)) tower(f, p);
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

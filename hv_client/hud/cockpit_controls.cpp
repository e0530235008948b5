// The cockpit's built-in throttle lever and control stick (for cockpits whose model has no moving
// part of that name), the weapon lamp and the speed and throttle dials.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/dial.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_sim/defs/ship.hpp"

namespace hv::client {
namespace {

// Tints for the built-in lever and stick boxes, the lit lamp and the two dial needles.
constexpr Vec4f kBody{0.2f, 0.19f, 0.16f, 1.0f};
constexpr Vec4f kKnob{0.55f, 0.22f, 0.06f, 1.0f};
constexpr Vec4f kGrip{0.055f, 0.05f, 0.045f, 1.0f};
constexpr Vec4f kLampLit{1.0f, 0.45f, 0.15f, 1.0f};
constexpr Vec4f kSpeedNeedle{0.95f, 0.92f, 0.84f, 1.0f};
constexpr Vec4f kThrottleNeedle{0.62f, 0.95f, 0.85f, 1.0f};
// Full stick deflection leans the stick this far, radians.
constexpr float kStickLean = 0.35f;

// One box of a lever or stick: its centre lies `offset` along the turned y axis from the base, and
// `tint` refers to one of the constant colours above.
struct LeverBox {
  float offset;
  Vec3f size;
  const Vec4f& tint;
};

// The throttle lever, from its base plate at offset 0 up to the grip cap at 0.168.
constexpr LeverBox kLever[] = {
    {0.0f, {0.032f, 0.014f, 0.032f}, kBody},   {0.012f, {0.022f, 0.016f, 0.022f}, kBody},
    {0.055f, {0.01f, 0.08f, 0.01f}, kBody},    {0.1f, {0.024f, 0.012f, 0.024f}, kKnob},
    {0.122f, {0.028f, 0.032f, 0.026f}, kGrip}, {0.148f, {0.026f, 0.024f, 0.024f}, kGrip},
    {0.168f, {0.022f, 0.016f, 0.02f}, kBody}};

// The stick's shaft, 0.28 long and centred at 0.14, a collar near its foot, and a two-part grip
// ending at 0.405; the knob is placed separately at 0.425.
constexpr LeverBox kStick[] = {{0.14f, {0.014f, 0.28f, 0.014f}, kBody},
                               {0.1f, {0.034f, 0.012f, 0.034f}, kBody},
                               {0.33f, {0.034f, 0.12f, 0.03f}, kGrip},
                               {0.405f, {0.03f, 0.03f, 0.026f}, kGrip}};

bool has_part(const CockpitLayout& cockpit, std::string_view name) {
  return std::ranges::any_of(cockpit.parts, [&](const CockpitPart& p) { return p.name == name; });
}

// Held to -1..1; NaN rests at the centre.
float deflection(float v) { return v > -1.0f ? (v < 1.0f ? v : 1.0f) : (v == v ? -1.0f : 0.0f); }

Vec3f along(const Vec3f& p, const Vec3f& axis, float t) {
  return {p[0] + axis[0] * t, p[1] + axis[1] * t, p[2] + axis[2] * t};
}

void boxes_along(std::vector<HudInstance>& out, uint64_t cube, const Mat4f& frame, const Vec3f& base,
                 const HudBasis& turn, std::span<const LeverBox> list) {
  for (const LeverBox& b : list) {
    hud_push(out, cube, hud_model(frame, along(base, turn.y, b.offset), turn, b.size), b.tint, kHudNoMaterial);
  }
}

// A throttle of 0.75 gives t = 0.25, a quarter radian about x; throttle outside 0..1 is first held
// to that range by hud_unit_clamp.
void throttle_lever(const CockpitHudContext& c, std::vector<HudInstance>& out) {
  // Full throttle leans the lever half a radian one way, idle half a radian the other.
  const float t = static_cast<float>(hud_unit_clamp(c.status.throttle)) - 0.5f;
  const float cs = std::cos(t);
  const float sn = std::sin(t);
  const HudBasis turn{{1.0f, 0.0f, 0.0f}, {0.0f, cs, sn}, {0.0f, -sn, cs}};
  // The lever and stick are placed in the view rotation's frame, while the lamp and dials use
  // cockpit_space.
  boxes_along(out, c.meshes.cube, c.view_rotation, c.cockpit.instruments.throttle_lever, turn, kLever);
}

void control_stick(const CockpitHudContext& c, std::vector<HudInstance>& out) {
  const uint64_t cube = c.meshes.cube;
  const Vec3f base{0.0f, -1.06f, -0.23f};
  struct BaseBox {
    float height, width, box_height, depth;
  };
  // Three stacked plates, each narrower and higher than the last, form the stick's base.
  for (const BaseBox& b : {BaseBox{0.012f, 0.12f, 0.03f, 0.12f}, BaseBox{0.045f, 0.085f, 0.04f, 0.085f},
                           BaseBox{0.085f, 0.055f, 0.045f, 0.055f}}) {
    hud_push(out, cube, hud_model(c.view_rotation, {base[0], base[1] + b.height, base[2]}, {b.width, b.box_height, b.depth}),
             kGrip, kHudNoMaterial);
  }
  // Pitch leans the stick about x (back toward the pilot when pulled), bank about z.
  const float p = kStickLean * deflection(c.stick[0]);
  // Bank is negated, so a stick[1] of 1 turns the stick by -0.35 rad about z.
  const float r = -kStickLean * deflection(c.stick[1]);
  const float cp = std::cos(p), sp = std::sin(p), cr = std::cos(r), sr = std::sin(r);
  // Rx(p) x Rz(r), as columns.
  const HudBasis turn{{cr, cp * sr, sp * sr}, {-sr, cp * cr, sp * cr}, {0.0f, -sp, cp}};
  boxes_along(out, cube, c.view_rotation, base, turn, kStick);
  // The knob sits 0.425 up the tilted shaft and 0.004 back along the tilted x axis, so it follows
  // every lean of the stick.
  const Vec3f knob = along(along(base, turn.y, 0.425f), turn.x, -0.004f);
  hud_push(out, cube, hud_model(c.view_rotation, knob, turn, {0.012f, 0.008f, 0.012f}), kKnob, kHudNoMaterial);
}

void weapon_lamp(const CockpitHudContext& c, std::vector<HudInstance>& out) {
  // The lamp lights only once guns_ready reaches 1; any partial charge shows the dim ring and
  // lens.
  const bool lit = c.status.guns_ready >= 1.0;
  const Vec3f& at = c.cockpit.instruments.weapon_lamp;
  const Vec4f ring = lit ? kLampLit : Vec4f{0.3f, 0.05f, 0.04f, 1.0f};
  // Two rings of light round the lens, the outer fainter.
  for (const auto [radius, weight] : {std::array{0.0095f, 0.25f}, std::array{0.0075f, 0.5f}}) {
    hud_push(out, c.meshes.hud_plate, hud_model(c.cockpit_space, {at[0], at[1] + 0.0003f, at[2]}, {radius, radius, radius}),
             {ring[0] * weight, ring[1] * weight, ring[2] * weight, 1.0f}, kHudNoMaterial);
  }
  // The lens is raised 0.0005 above the lamp point, over the rings at 0.0003, so it lies on top of
  // them.
  hud_push(out, c.meshes.hud_plate, hud_model(c.cockpit_space, {at[0], at[1] + 0.0005f, at[2]}, {0.003f, 0.003f, 0.003f}),
           lit ? kLampLit : Vec4f{0.22f, 0.04f, 0.03f, 1.0f}, lit ? Vec4f{0.0f, 0.0f, 0.0f, 1.2f} : kHudNoMaterial);
}

// A zero, negative or NaN `den` yields 0, as does a ratio that is not finite; a max_speed of 200
// and boost_speed of 300 put the redline at about 0.667 of the dial.
double speed_fraction(double num, double den) {
  if (!(den > 0.0)) return 0.0;
  const double r = num / den;
  return std::isfinite(r) ? r : 0.0;
}

void dials(const CockpitHudContext& c, std::vector<HudInstance>& out) {
  const CockpitInstruments& ins = c.cockpit.instruments;
  // Only the speed dial gets a redline and the deck speed band; the throttle dial keeps the
  // DialParams defaults for them.
  DialParams speed;
  speed.redline = speed_fraction(c.own_def.max_speed, c.own_def.boost_speed);
  speed.facing = ins.dials_normal;
  speed.needle_colour = kSpeedNeedle;
  speed.band_lo = c.status.deck_band[0];
  speed.band_hi = c.status.deck_band[1];
  speed.band = c.status.deck_mode;
  speed.value = c.status.speed;
  speed.centre = ins.speed_dial;
  speed.radius = ins.dial_radius;
  speed.baked_face = ins.baked_face;
  hud_dial(out, c.meshes, c.cockpit_space, speed);
  DialParams throttle;
  throttle.facing = ins.dials_normal;
  throttle.needle_colour = kThrottleNeedle;
  throttle.value = c.status.throttle;
  throttle.centre = ins.throttle_dial;
  throttle.radius = ins.dial_radius;
  throttle.baked_face = ins.baked_face;
  hud_dial(out, c.meshes, c.cockpit_space, throttle);
}

}  // namespace

// The built-in lever and stick are drawn only when the cockpit model has no part of that name,
// while the lamp and dials are always drawn.
void hud_cockpit_controls(const CockpitHudContext& c, std::vector<HudInstance>& out) {
  if (!has_part(c.cockpit, "throttle")) throttle_lever(c, out);
  if (!has_part(c.cockpit, "stick")) control_stick(c, out);
  weapon_lamp(c, out);
  dials(c, out);
}

}  // namespace hv::client

/*
 * Turns the `Game` into the frame's flat draw list, each piece appended by a helper that writes
 * straight into the caller's vector. Every placement goes through `placed_matrix`, whose columns
 * are the rotated and scaled axes plus an eye-relative position, and `draw_of` packs that matrix
 * with a tint, a material and a mesh id. Ships get extra marking boxes and decals from
 * `build_ship_markings`, laid out per base class by `marking_layout`. Thread-local scratch buffers
 * for ship positions, markings and the HUD keep their storage between frames, so a steady frame
 * stops allocating.
 */
#include "hv_client/game/world_instances.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/crack_world.hpp"
#include "hv_client/game/debris_draws.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/habitat_scene.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/pylon_draws.hpp"
#include "hv_client/game/shot_billboards.hpp"
#include "hv_client/game/weapon_styles.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/cockpit_instances.hpp"
#include "hv_client/hud/spawn_card.hpp"
#include "hv_client/mesh/vec3f.hpp"
#include "hv_sim/maps/surface.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::client {
namespace {

using sim::Vec3;

// Beyond this distance a rock is drawn with its coarse mesh.
constexpr double kRockFarM = 1200.0;
// A rock smaller than this share of its distance covers too little of the view to draw.
constexpr double kRockCullRatio = 0.003;
// The backdrop is placed at the eye itself, so it never moves relative to the camera and has this
// half extent around it.
constexpr double kBackdropScale = 15000.0;
// Shared by the hulls and by their marking boxes, so the plates shade like the hull they sit on.
constexpr Vec4f kHullMaterial{0.0f, 0.25f, 0.9f, 0.0f};

// Offsets are in the ship's own axes: `so`, `sh`, `sf` place the two mirrored side plates and `ps`
// sizes them; `ns`, `nh`, `nf` place the number plate, `nz` sizes its digits and `ds` spaces them;
// `bs`, `bh`, `bf` place the badge and `bz` sizes it. `nz` also sets the number plate's box size.
struct MarkingLayout {
  float so, sh, sf, ps, ns, nh, nf, nz, ds, bs, bh, bf, bz;
  bool number_plate;
};

// Exact string matches only; any other base class falls through to the last row. Only "fighter"
// sets `number_plate` to false.
MarkingLayout marking_layout(std::string_view base_class) {
  if (base_class == "fighter") return {3.45f, -0.1f, 3.8f, 1.0f, 0.0f, 1.45f, -0.05f, 1.0f, 0.72f, 0.0f, 1.29f, 2.3f, 1.4f, false};
  if (base_class == "scout") return {2.0f, 0.02f, 0.3f, 1.4f, 0.0f, 0.86f, 0.95f, 0.6f, 0.45f, 0.0f, 0.75f, 1.85f, 0.7f, true};
  if (base_class == "bomber") return {1.9f, 1.47f, 0.5f, 1.5f, 0.0f, 1.55f, -1.5f, 1.2f, 0.9f, 0.0f, 1.56f, 2.6f, 2.2f, true};
  if (base_class == "support") return {2.4f, 1.2f, -1.6f, 1.8f, 0.0f, 1.95f, 0.4f, 1.0f, 0.8f, 0.0f, 1.31f, -1.6f, 1.6f, true};
  return {3.9f, -0.07f, 2.75f, 2.0f, 0.0f, 1.38f, 0.5f, 1.0f, 0.72f, 0.0f, 1.2f, 2.4f, 1.4f, true};
}

using V3f = std::array<float, 3>;

V3f xyz(const Vec4f& v) { return {v[0], v[1], v[2]}; }
using v3::add;
V3f mul(const V3f& a, float s) { return v3::scale(a, s); }
Vec4f col(const V3f& v, float w) { return {v[0], v[1], v[2], w}; }

// A box or decal on the hull: axes x, y, z of the ship scaled per axis, centred at `c`.
RenderInstance hull_piece(const V3f& x, const V3f& y, const V3f& z, const V3f& scale, const V3f& c,
                          const Vec4f& tint, const Vec4f& material) {
  RenderInstance r;
  r.m0 = col(mul(x, scale[0]), 0.0f);
  r.m1 = col(mul(y, scale[1]), 0.0f);
  r.m2 = col(mul(z, scale[2]), 0.0f);
  r.m3 = col(c, 1.0f);
  r.tint = tint;
  r.material = material;
  return r;
}

// Boxes are 0.35 thick and centred; moving them down half of that puts the top face at the point.
constexpr float kPlateThickness = 0.35f;
constexpr float kPlateDrop = 0.175f;
// Decal layer k is lifted k times this along the hull's y axis, so the four stacked side layers
// sit in a fixed order above the plate.
constexpr float kDecalLift = 0.004f;
constexpr Vec4f kDecalWhite{0.92f, 0.92f, 0.88f, 1.0f};

// Applied only after the eye has been subtracted in double precision, so only small values lose
// bits.
std::array<float, 3> narrow(const Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

FlatDraw draw_of(const Mat4f& m, const Vec4f& tint, const Vec4f& material, std::uint64_t mesh) {
  FlatDraw d;
  d.instance.m0 = m[0];
  d.instance.m1 = m[1];
  d.instance.m2 = m[2];
  d.instance.m3 = m[3];
  d.instance.tint = tint;
  d.instance.material = material;
  d.mesh = mesh;
  return d;
}

// One SplitMix64 step from `state`, as a fraction in [0, 1).
double splitmix_unit(std::uint64_t state) {
  std::uint64_t z = state + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 53 bits times 2^-53 give a double in [0, 1) that is exact, never reaching 1.
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// One hulk light: where it sits, its colour and its blink period.
struct Beacon {
  Vec3 offset;  // in units of the hulk's half length
  V3f colour;
  double period_s;
};
constexpr std::array<Beacon, 3> kBeacons{{
    {{-0.9, 0.0, 0.0}, {1.0f, 0.12f, 0.08f}, 1.6},
    {{0.9, 0.0, 0.0}, {0.15f, 1.0f, 0.3f}, 1.6},
    {{0.0, 0.45, 0.0}, {1.0f, 0.97f, 0.9f}, 2.3},
}};
constexpr double kBeaconOnS = 0.18;

}  // namespace

// The k * 0.37 s offset staggers the beacons of one hulk. `fmod` keeps the sign of a negative
// phase, so the period is added back. Example: phase 1.7 s, k 0, period 1.6 s gives t = 0.1, which
// is lit; phase 1.0 s, k 1 gives t = 1.37, which is dark.
bool beacon_lit(double phase_s, std::size_t k, double period_s) {
  double t = std::fmod(static_cast<double>(k) * 0.37 + phase_s, period_s);
  if (t < 0.0) t += period_s;
  return t <= kBeaconOnS;
}

Mat4f placed_matrix(const sim::Quat& q, const Vec3& scale, const std::array<float, 3>& position) {
  const Vec3 x = sim::vscale(sim::quat_rotate(q, {1.0, 0.0, 0.0}), scale[0]);
  const Vec3 y = sim::vscale(sim::quat_rotate(q, {0.0, 1.0, 0.0}), scale[1]);
  const Vec3 z = sim::vscale(sim::quat_rotate(q, {0.0, 0.0, 1.0}), scale[2]);
  return {col(narrow(x), 0.0f), col(narrow(y), 0.0f), col(narrow(z), 0.0f), col(position, 1.0f)};
}

FlatDraw placed_draw(const sim::Quat& q, const Vec3& scale, const std::array<float, 3>& position, const Vec4f& tint,
                     const Vec4f& material, std::uint64_t mesh) {
  return draw_of(placed_matrix(q, scale, position), tint, material, mesh);
}

// The quaternion (a × b, 1 + a·b), normalised, is the shortest-arc turn from a to b.
sim::Quat turn_from_forward(const Vec3& direction) {
  const double len = sim::vlength(direction);
  // The negated test also rejects a NaN length.
  if (!(len > 0.0) || !std::isfinite(len)) return {};
  const Vec3 b = sim::vdiv(direction, len);
  const Vec3 a{0.0, 0.0, -1.0};
  const double d = sim::vdot(a, b);
  // Nearly parallel: the cross product is too small to give an axis, so the turn is the identity.
  if (d > 0.9999999999999996) return {};
  // Nearly opposite: a half turn about x, which maps -z onto +z.
  if (d < -0.9999999999999996) return {1.0, 0.0, 0.0, 0.0};
  const Vec3 c = sim::vcross(a, b);
  return sim::quat_normalize({c[0], c[1], c[2], 1.0 + d});
}

void build_ship_markings(const ShipMarkingInput& input, std::string_view base_class, const Mat4f& ship,
                         ShipMarkings& out) {
  out.boxes.clear();
  out.decals.clear();
  const MarkingLayout l = marking_layout(base_class);
  const V3f x = xyz(ship[0]), y = xyz(ship[1]), z = xyz(ship[2]), p = xyz(ship[3]);
  const Vec4f accent = col(input.accent, 1.0f);
  const Vec4f zero{};
  // A point at a, b, c along the ship's matrix columns, so any scale in those columns scales the
  // offsets too.
  auto at = [&](float a, float b, float c) { return add(add(add(p, mul(x, a)), mul(y, b)), mul(z, c)); };
  // An accent box that is thin along y and lowered so its top face lies on `centre`.
  auto box = [&](const V3f& centre, float sx, float sz) {
    out.boxes.push_back(hull_piece(x, y, z, {sx, kPlateThickness, sz}, add(centre, mul(y, -kPlateDrop)), accent, zero));
  };

  const std::array<Vec4f, 4> side_tints{Vec4f{0.82f, 0.85f, 0.89f, 1.0f}, col(input.emblem, 1.0f),
                                        Vec4f{0.04f, 0.045f, 0.06f, 1.0f}, Vec4f{0.92f, 0.92f, 0.88f, 1.0f}};
  // s mirrors the side plate across the ship's x axis.
  for (const float s : {-1.0f, 1.0f}) {
    const V3f c = at(s * l.so, l.sh, l.sf);
    box(c, 1.08f * l.ps, 1.08f * l.ps);
    // Four decals per side, from layer 110 to 113, each with its own tint from `side_tints`, one
    // lift step higher than the last.
    for (int k = 1; k <= 4; ++k) {
      const float layer = 109.0f + static_cast<float>(k);
      out.decals.push_back(hull_piece(x, y, z, {l.ps, 1.0f, l.ps}, add(c, mul(y, kDecalLift * static_cast<float>(k))),
                                      side_tints[static_cast<std::size_t>(k - 1)], {layer, 0.0f, 0.0f, 0.0f}));
    }
  }
  // Classes without a number plate also get no badge.
  if (!l.number_plate) return;
  const V3f n = at(l.ns, l.nh, l.nf);
  // The plate is wide enough for both digit cells, which lie `ds` apart.
  box(n, l.nz + l.ds, 1.2f * l.nz);
  for (std::size_t k = 0; k < 2; ++k) {
    // The two digits sit at -0.5 ds and +0.5 ds along x; the digit value rides in the material's
    // second component.
    const V3f c = add(add(n, mul(x, (static_cast<float>(k) - 0.5f) * l.ds)), mul(y, kDecalLift));
    out.decals.push_back(hull_piece(x, y, z, {l.nz, 1.0f, l.nz}, c, kDecalWhite,
                                    {108.0f, static_cast<float>(input.digits[k]), 0.0f, 0.0f}));
  }
  const V3f b = at(l.bs, l.bh, l.bf);
  box(b, 1.1f * l.bz, 1.1f * l.bz);
  out.decals.push_back(hull_piece(x, y, z, {l.bz, 1.0f, l.bz}, add(b, mul(y, kDecalLift)), kDecalWhite,
                                  {107.0f, 0.0f, 0.0f, 0.0f}));
}

namespace {

// The drum at the world origin, lit by the habitat's day: the baked ground and stores darken
// toward the night tint, the lamps light up as the day goes.
void append_habitat_drum(const Game& game, const HabitatMeshes& meshes, std::vector<FlatDraw>& out) {
  const sim::HabitatDef& habitat = game.world.habitat_geometry->def();
  // The step accumulator is added to the world time, so the daylight changes between steps instead
  // of jumping once per step.
  const float d = static_cast<float>(sim::habitat_daylight(habitat, game.world.time_s + game.step_accumulator_s));
  const float radius = static_cast<float>(habitat.radius_m);
  // The drum sits at the world origin, which relative to the eye is the negated camera position.
  const Mat4f at_origin = placed_matrix({}, {1.0, 1.0, 1.0}, narrow(sim::vneg(game.camera.position)));
  const Vec4f night{0.015f, 0.016f, 0.022f, 0.9f * (1.0f - d)};
  // Daylight d from 0 to 1 takes the light from 0.15 to 1.0; the night tint's alpha falls from 0.9
  // to 0.
  const float light = 0.85f * d + 0.15f;
  const float haze = -(0.0001f * d + 0.00006f);
  out.push_back(draw_of(at_origin, night, {0.0f, light, haze, radius}, meshes.ground));
  out.push_back(draw_of(at_origin, night, {1.0f, light, haze, radius}, meshes.stores));
  // The lamp strips' tint alpha is 1 - d and their last material value grows with d, never below
  // 0.
  out.push_back(draw_of(at_origin, {0.08f, 0.08f, 0.08f, 1.0f - d}, {0.0f, 0.0f, 0.0f, std::max(1.2f * d + 0.2f, 0.0f)},
                        meshes.lamp_strips));
  out.push_back(draw_of(at_origin, {}, {0.0f, 0.0f, 0.0f, 1.8f}, meshes.glow_strips));
}

// The birds and sheep, shying from every living ship.
void append_habitat_animals(const Game& game, const ModelCatalog& catalog, std::vector<FlatDraw>& out) {
  thread_local std::vector<Vec3> ships;  // kept so a steady frame stops allocating
  ships.clear();
  for (const sim::ShipState& s : game.world.ships) {
    // Only living ships are handed to the fauna.
    if (s.alive) ships.push_back(s.motion.position);
  }
  habitat_fauna_instances(*game.habitat_scene, game.world.habitat_geometry->def(), catalog.bird_meshes,
                          catalog.sheep_mesh, game.camera.position, game.world.time_s + game.step_accumulator_s,
                          ships, out);
}

}  // namespace

void game_world_instances(const Game& game, const ModelCatalog& catalog, std::vector<FlatDraw>& out) {
  out.clear();
  // A hidden world leaves `out` empty.
  if (game.world_hidden) return;
  const sim::SimWorld& world = game.world;
  const Vec3 eye = game.camera.position;
  const bool cockpit = game.camera.mode == CameraMode::Cockpit;
  auto rel = [&](const Vec3& p) { return narrow(sim::vsub(p, eye)); };

  if (!game.studio) {
    const std::uint64_t mesh = game.backdrop_choice == 1 ? catalog.backdrop_overlay : catalog.backdrop;
    out.push_back(draw_of(placed_matrix({}, {kBackdropScale, kBackdropScale, kBackdropScale}, {}), {}, {}, mesh));
  }

  game_crack_draws(game, catalog, out);
  if (catalog.habitat_meshes && world.habitat_geometry) append_habitat_drum(game, *catalog.habitat_meshes, out);
  if (game.habitat_scene && world.habitat_geometry) append_habitat_animals(game, catalog, out);

  // Shield flashes.
  for (std::size_t i = 0; i < game.hit_flash.size() && i < world.ships.size(); ++i) {
    const sim::ShipState& ship = world.ships[i];
    const float a = game.hit_flash[i];
    // A NaN flash fails the test as well. The own ship's bubble is not drawn in the cockpit view.
    if (!(a > 0.0f) || !ship.alive || (i == 0 && cockpit)) continue;
    const auto def = world.defs.ships.find(ship.class_name);
    // A class without a shield radius has no bubble to flash.
    if (def == world.defs.ships.end() || !def->second.shield_radius_m) continue;
    const double r = *def->second.shield_radius_m;
    out.push_back(draw_of(placed_matrix({}, {r, r, r}, rel(ship.motion.position)),
                          {0.25f * a, 0.5f * a, a, 1.0f}, {}, catalog.bubble));
  }

  // Generic rocks, until the scenery models draw the map objects.
  const Vec3 forward = sim::quat_rotate(camera_world_pose(game.camera), {0.0, 0.0, -1.0});
  // Rocks stand in only when the catalog has no scenery models; otherwise the span is empty and
  // the loop never runs.
  for (const SceneObject& obj : catalog.scenery.empty() ? std::span<const SceneObject>(game.map_objects)
                                                        : std::span<const SceneObject>()) {
    const Vec3 offset = sim::vsub(obj.position, eye);
    const double dist = sim::vlength(offset);
    const double largest = sim::nan_max(sim::nan_max(obj.size[0], obj.size[1]), obj.size[2]);
    const double h = 0.5 * largest;
    // Written negated so a NaN distance or size skips the rock. Example: a rock 10 m across at its
    // largest has h = 5 and is drawn out to about 1667 m.
    if (!(dist * kRockCullRatio <= h)) continue;
    // Skipped only when its centre lies more than its half size behind the eye plane.
    if (sim::vdot(offset, forward) < -h) continue;
    const Vec3 scale{obj.size[0], obj.size[1], obj.size[2]};
    out.push_back(draw_of(placed_matrix(obj.rotation, scale, narrow(offset)), {}, {1.0f, 3.0f, 0.9f, 0.0f},
                          dist > kRockFarM ? catalog.rock_far : catalog.rock));
  }

  // The map's pylons with their lights and energy walls.
  pylon_instances(game, catalog, out);

  // Beacons of the satellite hulks.
  for (const SceneObject& obj : game.map_objects) {
    if (obj.variant != "kit_satellite_hulk") continue;
    const double h = 0.5 * obj.size[0];
    // The seed gives each hulk its own phase offset in [0, 6) s, so hulks do not blink in step.
    const double phase = world.time_s + 6.0 * splitmix_unit(obj.seed ^ 0x119475ull);
    // Beacon size is 1.5% of the half length, or 0.4 m when that is larger.
    const double s = sim::nan_max(0.015 * h, 0.4);
    for (std::size_t k = 0; k < kBeacons.size(); ++k) {
      if (!beacon_lit(phase, k, kBeacons[k].period_s)) continue;
      const Vec3 pos = sim::vadd(obj.position, sim::quat_rotate(obj.rotation, sim::vscale(kBeacons[k].offset, h)));
      out.push_back(draw_of(placed_matrix(obj.rotation, {s, s, s}, rel(pos)), col(kBeacons[k].colour, 1.0f),
                            {0.0f, 0.0f, 0.0f, 2.0f}, catalog.cube));
    }
  }

  // Wreckage, then the bodies thrown out of ships.
  debris_flat_instances(game.debris.pieces, catalog, eye, out);
  effect_body_flat_instances(game.effect_bodies, game.step_accumulator_s, eye, catalog, world, out);

  // Ship hulls and their markings.
  const std::uint8_t own_team = world.ships.empty() ? 0 : world.ships[0].team;
  thread_local ShipMarkings markings;  // kept so a steady frame stops allocating
  for (std::size_t i = 0; i < world.ships.size(); ++i) {
    const sim::ShipState& ship = world.ships[i];
    if (!ship.alive || (i == 0 && cockpit)) continue;
    const auto def = world.defs.ships.find(ship.class_name);
    // An unknown class, or a mesh name not listed among the ship meshes, draws with the
    // interceptor mesh.
    std::uint64_t mesh = catalog.interceptor;
    if (def != world.defs.ships.end()) {
      const std::string& name = def->second.mesh ? *def->second.mesh : def->second.id;
      // A hull with a capital model gets no flat draw here, nor markings.
      if (catalog.capital_models.contains(name)) continue;
      if (catalog.ship_mesh_names.contains(name)) {
        if (const auto it = catalog.mesh_index.find(name); it != catalog.mesh_index.end()) mesh = it->second;
      }
    }
    const bool friendly = i == 0 || (own_team != 0 && ship.team == own_team);
    const Vec4f hull = game.studio ? kStudioHull : friendly ? kFriendlyHull : kHostileHull;
    const Mat4f m = placed_matrix(ship.motion.orientation, {1.0, 1.0, 1.0}, rel(ship.motion.position));
    out.push_back(draw_of(m, hull, kHullMaterial, mesh));
    // Markings need the house colours, the ship houses and the markings tables all filled.
    if (game.studio || game.house_colours.empty() || game.ship_houses.empty() || game.ship_markings.empty()) continue;

    ShipMarkingInput input;
    // The tables wrap by ship index, and a house past the colour table takes its last colour.
    const std::uint64_t house = game.ship_houses[i % game.ship_houses.size()];
    input.emblem = game.house_colours[std::min<std::uint64_t>(house, game.house_colours.size() - 1)];
    // The accent's third component follows the hull tint's blue.
    input.accent = friendly ? std::array<float, 3>{0.263f, 0.5665f, hull[2] * 0.85f + 0.108f}
                            : std::array<float, 3>{0.943f, 0.3115f, hull[2] * 0.85f + 0.108f};
    input.digits = game.ship_markings[i % game.ship_markings.size()];
    build_ship_markings(input, sim::ship_base_class(ship), m, markings);
    for (const RenderInstance& b : markings.boxes) {
      FlatDraw d{b, catalog.cube};
      d.instance.material = kHullMaterial;
      out.push_back(d);
    }
    for (const RenderInstance& d : markings.decals) out.push_back({d, catalog.decal_quad});
  }

  // Ordnance and bolts.
  for (const sim::Projectile& p : world.projectiles) {
    // Bolts and ordnance point along their velocity; a zero velocity leaves them unturned.
    const sim::Quat turn = turn_from_forward(p.velocity);
    const Vec3 offset = sim::vsub(p.position, eye);
    if (weapon_is_ordnance(world, p.weapon_id)) {
      // Ordnance with its own model is skipped; the rest draws as a grey box scaled by its style's
      // `flat_scale`, the default style's for an unnamed weapon.
      if (catalog.ordnance_models.contains(p.weapon_id)) continue;
      const auto& s = ordnance_style_by_name(p.weapon_id).flat_scale;
      out.push_back(draw_of(placed_matrix(turn, {s[0], s[1], s[2]}, narrow(offset)), {0.32f, 0.33f, 0.35f, 1.0f},
                            {}, catalog.cockpits.cube));
      continue;
    }
    const WeaponStyle style = weapon_style_by_name(p.weapon_id);
    // The width factor grows with distance: 0.2 up to 8 m, 1.0 from 40 m on, and 0.5 at 20 m, each
    // times the style's glow width.
    const double w = sim::clamp(sim::vlength(offset) / 40.0, 0.2, 1.0) * style.glow_width;
    out.push_back(draw_of(placed_matrix(turn, {w, w, style.length}, narrow(offset)), col(style.colour, 1.0f),
                          {0.0f, 0.0f, 0.0f, 2.0f}, catalog.bolt));
  }

  // The own ship's cockpit: its planet display, the HUD's instruments on it, then its shell (all
  // only in the cockpit view).
  if (world.ships.empty()) return;
  const auto own = world.defs.ships.find(world.ships[0].class_name);
  // The class's own cockpit name is used when it has one, otherwise the default cockpit.
  const std::string_view cockpit_name =
      own != world.defs.ships.end() && own->second.cockpit ? std::string_view(*own->second.cockpit) : kDefaultCockpit;
  if (auto d = planet_display_instance(game.camera, catalog.cockpits, cockpit_name)) out.push_back(*d);
  if (cockpit) {
    // Outside the cockpit view the HUD puts nothing on the cockpit, so the build is spared there;
    // the frame's own build makes the overlay and the labels either way.
    thread_local CockpitHudOutput hud;  // kept so a steady frame stops allocating
    // Set before the build so the HUD sees this frame's pause state.
    set_hud_pause_menu_open(game.input_blocked);
    hud_build_cockpit(hud, world, game.camera, catalog.cockpits, game.stick_display);
    out.insert(out.end(), hud.cockpit.begin(), hud.cockpit.end());
  }
  // The shell goes last, after the instruments that sit on it.
  if (auto d = cockpit_shell_instance(game.camera, catalog.cockpits, cockpit_name)) out.push_back(*d);
}

// Builds into a fresh vector, so none of the caller's storage is reused.
std::vector<FlatDraw> game_world_instances(const Game& game, const ModelCatalog& catalog) {
  std::vector<FlatDraw> out;
  game_world_instances(game, catalog, out);
  return out;
}

}  // namespace hv::client

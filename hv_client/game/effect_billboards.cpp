/*
 * Builds the render records for effects: wreck halos, vapour clouds, fog volumes and shield
 * glints. Long-lived vapour clouds become soft puffs and fog volumes sorted nearest first.
 * Short-lived clouds are drawn as chaff, with a flash and spinning sparks. Ships with a shield get
 * a glint mesh instance. cloud_hash of the cloud index, element and channel keeps each element's
 * look fixed from frame to frame, while the motion comes from clock_s.
 */
#include "hv_client/game/effect_billboards.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "hv_client/game/billboard_records.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_client/mesh/procedural.hpp"
#include "hv_sim/maps/wreck.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

using sim::Vec3;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr Rgb kChaffColour{0.85f, 0.9f, 1.0f};
constexpr double kChaffFlashS = 0.3;
constexpr double kGlintFadeM = 600.0;
constexpr float kGlintGlow = 5.0f;

// The point n of a cloud element: three hashes about 0, normalised, or zero.
Vec3 cloud_direction(std::uint32_t cloud, std::uint32_t element) {
  // Each component lies in [-0.5, 0.5], so the directions come from a cube rather than evenly from
  // the sphere. All three hashes at exactly 0.5 give length 0 and return zero.
  const Vec3 n{cloud_hash(cloud, element, 1) - 0.5, cloud_hash(cloud, element, 2) - 0.5,
               cloud_hash(cloud, element, 3) - 0.5};
  const double len = sim::vlength(n);
  if (!(len > 0.0)) return {};
  return sim::vdiv(n, len);
}

// How far a vapour cloud has grown (0..1) and how far it has faded out (1 full, 0 gone).
struct VapourLook {
  double growth = 0.0;
  double fade = 0.0;
  bool thinning = false;
};

// sight_s serves as the cloud's whole life and sensor_s as the age at which thinning begins.
// Example: sight 20, sensor 15, age 17 gives fade 3/5 = 0.6 and thinning true. growth uses sqrt,
// so the cloud swells fast early and is full at 2.5 s.
VapourLook vapour_look(const sim::VapourCloud& c) {
  const double life = c.sight_s;
  const double fade_start = c.sensor_s;
  VapourLook v;
  v.growth = std::sqrt(sim::nan_min(c.age_s / 2.5, 1.0));
  // The 0.001 floor keeps the divisor positive when sensor_s is at or past sight_s.
  v.fade = sim::clamp((life - c.age_s) / sim::nan_max(life - fade_start, 0.001), 0.0, 1.0);
  v.thinning = !(c.age_s < fade_start);
  return v;
}

void vapour_puffs(const sim::VapourCloud& c, std::uint32_t index, double clock_s, const Vec3& eye,
                  std::vector<Billboard>& out) {
  const VapourLook look = vapour_look(c);
  const double r = look.growth * c.radius_m;
  // Fresh puffs are at full intensity and darkening 0.9. Once thinning, intensity drops toward
  // 0.35 and darkening toward 0 as fade falls.
  const auto intensity = static_cast<float>(look.thinning ? 0.35 + 0.65 * look.fade : 1.0);
  const double darkening = look.thinning ? 0.5 * look.fade : 0.9;
  const Vec3 centre = sim::vsub(c.position, eye);
  reserve_more(out, kVapourPuffs);
  for (std::uint32_t l = 0; l < kVapourPuffs; ++l) {
    const Vec3 n = cloud_direction(index, l);
    // Each puff drifts slowly about the vertical.
    const double theta = (0.05 + 0.1 * cloud_hash(index, l, 8)) * clock_s;
    const double ct = std::cos(theta);
    const double st = std::sin(theta);
    // A rotation by theta about the vertical Y axis; the height of the point is unchanged.
    const Vec3 turned{n[0] * ct + n[2] * st, n[1], -n[0] * st + n[2] * ct};
    // Puffs sit between 0.1 and 0.95 of the cloud radius from its centre, each with a radius of
    // 0.28 to 0.5 times the cloud radius.
    const Vec3 at = sim::vadd(centre, sim::vscale(turned, r * (0.1 + 0.85 * cloud_hash(index, l, 4))));
    out.push_back(round_billboard(narrow_axis(at), static_cast<float>(r * (0.28 + 0.22 * cloud_hash(index, l, 5))),
                                  {0.16f, 0.2f, 0.17f}, intensity,
                                  {1.4f, static_cast<float>(sim::nan_min(cloud_hash(index, l, 6), 1.0)), 0.0f,
                                   static_cast<float>(10.0 + sim::clamp(darkening, 0.0, 1.0))}));
  }
}

void chaff_billboards(const sim::VapourCloud& c, std::uint32_t index, double clock_s, const Vec3& eye,
                      std::vector<Billboard>& out) {
  // p is progress through sight_s; the reach grows as its square root from 3 m at birth to 45 m at
  // the end.
  const double p = sim::clamp(c.age_s / sim::nan_max(c.sight_s, 0.001), 0.0, 1.0);
  const double reach = 42.0 * std::sqrt(p) + 3.0;
  const Vec3 centre = sim::vsub(c.position, eye);
  // Sizes grow with distance so the sparks stay a pixel or more wide.
  const double y = 0.0012 * sim::vlength(centre);
  reserve_more(out, kChaffSparks + 1);
  // A flash for the first 0.3 s, shrinking and dimming as q goes from 1 to 0.
  if (c.age_s < kChaffFlashS) {
    const double q = 1.0 - c.age_s / kChaffFlashS;
    out.push_back(round_billboard(narrow_axis(centre), static_cast<float>(sim::nan_max(10.0 * y, 3.0) * (0.6 + 0.4 * q)),
                                  kChaffColour, static_cast<float>(6.0 * q), {1.6f, 0.25f, 0.8f, 0.0f}));
  }
  const auto half_width = static_cast<float>(sim::nan_max(0.8 * y, 0.05));
  const auto half_length = static_cast<float>(sim::nan_max(3.5 * y, 0.5));
  const double fade = 1.0 - p * p;
  for (std::uint32_t l = 0; l < kChaffSparks; ++l) {
    const Vec3 n = cloud_direction(index, l);
    const Vec3 at = sim::vadd(centre, sim::vscale(n, reach * (0.25 + 0.75 * cloud_hash(index, l, 4))));
    const double alpha = kTwoPi * cloud_hash(index, l, 6) + (3.0 + 6.0 * cloud_hash(index, l, 5)) * clock_s;
    const double sa = std::sin(alpha);
    // The spark's axis turns with alpha, tilted up or down by its own hash channel 7.
    const Axis3f axis = unit_axis_or_zero(
        narrow_axis({std::cos(alpha), 2.0 * (cloud_hash(index, l, 7) - 0.5) * sa, sa}));
    // Each spark twinkles as it turns toward the light.
    const double twinkle = 4.0 * std::pow(sim::nan_max(sa, 0.0), 8.0) + 0.7;
    out.push_back(make_billboard(narrow_axis(at), half_width, axis, half_length, kChaffColour,
                                 static_cast<float>(twinkle * fade), {1.2f, 0.5f, 0.9f, 0.0f}));
  }
}

double glint_flicker_phase(std::uint64_t ship) {
  // Mixes the ship index into 64 bits and scales by 2^-64 to about [0, 1), so ships do not flicker
  // in step.
  std::uint64_t z = ship + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return static_cast<double>(z) * 0x1.0p-64;
}

}  // namespace

double cloud_hash(std::uint32_t cloud, std::uint32_t element, std::uint32_t k) {
  // Keeps 16 bits over 65535, so both 0 and 1 are possible results.
  const std::uint32_t s = cloud * 0x9e3779b9u;
  std::uint32_t y = s ^ (element * 0x85ebca6bu);
  y ^= y >> 15;
  const std::uint32_t v = (y ^ k) * 739982445u;
  return static_cast<double>((v ^ (v >> 12)) & 0xffffu) / 65535.0;
}

void wreck_halo_billboards(const sim::WreckDef& wreck, double clock_s, const Vec3& eye, std::vector<Billboard>& out) {
  if (!wreck.halo) return;
  const sim::HaloDef& halo = *wreck.halo;
  // The halo follows the wreck's pose at clock_s, with its offset turned by the wreck's rotation.
  const sim::WreckPose pose = sim::wreck_pose_at(wreck, clock_s);
  const sim::Quat q{pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]};
  const Vec3 at = sim::vadd(pose.position, sim::quat_rotate(q, halo.offset_m));
  const Axis3f centre = eye_relative(at, eye);
  const auto size = static_cast<float>(halo.size_m);
  const auto intensity = static_cast<float>(halo.intensity);
  // Two layers: a faint blue halo at twice the size beneath a brighter warm core.
  out.push_back(round_billboard(centre, 2.0f * size, {0.45f, 0.65f, 1.0f}, 0.35f * intensity, {2.4f, 0.2f, 0.6f, 0.0f}));
  out.push_back(round_billboard(centre, size, {1.0f, 0.74f, 0.36f}, 1.1f * intensity, {2.8f, 0.3f, 0.9f, 0.0f}));
}

void cloud_billboards(const sim::VapourCloud& cloud, std::uint32_t index, double clock_s, const Vec3& eye,
                      std::vector<Billboard>& billboards, std::vector<Billboard>& puffs) {
  // The same threshold as vapour_fog_clouds, so every long-lived cloud gets both puffs and a fog
  // volume.
  if (cloud.sight_s >= kVapourMinLifeS) {
    vapour_puffs(cloud, index, clock_s, eye, puffs);
  } else {
    chaff_billboards(cloud, index, clock_s, eye, billboards);
  }
}

void vapour_fog_clouds(std::span<const sim::VapourCloud> clouds, const Vec3& eye, std::vector<VapourCloud>& out) {
  // Records are appended after whatever out already holds.
  const std::size_t first = out.size();
  thread_local std::vector<std::pair<double, VapourCloud>> ranked;  // kept so a steady frame stops allocating
  ranked.clear();
  for (std::size_t i = 0; i < clouds.size(); ++i) {
    const sim::VapourCloud& c = clouds[i];
    // Written negated so that a NaN sight_s is skipped too.
    if (!(c.sight_s >= kVapourMinLifeS)) continue;
    const VapourLook look = vapour_look(c);
    const Vec3 rel = sim::vsub(c.position, eye);
    const double seed = 0.37 * static_cast<double>(i);
    VapourCloud f;
    f.x = static_cast<float>(rel[0]);
    f.y = static_cast<float>(rel[1]);
    f.z = static_cast<float>(rel[2]);
    f.radius = static_cast<float>(sim::nan_max(look.growth * c.radius_m, 1.0));
    // Density is 0.032 until thinning, then 0.0176 * fade.
    f.density = static_cast<float>(look.thinning ? 0.0176 * look.fade : 0.032);
    f.age = static_cast<float>(c.age_s);
    f.seed = static_cast<float>(seed - std::floor(seed));
    ranked.emplace_back(sim::vlength(rel), f);
  }
  // Nearest first, equal distances in their list order. An insertion keeps the order without the
  // temporary buffer a library stable sort asks for; the list is a handful of clouds.
  const auto nearer = [](const auto& a, const auto& b) { return a.first < b.first; };
  for (auto it = ranked.begin(); it != ranked.end(); ++it) {
    // Example: distances [5, 3a, 3b]. At 3a, upper_bound gives the front, which yields [3a, 5,
    // 3b]. At 3b it lands after 3a, which yields [3a, 3b, 5].
    std::rotate(std::upper_bound(ranked.begin(), it, *it, nearer), it, std::next(it));
  }
  out.resize(first + ranked.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) out[first + i] = ranked[i].second;
}

void game_ship_glow_billboards(const Game& game, const ModelCatalog& catalog, std::vector<MeshInstance>& out) {
  const sim::SimWorld& world = game.world;
  const Vec3f sun_f = backdrop_sun_direction();
  const Vec3 sun{sun_f[0], sun_f[1], sun_f[2]};
  const Vec3 eye = game.camera.position;
  for (std::size_t i = 0; i < world.ships.size(); ++i) {
    const sim::ShipState& ship = world.ships[i];
    const auto def = world.defs.ships.find(ship.class_name);
    // Ships with an unknown class, without a shield radius, or dead get no glint.
    if (def == world.defs.ships.end() || !def->second.shield_radius_m || !ship.alive) continue;
    const Vec3 v = sim::vsub(eye, ship.motion.position);
    const double dist = sim::vlength(v);
    // Written negated so that a NaN distance is skipped along with ships at or inside the minimum
    // distance.
    if (!(dist > kGlintMinDistanceM)) continue;
    const double shield = sim::ship_shield_fraction(world, i);
    if (!(shield >= 0.05)) continue;
    const Vec3 u = sim::vdiv(v, dist);
    // A direction perpendicular to u, built from Y unless u is near vertical. It is used only if
    // the half vector below vanishes.
    Vec3 across = sim::vcross(u, std::fabs(u[1]) < 0.9 ? Vec3{0.0, 1.0, 0.0} : Vec3{1.0, 0.0, 0.0});
    across = sim::vnormalize_or(across, {1.0, 0.0, 0.0});
    // The glint sits along the half vector between the eye direction and the sun, the direction of
    // a mirror highlight. When u and sun cancel, it falls back to across.
    const Vec3 glint = sim::vnormalize_or(sim::vadd(u, sun), across);
    const double flicker = std::sin(kTwoPi * glint_flicker_phase(i) + 5.0 * world.time_s);
    // back is 0 when u and sun point the same way and 1 when they are opposite.
    const double back = 0.5 - 0.5 * sim::vdot(u, sun);
    // A smoothstep fade-in over 600 m past the minimum distance; halfway, e = 0.5 gives 0.5.
    const double e = sim::clamp((dist - kGlintMinDistanceM) / kGlintFadeM, 0.0, 1.0);
    const double j = (0.55 + 0.45 * back * back) * e * e * (3.0 - 2.0 * e) * sim::nan_min(std::sqrt(shield), 1.0) *
                     (0.8 + 0.2 * flicker);
    // The size grows at 0.0022 per metre with a floor of 0.5; at 1000 m it is 2.2.
    const double m = sim::nan_max(0.0022 * dist, 0.5);
    const Vec3 at = sim::vadd(ship.motion.position, sim::vscale(glint, 0.6 * *def->second.shield_radius_m));
    const Mat4f matrix = placed_matrix({}, {m, m, m}, eye_relative(at, eye));
    const auto jf = static_cast<float>(j);
    MeshInstance d;
    d.instance.m0 = matrix[0];
    d.instance.m1 = matrix[1];
    d.instance.m2 = matrix[2];
    d.instance.m3 = matrix[3];
    d.instance.tint = {0.75f * jf, 0.88f * jf, jf, 1.0f};
    // Only the glow term is set, so the glint shows its tint without surface lighting.
    d.instance.material = {0.0f, 0.0f, 0.0f, kGlintGlow};
    d.mesh = catalog.glow;
    out.push_back(d);
  }
}

}  // namespace hv::client

/*
 * Builds and draws a habitat drum's life and weather: bird flocks and sheep scattered from one
 * fixed seed, drifting cover clouds from another, and a packed table of each cloud's puff and
 * rain-streak hashes. `habitat_scene_new` fills the scene once per habitat; the per-frame
 * functions then emit billboards and mesh instances positioned relative to the eye, and answer how
 * rainy or cloud-covered a point is. Points are drum coordinates: x along the axis, y and z across
 * it, the ground at the radius less the surface height. When the hash table is out of step with
 * the clouds, drawing recomputes the hashes instead of reading it.
 */
#include "hv_client/game/habitat_scene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "hv_client/mesh/habitat_layout.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_sim/maps/cover.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/surface.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace {

// Life has one stream; the cloud cover another, so a map's clouds do not move its flocks.
constexpr std::uint64_t kFaunaSeed = 0xf0a71ce5ull;
constexpr std::uint64_t kCloudSeed = 0xc10d5c0fe5ull;
// A flock finding no home spot within these tries keeps its home at x 0, angle 0.
constexpr int kHomeTries = 20;
// A sheep flock finding no acceptable centre within these tries is left out entirely.
constexpr int kSheepCentreTries = 60;
constexpr double kFaunaSpanM = 9000.0;     // life keeps this far either side of the middle at most
constexpr double kFaunaEndClearM = 1500.0;  // and this far from the end walls
// Cloud x positions wrap within [-11700, 11700) m.
constexpr double kCloudWrapM = 11700.0;
// The home check adds the flock's loop radius to this slack, so it passes every bird the 3500 m
// cull could keep.
constexpr double kBirdHomeCullM = 3580.0;
constexpr double kBirdCullM = 3500.0;
constexpr double kSheepCullM = 1500.0;
constexpr double kCloudCullM = 9000.0;
// Birds within this distance of a ship are pushed away from it.
constexpr double kShyM = 220.0;
constexpr int kCloudPuffs = 7;

// A SplitMix64 generator; each draw advances the state by the golden-ratio constant and mixes it.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t state) : state_(state) {}
  double unit() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits scaled by 2^-53 give a double in [0, 1).
    return static_cast<double>(z >> 11) * 0x1.0p-53;
  }

 private:
  std::uint64_t state_;
};

// frac(sin(w) x 43758.5453), taken non-negative.
double sine_hash(double w) {
  const double v = std::sin(w) * 43758.5453;
  return v - std::floor(v);
}

double ground_height(const sim::HabitatDef& h, double x, double theta) { return sim::habitat_surface_height(h, x, theta); }

// How near water a spot is: the river's bank term and each lake's, the largest.
double water_nearness(const sim::HabitatDef& h, double x, double theta) {
  const double r = h.radius_m;
  double w = 0.0;
  if (h.river) {
    const double dtheta = wrap_angle(theta - river_centre_deg(*h.river, x) * sim::kDegToRad);
    // Full strength within 0.4 river widths of the centre line, fading to zero at 1.4 widths.
    w = std::clamp(1.4 - std::abs(dtheta) * r / h.river->width_m, 0.0, 1.0);
  }
  for (const sim::LakeDef& lake : h.lakes) {
    const double s = wrap_angle(theta - lake.deg * sim::kDegToRad) * r;
    const double dx = x - lake.x_m;
    // Full within 0.97 of a lake's radius, zero beyond 1.05; s is the wrapped arc distance and dx
    // the axial one.
    w = std::max(w, std::clamp((1.05 - std::sqrt(s * s + dx * dx) / lake.radius_m) / 0.08, 0.0, 1.0));
  }
  return w;
}

DrumVec at_radius(double x, double r, double theta) { return {x, r * std::cos(theta), r * std::sin(theta)}; }
DrumVec vsub(const DrumVec& a, const DrumVec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double vlen(const DrumVec& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double dist(const DrumVec& a, const DrumVec& b) { return vlen(vsub(a, b)); }

// Subtracts in double before narrowing to float, so positions near the eye keep their precision
// however far out the drum reaches.
Vec4f rel4(const DrumVec& p, const DrumVec& eye, double w) {
  return {static_cast<float>(p[0] - eye[0]), static_cast<float>(p[1] - eye[1]), static_cast<float>(p[2] - eye[2]),
          static_cast<float>(w)};
}

// Position relative to the eye with the half width in w, axis with half length in w, colour with
// intensity in w; `shape` passes through unchanged.
Billboard billboard(const DrumVec& p, const DrumVec& eye, double half_width, const DrumVec& axis, double half_length,
                    const std::array<float, 3>& colour, double intensity, const Vec4f& shape) {
  Billboard b;
  b.pos_size = rel4(p, eye, half_width);
  b.axis_len = {static_cast<float>(axis[0]), static_cast<float>(axis[1]), static_cast<float>(axis[2]),
                static_cast<float>(half_length)};
  b.colour = {colour[0], colour[1], colour[2], static_cast<float>(intensity)};
  b.shape = shape;
  return b;
}

// A flat draw of `mesh` scaled by `scale`, its -z along `forward` and +y along `up`.
MeshInstance oriented_draw(const DrumVec& p, const DrumVec& eye, const DrumVec& forward, const DrumVec& up, double scale,
                           std::uint64_t mesh) {
  // Forward made square to up, so the model stands upright whatever way it heads.
  const double along = forward[0] * up[0] + forward[1] * up[1] + forward[2] * up[2];
  DrumVec f{forward[0] - along * up[0], forward[1] - along * up[1], forward[2] - along * up[2]};
  double fl = vlen(f);
  // A forward parallel to up, or non-finite, falls back to +x.
  if (!(fl > 1e-9) || !std::isfinite(fl)) {
    f = {1.0, 0.0, 0.0};
    fl = 1.0;
  }
  const DrumVec back{-f[0] / fl, -f[1] / fl, -f[2] / fl};
  // side = up x back, so (side, up, back) is right-handed and the model's -z points along forward;
  // up is used as given, so a unit up is needed for an unscaled basis.
  const DrumVec side{up[1] * back[2] - up[2] * back[1], up[2] * back[0] - up[0] * back[2],
                     up[0] * back[1] - up[1] * back[0]};
  const auto col = [scale](const DrumVec& v) {
    return Vec4f{static_cast<float>(v[0] * scale), static_cast<float>(v[1] * scale), static_cast<float>(v[2] * scale), 0.0f};
  };
  MeshInstance d;
  d.instance.m0 = col(side);
  d.instance.m1 = col(up);
  d.instance.m2 = col(back);
  d.instance.m3 = rel4(p, eye, 1.0);
  d.mesh = mesh;
  return d;
}

// Up over the ground at angle theta: toward the axis.
DrumVec inward(double theta) { return {0.0, -std::cos(theta), -std::sin(theta)}; }

// Where bird `b` flies at time `tau`.
DrumVec bird_position(const BirdRecord& b, const sim::HabitatDef& h, double tau) {
  // The bird loops an ellipse around its home: cos(phi) on the axis, sin(phi) in arc. Its height
  // above ground is altitude plus jitter plus a 6 m bob at three times the loop rate, turned into
  // a distance from the axis.
  const double r = h.radius_m;
  const double phi = b.speed * tau + b.phase;
  const double x = b.home_x + b.axial_radius * std::cos(phi) + b.axial_offset;
  const double theta = b.home_angle + (b.arc_radius * std::sin(phi) + b.arc_offset) / r;
  const double flight = r - ground_height(h, x, theta) -
                        (b.altitude + b.altitude_jitter + 6.0 * std::sin(sim::kTwoPi * b.flap_phase + 3.0 * phi));
  return at_radius(x, flight, theta);
}

// A raining cloud's streak count: 80 per unit of rain, at most 160.
int cloud_streaks(const HabitatCloud& c) {
  // Zero, negative or NaN rain gives no streaks; rain 1.5 gives 120, and 2.4 would give 192,
  // capped at 160.
  if (!(c.rain > 0.0)) return 0;
  return static_cast<int>(std::min(std::round(80.0 * c.rain), 160.0));
}

// Puff j's two shape hashes, its size hash and its seed.
std::array<double, 4> puff_hashes(double seed, int j) {
  // The fourth value is the fractional part of seed + 0.29j rather than a sine hash.
  const double w = 7.31 * j + seed;
  const double seedj = 0.29 * j + seed;
  return {sine_hash(w + 3.77), sine_hash(w + 7.54), sine_hash(w + 11.31), seedj - std::floor(seedj)};
}

// Rain streak j's across, along, speed and start hashes.
std::array<double, 4> streak_hashes(double seed, int j) {
  const double hh = 12.9898 * j + seed;
  return {sine_hash(hh + 78.233), sine_hash(hh + 156.466), sine_hash(hh + 234.699), sine_hash(hh + 312.932)};
}

// The scene's table entry for cloud k when it still fits the cloud, else null.
const std::array<double, 4>* stored_hashes(const HabitatScene& scene, std::size_t k, int streaks) {
  // The entry must exist, carry the cloud's seed bit for bit, hold at least the streaks now
  // wanted, and have seven puffs plus its own streak count in range. The returned block holds the
  // puffs first, then the streaks.
  if (k >= scene.cloud_hashes.size()) return nullptr;
  const CloudHashes& e = scene.cloud_hashes[k];
  const HabitatCloud& c = scene.clouds[k];
  if (std::bit_cast<std::uint32_t>(e.seed) != std::bit_cast<std::uint32_t>(c.seed)) return nullptr;
  if (e.streaks < static_cast<std::uint32_t>(streaks)) return nullptr;
  if (e.first > scene.cloud_hash_values.size() ||
      scene.cloud_hash_values.size() - e.first < std::size_t{e.streaks} + kCloudPuffs) {
    return nullptr;
  }
  return scene.cloud_hash_values.data() + e.first;
}

// Whether a cloud's centre lies between the end walls: the wrap span is that of the longest drum,
// and a cloud past a shorter drum's wall would show through the back wall's open band.
bool cloud_inside(const HabitatScene& scene, double x) { return std::abs(x) <= scene.half_length_m; }

}  // namespace

// Converts a cover cloud to axial position, angle and distance from the axis. size_factor is 0
// below 340 m radius, else 0.4 plus one per 60 m beyond 340, capped at 2.4 (radius 400 gives 1.4);
// the phase is the fractional part of seed x 0.618.
PolarCoverCloud polar_cover_cloud(const sim::CoverCloud& c) {
  PolarCoverCloud p;
  p.axial = c.position[0];
  p.angle = std::atan2(c.position[2], c.position[1]);
  p.distance = std::hypot(c.position[1], c.position[2]);
  p.radius = c.radius_m;
  p.radius_again = c.radius_m;
  p.size_factor = c.radius_m < 340.0 ? 0.0 : std::clamp((c.radius_m - 340.0) / 60.0 + 0.4, 0.4, 2.4);
  const double g = static_cast<double>(c.seed) * 0.6180339887;
  p.phase = static_cast<float>(g - std::floor(g));
  return p;
}

// No birds, sheep or cloud cover gives nullopt. All draws come from one stream in a fixed order,
// so changing the bird counts also moves the sheep.
std::optional<HabitatScene> scatter_habitat_fauna(const sim::HabitatDef& h) {
  if (!h.birds && !h.sheep && !h.cloud_cover) return std::nullopt;
  HabitatScene scene;
  scene.radius_m = h.radius_m;
  scene.half_length_m = 0.5 * h.length_m;
  const double r = h.radius_m;
  // For a 20000 m drum span is min(10000 - 1500, 9000) = 8500 m; a drum 3000 m long or shorter
  // gives span 0, putting all life at x 0.
  const double span = std::clamp(0.5 * h.length_m - kFaunaEndClearM, 0.0, kFaunaSpanM);
  SplitMix rng(kFaunaSeed);

  // Flocks without members place nothing: skipping them spares a map billions of empty draws.
  if (h.birds && h.birds->per_flock > 0) {
    scene.birds.reserve(std::size_t{h.birds->flocks} * h.birds->per_flock);
    for (std::uint32_t f = 0; f < h.birds->flocks; ++f) {
      double hx = 0.0, ha = 0.0;
      // The first spot with ground under 60 m becomes the flock's home.
      for (int t = 0; t < kHomeTries; ++t) {
        const double x = 2.0 * span * rng.unit() - span;
        const double theta = sim::kTwoPi * rng.unit();
        if (ground_height(h, x, theta) < 60.0) {
          hx = x;
          ha = theta;
          break;
        }
      }
      const double axial_radius = 150.0 + 300.0 * rng.unit();
      const double arc_radius = 150.0 + 300.0 * rng.unit();
      double speed = 0.035 + 0.035 * rng.unit();
      // Loop speed is 0.035 to 0.07 rad/s either way round.
      if (rng.unit() < 0.5) speed = -speed;
      const double phase = sim::kTwoPi * rng.unit();
      const double altitude = 25.0 + 85.0 * rng.unit();
      for (std::uint32_t k = 0; k < h.birds->per_flock; ++k) {
        BirdRecord b;
        b.home_x = hx;
        b.home_angle = ha;
        b.axial_radius = axial_radius;
        b.arc_radius = arc_radius;
        b.speed = speed;
        b.altitude = altitude;
        // Members share the flock's loop and spread from it by up to ±0.03 rad of phase and ±30 m
        // on each axis.
        b.phase = phase + (0.06 * rng.unit() - 0.03);
        b.axial_offset = 60.0 * rng.unit() - 30.0;
        b.arc_offset = 60.0 * rng.unit() - 30.0;
        b.altitude_jitter = 16.0 * rng.unit() - 8.0;
        b.flap_rate = 2.5 + 1.5 * rng.unit();
        b.flap_phase = rng.unit();
        scene.birds.push_back(b);
      }
    }
  }

  if (h.sheep && h.sheep->per_flock > 0) {
    for (std::uint32_t f = 0; f < h.sheep->flocks; ++f) {
      for (int t = 0; t < kSheepCentreTries; ++t) {
        const double x = 2.0 * span * rng.unit() - span;
        const double theta = sim::kTwoPi * rng.unit();
        const double height = ground_height(h, x, theta);
        // A centre needs ground 0 to 12 m high, no water near, and a planted plot with over 25 m
        // to its edge.
        if (!(height >= 0.0 && height < 12.0) || !(water_nearness(h, x, theta) < 0.05)) continue;
        const PlotHit plot = habitat_plot_at(x, r * theta);
        if (!plot.planted || !(plot.edge_m > 25.0)) continue;
        for (std::uint32_t k = 0; k < h.sheep->per_flock; ++k) {
          const double sx = x + 44.0 * rng.unit() - 22.0;
          const double st = theta + (44.0 * rng.unit() - 22.0) / r;
          const double sh = ground_height(h, sx, st);
          // Members scatter ±22 m and are dropped when their own spot fails, so a flock can end up
          // smaller than `per_flock`.
          if (!(sh >= 0.0 && sh <= 12.0) || !(habitat_water_at(h, sx, st) < 0.05f)) continue;
          const PlotHit spot = habitat_plot_at(sx, r * st);
          if (!spot.planted || !(spot.edge_m > 6.0)) continue;
          SheepRecord s;
          s.x = sx;
          s.angle = st;
          s.heading = sim::kTwoPi * rng.unit();
          s.phase = sim::kTwoPi * rng.unit();
          scene.sheep.push_back(s);
        }
        // The first accepted centre ends the search, even if every member was dropped.
        break;
      }
    }
  }
  return scene;
}

std::vector<HabitatCloud> habitat_cover_clouds(const sim::HabitatDef& h) {
  std::vector<HabitatCloud> out;
  if (!h.cloud_cover) return out;
  const double r = h.radius_m;
  SplitMix rng(kCloudSeed);
  const std::uint32_t streaks = h.cloud_cover->streaks, banks = h.cloud_cover->banks;
  out.reserve(std::size_t{streaks} + banks);
  // Every cloud takes eight draws whatever it is, so a count change moves no other cloud.
  for (std::uint32_t i = 0; i < streaks + banks; ++i) {
    // The first `streaks` clouds are thin streaks, the rest wider banks.
    const bool bank = i >= streaks;
    HabitatCloud c;
    c.x0 = 2.0 * kCloudWrapM * rng.unit() - kCloudWrapM;
    c.theta = sim::kTwoPi * rng.unit();
    // Up in the open air between the ribs' rims and the ground.
    c.distance = r * (0.70 + 0.15 * rng.unit());
    const double size = rng.unit();
    // Banks run 700 to 1600 m long, streaks 500 to 1200 m.
    c.length = bank ? 700.0 + 900.0 * size : 500.0 + 700.0 * size;
    c.width = bank ? 140.0 + 120.0 * rng.unit() : 50.0 + 50.0 * rng.unit();
    const double drift = bank ? 2.0 + 4.0 * rng.unit() : 3.0 + 6.0 * rng.unit();
    c.drift_mps = rng.unit() < 0.5 ? -drift : drift;
    const double wet = rng.unit();
    // About 70% of banks rain, from 0.6 up to 2.4 as `wet` rises to 0.7; streak clouds never rain.
    c.rain = bank && wet < 0.7 ? 0.6 + 1.8 * (wet / 0.7) : 0.0;
    c.seed = static_cast<float>(rng.unit());
    out.push_back(c);
  }
  return out;
}

HabitatScene habitat_scene_new(const sim::HabitatDef& h) {
  std::optional<HabitatScene> life = scatter_habitat_fauna(h);
  // Radius and half length are set again because a habitat with none of the three features yields
  // a default scene.
  HabitatScene scene = life ? std::move(*life) : HabitatScene{};
  scene.radius_m = h.radius_m;
  scene.half_length_m = 0.5 * h.length_m;
  scene.clouds = habitat_cover_clouds(h);
  habitat_scene_hash_clouds(scene);
  return scene;
}

// Packs, per cloud, seven puff hashes and then its streak hashes into one array, the entry
// recording the seed, start offset and streak count. A first cloud with rain 1.5 fills entries 0
// to 126, so the next starts at 127. Rerun after the clouds change.
void habitat_scene_hash_clouds(HabitatScene& scene) {
  scene.cloud_hashes.clear();
  scene.cloud_hash_values.clear();
  for (const HabitatCloud& c : scene.clouds) {
    const double seed = static_cast<double>(c.seed);
    const int streaks = cloud_streaks(c);
    scene.cloud_hashes.push_back(
        {c.seed, static_cast<std::uint32_t>(scene.cloud_hash_values.size()), static_cast<std::uint32_t>(streaks)});
    for (int j = 0; j < kCloudPuffs; ++j) scene.cloud_hash_values.push_back(puff_hashes(seed, j));
    for (int j = 0; j < streaks; ++j) scene.cloud_hash_values.push_back(streak_hashes(seed, j));
  }
}

double habitat_cloud_x(const HabitatCloud& c, double t_s) {
  // fmod keeps the sign of its argument, so a negative result is lifted into range next. With x0 =
  // 11000, drift 5 m/s and t = 200 s: 23700 mod 23400 = 300, giving x = -11400.
  double x = std::fmod(c.drift_mps * t_s + c.x0 + kCloudWrapM, 2.0 * kCloudWrapM);
  if (x < 0.0) x += 2.0 * kCloudWrapM;
  return x - kCloudWrapM;
}

double habitat_cloud_level(const HabitatScene& scene, const DrumVec& p, double /*t_s*/) {
  // The cover clouds hold still where the map puts them: the simulation hides ships in them
  // there, and a canopy wet anywhere else would tell a different story.
  const double r = std::hypot(p[1], p[2]);
  // Points outside the drum or within 1 m of the axis get no cover.
  if (!(r >= 1.0) || r > scene.radius_m || scene.cover_clouds.empty()) return 0.0;
  const double phi = std::atan2(p[2], p[1]);
  double level = 0.0;
  for (const PolarCoverCloud& c : scene.cover_clouds) {
    const double dx = p[0] - c.axial;
    // Squared distance by the law of cosines across the y-z plane plus the axial gap.
    const double d2 = dx * dx + r * r + c.distance * c.distance - 2.0 * r * c.distance * std::cos(phi - c.angle);
    const double q = std::sqrt(std::max(d2, 0.0)) / c.radius;
    // The simulation's profile: full within 0.35 of the radius, a smoothstep out to the edge.
    if (!(q < 1.0)) continue;
    double s = std::clamp((1.0 - q) / 0.65, 0.0, 1.0);
    // At q = 0.35 the ramp already equals 1, so the profile is continuous; q = 0.6 gives s = 0.615
    // and a level of 0.67. The densest cloud wins.
    s = q <= 0.35 ? 1.0 : s * s * (3.0 - 2.0 * s);
    level = std::max(level, s);
  }
  return level;
}

double habitat_rain_at(const HabitatScene& scene, const DrumVec& p, double t_s) {
  const double r = std::hypot(p[1], p[2]);
  if (!(r >= 1.0) || r > scene.radius_m || scene.clouds.empty() || !std::isfinite(p[0])) return 0.0;
  const double angle = std::atan2(p[2], p[1]);
  double best = 0.0;
  for (const HabitatCloud& c : scene.clouds) {
    // Clouds without rain, and points nearer the axis than the cloud's inner edge, are skipped.
    if (!(c.rain > 0.0) || r < c.distance - 0.5 * c.width) continue;
    const double cx = habitat_cloud_x(c, t_s);
    if (!cloud_inside(scene, cx)) continue;
    const double across = std::abs(wrap_angle(angle - c.theta)) * r / c.width;
    const double along = std::abs(p[0] - cx) / c.length;
    // Strength rain/2.4 (at least 0.2) times a falloff that is full while the point is within 0.8
    // of the cloud's width and length and zero at their edge; rain 1.2 with across 0.9 gives 0.5 x
    // 0.5 = 0.25.
    const double v = std::min(std::max(c.rain / 2.4, 0.2), 1.0) *
                     std::min(std::max(1.0 - std::max(across, along), 0.0) / 0.2, 1.0);
    if (v > best) best = v;
  }
  return best;
}

void habitat_cloud_billboards(const HabitatScene& scene, const DrumVec& eye, double t_s, double daylight,
                              std::vector<Billboard>& out) {
  // Clouds keep 30% of their brightness at night.
  const double e = 0.3 + 0.7 * daylight;
  for (std::size_t k = 0; k < scene.clouds.size(); ++k) {
    const HabitatCloud& c = scene.clouds[k];
    const double x = habitat_cloud_x(c, t_s);
    if (!cloud_inside(scene, x)) continue;
    const DrumVec centre = at_radius(x, c.distance, c.theta);
    if (!(dist(centre, eye) <= kCloudCullM)) continue;
    const DrumVec radial{0.0, std::cos(c.theta), std::sin(c.theta)};
    const DrumVec tangent{0.0, -std::sin(c.theta), std::cos(c.theta)};
    const double seed = static_cast<double>(c.seed);
    const int streaks = cloud_streaks(c);
    const std::array<double, 4>* stored = stored_hashes(scene, k, streaks);
    for (int j = 0; j < kCloudPuffs; ++j) {
      const auto [a, b, ch, puff_seed] = stored ? stored[j] : puff_hashes(seed, j);
      // Puffs run from -6/7 to 6/7 of 0.8 lengths along the cloud, the middle ones largest.
      const double ee = (j + 0.5) / kCloudPuffs * 2.0 - 1.0;
      const double bulge = 1.0 - ee * ee;
      const double lift = (a - 0.4) * c.width * 0.5 * bulge;
      // g maps lift relative to width into [0, 1]; a larger g darkens the puff, red most.
      const double g = std::clamp(lift / std::max(c.width, 1.0), -1.0, 1.0) * 0.5 + 0.5;
      const double side = (b - 0.5) * 0.9 * c.width;
      const DrumVec p{centre[0] + 0.8 * ee * c.length, centre[1] - lift * radial[1] + side * tangent[1],
                      centre[2] - lift * radial[2] + side * tangent[2]};
      out.push_back(billboard(p, eye, c.width * (0.38 + 0.32 * bulge) * (0.8 + 0.4 * ch), {}, 0.0,
                              {static_cast<float>(0.93 - 0.23 * g), static_cast<float>(0.94 - 0.19 * g),
                               static_cast<float>(0.97 - 0.13 * g)},
                              0.5 * e, {1.2f, static_cast<float>(puff_seed), 0.0f, 10.3f}));
    }
    if (!(c.rain > 0.0)) continue;
    const double base = c.distance + 0.5 * c.width;
    // Rain falls from the cloud's outer edge to 20 m short of the drum radius.
    const double fall = scene.radius_m - 20.0 - base;
    // A cloud sitting in the ground has no room to rain in.
    if (!(fall > 0.0)) continue;
    for (int k = 0; k < 3; ++k) {
      // Three curtains at -0.55, 0 and +0.55 lengths, centred halfway down the fall.
      const DrumVec p = at_radius(x + (k - 1) * 0.55 * c.length, base + 0.5 * fall, c.theta);
      out.push_back(billboard(p, eye, (0.1 * c.rain + 0.3) * c.width, radial, 0.5 * fall, {0.62f, 0.70f, 0.82f},
                              std::min(0.2 * c.rain, 0.5) * e, {1.4f, 0.0f, 0.0f, 0.0f}));
    }
    for (int j = 0; j < streaks; ++j) {
      const auto [q1, q2, q3, q4] = stored ? stored[kCloudPuffs + j] : streak_hashes(seed, j);
      // f cycles from 0 to 1 as the streak falls; fall x f grows at 360 to 540 m/s depending on
      // q3.
      double f = q4 + 450.0 * t_s / fall * (0.4 * q3 + 0.8);
      f -= std::floor(f);
      const double rr = base + fall * f;
      const double side = (q1 - 0.5) * 1.8 * c.width;
      const DrumVec p{x + (q2 - 0.5) * 1.7 * c.length, rr * radial[1] + side * tangent[1],
                      rr * radial[2] + side * tangent[2]};
      const double near = (dist(p, eye) - 120.0) / 380.0;
      // Streaks right by the eye would flash across the view: they fade in from 120 m.
      if (!(near > 0.0)) continue;
      const double s = std::min(near, 1.0);
      out.push_back(billboard(p, eye, 0.6, radial, 14.0, {0.8f, 0.86f, 0.96f},
                              s * s * std::min(4.0 * f * (1.0 - f), 1.0) * e, {1.5f, 0.0f, 0.0f, 0.0f}));
    }
  }
}

void habitat_light_billboards(const sim::HabitatDef& habitat, const HabitatScene& scene, const DrumVec& eye,
                              double clock_s, double step_accumulator_s, std::vector<Billboard>& out) {
  // Adds the accumulator so lighting follows the time between fixed steps.
  const double t = clock_s + step_accumulator_s;
  const double d = sim::habitat_daylight(habitat, t);
  const double k = 0.3 + 0.7 * d;
  habitat_cloud_billboards(scene, eye, t, d, out);
  static constexpr std::array<DrumVec, 4> kShafts{{{1.0, 0.07, 0.0}, {1.0, -0.06, 0.05}, {1.0, 0.0, -0.08}, {1.0, 0.03, 0.09}}};
  // Each end wall gets a wide glow, a brighter core, a beam along the axis, and four shafts
  // fanning out at growing lengths.
  for (const double end : {-1.0, 1.0}) {
    const DrumVec wall{end * 0.5 * habitat.length_m, 0.0, 0.0};
    out.push_back(billboard(wall, eye, 2800.0, {}, 0.0, {0.6f, 0.5f, 0.36f}, 1.1 * k, {2.2f, 0.05f, 0.5f, 0.0f}));
    out.push_back(billboard(wall, eye, 650.0, {}, 0.0, {1.0f, 0.86f, 0.6f}, 1.6 * k, {2.6f, 0.3f, 1.6f, 0.0f}));
    out.push_back(billboard(wall, eye, 140.0, {1.0, 0.0, 0.0}, 3800.0, {0.7f, 0.58f, 0.4f}, 0.5 * k,
                            {1.6f, 0.3f, 0.8f, 0.0f}));
    for (std::size_t m = 0; m < kShafts.size(); ++m) {
      const DrumVec& s = kShafts[m];
      const double len = vlen(s);
      out.push_back(billboard(wall, eye, 90.0, {s[0] / len, s[1] / len, s[2] / len}, 3000.0 + 600.0 * m,
                              {0.62f, 0.52f, 0.36f}, (0.7 + 0.1 * m) * 0.3 * k, {1.8f, 0.2f, 0.7f, 0.0f}));
    }
  }
}

void habitat_fauna_instances(const HabitatScene& scene, const sim::HabitatDef& h,
                             const std::array<std::uint64_t, 3>& bird_meshes, std::uint64_t sheep_mesh,
                             const DrumVec& eye, double tau, std::span<const DrumVec> ships,
                             std::vector<MeshInstance>& out) {
  const double r = h.radius_m;
  for (const BirdRecord& b : scene.birds) {
    const DrumVec home = at_radius(b.home_x, r, b.home_angle);
    // The home check needs no terrain sample, so most far birds are dropped before `bird_position`
    // is called.
    if (!(dist(home, eye) <= std::max(b.axial_radius, b.arc_radius) + kBirdHomeCullM)) continue;
    DrumVec p = bird_position(b, h, tau);
    if (!(dist(p, eye) <= kBirdCullM)) continue;
    // The motion over the next half second gives the bird's heading.
    const DrumVec ahead = vsub(bird_position(b, h, tau + 0.5), p);
    for (const DrumVec& ship : ships) {
      const DrumVec away = vsub(p, ship);
      const double d = vlen(away);
      if (!(d < kShyM) || !(d > 0.0)) continue;
      // The push moves the bird (1 - d/220)^2 x 160 m straight away; at 110 m that is 40 m. Ships
      // are applied in turn.
      const double push = (1.0 - d / kShyM) * (1.0 - d / kShyM) * 160.0 / d;
      p = {p[0] + away[0] * push, p[1] + away[1] * push, p[2] + away[2] * push};
    }
    double frame = b.flap_rate * tau + b.flap_phase;
    frame -= std::floor(frame);
    // Four frames per flap cycle; the clamp guards against rounding up to 4.
    const int k = std::clamp(static_cast<int>(frame * 4.0), 0, 3);
    // Frames 0 and 2 level, 1 fins up, 3 fins down.
    const std::uint64_t mesh = k == 1 ? bird_meshes[0] : k == 3 ? bird_meshes[2] : bird_meshes[1];
    const double pr = std::hypot(p[1], p[2]);
    // Up points toward the axis from the bird; on the axis it falls back to +y.
    const DrumVec up = pr > 0.0 ? DrumVec{0.0, -p[1] / pr, -p[2] / pr} : DrumVec{0.0, 1.0, 0.0};
    out.push_back(oriented_draw(p, eye, ahead, up, 2.2, mesh));
  }
  for (const SheepRecord& s : scene.sheep) {
    const double o = std::sin(0.02 * tau + s.phase);
    // Each sheep wanders ±4 m along its heading with a slow 0.02 rad/s swing.
    const double x = s.x + 4.0 * o * std::cos(s.heading);
    const double theta = s.angle + 4.0 * o * std::sin(s.heading) / r;
    // Farther along the axis than the cull alone is farther in all: no ground height needed.
    if (!(std::abs(x - eye[0]) <= kSheepCullM)) continue;
    const DrumVec p = at_radius(x, r - ground_height(h, x, theta), theta);
    if (!(dist(p, eye) <= kSheepCullM)) continue;
    const double yaw = s.heading + 0.5 * std::sin(2.0 * s.phase + 0.05 * tau);
    // The heading in the local ground plane: cos(yaw) along the axis, sin(yaw) along the tangent
    // (0, -sin theta, cos theta).
    const DrumVec forward{std::cos(yaw), -std::sin(theta) * std::sin(yaw), std::cos(theta) * std::sin(yaw)};
    out.push_back(oriented_draw(p, eye, forward, inward(theta), 1.8, sheep_mesh));
  }
}

}  // namespace hv::client

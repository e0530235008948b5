// The enclosed worlds' geometry: crack and habitat signed distances at reference points, their
// normals, the spawn-spot searches' probes and spots, the habitat's ground height and daylight,
// the prepared habitat against the plain one, and the crack's sun path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "hv_sim/maps/crack.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/maps/sun_path.hpp"
#include "hv_sim/maps/surface.hpp"

namespace hv::sim {
namespace maps_surface_test {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A point at axial position x, radial distance r and angle `deg` round a habitat's axis.
Vec3 drum_point(double x, double r, double deg) { return {x, r * std::cos(deg * kDeg), r * std::sin(deg * kDeg)}; }

void expect_vec_near(const Vec3& got, const Vec3& want, double tol, const char* what) {
  EXPECT_NEAR(got[0], want[0], tol) << what;
  EXPECT_NEAR(got[1], want[1], tol) << what;
  EXPECT_NEAR(got[2], want[2], tol) << what;
}

// ---- crack ----

CrackDef crack(double gap, double moon) {
  CrackDef c;
  c.gap_m = gap;
  c.moon_radius_m = moon;
  return c;
}

struct DistanceCase {
  const char* what;
  CrackDef crack;
  Vec3 p;
  double want;
};

TEST(CrackSurface, SignedDistanceAtReferencePoints) {
  const CrackDef bare = crack(800, 30000);
  CrackDef column = bare;
  column.columns = {{0, 0, 50}};
  CrackDef far_column = bare;  // far out, where the moons have curved away from the gap
  far_column.columns = {{20000, 0, 50}};
  CrackDef floor_mound = bare;
  floor_mound.mounds = {{0, 0, 100, 300, false}};
  CrackDef ceiling_mound = bare;
  ceiling_mound.mounds = {{0, 0, 100, 300, true}};
  CrackDef off_moon_mound = bare;  // beyond the moon's radius: seated as if at the centre's level
  off_moon_mound.mounds = {{40000, 0, 100, 300, false}};
  CrackDef broken = bare;  // a part that yields NaN loses every minimum
  broken.columns = {{0, 0, kNaN}};
  broken.mounds = {{kNaN, 0, 100, 300, false}};

  const DistanceCase cases[] = {
      {"mid-plane", bare, {0, 0, 0}, 400},
      {"10 m up", bare, {0, 10, 0}, 390},
      {"10 m down", bare, {0, -10, 0}, 390},
      {"inside the upper moon", bare, {0, 500, 0}, -100},
      {"column at the mid-plane", column, {100, 0, 0}, 50},
      // Half a half-gap up: flare 1.0375, distance scaled by 1/sqrt(1.25).
      {"column half way up", column, {150, 200, 0}, 87.76566811686675},
      // From 1.2 half-gaps on the column is 2.244 times as wide, scaled by 1/sqrt(1 + 2 × 1.2³).
      {"flared column at 1.2 half-gaps", far_column, {20200, 480, 0}, 41.58937096637572},
      {"flared column beyond", far_column, {20200, 600, 0}, 41.58937096637572},
      {"over a floor mound", floor_mound, {0, 0, 0}, 300},
      {"near a floor mound's top", floor_mound, {0, -250, 0}, 50},
      {"under a ceiling mound", ceiling_mound, {0, 250, 0}, 50},
      {"above the ceiling mound's level", ceiling_mound, {0, -250, 0}, 150},
      {"mound off the moon", off_moon_mound, {40000, -30000, 0}, 300},
      {"NaN parts are ignored", broken, {0, 0, 0}, 400},
  };
  for (const DistanceCase& c : cases) EXPECT_NEAR(crack_signed_distance(c.crack, c.p), c.want, 1e-9) << c.what;
}

// The distance exactly as defined, walking every part: the real one passes over parts that are
// plainly out of reach, which must never change a single bit of the answer.
double every_part_crack_distance(const CrackDef& c, const Vec3& p) {
  const auto min_of = [](double a, double b) { return (b < a || a != a) ? b : a; };
  const double R = c.moon_radius_m;
  const double cy = R + c.gap_m * 0.5;
  double d = min_of(vlength(Vec3{p[0], p[1] + cy, p[2]}) - R, vlength(Vec3{p[0], p[1] - cy, p[2]}) - R);
  if (!c.columns.empty()) {
    const double e = min_of(std::abs(p[1]) / (c.gap_m * 0.5), 1.2);
    const double flare = 1.0 + 0.6 * ((e * e) * (e * e));
    const double k = 1.0 / std::sqrt(1.0 + 2.0 * ((e * e) * e));
    for (const ColumnDef& col : c.columns) {
      const double dx = p[0] - col.x_m, dz = p[2] - col.z_m;
      d = min_of(d, (std::sqrt(dx * dx + dz * dz) - col.radius_m * flare) * k);
    }
  }
  for (const MoundDef& m : c.mounds) {
    const double s = std::sqrt(std::max(R * R - m.x_m * m.x_m - m.z_m * m.z_m, 0.0));
    const Vec3 centre{m.x_m, (m.ceiling ? 1.0 : -1.0) * (cy - s + m.radius_m - m.height_m), m.z_m};
    d = min_of(d, vlength(vsub(p, centre)) - m.radius_m);
  }
  return d;
}

TEST(CrackSurface, PassingOverFarPartsChangesNoBit) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> across(-1500, 1500), up(-650, 650), size(5, 150), unit(0, 1);
  for (int world = 0; world < 20; ++world) {
    CrackDef c = crack(1200, 36000);
    for (int k = 0; k < 60; ++k) c.columns.push_back({across(rng), across(rng), size(rng)});
    for (int k = 0; k < 60; ++k) {
      const double h = 3 * size(rng);
      c.mounds.push_back({across(rng), across(rng), h, h * (1 + 2 * unit(rng)), unit(rng) < 0.5});
    }
    for (int k = 0; k < 2000; ++k) {
      // Points near a column's or a mound's surface as well as anywhere.
      Vec3 p{across(rng), up(rng), across(rng)};
      if (k % 3 == 1) {
        const ColumnDef& col = c.columns[k % c.columns.size()];
        p = {col.x_m + col.radius_m * (0.9 + 0.3 * unit(rng)), up(rng), col.z_m};
      }
      ASSERT_EQ(crack_signed_distance(c, p), every_part_crack_distance(c, p)) << world << " " << k;
    }
  }
}

TEST(CrackSurface, NormalFollowsTheGradientOrHeadsForTheMidPlane) {
  const CrackDef bare = crack(800, 30000);
  EXPECT_EQ(crack_surface_normal(bare, {0, 100, 0}), (Vec3{0, -1, 0}));
  EXPECT_EQ(crack_surface_normal(bare, {0, -100, 0}), (Vec3{0, 1, 0}));
  CrackDef column = bare;
  column.columns = {{0, 0, 50}};
  EXPECT_EQ(crack_surface_normal(column, {0, 0, 80}), (Vec3{0, 0, 1}));
  // All three differences vanish: on the mid-plane, and so far out that ±1 m changes nothing.
  EXPECT_EQ(crack_surface_normal(bare, {0, 0, 0}), (Vec3{0, 1, 0}));
  EXPECT_EQ(crack_surface_normal(bare, {0, 1e150, 0}), (Vec3{0, -1, 0}));
  EXPECT_EQ(crack_surface_normal(bare, {0, -1e150, 0}), (Vec3{0, 1, 0}));
  EXPECT_EQ(crack_surface_normal(bare, {kNaN, kNaN, kNaN}), (Vec3{0, 1, 0}));
}

TEST(CrackSurface, SpotSearchProbesHalfAStepAtATimeOutToTwoAndAHalf) {
  // A column 110 m beyond probe P puts P 60 m from its side and the probe before at 90 m, so P
  // is the first probe within 80 m; the spot is P moved back to 160 m from the column.
  const struct {
    Vec3 direction;
    Vec3 axis;  // unit direction the probes follow
    double probe_m[5];
  } searches[] = {
      {{0, 0, 0}, {1, 0, 0}, {30, 60, 90, 120, 150}},           // no direction: along +x, 60 m steps
      {{kNaN, 0, 0}, {1, 0, 0}, {30, 60, 90, 120, 150}},        // no usable direction either
      {{0, 0, 100}, {0, 0, 1}, {50, 100, 150, 200, 250}},       // steps as long as the direction
      {{0, 0, 20}, {0, 0, 1}, {30, 60, 90, 120, 150}},          // but never shorter than 60 m
  };
  for (const auto& s : searches) {
    for (double probe : s.probe_m) {
      CrackDef c = crack(800, 30000);
      const Vec3 at = vscale(s.axis, probe + 110);
      c.columns = {{at[0], at[2], 50}};
      const std::optional<Vec3> spot = crack_spot_along(c, {0, 0, 0}, s.direction);
      ASSERT_TRUE(spot) << probe;
      EXPECT_EQ(*spot, vscale(s.axis, probe - 100)) << probe;
    }
  }
  // Nothing within 80 m of any probe: no spot.
  EXPECT_FALSE(crack_spot_along(crack(800, 30000), {0, 0, 0}, {0, 0, 0}));
  EXPECT_FALSE(crack_spot_along(crack(800, 30000), {0, 0, 0}, {std::numeric_limits<double>::infinity(), 0, 0}));
}

TEST(CrackSurface, SpotStaysEightyMetresInsideTheMoonsOrOnTheMidPlane) {
  // A tall floor mound (top at y = 250): the probe 50 m above it is pushed up to 410 m, past the
  // band that ends 80 m below the upper moon.
  CrackDef c = crack(800, 30000);
  c.mounds = {{0, 0, 650, 700, false}};
  const std::optional<Vec3> spot = crack_spot_along(c, {-30, 300, 0}, {0, 0, 0});
  ASSERT_TRUE(spot);
  EXPECT_EQ(*spot, (Vec3{0, 320, 0}));

  // A gap under 160 m has no such band: the spot goes to the mid-plane.
  const std::optional<Vec3> narrow = crack_spot_along(crack(100, 30000), {0, 20, 0}, {0, 0, 0});
  ASSERT_TRUE(narrow);
  EXPECT_EQ((*narrow)[1], 0.0);
  EXPECT_NEAR((*narrow)[0], 30, 1.0);
}

// ---- habitat ----

// A plain drum: 1000 m radius, 4000 m long, a 50 m spine, no ribs, no tubes, flat ground.
HabitatDef drum() {
  HabitatDef h;
  h.radius_m = 1000;
  h.length_m = 4000;
  h.spine_radius_m = 50;
  h.ribs = RibsDef{600, 20, 500, -1000, 0, 0, 137.5};
  h.tubes = TubesDef{300, 20, {}};
  return h;
}

struct HabitatCase {
  const char* what;
  HabitatDef habitat;
  Vec3 p;
  double want;
};

TEST(HabitatSurface, SignedDistanceAtReferencePoints) {
  HabitatDef ribbed = drum();  // ribs at x = -1000, -500 and 0
  ribbed.ribs.count = 3;
  HabitatDef gapped = ribbed;  // 20° wedges at 0°, 137.5° and 275°
  gapped.ribs.gap_deg = 20;
  HabitatDef tubed = drum();
  tubed.tubes.angles_deg = {90};
  HabitatDef towered = drum();
  towered.towers = {{0, 0, 300, 25}};  // foot 20 m under the shell, top 300 m above the ground
  HabitatDef hill_tower = towered;     // the same tower on top of a 100 m hill
  hill_tower.bumps = {{0, 0, 100, 200, false}};
  HabitatDef beamed = drum();
  beamed.beams = {{{-100, 0, 500}, {100, 0, 500}, 10}, {{0, 0, -500}, {0, 0, -500}, 10}};

  const HabitatCase cases[] = {
      {"above flat ground", drum(), {250, 800, 0}, 200},
      {"end wall", drum(), {1990, 0, 800}, 10},
      {"spine", drum(), {0, 0, 70}, 20},
      {"beyond the shell", drum(), {0, 1100, 0}, -100},
      {"over a rib's edge", ribbed, {0, 700, 0}, 100},
      {"off a rib's corner", ribbed, {20, 700, 0}, 100.49875621120890},
      {"inside a rib", ribbed, {0, 500, 0}, -10},
      // Halfway between ribs 0 and 1 the rounding picks rib 1, whose wedge is open at 137.5°;
      // rib 0 (closed there) would have been 260 m away.
      {"halfway, in rib 1's wedge", gapped, drum_point(-750, 700, 137.5), 300},
      {"halfway, off rib 1's wedge", gapped, drum_point(-750, 700, 0), 260},
      {"just inside a wedge", gapped, drum_point(-500, 500, 137.5 + 9.9), 450},
      {"just outside a wedge", gapped, drum_point(-500, 500, 137.5 + 10.1), -10},
      {"before the first rib", ribbed, drum_point(-1300, 650, 90), 350},
      {"after the last rib", ribbed, drum_point(300, 650, 90), 350},
      {"tube", tubed, {100, 0, 250}, 30},
      {"over a tower's top", towered, {0, 600, 0}, 75},
      {"beside a tower", towered, {100, 800, 0}, 75},
      {"over a tower on a hill", hill_tower, {0, 500, 0}, 75},
      {"beam", beamed, {0, 0, 450}, 40},
      {"beam of no length", beamed, {0, 0, -450}, 40},
  };
  for (const HabitatCase& c : cases) {
    EXPECT_NEAR(habitat_signed_distance(c.habitat, c.p), c.want, 1e-9) << c.what;
    EXPECT_EQ(habitat_signed_distance(HabitatShape(c.habitat), c.p), habitat_signed_distance(c.habitat, c.p))
        << c.what;
  }
}

TEST(HabitatSurface, RibIndexOutOfAnyRangeTestsNoRib) {
  HabitatDef h = drum();
  h.ribs.count = 400;
  h.ribs.thickness_m = 0;
  h.ribs.spacing_m = 1e-300;  // every quotient is huge
  EXPECT_NEAR(habitat_signed_distance(h, {100, 800, 0}), 200, 1e-9);
  h.ribs.spacing_m = 0;  // a NaN quotient at first_x_m
  EXPECT_NEAR(habitat_signed_distance(h, {-1000, 800, 0}), 200, 1e-9);
  h.ribs.first_x_m = -1e308;
  h.ribs.spacing_m = 1e-10;
  EXPECT_NEAR(habitat_signed_distance(h, {1000, 800, 0}), 200, 1e-9);
  EXPECT_TRUE(std::isnan(habitat_signed_distance(h, {kNaN, kNaN, kNaN})));
}

TEST(HabitatSurface, GroundHeightOfHillsLakesAndRiver) {
  const double R = 1000;
  HabitatDef hill = drum();
  hill.bumps = {{0, 0, 100, 200, false}};
  HabitatDef wrapped = drum();
  wrapped.bumps = {{0, 359, 100, 200, false}};
  HabitatDef peak = drum();
  peak.bumps = {{0, 0, 100, 200, true}};
  HabitatDef lake = hill;
  lake.lakes = {{0, 0, 100}};
  HabitatDef river = hill;
  river.bumps.clear();
  river.river = RiverDef{0, 0, 1000, 0, 20, 30};
  HabitatDef meander = river;
  meander.river->amplitude_deg = 30;

  EXPECT_EQ(habitat_surface_height(drum(), 123, 2.5), 0.0);
  EXPECT_NEAR(habitat_surface_height(hill, 0, 0), 100, 1e-12);
  EXPECT_NEAR(habitat_surface_height(hill, 0, 200 / R), 100 * std::exp(-2.5), 1e-12);  // one radius round
  EXPECT_NEAR(habitat_surface_height(hill, 200, 0), 100 * std::exp(-2.5), 1e-12);      // one radius along
  EXPECT_GT(habitat_surface_height(hill, 399, 0), 0.0);
  EXPECT_EQ(habitat_surface_height(hill, 400, 0), 0.0);  // nothing from two radii on
  // Arc distances wrap round the drum: 2° either side of 359° is the same distance.
  EXPECT_NEAR(habitat_surface_height(wrapped, 0, 1 * kDeg), habitat_surface_height(wrapped, 0, 357 * kDeg), 1e-9);
  EXPECT_GT(habitat_surface_height(wrapped, 0, 1 * kDeg), 50.0);
  // A sharp peak's centre: the terrace offset lifts it by 1.75 %.
  EXPECT_NEAR(habitat_surface_height(peak, 0, 0), 101.75, 1e-9);
  EXPECT_EQ(habitat_surface_height(peak, 1.29 * 200, 0), 0.0);  // beyond its noisy outline
  // Lakes: flat inside, half height at 1.2 radii, untouched from 1.4 on.
  EXPECT_EQ(habitat_surface_height(lake, 0, 0), 0.0);
  EXPECT_EQ(habitat_surface_height(lake, 99, 0), 0.0);
  EXPECT_NEAR(habitat_surface_height(lake, 120, 0), 0.5 * habitat_surface_height(hill, 120, 0), 1e-9);
  EXPECT_EQ(habitat_surface_height(lake, 140, 0), habitat_surface_height(hill, 140, 0));
  // The river: its full depth on the centre line, e^-1 of it one width off, nothing past six.
  EXPECT_EQ(habitat_surface_height(river, 0, 0), -30.0);
  EXPECT_NEAR(habitat_surface_height(river, 0, 20 / R), -30 * std::exp(-1.0), 1e-12);
  EXPECT_EQ(habitat_surface_height(river, 0, 130 / R), 0.0);
  EXPECT_NEAR(habitat_surface_height(meander, 250, 30 * kDeg), -30, 1e-9);  // a quarter wave: +30°
  EXPECT_NEAR(habitat_surface_height(meander, 750, -30 * kDeg), -30, 1e-9);
  // The river cuts through a hill: the hill fades out towards the centre line.
  HabitatDef hill_river = river;
  hill_river.bumps = hill.bumps;
  EXPECT_EQ(habitat_surface_height(hill_river, 0, 0), -30.0);
}

TEST(HabitatSurface, NormalFollowsTheGradientOrTheRadius) {
  const HabitatDef h = drum();
  expect_vec_near(habitat_surface_normal(h, {0, 800, 0}), {0, -1, 0}, 1e-12, "under the ground");
  expect_vec_near(habitat_surface_normal(h, {0, 0, 60}), {0, 0, 1}, 1e-12, "off the spine");
  expect_vec_near(habitat_surface_normal(h, {1950, 0, 400}), {-1, 0, 0}, 1e-12, "off the end wall");
  // No gradient: on the axis away from the spine's middle, far outside pointing in.
  EXPECT_EQ(habitat_surface_normal(h, {0, 0, 0}), (Vec3{0, 1, 0}));
  EXPECT_EQ(habitat_surface_normal(h, {0, 1e150, 0}), (Vec3{0, -1, 0}));
  EXPECT_EQ(habitat_surface_normal(h, {0, 0, 1e150}), (Vec3{0, 0, -1}));
  EXPECT_EQ(habitat_surface_normal(HabitatShape(h), {0, 0, 1e150}), (Vec3{0, 0, -1}));
}

TEST(HabitatSurface, SpotSearchProbesOutToThreeStepsAndLandsAt480Metres) {
  const HabitatDef h = drum();
  const HabitatShape shape(h);
  // Six probes 30 m apart (a short direction takes 60 m steps): from 661 m out the last one, at
  // 841 m, is 159 m from the ground and is pushed back to 480 m from it.
  for (const auto& [origin, want] : std::vector<std::pair<double, std::optional<double>>>{
           {650, std::nullopt}, {660, std::nullopt}, {661, 520}, {700, 520}, {800, 520}}) {
    const std::optional<Vec3> spot = habitat_spot_along(h, {0, origin, 0}, {0, 1, 0});
    EXPECT_EQ(spot.has_value(), want.has_value()) << origin;
    if (spot && want) expect_vec_near(*spot, {0, *want, 0}, 1e-9, "spot");
    EXPECT_EQ(habitat_spot_along(shape, {0, origin, 0}, {0, 1, 0}), spot) << origin;
  }
  // A long direction sets the step: 200 m steps reach 600 m out.
  const std::optional<Vec3> far = habitat_spot_along(h, {0, 0, 300}, {0, 0, 200});
  ASSERT_TRUE(far);
  expect_vec_near(*far, {0, 0, 520}, 1e-9, "long step");
}

TEST(HabitatSurface, PreparedShapeGivesTheSameAnswersBitForBit) {
  HabitatDef h = drum();
  h.ribs = RibsDef{600, 20, 500, -1500, 7, 30, 137.5};
  h.tubes.angles_deg = {45, 165, 285};
  h.bumps = {{-300, 90, 120, 250, false}, {400, 200, 180, 200, true}, {0, 10, 80, 300, false}};
  h.river = RiverDef{0, 20, 1500, 45, 30, 20};
  h.lakes = {{-300, 270, 150}};
  h.towers = {{0, 135, 200, 20}, {-500, 20, 300, 30}, {400, 200, 100, 15}};
  h.beams = {{{300, 0, 900}, {300, 0, -900}, 12}};
  const HabitatShape shape(h);
  EXPECT_EQ(shape.def(), h);
  for (double x = -2100; x <= 2100; x += 175) {
    for (double r = 0; r <= 1300; r += 65) {
      for (double deg = 0; deg < 360; deg += 22.5) {
        const Vec3 p = drum_point(x, r, deg);
        ASSERT_EQ(habitat_signed_distance(shape, p), habitat_signed_distance(h, p)) << x << " " << r << " " << deg;
        ASSERT_EQ(habitat_surface_normal(shape, p), habitat_surface_normal(h, p)) << x << " " << r << " " << deg;
      }
    }
  }
}

TEST(HabitatSurface, DaylightCycle) {
  HabitatDef h = drum();
  h.day_s = 100;
  h.night_s = 50;
  const struct {
    double t;
    double want;
  } table[] = {{0, 1},  {46, 0.5},  {50, 0},  {75, 0},   {99, 0},   {100, 0}, {104, 0.5},
               {-4, 1}, {-46, 0.5}, {150, 1}, {-150, 1}, {196, 0.5}, {1.5e6 + 75, 0}};
  for (const auto& c : table) EXPECT_NEAR(habitat_daylight(h, c.t), c.want, 1e-12) << c.t;

  HabitatDef always_day = drum();
  always_day.night_s = 0;
  HabitatDef always_night = drum();
  always_night.day_s = 0;
  always_night.night_s = 30;
  for (double t : {-1000.0, 0.0, 7.5, 60.0, 1e9}) {
    EXPECT_EQ(habitat_daylight(always_day, t), 1.0) << t;
    EXPECT_EQ(habitat_daylight(always_night, t), 0.0) << t;
  }
}

// ---- sun path ----

CrackDef with_sun(double from, double to, double elevation, double over, std::optional<double> light = std::nullopt) {
  CrackDef c = crack(800, 30000);
  c.sun = SunPathDef{from, to, elevation, over, light};
  return c;
}

Vec3 sun_at(double azimuth_deg, double elevation_deg) {
  const double a = azimuth_deg * kDeg, e = elevation_deg * kDeg;
  return {std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e)};
}

TEST(SunPath, SweepsItsAzimuthLinearlyAndHoldsAtBothEnds) {
  const CrackDef c = with_sun(0, 90, 0, 600);
  expect_vec_near(*sun_path_direction(c, 600), {0, 0, 1}, 1e-15, "end");
  expect_vec_near(*sun_path_direction(c, 1e9), {0, 0, 1}, 1e-15, "after the end");
  expect_vec_near(*sun_path_direction(c, 0), {1, 0, 0}, 1e-15, "start");
  expect_vec_near(*sun_path_direction(c, -50), {1, 0, 0}, 1e-15, "before the start");
  expect_vec_near(*sun_path_direction(c, 300), sun_at(45, 0), 1e-15, "halfway");
  expect_vec_near(*sun_path_direction(with_sun(90, 0, 0, 600), 150), sun_at(67.5, 0), 1e-15, "backwards");
  expect_vec_near(*sun_path_direction(with_sun(0, 720, 0, 600), 450), {-1, 0, 0}, 1e-12, "more than a turn");
  // A path of no length never moves.
  expect_vec_near(*sun_path_direction(with_sun(30, 90, 20, 0), 1e6), sun_at(30, 20), 1e-15, "no length");
}

TEST(SunPath, LightTakesItsOwnElevationWhenGiven) {
  const CrackDef same = with_sun(10, 80, 30, 100);
  for (double t : {0.0, 40.0, 100.0}) EXPECT_EQ(sun_path_light_direction(same, t), sun_path_direction(same, t));
  EXPECT_NEAR((*sun_path_direction(same, 40))[1], 0.5, 1e-15);

  const CrackDef lower_light = with_sun(10, 80, 30, 100, 10.0);
  const Vec3 light = *sun_path_light_direction(lower_light, 40);
  EXPECT_NEAR(light[1], std::sin(10 * kDeg), 1e-15);
  EXPECT_NEAR((*sun_path_direction(lower_light, 40))[1], 0.5, 1e-15);
  EXPECT_NEAR(vlength(light), 1.0, 1e-15);
  expect_vec_near(light, sun_at(38, 10), 1e-15, "light");
}

TEST(SunPath, NoSunNoDirection) {
  EXPECT_FALSE(sun_path_direction(crack(800, 30000), 10));
  EXPECT_FALSE(sun_path_light_direction(crack(800, 30000), 10));
}

}  // namespace
}  // namespace maps_surface_test
}  // namespace hv::sim

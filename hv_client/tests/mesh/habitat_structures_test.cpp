// The drum's hedges and trees along the plot borders, and its built structures: the prism frame,
// lit struts, ribs with their gaps and lamps, towers, beams and tubes.
#include "hv_client/mesh/habitat_structures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "hv_client/mesh/habitat_mesh.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace mesh_habitat_structures_test {
namespace {

constexpr std::size_t kHedgeVertices = 18;
constexpr std::size_t kTreeVertices = 3 * 12 + 28 * 6;
constexpr std::size_t kWallLampVertices = 24 * 6 * 12;

// Flat ground, no water, no tubes.
sim::HabitatDef flat_drum() {
  sim::HabitatDef h;
  h.radius_m = 2000.0;
  h.length_m = 8000.0;
  h.spine_radius_m = 60.0;
  h.ribs = {900.0, 30.0, 1000.0, -2000.0, 0, 0.0, 137.5};
  return h;
}

double height_over_shell(const sim::HabitatDef& h, const FlatVertex& v) {
  return h.radius_m - std::hypot(static_cast<double>(v.position[1]), static_cast<double>(v.position[2]));
}

FlatTriangles segment(const sim::HabitatDef& h, double x0, double s0, double x1, double s1, std::int64_t c,
                      std::int64_t d) {
  FlatTriangles out;
  push_hedge_segment(x0, s0, x1, s1, c, d, h, out);
  return out;
}

}  // namespace

TEST(HabitatStructures, PrismFrameIsOrthonormalAndAxialLinesFollowTheDrum) {
  const auto axial = prism_frame({1.0, 0.0, 0.0});
  EXPECT_EQ(axial[0], (DrumPoint{0.0, 1.0, 0.0}));
  EXPECT_EQ(axial[1], (DrumPoint{0.0, 0.0, 1.0}));
  EXPECT_EQ(prism_frame({0.0, 0.0, 0.0}), axial);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(prism_frame({nan, 0.0, 1.0}), axial);
  for (const DrumPoint& n : {DrumPoint{0, 0, 1}, DrumPoint{0, 0, -1}, DrumPoint{0.3, -0.4, -0.866}, DrumPoint{0, 1, 0},
                             DrumPoint{-3, 1, 2}}) {
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const DrumPoint a{n[0] / len, n[1] / len, n[2] / len};
    const auto [u, v] = prism_frame(n);
    const auto dot = [](const DrumPoint& p, const DrumPoint& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
    EXPECT_NEAR(dot(u, u), 1.0, 1e-12);
    EXPECT_NEAR(dot(v, v), 1.0, 1e-12);
    EXPECT_NEAR(dot(u, v), 0.0, 1e-12);
    EXPECT_NEAR(dot(u, a), 0.0, 1e-12);
    EXPECT_NEAR(dot(v, a), 0.0, 1e-12);
  }
}

TEST(HabitatStructures, StrutsWithoutTubesShadeAtTheFloorAndDegenerateOnesRunAxially) {
  const sim::HabitatDef h = flat_drum();
  FlatTriangles out;
  const Colour c{0.5f, 0.4f, 0.3f};
  push_lit_strut(out, {10.0, 100.0, 0.0}, {10.0, 100.0, 0.0}, 2.0, 6, c, HabitatTubeLights(h));
  ASSERT_EQ(out.size(), 6u * 12u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool side = i % 12 < 6;
    const float k = side ? 0.22f : 0.6f;
    EXPECT_EQ(out[i].color, (std::array<float, 4>{c[0] * k, c[1] * k, c[2] * k, 1.0f})) << i;
    EXPECT_EQ(out[i].normal, (std::array<float, 3>{}));
    // Round the axis (1, 0, 0): every corner lies in the plane x = 10, 2 m from the line.
    EXPECT_EQ(out[i].position[0], 10.0f);
    const double r = std::hypot(out[i].position[1] - 100.0, static_cast<double>(out[i].position[2]));
    EXPECT_TRUE(std::abs(r) < 1e-4 || std::abs(r - 2.0) < 1e-4) << i << " " << r;
  }
}

TEST(HabitatStructures, RibsGapsAndEmptyListsLeaveTheirGeometryOut) {
  sim::HabitatDef h = flat_drum();
  const HabitatMesh none = habitat_mesh_build(h);
  // Without ribs, towers, beams or tubes: the fixtures are the only lamps, the other lists empty.
  EXPECT_EQ(none.lamps.size(), kWallLampVertices);
  EXPECT_TRUE(none.towers.empty());
  EXPECT_TRUE(none.tube_bodies.empty());

  h.ribs.count = 3;
  const HabitatMesh ribbed = habitat_mesh_build(h);
  const std::size_t rib_quads = 7 * 144;
  EXPECT_EQ(ribbed.ground.size(), none.ground.size() + 3 * rib_quads * 6);
  EXPECT_GT(ribbed.lamps.size(), kWallLampVertices);
  // Without tubes every shade is 0.22 but rib tops take the 0.6 floor: only that floor brings a
  // rib vertex above 1.1 x 1.4 x 0.66 x 0.22.
  float brightest = 0.0f;
  for (std::size_t i = none.ground.size(); i < ribbed.ground.size(); ++i) {
    const FlatVertex& v = ribbed.ground[i];
    ASSERT_LE(v.color[0], 0.66f * 1.1f * 1.4f * 0.6f + 1e-6f) << i;
    brightest = std::max(brightest, v.color[0]);
  }
  EXPECT_GT(brightest, 0.66f * 1.1f * 1.4f * 0.22f);

  h.ribs.gap_deg = 360.0;
  const HabitatMesh open = habitat_mesh_build(h);
  EXPECT_EQ(open.ground, none.ground);
  EXPECT_EQ(open.lamps, none.lamps);

  h.ribs.gap_deg = 0.0;
  h.towers = {{0.0, 90.0, 300.0, 25.0}};
  h.beams = {{{0.0, 500.0, 0.0}, {0.0, 500.0, 0.0}, 10.0}};
  h.tubes = {700.0, 20.0, {30.0, 150.0}};
  const HabitatMesh full = habitat_mesh_build(h);
  EXPECT_FALSE(full.towers.empty());
  EXPECT_EQ(full.towers.size() % 12, 0u);
  // 8000 m of tube in 32 segments of 24 sides, each side a quad and two caps.
  EXPECT_EQ(full.tube_bodies.size(), 2u * 32u * 24u * 12u);
}

TEST(HabitatStructures, OutsideLengthsStayBounded) {
  sim::HabitatDef h = flat_drum();
  h.length_m = 1e300;
  h.ribs.count = 2;
  h.towers = {{0.0, 90.0, std::numeric_limits<double>::infinity(), 25.0}};
  h.tubes = {700.0, 20.0, {1e12}};
  HabitatMesh mesh;
  append_habitat_structures(h, mesh);
  EXPECT_LT(mesh.ground.size(), 40'000'000u);
  EXPECT_LT(mesh.towers.size(), 2'000'000u);
  h.length_m = std::numeric_limits<double>::quiet_NaN();
  HabitatMesh nan_mesh;
  append_habitat_structures(h, nan_mesh);
  SUCCEED();
}

TEST(HabitatHedges, SegmentsCutRowsIntoSevenAndCellsIntoTen) {
  const std::vector<HedgeSegment> segments = habitat_hedge_segments(flat_drum());
  ASSERT_FALSE(segments.empty());
  std::size_t arc = 0, axial = 0;
  for (const HedgeSegment& g : segments) {
    if (g.x0 == g.x1) {
      ++arc;
      ASSERT_NEAR(g.s1 - g.s0, 440.0 / 7.0, 1e-9);
    } else {
      ++axial;
      ASSERT_EQ(g.s0, g.s1);
      ASSERT_NEAR(g.x1 - g.x0, 64.0, 1e-9);
    }
  }
  EXPECT_EQ(arc % 7, 0u);
  EXPECT_EQ(axial % 10, 0u);
  // 28 rows of 440 m round a 2000 m drum, 37 columns: every cell has 1 to 3 plots along and 1 or 2
  // round it.
  const std::size_t cells = 37 * 28;
  EXPECT_GE(arc, cells * 7);
  EXPECT_LE(arc, cells * 21);
  EXPECT_GE(axial, cells * 10);
  EXPECT_LE(axial, cells * 20);
}

TEST(HabitatHedges, AboutOneSegmentInSixIsAGapAndHedgesThinBesideIt) {
  const sim::HabitatDef h = flat_drum();
  std::size_t gaps = 0, thinned = 0;
  constexpr int kKeys = 2000;
  for (int c = 0; c < kKeys; ++c) {
    // An arc segment on flat ground: the lateral offset is along the axis.
    const FlatTriangles out = segment(h, 100.0, 1000.0, 100.0, 1064.0, c, 5);
    if (out.empty()) {
      ++gaps;
      continue;
    }
    ASSERT_GE(out.size(), kHedgeVertices);
    ASSERT_EQ((out.size() - kHedgeVertices) % kTreeVertices, 0u);
    // Face k's vertices: start Qk, end Qk, end Qk+1, start Qk, end Qk+1, start Qk+1.
    double start_top = 0.0, start_width = 0.0;
    for (std::size_t i = 0; i < kHedgeVertices; ++i) {
      const FlatVertex& v = out[i];
      const double e = height_over_shell(h, v);
      ASSERT_GE(e, 1.0 - 1e-3) << c;
      if (i % 6 == 0 || i % 6 == 3 || i % 6 == 5) {
        start_top = std::max(start_top, e);
        start_width = std::max(start_width, std::abs(static_cast<double>(v.position[0]) - 100.0));
      }
    }
    if (start_width < 3.0) {
      ++thinned;
      EXPECT_NEAR(start_top, 2.0, 1e-3) << c;
      EXPECT_NEAR(start_width, 2.0, 1e-3) << c;
    } else {
      EXPECT_NEAR(start_width, 4.0, 1e-3) << c;
      EXPECT_GE(start_top, 4.0 - 1e-3) << c;
    }
  }
  EXPECT_NEAR(static_cast<double>(gaps) / kKeys, 0.18, 0.03);
  EXPECT_NEAR(static_cast<double>(thinned) / (kKeys - gaps), 0.18, 0.04);
}

TEST(HabitatHedges, NoHedgeOnWaterNearLakesOrOffTheShell) {
  sim::HabitatDef h = flat_drum();
  h.river = sim::RiverDef{90.0, 0.0, 2000.0, 0.0, 40.0, 20.0};
  h.lakes = {{2000.0, 180.0, 200.0}};
  h.bumps = {{-2000.0, 270.0, 300.0, 600.0, false}};
  const double r = h.radius_m;
  // Keys whose segment is present on plain ground.
  std::int64_t c = 0;
  while (segment(h, 0.0, -32.0, 0.0, 32.0, c, 3).empty()) ++c;
  struct Case {
    const char* what;
    double x, s;
    bool hedge;
  };
  const Case cases[] = {
      {"plain ground", 0.0, 0.0, true},
      {"on the river", 500.0, r * sim::kPi / 2.0, false},
      {"1.7 river widths off", 500.0, r * sim::kPi / 2.0 + 1.7 * 40.0, false},
      {"2 river widths off", 500.0, r * sim::kPi / 2.0 + 2.0 * 40.0, true},
      {"in the lake", 2000.0, r * sim::kPi, false},
      {"1.1 lake radii out", 2000.0 + 220.0, r * sim::kPi, false},
      {"1.2 lake radii out", 2000.0 + 240.0, r * sim::kPi, true},
      {"on the hill", -2000.0, r * 1.5 * sim::kPi, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(!segment(h, k.x, k.s - 32.0, k.x, k.s + 32.0, c, 3).empty(), k.hedge) << k.what;
  }
}

TEST(HabitatHedges, TreesInTheReservedGroundAreDroppedOneByOne) {
  const sim::HabitatDef h = flat_drum();
  const double s_mid = sim::kPi * h.radius_m;
  // A clump along a 440 m arc segment: some of its trees fall within 150 m of the middle.
  bool found = false;
  for (std::int64_t c = 0; c < 20000 && !found; ++c) {
    const FlatTriangles away = segment(h, 1350.0, s_mid - 220.0, 1350.0, s_mid + 220.0, c, 11);
    if (away.size() < kHedgeVertices + 9 * kTreeVertices) continue;
    const FlatTriangles reserved = segment(h, -1350.0, s_mid - 220.0, -1350.0, s_mid + 220.0, c, 11);
    ASSERT_GE(reserved.size(), kHedgeVertices);
    const std::size_t trees_away = (away.size() - kHedgeVertices) / kTreeVertices;
    const std::size_t trees_kept = (reserved.size() - kHedgeVertices) / kTreeVertices;
    EXPECT_LT(trees_kept, trees_away) << c;
    EXPECT_GT(trees_kept, 0u) << c;
    // Every kept trunk stands outside the reserved rectangle.
    for (std::size_t t = 0; t < trees_kept; ++t) {
      const FlatVertex& foot = reserved[kHedgeVertices + t * kTreeVertices];
      const double s = h.radius_m * std::atan2(static_cast<double>(foot.position[2]), static_cast<double>(foot.position[1]));
      const double arc = std::abs(std::abs(s) - s_mid);
      // The first vertex is a trunk corner, at most 0.12 x 22 m from the trunk's axis.
      EXPECT_GE(arc, 150.0 - 2.7) << c << " tree " << t;
    }
    found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace mesh_habitat_structures_test
}  // namespace hv::client

/*
 * Exercises cockpit model loading and the geometry it adds. Covers loading from a ship pack or a
 * glb, splitting moving parts by box, reading pack instruments, and reporting each failure as one
 * log line. Also covers building the canopy glass dome from glass triangles, round instrument
 * panes, and hud_setup_cockpit falling back from a missing model to the shared cockpit, then to
 * the flat shell. Files are written into a per-process temporary folder. A RecordingModels double
 * records the upload calls ("cockpit pack", "gltf", "mesh 8" and so on) and the meshes it
 * receives, so tests check upload order and content without a renderer.
 */
#include "hv_client/hud/cockpit_model.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/tests/hud/recording_models.hpp"
#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/glb_writer.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/mesh/pack_writer.hpp"
#include "hv_json/value.hpp"

namespace hv::client {
namespace hud_cockpit_model_test {
namespace {

namespace fs = std::filesystem;
using test::RecordingModels;

// The folder name carries the process id, so concurrent test processes do not share files. It is
// wiped on construction, so leftovers from an aborted run cannot change a result.
class ModelFolder {
 public:
  ModelFolder() : dir_(fs::temp_directory_path() / ("hv_cockpit_model_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~ModelFolder() { fs::remove_all(dir_); }
  const fs::path& path() const { return dir_; }
  // Writing an existing name replaces the file; the canopy test uses this to swap a good pack for
  // junk.
  void write(const std::string& name, std::span<const std::byte> bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path dir_;
};

// Every vertex carries a tangent w of 1; the dome tests read w to tell dome heights apart from
// this baseline.
PbrVertex at(float x, float y, float z) {
  PbrVertex v;
  v.position = {x, y, z};
  v.normal = {0.0f, 0.0f, 1.0f};
  v.tangent = {1.0f, 0.0f, 0.0f, 1.0f};
  return v;
}

ModelPrimitive triangle(const Vec3f& a, const Vec3f& b, const Vec3f& c, std::uint64_t material) {
  ModelPrimitive p;
  p.vertices = {at(a[0], a[1], a[2]), at(b[0], b[1], b[2]), at(c[0], c[1], c[2])};
  p.indices = {0, 1, 2};
  p.material = material;
  return p;
}

// A cockpit pack: a panel triangle ahead and below the eye (material 0), a glass triangle ahead and
// above it (material 1), and a small triangle at (0.5, -0.5, -0.5), where a lever would be.
ShipPack cockpit_pack(std::optional<std::string_view> instruments) {
  // Material 0 is an opaque panel. Material 1 copies it but has alpha 0 and is flagged as glass.
  ShipPack pack;
  pack.provenance = {"cockpit", "", "test", ""};
  pack::HeaderMaterial panel;
  panel.base_colour = {0.1f, 0.1f, 0.1f, 1.0f};
  pack::HeaderMaterial glass = panel;
  glass.base_colour[3] = 0.0f;
  glass.glass = true;
  pack.materials = {panel, glass};
  pack.primitives = {triangle({-0.5f, -0.5f, -1.0f}, {0.5f, -0.5f, -1.0f}, {0.0f, -0.2f, -1.0f}, 0),
                     triangle({-0.5f, 0.0f, -1.0f}, {0.5f, 0.0f, -1.0f}, {0.0f, 0.5f, -1.0f}, 1),
                     triangle({0.49f, -0.51f, -0.5f}, {0.51f, -0.51f, -0.5f}, {0.5f, -0.49f, -0.5f}, 0)};
  // The parse result is dereferenced unchecked, so callers must pass valid JSON. A readable but
  // wrong block such as {"dials": 3} is still allowed.
  if (instruments) pack.instruments = *json::parse_value(*instruments);
  return pack;
}

// The same forward glass triangle as the pack's, so a glb-only cockpit still has glass for its
// dome.
std::vector<std::byte> glb_bytes() {
  GlbModel model;
  model.primitives = {triangle({-0.5f, 0.0f, -1.0f}, {0.5f, 0.0f, -1.0f}, {0.0f, 0.5f, -1.0f}, 0)};
  GlbMaterial glass = glb_default_material();
  glass.glass = true;
  model.materials = {glass};
  return write_glb_model(model);
}

// The pivot sits at the box's low corner, with one throttle motion of 0.3 about x.
MovingPart moving(const std::string& name, const Vec3f& lo, const Vec3f& hi) {
  MovingPart p;
  p.name = name;
  p.pivot = lo;
  p.box_min = lo;
  p.box_max = hi;
  p.motions = {{{1.0f, 0.0f, 0.0f}, 0.3f, MotionInput::throttle}};
  return p;
}

// Keeps the recorder and the log alongside the result; the source built in load refers to both.
struct Loaded {
  std::optional<CockpitModel> model;
  std::vector<std::string> log;
  RecordingModels models;
};

// The empty trailing field in the source lists no canopies.
Loaded load(const ModelFolder& folder, std::string_view name, std::span<const MovingPart> parts = {}) {
  Loaded out;
  const CockpitModelSource source{folder.path(), out.models, [&out](std::string_view l) { out.log.emplace_back(l); }, {}};
  out.model = load_cockpit_model(source, name, parts);
  return out;
}

// A whole instruments block, from which tests take the anchors the reader checks.
constexpr std::string_view kInstruments = R"({
  "dials": {"radius": 0.05, "speed": [-0.2, -0.3, -0.6], "throttle": [0.2, -0.3, -0.6]},
  "scope": {"centre": [0, -0.37, -0.56], "radius": 0.075, "normal": [0, 0.5, 0.87]},
  "bars": {"length": 0.2, "track_y": 0.004, "fill_y": 0.006, "shield": [-0.5, 0], "hull": [-0.5, 0.05],
           "boost": [0.3, 0]},
  "throttle_lever": [-0.4, -0.4, -0.5], "weapon_lamp": [0.1, -0.2, -0.65], "score_lamps": [-0.1, -0.2, -0.65]
})";

// Both a pack and a glb are present; only the pack is read.
TEST(CockpitModel, APackIsUsedBeforeAGlbAndSplitsItsMovingParts) {
  ModelFolder folder;
  folder.write("deck.hvpack", write_ship_pack(cockpit_pack(kInstruments)));
  folder.write("deck.glb", glb_bytes());
  // The lever's box holds the small triangle; the second box holds none, so the renderer makes no
  // model for it and the part is left out.
  const std::vector<MovingPart> parts = {moving("lever", {0.4f, -0.6f, -0.6f}, {0.6f, -0.4f, -0.4f}),
                                         moving("empty", {2.0f, 2.0f, 2.0f}, {3.0f, 3.0f, 3.0f})};
  Loaded l;
  // Tells the recorder the first box yields a part model and the second does not.
  l.models.box_has_model = {true, false};
  const CockpitModelSource source{folder.path(), l.models, [&l](std::string_view s) { l.log.emplace_back(s); }, {}};
  l.model = load_cockpit_model(source, "deck", parts);
  ASSERT_TRUE(l.model.has_value());
  EXPECT_TRUE(l.log.empty()) << l.log.front();
  // The pack upload comes first, then the dome mesh; the glb is never touched.
  EXPECT_EQ(l.models.calls, (std::vector<std::string>{"cockpit pack", "mesh 8"}));
  ASSERT_EQ(l.models.boxes.size(), 1u);
  // Both boxes go to the recorder in one call, in part order, including the one that yields
  // nothing.
  EXPECT_EQ(l.models.boxes[0], (std::vector<PartBox>{{{0.4f, -0.6f, -0.6f}, {0.6f, -0.4f, -0.4f}},
                                                     {{2.0f, 2.0f, 2.0f}, {3.0f, 3.0f, 3.0f}}}));
  EXPECT_EQ(l.model->model, 0u);
  ASSERT_EQ(l.model->parts.size(), 1u);
  EXPECT_EQ(l.model->parts[0].name, "lever");
  // Model ids follow upload order: the cockpit is 0 and the lever 1. Only the box that yielded a
  // model becomes a part.
  EXPECT_EQ(l.model->parts[0].model, 1u);
  EXPECT_EQ(l.model->parts[0].motions, parts[0].motions);
  ASSERT_TRUE(l.model->instruments.has_value());
  EXPECT_FLOAT_EQ(l.model->instruments->dial_radius, 0.05f);
  // The dome goes onto the cockpit's own model and covers the pack's glass, not the panel.
  ASSERT_EQ(l.models.meshes.size(), 1u);
  EXPECT_EQ(l.models.meshes[0].model, 0u);
  float highest_w = 0.0f;
  // A tangent w above 1.9 shows the dome raised near full height where the pack's glass lies. The
  // no-glass dome keeps w at 1.
  for (const PbrVertex& v : l.models.meshes[0].mesh.vertices) highest_w = std::max(highest_w, v.tangent[3]);
  EXPECT_GT(highest_w, 1.9f);
}

TEST(CockpitModel, FailuresAreOneLogLineAndNoModel) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::byte>>> files;
    std::string line;  // with {} for the folder
  };
  // 64 bytes of one repeated value, which neither reader accepts.
  std::vector<std::byte> junk(64, std::byte{7});
  const Case cases[] = {
      {"nothing installed", {}, "cockpit model {}/deck.hvpack is not installed yet (it comes with the game file "
                                "download); drawing the built-in cockpit until it is"},
      {"a broken pack never falls through to the glb", {{"deck.hvpack", junk}, {"deck.glb", glb_bytes()}},
       "cockpit model {}/deck.hvpack: ship pack: "},
      {"a broken glb", {{"deck.glb", junk}}, "cockpit model {}/deck.glb: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelFolder folder;
    for (const auto& [name, bytes] : c.files) folder.write(name, bytes);
    const Loaded l = load(folder, "deck");
    EXPECT_FALSE(l.model.has_value());
    ASSERT_EQ(l.log.size(), 1u);
    // Each expected line holds {} for the folder; only the prefix is compared, since the reader's
    // own error detail follows.
    const std::string expected = fmt::format(fmt::runtime(c.line), folder.path().string());
    EXPECT_EQ(l.log[0].substr(0, expected.size()), expected) << l.log[0];
    // On failure nothing is uploaded.
    EXPECT_TRUE(l.models.calls.empty());
  }
}

TEST(CockpitModel, UnreadablePackInstrumentsKeepTheModelOnTheDefinitionsAnchors) {
  ModelFolder folder;
  // The pack reads, but its instruments do not: the model still loads without instruments, and a
  // single log line says the data file's anchors are used.
  folder.write("deck.hvpack", write_ship_pack(cockpit_pack(R"({"dials": 3})")));
  const Loaded l = load(folder, "deck");
  ASSERT_TRUE(l.model.has_value());
  EXPECT_FALSE(l.model->instruments.has_value());
  ASSERT_EQ(l.log.size(), 1u);
  const std::string head = "cockpit model " + (folder.path() / "deck.hvpack").string() + ": ";
  EXPECT_EQ(l.log[0].substr(0, head.size()), head);
  EXPECT_TRUE(l.log[0].ends_with("; drawing on the data file's anchors")) << l.log[0];
}

// A glb cannot carry parts or instruments. Given parts are ignored, and the only uploads are the
// model ("gltf") and its dome.
TEST(CockpitModel, AGlbGivesNoPartsAndNoInstrumentsButItsGlassDome) {
  ModelFolder folder;
  folder.write("deck.glb", glb_bytes());
  const std::vector<MovingPart> parts = {moving("lever", {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f})};
  const Loaded l = load(folder, "deck", parts);
  ASSERT_TRUE(l.model.has_value());
  EXPECT_TRUE(l.log.empty());
  EXPECT_TRUE(l.model->parts.empty());
  EXPECT_FALSE(l.model->instruments.has_value());
  EXPECT_EQ(l.models.calls, (std::vector<std::string>{"gltf", "mesh 8"}));
}

// Dome vertices are laid out in rows of C + 1, each row starting at u = 0. The second vertex with
// u = 0 opens row two, so its index minus one is C. The fallback return applies only when no
// second row exists.
std::size_t dome_columns(const ModelPrimitive& dome, const CanopyOutline& o) {
  // Rows of C + 1 vertices, R + 1 of them.
  for (std::size_t c = 1; c < dome.vertices.size(); ++c) {
    if (dome.vertices[c].uv[0] == 0.0f) return c - 1;
  }
  return o.triangles.size();
}

TEST(CanopyGlass, OneGlassVertexAheadSetsTheDomesLimitsAndGrid) {
  // One glass vertex straight ahead at pitch 10 degrees; the other two lie inside the 5 cm the
  // outline passes over.
  const float p = 10.0f / 57.29578f;
  ModelPrimitive glass = triangle({0.0f, std::sin(p), -std::cos(p)}, {0.01f, 0.0f, 0.0f}, {0.0f, 0.01f, 0.0f}, 3);
  const std::vector<ModelPrimitive> prims = {glass};
  const CanopyOutline o = canopy_outline(prims, [](std::uint64_t m) { return m == 3; });
  // The single glass vertex at pitch 10 and yaw 0 widens to pitch 6..14 and yaw ±4, a 4-degree
  // margin on each side.
  EXPECT_NEAR(o.pitch_min_deg, 6.0f, 1e-4f);
  EXPECT_NEAR(o.pitch_max_deg, 14.0f, 1e-4f);
  EXPECT_NEAR(o.yaw_max_deg, 4.0f, 1e-4f);
  const ModelPrimitive dome = canopy_glass(o);
  // 24 columns and 22 rows of quads: 25 × 23 vertices and 24 × 22 × 6 indices. Every vertex lies
  // on a 3 m sphere.
  EXPECT_EQ(dome_columns(dome, o), 24u);
  EXPECT_EQ(dome.vertices.size(), 25u * 23u);
  EXPECT_EQ(dome.indices.size(), 24u * 22u * 6u);
  for (const PbrVertex& v : dome.vertices) {
    EXPECT_NEAR(std::sqrt(v.position[0] * v.position[0] + v.position[1] * v.position[1] + v.position[2] * v.position[2]),
                3.0f, 1e-4f);
  }
}

TEST(CanopyGlass, AModelWithoutGlassGetsTheDefaultDomeWithNoHeights) {
  // Glass material 1 has no primitive; a broken index and a NaN vertex change nothing.
  ModelPrimitive panel = triangle({0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}, {0.0f, 1.0f, -1.0f}, 0);
  ModelPrimitive broken = triangle({NAN, 0.0f, -1.0f}, {0.0f, 0.0f, 0.01f}, {0.0f, 0.01f, 0.0f}, 1);
  broken.indices = {0, 1, 7};
  for (const auto& prims : {std::vector<ModelPrimitive>{panel}, std::vector<ModelPrimitive>{panel, broken}}) {
    // Default limits are pitch -52..58 and yaw ±68. Neither the missing glass nor the NaN vertex
    // or the out-of-range index 7 moves them.
    const CanopyOutline o = canopy_outline(prims, [](std::uint64_t m) { return m == 1; });
    EXPECT_TRUE(o.triangles.empty());
    EXPECT_EQ(o.pitch_min_deg, -52.0f);
    EXPECT_EQ(o.pitch_max_deg, 58.0f);
    EXPECT_EQ(o.yaw_max_deg, 68.0f);
    const ModelPrimitive dome = canopy_glass(o);
    EXPECT_EQ(dome_columns(dome, o), 46u);  // ceil(68 x 2 / 3)
    for (const PbrVertex& v : dome.vertices) ASSERT_EQ(v.tangent[3], 1.0f);
    // Every index stays inside the vertex list.
    for (const std::uint32_t i : dome.indices) ASSERT_LT(i, dome.vertices.size());
  }
}

TEST(CanopyGlass, LimitsThatAreNotFiniteGiveTheDefaultDome) {
  // NaN, huge and infinite limits each give the same vertex count as the default outline, with all
  // positions finite.
  CanopyOutline o;
  o.pitch_min_deg = NAN;
  o.pitch_max_deg = 1e30f;
  o.yaw_max_deg = INFINITY;
  const ModelPrimitive dome = canopy_glass(o);
  EXPECT_EQ(dome.vertices.size(), canopy_glass(CanopyOutline{}).vertices.size());
  for (const PbrVertex& v : dome.vertices) {
    for (const float c : v.position) ASSERT_TRUE(std::isfinite(c));
  }
}

TEST(CanopyGlass, AColumnMeetingGlassOnOneStepRisesToTheTopAtTheNext) {
  // A sliver 1 m ahead that only the ray at pitch 5 degrees (step 5 from 0) meets: S = 1, F = 0.5.
  CanopyOutline o;
  o.pitch_min_deg = 0.0f;
  o.pitch_max_deg = 12.0f;
  o.yaw_max_deg = 10.0f;
  const float lo = std::tan(4.7f / 57.29578f), hi = std::tan(5.3f / 57.29578f);
  o.triangles = {{Vec3f{-0.1f, lo, -1.0f}, Vec3f{0.1f, lo, -1.0f}, Vec3f{0.0f, hi, -1.0f}}};
  // Arguments: the outline, the column's yaw in degrees, and the number of pitch steps.
  const auto profile = canopy_glass_profile(o, 0.0f, 14);
  ASSERT_EQ(profile.size(), 14u);
  for (std::size_t k = 0; k < profile.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(profile[k].has_value());
    EXPECT_FLOAT_EQ(*profile[k], k <= 5 ? 0.0f : 1.0f);
  }
  // A column that misses the sliver has no glass at all.
  for (const auto& entry : canopy_glass_profile(o, 9.0f, 14)) EXPECT_FALSE(entry.has_value());
}

TEST(CanopyGlass, HeightsRiseOverTheFadeThenOverTheSpan) {
  // A wall 1 m ahead from pitch 2 to 32.5 degrees: hits on steps 2..32, S = 30, F = 14.
  CanopyOutline o;
  o.pitch_min_deg = 0.0f;
  o.pitch_max_deg = 40.0f;
  const float lo = std::tan(1.5f / 57.29578f), hi = std::tan(32.5f / 57.29578f);
  // Two triangles form a rectangle 2 m wide from pitch 1.5 to 32.5 degrees.
  o.triangles = {{Vec3f{-1.0f, lo, -1.0f}, Vec3f{1.0f, lo, -1.0f}, Vec3f{1.0f, hi, -1.0f}},
                 {Vec3f{-1.0f, lo, -1.0f}, Vec3f{1.0f, hi, -1.0f}, Vec3f{-1.0f, hi, -1.0f}}};
  const auto profile = canopy_glass_profile(o, 0.0f, 42);
  EXPECT_FLOAT_EQ(*profile[0], 0.0f);
  EXPECT_FLOAT_EQ(*profile[2], 0.0f);
  // Step 9 is 7 of the 14 fade steps past the first hit at 2, so 0.5 × 0.33. Step 16 ends the fade
  // at 0.33. Step 24 is 8 of 16 span steps: 0.33 + 0.5 × 0.67. Step 32 reaches 1, and later steps
  // stay there.
  EXPECT_NEAR(*profile[9], 7.0f / 14.0f * 0.33f, 1e-6f);
  EXPECT_NEAR(*profile[16], 0.33f, 1e-6f);
  EXPECT_NEAR(*profile[24], 8.0f / 16.0f * 0.67f + 0.33f, 1e-6f);
  EXPECT_FLOAT_EQ(*profile[32], 1.0f);
  EXPECT_FLOAT_EQ(*profile[41], 1.0f);
}

TEST(InstrumentPanes, EachPaneIsAFanOf48TrianglesFacingItsNormal) {
  // Arguments are centre, first axis, second axis and radius: one centre vertex plus 48 rim
  // vertices, fanned into 48 triangles.
  const ModelPrimitive pane = round_pane({0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.1f);
  ASSERT_EQ(pane.vertices.size(), 49u);
  ASSERT_EQ(pane.indices.size(), 48u * 3);
  EXPECT_EQ(pane.vertices[0].uv, (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_EQ(pane.vertices[1].position, (Vec3f{0.1f, 0.0f, -1.0f}));
  EXPECT_EQ(pane.vertices[1].uv, (std::array<float, 2>{1.0f, 0.5f}));
  // A quarter turn on: up the second axis, the top of the texture.
  EXPECT_NEAR(pane.vertices[13].position[1], 0.1f, 1e-6f);
  EXPECT_NEAR(pane.vertices[13].uv[1], 0.0f, 1e-6f);
  // The last triangle closes the fan from rim vertex 48 back to 1.
  EXPECT_EQ((std::vector<std::uint32_t>(pane.indices.end() - 3, pane.indices.end())),
            (std::vector<std::uint32_t>{0, 48, 1}));
  for (const PbrVertex& v : pane.vertices) {
    EXPECT_EQ(v.normal, (Vec3f{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(v.tangent, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
  }
}

TEST(InstrumentPanes, DialsThenScopeEachLiftedTowardTheEye) {
  CockpitInstruments in;
  in.dial_radius = 0.05f;
  in.speed_dial = {0.0f, 0.0f, -0.6f};  // straight ahead: faces the eye
  in.throttle_dial = {0.2f, -0.3f, -0.6f};
  in.scope_centre = {0.0f, -0.4f, -0.5f};
  in.scope_radius = 0.08f;
  // Three panes in the order speed, throttle, scope, each with 49 vertices, in one primitive.
  const ModelPrimitive panes = instrument_panes(in);
  ASSERT_EQ(panes.vertices.size(), 3u * 49);
  ASSERT_EQ(panes.indices.size(), 3u * 48 * 3);
  EXPECT_EQ(panes.indices[48 * 3], 49u);  // the throttle pane's fan starts at its own centre
  const PbrVertex& speed = panes.vertices[0];
  // Lifted 0.011 toward the eye at the origin: from z -0.6 to -0.589.
  EXPECT_NEAR(speed.position[2], -0.6f + 0.011f, 1e-6f);
  // Facing the eye from straight ahead: the first axis right, the second up.
  EXPECT_NEAR(panes.vertices[1].position[0] - speed.position[0], 0.05f, 1e-6f);
  EXPECT_NEAR(panes.vertices[13].position[1] - speed.position[1], 0.05f, 1e-6f);
  const Vec3f t = in.throttle_dial;
  const float len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  // An off-axis dial is lifted along the direction back to the eye, -t/|t| × 0.011.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(panes.vertices[49].position[k], t[k] - t[k] / len * 0.011f, 1e-6f);
  // Without a scope frame the scope's lens lies flat, lifted straight up: its first axis right, its
  // second forward (the top of the scope away from the pilot).
  EXPECT_EQ(panes.vertices[98].position, (Vec3f{0.0f, -0.4f + 0.011f, -0.5f}));
  EXPECT_EQ(panes.vertices[98].normal, (Vec3f{0.0f, 1.0f, 0.0f}));
  EXPECT_NEAR(panes.vertices[99].position[0], 0.08f, 1e-6f);
  EXPECT_NEAR(panes.vertices[98 + 13].position[2], -0.5f - 0.08f, 1e-6f);

  // A scope frame tips the lens to the frame's second column.
  in.scope_frame = PanelMatrix{1, 0, 0, 0, 0, 0.6f, 0.8f, 0, 0, -0.8f, 0.6f, 0, 0, 0, 0, 1};
  const ModelPrimitive framed = instrument_panes(in);
  EXPECT_NEAR(framed.vertices[98].normal[1], 0.6f, 1e-6f);
  EXPECT_NEAR(framed.vertices[98].normal[2], 0.8f, 1e-6f);
}

// ---- the set-up with models ----

struct RecordingMeshes final : FlatMeshList {
  std::uint64_t appended = 0;
  std::uint64_t append(std::span<const FlatVertex>) override { return appended++; }
  void replace(std::uint64_t, std::span<const FlatVertex>) override {}
  void set_draw_first(std::uint64_t) override {}
};

// Cockpit definitions carry a dial radius of 0.04, distinct from the pack's 0.05, so tests can
// tell definition anchors from pack anchors.
MeshDef set_def(const std::string& name, bool cockpit) {
  MeshDef d;
  d.id = name;
  d.mesh_class = cockpit ? MeshClass::cockpit : MeshClass::effect;
  d.triangles.resize(3);
  if (cockpit) {
    d.instruments.emplace();
    d.instruments->dial_radius = 0.04f;
    d.instruments->speed_dial = {-0.2f, -0.3f, -0.6f};
    d.instruments->throttle_dial = {0.2f, -0.3f, -0.6f};
  }
  return d;
}

// Every HUD mesh name is an effect. There are two cockpits with models named "cockpit" and
// "heavy", a "bubble" canopy with a model, and "frame_only" without one.
MeshCatalog set_meshes() {
  MeshCatalog c;
  for (const std::string_view n : kHudMeshNames) c.emplace(std::string(n), set_def(std::string(n), false));
  MeshDef base = set_def("cockpit", true);
  base.model = "cockpit";
  c.emplace("cockpit", base);
  MeshDef heavy = set_def("cockpit_heavy", true);
  heavy.model = "heavy";
  c.emplace("cockpit_heavy", heavy);
  MeshDef canopy = set_def("bubble", false);
  canopy.mesh_class = MeshClass::cockpit;
  canopy.model = "bubble";
  c.emplace("bubble", canopy);
  c.emplace("frame_only", set_def("frame_only", false));
  return c;
}

TEST(CockpitSetModels, AMissingModelFallsBackToTheSharedCockpitThenToTheShell) {
  // Only the shared cockpit's pack is installed: the heavy cockpit borrows it, with its own anchors.
  ModelFolder folder;
  folder.write("cockpit.hvpack", write_ship_pack(cockpit_pack(std::nullopt)));
  RecordingModels models;
  RecordingMeshes flat;
  std::vector<std::string> log;
  const CockpitModelSource source{folder.path(), models, [&](std::string_view l) { log.emplace_back(l); }, {}};
  // The source is passed by pointer; the set is built from the catalogue and the recording mesh
  // list.
  auto set = hud_setup_cockpit(set_meshes(), flat, &source);
  ASSERT_TRUE(set.has_value()) << set.error();
  const CockpitLayout& heavy = set->cockpits.at("cockpit_heavy");
  EXPECT_TRUE(heavy.has_model);
  EXPECT_FALSE(heavy.shell.has_value());
  EXPECT_FALSE(heavy.instruments_from_model);
  EXPECT_FLOAT_EQ(heavy.instruments.dial_radius, 0.04f);
  ASSERT_EQ(log.size(), 1u);
  // The missing heavy pack logs once, and the heavy cockpit then uses the shared model while
  // keeping its own definition anchors (0.04).
  EXPECT_NE(log[0].find("heavy.hvpack is not installed yet"), std::string::npos) << log[0];
  // Each cockpit model gets its dome, then its lenses (two dials and the scope) as round glass.
  EXPECT_EQ(models.calls, (std::vector<std::string>{"cockpit pack", "mesh 8", "mesh 768", "cockpit pack", "mesh 8",
                                                    "mesh 768"}));
  EXPECT_EQ(models.meshes[1].mesh.vertices.size(), 3u * 49);
  // meshes[1] is the pane mesh of the first cockpit loaded: 3 × 49 vertices on that cockpit's
  // model.
  EXPECT_EQ(models.meshes[1].model, set->cockpits.at("cockpit").model);

  // With nothing installed, the shared cockpit is tried once and every cockpit keeps its shell.
  ModelFolder empty;
  RecordingModels none;
  log.clear();
  const CockpitModelSource bare{empty.path(), none, [&](std::string_view l) { log.emplace_back(l); }, {}};
  auto shells = hud_setup_cockpit(set_meshes(), flat, &bare);
  ASSERT_TRUE(shells.has_value());
  for (const auto& [name, layout] : shells->cockpits) {
    EXPECT_FALSE(layout.has_model) << name;
    EXPECT_TRUE(layout.shell.has_value()) << name;
  }
  EXPECT_EQ(log.size(), 3u);  // cockpit once; heavy, then cockpit again for it
  // A cockpit without a model uploads nothing.
  EXPECT_TRUE(none.calls.empty());
}

TEST(CockpitSetModels, PackInstrumentsReplaceTheDefinitionsAndPanesFollowThem) {
  ModelFolder folder;
  folder.write("cockpit.hvpack", write_ship_pack(cockpit_pack(kInstruments)));
  RecordingModels models;
  RecordingMeshes flat;
  const CockpitModelSource source{folder.path(), models, [](std::string_view) {}, {}};
  auto set = hud_setup_cockpit(set_meshes(), flat, &source);
  ASSERT_TRUE(set.has_value());
  const CockpitLayout& cockpit = set->cockpits.at("cockpit");
  // The pack's dial radius of 0.05 replaces the definition's 0.04. The speed pane's centre then
  // sits within the 0.011 lift of the pack's speed dial at (-0.2, -0.3).
  EXPECT_TRUE(cockpit.instruments_from_model);
  EXPECT_FLOAT_EQ(cockpit.instruments.dial_radius, 0.05f);
  const ModelPrimitive& panes = models.meshes.at(1).mesh;
  EXPECT_EQ(models.meshes.at(1).kind, kInstrumentGlassKind | kRoundPaneKind);
  EXPECT_NEAR(panes.vertices[0].position[0], -0.2f, 0.011f);
  EXPECT_NEAR(panes.vertices[0].position[1], -0.3f, 0.011f);
}

TEST(CockpitSetModels, CanopiesLoadByTheirMeshesModelAndLogWhatTheyLack) {
  ModelFolder folder;
  folder.write("bubble.hvpack", write_ship_pack(cockpit_pack(std::nullopt)));
  RecordingModels models;
  RecordingMeshes flat;
  std::vector<std::string> log;
  const CockpitModelSource source{folder.path(), models, [&](std::string_view l) { log.emplace_back(l); },
                                  {"bubble", "frame_only", "gone"}};
  folder.write("cockpit.glb", glb_bytes());
  auto set = hud_setup_cockpit(set_meshes(), flat, &source);
  ASSERT_TRUE(set.has_value());
  ASSERT_EQ(set->canopies.size(), 1u);
  // Canopies load after the cockpits, so the last recorded call is the canopy pack. Its model id
  // is the last one handed out.
  EXPECT_EQ(models.calls.at(models.calls.size() - 1), "pack");
  EXPECT_EQ(set->canopies.at("bubble"), models.next - 1);
  const std::vector<std::string> expected = {
      "canopy `frame_only`: the mesh file names no model; drawing none",
      "canopy `gone`: no mesh of that name in data/meshes; drawing none"};
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), expected);

  // A canopy pack that does not read is logged with its path and left out.
  folder.write("bubble.hvpack", std::vector<std::byte>(16, std::byte{1}));
  log.clear();
  auto broken = hud_setup_cockpit(set_meshes(), flat, &source);
  ASSERT_TRUE(broken.has_value());
  EXPECT_TRUE(broken->canopies.empty());
  const std::string head = "canopy `bubble` model " + (folder.path() / "bubble.hvpack").string() + ": ship pack: ";
  ASSERT_FALSE(log.empty());
  // The broken canopy's line comes before the two lines logged for frame_only and gone.
  EXPECT_EQ(log[log.size() - 3].substr(0, head.size()), head);
  EXPECT_TRUE(log[log.size() - 3].ends_with("; drawing none"));
}

}  // namespace
}  // namespace hud_cockpit_model_test
}  // namespace hv::client

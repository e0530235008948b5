// The cockpits as the game ships them: the set builds from the data folder, every ship finds its
// cockpit, the fighter's cockpit and canopy models load, and every instrument sits where the pilot
// can see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/cockpit_model.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_client/tests/hud/recording_models.hpp"

namespace hv::client {
namespace hud_shipped_cockpits_test {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(HV_SOURCE_DIR) / "data";

struct CountingMeshes final : FlatMeshList {
  std::uint64_t appended = 0;
  std::uint64_t append(std::span<const FlatVertex>) override { return appended++; }
  void replace(std::uint64_t, std::span<const FlatVertex>) override {}
  void set_draw_first(std::uint64_t) override {}
};

MeshCatalog shipped_meshes() {
  auto meshes = load_mesh_folder(kData, std::nullopt);
  EXPECT_TRUE(meshes) << meshes.error();
  return meshes ? std::move(*meshes) : MeshCatalog{};
}

sim::ShipDefTable shipped_ships() {
  auto catalog = sim::load_catalog(kData, std::nullopt);
  EXPECT_TRUE(catalog) << catalog.error();
  if (!catalog) return {};
  auto tables = sim::world_from_catalog(*catalog);
  EXPECT_TRUE(tables) << tables.error();
  return tables ? std::move(tables->ships) : sim::ShipDefTable{};
}

TEST(ShippedData, CockpitSetBuildsAndEveryShipFindsItsCockpit) {
  CountingMeshes list;
  const auto set = hud_setup_cockpit(shipped_meshes(), list);
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_EQ(list.appended, 2 * set->cockpits.size() + kHudMeshNames.size());
  EXPECT_GE(set->cockpits.size(), 2u);

  std::size_t named = 0;
  for (const auto& [id, ship] : shipped_ships()) {
    SCOPED_TRACE(id);
    // A ship that names none flies the default cockpit; a named one must be in the set itself,
    // not reached through the fallback.
    const std::string name = ship.cockpit.value_or(std::string(kDefaultCockpit));
    named += ship.cockpit ? 1 : 0;
    ASSERT_TRUE(set->cockpits.contains(name));
    EXPECT_EQ(&cockpit_by_name(*set, name), &set->cockpits.at(name));
  }
  EXPECT_GE(named, 1u) << "some ship flies a cockpit of its own";
}

// The fighter flies a cockpit model and a canopy: the cockpit pack loads as the set loads it, with
// its own instruments, its glass and both moving parts the HUD then leaves to it, and the canopy's
// pack reads. Every pack at the top of data/models is a model some mesh definition names.
TEST(ShippedData, CockpitAndCanopyPacksLoadAsTheSetLoadsThem) {
  const MeshCatalog meshes = shipped_meshes();
  const sim::ShipDefTable ships = shipped_ships();
  ASSERT_TRUE(ships.contains("fighter"));
  const sim::ShipDef& fighter = ships.at("fighter");
  const auto cockpit = meshes.find(fighter.cockpit.value_or(std::string(kDefaultCockpit)));
  ASSERT_NE(cockpit, meshes.end());
  ASSERT_TRUE(cockpit->second.model.has_value());

  test::RecordingModels models;
  std::vector<std::string> log;
  const CockpitModelSource source{kData / "models", models, [&](std::string_view l) { log.emplace_back(l); }, {}};
  const auto model = load_cockpit_model(source, *cockpit->second.model, cockpit->second.moving_parts);
  ASSERT_TRUE(model.has_value());
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_TRUE(model->instruments.has_value());
  std::vector<std::string> parts;
  for (const CockpitPart& p : model->parts) parts.push_back(p.name);
  EXPECT_EQ(parts, (std::vector<std::string>{"throttle", "stick"}));
  ASSERT_EQ(models.meshes.size(), 1u);
  const auto& dome = models.meshes[0].mesh.vertices;
  EXPECT_TRUE(std::ranges::any_of(dome, [](const PbrVertex& v) { return v.tangent[3] > 1.0f; })) << "no glass";

  ASSERT_TRUE(fighter.canopy.has_value());
  const auto canopy = meshes.find(*fighter.canopy);
  ASSERT_NE(canopy, meshes.end());
  ASSERT_TRUE(canopy->second.model.has_value());
  const auto canopy_pack = read_ship_pack_file(kData / "models" / (*canopy->second.model + ".hvpack"));
  EXPECT_TRUE(canopy_pack.has_value()) << canopy_pack.error();

  std::set<std::string> named;
  for (const auto& [name, def] : meshes) {
    if (def.model) named.insert(*def.model);
  }
  for (const fs::directory_entry& e : fs::directory_iterator(kData / "models")) {
    if (e.path().extension() == ".hvpack") {
      EXPECT_TRUE(named.contains(e.path().stem().string())) << e.path();
    }
  }
}

Vec3f on_panel(const std::optional<PanelMatrix>& plane, const Vec3f& p) {
  if (!plane) return p;
  const PanelMatrix& m = *plane;
  Vec3f out{};
  for (std::size_t i = 0; i < 3; ++i) out[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
  return out;
}

struct Anchor {
  std::string what;
  Vec3f at;
};

// Every point the HUD draws an instrument at: the dials, the scope, the lever and the lamps, both
// ends of each bar and the target's pips and chips (in their panel planes), and the corners of the
// box the HUD keeps clear.
std::vector<Anchor> anchors_of(const CockpitInstruments& in) {
  std::vector<Anchor> out{{"speed dial", in.speed_dial},       {"throttle dial", in.throttle_dial},
                          {"scope", in.scope_centre},          {"throttle lever", in.throttle_lever},
                          {"weapon lamp", in.weapon_lamp},     {"score lamps", in.score_lamps}};
  const auto plane_of = [&](const std::string& bar) -> std::optional<PanelMatrix> {
    if (const auto it = in.bar_planes.find(bar); it != in.bar_planes.end()) return it->second;
    return in.bars_plane;
  };
  const std::pair<std::string, std::optional<XzPair>> bars[] = {
      {"shield", in.shield}, {"hull", in.hull},   {"guns", in.guns},    {"boost", in.boost},
      {"energy", in.energy}, {"power", in.power}, {"target", in.target}};
  for (const auto& [bar, at] : bars) {
    if (!at) continue;
    const auto length = in.bar_lengths.find(bar);
    const float l = length != in.bar_lengths.end() ? length->second : in.bar_length;
    out.push_back({bar + " start", on_panel(plane_of(bar), {(*at)[0], in.track_y, (*at)[1]})});
    out.push_back({bar + " end", on_panel(plane_of(bar), {(*at)[0] + l, in.track_y, (*at)[1]})});
  }
  for (const auto& [what, at] : {std::pair{"target pips", in.target_pips}, std::pair{"target chips", in.target_chips}}) {
    if (at) out.push_back({what, on_panel(plane_of("target"), {(*at)[0], in.track_y, (*at)[1]})});
  }
  if (in.hud_clear) {
    for (int k = 0; k < 8; ++k) {
      const HudClearBox& b = *in.hud_clear;
      out.push_back({"hud clear corner " + std::to_string(k),
                     {(k & 1) ? b.max[0] : b.min[0], (k & 2) ? b.max[1] : b.min[1], (k & 4) ? b.max[2] : b.min[2]}});
    }
  }
  return out;
}

TEST(ShippedData, CockpitAnchorsLieInTheForwardView) {
  // The cockpit camera's 80 degree view on a 16:9 screen, beyond its 5 cm near plane.
  const double tan_half = std::tan(40.0 * std::acos(-1.0) / 180.0);
  const double aspect = 16.0 / 9.0;
  std::size_t cockpits = 0;
  for (const auto& [name, def] : shipped_meshes()) {
    if (!def.instruments) continue;
    ++cockpits;
    for (const Anchor& a : anchors_of(*def.instruments)) {
      SCOPED_TRACE(name + ": " + a.what);
      const double depth = -static_cast<double>(a.at[2]);
      EXPECT_GT(depth, 0.05);
      EXPECT_LE(std::fabs(a.at[0]), tan_half * aspect * depth);
      EXPECT_LE(std::fabs(a.at[1]), tan_half * depth);
    }
  }
  EXPECT_GE(cockpits, 2u);
}

// Between them the shipped cockpits give the HUD every instrument and every form of it to draw.
TEST(ShippedData, CockpitsUseEveryInstrument) {
  bool scope_frame = false, dials_normal = false, hud_clear = false, bar_plane = false, bar_length = false;
  bool guns = false, energy = false, power = false, chips = false, four_rows = false, pips = false;
  bool narrow_well = false, wide_well = false;
  for (const auto& [name, def] : shipped_meshes()) {
    if (!def.instruments) continue;
    const CockpitInstruments& in = *def.instruments;
    scope_frame |= in.scope_frame.has_value();
    dials_normal |= in.dials_normal.has_value();
    hud_clear |= in.hud_clear.has_value();
    bar_plane |= !in.bar_planes.empty();
    bar_length |= !in.bar_lengths.empty();
    guns |= in.guns.has_value();
    energy |= in.energy.has_value();
    power |= in.power.has_value();
    chips |= in.target && in.target_chips;
    four_rows |= in.target && !in.target_chips && in.target_rows == 4;
    pips |= in.target_pips.has_value();
    narrow_well |= in.shield_well < 0.028f;
    wide_well |= in.shield_well >= 0.028f;
  }
  EXPECT_TRUE(scope_frame && dials_normal && hud_clear && bar_plane && bar_length);
  EXPECT_TRUE(guns && energy && power && chips && four_rows && pips);
  EXPECT_TRUE(narrow_well && wide_well);
}

// ---- what each instrument covers, as the pilot's eye sees it ----

// The space one instrument takes: points in cockpit space whose outline, seen from the eye, holds
// everything the HUD draws of it (captions and housings included).
struct Footprint {
  std::string what;
  std::vector<Vec3f> points;
  // Lettering: the instrument it captions or names (pieces of one instrument may lie on each other,
  // but never two pieces of lettering), and its letters' top and bottom, to judge their height.
  std::string owner;
  std::optional<std::array<Vec3f, 2>> letters;
};

using Point2 = std::array<double, 2>;

// The rectangle [x0, x1] x [z0, z1] of a bar plane, at depths y0 and y1 above it.
void plane_box(Footprint& f, const std::optional<PanelMatrix>& plane, float x0, float x1, float z0, float z1,
               float y0, float y1) {
  for (const float x : {x0, x1}) {
    for (const float y : {y0, y1}) {
      for (const float z : {z0, z1}) f.points.push_back(on_panel(plane, {x, y, z}));
    }
  }
}

// A disc of radius r about `centre` facing `normal`, as 24 points on its rim.
void disc(Footprint& f, const Vec3f& centre, const Vec3f& normal, float r) {
  const auto cross = [](const Vec3f& a, const Vec3f& b) {
    return Vec3f{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  const auto unit = [](Vec3f v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return Vec3f{v[0] / l, v[1] / l, v[2] / l};
  };
  const Vec3f n = unit(normal);
  const Vec3f h = std::fabs(n[1]) > 0.9f ? Vec3f{0.0f, 0.0f, -1.0f} : Vec3f{0.0f, 1.0f, 0.0f};
  const Vec3f u = unit(cross(h, n));
  const Vec3f w = unit(cross(n, u));
  for (int k = 0; k < 24; ++k) {
    const float a = static_cast<float>(k) * 2.0f * std::numbers::pi_v<float> / 24.0f;
    const float c = r * std::cos(a);
    const float s = r * std::sin(a);
    f.points.push_back({centre[0] + c * u[0] + s * w[0], centre[1] + c * u[1] + s * w[1], centre[2] + c * u[2] + s * w[2]});
  }
}

// A caption decal's letters ("SHD", at `size` from x as the HUD's label decal draws them): the
// cockpit screen's 256 x 64 cell spread over 6.4 x 1.6 sizes, the text 40 pixels to the em on a
// baseline 46 pixels down, 8 pixels in (where x falls). The letters are capitals: their height is
// the cap height of "H".
Footprint caption_footprint(const std::string& owner, const std::optional<PanelMatrix>& plane, const CockpitInstruments& in,
                            std::string_view code, float x, float z, float size) {
  const ui::FontAtlas& font = ui::shared_font_atlas();
  const float metre = 6.4f * size / 256.0f;
  const float em = 40.0f;
  const ui::Glyph h = ui::font_glyph(font, 'H');
  const float top_px = 46.0f + em * (h.top + font.spread);
  const float bottom_px = 46.0f;
  const float cell_top = z - 0.8f * size;
  const float x1 = x + ui::measure_text_width(font, code, em) * metre;
  Footprint f{owner + " caption " + std::string(code), {}, owner, std::nullopt};
  plane_box(f, plane, x, x1, cell_top + top_px * metre, cell_top + bottom_px * metre, in.fill_y, in.fill_y);
  const float mid = (x + x1) / 2.0f;
  f.letters = {on_panel(plane, {mid, in.fill_y, cell_top + top_px * metre}),
               on_panel(plane, {mid, in.fill_y, cell_top + bottom_px * metre})};
  return f;
}

// A line of the target panel's dot lettering: its plate, and letters 7 pitches tall.
Footprint dot_text_footprint(const std::optional<PanelMatrix>& plane, const CockpitInstruments& in,
                             const TargetPanelText& t) {
  std::size_t cells = 0;
  for (std::size_t i = 0; i < t.text.size(); ++i) cells += (static_cast<unsigned char>(t.text[i]) & 0xC0) != 0x80;
  const float d = t.pitch;
  const float x1 = t.x - 0.5f * d + 6.0f * d * static_cast<float>(cells);
  Footprint f{"target panel text '" + t.text + "'", {}, "target panel", std::nullopt};
  plane_box(f, plane, t.x - 1.5f * d, x1, t.z - 1.25f * d, t.z + 7.25f * d, in.fill_y, in.fill_y);
  f.letters = {on_panel(plane, {t.x, in.fill_y, t.z}), on_panel(plane, {t.x, in.fill_y, t.z + 7.0f * d})};
  return f;
}

// The power strip's panel and, as pieces of their own, its captions at (x, z) of `plane`, sized as
// the HUD sizes it: a fixed size on a cockpit model, else by `scale`.
std::vector<Footprint> power_strip_footprints(std::string what, const std::optional<PanelMatrix>& plane,
                                              const CockpitInstruments& in, XzPair at, float scale, bool has_model) {
  const auto [x, z] = at;
  float o, t, g, h3, h, xc;
  if (has_model) {
    o = x + 0.0066f, t = z - 0.0195f, g = 0.1412f, h3 = 0.0675f, h = 0.0195f, xc = x - 0.056f;
  } else {
    h = 0.04f * scale;
    o = x + 0.045f * scale / 0.45f - 0.015f, t = z - h, g = 0.135f * scale / 0.45f, h3 = 3.0f * h + 0.012f;
    xc = x - 0.037f * scale / 0.45f;
  }
  Footprint f{what, {}, what, std::nullopt};
  const float y0 = in.fill_y;
  const float y1 = in.fill_y;
  plane_box(f, plane, o - g / 2.0f - 0.004f, o + g / 2.0f + 0.004f, t - h3 / 2.0f - 0.004f, t + h3 / 2.0f + 0.004f, y0, y1);
  std::vector<Footprint> out{std::move(f)};
  // The three captions, bottom row first, at their 0.015 size.
  const std::string_view codes[] = {"ENG", "SHD", "WPN"};
  for (int r = 0; r < 3; ++r) {
    out.push_back(caption_footprint(what, plane, in, codes[r], xc, z - static_cast<float>(r) * h, 0.015f));
  }
  return out;
}

std::vector<Footprint> footprints_of(const CockpitInstruments& in, bool has_model,
                                     std::span<const MovingPart> parts) {
  const auto plane_of = [&](std::string_view bar) -> std::optional<PanelMatrix> {
    if (const auto it = in.bar_planes.find(bar); it != in.bar_planes.end()) return it->second;
    return in.bars_plane;
  };
  const auto length_of = [&](std::string_view bar) {
    const auto it = in.bar_lengths.find(bar);
    return it != in.bar_lengths.end() ? it->second : in.bar_length;
  };
  // Bars lie flat on their plane: their outline at the fill's depth.
  const float y0 = in.fill_y;
  const float y1 = in.fill_y;
  std::vector<Footprint> out;
  const auto append = [&](std::vector<Footprint> more) {
    for (Footprint& f : more) out.push_back(std::move(f));
  };
  // A named bar: its caption's letters from a + 0.045, its gauge from a + 0.091 to the bar's end,
  // the track 5 mm longer each way.
  const std::pair<std::string, std::optional<XzPair>> bars[] = {
      {"shield", in.shield}, {"hull", in.hull}, {"guns", in.guns}, {"boost", in.boost}, {"energy", in.energy}};
  const std::string_view codes[] = {"SHD", "HUL", "GUN", "BST", "NRG"};
  for (std::size_t i = 0; i < std::size(bars); ++i) {
    const auto& [bar, at] = bars[i];
    if (!at) continue;
    const auto [a, b] = *at;
    float half = in.thickness / 2.0f;
    if (bar == "shield" && in.shield_well >= 0.028f) {
      const float k = std::clamp(in.shield_well / 0.028f, 1.0f, 2.0f);
      half = std::max(half, 0.0115f * k);
    }
    Footprint f{bar, {}, bar, std::nullopt};
    plane_box(f, plane_of(bar), a + 0.091f - 0.005f, a + length_of(bar) + 0.005f, b - half, b + half, y0, y1);
    out.push_back(std::move(f));
    out.push_back(caption_footprint(bar, plane_of(bar), in, codes[i], a + 0.045f, b, 0.019f));
  }
  if (in.power) {
    append(power_strip_footprints("power strip", plane_of("power"), in, *in.power, in.power_scale, has_model));
  }
  if (in.target) {
    const auto [a, b] = *in.target;
    const float ts = in.target_scale;
    if (in.target_chips) {
      const float w = 0.1f * ts;
      const float h = w * 165.0f / 210.0f;
      Footprint screen{"target screen", {}, "target screen", std::nullopt};
      plane_box(screen, plane_of("target"), a - 0.015f, a + w + 0.015f, b - h / 2.0f - 0.015f, b + h / 2.0f + 0.015f, y0,
                y1);
      out.push_back(std::move(screen));
      const auto [cx, cz] = *in.target_chips;
      Footprint chips{"target chips", {}, "target chips", std::nullopt};
      plane_box(chips, plane_of("target"), cx - 0.012f * ts, cx + 0.112f + 0.012f * ts, cz - 0.004f * ts,
                cz + 0.004f * ts, y0, y1);
      out.push_back(std::move(chips));
    } else {
      // The rows run up the panel from b, each its own piece; their captions, and a target's name
      // as long as the panel lets a name be, are lettering of the panel.
      const float s = 0.055f * ts;
      const float half = in.thickness * ts / 2.0f;
      const int rows = in.target_rows == 4 ? 4 : 2;
      for (int i = 0; i < rows; ++i) {
        const float z = b - static_cast<float>(i) * s;
        Footprint f{"target row " + std::to_string(i), {}, "target panel", std::nullopt};
        plane_box(f, plane_of("target"), a - 0.005f, a + length_of("target") + 0.005f, z - half, z + half, y0, y1);
        out.push_back(std::move(f));
      }
      for (const TargetPanelText& t : target_panel_texts(in, std::string(60, 'W'))) {
        out.push_back(dot_text_footprint(plane_of("target"), in, t));
      }
    }
    const std::optional<XzPair> pips =
        in.target_pips ? in.target_pips
                       : (in.target_rows == 4 && !in.target_chips ? std::optional<XzPair>(XzPair{a, b - 0.23f})
                                                                  : std::nullopt);
    if (pips) append(power_strip_footprints("target pips", plane_of("target"), in, *pips, ts, has_model));
  }
  // The dials and the scope face the way the HUD turns them; the scope's face is 1.1 of its radius.
  for (const auto& [what, centre] : {std::pair{"speed dial", in.speed_dial}, std::pair{"throttle dial", in.throttle_dial}}) {
    Footprint f{what, {}, what, std::nullopt};
    disc(f, centre, in.dials_normal.value_or(Vec3f{-centre[0], -centre[1], -centre[2]}), in.dial_radius);
    out.push_back(std::move(f));
  }
  Footprint scope{"scope", {}, "scope", std::nullopt};
  disc(scope, in.scope_centre,
       in.scope_frame ? Vec3f{(*in.scope_frame)[4], (*in.scope_frame)[5], (*in.scope_frame)[6]} : Vec3f{0.0f, 1.0f, 0.0f},
       1.1f * in.scope_radius);
  out.push_back(std::move(scope));
  Footprint lamp{"weapon lamp", {}, "weapon lamp", std::nullopt};
  for (int axis = 0; axis < 3; ++axis) {
    for (const float side : {-0.0095f, 0.0095f}) {
      Vec3f p = in.weapon_lamp;
      p[static_cast<std::size_t>(axis)] += side;
      lamp.points.push_back(p);
    }
  }
  out.push_back(std::move(lamp));
  // The throttle lever swung through its travel about the x axis: the model's own lever where it
  // has one (a column 0.92 of its part box's height above the pivot, as the pack builds it), else
  // the built-in one, 0.18 m tall and turned by (throttle - 0.5) rad.
  const auto own_lever = std::ranges::find(parts, std::string("throttle"), &MovingPart::name);
  const Vec3f& pivot = own_lever != parts.end() ? own_lever->pivot : in.throttle_lever;
  float height = 0.18f;
  float travel = 0.5f;
  if (own_lever != parts.end()) {
    height = 0.92f * (own_lever->box_max[1] - pivot[1]);
    travel = 0.0f;
    for (const MovingPartMotion& m : own_lever->motions) travel += std::fabs(m.angle);
  }
  Footprint lever{"throttle lever", {}, "throttle lever", std::nullopt};
  for (const float turn : {-travel, -travel / 2.0f, 0.0f, travel / 2.0f, travel}) {
    for (const float up : {-0.007f, height}) {
      for (const float dx : {-0.016f, 0.016f}) {
        for (const float dz : {-0.016f, 0.016f}) {
          lever.points.push_back({pivot[0] + dx, pivot[1] + up * std::cos(turn) - dz * std::sin(turn),
                                  pivot[2] + up * std::sin(turn) + dz * std::cos(turn)});
        }
      }
    }
  }
  out.push_back(std::move(lever));
  return out;
}

// The outline of points seen from the eye (each point divided by its distance ahead), convex,
// counter-clockwise.
std::vector<Point2> seen_outline(const std::vector<Vec3f>& points) {
  std::vector<Point2> p;
  for (const Vec3f& v : points) p.push_back({v[0] / -v[2], v[1] / -v[2]});
  std::ranges::sort(p);
  const auto turn = [](const Point2& o, const Point2& a, const Point2& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  };
  std::vector<Point2> hull(2 * p.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && turn(hull[k - 2], hull[k - 1], p[i]) <= 0.0) --k;
    hull[k++] = p[i];
  }
  for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && turn(hull[k - 2], hull[k - 1], p[i - 1]) <= 0.0) --k;
    hull[k++] = p[i - 1];
  }
  hull.resize(k - 1);
  return hull;
}

// Whether two convex outlines share area: no edge of either separates them.
bool outlines_overlap(const std::vector<Point2>& a, const std::vector<Point2>& b) {
  for (const auto* poly : {&a, &b}) {
    for (std::size_t i = 0; i < poly->size(); ++i) {
      const Point2& p = (*poly)[i];
      const Point2& q = (*poly)[(i + 1) % poly->size()];
      const Point2 n{q[1] - p[1], p[0] - q[0]};
      const auto extent = [&](const std::vector<Point2>& s) {
        double lo = 1e30, hi = -1e30;
        for (const Point2& v : s) {
          const double d = n[0] * v[0] + n[1] * v[1];
          lo = std::min(lo, d), hi = std::max(hi, d);
        }
        return std::pair{lo, hi};
      };
      const auto [alo, ahi] = extent(a);
      const auto [blo, bhi] = extent(b);
      // Outlines that only touch (neighbouring bars share an edge) do not overlap.
      const double slack = 1e-4 * std::hypot(n[0], n[1]);
      if (ahi <= blo + slack || bhi <= alo + slack) return false;
    }
  }
  return true;
}

// The height on a 1280 x 720 screen, in pixels, of what runs from `top` to `bottom` in the
// cockpit view (the eye at the origin looking down -z, the default 80 degrees top to bottom).
double seen_height_px(const std::array<Vec3f, 2>& letters) {
  const double tan_half = std::tan(static_cast<double>(CameraRig{}.fov_deg[1]) * std::acos(-1.0) / 360.0);
  const auto y = [&](const Vec3f& p) { return static_cast<double>(p[1]) / -static_cast<double>(p[2]) / tan_half * 360.0; };
  return std::fabs(y(letters[0]) - y(letters[1]));
}

// Lettering a pilot reads at a glance at 1280 x 720: about 7 pixels tall. Measured on the ink of a
// capital (a caption's line, and a dot plate, are taller), which the power strips' fixed-size
// captions meet with 6.6 pixels at their farthest.
constexpr double kReadablePx = 6.5;

// Every instrument of every shipped cockpit has the panel to itself as the pilot sees it: no bar,
// strip, target row, pip panel, dial, scope, lamp or lever lies over or behind another, and no
// caption or name (nor the plate it sits on) lies over another's, or over another instrument. Every
// such lettering is readable.
TEST(ShippedData, NoCockpitInstrumentCoversAnother) {
  std::size_t cockpits = 0;
  std::size_t lettering = 0;
  for (const auto& [name, def] : shipped_meshes()) {
    if (!def.instruments) continue;
    ++cockpits;
    // The HUD sizes the power strips to the cockpit model when the cockpit has one.
    const bool has_model = def.model && fs::exists(kData / "models" / (*def.model + ".hvpack"));
    const std::vector<Footprint> all = footprints_of(*def.instruments, has_model, def.moving_parts);
    std::vector<std::vector<Point2>> outlines;
    for (const Footprint& f : all) outlines.push_back(seen_outline(f.points));
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].letters) {
        ++lettering;
        EXPECT_GE(seen_height_px(*all[i].letters), kReadablePx) << name << ": " << all[i].what;
      }
      for (std::size_t j = i + 1; j < all.size(); ++j) {
        // A caption lies on its own instrument's panel; two pieces of lettering never share room.
        const bool text_on_own = all[i].owner == all[j].owner && !(all[i].letters && all[j].letters);
        if (text_on_own && (all[i].letters || all[j].letters)) continue;
        EXPECT_FALSE(outlines_overlap(outlines[i], outlines[j])) << name << ": " << all[i].what << " and " << all[j].what;
      }
    }
  }
  EXPECT_GE(cockpits, 2u);
  EXPECT_GE(lettering, 20u);
}

// Each row of the bomber's target panel has its caption; its lettering is in capitals and left of the
// rows, the name on a line of its own above them.
TEST(ShippedData, TheBombersTargetPanelCaptionsEveryRow) {
  const MeshCatalog meshes = shipped_meshes();
  const sim::ShipDefTable ships = shipped_ships();
  ASSERT_TRUE(ships.contains("bomber"));
  const auto cockpit = meshes.find(ships.at("bomber").cockpit.value_or(std::string(kDefaultCockpit)));
  ASSERT_NE(cockpit, meshes.end());
  ASSERT_TRUE(cockpit->second.instruments);
  const CockpitInstruments& in = *cockpit->second.instruments;
  ASSERT_TRUE(in.target && !in.target_chips && in.target_rows == 4);
  const std::vector<TargetPanelText> texts = target_panel_texts(in, "Interceptor");
  std::vector<std::string> words;
  for (const TargetPanelText& t : texts) words.push_back(t.text);
  EXPECT_EQ(words, (std::vector<std::string>{"SHD", "HUL", "RNG", "CLS", "INTERCEPTOR"}));
  const float top_row = (*in.target)[1] - 3.0f * 0.055f * in.target_scale;
  for (const TargetPanelText& t : texts) EXPECT_LT(t.x, (*in.target)[0]) << t.text;
  EXPECT_LT(texts.back().z, top_row);
}

}  // namespace
}  // namespace hud_shipped_cockpits_test
}  // namespace hv::client

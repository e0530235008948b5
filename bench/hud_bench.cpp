// The HUD's per-frame geometry costs. The cockpit's instruments: two dials with red zone, marker
// and bright band, five named bars, the power strip and a twelve-letter name in fine dots, into one
// list reused frame after frame (the frame builder's way), so after the first frame it no longer
// grows and nothing is allocated. The overlay: 200 outlined strokes into a reserved list, and the
// label placement search against two obstacles. The match overlays: the scoreboard of a full
// server, the call-out cards and the instructor panel. The cockpit screen: the jammed scope page and
// a capital readout of ten parts, each with its bar labels, weapons strip and glass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/bar_gauge.hpp"
#include "hv_client/hud/callout_overlay.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/dial.hpp"
#include "hv_client/hud/dot_text.hpp"
#include "hv_client/hud/hud_meshes.hpp"
#include "hv_client/hud/instructor_panel.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_client/hud/power_strip.hpp"
#include "hv_client/hud/scope_screen.hpp"
#include "hv_client/hud/spawn_card.hpp"
#include "hv_client/hud/strokes.hpp"
#include "hv_client/hud/world_labels.hpp"
#include "hv_client/input/profile.hpp"
#include "hv_client/mesh/instruments.hpp"
#include "hv_client/scoreboard/scoreboard.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/tests/hud/overlay_scene.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_net/client_messages.hpp"
#include "hv_sim/world/capital_state.hpp"
#include "hv_sim/world/world.hpp"

namespace {

using namespace hv::client;
namespace sim = hv::sim;

HudMeshes bench_meshes() {
  HudMeshes m;
  m.cube = 1;
  m.hud_ring = 5;
  m.hud_plate = 6;
  m.decal_quad = 17;
  return m;
}

CockpitInstruments bench_layout() {
  CockpitInstruments ins;
  ins.dial_radius = 0.055f;
  ins.speed_dial = {-0.16f, -0.24f, -0.5f};
  ins.throttle_dial = {0.16f, -0.24f, -0.5f};
  ins.bar_length = 0.42f;
  ins.track_y = 0.012f;
  ins.fill_y = 0.008f;
  ins.thickness = 0.03f;
  // One bar on a plane of its own, one with a length of its own, as the shipped cockpits have.
  ins.bar_planes["guns"] = {1, 0, 0, 0, 0, 0.866f, 0.5f, 0, 0, -0.5f, 0.866f, 0, 0.2f, -0.3f, -0.45f, 1};
  ins.bar_lengths["boost"] = 0.3f;
  return ins;
}

void BM_CockpitInstruments(benchmark::State& state) {
  const HudMeshes meshes = bench_meshes();
  const CockpitInstruments ins = bench_layout();
  const float c = std::cos(0.4f);
  const float s = std::sin(0.4f);
  const Mat4f bars{{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, -0.3f, -0.45f, 1}}};
  DialParams speed;
  speed.redline = 0.8;
  speed.marker = 0.55;
  speed.band = kDialBandBright;
  speed.band_lo = 0.3;
  speed.band_hi = 0.45;
  speed.value = 0.62;
  speed.centre = ins.speed_dial;
  speed.radius = ins.dial_radius;
  speed.needle_colour = {1.0f, 0.55f, 0.1f, 1.0f};
  DialParams throttle = speed;
  throttle.centre = ins.throttle_dial;
  throttle.value = 0.9;
  const NamedBarContext bar_ctx{kHudIdentity, bars, meshes, ins, meshes.cube};
  const DotTextContext name_ctx{0.0025f, meshes.cube, bars, ins, true};
  const char* const names[] = {"shield", "hull", "guns", "boost", "energy"};
  const char* const codes[] = {"SHD", "HUL", "GUN", "BST", "NRG"};
  std::vector<MeshInstance> out;
  auto frame = [&](double t) {
    out.clear();
    hud_dial(out, meshes, kHudIdentity, speed);
    hud_dial(out, meshes, kHudIdentity, throttle);
    for (int i = 0; i < 5; ++i) {
      hud_named_bar(bar_ctx, out, names[i], {-0.2f, 0.05f * static_cast<float>(i)}, t, {0.3f, 0.75f, 1.0f, 1.0f},
                    codes[i]);
    }
    hud_power_strip(out, meshes.cube, meshes.decal_quad, bars, ins.track_y, ins.fill_y, {0.15f, 0.1f}, {4, 2, 2},
                    ins.power_scale, false);
    hud_dot_text(name_ctx, out, "WARDENSHRIKE", 0.1f, 0.2f);
  };
  frame(0.5);
  const uint64_t before = hv::bench::allocation_count();
  double t = 0.0;
  for (auto _ : state) {
    t = t < 1.0 ? t + 0.01 : 0.0;
    speed.value = t;
    frame(t);
    benchmark::DoNotOptimize(out.data());
  }
  const uint64_t allocations = hv::bench::allocation_count() - before;
  state.counters["instances"] = static_cast<double>(out.size());
  state.counters["allocs_per_iter"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CockpitInstruments)->Unit(benchmark::kMicrosecond);

// The cockpit half of a frame's HUD build: shield in four rows, hull, guns, boost and energy
// bars, the power strip, the target panel with a twelve-letter name, both dials (red zone and
// landing band on the speed dial), lever, stick, lamp and the scope with 40 contacts.
void BM_CockpitHudBuild(benchmark::State& state) {
  CockpitSet set;
  set.cube = 1;
  set.hud_ring = 5;
  set.hud_plate = 6;
  set.decal_quad = 17;
  CockpitInstruments ins = bench_layout();
  ins.shield = {-0.5f, 0.0f};
  ins.hull = {-0.5f, 0.045f};
  ins.guns = XzPair{-0.5f, 0.09f};
  ins.boost = {0.3f, 0.0f};
  ins.energy = XzPair{0.3f, 0.045f};
  ins.power = XzPair{0.3f, 0.09f};
  ins.target = XzPair{0.3f, 0.14f};
  ins.scope_centre = {0.0f, -0.37f, -0.56f};
  ins.scope_radius = 0.075f;
  set.cockpits["cockpit"].instruments = ins;

  sim::SimWorld world;
  sim::ShipDef fighter;
  fighter.name = "Wardenshrike";
  fighter.max_speed = 80.0;
  fighter.boost_speed = 150.0;
  fighter.boost_duration_s = 5.0;
  fighter.max_shield = 100.0;
  fighter.max_hull = 200.0;
  fighter.hardpoints = {{"laser", {0.0, 0.0, 0.0}}};
  world.defs.ships["fighter"] = fighter;
  sim::WeaponDef laser;
  laser.id = "laser";
  laser.projectile_speed = 500.0;
  laser.lifetime_s = 2.0;
  laser.fire_interval_s = 0.2;
  world.defs.weapons["laser"] = laser;
  for (int i = 0; i <= 40; ++i) {
    sim::ShipState s;
    s.class_name = "fighter";
    s.alive = true;
    s.team = i == 0 || i % 3 == 0 ? 1 : 2;
    const double a = 0.157 * i;
    s.motion.position = i == 0 ? sim::Vec3{} : sim::Vec3{std::cos(a) * 40.0 * i, 10.0, std::sin(a) * 40.0 * i};
    s.motion.velocity = {0.0, 0.0, -60.0};
    s.gun_cooldowns_s = {0.05};
    s.capacitor = 40.0;
    s.shield = 70.0;
    s.shield_rear = 30.0;
    s.hull = 150.0;
    world.ships.push_back(s);
  }
  world.pilot_target = 2;
  CameraRig camera;
  camera.mode = CameraMode::Cockpit;
  CockpitHudOutput out;
  hud_build_cockpit(out, world, camera, set, {0.2f, -0.1f});
  const uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    world.time_s += 1.0 / 120.0;
    hud_build_cockpit(out, world, camera, set, {0.2f, -0.1f});
    benchmark::DoNotOptimize(out.cockpit.data());
  }
  const uint64_t allocations = hv::bench::allocation_count() - before;
  state.counters["instances"] = static_cast<double>(out.cockpit.size());
  state.counters["allocs_per_iter"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CockpitHudBuild)->Unit(benchmark::kMicrosecond);

// A whole frame's HUD build on the heaviest scene: the cockpit and the overlay, the lock, names,
// scope contacts, a full kill feed with a leaving entry, the subtitle, the spawn card and an
// off-screen missile. The label texts are the build's only allocations once warm.
void BM_WholeHudBuild(benchmark::State& state) {
  reset_spawn_card_tracker();
  hv::client::test::HeavyHudScene h = hv::client::test::heavy_hud_scene(hud_clock_s());
  CockpitHudOutput out;
  hud_build_cockpit(out, h.world, h.camera, h.set, {0.2f, -0.1f});
  const uint64_t before = hv::bench::allocation_count();
  uint64_t refill_allocations = 0;
  std::size_t labels = 0;
  std::vector<double> frames_us;
  frames_us.reserve(1 << 20);
  int64_t frame = 0;
  for (auto _ : state) {
    // The world clock holds still, so the card stays; the feed's leaving entry and the subtitle
    // age on the steady clock and are put back, outside the timing, before they would go.
    if (++frame % 256 == 0) {
      state.PauseTiming();
      const uint64_t a = hv::bench::allocation_count();
      h = hv::client::test::heavy_hud_scene(hud_clock_s());
      refill_allocations += hv::bench::allocation_count() - a;
      state.ResumeTiming();
    }
    const auto t0 = std::chrono::steady_clock::now();
    hud_build_cockpit(out, h.world, h.camera, h.set, {0.2f, -0.1f});
    const auto t1 = std::chrono::steady_clock::now();
    if (frames_us.size() < frames_us.capacity()) frames_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    labels = peek_hud_label_queue().size();
    benchmark::DoNotOptimize(out.overlay.data());
  }
  const uint64_t allocations = hv::bench::allocation_count() - before - refill_allocations;
  state.counters["cockpit"] = static_cast<double>(out.cockpit.size());
  state.counters["overlay"] = static_cast<double>(out.overlay.size());
  state.counters["labels"] = static_cast<double>(labels);
  // Each frame timed on its own: the median and the 99th percentile of the frames.
  if (!frames_us.empty()) {
    std::sort(frames_us.begin(), frames_us.end());
    state.counters["median_us"] = frames_us[frames_us.size() / 2];
    state.counters["p99_us"] = frames_us[std::min(frames_us.size() - 1, frames_us.size() * 99 / 100)];
  }
  state.counters["allocs_per_iter"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WholeHudBuild)->Unit(benchmark::kMicrosecond);

void BM_OutlinedStrokes(benchmark::State& state) {
  const HudMeshes meshes = bench_meshes();
  const sim::Quat q = sim::quat_from_axis_angle({1.0, 0.0, 0.0}, 0.3);
  const sim::Vec3 p{0.2, -0.1, -2.0};
  // Spokes of a ring in every direction, so each turn of the stroke quaternion is exercised.
  std::vector<std::array<HudPoint, 2>> spokes;
  for (int i = 0; i < 200; ++i) {
    const double a = 0.0314 * i;
    spokes.push_back({HudPoint{std::cos(a) * 0.1, std::sin(a) * 0.1}, HudPoint{std::cos(a) * 0.12, std::sin(a) * 0.12}});
  }
  std::vector<MeshInstance> out;
  out.reserve(400);
  const uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    out.clear();
    for (const auto& [a, b] : spokes) hud_stroke(out, meshes, q, p, a, b, 0.004, {0.3f, 1.0f, 0.5f, 1.0f}, true, 0.5f);
    benchmark::DoNotOptimize(out.data());
  }
  const uint64_t allocations = hv::bench::allocation_count() - before;
  state.counters["instances"] = static_cast<double>(out.size());
  state.counters["allocs_per_iter"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OutlinedStrokes)->Unit(benchmark::kMicrosecond);

void BM_PlaceLabelClear(benchmark::State& state) {
  const HudRect label{0.0, 0.0, 0.2, 0.05};
  const HudRect obstacles[] = {{-0.1, 0.02, 0.3, 0.1}, {0.15, -0.2, 0.4, 0.01}};
  const HudRect bounds{-1.6, -0.9, 1.6, 0.9};
  for (auto _ : state) {
    HudOffset d = place_label_clear(label, obstacles, bounds);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_PlaceLabelClear)->Unit(benchmark::kMicrosecond);

// The match overlays at 1920 x 1080 with the game's font. The scoreboard: 64 pilots in four teams,
// 20-character callsigns, with the banner between matches.
void BM_ScoreboardDraw(benchmark::State& state) {
  const hv::ui::FontAtlas& font = hv::ui::shared_font_atlas();
  ScoreboardData d;
  d.map_name = "the_seam_rift";
  d.team_count = 4;
  d.team_totals = {12, 30, 7, 30};
  d.next_match_s = 6.5;
  d.winning_team = 2;
  for (int i = 0; i < 64; ++i) {
    RosterRow r;
    r.callsign = "Wingmate_" + std::to_string(1000 + i) + "_Alpha";
    r.callsign.resize(20, 'x');
    r.ship = i % 3 == 0 ? "interceptor" : "heavy_bomber";
    r.kills = static_cast<uint32_t>((i * 7) % 13);
    r.deaths = static_cast<uint32_t>((i * 5) % 11);
    r.ping_ms = static_cast<uint16_t>(20 + i);
    r.alive = i % 5 != 0;
    r.own = i == 17;
    r.team = static_cast<uint8_t>(1 + i % 4);
    r.rank = static_cast<uint8_t>(i % 16);
    d.rows.push_back(r);
  }
  size_t quads = 0;
  for (auto _ : state) {
    auto out = scoreboard_draw(d, font, 1920.0f, 1080.0f);
    quads = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_ScoreboardDraw)->Unit(benchmark::kMicrosecond);

void BM_CalloutOverlay(benchmark::State& state) {
  const hv::ui::FontAtlas& font = hv::ui::shared_font_atlas();
  PupilCallouts callouts;
  callouts.push(static_cast<uint8_t>(hv::net::CallOutLine::TargetNearest));
  callouts.push(static_cast<uint8_t>(hv::net::CallOutLine::ChaffNow));
  callouts.age_by(3.4);
  const KeyBindings keys;
  const std::vector<ButtonBinding> pad = {{4, ButtonAction::chaff}, {11, ButtonAction::nearest_target}};
  for (auto _ : state) {
    auto out = draw_callout_overlay(callouts, font, 1920.0f, 1080.0f, keys, std::span<const ButtonBinding>(pad));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CalloutOverlay)->Unit(benchmark::kMicrosecond);

void BM_InstructorPanel(benchmark::State& state) {
  const hv::ui::FontAtlas& font = hv::ui::shared_font_atlas();
  const std::optional<CoachedPupil> pupil = CoachedPupil{"Wingmate_1017_Alpha", 3};
  const std::optional<PupilInputsSeen> inputs = PupilInputsSeen{true, 90, -40, 12};
  for (auto _ : state) {
    auto out = draw_instructor_panel(font, 1920.0f, 1080.0f, pupil, inputs, 0.2f, pupil_view_delay_s(0.08));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_InstructorPanel)->Unit(benchmark::kMicrosecond);

// The own ship with a missile rack and chaff, in cockpit view of a cockpit with a chip panel.
struct ScopeBench {
  sim::SimWorld world;
  CameraRig camera;
  CockpitSet set;

  ScopeBench() {
    sim::ShipDef fighter;
    fighter.name = "Lance";
    fighter.boost_speed = 150.0;
    fighter.max_shield = 100.0;
    fighter.max_hull = 200.0;
    fighter.missiles = sim::MissileRack{"dart", 4, {}};
    sim::ChaffDef chaff;
    chaff.count = 6;
    chaff.cooldown_s = 5.0;
    fighter.chaff = chaff;
    world.defs.ships["fighter"] = fighter;
    sim::ShipState own;
    own.class_name = "fighter";
    own.alive = true;
    own.team = 1;
    own.missiles_left = 3;
    own.chaff_left = 4;
    own.chaff_cooldown_s = 2.0;
    world.ships.push_back(own);
    camera.mode = CameraMode::Cockpit;
    set.cockpits["cockpit"].instruments.target_chips = XzPair{0.3f, 0.185f};
  }
};

void run_scope(benchmark::State& state, ScopeBench& b) {
  std::vector<hv::ui::UiQuad> quads;
  double clock = 0.0;
  for (auto _ : state) {
    b.world.time_s = clock;
    clock += 1.0 / 60.0;
    draw_scope_panel(b.world, b.camera, b.set, quads, 10.0);
    benchmark::DoNotOptimize(quads.data());
  }
  state.counters["quads"] = static_cast<double>(quads.size());
}

void BM_ScopePanelJammed(benchmark::State& state) {
  ScopeBench b;
  sim::CoverCloud cloud;
  cloud.radius_m = 400.0;  // around the own ship
  b.world.cover_clouds.push_back(cloud);
  run_scope(state, b);
}
BENCHMARK(BM_ScopePanelJammed)->Unit(benchmark::kMicrosecond);

void BM_ScopePanelCapital(benchmark::State& state) {
  ScopeBench b;
  sim::ShipDef carrier;
  carrier.name = "Bastion";
  carrier.length_m = 300.0;
  carrier.max_hull = 5000.0;
  sim::CapitalDef cap;
  cap.facing_shield = 400.0;
  const sim::PartKind kinds[] = {sim::PartKind::bridge, sim::PartKind::engine, sim::PartKind::engine,
                                 sim::PartKind::vent,   sim::PartKind::turret, sim::PartKind::turret,
                                 sim::PartKind::lance,  sim::PartKind::generator, sim::PartKind::generator,
                                 sim::PartKind::mast};
  for (int i = 0; i < 10; ++i) {
    sim::PartDef part;
    part.id = "part_" + std::to_string(i);
    part.kind = kinds[i];
    part.hp = 100.0;
    part.offset_m = {10.0 * (i % 3) - 10.0, 0.0, 25.0 * i - 120.0};
    cap.parts.push_back(part);
  }
  carrier.capital = cap;
  b.world.defs.ships["carrier"] = carrier;
  sim::ShipState target;
  target.class_name = "carrier";
  target.alive = true;
  target.team = 2;
  target.hull = 3200.0;
  target.motion.position = {0.0, 0.0, -700.0};
  target.capital = sim::build_capital_part_state(cap);
  target.capital->part_hp[2] = 0.0;
  target.capital->part_hp[5] = 0.0;
  b.world.ships.push_back(target);
  b.world.pilot_target = 1;
  b.world.pilot_target_part = 6;
  run_scope(state, b);
}
BENCHMARK(BM_ScopePanelCapital)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

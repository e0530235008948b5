/*
 * Records one offline match as a video, a folder of PNG frames or a dry run that draws nothing.
 * settle_demo_match seats the pilot under autopilot, installs the map and runs the settle and
 * lead-in updates. record_demo then advances the match one update per video frame and feeds in the
 * script's held actions. The shot director places the camera each frame, and the run logs shots,
 * camera poses, kills, new vapour clouds and heard sounds into a DemoSummary. For a rendered mode,
 * prepare_output builds everything needed for drawing before the loop, and render_demo_frame draws
 * each captured frame into it. The manifest is written only after the loop and the encoder have
 * both finished without error.
 */
#include "hv_client/demo/recorder.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/audio/cue_sounds.hpp"
#include "hv_client/demo/encoder.hpp"
#include "hv_client/demo/shot_director.hpp"
#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/ship_model_set.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/sound_cue.hpp"
#include "hv_client/capture/offscreen_scene.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/world/sight.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client::demo {

namespace {

// Progress lines go to standard error with a newline added, so they stay apart from anything the
// program writes to standard output.
void print_line(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
}

// Seated means the session exists and its welcome has arrived; with no session yet, the pilot
// counts as unseated.
bool pilot_seated(const Game& game) { return game.session && game.session->welcome.has_value(); }

// Runs `count` fixed steps of dt; a count of 0 runs nothing, which is what a zero settle or
// lead-in gives.
void run_updates(Game& game, std::uint64_t count, double dt) {
  for (std::uint64_t i = 0; i < count; ++i) game_update(game, dt);
}

// Ship indices come from sound cues and may name a ship the world no longer holds, so out-of-range
// indices give null rather than reading past the vector.
const sim::ShipState* ship_or_none(const sim::SimWorld& world, std::uint64_t index) {
  return index < world.ships.size() ? &world.ships[index] : nullptr;
}

// Every craft explosion is logged as a kill. It becomes a close kill only when ship 0 exists and
// is alive, the victim exists, and the victim is not ship 0 itself. The angle is measured from the
// nose, which is -Z turned by the ship's orientation: a victim dead ahead gives cosine 1 and 0
// degrees, and one straight behind gives -1 and 180 degrees.
void note_kill(const sim::SimWorld& world, double t, std::uint64_t ship, DemoSummary& summary) {
  summary.kills.push_back(KillEntry{t, ship});
  const sim::ShipState* own = ship_or_none(world, 0);
  const sim::ShipState* victim = ship_or_none(world, ship);
  if (ship == 0 || !own || !own->alive || !victim) return;
  const sim::Vec3 to_victim = sim::vsub(victim->motion.position, own->motion.position);
  const double dist = sim::vlength(to_victim);
  const sim::Vec3 nose = sim::quat_rotate(own->motion.orientation, sim::Vec3{0.0, 0.0, -1.0});
  // A kill right at the pilot's position has no direction: count it as dead ahead.
  const double cosine = dist > 0.0 ? sim::vdot(nose, to_victim) / (sim::vlength(nose) * dist) : 1.0;
  // Rounding can push the cosine slightly past ±1, where acos would give NaN; clamping keeps the
  // angle between 0 and 180 degrees.
  const double off_nose = std::acos(sim::clamp(cosine, -1.0, 1.0)) * sim::kRadToDeg;
  summary.close_kills.push_back(CloseKill{t, ship, dist, off_nose});
}

// Only these four cue kinds reach the summary; every other kind is dropped before its name or ship
// is looked up.
bool heard_kind(std::uint8_t kind) {
  return kind == cue::laser_fire || kind == cue::hit || kind == cue::shield_break || kind == cue::explosion_craft;
}

// Where the run reads its models and maps.
struct DemoPlaces {
  std::filesystem::path data;
  std::optional<std::filesystem::path> mods;
};
// The run's own folders take priority. Otherwise the data folder comes from find_data_folder() and
// the mods folder from mods_folder_override(), which may give none.
DemoPlaces demo_places(const DemoRun& run) {
  return {run.data_folder.value_or(find_data_folder()), run.mods_folder ? run.mods_folder : mods_folder_override()};
}

// What a rendered run draws with and writes to.
struct DemoOutput {
  HeadlessDevice device;
  Renderer renderer;
  ModelCatalog catalog;
  ShipModelSets ships;
  FrameDrawList list;  // kept across frames, so a steady frame stops allocating
  std::optional<DemoEncoder> encoder;  // video mode; dropped unfinished when the run fails
};

// The own ship's cockpit, as its class definition names it.
std::string own_cockpit_name(const Game& game) {
  // The cockpit comes from the class definition of ship 0. With no ships, an unknown class or a
  // class that names no cockpit, the default cockpit name is used.
  const sim::SimWorld& world = game.world;
  if (world.ships.empty()) return std::string(kDefaultCockpit);
  const auto def = world.defs.ships.find(world.ships[0].class_name);
  if (def == world.defs.ships.end() || !def->second.cockpit) return std::string(kDefaultCockpit);
  return *def->second.cockpit;
}

// The device, the renderer with the models, the map's look and the output's destination, in that
// order; the first failure ends the run before anything is drawn.
std::expected<std::unique_ptr<DemoOutput>, std::string> prepare_output(Game& game, const DemoRun& run) {
  const auto [data, mods] = demo_places(run);
  std::optional<HeadlessDevice> device = create_headless_device();
  if (!device) return std::unexpected(std::string(kDemoNoAdapter));
  // Width and height are each checked against the adapter's largest 2D texture side. For example,
  // 2560x1440 on an adapter limited to 2048 fails on the width alone.
  const std::uint32_t largest = device->device.limits().max_texture_dimension_2d;
  if (run.width > largest || run.height > largest) {
    return std::unexpected(fmt::format("{}x{}: this graphics adapter draws at most {}x{}", run.width, run.height,
                                       largest, largest));
  }
  auto renderer = renderer_new(device->device, device->queue, gpu::TextureFormat::Rgba8UnormSrgb);
  if (!renderer) return std::unexpected(std::move(renderer.error()));
  Renderer& r = *renderer;
  // The shaders' clocks move one video frame per drawn frame, so the pictures do not depend on how
  // fast they are drawn.
  if (!r.fixed_frame_dt) r.fixed_frame_dt = static_cast<float>(1.0 / static_cast<double>(run.fps));
  if (auto set = set_msaa_samples(r, run.msaa); !set) return std::unexpected(std::move(set.error()));
  r.bloom = run.bloom;
  set_shadow_quality(r, run.shadow_quality);
  ModelCatalog catalog = load_model_catalog(r, data);

  const std::string cockpit = own_cockpit_name(game);
  // The cockpit model is required because cockpit shots draw it. The error text takes the cockpit
  // name twice, once as the name and once in the pack path.
  if (!cockpit_by_name(catalog.cockpits, cockpit).has_model) {
    return std::unexpected(fmt::format(fmt::runtime(kDemoNoCockpitModel), cockpit, cockpit));
  }
  ShipModelSets ships;
  ships.fighter = load_fighter_pack(r, data);
  if (!ships.fighter) return std::unexpected(std::string(kDemoNoFighterPack));
  ships.bomber = load_bomber_pack(r, data);  // a recording may go without

  // The renderer's side of the map; its parts in the match were installed at the seating.
  const std::string map_name = shot_map_name(game, run.map_name);
  const MapScene scene = load_map_scene(data, mods, map_name);
  // The map scene is shown in the renderer, and its result is handed to mark_game_sky so that the
  // game knows which sky is drawn.
  mark_game_sky(game, show_map_scene(r, catalog, scene, data, mods, map_name));

  // The device, renderer, catalog and ship packs move into one heap object. Its draw list starts
  // empty and its encoder unset until the mode is known.
  auto output = std::make_unique<DemoOutput>(
      DemoOutput{std::move(*device), std::move(*renderer), std::move(catalog), std::move(ships), {}, std::nullopt});
  if (run.mode == DemoMode::frames) {
    std::error_code ec;
    // create_directories succeeds on a folder that already exists, so a rerun writes over the same
    // frames folder.
    std::filesystem::create_directories(run.path, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", run.path.string(), ec.message()));
  } else {
    auto encoder = start_demo_encoder(run.width, run.height, run.fps, run.path, run.cpu_encoder,
                                      demo_key_frames(run.shots, run.only_prefixes));
    if (!encoder) return std::unexpected(std::move(encoder.error()));
    output->encoder = std::move(*encoder);
  }
  return output;
}

// Draws the frame the match stands at and hands it to the output: a PNG file named by the frame
// index, or the encoder's queue.
std::expected<void, std::string> render_demo_frame(DemoOutput& out, const Game& game, const DemoRun& run,
                                                   std::uint64_t frame) {
  // The game's current state is laid into the reused draw list, which returns the camera used to
  // draw this frame.
  const FrameCamera camera =
      prepare_game_scene(out.renderer, out.catalog, out.ships, game, out.list, run.width, run.height);
  auto image = render_shot_image(out.renderer, run.width, run.height, camera, out.list, {});
  if (!image) return std::unexpected(std::move(image.error()));
  if (run.mode == DemoMode::frames) {
    // The file name is the loop's frame index padded to five digits, so frame 42 becomes
    // f00042.png. Frames that are not captured leave gaps in the numbering.
    return save_png((run.path / fmt::format("f{:05}.png", frame)).string(), *image);
  }
  // The pixels move into the encoder's queue; the image is not used after this.
  return send_demo_frame(*out.encoder, std::move(image->rgba));
}

}  // namespace

// For example, 2.5 gives 3, 2.4 gives 2, -3 gives 0, and NaN gives 0.
std::uint64_t demo_round_count(double x) {
  // std::round rounds halves away from zero; sat_cast turns NaN and negatives into 0 and holds the top.
  return sim::sat_cast<std::uint64_t>(std::round(x));
}

// Each action that holds sets its flag, and overlapping actions of one kind simply set it again.
DemoActions demo_actions_at(std::span<const Action> actions, double t) {
  DemoActions held;
  const double at = t + kDemoActionToleranceS;
  for (const Action& action : actions) {
    // For an action with at_s 2 and secs 1, t 1.999 gives 2.000 and holds. t 2.999 gives 3.000,
    // which is not below 3, so the action has ended. The negated form also makes a NaN time or
    // bound hold nothing.
    if (!(action.at_s <= at && at < action.at_s + action.secs)) continue;
    switch (action.do_) {
      case ActionKind::fire_missile: held.fire = true; break;
      case ActionKind::straight: held.straight = true; break;
      // Any kind other than fire_missile and straight holds boost.
      default: held.boost = true; break;
    }
  }
  return held;
}

// An empty list gives 0, which makes a run of 0 frames.
double demo_total_seconds(std::span<const DemoShot> shots) {
  double total = 0.0;
  for (const DemoShot& shot : shots) total += shot.secs;
  return total;
}

// A NaN compares false and so passes through unchanged.
double demo_capped_seconds(double seconds) { return seconds > kMaxShotSeconds ? kMaxShotSeconds : seconds; }

// For example, 1 s at dt 1/60 gives round(60) = 60 updates.
std::uint64_t demo_update_count(double seconds, double dt) { return demo_round_count(demo_capped_seconds(seconds) / dt); }

// For example, 60 fps over 12.5 s of shots gives 750 frames.
std::uint64_t demo_frame_count(std::uint32_t fps, double total_s) {
  return demo_round_count(static_cast<double>(fps) * demo_capped_seconds(total_s));
}

// Only clouds whose sight_s reaches the blocking minimum are counted.
std::uint64_t demo_sight_cloud_count(const sim::SimWorld& world) {
  std::uint64_t n = 0;
  for (const sim::VapourCloud& cloud : world.vapour_clouds) {
    if (cloud.sight_s >= sim::kVapourBlockMinSightS) ++n;
  }
  return n;
}

// A cue's sound sits at its ship's position plus the cue's offset. When the ship is not held, the
// sound sits at the ear, which gives distance 0 and pan 0. Pan is the unit direction to the sound
// dotted with the camera's right axis: +1 means fully right, -1 fully left, and 0 means ahead,
// behind or overhead.
void note_demo_cue(const sim::SimWorld& world, const SoundCue& cue, double t, const DemoEar& ear,
                   DemoSummary& summary) {
  if (!heard_kind(cue.kind)) return;
  const CueSound sound = sound_cue_name(cue);
  if (cue.kind == cue::explosion_craft) note_kill(world, t, sound.ship, summary);
  sim::Vec3 point = ear.position;
  if (const sim::ShipState* ship = ship_or_none(world, sound.ship)) {
    point = sim::vadd(ship->motion.position, sim::Vec3{sound.offset[0], sound.offset[1], sound.offset[2]});
  }
  const sim::Vec3 to_point = sim::vsub(point, ear.position);
  const double dist = sim::vlength(to_point);
  double pan = 0.0;
  if (dist > 0.0) {
    const sim::Vec3 right = sim::quat_rotate(ear.orientation, sim::Vec3{1.0, 0.0, 0.0});
    pan = sim::vdot(sim::vdiv(to_point, dist), right);
  }
  summary.sounds.push_back(SoundEntry{std::string(sound.name), t, sound.ship, dist, pan, ear.cockpit});
}

std::expected<void, std::string> settle_demo_match(Game& game, const DemoRun& run) {
  // The autopilot must be on before the first update so that the seating updates are already flown
  // by it.
  game.autopilot_on = true;
  const double dt = 1.0 / static_cast<double>(run.fps);
  bool seated = false;
  // The loop ends at the first update after which the pilot is seated, so at most kDemoSeatUpdates
  // updates are spent waiting.
  for (std::uint64_t i = 0; i < kDemoSeatUpdates && !seated; ++i) {
    game_update(game, dt);
    seated = pilot_seated(game);
  }
  if (!seated) return std::unexpected(std::string(kDemoNeverSeated));
  // The map reaches the match as soon as the session names it, as it does in the game window, and
  // in every mode: the autopilot steers round the map's obstacles, so a dry run flies the match a
  // rendered run flies, and every lead-in is a later start of one and the same match. A map that
  // does not load leaves the generated field in place. The ships stay where the server put them.
  const DemoPlaces places = demo_places(run);
  if (auto map = sim::load_map(places.data, places.mods, shot_map_name(game, run.map_name))) {
    install_in_game(game, std::optional<sim::MapDef>(std::move(*map)), nullptr, false);
  }
  // Settle time runs first, then lead-in time, with the same dt as the recording. A larger lead-in
  // therefore starts the recording later in one and the same match.
  run_updates(game, demo_update_count(run.settle_s, dt), dt);
  run_updates(game, demo_update_count(run.lead_in_s, dt), dt);
  // Cues from seating and settling are dropped so that the recording does not hear them at its
  // first frame.
  game.sound_cues.clear();
  return {};
}

std::expected<DemoSummary, std::string> record_demo(Game& game, const DemoRun& run) {
  // This check comes before settling, since dt below divides by the rate.
  if (run.fps == 0) return std::unexpected(std::string("fps must be 1 or more"));
  if (auto settled = settle_demo_match(game, run); !settled) return std::unexpected(std::move(settled.error()));
  const double dt = 1.0 / static_cast<double>(run.fps);
  DemoSummary summary;
  summary.total_s = demo_total_seconds(run.shots);
  summary.fps = run.fps;
  summary.width = run.width;
  summary.height = run.height;
  const std::uint64_t frame_count = demo_frame_count(run.fps, summary.total_s);
  // The baseline is taken after settling, so clouds that already exist are never reported as new.
  std::uint64_t clouds = demo_sight_cloud_count(game.world);
  ShotDirector director = shot_director_new(run.shots);

  std::unique_ptr<DemoOutput> output;
  std::string adapter = "none";
  // A dry run builds no output, and its adapter label stays "none".
  if (run.mode != DemoMode::dry) {
    auto prepared = prepare_output(game, run);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    output = std::move(*prepared);
    adapter = output->device.adapter_label;
  }
  print_line(fmt::format("Recording {:.1f} s ({} frames at {} fps, {}x{}) on {}", summary.total_s, frame_count,
                         run.fps, run.width, run.height, adapter));

  std::vector<SoundCue> cues;
  std::optional<std::uint64_t> shown_shot;
  bool recorded = true;
  std::uint64_t captured = 0;
  const auto loop_start = std::chrono::steady_clock::now();
  for (std::uint64_t a = 0; a < frame_count; ++a) {
    const double t = static_cast<double>(a) * dt;
    const DemoActions held = demo_actions_at(run.actions, t);
    // Actions are set before the update so that this frame's step already flies with them.
    game.action_fire_missile = held.fire;
    game.action_boost = held.boost;
    game.action_straight = held.straight;
    game_update(game, dt);
    cues.clear();
    // The swap takes this update's cues and leaves the game an empty list, because `cues` was
    // cleared just before. This also reuses the vector's storage.
    std::swap(cues, game.sound_cues);

    const std::uint64_t now_clouds = demo_sight_cloud_count(game.world);
    // Only a rise in the number of sight-blocking clouds records a time; a fall just lowers the
    // baseline.
    if (now_clouds > clouds) summary.vapour_clouds.push_back(t);
    clouds = now_clouds;

    // A false step from the director ends the recording early. The frames before it are kept, and
    // the summary is still finished.
    if (!shot_director_step(director, game, dt)) break;

    // The ear is read after the director has placed the camera, so sounds are panned from the view
    // that this frame shows.
    const DemoEar ear{game.camera.position, camera_world_pose(game.camera), game.camera.mode == CameraMode::Cockpit};
    for (const SoundCue& c : cues) note_demo_cue(game.world, c, t, ear, summary);

    // shown_shot starts empty, so the first shot is always announced. Each shot is logged once,
    // with its match time t and its time in the captured output, captured × dt.
    if (director.index != shown_shot && director.index < run.shots.size()) {
      const DemoShot& shot = run.shots[director.index];
      recorded = shot_recorded(shot.name, run.only_prefixes);
      print_line(fmt::format("  {:6.1f} s  {}{}", t, shot.name, recorded ? "" : " (skipped)"));
      summary.shots.push_back(
          ShotEntry{shot.view, shot.name, t, static_cast<double>(captured) * dt, shot.secs, recorded});
      shown_shot = director.index;
    }
    // A skipped shot still advances the match but records no pose and no frame, and does not
    // advance the output time.
    if (!recorded) continue;
    if (!demo_frame_captured(a, run.fps, run.capture_every, run.burst)) continue;
    const sim::Vec3 own = game.world.ships.empty() ? sim::Vec3{} : game.world.ships[0].motion.position;
    summary.poses.push_back(PoseEntry{a, t, ear.position, ear.orientation, ear.cockpit, own});
    ++captured;
    // A dry run stops here, after recording the pose, so its summary holds the same poses as a
    // rendered run.
    if (!output) continue;

    if (auto done = render_demo_frame(*output, game, run, a); !done) return std::unexpected(std::move(done.error()));
    // Progress is printed after every 300th frame. The rate counts wall-clock frames per second
    // since the loop started, including simulation time.
    if (a % 300 == 299) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - loop_start;
      print_line(fmt::format("  frame {} of {} ({:.1f} fps)", a + 1, frame_count,
                             static_cast<double>(a + 1) / elapsed.count()));
    }
  }

  if (output && output->encoder) {
    // Finishing the encoder can still fail; the manifest is not written then.
    if (auto finished = finish_demo_encoder(*output->encoder); !finished) {
      return std::unexpected(std::move(finished.error()));
    }
  }
  summary.cockpit_fallbacks = director.cockpit_fallbacks;
  // Only the video mode places key frames at shot starts.
  summary.keyframed = run.mode == DemoMode::video;
  if (auto stored = store_demo_manifest(summary, run.mode, run.path, run.capture_every); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return summary;
}

}  // namespace hv::client::demo

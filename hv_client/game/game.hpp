// The match view: one match as the client shows it. The simulation world, the optional session with
// a match server, the camera, the local pilot's controls, the offline opponent and autopilot, the
// map's scenery and the per-frame visual state all live in one `Game`, owned by the application and
// used on the main thread only.
//
// A new `Game` is already a playable offline scene: two fighters 600 m apart facing each other, the
// pilot in the first one's cockpit, an AI pilot in the second, 700 asteroids around them. A session
// is attached at construction; a map is applied afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_client/audio/warning_tones.hpp"
#include "hv_client/diag/telemetry.hpp"
#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/cockpit_glass.hpp"
#include "hv_client/game/debris.hpp"
#include "hv_client/game/effect_bodies.hpp"
#include "hv_client/game/habitat_scene.hpp"
#include "hv_client/game/particles.hpp"
#include "hv_client/game/scene_objects.hpp"
#include "hv_client/game/ship_rig.hpp"
#include "hv_client/input/state.hpp"
#include "hv_client/session/launch_sample.hpp"
#include "hv_client/session/sound_cue.hpp"
#include "hv_sim/defs/ship.hpp"
#include "hv_sim/maps/objects.hpp"
#include "hv_sim/maps/placement.hpp"
#include "hv_sim/maps/pylons.hpp"
#include "hv_sim/world/ai_pilot.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::net {
class MatchLink;
}

namespace hv::client::teaser {
struct TeaserRun;
}

namespace hv::client {

struct MatchSession;

// Where the offline scene puts its two fighters while no map gives spawn points: 600 m apart on
// x, the second a little higher, each turned a quarter about y to face the other.
inline constexpr double kHalfSqrt2 = 0.70710678118654752440;
inline constexpr sim::SpawnPose kDefaultSpawnA{{-300.0, 0.0, 0.0}, {0.0, -kHalfSqrt2, 0.0, kHalfSqrt2}};
inline constexpr sim::SpawnPose kDefaultSpawnB{{300.0, 40.0, 0.0}, {0.0, kHalfSqrt2, 0.0, kHalfSqrt2}};

// The seeds of the two offline AI pilots' generators.
inline constexpr std::uint64_t kEnemyBotSeed = 2823;
inline constexpr std::uint64_t kAutopilotBotSeed = 2567;

// House 5 is no house: the neutral grey at the end of `house_colours`.
inline constexpr std::uint64_t kNoHouse = 5;
inline constexpr std::array<float, 3> kNeutralHouseColour{0.486f, 0.533f, 0.588f};

// One running launch on one lane of a capital ship.
struct LaunchClock {
  std::uint64_t capital = 0;  // ship index
  std::uint64_t lane = 0;
  double clock_s = 0.0;
  double last_observed_s = 0.0;

  bool operator==(const LaunchClock&) const = default;
};

// The view the death camera replaced, restored when the own ship lives again.
struct SavedView {
  CameraMode mode = CameraMode::Cockpit;
  double chase_distance = 0.0;
  double chase_height = 0.0;

  bool operator==(const SavedView&) const = default;
};

// How far the update moved a ship ahead for drawing; undone at the next update. The undo puts back
// the pose held before the move (`before_*`), and only while the ship still holds the moved pose
// (`after_*`): anything that moved the ship in between wins.
struct ShipExtrapolation {
  sim::Vec3 position{};
  sim::Quat rotation{};
  sim::Vec3 before_position{};
  sim::Quat before_orientation{};
  sim::Vec3 after_position{};
  sim::Quat after_orientation{};

  bool operator==(const ShipExtrapolation&) const = default;
};

struct OrdnanceExtrapolation {
  std::uint32_t id = 0;
  sim::Vec3 position{};
  sim::Vec3 before_position{};
  sim::Vec3 after_position{};

  bool operator==(const OrdnanceExtrapolation&) const = default;
};

// A cue due later: the ejection seat follows its canopy after half a second.
struct DelayedSeatCue {
  double at_s = 0.0;
  std::uint64_t ship = 0;

  bool operator==(const DelayedSeatCue&) const = default;
};

// The arena-edge warning tones: the repeat timer and the band of the previous frame.
struct EdgeCueState {
  float timer_s = 0.0f;
  std::uint8_t band = 0;

  bool operator==(const EdgeCueState&) const = default;
};

// The keys that act on their press, in the order of `Game::key_latches`.
enum class LatchedKey : std::uint8_t {
  cycle_target,
  nearest_target,
  cycle_subsystem,
  crosshair_target,
  last_attacker_target,
  photo,
  shield_front,
  shield_aft,
  shield_cycle,
  switch_weapon,
  fire_mode,
  count_
};

// The menu's backdrop scene: rocks around a fixed point, seen from a slowly turning camera.
struct MenuBackdrop {
  std::vector<SceneObject> rocks;
  CameraRig camera;
};

struct Game {
  Game();
  ~Game();
  Game(Game&&) noexcept;
  Game& operator=(Game&&) noexcept;

  // ---- definitions and simulation ----
  sim::ShipDef fighter_def;  // the reference ship of the view: the catalog's "fighter"
  sim::SimWorld world;
  std::optional<ShipRig> fighter_rig;                 // none: the fighters' parts stay still
  FighterAnimInputs warm_up_pose;                     // live unless a staged picture poses the parts
  std::vector<std::vector<float>> ship_anim_drivers;  // per ship, the current value of each rig driver
  std::vector<std::uint64_t> ship_houses{3, 1};       // by ship index modulo the length; entry 0 is ours
  std::vector<std::array<std::uint8_t, 2>> ship_markings{{0, 7}, {1, 3}};
  std::vector<std::array<float, 3>> house_colours;    // an index past the end takes the last entry
  std::vector<LaunchClock> launch_clocks;
  std::vector<LaunchSample> launch_samples;  // this frame's, kept to spare the heap

  // ---- session: none while the view runs its own offline scene ----
  std::unique_ptr<MatchSession> session;

  // ---- the "--teaser" fly-by: while it is held, it flies the ships and places the camera ----
  std::unique_ptr<teaser::TeaserRun> teaser;

  // ---- offline play ----
  std::array<std::optional<double>, 2> respawn_timers;
  std::optional<std::pair<sim::SpawnPose, sim::SpawnPose>> offline_spawns;  // none: the default poses
  sim::BotPilot enemy_bot;
  sim::BotPilot autopilot_bot;
  bool autopilot_on = false;
  double since_respawn_s = 0.0;  // the opponent holds its fire for the first 5 s
  double autopilot_range_m = 1500.0;
  std::array<std::uint32_t, 2> offline_scores{0, 0};
  double own_dead_s = 0.0;
  std::optional<double> eject_at;
  std::uint64_t eject_ship = 1;

  // ---- map scenery; the world's obstacle spheres are always rebuilt from these three lists ----
  std::vector<SceneObject> map_objects;
  std::vector<sim::ObstacleSphere> liners;
  std::vector<sim::PylonDef> pylons;
  std::vector<sim::CloudDef> clouds;
  std::optional<std::size_t> wreck_object;  // first scene object of the orbiting wreck
  std::vector<sim::Vec3> wreck_parts;       // each wreck piece's offset in the wreck's frame
  std::vector<std::uint64_t> offline_capitals;
  std::optional<std::string> ambience_bed;
  std::optional<HabitatScene> habitat_scene;  // a habitat map's life, weather and cover clouds

  // ---- view and camera ----
  CameraRig camera;
  std::optional<SavedView> saved_view;
  float death_fade = 0.0f;
  bool teaser_owns_camera = false;  // the free look is held where a scripted camera put it
  std::optional<std::pair<double, double>> look_stick;  // present while free look is on
  bool mouse_free_look = false;  // the right button held while the pointer is grabbed
  bool photo_mode = false;
  bool photo_changed = false;
  bool photo_notice = false;
  double photo_notice_age_s = 0.0;
  std::optional<MenuBackdrop> menu_backdrop;  // present while the view serves as the menu's backdrop
  double menu_backdrop_clock_s = 0.0;
  std::uint8_t backdrop_body = 0;  // 1 once a map's sky is applied: the skybox draws it, or the default sky
  bool sky_ready = false;           // the shown map's sky is built with both its cube and its light
  bool offscreen_mode = false;
  bool world_hidden = false;        // nothing of the world is drawn
  bool studio = false;              // offscreen pictures on black: no backdrop, white hulls, no markings
  std::uint8_t backdrop_choice = 0;  // 0 the backdrop, 1 its overlay variant

  // ---- controls ----
  InputState input;
  bool input_blocked = false;
  std::array<double, 3> raw_axes{};
  std::array<std::uint8_t, 3> power{2, 2, 2};  // weapons, shields, engines: each 0..4, sum 6
  std::uint8_t shield_focus = 0;               // 0 even, 1 front, 2 aft
  bool fire_mode = false;
  bool missile_mode = false;
  std::optional<double> pitch_override;
  bool action_fire_missile = false;
  bool action_boost = false;
  bool action_straight = false;
  bool scoreboard_held = false;
  bool look_at_target_held = false;
  std::array<std::uint8_t, static_cast<std::size_t>(LatchedKey::count_)> key_latches{};
  bool fire_latch = false;                     // fire held at the previous weapon-mode check
  std::array<float, 2> stick_display{};  // pitch, bank
  float yaw_display = 0.0f;

  // ---- effects and sound ----
  std::map<std::uint64_t, std::string> ordnance_weapons;  // owner ship -> weapon id
  std::vector<float> hit_flash{0.0f, 0.0f};
  float speed_effect = 0.0f;
  bool own_boost_asked = false;  // the own ship's input of the last fixed step asked for boost
  float flash_level = 0.0f;
  std::array<float, 3> flash_direction{0.0f, 0.0f, -1.0f};
  std::array<float, 3> flash_colour{1.0f, 1.0f, 1.0f};
  std::optional<float> hull_hit_marker;
  std::optional<std::array<float, 2>> shield_hit_marker;
  bool was_alive = true;
  bool was_launch_phase_3 = false;
  bool gun_lockout_latch = false;
  std::vector<SoundCue> sound_cues;
  std::vector<DelayedSeatCue> delayed_seat_cues;
  std::vector<EffectBody> effect_bodies;  // ejected canopies and seats
  DebrisField debris;                     // the wreckage of destroyed ships
  ParticleSystem particles;
  CockpitGlassState glass;  // the canopy's conditions, advanced once per frame
  std::vector<EngineView> engine_views;  // this frame's, kept to spare the heap
  EdgeCueState edge_cues;
  WarningToneState warning_tone_state;

  // ---- clocks ----
  double step_accumulator_s = 0.0;  // frame time not yet stepped, at most 0.25 s
  double sim_clock_s = 0.0;
  std::vector<ShipExtrapolation> ship_extrapolation;
  std::vector<OrdnanceExtrapolation> ordnance_extrapolation;
  std::vector<std::pair<std::uint32_t, std::size_t>> ordnance_lookup;  // (shot id, index), the undo's scratch
  std::vector<std::array<float, 2>> ship_speed_track;  // per ship: last speed, smoothed acceleration
  // Shield plus hull of ships 0 and 1 after the previous session step: a session's damage is read
  // from the change, since its hits come without amounts.
  std::optional<std::pair<double, double>> telemetry_prev;
  std::optional<TelemetryRecorder> telemetry;  // "--telemetry": one row after every step
  bool bad_dt_logged = false;  // a negative or NaN frame time is logged once per match view
  std::vector<sim::StepEvent> step_events;  // the duel step's events, kept to spare the heap
  std::vector<sim::ControlInput> step_inputs;
};

// The two offline pilots' skills as the view starts with them.
sim::Skill default_opponent_skill();
sim::Skill default_autopilot_skill();

// A fresh offline pilot: nothing seen or remembered, every timer 0, its generator at `seed`.
sim::BotPilot offline_bot(const sim::Skill& skill, std::uint64_t seed);

// A complete offline `Game` over the data folder, with the run's mods folder laid over it, or the
// first failure's text. Nothing of a partly built `Game` survives a failure.
std::expected<Game, std::string> game_new(const std::filesystem::path& data_dir);
// The same with the mods folder given.
std::expected<Game, std::string> game_new(const std::filesystem::path& data_dir,
                                          const std::optional<std::filesystem::path>& mods_dir);

// A `Game` with a session over `link` that waits for the arming screen before it says hello. On a
// failure the link is released and the text is that of `game_new` (with the mods folder given).
std::expected<Game, std::string> game_new_with_link(const std::filesystem::path& data_dir,
                                                    const std::optional<std::filesystem::path>& mods_dir,
                                                    std::unique_ptr<net::MatchLink> link);
// A `Game` with a session over `link` that asks for `ship` and says hello by itself as soon as the
// link is up (a direct join or a local match).
std::expected<Game, std::string> game_new_with_link_and_ship(const std::filesystem::path& data_dir,
                                                             const std::optional<std::filesystem::path>& mods_dir,
                                                             std::unique_ptr<net::MatchLink> link,
                                                             std::optional<std::string> ship);

// Picks the offline opponent's level from the data folder's bot levels by its exact name: the
// opponent starts afresh with that skill. An unknown name or an unreadable folder leaves the
// `Game` as it was and gives the reason.
std::expected<void, std::string> game_set_bot_skill(Game& game, const std::filesystem::path& data_dir,
                                                    std::string_view level);

// The local pilot's house: the number capped at 4, or no house (5) without the flag.
void game_set_pilot_house(Game& game, bool has_house, std::uint64_t house);

// Replaces the scene objects with the map's (the default asteroids when it lists none), drops the
// liners and the wreck bookkeeping, and rebuilds the obstacle spheres.
void game_set_map_objects(Game& game, std::span<const sim::MapObject> objects);

// Keeps a copy of the map's clouds and hands another to the particle system, which draws their puffs.
void game_set_clouds(Game& game, std::span<const sim::CloudDef> clouds);

// Places the scene objects of the map's orbiting wreck where the wreck is at the world's time.
void game_pose_wreck_parts(Game& game);

// The world's obstacle list made again from the scene objects, liners and pylons.
void game_rebuild_obstacles(Game& game);

// Chase from cockpit or detached, cockpit from chase, with the own ship's eye point.
void toggle_camera_view(Game& game);

}  // namespace hv::client

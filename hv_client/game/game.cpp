#include "hv_client/game/game.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "hv_client/game/ship_anim.hpp"
#include "hv_client/input/profile_validate.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/teaser/playback.hpp"
#include "hv_client/ui/embedded.hpp"
#include "hv_client/ui/theme.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/text_file.hpp"
#include "hv_net/match_link.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/world/bot_skill.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::client {
namespace {

// The class both offline fighters fly and the view's reference ship.
constexpr std::string_view kFighterClass = "fighter";
// A fresh world's generator starts here, as the match server's does, so both draw alike.
constexpr std::uint64_t kWorldSeed = 243;
// The throttle lever a pilot finds at the start of a match.
constexpr double kStartThrottle = 0.8;
// The house a house number above the last real one falls to.
constexpr std::uint64_t kLastHouse = 4;

std::vector<std::array<float, 3>> house_colours_of_theme() {
  auto theme = ui::parse_theme(ui::embedded::theme_json());
  if (!theme) hv::fatal("embedded theme is valid");
  std::vector<std::array<float, 3>> out;
  out.reserve(theme->houses.size() + 1);
  for (const ui::Colour& c : theme->houses) out.push_back({c[0], c[1], c[2]});
  out.push_back(kNeutralHouseColour);
  return out;
}

}  // namespace

Game::Game() = default;
Game::~Game() = default;
Game::Game(Game&&) noexcept = default;
Game& Game::operator=(Game&&) noexcept = default;

sim::Skill default_opponent_skill() {
  sim::Skill s;
  s.reaction_s = 0.35;
  s.aim_noise_deg = 2.0;
  s.turn_cap = 0.6;
  s.fire_cone_deg = 2.5;
  s.throttle = 0.9;
  s.break_off_range_m = 120.0;
  s.break_off_angle_deg = 60.0;
  s.break_off_after_s = 1.0;
  s.extend_range_m = 350.0;
  s.slow_turn_throttle = 0.5;
  s.missile_range_m = 700.0;
  s.missile_rest_s = 4.0;
  s.missile_max_shield = 0.3;
  s.evade_range_m = 200.0;
  s.chaff_range_m = 400.0;
  s.accel_lead = 1.0;
  s.bank = 0.0;
  s.missile_break_off = false;
  s.avoid_rams = true;
  return s;
}

// The autopilot flies the pilot's own ship: it sees at once, aims true, turns and banks fully and
// never breaks off at close range.
sim::Skill default_autopilot_skill() {
  sim::Skill s = default_opponent_skill();
  s.reaction_s = 0.0;
  s.aim_noise_deg = 0.0;
  s.turn_cap = 1.0;
  s.throttle = 1.0;
  s.break_off_range_m = 0.0;
  s.break_off_after_s = 1.5;
  s.slow_turn_throttle = 1.0;
  s.bank = 1.0;
  s.missile_break_off = true;
  return s;
}

sim::BotPilot offline_bot(const sim::Skill& skill, std::uint64_t seed) {
  sim::BotPilot bot = sim::make_bot_pilot(skill, 0);
  // xorshift stays at 0 forever from 0; no caller passes it, but a silent bot would be a bad way
  // to find out.
  bot.rng_state = seed != 0 ? seed : kEnemyBotSeed;
  return bot;
}

std::expected<Game, std::string> game_new(const std::filesystem::path& data_dir) {
  return game_new(data_dir, mods_folder_override());
}

std::expected<Game, std::string> game_new(const std::filesystem::path& data_dir,
                                          const std::optional<std::filesystem::path>& mods_dir) {
  // The definitions, kept only as the world's tables.
  auto tables = [&]() -> std::expected<sim::DefinitionTables, std::string> {
    auto catalog = sim::load_catalog(data_dir, mods_dir);
    if (!catalog) return std::unexpected(std::move(catalog.error()));
    return sim::world_from_catalog(*catalog);
  }();
  if (!tables) return std::unexpected(std::move(tables.error()));

  // Every ship's model and cockpit must exist; the meshes themselves are not kept here.
  {
    auto meshes = load_mesh_folder(data_dir, mods_dir);
    if (!meshes) return std::unexpected(std::move(meshes.error()));
    auto references = check_ship_mesh_references(*meshes, tables->ships);
    if (!references) return std::unexpected(std::move(references.error()));
  }

  // Both offline ships fly the fighter, so the view cannot start without one.
  const auto fighter = tables->ships.find(kFighterClass);
  if (fighter == tables->ships.end()) {
    return std::unexpected(fmt::format("ship `{}` is missing from the catalog", kFighterClass));
  }

  // The default controls.
  const std::filesystem::path profile_path = data_dir / "input" / "default_profile.json";
  auto profile_text = hv::read_text_file(profile_path, kMaxInputProfileBytes);
  if (!profile_text) return std::unexpected(fmt::format("{}: {}", profile_path.string(), profile_text.error()));
  auto profile = validate_input_profile(*profile_text);
  if (!profile) return std::unexpected(fmt_input_profile_error(profile.error()));

  Game game;
  game.fighter_def = fighter->second;

  // A fresh world holding the two fighters.
  game.world.defs = std::move(*tables);
  game.world.rng_state = kWorldSeed;
  sim::spawn_ship(game.world, kFighterClass, kDefaultSpawnA.position, kDefaultSpawnA.rotation);
  sim::spawn_ship(game.world, kFighterClass, kDefaultSpawnB.position, kDefaultSpawnB.rotation);

  // The pilot starts in the cockpit.
  game.camera = camera_rig_new(game.world.ships[0].motion);
  game.camera.mode = CameraMode::Cockpit;

  game.input = new_input_runtime(std::move(*profile));
  set_input_throttle(game.input, kStartThrottle);

  // The per-ship lists other than the house colours start as the record declares them.
  game.house_colours = house_colours_of_theme();

  game.enemy_bot = offline_bot(default_opponent_skill(), kEnemyBotSeed);
  game.autopilot_bot = offline_bot(default_autopilot_skill(), kAutopilotBotSeed);

  // The default rock field, every rock an obstacle.
  game.map_objects = default_asteroids();
  game_rebuild_obstacles(game);

  // Without a rig (or with a broken one, which is logged) the fighters simply fly unanimated.
  game.fighter_rig = load_fighter_rig(data_dir);
  return game;
}

std::expected<Game, std::string> game_new_with_link(const std::filesystem::path& data_dir,
                                                    const std::optional<std::filesystem::path>& mods_dir,
                                                    std::unique_ptr<net::MatchLink> link) {
  auto game = game_new(data_dir, mods_dir);
  if (!game) return game;
  game->session = new_menu_session(std::move(link));
  return game;
}

std::expected<Game, std::string> game_new_with_link_and_ship(const std::filesystem::path& data_dir,
                                                             const std::optional<std::filesystem::path>& mods_dir,
                                                             std::unique_ptr<net::MatchLink> link,
                                                             std::optional<std::string> ship) {
  auto game = game_new(data_dir, mods_dir);
  if (!game) return game;
  game->session = new_direct_session(std::move(link), std::move(ship), game->power);
  return game;
}

std::expected<void, std::string> game_set_bot_skill(Game& game, const std::filesystem::path& data_dir,
                                                    std::string_view level) {
  auto levels = sim::load_bot_skill_folder(data_dir, std::nullopt);
  if (!levels) return std::unexpected(std::move(levels.error()));
  const auto found = levels->find(std::string(level));
  if (found == levels->end()) {
    std::string have;
    for (const auto& [name, skill] : *levels) {
      if (!have.empty()) have += ", ";
      have += name;
    }
    return std::unexpected(fmt::format("unknown bot level '{}' (have: {})", level, have));
  }
  game.enemy_bot = offline_bot(found->second, kEnemyBotSeed);
  return {};
}

void game_set_pilot_house(Game& game, bool has_house, std::uint64_t house) {
  const std::uint64_t value = has_house ? std::min(house, kLastHouse) : kNoHouse;
  if (game.ship_houses.empty()) {
    game.ship_houses.push_back(value);
  } else {
    game.ship_houses[0] = value;
  }
}

void game_set_clouds(Game& game, std::span<const sim::CloudDef> clouds) {
  game.clouds.assign(clouds.begin(), clouds.end());
  replace_emitter_list(game.particles, clouds);
}

void game_set_map_objects(Game& game, std::span<const sim::MapObject> objects) {
  game.map_objects = scene_objects_from_map(objects);
  game.liners.clear();
  game.wreck_object.reset();
  game.wreck_parts.clear();
  game_rebuild_obstacles(game);
}

void game_rebuild_obstacles(Game& game) {
  game.world.obstacle_spheres = scene_obstacle_spheres(game.map_objects, game.liners, game.pylons);
}

void toggle_camera_view(Game& game) {
  const sim::ShipMotion* own = game.world.ships.empty() ? nullptr : &game.world.ships[0].motion;
  // The own ship's class may be a loadout variant or one a server named; the eye comes from its
  // definition when the tables hold it, else from the view's reference fighter.
  const sim::ShipDef* def = &game.fighter_def;
  if (!game.world.ships.empty()) {
    const auto entry = game.world.defs.ships.find(game.world.ships[0].class_name);
    if (entry != game.world.defs.ships.end()) def = &entry->second;
  }
  camera_toggle_view(game.camera, def->eye_m, own);
}

void game_pose_wreck_parts(Game& game) {
  if (!game.wreck_object || !game.world.wreck) return;
  const std::size_t first = *game.wreck_object;
  if (first >= game.map_objects.size()) return;
  const sim::WreckPose pose = sim::wreck_pose_at(*game.world.wreck, game.world.time_s);
  const sim::Quat q{pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]};
  const sim::Vec3 p{pose.position[0], pose.position[1], pose.position[2]};
  const std::size_t n = std::min(game.wreck_parts.size(), game.map_objects.size() - first);
  for (std::size_t k = 0; k < n; ++k) {
    SceneObject& object = game.map_objects[first + k];
    object.position = sim::vadd(p, sim::quat_rotate(q, game.wreck_parts[k]));
    object.rotation = q;
  }
}

}  // namespace hv::client

/*
 * Installs a loaded map's parts into a Game and its simulation world. Each game_* function
 * replaces one part: spawn poses and capitals, liners, the well with wreck and habitat, the crack,
 * cover clouds, or pylons. Those that change liners, scene objects or pylons call
 * game_rebuild_obstacles afterwards. game_set_map edits map_objects in place and records where the
 * wreck pieces begin. game_crack_sun_light reads the crack that game_set_crack installed.
 */
#include "hv_client/game/map_install.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_client/game/game.hpp"
#include "hv_client/game/habitat_placement.hpp"
#include "hv_client/game/habitat_scene.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_sim/maps/cover.hpp"
#include "hv_sim/maps/crack.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/objects.hpp"
#include "hv_sim/maps/pylons.hpp"
#include "hv_sim/maps/spawn.hpp"
#include "hv_sim/maps/sun_path.hpp"
#include "hv_sim/maps/surface.hpp"
#include "hv_sim/maps/well.hpp"
#include "hv_sim/maps/wreck.hpp"
#include "hv_sim/world/fleet.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::client {
namespace {

sim::SpawnPose pose_of_point(const sim::SpawnPoint& p) {
  // Facing is a turn about y, built as a half-angle quaternion with w last: 180 degrees gives {0,
  // 1, 0, 0}.
  const double f = p.facing_deg * sim::kDegToRad;
  return {p.position, {0.0, std::sin(0.5 * f), 0.0, std::cos(0.5 * f)}};
}

const sim::SpawnPoint* first_of_team(std::span<const sim::SpawnPoint> spawns, std::uint8_t team) {
  const auto it = std::ranges::find(spawns, team, &sim::SpawnPoint::team);
  return it != spawns.end() ? &*it : nullptr;
}

// Scene objects the world's solids would stand in: a well or a crack keeps only what ships fly
// through.
void keep_hollow_objects(Game& game) {
  // Obstacles are rebuilt after the object list shrinks.
  std::erase_if(game.map_objects, [](const SceneObject& o) { return !o.hollow; });
  game_rebuild_obstacles(game);
}

// A piece radius as a 32-bit extent, the largest one past the f32 range (a plain cast would be
// undefined there).
float piece_extent(double radius_m) {
  const double d = 2.0 * radius_m;
  constexpr double kMax = std::numeric_limits<float>::max();
  // The extent is 2 * radius, clamped to ±FLT_MAX first, so a radius of 1e39 gives the largest
  // float.
  return static_cast<float>(std::clamp(d, -kMax, kMax));
}

// The wreck's pieces: its own, or evenly spaced proxies along its x axis when it lists none.
std::vector<sim::WreckPiece> wreck_pieces(const sim::WreckDef& wreck) {
  if (!wreck.pieces.empty()) return wreck.pieces;
  // A proxy_count of 0 still yields one proxy.
  const std::uint32_t n = std::max<std::uint32_t>(wreck.proxy_count, 1);
  std::vector<sim::WreckPiece> out(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // A single proxy sits at the middle of the length; more are spread evenly from start to end,
    // so 3 proxies with start -50 and length 100 give x = -50, 0, 50.
    const double t = wreck.proxy_count < 2 ? 0.5 : static_cast<double>(i) / static_cast<double>(n - 1);
    out[i].offset_m = {wreck.proxy_start_m + t * wreck.length_m, 0.0, 0.0};
    out[i].radius_m = wreck.proxy_radius_m;
  }
  return out;
}

void set_polar_cover_clouds(HabitatScene& scene, std::span<const sim::CoverCloud> clouds) {
  scene.cover_clouds.clear();
  for (const sim::CoverCloud& c : clouds) scene.cover_clouds.push_back(polar_cover_cloud(c));
}

std::array<float, 3> narrow_direction(const sim::Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

}  // namespace

void game_place_capitals(Game& game, std::span<const sim::SpawnPoint> spawns,
                         std::span<const sim::CapitalSpawn> capitals) {
  const sim::SpawnPoint* a = first_of_team(spawns, 1);
  // Fallbacks go by position: with spawns [team 2 P, team 1 Q], a is Q and b is P.
  if (a == nullptr && !spawns.empty()) a = &spawns[0];
  const sim::SpawnPoint* b = first_of_team(spawns, 2);
  if (b == nullptr && spawns.size() >= 2) b = &spawns[1];
  // Fewer than two points leaves no offline spawns, so the default poses are used.
  if (a != nullptr && b != nullptr && spawns.size() >= 2) {
    game.offline_spawns = std::pair{pose_of_point(*a), pose_of_point(*b)};
  } else {
    game.offline_spawns.reset();
  }
  const sim::SpawnPose pose_a = game.offline_spawns ? game.offline_spawns->first : kDefaultSpawnA;
  const sim::SpawnPose pose_b = game.offline_spawns ? game.offline_spawns->second : kDefaultSpawnB;
  sim::SimWorld& world = game.world;
  // A `Game` is built with both duel ships; a world without them has no duel to seat.
  if (world.ships.size() >= 2) {
    sim::respawn_ship(world, 0, pose_a.position, pose_a.rotation);
    sim::respawn_ship(world, 1, pose_b.position, pose_b.rotation);
  }
  game.since_respawn_s = 0.0;

  // The previous map's capitals die by index, and indices past the ship list are skipped.
  for (const std::uint64_t i : game.offline_capitals) {
    if (i < world.ships.size()) world.ships[i].alive = false;
  }
  game.offline_capitals.clear();

  // Without capital spawns, ships 0 and 1 are on team 0.
  const std::uint8_t team_a = capitals.empty() ? 0 : 1;
  const std::uint8_t team_b = capitals.empty() ? 0 : 2;
  if (world.ships.size() >= 2) {
    world.ships[0].team = team_a;
    world.ships[1].team = team_b;
  }
  if (capitals.empty()) return;
  auto placed = sim::place_map_capitals(world, capitals);
  // On failure the error is logged and no capitals are recorded, so the next call kills none.
  if (!placed) {
    log_line(placed.error());
    return;
  }
  // Placed ships pair with capital spawns by position, bounded by both counts. Each one is
  // recorded so that the next call's loop above kills it.
  for (std::size_t k = 0; k < placed->size() && k < capitals.size(); ++k) {
    const sim::ShipIndex ship = (*placed)[k];
    world.ships[ship].untargetable = capitals[k].indestructible;
    game.offline_capitals.push_back(ship);
  }
}

void game_set_liners(Game& game, std::span<const sim::Liner> liners) {
  game.liners.clear();
  game.liners.reserve(liners.size());
  for (const sim::Liner& l : liners) game.liners.push_back({l.position, l.radius_m});
  game_rebuild_obstacles(game);
}

void game_set_map(Game& game, const std::optional<sim::BlackHoleDef>& well, const std::optional<sim::WreckDef>& wreck,
                  const std::optional<sim::HabitatDef>& habitat) {
  sim::SimWorld& world = game.world;
  world.black_hole = well;
  game.camera.far_m = habitat ? kHabitatFarPlaneM : kOpenFarPlaneM;

  if (habitat) {
    // A drum world has no free-floating objects.
    game.map_objects.clear();
    // Obstacles are rebuilt while the object list is empty, before the settlements are appended.
    game_rebuild_obstacles(game);
    game.habitat_scene = habitat_scene_new(*habitat);
    // Uses the cover clouds the world holds at this point; a later game_set_cover_clouds replaces
    // them.
    set_polar_cover_clouds(*game.habitat_scene, world.cover_clouds);
    // Farmsteads and villages stand on the drum; all hollow, so the obstacles stay as rebuilt.
    std::vector<SceneObject> settled = habitat_settlements(*habitat);
    game.map_objects.insert(game.map_objects.end(), std::make_move_iterator(settled.begin()),
                            std::make_move_iterator(settled.end()));
    world.habitat_geometry = std::make_shared<const sim::HabitatShape>(*habitat);
  } else {
    game.habitat_scene.reset();
    world.habitat_geometry.reset();
  }
  // This runs after the settlements are appended and before the wreck pieces are.
  if (well) keep_hollow_objects(game);

  // Cleared first so that a map without a wreck leaves none.
  game.wreck_object.reset();
  game.wreck_parts.clear();
  if (wreck) {
    // The index of the first piece, since the pieces are appended at the end.
    game.wreck_object = game.map_objects.size();
    const sim::WreckPose pose = sim::wreck_pose_at(*wreck, world.time_s);
    const sim::Quat q{pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]};
    const std::vector<sim::WreckPiece> pieces = wreck_pieces(*wreck);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const sim::WreckPiece& piece = pieces[i];
      // wreck_parts holds each piece's offset in the same order as the appended objects.
      game.wreck_parts.push_back(piece.offset_m);
      SceneObject o;
      if (!piece.variant.empty()) o.variant = piece.variant;
      o.tint = kWreckPieceTint;
      o.kind = "debris";
      o.rotation = q;
      o.seed = kWreckPieceSeed + i;
      const float extent = piece_extent(piece.radius_m);
      o.size = {extent, extent, extent};
      o.hollow = true;  // the simulation's wreck solids are what ships hit
      game.map_objects.push_back(std::move(o));
    }
  }
  // The world's wreck is set before game_pose_wreck_parts runs.
  world.wreck = wreck;
  game_pose_wreck_parts(game);
}

void game_set_crack(Game& game, const std::optional<sim::CrackDef>& crack) {
  // Without a crack, the far plane and scene objects stay as earlier installers left them.
  if (!crack) {
    game.world.crack_geometry.reset();
    return;
  }
  game.camera.far_m = kCrackFarPlaneM;
  keep_hollow_objects(game);
  game.world.crack_geometry = std::make_shared<const sim::CrackDef>(*crack);
}

void game_set_cover_clouds(Game& game, std::span<const sim::CoverCloud> clouds) {
  // The habitat scene takes converted copies, while the world keeps the clouds as given.
  if (game.habitat_scene) set_polar_cover_clouds(*game.habitat_scene, clouds);
  game.world.cover_clouds.assign(clouds.begin(), clouds.end());
}

void game_set_pylons(Game& game, std::span<const sim::PylonDef> pylons) {
  game.pylons.assign(pylons.begin(), pylons.end());
  game.world.beam_segments = sim::pylon_beam_links(pylons);
  game.world.beam_sheets = sim::pylon_beam_segments(pylons);
  game_rebuild_obstacles(game);
}

std::optional<std::pair<std::array<float, 3>, std::array<float, 3>>> game_crack_sun_light(const Game& game) {
  const sim::CrackDef* crack = game.world.crack_geometry.get();
  if (crack == nullptr) return std::nullopt;
  const double t = game.world.time_s;
  const std::optional<sim::Vec3> light = sim::sun_path_light_direction(*crack, t);
  // Either direction missing yields none; both directions are narrowed to float.
  if (!light) return std::nullopt;
  const std::optional<sim::Vec3> seen = sim::sun_path_direction(*crack, t);
  if (!seen) return std::nullopt;
  return std::pair{narrow_direction(*light), narrow_direction(*seen)};
}

}  // namespace hv::client

#include "hv_client/app/map_change.hpp"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_client/app/app.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/game/crack_world.hpp"
#include "hv_client/game/habitat_upload.hpp"
#include "hv_client/game/map_install.hpp"
#include "hv_client/platform/heap_trim.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_client/render/sky_build.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_sim/maps/map.hpp"

namespace hv::client {

namespace {

template <typename T>
std::span<const T> list_of(const std::optional<sim::MapDef>& map, const std::vector<T> sim::MapDef::*field) {
  return map ? std::span<const T>((*map).*field) : std::span<const T>();
}

template <typename T>
std::optional<T> part_of(const std::optional<sim::MapDef>& map, const std::optional<T> sim::MapDef::*field) {
  return map ? (*map).*field : std::nullopt;
}

// Whether the wanted map is a session's, named by its server, rather than the client's own.
bool session_names_map(const App& app) {
  if (!app.game || !app.game->session) return false;
  const MatchSession& s = *app.game->session;
  return s.welcome && !s.welcome->setup.map.empty();
}

}  // namespace

void install_in_game(Game& game, const std::optional<sim::MapDef>& map, MapInstallWatch* watch, bool place_capitals) {
  const auto done = [watch](std::string_view step) {
    if (watch != nullptr) watch->installed(step);
  };
  using sim::MapDef;
  game_set_map_objects(game, list_of(map, &MapDef::objects));
  done("game_set_map_objects");
  // A server places its own capitals and seats the ships itself.
  if (!game.session && place_capitals) {
    game_place_capitals(game, list_of(map, &MapDef::spawn_points), list_of(map, &MapDef::capitals));
    done("game_place_capitals");
  }
  game_set_liners(game, list_of(map, &MapDef::liners));
  done("game_set_liners");
  game_set_map(game, part_of(map, &MapDef::well), part_of(map, &MapDef::wreck), part_of(map, &MapDef::habitat));
  done("game_set_map");
  game_set_crack(game, part_of(map, &MapDef::crack));
  done("game_set_crack");
  game_set_cover_clouds(game, list_of(map, &MapDef::cover));
  done("game_set_cover_clouds");
  game.particles.mote_count = part_of(map, &MapDef::dust_count);
  done("mote_count");
  game_set_clouds(game, list_of(map, &MapDef::clouds));
  done("game_set_clouds");
  game_set_pylons(game, list_of(map, &MapDef::pylons));
  done("game_set_pylons");
  game.ambience_bed = part_of(map, &MapDef::ambience_bed);
  done("ambience_bed");
}

void mark_game_sky(Game& game, const std::optional<MapSky>& sky) {
  game.sky_ready = sky && sky->images.has_value();
  // The skybox draws every applied sky, the default sky where the map's has no pictures: the
  // world's centre piece is the overlay that leaves the sky to it.
  game.backdrop_body = 1;
  game.backdrop_choice = game.backdrop_body;
}

std::string_view wanted_map_name(const App& app) {
  if (session_names_map(app)) return app.game->session->welcome->setup.map;
  // A practice's server will name the map it was made with: building the look map now would only
  // hold one more frame for a build that its welcome replaces a moment later.
  if (app.game && app.game->session && !app.practice_map_name.empty()) return app.practice_map_name;
  return app.look_map_name;
}

void apply_map_to_renderer(Renderer& r, ModelCatalog& models, const std::optional<sim::MapDef>& map,
                           const GradeTable& grade, const std::optional<MapSky>& sky,
                           const std::optional<sim::FogDef>& fog) {
  upload_crack_meshes(r, models, part_of(map, &sim::MapDef::crack));
  upload_habitat_mesh(r, models, part_of(map, &sim::MapDef::habitat));
  if (auto graded = set_grade_lut(r, grade); !graded) log_line(fmt::format("grade: {}", graded.error()));
  apply_map_sky(r, sky ? &*sky : nullptr);
  r.map_fog = map_fog_settings(fog);
}

void apply_map_change(App& app) {
  const std::string_view wanted_view = wanted_map_name(app);
  if (wanted_view == app.applied_map_name) {
    app.map_change_waits = 0;
    return;
  }
  // The renderer is made right after the window's first picture; the map's meshes go into it, so
  // the change waits for it (a frame).
  if (app.graphics && app.graphics->pending) return;
  const MatchSession* session = app.game && app.game->session ? app.game->session.get() : nullptr;
  if (session && session_handover_state(*session) && app.map_change_waits < kMaxHandoverWaits) {
    ++app.map_change_waits;
    return;
  }
  app.map_change_waits = 0;

  // The name may be a server's: the loaders refuse a name that is not a plain map name.
  const std::string wanted(wanted_view);
  const auto started = std::chrono::steady_clock::now();
  const std::filesystem::path& data = app.data_folder;
  const std::optional<std::filesystem::path>& mods = app.mods_folder;
  MapScene scene = load_map_scene(data, mods, wanted);
  app.map_grade_lut = std::move(scene.grade);
  app.map_sky = load_scene_sky(scene, data, mods, wanted);
  app.map_fog = scene.fog;
  const std::optional<sim::MapDef>& map = scene.map;
  app.map_bounds = map ? map->bounds : std::nullopt;
  if (app.game) install_in_game(*app.game, map);
  app.applied_map_name = wanted;
  // A match on a map this game cannot load is not one it can fly: the server must not count the
  // pilot as ready on it. Said once, as the change itself happens once.
  app.applied_map_missing = session_names_map(app) && !map;
  if (app.applied_map_missing) {
    log_line(fmt::format("map change: {} cannot be loaded; not telling the server it is loaded",
                         net::escape_invisible_chars(wanted)));
  }

  if (app.graphics && app.graphics->gpu) {
    apply_map_to_renderer(app.graphics->gpu->renderer, app.graphics->gpu->models, map, app.map_grade_lut,
                          app.map_sky, app.map_fog);
    // The renderer holds the cube now; without a window the pictures wait for the bring-up.
    if (app.map_sky) release_sky_pictures(*app.map_sky);
  }
  if (app.game) mark_game_sky(*app.game, app.map_sky);

  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  log_line(fmt::format("map build: {} in {:.1f} s", net::escape_invisible_chars(wanted), took.count()));
  // The build's scratch (decoded pictures, files read whole) is freed by now; its pages go back.
  const HeapTrim trim = trim_heap();
  log_line(fmt::format("memory: {} MiB resident after the map build, {} MiB before freed pages went back",
                       trim.resident_after >> 20, trim.resident_before >> 20));
}

}  // namespace hv::client

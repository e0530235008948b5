// The map the client shows, behind the menu and in a match: the session's map once the server has
// named one, else the client's own look map. When the wanted map differs from the one applied, the
// whole change (grade, sky, fog, map objects, spawn points, ambience, the renderer's grade) is done
// on the main thread within one frame and measured by its "map build" log line. During a match
// hand-over the change waits at most three frames for the hand-over to settle.
//
// The map reaches the `Game` through its installers in a fixed order (see `install_in_game`); the
// crack's and the habitat drum's meshes, the fog and the sky are built here (behind the loading
// card during a change) and handed to the renderer. The terrain's chunk meshes are read and left
// out.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hv::sim {
struct FogDef;
struct MapDef;
}

#include "hv_client/render/sky_build.hpp"

namespace hv::client {

struct App;
struct Game;
struct GradeTable;
struct ModelCatalog;
struct Renderer;

inline constexpr std::uint32_t kMaxHandoverWaits = 3;

// Told the name of each installer of a map change once it has run.
class MapInstallWatch {
 public:
  virtual void installed(std::string_view step) = 0;

 protected:
  ~MapInstallWatch() = default;
};

// The map into the `Game`, installer by installer: the objects, the offline capitals and duel
// poses (only without a session: a server seats its own), liners, the well with the wreck and the
// habitat, the crack, the cover clouds, the dust's mote count, the clouds, the pylons and last the
// ambience bed. Without a map every list is emptied and every part cleared, and the `Game` gets
// its generated field of objects. A staged picture keeps the ships where it put them: without
// `place_capitals` no ship is placed.
void install_in_game(Game& game, const std::optional<sim::MapDef>& map, MapInstallWatch* watch = nullptr,
                     bool place_capitals = true);

// The session's map when the server has named one, else `look_map_name`.
std::string_view wanted_map_name(const App& app);

// The Game's marks of the shown sky: `sky_ready` is set exactly when the sky exists and carries its
// skybox cube (its light is always built with it); `backdrop_body` (with the world's centre-piece
// choice) always picks the overlay, since the renderer draws the default sky in place of a missing
// cube.
void mark_game_sky(Game& game, const std::optional<MapSky>& sky);

// The renderer's side of a map: the crack's and the habitat drum's meshes, the colour grade, the
// sky and the fog.
void apply_map_to_renderer(Renderer& r, ModelCatalog& models, const std::optional<sim::MapDef>& map,
                           const GradeTable& grade, const std::optional<MapSky>& sky,
                           const std::optional<sim::FogDef>& fog);

// Step 10 of every frame; never fails towards the frame. A map that cannot be read still counts
// as applied: the `Game` then runs with its generated field of objects until the name changes.
// When it is the session's map, it is marked missing (`applied_map_missing`), so that the server is
// not told it is loaded.
void apply_map_change(App& app);

}  // namespace hv::client

// A loaded map reaching the match view: each installer replaces its own part of the `Game` (and
// of its world) and leaves the rest as it was. A map change runs them in a fixed order: objects,
// the offline capitals, liners, the well, wreck and habitat, the crack, the cover clouds, then the
// clouds and pylons. The world pieces are the simulation's own, built as the match server builds
// its world from the same map, so that the offline world collides with what a server's does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace hv::sim {
struct BlackHoleDef;
struct CapitalSpawn;
struct CoverCloud;
struct CrackDef;
struct HabitatDef;
struct Liner;
struct PylonDef;
struct SpawnPoint;
struct WreckDef;
}  // namespace hv::sim

namespace hv::client {

struct Game;

// How far the camera sees: open space, a habitat's drum from end to end, a crack's two moons.
inline constexpr float kOpenFarPlaneM = 20000.0f;
inline constexpr float kHabitatFarPlaneM = 40000.0f;
inline constexpr float kCrackFarPlaneM = 45000.0f;

// Wreck pieces are scene objects numbered from here, apart from the map's own objects.
inline constexpr std::uint64_t kWreckPieceSeed = 9000;
inline constexpr float kWreckPieceTint = 0.6f;

// The offline duel's spawn poses and the map's capital ships. Ship 0 stands at the first point of
// team 1 (else the first point), ship 1 at the first of team 2 (else the second); a map with fewer
// than two points leaves the default poses. Both are respawned there. The capitals placed by an
// earlier map die; with capital spawns ships 0 and 1 join teams 1 and 2 and the map's capital
// ships are placed beyond them, each as indestructible as its spawn says. A capital of a class the
// world does not hold places none and is logged.
void game_place_capitals(Game& game, std::span<const sim::SpawnPoint> spawns,
                         std::span<const sim::CapitalSpawn> capitals);

// The map's bare collision spheres; the obstacle spheres are rebuilt.
void game_set_liners(Game& game, std::span<const sim::Liner> liners);

// The gravity well, the far plane, the habitat (which clears every scene object and brings its
// scene of life, weather and the world's cover clouds in drum coordinates) and the orbiting
// wreck with its pieces as scene objects posed for the world's time. A well keeps only the hollow
// scene objects. A wreck without pieces gets max(proxy_count, 1) proxies along its x axis.
void game_set_map(Game& game, const std::optional<sim::BlackHoleDef>& well, const std::optional<sim::WreckDef>& wreck,
                  const std::optional<sim::HabitatDef>& habitat);

// A crack world: the far plane goes out to both moons and only hollow scene objects stay. Without
// one only the world's crack is cleared.
void game_set_crack(Game& game, const std::optional<sim::CrackDef>& crack);

// The world's cover clouds, and the habitat scene's in drum coordinates when there is one.
void game_set_cover_clouds(Game& game, std::span<const sim::CoverCloud> clouds);

// The map's pylons, their beam links and beam sheets in the world, and the obstacle spheres
// rebuilt with their columns.
void game_set_pylons(Game& game, std::span<const sim::PylonDef> pylons);

// Directions towards the crack's sun at the world's time, for the frame: its light first, then
// where it shows in the sky. None without a crack or without a sun path.
std::optional<std::pair<std::array<float, 3>, std::array<float, 3>>> game_crack_sun_light(const Game& game);

}  // namespace hv::client

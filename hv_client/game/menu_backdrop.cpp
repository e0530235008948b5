/*
 * Builds and draws the menu's backdrop scene. game_set_menu_backdrop makes the camera and rocks
 * once, and game_menu_backdrop_frame fills the frame on each call. Each frame draws the centre
 * body, then the rocks: through the scenery path when the catalog has a scenery model named
 * asteroid, otherwise as flat rock instances culled here. The rocks come from a hash of their
 * index, so every switch-on gives the same set.
 */
#include "hv_client/game/menu_backdrop.hpp"

#include <algorithm>
#include <cmath>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_extrapolation.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/scenery.hpp"
#include "hv_client/game/world_instances.hpp"

namespace hv::client {
namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr double kTwoPi = 2.0 * sim::kPi;
constexpr float kBackdropFovDeg = 62.0f;
constexpr float kBackdropFarM = 60000.0f;
// A rock is skipped when its radius is under 0.003 of its distance; at 2000 m, that means radii
// under 6 m.
constexpr double kBackdropCullRatio = 0.003;
constexpr Vec4f kBackdropRockMaterial{1.0f, 3.0f, 0.9f, 0.0f};

// Mixes z through two xor-shift-multiply rounds and a final xor-shift, then scales by 2^-64 to a
// value from 0 to 1. Equal inputs give equal values.
double backdrop_unit(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z = z ^ (z >> 31);
  return static_cast<double>(z) * 0x1p-64;
}

std::array<float, 3> backdrop_narrow(const sim::Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

bool has_scenery_asteroid(const ModelCatalog& catalog) {
  return std::any_of(catalog.scenery.begin(), catalog.scenery.end(),
                     [](const SceneryModel& m) { return m.name == "asteroid"; });
}

void backdrop_flat_rocks(const MenuBackdrop& backdrop, const ModelCatalog& catalog, std::vector<MeshInstance>& out) {
  const sim::Vec3 eye = backdrop.camera.position;
  const sim::Vec3 forward = sim::quat_rotate(camera_world_pose(backdrop.camera), {0.0, 0.0, -1.0});
  for (const SceneObject& rock : backdrop.rocks) {
    // Positions are made camera-relative before being narrowed to float, which keeps precision
    // near the camera.
    const sim::Vec3 offset = sim::vsub(rock.position, eye);
    const double d = sim::vlength(offset);
    const double r = 0.5 * static_cast<double>(std::max({rock.size[0], rock.size[1], rock.size[2]}));
    if (kBackdropCullRatio * d > r) continue;
    // Skipped when the whole bounding sphere lies behind the plane through the eye that faces
    // forward.
    if (-r > sim::vdot(offset, forward)) continue;
    const sim::Vec3 scale{rock.size[0], rock.size[1], rock.size[2]};
    out.push_back(placed_draw(rock.rotation, scale, backdrop_narrow(offset), {}, kBackdropRockMaterial,
                              d > kMenuBackdropFarRockM ? catalog.rock_far : catalog.rock));
  }
}

}  // namespace

std::vector<SceneObject> menu_backdrop_rocks() {
  std::vector<SceneObject> rocks;
  rocks.reserve(kMenuBackdropRocks);
  for (std::uint64_t i = 0; i < kMenuBackdropRocks; ++i) {
    std::array<double, 11> r{};
    // Draws r[1] to r[10] from 31 * i + kGolden + k; r[0] stays unused.
    for (std::uint64_t k = 1; k <= 10; ++k) r[k] = backdrop_unit(31 * i + kGolden + k);
    const double azimuth = kTwoPi * r[1];
    const double elevation = (r[2] - 0.5) * 0.9;
    // Elevation lies within ±0.45 rad and distance runs from 350 to 2250 m. Azimuth 0 puts the
    // rock straight ahead on -z.
    const double distance = r[3] * 1900.0 + 350.0;
    SceneObject o;
    o.kind = "asteroid";
    o.seed = i;
    o.position = {distance * std::sin(azimuth) * std::cos(elevation), distance * std::sin(elevation),
                  -distance * std::cos(azimuth) * std::cos(elevation)};
    const float r4 = static_cast<float>(r[4]);
    // Squaring skews sizes small: r4 = 0.5 gives m = 41.5, within the range 14 to 124.
    const float m = r4 * r4 * 110.0f + 14.0f;
    o.size = {m, m * (static_cast<float>(r[9]) * 0.8f + 0.55f), m * (static_cast<float>(r[10]) * 0.8f + 0.6f)};
    sim::Vec3 axis{r[5] - 0.5, r[6] - 0.5, r[7] - 0.5};
    const double len = sim::vlength(axis);
    // A zero or non-finite axis length falls back to +y.
    axis = len > 0.0 && std::isfinite(len) ? sim::vdiv(axis, len) : sim::Vec3{0.0, 1.0, 0.0};
    const double angle = kTwoPi * r[8];
    const double s = std::sin(angle / 2.0);
    o.rotation = {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2.0)};
    rocks.push_back(std::move(o));
  }
  return rocks;
}

void game_set_menu_backdrop(Game& game, bool on) {
  if (!on) {
    game.menu_backdrop.reset();
    return;
  }
  // An existing backdrop is kept as it is, with its clock and camera.
  if (game.menu_backdrop) return;
  MenuBackdrop backdrop;
  // With no ships, the camera rig starts from a default motion.
  const sim::ShipMotion own = game.world.ships.empty() ? sim::ShipMotion{} : game.world.ships[0].motion;
  backdrop.camera = camera_rig_new(own);
  backdrop.camera.mode = CameraMode::Detached;
  backdrop.camera.position = {0.0, 0.0, 0.0};
  // Its turn at no time: the 0.12 rad tilt about x alone.
  backdrop.camera.orientation = menu_backdrop_orientation(0.0);
  backdrop.camera.fov_deg[0] = kBackdropFovDeg;
  backdrop.camera.far_m = kBackdropFarM;
  backdrop.rocks = menu_backdrop_rocks();
  game.menu_backdrop = std::move(backdrop);
  game.menu_backdrop_clock_s = 0.0;
}

bool game_menu_backdrop_frame(const Game& game, const ModelCatalog& catalog, float aspect, FrameCamera& camera,
                              FrameDrawList& list) {
  if (!game.menu_backdrop) return false;
  const MenuBackdrop& backdrop = *game.menu_backdrop;
  list.instances.clear();
  list.billboards.clear();
  list.vapour_clouds.clear();
  list.cloud_billboards.clear();
  list.model_draws.clear();
  list.hud_instances.clear();
  list.labels.clear();
  list.cockpit_screen.reset();

  const double scale = game.world.habitat_geometry ? kMenuBackdropHabitatBodyScale : kMenuBackdropBodyScale;
  // backdrop_body 1 selects the overlay mesh; any other value selects the plain one.
  const std::uint64_t body = game.backdrop_body == 1 ? catalog.backdrop_overlay : catalog.backdrop;
  list.instances.reserve(kMenuBackdropRocks + 1);
  // The body sits at the origin, so its offset from the camera is the camera's position negated.
  list.instances.push_back(
      placed_draw({0.0, 0.0, 0.0, 1.0}, {scale, scale, scale}, backdrop_narrow(sim::vneg(backdrop.camera.position)),
                  {}, {}, body));
  if (has_scenery_asteroid(catalog)) {
    // Being thread_local, there is one scratch per thread, reused across calls.
    thread_local SceneryDrawScratch scratch;  // kept so a steady frame does not allocate
    build_scenery_draws(game, catalog.scenery, backdrop.camera, backdrop.rocks, list.model_draws, scratch);
  } else {
    backdrop_flat_rocks(backdrop, catalog, list.instances);
  }
  camera = rig_camera_params(backdrop.camera, aspect);
  return true;
}

}  // namespace hv::client

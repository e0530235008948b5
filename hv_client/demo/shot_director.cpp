#include "hv_client/demo/shot_director.hpp"

#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_sim/world/sight.hpp"
#include "hv_sim/world/spawn.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client::demo {
namespace {

// A shot this close to its end is over: the step that would start there belongs to the next one.
constexpr double kShotEndSlackS = 1e-9;

// Chase: the smoothing of the ship's turns and where the camera sits in the smoothed frame.
constexpr double kChaseSmoothingS = 0.12;
constexpr sim::Vec3 kChaseOffset{0.0, 5.5, 22.0};

// Cockpit: how far the scripted head may turn, how fast it eases there, and the one shot that
// holds the nose up for its first seconds so that the opening cockpit view shows the fight ahead.
constexpr double kHeadYawMax = 1.92;
constexpr double kHeadPitchMin = -0.87;
constexpr double kHeadPitchMax = 1.05;
constexpr double kHeadEaseS = 0.16;
constexpr double kFreeLookYawMax = 3.05;
constexpr double kFreeLookPitchMin = -1.45;
constexpr double kFreeLookPitchMax = 1.2;
constexpr std::string_view kPitchUpShot = "02_cockpit_ahead";
constexpr double kPitchUpUntilS = 3.0;
constexpr double kPitchUpCommand = 0.7;

// The orbit that stands in for a view with nothing to watch: wide around the whole fight.
constexpr double kFallbackRadiusM = 420.0;
constexpr double kFallbackHeightM = 90.0;
constexpr double kFallbackDegPerS = 9.0;

constexpr double kSideEaseS = 0.35;
constexpr double kFlybyEaseS = 0.1;

const sim::ShipMotion kNoMotion{};

// The own ship's motion, or a ship at rest at the origin when the world has none.
const sim::ShipMotion& own_motion(const Game& game) {
  return game.world.ships.empty() ? kNoMotion : game.world.ships[0].motion;
}

bool own_alive(const Game& game) { return !game.world.ships.empty() && game.world.ships[0].alive; }

sim::Vec3 forward_of(const sim::Quat& q) { return sim::quat_rotate(q, {0.0, 0.0, -1.0}); }

// The step's eased share of the way to a goal with time constant `tau`.
double ease(double dt, double tau) { return 1.0 - std::exp(-dt / tau); }

sim::Vec3 ease_towards(const sim::Vec3& from, const sim::Vec3& to, double k) {
  return sim::vadd(from, sim::vscale(sim::vsub(to, from), k));
}

void place_detached(Game& game, const sim::Vec3& position, const sim::Quat& orientation, float fov_deg) {
  CameraRig& rig = game.camera;
  rig.mode = CameraMode::Detached;
  rig.position = position;
  rig.orientation = orientation;
  rig.fov_deg[0] = fov_deg;
}

void fallback_orbit(ShotDirector& director, Game& game, float fov_deg) {
  orbit_camera(director, game, Subject::Centre, kFallbackRadiusM, kFallbackHeightM, kFallbackDegPerS, fov_deg);
}

// Head angles (yaw, pitch) towards ship `n` from the own ship's seat.
std::array<double, 2> head_towards(const Game& game, std::size_t n) {
  const sim::ShipMotion& own = own_motion(game);
  const sim::Vec3 offset = sim::vsub(game.world.ships[n].motion.position, own.position);
  const sim::Vec3 d = sim::vnormalize_or(sim::quat_rotate(sim::quat_conjugate(own.orientation), offset), {});
  return {std::atan2(-d[0], -d[2]), std::atan2(d[1], std::sqrt(d[0] * d[0] + d[2] * d[2]))};
}

std::array<double, 2> head_target(const Game& game, CockpitLook look) {
  std::optional<std::size_t> ship;
  switch (look) {
    case CockpitLook::Ahead: break;
    case CockpitLook::Foe: ship = sim::nearest_visible_enemy(game.world); break;
    case CockpitLook::Wing: ship = subject_ship(game, Subject::Wing); break;
    case CockpitLook::Six: {
      // The nearest enemy in sight behind the seat (+z in the own ship's frame), else the nearest.
      const std::vector<sim::ShipIndex> enemies = sim::visible_enemies_by_distance(game.world);
      const sim::ShipMotion& own = own_motion(game);
      for (const sim::ShipIndex i : enemies) {
        const sim::Vec3 d = sim::quat_rotate(sim::quat_conjugate(own.orientation),
                                             sim::vsub(game.world.ships[i].motion.position, own.position));
        if (d[2] > 0.0) {
          ship = i;
          break;
        }
      }
      if (!ship && !enemies.empty()) ship = enemies.front();
      break;
    }
  }
  if (!ship) return {0.0, 0.0};
  return head_towards(game, *ship);
}

void cockpit_view(ShotDirector& director, Game& game, const DemoShot& shot, CockpitLook look, double dt) {
  if (!own_alive(game)) {
    ++director.cockpit_fallbacks;
    fallback_orbit(director, game, shot.fov_deg);
    return;
  }
  const bool pitch_up = shot.name == kPitchUpShot && look == CockpitLook::Ahead && director.time < kPitchUpUntilS;
  game.pitch_override = pitch_up ? std::optional<double>(kPitchUpCommand) : std::nullopt;
  CameraRig& rig = game.camera;
  if (rig.mode != CameraMode::Cockpit) {
    rig.mode = CameraMode::Cockpit;
    rig.head = {0.0, 0.0, 0.0};
    // A whole second's follow seats the camera at once.
    camera_rig_update(rig, own_motion(game), 1.0);
  }
  const std::array<double, 2> target = head_target(game, look);
  const double yaw = sim::clamp(target[0], -kHeadYawMax, kHeadYawMax);
  const double pitch = sim::clamp(target[1], kHeadPitchMin, kHeadPitchMax);
  const double k = ease(dt, kHeadEaseS);
  director.head[0] += k * (yaw - director.head[0]);
  director.head[1] += k * (pitch - director.head[1]);
  rig.look_yaw = sim::clamp(director.head[0], -kFreeLookYawMax, kFreeLookYawMax);
  rig.look_pitch = sim::clamp(director.head[1], kFreeLookPitchMin, kFreeLookPitchMax);
  // The match update leaves a held free look where the director put it.
  game.teaser_owns_camera = true;
}

void chase_view(ShotDirector& director, Game& game, const DemoShot& shot, Subject subject, double dt) {
  std::optional<std::size_t> ship = subject_ship(game, subject);
  if (!ship) ship = sim::nearest_visible_enemy(game.world);
  if (!ship) {
    fallback_orbit(director, game, shot.fov_deg);
    return;
  }
  const sim::ShipMotion& motion = game.world.ships[*ship].motion;
  if (director.first_step) {
    director.chase_orientation = motion.orientation;
  } else {
    director.chase_orientation =
        sim::quat_normalize(sim::slerp_short(director.chase_orientation, motion.orientation, ease(dt, kChaseSmoothingS)));
  }
  const sim::Quat& c = director.chase_orientation;
  // The camera looks 5 degrees below the smoothed nose line, as the game's own chase view does.
  place_detached(game, sim::vadd(motion.position, sim::quat_rotate(c, kChaseOffset)), sim::quat_mul(c, kChaseTilt),
                 shot.fov_deg);
}

void side_view(ShotDirector& director, Game& game, const DemoShot& shot, const SideView& view, double dt) {
  const SubjectPoint p = subject_point(game, view.about);
  if (director.first_step) {
    const sim::Vec3 direction =
        sim::vnormalize_or(p.velocity, forward_of(own_motion(game).orientation), 5.0);
    // Consecutive side shots look from alternate sides of the travel.
    const double hand = director.index % 2 == 0 ? 1.0 : -1.0;
    const sim::Vec3 side = sim::vscale(right_of(direction), hand);
    double reach = 0.0;
    if (view.about == Subject::Duel) reach = sim::vlength(sim::vsub(p.position, own_motion(game).position));
    if (view.about == Subject::Centre) reach = fight_centre(game).spread;
    // Far enough out to see the whole of a wide subject.
    const double dist = sim::nan_max(view.distance_m, 2.4 * reach + 60.0);
    director.camera_point = sim::vadd(sim::vadd(p.position, sim::vscale(side, dist)), {0.0, 0.15 * dist, 0.0});
    director.drift = sim::vscale(p.velocity, 0.85);
    director.look_point = p.position;
  }
  director.camera_point = sim::vadd(director.camera_point, sim::vscale(director.drift, dt));
  director.look_point = ease_towards(director.look_point, p.position, ease(dt, kSideEaseS));
  place_detached(game, director.camera_point, look_at_rotation(director.camera_point, director.look_point),
                 shot.fov_deg);
}

void flyby_view(ShotDirector& director, Game& game, const DemoShot& shot, const FlybyView& view, double dt) {
  const SubjectPoint p = subject_point(game, view.of);
  if (director.first_step) {
    sim::Vec3 direction{0.0, 0.0, -1.0};
    if (sim::vlength(p.velocity) > 10.0) {
      direction = sim::vnormalize_or(p.velocity, direction);
    } else if (const auto ship = subject_ship(game, view.of)) {
      direction = forward_of(game.world.ships[*ship].motion.orientation);
    }
    const sim::Vec3 side = right_of(direction);
    director.camera_point = sim::vadd(
        sim::vadd(sim::vadd(p.position, sim::vscale(direction, view.ahead_m)), sim::vscale(side, view.side_m)),
        {0.0, 0.5 * view.side_m, 0.0});
    director.look_point = p.position;
  }
  director.look_point = ease_towards(director.look_point, p.position, ease(dt, kFlybyEaseS));
  place_detached(game, director.camera_point, look_at_rotation(director.camera_point, director.look_point),
                 shot.fov_deg);
}

}  // namespace

ShotDirector shot_director_new(std::vector<DemoShot> shots) {
  ShotDirector director;
  director.shots = std::move(shots);
  return director;
}

bool shot_director_step(ShotDirector& director, Game& game, double dt) {
  if (director.index >= director.shots.size()) return false;
  // A shot whose length is not a number is passed over like one of no length.
  while (!(director.time < director.shots[director.index].secs - kShotEndSlackS)) {
    ++director.index;
    director.time = 0.0;
    director.first_step = true;
    if (director.index >= director.shots.size()) return false;
  }
  const DemoShot& shot = director.shots[director.index];
  if (director.first_step) {
    // Every view starts afresh with its shot.
    director.head = {0.0, 0.0};
    director.orbit_placed = false;
  }
  game.camera.clean_hud = shot.clean_hud;
  std::visit(
      [&](const auto& view) {
        using T = std::decay_t<decltype(view)>;
        if constexpr (std::is_same_v<T, CockpitView>) cockpit_view(director, game, shot, view.look, dt);
        else if constexpr (std::is_same_v<T, ChaseView>) chase_view(director, game, shot, view.subject, dt);
        else if constexpr (std::is_same_v<T, OrbitView>) {
          orbit_camera(director, game, view.around, view.radius_m, view.height_m, view.deg_per_s, shot.fov_deg);
        } else if constexpr (std::is_same_v<T, SideView>) side_view(director, game, shot, view, dt);
        else flyby_view(director, game, shot, view, dt);
      },
      shot.view);
  director.first_step = false;
  director.time += dt;
  return true;
}

std::optional<std::size_t> subject_ship(const Game& game, Subject subject) {
  const std::vector<sim::ShipState>& ships = game.world.ships;
  switch (subject) {
    case Subject::Me:
      if (own_alive(game)) return std::size_t{0};
      return std::nullopt;
    case Subject::Foe:
    case Subject::Duel:
      return sim::nearest_visible_enemy(game.world);
    case Subject::Wing: {
      if (ships.empty() || ships[0].team == 0) return std::nullopt;
      const sim::Vec3& own = ships[0].motion.position;
      std::optional<std::size_t> best;
      double best_d = 0.0;
      for (std::size_t i = 1; i < ships.size(); ++i) {
        if (!ships[i].alive || ships[i].team != ships[0].team) continue;
        const double d = sim::vlength_sq(sim::vsub(ships[i].motion.position, own));
        if (!best || sim::total_less(d, best_d)) {
          best = i;
          best_d = d;
        }
      }
      return best;
    }
    case Subject::Barge:
      for (std::size_t i = 0; i < ships.size(); ++i) {
        if (ships[i].alive && sim::ship_base_class(ships[i]) == "barge") return i;
      }
      return std::nullopt;
    case Subject::Centre:
    case Subject::Pod:
    case Subject::Cloud:
      return std::nullopt;
  }
  return std::nullopt;
}

FightCentre fight_centre(const Game& game) {
  sim::Vec3 sum{};
  std::size_t live = 0;
  for (const sim::ShipState& ship : game.world.ships) {
    if (!ship.alive) continue;
    sum = sim::vadd(sum, ship.motion.position);
    ++live;
  }
  if (live == 0) return FightCentre{own_motion(game).position, 0.0};
  FightCentre out{sim::vdiv(sum, static_cast<double>(live)), 0.0};
  for (const sim::ShipState& ship : game.world.ships) {
    if (ship.alive) out.spread = sim::nan_max(out.spread, sim::vlength(sim::vsub(ship.motion.position, out.centre)));
  }
  return out;
}

namespace {

SubjectPoint centre_point(const Game& game) {
  sim::Vec3 velocity{};
  std::size_t live = 0;
  for (const sim::ShipState& ship : game.world.ships) {
    if (!ship.alive) continue;
    velocity = sim::vadd(velocity, ship.motion.velocity);
    ++live;
  }
  if (live > 0) velocity = sim::vdiv(velocity, static_cast<double>(live));
  return SubjectPoint{fight_centre(game).centre, velocity};
}

}  // namespace

SubjectPoint subject_point(const Game& game, Subject subject) {
  switch (subject) {
    case Subject::Me:
    case Subject::Foe:
    case Subject::Wing:
    case Subject::Barge:
      if (const auto ship = subject_ship(game, subject)) {
        const sim::ShipMotion& m = game.world.ships[*ship].motion;
        return SubjectPoint{m.position, m.velocity};
      }
      return centre_point(game);
    case Subject::Duel: {
      const sim::ShipMotion& own = own_motion(game);
      if (const auto foe = sim::nearest_visible_enemy(game.world)) {
        const sim::ShipMotion& m = game.world.ships[*foe].motion;
        return SubjectPoint{sim::vscale(sim::vadd(own.position, m.position), 0.5),
                            sim::vscale(sim::vadd(own.velocity, m.velocity), 0.5)};
      }
      return SubjectPoint{own.position, own.velocity};
    }
    case Subject::Centre:
      return centre_point(game);
    case Subject::Pod:
      // The ejection bodies are the pods in flight, oldest first.
      if (!game.effect_bodies.empty()) {
        return SubjectPoint{game.effect_bodies.front().position, game.effect_bodies.front().velocity};
      }
      return centre_point(game);
    case Subject::Cloud: {
      // The newest cloud of those that can hide a ship (chaff is too short-lived to count).
      const sim::VapourCloud* newest = nullptr;
      for (const sim::VapourCloud& cloud : game.world.vapour_clouds) {
        if (!(cloud.sight_s >= sim::kVapourBlockMinSightS)) continue;
        if (newest == nullptr || sim::total_less(cloud.age_s, newest->age_s)) newest = &cloud;
      }
      if (newest != nullptr) return SubjectPoint{newest->position, {}};
      return centre_point(game);
    }
  }
  return centre_point(game);
}

void orbit_camera(ShotDirector& director, Game& game, Subject subject, double radius_m, double height_m,
                  double deg_per_s, float fov_deg) {
  const SubjectPoint p = subject_point(game, subject);
  // Radius and start angle are set when the shot first orbits: on its first step, or on the first
  // step a cockpit or chase shot has to stand in with the fallback orbit.
  if (!director.orbit_placed) {
    director.orbit_radius = radius_m;
    // Around the whole fight the circle clears its widest point.
    if (subject == Subject::Centre) director.orbit_radius = sim::nan_max(radius_m, 0.9 * fight_centre(game).spread + 140.0);
    director.orbit_start_angle = static_cast<double>(director.index) * 1.7 + 0.9;
    director.orbit_placed = true;
  }
  const double angle = deg_per_s * sim::kPi / 180.0 * director.time + director.orbit_start_angle;
  const sim::Vec3 eye = sim::vadd(p.position, {director.orbit_radius * std::cos(angle), height_m,
                                               director.orbit_radius * std::sin(angle)});
  place_detached(game, eye, look_at_rotation(eye, p.position), fov_deg);
}

std::vector<DemoShot> builtin_demo_shots() {
  using S = Subject;
  // The names keep the numbers they were first cut with; the order is the one that plays best.
  return {
      {OrbitView{S::Centre, 300.0, 70.0, 9.0}, "01_establish_orbit", 6.0, 45.0f, false},
      {CockpitView{CockpitLook::Ahead}, "02_cockpit_ahead", 4.0, 90.0f, false},
      {CockpitView{CockpitLook::Foe}, "03_cockpit_track_foe", 7.0, 90.0f, false},
      {ChaseView{S::Me}, "04_chase_me", 6.8, 75.0f, false},
      // Named for a barge, but a wingman is sure to be there.
      {FlybyView{S::Wing, 120.0, 40.0}, "17_barge_flyby", 5.0, 50.0f, false},
      {FlybyView{S::Foe, 90.0, 16.0}, "05_flyby_foe", 5.0, 40.0f, false},
      {SideView{S::Me, 60.0}, "06_side_me", 7.0, 50.0f, false},
      {CockpitView{CockpitLook::Six}, "07_cockpit_six", 6.0, 80.0f, false},
      {ChaseView{S::Wing}, "08_chase_wing", 6.0, 75.0f, false},
      {CockpitView{CockpitLook::Wing}, "09_cockpit_wing", 5.0, 80.0f, false},
      {OrbitView{S::Me, 55.0, 12.0, 22.0}, "10_orbit_me_close", 6.0, 65.0f, false},
      {CockpitView{CockpitLook::Foe}, "11_cockpit_track_foe", 7.0, 90.0f, false},
      {ChaseView{S::Foe}, "12_chase_foe", 5.0, 75.0f, false},
      {SideView{S::Centre, 200.0}, "13_side_wide", 6.0, 55.0f, false},
      {FlybyView{S::Me, 90.0, 16.0}, "14_flyby_me", 5.0, 50.0f, false},
      {OrbitView{S::Barge, 420.0, 90.0, 8.0}, "16_barge_orbit", 6.2, 55.0f, false},
      {OrbitView{S::Pod, 40.0, 8.0, 25.0}, "15_pod_orbit", 5.0, 60.0f, false},
  };
}

}  // namespace hv::client::demo

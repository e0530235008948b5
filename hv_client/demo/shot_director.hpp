// The shot director: it plays a recording's shot list against the recording clock, one step per
// recorded frame, and places the match camera for the current shot: the cockpit with a scripted
// head turn, a chase camera, an orbit, a drifting side camera or a fixed fly-by camera, each aimed
// at a subject of the match. It writes only the `Game`'s camera rig, its free-look hold flag and
// its pitch override.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hv_client/camera/look.hpp"
#include "hv_client/demo/script.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
struct Game;
}

namespace hv::client::demo {

struct ShotDirector {
  std::vector<DemoShot> shots;
  std::uint64_t index = 0;  // the current shot
  double time = 0.0;        // seconds the current shot has run
  sim::Quat chase_orientation{};
  sim::Vec3 look_point{};    // eased aim of the Side and Fly-by views
  sim::Vec3 camera_point{};  // camera of the Side and Fly-by views
  sim::Vec3 drift{};         // the Side camera's velocity
  std::array<double, 2> head{};  // eased yaw and pitch of the cockpit view
  double orbit_start_angle = 0.0;  // radians
  double orbit_radius = 0.0;       // metres
  bool orbit_placed = false;       // the current shot's orbit has its radius and start angle
  std::uint32_t cockpit_fallbacks = 0;  // steps in which a cockpit shot had no ship to sit in
  bool first_step = true;
};

ShotDirector shot_director_new(std::vector<DemoShot> shots);

// One recorded frame: moves past the shots that are over and places the camera for the current
// one. True while a shot is playing, false once the last one has ended.
bool shot_director_step(ShotDirector& director, Game& game, double dt);

// A subject's position and velocity.
struct SubjectPoint {
  sim::Vec3 position{};
  sim::Vec3 velocity{};
};

// The ship a ship subject (Me, Foe, Wing, Duel, Barge) stands for at this moment; none for the
// others and when no such ship is found.
std::optional<std::size_t> subject_ship(const Game& game, Subject subject);
// Where a subject is; a subject that is not found falls back to the fight's centre, so there is
// always an answer.
SubjectPoint subject_point(const Game& game, Subject subject);

struct FightCentre {
  sim::Vec3 centre{};
  double spread = 0.0;  // the farthest live ship from the centre
};
// The mean position of the live ships; without one the own ship's position and no spread.
FightCentre fight_centre(const Game& game);

// Places a camera circling `subject`, `height_m` above it, turning `deg_per_s`; its radius and
// start angle are fixed for the rest of the shot when it first orbits.
void orbit_camera(ShotDirector& director, Game& game, Subject subject, double radius_m, double height_m,
                  double deg_per_s, float fov_deg);

// The camera's own look-at, under the name the shots have always used.
using client::look_at_rotation;

// The shots --record-demo plays without a script: 17 shots, 98 s.
std::vector<DemoShot> builtin_demo_shots();

}  // namespace hv::client::demo

/*
 * Animates each fighter's rig parts from the simulation. Each frame, `update_ship_animation`
 * derives one input set per living fighter and hands it to `update_ship_anim_drivers`, which moves
 * that ship's driver values. The inputs are turn rates as fractions of the class maxima, brake
 * from a smoothed acceleration, canopy, wings and gear from the launch phase, and missile bay and
 * chaff from young ordnance and clouds. The driver lists and speed tracks live in the `Game`,
 * indexed by ship, and carry over from frame to frame. The warm-up repeats that update with a
 * fixed step, and the draw builders turn the driver values into part matrices inside a ship's
 * matrix.
 */
#include "hv_client/game/ship_anim.hpp"

#include <fmt/format.h>

#include <cmath>

#include "hv_client/game/game.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_json/text_file.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/launch.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::client {
namespace {

// A rig file is a short list of parts; anything larger is not one.
constexpr std::uintmax_t kMaxFighterRigBytes = 1 << 20;
// The acceleration that opens the brake flaps all the way, m/s², and how fast the smoothed
// acceleration follows the measured one (per second).
constexpr double kAnimFullAccel = 30.0;
// The rate is used as 1 - exp(-4·dt). At dt = 1/60 s that is about 0.0645, so the smoothed
// acceleration closes about 6.5% of its gap to the measured value each frame, whatever the frame
// rate.
constexpr double kAnimAccelFollow = 4.0;
// Ordnance younger than this keeps the missile bay open; a cloud younger than this (still at
// radius 0) keeps the chaff launchers out.
constexpr double kAnimOrdnanceOpenS = 1.5;
constexpr double kAnimVapourOpenS = 1.0;
// Launch phases: the gear comes down once the ship turns onto the rail; the canopy shows the
// armed rail.
constexpr std::uint8_t kPhaseTurning = 2;
// Phases are compared as numbers. Gear and wings need phase 2 or later, while the canopy needs
// exactly 3.
constexpr std::uint8_t kPhaseArmed = 3;

float anim_rate_fraction(double rad_s, double max_dps) {
  if (!(max_dps > 0.0)) return 0.0f;
  return static_cast<float>(sim::clamp(rad_s * sim::kRadToDeg / max_dps, -1.0, 1.0));
}

std::optional<std::uint8_t> anim_launch_phase(const sim::SimWorld& world, const sim::ShipState& ship) {
  // Gives no phase when the ship is not launching or its capital index is past the ship list.
  if (!ship.launch || ship.launch->capital >= world.ships.size()) return std::nullopt;
  const auto it = world.defs.ships.find(world.ships[ship.launch->capital].class_name);
  // Also gives no phase when the capital's class is unknown, is not a capital, or has no launch
  // definition.
  if (it == world.defs.ships.end() || !it->second.capital || !it->second.capital->launch) return std::nullopt;
  return sim::launch_phase(*it->second.capital->launch, ship.launch->elapsed_s);
}

// The ship's guided, blast or cloud ordnance: the youngest in flight is young enough.
bool anim_ordnance_out(const sim::SimWorld& world, std::size_t n) {
  for (const sim::Projectile& p : world.projectiles) {
    // The negated age test makes a NaN age count as not young.
    if (p.owner != n || !(p.age_s < kAnimOrdnanceOpenS)) continue;
    const auto w = world.defs.weapons.find(p.weapon_id);
    if (w == world.defs.weapons.end()) continue;
    // Returns on the first match, so one qualifying projectile is enough.
    if (sim::is_guided(w->second) || sim::is_bomb(w->second) || sim::is_cloud_weapon(w->second)) return true;
  }
  return false;
}

bool anim_vapour_fresh(const sim::SimWorld& world, std::size_t n) {
  for (const sim::VapourCloud& c : world.vapour_clouds) {
    // A radius of exactly 0 marks a cloud that has not spread yet.
    if (c.owner == n && c.radius_m == 0.0 && c.age_s < kAnimVapourOpenS) return true;
  }
  return false;
}

}  // namespace

std::optional<ShipRig> load_fighter_rig(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / "rigs" / "fighter_rig.json";
  auto text = hv::read_text_file(path, kMaxFighterRigBytes);
  // A file that cannot be read gives no rig and no log line. Only a parse failure is logged.
  if (!text) return std::nullopt;
  auto rig = read_rig(*text);
  if (!rig) {
    log_line(fmt::format("{}: {}; the parts stay still", path.string(), rig.error()));
    return std::nullopt;
  }
  return std::move(*rig);
}

void update_ship_animation(Game& game, float dt) {
  if (!game.fighter_rig) return;
  const ShipRig& rig = *game.fighter_rig;
  const sim::SimWorld& world = game.world;
  const std::size_t ships = world.ships.size();
  // Resizing every frame keeps one driver list per ship, each as long as the rig's part list.
  // Values already there are kept and new entries start at 0.
  game.ship_anim_drivers.resize(ships);
  for (std::vector<float>& values : game.ship_anim_drivers) values.resize(rig.parts.size(), 0.0f);
  // The speed track only grows. Entries for ships beyond the list stay unused rather than reset.
  if (game.ship_speed_track.size() < ships) game.ship_speed_track.resize(ships, {0.0f, 0.0f});

  // Between matches the ships wait parked: every fighter stands on its gear.
  const bool parked =
      game.session && game.session->match_state && game.session->match_state->handover.index() > 1;
  const double step = dt;
  // Computed once per call, because it depends only on `dt`.
  const double follow = 1.0 - std::exp(-kAnimAccelFollow * step);
  for (std::size_t n = 0; n < ships; ++n) {
    const sim::ShipState& ship = world.ships[n];
    // Dead ships and other classes keep their old driver values untouched.
    if (!ship.alive || sim::ship_base_class(ship) != "fighter") continue;
    float gear_a = 1.0f, gear_b = 1.0f;
    if (!parked) {
      const auto phase = anim_launch_phase(world, ship);
      gear_a = phase == kPhaseArmed ? 1.0f : 0.0f;
      gear_b = phase && *phase >= kPhaseTurning ? 1.0f : 0.0f;
    }
    std::array<float, 2>& track = game.ship_speed_track[n];
    const double speed = sim::vlength(ship.motion.velocity);
    const double before = track[0];
    // A previous speed of 0 (first frame or a ship at rest) gives no raw acceleration. Going from
    // 100 to 101 m/s over 0.02 s gives 50 m/s².
    const double raw = step > 0.0 && before > 0.0 ? (speed - before) / step : 0.0;
    const double accel = track[1] + (raw - track[1]) * follow;
    track = {static_cast<float>(speed), static_cast<float>(accel)};

    // Starts from the stored pose's parts. Only the live source replaces them from the simulation.
    ShipAnimInput in = game.warm_up_pose.parts;
    if (game.warm_up_pose.source == kAnimPoseLive) {
      const auto def = world.defs.ships.find(ship.class_name);
      const sim::Vec3& w = ship.motion.angular_velocity;
      if (def != world.defs.ships.end()) {
        in.pitch = anim_rate_fraction(w[0], def->second.pitch_rate_dps);
        // Pitch reads axis 0, roll axis 2 and yaw axis 1. Roll and yaw are negated.
        in.roll = -anim_rate_fraction(w[2], def->second.roll_rate_dps);
        in.yaw = -anim_rate_fraction(w[1], def->second.yaw_rate_dps);
      } else {
        in.pitch = in.roll = in.yaw = 0.0f;
      }
      // Deceleration clamps to 0. A smoothed 15 m/s² opens the flaps to 0.5, and 30 or more opens
      // them fully.
      in.brake = static_cast<float>(sim::clamp(track[1] / kAnimFullAccel, 0.0, 1.0));
      in.canopy = gear_a;
      in.wing_fold = gear_b;
      in.gear = gear_b;
      in.missile_bay = anim_ordnance_out(world, n) ? 1.0f : 0.0f;
      in.chaff = anim_vapour_fresh(world, n) ? 1.0f : 0.0f;
      in.drift = ship.motion.drifting;
    } else {
      // For staged poses the stored parts stand, and drift is set for any non-zero source.
      in.drift = game.warm_up_pose.source != 0;
    }
    update_ship_anim_drivers(game.ship_anim_drivers[n], rig, in, dt);
  }
}

void game_warm_up(Game& game, const FighterAnimInputs& pose) {
  game.warm_up_pose = pose;
  // 60 steps of 0.25 s cover 15 s. The pose stays stored for the frames that follow.
  for (int k = 0; k < kWarmUpFrames; ++k) update_ship_animation(game, kWarmUpFrameS);
}

std::vector<ModelDraw> build_rigged_ship_instances(const RiggedShipModel& model, std::span<const float> values,
                                                   std::uint64_t level, const Mat4f& ship, const Vec4f& livery) {
  // This form keeps no scratch, so both vectors are allocated on every call.
  std::vector<ModelDraw> out;
  std::vector<Mat4f> parts;
  append_rigged_ship_instances(model, values, level, ship, livery, out, parts);
  return out;
}

void append_rigged_ship_instances(const RiggedShipModel& model, std::span<const float> values, std::uint64_t level,
                                  const Mat4f& ship, const Vec4f& livery, std::vector<ModelDraw>& out,
                                  std::vector<Mat4f>& parts) {
  // Level 0 uses slot 0, and any other level uses slot 1.
  const std::size_t l = level == 0 ? 0 : 1;
  rig_part_matrices(values, model.rig, parts);
  if (const auto body = model.body_models[l]) out.push_back({ship, livery, *body});
  // The loop stops at the shorter of the part-matrix and part-model lists. Each part is placed by
  // multiplying the ship matrix by its part matrix.
  for (std::size_t i = 0; i < parts.size() && i < model.part_models.size(); ++i) {
    if (const auto m = model.part_models[i][l]) out.push_back({hud_mul(ship, parts[i]), livery, *m});
  }
}

}  // namespace hv::client

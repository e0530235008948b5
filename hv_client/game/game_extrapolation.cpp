#include "hv_client/game/game_extrapolation.hpp"

#include <algorithm>
#include <cmath>

#include "hv_client/game/game.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace {

constexpr sim::Quat kIdentity{0.0, 0.0, 0.0, 1.0};

// The turn of the rotation vector w: angle |w| about w / |w|; the identity for a zero vector.
sim::Quat quat_of_rotation_vector(const sim::Vec3& w) {
  const double angle = sim::vlength(w);
  if (!(angle > 0.0) || !std::isfinite(angle)) return kIdentity;
  return sim::quat_from_axis_angle(sim::vdiv(w, angle), angle);
}

bool same_bits(const sim::Quat& a, const sim::Quat& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

}  // namespace

void apply_render_offsets(Game& game, double t) {
  if (!(t > 0.0)) t = 0.0;
  game.ship_extrapolation.clear();
  game.ordnance_extrapolation.clear();
  for (sim::ShipState& ship : game.world.ships) {
    ShipExtrapolation e;
    e.rotation = kIdentity;
    e.before_position = ship.motion.position;
    e.before_orientation = ship.motion.orientation;
    if (ship.alive) {
      e.position = sim::vscale(ship.motion.velocity, t);
      e.rotation = quat_of_rotation_vector(sim::vscale(ship.motion.angular_velocity, t));
      ship.motion.position = sim::vadd(ship.motion.position, e.position);
      ship.motion.orientation = sim::quat_normalize(sim::quat_mul(ship.motion.orientation, e.rotation));
    }
    e.after_position = ship.motion.position;
    e.after_orientation = ship.motion.orientation;
    game.ship_extrapolation.push_back(e);
  }
  for (sim::Projectile& p : game.world.projectiles) {
    OrdnanceExtrapolation e;
    e.id = p.shot_id;
    e.before_position = p.position;
    e.position = sim::vscale(p.velocity, t);
    p.position = sim::vadd(p.position, e.position);
    e.after_position = p.position;
    game.ordnance_extrapolation.push_back(e);
  }
}

// The undo writes back the values saved before the move rather than subtracting the offset and
// multiplying by the conjugate: that arithmetic is off by a rounding every frame, and the drift
// would make the offline world depend on the frame rate. A ship or shot that something else moved
// meanwhile (a snapshot, a respawn) no longer holds the moved value and keeps what it has.
void undo_render_offsets(Game& game) {
  const std::size_t n = std::min(game.ship_extrapolation.size(), game.world.ships.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ShipExtrapolation& e = game.ship_extrapolation[i];
    sim::ShipMotion& m = game.world.ships[i].motion;
    if (m.position == e.after_position) m.position = e.before_position;
    if (same_bits(m.orientation, e.after_orientation)) m.orientation = e.before_orientation;
  }
  // Shots keep their order between frames, so the next shot is tried first. Once a record's shot
  // is not there (it hit, expired, or a snapshot replaced the list), the shots are indexed by id
  // for the rest of the frame: searching the whole list for each missing shot would cost the
  // square of the shots in flight when many go at once.
  auto& shots = game.world.projectiles;
  auto& index = game.ordnance_lookup;
  bool indexed = false;
  std::size_t next = 0;
  for (const OrdnanceExtrapolation& e : game.ordnance_extrapolation) {
    std::size_t at = next;
    if (at >= shots.size() || shots[at].shot_id != e.id) {
      if (!indexed) {
        index.clear();
        for (std::size_t i = 0; i < shots.size(); ++i) index.emplace_back(shots[i].shot_id, i);
        std::sort(index.begin(), index.end());
        indexed = true;
      }
      const auto found = std::lower_bound(index.begin(), index.end(), std::pair<std::uint32_t, std::size_t>{e.id, 0});
      if (found == index.end() || found->first != e.id) continue;
      at = found->second;
    }
    if (shots[at].position == e.after_position) shots[at].position = e.before_position;
    next = at + 1;
  }
  game.ship_extrapolation.clear();
  game.ordnance_extrapolation.clear();
}

sim::Quat menu_backdrop_orientation(double clock_s) {
  // The sine and cosine of half the tilt, 0.06 rad, written out so the view is the same everywhere.
  constexpr double kSinHalfTilt = 0.05996400647944459;
  constexpr double kCosHalfTilt = 0.9982005399352042;
  constexpr double kTurnS = 210.0;
  const double h = -sim::kPi * clock_s / kTurnS;
  const double c = std::cos(h);
  const double s = std::sin(h);
  return {kSinHalfTilt * c, kCosHalfTilt * s, -kSinHalfTilt * s, kCosHalfTilt * c};
}

}  // namespace hv::client

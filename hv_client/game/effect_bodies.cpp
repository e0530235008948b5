/*
 * Steps the ejected bodies each frame and builds a new one from a ship's pose and its eject
 * section; advance_effect_bodies moves, spins, ages and culls what build_ejection_body made.
 */
#include "hv_client/game/effect_bodies.hpp"

#include <algorithm>
#include <cmath>

#include "hv_sim/defs/ship.hpp"

namespace hv::client {

void advance_effect_bodies(std::vector<EffectBody>& bodies, double dt) {
  for (EffectBody& b : bodies) {
    b.position = sim::vadd(b.position, sim::vscale(b.velocity, dt));
    // A turn of angle a about a unit axis is the quaternion (axis·sin(a/2), cos(a/2)), so the
    // step's angle spin_rate·dt is halved here; the axis must have unit length for d to be a pure
    // rotation.
    const double half = b.spin_rate * dt * 0.5;
    const double s = std::sin(half);
    const sim::Quat d{b.spin_axis[0] * s, b.spin_axis[1] * s, b.spin_axis[2] * s, std::cos(half)};
    // The spin is about a world axis, so it multiplies from the left.
    b.orientation = sim::quat_normalize(sim::quat_mul(d, b.orientation));
    b.age += dt;
  }
  std::erase_if(bodies, [](const EffectBody& b) { return !(b.age < b.lifetime); });
}

EffectBody build_ejection_body(std::uint64_t owner, const sim::Vec3& position, const sim::Vec3& velocity,
                               const sim::Quat& orientation, const sim::EjectDef& eject) {
  // With a zero direction w is zero too, so the body keeps exactly the ship's velocity.
  const sim::Vec3 dir = sim::vnormalize_or(eject.dir, {0.0, 0.0, 0.0});
  const sim::Vec3 w = sim::quat_rotate(orientation, dir);
  const sim::Vec3 forward = sim::quat_rotate(orientation, {0.0, 0.0, -1.0});
  const sim::Vec3 right = sim::quat_rotate(orientation, {1.0, 0.0, 0.0});
  EffectBody body;
  body.name = eject.pod;
  body.owner = owner;
  body.position = position;
  body.velocity = sim::vadd(velocity, sim::vscale(w, eject.speed_ms));
  body.orientation = orientation;
  // Example: a direction straight out the nose, (0,0,-1), crosses to zero, so the body tumbles
  // about the ship's right axis.
  body.spin_axis = sim::vnormalize_or(sim::vcross(w, forward), right);
  body.spin_rate = eject.spin;
  body.lifetime = kEjectionBodyLifetimeS;
  return body;
}

}  // namespace hv::client

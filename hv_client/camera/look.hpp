// Turning a camera or a staged ship towards things: rotations from a basis or a yaw, and the look
// from an eye to a target that the demo's shots and the teaser's fixed cameras are aimed by.
#pragma once

#include "hv_sim/sim_math.hpp"

namespace hv::client {

// The Hamilton product is the simulation's own.
using sim::quat_mul;
// v rotated by the unit quaternion q (the simulation's rotation, so poses agree with the step).
sim::Vec3 quat_rotate_vec3(const sim::Quat& q, const sim::Vec3& v);
// The rotation whose basis vectors (the columns of its matrix) are the three given unit vectors.
sim::Quat quat_from_basis(const sim::Vec3& x_axis, const sim::Vec3& y_axis, const sim::Vec3& z_axis);
// A turn of `degrees` about the vertical (y) axis.
sim::Quat quat_from_yaw_deg(double degrees);

// The horizontal axis to the right of a travel direction (direction x +y), +x when the direction
// is vertical.
sim::Vec3 right_of(const sim::Vec3& d);
// The orientation looking from `eye` to `target` (forward -z, right = forward x +y); straight ahead
// (the identity) when the two coincide, and +x as the right axis looking straight up or down.
sim::Quat look_at_rotation(const sim::Vec3& eye, const sim::Vec3& target);

}  // namespace hv::client

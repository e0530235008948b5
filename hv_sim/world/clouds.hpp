// Vapour clouds and the chaff launcher. Clouds are short-lived spheres released by cloud weapons
// and by chaff; they drift, age and vanish, and while a cloud weapon's cloud is fresh it blocks
// sight lines (see sight.hpp). Chaff clouds never block sight: what chaff does is break the locks
// held on the ship that released it and pull homing missiles off it into the cloud.
#pragma once

#include <span>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// Share of the launching ship's velocity a chaff cloud keeps: it trails behind a ship in flight.
inline constexpr double kChaffCloudVelocityShare = 0.3;

// The cloud phase of the step: every cloud drifts by velocity x dt and ages by dt; a cloud whose
// lifetime (sight_s) is no longer above its age is removed, the rest keep their order.
void vapour_cloud_phase(SimWorld& world, double dt);

// The chaff phase of the step, ships in index order (the ship count at the phase's start). A ship
// whose class has a launcher counts its reload down and, on a fresh press of the chaff button
// (alive, charges left, reloaded), releases a cloud at the launcher, restarts every lock held on
// it and sends every guided missile homing on it from beyond decoy_min_m into the cloud; one
// countermeasure event per release. A ship beyond `inputs` acts on an all-zero input.
void chaff_phase(SimWorld& world, double dt, std::span<const ControlInput> inputs, std::vector<StepEvent>& events);

}  // namespace hv::sim

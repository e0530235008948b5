// Carrier decks: a fighter that flies a friendly carrier's landing corridor, nose in and at a fair
// closing speed, for the deck's hold time is taken over, glides onto the nearest free pad and is
// held there, pinned to the moving carrier, while the deck refills its shield, hull and energy and
// restocks its missiles and chaff. Opening the throttle launches it again; boost aborts a landing.
// Losing the mast that serves a pad throws its ship off; a dead carrier lets its ships go.
//
// While a ship is landing or docked the control phase leaves its flight and guns alone and hits on
// it go through the carrier's shelter (damage.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// The push a ship gets, in the carrier's frame, when the mast of its pad is shot away under it:
// 30 m/s up and 20 m/s forward.
inline constexpr Vec3 MAST_THROW_VELOCITY{0.0, 30.0, -20.0};

// The landing values of a carrier as the map has set them.
struct CorridorAndHold {
  double corridor_length_m = 0.0;
  double hold_s = 0.0;

  bool operator==(const CorridorAndHold&) const = default;
};

// The corridor length and hold time of ship `ship`'s deck: the deck's own values, each replaced by
// the one the first of the world's deck overrides for the ship's class and team carries. None
// when the index is not a ship of the world or its definition has no deck.
std::optional<CorridorAndHold> deck_corridor_and_hold(const SimWorld& world, ShipIndex ship);

// Of the open pads listed (ascending pad indices), the one nearest to `point` (carrier frame);
// the first listed among equal distances. None for an empty list. Indices outside `pads` are
// passed over.
std::optional<uint64_t> nearest_open_pad(std::span<const uint64_t> open_pads,
                                         std::span<const std::array<double, 3>> pads, const Vec3& point);

// The deck phase of the step: deck timers, qualification, landing glide, docked service and
// launch, mast losses and lost carriers, ship by ship in index order. A ship beyond `inputs` acts
// on an all-zero input. Appends only the events of mast-throw damage.
void step_decks(SimWorld& world, std::span<const ControlInput> inputs, double dt, std::vector<StepEvent>& events);

// The densest any of the cover clouds is along the segment a..b, 0 with no clouds; a cloud whose
// density is not a number is passed over. What concealment compares with its thresholds, and what
// the cockpit's scope shows.
double max_cover_density(std::span<const CoverCloud> clouds, const Vec3& a, const Vec3& b);

}  // namespace hv::sim

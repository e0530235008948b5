#include "hv_sim/world/deck.hpp"

#include <cmath>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_sim/world/damage.hpp"
#include "hv_sim/world/flight.hpp"

namespace hv::sim {

namespace {

// Above this |w| a start orientation is so close to the carrier's that the spherical blend would
// divide by almost nothing; the glide blends linearly instead.
constexpr double kNearlyAligned = 0.9999999999999998;

const DeckDef* deck_of(const ShipDef& def) {
  if (!def.capital || !def.capital->deck) return nullptr;
  return &*def.capital->deck;
}

// The part that serves pad `pad`: the pad-th mast in part order.
std::optional<size_t> pad_mast(const CapitalDef& capital, uint64_t pad) {
  uint64_t seen = 0;
  for (size_t i = 0; i < capital.parts.size(); ++i) {
    if (capital.parts[i].kind != PartKind::mast) continue;
    if (seen == pad) return i;
    ++seen;
  }
  return std::nullopt;
}

bool part_standing(const CapitalState& state, std::optional<size_t> part) {
  return part && *part < state.part_hp.size() && state.part_hp[*part] > 0.0;
}

// Whether a live ship is landing on or docked at pad `pad` of carrier `carrier`.
bool pad_taken(const SimWorld& world, ShipIndex carrier, uint64_t pad) {
  for (const ShipState& ship : world.ships) {
    if (!ship.alive) continue;
    if (const auto* landing = std::get_if<DeckLanding>(&ship.deck)) {
      if (landing->carrier == carrier && landing->pad == pad) return true;
    } else if (const auto* docked = std::get_if<DeckDocked>(&ship.deck)) {
      if (docked->carrier == carrier && docked->pad == pad) return true;
    }
  }
  return false;
}

// A pad takes a ship while its mast stands and no live ship holds it; a ship still approaching
// holds none.
bool pad_open(const SimWorld& world, ShipIndex carrier, const CapitalDef& capital, uint64_t pad) {
  const ShipState& ship = world.ships[carrier];
  return ship.capital && part_standing(*ship.capital, pad_mast(capital, pad)) && !pad_taken(world, carrier, pad);
}

double pad_distance_sq(std::span<const std::array<double, 3>> pads, uint64_t pad, const Vec3& point) {
  return vlength_sq(vsub(pads[pad], point));
}

// The open pad of the carrier nearest to `point` (carrier frame), or none when every pad is shut.
std::optional<uint64_t> nearest_pad_of_carrier(const SimWorld& world, ShipIndex carrier, const CapitalDef& capital,
                                               const DeckDef& deck, const Vec3& point) {
  std::optional<uint64_t> best;
  double best_d = 0.0;
  for (uint64_t pad = 0; pad < deck.pads.size(); ++pad) {
    if (!pad_open(world, carrier, capital, pad)) continue;
    const double d = pad_distance_sq(deck.pads, pad, point);
    if (!best || total_less(d, best_d)) {
      best = pad;
      best_d = d;
    }
  }
  return best;
}

// The docked service runs this many times slower while the carrier's control towers are all
// down; a carrier without towers never slows.
double tower_factor(const CapitalState& state, const CapitalDef& capital, const DeckDef& deck) {
  bool has_tower = false;
  for (size_t i = 0; i < capital.parts.size(); ++i) {
    if (capital.parts[i].kind != PartKind::tower) continue;
    if (part_standing(state, i)) return 1.0;
    has_tower = true;
  }
  return has_tower ? deck.tower_slow : 1.0;
}

Quat quat_scaled_sum(const Quat& a, double wa, const Quat& b, double wb) {
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

// The spherical blend by s from `from` to the carrier's own orientation (the identity in its
// frame), taking the short way round.
Quat blend_to_identity(const Quat& from, double s) {
  const Quat target = from.w < 0.0 ? Quat{0.0, 0.0, 0.0, -1.0} : Quat{0.0, 0.0, 0.0, 1.0};
  const double cos_angle = std::fabs(from.w);
  if (cos_angle > kNearlyAligned) return quat_normalize(quat_scaled_sum(from, 1.0 - s, target, s));
  const double angle = std::acos(cos_angle);
  const double sin_angle = std::sin(angle);
  return quat_scaled_sum(from, std::sin((1.0 - s) * angle) / sin_angle, target, std::sin(s * angle) / sin_angle);
}

ControlInput input_of(std::span<const ControlInput> inputs, size_t i) {
  return i < inputs.size() ? inputs[i] : ControlInput{};
}

// Leaving a carrier under one's own power (or with none): no longer held, moving with the
// carrier plus `speed` along the ship's nose.
void release_along_nose(ShipState& ship, const ShipState& carrier, double speed) {
  ship.deck = DeckFree{};
  ship.motion.velocity = vadd(carrier.motion.velocity, vscale(ship_forward_vector(ship.motion), speed));
}

// The ship sits at local pose (position, orientation) in the carrier's frame and moves with it.
void pin_to_carrier(ShipState& ship, const ShipState& carrier, const Vec3& position, const Quat& orientation) {
  ship.motion.position = vadd(carrier.motion.position, quat_rotate(carrier.motion.orientation, position));
  ship.motion.orientation = quat_mul(carrier.motion.orientation, orientation);
  ship.motion.velocity = carrier.motion.velocity;
  ship.motion.angular_velocity = Vec3{0.0, 0.0, 0.0};
}

// A ship landing on or docked at pad `pad` of carrier `c`.
void step_on_carrier(SimWorld& world, ShipIndex i, ShipIndex c, uint64_t pad, const ControlInput& input, double dt,
                     std::vector<StepEvent>& events) {
  // A carrier index from nowhere (the world's owner broke it) lets the ship go where it is.
  if (c >= world.ships.size()) {
    world.ships[i].deck = DeckFree{};
    return;
  }
  const ShipDef& carrier_def = ship_def_of(world, world.ships[c]);
  const DeckDef* deck = deck_of(carrier_def);
  if (!deck) {
    world.ships[i].deck = DeckFree{};
    return;
  }
  const CapitalDef& capital = *carrier_def.capital;
  ShipState& ship = world.ships[i];
  const ShipState& carrier = world.ships[c];

  if (!carrier.alive || !carrier.capital) {
    release_along_nose(ship, carrier, deck->speed_min);
    return;
  }

  if (!part_standing(*carrier.capital, pad_mast(capital, pad))) {
    ship.deck = DeckFree{};
    ship.relaunch_wait_s = deck->relaunch_s;
    ship.motion.velocity =
        vadd(carrier.motion.velocity, quat_rotate(carrier.motion.orientation, MAST_THROW_VELOCITY));
    apply_direct_damage(world.ships, i, deck->mast_throw_damage, c, events);
    return;
  }

  auto* landing = std::get_if<DeckLanding>(&ship.deck);
  if (landing && input.boost) {
    ship.relaunch_wait_s = deck->relaunch_s;
    release_along_nose(ship, carrier, deck->speed_min);
    return;
  }

  // The mast stands, so the pad is one of the deck's (one mast per pad); a pad beyond the list
  // means the definition and the world disagree.
  if (pad >= deck->pads.size()) {
    hv::fatal(fmt::format("pad {} is not a pad of carrier {}", pad, c));
  }
  const Vec3 pad_position = deck->pads[pad];

  if (landing) {
    landing->clock_s += dt;
    const double f = clamp(landing->clock_s / deck->autoland_s, 0.0, 1.0);
    const double s = f * f * (3.0 - 2.0 * f);
    const Vec3 local = vadd(vscale(landing->from_position, 1.0 - s), vscale(pad_position, s));
    pin_to_carrier(ship, carrier, local, blend_to_identity(landing->from_orientation, s));
    // The pose of this step is already the pad pose.
    if (landing->clock_s >= deck->autoland_s) ship.deck = DeckDocked{c, pad, 0.0};
    return;
  }

  auto& docked = std::get<DeckDocked>(ship.deck);
  const double service_dt = dt / tower_factor(*carrier.capital, capital, *deck);
  pin_to_carrier(ship, carrier, pad_position, Quat{});
  docked.clock_s += service_dt;

  // Refills only ever raise a value: a ship above its maximum keeps what it has.
  const ShipDef& def = ship_def_of(world, ship);
  ship.shield = nan_max(nan_min(ship.shield + service_dt * def.max_shield / deck->shield_s, def.max_shield), ship.shield);
  ship.hull = nan_max(nan_min(ship.hull + service_dt * def.max_hull / deck->hull_s, def.max_hull), ship.hull);
  ship.capacitor =
      nan_max(nan_min(ship.capacitor + service_dt * def.capacitor / deck->energy_s, def.capacitor), ship.capacitor);
  const double restocked = clamp(docked.clock_s / deck->energy_s, 0.0, 1.0);
  if (def.missiles) {
    const auto due = sat_cast<uint32_t>(std::floor(static_cast<double>(def.missiles->count) * restocked));
    if (due > ship.missiles_left) ship.missiles_left = due;
  }
  if (def.chaff) {
    const auto due = sat_cast<uint32_t>(std::floor(static_cast<double>(def.chaff->count) * restocked));
    if (due > ship.chaff_left) ship.chaff_left = due;
  }
  if (docked.clock_s >= deck->energy_s) ship.capacitor_locked = false;

  if (ship.throttle > deck->launch_throttle && ship.launch_hold_s <= 0.0) {
    ship.relaunch_wait_s = deck->relaunch_s;
    // The ship points like the carrier now, so its nose is the carrier's.
    release_along_nose(ship, carrier, deck->launch_kick);
  }
}

// Whether ship `i` flies carrier `j`'s landing corridor right: inside the cylinder, nose within
// nose_deg of straight in, relative speed in the band and closing.
bool in_corridor(const ShipState& ship, const ShipState& carrier, const DeckDef& deck, double corridor_length_m) {
  const Quat to_carrier = quat_conjugate(carrier.motion.orientation);
  const Vec3 local = quat_rotate(to_carrier, vsub(ship.motion.position, carrier.motion.position));
  const Vec3 along = vsub(local, deck.lane_start_m);
  const double g = deck.glide_deg * kDegToRad;
  const Vec3 axis{0.0, std::sin(g), std::cos(g)};  // rearwards, and up for a positive glide

  const double t = vdot(along, axis);
  if (!(t >= 0.0 && t <= corridor_length_m)) return false;
  if (!(vlength(vsub(along, vscale(axis, t))) <= deck.corridor_radius_m)) return false;

  const Vec3 nose = quat_rotate(to_carrier, ship_forward_vector(ship.motion));
  if (!(vangle(nose, vneg(axis)) * kRadToDeg <= deck.nose_deg)) return false;

  const Vec3 relative = vsub(ship.motion.velocity, carrier.motion.velocity);
  const double speed = vlength(relative);
  if (!(speed >= deck.speed_min && speed <= deck.speed_max)) return false;
  return vdot(quat_rotate(to_carrier, relative), axis) < 0.0;
}

// A fighter in free flight or on approach: the first friendly carrier whose corridor it flies
// right, kept for the carrier's hold time, starts its landing.
void qualify(SimWorld& world, ShipIndex i, double dt) {
  ShipState& ship = world.ships[i];
  if (ship_def_of(world, ship).ship_class != ShipClass::fighter || ship.relaunch_wait_s > 0.0) {
    ship.deck = DeckFree{};
    return;
  }
  const auto* approach = std::get_if<DeckApproach>(&ship.deck);
  const bool approaching = approach != nullptr;
  const ShipIndex approached = approach ? approach->carrier : 0;
  const double held_s = approach ? approach->held_s + dt : 0.0;

  const size_t count = world.ships.size();
  for (ShipIndex j = 0; j < count; ++j) {
    if (j == i) continue;
    const ShipState& carrier = world.ships[j];
    if (!carrier.alive || carrier.team != ship.team || !carrier.capital) continue;
    const ShipDef& carrier_def = ship_def_of(world, carrier);
    const DeckDef* deck = deck_of(carrier_def);
    if (!deck) continue;
    const std::optional<CorridorAndHold> values = deck_corridor_and_hold(world, j);
    if (!values || !in_corridor(ship, carrier, *deck, values->corridor_length_m)) continue;
    // Looked at last: the pad scan walks the whole fleet.
    const Vec3 local = quat_rotate(quat_conjugate(carrier.motion.orientation),
                                   vsub(ship.motion.position, carrier.motion.position));
    const std::optional<uint64_t> pad = nearest_pad_of_carrier(world, j, *carrier_def.capital, *deck, local);
    if (!pad) continue;

    const double qualifying_s = approaching && approached == j ? held_s : dt;
    if (values->hold_s > qualifying_s) {
      ship.deck = DeckApproach{j, qualifying_s};
    } else {
      const Quat from = quat_mul(quat_conjugate(carrier.motion.orientation), ship.motion.orientation);
      ship.deck = DeckLanding{j, *pad, 0.0, local, from};
    }
    return;
  }
  ship.deck = DeckFree{};
}

}  // namespace

std::optional<CorridorAndHold> deck_corridor_and_hold(const SimWorld& world, ShipIndex ship) {
  if (ship >= world.ships.size()) return std::nullopt;
  const ShipState& state = world.ships[ship];
  const DeckDef* deck = deck_of(ship_def_of(world, state));
  if (!deck) return std::nullopt;
  CorridorAndHold values{deck->corridor_length_m, deck->hold_s};
  // Only the first record for the class and team counts, even when it carries one value alone.
  for (const DeckOverride& record : world.deck_overrides) {
    if (record.class_name != state.class_name || record.team != state.team) continue;
    if (record.corridor_length_m) values.corridor_length_m = *record.corridor_length_m;
    if (record.hold_s) values.hold_s = *record.hold_s;
    break;
  }
  return values;
}

std::optional<uint64_t> nearest_open_pad(std::span<const uint64_t> open_pads,
                                         std::span<const std::array<double, 3>> pads, const Vec3& point) {
  std::optional<uint64_t> best;
  double best_d = 0.0;
  for (const uint64_t pad : open_pads) {
    if (pad >= pads.size()) continue;
    const double d = pad_distance_sq(pads, pad, point);
    if (!best || total_less(d, best_d)) {
      best = pad;
      best_d = d;
    }
  }
  return best;
}

void step_decks(SimWorld& world, std::span<const ControlInput> inputs, double dt, std::vector<StepEvent>& events) {
  const size_t count = world.ships.size();
  for (ShipIndex i = 0; i < count; ++i) {
    ShipState& ship = world.ships[i];
    ship.relaunch_wait_s = nan_max(ship.relaunch_wait_s - dt, 0.0);
    ship.launch_hold_s = nan_max(ship.launch_hold_s - dt, 0.0);
    if (!ship.alive) {
      ship.deck = DeckFree{};
      continue;
    }
    if (const auto* landing = std::get_if<DeckLanding>(&ship.deck)) {
      step_on_carrier(world, i, landing->carrier, landing->pad, input_of(inputs, i), dt, events);
    } else if (const auto* docked = std::get_if<DeckDocked>(&ship.deck)) {
      step_on_carrier(world, i, docked->carrier, docked->pad, input_of(inputs, i), dt, events);
    } else {
      qualify(world, i, dt);
    }
  }
}

double max_cover_density(std::span<const CoverCloud> clouds, const Vec3& a, const Vec3& b) {
  double densest = 0.0;
  for (const CoverCloud& cloud : clouds) densest = nan_max(densest, cover_cloud_segment_density(cloud, a, b));
  return densest;
}

}  // namespace hv::sim

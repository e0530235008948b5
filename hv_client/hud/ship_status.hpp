// Small per-frame readings of the match that the cockpit HUD and the match view share: one ship's
// gauges as fractions and flags, another ship's readout as seen from it, where a screen-stable
// marker for a world point goes, how hidden a ship is by cover clouds (with a short fade when it
// comes out), and where to aim the guns at the visible target. Ship 0 is the own ship.
//
// None of these stops the game on match data a server sent: an index beyond the ship list or a
// class the definition tables lack reads as nothing there (zero gauges, no target, no point).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hv_sim/sim_math.hpp"

namespace hv::sim {
struct SimWorld;
}

namespace hv::client {

struct TargetReadout {
  double shield = 0.0;       // 0..1 of max_shield
  double shield_aft = 0.0;   // 0..1 of max_shield; the front share is shield - shield_aft
  double hull = 0.0;         // 0..1 of max_hull
  double range = 0.0;        // distance / 1000, at most 1
  double closing = 0.0;      // closing speed / the observer's boost_speed, -1..1
  double distance_m = 0.0;
  double closing_mps = 0.0;  // positive while the range shrinks
  std::array<uint8_t, 3> power{};  // weapons, shields, engines

  bool operator==(const TargetReadout&) const = default;
};

// Target t as seen from observer o; both must be ships of the world with defined classes (else
// an all-zero readout).
TargetReadout target_readout(const sim::SimWorld& world, std::size_t observer, std::size_t target);

inline constexpr uint8_t kDeckModeOff = 0;
inline constexpr uint8_t kDeckModeHolding = 1;
inline constexpr uint8_t kDeckModeNone = 2;

struct HudShipStatus {
  bool has_target = false;
  TargetReadout target;                // meaningful with has_target
  std::array<double, 2> deck_band{};   // landing speed window over boost_speed, 0..1
  uint8_t deck_mode = kDeckModeNone;
  double shield = 0.0;
  double shield_aft = 0.0;
  double hull = 0.0;
  double guns_ready = 0.0;
  double speed = 0.0;
  double throttle = 0.0;
  double boost = 0.0;
  double energy = 0.0;
  bool boost_cooling = false;
  bool drifting = false;
  bool guns_locked = false;
  std::array<uint8_t, 3> power{};  // weapons, shields, engines

  bool operator==(const HudShipStatus&) const = default;
};

// The landing window a fighter falls back to when no friendly carrier has a deck, m/s.
inline constexpr std::array<double, 2> kDefaultDeckWindow{60.0, 90.0};

HudShipStatus ship_hud_status(const sim::SimWorld& world, std::size_t n);

struct MarkerAnchor {
  sim::Vec3 position{};  // relative to the eye
  double size = 0.0;     // the placed size, metres
};

// A marker along the line of sight to `to`: none nearer than 1e-6 m or more than about 78 degrees
// off the view axis; else min(0.8 d, max_distance) out, sized to subtend `fov_deg` times the HUD
// scale.
std::optional<MarkerAnchor> marker_anchor(const sim::Vec3& from, const sim::Quat& q, const sim::Vec3& to,
                                          double max_distance, double fov_deg);

// One ship's concealment memory: when it was last found hidden.
struct ConcealmentSlot {
  bool hidden = false;
  double since = 0.0;
};
// This thread's memory, one slot per ship index, grown on demand and never cleared.
std::vector<ConcealmentSlot>& concealment_memory();

inline constexpr uint8_t kConcealVisible = 0;
inline constexpr uint8_t kConcealHidden = 1;
inline constexpr uint8_t kConcealNoMemory = 2;
// The fade after a ship shows again.
inline constexpr double kConcealFadeS = 0.3;

// 1 while hidden, falling linearly to 0 over kConcealFadeS after it shows (at once with reduce
// motion, or when the clock ran backwards); state 2 forgets the hiding.
double concealment_fade(std::vector<ConcealmentSlot>& memory, std::size_t n, uint8_t state, double clock_s,
                        bool reduce_motion);

// How hidden ship n is from the own ship by cover clouds, 0..1, through this thread's memory.
double concealment_level(const sim::SimWorld& world, std::size_t n);

// Where the own ship's guns should aim to hit the visible target, while it is within gun reach.
std::optional<sim::Vec3> lead_point(const sim::SimWorld& world);

}  // namespace hv::client

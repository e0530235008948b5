// The AI pilot: flies one bot ship. Once per tick, before the world step, the bot's owner (the
// match server, or the client for its offline bots) hands it the bot's own flight state and its
// target's position and velocity, and gets back the bot's control input for that step. Between
// ticks the pilot remembers what it saw in a `BotPilot` record; its skill level decides how late it
// sees, how well it aims and when it fires, breaks off and evades.
//
// The pilot keeps no state outside its record and draws random numbers only from the record's own
// generator, so a bot fed the same inputs flies the same way on every machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "hv_sim/world/bot_skill.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::sim {

// What the pilot saw of its target on one tick.
struct TargetSample {
  Vec3 position{};
  Vec3 velocity{};

  bool operator==(const TargetSample&) const = default;
};

// The target's recent states, oldest first: a queue over one buffer that only reallocates when it
// holds more samples than ever before, so a pilot in steady flight never touches the heap.
class TargetRing {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Sample i, counted from the oldest. i must be below size().
  const TargetSample& operator[](size_t i) const { return buffer_[slot(i)]; }
  const TargetSample& front() const { return (*this)[0]; }
  const TargetSample& back() const { return (*this)[count_ - 1]; }

  void push_back(const TargetSample& sample);
  // Drops the oldest sample; the ring must not be empty.
  void pop_front();
  void clear() {
    head_ = 0;
    count_ = 0;
  }

  // Equal when both hold the same samples in the same order, whatever their buffers look like.
  bool operator==(const TargetRing& other) const;

 private:
  size_t slot(size_t i) const {
    const size_t s = head_ + i;
    return s >= buffer_.size() ? s - buffer_.size() : s;
  }

  std::vector<TargetSample> buffer_;
  size_t head_ = 0;
  size_t count_ = 0;
};

// The seed every pilot's generator starts from, offset by the bot's seat; the client's own offline
// bots use it as it stands.
inline constexpr uint64_t kBotSeedBase = 2823;

// Weapon facts the callers pass in: the shot speed a bot leads with when its ship has no gun, the
// range within which it fires its guns, and how far from the map's centre it may roam before it
// heads back.
inline constexpr double kBotFallbackProjectileSpeed = 800.0;
inline constexpr double kBotGunRangeM = 450.0;
inline constexpr double kBotLeashRadiusM = 1500.0;

// One bot's memory. Fields marked "caller" are written by the bot's owner before every call; the
// pilot writes the rest.
struct BotPilot {
  std::optional<Vec3> last_target_velocity;  // the target velocity seen on the previous call
  bool break_off_active = false;
  double break_off_left_s = 0.0;
  std::optional<double> extend_to_m;         // a missile break-off ends at this distance
  std::optional<Vec3> incoming_missile;      // caller: nearest missile homing on the bot's ship
  std::optional<Vec3> steer_override;        // caller: steer here for one attacking tick instead
  TargetRing target_history;
  Skill skill;
  Vec3 target_accel{};                       // smoothed estimate of the target's acceleration
  uint64_t rng_state = kBotSeedBase;         // xorshift64, never 0
  std::array<double, 2> aim_offset_deg{};    // aim error about the ship's local Y, then local X
  double break_off_build_s = 0.0;            // time spent close with the nose far off
  double target_shield_fraction = 0.0;       // caller: the target's shield over its maximum
  double missile_min_lock_range_m = 0.0;     // caller: 0 without a guided missile rack
  double missile_hold_s = 0.0;               // how long the missile trigger has been held
  double missile_pause_s = 0.0;              // rest before the next missile attempt
  double shield_focus_hold_s = 0.0;          // time before the shield focus falls back to balanced
  uint32_t missiles_left = 0;                // caller: the own ship's missiles_left
  uint32_t missiles_left_prev = 0xFFFFFFFF;
  uint32_t chaff_left = 0;                   // caller: the own ship's chaff_left
  uint8_t shield_focus = 0;                  // wanted focus: 0 balanced, 1 front, 2 rear
  uint64_t pilot_id = 0;                     // the bot's seat; seeds the generator
  uint32_t input_sequence = 0;               // the caller's counter for the samples it builds

  bool operator==(const BotPilot&) const = default;
};

// A fresh pilot of `skill` for the seat `pilot_id`; its generator starts at
// (pilot_id + kBotSeedBase) | 1, which is never 0.
BotPilot make_bot_pilot(const Skill& skill, uint64_t pilot_id);

// Forgets a break-off under way (and the time spent building up to one), so that a steering
// override takes effect at once instead of after the manoeuvre ends.
void clear_manoeuvre_memory(BotPilot& pilot);

// The bot's input for the coming step. Advances the pilot's timers by one 1/60 s tick whatever the
// caller's tick length. `projectile_speed` is that of the ship's gun (kBotFallbackProjectileSpeed
// without one); `leash_radius_m` may be infinite. Drift and alternate fire are always off; pitch
// and yaw may lie outside -1..1 while the bot breaks off or evades (the flight model clamps them).
ControlInput bot_control_input(BotPilot& pilot, const ShipMotion& own, const Vec3& target_position,
                               const Vec3& target_velocity, double projectile_speed, double gun_range_m,
                               double leash_radius_m);

// Where a shot fired now at `speed`, carrying the shooter's velocity, meets a target flying
// straight on; the target's position itself when no such meeting lies ahead.
Vec3 intercept_point(const ShipMotion& own, const Vec3& target_position, const Vec3& target_velocity, double speed);

// The intercept point of a target that also keeps accelerating by `target_accel` (counted for at
// most 3 s of shot flight).
Vec3 lead_aim_point(const ShipMotion& own, const Vec3& target_position, const Vec3& target_velocity,
                    const Vec3& target_accel, double speed);

// Pitch, yaw and throttle that turn the nose toward `point` (roll 0, every flag off). Beyond
// `leash_radius_m` from the world's origin the ship heads for the origin instead. Pitch and yaw are
// not clamped.
ControlInput steer_toward_point(const ShipMotion& own, const Vec3& point, double leash_radius_m);

}  // namespace hv::sim

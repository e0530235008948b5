// A hash of everything a step can change in a world, field by field, every real as its bits, and
// of a step's events. Two worlds stepped alike must hash alike; a value committed with the tests
// catches a build that computes differently (contracted multiply-adds, another libm).
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim::testing_support {

// FNV-1a over 64-bit words, each taken least significant byte first, so that the value does not
// depend on the byte order of the machine.
class WorldHash {
 public:
  // Each word enters as eight bytes, low byte first: the byte is xored into the state, which is
  // then multiplied by the 64-bit FNV prime, wrapping modulo 2^64. For example, 1 and 256 differ
  // in which round their set byte enters, so they hash differently.
  void add(uint64_t word) {
    for (int k = 0; k < 8; ++k) {
      hash_ ^= (word >> (8 * k)) & 0xFF;
      hash_ *= 0x100000001B3;
    }
  }
  // A double enters as its exact bit pattern, so 0.0 and -0.0 hash differently, and a result that
  // differs only in its last bit changes the hash.
  void add(double v) { add(std::bit_cast<uint64_t>(v)); }
  // The float's 32 bits are widened with zero high bits, so a float and a double of equal value do
  // not hash alike.
  void add(float v) { add(uint64_t{std::bit_cast<uint32_t>(v)}); }
  // Every scalar takes a full word, so true, uint8_t 1 and uint32_t 1 feed the same bytes; only
  // the fixed order of fields keeps them apart.
  void add(bool v) { add(uint64_t{v}); }
  void add(uint8_t v) { add(uint64_t{v}); }
  void add(uint32_t v) { add(uint64_t{v}); }
  // The length comes first, so that "ab" followed by "c" hashes differently from "a" followed by
  // "bc".
  void add(const std::string& s) {
    add(uint64_t{s.size()});
    for (char c : s) add(uint64_t{static_cast<unsigned char>(c)});
  }
  // A std::array has its length fixed by its type, so it enters with no count, unlike a vector.
  template <class T, size_t N>
  void add(const std::array<T, N>& a) {
    for (const T& x : a) add(x);
  }
  // The components enter in x, y, z, w order; changing that order changes every committed value.
  void add(const Quat& q) {
    add(q.x);
    add(q.y);
    add(q.z);
    add(q.w);
  }
  // The presence flag comes first: an empty optional adds only 0, while an optional holding false
  // adds 1 then 0, so the two stay distinct.
  template <class T>
  void add(const std::optional<T>& o) {
    add(o.has_value());
    if (o) add(*o);
  }
  template <class T>
  void add(const std::vector<T>& v) {
    add(uint64_t{v.size()});
    for (const T& x : v) add(x);
  }

  // Each record's fields enter in a fixed order. A field that is not added here cannot change the
  // hash, however a step moves it.
  void add(const ShipMotion& m) {
    add(m.position);
    add(m.velocity);
    add(m.orientation);
    add(m.angular_velocity);
    add(m.boost_left_s);
    add(m.boost_cooldown_s);
    add(m.drifting);
  }
  void add(const LaunchState& l) {
    add(l.capital);
    add(l.lane);
    add(l.elapsed_s);
    add(l.protection_s);
  }
  // The variant index enters first, then the fields of the active alternative. An alternative that
  // matches none of these branches contributes only its index.
  void add(const DeckState& d) {
    add(uint64_t{d.index()});
    if (const auto* a = std::get_if<DeckApproach>(&d)) {
      add(a->carrier);
      add(a->held_s);
    } else if (const auto* l = std::get_if<DeckLanding>(&d)) {
      add(l->carrier);
      add(l->pad);
      add(l->clock_s);
      add(l->from_position);
      add(l->from_orientation);
    } else if (const auto* k = std::get_if<DeckDocked>(&d)) {
      add(k->carrier);
      add(k->pad);
      add(k->clock_s);
    }
  }
  void add(const CapitalState& c) {
    add(c.part_hp);
    add(c.part_cooldown_s);
    add(c.ion_charge_s);
    add(c.ion_cooldown_s);
    add(c.turret_target);
    add(c.turret_acquire_s);
    add(c.turret_cycle_s);
    add(c.lance_struck);
    add(c.facing_shield);
    add(c.lance_charge_s);
    add(c.lance_cooldown_s);
    add(c.lance_beam_s);
    add(c.facing_wait_s);
  }
  // The committed test values depend on this exact order, so reordering these lines changes the
  // hash even when the world is unchanged.
  void add(const ShipState& s) {
    add(s.class_name);
    add(s.team);
    add(s.alive);
    add(s.lives_used);
    add(s.lock_target);
    add(s.lock_timer_s);
    add(s.chosen_target);
    add(s.launch);
    add(s.has_last_attacker);
    add(s.last_attacker);
    add(s.last_hit_time_s);
    add(s.last_attacker_life);
    add(s.deck);
    add(s.relaunch_wait_s);
    add(s.launch_hold_s);
    add(s.burst_counts);
    add(s.gun_cooldowns_s);
    add(s.gun_spin);
    add(s.gun_heat);
    add(s.overheat_lockout_s);
    add(s.next_gun);
    add(s.alternate_delay_s);
    add(s.alternate_fire);
    add(s.shot_rewind_s);
    add(s.missiles_left);
    add(s.chaff_left);
    add(s.missile_cooldown_s);
    add(s.chaff_cooldown_s);
    add(s.missile_mode);
    add(s.missile_latch);
    add(s.chaff_latch);
    add(s.capital);
    add(s.motion);
    add(s.throttle);
    add(s.shield);
    add(s.shield_rear);
    add(s.hull);
    add(s.since_damage_s);
    add(s.shield_restarting);
    add(s.shield_focus);
    add(s.protection_s);
    add(s.collision_cooldown_s);
    add(s.capacitor);
    add(s.since_energy_use_s);
    add(s.capacitor_locked);
    add(s.power_weapons);
    add(s.power_shields);
    add(s.power_engines);
    add(s.untargetable);
    add(s.in_safe_zone);
    add(s.hull_grace);
  }
  void add(const Projectile& p) {
    add(p.homing_target);
    add(p.weapon_id);
    add(p.owner);
    add(p.position);
    add(p.velocity);
    add(p.age_s);
    add(p.rewind_s);
    add(p.shot_id);
  }
  void add(const VapourCloud& c) {
    add(c.owner);
    add(c.position);
    add(c.velocity);
    add(c.age_s);
    add(c.sight_s);
    add(c.radius_m);
    add(c.sensor_s);
  }
  void add(const PositionSample& s) {
    add(s.time_s);
    add(s.positions);
  }
  void add(const ObstacleCapsule& c) {
    add(c.a);
    add(c.b);
    add(c.radius_m);
  }

  // Everything the step reads and writes; the definition tables and the map's fixed lists are the
  // owner's and do not change.
  void add(const SimWorld& w) {
    add(w.pilot_target);
    add(w.pilot_target_part);
    add(w.ships);
    add(w.projectiles);
    add(w.vapour_clouds);
    // The history enters as a count followed by each sample, the same stream a vector of samples
    // would give.
    add(uint64_t{w.position_history.size()});
    for (const PositionSample& s : w.position_history) add(s);
    add(w.wreck_capsules);
    // The pairs enter in the container's iteration order, with the shot widened to a word and
    // followed by its part.
    add(uint64_t{w.missile_part_aims.size()});
    for (const auto& [shot, part] : w.missile_part_aims) {
      add(uint64_t{shot});
      add(part);
    }
    // The clock, the generator state and the shot counter are included, so that two worlds which
    // differ only in what they will draw or number next still hash apart.
    add(w.time_s);
    add(w.rng_state);
    add(w.auto_target_wait_s);
    add(w.next_shot_id);
    add(w.target_auto_picked);
  }

  // The event's index enters first, then the fields of its kind. WeaponFiredEvent and
  // CountermeasureEvent add only their ship, and any kind not named here falls through to the last
  // branch, which hashes its cause and its ship.
  void add(const StepEvent& e) {
    add(uint64_t{e.index()});
    std::visit(
        [this](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, WeaponFiredEvent> || std::is_same_v<T, CountermeasureEvent>) {
            add(v.ship);
          } else if constexpr (std::is_same_v<T, MissileLaunchedEvent>) {
            add(v.ship);
            add(v.target);
          } else if constexpr (std::is_same_v<T, DetonationEvent>) {
            add(v.owner);
            add(v.position);
          } else if constexpr (std::is_same_v<T, HitEvent>) {
            add(v.guided);
            add(v.offset);
            add(v.victim);
            add(v.attacker);
            add(v.shield_damage);
            add(v.hull_damage);
          } else if constexpr (std::is_same_v<T, KillEvent>) {
            add(v.victim);
            add(v.killer);
            add(v.weapon);
          } else if constexpr (std::is_same_v<T, DamageEvent>) {
            add(v.fatal);
            add(v.victim);
            add(v.shield_damage);
            add(v.hull_damage);
          } else {
            // The cause enters as its underlying byte value widened to a word.
            add(uint64_t{static_cast<uint8_t>(v.cause)});
            add(v.ship);
          }
        },
        e);
  }

  // Reading the value leaves the state untouched, so further adds continue from the same point.
  uint64_t value() const { return hash_; }

 private:
  // The FNV-1a 64-bit offset basis; the hash of an empty stream is this value.
  uint64_t hash_ = 0xCBF29CE484222325;
};

}  // namespace hv::sim::testing_support

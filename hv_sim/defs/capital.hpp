// The capital-ship extension of a ship definition: shield facings, breakable parts, hull blocks,
// the heavy weapon blocks, the landing deck and the launch lanes. These records only ever travel
// inside a ship document (ship.hpp); each is described once by a field table in capital.cpp, from
// which reading (object and array form) and writing both follow.
//
// Members default to what an absent key reads as; required keys start at zero and must be given.
// Equality is field by field: NaN equals nothing, -0.0 equals 0.0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_json/tag.hpp"

namespace hv::sim {

// What a capital part is. The numbering is part of the runtime state and of the documents' order.
enum class PartKind : uint8_t {
  bridge = 0,
  engine = 1,
  turret = 2,
  lance = 3,
  generator = 4,
  vent = 5,
  ion = 6,
  mast = 7,
  tower = 8,
  tank = 9,
};
std::span<const std::string_view> json_names(hv::json::Tag<PartKind>);

// Shield facings of a capital ship, numbered 0 to 3, named "F", "A", "P", "S" in `feeds`.
inline constexpr std::array<std::string_view, 4> kFacingNames = {"F", "A", "P", "S"};

// One breakable part. Its place in `CapitalDef::parts` is its number at run time.
struct PartDef {
  std::string id;
  PartKind kind = PartKind::bridge;
  double hp = 0.0;
  std::array<double, 3> offset_m{};
  double radius_m = 0.0;
  std::vector<std::string> feeds;  // facing letters this part powers (generators)
  double loss_hull_damage = 0.0;   // hull damage taken when the part is destroyed
  double burst_damage = 0.0;
  double burst_radius_m = 0.0;

  bool operator==(const PartDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<PartDef>);

// A box aligned with the capital's axes, each extent a (lower, upper) pair. Along x the box spans
// -half_width..half_width unless `x` gives the extent outright.
struct HullBlock {
  std::array<double, 2> z{};
  double half_width = 0.0;
  std::optional<std::array<double, 2>> x;
  std::array<double, 2> y{};

  bool operator==(const HullBlock&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<HullBlock>);

// Tuning shared by every `turret` part of one capital.
struct TurretDef {
  std::string weapon;  // weapon definition id
  double range_m = 0.0;
  double spread_deg = 0.0;
  double blind_half_angle_deg = 0.0;
  double min_clearance_m = 0.0;
  double acquire_s = 0.6;
  double burst_s = 1.5;  // a duration, unlike the ion weapon's shot count
  double pause_s = 1.0;
  double hit_max = 0.9;
  double hit_min = 0.1;
  double rate_dps = 40.0;

  bool operator==(const TurretDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<TurretDef>);

// Tuning shared by every `lance` part of one capital.
struct LanceDef {
  double half_angle_deg = 0.0;
  double range_m = 0.0;
  double telegraph_s = 0.0;
  double cooldown_s = 0.0;
  double damage = 0.0;
  double beam_s = 1.0;
  std::optional<double> cylinder_radius_m;

  bool operator==(const LanceDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<LanceDef>);

// Tuning shared by every `ion` part of one capital.
struct IonDef {
  std::string weapon;  // weapon definition id
  double half_angle_deg = 0.0;
  double range_m = 0.0;
  double telegraph_s = 0.0;
  double cooldown_s = 0.0;
  uint32_t burst = 0;  // shots per firing

  bool operator==(const IonDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<IonDef>);

// The landing deck. Every key is required.
struct DeckDef {
  std::array<double, 3> lane_start_m{};
  double corridor_length_m = 0.0;
  double corridor_radius_m = 0.0;
  double glide_deg = 0.0;
  double hold_s = 0.0;
  double speed_min = 0.0;
  double speed_max = 0.0;
  double nose_deg = 0.0;
  double autoland_s = 0.0;
  std::vector<std::array<double, 3>> pads;  // one per `mast` part
  double shield_s = 0.0;
  double energy_s = 0.0;
  double hull_s = 0.0;
  double launch_throttle = 0.0;
  double launch_kick = 0.0;
  double relaunch_s = 0.0;
  double tower_slow = 0.0;
  double mast_throw_damage = 0.0;
  uint32_t tanks_to_break = 0;

  bool operator==(const DeckDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<DeckDef>);

// One launch lane. Its messages call it "LaneDef", as the ship documents do; map documents have a
// terrain lane under that same name, hence the longer type name here.
struct LaunchLaneDef {
  double x = 0.0;
  double y = 0.0;  // lane height; a lift ends here
  double portal_z = 0.0;
  double table_z = 0.0;           // aft of (greater than) portal_z
  std::optional<double> start_y;  // lift start height; none: no lift

  bool operator==(const LaunchLaneDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<LaunchLaneDef>);

// How a lane's lift table moves a ship up or down `drop` metres: it accelerates at 4.9 m/s² for
// `ramp_s`, at most 1.2 s (so never faster than 5.88 m/s), runs at `cruise_speed` for `cruise_s`
// and brakes as it started. A drop shorter than 1e-9 m (or not a number) is no movement at all.
// The launch rules check the lift's timing with it and the launch phase moves the ship by it, so
// the two can never disagree.
struct LaneLift {
  double ramp_s = 0.0;
  double cruise_speed = 0.0;  // m/s
  double cruise_s = 0.0;
  double total_s = 0.0;  // 2 ramp_s + cruise_s
};
LaneLift lane_lift(double drop_m);

// The launch sequence: lanes, exit speed and four phase times. Every key is required.
struct LaunchDef {
  std::vector<LaunchLaneDef> lanes;
  double exit_speed = 0.0;
  double wake_s = 0.0;
  double integrate_s = 0.0;
  double rotate_s = 0.0;
  double arm_s = 0.0;

  bool operator==(const LaunchDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<LaunchDef>);

// The capital-ship extension of a ship definition (its `capital` key).
struct CapitalDef {
  double facing_shield = 0.0;
  double facing_regen_per_s = 0.0;
  double facing_regen_delay_s = 0.0;
  double engine_loss = 0.0;
  double part_hull_share = 0.0;
  std::vector<PartDef> parts;
  std::vector<HullBlock> hit_blocks;  // shot (and solid) shape; empty: hull_blocks serve
  std::optional<std::array<double, 3>> shield_axes_m;
  std::optional<TurretDef> turret;
  std::optional<LanceDef> lance;
  std::optional<IonDef> ion;
  std::optional<DeckDef> deck;
  std::optional<LaunchDef> launch;
  std::vector<HullBlock> hull_blocks;
  bool solid_hull = false;

  bool operator==(const CapitalDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<CapitalDef>);

// The capital rules, in their fixed order: the first broken rule's message, which begins with
// "ship '{ship_id}': ", or nothing when the capital is sound.
std::optional<std::string> validate_capital(const CapitalDef& capital, std::string_view ship_id);

// The launch rules alone: a message beginning with "launch" (no ship named), or nothing.
std::optional<std::string> validate_launch(const LaunchDef& launch);

}  // namespace hv::sim

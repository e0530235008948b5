// Bot skill levels: the tuning of an AI pilot (how late it sees, how well it aims, how hard it
// turns, when it fires, breaks off and evades), read from the JSON documents of the `bots` folder
// of the data and mods folders, and from the match server's rank files.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hv_json/tag.hpp"

namespace hv::sim {

// One skill level. The order of the fields is the order of the document's array form and of the
// range checks. The first five have no default: a document must give them.
struct Skill {
  double reaction_s = 0.0;     // 0..2: the pilot sees its target this late (in 1/60 s steps)
  double aim_noise_deg = 0.0;  // 0..30: bound of the wandering aim error on each of two axes
  double turn_cap = 0.0;       // 0.1..1: largest pitch and yaw command while attacking
  double fire_cone_deg = 0.0;  // 0.1..180: guns fire only with the aim point this close to the nose
  double throttle = 0.0;       // 0.1..1: attack throttle
  double break_off_range_m = 120.0;   // 0..1000: closer than this, a bad angle counts toward breaking off
  double break_off_angle_deg = 60.0;  // 0..180: what a bad angle is
  double break_off_after_s = 1.5;     // 0..30: how long it may last before the pilot breaks off
  double extend_range_m = 350.0;      // 50..3000: a break-off ends beyond this range
  double slow_turn_throttle = 0.5;    // 0.1..1: throttle cap in a hard turn close to the target
  double missile_range_m = 700.0;     // 0..5000: missiles only at targets closer than this
  double missile_rest_s = 4.0;        // 0..120: pause after a missile attempt
  double missile_max_shield = 0.3;    // 0..1: missiles only at a target shield fraction at most this
  bool missile_break_off = false;     // too close for a lock: fly out beyond the minimum lock range
  double evade_range_m = 200.0;       // 0..2000: a homing missile nearer than this is evaded
  double chaff_range_m = 400.0;       // 0..2000: a homing missile nearer than this draws chaff
  bool avoid_rams = true;             // steer off collision courses with the target
  double accel_lead = 1.0;            // 0..1: share of the target's acceleration used to lead shots
  double bank = 0.0;                  // 0..1: how much the pilot rolls into turns

  bool operator==(const Skill&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Skill>);

// A level name to its skill, ordered by name byte by byte.
using SkillLevels = std::map<std::string, Skill>;

// Reads one skill document (an object, or an array in field order) and checks every number's
// range in field order. Failures begin with "bot level: ": the reader's message, or
// "bot level: field '{key}' must be between {low} and {high}" for the first number out of range.
std::expected<Skill, std::string> parse_bot_skill(std::string_view text);

// Every "*.json" file of `<root>/bots` for the first root and then the second, by file stem; a
// level of the second root replaces the first root's level of the same name. A root whose bots
// folder cannot be listed is passed over. One file that cannot be read ("{path}: {system text}")
// or parsed ("{path}: bot level: ...") fails the whole load; so does finding no level at all
// ("no bot levels found in {first root}/bots").
std::expected<SkillLevels, std::string> load_bot_skill_folder(const std::filesystem::path& first_root,
                                                              const std::optional<std::filesystem::path>& second_root);

}  // namespace hv::sim

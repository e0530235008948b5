// The teaser script: a scripted fly-by the client plays in its window with "--teaser <name>". Five
// fighters fly a formation along a straight or circular path on one map while the camera cuts
// through a list of shots (behind the formation, a fixed camera it passes, or a cockpit turned
// toward a wingman). The document is one JSON object, or an array of its values in key order.
//
// Every record refuses a repeated key and a key it does not know. A shot is an object with one
// key naming its kind, whose value holds the kind's fields (an object, or an array of the values in
// field order); every field of a shot is required. Without `shots` the built-in list of seven
// shots plays.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hv_json/tag.hpp"

namespace hv::client::teaser {

// A formation slot, in the order the formation lists them.
enum class TeaserLook : std::uint8_t { lead = 0, left_in = 1, right_in = 2, left_out = 3, right_out = 4 };
inline constexpr std::size_t kFormationSlots = 5;
std::span<const std::string_view> json_names(hv::json::Tag<TeaserLook>);

// Behind the formation's anchor, looking 20 m ahead of it; the distance eases from `back_m` at the
// shot's start to `back_end_m` at its end.
struct ChaseShot {
  double secs = 0.0;
  double back_m = 0.0;
  double back_end_m = 0.0;
  double up_m = 0.0;
  float fov_deg = 0.0f;
  bool operator==(const ChaseShot&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<ChaseShot>);

// Placed once, relative to where the anchor is `ref_s` after the shot's start (ahead along that
// moment's heading, to its right, and up), and turning to follow the anchor.
struct FixedShot {
  double secs = 0.0;
  double ref_s = 0.0;
  double ahead_m = 0.0;
  double right_m = 0.0;
  double up_m = 0.0;
  float fov_deg = 0.0f;
  bool operator==(const FixedShot&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<FixedShot>);

// From the player's own cockpit, the head turned toward the ship flying `look_at`.
struct CockpitShot {
  double secs = 0.0;
  TeaserLook look_at = TeaserLook::lead;
  bool operator==(const CockpitShot&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<CockpitShot>);

// Written {"chase": {...}}, {"fixed": [...]}, {"cockpit": {"secs": 20, "look_at": "lead"}}.
using Shot = std::variant<ChaseShot, FixedShot, CockpitShot>;

// A shot's length in seconds.
double shot_secs(const Shot& shot);

// The shots played when a script names none: seven of 20 s each.
std::vector<Shot> default_teaser_shots();

// The document, 13 keys in this order.
struct Script {
  std::string map;                 // the map flown (the shell loads it)
  std::array<double, 3> start{};   // the path's position at time 0
  double heading_deg = 0.0;        // 0 flies toward -z
  double turn_dps = 0.0;           // 0: a straight path
  double speed_mps = 90.0;         // finite and above 1
  double bank_deg = 22.0;          // the roll while turning; its sign follows the turn
  double lateral_m = 24.0;         // sideways spacing of the formation
  double back_m = 22.0;            // spacing behind, and the camera anchor's distance behind the path
  double lead_up_m = 14.0;         // the lead flies this far above the path
  double lead_in_s = 3.0;          // flown before the first shot; below 0 counts as 0
  float cockpit_fov_deg = 80.0f;
  TeaserLook rear = TeaserLook::left_out;  // the slot the player's own ship flies
  std::vector<Shot> shots = default_teaser_shots();

  bool operator==(const Script&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Script>);

// The document's text read: the script, or the JSON reader's message. Beyond the reader's rules,
// only that every float field holds a float ("cockpit_fov_deg must be a number within the range
// of a float", the same for "shots[i].fov_deg"), so what is read can be written back.
std::expected<Script, std::string> parse_teaser_script(std::string_view text);

// What keeps a read script from playing: "no shots" for an empty list, "speed_mps must be above 1"
// for a speed that is not a finite number above 1; none when it can play.
std::optional<std::string> teaser_script_fault(const Script& script);

// The script `name` names: that file when it is one, else "teaser/<name>.json" in the data folder,
// where the name must be a plain name. Every failure is one line beginning with the path: the
// system's reading error, the JSON reader's message, "no shots" for an empty list, or
// "speed_mps must be above 1" for a speed that is not a finite number above 1.
std::expected<Script, std::string> load_teaser_script(const std::filesystem::path& data_folder, std::string_view name);

// The summed length of the script's shots, in seconds.
double teaser_total_seconds(const Script& script);

}  // namespace hv::client::teaser

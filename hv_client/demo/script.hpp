// The capture script: one scripted recording of an offline match, read from a JSON document. It
// names the match (server configuration, bots, the pilot's ship and missile), the picture and pace
// of the recording, its timing, the camera shots, the pilot's scripted actions, the lead-in scan,
// the music laid under the video and further scripts recorded first as inserts.
//
// Every record reads from an object or from an array of its values in key order, refuses a repeated
// key, and (but for the objects of the Orbit, Side and Flyby views) refuses a key it does not know.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hv_json/tag.hpp"
#include "hv_json/value.hpp"

namespace hv::json {
class Writer;
}

namespace hv::client::demo {

// What a view watches. A subject that cannot be found at a moment is replaced by the shot
// director's fallback.
enum class Subject : std::uint8_t {
  Me = 0,      // the pilot's own ship
  Foe = 1,     // the nearest live enemy in line of sight of the own ship
  Wing = 2,    // the nearest live ship of the own team
  Centre = 3,  // the mean position of the live ships
  Duel = 4,    // the midpoint between the own ship and the Foe ship
  Barge = 5,   // the first live barge
  Pod = 6,     // the first escape pod in flight
  Cloud = 7,   // the newest sight-blocking vapour cloud
};
std::span<const std::string_view> json_names(hv::json::Tag<Subject>);

// Where the cockpit view turns the pilot's head.
enum class CockpitLook : std::uint8_t { Ahead = 0, Foe = 1, Wing = 2, Six = 3 };
std::span<const std::string_view> json_names(hv::json::Tag<CockpitLook>);

enum class ActionKind : std::uint8_t { fire_missile = 0, boost = 1, straight = 2 };
std::span<const std::string_view> json_names(hv::json::Tag<ActionKind>);

// The five views, in the variant's order (Cockpit 0 .. Flyby 4).
struct CockpitView {
  CockpitLook look = CockpitLook::Ahead;
  bool operator==(const CockpitView&) const = default;
};
struct ChaseView {
  Subject subject = Subject::Me;
  bool operator==(const ChaseView&) const = default;
};
struct OrbitView {
  Subject around = Subject::Me;
  double radius_m = 0.0;
  double height_m = 0.0;
  double deg_per_s = 0.0;
  bool operator==(const OrbitView&) const = default;
};
struct SideView {
  Subject about = Subject::Me;
  double distance_m = 0.0;
  bool operator==(const SideView&) const = default;
};
struct FlybyView {
  Subject of = Subject::Me;
  double ahead_m = 0.0;
  double side_m = 0.0;
  bool operator==(const FlybyView&) const = default;
};
// Written as an object whose one key names the variant: {"Chase": "Me"}, {"Orbit": {...}}.
using View = std::variant<CockpitView, ChaseView, OrbitView, SideView, FlybyView>;
// Writes a view in that form (the demo manifest lists every shot's view).
void write_view_json(hv::json::Writer& w, const View& view);

struct Scan {
  double kill_at_s = 0.0;
  double lead_in_from_s = 0.0;
  double lead_in_to_s = 0.0;
  double step_s = 0.25;
  double max_m = 250.0;
  double max_deg = 20.0;
  bool operator==(const Scan&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Scan>);

struct ShotSpec {
  std::string name;
  View view;
  double secs = 0.0;
  float fov_deg = 60.0f;  // Chase, Orbit, Side and Flyby; the cockpit keeps its own
  bool clean_hud = false;
  bool operator==(const ShotSpec&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<ShotSpec>);

struct Action {
  double at_s = 0.0;  // recording time, before the script's action shift
  double secs = 0.5;
  ActionKind do_ = ActionKind::fire_missile;  // the document's key "do"
  bool operator==(const Action&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Action>);

struct Music {
  std::string file;
  double from_s = 0.0;
  std::optional<double> stop_at_s;
  bool stop_on_kill = false;
  double gain = 0.8;
  bool operator==(const Music&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Music>);

// The document (19 keys, in this order).
struct Script {
  hv::json::Value server;                 // an inline server configuration, or the name of one
  std::optional<std::uint64_t> bots;      // none: the configuration's max_players minus one
  std::optional<std::string> ship;        // none: the configuration's ship
  std::optional<std::string> missile;     // none: no loadout change
  std::string out;                        // the video file (empty when not given)
  std::optional<std::string> frames_dir;  // PNG frames here instead of a video
  std::optional<double> capture_every_s;  // none: every frame is captured
  std::uint64_t burst = 1;
  std::array<std::uint32_t, 2> size{2560, 1440};
  std::uint32_t fps = 60;
  std::optional<float> cockpit_fov_deg;
  double lead_in_s = 0.0;
  double action_shift_s = 0.0;
  double settle_s = 1.0;
  std::map<std::string, std::string> inserts;  // name -> path from the script folder
  std::optional<Scan> scan;
  std::vector<ShotSpec> shots;
  std::vector<Action> actions;
  std::optional<Music> music;

  // Not a key: the folder holding the script file (empty when its path names none).
  std::filesystem::path folder;

  bool operator==(const Script&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Script>);

// The document's text read and checked: the script without its folder, or the reader's message,
// "no shots", "fps must be 1 or more" or "size must be at least 1x1".
std::expected<Script, std::string> parse_demo_script(std::string_view text);

// Reads and checks one capture script. Every failure is one line beginning with the path: the
// system's reading error, the JSON reader's message, "no shots", or a frame rate or size that
// could not make a picture ("fps must be 1 or more", "size must be at least 1x1").
std::expected<Script, std::string> load_demo_script(const std::filesystem::path& path);

// The inserts' script paths, each joined onto the script folder, in the order they are recorded
// (ascending byte order of their names).
std::vector<std::filesystem::path> script_insert_paths(const Script& script);

// One shot as the shot director and the recorder play it.
struct DemoShot {
  View view;
  std::string name;
  double secs = 0.0;  // recording seconds
  float fov_deg = 60.0f;
  bool clean_hud = false;
  bool operator==(const DemoShot&) const = default;
};

// The script's shots as the recorder's shot list, every field kept, in order.
std::vector<DemoShot> script_demo_shots(const Script& script);
// The script's actions with the action shift added to each start.
std::vector<Action> script_actions_shifted(const Script& script);
// The script's `out` path (empty when the document gave none).
std::filesystem::path script_out_path(const Script& script);

}  // namespace hv::client::demo

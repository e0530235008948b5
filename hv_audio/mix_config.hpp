// The mix settings beside sounds.json: mix.json (priority classes, the class of each bus, voice
// limits, the retrigger time and the output limiter) and mix_targets.json (sounds given a class of
// their own). Both are optional; without them the built-in values hold and no voice limit applies.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_audio/bus.hpp"
#include "hv_audio/load_error.hpp"
#include "hv_json/tag.hpp"
#include "hv_json/value.hpp"

namespace hv::audio {

struct LimiterDef {
  float ceiling_dbtp = -1.0f;  // required in mix.json, -20..0
  float release_ms = 80.0f;    // required in mix.json, 1..2000
};

struct MaxVoices {
  std::map<std::string, std::uint64_t> per_name;  // priority class -> voices of one sound name
  std::map<std::string, std::uint64_t> name;      // sound name -> voices, in place of its class's
  std::map<Bus, std::uint64_t> bus;               // voices at once on each bus
};

struct MixConfig {
  std::optional<json::Value> comment;  // "_comment": for people, no effect
  LimiterDef limiter;
  float retrigger_ms = 30.0f;  // 0..1000
  std::vector<std::string> priority;  // the priority classes, most important first
  std::map<std::string, std::string> priority_of;  // class -> priority class
  std::map<Bus, std::string> bus_class;            // bus -> class
  MaxVoices max_voices;
};

const json::RecordSpec& json_record(json::Tag<LimiterDef>);
const json::RecordSpec& json_record(json::Tag<MaxVoices>);
const json::RecordSpec& json_record(json::Tag<MixConfig>);

// What the engine holds until a mix.json applies: no classes and no limits, the limiter at
// -1.0 dBTP with an 80 ms release, a retrigger time of 30 ms.
MixConfig default_mix_config();

// The label that stands for mix.json in reader errors of `validate_mix`.
inline constexpr std::string_view kMixLabel = "<mix>";

// The text of mix.json, parsed and checked: the reader's error with the label "<mix>", or the
// first check that fails, with its message alone.
std::expected<MixConfig, AudioLoadError> validate_mix(std::string_view text);
// mix.json read and checked; every failure names the file's path.
std::expected<MixConfig, AudioLoadError> read_mix_config(const std::filesystem::path& path);

// Sound name -> class of its own, in place of its bus's class.
using MixTargets = std::map<std::string, std::string>;
// The text of mix_targets.json, or the reader's error with its line and column. A key that begins
// with "_" is a comment and skipped whatever its value.
std::expected<MixTargets, std::string> parse_mix_targets(std::string_view text);
// mix_targets.json read and parsed; every failure names the file's path.
std::expected<MixTargets, AudioLoadError> load_mix_targets(const std::filesystem::path& path);

// The mix settings an engine holds.
struct MixSettings {
  MixConfig config = default_mix_config();
  MixTargets targets;
};

// Applies the folder's mix.json and then its mix_targets.json to `settings`. A file that does not
// exist is skipped in silence. A failing mix.json changes nothing and stops before
// mix_targets.json; a failing mix_targets.json keeps what mix.json applied and the old targets.
std::expected<void, AudioLoadError> load_mix_settings(const std::filesystem::path& folder, MixSettings& settings);

}  // namespace hv::audio

/*
 * Reads and checks the two optional mix files found beside sounds.json. Text is parsed by
 * json::read_document using the record specs returned from json_record, and mix_check_failure then
 * tests ranges and cross-references between the maps. read_mix_config and load_mix_targets add
 * reading from disk with a 1 MiB cap, and they attach the file's path to any failure.
 * load_mix_settings handles mix.json first and writes into settings only after a file has passed,
 * so a failing file leaves its part of settings as it was. Maps keyed by bus are decoded by a
 * Codec that turns a bus name into a Bus by its position in json_names.
 */
#include "hv_audio/mix_config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <system_error>

#include "hv_json/record.hpp"
#include "hv_json/text_file.hpp"

// An object keyed by bus name ("effects" .. "voice"); any other key is refused with the five
// names, a key given twice keeps its last value.
namespace hv::json {
template <class T>
struct Codec<std::map<audio::Bus, T>> {
  // Every exit from the loop, on error or not, still passes through leave() and end_object(), and
  // their result is what read returns.
  static bool read(Parser& p, std::map<audio::Bus, T>& out) {
    if (!detail::begin_map(p, "a map")) return false;
    out.clear();
    const std::span<const std::string_view> names = json_names(Tag<audio::Bus>{});
    bool first = true;
    std::string scratch;
    std::string_view key;
    for (;;) {
      const int r = p.next_key(first, scratch, key);
      // A positive result means another key follows; zero or less ends the loop.
      if (r <= 0) break;
      const auto it = std::find(names.begin(), names.end(), key);
      if (it == names.end()) {
        p.fail(fmt::format("unknown variant `{}`, expected {}", key, one_of(names)));
        p.fix_position();
        break;
      }
      if (!p.parse_colon()) break;
      T value{};
      if (!Codec<T>::read(p, value)) break;
      // The key's position in names is cast straight to Bus, and write indexes names by the Bus
      // value, so names must follow the enum's order.
      out.insert_or_assign(static_cast<audio::Bus>(it - names.begin()), std::move(value));
    }
    p.leave();
    return p.end_object();
  }
  static void write(Writer& w, const std::map<audio::Bus, T>& v) {
    const std::span<const std::string_view> names = json_names(Tag<audio::Bus>{});
    w.begin_object();
    for (const auto& [bus, e] : v) {
      w.key(names[static_cast<size_t>(bus)]);
      Codec<T>::write(w, e);
    }
    w.end_object();
  }
  static bool present(const std::map<audio::Bus, T>& v) { return !v.empty(); }
};
}  // namespace hv::json

namespace hv::audio {

// Both fields are required, so these struct defaults show only through default_mix_config, never
// through a read mix.json.
const json::RecordSpec& json_record(json::Tag<LimiterDef>) {
  using namespace json;
  static const RecordSpec spec("LimiterDef", {
      field<&LimiterDef::ceiling_dbtp>("ceiling_dbtp").required(),
      field<&LimiterDef::release_ms>("release_ms").required(),
  });
  return spec;
}

const json::RecordSpec& json_record(json::Tag<MaxVoices>) {
  using namespace json;
  // name may be left out and then stays empty; per_name and bus must appear.
  static const RecordSpec spec("MaxVoices", {
      field<&MaxVoices::per_name>("per_name").required(),
      field<&MaxVoices::name>("name"),
      field<&MaxVoices::bus>("bus").required(),
  });
  return spec;
}

const json::RecordSpec& json_record(json::Tag<MixConfig>) {
  using namespace json;
  // _comment is the only optional key; no skip_unknown option is passed here, unlike in
  // MixTargetEntry's spec.
  static const RecordSpec spec("MixConfig", {
      field<&MixConfig::comment>("_comment"),
      field<&MixConfig::limiter>("limiter").required(),
      field<&MixConfig::retrigger_ms>("retrigger_ms").required(),
      field<&MixConfig::priority>("priority").required(),
      field<&MixConfig::priority_of>("priority_of").required(),
      field<&MixConfig::bus_class>("bus_class").required(),
      field<&MixConfig::max_voices>("max_voices").required(),
  });
  return spec;
}

MixConfig default_mix_config() { return MixConfig{}; }

namespace {

// Files a person writes by hand; anything larger is not a mix file.
constexpr std::uintmax_t kMaxMixFileBytes = 1u << 20;

// Sets the order in which mix_check_failure visits buses, and so which missing bus is reported
// first; it must hold all kBusCount buses for the every-bus checks to be complete.
constexpr std::array<Bus, kBusCount> kMixBusOrder{Bus::effects, Bus::music, Bus::ambience, Bus::ui, Bus::voice};

// One sound's own class in mix_targets.json: {"class": "x"} or ["x"]; other keys are skipped.
struct MixTargetEntry {
  std::string class_name;
};

const json::RecordSpec& json_record(json::Tag<MixTargetEntry>) {
  using namespace json;
  static const RecordSpec spec("Entry", {field<&MixTargetEntry::class_name>("class").required()},
                               RecordSpec::Options{.skip_unknown = true});
  return spec;
}

// Runs the checks in a fixed order and returns the first failing message, or nullopt when all
// pass. Example: priority ["high","low","high"] has 3 entries but the set holds 2, so it fails the
// priority check.
std::optional<std::string> mix_check_failure(const MixConfig& m) {
  const LimiterDef& lim = m.limiter;
  // The test is a negated conjunction, so a NaN ceiling or release fails every comparison and is
  // refused.
  if (!(lim.ceiling_dbtp >= -20.0f && lim.ceiling_dbtp <= 0.0f && lim.release_ms >= 1.0f &&
        lim.release_ms <= 2000.0f)) {
    return "limiter needs ceiling_dbtp -20..0 and release_ms 1..2000";
  }
  if (!(m.retrigger_ms >= 0.0f && m.retrigger_ms <= 1000.0f)) return "retrigger_ms must be 0..1000";
  // The set holds views into m.priority, so it is valid only while m is unchanged.
  const std::set<std::string_view> classes(m.priority.begin(), m.priority.end());
  if (m.priority.empty() || classes.size() != m.priority.size()) return "priority must list each priority class once";
  // Only the values of priority_of are checked against priority; its keys may be any class names.
  for (const auto& [cls, prio] : m.priority_of) {
    if (!classes.contains(prio)) return fmt::format("priority_of: '{}' maps to '{}', not in priority", cls, prio);
  }
  // For each bus: it needs a class, that class must have a priority, and the bus needs a voice
  // limit of 1 or more.
  for (const Bus bus : kMixBusOrder) {
    const std::string_view printed = bus_printed_name(bus);
    const auto cls = m.bus_class.find(bus);
    if (cls == m.bus_class.end()) return fmt::format("bus_class needs every bus ({} missing)", printed);
    if (!m.priority_of.contains(cls->second)) {
      return fmt::format("bus_class: '{}' ({}) is not in priority_of", cls->second, printed);
    }
    const auto count = m.max_voices.bus.find(bus);
    if (count == m.max_voices.bus.end() || count->second < 1) {
      return fmt::format("max_voices.bus needs every bus at 1 or more ({})", printed);
    }
  }
  // This loop and the next together make per_name's keys exactly the priority classes, each with a
  // limit of 1 or more.
  for (const std::string& prio : m.priority) {
    const auto count = m.max_voices.per_name.find(prio);
    if (count == m.max_voices.per_name.end() || count->second < 1) {
      return fmt::format("max_voices.per_name needs every priority class at 1 or more ('{}')", prio);
    }
  }
  for (const auto& [prio, count] : m.max_voices.per_name) {
    if (!classes.contains(prio)) return fmt::format("max_voices.per_name: '{}' is not in priority", prio);
  }
  // Sound names here are checked against no list; only their counts are.
  for (const auto& [name, count] : m.max_voices.name) {
    if (count < 1) return fmt::format("max_voices.name: '{}' must be 1 or more", name);
  }
  return std::nullopt;
}

AudioLoadError mix_read_error(const std::filesystem::path& path, std::string message) {
  return AudioLoadError{AudioLoadError::Kind::Read, path.string(), std::move(message)};
}

// Whether a mix file is there to read. A folder that cannot be looked into counts as holding it,
// so that the read names the real problem instead of the file being skipped in silence.
bool mix_file_present(const std::filesystem::path& path) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  // For example, when the folder cannot be looked into, ec is set while exists is false, and the
  // result is true.
  return exists || ec;
}

}  // namespace

std::expected<MixConfig, AudioLoadError> validate_mix(std::string_view text) {
  auto config = json::read_document<MixConfig>(text);
  if (!config) {
    return std::unexpected(AudioLoadError{AudioLoadError::Kind::Json, std::string(kMixLabel), std::move(config.error())});
  }
  // The checks run only on a document that parsed, so mix_check_failure always sees a complete
  // MixConfig.
  if (auto failure = mix_check_failure(*config)) {
    return std::unexpected(AudioLoadError{AudioLoadError::Kind::Rule, {}, std::move(*failure)});
  }
  return std::move(*config);
}

std::expected<MixConfig, AudioLoadError> read_mix_config(const std::filesystem::path& path) {
  auto text = read_text_file(path, kMaxMixFileBytes);
  if (!text) return std::unexpected(mix_read_error(path, std::move(text.error())));
  auto config = validate_mix(*text);
  if (!config) {
    // The reader's error and the broken check both name the file instead of the label.
    config.error().where = path.string();
    return config;
  }
  return config;
}

// Unlike the bus-map Codec, a failure here returns false at once, and the single failure path
// fixes the position and returns the parser's error text; end_document is also required after the
// closing brace.
std::expected<MixTargets, std::string> parse_mix_targets(std::string_view text) {
  json::Parser p(text);
  MixTargets targets;
  auto read_all = [&] {
    if (!json::detail::begin_map(p, "a map")) return false;
    bool first = true;
    std::string scratch;
    std::string_view key;
    for (;;) {
      const int r = p.next_key(first, scratch, key);
      // Negative means the parser failed; zero means the object closed.
      if (r < 0) return false;
      if (r == 0) break;
      // key is only a view, so it is copied into an owned string before the value is read.
      std::string name(key);
      if (!p.parse_colon()) return false;
      // Any key starting with an underscore, such as "_comment", is skipped with its value; an
      // empty key is read as a sound name.
      if (!name.empty() && name.front() == '_') {
        if (!p.skip_value()) return false;
        continue;
      }
      MixTargetEntry entry;
      if (!json::Codec<MixTargetEntry>::read(p, entry)) return false;
      // A repeated sound name keeps its last class.
      targets.insert_or_assign(std::move(name), std::move(entry.class_name));
    }
    p.leave();
    return p.end_object() && p.end_document();
  };
  if (!read_all()) {
    p.fix_position();
    return std::unexpected(p.error());
  }
  return targets;
}

std::expected<MixTargets, AudioLoadError> load_mix_targets(const std::filesystem::path& path) {
  auto text = read_text_file(path, kMaxMixFileBytes);
  if (!text) return std::unexpected(mix_read_error(path, std::move(text.error())));
  auto targets = parse_mix_targets(*text);
  // The parser's message already carries line and column; only the path is added as where.
  if (!targets) return std::unexpected(AudioLoadError{AudioLoadError::Kind::Json, path.string(), std::move(targets.error())});
  return std::move(*targets);
}

std::expected<void, AudioLoadError> load_mix_settings(const std::filesystem::path& folder, MixSettings& settings) {
  const std::filesystem::path mix_path = folder / "mix.json";
  if (mix_file_present(mix_path)) {
    auto config = read_mix_config(mix_path);
    if (!config) return std::unexpected(std::move(config.error()));
    // The whole config is replaced, so nothing from an earlier mix.json carries over.
    settings.config = std::move(*config);
  }
  const std::filesystem::path targets_path = folder / "mix_targets.json";
  if (mix_file_present(targets_path)) {
    auto targets = load_mix_targets(targets_path);
    if (!targets) return std::unexpected(std::move(targets.error()));
    // Targets are replaced, not merged: a sound named only in the old targets loses its own class.
    settings.targets = std::move(*targets);
  }
  return {};
}

}  // namespace hv::audio

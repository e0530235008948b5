/*
 * Loads, checks and saves the client settings, which live in two JSON files: the settings file and
 * `machine.json` beside it. Loading reads both, merges their members by key with the machine file
 * winning on duplicates, and runs each member through a table of per-key rules sorted by key; an
 * unknown key or the first failing rule ends the load, and the message is sent to the file whose
 * machine key it quotes. Saving builds the full object, splits the machine keys out, and writes
 * `machine.json` first and the settings file second, each as sorted pretty JSON through a
 * temporary file and a rename. At start a failed load yields defaults plus a notice, after copying
 * both files aside as `.bad`.
 */
#include "hv_client/profile/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <functional>
#include <map>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "hv_client/profile/json_members.hpp"
#include "hv_client/platform/config_dir.hpp"
#include "hv_json/number.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/writer.hpp"

namespace hv::client {
namespace {

using json::Value;
using Result = std::expected<void, std::string>;

// Settings files are a few kilobytes; anything near this is not ours.
constexpr std::uintmax_t kMaxSettingsFileBytes = 4u << 20;

// In the order load errors are attributed to `machine.json`.
constexpr std::array<std::string_view, 12> kMachineKeys{
    "msaa",    "bloom",      "shadows", "ao",          "fog",         "lens_flare",
    "client_id", "borderless", "exclusive_fullscreen", "resolution", "window_size", "window_pos"};

// Renders a value as one JSON text with a non-pretty writer; every error message uses it to quote
// what the file held.
std::string compact(const Value& v) {
  json::Writer w(false);
  v.write(w);
  return w.take();
}

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Bounds go through json::display_num and the value through compact, giving for example "settings:
// `brightness` must be a number from 0.5 to 1.5, got "dim"".
std::string range_text(std::string_view key, double lo, double hi, const Value& got) {
  return fmt::format("settings: `{}` must be a number from {} to {}, got {}", key, json::display_num(lo),
                     json::display_num(hi), compact(got));
}

// The float is widened exactly, so a saved 0.8f reads back as that same double. The
// `subtitle_size` bounds are written as floats widened the same way, so that the ends of its
// range, once saved, still load.
Value f32_json(float v) { return Value(json::Number::from_f64(static_cast<double>(v))); }

// An absent pair is written as null, which check_setting_pair reads back as absent, so a cleared
// size survives a save and reload.
Value size_pair_json(const std::optional<SizePair>& p) {
  if (!p) return Value();
  return Value(Value::Array{json_uint(p->first), json_uint(p->second)});
}
Value pos_pair_json(const std::optional<PosPair>& p) {
  if (!p) return Value();
  return Value(Value::Array{json_int(p->first), json_int(p->second)});
}

std::string system_text(int err) { return std::system_category().message(err); }

bool starts_with_any_url_scheme(std::string_view s) { return s.starts_with("https://") || s.starts_with("http://"); }

// ---- the load rule of each key ----

using Rule = std::function<Result(const Value&, ClientSettings&)>;

// Unlike ranged_f32, any number is accepted and pulled into [lo, hi]: a `hud_scale` of 3 loads as
// 1.5 and 0.1 loads as 0.75. Only a value that is not a number fails.
Rule clamped_f32(float ClientSettings::*field, std::string_view key, double lo, double hi) {
  return [=](const Value& v, ClientSettings& s) -> Result {
    const auto n = v.as_number();
    if (!n) return fail(fmt::format("settings: `{}` must be a number, got {}", key, compact(v)));
    s.*field = json::narrow_to_f32(std::clamp(n->as_f64(), lo, hi));
    return {};
  };
}

// Out-of-range numbers fail the whole load instead of being clamped; check_setting_number does
// both the test and the message.
Rule ranged_f32(float ClientSettings::*field, std::string_view key, double lo, double hi) {
  return [=](const Value& v, ClientSettings& s) -> Result {
    auto n = check_setting_number(v, key, lo, hi);
    if (!n) return fail(std::move(n.error()));
    s.*field = json::narrow_to_f32(*n);
    return {};
  };
}

// A null field pointer gives a key whose value is checked for being true or false but stored
// nowhere, which is how the old `fullscreen` key is accepted and then dropped.
Rule flag(bool ClientSettings::*field, std::string_view key) {
  return [=](const Value& v, ClientSettings& s) -> Result {
    auto b = check_setting_bool(v, key);
    if (!b) return fail(std::move(b.error()));
    if (field != nullptr) s.*field = *b;
    return {};
  };
}

Rule quality(QualityLevel ClientSettings::*field, std::string_view key) {
  return [=](const Value& v, ClientSettings& s) -> Result {
    const auto text = v.as_string();
    // A non-string and an unknown word fail the same way; only the exact lowercase words off, low
    // and high are taken.
    const auto level = text ? parse_quality_level(*text) : std::nullopt;
    if (!level)
      return fail(fmt::format("settings: `{}` must be \"off\", \"low\" or \"high\", got {}", key, compact(v)));
    s.*field = *level;
    return {};
  };
}

// Text of at most 255 bytes; the shape test, when given, runs on the text after that.
std::optional<std::string_view> short_text(const Value& v) {
  // The limit is kServerAddressMaxBytes, counted in bytes; a non-string or a longer text gives
  // none.
  const auto s = v.as_string();
  if (!s || s->size() > kServerAddressMaxBytes) return std::nullopt;
  return s;
}

// An address setting: empty, or a secure web address; `local_http` also lets an unencrypted one
// through, which the services that read it use only on this machine.
Rule address_setting(std::string ClientSettings::*field, std::string_view key, bool local_http) {
  return [=](const Value& v, ClientSettings& s) -> Result {
    const auto text = short_text(v);
    if (!text) return fail(fmt::format("settings: `{}` must be text up to 255 characters, got {}", key, compact(v)));
    const bool scheme_ok = local_http ? starts_with_any_url_scheme(*text) : text->starts_with("https://");
    if (!text->empty() && !scheme_ok)
      return fail(fmt::format("settings: `{}` must be empty or start with https://{}, got {}", key,
                              local_http ? " (http:// is used only on this machine)" : "", compact(v)));
    // Stored only after both tests pass.
    s.*field = std::string(*text);
    return {};
  };
}

// Null clears the pair. Otherwise both numbers must lie in [lo, hi] and are cut toward zero, so a
// `resolution` of [1280.9, 720] is stored as 1280 by 720, and [100, 720] fails on its first item.
Rule size_pair(std::optional<SizePair> ClientSettings::*field, std::string_view key, double lo, double hi) {
  return [=](const Value& v, ClientSettings& s) -> Result {
    auto p = check_setting_pair(v, key, lo, hi);
    if (!p) return fail(std::move(p.error()));
    if (!*p) {
      (s.*field).reset();
    } else {
      // In range, so the cut toward zero fits.
      s.*field = SizePair{static_cast<std::uint32_t>((*p)->first), static_cast<std::uint32_t>((*p)->second)};
    }
    return {};
  };
}

// One entry of the load table: the member key and the rule that checks its value and stores it in
// the settings being built.
struct KeyRule {
  std::string_view key;
  Rule rule;
};

// Sorted by key, the order members are checked in.
const std::vector<KeyRule>& key_rules() {
  using S = ClientSettings;
  // Built once, on first use, by a static initialiser. settings_from_object finds keys with
  // lower_bound, so the entries must stay in byte order of key: a new key put out of place would
  // be reported as unknown.
  static const std::vector<KeyRule> rules = [] {
    std::vector<KeyRule> r{
        {"announcer_text", flag(&S::announcer_text, "announcer_text")},
        {"ao", quality(&S::ao, "ao")},
        {"audio_ambience", ranged_f32(&S::audio_ambience, "audio_ambience", 0, 1)},
        {"audio_effects", ranged_f32(&S::audio_effects, "audio_effects", 0, 1)},
        {"audio_foreground_only", flag(&S::audio_foreground_only, "audio_foreground_only")},
        {"audio_master", ranged_f32(&S::audio_master, "audio_master", 0, 1)},
        {"audio_music", ranged_f32(&S::audio_music, "audio_music", 0, 1)},
        {"audio_voice", ranged_f32(&S::audio_voice, "audio_voice", 0, 1)},
        {"bloom", flag(&S::bloom, "bloom")},
        {"borderless", flag(&S::borderless, "borderless")},
        {"brightness", ranged_f32(&S::brightness, "brightness", 0.5, 1.5)},
        {"chromatic_aberration", flag(&S::chromatic_aberration, "chromatic_aberration")},
        {"client_id",
         [](const Value& v, S& s) -> Result {
           // ASCII letters and digits only, at most 64 bytes; the empty text passes, and so does
           // any case.
           const auto text = v.as_string();
           const bool ok = text && text->size() <= 64 && std::all_of(text->begin(), text->end(), [](char c) {
                             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                           });
           if (!ok) return fail(fmt::format("settings: `client_id` must be up to 64 letters and digits, got {}",
                                            compact(v)));
           s.client_id = std::string(*text);
           return {};
         }},
        {"community_url", address_setting(&S::community_url, "community_url", false)},
        {"exclusive_fullscreen", flag(&S::exclusive_fullscreen, "exclusive_fullscreen")},
        {"feedback_prompt", flag(&S::feedback_prompt, "feedback_prompt")},
        {"film_grain", flag(&S::film_grain, "film_grain")},
        {"find_ping_filter", flag(&S::find_ping_filter, "find_ping_filter")},
        {"fog", quality(&S::fog, "fog")},
        {"fov_deg", ranged_f32(&S::fov_deg, "fov_deg", 50, 120)},
        // An old key: checked, then forgotten at the next save.
        {"fullscreen", flag(nullptr, "fullscreen")},
        {"hud_scale", clamped_f32(&S::hud_scale, "hud_scale", 0.75, 1.5)},
        {"lens_flare", flag(&S::lens_flare, "lens_flare")},
        {"match_service_url", address_setting(&S::match_service_url, "match_service_url", true)},
        {"msaa",
         [](const Value& v, S& s) -> Result {
           // The value must first pass as_whole_unsigned, then be exactly 1 or 4; 2, 8 or 4.5
           // fail.
           const auto n = as_whole_unsigned(v);
           if (!n || (*n != 1 && *n != 4))
             return fail(fmt::format("settings: `msaa` must be 1 or 4, got {}", compact(v)));
           s.msaa = static_cast<std::uint32_t>(*n);
           return {};
         }},
        {"music",
         [](const Value& v, S& s) -> Result {
           // The music member is checked and built by its own parser, whose message is passed up
           // unchanged.
           auto music = parse_music_settings(v);
           if (!music) return fail(std::move(music.error()));
           s.music = std::move(*music);
           return {};
         }},
        {"name_labels", flag(&S::name_labels, "name_labels")},
        {"news_url", address_setting(&S::news_url, "news_url", true)},
        {"pack_service_url", address_setting(&S::pack_service_url, "pack_service_url", true)},
        {"quick_fight_ping_ceiling_ms",
         [](const Value& v, S& s) -> Result {
           // Null means no ceiling. A number must lie in 30..400 and is rounded half away from
           // zero, so 149.5 is stored as 150.
           if (v.is_null()) {
             s.quick_fight_ping_ceiling_ms.reset();
             return {};
           }
           auto n = check_setting_number(v, "quick_fight_ping_ceiling_ms", 30, 400);
           if (!n) return fail(std::move(n.error()));
           s.quick_fight_ping_ceiling_ms = static_cast<std::uint32_t>(std::round(*n));
           return {};
         }},
        {"recent_servers",
         [](const Value& v, S& s) -> Result {
           // The array check and the size cap come first; `ok` is tested before the index in the
           // loop condition, so a missing array is never read, and the loop stops at the first
           // item that is not short text.
           const auto* items = v.as_array();
           bool ok = items != nullptr && items->size() <= kRecentServersMax;
           std::vector<std::string> list;
           for (size_t k = 0; ok && k < items->size(); ++k) {
             const auto text = short_text((*items)[k]);
             if (!text) ok = false;
             else list.emplace_back(*text);
           }
           if (!ok)
             return fail(fmt::format(
                 "settings: `recent_servers` must be a list of up to {} texts of up to 255 characters, got {}",
                 kRecentServersMax, compact(v)));
           // Replaces the list whole; items keep their file order and duplicates are kept as
           // found.
           s.recent_servers = std::move(list);
           return {};
         }},
        {"reduce_motion", flag(&S::reduce_motion, "reduce_motion")},
        {"registry_url",
         [](const Value& v, S& s) -> Result {
           // Takes "off", empty text, or text with either web prefix.
           const auto text = short_text(v);
           if (!text)
             return fail(fmt::format("settings: `registry_url` must be text up to 255 characters, got {}",
                                     compact(v)));
           if (!text->empty() && *text != "off" && !starts_with_any_url_scheme(*text))
             return fail(fmt::format(
                 "settings: `registry_url` must be \"off\", empty or start with https://, got {}", compact(v)));
           s.registry_url = std::string(*text);
           return {};
         }},
        {"report_service_url", address_setting(&S::report_service_url, "report_service_url", true)},
        {"resolution", size_pair(&S::resolution, "resolution", 320, 16384)},
        {"server",
         [](const Value& v, S& s) -> Result {
           // Any short text is taken; no shape test is made on the address.
           const auto text = short_text(v);
           if (!text)
             return fail(fmt::format("settings: `server` must be text up to 255 characters, got {}", compact(v)));
           s.server = std::string(*text);
           return {};
         }},
        {"shadows", quality(&S::shadows, "shadows")},
        {"site_url", address_setting(&S::site_url, "site_url", false)},
        {"subtitle_size", ranged_f32(&S::subtitle_size, "subtitle_size", static_cast<double>(0.8f),
                                     static_cast<double>(1.6f))},
        {"supporter_url", address_setting(&S::supporter_url, "supporter_url", false)},
        {"ui_scale", clamped_f32(&S::ui_scale, "ui_scale", 0.75, 1.0)},
        {"vignette", flag(&S::vignette, "vignette")},
        {"window_pos",
         [](const Value& v, S& s) -> Result {
           // Coordinates may be negative, within plus or minus kWindowPosLimit, and are cut toward
           // zero like sizes, so -10.7 is stored as -10.
           auto p = check_setting_pair(v, "window_pos", -kWindowPosLimit, kWindowPosLimit);
           if (!p) return fail(std::move(p.error()));
           if (!*p) {
             s.window_pos.reset();
           } else {
             s.window_pos = PosPair{static_cast<std::int32_t>((*p)->first), static_cast<std::int32_t>((*p)->second)};
           }
           return {};
         }},
        {"window_size", size_pair(&S::window_size, "window_size", 1, kWindowSideMax)},
    };
    return r;
  }();
  return rules;
}

// Starts from default settings and applies members in the order members_by_key gives. The first
// unknown key or failing rule ends the load with its message, so a later bad member is not
// reported in the same run.
std::expected<ClientSettings, std::string> settings_from_object(const Value::Entries& object) {
  ClientSettings s;
  const auto& rules = key_rules();
  for (const auto* m : members_by_key(object)) {
    const std::string_view key = m->first.view();
    const auto it = std::lower_bound(rules.begin(), rules.end(), key,
                                     [](const KeyRule& r, std::string_view k) { return r.key < k; });
    // An exact match is needed: a key that differs only in case is an unknown field.
    if (it == rules.end() || it->key != key) return fail(fmt::format("settings: unknown field `{}`", key));
    if (auto ok = it->rule(m->second, s); !ok) return std::unexpected(std::move(ok.error()));
  }
  return s;
}

// A copy with the members of every object in byte order of their keys, as the files hold them.
Value sorted_copy(const Value& v) {
  // Recurses through arrays and objects; arrays keep their element order and only object members
  // are reordered.
  if (const auto* items = v.as_array()) {
    Value::Array out;
    out.reserve(items->size());
    for (const Value& e : *items) out.push_back(sorted_copy(e));
    return Value(std::move(out));
  }
  if (const auto* object = v.as_object()) {
    Value::Object out;
    out.reserve(object->size());
    for (const auto* m : members_by_key(*object)) out.emplace_back(std::string(m->first.view()), sorted_copy(m->second));
    return Value(std::move(out));
  }
  // Numbers, strings, booleans and null are copied as they are.
  return v;
}

// Appends to the whole file name, so `settings.json` becomes `settings.json.tmp` rather than
// getting a new extension.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += std::string(suffix);
  return out;
}

// Writes `bytes` beside `path` and renames the copy over it: a crash in the middle leaves the old
// file or the new one, never a cut one. Not synced to disk: a save follows every change on a
// settings screen, on the main thread, and a sync costs several milliseconds a file on common disks
// (a frame and more); what a power cut may lose is the last change, not the file.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, const std::filesystem::path& temp,
                                              std::string_view bytes) {
  int fd = -1;
  do {
    // Retried while a signal interrupts the call. Truncation means a temporary file left by an
    // earlier failed save is overwritten rather than appended to.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  // Every message names the target path, not the temporary file.
  if (fd < 0) return fail(fmt::format("{}: {}", path.string(), system_text(errno)));
  // A write may take fewer bytes than asked; the loop drops each part written from the front of
  // `bytes` until nothing is left.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is reported as EIO, so the loop cannot spin without progress.
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return fail(fmt::format("{}: {}", path.string(), system_text(err)));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // close can report a write error held back until then, so its result is checked before the
  // rename puts the file in place.
  if (::close(fd) != 0) return fail(fmt::format("{}: {}", path.string(), system_text(errno)));
  // The temporary file sits beside the target, so the rename stays on one file system and replaces
  // the target in one step.
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(fmt::format("{}: {}", path.string(), system_text(errno)));
  return {};
}

}  // namespace

std::expected<double, std::string> check_setting_number(const Value& value, std::string_view key, double lo,
                                                        double hi) {
  const auto n = value.as_number();
  const double x = n ? n->as_f64() : 0.0;
  // Written as !(x >= lo && x <= hi) so that a NaN, for which every comparison is false, fails
  // too; a value that is not a number fails with the same range message.
  if (!n || !(x >= lo && x <= hi)) return fail(range_text(key, lo, hi, value));
  return x;
}

std::expected<std::optional<std::pair<double, double>>, std::string> check_setting_pair(const Value& value,
                                                                                        std::string_view key,
                                                                                        double lo, double hi) {
  // Null is a success with no pair, which lets a file clear a stored size or position.
  if (value.is_null()) return std::optional<std::pair<double, double>>();
  const auto* items = value.as_array();
  // Exactly two items are needed; the first bad coordinate's message is returned, so [5000, 0] for
  // `resolution` reports its range.
  if (items == nullptr || items->size() != 2)
    return fail(fmt::format("settings: `{}` must be [x, y] or null, got {}", key, compact(value)));
  auto x = check_setting_number((*items)[0], key, lo, hi);
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = check_setting_number((*items)[1], key, lo, hi);
  if (!y) return std::unexpected(std::move(y.error()));
  return std::optional<std::pair<double, double>>(std::pair{*x, *y});
}

std::expected<bool, std::string> check_setting_bool(const Value& value, std::string_view key) {
  const auto b = value.as_bool();
  if (!b) return fail(fmt::format("settings: `{}` must be true or false, got {}", key, compact(value)));
  return *b;
}

std::optional<QualityLevel> parse_quality_level(std::string_view text) {
  // Case sensitive; the reverse of quality_level_name.
  if (text == "off") return QualityLevel::Off;
  if (text == "low") return QualityLevel::Low;
  if (text == "high") return QualityLevel::High;
  return std::nullopt;
}

std::string_view quality_level_name(QualityLevel level) {
  switch (level) {
    case QualityLevel::Off: return "off";
    case QualityLevel::Low: return "low";
    // High is returned after the switch, so a value outside the three named levels also maps to
    // "high" and every path returns.
    case QualityLevel::High: break;
  }
  return "high";
}

// Checks text alone, with no machine file and no file name in its messages; the top level must be
// an object.
std::expected<ClientSettings, std::string> settings_parse(std::string_view json_text) {
  auto value = json::parse_value(json_text);
  if (!value) return fail(fmt::format("settings: {}", value.error()));
  const auto* object = value->as_object();
  if (object == nullptr) return fail("settings: the file must be a JSON object");
  return settings_from_object(*object);
}

// Writes every field, with absent optionals as null, so a saved pair of files always holds every
// key. The old `fullscreen` key is not written. Member order here does not matter, since
// write_settings_file sorts, and the 43 reserved slots match the 43 members added.
Value settings_to_json(const ClientSettings& s) {
  Value::Object o;
  o.reserve(43);
  o.emplace_back("ui_scale", f32_json(s.ui_scale));
  o.emplace_back("hud_scale", f32_json(s.hud_scale));
  o.emplace_back("fov_deg", f32_json(s.fov_deg));
  o.emplace_back("msaa", json_uint(s.msaa));
  o.emplace_back("bloom", Value(s.bloom));
  o.emplace_back("shadows", Value(quality_level_name(s.shadows)));
  o.emplace_back("ao", Value(quality_level_name(s.ao)));
  o.emplace_back("fog", Value(quality_level_name(s.fog)));
  o.emplace_back("lens_flare", Value(s.lens_flare));
  o.emplace_back("brightness", f32_json(s.brightness));
  o.emplace_back("vignette", Value(s.vignette));
  o.emplace_back("film_grain", Value(s.film_grain));
  o.emplace_back("chromatic_aberration", Value(s.chromatic_aberration));
  o.emplace_back("reduce_motion", Value(s.reduce_motion));
  o.emplace_back("name_labels", Value(s.name_labels));
  o.emplace_back("audio_master", f32_json(s.audio_master));
  o.emplace_back("audio_effects", f32_json(s.audio_effects));
  o.emplace_back("audio_music", f32_json(s.audio_music));
  o.emplace_back("audio_ambience", f32_json(s.audio_ambience));
  o.emplace_back("audio_voice", f32_json(s.audio_voice));
  o.emplace_back("announcer_text", Value(s.announcer_text));
  o.emplace_back("subtitle_size", f32_json(s.subtitle_size));
  o.emplace_back("audio_foreground_only", Value(s.audio_foreground_only));
  o.emplace_back("music", music_settings_to_json(s.music));
  o.emplace_back("server", Value(s.server));
  Value::Array recent;
  for (const auto& a : s.recent_servers) recent.emplace_back(a);
  o.emplace_back("recent_servers", Value(std::move(recent)));
  o.emplace_back("registry_url", Value(s.registry_url));
  o.emplace_back("match_service_url", Value(s.match_service_url));
  o.emplace_back("news_url", Value(s.news_url));
  o.emplace_back("site_url", Value(s.site_url));
  o.emplace_back("community_url", Value(s.community_url));
  o.emplace_back("supporter_url", Value(s.supporter_url));
  o.emplace_back("pack_service_url", Value(s.pack_service_url));
  o.emplace_back("report_service_url", Value(s.report_service_url));
  o.emplace_back("client_id", Value(s.client_id));
  o.emplace_back("quick_fight_ping_ceiling_ms",
                 s.quick_fight_ping_ceiling_ms ? json_uint(*s.quick_fight_ping_ceiling_ms) : Value());
  o.emplace_back("find_ping_filter", Value(s.find_ping_filter));
  o.emplace_back("feedback_prompt", Value(s.feedback_prompt));
  o.emplace_back("borderless", Value(s.borderless));
  o.emplace_back("exclusive_fullscreen", Value(s.exclusive_fullscreen));
  o.emplace_back("resolution", size_pair_json(s.resolution));
  o.emplace_back("window_size", size_pair_json(s.window_size));
  o.emplace_back("window_pos", pos_pair_json(s.window_pos));
  return Value(std::move(o));
}

// Moves the members named in kMachineKeys out of `object` into the returned object and keeps the
// rest in place, each side in its original order. A value that is not an object is left unchanged
// and gives an empty object.
Value split_machine_keys(Value& object) {
  const auto* entries = object.as_object();
  if (entries == nullptr) return Value(Value::Object{});
  Value::Object machine;
  Value::Object rest;
  for (const auto& m : *entries) {
    const bool is_machine = std::find(kMachineKeys.begin(), kMachineKeys.end(), m.first.view()) != kMachineKeys.end();
    (is_machine ? machine : rest).emplace_back(std::string(m.first.view()), m.second);
  }
  object = Value(std::move(rest));
  return Value(std::move(machine));
}

std::filesystem::path machine_settings_path(const std::filesystem::path& settings_path) {
  // Always `machine.json` in the same folder, whatever the settings file is named.
  return settings_path.parent_path() / "machine.json";
}

std::expected<SettingsFileRead, std::string> read_settings_file(const std::filesystem::path& path) {
  struct stat st {};
  // Only a missing file or a missing folder on the path counts as no file; any other stat failure
  // falls through to the read, which reports its own error.
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return NoSettingsFile{};
  // The read is capped at kMaxSettingsFileBytes, so an oversized file fails here instead of being
  // parsed.
  auto text = read_text_file(path, kMaxSettingsFileBytes);
  if (!text) return fail(fmt::format("{}: {}", path.string(), text.error()));
  auto value = json::parse_value(*text);
  if (!value) return fail(fmt::format("{}: settings: {}", path.string(), value.error()));
  return std::move(*value);
}

std::expected<void, std::string> write_settings_file(const std::filesystem::path& path, const Value& value) {
  json::Writer w(true);
  // Sorted, pretty and ended with a newline, so two saves of the same settings give the same
  // bytes.
  sorted_copy(value).write(w);
  w.newline();
  const std::filesystem::path temp = with_suffix(path, ".tmp");
  // On failure the temporary file is removed and the old file is left as it was.
  if (auto ok = replace_file(path, temp, w.text()); !ok) {
    ::unlink(temp.c_str());
    return ok;
  }
  return {};
}

std::expected<ClientSettings, std::string> settings_load(const std::filesystem::path& settings_path) {
  const std::filesystem::path machine_path = machine_settings_path(settings_path);
  auto settings_file = read_settings_file(settings_path);
  if (!settings_file) return std::unexpected(std::move(settings_file.error()));
  auto machine_file = read_settings_file(machine_path);
  if (!machine_file) return std::unexpected(std::move(machine_file.error()));

  // By key, so that a file of many members merges in n log n.
  std::map<std::string_view, const Value*> merged;
  std::optional<std::filesystem::path> not_object;
  // The settings file comes first and the machine file second, so a key found in both takes the
  // machine file's value.
  for (const auto& [read, path] : {std::pair{&*settings_file, &settings_path}, std::pair{&*machine_file, &machine_path}}) {
    const auto* value = std::get_if<Value>(read);
    if (value == nullptr) continue;
    const auto* entries = value->as_object();
    // A non-object file is noted and the loop goes on; when both files are not objects, the
    // machine file is the one named, since it is checked last.
    if (entries == nullptr) {
      not_object = *path;
      continue;
    }
    // The map holds views and pointers into the two read values, which live until this function
    // returns.
    for (const auto& m : *entries) merged[m.first.view()] = &m.second;
  }
  if (not_object) return fail(fmt::format("{}: settings: the file must be a JSON object", not_object->string()));

  Value::Object members;
  members.reserve(merged.size());
  // Rebuilt in the map's key order, which is byte order, the order the rule table is sorted in.
  for (const auto& [key, value] : merged) members.emplace_back(std::string(key), *value);
  const Value object(std::move(members));
  auto parsed = settings_from_object(*object.as_object());
  if (parsed) return parsed;
  // The key a message names decides which file the player is sent to, wherever the key stood.
  const std::string& text = parsed.error();
  // The test is a search for a quoted machine key anywhere in the message, so "settings: `msaa`
  // must be 1 or 4" names `machine.json` even when `msaa` stood in the settings file.
  const bool machine = std::any_of(kMachineKeys.begin(), kMachineKeys.end(), [&](std::string_view key) {
    return text.find(fmt::format("`{}`", key)) != std::string::npos;
  });
  return fail(fmt::format("{}: {}", (machine ? machine_path : settings_path).string(), text));
}

std::expected<void, std::string> settings_save(const ClientSettings& settings,
                                               const std::filesystem::path& settings_path) {
  // A settings path with no folder part is written in the current folder and no folder is made.
  const std::filesystem::path folder = settings_path.parent_path();
  if (!folder.empty()) {
    if (const int err = make_private_folders(folder); err != 0)
      return fail(fmt::format("{}: {}", folder.string(), system_text(err)));
  }
  Value rest = settings_to_json(settings);
  const Value machine = split_machine_keys(rest);
  // `machine.json` is written first; if that fails the save stops and the settings file is left
  // untouched.
  if (auto ok = write_settings_file(machine_settings_path(settings_path), machine); !ok) return ok;
  return write_settings_file(settings_path, rest);
}

StartSettings load_settings_at_start(const std::optional<std::filesystem::path>& settings_path) {
  // Without a path the defaults are used and there is no notice.
  if (!settings_path) return {};
  auto loaded = settings_load(*settings_path);
  if (loaded) return {std::move(*loaded), std::nullopt};

  // Both files, whichever one the message names: a message about `msaa` may concern either.
  std::vector<std::string> kept;
  std::vector<std::string> lost;
  // A failed load still leaves both files on disk; each that exists is copied aside, and the run
  // goes on with defaults.
  for (const auto& path : {*settings_path, machine_settings_path(*settings_path)}) {
    std::error_code ec;
    // A file that is absent, or whose existence cannot be checked, is neither copied nor listed.
    if (!std::filesystem::exists(path, ec)) continue;
    const std::filesystem::path bad = with_suffix(path, ".bad");
    // An earlier `.bad` copy is overwritten and the original stays where it was.
    std::filesystem::copy_file(path, bad, std::filesystem::copy_options::overwrite_existing, ec);
    (ec ? lost : kept).push_back(bad.filename().string());
  }
  std::string notice = std::move(loaded.error());
  // The notice then reads, for example, "… must be 1 or 4, got 2 (the files were kept as
  // settings.json.bad and machine.json.bad)".
  if (!kept.empty()) notice += fmt::format(" (the files were kept as {})", fmt::join(kept, " and "));
  if (!lost.empty()) notice += fmt::format(" (could not keep a copy as {})", fmt::join(lost, " and "));
  return {ClientSettings{}, std::move(notice)};
}

// Addresses longer than the load limit are ignored, so a saved list always reloads. Otherwise the
// address moves to the front: earlier copies go, it is put first, and the list is cut to
// kRecentServersMax, so [b, a, c] with a remembered becomes [a, b, c].
void remember_recent_server(ClientSettings& settings, std::string_view address) {
  if (address.size() > kServerAddressMaxBytes) return;
  auto& list = settings.recent_servers;
  std::erase_if(list, [&](const std::string& a) { return a == address; });
  list.insert(list.begin(), std::string(address));
  if (list.size() > kRecentServersMax) list.resize(kRecentServersMax);
}

void set_last_server(ClientSettings& settings, std::string_view address) {
  // Uses the same length limit as the load, so a stored server always reloads.
  if (address.size() > kServerAddressMaxBytes) return;
  settings.server = std::string(address);
}

// Copies only the six audio fields from a default-built ClientSettings; `announcer_text` and
// `subtitle_size` keep their values.
void reset_audio_settings(ClientSettings& s) {
  const ClientSettings d;
  s.audio_master = d.audio_master;
  s.audio_effects = d.audio_effects;
  s.audio_music = d.audio_music;
  s.audio_ambience = d.audio_ambience;
  s.audio_voice = d.audio_voice;
  s.audio_foreground_only = d.audio_foreground_only;
}

// Resets picture and effect fields only; `ui_scale`, `hud_scale` and the window and display mode
// fields keep their values.
void reset_video_settings(ClientSettings& s) {
  const ClientSettings d;
  s.fov_deg = d.fov_deg;
  s.msaa = d.msaa;
  s.shadows = d.shadows;
  s.ao = d.ao;
  s.fog = d.fog;
  s.brightness = d.brightness;
  s.bloom = d.bloom;
  s.lens_flare = d.lens_flare;
  s.vignette = d.vignette;
  s.film_grain = d.film_grain;
  s.chromatic_aberration = d.chromatic_aberration;
  s.reduce_motion = d.reduce_motion;
  s.name_labels = d.name_labels;
}

// A stored size wins. With no monitor size the result is 1280 by 720. Otherwise each side is 90%
// of the monitor's, cut toward zero and not below 640 by 360, so a 1920 by 1080 monitor gives 1728
// by 972, and 640 by 480 gives 640 by 432.
SizePair default_window_size(const std::optional<SizePair>& stored, const std::optional<SizePair>& monitor) {
  if (stored) return *stored;
  if (!monitor) return {1280, 720};
  const auto scaled = [](std::uint32_t v, std::uint32_t floor) {
    // Below 2^32 after scaling by 0.9, so the cut toward zero fits.
    const auto cut = static_cast<std::uint32_t>(static_cast<float>(v) * 0.9f);
    return std::max(cut, floor);
  };
  return {scaled(monitor->first, 640), scaled(monitor->second, 360)};
}

}  // namespace hv::client

/*
 * Turns profile text into a checked Profile, and loads and saves profile files. Validation first
 * parses, then rewrites colliding keys, then checks the ranges, so the checks see the rewritten
 * keys. The first failure becomes an InputProfileError holding either a field path with its
 * problem or the reader's message. Loading replaces the whole input state only when validation
 * succeeds. Saving serializes the profile, adds a final line feed, creates the parent directory
 * and writes through a temporary file beside the target.
 */
#include "hv_client/input/profile_validate.hpp"

#include <fmt/format.h>

#include <cmath>
#include <system_error>
#include <utility>

#include "hv_client/input/state.hpp"
#include "hv_json/text_file.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_rating/durable_file.hpp"

namespace hv::client {

namespace {

// Each problem text follows the quoted path, as in "input profile: 'keys.fire' must not be empty".
constexpr std::string_view kUnsupportedVersion = "is not a supported profile version (expected 1)";
constexpr std::string_view kEmpty = "must not be empty";
constexpr std::string_view kNotPositive = "must be a positive number";
constexpr std::string_view kNegative = "must be zero or more";
constexpr std::string_view kDeadzone = "must be at least 0 and below 1";
constexpr std::string_view kSensitivity = "must be between 0.1 and 5";
constexpr std::string_view kExpo = "must be between 0 and 1";

// True when nothing but Unicode white space is left once both ends are trimmed.
bool is_blank(std::string_view text) {
  namespace u = hv::net::unicode;
  // A text with no characters at all counts as blank, as does one made only of spaces.
  size_t pos = 0;
  while (pos < text.size()) {
    const u::Utf8Char ch = u::decode_utf8(text, pos);
    // An invalid byte counts as content, so text that is not valid UTF-8 is never blank.
    if (!ch.valid || !u::is_white_space(ch.value)) return false;
    pos += ch.size;
  }
  return true;
}

void apply_rewrites(KeyBindings& k) {
  // Two actions on one key would fight over every press: target cycling gives way to the
  // scoreboard, and firing to drifting.
  if (k.cycle_target == k.scoreboard) k.cycle_target = "Y";
  // With drift and fire both "Space", fire becomes "LeftControl" and drift keeps "Space".
  if (k.drift == k.fire) k.fire = "LeftControl";
  // Presets numbered 1, 2, 3 from engines are turned round to count from weapons, as the shipped
  // layout does.
  if (k.max_engines == "1" && k.max_shields == "2" && k.max_weapons == "3") std::swap(k.max_engines, k.max_weapons);
}

// Checks in a fixed order and returns only the first failure: version, key texts, mouse texts,
// rates, recentering, then each device with its axes.
std::expected<void, InputProfileError> check(const Profile& p) {
  using E = InputProfileError;
  if (p.version != 1) return std::unexpected(E::invalid("version", kUnsupportedVersion));

  const KeyBindings& k = p.keys;
  for (const KeyField& f : key_fields()) {
    if (is_blank(k.*f.member)) return std::unexpected(E::invalid(std::string(f.path), kEmpty));
  }
  if (is_blank(p.mouse.fire_button)) return std::unexpected(E::invalid("mouse.fire_button", kEmpty));
  if (is_blank(p.mouse.switch_weapon_button)) {
    return std::unexpected(E::invalid("mouse.switch_weapon_button", kEmpty));
  }

  const std::pair<std::string_view, double> rates[] = {
      {"keys.key_ramp_per_s", k.key_ramp_per_s},
      {"keys.throttle_rate_per_s", k.throttle_rate_per_s},
      {"mouse.sensitivity", p.mouse.sensitivity},
  };
  for (const auto& [path, v] : rates) {
    // Written as a negation, so NaN, the infinities and zero all fail.
    if (!(std::isfinite(v) && v > 0.0)) return std::unexpected(E::invalid(std::string(path), kNotPositive));
  }
  // Unlike the rates, recenter_per_s may be zero.
  if (!(std::isfinite(p.mouse.recenter_per_s) && p.mouse.recenter_per_s >= 0.0)) {
    return std::unexpected(E::invalid("mouse.recenter_per_s", kNegative));
  }

  // Every range below is written so that NaN fails it.
  for (size_t i = 0; i < p.devices.size(); ++i) {
    const DeviceBindings& d = p.devices[i];
    if (is_blank(d.device)) return std::unexpected(E::invalid(fmt::format("devices[{}].device", i), kEmpty));
    for (size_t j = 0; j < d.axes.size(); ++j) {
      const AxisBinding& a = d.axes[j];
      // The deadzone range is 0 up to but not including 1, so 1.0 itself fails.
      if (!(a.deadzone >= 0.0 && a.deadzone < 1.0)) {
        return std::unexpected(E::invalid(fmt::format("devices[{}].axes[{}].deadzone", i, j), kDeadzone));
      }
      // Both ends of the sensitivity range are included, so 0.1 and 5.0 pass.
      if (!(std::isfinite(a.sensitivity) && a.sensitivity >= 0.1 && a.sensitivity <= 5.0)) {
        return std::unexpected(E::invalid(fmt::format("devices[{}].axes[{}].sensitivity", i, j), kSensitivity));
      }
      if (!(a.expo >= 0.0 && a.expo <= 1.0)) {
        return std::unexpected(E::invalid(fmt::format("devices[{}].axes[{}].expo", i, j), kExpo));
      }
    }
  }
  return {};
}

}  // namespace

// The problem text is copied out of its string_view into the error, so the error owns all its
// text.
InputProfileError InputProfileError::invalid(std::string path, std::string_view problem) {
  InputProfileError e;
  e.kind = Kind::Invalid;
  e.path = std::move(path);
  e.problem = problem;
  return e;
}

InputProfileError InputProfileError::parse(std::string message) {
  InputProfileError e;
  e.kind = Kind::Parse;
  e.message = std::move(message);
  return e;
}

// An Invalid error quotes its path; any other kind passes on the reader's message, which ends with
// the line and column.
std::string fmt_input_profile_error(const InputProfileError& e) {
  if (e.kind == InputProfileError::Kind::Invalid) return fmt::format("input profile: '{}' {}", e.path, e.problem);
  return fmt::format("could not parse input profile: {}", e.message);
}

std::expected<Profile, InputProfileError> validate_input_profile(std::string_view text) {
  auto parsed = parse_input_profile(text);
  if (!parsed) return std::unexpected(InputProfileError::parse(std::move(parsed.error())));
  Profile profile = std::move(*parsed);
  apply_rewrites(profile.keys);
  // The check runs after the rewrites, so a key the rewrites have replaced is never reported.
  if (auto ok = check(profile); !ok) return std::unexpected(std::move(ok.error()));
  return profile;
}

std::expected<void, std::string> load_input_profile_file(InputState& state, const std::filesystem::path& path) {
  // A read failure, including a file over kMaxInputProfileBytes, is reported after the file's
  // path.
  auto text = hv::read_text_file(path, kMaxInputProfileBytes);
  if (!text) return std::unexpected(fmt::format("{}: {}", path.string(), text.error()));
  auto profile = validate_input_profile(*text);
  if (!profile) return std::unexpected(fmt::format("{}: {}", path.string(), fmt_input_profile_error(profile.error())));
  // Any failure returns before this line, so the earlier input state stays untouched.
  state = new_input_runtime(std::move(*profile));
  // Set on the fresh runtime, so each successful load starts the throttle at 0.8.
  set_input_throttle(state, 0.8);
  return {};
}

std::expected<void, std::string> save_input_profile_file(const Profile& profile, const std::filesystem::path& path) {
  auto text = serialize_input_profile(profile);
  if (!text) return std::unexpected(std::move(text.error()));
  // The serializer ends at "}", so the saved file gets its final line feed here.
  text->push_back('\n');
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // A directory that cannot be made is reported with the directory's path, before anything is
    // written.
    if (ec) return std::unexpected(fmt::format("{}: {}", path.parent_path().string(), ec.message()));
  }
  const std::string target = path.string();
  // The temporary path is the target plus ".tmp", so "profile.json" is first written as
  // "profile.json.tmp".
  return hv::rating::write_file_durably(target, target + ".tmp", *text, hv::rating::FileAccess::Shared);
}

}  // namespace hv::client

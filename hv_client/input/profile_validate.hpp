// Turning input profile text into a profile the game may use: parsing, three fixed rewrites of key
// bindings, and the rules every field must pass, checked in a fixed order so that only the first
// problem is reported. Also loading a profile file into the live input state, and saving one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "hv_client/input/profile.hpp"

namespace hv::client {

struct InputState;

// A profile file is a few kilobytes; this leaves room for any hand-made one without letting a
// stray large file be pulled into memory.
inline constexpr std::uintmax_t kMaxInputProfileBytes = 1u << 20;

struct InputProfileError {
  enum class Kind : uint8_t { Invalid, Parse };
  Kind kind = Kind::Parse;
  std::string path;          // Invalid: "keys.boost", "devices[1].axes[2].deadzone"...
  std::string_view problem;  // Invalid: one of the fixed rule texts
  std::string message;       // Parse: the reader's text

  static InputProfileError invalid(std::string path, std::string_view problem);
  static InputProfileError parse(std::string message);
  bool operator==(const InputProfileError&) const = default;
};

// "input profile: '{path}' {problem}" or "could not parse input profile: {reader text}".
std::string fmt_input_profile_error(const InputProfileError& e);

// Parses, applies the rewrites (cycle_target on the scoreboard key becomes "Y"; fire on the drift key
// becomes "LeftControl"; max keys "1", "2", "3" become "3", "2", "1") and checks the rules.
std::expected<Profile, InputProfileError> validate_input_profile(std::string_view text);

// Reads and validates the file and, only when both succeed, replaces `state` whole with a fresh
// state around the profile, its throttle lever at 0.8. A failure is "{path}: {reason}" and leaves
// `state` exactly as it was.
std::expected<void, std::string> load_input_profile_file(InputState& state, const std::filesystem::path& path);

// Writes the profile's text and a line feed to `path` through a sibling "{path}.tmp" renamed over
// it, creating the parent folder when needed. A profile that cannot be written (a float that is not
// finite) or a failing disk leaves the old file as it was.
std::expected<void, std::string> save_input_profile_file(const Profile& profile, const std::filesystem::path& path);

}  // namespace hv::client

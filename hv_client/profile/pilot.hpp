// The pilot's identity on this computer: the identity key the hello is signed with, the callsign,
// the last rating card a server sent and the house. Kept in `pilot.json` in the config folder, held
// in one process-wide slot and published to the match session.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_net/server_messages.hpp"

namespace hv::client {

using RatingCard = net::RatingCard;

struct PilotProfile {
  std::string key;  // 64 hexadecimal digits; a secret, never logged
  std::string callsign;  // empty: not set
  std::optional<RatingCard> card;
  std::optional<std::uint8_t> house;  // 0..4 when chosen here
  std::uint32_t house_term = 0;
  bool house_locked = false;
  std::uint32_t house_matches = 0;
  std::optional<std::uint32_t> house_deferred_at;
  bool operator==(const PilotProfile&) const = default;
};

// A house may be chosen once per term of 28 days; term 0 begins 2026-10-19 00:00:00 UTC.
inline constexpr std::int64_t kHouseTermZeroS = 1'792'368'000;
inline constexpr std::int64_t kHouseTermS = 2'419'200;
inline constexpr std::uint8_t kHouseCount = 5;

// The term of a clock reading in seconds since 1970 UTC (every moment before term 0 is term 0).
std::uint32_t house_term_at(std::int64_t unix_seconds);
std::uint32_t current_house_term();

// Fills the slot from `pilot.json` (migrating a pilot profile still named `profile.json`, setting an
// unreadable file aside as `pilot.json.bad` with a log line that says why and names the copy,
// making and saving a new key when none is readable) and publishes the callsign and key to the
// session. A file that cannot be set aside stays as it is and the run's new key is not saved.
// Without a config folder a new key is made for the run and nothing is saved. Never fails towards
// the caller.
void load_pilot_profile(const std::optional<std::filesystem::path>& config_folder,
                        const std::optional<std::string>& platform_player_name);

// A copy of the profile; an empty profile while the slot is empty.
PilotProfile current_pilot_profile();
// The callsign to show: the profile's, else the platform player name, else "pilot".
std::string pilot_callsign();
// Sets the callsign as cleaned for display; white space only clears it.
void set_pilot_callsign(std::string_view typed);
std::optional<std::uint8_t> pilot_house();
// Whether the profile's house is locked in the term of the clock reading (seconds since 1970 UTC).
bool house_locked_at(const PilotProfile& profile, std::int64_t unix_seconds);
bool house_locked_this_term();
// False when the index is above 4 or the house is locked this term.
bool choose_pilot_house(std::uint32_t house);
void defer_house_choice();
void apply_rating_card(const RatingCard& card);

// Seven rows of (text key, value) for the profile page.
std::vector<std::pair<std::string, std::string>> pilot_profile_stat_lines(const RatingCard& card);

// ---- the file ----
// The profile read from a file, or none when it cannot be read, does not parse or its key is not 64
// hexadecimal digits.
std::optional<PilotProfile> read_pilot_profile_file(const std::filesystem::path& path);
// The same for the file's text.
std::optional<PilotProfile> parse_pilot_profile(std::string_view text);
// Pretty JSON with every key and no final line break, written to `pilot.json.tmp` (mode 0600) and
// renamed over `path`.
std::expected<void, std::string> save_pilot_profile(const std::filesystem::path& path, const PilotProfile& profile);
std::string pilot_profile_json(const PilotProfile& profile);

// Empties the slot and what it published, as at process start (tests).
void clear_pilot_profile_slot();

}  // namespace hv::client

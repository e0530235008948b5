/*
 * Keeps the pilot's profile: its secret key, callsign, rating card and house choice. Profiles are
 * stored as JSON through record specs over StoredProfile and StoredCard and saved through a
 * temporary file. load_pilot_profile reads or creates pilot.json in the config folder, moving an
 * old profile.json over and setting an unreadable file aside, then fills the one global slot
 * guarded by g_pilot_lock. Until it does, setters do nothing and readers return defaults. Setters
 * go through change_profile, which saves and republishes the session key and callsign only when a
 * field really changed.
 */
#include "hv_client/profile/pilot.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <expected>
#include <mutex>

#include <fmt/format.h>

#include "hv_client/platform/config_dir.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/profile/session_identity.hpp"
#include "hv_json/record.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/utf8.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_rating/durable_file.hpp"
#include "hv_rating/identity.hpp"
#include "hv_rating/rank.hpp"

namespace hv::client {
namespace {

// A profile is a few hundred bytes.
constexpr std::uintmax_t kMaxProfileFileBytes = 1u << 20;

// The file's form of the profile: the same fields, described once for reading and writing.
struct StoredCard {
  // Wrapping the card gives it a record spec of its own here, read and written field by field
  // through card_field.
  RatingCard card;
};

// to_stored fills this by position, so its members must keep their present order.
struct StoredProfile {
  std::string key;
  std::string callsign;
  std::optional<StoredCard> card;
  std::optional<std::uint8_t> house;
  std::uint32_t house_term = 0;
  bool house_locked = false;
  std::uint32_t house_matches = 0;
  std::optional<std::uint32_t> house_deferred_at;
};

// Builds a field spec for one RatingCard member reached through StoredCard: each card field is
// required in the file and always written.
template <auto Member>
constexpr json::FieldSpec card_field(std::string_view key) {
  using T = typename json::detail::member_of<decltype(Member)>::type;
  json::FieldSpec f;
  f.key = key;
  f.presence = json::Presence::Required;
  // r points at a StoredCard; the member pointer picks the card field the codec fills in place.
  f.read = [](json::Parser& p, void* r) { return json::Codec<T>::read(p, static_cast<StoredCard*>(r)->card.*Member); };
  f.write = [](json::Writer& w, const void* r) {
    json::Codec<T>::write(w, static_cast<const StoredCard*>(r)->card.*Member);
  };
  f.present = [](const void*) { return true; };
  return f;
}

// With skip_unknown set, fields this spec does not name are passed over rather than rejected.
const json::RecordSpec& json_record(json::Tag<StoredCard>) {
  static const json::RecordSpec spec("RatingCard",
                                     {
                                         card_field<&RatingCard::rating>("rating"),
                                         card_field<&RatingCard::rank>("rank"),
                                         card_field<&RatingCard::progress>("progress"),
                                         card_field<&RatingCard::matches>("matches"),
                                         card_field<&RatingCard::wins>("wins"),
                                         card_field<&RatingCard::kills>("kills"),
                                         card_field<&RatingCard::deaths>("deaths"),
                                         card_field<&RatingCard::delta>("delta"),
                                         card_field<&RatingCard::provisional>("provisional"),
                                     },
                                     json::RecordSpec::Options{.skip_unknown = true});
  return spec;
}

const json::RecordSpec& json_record(json::Tag<StoredProfile>) {
  using json::field;
  // Only `key` is marked required, so a file holding just a key reads, the other fields keeping
  // their defaults.
  static const json::RecordSpec spec("PilotProfile",
                                     {
                                         field<&StoredProfile::key>("key").required(),
                                         field<&StoredProfile::callsign>("callsign"),
                                         field<&StoredProfile::card>("card").write_null(),
                                         field<&StoredProfile::house>("house").write_null(),
                                         field<&StoredProfile::house_term>("house_term"),
                                         field<&StoredProfile::house_locked>("house_locked"),
                                         field<&StoredProfile::house_matches>("house_matches"),
                                         field<&StoredProfile::house_deferred_at>("house_deferred_at").write_null(),
                                     },
                                     json::RecordSpec::Options{.skip_unknown = true});
  return spec;
}

// Built by position in the member order of StoredProfile; the card is wrapped only when present.
StoredProfile to_stored(const PilotProfile& p) {
  StoredProfile s{p.key, p.callsign, std::nullopt, p.house, p.house_term, p.house_locked, p.house_matches,
                  p.house_deferred_at};
  if (p.card) s.card = StoredCard{*p.card};
  return s;
}

// Takes the stored form by rvalue so its strings are moved rather than copied.
PilotProfile from_stored(StoredProfile&& s) {
  PilotProfile p{std::move(s.key), std::move(s.callsign), std::nullopt, s.house, s.house_term, s.house_locked,
                 s.house_matches, s.house_deferred_at};
  if (s.card) p.card = s.card->card;
  return p;
}

// ---- the slot ----

struct PilotProfileSlot {
  PilotProfile profile;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> platform_name;
};

// g_slot is empty before load_pilot_profile and after clear_pilot_profile_slot.
std::mutex g_pilot_lock;
std::optional<PilotProfileSlot> g_slot;  // guarded by g_pilot_lock

// The callsign falls back in turn: the pilot's own, then the platform name, then an empty one.
void publish_pilot_identity(const PilotProfileSlot& slot) {
  publish_session_identity_key(slot.profile.key);
  if (!slot.profile.callsign.empty()) {
    publish_session_callsign(slot.profile.callsign);
  } else if (slot.platform_name) {
    publish_session_callsign(*slot.platform_name);
  } else {
    // Emptied at once, so that a callsign the pilot removed is not sent on to servers; the hello
    // then names the pilot "pilot".
    publish_session_callsign("");
  }
}

// Applies `change` to the profile in the slot; saves and publishes when any field changed.
template <class F>
void change_profile(F&& change) {
  // Change, save and publish all happen under the lock, so two changes cannot interleave their
  // saves; `change` must not take g_pilot_lock, as std::mutex is not recursive.
  std::lock_guard hold(g_pilot_lock);
  if (!g_slot) return;
  const PilotProfile before = g_slot->profile;
  change(g_slot->profile);
  // Comparing with the copy taken before lets a setter that writes the same value skip both the
  // disk write and the publish.
  if (g_slot->profile == before) return;
  // The save result is dropped; with no path (no config folder, or an unreadable file left in
  // place) the change stays in memory only.
  if (g_slot->path) (void)save_pilot_profile(*g_slot->path, g_slot->profile);
  publish_pilot_identity(*g_slot);
}

// Only the key is filled; everything else keeps PilotProfile's defaults.
PilotProfile new_profile() {
  PilotProfile p;
  p.key = rating::generate_pilot_key();
  return p;
}

// replace_extension swaps the last extension only: pilot.json with "json.tmp" gives
// pilot.json.tmp, with "json.bad" pilot.json.bad.
std::filesystem::path with_extension(std::filesystem::path path, std::string_view extension) {
  path.replace_extension(std::string(extension));
  return path;
}

// The reader's complaint without the strings it quotes: a key written where a number belongs would
// otherwise reach the log, and the key is a secret.
std::string without_quoted_strings(std::string_view reason) {
  constexpr std::string_view kQuoted = "string \"";
  std::string out;
  std::size_t at = 0;
  // Each pass copies up to and including the opening quote, writes ..." and skips past the closing
  // quote. A backslash skips itself and the next character, so an escaped quote does not end the
  // string: got string "ab\"c" at 4 becomes got string "..." at 4.
  for (std::size_t open = reason.find(kQuoted); open != std::string_view::npos; open = reason.find(kQuoted, at)) {
    out.append(reason.substr(at, open + kQuoted.size() - at));
    out += "...\"";
    std::size_t close = open + kQuoted.size();
    while (close < reason.size() && reason[close] != '"') close += reason[close] == '\\' ? 2 : 1;
    // A string that never closes leaves close at or past the end; the clamp keeps the tail append
    // inside the text.
    at = std::min(close + 1, reason.size());
  }
  out.append(reason.substr(at));
  return out;
}

// Checks run in this order: UTF-8, JSON form, then the key's form. None of the messages carries
// the file's strings.
std::expected<PilotProfile, std::string> parse_profile_text(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(std::string("it is not UTF-8 text"));
  auto stored = json::read_document<StoredProfile>(text);
  if (!stored) return std::unexpected(without_quoted_strings(stored.error()));
  if (!rating::is_valid_pilot_key_text(stored->key)) {
    return std::unexpected(std::string("its key is not 64 hexadecimal digits"));
  }
  return from_stored(std::move(*stored));
}

std::expected<PilotProfile, std::string> read_profile_file(const std::filesystem::path& path) {
  // kMaxProfileFileBytes caps what read_text_file is asked to read.
  const auto text = read_text_file(path, kMaxProfileFileBytes);
  if (!text) return std::unexpected(text.error());
  return parse_profile_text(*text);
}

// stat counts any entry, directories included, and follows symbolic links, so a dangling link
// counts as absent.
bool exists_entry(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Empty text counts as white space, so an empty entry clears the callsign.
bool only_white_space(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const auto c = net::unicode::decode_utf8(text, pos);
    if (!net::unicode::is_white_space(c.value)) return false;
    pos += c.size;
  }
  return true;
}

}  // namespace

std::uint32_t house_term_at(std::int64_t unix_seconds) {
  // Times before the term zero fall in term 0. A time two and a half terms after kHouseTermZeroS
  // gives term 2, and the result is clamped to UINT32_MAX.
  if (unix_seconds < kHouseTermZeroS) return 0;
  const auto term = static_cast<std::uint64_t>(unix_seconds - kHouseTermZeroS) / static_cast<std::uint64_t>(kHouseTermS);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(term, UINT32_MAX));
}

std::uint32_t current_house_term() { return house_term_at(static_cast<std::int64_t>(::time(nullptr))); }

std::string pilot_profile_json(const PilotProfile& profile) {
  json::Writer w(true);
  const StoredProfile stored = to_stored(profile);
  json::write_record(w, json_record(json::Tag<StoredProfile>{}), &stored);
  return w.take();
}

// The failure reason is dropped here; load_pilot_profile uses read_profile_file when it needs the
// reason for the log.
std::optional<PilotProfile> parse_pilot_profile(std::string_view text) {
  auto parsed = parse_profile_text(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<PilotProfile> read_pilot_profile_file(const std::filesystem::path& path) {
  auto read = read_profile_file(path);
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::expected<void, std::string> save_pilot_profile(const std::filesystem::path& path, const PilotProfile& profile) {
  // The temporary sits beside the target, pilot.json.tmp for pilot.json, and is unlinked on
  // failure so it does not linger beside the profile.
  const std::string temp = with_extension(path, "json.tmp").string();
  auto saved = rating::write_file_durably(path.string(), temp, pilot_profile_json(profile), rating::FileAccess::Private);
  if (!saved) ::unlink(temp.c_str());
  return saved;
}

// Publishes before taking the lock; all disk work runs without holding g_pilot_lock. Order: move
// the old name over, set aside an unreadable file, read again, else make a new key.
void load_pilot_profile(const std::optional<std::filesystem::path>& config_folder,
                        const std::optional<std::string>& platform_player_name) {
  PilotProfileSlot slot;
  slot.platform_name = platform_player_name;
  if (config_folder) {
    (void)make_private_folders(*config_folder);
    const std::filesystem::path pilot = *config_folder / "pilot.json";
    const std::filesystem::path legacy = *config_folder / "profile.json";
    // The old name is shared with the input profile: only a file that reads as a pilot profile
    // is moved.
    if (!exists_entry(pilot) && read_pilot_profile_file(legacy)) {
      // chmod after rename makes the moved file private, like a freshly saved one.
      if (::rename(legacy.c_str(), pilot.c_str()) == 0) ::chmod(pilot.c_str(), 0600);
    }
    bool kept_in_place = false;
    if (exists_entry(pilot)) {
      if (auto read = read_profile_file(pilot); !read) {
        const std::filesystem::path bad = with_extension(pilot, "json.bad");
        // The set-aside file may still hold a key: private like the profile itself. A file that
        // cannot be set aside is not written over either: it may be the pilot's only key.
        if (::rename(pilot.c_str(), bad.c_str()) == 0) {
          ::chmod(bad.c_str(), 0600);
          log_line(fmt::format("Cannot read your pilot profile {}: {}; it is kept as {} and a new pilot key is made",
                               pilot.string(), read.error(), bad.string()));
        } else {
          kept_in_place = true;
          log_line(fmt::format("Cannot read your pilot profile {}: {}; it could not be kept as {} ({}), so it "
                               "stays and this run's pilot profile is not saved",
                               pilot.string(), read.error(), bad.string(), std::strerror(errno)));
        }
      }
    }
    // Reads again after the set-aside step. A file moved aside is gone, so a new profile is made
    // and saved; a file kept in place fails again and the new profile gets no path, so that file
    // is never written over.
    if (auto read = read_pilot_profile_file(pilot)) {
      slot.profile = std::move(*read);
      slot.path = pilot;
    } else {
      slot.profile = new_profile();
      if (!kept_in_place) {
        (void)save_pilot_profile(pilot, slot.profile);
        slot.path = pilot;
      }
    }
  } else {
    slot.profile = new_profile();
  }
  publish_pilot_identity(slot);
  std::lock_guard hold(g_pilot_lock);
  // Replaces any earlier slot, so a second load drops the first one's profile.
  g_slot = std::move(slot);
}

void clear_pilot_profile_slot() {
  std::lock_guard hold(g_pilot_lock);
  g_slot.reset();
  // Nothing is published at process start either: a callsign or key of the profile that was in
  // the slot must not reach a hello after it.
  publish_session_callsign("");
  publish_session_identity_key("");
}

PilotProfile current_pilot_profile() {
  std::lock_guard hold(g_pilot_lock);
  return g_slot ? g_slot->profile : PilotProfile{};
}

// Same fallback as publish_pilot_identity, except an empty result becomes "pilot". The lock is
// taken twice, so the slot may change between the two reads.
std::string pilot_callsign() {
  const PilotProfile profile = current_pilot_profile();
  if (!profile.callsign.empty()) return profile.callsign;
  std::lock_guard hold(g_pilot_lock);
  if (g_slot && g_slot->platform_name) return *g_slot->platform_name;
  return "pilot";
}

void set_pilot_callsign(std::string_view typed) {
  // Typing "   " clears the callsign, letting the platform name show; any other text goes through
  // clean_display_name.
  const std::string callsign = only_white_space(typed) ? std::string() : net::clean_display_name(typed, 1);
  change_profile([&](PilotProfile& p) { p.callsign = callsign; });
}

std::optional<std::uint8_t> pilot_house() {
  std::lock_guard hold(g_pilot_lock);
  return g_slot ? g_slot->profile.house : std::nullopt;
}

// Locked only with a house, the lock flag and a term equal to the current one; a lock from an
// earlier term lapses when the term rolls over.
bool house_locked_at(const PilotProfile& profile, std::int64_t unix_seconds) {
  return profile.house && profile.house_locked && profile.house_term == house_term_at(unix_seconds);
}

bool house_locked_this_term() {
  std::lock_guard hold(g_pilot_lock);
  if (!g_slot) return false;
  return house_locked_at(g_slot->profile, static_cast<std::int64_t>(::time(nullptr)));
}

bool choose_pilot_house(std::uint32_t house) {
  // Refused for a house number of kHouseCount or more, and while the house is locked this term.
  if (house >= kHouseCount || house_locked_this_term()) return false;
  const std::uint32_t term = current_house_term();
  change_profile([&](PilotProfile& p) {
    p.house = static_cast<std::uint8_t>(house);
    p.house_term = term;
    p.house_locked = false;
    // Records the match count at the choice, so only a rated match after it locks the house:
    // chosen at 10 matches, a card with 11 locks it, another with 10 does not.
    p.house_matches = p.card ? p.card->matches : 0;
    p.house_deferred_at.reset();
  });
  return true;
}

void defer_house_choice() {
  // Stores the match count at the deferral, 0 when no card is known yet.
  change_profile([](PilotProfile& p) { p.house_deferred_at = p.card ? p.card->matches : 0; });
}

// The card is stored in every case; a lock also moves house_term to the current term.
void apply_rating_card(const RatingCard& card) {
  const std::uint32_t term = current_house_term();
  change_profile([&](PilotProfile& p) {
    // A rated match counted after the choice locks the house for this term.
    if (p.house && card.matches > p.house_matches) {
      p.house_matches = card.matches;
      p.house_term = term;
      p.house_locked = true;
    }
    p.card = card;
  });
}

std::vector<std::pair<std::string, std::string>> pilot_profile_stat_lines(const RatingCard& card) {
  const auto title = [](unsigned band) {
    return rating::format_rank_title(rating::rank_band_to_tier(static_cast<std::uint8_t>(std::min(band, 14u))));
  };
  // Rank 0 means no rank: an empty title, band 0 and progress toward band 1. Otherwise the band is
  // rank minus one, capped at 14: rank 5 gives band 4 and progress toward band 5's title, while
  // rank 15 and above give band 14 and progress "-".
  const unsigned r = card.rank;
  const unsigned band = r == 0 ? 0 : std::min(r - 1, 14u);
  const unsigned next = band + 1;

  std::vector<std::pair<std::string, std::string>> rows;
  rows.reserve(7);
  rows.emplace_back("profile.rank", r == 0 ? std::string() : title(band));
  rows.emplace_back("profile.progress", next > 14 ? std::string("-") : fmt::format("{}% to {}", card.progress, title(next)));
  rows.emplace_back("profile.rating",
                    card.provisional ? fmt::format("{} (settling in)", card.rating) : fmt::format("{}", card.rating));
  rows.emplace_back("profile.matches", fmt::format("{}", card.matches));
  rows.emplace_back("profile.wins", fmt::format("{}", card.wins));
  // K/D to two places when deaths are nonzero, so 7 kills over 2 deaths gives 3.50; with no deaths
  // the kill count is shown alone.
  rows.emplace_back("profile.kd", card.deaths != 0 ? fmt::format("{:.2f}", static_cast<double>(card.kills) /
                                                                                 static_cast<double>(card.deaths))
                                                   : fmt::format("{}", card.kills));
  // {:+} always shows the sign: 12 shows as +12 and -3 as -3; no change shows "-".
  rows.emplace_back("profile.last", card.delta != 0 ? fmt::format("{:+}", card.delta) : std::string("-"));
  return rows;
}

}  // namespace hv::client

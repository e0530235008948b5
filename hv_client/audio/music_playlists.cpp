/*
 * Holds each context's built-in track lists and a table of the shipped tracks. From a stored
 * MusicList and the shared music library it derives a context's full track order and the subset
 * that plays. Both come from playlist_order_views, which collects names as views and drops
 * duplicates through a sorted vector of hashed keys. Enabling and moving a track edit the off, on
 * and order lists those views read.
 */
#include "hv_client/audio/music_playlists.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "hv_client/audio/music_shared.hpp"

namespace hv::client {
namespace {

constexpr std::array<std::string_view, 4> kMenuTracks{"menu_theme", "hold_the_line_theme", "nightfall_run_theme",
                                                      "left_turn_theme"};
constexpr std::array<std::string_view, 6> kFlightTracks{"battle_theme",        "menu_theme",      "hold_the_line_theme",
                                                        "nightfall_run_theme", "left_turn_theme", "idle_theme"};
constexpr std::array<std::string_view, 6> kIdleTracks{"idle_theme",          "menu_theme",      "hold_the_line_theme",
                                                      "nightfall_run_theme", "left_turn_theme", "battle_theme"};

constexpr std::array<MusicTrackInfo, 6> kMusicTrackTable{{
    {"menu_theme", "Nightfall Run", " (Instrumental)", 172, false},
    {"hold_the_line_theme", "Hold the Line", " \u00B7 Main theme", 116, true},
    {"nightfall_run_theme", "Nightfall Run", " (Vocal)", 174, true},
    {"left_turn_theme", "Left Turn", " (Vocal)", 169, true},
    {"battle_theme", "Left Turn", " (Instrumental)", 175, false},
    {"idle_theme", "The Quiet Hull", " (Vocal)", 164, true},
}};

template <class Names>
bool playlist_names_contain(const Names& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A name with its hash in front, so that sorted lookups compare whole names only on equal hashes
// (library names tend to share long beginnings).
struct PlaylistNameKey {
  // The hash comes first, so the defaulted ordering sorts by hash and compares names only when
  // hashes tie, while equality still needs both fields to match.
  std::uint64_t hash = 0;
  std::string_view name;
  auto operator<=>(const PlaylistNameKey&) const = default;
};

// Mixes the length with the name's first and last eight bytes: a few instructions whatever the
// length, and names that differ only in their middle merely fall back to comparing whole names.
PlaylistNameKey playlist_name_key(std::string_view name) {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  const std::size_t n = name.size();
  if (n > 0) std::memcpy(&head, name.data(), std::min<std::size_t>(n, 8));
  // The tail is the last eight bytes of a name longer than 16, else the bytes after the eighth. A
  // 12-byte name copies bytes 8 to 11; a 20-byte name copies bytes 12 to 19.
  if (n > 8) std::memcpy(&tail, name.data() + (n > 16 ? n - 8 : 8), n > 16 ? 8 : n - 8);
  // Mixing in the length keeps a name apart from the same name followed by zero bytes, which pad
  // to the same head and tail.
  std::uint64_t h = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ n) * 0xBF58476D1CE4E5B9ull;
  h ^= h >> 31;
  return {h, name};
}

template <class Names>
std::vector<PlaylistNameKey> playlist_sorted_keys(const Names& names) {
  std::vector<PlaylistNameKey> out;
  out.reserve(std::size(names));
  for (std::string_view name : names) out.push_back(playlist_name_key(name));
  std::ranges::sort(out);
  return out;
}

bool playlist_keys_contain(const std::vector<PlaylistNameKey>& keys, std::string_view name) {
  return std::ranges::binary_search(keys, playlist_name_key(name));
}

// The order as views into the list, the table and the library; names already taken are kept sorted
// beside it, so that long libraries cost n log n rather than n squared.
std::vector<std::string_view> playlist_order_views(const MusicList& list, MusicContext context,
                                                   std::span<const std::string> library) {
  const auto builtins = builtin_music_tracks(context);
  // The library keys are sorted once, so each stored name is checked against them by binary
  // search.
  const std::vector<PlaylistNameKey> known_library = playlist_sorted_keys(library);
  std::vector<std::string_view> out;
  std::vector<PlaylistNameKey> taken;
  out.reserve(builtins.size() + library.size());
  taken.reserve(builtins.size() + library.size());
  const auto add = [&](std::string_view name) {
    const PlaylistNameKey key = playlist_name_key(name);
    const auto at = std::ranges::lower_bound(taken, key);
    // A name seen again, whether from the stored order or from built-ins and library overlapping,
    // keeps only its first place.
    if (at != taken.end() && *at == key) return;
    taken.insert(at, key);
    out.push_back(name);
  };
  for (const std::string& name : list.order) {
    // Stored names that are neither built in nor in the library are dropped, so a track gone from
    // the library leaves the order.
    if (playlist_names_contain(builtins, name) || playlist_keys_contain(known_library, name)) add(name);
  }
  // Built-ins and library tracks that the stored order omits follow it in their own order.
  for (std::string_view name : builtins) add(name);
  for (const std::string& name : library) add(name);
  return out;
}

}  // namespace

std::span<const std::string_view> builtin_music_tracks(MusicContext context) {
  switch (context) {
    case MusicContext::Menu:
      return kMenuTracks;
    case MusicContext::Flight:
      return kFlightTracks;
    case MusicContext::Idle:
      return kIdleTracks;
  }
  return {};
}

bool is_builtin_music_track(MusicContext context, std::string_view name) {
  return playlist_names_contain(builtin_music_tracks(context), name);
}

std::optional<MusicTrackInfo> music_track_info(std::string_view id) {
  for (const MusicTrackInfo& row : kMusicTrackTable) {
    if (row.id == id) return row;
  }
  return std::nullopt;
}

std::vector<std::string> music_playlist_order(const MusicList& list, MusicContext context) {
  const std::vector<std::string> library = music_library();
  return music_playlist_order(list, context, library);
}

std::vector<std::string> music_playlist_order(const MusicList& list, MusicContext context,
                                              std::span<const std::string> library) {
  const std::vector<std::string_view> order = playlist_order_views(list, context, library);
  return {order.begin(), order.end()};
}

bool music_track_enabled(const MusicList& list, MusicContext context, std::string_view name) {
  if (is_builtin_music_track(context, name)) return !playlist_names_contain(list.off, name);
  return playlist_names_contain(list.on, name);
}

void music_set_track_enabled(MusicList& list, MusicContext context, std::string_view name, bool enabled) {
  // The name is first erased from both lists, so repeated calls leave no duplicates and never a
  // name in both. Only a state that differs from the default is stored.
  std::erase(list.off, name);
  std::erase(list.on, name);
  if (is_builtin_music_track(context, name)) {
    if (!enabled) list.off.emplace_back(name);
  } else if (enabled) {
    list.on.emplace_back(name);
  }
}

MusicMove music_move_track(MusicList& list, MusicContext context, std::size_t index, std::int32_t offset) {
  // The order is rebuilt from the shared library, and storing it fixes every known track's place
  // in list.order.
  std::vector<std::string> order = music_playlist_order(list, context);
  // An index beyond the 63-bit range cannot name a track; its target is reported as it wraps.
  const auto step = static_cast<std::uint64_t>(static_cast<std::int64_t>(offset));
  // The sum wraps in 64 bits, so offset -1 at index 0 gives target -1 and is refused. Index 2 with
  // offset 1 swaps places 2 and 3.
  const auto target = static_cast<std::int64_t>(static_cast<std::uint64_t>(index) + step);
  if (index >= order.size() || target < 0 || static_cast<std::uint64_t>(target) >= order.size()) {
    return {false, target};
  }
  std::swap(order[index], order[static_cast<std::size_t>(target)]);
  list.order = std::move(order);
  return {true, target};
}

std::vector<std::string> music_playable_list(const MusicList& list, MusicContext context) {
  const std::vector<std::string> library = music_library();
  return music_playable_list(list, context, library);
}

std::vector<std::string> music_playable_list(const MusicList& list, MusicContext context,
                                             std::span<const std::string> library) {
  std::vector<std::string_view> out = playlist_order_views(list, context, library);
  // The on and off lists are sorted once, so the filter checks each name by binary search.
  const std::vector<PlaylistNameKey> on = playlist_sorted_keys(list.on);
  const std::vector<PlaylistNameKey> off = playlist_sorted_keys(list.off);
  std::erase_if(out, [&](std::string_view name) {
    return is_builtin_music_track(context, name) ? playlist_keys_contain(off, name) : !playlist_keys_contain(on, name);
  });
  if (list.first) {
    const auto at = std::ranges::find(out, std::string_view(*list.first));
    // Rotation keeps the cycle: [a,b,c,d] with first c gives [c,d,a,b]. A first that is switched
    // off or unknown leaves the order as it is.
    if (at != out.end()) std::rotate(out.begin(), at, out.end());
  }
  return {out.begin(), out.end()};
}

}  // namespace hv::client

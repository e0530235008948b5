#include "hv_client/audio/music_playlists.hpp"

#include <algorithm>
#include <array>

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
  const auto builtins = builtin_music_tracks(context);
  std::vector<std::string> out;
  out.reserve(builtins.size() + library.size());
  const auto add = [&out](std::string_view name) {
    if (!playlist_names_contain(out, name)) out.emplace_back(name);
  };
  for (const std::string& name : list.order) {
    if (playlist_names_contain(builtins, name) || playlist_names_contain(library, name)) add(name);
  }
  for (std::string_view name : builtins) add(name);
  for (const std::string& name : library) add(name);
  return out;
}

bool music_track_enabled(const MusicList& list, MusicContext context, std::string_view name) {
  if (is_builtin_music_track(context, name)) return !playlist_names_contain(list.off, name);
  return playlist_names_contain(list.on, name);
}

void music_set_track_enabled(MusicList& list, MusicContext context, std::string_view name, bool enabled) {
  std::erase(list.off, name);
  std::erase(list.on, name);
  if (is_builtin_music_track(context, name)) {
    if (!enabled) list.off.emplace_back(name);
  } else if (enabled) {
    list.on.emplace_back(name);
  }
}

MusicMove music_move_track(MusicList& list, MusicContext context, std::size_t index, std::int32_t offset) {
  std::vector<std::string> order = music_playlist_order(list, context);
  // An index beyond the 63-bit range cannot name a track; its target is reported as it wraps.
  const auto target = static_cast<std::int64_t>(static_cast<std::uint64_t>(index) + static_cast<std::uint64_t>(
                                                                                        static_cast<std::int64_t>(offset)));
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
  std::vector<std::string> out = music_playlist_order(list, context, library);
  std::erase_if(out, [&](const std::string& name) { return !music_track_enabled(list, context, name); });
  if (list.first) {
    const auto at = std::find(out.begin(), out.end(), *list.first);
    if (at != out.end()) std::rotate(out.begin(), at, out.end());
  }
  return out;
}

}  // namespace hv::client

/*
 * Runs one context's music as a small state machine. A waiting player counts down its gap and
 * starts when allowed; a playing player counts elapsed time and then ends its track, crossfades
 * into the next one, or carries on. Each tick returns what the caller must do with the voices, and
 * ending a track picks the next one through the playlist mode. A new playlist keeps the index on
 * the same track where it can.
 */
#include "hv_client/audio/music_player.hpp"

#include <algorithm>
#include <cmath>

#include "hv_client/audio/music_playlists.hpp"

namespace hv::client {
namespace {

MusicPlayer music_player_with(MusicContext context, float gap_s) {
  MusicPlayer player;
  for (std::string_view name : builtin_music_tracks(context)) player.playlist.emplace_back(name);
  player.gap = gap_s;
  return player;
}

// Time that is not a finite, non-negative number does not pass.
float music_tick_seconds(float dt) { return std::isfinite(dt) && dt > 0.0f ? dt : 0.0f; }

MusicTick end_music_track(MusicPlayer& player) {
  player.playing = false;
  // A requested track plays once, leaves the index where it was and is followed by no gap. A list
  // track advances the index and waits the gap, unless no_gap was set.
  if (player.requested) {
    player.requested.reset();
    player.gap_countdown = 0.0f;
  } else {
    advance_music_player(player);
    player.gap_countdown = player.no_gap ? 0.0f : player.gap;
  }
  player.skip_requested = false;
  player.no_gap = false;
  return MusicTick::Stop;
}

}  // namespace

MusicPlayer menu_music_player() { return music_player_with(MusicContext::Menu, 15.0f); }
MusicPlayer flight_music_player() { return music_player_with(MusicContext::Flight, 90.0f); }

std::optional<std::string_view> music_current_track(const MusicPlayer& player) {
  if (player.requested) return std::string_view(*player.requested);
  if (player.index < player.playlist.size()) return std::string_view(player.playlist[player.index]);
  return std::nullopt;
}

void set_music_playlist(MusicPlayer& player, std::span<const std::string> playlist, PlaylistMode mode, float gap_s) {
  player.mode = mode;
  player.gap = std::isfinite(gap_s) && gap_s > 0.0f ? gap_s : 0.0f;
  // A shorter gap also cuts a countdown already running: with 70 s left of a 90 s gap, setting 15
  // leaves 15.
  player.gap_countdown = std::min(player.gap_countdown, player.gap);
  if (std::ranges::equal(player.playlist, playlist)) return;
  std::optional<std::string> current;
  if (player.index < player.playlist.size()) current = player.playlist[player.index];
  const std::size_t old_index = player.index;
  player.playlist.assign(playlist.begin(), playlist.end());
  const auto found = current ? std::ranges::find(player.playlist, *current) : player.playlist.end();
  if (found != player.playlist.end()) {
    player.index = static_cast<std::size_t>(found - player.playlist.begin());
    return;
  }
  player.index = 0;
  if (player.playing && !player.requested) {
    player.skip_requested = true;
    // One before where the removed track stood, so that the in-order step lands on its place; an
    // empty list has no place at all.
    const std::size_t n = player.playlist.size();
    // Example: old index 2 in a new list of 5 gives index 1. The skip then ends the track, and the
    // in-order step moves to 2, which now holds the track that followed the removed one.
    const std::size_t at = std::min(n, old_index);
    if (n > 0) player.index = at == 0 ? n - 1 : at - 1;
  }
}

void advance_music_player(MusicPlayer& player) {
  const std::size_t n = player.playlist.size();
  if (n == 0) return;
  switch (player.mode) {
    case PlaylistMode::InOrder:
      player.index = (player.index + 1) % n;
      break;
    case PlaylistMode::Shuffle: {
      if (n == 1) break;
      std::uint32_t x = player.shuffle_state;
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      player.shuffle_state = x;
      const std::size_t others = n - 1;
      // r lies between 0 and n-2, so the step of 1+r never lands back on the current track.
      // Example: n 4, index 1, r 2 gives (1+1+2)%4 = 0.
      const std::size_t r = x < others ? x : x % others;
      player.index = (player.index + 1 + r) % n;
      break;
    }
    case PlaylistMode::RepeatOne:
      player.index = std::min(player.index, n - 1);
      break;
  }
}

MusicTick music_player_tick(MusicPlayer& player, float dt, bool length_known, float length_s, bool may_start) {
  dt = music_tick_seconds(dt);
  if (player.playing) {
    player.elapsed += dt;
    if (!length_known || !std::isfinite(length_s)) return end_music_track(player);
    // With a 5 s crossfade, a 180 s list track crossfades once elapsed reaches 175. A track of 10
    // s or less never crossfades, and neither does a requested or skipped one.
    if (!player.requested && !player.skip_requested && player.crossfade > 0.0f &&
        length_s - player.elapsed <= player.crossfade && length_s > 2.0f * player.crossfade &&
        !player.playlist.empty()) {
      player.fading_out.reset();
      if (player.index < player.playlist.size()) player.fading_out = player.playlist[player.index];
      advance_music_player(player);
      player.elapsed = 0.0f;
      return MusicTick::Crossfade;
    }
    if (player.skip_requested || player.elapsed >= length_s) return end_music_track(player);
    return MusicTick::Nothing;
  }
  player.gap_countdown = std::max(player.gap_countdown - dt, 0.0f);
  if (may_start && player.gap_countdown == 0.0f && !player.playlist.empty()) {
    player.playing = true;
    player.elapsed = player.start_at ? player.start_offset : 0.0f;
    return MusicTick::Start;
  }
  return MusicTick::Nothing;
}

}  // namespace hv::client

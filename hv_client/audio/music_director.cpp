/*
 * Drives the menu, flight and idle music each frame over a `MusicEngine`'s voice groups.
 * `music_director_update` applies queued commands, pushes the pause to every group, ticks the menu
 * player then the flight player through `music_player_tick` and acts on its start, crossfade or
 * stop result, sets each group's volume from track trim, fades, context level and duck, publishes
 * playback records, and runs the idle music last. Groups are held as optional ids and released
 * through helpers that also reset them, so a released id is not reused. `apply_music_settings`
 * loads the playlists and gains, and tries to resume a saved menu track only on its first call.
 */
#include "hv_client/audio/music_director.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "hv_client/audio/music_playlists.hpp"
#include "hv_client/audio/music_shared.hpp"

namespace hv::client {
namespace {

// A resume point this close to its track's end would only play the tail: the track starts over.
constexpr double kMusicResumeMarginS = 5.0;
// Track ends fade out over this long when there is no crossfade.
constexpr float kMusicEndFadeS = 3.0f;
// The idle track fades in from silence over this long after it starts.
constexpr float kIdleFadeInS = 1.5f;
// The idle level climbs from 0 to 1 over this long while idle music is active.
constexpr float kLevelRiseS = 2.5f;
// Idle music falls from full level to 0 over this long once it is no longer active.
constexpr float kLevelFallS = 1.2f;
// A menu or flight level above this counts as heard and keeps idle music off.
constexpr float kAudibleLevel = 0.02f;

// NaN and infinities become 0, so a bad gain silences the music instead of spreading through the
// product of gains.
float music_unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }
// Non-finite, zero or negative frame times become 0.
float music_seconds(float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }

// No track or a non-finite length gives nullopt, which callers treat as a track without a known
// length.
std::optional<float> music_length_of(MusicEngine& engine, std::optional<std::string_view> track) {
  if (!track) return std::nullopt;
  const auto length = engine.sound_duration(*track);
  if (!length || !std::isfinite(*length)) return std::nullopt;
  return static_cast<float>(*length);
}

// Releasing and then resetting keeps the optional from naming a group the engine already let go.
void release_music_group(MusicEngine& engine, std::optional<MusicGroupId>& group) {
  if (group) engine.release_group(*group);
  group.reset();
}

void release_fading_slot(MusicEngine& engine, std::optional<MusicFadingSlot>& slot) {
  if (slot) engine.release_group(slot->group);
  slot.reset();
}

// A new group for the track in place of `group`. A group started while the music is paused waits
// paused, so that nothing is heard until the pause ends.
void replace_music_group(MusicDirector& director, MusicEngine& engine, std::optional<MusicGroupId>& group,
                         std::optional<std::string_view> track) {
  // The old group goes before the new one starts; with no track the slot stays empty.
  release_music_group(engine, group);
  if (!track) return;
  group = engine.start_group(*track);
  // A track started while paused stays silent until `apply_music_pause` resumes every group when
  // the pause ends.
  if (group && director.paused) engine.pause_group(*group);
}

void run_music_commands(MusicDirector& director, MusicEngine& engine, bool menu_open) {
  for (MusicCommand& command : take_music_commands()) {
    switch (command.kind) {
      case MusicCommand::Kind::Play: {
        // A track the engine has no duration for is dropped without touching the pause or the
        // player.
        if (!engine.sound_duration(command.track)) break;
        // Clearing the pause here makes `apply_music_pause` see a change and resume the other
        // groups too.
        director.paused = false;
        MusicPlayer& menu = director.menu;
        menu.requested = std::move(command.track);
        menu.playing = true;
        menu.skip_requested = false;
        menu.elapsed = 0.0f;
        // Any track still fading out is cut, so only the requested track is heard.
        release_fading_slot(engine, director.fading);
        replace_music_group(director, engine, director.menu_group, *menu.requested);
        break;
      }
      case MusicCommand::Kind::Skip: {
        // Skip acts on the player of the current context: a playing track ends without a gap,
        // while a player waiting between tracks has its remaining gap zeroed.
        MusicPlayer& player = menu_open ? director.menu : director.flight;
        if (player.playing) {
          player.skip_requested = true;
          player.no_gap = true;
        } else {
          player.gap_countdown = 0.0f;
        }
        break;
      }
      case MusicCommand::Kind::TogglePause:
        director.paused = !director.paused;
        break;
    }
  }
}

void apply_music_pause(MusicDirector& director, MusicEngine& engine) {
  // Acting only when the pause changes keeps the engine from receiving a pause or resume call
  // every frame.
  if (director.paused == director.paused_applied) return;
  director.paused_applied = director.paused;
  const auto steer = [&](std::optional<MusicGroupId> group) {
    if (!group) return;
    if (director.paused) {
      engine.pause_group(*group);
    } else {
      engine.resume_group(*group);
    }
  };
  steer(director.menu_group);
  steer(director.fading ? std::optional(director.fading->group) : std::nullopt);
  steer(director.flight_group);
  steer(director.idle_group);
}

void tick_menu_music(MusicDirector& director, MusicEngine& engine, float dt) {
  MusicPlayer& menu = director.menu;
  const auto length = music_length_of(engine, music_current_track(menu));
  // The menu player may always start a track (last argument true), unlike flight, which waits on
  // the frame's permission.
  switch (music_player_tick(menu, dt, length.has_value(), length.value_or(0.0f), true)) {
    case MusicTick::Nothing:
      break;
    case MusicTick::Start:
      replace_music_group(director, engine, director.menu_group, music_current_track(menu));
      // A resume point set by `apply_music_settings` is applied once, to the first start after it.
      if (menu.start_at) {
        menu.start_at = false;
        if (director.menu_group) engine.seek_group(*director.menu_group, menu.start_offset);
      }
      break;
    case MusicTick::Crossfade: {
      // An older fading track is cut first, so at most one track fades out at a time.
      release_fading_slot(engine, director.fading);
      if (director.menu_group) {
        const auto total = static_cast<float>(director.settings.crossfade_s);
        // The outgoing group moves into the fading slot with the whole crossfade left;
        // `set_music_volumes` lowers it from there. With no menu group nothing fades.
        director.fading = MusicFadingSlot{*director.menu_group, menu.fading_out.value_or(std::string()), total, total};
        director.menu_group.reset();
      }
      replace_music_group(director, engine, director.menu_group, music_current_track(menu));
      break;
    }
    case MusicTick::Stop:
      release_music_group(engine, director.menu_group);
      break;
  }
}

void tick_flight_music(MusicDirector& director, MusicEngine& engine, float dt, bool may_start) {
  MusicPlayer& flight = director.flight;
  const auto length = music_length_of(engine, music_current_track(flight));
  switch (music_player_tick(flight, dt, length.has_value(), length.value_or(0.0f), may_start)) {
    case MusicTick::Nothing:
      break;
    case MusicTick::Start:
    case MusicTick::Crossfade:
      // Flight music never crossfades: the old track goes with the engine's short fade.
      replace_music_group(director, engine, director.flight_group, music_current_track(flight));
      break;
    case MusicTick::Stop:
      release_music_group(engine, director.flight_group);
      break;
  }
}

void set_music_volumes(MusicDirector& director, MusicEngine& engine, const MusicFrame& frame, float dt) {
  const float duck = music_unit(frame.duck_gain);
  const float menu_level = music_unit(frame.menu_level);
  const MusicPlayer& menu = director.menu;
  if (director.menu_group) {
    const auto track = music_current_track(menu);
    if (const auto length = music_length_of(engine, track)) {
      const float end_fade =
          director.settings.crossfade_s == 0 ? music_unit((*length - menu.elapsed) / kMusicEndFadeS) : 1.0f;
      // The new track fades in over the crossfade: crossfade 4 s and elapsed 1 s give 0.25.
      const float start_fade = menu.crossfade > 0.0f ? music_unit(menu.elapsed / menu.crossfade) : 1.0f;
      engine.set_group_volume(*director.menu_group,
                              music_track_gain(director, *track) * end_fade * menu_level * start_fade * duck);
    }
  }
  if (director.fading) {
    MusicFadingSlot& slot = *director.fading;
    // The fading countdown halts while paused; it runs on the raw frame time, not the ticked one.
    if (!director.paused) slot.left_s -= dt;
    // A zero-length fade gives share 0, silencing the slot at once.
    const float share = slot.total_s > 0.0f ? music_unit(slot.left_s / slot.total_s) : 0.0f;
    engine.set_group_volume(slot.group, share * menu_level * music_track_gain(director, slot.track) * duck);
    // The slot is released once its time runs out.
    if (slot.left_s <= 0.0f) release_fading_slot(engine, director.fading);
  }
  const MusicPlayer& flight = director.flight;
  if (director.flight_group) {
    const auto track = music_current_track(flight);
    if (const auto length = music_length_of(engine, track)) {
      // Flight music always fades over its last 3 s, with or without a crossfade setting.
      const float end_fade = music_unit((*length - flight.elapsed) / kMusicEndFadeS);
      engine.set_group_volume(*director.flight_group, music_track_gain(director, *track) * end_fade *
                                                          music_unit(frame.flight_level) * duck);
    }
  }
}

// The player's record into `out`, reusing the storage of its track name.
void music_playback_into(const MusicDirector& director, MusicEngine& engine, const MusicPlayer& player,
                         std::optional<MusicPlayback>& out) {
  // A stopped player or a track without a known length clears the record.
  const auto track = player.playing ? music_current_track(player) : std::nullopt;
  const auto length = music_length_of(engine, track);
  if (!length) {
    out.reset();
    return;
  }
  if (!out) out.emplace();
  // `assign` reuses the record's string storage, so a steady frame allocates nothing.
  out->track.assign(*track);
  out->position_s = player.elapsed;
  out->length_s = *length;
  out->paused = director.paused;
}

void run_idle_music(MusicDirector& director, MusicEngine& engine, const MusicFrame& frame, float dt) {
  // Counts up every frame until `audio_input_seen` zeroes it.
  director.input_idle_s += dt;
  const bool menu_heard = music_unit(frame.menu_level) > kAudibleLevel && director.menu.playing;
  const bool flight_heard = music_unit(frame.flight_level) > kAudibleLevel && director.flight.playing;
  // Active needs a non-empty idle list, more than `kMusicIdleAfterS` without input, and neither
  // menu nor flight music heard.
  const bool active =
      !director.idle_list.empty() && director.input_idle_s > kMusicIdleAfterS && !menu_heard && !flight_heard;
  std::optional<float> length;
  if (active) {
    if (director.idle_group) {
      if (!director.paused) director.idle_elapsed += dt;
      length = music_length_of(engine, director.idle_track);
      // A finished track or one without a known length is released so the next one starts just
      // below.
      if (!length || director.idle_elapsed >= *length) release_music_group(engine, director.idle_group);
    }
    // While paused no new idle track starts.
    if (!director.idle_group && !director.paused) {
      const std::size_t n = director.idle_list.size();
      // Tracks rotate round the list: with 3 tracks and index 2, track 2 plays and the index wraps
      // to 0.
      director.idle_track = director.idle_list[director.idle_index % n];
      director.idle_index = director.idle_index + 1 >= n ? 0 : director.idle_index + 1;
      director.idle_group = engine.start_group(director.idle_track);
      director.idle_elapsed = 0.0f;
      length = music_length_of(engine, director.idle_track);
    }
    director.idle_level = std::min(director.idle_level + dt / kLevelRiseS, 1.0f);
  } else {
    director.idle_level = std::max(director.idle_level - dt / kLevelFallS, 0.0f);
    // An inactive idle group keeps playing while its level falls; its elapsed time no longer
    // advances.
    if (director.idle_group) length = music_length_of(engine, director.idle_track);
  }
  if (director.idle_group) {
    float fade = director.idle_elapsed / kIdleFadeInS;
    // The fade is the smaller of the fade-in and the end fade: elapsed 0.75 s gives 0.5, and a 60
    // s track at 58.5 s gives 0.5.
    if (length) fade = std::min(fade, (*length - director.idle_elapsed) / kMusicEndFadeS);
    engine.set_group_volume(*director.idle_group, music_track_gain(director, director.idle_track) *
                                                      director.idle_level * music_unit(fade) *
                                                      music_unit(frame.duck_gain));
  }
  // The group is released only after its level reaches 0, so the fade-out completes first.
  if (director.idle_level == 0.0f && !active) release_music_group(engine, director.idle_group);
}

}  // namespace

// A track with no trim plays at unity gain.
float music_track_gain(const MusicDirector& director, std::string_view track) {
  const auto it = director.track_gains.find(track);
  return it == director.track_gains.end() ? 1.0f : it->second;
}

void apply_music_settings(MusicDirector& director, MusicEngine& engine, const MusicSettings& settings) {
  director.settings = settings;
  director.track_gains.clear();
  for (const auto& [track, db] : settings.trim_db) {
    // Decibels become a linear gain: -6 dB gives 10^(-0.3), about 0.501.
    director.track_gains.emplace(track, static_cast<float>(std::pow(10.0, db / 20.0)));
  }
  const std::vector<std::string> library = music_library();
  const auto& menu_list = settings.lists[static_cast<std::size_t>(MusicContext::Menu)];
  const auto& flight_list = settings.lists[static_cast<std::size_t>(MusicContext::Flight)];
  const auto& idle_list = settings.lists[static_cast<std::size_t>(MusicContext::Idle)];
  set_music_playlist(director.menu, music_playable_list(menu_list, MusicContext::Menu, library), menu_list.mode,
                     static_cast<float>(menu_list.gap_s));
  set_music_playlist(director.flight, music_playable_list(flight_list, MusicContext::Flight, library),
                     flight_list.mode, static_cast<float>(flight_list.gap_s));
  director.idle_list = music_playable_list(idle_list, MusicContext::Idle, library);
  // Only the menu player crossfades; flight replaces its track outright.
  director.menu.crossfade = static_cast<float>(settings.crossfade_s);

  if (director.applied_once) return;
  director.applied_once = true;
  // No resume when resuming is off, no track was saved, or menu music already plays.
  if (!settings.resume || !settings.resume_track || director.menu.playing) return;
  const auto length = engine.sound_duration(*settings.resume_track);
  // The track must outlast the resume point by 5 s: a 200 s track resumed at 196 s needs 201 s and
  // starts over instead; a NaN length also fails.
  if (!length || !(*length > settings.resume_s + kMusicResumeMarginS)) return;
  const auto& playlist = director.menu.playlist;
  const auto at = std::ranges::find(playlist, *settings.resume_track);
  // A saved track missing from the menu playlist is not resumed.
  if (at == playlist.end()) return;
  director.menu.index = static_cast<std::size_t>(at - playlist.begin());
  director.menu.start_at = true;
  director.menu.start_offset = static_cast<float>(settings.resume_s);
}

void music_director_update(MusicDirector& director, MusicEngine& engine, const MusicFrame& frame) {
  const float dt = music_seconds(frame.dt);
  run_music_commands(director, engine, frame.menu_open);
  apply_music_pause(director, engine);
  // While paused the players get zero time and do not advance; volumes still receive the raw frame
  // time.
  const float tick_dt = director.paused ? 0.0f : dt;

  tick_menu_music(director, engine, tick_dt);
  if (std::isfinite(frame.match_clock)) {
    // When the match clock runs backwards while neither player is playing, the flight gap is
    // zeroed.
    if (frame.match_clock < director.last_match_clock && !director.menu.playing && !director.flight.playing) {
      director.flight.gap_countdown = 0.0f;
    }
    director.last_match_clock = frame.match_clock;
  }
  tick_flight_music(director, engine, tick_dt, frame.flight_music_allowed);
  set_music_volumes(director, engine, frame, dt);

  // The menu record is refreshed every frame; in the menu it is published in both places, in
  // flight alongside the flight record.
  music_playback_into(director, engine, director.menu, director.resume_record);
  if (frame.menu_open) {
    publish_music_records(director.resume_record, director.resume_record);
  } else {
    music_playback_into(director, engine, director.flight, director.flight_record);
    publish_music_records(director.flight_record, director.resume_record);
  }

  // Idle music runs after the players have ticked, so the playing states it reads are this
  // frame's.
  run_idle_music(director, engine, frame, dt);
}

// Releases all four groups and the fading slot; the players' own state is left as it is.
void stop_music_director(MusicDirector& director, MusicEngine& engine) {
  release_music_group(engine, director.menu_group);
  release_fading_slot(engine, director.fading);
  release_music_group(engine, director.flight_group);
  release_music_group(engine, director.idle_group);
}

}  // namespace hv::client

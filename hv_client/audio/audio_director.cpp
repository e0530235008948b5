/*
 * Turns an `AudioView` and the frame's cues into engine calls. `audio_director_update` ticks the
 * engine and sets the listener, then plays the ordered cues, then sets the engine loops and
 * ambience. After that it advances time and runs, in order, the music duck, the context levels,
 * the music, the announcer, the effects buses, the cockpit alerts and the debug line. Ship index 0
 * is the own ship everywhere. Loops and beds are engine groups held as optional ids: the loops
 * start in `audio_director_new` and the beds on a bed change, and each gain is set every frame.
 * Ducks are envelopes that requests can only deepen and `advance_duck` moves. The cue, loop and
 * ambience steps use the previous frame's `dt`, since time advances after them.
 */
#include "hv_client/audio/audio_director.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "hv_audio/spatial.hpp"
#include "hv_client/audio/cue_sounds.hpp"
#include "hv_client/audio/music_shared.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_json/control_chars.hpp"

namespace hv::client {
namespace {

// Ducks under announcer lines: music −10 dB under a louder line, −8 dB otherwise; effects −2 dB
// under the most urgent lines and −4 dB under the rest, so that urgent calls keep the fight audible.
constexpr float kLineMusicDuckLoud = 0.3162f;
constexpr float kLineMusicDuck = 0.3981f;
constexpr float kLineEffectsDuckUrgent = 0.7943f;
constexpr float kLineEffectsDuck = 0.6310f;
constexpr float kLineDuckAttackS = 0.15f;
constexpr float kLineDuckReleaseS = 0.4f;
// Lines at this priority or above take the lighter effects duck.
constexpr std::uint8_t kUrgentLinePriority = 5;
constexpr std::uint32_t kLineInterruptFadeMs = 100;

// The menu music rises over 2.5 s and the levels fall over 1.2 s. Effects fade at 4 per second, so
// a full fade takes 0.25 s.
constexpr float kMenuLevelRiseS = 2.5f;
constexpr float kLevelFallS = 1.2f;
constexpr float kSfxFadePerS = 4.0f;

// The own ship boosts a little past its top speed, so that drift over it is not a boost.
constexpr double kBoostSpeedFactor = 1.03;
// Ships within this range count toward the battle atmosphere.
constexpr double kNearbyRangeM = 3000.0;
// The capital drone carries farther the longer the ship: a 180 m ship's curve, stretched up to
// twelvefold.
constexpr double kDroneReferenceLengthM = 180.0;
constexpr double kDroneReachM = 4000.0;
constexpr double kDroneKneeM = 400.0;
// Doppler of the nearest fighter: 900 m/s of closing speed would halve the wavelength.
constexpr double kDopplerSpeedMps = 900.0;
// Clamping radial speed to half of 900 holds the Doppler factor within 900/1350..900/450, that is
// 2/3..2.
constexpr double kDopplerClampMps = 450.0;
constexpr float kTargetLockCooldownS = 1.5f;
constexpr double kAlertsAfterS = 2.0;

constexpr std::string_view kDefaultBed = "space_bed_arena";

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

double distance(const sim::Vec3& a, const sim::Vec3& b) { return sim::vlength(sim::vsub(a, b)); }

double length(const sim::Vec3& v) { return sim::vlength(v); }

audio::AudioVec3 to_audio(const sim::Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

audio::AudioQuat listener_of(const AudioView& view) {
  const sim::Quat& q = view.camera_orientation;
  return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)};
}

// The listener sits at the origin; callers pass positions already relative to the camera.
audio::SpatialGainPan spatial(const AudioView& view, const audio::AudioVec3& relative) {
  return audio::spatial_gain_pan({}, listener_of(view), relative);
}

void set_loop(AudioDirector& d, const std::optional<MusicGroupId>& group, float gain, double rate, float pan) {
  if (group) d.engine->set_group_sound(*group, gain, rate, pan);
}

// The id is cleared even when absent, so later `set_loop` calls on it do nothing.
void release(AudioDirector& d, std::optional<MusicGroupId>& group) {
  if (group) d.engine->release_group(*group);
  group.reset();
}

// Decibels to amplitude, held to 0..1: −6 dB gives about 0.501, a positive value gives 1, and a
// non-finite result means no duck.
float duck_gain_of(const audio::DuckDef& duck) {
  const float g = std::pow(10.0f, duck.db / 20.0f);
  return std::isfinite(g) ? std::clamp(g, 0.0f, 1.0f) : 1.0f;
}

void apply_sound_duck(AudioDirector& d, const audio::DuckDef& duck) {
  duck_request(d.music_duck, duck_gain_of(duck), duck.hold_s, duck.attack_s, duck.release_s);
}

void announcer_event(AudioDirector& d, std::string_view event, bool immediate) {
  if (!d.announcer) return;
  const auto line = immediate ? audio::trigger_announcer_event(*d.announcer, event, d.clock)
                              : audio::announce_event(*d.announcer, event, d.clock);
  if (line) play_announcer_line(d, *line);
}

void cue_announcer_events(AudioDirector& d, const SoundCue& c) {
  switch (c.kind) {
    case cue::match_start: announcer_event(d, "match_start", false); break;
    case cue::result:
      if (d.announcer) {
        // A draw is checked before the win flag.
        announcer_event(d, d.announcer->draw ? "match_end_draw" : (c.flag ? "match_end_win" : "match_end_lose"), false);
      }
      break;
    case cue::fleet_phase: announcer_event(d, c.flag ? "fleet_phase_attack" : "fleet_phase_defend", true); break;
    case cue::capital_lost: announcer_event(d, c.flag ? "capital_lost_ours" : "capital_lost_enemy", false); break;
    case cue::lance_warning: announcer_event(d, "lance_warning", true); break;
    default: break;
  }
}

void play_cue(AudioDirector& d, const AudioView& view, const SoundCue& c) {
  // For these cues, `value` 0 is the own ship; for laser fire `value` also indexes the ship whose
  // fire sound may override the name.
  const bool own = c.value == 0;
  // Resetting `combat_idle_s` feeds the announcer's `calm_s`.
  if ((c.kind == cue::laser_fire && own) || (c.kind == cue::hit && own) || c.kind == cue::missile_warning ||
      c.kind == cue::lance_warning) {
    d.combat_idle_s = 0.0f;
  }
  cue_announcer_events(d, c);
  if (c.kind == cue::hit && own) d.ambience.own_hit = true;

  CueSound sound = sound_cue_name(c);
  if (sound.name.empty()) return;
  if (c.kind == cue::laser_fire && c.value < view.ships.size() && !view.ships[c.value].fire_sound.empty()) {
    sound.name = view.ships[c.value].fire_sound;
  }
  const std::optional<audio::DuckDef> duck = d.engine->duck_setting(sound.name);
  const bool positional = cue_is_positional(c.kind);
  // Unranged ducks, or any duck on a flat sound, apply at once; a ranged positional duck waits for
  // the distance check below.
  if (duck && (!duck->range_m || !positional)) apply_sound_duck(d, *duck);

  if (!positional) {
    d.engine->play_flat(sound.name);
    // The sting time holds flight music off in `context_levels` until it counts down.
    if (c.kind == cue::result) d.result_sting_s = kResultStingS;
    return;
  }
  // A positional cue whose ship index is out of range plays nothing.
  if (sound.ship >= view.ships.size()) return;
  const sim::Vec3& at = view.ships[sound.ship].position;
  // The offset is added in world axes, unrotated, to the camera-relative position.
  const sim::Vec3 relative = sim::vadd(sim::vsub(at, view.camera_position),
                                       {sound.offset[0], sound.offset[1], sound.offset[2]});
  if (duck && duck->range_m && length(relative) <= static_cast<double>(*duck->range_m)) apply_sound_duck(d, *duck);
  const audio::AudioVec3 position = to_audio(relative);
  if (c.kind == cue::laser_fire) {
    d.engine->play_at(sound.name, sound.ship, position);
    return;
  }
  if (c.kind == cue::turret_fire) {
    // The list grows with −infinity, so each ship's first turret shot always sounds; after that,
    // at most one every `kTurretSoundEveryS`.
    if (d.turret_last.size() <= sound.ship) {
      d.turret_last.resize(sound.ship + 1, -std::numeric_limits<float>::infinity());
    }
    if (d.clock - d.turret_last[sound.ship] < kTurretSoundEveryS) return;
    d.turret_last[sound.ship] = d.clock;
  }
  d.engine->play_at_handle(sound.name, position);
}

void silence_loops(AudioDirector& d) {
  set_loop(d, d.own_engine, 0.0f, 1.0, 0.0f);
  set_loop(d, d.other_engine, 0.0f, 1.0, 0.0f);
  set_loop(d, d.capital_drone, 0.0f, 1.0, 0.0f);
}

void engine_loops(AudioDirector& d, const AudioView& view) {
  // Under menus or with no ships the groups stay alive at zero gain.
  if (view.menu_backdrop || view.menu_open || view.ships.empty()) {
    silence_loops(d);
    return;
  }
  const AudioShipView& own = view.ships[0];
  const double v = length(own.velocity);
  const double boost_ref = std::max(view.own_boost_speed, 1.0);
  // r is speed as a fraction of boost speed, capped at 1; the reference is at least 1 so that it
  // never divides by zero.
  const double r = std::min(1.0, v / boost_ref);

  const bool boosting = own.alive && v > view.own_max_speed * kBoostSpeedFactor;
  // `boost_on` plays only on the frame boosting starts.
  if (boosting && !d.boosting) d.engine->play_flat("boost_on");
  d.boosting = boosting;

  if (own.alive) {
    // At volume 1, r 1, boosting in the chase view: 0.65 × 1.35 ≈ 0.878; in the cockpit ×0.85 ≈
    // 0.746.
    const double gain = own.engine_volume * (0.25 + 0.4 * r) * (boosting ? 1.35 : 1.0) *
                        (view.view == AudioViewKind::cockpit ? 0.85 : 1.0);
    const double rate = own.engine_pitch * (0.75 + 0.55 * r + (boosting ? 0.12 : 0.0));
    set_loop(d, d.own_engine, static_cast<float>(gain), rate, 0.0f);
  } else {
    // A dead own ship is silent, but the rate keeps tracking its speed.
    set_loop(d, d.own_engine, 0.0f, own.engine_pitch * (0.75 + 0.55 * r), 0.0f);
  }

  // The nearest heavy ship and the nearest fighter, to the own ship; the first of equals wins.
  std::optional<std::size_t> heavy;
  std::optional<std::size_t> fighter;
  double heavy_d = 0.0, fighter_d = 0.0;
  // Starts at 1 to skip the own ship; strict `<` keeps the first of equal distances.
  for (std::size_t i = 1; i < view.ships.size(); ++i) {
    const AudioShipView& s = view.ships[i];
    if (!s.alive) continue;
    const double di = distance(s.position, own.position);
    if (s.kind == ShipSoundKind::heavy) {
      if (!heavy || di < heavy_d) heavy = i, heavy_d = di;
    } else if (!fighter || di < fighter_d) {
      fighter = i, fighter_d = di;
    }
  }

  if (heavy) {
    const AudioShipView& s = view.ships[*heavy];
    const sim::Vec3 p = sim::vsub(s.position, view.camera_position);
    const double dc = length(p);
    // k scales reach and knee with length. For a 180 m ship 400 m from the camera, k is 1 and the
    // gain is (1 − 0.1) × 400/800 = 0.45; from 4000k metres on it is 0. Only the pan comes from
    // spatialisation.
    const double k = std::clamp(s.length_m / kDroneReferenceLengthM, 1.0, 12.0);
    const double gain = s.engine_volume * std::max(0.0, 1.0 - dc / (kDroneReachM * k)) * kDroneKneeM * k /
                        (dc + kDroneKneeM * k);
    set_loop(d, d.capital_drone, static_cast<float>(gain), s.engine_pitch, spatial(view, to_audio(p)).pan);
  } else {
    set_loop(d, d.capital_drone, 0.0f, 1.0, 0.0f);
  }

  if (fighter) {
    const AudioShipView& s = view.ships[*fighter];
    const sim::Vec3 p = sim::vsub(s.position, view.camera_position);
    // The floor keeps the division finite when the fighter sits at the camera.
    const double dp = std::max(length(p), 0.000001);
    // Relative velocity along the camera-to-fighter direction, positive when receding. A radial of
    // +300 gives a rate factor of 900/1200 = 0.75, a lower pitch.
    const double radial = sim::vdot(sim::vsub(s.velocity, own.velocity), p) / dp;
    const double r_other = std::min(1.0, length(s.velocity) / boost_ref);
    const audio::SpatialGainPan heard = spatial(view, to_audio(p));
    const double gain = heard.gain * s.engine_volume * (0.25 + 0.4 * r_other) * 0.8;
    const double rate = s.engine_pitch * (0.75 + 0.55 * r_other) * kDopplerSpeedMps /
                        (kDopplerSpeedMps + std::clamp(radial, -kDopplerClampMps, kDopplerClampMps));
    set_loop(d, d.other_engine, static_cast<float>(gain), rate, heard.pan);
  } else {
    set_loop(d, d.other_engine, 0.0f, 1.0, 0.0f);
  }
}

void ambience_step(AudioDirector& d, const AudioView& view) {
  AmbienceInput in;
  const bool has_own = !view.ships.empty();
  const AudioShipView* own = has_own ? &view.ships[0] : nullptr;
  if (own) {
    for (std::size_t i = 1; i < view.ships.size(); ++i) {
      if (view.ships[i].alive && distance(view.ships[i].position, own->position) <= kNearbyRangeM) ++in.nearby;
    }
    const double speed_part = length(own->velocity) / std::max(view.own_boost_speed, 1.0);
    // Angular speed over the turn rate in radians per second; both references are floored at 1.
    const double turn_part =
        view.own_angular_speed / (std::max(view.own_turn_rate_dps, 1.0) * std::numbers::pi / 180.0);
    // A non-finite intensity counts as 0, so it never triggers hull sounds.
    in.intensity = finite_or(static_cast<float>(std::max(speed_part, turn_part)), 0.0f);
    in.own_alive = own->alive;
  }
  in.view = view.view;
  in.in_flight = !view.menu_backdrop && !view.menu_open;
  const std::string_view bed = view.ambience_bed.empty() ? kDefaultBed : view.ambience_bed;

  const AtmosphereResult result = atmosphere_update(d.ambience, in, bed, d.dt);
  // The old fading group is released, the playing bed becomes the fading one, and the new bed
  // starts, matching the state's swap.
  if (result.bed_changed) {
    release(d, d.fading_bed);
    d.fading_bed = d.space_bed;
    d.space_bed = d.engine->start_group(bed);
  }
  for (std::string_view name : result.sounds.list()) d.engine->play_flat(name);
  set_loop(d, d.cockpit_bed, d.ambience.cockpit_level, 1.0, 0.0f);
  set_loop(d, d.space_bed, d.ambience.space_level, 1.0, 0.0f);
  // The fading group follows the state's level and is released once its fade ends.
  if (d.ambience.fading) {
    set_loop(d, d.fading_bed, d.ambience.fading->level, 1.0, 0.0f);
  } else {
    release(d, d.fading_bed);
  }
}

// With the menu open, menu music rises and flight falls. In flight, a result sting still counting
// holds flight music off and lowers it.
void context_levels(AudioDirector& d, const AudioView& view, bool& flight_allowed) {
  const float dt = d.dt;
  if (view.menu_open) {
    d.menu_level = std::min(1.0f, d.menu_level + dt / kMenuLevelRiseS);
    d.flight_level = std::max(0.0f, d.flight_level - dt / kLevelFallS);
    flight_allowed = false;
    return;
  }
  d.menu_level = std::max(0.0f, d.menu_level - dt / kLevelFallS);
  if (d.result_sting_s <= 0.0f) {
    d.flight_level = std::min(1.0f, d.flight_level + dt / kMenuLevelRiseS);
    flight_allowed = true;
  } else {
    d.flight_level = std::max(0.0f, d.flight_level - dt / kLevelFallS);
    flight_allowed = false;
  }
}

void announcer_step(AudioDirector& d, const AudioView& view) {
  if (!d.announcer) return;
  d.combat_idle_s += d.dt;
  std::optional<audio::ChosenLine> line;
  // The snapshot is copied so that the idle timers held here can overwrite its `afk_s` and
  // `calm_s`.
  if (view.has_snapshot) {
    d.snapshot = view.snapshot;
    d.snapshot.afk_s = d.music.input_idle_s;
    d.snapshot.calm_s = d.combat_idle_s;
    line = audio::announcer_update(*d.announcer, &d.snapshot, d.dt, d.clock);
  } else {
    line = audio::announcer_update(*d.announcer, nullptr, d.dt, d.clock);
    clear_announcer_subtitle();
  }
  if (line) play_announcer_line(d, *line);
}

void cockpit_alerts(AudioDirector& d, const AudioView& view) {
  const bool alive = !view.ships.empty() && view.ships[0].alive && !view.menu_open;
  d.target_lock_cooldown_s = std::max(0.0f, d.target_lock_cooldown_s - d.dt);

  // Plays when last frame's visible target is now gone and its ship is dead, while the own ship is
  // alive and the menu is closed.
  if (d.last_target_if_visible && *d.last_target_if_visible < view.ships.size() && alive &&
      !view.target_if_visible && !view.ships[*d.last_target_if_visible].alive) {
    d.engine->play_flat("lcd_nosignal");
  }
  d.last_target_if_visible = view.target_if_visible;

  // Rebuilt every frame, one entry per ship after the own one, so radar slot i matches ship i+1.
  d.contacts.clear();
  if (!view.ships.empty()) {
    const sim::Vec3& own_at = view.ships[0].position;
    for (std::size_t i = 1; i < view.ships.size(); ++i) {
      const AudioShipView& s = view.ships[i];
      const bool enemy = s.alive && (view.own_team == 0 || s.team != view.own_team);
      d.contacts.push_back({enemy, distance(s.position, own_at)});
    }
  }
  const bool fresh = update_radar_contacts(d.radar, d.contacts, kRadarContactRangeM, d.dt);
  // Radar slots update before the first 2 s as well, so ships already near at the start do not
  // sound later unless they leave for 3 s.
  const bool alerts = view.match_clock >= kAlertsAfterS && alive;
  if (fresh && alerts) d.engine->play_flat("radar_contact");

  // `last_visible_target` updates even while the cooldown suppresses the sound, so a change during
  // the cooldown is never played late.
  if (alerts && view.visible_target && view.visible_target != d.last_visible_target &&
      d.target_lock_cooldown_s <= 0.0f) {
    d.engine->play_flat("target_lock");
    d.target_lock_cooldown_s = kTargetLockCooldownS;
  }
  d.last_visible_target = view.visible_target;
}

// Shows "off" when there is no group or the engine reports no gain for it.
std::string group_entry(const AudioDirector& d, std::string_view label, const std::optional<MusicGroupId>& group) {
  const std::optional<float> gain = group ? d.engine->group_gain(*group) : std::nullopt;
  if (!gain) return fmt::format("{}=off", label);
  return fmt::format("{}={:.3f}", label, *gain);
}

// With the debug output on, the track of a menu or flight music group as it starts, on a line of
// its own: the once-a-second line gives a group's level but not its track, so a skip, a track's
// end or a crossfade would not show. A mod track is named by its file, escaped to stay one line.
void name_started_track(std::optional<MusicGroupId>& named, const std::optional<MusicGroupId>& group,
                        const MusicPlayer& player, std::string_view context) {
  // Prints only when the group id changes, and only for a present group with a known track.
  if (group == named) return;
  named = group;
  const std::optional<std::string_view> track = music_current_track(player);
  if (!group || !track) return;
  std::fputs(fmt::format("[music] {} track: {}\n", context, escape_control_chars(*track)).c_str(), stderr);
}

}  // namespace

// A shallower request never raises the target, and attack and release follow the deepest request.
// Hold grows to the longest asked: with target 0.3 active, a 0.63 request leaves 0.3 but may
// lengthen the hold.
void duck_request(DuckEnvelope& e, float gain, float hold_s, float attack_s, float release_s) {
  if (gain <= e.target) {
    e.target = gain;
    e.attack_s = attack_s;
    e.release_s = release_s;
  }
  if (hold_s > e.hold_s) e.hold_s = hold_s;
}

// With target 1, gain recovers linearly over the release (at least 0.05 s). Above the target, it
// falls so that a full drop takes `attack_s`: target 0.4 with attack 0.15 falls at 4 per second.
// Hold counts down only once the target is reached, then the target returns to 1.
void advance_duck(DuckEnvelope& e, float dt) {
  const float release = std::max(e.release_s, 0.05f);
  if (e.target >= 1.0f) {
    e.gain = std::min(1.0f, e.gain + dt / release);
    return;
  }
  if (e.gain > e.target) {
    e.gain = std::max(e.target, e.gain - (1.0f - e.target) * dt / std::max(e.attack_s, 0.01f));
    return;
  }
  if (e.gain < e.target) e.gain = std::min(e.target, e.gain + dt / release);
  e.hold_s -= dt;
  if (e.hold_s <= 0.0f) {
    e.target = 1.0f;
    e.hold_s = 0.0f;
  }
}

// True when the variable is set and is neither empty nor "0".
bool audio_debug_wanted(const char* value) {
  return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

AudioDirector audio_director_new(std::unique_ptr<DirectorEngine> engine, std::optional<audio::Announcer> announcer,
                                 bool debug) {
  AudioDirector d;
  d.engine = std::move(engine);
  set_music_library(d.engine->music_track_names());
  // Two engine-loop groups: one for the own ship and one for the nearest other fighter.
  d.own_engine = d.engine->start_group("engine_loop");
  d.other_engine = d.engine->start_group("engine_loop");
  d.capital_drone = d.engine->start_group("capital_drone");
  d.cockpit_bed = d.engine->start_group("cockpit_bed");
  d.announcer = std::move(announcer);
  d.debug = debug;
  d.frame_cues.reserve(kMaxCuesPerFrame);
  d.laser_cues.reserve(kMaxCuesPerFrame);
  return d;
}

AudioDirector audio_start(const std::filesystem::path& data_folder, audio::AudioOutputKind output) {
  audio::AudioEngine engine = audio::audio_engine_new(output);
  const std::filesystem::path bank = data_folder / "audio" / "sounds.json";
  // A failed bank load logs its error, and missing files are listed; audio starts either way.
  if (auto missing = audio::load_sound_bank(engine, bank); !missing) {
    log_line(fmt::format("audio: {}", missing.error().text()));
  } else if (!missing->empty()) {
    log_line(fmt::format("audio: missing sound files: {}", fmt::join(*missing, ", ")));
  }
  if (!engine.output) log_line("audio: no output device, running silent");
  std::optional<audio::Announcer> announcer =
      audio::start_announcer(engine, data_folder / "audio" / "announcer", audio::announcer_clock_seed());
  return audio_director_new(std::make_unique<EngineDirectorCalls>(std::move(engine)), std::move(announcer),
                            audio_debug_wanted(std::getenv("HV_AUDIO_DEBUG")));
}

void play_announcer_line(AudioDirector& d, const audio::ChosenLine& line) {
  // An interrupting line first fades the current one over 100 ms. A refused line gets no duck and
  // no subtitle.
  if (line.interrupt) d.engine->stop_voice_line(kLineInterruptFadeMs);
  if (!d.engine->play_voice_line(line.id)) return;
  // The line's length holds both ducks; a non-finite length gives 0, so they release at once.
  const float hold = finite_or(line.length_s, 0.0f);
  duck_request(d.music_duck, line.speech ? kLineMusicDuckLoud : kLineMusicDuck, hold, kLineDuckAttackS,
               kLineDuckReleaseS);
  duck_request(d.effects_duck, line.priority >= kUrgentLinePriority ? kLineEffectsDuckUrgent : kLineEffectsDuck, hold,
               kLineDuckAttackS, kLineDuckReleaseS);
  show_announcer_subtitle(kAnnouncerSpeaker, line.text, hold);
}

void audio_set_volumes(AudioDirector& d, const audio::AudioVolumes& volumes) { d.engine->set_volumes(volumes); }

std::string audio_debug_line(const AudioDirector& d, bool menu_open) {
  DirectorEngine& e = *d.engine;
  using audio::Bus;
  return fmt::format(
      "[audio] menu_open={} sfx_level={:.2f} bus effects={:.3f} music={:.3f} ambience={:.3f} ui={:.3f} | playing "
      "effects={} ui={} voice={} limiter={:.1f}dB | voices {} {} {} {} {} {}",
      menu_open, d.sfx_level, e.bus_gain(Bus::effects), e.bus_gain(Bus::music), e.bus_gain(Bus::ambience),
      e.bus_gain(Bus::ui), e.count_playing(Bus::effects), e.count_playing(Bus::ui), e.count_playing(Bus::voice),
      e.take_meter(), group_entry(d, "engine_loop(own)", d.own_engine),
      group_entry(d, "engine_loop(other)", d.other_engine), group_entry(d, "capital_drone", d.capital_drone),
      group_entry(d, "menu_theme", d.music.menu_group), group_entry(d, "battle", d.music.flight_group),
      group_entry(d, "idle_theme", d.music.idle_group));
}

void audio_director_update(AudioDirector& d, const AudioView& view, std::vector<SoundCue>& cues) {
  // 1: the engine's frame and the listener.
  d.engine->tick(d.clock);
  d.engine->set_listener(listener_of(view));

  // 2-3: the frame's cues.
  order_frame_cues(cues, d.laser_cues, d.frame_cues);
  cues.clear();
  for (const SoundCue& c : d.frame_cues) play_cue(d, view, c);

  // 4: engine loops and ambience, on the last frame's time step.
  engine_loops(d, view);
  ambience_step(d, view);

  // 6: time.
  float dt = 0.0f;
  // The first frame, or a clock that did not advance, gives 0. The cap keeps a stall from jumping
  // every timer at once.
  if (d.last_update && view.now > *d.last_update) {
    dt = std::chrono::duration<float>(view.now - *d.last_update).count();
  }
  // The negated test catches NaN.
  if (!(dt >= 0.0f)) dt = 0.0f;
  d.dt = std::min(dt, kMaxAudioFrameS);
  d.last_update = view.now;
  d.clock += d.dt;
  d.result_sting_s = std::max(0.0f, d.result_sting_s - d.dt);

  // 7-9: the music's duck, its context levels and the music itself.
  advance_duck(d.music_duck, d.dt);
  bool flight_allowed = false;
  context_levels(d, view, flight_allowed);
  MusicFrame frame;
  frame.dt = d.dt;
  frame.menu_open = view.menu_open;
  frame.flight_music_allowed = flight_allowed;
  frame.menu_level = d.menu_level;
  frame.flight_level = d.flight_level;
  frame.duck_gain = d.music_duck.gain;
  frame.match_clock = view.match_clock;
  music_director_update(d.music, *d.engine, frame);
  if (d.debug) {
    name_started_track(d.named_menu_group, d.music.menu_group, d.music.menu, "menu");
    name_started_track(d.named_flight_group, d.music.flight_group, d.music.flight, "flight");
  }

  // 10: the announcer.
  announcer_step(d, view);

  // 11: the effects fade out under the menu and duck under the announcer.
  d.sfx_level = view.menu_open ? std::max(0.0f, d.sfx_level - kSfxFadePerS * d.dt)
                               : std::min(1.0f, d.sfx_level + kSfxFadePerS * d.dt);
  advance_duck(d.effects_duck, d.dt);
  // The effects bus also carries the announcer duck; the ambience bus follows only the menu fade.
  d.engine->set_bus_level(audio::Bus::effects, d.sfx_level * d.effects_duck.gain);
  d.engine->set_bus_level(audio::Bus::ambience, d.sfx_level);

  // 12-13: cockpit alerts and the debug line.
  cockpit_alerts(d, view);
  // At most one line per second of the audio clock, which stands still while `dt` is 0.
  if (d.debug && d.clock >= d.next_debug) {
    d.next_debug = d.clock + 1.0f;
    std::fputs((audio_debug_line(d, view.menu_open) + "\n").c_str(), stderr);
  }
}

}  // namespace hv::client

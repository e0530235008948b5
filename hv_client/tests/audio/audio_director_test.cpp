/*
 * Checks the audio director against a recording engine that stores each play, loop, duck and bus
 * level instead of making sound. Each test builds a Rig, changes its view (ships, speeds, menu,
 * match clock, targets) and calls frame(), which advances the clock and hands the frame's cues to
 * audio_director_update. The tests then read the director's own state (duck envelopes, clock,
 * levels) or what the engine recorded. Announcer and music tests also go through process-wide
 * state (the subtitle, the music command queue, stderr), so they reset or clear it around each
 * case.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hv_client/audio/audio_director.hpp"
#include "hv_client/audio/music_shared.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/tests/audio/recording_director_engine.hpp"
#include "hv_client/tests/hud_process_state.hpp"

namespace hv::client {
namespace audio_director_test {
namespace {

using testing::RecordedLoop;
using testing::RecordingDirectorEngine;
using Clock = std::chrono::steady_clock;

// Default time step of one 60 Hz frame.
constexpr float kFrame = 1.0f / 60.0f;

// A live ship on the x axis; a fighter 15 m long unless the caller says otherwise.
AudioShipView ship_at(double x, ShipSoundKind kind = ShipSoundKind::fighter, double length_m = 15.0) {
  AudioShipView s;
  s.position = {x, 0.0, 0.0};
  s.alive = true;
  s.kind = kind;
  s.length_m = length_m;
  return s;
}

// A director over a recording engine, flying (menu closed), the camera at the own ship at the
// origin, one frame run so that the next has a time step.
struct Rig {
  // Borrowed view of the recording engine, which the director owns; tests read what was played
  // through it.
  RecordingDirectorEngine* engine = nullptr;
  AudioDirector director;
  AudioView view;

  explicit Rig(std::optional<audio::Announcer> announcer = std::nullopt, bool debug = false) {
    auto recording = std::make_unique<RecordingDirectorEngine>();
    engine = recording.get();
    director = audio_director_new(std::move(recording), std::move(announcer), debug);
    // The clock starts one hour past the steady_clock epoch, with a top speed of 100, a boost
    // speed of 200 and 10 s on the match clock.
    view.now = Clock::time_point{} + std::chrono::hours(1);
    view.ships = {ship_at(0.0), ship_at(500.0)};
    view.own_max_speed = 100.0;
    view.own_boost_speed = 200.0;
    view.match_clock = 10.0;
    frame();
  }
  // dt becomes a steady_clock step; the update is expected to take every cue and leave the vector
  // empty.
  void frame(std::vector<SoundCue> cues = {}, float dt = kFrame) {
    view.now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt));
    audio_director_update(director, view, cues);
    EXPECT_TRUE(cues.empty());
  }
  // The id must be set and known to the engine, or at() throws.
  const RecordedLoop& group(const std::optional<MusicGroupId>& id) const { return engine->groups.at(*id); }
};

// Builds a cue of one kind about one ship, with no offset.
SoundCue cue_of(std::uint8_t kind, std::uint64_t ship = 0, bool flag = false) { return {kind, flag, ship, {}}; }

}  // namespace

TEST(AudioDirector, StartsTheFourPermanentLoopsSilent) {
  Rig rig;
  EXPECT_EQ(rig.group(rig.director.own_engine).name, "engine_loop");
  EXPECT_EQ(rig.group(rig.director.other_engine).name, "engine_loop");
  EXPECT_EQ(rig.group(rig.director.capital_drone).name, "capital_drone");
  EXPECT_EQ(rig.group(rig.director.cockpit_bed).name, "cockpit_bed");
  EXPECT_NE(rig.director.own_engine, rig.director.other_engine);
  // The first frame starts the arena's bed.
  ASSERT_NE(rig.engine->loop("space_bed_arena"), nullptr);
}

// 65 lasers plus 3 other cues make 68; the frame plays the 3 others first, in their order, then 61
// lasers, which brings the total to 64.
TEST(AudioDirector, AnOverfullFramePlaysTheOtherCuesFirstThenTheLasersThatFit) {
  Rig rig;
  std::vector<SoundCue> cues(65, cue_of(cue::laser_fire, 0));
  cues.insert(cues.begin() + 20, cue_of(cue::countdown_tick));
  cues.insert(cues.begin() + 40, cue_of(cue::explosion_craft, 1));
  cues.push_back(cue_of(cue::weapon_dry));
  rig.engine->plays.clear();
  rig.frame(cues);
  const std::vector<std::string> played = rig.engine->played();
  ASSERT_GE(played.size(), 64u);
  EXPECT_EQ(std::vector<std::string>(played.begin(), played.begin() + 3),
            (std::vector<std::string>{"countdown_tick", "explosion_craft", "weapon_dry"}));
  EXPECT_EQ(rig.engine->count("laser_fire_own"), 61u);
  // plays[1] is the explosion, placed at ship 1's x of 500; plays[3] is the first laser, shot by
  // ship 0.
  EXPECT_TRUE(rig.engine->plays[1].placed);
  EXPECT_FLOAT_EQ(rig.engine->plays[1].position.x, 500.0f);
  EXPECT_EQ(rig.engine->plays[3].shooter, 0u);
}

// Ship 1's own fire sound replaces the laser; ships 7 and 9 are not in the view and kind 200 names
// no sound, so only two plays remain.
TEST(AudioDirector, AShotSoundsAsTheShootersGunAndACueOfNoShipPlaysNothing) {
  Rig rig;
  rig.view.ships[1].fire_sound = "gatling_fire";
  rig.engine->plays.clear();
  rig.frame({cue_of(cue::laser_fire, 1), cue_of(cue::laser_fire, 0), cue_of(cue::explosion_craft, 7),
             cue_of(cue::laser_fire, 9), cue_of(200)});
  ASSERT_EQ(rig.engine->played(), (std::vector<std::string>{"gatling_fire", "laser_fire_own"}));
  EXPECT_EQ(rig.engine->plays[0].shooter, 1u);
}

// A third ship at -300 m; the first frame plays one volley for each of ships 1 and 2.
TEST(AudioDirector, TurretVolleysOfOneShipSoundOncePerFifteenHundredths) {
  Rig rig;
  rig.view.ships.push_back(ship_at(-300.0));
  rig.frame({cue_of(cue::turret_fire, 1), cue_of(cue::turret_fire, 2)});
  EXPECT_EQ(rig.engine->count("turret_fire"), 2u);
  rig.frame({}, 0.1f);
  rig.frame({cue_of(cue::turret_fire, 1)});  // 0.1 s after the first
  EXPECT_EQ(rig.engine->count("turret_fire"), 2u);
  rig.frame({}, 0.05f);
  // About 0.183 s after the first volley (0.1 + 1/60 + 0.05 + 1/60), which is past the 0.15 s gap,
  // so it sounds.
  rig.frame({cue_of(cue::turret_fire, 1)});
  EXPECT_EQ(rig.engine->count("turret_fire"), 3u);
}

// An explosion carries its duck only up to 100 m: ship 1 at 110 m leaves the music alone, at 90 m
// ducks it.
TEST(AudioDirector, ARangedDuckReachesOnlyThatFarAndAFlatOneAlways) {
  for (const auto& [distance, ducks] : {std::pair{110.0, false}, std::pair{90.0, true}}) {
    Rig rig;
    rig.engine->ducks["explosion_craft"] = audio::DuckDef{-12.0f, 0.5f, 0.1f, 0.6f, 100.0f};
    rig.view.ships[1].position = {distance, 0.0, 0.0};
    rig.frame({cue_of(cue::explosion_craft, 1)});
    EXPECT_EQ(rig.director.music_duck.target < 1.0f, ducks) << distance;
  }
  Rig rig;
  // The flat match_start duck: -6 dB gives 10^(-6/20) ≈ 0.5012, and the hold is taken from the
  // definition's 0.5.
  rig.engine->ducks["match_start"] = audio::DuckDef{-6.0f, 0.5f, 0.1f, 0.6f, 1.0f};
  rig.frame({cue_of(cue::match_start)});
  EXPECT_NEAR(rig.director.music_duck.target, 0.5012f, 1e-4f);
  EXPECT_FLOAT_EQ(rig.director.music_duck.hold_s, 0.5f);
}

// Two requests merge: the lower target and the longer hold are kept, and the attack and release
// stay those of the deeper request; the gain then falls linearly over the attack (0.05 of 0.1 s
// moves it halfway from 1 to 0.5).
TEST(DuckEnvelope, TheDeeperDuckAndTheLongerHoldWinAndTheGainComesBack) {
  DuckEnvelope duck;
  duck_request(duck, 0.5f, 1.0f, 0.1f, 0.5f);
  duck_request(duck, 0.7f, 3.0f, 0.3f, 2.0f);  // shallower: only its hold counts
  EXPECT_FLOAT_EQ(duck.target, 0.5f);
  EXPECT_FLOAT_EQ(duck.hold_s, 3.0f);
  EXPECT_FLOAT_EQ(duck.attack_s, 0.1f);
  EXPECT_FLOAT_EQ(duck.release_s, 0.5f);
  advance_duck(duck, 0.05f);  // half the attack: half way down
  EXPECT_FLOAT_EQ(duck.gain, 0.75f);
  EXPECT_FLOAT_EQ(duck.hold_s, 3.0f);  // the hold waits for the attack
  advance_duck(duck, 0.05f);
  EXPECT_FLOAT_EQ(duck.gain, 0.5f);
  for (int i = 0; i < 32; ++i) advance_duck(duck, 0.1f);  // the hold runs out
  EXPECT_FLOAT_EQ(duck.target, 1.0f);
  advance_duck(duck, 0.25f);
  EXPECT_FLOAT_EQ(duck.gain, 1.0f);
  // A request that is not a number changes nothing but cannot lower the target.
  duck_request(duck, std::nanf(""), 0.0f, 0.1f, 0.1f);
  EXPECT_FLOAT_EQ(duck.target, 1.0f);
}

// A louder, priority 5 line ducks music to 0.3162 (-10 dB) and effects to 0.7943 (-2 dB); the
// other case gives 0.3981 (-8 dB) and 0.6310 (-4 dB); both hold for the 2.5 s clip.
TEST(AudioDirector, AnAnnouncerLineDucksMusicAndEffectsAndShowsItsSubtitle) {
  test::reset_hud_process_state();
  struct Case {
    bool louder;
    std::uint8_t priority;
    float music;
    float effects;
  };
  for (const Case c : {Case{true, 5, 0.3162f, 0.7943f}, Case{false, 4, 0.3981f, 0.6310f}}) {
    Rig rig;
    rig.engine->lengths["first_blood_1"] = 2.5;
    audio::ChosenLine line{"first_blood_1", "first_blood", "First blood to you.", 2.5f, c.louder, true, c.priority};
    play_announcer_line(rig.director, line);
    EXPECT_EQ(rig.engine->voice_stops, (std::vector<std::uint32_t>{100}));
    EXPECT_EQ(rig.engine->voice_lines, (std::vector<std::string>{"first_blood_1"}));
    for (const DuckEnvelope* duck : {&rig.director.music_duck, &rig.director.effects_duck}) {
      EXPECT_FLOAT_EQ(duck->attack_s, 0.15f);
      EXPECT_FLOAT_EQ(duck->release_s, 0.4f);
      EXPECT_FLOAT_EQ(duck->hold_s, 2.5f);
    }
    EXPECT_FLOAT_EQ(rig.director.music_duck.target, c.music);
    EXPECT_FLOAT_EQ(rig.director.effects_duck.target, c.effects);
    const auto subtitle = read_announcer_subtitle(hud_clock_s());
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->speaker, "ANVIL");
    ASSERT_FALSE(subtitle->pages.empty());
    EXPECT_EQ(subtitle->pages[0][0], "First blood to you.");
    clear_announcer_subtitle();
  }
  // A line whose clip does not start ducks nothing and shows nothing.
  Rig rig;
  // The recording engine was given no length for "silent".
  play_announcer_line(rig.director, audio::ChosenLine{"silent", "x", "Nothing.", 2.0f, true, false, 5});
  EXPECT_FLOAT_EQ(rig.director.music_duck.target, 1.0f);
  EXPECT_FALSE(read_announcer_subtitle(hud_clock_s()));
}

// A 2 s frame is clamped to 0.25 s, both in dt and in the director's clock.
TEST(AudioDirector, ALongFrameCountsAsAQuarterSecond) {
  Rig rig;
  const float before = rig.director.clock;
  rig.frame({}, 2.0f);
  EXPECT_FLOAT_EQ(rig.director.clock - before, 0.25f);
  EXPECT_FLOAT_EQ(rig.director.dt, 0.25f);
  // A clock that runs backwards moves nothing.
  rig.frame({}, -1.0f);
  EXPECT_FLOAT_EQ(rig.director.dt, 0.0f);
}

// 15 frames of 1/60 s make the quarter second over which the menu takes bus levels 0 and 2 to zero
// and mutes both engine loops.
TEST(AudioDirector, TheMenuFadesTheEffectsAndSilencesTheEngineLoops) {
  Rig rig;
  rig.view.ships[0].velocity = {150.0, 0.0, 0.0};
  rig.frame();
  EXPECT_GT(rig.group(rig.director.own_engine).gain, 0.0f);
  EXPECT_GT(rig.group(rig.director.other_engine).gain, 0.0f);
  EXPECT_FLOAT_EQ(rig.engine->bus_levels[0], 1.0f);
  rig.view.menu_open = true;
  for (int i = 0; i < 15; ++i) rig.frame();  // a quarter second
  EXPECT_NEAR(rig.engine->bus_levels[0], 0.0f, 1e-6f);
  EXPECT_NEAR(rig.engine->bus_levels[2], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(rig.group(rig.director.own_engine).gain, 0.0f);
  EXPECT_FLOAT_EQ(rig.group(rig.director.other_engine).gain, 0.0f);
  EXPECT_GT(rig.director.menu_level, 0.0f);
  EXPECT_FLOAT_EQ(rig.director.flight_level, 0.0f);
}

// 100 is exactly the top speed; 104 is above 1.03 × 100 = 103, so the second of the two frames
// must not play boost_on again; a dead own ship mutes its loop.
TEST(AudioDirector, BoostingPlaysItsSoundOnceAndRaisesTheOwnEngine) {
  Rig rig;
  rig.view.ships[0].velocity = {100.0, 0.0, 0.0};
  rig.frame();
  const float cruising = rig.group(rig.director.own_engine).gain;
  rig.view.ships[0].velocity = {104.0, 0.0, 0.0};  // above 1.03 of top speed
  rig.frame();
  rig.frame();
  EXPECT_EQ(rig.engine->count("boost_on"), 1u);
  EXPECT_GT(rig.group(rig.director.own_engine).gain, cruising * 1.3f);
  rig.view.ships[0].alive = false;
  rig.frame();
  EXPECT_FLOAT_EQ(rig.group(rig.director.own_engine).gain, 0.0f);
}

// A 2160 m ship is heard at 47 km but not at 48 km; a 90 m ship is heard at 3.9 km but not at 4
// km.
TEST(AudioDirector, TheCapitalDroneCarriesWithTheShipsLength) {
  struct Case {
    double length_m;
    double distance_m;
    bool heard;
  };
  for (const Case c : {Case{2160.0, 47000.0, true}, Case{2160.0, 48000.0, false}, Case{90.0, 3900.0, true},
                       Case{90.0, 4000.0, false}}) {
    Rig rig;
    rig.view.ships[1] = ship_at(c.distance_m, ShipSoundKind::heavy, c.length_m);
    rig.frame();
    EXPECT_EQ(rig.group(rig.director.capital_drone).gain > 0.0f, c.heard) << c.length_m << " " << c.distance_m;
    // A heavy ship is no fighter: the other engine is silent.
    EXPECT_FLOAT_EQ(rig.group(rig.director.other_engine).gain, 0.0f);
  }
}

// Ship 1 at 500 m gives one radar contact on the constructor's frame; with the match clock at 1 s,
// the return to 500 m and the target stay silent, and they play once the clock reaches 10 s.
TEST(AudioDirector, CockpitAlertsWaitForTheMatchAndKeepTheirCooldown) {
  Rig rig;
  EXPECT_EQ(rig.engine->count("radar_contact"), 1u);  // ship 1 at 500 m on the first frame
  rig.view.ships.push_back(ship_at(-2000.0));
  rig.view.ships[1].position = {2000.0, 0.0, 0.0};
  rig.view.match_clock = 1.0;  // too early: remembered, not played
  rig.view.visible_target = 1;
  for (int i = 0; i < 200; ++i) rig.frame();
  rig.view.ships[1].position = {500.0, 0.0, 0.0};
  rig.frame();
  EXPECT_EQ(rig.engine->count("radar_contact"), 1u);
  EXPECT_EQ(rig.engine->count("target_lock"), 0u);
  rig.view.match_clock = 10.0;
  rig.view.ships[2].position = {-900.0, 0.0, 0.0};
  rig.view.visible_target = 2;
  rig.frame();
  EXPECT_EQ(rig.engine->count("radar_contact"), 2u);
  EXPECT_EQ(rig.engine->count("target_lock"), 1u);
  // Switching to ship 1 right after the lock on ship 2 falls inside the lock's cooldown.
  rig.view.visible_target = 1;  // a new target inside the cooldown: nothing
  rig.frame();
  EXPECT_EQ(rig.engine->count("target_lock"), 1u);
  // The visible target that dies leaves "no signal".
  rig.view.target_if_visible = 2;
  rig.frame();
  rig.view.ships[2].alive = false;
  rig.view.target_if_visible.reset();
  rig.frame();
  EXPECT_EQ(rig.engine->count("lcd_nosignal"), 1u);
}

// Of the values checked, an unset or empty value and "0" turn debug off, while "1" and "00" turn
// it on.
TEST(AudioDirector, TheDebugLineComesOncePerSecondOfDirectorClock) {
  struct Case {
    const char* value;
    bool on;
  };
  for (const Case c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"1", true}, Case{"00", true}}) {
    EXPECT_EQ(audio_debug_wanted(c.value), c.on) << (c.value ? c.value : "unset");
  }
  Rig rig(std::nullopt, true);
  ::testing::internal::CaptureStderr();
  // 210 frames are 3.5 s, so three once-a-second lines follow the first one.
  for (int i = 0; i < 210; ++i) rig.frame();  // three and a half seconds after the first line
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (std::size_t at = err.find("[audio] "); at != std::string::npos; at = err.find("[audio] ", at + 1)) ++lines;
  EXPECT_EQ(lines, 3u);
  const std::string line = audio_debug_line(rig.director, false);
  EXPECT_TRUE(line.starts_with("[audio] menu_open=false sfx_level=1.00 bus effects=1.000 music=1.000")) << line;
  EXPECT_NE(line.find("limiter=0.0dB | voices engine_loop(own)=0.250 engine_loop(other)="), std::string::npos) << line;
  EXPECT_NE(line.find("menu_theme=off battle=off idle_theme=off"), std::string::npos) << line;
}

// The once-a-second line shows a music group's level, not its track: with the debug output on, a
// line names each track as its group starts, so a skip shows at once; without it nothing is said.
TEST(AudioDirector, WithTheDebugOutputEachMenuTrackIsNamedAsItStartsSoASkipShows) {
  // Runs once with debug output and once without it, each time on a fresh director and engine with
  // the menu open.
  for (const bool debug : {true, false}) {
    auto recording = std::make_unique<RecordingDirectorEngine>();
    recording->lengths = {{"menu_theme", 172.0}, {"hold_the_line_theme", 150.0}};
    AudioDirector director = audio_director_new(std::move(recording), std::nullopt, debug);
    AudioView view;
    view.now = Clock::time_point{} + std::chrono::hours(1);
    view.menu_open = true;
    std::vector<SoundCue> cues;
    const auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        view.now += std::chrono::milliseconds(16);
        audio_director_update(director, view, cues);
      }
    };
    ::testing::internal::CaptureStderr();
    // 30 frames of 16 ms start the first menu track; the skip queued after them must start the
    // next track within 3 frames.
    frames(30);
    queue_music_command({MusicCommand::Kind::Skip, {}});
    frames(3);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (!debug) {
      EXPECT_EQ(err.find("[music]"), std::string::npos) << err;
      continue;
    }
    // Both names must appear, in play order, and exactly once each, not repeated every frame.
    const std::size_t first = err.find("[music] menu track: menu_theme\n");
    const std::size_t next = err.find("[music] menu track: hold_the_line_theme\n");
    ASSERT_NE(first, std::string::npos) << err;
    ASSERT_NE(next, std::string::npos) << "the skip starts the next track at once:\n" << err;
    EXPECT_LT(first, next) << err;
    std::size_t named = 0;
    for (std::size_t at = err.find("[music] "); at != std::string::npos; at = err.find("[music] ", at + 1)) ++named;
    EXPECT_EQ(named, 2u) << "each track once, not every frame:\n" << err;
  }
}

}  // namespace audio_director_test
}  // namespace hv::client

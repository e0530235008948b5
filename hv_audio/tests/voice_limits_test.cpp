/*
 * Tests three parts of the voice code: how a sound name resolves to a limit class, how starting a
 * voice steals older voices or is refused, and the spatial gain and pan and play-plan helpers.
 * LimitRig holds the voice list and the id counter that allocate_voice changes on every start, so
 * ids run 1, 2, 3 in start order and each expected steal list is written as those ids. The limit
 * tests build on ranked_mix, where a class's rank is its place in the priority list. The spatial
 * and plan tests only check results at chosen inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv_audio/mix_config.hpp"
#include "hv_audio/play_plan.hpp"
#include "hv_audio/spatial.hpp"
#include "hv_audio/voice_limits.hpp"

namespace hv::audio {
namespace voice_limits_test {
namespace {

// Priority classes "top", "mid", "low" (ranks 0, 1, 2) and "last" (3); classes of the same names
// map to them; every bus is of class "mid".
MixConfig ranked_mix() {
  // The class names double as priority class names, so the rank of a class is simply its index in
  // mix.priority: top 0, mid 1, low 2, last 3.
  MixConfig mix = default_mix_config();
  mix.priority = {"top", "mid", "low", "last"};
  for (const char* c : {"top", "mid", "low", "last"}) {
    mix.priority_of[c] = c;
    mix.max_voices.per_name[c] = 8;
  }
  // Since every bus maps to "mid", a sound with no class of its own resolves to rank 1 with a
  // per-name limit of 8 on any bus.
  for (std::size_t b = 0; b < kBusCount; ++b) {
    mix.bus_class[static_cast<Bus>(b)] = "mid";
    mix.max_voices.bus[static_cast<Bus>(b)] = 16;
  }
  return mix;
}

// voices is kept in start order, oldest first, and counter is the last id handed out, so the next
// start gets counter + 1.
struct LimitRig {
  std::vector<VoiceRecord> voices;
  std::uint64_t counter = 0;

  // A voice of `rank` (none: unresolved) and the per-name limit, on `bus` with `bus_limit`.
  std::optional<VoiceAllocation> start(const std::string& name, std::optional<std::uint64_t> rank,
                                       std::optional<std::uint64_t> bus_limit, std::uint64_t per_name = 8,
                                       Bus bus = Bus::effects) {
    // Without a rank the bus limit is dropped as well, matching the engine, where an unresolved
    // sound carries no limits at all.
    std::optional<VoiceClass> c;
    if (rank) c = VoiceClass{*rank, per_name};
    return allocate_voice(voices, counter, name, bus, c, c ? bus_limit : std::nullopt);
  }
  std::vector<std::uint64_t> ids() const {
    std::vector<std::uint64_t> out;
    for (const auto& v : voices) out.push_back(v.id);
    return out;
  }
};

TEST(VoiceLimits, ASoundResolvesThroughItsOwnClassElseItsBusClass) {
  MixConfig mix = ranked_mix();
  mix.max_voices.name["boom"] = 1;
  const std::string top = "top";
  const std::string nowhere = "nowhere";
  struct Case {
    const char* label;
    std::string name;
    const std::string* own;
    std::optional<VoiceClass> want;
  };
  // Traces on Bus::ui: "shot" has no own class, so it takes the bus class "mid" (rank 1, 8 per
  // name); an own class "top" wins over the bus (rank 0); "boom" keeps rank 1 but its entry in
  // max_voices.name (1) replaces the class's 8; "nowhere" is not in priority_of, so nothing
  // resolves.
  const Case cases[] = {
      {"bus class", "shot", nullptr, VoiceClass{1, 8}},
      {"own class first", "shot", &top, VoiceClass{0, 8}},
      {"the name's own limit", "boom", nullptr, VoiceClass{1, 1}},
      {"a class no priority names", "shot", &nowhere, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto got = resolve_voice_class(mix, c.name, c.own, Bus::ui);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->rank, c.want->rank);
      EXPECT_EQ(got->per_name_limit, c.want->per_name_limit);
    }
  }
  // Without mix.json nothing resolves, so no limit applies to anything.
  EXPECT_FALSE(resolve_voice_class(default_mix_config(), "shot", nullptr, Bus::effects).has_value());
  // A bus without a class, a priority class missing from the list or from the limits.
  MixConfig holes = ranked_mix();
  // Each of these breaks a different step of the lookup: no class for Bus::voice, a priority class
  // "gone" absent from mix.priority, and "low" left with no per-name limit and no name limit for
  // "x".
  holes.bus_class.erase(Bus::voice);
  holes.priority_of["orphan"] = "gone";
  holes.max_voices.per_name.erase("low");
  const std::string orphan = "orphan";
  const std::string low = "low";
  EXPECT_FALSE(resolve_voice_class(holes, "x", nullptr, Bus::voice).has_value());
  EXPECT_FALSE(resolve_voice_class(holes, "x", &orphan, Bus::effects).has_value());
  EXPECT_FALSE(resolve_voice_class(holes, "x", &low, Bus::effects).has_value());
}

TEST(VoiceLimits, TheSameNameKeepsItsNewestVoicesWhateverTheRank) {
  LimitRig rig;
  // Per-name limit 2, bus limit 16, so only the name limit can cause steals here; ids are 1
  // "shot", 2 "other", 3 "shot".
  rig.start("shot", 3, 16, 2);
  rig.start("other", 3, 16, 2);
  rig.start("shot", 3, 16, 2);
  // The third "shot" steals the first, even though it is of the least important class.
  const auto third = rig.start("shot", 3, 16, 2);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->id, 4u);
  EXPECT_EQ(third->steal, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(rig.ids(), (std::vector<std::uint64_t>{2, 3, 4}));
  // A name limit of 1 for a class that allows more: one voice at a time.
  const auto solo1 = rig.start("solo", 0, 16, 1);
  const auto solo2 = rig.start("solo", 0, 16, 1);
  EXPECT_EQ(solo2->steal, (std::vector<std::uint64_t>{solo1->id}));
}

TEST(VoiceLimits, AFullBusStealsTheOldestOfTheLeastImportantRankOrRefuses) {
  {
    SCOPED_TRACE("four of rank 1 on a bus of 4");
    // A fresh rig for each rank: four rank-1 voices (ids 1 to 4) fill a bus limit of 4, and the
    // new start gets id 5.
    for (std::uint64_t rank : {0u, 1u, 2u}) {
      LimitRig rig;
      for (int k = 0; k < 4; ++k) rig.start("bed" + std::to_string(k), 1, 4);
      const auto got = rig.start("new", rank, 4);
      // Rank 2 is larger than the bus's least important rank 1, so nothing may be stolen and the
      // start is refused; ranks 0 and 1 take the oldest rank-1 voice, id 1.
      if (rank == 2) {
        EXPECT_FALSE(got.has_value());
        EXPECT_EQ(rig.ids(), (std::vector<std::uint64_t>{1, 2, 3, 4}));
        // The refused start spent its id all the same.
        EXPECT_EQ(rig.counter, 5u);
      } else {
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->steal, (std::vector<std::uint64_t>{1}));
        EXPECT_EQ(rig.ids(), (std::vector<std::uint64_t>{2, 3, 4, 5}));
      }
    }
  }
  {
    SCOPED_TRACE("only the largest rank is taken, even when fewer than needed");
    LimitRig rig;
    rig.start("a", 0, 2);
    rig.start("b", 0, 2);
    // Pushed directly, bypassing allocate_voice, which would refuse a rank-1 voice on a bus full
    // of rank 0; this leaves 3 voices on a bus limit of 2.
    rig.voices.push_back(VoiceRecord{"c", ++rig.counter, 1, Bus::effects});
    // Start "d" (id 4): 3 on the bus gives 3 - 2 + 1 = 2 to take, but only one voice has the
    // largest rank 1, so only id 3 goes and the bus ends at three voices.
    const auto got = rig.start("d", 1, 2);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->steal, (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(rig.ids(), (std::vector<std::uint64_t>{1, 2, 4}));
  }
  {
    SCOPED_TRACE("unresolved voices are the first taken");
    LimitRig rig;
    rig.start("a", 0, 2);
    // Unresolved voices are recorded with rank kUnrankedVoice; the steal of ids 2 and 3 below
    // shows it counts as the least important rank, above 3.
    rig.start("u1", std::nullopt, std::nullopt);
    rig.start("u2", std::nullopt, std::nullopt);
    // Id 4 of rank 3: 3 voices on a limit of 2 means 2 are taken, both from the unresolved rank,
    // oldest first.
    const auto got = rig.start("d", 3, 2);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->steal, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(rig.ids(), (std::vector<std::uint64_t>{1, 4}));
  }
  {
    SCOPED_TRACE("other buses do not count");
    LimitRig rig;
    // The music voice fills its own bus limit of 1, but the effects count starts at zero, so the
    // rank-2 start steals nothing.
    rig.start("a", 0, 1, 8, Bus::music);
    const auto got = rig.start("b", 2, 1, 8, Bus::effects);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->steal.empty());
  }
}

TEST(VoiceLimits, SameNameStealsComeFirstAndMakeRoomOnTheBus) {
  LimitRig rig;
  // Bus limit 3, per-name limit 2; all three voices (ids 1 to 3) are rank 0.
  rig.start("x", 0, 3, 2);
  rig.start("top", 0, 3, 2);
  rig.start("x", 0, 3, 2);
  // The bus is full with rank 0 only; a rank-1 "x" would be refused, but its name limit takes the
  // oldest "x" first, which leaves the bus room.
  const auto got = rig.start("x", 1, 3, 2);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->steal, (std::vector<std::uint64_t>{1}));
  // A full bus and a full name: both kinds of steal, same-name ones first.
  LimitRig both;
  // Id 1 is unresolved on effects; id 2, an "x" of rank 1, starts with room under a bus limit of
  // 2.
  both.start("u", std::nullopt, std::nullopt);
  both.start("x", 1, 2, 1);
  // Id 3, limit 1 for both: the name step marks id 2; the bus then counts only the unmarked id 1,
  // full at 1, and takes it from the least important rank, so steals are listed in marking order,
  // 2 then 1.
  const auto two = both.start("x", 1, 1, 1);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->steal, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(both.ids(), (std::vector<std::uint64_t>{3}));
}

TEST(VoiceLimits, AnUnresolvedVoiceAlwaysStartsAndReleaseKeepsTheOrder) {
  LimitRig rig;
  // With no class and no bus limit every start succeeds, here 40 of one name, far past the default
  // per-name limit of 8.
  for (int k = 0; k < 40; ++k) ASSERT_TRUE(rig.start("hum", std::nullopt, std::nullopt).has_value());
  EXPECT_EQ(rig.voices.size(), 40u);
  EXPECT_EQ(rig.voices.front().rank, kUnrankedVoice);
  release_voice(rig.voices, 2);
  // Releasing an id that is not in the list changes nothing, and the removal of id 2 keeps the
  // rest in start order.
  release_voice(rig.voices, 99);
  EXPECT_EQ(rig.voices.size(), 39u);
  EXPECT_EQ(rig.voices[0].id, 1u);
  EXPECT_EQ(rig.voices[1].id, 3u);
}

// --- positions ---

TEST(SpatialGainPan, GainFallsWithDistanceAndFadesOutAt1500Metres) {
  // The expected gains fit (30/d - 0.02) / 0.98 from 30 m outward and full gain within it: at 60
  // m, (0.5 - 0.02) / 0.98 = 0.489796; at 1500 m the bracket reaches zero.
  const struct {
    float metres;
    float gain;
  } cases[] = {{0.0f, 1.0f},        {20.0f, 1.0f},        {30.0f, 1.0f},      {60.0f, 0.489796f},
               {100.0f, 0.285714f}, {300.0f, 0.081633f}, {1000.0f, 0.010204f}, {1430.0f, 0.000999f},
               {1500.0f, 0.0f},     {5000.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metres);
    // Listener at the origin with the default orientation; the emitter sits straight up, so only
    // distance matters.
    const SpatialGainPan got = spatial_gain_pan({}, {}, AudioVec3{0.0f, c.metres, 0.0f});
    EXPECT_NEAR(got.gain, c.gain, 1e-6f);
  }
  // The same distance from a listener elsewhere.
  EXPECT_NEAR(spatial_gain_pan({100, 200, 300}, {}, {100, 260, 300}).gain, 0.489796f, 1e-6f);
}

TEST(SpatialGainPan, PanIsTheCosineToTheListenersRight) {
  const float h = std::sqrt(0.5f);
  // A quarter turn about the vertical axis, after which the expected pans show what lay ahead now
  // lies to the right.
  const AudioQuat quarter_about_y{0.0f, 0.7071068f, 0.0f, 0.7071068f};
  const struct {
    const char* label;
    AudioQuat orientation;
    AudioVec3 emitter;
    float pan;
  } cases[] = {
      {"right", {}, {50, 0, 0}, 1.0f},
      {"left", {}, {-50, 0, 0}, -1.0f},
      {"ahead", {}, {0, 0, -50}, 0.0f},
      {"above", {}, {0, 50, 0}, 0.0f},
      {"45 degrees", {}, {50 * h, 0, -50 * h}, 0.7071068f},
      {"turned: ahead is right", quarter_about_y, {0, 0, -50}, 1.0f},
      {"turned: behind is left", quarter_about_y, {0, 0, 50}, -1.0f},
      {"within a metre", {}, {0.9f, 0, 0}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const SpatialGainPan got = spatial_gain_pan({}, c.orientation, c.emitter);
    EXPECT_NEAR(got.pan, c.pan, 1e-5f);
  }
  // On the listener: full gain, centred.
  const SpatialGainPan on = spatial_gain_pan({3, 4, 5}, quarter_about_y, {3, 4, 5});
  EXPECT_EQ(on.gain, 1.0f);
  EXPECT_EQ(on.pan, 0.0f);
}

TEST(SpatialGainPan, NumbersThatAreNotFiniteGiveSilenceAndTheCentre) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  const struct {
    AudioVec3 listener;
    AudioQuat orientation;
    AudioVec3 emitter;
  } cases[] = {
      {{}, {}, {nan, 0, 0}},     {{}, {}, {inf, 0, 0}},    {{nan, 0, 0}, {}, {1, 2, 3}},
      {{}, {}, {big, big, big}}, {{-big, 0, 0}, {}, {big, 0, 0}},
  };
  for (const auto& c : cases) {
    const SpatialGainPan got = spatial_gain_pan(c.listener, c.orientation, c.emitter);
    EXPECT_EQ(got.gain, 0.0f);
    EXPECT_TRUE(std::isfinite(got.pan));
  }
  // A broken orientation still gives full gain nearby, and a pan that is a number.
  const SpatialGainPan broken = spatial_gain_pan({}, {nan, 0, 0, 1}, {10, 0, 0});
  EXPECT_EQ(broken.gain, 1.0f);
  EXPECT_EQ(broken.pan, 0.0f);
  const SpatialGainPan huge = spatial_gain_pan({}, {big, big, big, big}, {10, 0, 0});
  EXPECT_TRUE(huge.pan >= -1.0f && huge.pan <= 1.0f);
}

// --- play plans ---

SoundDef plan_sound(std::string name) {
  // Every test sound starts from one plain file; each case below clears or adds the fields its
  // kind needs.
  SoundDef s;
  s.name = std::move(name);
  s.file = "a.wav";
  return s;
}

TEST(PlaySoundPlan, EachKindPlansItsFilesInTime) {
  // One planner serves every case, so its variant turns and play ids carry over between the scoped
  // blocks.
  PlayPlanner planner;
  {
    SCOPED_TRACE("variants in turn for the engine's life");
    SoundDef s = plan_sound("v");
    s.file.clear();
    s.variants = std::vector<std::string>{"a", "b", "c"};
    const double lengths[] = {1, 1, 1};
    std::vector<std::uint64_t> files;
    // The turn for "v" lives in the planner, so the fourth call wraps back to file 0.
    for (int k = 0; k < 4; ++k) files.push_back(plan_sound_plays(planner, s, lengths, std::nullopt, 5.0)[0].file_index);
    EXPECT_EQ(files, (std::vector<std::uint64_t>{0, 1, 2, 0}));
  }
  {
    SCOPED_TRACE("sequence");
    SoundDef s = plan_sound("s");
    // Each next file starts after the previous one's length plus the 100 ms gap: 2.0, then 2.0 +
    // 0.5 + 0.1 = 2.6, then 2.6 + 0.2 + 0.1 = 2.9.
    s.sequence = SequenceDef{{"a", "b", "c"}, 100};
    const double lengths[] = {0.5, 0.2, 0.3};
    const auto plan = plan_sound_plays(planner, s, lengths, std::nullopt, 2.0);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].start, 2.0);
    EXPECT_DOUBLE_EQ(plan[1].start, 2.6);
    EXPECT_DOUBLE_EQ(plan[2].start, 2.9);
    EXPECT_EQ(plan[2].file_index, 2u);
  }
  {
    SCOPED_TRACE("repeat");
    SoundDef s = plan_sound("r");
    // Three plays of the one file, each starting its length (1.0 s) plus 250 ms after the last: 0,
    // 1.25, 2.5.
    s.repeat = RepeatDef{3, 250};
    const double lengths[] = {1.0};
    const auto plan = plan_sound_plays(planner, s, lengths, std::nullopt, 0.0);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[1].start, 1.25);
    EXPECT_EQ(plan[2].start, 2.5);
    EXPECT_EQ(plan[2].file_index, 0u);
  }
  {
    SCOPED_TRACE("layer");
    SoundDef s = plan_sound("l");
    s.layer = std::vector<std::string>{"a", "b"};
    const double lengths[] = {1.0, 3.0};
    // Layers start together at the requested time regardless of their lengths.
    const auto plan = plan_sound_plays(planner, s, lengths, std::nullopt, 1.5);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[1].start, 1.5);
    EXPECT_EQ(plan[1].file_index, 1u);
    // Play ids run on across every plan.
    EXPECT_EQ(plan[1].play_id, planner.play_id_counter);
    EXPECT_EQ(plan[0].play_id + 1, plan[1].play_id);
  }
}

TEST(PlaySoundPlan, APerShotPlayNamesThePreviousPlayOfItsEmitter) {
  PlayPlanner planner;
  SoundDef s = plan_sound("gun");
  s.per_shot = PerShotDef{45};
  const double lengths[] = {0.2};
  // The previous play is tracked per emitter: emitter 7's first play has none, emitter 8 and no
  // emitter do not see it.
  const auto first = plan_sound_plays(planner, s, lengths, 7, 0.0);
  EXPECT_FALSE(first[0].previous.has_value());
  const auto other_emitter = plan_sound_plays(planner, s, lengths, 8, 0.0);
  EXPECT_FALSE(other_emitter[0].previous.has_value());
  const auto no_emitter = plan_sound_plays(planner, s, lengths, std::nullopt, 0.0);
  EXPECT_FALSE(no_emitter[0].previous.has_value());
  const auto second = plan_sound_plays(planner, s, lengths, 7, 0.0);
  ASSERT_TRUE(second[0].previous.has_value());
  EXPECT_EQ(*second[0].previous, first[0].play_id);
  EXPECT_EQ(second[0].fade_ms, 45u);
  // Plays without an emitter share one track of their own, so this one names the earlier
  // no-emitter play.
  EXPECT_EQ(*plan_sound_plays(planner, s, lengths, std::nullopt, 0.0)[0].previous, no_emitter[0].play_id);
}

}  // namespace
}  // namespace voice_limits_test
}  // namespace hv::audio

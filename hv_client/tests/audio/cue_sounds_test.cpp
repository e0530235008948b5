/*
 * Checks the pure functions that turn network sound cues into playback choices. sound_cue_name
 * maps each cue kind to a sound name, a ship to place it at and, for hits only, an offset.
 * cue_is_positional names the set of kinds played at a ship. order_frame_cues caps a frame at 64
 * cues, putting every non-laser cue first and then filling up with lasers in their arrival order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_client/audio/cue_sounds.hpp"

namespace hv::client {
namespace audio_cue_sounds_test {
namespace {

// A cue of one kind about one ship, with no offset.
SoundCue at_ship(std::uint8_t kind, std::uint64_t ship, bool flag = false) { return {kind, flag, ship, {}}; }

}  // namespace

// The ship and the flag pick the variant: ship 0 fires lasers as its own, the flag turns a hull
// hit into a shield hit and a loss into a win, and kinds 39 and 255 name nothing.
TEST(CueSounds, EachKindNamesItsSoundAndWhereItPlays) {
  struct Case {
    SoundCue cue;
    std::string_view name;
    std::uint64_t ship;
  };
  const Case cases[] = {
      {at_ship(0, 0), "laser_fire_own", 0},
      {at_ship(0, 3), "laser_fire_enemy", 3},
      {{1, false, 2, {1.0f, 2.0f, 3.0f}}, "hull_hit", 2},
      {at_ship(1, 2, true), "shield_hit", 2},
      {at_ship(9, 4), "result_lose", 0},  // flat kinds ignore the ship
      {at_ship(9, 0, true), "result_win", 0},
      {at_ship(12, 0, true), "fleet_phase_attack", 0},
      {at_ship(13, 0, true), "capital_lost_ours", 0},
      {at_ship(21, 5), "turret_fire", 5},
      {at_ship(34, 6), "ion_fire", 6},
      {at_ship(35, 6), "lcd_lock", 0},
      {at_ship(38, 1), "gatling_ready", 0},
      {at_ship(39, 1), "", 0},
      {at_ship(255, 1), "", 0},
  };
  for (const Case& c : cases) {
    const CueSound sound = sound_cue_name(c.cue);
    EXPECT_EQ(sound.name, c.name) << int(c.cue.kind);
    EXPECT_EQ(sound.ship, c.ship) << int(c.cue.kind);
  }
  EXPECT_EQ(sound_cue_name({1, false, 2, {1.0f, 2.0f, 3.0f}}).offset, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
  // Only a hit carries an offset.
  EXPECT_EQ(sound_cue_name({11, false, 2, {1.0f, 2.0f, 3.0f}}).offset, (std::array<float, 3>{}));
}

// Scans all 256 values of the kind byte, so any extra kind that became positional would show up.
TEST(CueSounds, ThePositionalKindsAreExactlyThoseHeardAtAShip) {
  std::vector<int> positional;
  for (int k = 0; k < 256; ++k) {
    if (cue_is_positional(static_cast<std::uint8_t>(k))) positional.push_back(k);
  }
  EXPECT_EQ(positional, (std::vector<int>{0, 1, 10, 11, 14, 15, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30,
                                          33, 34}));
}

// 65 lasers plus 3 other kinds give 68 cues; the output keeps the 3 others in their order, then
// lasers 0 to 60, for 64 in all.
TEST(CueSounds, AnOverfullFrameKeepsTheOtherKindsFirstAndFillsUpWithLasers) {
  std::vector<SoundCue> cues;
  for (std::uint64_t i = 0; i < 65; ++i) {
    cues.push_back(at_ship(0, i));
    if (i == 10) cues.push_back(at_ship(2, 0));
    if (i == 20) cues.push_back(at_ship(11, 1));
    if (i == 30) cues.push_back(at_ship(19, 0));
  }
  std::vector<SoundCue> lasers;
  std::vector<SoundCue> out;
  order_frame_cues(cues, lasers, out);
  ASSERT_EQ(out.size(), 64u);
  EXPECT_EQ(out[0].kind, 2);
  EXPECT_EQ(out[1].kind, 11);
  EXPECT_EQ(out[2].kind, 19);
  for (std::size_t i = 3; i < 64; ++i) {
    EXPECT_EQ(out[i].kind, 0);
    EXPECT_EQ(out[i].value, i - 3);  // the first 61 lasers, in order
  }

  // A frame that fits keeps its own order.
  const std::vector<SoundCue> few{at_ship(0, 1), at_ship(2, 0), at_ship(0, 2)};
  // The same lasers and out buffers are used again, and out is replaced instead of appended to.
  order_frame_cues(few, lasers, out);
  EXPECT_EQ(out, few);
}

}  // namespace audio_cue_sounds_test
}  // namespace hv::client

/*
 * Tests parse_sound_bank, which reads a JSON array of sound definitions into SoundDefs or returns
 * an AudioLoadError. A definition may be an object or a positional array, and absent keys take
 * defaults. After reading, each sound's rules run in a fixed order, and the first failure becomes
 * the bank's only message, quoting the sound's name. Reader errors instead carry a "<sounds>:"
 * prefix and the line and column where reading stopped. sound_kind and sound_file_names report
 * which form a loaded sound takes and which files it names.
 */
#include <gtest/gtest.h>

#include <string>

#include "hv_audio/sound_bank.hpp"

namespace hv::audio {
namespace sound_bank_test {
namespace {

// The bank's one message for a text: the rule's message, "<sounds>: ..." for a reader error, or
// "" when the bank loads.
std::string sound_bank_outcome(const std::string& text) {
  auto bank = parse_sound_bank(text);
  return bank ? std::string() : bank.error().text();
}

TEST(SoundBankRules, EachRuleAcceptsItsEdgesAndRefusesWithItsMessage) {
  // One sound definition and the message it must give. The loop wraps it in brackets to make a
  // one-element bank.
  struct Case {
    const char* sound;  // one definition, inside the bank's array
    const char* message;  // "" when it loads
  };
  // Ranges include both ends: volume 0..2 (1e300 reads, then fails the rule), repeat.count 1..16,
  // gap_ms 0..10000 and fade_ms 0..1000. The only-one-of message lists the forms set, in the order
  // variants, sequence, layer, repeat, per_shot. A name of white space alone is empty. A blank
  // file with no other files is missing, but beside variants it is a conflict. per_shot still
  // needs a file and cannot loop, and looped is refused for sequence and repeat. Every duck
  // setting out of range shares one message.
  const Case cases[] = {
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "volume": 0})", ""},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "volume": 2})", ""},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "volume": 2.01})", "'x': volume must be 0..2"},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "volume": -0.01})", "'x': volume must be 0..2"},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "volume": 1e300})", "'x': volume must be 0..2"},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "pitch": [1, 1]})", ""},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "pitch": [0.5, 4]})", ""},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "pitch": [0, 1]})", "'x': bad pitch range"},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "pitch": [1.5, 1.2]})", "'x': bad pitch range"},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "pitch": [1, 4.5]})", "'x': bad pitch range"},
      // Only-one-of comes before every file rule (these files would break them).
      {R"({"name": "x", "bus": "effects", "layer": ["a"], "repeat": {"count": 0}})",
       "'x': only one of variants, sequence, layer, repeat, per_shot may be set (got layer, repeat)"},
      {R"({"name": "x", "bus": "effects", "variants": ["a", "b"], "layer": ["a", "b"], "per_shot": {}})",
       "'x': only one of variants, sequence, layer, repeat, per_shot may be set (got variants, layer, per_shot)"},
      {R"({"name": "x", "bus": "effects", "variants": ["a.ogg"]})", "'x': variants needs at least 2 files"},
      {R"({"name": "x", "bus": "effects", "sequence": {"files": ["a.ogg"]}})",
       "'x': sequence.files needs at least 2 files"},
      {R"({"name": "x", "bus": "effects", "variants": ["a.ogg", ""]})", "'x': variants has an empty file name"},
      // U+3000 and a tab are white space too.
      {"{\"name\": \"x\", \"bus\": \"effects\", \"layer\": [\"a.ogg\", \"\xe3\x80\x80\\t\"]}",
       "'x': layer has an empty file name"},
      {R"({"name": "x", "file": "  ", "bus": "effects", "variants": ["a.ogg", "b.ogg"]})",
       "'x': give the files in variants, not in file as well"},
      {R"({"name": "x", "bus": "effects", "sequence": {"files": ["a", "b"], "gap_ms": 10001}})",
       "'x': sequence.gap_ms must be 0..10000"},
      {R"({"name": "x", "bus": "effects", "sequence": {"files": ["a", "b"], "gap_ms": 10000}})", ""},
      {R"({"name": "x", "file": "  ", "bus": "effects"})", "'x': file is missing"},
      {R"({"name": "x", "bus": "effects"})", "'x': file is missing"},
      {R"({"name": "x", "bus": "effects", "per_shot": {}})", "'x': file is missing"},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "repeat": {"count": 0}})", "'x': repeat.count must be 1..16"},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "repeat": {"count": 17}})", "'x': repeat.count must be 1..16"},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "repeat": {"count": 16}})", ""},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "repeat": {"count": 2, "gap_ms": 10001}})",
       "'x': repeat.gap_ms must be 0..10000"},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "per_shot": {"fade_ms": 1000}})", ""},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "per_shot": {"fade_ms": 1001}})",
       "'x': per_shot.fade_ms must be 0..1000"},
      {R"({"name": "x", "file": "a.ogg", "bus": "effects", "looped": true, "per_shot": {}})",
       "'x': per_shot cannot be looped"},
      {R"({"name": "x", "bus": "effects", "looped": true, "sequence": {"files": ["a", "b"]}})",
       "'x': looped works with single, variants or layer only"},
      {R"({"name": "x", "file": "a", "bus": "effects", "looped": true, "repeat": {"count": 2}})",
       "'x': looped works with single, variants or layer only"},
      {R"({"name": "x", "file": "a", "bus": "music", "looped": true})", ""},
      {R"({"name": "x", "bus": "ambience", "looped": true, "layer": ["a", "b"]})", ""},
      {R"({"name": "x", "bus": "ui", "looped": true, "variants": ["a", "b"]})", ""},
      {R"({"name": "x", "file": "a", "bus": "effects", "duck": {"db": 0}})", ""},
      {R"({"name": "x", "file": "a", "bus": "effects", "duck": {"db": -60, "hold_s": 10, "attack_s": 2,
          "release_s": 0.05, "range_m": 100000}})", ""},
      {R"({"name": "x", "file": "a", "bus": "effects", "duck": {"attack_s": 0}})",
       "'x': duck needs db -60..0, hold_s 0..10, attack_s 0.01..2, release_s 0.05..5, range_m 1..100000"},
      {R"({"name": "x", "file": "a", "bus": "effects", "duck": {"range_m": 0.5}})",
       "'x': duck needs db -60..0, hold_s 0..10, attack_s 0.01..2, release_s 0.05..5, range_m 1..100000"},
      {R"({"name": "x", "file": "a", "bus": "effects", "duck": {"db": 0.5}})",
       "'x': duck needs db -60..0, hold_s 0..10, attack_s 0.01..2, release_s 0.05..5, range_m 1..100000"},
      // Rules run in order within one sound: the volume is reported before the pitch and the files.
      {R"({"name": "x", "bus": "effects", "volume": 3, "pitch": [0, 0]})", "'x': volume must be 0..2"},
  };
  // Each case is checked on its own, and its text is shown with any mismatch.
  for (const Case& c : cases) {
    EXPECT_EQ(sound_bank_outcome(std::string("[") + c.sound + "]"), c.message) << c.sound;
  }
}

TEST(SoundBankRules, TheSecondOfTwoNamesAlikeIsReportedAndCaseCounts) {
  // The names differ only in case, so both load.
  EXPECT_EQ(sound_bank_outcome(R"([{"name": "Boom", "file": "a", "bus": "effects"},
                                  {"name": "boom", "file": "a", "bus": "effects"}])"),
            "");
  // The duplicate's other faults are not tried; an earlier sound's rules all ran first.
  EXPECT_EQ(sound_bank_outcome(R"([{"name": "boom", "file": "a", "bus": "effects"},
                                  {"name": "boom", "bus": "effects", "volume": 9}])"),
            "duplicate sound name 'boom'");
  // The first sound's volume fault is reported; the duplicate name behind it never is.
  EXPECT_EQ(sound_bank_outcome(R"([{"name": "a", "file": "a", "bus": "effects", "volume": 9},
                                  {"name": "a", "file": "a", "bus": "effects"}])"),
            "'a': volume must be 0..2");
}

TEST(SoundBankRead, DefaultsFillEveryAbsentKeyAndTheArrayFormReadsInTableOrder) {
  // White space around an empty array still reads as an empty bank.
  auto empty = parse_sound_bank(" [ ] ");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // The first entry leaves out volume, pitch and looped, and gives an empty duck, a repeat without
  // gap_ms, an extra loudness key and a null sequence. The second uses the positional array form,
  // with an empty file, a one-value duck and the sequence's files. The third gives per_shot and
  // duck as arrays.
  auto bank = parse_sound_bank(R"([
    {"name": "shot", "file": "shot.ogg", "bus": "effects", "duck": {}, "repeat": {"count": 16},
     "loudness": 3, "sequence": null},
    ["seq", "", "voice", 0.5, [0.9, 1.1], false, [-12], null, [["a.ogg", "b.ogg"]]],
    {"name": "shots", "file": "s.ogg", "bus": "ui", "per_shot": [], "duck": [-3, 1, 0.5, 1, 40]}
  ])");
  ASSERT_TRUE(bank.has_value()) << bank.error().text();
  ASSERT_EQ(bank->size(), 3u);
  const SoundDef& shot = (*bank)[0];
  // An empty duck takes −9 dB, a 0.3 s hold, a 0.15 s attack, a 0.8 s release and no range; a
  // repeat without gap_ms gets 0 ms.
  EXPECT_EQ(shot.volume, 1.0f);
  EXPECT_EQ(shot.pitch, (std::array<float, 2>{1.0f, 1.0f}));
  EXPECT_FALSE(shot.looped);
  ASSERT_TRUE(shot.duck.has_value());
  EXPECT_EQ(shot.duck->db, -9.0f);
  EXPECT_EQ(shot.duck->hold_s, 0.3f);
  EXPECT_EQ(shot.duck->attack_s, 0.15f);
  EXPECT_EQ(shot.duck->release_s, 0.8f);
  EXPECT_FALSE(shot.duck->range_m.has_value());
  ASSERT_TRUE(shot.repeat.has_value());
  EXPECT_EQ(shot.repeat->gap_ms, 0u);
  // A null sequence reads as absent.
  EXPECT_FALSE(shot.sequence.has_value());
  EXPECT_EQ(sound_kind(shot), SoundKind::repeat);
  EXPECT_EQ(sound_file_names(shot), std::vector<std::string>{"shot.ogg"});

  const SoundDef& seq = (*bank)[1];
  EXPECT_EQ(seq.name, "seq");
  EXPECT_EQ(seq.bus, Bus::voice);
  EXPECT_EQ(seq.volume, 0.5f);
  ASSERT_TRUE(seq.sequence.has_value());
  // A sequence without gap_ms gets 250 ms, and a duck given only its dB keeps the default hold.
  EXPECT_EQ(seq.sequence->gap_ms, 250u);
  EXPECT_EQ(sound_kind(seq), SoundKind::sequence);
  EXPECT_EQ(sound_file_names(seq), (std::vector<std::string>{"a.ogg", "b.ogg"}));
  EXPECT_EQ(seq.duck->db, -12.0f);
  EXPECT_EQ(seq.duck->hold_s, 0.3f);

  const SoundDef& shots = (*bank)[2];
  // An empty per_shot array takes a 30 ms fade, and the duck array's fifth value is its range.
  EXPECT_EQ(shots.per_shot->fade_ms, 30u);
  EXPECT_EQ(shots.duck->range_m, 40.0f);
}

TEST(SoundBankRead, ReaderErrorsCarryTheBankLabelAndPosition) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Reader failures covered: an unknown duck key, and a bus not spelt exactly in lower case. Also
  // a missing bus and a repeated key. Then a fractional or negative count, a three-value pitch and
  // text after the array. Last, an object where the array belongs, and a positional array with
  // more elements than a definition has.
  const Case cases[] = {
      {R"([{"name": "x", "file": "a", "bus": "effects", "duck": {"gain": 1}}])",
       "<sounds>: unknown field `gain`, expected one of `db`, `hold_s`, `attack_s`, `release_s`, `range_m` at line 1 "
       "column 61"},
      {R"([{"name": "x", "file": "a", "bus": "sfx"}])",
       "<sounds>: unknown variant `sfx`, expected one of `effects`, `music`, `ambience`, `ui`, `voice` at line 1 column 40"},
      {R"([{"name": "x", "file": "a", "bus": "Effects"}])",
       "<sounds>: unknown variant `Effects`, expected one of `effects`, `music`, `ambience`, `ui`, `voice` at line 1 "
       "column 44"},
      {R"([{"name": "x", "file": "a"}])", "<sounds>: missing field `bus` at line 1 column 27"},
      {R"([{"name": "x", "name": "y", "file": "a", "bus": "ui"}])", "<sounds>: duplicate field `name` at line 1 column 21"},
      {R"([{"name": "x", "file": "a", "bus": "ui", "repeat": {"count": 2.5}}])",
       "<sounds>: invalid type: floating point `2.5`, expected u32 at line 1 column 64"},
      {R"([{"name": "x", "file": "a", "bus": "ui", "repeat": {"count": -1}}])",
       "<sounds>: invalid value: integer `-1`, expected u32 at line 1 column 63"},
      {R"([{"name": "x", "file": "a", "bus": "ui", "pitch": [1, 1, 1]}])",
       "<sounds>: invalid length 3, expected an array of length 2 at line 1 column 59"},
      {R"([{"name": "x", "file": "a", "bus": "ui"}] [])", "<sounds>: trailing characters at line 1 column 43"},
      {R"({"name": "x", "file": "a", "bus": "ui"})", "<sounds>: invalid type: map, expected a sequence at line 1 column 0"},
      {R"([["x", "a", "ui", 1, [1, 1], false, null, null, null, null, null, null, 5]])",
       "<sounds>: trailing characters at line 1 column 73"},
  };
  for (const Case& c : cases) {
    auto bank = parse_sound_bank(c.text);
    ASSERT_FALSE(bank.has_value()) << c.text;
    // Every reader failure is of kind Json, kept apart from rule failures.
    EXPECT_EQ(bank.error().kind, AudioLoadError::Kind::Json);
    EXPECT_EQ(bank.error().text(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace sound_bank_test
}  // namespace hv::audio

/*
 * Tests load_sound_bank with RecordingFileLoader standing in for the decoders, so the tests see
 * which paths reach decoding and which failures come back. The cases check that a failed file
 * costs only its own sound, that names reaching outside the bank folder are refused before any
 * decoder sees them, and that a bank which fails to read or validate leaves the bank empty and
 * reads no mix file. Others check that mix.json and mix_targets.json beside the bank apply in
 * turn, with one log line on the first failure. The last test checks bank_file_path's joining
 * rules and a bank path given without a folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_audio/bank_load.hpp"
#include "hv_audio/tests/audio_log_capture.hpp"
#include "hv_audio/tests/audio_temp_dir.hpp"
#include "hv_json/log.hpp"
#include "hv_json/text_file.hpp"

namespace hv::audio {
namespace bank_load_test {
namespace {

using testing::AudioLogCapture;
using testing::AudioTempDir;

// Stands in for the engine's decoders: a file loads when it can be read whole and does not say
// "broken"; every path handed over is recorded.
struct RecordingFileLoader {
  // Every path the callback was handed, in call order; tests compare it to prove which names
  // reached decoding.
  std::vector<std::filesystem::path> asked;

  // The returned callback captures `this`, so the loader must outlive any load that uses it.
  AddSoundFiles adder() {
    return [this](const SoundDef&, std::span<const std::filesystem::path> files) {
      std::vector<SoundFileFailure> failed;
      for (const auto& f : files) {
        asked.push_back(f);
        // Reads at most 1u << 20 bytes (1 MiB); a missing file fails here with the operating
        // system's message, which then shows up in the failure line.
        auto bytes = read_whole_file(f, 1u << 20, "too large");
        if (!bytes) failed.push_back({f, bytes.error()});
        else if (*bytes == "broken") failed.push_back({f, "not a sound"});
      }
      return failed;
    };
  }
};

// Passes every mix check, with values that differ from the built-in ones (ceiling -3, retrigger
// 50, not -1 and 30), so the tests can tell whether it was applied.
constexpr const char* kValidMix = R"({"limiter": {"ceiling_dbtp": -3, "release_ms": 200}, "retrigger_ms": 50,
  "priority": ["top"], "priority_of": {"all": "top"},
  "bus_class": {"effects": "all", "music": "all", "ambience": "all", "ui": "all", "voice": "all"},
  "max_voices": {"per_name": {"top": 2}, "bus": {"effects": 9, "music": 1, "ambience": 1, "ui": 1, "voice": 1}}})";

TEST(SoundBankLoad, AFailedFileCostsOnlyItsOwnSound) {
  AudioTempDir dir;
  // The contents are just text: the fake loader accepts anything readable except the exact text
  // "broken".
  dir.write("audio/shot.ogg", "sound");
  dir.write("audio/hit/a.ogg", "sound");
  dir.write("audio/hit/c.ogg", "broken");
  const auto bank_path = dir.write("audio/sounds.json", R"([
    {"name": "shot", "file": "shot.ogg", "bus": "effects"},
    {"name": "hit", "bus": "effects", "variants": ["hit/a.ogg", "hit/b.ogg", "hit/c.ogg"]},
    {"name": "escape", "file": "../secret.ogg", "bus": "ui"},
    {"name": "rooted", "file": "/etc/hostname", "bus": "ui"}
  ])");
  // secret.ogg really exists, so the refusal of "../secret.ogg" comes from the name rule and not
  // from a missing file.
  dir.write("secret.ogg", "sound");
  RecordingFileLoader loader;
  SoundBank bank;
  AudioLogCapture log;
  auto failures = load_sound_bank(bank, bank_path, loader.adder());
  ASSERT_TRUE(failures.has_value()) << failures.error().text();
  const std::string folder = (dir.path() / "audio").string();
  // Each line reads "name (path: reason)". Decoded files show the joined path, while refused names
  // appear exactly as written in the bank.
  EXPECT_EQ(*failures, (std::vector<std::string>{
                           "hit (" + folder + "/hit/b.ogg: No such file or directory)",
                           "hit (" + folder + "/hit/c.ogg: not a sound)",
                           "escape (../secret.ogg: not a file name inside the sound folder)",
                           "rooted (/etc/hostname: not a file name inside the sound folder)",
                       }));
  // Names outside the folder are never handed to the decoders.
  EXPECT_EQ(loader.asked, (std::vector<std::filesystem::path>{folder + "/shot.ogg", folder + "/hit/a.ogg",
                                                              folder + "/hit/b.ogg", folder + "/hit/c.ogg"}));
  EXPECT_TRUE(bank.is_playable("shot"));
  // One of hit's three variants failing makes the whole sound unplayable, while shot, in the same
  // bank, stays playable.
  EXPECT_FALSE(bank.is_playable("hit"));
  EXPECT_FALSE(bank.is_playable("escape"));
  EXPECT_FALSE(bank.is_playable("nothing"));
  ASSERT_NE(bank.find("hit"), nullptr);
  // A sound that cannot play still stays in the bank with its definition intact.
  EXPECT_EQ(bank.find("hit")->variants->size(), 3u);
  EXPECT_EQ(bank.sounds.size(), 4u);
  EXPECT_EQ(log.text(), "");
  // Without mix files the built-in values stay.
  EXPECT_EQ(bank.mix.config.retrigger_ms, 30.0f);
  EXPECT_TRUE(bank.mix.targets.empty());
}

TEST(SoundBankLoad, ABankThatDoesNotLoadReadsNothingElseAndLeavesNoSounds) {
  AudioTempDir dir;
  dir.write("mix.json", R"({"broken": true})");
  dir.write("a.ogg", "sound");
  dir.write("good.json", R"([{"name": "a", "file": "a.ogg", "bus": "ui"}])");
  dir.write("bad_rule.json", R"([{"name": "a", "file": "a.ogg", "bus": "ui", "volume": 3}])");
  dir.write("bad_json.json", R"([{"name": "a", "file": "a.ogg", "bus": "ui"},])");
  RecordingFileLoader loader;
  SoundBank bank;
  AudioLogCapture log;
  // A good load first fills the bank, so the later failures show that they empty it.
  ASSERT_TRUE(load_sound_bank(bank, dir.path() / "good.json", loader.adder()).has_value());
  ASSERT_EQ(bank.sounds.size(), 1u);
  log.clear();
  loader.asked.clear();

  auto missing = load_sound_bank(bank, dir.path() / "sounds.json", loader.adder());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, AudioLoadError::Kind::Read);
  // A missing bank file is a Read error whose text is the path and the operating system's message.
  EXPECT_EQ(missing.error().text(), (dir.path() / "sounds.json").string() + ": No such file or directory");

  auto rule = load_sound_bank(bank, dir.path() / "bad_rule.json", loader.adder());
  ASSERT_FALSE(rule.has_value());
  // volume 3 lies outside 0..2, so the rule check rejects the whole bank and not just that sound.
  EXPECT_EQ(rule.error().text(), "'a': volume must be 0..2");

  auto json = load_sound_bank(bank, dir.path() / "bad_json.json", loader.adder());
  ASSERT_FALSE(json.has_value());
  // JSON syntax errors are labelled <sounds> and give the line and column of the trailing comma.
  EXPECT_EQ(json.error().text(), "<sounds>: trailing comma at line 1 column 46");

  // The broken mix.json beside them was never read: it would have written a line.
  EXPECT_EQ(log.text(), "");
  EXPECT_TRUE(loader.asked.empty());
  // After the failed loads, the sounds from the earlier good load are gone and "a" is no longer
  // playable.
  EXPECT_TRUE(bank.sounds.empty());
  EXPECT_FALSE(bank.is_playable("a"));
}

TEST(SoundBankLoad, MixFilesApplyInTurnAndAFailureLeavesOneLine) {
  AudioTempDir dir;
  dir.write("a.ogg", "sound");
  const auto bank_path = dir.write("sounds.json", R"([{"name": "a", "file": "a.ogg", "bus": "ui"}])");
  RecordingFileLoader loader;
  SoundBank bank;
  AudioLogCapture log;

  // Both files good: both apply.
  dir.write("mix.json", kValidMix);
  // The underscore key "_note" is skipped as a comment, so only "a" becomes a target.
  dir.write("mix_targets.json", R"({"_note": 1, "a": {"class": "all"}})");
  ASSERT_TRUE(load_sound_bank(bank, bank_path, loader.adder()).has_value());
  EXPECT_EQ(bank.mix.config.limiter.ceiling_dbtp, -3.0f);
  EXPECT_EQ(bank.mix.targets, (MixTargets{{"a", "all"}}));
  EXPECT_EQ(log.text(), "");

  // A broken mix.json: one line, the earlier settings stay, mix_targets.json is not read (it is
  // broken too and would be named), and the bank still loads.
  bank.mix = MixSettings{};
  // This file parses, but its empty priority list fails validation.
  dir.write("mix.json", R"({"limiter": {"ceiling_dbtp": -1, "release_ms": 80}, "retrigger_ms": 30, "priority": [],
    "priority_of": {}, "bus_class": {}, "max_voices": {"per_name": {}, "bus": {}}})");
  dir.write("mix_targets.json", "[");
  auto loaded = load_sound_bank(bank, bank_path, loader.adder());
  ASSERT_TRUE(loaded.has_value());
  // The bank itself still loads and a.ogg decodes, so the failure list is empty.
  EXPECT_TRUE(loaded->empty());
  EXPECT_TRUE(bank.is_playable("a"));
  // One log line, naming mix.json; mix_targets.json (also broken) is not read, so it is not named.
  EXPECT_EQ(log.text(), "audio: " + (dir.path() / "mix.json").string() +
                            ": priority must list each priority class once; mix settings left as they were\n");
  EXPECT_EQ(bank.mix.config.retrigger_ms, 30.0f);
  EXPECT_TRUE(bank.mix.config.priority.empty());

  // A valid mix.json with a broken mix_targets.json: the former applies, the old targets stay and
  // the line names the latter.
  log.clear();
  // Seeds targets that no file contains, so it can be seen that a failing mix_targets.json keeps
  // them.
  bank.mix.targets = {{"old", "kept"}};
  dir.write("mix.json", kValidMix);
  dir.write("mix_targets.json", R"({"a": {"class": "all"}, "b": 5})");
  ASSERT_TRUE(load_sound_bank(bank, bank_path, loader.adder()).has_value());
  // mix.json applied (retrigger 50) even though mix_targets.json failed after it.
  EXPECT_EQ(bank.mix.config.retrigger_ms, 50.0f);
  EXPECT_EQ(bank.mix.targets, (MixTargets{{"old", "kept"}}));
  EXPECT_EQ(log.text(), "audio: " + (dir.path() / "mix_targets.json").string() +
                            ": invalid type: integer `5`, expected struct Entry at line 1 column 30; mix settings left "
                            "as they were\n");
}

TEST(SoundBankLoad, BankFileNamesStayInsideTheFolder) {
  const std::filesystem::path folder = "data/audio";
  struct Case {
    const char* name;
    const char* joined;  // "" when refused
  };
  // A ".." inside a name part ("a..b") is allowed and "./" is kept in the joined path. Any ".."
  // part that climbs out, an absolute path or an empty name is refused.
  const Case cases[] = {
      {"shot.ogg", "data/audio/shot.ogg"},
      {"weapons/laser.ogg", "data/audio/weapons/laser.ogg"},
      {"./a..b.ogg", "data/audio/./a..b.ogg"},
      {"../shot.ogg", ""},
      {"weapons/../../shot.ogg", ""},
      {"weapons/..", ""},
      {"/etc/passwd", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const auto joined = bank_file_path(folder, c.name);
    EXPECT_EQ(joined ? joined->string() : std::string(), c.joined) << c.name;
  }
  // An eight-byte name holding a NUL after ".." is refused too.
  EXPECT_FALSE(bank_file_path(folder, std::string_view("..\0x.ogg", 8)).has_value());
  // A bank given without a folder takes the working folder as its own.
  AudioTempDir dir;
  dir.write("a.ogg", "sound");
  dir.write("sounds.json", R"([{"name": "a", "file": "a.ogg", "bus": "ui"}])");
  const auto cwd = std::filesystem::current_path();
  // The working folder is changed for this load and restored right after it, before any ASSERT can
  // leave the test early.
  std::filesystem::current_path(dir.path());
  RecordingFileLoader loader;
  SoundBank bank;
  const auto loaded = load_sound_bank(bank, "sounds.json", loader.adder());
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(loaded.has_value());
  // With no folder in the bank path, the folder is taken as ".", so the file becomes "./a.ogg".
  EXPECT_EQ(loader.asked, std::vector<std::filesystem::path>{"./a.ogg"});
}

}  // namespace
}  // namespace bank_load_test
}  // namespace hv::audio

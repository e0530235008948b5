/*
 * Checks that loading a sound bank through the engine, and decoding many files at once, give the
 * same results as decoding one file after another. MixedBank writes a temporary folder with a
 * sounds.json of forty entries in WAV, Ogg Vorbis and FLAC, with some entries naming missing,
 * broken, empty or out-of-folder files. The first test loads that bank with a hand-written serial
 * callback, then through an engine and through add_sounds, and compares failure lists, playability
 * and decoded samples. The second test runs decode_sound_files over present, absent and repeated
 * paths and checks each slot against a lone decode_sound_file call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_audio/audio_engine.hpp"
#include "hv_audio/bank_load.hpp"
#include "hv_audio/sound_data.hpp"
#include "hv_audio/tests/audio_temp_dir.hpp"
#include "hv_audio/tests/sound_files.hpp"

namespace hv::audio {
namespace bank_decode_test {
namespace {

using testing::AudioTempDir;

// Compares the sample vectors as one boolean, so a mismatch reports only the label `what` and not
// the samples themselves.
void expect_same_sound(const SoundData& got, const SoundData& want, const std::string& what) {
  EXPECT_EQ(got.sample_rate, want.sample_rate) << what;
  EXPECT_EQ(got.channels, want.channels) << what;
  EXPECT_TRUE(got.samples == want.samples) << what;
}

// A folder of many sounds in every format, with files missing, broken, empty and outside the
// folder, spread so that the decoding threads finish out of order.
struct MixedBank {
  AudioTempDir dir;
  std::filesystem::path path;

  MixedBank() {
    std::string sounds = "[";
    for (int k = 0; k < 40; ++k) {
      // Frame counts cycle through seven sizes (k=0 gives 480, k=6 gives 480 + 6*4800 = 29280, k=7
      // starts over at 480), so the files take different times to decode.
      const std::size_t frames = 480 + 4800 * static_cast<std::size_t>(k % 7);
      // Every third sound (k=0, 3, 6, …) is stereo, and the third argument differs for each k, so
      // no two files hold the same samples.
      const auto samples = testing::tone(frames, k % 3 == 0 ? 2 : 1, 0.1 + 0.01 * k);
      const int channels = k % 3 == 0 ? 2 : 1;
      const std::string stem = fmt::format("s{:02}", k);
      std::string file;
      // k%4 picks the writer: WAV at 48000, Ogg at 48000, FLAC at 44100, or a WAV at 22050 written
      // with other format arguments.
      switch (k % 4) {
        case 0: file = stem + ".wav"; dir.write("audio/" + file, testing::wav_file(samples, channels, 48000, 1, 16)); break;
        case 1: file = stem + ".ogg"; dir.write("audio/" + file, testing::ogg_vorbis_file(samples, channels, 48000)); break;
        case 2: file = stem + ".flac"; dir.write("audio/" + file, testing::flac_file(samples, channels, 44100)); break;
        default: file = stem + ".wav"; dir.write("audio/" + file, testing::wav_file(samples, channels, 22050, 3, 32)); break;
      }
      std::string entry = fmt::format(R"({{"name": "{}", "file": "{}", "bus": "effects"}})", stem, file);
      // k = 4, 13, 22, 31 become layered sounds whose second file is never written. These k never
      // meet the broken-variant set (5, 16, 27, 38), 17 or 23, so no entry is overwritten.
      if (k % 9 == 4) entry = fmt::format(R"({{"name": "{}", "layer": ["{}", "missing{}.wav"], "bus": "ui"}})", stem, file, k);
      if (k % 11 == 5) {
        // The file starts with the Ogg page signature and is then filler, so it fails in the
        // decoder rather than at opening.
        dir.write(fmt::format("audio/broken{}.ogg", k), "OggS" + std::string(80, 'x'));
        entry = fmt::format(R"({{"name": "{}", "variants": ["broken{}.ogg", "{}", "broken{}.ogg"], "bus": "ui"}})", stem,
                            k, file, k);
      }
      // The "../" name must be refused by the folder rule, so it is never decoded.
      if (k == 17) entry = fmt::format(R"({{"name": "{}", "variants": ["{}", "../outside.wav"], "bus": "ui"}})", stem, file);
      if (k == 23) {
        // A WAV with zero frames, placed first in a sequence with a good file after it.
        dir.write("audio/empty.wav", testing::wav_file({}, 1, 48000, 1, 16));
        entry = fmt::format(R"({{"name": "{}", "sequence": {{"files": ["empty.wav", "{}"], "gap_ms": 10}}, "bus": "ui"}})",
                            stem, file);
      }
      sounds += (k == 0 ? "" : ",\n") + entry;
    }
    // sounds.json is written only after every sound file exists; its path is what the tests load.
    path = dir.write("audio/sounds.json", sounds + "]");
  }
};

TEST(SoundBankDecode, TheEnginesLoadMatchesOneFileAfterAnother) {
  MixedBank files;
  // One file after another, through the plain loader.
  SoundBank serial;
  std::map<std::string, std::vector<SoundData>> serial_loaded;
  // The callback decodes each path in order and keeps a sound's data only when all of its files
  // decoded, which mirrors what engine.loaded must hold.
  const auto want = load_sound_bank(serial, files.path, [&](const SoundDef& sound, std::span<const std::filesystem::path> paths) {
    std::vector<SoundFileFailure> failed;
    std::vector<SoundData> decoded;
    for (const auto& p : paths) {
      auto data = decode_sound_file(p);
      if (data) decoded.push_back(std::move(*data));
      else failed.push_back({p, data.error()});
    }
    if (failed.empty()) serial_loaded[sound.name] = std::move(decoded);
    return failed;
  });
  ASSERT_TRUE(want.has_value()) << want.error().text();
  // Four sounds with a missing layer and four with broken variants already give at least eight
  // failure lines.
  ASSERT_GE(want->size(), 8u);  // the bank is meant to fail in several places

  AudioEngine engine = audio_engine_new(AudioOutputKind::manual);
  const auto got = load_sound_bank(engine, files.path);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  // Failure lines must match in content and in order even though the engine's decoding may finish
  // out of order.
  EXPECT_EQ(*got, *want);
  ASSERT_EQ(engine.bank.size(), serial.sounds.size());
  for (std::size_t k = 0; k < serial.sounds.size(); ++k) {
    const std::string& name = serial.sounds[k].name;
    // A sound is in engine.loaded exactly when the serial bank marked it playable.
    ASSERT_EQ(engine.loaded.contains(name), serial.playable[k] != 0) << name;
    if (serial.playable[k] == 0) continue;
    const auto& decoded = engine.loaded.at(name);
    const auto& expected = serial_loaded.at(name);
    ASSERT_EQ(decoded.size(), expected.size()) << name;
    for (std::size_t f = 0; f < decoded.size(); ++f) expect_same_sound(*decoded[f], expected[f], name);
  }

  // Sounds added from a folder take the same road.
  AudioEngine added = audio_engine_new(AudioOutputKind::manual);
  // add_sounds takes the folder and the sound definitions that were already parsed, and must
  // report the same failures and load as many sounds.
  EXPECT_EQ(add_sounds(added, files.path.parent_path(), serial.sounds), *want);
  EXPECT_EQ(added.loaded.size(), serial_loaded.size());
}

TEST(SoundBankDecode, ManyFilesAtOnceAnswerInTheirOwnOrder) {
  // An empty list of paths gives an empty result.
  EXPECT_TRUE(decode_sound_files({}).empty());
  AudioTempDir dir;
  std::vector<std::filesystem::path> paths;
  for (int k = 0; k < 25; ++k) {
    const std::size_t frames = 100 + 977 * static_cast<std::size_t>((k * 7) % 13);
    // k = 5, 11, 17, 23 name files that are never written, so their slots must carry the same
    // error as a lone decode.
    if (k % 6 == 5) {
      paths.push_back(dir.path() / fmt::format("absent{}.wav", k));
    } else {
      paths.push_back(dir.write(fmt::format("f{}.wav", k), testing::wav_file(testing::tone(frames, 1), 1, 8000, 1, 16)));
    }
  }
  paths.push_back(paths[0]);  // the same file twice decodes twice
  // Both this call and the lone decodes below get the same DecodeLimits, so each result can be
  // compared slot by slot.
  const auto decoded = decode_sound_files(paths, DecodeLimits{4000});
  ASSERT_EQ(decoded.size(), paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const auto one = decode_sound_file(paths[k], DecodeLimits{4000});
    ASSERT_EQ(decoded[k].has_value(), one.has_value()) << k;
    if (one) expect_same_sound(*decoded[k], *one, paths[k].string());
    else EXPECT_EQ(decoded[k].error(), one.error()) << k;
  }
}

}  // namespace
}  // namespace bank_decode_test
}  // namespace hv::audio

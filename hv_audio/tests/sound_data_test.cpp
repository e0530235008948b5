/*
 * Tests decode_sound, which takes a whole file's bytes, recognises WAV, Ogg Vorbis or FLAC, and
 * returns SoundData or a one-line reason. SoundData holds interleaved float samples, the rate and
 * the channel count. Valid files come from the sound_files helpers, while broken WAV files are
 * assembled here from raw chunks. Optional DecodeLimits cap the sample count, and
 * decode_sound_file reads the bytes from disk first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hv_audio/sound_data.hpp"
#include "hv_audio/tests/audio_temp_dir.hpp"
#include "hv_audio/tests/sound_files.hpp"

namespace hv::audio {
namespace sound_data_test {
namespace {

using testing::flac_file;
using testing::ogg_vorbis_file;
using testing::put_le;
using testing::tone;
using testing::wav_file;

TEST(SoundDecode, WavFilesOfEverySampleFormatDecodeToTheirSamples) {
  struct Case {
    std::uint16_t tag;
    std::uint16_t bits;
    bool extensible;
    double tolerance;
  };
  // Tag 1 is integer PCM and tag 3 is IEEE float. The tolerances shrink with bit depth, from 1/50
  // for 8 bits down to 1e-7 for 32 bits. 11025 frames at 44100 Hz is 0.25 s.
  for (const Case c : {Case{1, 8, false, 1.0 / 50}, Case{1, 16, false, 1.0 / 16000}, Case{1, 24, false, 1e-6},
                       Case{1, 32, false, 1e-7}, Case{3, 32, false, 1e-7}, Case{1, 24, true, 1e-6},
                       Case{3, 32, true, 1e-7}}) {
    for (std::uint16_t channels : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "tag " << c.tag << ", " << c.bits << " bits, " << channels << " channels");
      const std::vector<double> samples = tone(11025, channels, 0.9);
      const auto sound = decode_sound(wav_file(samples, channels, 44100, c.tag, c.bits, c.extensible));
      ASSERT_TRUE(sound.has_value()) << sound.error();
      EXPECT_EQ(sound->sample_rate, 44100u);
      EXPECT_EQ(sound->channels, channels);
      EXPECT_EQ(sound->frames(), 11025u);
      EXPECT_DOUBLE_EQ(sound->seconds(), 0.25);
      for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_NEAR(sound->samples[i], samples[i], c.tolerance) << i;
    }
  }
}

TEST(SoundDecode, OggVorbisAndFlacTonesDecodeToTheirLength) {
  for (std::uint16_t channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::vector<double> samples = tone(24000, channels);
    // Vorbis is lossy, so only the frame count (within one) and a stretch of samples (within 0.05)
    // are checked.
    const auto ogg = decode_sound(ogg_vorbis_file(samples, channels, 48000));
    ASSERT_TRUE(ogg.has_value()) << ogg.error();
    EXPECT_EQ(ogg->channels, channels);
    EXPECT_EQ(ogg->sample_rate, 48000u);
    EXPECT_NEAR(static_cast<double>(ogg->frames()), 24000.0, 1.0);
    // Lossy, but the tone is there.
    for (std::size_t i = 2000; i < 2100; ++i) ASSERT_NEAR(ogg->samples[i], samples[i], 0.05) << i;

    const auto flac = decode_sound(flac_file(samples, channels, 22050));
    ASSERT_TRUE(flac.has_value()) << flac.error();
    EXPECT_EQ(flac->channels, channels);
    EXPECT_EQ(flac->sample_rate, 22050u);
    EXPECT_NEAR(static_cast<double>(flac->frames()), 24000.0, 1.0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // FLAC stores the tone as 16-bit integers rounded from x × 32767 and decodes them as n /
      // 32768, so the match is exact. For x = 0.5, lround(16383.5) = 16384, and 16384 / 32768 =
      // 0.5.
      ASSERT_EQ(flac->samples[i], static_cast<float>(std::lround(samples[i] * 32767.0) / 32768.0)) << i;
    }
  }
}

// A WAV file put together from its parts, for the broken ones.
std::string wav_parts(const std::string& fmt_body, const std::string& data_body, std::uint32_t data_size) {
  // The RIFF size field is written as 0, and the data size is given apart from data_body, so a
  // file can claim more data than it holds. An empty fmt_body leaves the fmt chunk out.
  std::string file = "RIFF";
  put_le(file, 0, 4);
  file += "WAVE";
  if (!fmt_body.empty()) {
    file += "fmt ";
    put_le(file, fmt_body.size(), 4);
    file += fmt_body;
  }
  file += "data";
  put_le(file, data_size, 4);
  return file + data_body;
}

std::string wav_fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t align,
                    std::uint16_t bits) {
  std::string f;
  put_le(f, tag, 2);
  put_le(f, channels, 2);
  put_le(f, rate, 4);
  // The byte rate is rate × block align, worked out in 64 bits; at 8000 Hz with align 2 it is
  // 16000.
  put_le(f, std::uint64_t{rate} * align, 4);
  put_le(f, align, 2);
  put_le(f, bits, 2);
  return f;
}

TEST(SoundDecode, BrokenOrUnplayableFilesAreRefusedWithTheirReason) {
  const std::string good_ogg = ogg_vorbis_file(tone(4800, 1), 1, 48000);
  const std::string good_flac = flac_file(tone(4800, 1), 1, 48000);
  struct Case {
    std::string bytes;
    std::string error;
  };
  // Each broken input is refused with its own reason. The WAV cases: a short WAVE header, a
  // 10-byte fmt body where 16 are needed, and a fmt chunk claiming 16 bytes with 2 left. Then 3
  // channels, rate 0, 12-bit PCM, 64-bit float, a block align of 2 where 2 channels of 16 bits
  // need 4, and no data. Ogg and FLAC streams come cut short or filled with junk bytes.
  const std::vector<Case> cases = {
      {"", "not a WAV, Ogg Vorbis or FLAC file"},
      {"ID3\x03 an mp3 perhaps", "not a WAV, Ogg Vorbis or FLAC file"},
      {"RIFF\x04\x00\x00\x00WAV", "not a WAV file"},
      {wav_parts("", "abcd", 4), "the WAV file has no fmt chunk"},
      {wav_parts(wav_fmt(1, 1, 8000, 2, 16).substr(0, 10), "", 0), "the WAV fmt chunk is too short"},
      {std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22), "the WAV chunk \"fmt \" is cut short"},
      {wav_parts(wav_fmt(1, 3, 8000, 6, 16), "abcdef", 6), "3 channels (only mono and stereo sounds play)"},
      {wav_parts(wav_fmt(1, 1, 0, 2, 16), "ab", 2), "sample rate 0 Hz is out of range"},
      {wav_parts(wav_fmt(1, 1, 8000, 2, 12), "ab", 2), "unsupported WAV sample format (tag 1, 12 bits)"},
      {wav_parts(wav_fmt(3, 1, 8000, 8, 64), "abcdefgh", 8), "unsupported WAV sample format (tag 3, 64 bits)"},
      {wav_parts(wav_fmt(1, 2, 8000, 2, 16), "ab", 2), "the WAV block size 2 does not match 2 channels of 16 bits"},
      {wav_parts(wav_fmt(1, 1, 8000, 2, 16), "", 0), "the sound holds no samples"},
      {"OggS" + std::string(60, '\0'), "not an Ogg Vorbis stream"},
      {good_ogg.substr(0, 200), "not an Ogg Vorbis stream"},
      {"fLaC" + std::string(40, '\x7F'), "broken FLAC stream"},
      {good_flac.substr(0, good_flac.size() / 2), "broken FLAC stream (lost sync)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto sound = decode_sound(c.bytes);
    ASSERT_FALSE(sound.has_value());
    EXPECT_EQ(sound.error(), c.error);
  }
  // The size limit holds whatever the file claims of itself.
  const DecodeLimits tight{.max_samples = 1000};
  for (const std::string& bytes : {wav_file(tone(1001, 1), 1, 8000, 1, 16), good_ogg, good_flac}) {
    const auto sound = decode_sound(bytes, tight);
    ASSERT_FALSE(sound.has_value());
    EXPECT_EQ(sound.error(), "the sound is longer than 1000 samples");
  }
}

TEST(SoundDecode, WavSamplesThatAreNotNumbersBecomeSilenceAndAnOverstatedDataSizeKeepsWholeFrames) {
  // Float samples that are NaN or infinite come out as 0.
  const auto sound = decode_sound(wav_file({0.5, NAN, INFINITY, -0.25}, 2, 8000, 3, 32));
  ASSERT_TRUE(sound.has_value()) << sound.error();
  EXPECT_EQ(sound->samples, (std::vector<float>{0.5f, 0.0f, 0.0f, -0.25f}));

  std::string data;
  put_le(data, 1000, 2);
  put_le(data, 2000, 2);
  put_le(data, 3000, 2);
  // The data size claims 0xFFFFFFFF bytes, but only seven follow: three 16-bit frames and a stray
  // byte, so three whole frames decode.
  const auto streamed = decode_sound(wav_parts(wav_fmt(1, 1, 8000, 2, 16), data + "x", 0xFFFFFFFF));
  ASSERT_TRUE(streamed.has_value()) << streamed.error();
  EXPECT_EQ(streamed->frames(), 3u);
}

TEST(SoundDecode, FilesAreReadFromDiskWithTheSystemsReasonWhenThatFails) {
  testing::AudioTempDir dir;
  const auto path = dir.write("tone.wav", wav_file(tone(100, 1), 1, 8000, 1, 16));
  const auto sound = decode_sound_file(path);
  ASSERT_TRUE(sound.has_value()) << sound.error();
  EXPECT_EQ(sound->frames(), 100u);
  // A missing file reports the operating system's own message.
  EXPECT_EQ(decode_sound_file(dir.path() / "missing.wav").error(), "No such file or directory");
}

}  // namespace
}  // namespace sound_data_test
}  // namespace hv::audio

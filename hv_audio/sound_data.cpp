/*
 * Turns a file's bytes into a SoundData. A WAV is read here by walking its RIFF chunks to find the
 * fmt and data chunks, then converting each sample to a float in -1..1. Ogg and FLAC bytes go to
 * decode_ogg_vorbis and decode_flac instead. decode_sound picks the decoder from the first four
 * bytes and refuses any result with no frames, and decode_sound_file reads the whole file under
 * kMaxSoundFileBytes before handing it on.
 */
#include "hv_audio/sound_data.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "hv_audio/sound_decode_support.hpp"
#include "hv_json/text_file.hpp"

namespace hv::audio {

namespace {

// Little-endian, as every RIFF field is; the caller must make sure four bytes exist at at.
std::uint32_t wav_u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
// Little-endian; the caller must make sure two bytes exist at at.
std::uint16_t wav_u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

constexpr std::uint16_t kWavPcm = 1;
constexpr std::uint16_t kWavFloat = 3;
// An extensible header carries the real format tag at the start of its sub-format GUID.
constexpr std::uint16_t kWavExtensible = 0xFFFE;
// The tail shared by the sub-format GUIDs of extensible PCM and float files.
constexpr unsigned char kWavGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The fmt fields decoding uses; once an extensible header is resolved, tag holds the sub-format's
// own tag.
struct WavFormat {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 0;
};

std::expected<WavFormat, std::string> wav_read_format(std::string_view chunk) {
  // Sixteen bytes hold every field read below; an extensible chunk needs 40 to reach the end of
  // its GUID.
  if (chunk.size() < 16) return std::unexpected(std::string("the WAV fmt chunk is too short"));
  WavFormat f;
  f.tag = wav_u16(chunk, 0);
  f.channels = wav_u16(chunk, 2);
  f.rate = wav_u32(chunk, 4);
  f.block_align = wav_u16(chunk, 12);
  f.bits = wav_u16(chunk, 14);
  if (f.tag == kWavExtensible) {
    if (chunk.size() < 40) return std::unexpected(std::string("the WAV extensible fmt chunk is too short"));
    // The GUID begins at byte 24 with the tag itself; the 14 bytes after it must match the shared
    // tail for the tag to be taken.
    if (std::memcmp(chunk.data() + 26, kWavGuidTail, sizeof kWavGuidTail) != 0) {
      return std::unexpected(std::string("unsupported WAV sub-format"));
    }
    f.tag = wav_u16(chunk, 24);
  }
  return f;
}

float wav_sample(const char* p, const WavFormat& f) {
  const auto byte = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  // Float samples are taken bit for bit, then passed through finite_sample as the Vorbis path
  // does.
  if (f.tag == kWavFloat) {
    return finite_sample(std::bit_cast<float>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24));
  }
  switch (f.bits) {
    case 8:
      // 8-bit WAV is unsigned with silence at 128: byte 0 gives -1.0 and 255 gives 0.9921875.
      return (static_cast<float>(byte(0)) - 128.0f) / 128.0f;
    case 16:
      // Example: the bytes 00 80 read as -32768 and give -1.0.
      return static_cast<float>(static_cast<std::int16_t>(byte(0) | byte(1) << 8)) / 32768.0f;
    case 24:
      // Shifted to the top of 32 bits so the sign comes along, then scaled back.
      return static_cast<float>(static_cast<std::int32_t>(byte(0) << 8 | byte(1) << 16 | byte(2) << 24) / 256) /
             8388608.0f;
    // Only 32-bit integer samples reach here; dividing in double keeps low bits that a conversion
    // to float would round away first.
    default:
      return static_cast<float>(
          static_cast<double>(static_cast<std::int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24)) /
          2147483648.0);
  }
}

}  // namespace

std::expected<SoundData, std::string> decode_wav(std::string_view bytes, const DecodeLimits& limits) {
  // The RIFF header is 12 bytes: the tag, a size that is not used here, and the WAVE form type.
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
    return std::unexpected(std::string("not a WAV file"));
  }
  std::optional<WavFormat> format;
  std::optional<std::string_view> data;
  std::size_t at = 12;
  // Each chunk is an 8-byte id-and-size header followed by its body; fewer than 8 bytes left ends
  // the walk.
  while (bytes.size() - at >= 8) {
    const std::string_view id = bytes.substr(at, 4);
    const std::uint32_t size = wav_u32(bytes, at + 4);
    at += 8;
    const std::size_t left = bytes.size() - at;
    if (size > left) {
      // Writers that stream often leave the data size unset or too large: take what is there.
      if (id != "data") return std::unexpected(fmt::format("the WAV chunk \"{}\" is cut short", id));
      // Takes everything after the header as data, and ends the walk since nothing can follow it.
      data = bytes.substr(at);
      break;
    }
    const std::string_view body = bytes.substr(at, size);
    if (id == "fmt ") {
      auto read = wav_read_format(body);
      if (!read) return std::unexpected(read.error());
      // A later fmt chunk replaces an earlier one, and a later data chunk does the same.
      format = *read;
    } else if (id == "data") {
      data = body;
    }
    at += size;
    if (size % 2 == 1 && at < bytes.size()) ++at;  // chunks are padded to even sizes
  }
  if (!format) return std::unexpected(std::string("the WAV file has no fmt chunk"));
  if (!data) return std::unexpected(std::string("the WAV file has no data chunk"));
  const WavFormat& f = *format;
  const bool int_ok = f.tag == kWavPcm && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  const bool float_ok = f.tag == kWavFloat && f.bits == 32;
  if (!int_ok && !float_ok) {
    return std::unexpected(fmt::format("unsupported WAV sample format (tag {}, {} bits)", f.tag, f.bits));
  }
  if (auto checked = check_sound_shape(f.channels, f.rate); !checked) return std::unexpected(checked.error());
  const std::size_t sample_bytes = f.bits / 8u;
  // Example: stereo 16-bit must give a block align of 4, or the samples would be read from the
  // wrong places.
  if (f.block_align != sample_bytes * f.channels) {
    return std::unexpected(fmt::format("the WAV block size {} does not match {} channels of {} bits", f.block_align,
                                       f.channels, f.bits));
  }
  // A trailing partial frame is dropped: 10 data bytes of stereo 16-bit make 2 frames.
  const std::size_t frames = data->size() / f.block_align;
  // Checked before resize, so a sound over the limit is refused before its samples are allocated.
  if (frames * f.channels > limits.max_samples) return std::unexpected(sound_too_long(limits));
  SoundData sound;
  sound.sample_rate = f.rate;
  sound.channels = f.channels;
  sound.samples.resize(frames * f.channels);
  const char* p = data->data();
  // Reads straight through the data bytes in interleaved order, sample_bytes at a time.
  for (float& s : sound.samples) {
    s = wav_sample(p, f);
    p += sample_bytes;
  }
  return sound;
}

std::expected<SoundData, std::string> decode_sound(std::string_view bytes, const DecodeLimits& limits) {
  // Starts as the unknown-prefix error, which is returned when no magic matches.
  std::expected<SoundData, std::string> sound = std::unexpected(std::string("not a WAV, Ogg Vorbis or FLAC file"));
  if (bytes.starts_with("RIFF")) sound = decode_wav(bytes, limits);
  else if (bytes.starts_with("OggS")) sound = decode_ogg_vorbis(bytes, limits);
  else if (bytes.starts_with("fLaC")) sound = decode_flac(bytes, limits);
  // A sound with nothing in it would count as loaded and never be heard: an authoring fault to report.
  if (sound && sound->frames() == 0) return std::unexpected(std::string("the sound holds no samples"));
  return sound;
}

std::expected<SoundData, std::string> decode_sound_file(const std::filesystem::path& path,
                                                        const DecodeLimits& limits) {
  // The size message states kMaxSoundFileBytes, 256 << 20 bytes.
  auto bytes = read_whole_file(path, kMaxSoundFileBytes, "the file is larger than 256 MiB");
  if (!bytes) return std::unexpected(bytes.error());
  return decode_sound(*bytes, limits);
}

}  // namespace hv::audio

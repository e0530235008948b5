// A sound decoded whole into memory, and the decoders that make one: WAV (our own reader), Ogg Vorbis
// and FLAC. Every sound plays from memory, so a play only shares a reference to the decoded samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::audio {

// Mono or stereo 32-bit float samples, frames interleaved, every sample finite.
struct SoundData {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;  // 1 or 2
  std::vector<float> samples;

  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
  double seconds() const { return sample_rate == 0 ? 0.0 : static_cast<double>(frames()) / sample_rate; }
};

// What a file may cost: the decoders stop with an error once a sound would pass `max_samples`
// (counting every channel), however the file describes itself.
struct DecodeLimits {
  std::size_t max_samples = std::size_t{1} << 27;  // 512 MiB of floats: 23 minutes of 48 kHz stereo
};

// The largest sound file read at all.
inline constexpr std::uintmax_t kMaxSoundFileBytes = std::uintmax_t{256} << 20;
// Sample rates outside 1 Hz .. 768 kHz are refused as broken headers.
inline constexpr std::uint32_t kMaxSoundSampleRate = 768000;

// Decodes a whole file's bytes: WAV ("RIFF"/"WAVE": 8-bit unsigned, 16, 24 and 32-bit integer and
// 32-bit float samples, plain or extensible), Ogg Vorbis ("OggS") and FLAC ("fLaC"). Only mono and
// stereo sounds are taken. The error is one line for the failure list of a bank load.
std::expected<SoundData, std::string> decode_sound(std::string_view bytes, const DecodeLimits& limits = {});

// Reads and decodes a file; a file over kMaxSoundFileBytes is refused before it is read.
std::expected<SoundData, std::string> decode_sound_file(const std::filesystem::path& path,
                                                        const DecodeLimits& limits = {});

// Reads and decodes every file, several at once: one answer a path, in the paths' order, each the
// same as decode_sound_file's. The work is shared by the calling thread and up to one thread less
// than the machine's cores (never more threads than files), all joined before the answer; a thread
// that cannot be started leaves its share to the others.
std::vector<std::expected<SoundData, std::string>> decode_sound_files(std::span<const std::filesystem::path> paths,
                                                                      const DecodeLimits& limits = {});

// The single decoders, for decode_sound and for tests that name the format they mean.
std::expected<SoundData, std::string> decode_wav(std::string_view bytes, const DecodeLimits& limits);
std::expected<SoundData, std::string> decode_ogg_vorbis(std::string_view bytes, const DecodeLimits& limits);
std::expected<SoundData, std::string> decode_flac(std::string_view bytes, const DecodeLimits& limits);

}  // namespace hv::audio

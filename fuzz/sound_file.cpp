// Sound files from the data or mods folder: any bytes either fail with one message or give a mono or
// stereo sound of finite samples at a sane rate, within the size limit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_audio/sound_data.hpp"
#include "hv_json/fatal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::audio;
  const DecodeLimits limits{.max_samples = std::size_t{1} << 22};
  const auto sound = decode_sound(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  if (!sound) {
    if (sound.error().empty()) hv::fatal("a refused sound says why");
    return 0;
  }
  if (sound->channels != 1 && sound->channels != 2) hv::fatal("mono or stereo only");
  if (sound->sample_rate < 1 || sound->sample_rate > kMaxSoundSampleRate) hv::fatal("a sane sample rate");
  if (sound->samples.size() > limits.max_samples) hv::fatal("within the size limit");
  if (sound->samples.size() % sound->channels != 0 || sound->frames() == 0) hv::fatal("whole frames, at least one");
  for (float s : sound->samples) {
    if (!std::isfinite(s)) hv::fatal("every sample finite");
  }
  return 0;
}

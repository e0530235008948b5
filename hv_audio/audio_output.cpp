#include "hv_audio/audio_output.hpp"

#include <SDL2/SDL.h>

#include <algorithm>

#include <fmt/format.h>

namespace hv::audio {

void ManualOutput::render(std::span<float> buffer, std::size_t frames) {
  mixer_.render(buffer.first(std::min(buffer.size(), 2 * frames)), sample_rate_);
}

// 512 frames: 10.7 ms a callback at 48 kHz, short enough for shots to land on time and long enough
// that a busy frame of the game does not starve the device.
constexpr Uint16 kSdlOutputFrames = 512;

std::expected<std::unique_ptr<SdlOutput>, std::string> SdlOutput::open(Mixer& mixer) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return std::unexpected(fmt::format("audio output: SDL audio did not start: {}", SDL_GetError()));
  }
  std::unique_ptr<SdlOutput> output(new SdlOutput(mixer));
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kOutputSampleRate);
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = kSdlOutputFrames;
  want.callback = &SdlOutput::callback;
  want.userdata = output.get();
  SDL_AudioSpec have{};
  // No changes allowed: the mixer always renders float stereo at 48 kHz and SDL converts to whatever
  // the device takes.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    std::string error = fmt::format("audio output: no device opened: {}", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return std::unexpected(std::move(error));
  }
  output->device_ = device;
  output->sample_rate_ = static_cast<std::uint32_t>(have.freq);
  SDL_PauseAudioDevice(device, 0);
  return output;
}

SdlOutput::~SdlOutput() {
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::callback(void* self, std::uint8_t* stream, int bytes) {
  auto* out = static_cast<SdlOutput*>(self);
  const std::size_t floats = bytes > 0 ? static_cast<std::size_t>(bytes) / sizeof(float) : 0;
  out->mixer_.render(std::span<float>(reinterpret_cast<float*>(stream), floats), out->sample_rate_);
  out->frames_rendered_.fetch_add(floats / 2, std::memory_order_release);
}

}  // namespace hv::audio

// A sound of one steady level, put straight into an engine's bank as if it had loaded: what the
// tests that listen to the mixer play.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "hv_audio/audio_engine.hpp"
#include "hv_audio/sound_data.hpp"

namespace hv::client::testing {

inline void add_steady_sound(audio::AudioEngine& engine, const std::string& name, audio::Bus bus, double seconds,
                             float level, std::uint32_t rate = 48000) {
  auto data = std::make_shared<audio::SoundData>();
  data->sample_rate = rate;
  data->channels = 1;
  data->samples.assign(static_cast<std::size_t>(seconds * rate), level);
  audio::SoundDef def;
  def.name = name;
  def.file = name + ".wav";
  def.bus = bus;
  engine.bank[name] = std::move(def);
  engine.loaded[name] = {std::move(data)};
}

}  // namespace hv::client::testing

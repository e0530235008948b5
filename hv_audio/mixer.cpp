#include "hv_audio/mixer.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace hv::audio {

float db_to_amplitude(float db) {
  if (!(db > kSilenceDb)) return 0.0f;
  if (db == 0.0f) return 1.0f;
  return std::exp2(db * 0.16609640474436813f);  // 10^(db / 20)
}

namespace mixer_detail {

struct ParamCommand {
  double value = 0.0;
  float fade_ms = 0.0f;
};

enum class TransportKind : std::uint8_t { pause, resume, stop };
struct TransportCommand {
  TransportKind kind = TransportKind::stop;
  float fade_ms = 0.0f;
};

// A value that moves in a straight line to a target over a whole number of frames; the last frame of
// the move lands on the target exactly.
struct LinearFader {
  double value = 0.0;
  double start = 0.0;
  double target = 0.0;
  std::uint64_t total = 0;
  std::uint64_t done = 0;

  bool moving() const { return done < total; }
  std::uint64_t remaining() const { return total - done; }
  void go(double to, std::uint64_t frames) {
    start = value;
    target = to;
    total = frames;
    done = 0;
    if (frames == 0) value = to;
  }
  // The value of the next frame.
  double next() {
    if (done >= total) return value;
    ++done;
    value = done == total ? target : start + (target - start) * (static_cast<double>(done) / static_cast<double>(total));
    return value;
  }
};

struct VoiceShared {
  // Set by the game thread before the voice is queued; read-only afterwards.
  std::shared_ptr<const SoundData> sound;  // dropped on the game thread only
  const float* samples = nullptr;
  std::int64_t frames = 0;
  std::uint32_t channels = 1;
  std::uint32_t sound_rate = 1;
  std::uint32_t track = 0;
  bool looped = false;

  // Game thread -> render thread.
  LatestSlot<ParamCommand> volume_slot;
  LatestSlot<ParamCommand> rate_slot;
  LatestSlot<ParamCommand> pan_slot;
  LatestSlot<TransportCommand> transport_slot;
  LatestSlot<double> seek_slot;
  // Render thread -> game thread.
  std::atomic<VoiceState> state{VoiceState::playing};

  std::size_t live_index = 0;  // game thread: place in the mixer's live list

  // Render thread only (initialised by the game thread before the voice is queued).
  VoiceState render_state = VoiceState::playing;
  double position = 0.0;  // frames into the sound
  LinearFader volume_db;
  LinearFader state_db;  // 0 dB, or the fade to silence of a pause or stop
  LinearFader rate;
  LinearFader pan;
};

}  // namespace mixer_detail

using mixer_detail::LinearFader;
using mixer_detail::ParamCommand;
using mixer_detail::TransportCommand;
using mixer_detail::TransportKind;
using mixer_detail::VoiceShared;

namespace {

double mixer_clamp_db(double db) { return db != db ? kSilenceDb : std::clamp<double>(db, kSilenceDb, kMaxVolumeDb); }
double mixer_clamp_rate(double rate) { return rate != rate ? 1.0 : std::clamp(rate, 0.0, 64.0); }
double mixer_clamp_pan(double pan) { return pan != pan ? 0.0 : std::clamp(pan, -1.0, 1.0); }

// A fade length in frames at the render rate; anything not a positive length jumps, and no fade lasts
// more than an hour.
std::uint64_t mixer_fade_frames(float ms, std::uint32_t rate) {
  if (!(ms > 0.0f)) return 0;
  const double frames = std::min(static_cast<double>(ms), 3600000.0) * rate / 1000.0;
  return static_cast<std::uint64_t>(std::llround(frames));
}

// A position in frames from a time in seconds: a looped voice wraps, others stop at the end.
double mixer_position(double seconds, const VoiceShared& v) {
  if (!(seconds > 0.0)) return 0.0;
  const double pos = std::min(seconds * v.sound_rate, 9.0e15);
  return v.looped ? std::fmod(pos, static_cast<double>(v.frames)) : std::min(pos, static_cast<double>(v.frames));
}

// Four-point cubic (Catmull-Rom) interpolation: at a fraction of 0 it gives x0 exactly, so a voice at
// rate 1 on a sound of the device's rate plays its samples untouched.
inline float mixer_cubic(float xm1, float x0, float x1, float x2, float f) {
  const float c1 = 0.5f * (x1 - xm1);
  const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
  const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
  return x0 + f * (c1 + f * (c2 + f * c3));
}

// The voice's interpolated stereo frame at `index` + `f`; frames outside the sound are silence, or
// wrap around for a looped voice.
template <std::uint32_t Channels>
inline void mixer_read_frame(const VoiceShared& v, std::int64_t index, float f, float& left, float& right) {
  const float* s = v.samples;
  if (index >= 1 && index + 2 < v.frames) {
    const float* p = s + (index - 1) * Channels;
    left = mixer_cubic(p[0], p[Channels], p[2 * Channels], p[3 * Channels], f);
    right = Channels == 1 ? left : mixer_cubic(p[1], p[3], p[5], p[7], f);
    return;
  }
  float l[4];
  float r[4];
  for (int k = 0; k < 4; ++k) {
    std::int64_t i = index - 1 + k;
    if (i < 0 || i >= v.frames) {
      if (!v.looped) {
        l[k] = r[k] = 0.0f;
        continue;
      }
      i %= v.frames;
      if (i < 0) i += v.frames;
    }
    l[k] = s[i * Channels];
    r[k] = Channels == 1 ? l[k] : s[i * Channels + 1];
  }
  left = mixer_cubic(l[0], l[1], l[2], l[3], f);
  right = Channels == 1 ? left : mixer_cubic(r[0], r[1], r[2], r[3], f);
}

// Mixes up to `frames` frames of a playing, pausing or stopping voice into `out`. False when the voice
// came to its end (a sound that does not loop ran out).
template <std::uint32_t Channels>
bool mixer_voice_run(VoiceShared& v, float* out, std::size_t frames, double base_step) {
  const double end = static_cast<double>(v.frames);
  float volume = db_to_amplitude(static_cast<float>(v.volume_db.value));
  float state = db_to_amplitude(static_cast<float>(v.state_db.value));
  float pan = static_cast<float>(v.pan.value);
  double step = base_step * v.rate.value;
  // Gains of the two channels under the pan law (see the header).
  float gain_left = (volume * state) * (pan > 0.0f ? 1.0f - pan : 1.0f);
  float gain_right = (volume * state) * (pan < 0.0f ? 1.0f + pan : 1.0f);
  const bool still = !v.volume_db.moving() && !v.state_db.moving() && !v.rate.moving() && !v.pan.moving();
  // Kept in registers for the loop, and written back however it ends.
  double position = v.position;
  const float* const samples = v.samples;
  for (std::size_t i = 0; i < frames; ++i) {
    if (still && step > 0.0 && position >= 1.0) {
      // Frames that stay clear of both ends of the sound, taken without a check each (one frame less
      // than the division says, so that rounding cannot carry the last one past the end).
      const double room = std::floor((end - 3.0 - position) / step);
      const std::size_t clear = room >= 2.0 ? std::min(frames - i, static_cast<std::size_t>(std::min(room, 1e9)) - 1) : 0;
      for (const std::size_t stop = i + clear; i < stop; ++i) {
        const auto index = static_cast<std::int64_t>(position);
        const auto f = static_cast<float>(position - static_cast<double>(index));
        const float* p = samples + (index - 1) * Channels;
        const float left = mixer_cubic(p[0], p[Channels], p[2 * Channels], p[3 * Channels], f);
        const float right = Channels == 1 ? left : mixer_cubic(p[1], p[3], p[5], p[7], f);
        out[2 * i] += left * gain_left;
        out[2 * i + 1] += right * gain_right;
        position += step;
      }
      if (i == frames) break;
    }
    if (position >= end) {
      if (!v.looped) {
        v.position = position;
        return false;
      }
      position = std::fmod(position, end);
    }
    if (!still) {
      // Only a moving value costs its conversion.
      if (v.volume_db.moving()) volume = db_to_amplitude(static_cast<float>(v.volume_db.next()));
      if (v.state_db.moving()) state = db_to_amplitude(static_cast<float>(v.state_db.next()));
      if (v.pan.moving()) pan = static_cast<float>(v.pan.next());
      if (v.rate.moving()) step = base_step * v.rate.next();
      gain_left = (volume * state) * (pan > 0.0f ? 1.0f - pan : 1.0f);
      gain_right = (volume * state) * (pan < 0.0f ? 1.0f + pan : 1.0f);
    }
    const auto index = static_cast<std::int64_t>(position);
    const auto f = static_cast<float>(position - static_cast<double>(index));
    float left;
    float right;
    mixer_read_frame<Channels>(v, index, f, left, right);
    out[2 * i] += left * gain_left;
    out[2 * i + 1] += right * gain_right;
    position += step;
  }
  v.position = position;
  return true;
}

// The commands that arrived for a voice since the last block.
void mixer_apply_commands(VoiceShared& v, std::uint32_t rate) {
  ParamCommand p;
  if (v.volume_slot.read(p)) v.volume_db.go(mixer_clamp_db(p.value), mixer_fade_frames(p.fade_ms, rate));
  if (v.rate_slot.read(p)) v.rate.go(mixer_clamp_rate(p.value), mixer_fade_frames(p.fade_ms, rate));
  if (v.pan_slot.read(p)) v.pan.go(mixer_clamp_pan(p.value), mixer_fade_frames(p.fade_ms, rate));
  double seconds = 0.0;
  if (v.seek_slot.read(seconds)) v.position = mixer_position(seconds, v);
  TransportCommand t;
  if (!v.transport_slot.read(t)) return;
  const std::uint64_t fade = mixer_fade_frames(t.fade_ms, rate);
  switch (t.kind) {
    case TransportKind::stop:
      if (v.render_state == VoiceState::paused || fade == 0) {
        v.render_state = VoiceState::stopped;
      } else {
        v.render_state = VoiceState::stopping;
        v.state_db.go(kSilenceDb, fade);
      }
      break;
    case TransportKind::pause:
      if (v.render_state != VoiceState::playing) break;
      v.render_state = fade == 0 ? VoiceState::paused : VoiceState::pausing;
      v.state_db.go(kSilenceDb, fade);
      break;
    case TransportKind::resume:
      // A stop is final: only a pause is undone.
      if (v.render_state != VoiceState::paused && v.render_state != VoiceState::pausing) break;
      v.render_state = VoiceState::playing;
      v.state_db.go(0.0, fade);
      break;
  }
}

}  // namespace

struct Mixer::TrackState {
  LatestSlot<ParamCommand> volume_slot;
  LinearFader volume_db;
  std::unique_ptr<VoiceShared*[]> voices;
  std::uint32_t count = 0;
};

Mixer::Mixer(MixerConfig config, std::unique_ptr<MixerEffect> main_effect)
    : config_{std::max(config.max_tracks, 0u), std::max(config.voices_per_track, 1u),
              std::max(config.block_frames, 1u)},
      effect_(std::move(main_effect)),
      new_voices_((std::size_t{config_.max_tracks} + 1) * config_.voices_per_track),
      finished_((std::size_t{config_.max_tracks} + 1) * config_.voices_per_track),
      live_per_track_(config_.max_tracks + 1, 0),
      track_buffer_(2 * std::size_t{config_.block_frames}, 0.0f) {
  tracks_.reserve(config_.max_tracks + 1);
  for (std::uint32_t t = 0; t <= config_.max_tracks; ++t) {
    auto track = std::make_unique<TrackState>();
    track->voices = std::make_unique<VoiceShared*[]>(config_.voices_per_track);
    tracks_.push_back(std::move(track));
  }
  live_.reserve((std::size_t{config_.max_tracks} + 1) * config_.voices_per_track);
}

Mixer::~Mixer() = default;

std::expected<MixerTrack, std::string> Mixer::add_track(float volume_db) {
  if (tracks_added_ > config_.max_tracks) {
    return std::unexpected(fmt::format("the mixer's room of {} tracks is full", config_.max_tracks));
  }
  const std::uint32_t index = tracks_added_++;
  // The render thread does not look at the track before the count below takes it in.
  tracks_[index]->volume_db.go(mixer_clamp_db(volume_db), 0);
  active_tracks_.store(tracks_added_, std::memory_order_release);
  return MixerTrack{index};
}

void Mixer::set_track_volume(MixerTrack track, float db, float fade_ms) {
  if (track.index >= tracks_added_) return;
  tracks_[track.index]->volume_slot.write(ParamCommand{db, fade_ms});
}

std::expected<MixerVoice, std::string> Mixer::play(MixerTrack track, std::shared_ptr<const SoundData> sound,
                                                   const VoiceStart& start) {
  release_finished();
  if (track.index >= tracks_added_) return std::unexpected(fmt::format("the mixer has no track {}", track.index));
  if (live_per_track_[track.index] >= config_.voices_per_track) {
    return std::unexpected(fmt::format("the track's room of {} sounds is full", config_.voices_per_track));
  }
  if (!sound || sound->frames() == 0 || (sound->channels != 1 && sound->channels != 2) || sound->sample_rate == 0) {
    return std::unexpected(std::string("the sound holds no samples it can play"));
  }
  auto v = std::make_shared<VoiceShared>();
  v->samples = sound->samples.data();
  v->frames = static_cast<std::int64_t>(sound->frames());
  v->channels = sound->channels;
  v->sound_rate = sound->sample_rate;
  v->sound = std::move(sound);
  v->track = track.index;
  v->looped = start.looped;
  v->position = mixer_position(start.start_seconds, *v);
  v->volume_db.go(mixer_clamp_db(start.volume_db), 0);
  v->rate.go(mixer_clamp_rate(start.rate), 0);
  v->pan.go(mixer_clamp_pan(start.pan), 0);
  // Room for every voice the tracks can hold, and no voice is counted free before it came back, so
  // the queue cannot be full here.
  if (!new_voices_.push(v.get())) return std::unexpected(std::string("the mixer's queue of new sounds is full"));
  v->live_index = live_.size();
  live_.push_back(v);
  ++live_per_track_[track.index];
  return MixerVoice(std::move(v));
}

void Mixer::release_finished() {
  VoiceShared* v = nullptr;
  while (finished_.pop(v)) {
    --live_per_track_[v->track];
    const std::size_t at = v->live_index;
    if (at + 1 != live_.size()) {
      live_[at] = std::move(live_.back());
      live_[at]->live_index = at;
    }
    live_.pop_back();  // frees the voice and its sound here, unless a handle still holds them
  }
}

std::size_t Mixer::voices_on_track(MixerTrack track) const {
  return track.index < tracks_added_ ? live_per_track_[track.index] : 0;
}

void Mixer::render(std::span<float> frames, std::uint32_t sample_rate) {
  if (sample_rate == 0) {
    std::fill(frames.begin(), frames.end(), 0.0f);
    return;
  }
  if (sample_rate != sample_rate_) {
    if (effect_) {
      if (sample_rate_ == 0) effect_->init(sample_rate);
      else effect_->sample_rate_changed(sample_rate);
    }
    sample_rate_ = sample_rate;
  }
  const std::size_t total = frames.size() / 2;
  for (std::size_t at = 0; at < total; at += config_.block_frames) {
    mix_block(frames.data() + 2 * at, std::min<std::size_t>(config_.block_frames, total - at));
  }
  if (frames.size() % 2 == 1) frames.back() = 0.0f;
}

void Mixer::drain_new_voices() {
  VoiceShared* v = nullptr;
  while (new_voices_.pop(v)) {
    TrackState& track = *tracks_[v->track];
    if (track.count < config_.voices_per_track) {
      track.voices[track.count++] = v;
    } else {
      // The game thread counts the room before it queues, so this does not happen; the voice is
      // handed straight back rather than lost.
      v->render_state = VoiceState::stopped;
      v->state.store(VoiceState::stopped, std::memory_order_release);
      finished_.push(v);
    }
  }
}

void Mixer::mix_track(TrackState& track, float* out, std::size_t frames) {
  ParamCommand p;
  if (track.volume_slot.read(p)) track.volume_db.go(mixer_clamp_db(p.value), mixer_fade_frames(p.fade_ms, sample_rate_));
  std::size_t kept = 0;
  for (std::uint32_t i = 0; i < track.count; ++i) {
    VoiceShared& v = *track.voices[i];
    const VoiceState before = v.render_state;
    mixer_apply_commands(v, sample_rate_);
    bool alive = v.render_state != VoiceState::stopped;
    if (alive && v.render_state != VoiceState::paused) {
      const bool fading_out = v.render_state == VoiceState::pausing || v.render_state == VoiceState::stopping;
      const std::size_t run = fading_out ? std::min<std::uint64_t>(frames, v.state_db.remaining()) : frames;
      const double base_step = static_cast<double>(v.sound_rate) / sample_rate_;
      alive = v.channels == 1 ? mixer_voice_run<1>(v, out, run, base_step) : mixer_voice_run<2>(v, out, run, base_step);
      if (alive && fading_out && !v.state_db.moving()) {
        v.render_state = v.render_state == VoiceState::pausing ? VoiceState::paused : VoiceState::stopped;
        alive = v.render_state != VoiceState::stopped;
      }
    }
    if (!alive) {
      v.render_state = VoiceState::stopped;
      v.state.store(VoiceState::stopped, std::memory_order_release);
      finished_.push(&v);
      continue;
    }
    if (v.render_state != before) v.state.store(v.render_state, std::memory_order_release);
    track.voices[kept++] = &v;
  }
  track.count = static_cast<std::uint32_t>(kept);
}

void Mixer::mix_block(float* out, std::size_t frames) {
  drain_new_voices();
  if (effect_) effect_->block_start();
  std::fill(out, out + 2 * frames, 0.0f);
  const std::uint32_t active = active_tracks_.load(std::memory_order_acquire);
  float* buffer = track_buffer_.data();
  for (std::uint32_t t = 1; t < active; ++t) {
    TrackState& track = *tracks_[t];
    std::fill(buffer, buffer + 2 * frames, 0.0f);
    mix_track(track, buffer, frames);
    if (!track.volume_db.moving()) {
      // A silent track still plays its voices on (a muted bed keeps its place), but adds nothing.
      const float a = db_to_amplitude(static_cast<float>(track.volume_db.value));
      if (a == 0.0f) continue;
      for (std::size_t i = 0; i < 2 * frames; ++i) out[i] += buffer[i] * a;
      continue;
    }
    for (std::size_t i = 0; i < frames; ++i) {
      const float a = db_to_amplitude(static_cast<float>(track.volume_db.next()));
      out[2 * i] += buffer[2 * i] * a;
      out[2 * i + 1] += buffer[2 * i + 1] * a;
    }
  }
  TrackState& main = *tracks_[0];
  mix_track(main, out, frames);
  if (main.volume_db.moving() || main.volume_db.value != 0.0) {
    for (std::size_t i = 0; i < frames; ++i) {
      const float a = db_to_amplitude(static_cast<float>(main.volume_db.next()));
      out[2 * i] *= a;
      out[2 * i + 1] *= a;
    }
  }
  if (effect_) effect_->process(std::span<float>(out, 2 * frames));
}

// --- MixerVoice ---

void MixerVoice::set_volume(float db, float fade_ms) const {
  if (shared_) shared_->volume_slot.write(ParamCommand{db, fade_ms});
}
void MixerVoice::set_rate(double rate, float fade_ms) const {
  if (shared_) shared_->rate_slot.write(ParamCommand{rate, fade_ms});
}
void MixerVoice::set_pan(float pan, float fade_ms) const {
  if (shared_) shared_->pan_slot.write(ParamCommand{pan, fade_ms});
}
void MixerVoice::pause(float fade_ms) const {
  if (shared_) shared_->transport_slot.write(TransportCommand{TransportKind::pause, fade_ms});
}
void MixerVoice::resume(float fade_ms) const {
  if (shared_) shared_->transport_slot.write(TransportCommand{TransportKind::resume, fade_ms});
}
void MixerVoice::stop(float fade_ms) const {
  if (shared_) shared_->transport_slot.write(TransportCommand{TransportKind::stop, fade_ms});
}
void MixerVoice::seek(double seconds) const {
  if (shared_) shared_->seek_slot.write(seconds);
}
const SoundData* MixerVoice::sound() const { return shared_ ? shared_->sound.get() : nullptr; }
VoiceState MixerVoice::state() const {
  return shared_ ? shared_->state.load(std::memory_order_acquire) : VoiceState::stopped;
}

}  // namespace hv::audio

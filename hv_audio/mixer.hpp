// The mixer: a main track with one effect (the output limiter), sub-tracks that feed it, and voices
// that play decoded sounds on a track. Volumes are in dB with sample-accurate linear fades, and -60 dB
// or below is silence. The game thread starts voices and sends commands; the render thread (the
// output's callback) mixes. They meet only through lock-free structures: a single-producer queue of
// new voices, latest-value command slots per voice and per track, an atomic state per voice, and a
// queue that hands finished voices back to the game thread, which frees them. The render thread never
// locks, allocates or frees.
//
// Pan law: pan -1 is left, +1 right, and the channel away from the pan falls linearly to silence at
// the far side while the near channel keeps its level. At the centre both channels play at full
// level, so a full-scale centred sound stays full scale on each channel (the limiter sees what the
// voice holds).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hv_audio/lockfree.hpp"
#include "hv_audio/sound_data.hpp"

namespace hv::audio {

// Volumes at or below this are silence.
inline constexpr float kSilenceDb = -60.0f;
// The loudest volume a track or voice takes; louder commands are held here.
inline constexpr float kMaxVolumeDb = 24.0f;

// The linear factor of a volume in dB: 0 at or below -60 dB.
float db_to_amplitude(float db);

// The effect on the main track. Every call comes from the render thread.
class MixerEffect {
 public:
  virtual ~MixerEffect() = default;
  // The first render at a sample rate.
  virtual void init(std::uint32_t sample_rate) = 0;
  // A later render at another sample rate.
  virtual void sample_rate_changed(std::uint32_t sample_rate) = 0;
  // Before each block (at most `MixerConfig::block_frames` frames).
  virtual void block_start() = 0;
  // The block's stereo frames, interleaved left, right, processed in place.
  virtual void process(std::span<float> frames) = 0;
};

struct MixerConfig {
  std::uint32_t max_tracks = 128;        // sub-tracks besides the main track
  std::uint32_t voices_per_track = 128;  // voices at once on one track (the main track too)
  std::uint32_t block_frames = 128;      // frames mixed at a time; commands land at a block's start
};

// A track of the mixer: the main track or one of the sub-tracks added to it.
struct MixerTrack {
  std::uint32_t index = 0;  // 0 is the main track
};

enum class VoiceState : std::uint8_t {
  playing,
  pausing,   // fading out to a pause
  paused,    // holds its position
  stopping,  // fading out to a stop
  stopped,   // finished: ended, or stopped by a command; it never plays again
};

// How a voice starts.
struct VoiceStart {
  float volume_db = 0.0f;
  double rate = 1.0;  // playback rate: 2 plays an octave up and twice as fast
  float pan = 0.0f;   // -1 left .. 1 right
  bool looped = false;  // loops over the whole sound until stopped
  double start_seconds = 0.0;
};

namespace mixer_detail {
struct VoiceShared;
}

// The game thread's handle of one voice. Copies share the voice; dropping every handle does not stop
// it. Every call is for the game thread; a command reaches the voice at the start of the next block,
// and of several commands of one kind sent in between only the newest counts. Fades are linear in dB
// (volume) or in value (rate, pan) and start at once; a fade of 0 ms jumps.
class MixerVoice {
 public:
  MixerVoice() = default;
  explicit MixerVoice(std::shared_ptr<mixer_detail::VoiceShared> shared) : shared_(std::move(shared)) {}

  void set_volume(float db, float fade_ms) const;
  void set_rate(double rate, float fade_ms) const;
  void set_pan(float pan, float fade_ms) const;
  // Pausing fades to silence and then holds the position; resuming fades back in from there.
  void pause(float fade_ms) const;
  void resume(float fade_ms) const;
  // Fades to silence and then stops for good.
  void stop(float fade_ms) const;
  // Jumps to a position in seconds from the sound's start (a looped voice wraps around).
  void seek(double seconds) const;
  VoiceState state() const;
  // The decoded sound the voice plays; null for a handle of no voice.
  const SoundData* sound() const;
  bool valid() const { return shared_ != nullptr; }

 private:
  std::shared_ptr<mixer_detail::VoiceShared> shared_;
};

class Mixer {
 public:
  // `main_effect` may be empty: the main track then passes its mix through as it is.
  explicit Mixer(MixerConfig config = {}, std::unique_ptr<MixerEffect> main_effect = nullptr);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // --- game thread ---
  MixerTrack main_track() const { return MixerTrack{0}; }
  // A new sub-track feeding the main track, at a starting volume; fails once `max_tracks` exist.
  std::expected<MixerTrack, std::string> add_track(float volume_db);
  void set_track_volume(MixerTrack track, float db, float fade_ms);
  // Starts `sound` on `track`; fails when the track already holds `voices_per_track` voices or names
  // no track.
  std::expected<MixerVoice, std::string> play(MixerTrack track, std::shared_ptr<const SoundData> sound,
                                              const VoiceStart& start);
  // Takes back the voices the render thread finished and frees what no handle holds any more. Every
  // `play` does it first; a game that plays rarely may call it once a frame.
  void release_finished();
  // Voices on the track, counting those finished but not yet taken back.
  std::size_t voices_on_track(MixerTrack track) const;

  // --- render thread ---
  // Mixes `frames.size() / 2` stereo frames (interleaved) at `sample_rate` into `frames`. The first
  // call initialises the effect; a call at another rate tells it the rate changed.
  void render(std::span<float> frames, std::uint32_t sample_rate);

 private:
  struct TrackState;
  void mix_block(float* out, std::size_t frames);
  void drain_new_voices();
  void mix_track(TrackState& track, float* out, std::size_t frames);

  MixerConfig config_;
  std::unique_ptr<MixerEffect> effect_;
  std::vector<std::unique_ptr<TrackState>> tracks_;  // [0] is the main track; all made up front
  std::atomic<std::uint32_t> active_tracks_{1};
  SpscRing<mixer_detail::VoiceShared*> new_voices_;
  SpscRing<mixer_detail::VoiceShared*> finished_;
  // Game thread: every voice not yet taken back, and how many each track holds.
  std::vector<std::shared_ptr<mixer_detail::VoiceShared>> live_;
  std::vector<std::uint32_t> live_per_track_;
  std::uint32_t tracks_added_ = 1;
  // Render thread: the current rate and the block's scratch buffers.
  std::uint32_t sample_rate_ = 0;
  std::vector<float> track_buffer_;
  std::vector<float> scratch_;
};

}  // namespace hv::audio

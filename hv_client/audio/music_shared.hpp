// The music values the whole process shares: the music library (extra tracks besides the built-in
// ones), the now-playing record, the resume point and the queue of commands from the music screens.
// Each has its own lock, held only for the copy in or out; none ever fails its caller (a lock that
// cannot be taken reads as the empty value and drops a write).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/profile/music_settings.hpp"

namespace hv::client {

// What plays now, or where the menu music stopped.
struct MusicPlayback {
  std::string track;
  float position_s = 0.0f;
  float length_s = 0.0f;
  bool paused = false;
  bool operator==(const MusicPlayback&) const = default;
};

struct MusicCommand {
  enum class Kind : std::uint8_t { Skip, TogglePause, Play };
  Kind kind = Kind::Skip;
  std::string track;  // for Play
  bool operator==(const MusicCommand&) const = default;
};

void set_music_library(std::vector<std::string> names);
std::vector<std::string> music_library();

void publish_music_resume_point(std::optional<MusicPlayback> point);
std::optional<MusicPlayback> music_resume_point();

void publish_music_now_playing(std::optional<MusicPlayback> playing);
std::optional<MusicPlayback> music_now_playing();
// Both records at once, copied into the storage the slots already hold, so that publishing every
// frame allocates nothing once the names have been seen.
void publish_music_records(const std::optional<MusicPlayback>& now_playing,
                           const std::optional<MusicPlayback>& resume_point);

void queue_music_command(MusicCommand command);
// Every queued command, oldest first; the queue is left empty.
std::vector<MusicCommand> take_music_commands();

// Whole seconds of a position: truncated; negative or not a number is 0, beyond 32 bits the largest.
std::uint32_t music_whole_seconds(float position_s);
// When resuming is on and `point` is present, stores its track and whole seconds as the resume
// point; true when that changed the settings (so they must be saved).
bool store_music_resume_point(MusicSettings& settings, const std::optional<MusicPlayback>& point);

}  // namespace hv::client

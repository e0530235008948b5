/*
 * Keeps the music state shared across threads: the library names, the resume point, the
 * now-playing record and a command queue, each in its own static slot behind its own mutex.
 * Commands are appended one by one and taken all at once. If locking throws, reads return an empty
 * value and writes are dropped.
 */
#include "hv_client/audio/music_shared.hpp"

#include <cmath>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

namespace hv::client {
namespace {

// One shared value behind its own lock.
template <class T>
class MusicSharedSlot {
 public:
  T get() {
    try {
      std::lock_guard lock(mutex_);
      return value_;
    } catch (const std::system_error&) {
      return T{};
    }
  }
  void set(T value) {
    try {
      std::lock_guard lock(mutex_);
      value_ = std::move(value);
    } catch (const std::system_error&) {
    }
  }
  // A copy into the value held, whose storage is reused.
  void assign(const T& value) {
    try {
      std::lock_guard lock(mutex_);
      value_ = value;
    } catch (const std::system_error&) {
    }
  }
  T take() {
    try {
      std::lock_guard lock(mutex_);
      // The whole queue is handed back and an empty one left under the same lock, so a command
      // appended meanwhile is neither lost nor taken twice.
      return std::exchange(value_, T{});
    } catch (const std::system_error&) {
      return T{};
    }
  }
  template <class U>
  void append(U item) {
    try {
      std::lock_guard lock(mutex_);
      value_.push_back(std::move(item));
    } catch (const std::system_error&) {
    }
  }

 private:
  std::mutex mutex_;
  T value_{};
};

MusicSharedSlot<std::vector<std::string>>& library_slot() {
  // A function-local static is built on first use, thread-safely, whatever the order of static
  // initialisation.
  static MusicSharedSlot<std::vector<std::string>> slot;
  return slot;
}
MusicSharedSlot<std::optional<MusicPlayback>>& resume_slot() {
  static MusicSharedSlot<std::optional<MusicPlayback>> slot;
  return slot;
}
MusicSharedSlot<std::optional<MusicPlayback>>& now_playing_slot() {
  static MusicSharedSlot<std::optional<MusicPlayback>> slot;
  return slot;
}
MusicSharedSlot<std::vector<MusicCommand>>& command_slot() {
  static MusicSharedSlot<std::vector<MusicCommand>> slot;
  return slot;
}

}  // namespace

void set_music_library(std::vector<std::string> names) { library_slot().set(std::move(names)); }
std::vector<std::string> music_library() { return library_slot().get(); }

void publish_music_resume_point(std::optional<MusicPlayback> point) { resume_slot().set(std::move(point)); }
std::optional<MusicPlayback> music_resume_point() { return resume_slot().get(); }

void publish_music_now_playing(std::optional<MusicPlayback> playing) { now_playing_slot().set(std::move(playing)); }
void publish_music_records(const std::optional<MusicPlayback>& now_playing,
                           const std::optional<MusicPlayback>& resume_point) {
  // The two records are set under separate locks, so a reader can briefly see the new now-playing
  // beside the old resume point.
  now_playing_slot().assign(now_playing);
  resume_slot().assign(resume_point);
}
std::optional<MusicPlayback> music_now_playing() { return now_playing_slot().get(); }

void queue_music_command(MusicCommand command) { command_slot().append(std::move(command)); }
std::vector<MusicCommand> take_music_commands() { return command_slot().take(); }

std::uint32_t music_whole_seconds(float position_s) {
  if (!(position_s > 0.0f)) return 0;  // negative, zero or NaN
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  const double whole = std::trunc(static_cast<double>(position_s));
  // Values at or beyond the uint32 range clamp to its maximum rather than overflowing the cast;
  // 12.9 s gives 12.
  return whole >= kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(whole);
}

bool store_music_resume_point(MusicSettings& settings, const std::optional<MusicPlayback>& point) {
  if (!settings.resume || !point) return false;
  const std::uint32_t seconds = music_whole_seconds(point->position_s);
  // Positions of 41.2 s and 41.8 s on the same track count as no change.
  if (settings.resume_track == point->track && settings.resume_s == seconds) return false;
  settings.resume_track = point->track;
  settings.resume_s = seconds;
  return true;
}

}  // namespace hv::client

// The lines the audio code writes to standard error, caught while a test runs.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

#include "hv_json/log.hpp"

namespace hv::audio::testing {

inline std::string& captured_audio_log() {
  static std::string log;
  return log;
}

inline ssize_t audio_log_writer(const char* bytes, std::size_t size) {
  captured_audio_log().append(bytes, size);
  return static_cast<ssize_t>(size);
}

// From its making to its end every log line goes to `captured_audio_log()`, which starts empty.
struct AudioLogCapture {
  AudioLogCapture() {
    captured_audio_log().clear();
    set_log_writer(&audio_log_writer);
  }
  ~AudioLogCapture() { set_log_writer(nullptr); }
  AudioLogCapture(const AudioLogCapture&) = delete;
  AudioLogCapture& operator=(const AudioLogCapture&) = delete;

  const std::string& text() const { return captured_audio_log(); }
  void clear() const { captured_audio_log().clear(); }
};

}  // namespace hv::audio::testing

// Fills the audio director's view of the match from the `Game` once a frame, and runs the
// director's frame over it.
#pragma once

#include <chrono>

#include "hv_client/audio/audio_director.hpp"

namespace hv::client {

struct Game;

// The view's vectors keep their storage from frame to frame.
void fill_audio_view(AudioView& view, const Game& game, bool menu_open, std::chrono::steady_clock::time_point now);

// The shell's frame step: the view from the `Game`, then the director's frame, which takes the
// `Game`'s cues.
void audio_director_frame(AudioDirector& director, Game& game, bool menu_open,
                          std::chrono::steady_clock::time_point now);

}  // namespace hv::client

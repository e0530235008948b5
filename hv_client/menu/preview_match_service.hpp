// The preview match service in the menu: what a screen preview installs so that the screens that
// talk to the match service get sample answers at once, without a network. Main thread only,
// between frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hv_client/menu/menu.hpp"

namespace hv::services {
class StandInState;
}  // namespace hv::services

namespace hv::menu {

// The allocation the preview seats the lobby on, the seconds an asking Instructor has left, and
// the lesson poll interval of a preview (so that the lobby's pupil job reaches the listed or asking
// state within a frame or two).
inline constexpr std::string_view kPreviewAllocationId = "a1";
inline constexpr std::uint32_t kPreviewAskingSeconds = 30;
inline constexpr std::chrono::milliseconds kPreviewLessonPollInterval{40};

// Replaces the menu's shared match service by a fresh stand-in service (the previous one is
// released), seats the lobby on the allocation "a1" with the sample seat token, sets the lobby's
// request for an Instructor to `lesson_request_on` and the lesson poll interval to 40 ms; with an
// asking Instructor, the pupil's view shows that callsign asking with 30 s left. Returns the
// stand-in's state.
std::shared_ptr<services::StandInState> install_preview_match_service(MenuState& state, bool lesson_request_on,
                                                                      std::optional<std::string> asking_instructor);

}  // namespace hv::menu

/*
 * Installs a preview match service on the menu state and seats the lobby so match screens get
 * sample answers at once.
 */
#include "hv_client/menu/preview_match_service.hpp"

#include <utility>

#include "hv_client/services/standin_match_service.hpp"
#include "hv_services/standin.hpp"

namespace hv::menu {

std::shared_ptr<services::StandInState> install_preview_match_service(MenuState& state, bool lesson_request_on,
                                                                      std::optional<std::string> asking_instructor) {
  // The instructor is set asking before the service is built on the same shared state, and that
  // state is returned so the caller can keep driving it.
  auto standin = std::make_shared<services::StandInState>();
  if (asking_instructor) {
    services::set_standin_instructor_asking(*standin, std::move(asking_instructor), kPreviewAskingSeconds);
  }
  state.match_service = std::make_shared<client::StandInMatchService>(standin);
  state.allocation_seat =
      AllocationSeat{std::string(kPreviewAllocationId), std::string(services::kSampleSeatToken)};
  state.request_instructor = lesson_request_on;
  state.lesson_poll_interval = kPreviewLessonPollInterval;
  return standin;
}

}  // namespace hv::menu

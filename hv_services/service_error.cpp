/*
 * Holds the seven lesson refusal codes and checks a text against them by exact, case-sensitive
 * comparison; any other text, empty included, is not one.
 */
#include "hv_services/service_error.hpp"

#include <algorithm>
#include <array>

namespace hv::services {

namespace {
constexpr std::array<std::string_view, 7> kLessonCodes{
    "busy", "own_lesson", "invalid_pupil", "invalid_target", "already_listed", "name_not_allowed", "nothing_to_answer"};
}  // namespace

bool is_lesson_code(std::string_view text) {
  return std::find(kLessonCodes.begin(), kLessonCodes.end(), text) != kLessonCodes.end();
}

}  // namespace hv::services

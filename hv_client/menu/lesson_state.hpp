// What the menu keeps of lessons between frames: the Instruct screen's rows, the take that is
// waiting for a pupil's answer and how the last take ended.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "hv_client/services/lessons.hpp"

namespace hv::menu {

// One row of the Instruct screen's list.
struct LessonRow {
  std::string lesson_id;
  std::string callsign;  // the pupil's
  std::string map;
  std::uint32_t waiting_s = 0;
  bool taken = false;
  bool operator==(const LessonRow&) const = default;
};

// A running take, with the callsign of the pupil being asked.
struct TakeJob {
  client::TakeLessonJob job;
  std::string pupil;
};

// How the last take ended when it did not become a join.
namespace take_result {
struct Declined {
  std::string pupil;
  bool operator==(const Declined&) const = default;
};
struct Expired {
  std::string pupil;
  bool operator==(const Expired&) const = default;
};
struct TakeFailed {
  std::string text;
  bool operator==(const TakeFailed&) const = default;
};
}  // namespace take_result
using TakeResult = std::variant<take_result::Declined, take_result::Expired, take_result::TakeFailed>;

}  // namespace hv::menu

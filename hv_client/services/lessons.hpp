// Lessons through the match service, as the menu sees them: the open lessons an Instructor may
// take, the take with the pupil's answer, and the pupil's own listing with the Instructor's ask.
// Each runs on a worker that reports over a channel the menu drains once a frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hv_client/platform/channel.hpp"
#include "hv_client/services/job_handle.hpp"
#include "hv_client/services/match_service.hpp"

namespace hv::client {

// The list worker's messages: a fresh list, or the failure of one listing.
using LessonListMessage = std::variant<std::vector<Lesson>, ServiceError>;
struct LessonListJob {
  JobHandle<LessonListMessage> handle;
};

// The take worker's messages: still asking; the pupil accepted (join this server with this grant);
// the pupil declined; nobody answered in time; a call failed.
namespace take_lesson {
struct Waiting {
  bool operator==(const Waiting&) const = default;
};
struct Accepted {
  std::string address;
  std::string callsign;  // the Instructor's, as the grant was issued for it
  std::string pupil;
  std::string grant;
  bool operator==(const Accepted&) const = default;
};
struct Declined {
  bool operator==(const Declined&) const = default;
};
struct Expired {
  bool operator==(const Expired&) const = default;
};
struct Failed {
  ServiceError error;
  bool operator==(const Failed&) const = default;
};
}  // namespace take_lesson
using TakeLessonProgress = std::variant<take_lesson::Waiting, take_lesson::Accepted, take_lesson::Declined,
                                        take_lesson::Expired, take_lesson::Failed>;
struct TakeLessonJob {
  JobHandle<TakeLessonProgress> handle;
};

// The pupil worker's messages: the request is listed; an Instructor asks; this pilot answered; a
// call failed.
namespace post_lesson {
struct Listed {
  bool operator==(const Listed&) const = default;
};
struct Asking {
  std::string instructor;
  bool operator==(const Asking&) const = default;
};
struct Answered {
  bool accepted = false;
  bool operator==(const Answered&) const = default;
};
struct Failed {
  ServiceError error;
  bool operator==(const Failed&) const = default;
};
}  // namespace post_lesson
using PupilLessonProgress =
    std::variant<post_lesson::Listed, post_lesson::Asking, post_lesson::Answered, post_lesson::Failed>;

// The pilot's answer to an Instructor's ask, sent to the running pupil worker.
struct LessonCommand {
  bool accept = false;
  std::string text;
  bool operator==(const LessonCommand&) const = default;
};

// The pupil's side: the worker's reports, and the way to the worker for the pilot's answers.
struct PupilLessonJob {
  JobHandle<PupilLessonProgress> handle;
  Sender<LessonCommand> commands;
};

// The list refreshed every `repeat` until the job is cancelled.
LessonListJob spawn_lesson_list_job(MatchService& service, std::chrono::milliseconds repeat);
// Takes the lesson for the Instructor `callsign` and polls for the pupil's answer every
// `poll_interval`; `Expired` when `answer_limit` passes while still waiting.
TakeLessonJob spawn_take_lesson_job(MatchService& service, std::string_view lesson_id, std::string_view callsign,
                                    std::chrono::milliseconds poll_interval, std::chrono::milliseconds answer_limit);
// Lists this pilot's request for an Instructor on the allocation it is seated on, for at most
// `listing`; cancelling the job withdraws it.
PupilLessonJob spawn_post_lesson_job(MatchService& service, std::string_view allocation_id,
                                     std::string_view seat_token, std::string_view callsign,
                                     std::chrono::milliseconds poll_interval, std::chrono::seconds listing);
// Hands the pilot's answer to the running pupil worker; false when the worker has gone.
bool send_lesson_command(PupilLessonJob& job, bool accept, std::string text);

}  // namespace hv::client

// Lessons through the match service, as the menu sees them: the open lessons an Instructor may
// take, the take with the pupil's answer, and the pupil's own listing with the Instructor's ask.
// Each runs on a worker that reports over a channel the menu drains once a frame.
//
// The workers read the time and sleep only through an injected clock and sleeper, so tests run the
// 10 s lists, the 2.5 s polls, the 40 s take limit and the 300 s refreshes in virtual time. A
// worker calls the service and sleeps without holding any lock; the lesson and take tokens stay
// inside the worker and never reach a log, a message or a file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
  std::uint32_t left_s = 0;  // the seconds the service gives the ask, as it counts them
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
// Lists this pilot's request for an Instructor on the allocation it is seated on, refreshing the
// listing every `listing`; cancelling the job withdraws it.
PupilLessonJob spawn_post_lesson_job(MatchService& service, std::string_view allocation_id,
                                     std::string_view seat_token, std::string_view callsign,
                                     std::chrono::milliseconds poll_interval, std::chrono::seconds listing);
// Hands the pilot's answer to the running pupil worker, never waiting; false (the answer dropped)
// when the worker has gone.
bool send_lesson_command(PupilLessonJob& job, bool accept, std::string text);

// The lesson workers' time: the monotonic clock, and a sleep of the given length.
struct LessonTiming {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
// The steady clock and the thread's own sleep.
LessonTiming real_lesson_timing();

// The steps in which the list and pupil workers wait, reading the cancel flag before each.
inline constexpr std::chrono::milliseconds kLessonListWaitStep{100};
inline constexpr std::chrono::milliseconds kPupilWaitStep{10};

// The body of the lesson-list job: a `list_lessons` at once and then `interval` after each answer,
// every outcome (the list or the failure) sent; ends when the cancel flag is seen (before a call
// and at each step of the wait) or a list cannot be delivered.
void run_lesson_list_worker(Sender<LessonListMessage>& tx, const std::atomic<bool>& cancel, MatchService& service,
                            std::chrono::milliseconds interval, const LessonTiming& timing);

// The body of the take job: takes the lesson, then after each `poll_interval` (cancel read once,
// just before the poll) asks for the pupil's answer. Waiting goes on until `time_limit` has passed
// since the take began, then the take counts as expired; a lesson that went is expired; an
// unreachable service is tolerated as waiting within the limit; every other failure is final.
void run_take_lesson_worker(Sender<TakeLessonProgress>& tx, const std::atomic<bool>& cancel, MatchService& service,
                            std::string_view lesson_id, std::string_view callsign,
                            std::chrono::milliseconds poll_interval, std::chrono::milliseconds time_limit,
                            const LessonTiming& timing);

// The body of the pupil's job: posts the lesson, then every round carries out the pilot's waiting
// answers, refreshes the listing every `refresh_interval` and, until an accept, watches who asks;
// between rounds it waits `poll_interval` in short steps. The cancel flag withdraws the lesson and
// ends without a message; a failure withdraws it (unless the service already dropped it) and ends
// with the failure.
void run_pupil_lesson_worker(Sender<PupilLessonProgress>& tx, Receiver<LessonCommand>& commands,
                             const std::atomic<bool>& cancel, MatchService& service, std::string_view allocation_id,
                             std::string_view seat_token, std::string_view callsign,
                             std::chrono::milliseconds poll_interval, std::chrono::milliseconds refresh_interval,
                             const LessonTiming& timing);

// The spawners on a shared service, with the real clock and sleeper unless `timing` is given. No
// service, or a thread the system refuses, fails the job at once as unavailable. The list and
// pupil handles raise their cancel flag when dropped.
LessonListJob spawn_lesson_list_job(std::shared_ptr<MatchService> service, std::chrono::milliseconds interval,
                                    std::optional<LessonTiming> timing = std::nullopt);
TakeLessonJob spawn_take_lesson_job(std::shared_ptr<MatchService> service, std::string_view lesson_id,
                                    std::string_view callsign, std::chrono::milliseconds poll_interval,
                                    std::chrono::milliseconds time_limit,
                                    std::optional<LessonTiming> timing = std::nullopt);
PupilLessonJob spawn_post_lesson_job(std::shared_ptr<MatchService> service, std::string_view allocation_id,
                                     std::string_view seat_token, std::string_view callsign,
                                     std::chrono::milliseconds poll_interval,
                                     std::chrono::milliseconds refresh_interval,
                                     std::optional<LessonTiming> timing = std::nullopt);

}  // namespace hv::client

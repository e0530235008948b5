#include "hv_client/services/lessons.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace hv::client {

namespace {

// A job with no worker whose one message waits on a channel whose sending end is already gone.
template <class Msg>
JobHandle<Msg> lessons_failed_job(JobKind kind, Msg message) {
  auto [tx, rx] = make_channel<Msg>();
  tx.send(std::move(message));
  return JobHandle<Msg>(kind, std::move(rx), std::make_shared<std::atomic<bool>>(false));
}

}  // namespace

LessonListJob MatchService::lesson_list_job(std::chrono::milliseconds) {
  return LessonListJob{lessons_failed_job<LessonListMessage>(JobKind::lesson_list, ServiceError{})};
}

TakeLessonJob MatchService::take_lesson_job(std::string_view, std::string_view, std::chrono::milliseconds,
                                            std::chrono::milliseconds) {
  return TakeLessonJob{lessons_failed_job<TakeLessonProgress>(JobKind::plain, take_lesson::Failed{ServiceError{}})};
}

PupilLessonJob MatchService::post_lesson_job(std::string_view, std::string_view, std::string_view,
                                             std::chrono::milliseconds, std::chrono::seconds) {
  // Nobody reads the answers of a job that failed before it began.
  auto [commands, unread] = make_channel<LessonCommand>();
  return PupilLessonJob{
      lessons_failed_job<PupilLessonProgress>(JobKind::pupil_side, post_lesson::Failed{ServiceError{}}),
      std::move(commands)};
}

LessonListJob spawn_lesson_list_job(MatchService& service, std::chrono::milliseconds repeat) {
  return service.lesson_list_job(repeat);
}

TakeLessonJob spawn_take_lesson_job(MatchService& service, std::string_view lesson_id, std::string_view callsign,
                                    std::chrono::milliseconds poll_interval, std::chrono::milliseconds answer_limit) {
  return service.take_lesson_job(lesson_id, callsign, poll_interval, answer_limit);
}

PupilLessonJob spawn_post_lesson_job(MatchService& service, std::string_view allocation_id,
                                     std::string_view seat_token, std::string_view callsign,
                                     std::chrono::milliseconds poll_interval, std::chrono::seconds listing) {
  return service.post_lesson_job(allocation_id, seat_token, callsign, poll_interval, listing);
}

bool send_lesson_command(PupilLessonJob& job, bool accept, std::string text) {
  return job.commands.send(LessonCommand{accept, std::move(text)});
}

}  // namespace hv::client

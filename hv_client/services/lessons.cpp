/*
 * Runs the three lesson workers and starts them as jobs. Each worker calls MatchService in a loop,
 * turns every answer into a progress variant and sends it over its channel. It stops when it reads
 * the cancel flag, when a send fails or when an outcome is final. Time comes only through
 * LessonTiming, whose empty clock falls back to the steady clock and whose empty sleeper does
 * nothing. The pupil worker keeps the posted lesson's id and token in PostedLesson so its ways out
 * can withdraw it, and it reads the pilot's answers from a channel whose sending end the job hands
 * back. The MatchService members and the MatchService& spawners call each other, and the
 * shared-pointer spawners start the threads.
 */
#include "hv_client/services/lessons.hpp"

#include <thread>
#include <utility>

namespace hv::client {

namespace {

// The error the spawners below report for a missing service, and the failure they hand over for a
// job that cannot start.
ServiceError lessons_unavailable() { return ServiceError{service_error::Unavailable{}}; }

// An empty sleeper makes every wait return at once, so a test that injects none runs the loops
// without pausing.
void lessons_sleep(const LessonTiming& timing, std::chrono::milliseconds step) {
  if (timing.sleep) timing.sleep(step);
}

// An empty clock falls back to the real steady clock, so a timing with only a sleeper still
// measures real time.
std::chrono::steady_clock::time_point lessons_now(const LessonTiming& timing) {
  return timing.now ? timing.now() : std::chrono::steady_clock::now();
}

// Waits `length` in steps of `step`, reading the flag before each; false when it was raised.
bool lessons_wait(const LessonTiming& timing, const std::atomic<bool>& cancel, std::chrono::milliseconds length,
                  std::chrono::milliseconds step) {
  // A length that is not a whole number of steps is rounded up: 25 ms in 10 ms steps sleeps three
  // times. A zero length returns true without reading the flag.
  for (std::chrono::milliseconds waited{0}; waited < length; waited += step) {
    if (cancel.load()) return false;
    lessons_sleep(timing, step);
  }
  return true;
}

// What one poll of a take means to the Instructor, `elapsed` after the take began.
TakeLessonProgress take_progress(ServiceAnswer<TakeAnswer> answer, std::chrono::steady_clock::duration elapsed,
                                 std::chrono::milliseconds time_limit) {
  // The limit is exclusive. With a 40 s limit, a poll seen exactly 40 s after the start already
  // counts as expired.
  const bool in_time = elapsed < time_limit;
  if (!answer) {
    // A take the service reports gone ends as expired, whatever the time.
    if (is_expired(answer.error())) return take_lesson::Expired{};
    // An unreachable service may come back before the pupil's answer runs out.
    if (answer.error().is<service_error::Unavailable>() && in_time)
      return take_lesson::Waiting{};
    // Every other failure is final, and so is an unreachable service once the limit has passed.
    return take_lesson::Failed{std::move(answer.error())};
  }
  return std::visit(
      [in_time](auto& status) -> TakeLessonProgress {
        using T = std::decay_t<decltype(status)>;
        // The pupil has not answered yet. Within the limit that is worth another poll, and past it
        // the worker gives up with Expired.
        if constexpr (std::is_same_v<T, take_answer::Waiting>) {
          if (in_time) return take_lesson::Waiting{};
          return take_lesson::Expired{};
        } else if constexpr (std::is_same_v<T, take_answer::Declined>) {
          return take_lesson::Declined{};
        } else if constexpr (std::is_same_v<T, take_answer::Expired>) {
          return take_lesson::Expired{};
        } else {
          static_assert(std::is_same_v<T, take_answer::Accepted>);
          // The accept's fields are moved out of the answer, which this call owns by value, into
          // the message the Instructor's side reads.
          return take_lesson::Accepted{std::move(status.address), std::move(status.callsign), std::move(status.pupil),
                                       std::move(status.grant)};
        }
      },
      answer->status);
}

// The pupil's posted lesson, the one thing the worker must withdraw when it stops.
struct PostedLesson {
  // A reference, so the service must outlive the worker; the spawners hold a shared pointer in the
  // job's closure for this.
  MatchService& service;
  std::string id;
  std::string token;

  // The service's answer is ignored, because the worker ends right after every withdraw.
  void withdraw() const { (void)service.delete_lesson(id, token); }
  // Ends the worker with `error`: the lesson is withdrawn first unless the service already dropped
  // it; a failure nobody receives any more is dropped.
  void give_up(Sender<PupilLessonProgress>& tx, ServiceError error) const {
    if (!is_expired(error)) withdraw();
    tx.send(post_lesson::Failed{std::move(error)});
  }
};

}  // namespace

// Used by every shared-pointer spawner whose caller gives no timing.
LessonTiming real_lesson_timing() {
  return LessonTiming{[] { return std::chrono::steady_clock::now(); },
                      [](std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }};
}

void run_lesson_list_worker(Sender<LessonListMessage>& tx, const std::atomic<bool>& cancel, MatchService& service,
                            std::chrono::milliseconds interval, const LessonTiming& timing) {
  // The flag is also read here, so a cancel raised just after lessons_wait's last check still
  // stops the loop before another listing.
  while (!cancel.load()) {
    auto answer = service.list_lessons();
    // Failures are sent as well, and the loop keeps listing after the next interval, so one failed
    // listing does not end the job.
    LessonListMessage message = answer ? LessonListMessage{std::move(*answer)} : LessonListMessage{std::move(answer.error())};
    // A refused send ends the worker without any further call to the service.
    if (!tx.send(std::move(message))) return;
    if (!lessons_wait(timing, cancel, interval, kLessonListWaitStep)) return;
  }
}

void run_take_lesson_worker(Sender<TakeLessonProgress>& tx, const std::atomic<bool>& cancel, MatchService& service,
                            std::string_view lesson_id, std::string_view callsign,
                            std::chrono::milliseconds poll_interval, std::chrono::milliseconds time_limit,
                            const LessonTiming& timing) {
  // The take is made before any wait; if it fails, the single Failed message is the job's only
  // report.
  auto started = service.take_lesson(lesson_id, callsign);
  if (!started) {
    tx.send(take_lesson::Failed{std::move(started.error())});
    return;
  }
  // The take token is the worker's alone; it goes when the worker ends. The service's hold time is
  // its own business: the worker keeps to its own limit.
  const std::string take_token = std::move(started->take_token);
  // The limit counts from here, after the take answered. Elapsed time is read after each poll
  // returns, so time spent in calls counts too.
  const auto start = lessons_now(timing);
  while (true) {
    // The sleep comes before the first poll and is not split into steps, so a cancel is noticed
    // only after a whole poll_interval.
    lessons_sleep(timing, poll_interval);
    // A cancel ends the worker with no message and no further call to the service.
    if (cancel.load()) return;
    auto answer = service.poll_take(lesson_id, take_token);
    TakeLessonProgress progress = take_progress(std::move(answer), lessons_now(timing) - start, time_limit);
    // Read before the move, because the variant goes into the channel on the next line.
    const bool waiting = std::holds_alternative<take_lesson::Waiting>(progress);
    if (!tx.send(std::move(progress))) return;
    // Accepted, Declined, Expired and Failed are all final: the worker sends one and stops.
    if (!waiting) return;
  }
}

void run_pupil_lesson_worker(Sender<PupilLessonProgress>& tx, Receiver<LessonCommand>& commands,
                             const std::atomic<bool>& cancel, MatchService& service, std::string_view allocation_id,
                             std::string_view seat_token, std::string_view callsign,
                             std::chrono::milliseconds poll_interval, std::chrono::milliseconds refresh_interval,
                             const LessonTiming& timing) {
  auto posted = service.post_lesson(allocation_id, seat_token, callsign);
  if (!posted) {
    // Nothing was listed, so there is nothing to withdraw.
    tx.send(post_lesson::Failed{std::move(posted.error())});
    return;
  }
  // From here on, each way out either withdraws the lesson or leaves it because give_up saw the
  // service report it gone.
  const PostedLesson lesson{service, std::move(posted->lesson_id), std::move(posted->delete_token)};
  // Nobody may be reading yet; the lesson stays listed all the same.
  tx.send(post_lesson::Listed{});

  // The first refresh comes one refresh_interval after posting, not at once.
  auto last_refresh = lessons_now(timing);
  // While an accept stands, the worker stops reading pupil_view and only refreshes and carries out
  // answers; a later decline clears it again.
  bool accepted = false;
  // The Instructor last reported, so an ask is sent once and not on every round it stays open.
  std::optional<std::string> last_instructor;
  std::optional<LessonCommand> command;
  while (true) {
    if (cancel.load()) {
      lesson.withdraw();
      return;
    }
    // Every answer waiting is carried out before anything else of the round.
    while (commands.try_recv(command) == TryRecv::value) {
      // The command is moved out and the optional cleared before the next try_recv fills it.
      const LessonCommand answer = std::move(*command);
      command.reset();
      auto answered = service.answer_pupil(lesson.id, lesson.token, answer.accept, answer.text);
      if (answered) {
        tx.send(post_lesson::Answered{answer.accept});
        accepted = answer.accept;
        // Forgetting the Instructor means that a new ask is reported even when it comes from the
        // same one, for example after a decline.
        last_instructor.reset();
      } else if (const auto* code = answered.error().get_if<service_error::Lesson>();
                 code && code->code == "nothing_to_answer") {
        // The ask ran out before the answer came: the lesson is simply listed again.
        tx.send(post_lesson::Listed{});
        last_instructor.reset();
      } else {
        // Any other failure ends the worker, and answers still queued behind this one are never
        // carried out.
        lesson.give_up(tx, std::move(answered.error()));
        return;
      }
    }
    const auto now = lessons_now(timing);
    // The check runs once per round, so with 300 s refreshes and 2.5 s rounds a refresh can land
    // up to one round late.
    if (now - last_refresh >= refresh_interval) {
      // The time is taken before the call, so the call's own duration does not push later
      // refreshes back.
      last_refresh = now;
      if (auto refreshed = service.refresh_lesson(lesson.id, lesson.token); !refreshed) {
        lesson.give_up(tx, std::move(refreshed.error()));
        return;
      }
    }
    if (!accepted) {
      auto view = service.pupil_view(lesson.id, lesson.token);
      if (!view) {
        // An unreachable service is the same as nobody asking this round.
        if (!view.error().is<service_error::Unavailable>()) {
          lesson.give_up(tx, std::move(view.error()));
          return;
        }
      } else if (view->instructor && (!last_instructor || *last_instructor != *view->instructor)) {
        last_instructor = *view->instructor;
        if (!tx.send(post_lesson::Asking{std::move(*view->instructor), view->left_s})) {
          lesson.withdraw();
          return;
        }
      } else if (!view->instructor && last_instructor) {
        last_instructor.reset();
        if (!tx.send(post_lesson::Listed{})) {
          lesson.withdraw();
          return;
        }
      }
    }
    // Answers sent during the wait are carried out at the top of the next round.
    lessons_wait(timing, cancel, poll_interval, kPupilWaitStep);
  }
}

// The MatchService& spawners below call these members, and the members pass shared_service() on to
// the spawners with the same parameters.
LessonListJob MatchService::lesson_list_job(std::chrono::milliseconds repeat) {
  return spawn_lesson_list_job(shared_service(), repeat);
}

TakeLessonJob MatchService::take_lesson_job(std::string_view lesson_id, std::string_view callsign,
                                            std::chrono::milliseconds poll_interval,
                                            std::chrono::milliseconds answer_limit) {
  return spawn_take_lesson_job(shared_service(), lesson_id, callsign, poll_interval, answer_limit);
}

PupilLessonJob MatchService::post_lesson_job(std::string_view allocation_id, std::string_view seat_token,
                                             std::string_view callsign, std::chrono::milliseconds poll_interval,
                                             std::chrono::seconds listing) {
  return spawn_post_lesson_job(shared_service(), allocation_id, seat_token, callsign, poll_interval, listing);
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

// The answer is queued for the pupil worker, which carries it out at the top of its next round,
// before it refreshes or reads who asks.
bool send_lesson_command(PupilLessonJob& job, bool accept, std::string text) {
  return job.commands.send(LessonCommand{accept, std::move(text)});
}

LessonListJob spawn_lesson_list_job(std::shared_ptr<MatchService> service, std::chrono::milliseconds interval,
                                    std::optional<LessonTiming> timing) {
  if (!service) return LessonListJob{failed_job<LessonListMessage>(JobKind::lesson_list, lessons_unavailable())};
  // The closure owns the service's shared pointer and the timing, so both live as long as the
  // worker. The last argument is the unavailable report used when the job cannot start.
  return LessonListJob{spawn_job_or_fail<LessonListMessage>(
      JobKind::lesson_list,
      [service = std::move(service), interval, timing = timing ? std::move(*timing) : real_lesson_timing()](
          Sender<LessonListMessage>& tx, const std::atomic<bool>& cancel) {
        run_lesson_list_worker(tx, cancel, *service, interval, timing);
      },
      LessonListMessage{lessons_unavailable()})};
}

TakeLessonJob spawn_take_lesson_job(std::shared_ptr<MatchService> service, std::string_view lesson_id,
                                    std::string_view callsign, std::chrono::milliseconds poll_interval,
                                    std::chrono::milliseconds time_limit, std::optional<LessonTiming> timing) {
  // One failure value serves both a missing service and a job that cannot start.
  const TakeLessonProgress failure = take_lesson::Failed{lessons_unavailable()};
  if (!service) return TakeLessonJob{failed_job<TakeLessonProgress>(JobKind::plain, failure)};
  // The ids are copied into strings because the closure runs on another thread, after the caller's
  // views may have gone.
  return TakeLessonJob{spawn_job_or_fail<TakeLessonProgress>(
      JobKind::plain,
      [service = std::move(service), lesson_id = std::string(lesson_id), callsign = std::string(callsign),
       poll_interval, time_limit, timing = timing ? std::move(*timing) : real_lesson_timing()](
          Sender<TakeLessonProgress>& tx, const std::atomic<bool>& cancel) {
        run_take_lesson_worker(tx, cancel, *service, lesson_id, callsign, poll_interval, time_limit, timing);
      },
      failure)};
}

PupilLessonJob spawn_post_lesson_job(std::shared_ptr<MatchService> service, std::string_view allocation_id,
                                     std::string_view seat_token, std::string_view callsign,
                                     std::chrono::milliseconds poll_interval,
                                     std::chrono::milliseconds refresh_interval, std::optional<LessonTiming> timing) {
  // The worker holds the only receiving end of the answers: once it ends, an answer is dropped.
  auto [commands, answers] = make_channel<LessonCommand>();
  const PupilLessonProgress failure = post_lesson::Failed{lessons_unavailable()};
  // Even without a service the job carries its commands sender, so PupilLessonJob has the same
  // shape either way.
  if (!service) return PupilLessonJob{failed_job<PupilLessonProgress>(JobKind::pupil_side, failure), std::move(commands)};
  // The closure is mutable because the worker reads answers through a non-const Receiver
  // reference.
  auto handle = spawn_job_or_fail<PupilLessonProgress>(
      JobKind::pupil_side,
      [service = std::move(service), answers = std::move(answers), allocation_id = std::string(allocation_id),
       seat_token = std::string(seat_token), callsign = std::string(callsign), poll_interval, refresh_interval,
       timing = timing ? std::move(*timing) : real_lesson_timing()](Sender<PupilLessonProgress>& tx,
                                                                    const std::atomic<bool>& cancel) mutable {
        run_pupil_lesson_worker(tx, answers, cancel, *service, allocation_id, seat_token, callsign, poll_interval,
                                refresh_interval, timing);
      },
      failure);
  return PupilLessonJob{std::move(handle), std::move(commands)};
}

}  // namespace hv::client

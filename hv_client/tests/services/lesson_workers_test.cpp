// The three lesson workers run on the test's thread in virtual time (every sleep moves a virtual
// clock), against the scripted service; the spawned jobs on real threads for what a dropped handle
// does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hv_client/services/lessons.hpp"
#include "hv_client/services/standin_match_service.hpp"
#include "hv_client/tests/services/job_test_kit.hpp"
#include "hv_client/tests/services/scripted_match_service.hpp"
#include "hv_services/standin.hpp"

namespace hv::client {
namespace services_lesson_workers_test {
namespace {

using namespace std::chrono_literals;
using scripted::ScriptedMatchService;
using job_test_kit::eventually;
using job_test_kit::received;
namespace tl = take_lesson;
namespace pl = post_lesson;
namespace se = service_error;
using Clock = std::chrono::steady_clock;

// Virtual time: a clock that only sleeps move; `on_sleep` runs after each sleep with the time it
// reached.
struct VirtualTime {
  // `now` starts equal to `start`, so `elapsed()` is zero until the first sleep, and only sleeps
  // move it.
  Clock::time_point start = Clock::time_point(1000h);
  Clock::time_point now = start;
  int sleeps = 0;
  std::function<void()> on_sleep;

  std::chrono::milliseconds elapsed() const { return std::chrono::duration_cast<std::chrono::milliseconds>(now - start); }
  // The sleep moves `now` forward by the length asked for, counts the sleep, and only then runs
  // `on_sleep`, so the hook sees the time already reached. Both lambdas capture `this`, so the
  // VirtualTime must outlive the worker; here each worker runs to its end on the test's thread.
  LessonTiming timing() {
    return LessonTiming{[this] { return now; },
                        [this](std::chrono::milliseconds length) {
                          now += length;
                          ++sleeps;
                          if (on_sleep) on_sleep();
                        }};
  }
};

// Only the operation names, in call order, for comparing whole call sequences.
std::vector<std::string> ops_of(const ScriptedMatchService& service) {
  std::vector<std::string> out;
  for (const auto& call : service.calls()) out.push_back(call.op);
  return out;
}

// ---- the Instructor's take ----

std::shared_ptr<ScriptedMatchService> take_service() {
  auto service = std::make_shared<ScriptedMatchService>();
  // Every take starts with the token "take-secret", and each poll case checks that this token is
  // the one the poll receives.
  service->on_take_lesson = [](std::string_view, std::string_view) -> ServiceAnswer<TakeStarted> {
    return TakeStarted{"take-secret", 30};
  };
  return service;
}

TEST(TakeLessonWorker, PollAnswersInTimeAndAfterTheLimit) {
  const TakeAnswer waiting{take_answer::Waiting{}};
  struct Case {
    const char* name;
    std::chrono::milliseconds poll;
    // The answer of a poll made this long after the take began.
    std::function<ServiceAnswer<TakeAnswer>(std::chrono::milliseconds at)> answer;
    std::size_t waits;  // Waiting messages before the last one
    TakeLessonProgress last;
  };
  // Traces with a 2.5 s poll and a 40 s limit. Waiting for ever gives polls at 2.5 s through 40 s:
  // 15 Waiting, then Expired at the 16th. In the 10 s case the unreachable poll still counts as a
  // Waiting, so polls at 2.5, 5, 7.5, 10 and 12.5 s give five, and the one at 15 s gives Declined.
  // With a 4.1 s poll, nine unreachable polls up to 36.9 s are Waiting, and the tenth at 41 s,
  // past the limit, is Failed rather than Expired.
  const std::vector<Case> cases{
      {"waiting for ever runs out at the first poll at 40 s", 2500ms, [&](auto) { return waiting; }, 15,
       tl::Expired{}},
      {"a take that went is expired", 2500ms,
       [](auto) { return ServiceAnswer<TakeAnswer>(std::unexpected(ServiceError{se::Expired{}})); }, 0,
       tl::Expired{}},
      {"unreachable at 10 s is tolerated", 2500ms,
       [&](std::chrono::milliseconds at) -> ServiceAnswer<TakeAnswer> {
         if (at == 10s) return std::unexpected(ServiceError{se::Unavailable{}});
         if (at == 15s) return TakeAnswer{take_answer::Declined{}};
         return waiting;
       },
       5, tl::Declined{}},
      {"unreachable past the limit fails", 4100ms,
       [](auto) { return ServiceAnswer<TakeAnswer>(std::unexpected(ServiceError{se::Unavailable{}})); }, 9,
       tl::Failed{ServiceError{se::Unavailable{}}}},
      {"any other failure is final", 2500ms,
       [](auto) { return ServiceAnswer<TakeAnswer>(std::unexpected(ServiceError{se::RateLimited{2}})); }, 0,
       tl::Failed{ServiceError{se::RateLimited{2}}}},
      {"accepted with the four texts", 2500ms,
       [&](std::chrono::milliseconds at) -> ServiceAnswer<TakeAnswer> {
         if (at < 5s) return waiting;
         return TakeAnswer{take_answer::Accepted{"10.0.0.4:27015", "Ann", "Kit", "grant-1"}};
       },
       1, tl::Accepted{"10.0.0.4:27015", "Ann", "Kit", "grant-1"}},
  };
  for (const Case& c : cases) {
    auto service = take_service();
    VirtualTime time;
    // The answer is chosen from the virtual time elapsed when the poll is made, which is why each
    // case can script what happens at a given second.
    service->on_poll_take = [&](std::string_view lesson, std::string_view take) {
      EXPECT_EQ(lesson, "lesson9");
      EXPECT_EQ(take, "take-secret");
      return c.answer(time.elapsed());
    };
    auto [tx, rx] = make_channel<TakeLessonProgress>();
    std::atomic<bool> cancel{false};
    // The worker runs on this thread and returns only when it has ended, so `received` afterwards
    // sees every message it sent.
    run_take_lesson_worker(tx, cancel, *service, "lesson9", "Ann", c.poll, 40s, time.timing());
    const auto got = received(rx);
    std::vector<TakeLessonProgress> want(c.waits, tl::Waiting{});
    want.push_back(c.last);
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(service->count("poll_take"), c.waits + 1) << c.name;
    // The take worker waits between polls in a single sleep of the whole poll length, so sleeps
    // and polls are equal; the pupil and list workers instead wait in many small steps.
    EXPECT_EQ(time.sleeps, static_cast<int>(c.waits + 1)) << c.name << ": one single sleep per poll";
  }
}

TEST(TakeLessonWorker, ARefusedTakeFailsWithoutPolling) {
  auto service = std::make_shared<ScriptedMatchService>();
  service->on_take_lesson = [](std::string_view, std::string_view) -> ServiceAnswer<TakeStarted> {
    return std::unexpected(ServiceError{se::Lesson{"busy"}});
  };
  VirtualTime time;
  auto [tx, rx] = make_channel<TakeLessonProgress>();
  std::atomic<bool> cancel{false};
  run_take_lesson_worker(tx, cancel, *service, "lesson9", "Ann", 2500ms, 40s, time.timing());
  // A refused take is sent as the single Failed message, and the worker never polls or sleeps.
  EXPECT_EQ(received(rx), std::vector<TakeLessonProgress>{tl::Failed{ServiceError{se::Lesson{"busy"}}}});
  EXPECT_EQ(ops_of(*service), std::vector<std::string>{"take_lesson"});
  EXPECT_EQ(time.sleeps, 0);
}

TEST(TakeLessonWorker, ACancelDuringTheSleepOrAScreenThatWentEndsTheTakeQuietly) {
  {  // the flag goes up during the second sleep: no further poll, nothing more sent
    auto service = take_service();
    service->on_poll_take = [](std::string_view, std::string_view) -> ServiceAnswer<TakeAnswer> {
      return TakeAnswer{take_answer::Waiting{}};
    };
    VirtualTime time;
    std::atomic<bool> cancel{false};
    // `on_sleep` runs after each sleep, so the flag is up when the second sleep returns. The
    // worker then ends before its second poll: one poll and its one Waiting.
    time.on_sleep = [&] { cancel = time.sleeps == 2; };
    auto [tx, rx] = make_channel<TakeLessonProgress>();
    run_take_lesson_worker(tx, cancel, *service, "lesson9", "Ann", 2500ms, 40s, time.timing());
    EXPECT_EQ(received(rx), std::vector<TakeLessonProgress>{tl::Waiting{}});
    EXPECT_EQ(service->count("poll_take"), 1u);
  }
  {  // nobody receives: the first undeliverable Waiting ends it
    auto service = take_service();
    service->on_poll_take = [](std::string_view, std::string_view) -> ServiceAnswer<TakeAnswer> {
      return TakeAnswer{take_answer::Waiting{}};
    };
    VirtualTime time;
    std::atomic<bool> cancel{false};
    auto [tx, rx] = make_channel<TakeLessonProgress>();
    {
      // Moving the receiver into a scope that closes destroys it, so every send fails. The first
      // poll's Waiting cannot be delivered, and that ends the worker after a single poll.
      auto gone = std::move(rx);
    }
    run_take_lesson_worker(tx, cancel, *service, "lesson9", "Ann", 2500ms, 40s, time.timing());
    EXPECT_EQ(service->count("poll_take"), 1u);
  }
}

// ---- the pupil's lesson ----

std::shared_ptr<ScriptedMatchService> pupil_service() {
  // Every call succeeds: the post yields lesson "lesson9" with delete token "lesson-secret", and
  // each view reports nobody asking.
  auto service = std::make_shared<ScriptedMatchService>();
  service->on_post_lesson = [](std::string_view, std::string_view, std::string_view) -> ServiceAnswer<LessonPosted> {
    return LessonPosted{"lesson9", "lesson-secret", 77};
  };
  service->on_refresh_lesson = [](std::string_view, std::string_view) -> ServiceAnswer<void> { return {}; };
  service->on_delete_lesson = [](std::string_view, std::string_view) -> ServiceAnswer<void> { return {}; };
  service->on_answer_pupil = [](std::string_view, std::string_view, bool, std::string_view) -> ServiceAnswer<void> {
    return {};
  };
  service->on_pupil_view = [](std::string_view, std::string_view) -> ServiceAnswer<PupilView> { return PupilView{}; };
  return service;
}

// The pupil worker on the test's thread: poll 2.5 s, refresh 300 s. `round` runs at each top of
// the loop after the first (the number of rounds waited so far); the worker is cancelled once
// `rounds` rounds have been waited.
struct PupilRun {
  std::shared_ptr<ScriptedMatchService> service = pupil_service();
  VirtualTime time;
  std::atomic<bool> cancel{false};
  std::function<void(int round, Sender<LessonCommand>& commands)> round;
  std::chrono::milliseconds refresh = 300s;

  // `receive` false destroys the receiver before the worker starts, so every progress message is
  // undeliverable. The command sender stays alive for the whole run, so `round` can still send
  // answers.
  std::vector<PupilLessonProgress> run(int rounds, bool receive = true) {
    auto [tx, rx] = make_channel<PupilLessonProgress>();
    auto command_channel = make_channel<LessonCommand>();
    Sender<LessonCommand>& commands = command_channel.first;
    if (!receive) {
      auto gone = std::move(rx);
    }
    // The pupil worker waits in 10 ms steps, so a 2.5 s round is 250 sleeps. At every 250th sleep
    // `round` runs with the number of rounds waited, before the worker reaches the top of its next
    // round; the flag goes up at round `rounds`.
    time.on_sleep = [&] {
      // A round's wait is 250 steps of 10 ms.
      if (time.sleeps % 250 != 0) return;
      const int waited = time.sleeps / 250;
      if (round) round(waited, commands);
      if (waited >= rounds) cancel = true;
    };
    // The server id "a7", seat token "seat-secret" and callsign "Kit" go to the post; the poll is
    // 2.5 s and the refresh interval is `refresh`.
    run_pupil_lesson_worker(tx, command_channel.second, cancel, *service, "a7", "seat-secret", "Kit", 2500ms, refresh, time.timing());
    return received(rx);
  }
};

// Who asks, round by round: the first view comes right after the posting.
std::function<ServiceAnswer<PupilView>(std::string_view, std::string_view)> views(
    std::vector<std::optional<std::string>> askers) {
  // The counter is held by a shared_ptr, so every copy of the returned function advances the same
  // count. The i-th view returns askers[i] with 30 - i seconds left, and any view past the list or
  // at an empty entry reports nobody. For example, index 1 gives ("Ann", 29).
  auto round = std::make_shared<std::size_t>(0);
  return [askers = std::move(askers), round](std::string_view lesson, std::string_view token) -> ServiceAnswer<PupilView> {
    EXPECT_EQ(lesson, "lesson9");
    EXPECT_EQ(token, "lesson-secret");
    const std::size_t i = (*round)++;
    if (i >= askers.size() || !askers[i]) return PupilView{std::nullopt, 0};
    return PupilView{askers[i], static_cast<std::uint32_t>(30 - i)};
  };
}

TEST(PupilLessonWorker, EachNewAskerIsReportedOnceAndNobodyAfterSomebodyListsAgain) {
  PupilRun r;
  // Trace: the post sends Listed, and view 0 (nobody) adds nothing. View 1 Ann gives Asking 29,
  // and the repeats are silent. View 4 Bo gives 30 - 4 = 26. View 6 (nobody) gives Listed again,
  // and view 7 is silent. View 8 Ann is new again after the relisting, giving 22. That is one view
  // after the post and one per round for rounds 1 to 8; round 9 raises the flag.
  r.service->on_pupil_view = views({std::nullopt, "Ann", "Ann", "Ann", "Bo", "Bo", std::nullopt, std::nullopt, "Ann"});
  const auto got = r.run(9);
  const std::vector<PupilLessonProgress> want{pl::Listed{}, pl::Asking{"Ann", 29}, pl::Asking{"Bo", 26}, pl::Listed{},
                                              pl::Asking{"Ann", 22}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(r.service->count("pupil_view"), 9u);
  // Nine rounds are 22.5 s of virtual time, well short of the 300 s refresh.
  EXPECT_EQ(r.service->count("refresh_lesson"), 0u) << "not before 300 s";
  // The flag withdraws the lesson, with its token, and says nothing.
  ASSERT_EQ(r.service->count("delete_lesson"), 1u);
  // The delete uses the lesson id and delete token from the post, while the post itself used the
  // server id and seat token.
  EXPECT_EQ(r.service->calls().back(), (scripted::ServiceCall{"delete_lesson", {"lesson9", "lesson-secret"}}));
  EXPECT_EQ(r.service->calls().front(), (scripted::ServiceCall{"post_lesson", {"a7", "seat-secret", "Kit"}}));
}

TEST(PupilLessonWorker, AnAnswerThatRanOutListsAgainAndAnAcceptEndsTheWatchButNotTheRefresh) {
  PupilRun r;
  r.service->on_pupil_view = views({"Ann", "Ann", "Ann", "Bo", "Bo", "Bo"});
  int answers = 0;
  r.service->on_answer_pupil = [&](std::string_view lesson, std::string_view token, bool accept,
                                   std::string_view pupil) -> ServiceAnswer<void> {
    EXPECT_EQ(lesson, "lesson9");
    EXPECT_EQ(token, "lesson-secret");
    EXPECT_TRUE(accept);
    EXPECT_EQ(pupil, "Kit");
    // Only the first answer is refused with "nothing_to_answer"; every later answer succeeds.
    if (++answers == 1) return std::unexpected(ServiceError{se::Lesson{"nothing_to_answer"}});
    return {};
  };
  std::vector<std::chrono::milliseconds> refreshed_at;
  r.service->on_refresh_lesson = [&](std::string_view, std::string_view) -> ServiceAnswer<void> {
    refreshed_at.push_back(r.time.elapsed());
    return {};
  };
  std::size_t views_before_accept = 0;
  // The first accept arrives after the ask of view 0 ran out. The worker reports Listed again but
  // carries on with that round's view, which gives Ann 29 as a new ask. Views 2 and 3 then give
  // Ann 28, which is silent, and Bo 27. At round 4 the accept succeeds. The view count is taken
  // before the worker's round-4 top, so it must not grow afterwards.
  r.round = [&](int round, Sender<LessonCommand>& commands) {
    if (round == 1) commands.send(LessonCommand{true, "Kit"});  // too late: the ask ran out
    if (round == 4) {
      commands.send(LessonCommand{true, "Kit"});
      views_before_accept = r.service->count("pupil_view");
    }
  };
  // 700 s of rounds: refreshes at 300 s and 600 s.
  const auto got = r.run(280);
  const std::vector<PupilLessonProgress> want{pl::Listed{},          pl::Asking{"Ann", 30}, pl::Listed{},
                                              pl::Asking{"Ann", 29}, pl::Asking{"Bo", 27},  pl::Answered{true}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(r.service->count("pupil_view"), views_before_accept) << "no view after the accept";
  // The refresh is timed from the posting on the virtual clock, so each refresh lands exactly on a
  // round top that is a multiple of 300 s.
  EXPECT_EQ(refreshed_at, (std::vector<std::chrono::milliseconds>{300s, 600s}));
  EXPECT_EQ(r.service->count("delete_lesson"), 1u);
}

// With a refresh interval of 0 every round refreshes: post, then refresh and view per round.
TEST(PupilLessonWorker, FailuresWithdrawTheLessonUnlessItIsGoneAndAreReportedOnce) {
  const ServiceError unavailable{se::Unavailable{}}, expired{se::Expired{}}, refused{se::Refused{"no"}};
  struct Case {
    const char* name;
    std::function<void(ScriptedMatchService&)> script;
    std::vector<std::string> ops;  // every call, in order
    std::optional<ServiceError> error;
  };
  const std::vector<Case> cases{
      {"the post fails",
       [&](ScriptedMatchService& s) {
         s.on_post_lesson = [&](std::string_view, std::string_view, std::string_view) -> ServiceAnswer<LessonPosted> {
           return std::unexpected(unavailable);
         };
       },
       {"post_lesson"},
       unavailable},
      {"the refresh finds the lesson gone",
       [&](ScriptedMatchService& s) {
         s.on_refresh_lesson = [&](std::string_view, std::string_view) -> ServiceAnswer<void> {
           return std::unexpected(expired);
         };
       },
       {"post_lesson", "refresh_lesson"},
       expired},
      {"the refresh cannot reach the service",
       [&](ScriptedMatchService& s) {
         s.on_refresh_lesson = [&](std::string_view, std::string_view) -> ServiceAnswer<void> {
           return std::unexpected(unavailable);
         };
       },
       {"post_lesson", "refresh_lesson", "delete_lesson"},
       unavailable},
      {"the view is refused",
       [&](ScriptedMatchService& s) {
         s.on_pupil_view = [&](std::string_view, std::string_view) -> ServiceAnswer<PupilView> {
           return std::unexpected(refused);
         };
       },
       {"post_lesson", "refresh_lesson", "pupil_view", "delete_lesson"},
       refused},
      {"the answer is refused",
       [&](ScriptedMatchService& s) {
         // The refused answer comes from the decline sent at round 1, set up below. That answer is
         // made at the top of round 1, before that round's refresh.
         s.on_answer_pupil = [&](std::string_view, std::string_view, bool, std::string_view) -> ServiceAnswer<void> {
           return std::unexpected(ServiceError{se::Lesson{"invalid_pupil"}});
         };
       },
       {"post_lesson", "refresh_lesson", "pupil_view", "answer_pupil", "delete_lesson"},
       ServiceError{se::Lesson{"invalid_pupil"}}},
      {"an unreachable view is nobody asking",
       [&](ScriptedMatchService& s) {
         s.on_pupil_view = [&](std::string_view, std::string_view) -> ServiceAnswer<PupilView> {
           return std::unexpected(unavailable);
         };
       },
       {"post_lesson", "refresh_lesson", "pupil_view", "refresh_lesson", "pupil_view", "delete_lesson"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    PupilRun r;
    r.refresh = 0ms;
    c.script(*r.service);
    // Only the answer case needs a command, recognised by its fourth operation.
    if (c.ops.size() > 3 && c.ops[3] == "answer_pupil") {
      r.round = [](int round, Sender<LessonCommand>& commands) {
        if (round == 1) commands.send(LessonCommand{false, "Kit"});
      };
    }
    const auto got = r.run(2);
    std::vector<PupilLessonProgress> want;
    // Listed follows whenever the post succeeded, that is, whenever more than the post was called;
    // a failure adds exactly one Failed after it.
    if (c.ops.size() > 1) want.push_back(pl::Listed{});
    if (c.error) want.push_back(pl::Failed{*c.error});
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(ops_of(*r.service), c.ops) << c.name;
  }
}

TEST(PupilLessonWorker, AnAskNobodyReceivesWithdrawsTheLesson) {
  PupilRun r;
  r.service->on_pupil_view = views({std::nullopt, "Ann"});
  // Undeliverable first Listed: ignored; the ask that follows ends the worker.
  EXPECT_TRUE(r.run(5, false).empty());
  EXPECT_EQ(ops_of(*r.service),
            (std::vector<std::string>{"post_lesson", "pupil_view", "pupil_view", "delete_lesson"}));
  EXPECT_EQ(r.time.sleeps, 250) << "one round's wait";
}

// A sleeper for a worker on its own thread: sleep number `hold_at` tells the test it is there and
// waits until the test lets it go; every sleep is counted.
struct HeldSleep {
  // Each promise can be set only once, and `sleeps` passes `hold_at` only once, so a worker is
  // held at most one time; every other sleep returns at once.
  int hold_at = 1;
  std::atomic<int> sleeps{0};
  std::promise<void> reached;
  std::promise<void> release;
  // This is built from `release` in the member initializer, so `release` must stay declared above
  // it.
  std::shared_future<void> released = release.get_future().share();

  LessonTiming timing() {
    return LessonTiming{[] { return Clock::now(); },
                        [this](std::chrono::milliseconds) {
                          if (++sleeps == hold_at) {
                            reached.set_value();
                            released.wait();
                          }
                        }};
  }
};

TEST(PupilLessonJob, ADroppedHandleWithdrawsAtTheNextStepOfTheWaitOrAfterTheRoundsCalls) {
  {  // dropped while it waits: the flag is read before the next 10 ms step
    auto service = pupil_service();
    HeldSleep sleep;
    // The worker posts, views, then blocks on its third 10 ms step. The job is destroyed while it
    // is held, and once released the worker sees the flag before any fourth step.
    sleep.hold_at = 3;
    {
      PupilLessonJob job = spawn_post_lesson_job(service, "a7", "seat-secret", "Kit", 2500ms, 300s, sleep.timing());
      sleep.reached.get_future().wait();
    }
    sleep.release.set_value();
    ASSERT_TRUE(eventually([&] { return service->count("delete_lesson") == 1; }));
    EXPECT_EQ(sleep.sleeps.load(), 3) << "not one step more";
    EXPECT_EQ(ops_of(*service), (std::vector<std::string>{"post_lesson", "pupil_view", "delete_lesson"}));
  }
  {  // dropped inside the view: the round ends (an ask nobody receives), then the lesson goes
    auto service = pupil_service();
    std::promise<void> in_view;
    std::promise<void> dropped;
    std::shared_future<void> dropped_seen = dropped.get_future().share();
    // The view blocks until the job has been destroyed, then reports an asker. Sending that Asking
    // fails because the handle is gone, so the worker deletes the lesson without ever sleeping;
    // the default `hold_at` of 1 is never reached.
    service->on_pupil_view = [&](std::string_view, std::string_view) -> ServiceAnswer<PupilView> {
      in_view.set_value();
      dropped_seen.wait();
      return PupilView{"Ann", 30};
    };
    HeldSleep sleep;
    {
      PupilLessonJob job = spawn_post_lesson_job(service, "a7", "seat-secret", "Kit", 2500ms, 300s, sleep.timing());
      in_view.get_future().wait();
    }
    dropped.set_value();
    ASSERT_TRUE(eventually([&] { return service->count("delete_lesson") == 1; }));
    EXPECT_EQ(sleep.sleeps.load(), 0);
    EXPECT_EQ(ops_of(*service), (std::vector<std::string>{"post_lesson", "pupil_view", "delete_lesson"}));
  }
}

TEST(PupilLessonJob, TheNewestWordReachesTheLobbyAndAnswersAfterTheEndAreDropped) {
  auto service = pupil_service();
  service->on_pupil_view = views({"Ann"});
  HeldSleep sleep;
  PupilLessonJob job = spawn_post_lesson_job(service, "a7", "seat-secret", "Kit", 2500ms, 300s, sleep.timing());
  // The worker is held in its first sleep after posting and viewing, so both Listed and Asking are
  // queued; `drain` returns true, and `latest` keeps only the newest.
  sleep.reached.get_future().wait();
  EXPECT_TRUE(job.handle.drain());
  EXPECT_EQ(job.handle.latest, PupilLessonProgress(pl::Asking{"Ann", 30}));
  // The answer waits for the top of the next round.
  EXPECT_TRUE(send_lesson_command(job, false, "Kit"));
  EXPECT_EQ(service->count("answer_pupil"), 0u);
  // The script is changed while the worker is still held, so the answer it makes after release is
  // certain to see Expired.
  service->on_answer_pupil = [](std::string_view, std::string_view, bool, std::string_view) -> ServiceAnswer<void> {
    return std::unexpected(ServiceError{se::Expired{}});
  };
  sleep.release.set_value();
  ASSERT_TRUE(eventually([&] {
    job.handle.drain();
    return job.handle.worker_gone();
  }));
  EXPECT_EQ(job.handle.latest, PupilLessonProgress(pl::Failed{ServiceError{se::Expired{}}}));
  // A decline is sent to the service as "no". Expired means the lesson is gone, so the answer is
  // the last call and no delete follows it.
  EXPECT_EQ(service->calls().back(), (scripted::ServiceCall{"answer_pupil", {"lesson9", "lesson-secret", "no", "Kit"}}));
  // Once the worker is gone, a command cannot be sent, and no further answer reaches the service.
  EXPECT_FALSE(send_lesson_command(job, true, "Kit"));
  EXPECT_EQ(service->count("answer_pupil"), 1u);
}

// ---- the open lessons ----

TEST(LessonListWorker, AFailedListIsOneMessageAndTheNextListComesAfterTheInterval) {
  ScriptedMatchService service;
  VirtualTime time;
  std::vector<std::chrono::milliseconds> listed_at;
  // Lists come at 0, 10 and 20 s of virtual time; the second fails and is sent as a single
  // ServiceError message, while the worker keeps its interval.
  service.on_list_lessons = [&]() -> ServiceAnswer<std::vector<Lesson>> {
    listed_at.push_back(time.elapsed());
    if (listed_at.size() == 2) return std::unexpected(ServiceError{se::Unavailable{}});
    std::vector<Lesson> list;
    list.push_back(Lesson{"lesson" + std::to_string(listed_at.size()), "Kit", "arena", 3, "waiting"});
    return list;
  };
  std::atomic<bool> cancel{false};
  // The list worker waits in 100 ms steps, 100 per 10 s interval, so its lists fall at sleeps 0,
  // 100 and 200. The flag is assigned after every sleep but is true only at sleep 250, which is 25
  // s; the worker then ends without another step.
  time.on_sleep = [&] { cancel = listed_at.size() == 3 && time.sleeps == 250; };
  auto [tx, rx] = make_channel<LessonListMessage>();
  run_lesson_list_worker(tx, cancel, service, 10s, time.timing());
  const auto got = received(rx);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(std::get<std::vector<Lesson>>(got[0]).at(0).lesson_id, "lesson1");
  EXPECT_EQ(std::get<ServiceError>(got[1]), ServiceError{se::Unavailable{}});
  EXPECT_EQ(std::get<std::vector<Lesson>>(got[2]).at(0).lesson_id, "lesson3");
  EXPECT_EQ(listed_at, (std::vector<std::chrono::milliseconds>{0s, 10s, 20s}));
  EXPECT_EQ(time.sleeps, 250) << "stopped at the 100 ms step after the flag";

  // A list nobody receives ends the worker after its call.
  ScriptedMatchService alone;
  auto [tx2, rx2] = make_channel<LessonListMessage>();
  {
    // With the receiver destroyed, the first list cannot be delivered and the worker ends before
    // sleeping.
    auto gone = std::move(rx2);
  }
  std::atomic<bool> never{false};
  VirtualTime time2;
  run_lesson_list_worker(tx2, never, alone, 10s, time2.timing());
  EXPECT_EQ(alone.count("list_lessons"), 1u);
  EXPECT_EQ(time2.sleeps, 0);
}

TEST(LessonListJob, ADroppedHandleStopsTheWorkerAtTheNextStepOfItsWait) {
  auto service = std::make_shared<ScriptedMatchService>();
  service->on_list_lessons = [] { return ServiceAnswer<std::vector<Lesson>>(std::vector<Lesson>{}); };
  HeldSleep sleep;
  // The 40th step, 4 s into the first 10 s interval, is held, so by then exactly one list has been
  // made and queued.
  sleep.hold_at = 40;
  {
    LessonListJob job = spawn_lesson_list_job(service, 10s, sleep.timing());
    sleep.reached.get_future().wait();
    job.handle.drain();
    EXPECT_EQ(job.handle.latest, LessonListMessage(std::vector<Lesson>{}));
  }
  sleep.release.set_value();
  // The worker's end drops its share of the service.
  ASSERT_TRUE(eventually([&] { return service.use_count() == 1; }));
  EXPECT_EQ(service->count("list_lessons"), 1u);
  EXPECT_EQ(sleep.sleeps.load(), 40);
}

TEST(LessonJobs, TheServicesOwnJobHooksRunTheWorkersOnlyWhileTheServiceIsShared) {
  auto state = std::make_shared<services::StandInState>();
  auto service = std::make_shared<StandInMatchService>(state);
  // The lesson is posted straight into the shared state, so the list job must find it through the
  // service.
  ASSERT_TRUE(state->post_lesson("a1", services::kSampleSeatToken, "Kit"));
  LessonListJob list = spawn_lesson_list_job(*service, 10s);
  ASSERT_TRUE(eventually([&] {
    list.handle.drain();
    return list.handle.latest.has_value();
  }));
  const auto* lessons = std::get_if<std::vector<Lesson>>(&*list.handle.latest);
  ASSERT_TRUE(lessons);
  ASSERT_EQ(lessons->size(), 1u);
  EXPECT_EQ(lessons->front().callsign, "Kit");

  // `alone` lives on the stack, not in a shared_ptr. Each job spawned from it is drained with no
  // wait, so its Unavailable message must already be queued when the spawn call returns.
  StandInMatchService alone(std::make_shared<services::StandInState>());
  LessonListJob refused_list = spawn_lesson_list_job(alone, 10s);
  TakeLessonJob refused_take = spawn_take_lesson_job(alone, "lesson0000001", "Ann", 2500ms, 40s);
  PupilLessonJob refused_pupil = spawn_post_lesson_job(alone, "a1", "seat", "Kit", 2500ms, 300s);
  const ServiceError unavailable{se::Unavailable{}};
  refused_list.handle.drain();
  refused_take.handle.drain();
  refused_pupil.handle.drain();
  EXPECT_EQ(refused_list.handle.latest, LessonListMessage(unavailable));
  EXPECT_EQ(refused_take.handle.latest, TakeLessonProgress(tl::Failed{unavailable}));
  EXPECT_EQ(refused_pupil.handle.latest, PupilLessonProgress(pl::Failed{unavailable}));
  EXPECT_FALSE(send_lesson_command(refused_pupil, true, "Kit"));
  // `kind()` still reports which job a handle belongs to after its worker has failed.
  EXPECT_EQ(refused_list.handle.kind(), JobKind::lesson_list);
  EXPECT_EQ(refused_pupil.handle.kind(), JobKind::pupil_side);
}

}  // namespace
}  // namespace services_lesson_workers_test
}  // namespace hv::client

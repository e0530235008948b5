// A pupil's client and an Instructor's client, each with its own HTTPS match service, complete a
// lesson take through the development service's match routes on loopback, with the real workers.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devservice/match_routes.hpp"
#include "hv_client/services/http_match_service.hpp"
#include "hv_client/services/lessons.hpp"
#include "hv_client/tests/services/loopback_service.hpp"
#include "hv_server/program/coach_seats.hpp"
#include "hv_services/standin.hpp"

namespace hv::client {
namespace services_lesson_loopback_test {
namespace {

using namespace std::chrono_literals;

template <class Handle>
bool wait_for(Handle& handle, const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    handle.drain();
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(LessonLoopback, APupilAndAnInstructorCompleteATakeOverHttps) {
  auto dev = loopback_kit::start_service(loopback_kit::Leaf::Trusted);
  ASSERT_TRUE(dev);
  const std::array<std::uint8_t, 32> key{4, 4, 2};
  services::StandInOptions options;
  options.grant_key = key;
  options.join_code_ids = true;
  auto state = std::make_shared<services::StandInState>(options);
  dev->set_responder(devservice::match_service_responder(state));
  const HttpMatchServiceOptions tls{8000ms, 8000ms, loopback_kit::ca_file()};
  std::shared_ptr<MatchService> pupil_side = new_http_match_service(dev->url("/api/"), "pupil-client", tls);
  std::shared_ptr<MatchService> instructor_side = new_http_match_service(dev->url("/api/"), "coach-client", tls);

  // The pupil sits on a server the service handed out, and lists a lesson on it.
  const auto allocation = pupil_side->allocate_server("uk", json::Value(json::Value::Object{}));
  ASSERT_TRUE(allocation);
  ASSERT_TRUE(allocation->token);
  std::optional<PupilLessonJob> pupil_job =
      spawn_post_lesson_job(pupil_side, allocation->id, *allocation->token, "Kit", 20ms, 300s);
  PupilLessonJob& pupil = *pupil_job;
  ASSERT_TRUE(wait_for(pupil.handle, [&] { return pupil.handle.latest == PupilLessonProgress(post_lesson::Listed{}); }));

  // The Instructor sees it in the list and takes it, which ends the list's worker.
  std::optional<Lesson> listed;
  {
    LessonListJob list = spawn_lesson_list_job(instructor_side, 50ms);
    ASSERT_TRUE(wait_for(list.handle, [&] {
      const auto* lessons = list.handle.latest ? std::get_if<std::vector<Lesson>>(&*list.handle.latest) : nullptr;
      if (!lessons || lessons->empty()) return false;
      listed = lessons->front();
      return true;
    }));
  }
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->callsign, "Kit");
  EXPECT_EQ(listed->status, "waiting");
  TakeLessonJob take = spawn_take_lesson_job(instructor_side, listed->lesson_id, "Mentor", 20ms, 40s);

  // The pupil is asked, and accepts.
  ASSERT_TRUE(wait_for(pupil.handle, [&] {
    const auto* asking = pupil.handle.latest ? std::get_if<post_lesson::Asking>(&*pupil.handle.latest) : nullptr;
    return asking && asking->instructor == "Mentor";
  }));
  EXPECT_GT(std::get<post_lesson::Asking>(*pupil.handle.latest).left_s, 0u);
  take.handle.drain();
  EXPECT_TRUE(!take.handle.latest || take.handle.latest == TakeLessonProgress(take_lesson::Waiting{}));
  EXPECT_TRUE(send_lesson_command(pupil, true, "Kit"));
  ASSERT_TRUE(
      wait_for(pupil.handle, [&] { return pupil.handle.latest == PupilLessonProgress(post_lesson::Answered{true}); }));

  // The Instructor receives the four texts it joins with.
  ASSERT_TRUE(wait_for(take.handle, [&] { return take.handle.worker_gone(); }));
  ASSERT_TRUE(take.handle.latest);
  const auto* accepted = std::get_if<take_lesson::Accepted>(&*take.handle.latest);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->address, services::kSampleServerAddress);
  EXPECT_EQ(accepted->callsign, "Mentor");
  EXPECT_EQ(accepted->pupil, "Kit");
  const auto now_s = static_cast<std::uint64_t>(std::time(nullptr));
  net::CoachGrantChecker checker = net::new_coach_grant_checker(key, now_s - 100);
  EXPECT_TRUE(server::verify_coach_grant(checker, accepted->grant, "Mentor", now_s));

  // The pupil switches the request off: the lesson is withdrawn.
  pupil_job.reset();
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    const auto lessons = instructor_side->list_lessons();
    gone = lessons && lessons->empty();
    if (!gone) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace services_lesson_loopback_test
}  // namespace hv::client

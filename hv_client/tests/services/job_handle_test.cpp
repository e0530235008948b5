#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "hv_client/services/job_handle.hpp"

namespace hv::client {
namespace services_job_handle_test {
namespace {

using namespace std::chrono_literals;

JobHandle<std::string> handle_over(Receiver<std::string> rx, JobKind kind, CancelFlag flag) {
  return JobHandle<std::string>(kind, std::move(rx), std::move(flag));
}

TEST(JobHandle, TwoMessagesBetweenFramesLeaveOnlyTheNewest) {
  auto [tx, rx] = make_channel<std::string>();
  JobHandle<std::string> h = handle_over(std::move(rx), JobKind::plain, std::make_shared<std::atomic<bool>>(false));
  EXPECT_FALSE(h.drain());
  EXPECT_FALSE(h.latest);
  ASSERT_TRUE(tx.send("Waiting 3"));
  ASSERT_TRUE(tx.send("Matched"));
  EXPECT_TRUE(h.drain());
  EXPECT_EQ(h.latest, "Matched");
  // The newest message stays until the handle goes, also over frames without news.
  EXPECT_FALSE(h.drain());
  EXPECT_EQ(h.latest, "Matched");
  EXPECT_FALSE(h.worker_gone());
  { auto gone = std::move(tx); }
  h.drain();
  EXPECT_TRUE(h.worker_gone());
  EXPECT_EQ(h.latest, "Matched");
}

TEST(JobHandle, DroppingRaisesTheFlagOnlyForJobsThatHoldAPlaceAtTheService) {
  struct Case {
    JobKind kind;
    bool raised;
  };
  for (const Case c : {Case{JobKind::plain, false}, Case{JobKind::lesson_list, true}, Case{JobKind::pupil_side, true},
                       Case{JobKind::quick_match, true}}) {
    auto [tx, rx] = make_channel<std::string>();
    CancelFlag flag = std::make_shared<std::atomic<bool>>(false);
    {
      JobHandle<std::string> h = handle_over(std::move(rx), c.kind, flag);
      // A move hands the duty on: the moved-from handle raises nothing.
      JobHandle<std::string> moved = std::move(h);
      EXPECT_FALSE(flag->load());
    }
    EXPECT_EQ(flag->load(), c.raised) << static_cast<int>(c.kind);
    // Either way the channel is closed: what the worker sends now is thrown away.
    EXPECT_FALSE(tx.send("late"));
  }
}

TEST(JobHandle, DroppingNeverWaitsForTheWorker) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<bool> sent;
  std::future<bool> sent_result = sent.get_future();
  CancelFlag flag;
  {
    auto h = spawn_job<std::string>(JobKind::lesson_list,
                                    [released, &sent](Sender<std::string>& tx, const std::atomic<bool>&) mutable {
                                      released.wait();
                                      sent.set_value(tx.send("too late"));
                                    });
    flag = h.cancel_flag();
  }  // the worker is still blocked here: the drop returned without it
  EXPECT_TRUE(flag->load());
  release.set_value();
  ASSERT_EQ(sent_result.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(sent_result.get());
}

TEST(JobHandle, SpawnedWorkerDeliversAndThenIsGone) {
  auto h = spawn_job<int>(JobKind::plain, [](Sender<int>& tx, const std::atomic<bool>& cancel) {
    tx.send(cancel.load() ? -1 : 7);
  });
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!h.worker_gone() && std::chrono::steady_clock::now() < end) {
    h.drain();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(h.worker_gone());
  EXPECT_EQ(h.latest, 7);
}

TEST(JobHandle, AtQuitEveryRunningWorkerIsToldToStopWhateverItsKind) {
  // A plain job's handle raises nothing when dropped: its worker runs on until quit raises every
  // flag still held, while a flag nobody holds any more is simply gone.
  std::promise<bool> stopped;
  auto seen = stopped.get_future();
  std::weak_ptr<std::atomic<bool>> forgotten = new_cancel_flag();
  {
    JobHandle<std::string> h = spawn_job<std::string>(
        JobKind::plain, [&stopped](Sender<std::string>&, const std::atomic<bool>& cancel) {
          const auto limit = std::chrono::steady_clock::now() + 5s;
          while (!cancel.load() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
          stopped.set_value(cancel.load());
        });
  }
  EXPECT_EQ(seen.wait_for(50ms), std::future_status::timeout);
  EXPECT_TRUE(forgotten.expired());
  raise_every_cancel_flag();
  ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(seen.get());
}

TEST(JobHandle, IdleHandleNeverYieldsAndNeverVanishes) {
  auto h = new_idle_job_handle<int>();
  EXPECT_FALSE(h.drain());
  EXPECT_FALSE(h.worker_gone());
  EXPECT_FALSE(h.latest);
  // A preview writes its sample progress into the handle; draining never replaces or clears it.
  h.latest = 5;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(h.drain());
  EXPECT_EQ(h.latest, 5);
  EXPECT_FALSE(h.worker_gone());
}

}  // namespace
}  // namespace services_job_handle_test
}  // namespace hv::client

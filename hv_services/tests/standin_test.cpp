// The stand-in match service's state: the preview's sample answers operation by operation, its
// servers and queue, and the lesson state machine (post, list, take, ask, accept or decline, run
// out) on a clock the test moves.
#include "hv_services/standin.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "hv_json/record.hpp"

namespace hv::services {
namespace standin_test {
namespace {

using namespace std::chrono_literals;
namespace se = service_error;

// A fixed grant key, so grants signed by a Ticking state can be recomputed with sign_coach_grant
// in the test.
constexpr std::array<std::uint8_t, 32> kKey{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                           17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// A state on a clock that moves only when the test says, and a fixed calendar.
struct Ticking {
  // The time point is shared between the clock lambda held by the state and pass(), so moving it
  // here moves the state's clock. It starts 1000 s after the clock's epoch.
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 1000s);
  // Short ids, the fixed key and a calendar stuck at 1'700'000'000 make every grant expiry
  // 1'700'000'060.
  StandInState state{StandInOptions{.join_code_ids = false,
                                    .grant_key = kKey,
                                    .clock = [now = now] { return *now; },
                                    .calendar = [] { return std::uint64_t{1'700'000'000}; }}};
  void pass(std::chrono::steady_clock::duration d) { *now += d; }
};

// Parses the text as a JSON document; value() throws if the text does not parse, which fails the
// test.
json::Value settings(std::string_view text) { return json::read_document<json::Value>(text).value(); }

ServiceError lesson_error(std::string code) { return ServiceError{se::Lesson{std::move(code)}}; }

TEST(StandIn, SampleValuesHaveTheirShapes) {
  // True when s is exactly `letters` lowercase ASCII letters followed by `digits` decimal digits.
  const auto letters_then_digits = [](std::string_view s, std::size_t letters, std::size_t digits) {
    if (s.size() != letters + digits) return false;
    for (std::size_t k = 0; k < s.size(); ++k) {
      const bool ok = k < letters ? (s[k] >= 'a' && s[k] <= 'z') : (s[k] >= '0' && s[k] <= '9');
      if (!ok) return false;
    }
    return true;
  };
  EXPECT_TRUE(letters_then_digits(kSampleSeatToken, 4, 10));
  EXPECT_TRUE(letters_then_digits(kSampleTakeToken, 4, 10));
  EXPECT_TRUE(letters_then_digits(kSampleDeleteToken, 6, 10));
  EXPECT_TRUE(letters_then_digits(kSampleLessonId, 6, 7));
  EXPECT_TRUE(kSampleLessonId.starts_with("lesson"));
  EXPECT_EQ(kSampleServerAddress, "203.0.113.9:27015");
}

TEST(StandIn, OptionsAreTheSampleOffer) {
  StandInState state;
  const auto options = state.fetch_options();
  ASSERT_TRUE(options);
  Options want;
  want.regions = {Region{"uk", "UK", "127.0.0.1:27016"}};
  want.mode = "dogfight";
  want.maps = {"arena"};
  want.ship_classes = {"fighter"};
  want.max_players = 10;
  EXPECT_EQ(*options, want);
  // The sample offer declares no ranges.
  EXPECT_TRUE(options->ranges.empty());
}

TEST(StandIn, KillsToWinMustBeFiveToFiftyWhenAWholeNumber) {
  StandInState state;
  const ServiceError refused{se::InvalidSettings{{{"kills_to_win", "must be 5 to 50"}}}};
  // 4 and 51 lie just outside the inclusive bounds, and 0 lies well below them.
  for (const char* bad : {R"({"kills_to_win":4})", R"({"kills_to_win":51})", R"({"kills_to_win":0})"}) {
    const auto a = state.allocate_server("uk", settings(bad));
    ASSERT_FALSE(a) << bad;
    EXPECT_EQ(a.error(), refused) << bad;
  }
  // Only whole non-negative numbers are checked; a refusal made no allocation.
  std::uint32_t n = 0;
  // Refusals drew no counter value, so these accepted settings receive ids a1 to a7 in turn.
  for (const char* good : {R"({"kills_to_win":5})", R"({"kills_to_win":50})", R"({"kills_to_win":4.0})",
                           R"({"kills_to_win":-3})", R"({"kills_to_win":"4"})", R"({})", R"([4])"}) {
    const auto a = state.allocate_server("anywhere", settings(good));
    ASSERT_TRUE(a) << good;
    EXPECT_EQ(a->id, "a" + std::to_string(++n)) << good;
  }
}

TEST(StandIn, AnAllocationIsReadyAtItsFirstStatusAndClosedByItsRelease) {
  StandInState state;
  const auto a = state.allocate_server("uk", settings(R"({"kills_to_win":10})"));
  ASSERT_TRUE(a);
  // A fresh allocation is starting, with no address, the sample seat, a 30 s estimate and a 2000
  // ms poll hint.
  EXPECT_EQ(*a, (Allocation{"a1", AllocationState::Starting, std::nullopt, std::string(kSampleSeatToken), 30,
                            std::nullopt, 2000}));
  // Not ready until asked: the code of a starting server leads nowhere yet.
  EXPECT_EQ(state.lookup_join_code("a1").error(), ServiceError{se::Expired{}});
  // The first status call promotes the server to ready and drops the estimate to 10 s.
  const auto ready = state.allocation_status("a1", std::nullopt);
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, (Allocation{"a1", AllocationState::Ready, std::string(kSampleServerAddress),
                                std::string(kSampleSeatToken), 10, std::nullopt, 2000}));
  EXPECT_EQ(state.lookup_join_code("a1"), (JoinLookup{"203.0.113.9:27015", "0.1.0-alpha.12"}));
  // a2 was never allocated, so it is unknown even when a seat token is given.
  EXPECT_EQ(state.allocation_status("a2", kSampleSeatToken).error(), ServiceError{se::Expired{}});

  EXPECT_TRUE(state.release_allocation("a1", kSampleSeatToken));
  // After release the answer keeps the id, estimate and poll hint but carries neither address nor
  // seat.
  EXPECT_EQ(state.allocation_status("a1", std::nullopt),
            (Allocation{"a1", AllocationState::Closed, std::nullopt, std::nullopt, 10, std::nullopt, 2000}));
  EXPECT_EQ(state.lookup_join_code("a1").error(), ServiceError{se::Expired{}});
  // Releasing an unknown id closes it as well.
  EXPECT_TRUE(state.release_allocation("zz", std::nullopt));
  EXPECT_EQ(state.allocation_status("zz", std::nullopt)->state, AllocationState::Closed);
}

TEST(StandIn, JoinCodeIdsAreALetterAndElevenDigits) {
  StandInOptions options;
  options.join_code_ids = true;
  StandInState state(options);
  // One shared counter: the allocation takes 1 and the ticket 2, so the server made by the first
  // match is q00000000002.
  EXPECT_EQ(state.allocate_server("uk", settings("{}"))->id, "a00000000001");
  EXPECT_TRUE(state.join_queue(QueueRequest{"uk", std::nullopt, {}}));
  EXPECT_TRUE(state.lookup_join_code("q00000000002"));
}

TEST(StandIn, TheQueueMatchesAtOnceOnTheSampleServer) {
  StandInState state;
  EXPECT_TRUE(state.allocate_server("uk", settings("{}")));  // counter 1
  // Counter value 1 went to the allocation, so the ticket is t2. Its queue size is 0 because the
  // waiting set is emptied before the answer.
  const auto t = state.join_queue(QueueRequest{"uk", 120, {{"uk", 31}}});
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (Ticket{"t2", TicketState::Matched, 0, std::nullopt, std::string(kSampleServerAddress),
                        std::string(kSampleSeatToken), 2000}));
  // The first match made the ready server "q2", which a join code finds.
  EXPECT_EQ(state.lookup_join_code("q2"), (JoinLookup{"203.0.113.9:27015", "0.1.0-alpha.12"}));
  // The status of a matched ticket repeats what join_queue answered.
  EXPECT_EQ(state.queue_status("t2"), *t);
  // The second ticket, t3, matches as well, but the sample server was made only once.
  const auto second = state.join_queue(QueueRequest{"uk", std::nullopt, {}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ticket, "t3");
  EXPECT_EQ(second->state, TicketState::Matched);
  EXPECT_FALSE(state.lookup_join_code("q3")) << "only the first match makes a server";
  EXPECT_TRUE(state.leave_queue("t2"));
  EXPECT_EQ(state.queue_status("t2").error(), ServiceError{se::Expired{}});
  EXPECT_TRUE(state.leave_queue("t2")) << "leaving twice still succeeds";
  // Connect grants are never issued, whatever the address.
  EXPECT_EQ(state.request_connect_grant("203.0.113.9:27015").error(), ServiceError{se::Expired{}});
}

TEST(StandIn, WithoutAPostingNoLessonIsListedOrTaken) {
  StandInState state;
  EXPECT_EQ(state.list_lessons(), std::vector<Lesson>{});
  EXPECT_EQ(state.take_lesson(kSampleLessonId, "Ann").error(), ServiceError{se::Expired{}});
  // The sample take token polls as waiting even with nothing posted, while any other token without
  // a take is Expired.
  EXPECT_EQ(state.poll_take(kSampleLessonId, kSampleTakeToken), (TakeAnswer{take_answer::Waiting{}}));
  EXPECT_EQ(state.poll_take(kSampleLessonId, "take0000000001").error(), ServiceError{se::Expired{}});
  EXPECT_EQ(state.pupil_view(kSampleLessonId, kSampleDeleteToken), PupilView{});
  // These calls still succeed on an absent lesson: refresh does nothing, deleting an unknown id
  // changes nothing, and answering with no asker is a no-op.
  EXPECT_TRUE(state.refresh_lesson(kSampleLessonId, kSampleDeleteToken));
  EXPECT_TRUE(state.delete_lesson(kSampleLessonId, kSampleDeleteToken));
  EXPECT_TRUE(state.answer_pupil(kSampleLessonId, kSampleDeleteToken, true, "Kit"));
}

TEST(StandIn, OneLessonIsPostedAtATime) {
  StandInState state;
  const auto posted = state.post_lesson("a1", kSampleSeatToken, "Kit");
  ASSERT_TRUE(posted);
  EXPECT_EQ(*posted, (LessonPosted{std::string(kSampleLessonId), std::string(kSampleDeleteToken), 0}));
  EXPECT_EQ(state.post_lesson("a1", kSampleSeatToken, "Kit").error(), lesson_error("already_listed"));
  // A second posting is refused whoever posts it and for whatever allocation.
  EXPECT_EQ(state.post_lesson("a7", "other", "Lee").error(), lesson_error("already_listed"));
  EXPECT_TRUE(state.delete_lesson(kSampleLessonId, kSampleDeleteToken));
  EXPECT_TRUE(state.post_lesson("a1", kSampleSeatToken, "Kit"));
  EXPECT_TRUE(state.delete_lesson(kSampleLessonId, kSampleDeleteToken));
  // A callsign of spaces only is refused once nothing is posted.
  EXPECT_EQ(state.post_lesson("a1", kSampleSeatToken, "  ").error(), lesson_error("invalid_pupil"));
}

TEST(StandIn, AnAskingInstructorShowsUntilThePupilAnswers) {
  StandInState state;
  // The asker can be set before any posting; pupil_view reports it regardless.
  set_standin_instructor_asking(state, "Ann", 30);
  EXPECT_TRUE(state.post_lesson("a1", kSampleSeatToken, "Kit"));
  EXPECT_EQ(state.pupil_view(kSampleLessonId, kSampleDeleteToken), (PupilView{"Ann", 30}));
  // Repeated views give the same 30 s, because the stored seconds do not count down.
  EXPECT_EQ(state.pupil_view(kSampleLessonId, kSampleDeleteToken), (PupilView{"Ann", 30}));
  EXPECT_TRUE(state.answer_pupil(kSampleLessonId, kSampleDeleteToken, false, "Kit"));
  EXPECT_EQ(state.pupil_view(kSampleLessonId, kSampleDeleteToken), PupilView{});
  // With no asker and no take the view is empty, so the 12 seconds passed in are not reported.
  set_standin_instructor_asking(state, std::nullopt, 12);
  EXPECT_EQ(state.pupil_view(kSampleLessonId, kSampleDeleteToken), PupilView{});
}

TEST(StandInLessons, TakeAskAcceptAndTheGrant) {
  Ticking t;
  StandInState& s = t.state;
  ASSERT_TRUE(s.post_lesson("a1", kSampleSeatToken, "Kit"));
  t.pass(12s);
  // Listed after 12 s on the test clock, with a 12 s wait and the status waiting.
  EXPECT_EQ(s.list_lessons(), (std::vector<Lesson>{{std::string(kSampleLessonId), "Kit", "arena", 12, "waiting"}}));

  EXPECT_EQ(s.take_lesson("lesson0000002", "Ann").error(), ServiceError{se::Expired{}});
  // Trimmed and compared without case, " kIT " is the poster's own callsign.
  EXPECT_EQ(s.take_lesson(kSampleLessonId, " kIT ").error(), lesson_error("own_lesson"));
  EXPECT_EQ(s.take_lesson(kSampleLessonId, "").error(), lesson_error("name_not_allowed"));
  const auto take = s.take_lesson(kSampleLessonId, "Ann");
  ASSERT_TRUE(take);
  EXPECT_EQ(*take, (TakeStarted{"take0000000001", 30}));
  // Ann's take is still waiting, so any other take is busy, and meanwhile the lesson lists as
  // taken.
  EXPECT_EQ(s.take_lesson(kSampleLessonId, "Bo").error(), lesson_error("busy"));
  EXPECT_EQ(s.list_lessons()->at(0).status, "taken");

  t.pass(4500ms);
  // 4.5 s held truncates to 4 whole seconds, leaving 26 of the 30.
  EXPECT_EQ(s.pupil_view(kSampleLessonId, kSampleDeleteToken), (PupilView{"Ann", 26}));
  EXPECT_EQ(s.poll_take(kSampleLessonId, take->take_token), (TakeAnswer{take_answer::Waiting{}}));
  EXPECT_EQ(s.poll_take("lesson0000002", take->take_token).error(), ServiceError{se::Expired{}})
      << "a take is polled on its own lesson";

  // Accepting signs a grant for Ann and clears the pupil's view.
  ASSERT_TRUE(s.answer_pupil(kSampleLessonId, kSampleDeleteToken, true, "Kit"));
  EXPECT_EQ(s.pupil_view(kSampleLessonId, kSampleDeleteToken), PupilView{});
  const auto answer = s.poll_take(kSampleLessonId, take->take_token);
  ASSERT_TRUE(answer);
  const auto* accepted = std::get_if<take_answer::Accepted>(&answer->status);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->address, kSampleServerAddress);
  EXPECT_EQ(accepted->callsign, "Ann");
  EXPECT_EQ(accepted->pupil, "Kit");
  // "expiry-nonce-mac", signed for the Instructor's callsign, living 60 s from the calendar's now.
  const std::string& g = accepted->grant;
  // Ten expiry digits, a dash, 16 nonce hex digits, a dash and 64 MAC hex digits make 92
  // characters.
  ASSERT_EQ(g.size(), 10u + 1 + 16 + 1 + 64) << g;
  EXPECT_TRUE(g.starts_with("1700000060-")) << g;
  // The nonce starts after the ten-digit expiry and its dash, at offset 11.
  const std::string nonce = g.substr(11, 16);
  // Signing for "ann" gives the same grant because the callsign is lowered before signing; another
  // callsign gives a different one.
  EXPECT_EQ(g, sign_coach_grant(kKey, "ann", 1'700'000'060, nonce));
  EXPECT_NE(g, sign_coach_grant(kKey, "Bo", 1'700'000'060, nonce));

  // An accepted lesson stays listed as taken and is not taken again.
  EXPECT_EQ(s.list_lessons()->at(0).status, "taken");
  EXPECT_EQ(s.take_lesson(kSampleLessonId, "Bo").error(), lesson_error("invalid_target"));
}

TEST(StandInLessons, DeclinedAndRunOutTakesLeaveTheLessonOpen) {
  Ticking t;
  StandInState& s = t.state;
  ASSERT_TRUE(s.post_lesson("a1", kSampleSeatToken, "Kit"));
  const auto first = s.take_lesson(kSampleLessonId, "Ann");
  ASSERT_TRUE(first);
  // Declining ends the take but leaves the lesson open.
  ASSERT_TRUE(s.answer_pupil(kSampleLessonId, kSampleDeleteToken, false, "Kit"));
  EXPECT_EQ(s.poll_take(kSampleLessonId, first->take_token), (TakeAnswer{take_answer::Declined{}}));
  EXPECT_EQ(s.list_lessons()->at(0).status, "waiting");

  const auto second = s.take_lesson(kSampleLessonId, "Bo");
  ASSERT_TRUE(second);
  // Takes are numbered by their own counter, so the second token differs from the first.
  EXPECT_NE(second->take_token, first->take_token);
  t.pass(29s);
  // 29 s into a 30 s hold leaves 1 second; one more second reaches the full hold and expires the
  // take.
  EXPECT_EQ(s.pupil_view(kSampleLessonId, kSampleDeleteToken), (PupilView{"Bo", 1}));
  t.pass(1s);
  EXPECT_EQ(s.poll_take(kSampleLessonId, second->take_token), (TakeAnswer{take_answer::Expired{}}));
  EXPECT_EQ(s.pupil_view(kSampleLessonId, kSampleDeleteToken), PupilView{});
  // An answer after the take ran out changes nothing of it.
  ASSERT_TRUE(s.answer_pupil(kSampleLessonId, kSampleDeleteToken, true, "Kit"));
  EXPECT_EQ(s.poll_take(kSampleLessonId, second->take_token), (TakeAnswer{take_answer::Expired{}}));

  // A lesson withdrawn while a take asks ends that take.
  const auto third = s.take_lesson(kSampleLessonId, "Cy");
  ASSERT_TRUE(third);
  // Deleting the lesson expires the waiting take and empties the list.
  ASSERT_TRUE(s.delete_lesson(kSampleLessonId, kSampleDeleteToken));
  EXPECT_EQ(s.poll_take(kSampleLessonId, third->take_token), (TakeAnswer{take_answer::Expired{}}));
  EXPECT_EQ(s.list_lessons(), std::vector<Lesson>{});
}

TEST(StandInLessons, TwoStatesWithTheirOwnKeysSignDifferently) {
  // Posts, takes and accepts with an empty pupil text on the given state, then returns its grant;
  // each state signs with its own random key.
  const auto grant_of = [](StandInState& s) {
    EXPECT_TRUE(s.post_lesson("a1", kSampleSeatToken, "Kit"));
    const auto take = s.take_lesson(kSampleLessonId, "Ann");
    EXPECT_TRUE(s.answer_pupil(kSampleLessonId, kSampleDeleteToken, true, ""));
    const auto answer = s.poll_take(kSampleLessonId, take->take_token);
    const auto& accepted = std::get<take_answer::Accepted>(answer->status);
    EXPECT_EQ(accepted.pupil, "Kit") << "an empty pupil text names the posting's callsign";
    return accepted.grant;
  };
  StandInState a, b;
  // Skips the leading 11 characters, which held the ten-digit expiry and its dash under the fixed
  // calendar, so the comparison is of nonce and MAC.
  EXPECT_NE(grant_of(a).substr(11), grant_of(b).substr(11));
}

TEST(StandIn, ManyThreadsShareOneState) {
  StandInState state;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Eight threads each make 200 allocations and 200 tickets through the one lock.
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const auto a = state.allocate_server("uk", json::Value{});
        if (!a || !state.allocation_status(a->id, a->token)) ++failures;
        if (!state.join_queue(QueueRequest{})) ++failures;
        if (!state.fetch_options()) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Every allocation and every ticket bumps the shared counter: 8 × 200 × 2 uses 3200 values, so
  // the next allocation is a3201 only if no increment was lost.
  EXPECT_EQ(state.allocate_server("uk", json::Value{})->id, "a3201");
}

}  // namespace
}  // namespace standin_test
}  // namespace hv::services

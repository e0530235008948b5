// The preview match service as the menu holds it: the sample answers with the player's texts, and
// what installing it writes into the menu.
#include "hv_client/services/standin_match_service.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>

#include "hv_client/menu/preview_match_service.hpp"
#include "hv_client/tests/services/scripted_match_service.hpp"
#include "hv_json/record.hpp"
#include "hv_net/pilot_id.hpp"
#include "hv_server/program/coach_seats.hpp"

namespace hv::client {
namespace services_standin_match_service_test {
namespace {

using namespace std::chrono_literals;
namespace se = service_error;

// Calls value() on the parse result, so a test literal that does not parse fails with an exception
// instead of going on with a default value.
json::Value json_of(std::string_view text) { return json::read_document<json::Value>(text).value(); }

// The four values sit on both sides of each bound: 4 and 51 are refused, 5 and 50 are accepted, so
// the range is inclusive. The doubled braces in the format string are literal braces; kills 4
// becomes {"kills_to_win":4}.
TEST(StandInMatchService, KillsToWinOutsideFiveToFiftyIsRefusedWithItsFieldMessage) {
  StandInMatchService service(std::make_shared<StandInState>());
  for (const int kills : {4, 51}) {
    const auto a = service.allocate_server("uk", json_of(fmt::format(R"({{"kills_to_win":{}}})", kills)));
    ASSERT_FALSE(a) << kills;
    EXPECT_EQ(service_error_text(a.error()), "HV-5001: kills_to_win: must be 5 to 50") << kills;
  }
  for (const int kills : {5, 50}) {
    EXPECT_TRUE(service.allocate_server("uk", json_of(fmt::format(R"({{"kills_to_win":{}}})", kills)))) << kills;
  }
}

// The first posting on allocation "a1" succeeds, and the same posting again is refused both as a
// structured Lesson error and as its player-facing text.
TEST(StandInMatchService, ASecondPostingWithoutADeleteIsAlreadyListed) {
  StandInMatchService service(std::make_shared<StandInState>());
  ASSERT_TRUE(service.post_lesson("a1", services::kSampleSeatToken, "Kit"));
  const auto again = service.post_lesson("a1", services::kSampleSeatToken, "Kit");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), ServiceError{se::Lesson{"already_listed"}});
  EXPECT_EQ(service_error_text(again.error()), "HV-5008: You already have a lesson listed.");
}

// On a fresh state, the first allocation_status after allocate_server already reports Ready. A
// quick match is matched at once, to the same address as the allocation, with the sample seat
// token.
TEST(StandInMatchService, ACreatedServerIsReadyAtTheFirstStatusAndAQuickMatchAtOnce) {
  StandInMatchService service(std::make_shared<StandInState>());
  const auto a = service.allocate_server("uk", json_of("{}"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->state, AllocationState::Starting);
  EXPECT_EQ(a->eta_s, 30u);
  const auto ready = service.allocation_status(a->id, a->token);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->state, AllocationState::Ready);
  EXPECT_EQ(ready->address, "203.0.113.9:27015");
  const auto ticket = service.join_queue(QueueRequest{"uk", std::nullopt, {}});
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->state, TicketState::Matched);
  EXPECT_EQ(ticket->address, "203.0.113.9:27015");
  EXPECT_EQ(ticket->token, services::kSampleSeatToken);
}

// An accepted take's grant is one the dedicated server takes from the Instructor it names, once.
TEST(StandInMatchService, AnAcceptedTakesGrantPassesTheServersCheck) {
  // The same key builds the service's grants and the first checker, so any refusal by that checker
  // comes from the callsign or from reuse.
  const std::array<std::uint8_t, 32> key{9, 8, 7, 6, 5, 4, 3, 2, 1};
  // A fixed clock makes the grant's time checks repeatable; the checker is created 100 s before
  // the grant is checked.
  constexpr std::uint64_t now_s = 1'700'000'000;
  StandInOptions options;
  options.grant_key = key;
  options.calendar = [] { return now_s; };
  StandInMatchService service(std::make_shared<StandInState>(options));
  const std::string lesson(services::kSampleLessonId), token(services::kSampleDeleteToken);
  ASSERT_TRUE(service.post_lesson("a1", services::kSampleSeatToken, "Kit"));
  // The callsign is sent with spaces around it, and the checks below use the callsign read back
  // from the answer instead of a literal.
  const auto take = service.take_lesson(lesson, " Ann ");
  ASSERT_TRUE(take);
  ASSERT_TRUE(service.answer_pupil(lesson, token, true, "Kit"));
  const auto answer = service.poll_take(lesson, take->take_token);
  ASSERT_TRUE(answer);
  const auto& accepted = std::get<take_answer::Accepted>(answer->status);

  net::CoachGrantChecker checker = net::new_coach_grant_checker(key, now_s - 100);
  // A wrong callsign is refused without using up the grant, since the right callsign passes on the
  // next line.
  EXPECT_FALSE(server::verify_coach_grant(checker, accepted.grant, "Bo", now_s));
  EXPECT_TRUE(server::verify_coach_grant(checker, accepted.grant, accepted.callsign, now_s));
  // The same grant checked again with the same checker is refused.
  EXPECT_FALSE(server::verify_coach_grant(checker, accepted.grant, accepted.callsign, now_s)) << "used once";
  // A checker with a different key refuses a grant that the first checker accepted.
  net::CoachGrantChecker other = net::new_coach_grant_checker(std::array<std::uint8_t, 32>{1}, now_s - 100);
  EXPECT_FALSE(server::verify_coach_grant(other, accepted.grant, accepted.callsign, now_s)) << "another key";
}

TEST(PreviewMatchService, InstallingSeatsTheLobbyAndReplacesTheService) {
  menu::MenuState state = menu::new_menu_state(ClientSettings{}, Profile{});
  auto before = std::make_shared<scripted::ScriptedMatchService>();
  // The weak pointer expiring after the install shows that nothing else kept the scripted service
  // alive.
  const std::weak_ptr<MatchService> old = before;
  state.match_service = std::move(before);
  // Set beforehand, so that installing with false is seen to clear it.
  state.request_instructor = true;

  const auto standin = menu::install_preview_match_service(state, false, std::nullopt);
  ASSERT_TRUE(standin);
  EXPECT_TRUE(old.expired()) << "the previous service is released";
  auto* preview = dynamic_cast<StandInMatchService*>(state.match_service.get());
  ASSERT_TRUE(preview);
  // The state returned by the install is the same object the installed service holds.
  EXPECT_EQ(preview->state(), standin);
  EXPECT_EQ(state.allocation_seat, (menu::AllocationSeat{"a1", std::string(services::kSampleSeatToken)}));
  EXPECT_FALSE(state.request_instructor);
  EXPECT_EQ(state.lesson_poll_interval, 40ms);
  // With no instructor asking, the pupil view is empty.
  EXPECT_EQ(state.match_service->pupil_view(services::kSampleLessonId, services::kSampleDeleteToken), PupilView{});

  // The lobby can post its request on the installed allocation.
  EXPECT_TRUE(state.match_service->post_lesson(state.allocation_seat->allocation_id,
                                               state.allocation_seat->seat_token, "Kit"));
}

// Installing with true and a name makes that instructor ask with 30 s to answer. Accepting clears
// the view, and a second install with another name replaces the asker instead of keeping the
// answered state.
TEST(PreviewMatchService, AnAskingInstructorShowsWithThirtySecondsUntilAnswered) {
  menu::MenuState state = menu::new_menu_state(ClientSettings{}, Profile{});
  menu::install_preview_match_service(state, true, "Ann");
  EXPECT_TRUE(state.request_instructor);
  MatchService& service = *state.match_service;
  const std::string lesson(services::kSampleLessonId), token(services::kSampleDeleteToken);
  EXPECT_EQ(service.pupil_view(lesson, token), (PupilView{"Ann", 30}));
  EXPECT_TRUE(service.answer_pupil(lesson, token, true, "Kit"));
  EXPECT_EQ(service.pupil_view(lesson, token), PupilView{});

  // A fresh install starts afresh.
  menu::install_preview_match_service(state, true, "Bo");
  EXPECT_EQ(state.match_service->pupil_view(lesson, token), (PupilView{"Bo", 30}));
}

}  // namespace
}  // namespace services_standin_match_service_test
}  // namespace hv::client

/*
 * Checks the readers that turn service reply bodies into lesson records: take answers, lesson
 * lists, pupil views, take starts and lesson postings. Each reader returns an expected-style
 * result whose error text is streamed when a check fails. A reply may come as an object, whose
 * named fields may appear in any order and may carry extra keys, or as an array, whose elements
 * are taken by position. Each test first shows bodies that must be read and then bodies that must
 * be refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "hv_client/services/lesson_records.hpp"

namespace hv::client {
namespace services_lesson_records_test {
namespace {

TEST(LessonRecords, TakeAnswerInObjectAndArrayForm) {
  // The object body below maps address "A", callsign "B", pupil "C" and grant "D" onto these four
  // fields; the array form lists them in that same order after the status word.
  const take_answer::Accepted accepted{"A", "B", "C", "D"};
  const auto object = read_take_answer_reply(
      R"({"grant": "D", "status": "accepted", "pupil": "C", "callsign": "B", "address": "A", "hold_s": 3})");
  ASSERT_TRUE(object) << object.error();
  // The status is compared as a whole variant, so both the alternative and its four texts must
  // match; the extra key `hold_s` is ignored.
  EXPECT_EQ(object->status, (decltype(TakeAnswer::status){accepted})) << "status may come after the fields";

  const auto array = read_take_answer_reply(R"(["accepted", "A", "B", "C", "D"])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->status, (decltype(TakeAnswer::status){accepted}));

  struct Case {
    std::string_view body;
    size_t index;
  };
  // Variant index 0 is waiting, 1 declined and 2 expired. When the status is not accepted, extra
  // keys such as a null `grant` or a nested `x` are tolerated.
  const Case plain[] = {
      {R"({"status": "waiting", "hold_s": 3})", 0},
      {R"({"grant": null, "status": "declined", "x": [[{}]]})", 1},
      {R"({"status": "expired"})", 2},
      {R"(["waiting"])", 0},
      {R"(["declined"])", 1},
      {R"(["expired"])", 2},
  };
  for (const Case& c : plain) {
    const auto answer = read_take_answer_reply(c.body);
    ASSERT_TRUE(answer) << c.body << ": " << answer.error();
    EXPECT_EQ(answer->status.index(), c.index) << c.body;
  }

  // Refused: a bare string, a missing, miscased, numeric or null status, a duplicated key, an
  // accepted answer that lacks a text or has a null grant, malformed JSON even inside an unused
  // key, an empty array, extra elements after a plain status, and accepted arrays with too few
  // texts, too many, or a non-string text.
  const std::string_view refused[] = {
      R"("waiting")",
      R"({})",
      R"({"status": "Waiting"})",
      R"({"status": 1})",
      R"({"status": null})",
      R"({"status": "waiting", "status": "waiting"})",
      R"({"status": "accepted", "address": "A"})",
      R"({"status": "accepted", "address": "A", "callsign": "B", "pupil": "C", "grant": null})",
      R"({"status": "accepted", "address": "A", "address": "A", "callsign": "B", "pupil": "C", "grant": "D"})",
      R"({"status": "waiting", "x": [1,]})",
      R"([])",
      R"(["waiting", 1])",
      R"(["accepted", "A", "B", "C"])",
      R"(["accepted", "A", "B", "C", "D", "E"])",
      R"(["accepted", "A", "B", "C", 4])",
  };
  for (const std::string_view body : refused) EXPECT_FALSE(read_take_answer_reply(body)) << body;
}

TEST(LessonRecords, ListsAndLessons) {
  // In object form only `lesson_id` and `callsign` are needed; the other fields default to "", 0
  // and "". In array form the five fields come in declaration order, and both forms may be mixed
  // in one list.
  const auto list = read_lesson_list_reply(
      R"({"lessons": [{"lesson_id": "l1", "callsign": "Ace"},
                      ["l2", "Bee", "arena", 12, "taken"]], "next": null})");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->lessons.size(), 2u);
  EXPECT_EQ(list->lessons[0], (Lesson{"l1", "Ace", "", 0, ""}));
  EXPECT_EQ(list->lessons[1], (Lesson{"l2", "Bee", "arena", 12, "taken"}));

  const auto none = read_lesson_list_reply(R"({"lessons": []})");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->lessons.empty());

  // Refused: no `lessons` key, a null list, a lesson without a callsign, and a `waiting_s` that is
  // fractional or negative.
  const std::string_view refused[] = {
      R"({})",
      R"({"lessons": null})",
      R"({"lessons": [{"lesson_id": "l1"}]})",
      R"({"lessons": [{"lesson_id": "l1", "callsign": "Ace", "waiting_s": 12.5}]})",
      R"({"lessons": [{"lesson_id": "l1", "callsign": "Ace", "waiting_s": -1}]})",
  };
  for (const std::string_view body : refused) EXPECT_FALSE(read_lesson_list_reply(body)) << body;
}

TEST(LessonRecords, PostedPupilViewAndTakeStarted) {
  // Both an empty object and a null instructor read as nobody asking. The array form gives the
  // instructor first and then the seconds left, here 25.
  const auto empty_view = read_pupil_view_reply("{}");
  ASSERT_TRUE(empty_view) << empty_view.error();
  EXPECT_EQ(*empty_view, PupilView{});
  const auto null_view = read_pupil_view_reply(R"({"instructor": null})");
  ASSERT_TRUE(null_view);
  EXPECT_EQ(*null_view, PupilView{});
  const auto asking = read_pupil_view_reply(R"(["Coach", 25])");
  ASSERT_TRUE(asking) << asking.error();
  EXPECT_EQ(*asking, (PupilView{"Coach", 25}));

  // A missing hold field reads as 0, but a missing `take_token` is refused.
  const auto started = read_take_started_reply(R"({"take_token": "tt"})");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, (TakeStarted{"tt", 0}));
  EXPECT_FALSE(read_take_started_reply(R"({"hold_s": 3})"));

  const auto posted = read_lesson_posted_reply(R"({"lesson_id": "l1", "delete_token": "d", "expires_at": 1700000000})");
  ASSERT_TRUE(posted) << posted.error();
  EXPECT_EQ(*posted, (LessonPosted{"l1", "d", 1700000000u}));
  EXPECT_FALSE(read_lesson_posted_reply(R"({"lesson_id": "l1"})"));
  // `expires_at` must be written as an integer: 1.7e9 is refused even though its value is whole.
  EXPECT_FALSE(read_lesson_posted_reply(R"({"lesson_id": "l1", "delete_token": "d", "expires_at": 1.7e9})"));
}

}  // namespace
}  // namespace services_lesson_records_test
}  // namespace hv::client

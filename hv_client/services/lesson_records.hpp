// The match service's reply records for coaching lessons, and their readers. They follow the rules
// of the match records (match_records.hpp); the take's answer is told apart by its `status`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hv_client/services/lessons.hpp"

namespace hv::client {

// A pupil's lesson is listed: its id names it in every later call; the token proves it is this
// pilot's (it goes in a header, never in a path or a log).
struct LessonPosted {
  std::string lesson_id;
  std::string delete_token;
  std::uint64_t expires_at = 0;
  bool operator==(const LessonPosted&) const = default;
};

// Who asks to coach the pupil (none while nobody asks) and the seconds left to answer.
struct PupilView {
  std::optional<std::string> instructor;
  std::uint32_t left_s = 0;
  bool operator==(const PupilView&) const = default;
};

// The open lessons, in the service's order.
struct LessonList {
  std::vector<Lesson> lessons;
  bool operator==(const LessonList&) const = default;
};

// An Instructor's take has started: the token every poll of it carries, and the service's hold.
struct TakeStarted {
  std::string take_token;
  std::uint32_t hold_s = 0;
  bool operator==(const TakeStarted&) const = default;
};

// The pupil's answer to a take, as one poll reports it.
namespace take_answer {
struct Waiting {
  bool operator==(const Waiting&) const = default;
};
struct Declined {
  bool operator==(const Declined&) const = default;
};
struct Expired {
  bool operator==(const Expired&) const = default;
};
// The pupil's server to join, the callsign and grant the coach request carries, and the pupil.
struct Accepted {
  std::string address;
  std::string callsign;
  std::string pupil;
  std::string grant;
  bool operator==(const Accepted&) const = default;
};
}  // namespace take_answer
struct TakeAnswer {
  std::variant<take_answer::Waiting, take_answer::Declined, take_answer::Expired, take_answer::Accepted> status;
  bool operator==(const TakeAnswer&) const = default;
};

std::expected<LessonPosted, std::string> read_lesson_posted_reply(std::string_view body);
std::expected<PupilView, std::string> read_pupil_view_reply(std::string_view body);
std::expected<LessonList, std::string> read_lesson_list_reply(std::string_view body);
std::expected<TakeStarted, std::string> read_take_started_reply(std::string_view body);
std::expected<TakeAnswer, std::string> read_take_answer_reply(std::string_view body);

}  // namespace hv::client

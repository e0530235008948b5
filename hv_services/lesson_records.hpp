// The match service's records for coaching lessons: the replies of the lesson operations and the
// request bodies the client sends with them, with their JSON forms. They follow the rules of the
// match records (match_records.hpp); the take's answer is told apart by its `status`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hv::services {

// One open lesson as the service lists it; a status of "taken" means another Instructor has it.
struct Lesson {
  std::string lesson_id;
  std::string callsign;  // the pupil's
  std::string map;
  std::uint32_t waiting_s = 0;
  std::string status;
  bool operator==(const Lesson&) const = default;
};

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

// The request bodies of `take_lesson`, `post_lesson` and `answer_pupil`.
struct TakeRequest {
  std::string callsign;
  bool operator==(const TakeRequest&) const = default;
};
struct PostLessonRequest {
  std::string allocation_id;
  std::string seat_token;
  std::string callsign;
  bool operator==(const PostLessonRequest&) const = default;
};
struct AnswerRequest {
  std::string pupil;
  bool operator==(const AnswerRequest&) const = default;
};

std::expected<LessonPosted, std::string> read_lesson_posted_reply(std::string_view body);
std::expected<PupilView, std::string> read_pupil_view_reply(std::string_view body);
std::expected<LessonList, std::string> read_lesson_list_reply(std::string_view body);
std::expected<TakeStarted, std::string> read_take_started_reply(std::string_view body);
std::expected<TakeAnswer, std::string> read_take_answer_reply(std::string_view body);

std::string reply_json(const LessonPosted& posted);
std::string reply_json(const PupilView& view);
std::string reply_json(const LessonList& list);
std::string reply_json(const TakeStarted& started);
std::string reply_json(const TakeAnswer& answer);

std::string request_json(const TakeRequest& request);
std::string request_json(const PostLessonRequest& request);
std::string request_json(const AnswerRequest& request);
std::expected<TakeRequest, std::string> read_take_request(std::string_view body);
std::expected<PostLessonRequest, std::string> read_post_lesson_request(std::string_view body);
std::expected<AnswerRequest, std::string> read_answer_request(std::string_view body);

}  // namespace hv::services

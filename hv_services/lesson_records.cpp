/*
 * Gives each lesson record its JSON field list and wraps the shared service reader and compact
 * writer for every reply and request body. The reply specs share one option set that skips unknown
 * keys, so a reply carrying extra keys still reads; the three request specs pass no options and
 * accept only their listed keys. The take answer is a tagged variant: its status key picks the
 * alternative. Every spec is a function-local static, built on first use and reused by every later
 * read and write.
 */
#include "hv_services/lesson_records.hpp"

#include "hv_json/record.hpp"
#include "hv_services/reply_reader.hpp"

namespace hv::services {

namespace {
// Shared by every reply spec here; the request specs leave it out.
constexpr json::RecordSpec::Options kLessonSkipUnknown{.skip_unknown = true};
}  // namespace

// Only expires_at may be missing; a reply without lesson_id or delete_token fails.
const json::RecordSpec& json_record(json::Tag<LessonPosted>) {
  using namespace json;
  static const RecordSpec spec("LessonPosted",
                               {
                                   field<&LessonPosted::lesson_id>("lesson_id").required(),
                                   field<&LessonPosted::delete_token>("delete_token").required(),
                                   exact_unsigned<&LessonPosted::expires_at>("expires_at"),
                               },
                               kLessonSkipUnknown);
  return spec;
}

// No key is required, so a reply with neither key still reads; instructor being an optional is how
// a missing asker is held.
const json::RecordSpec& json_record(json::Tag<PupilView>) {
  using namespace json;
  static const RecordSpec spec("PupilView",
                               {
                                   field<&PupilView::instructor>("instructor"),
                                   exact_unsigned<&PupilView::left_s>("left_s"),
                               },
                               kLessonSkipUnknown);
  return spec;
}

// Each lesson needs its id and callsign; map, waiting_s and status may be absent.
const json::RecordSpec& json_record(json::Tag<Lesson>) {
  using namespace json;
  static const RecordSpec spec("Lesson",
                               {
                                   field<&Lesson::lesson_id>("lesson_id").required(),
                                   field<&Lesson::callsign>("callsign").required(),
                                   field<&Lesson::map>("map"),
                                   exact_unsigned<&Lesson::waiting_s>("waiting_s"),
                                   field<&Lesson::status>("status"),
                               },
                               kLessonSkipUnknown);
  return spec;
}

// The lessons key must be present, even when its array is empty.
const json::RecordSpec& json_record(json::Tag<LessonList>) {
  using namespace json;
  static const RecordSpec spec("List", {field<&LessonList::lessons>("lessons").required()}, kLessonSkipUnknown);
  return spec;
}

const json::RecordSpec& json_record(json::Tag<TakeStarted>) {
  using namespace json;
  static const RecordSpec spec("TakeStarted",
                               {
                                   field<&TakeStarted::take_token>("take_token").required(),
                                   exact_unsigned<&TakeStarted::hold_s>("hold_s"),
                               },
                               kLessonSkipUnknown);
  return spec;
}

// The three answers without fields ignore whatever else the object carries; an accepted answer
// reads its four texts and ignores the rest.
namespace take_answer {
// These overloads sit in take_answer beside the alternative types, where lookup on
// json::Tag<Waiting> and the like can find them by argument-dependent lookup; an empty field list
// with skipping means any object reads as the bare alternative.
const json::RecordSpec& json_record(json::Tag<Waiting>) {
  static const json::RecordSpec spec("Waiting", {}, kLessonSkipUnknown);
  return spec;
}
const json::RecordSpec& json_record(json::Tag<Declined>) {
  static const json::RecordSpec spec("Declined", {}, kLessonSkipUnknown);
  return spec;
}
const json::RecordSpec& json_record(json::Tag<Expired>) {
  static const json::RecordSpec spec("Expired", {}, kLessonSkipUnknown);
  return spec;
}
// All four texts must be present for an accepted answer to read.
const json::RecordSpec& json_record(json::Tag<Accepted>) {
  using namespace json;
  static const RecordSpec spec("Accepted",
                               {
                                   field<&Accepted::address>("address").required(),
                                   field<&Accepted::callsign>("callsign").required(),
                                   field<&Accepted::pupil>("pupil").required(),
                                   field<&Accepted::grant>("grant").required(),
                               },
                               kLessonSkipUnknown);
  return spec;
}
}  // namespace take_answer

// status is the discriminator key. Its four names follow the order of TakeAnswer::status's
// alternatives (Waiting, Declined, Expired, Accepted), so a change to either list needs the same
// change in the other. For example, {"status":"declined"} gives the Declined alternative.
const json::TaggedSpec& json_tagged(json::Tag<TakeAnswer>) {
  using namespace json;
  static const TaggedSpec spec("TakeAnswer", "status", {"waiting", "declined", "expired", "accepted"},
                               tagged_kinds<&TakeAnswer::status>(), tagged_access<&TakeAnswer::status>());
  return spec;
}

// With no options passed, a take body holding any key besides callsign fails to read.
const json::RecordSpec& json_record(json::Tag<TakeRequest>) {
  using namespace json;
  static const RecordSpec spec("TakeRequest", {field<&TakeRequest::callsign>("callsign").required()});
  return spec;
}

const json::RecordSpec& json_record(json::Tag<PostLessonRequest>) {
  using namespace json;
  static const RecordSpec spec("PostLessonRequest",
                               {
                                   field<&PostLessonRequest::allocation_id>("allocation_id").required(),
                                   field<&PostLessonRequest::seat_token>("seat_token").required(),
                                   field<&PostLessonRequest::callsign>("callsign").required(),
                               });
  return spec;
}

const json::RecordSpec& json_record(json::Tag<AnswerRequest>) {
  using namespace json;
  static const RecordSpec spec("AnswerRequest", {field<&AnswerRequest::pupil>("pupil").required()});
  return spec;
}

// Each reader below hands the whole body to read_service_reply, which reads it through the spec of
// the requested type and returns the record or the reason it failed.
std::expected<LessonPosted, std::string> read_lesson_posted_reply(std::string_view body) {
  return read_service_reply<LessonPosted>(body);
}

std::expected<PupilView, std::string> read_pupil_view_reply(std::string_view body) {
  return read_service_reply<PupilView>(body);
}

std::expected<LessonList, std::string> read_lesson_list_reply(std::string_view body) {
  return read_service_reply<LessonList>(body);
}

std::expected<TakeStarted, std::string> read_take_started_reply(std::string_view body) {
  return read_service_reply<TakeStarted>(body);
}

std::expected<TakeAnswer, std::string> read_take_answer_reply(std::string_view body) {
  return read_service_reply<TakeAnswer>(body);
}

// Replies are written by the service side and request bodies by the client, both as compact JSON.
std::string reply_json(const LessonPosted& posted) { return json::write_compact(posted); }
std::string reply_json(const PupilView& view) { return json::write_compact(view); }
std::string reply_json(const LessonList& list) { return json::write_compact(list); }
std::string reply_json(const TakeStarted& started) { return json::write_compact(started); }
std::string reply_json(const TakeAnswer& answer) { return json::write_compact(answer); }

std::string request_json(const TakeRequest& request) { return json::write_compact(request); }
std::string request_json(const PostLessonRequest& request) { return json::write_compact(request); }
std::string request_json(const AnswerRequest& request) { return json::write_compact(request); }

// The service side's readers of the three request bodies use the same reader as the replies; their
// option-less specs make them strict.
std::expected<TakeRequest, std::string> read_take_request(std::string_view body) {
  return read_service_reply<TakeRequest>(body);
}

std::expected<PostLessonRequest, std::string> read_post_lesson_request(std::string_view body) {
  return read_service_reply<PostLessonRequest>(body);
}

std::expected<AnswerRequest, std::string> read_answer_request(std::string_view body) {
  return read_service_reply<AnswerRequest>(body);
}

}  // namespace hv::services

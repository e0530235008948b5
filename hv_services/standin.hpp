// The stand-in match service: the seventeen operations answered in process from a small state with
// fixed sample data, at once and without blocking. The client's preview service
// (hv_client/services/standin_match_service.hpp) answers the menu's screens from it, and the
// development service (devservice/match_routes.hpp) serves the same answers over HTTP, so that a
// difference between the two can only come from the HTTP layer.
//
// Servers and the queue follow the preview's rules: an allocation is ready at its first status
// call, a ticket is matched by the next `join_queue` (its own), the sample server address is a
// documentation address nobody connects to. Lessons are a small state machine: one posted lesson
// at a time (it is listed), an Instructor takes it and asks the pupil, the pupil accepts or
// declines, or the take runs out after its hold; an accepted take hands the Instructor a coach grant
// signed with the state's key in the form the dedicated server checks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hv_json/value.hpp"
#include "hv_services/lesson_records.hpp"
#include "hv_services/match_records.hpp"
#include "hv_services/service_error.hpp"

namespace hv::services {

// The sample values of the stand-in service.
inline constexpr std::string_view kSampleServerAddress = "203.0.113.9:27015";  // documentation range
inline constexpr std::string_view kSampleSeatToken = "kqzv3810274956";         // 4 letters, 10 digits
inline constexpr std::string_view kSampleTakeToken = "tmrw5520813467";         // 4 letters, 10 digits
inline constexpr std::string_view kSampleLessonId = "lesson0000001";           // "lesson", 7 digits
inline constexpr std::string_view kSampleDeleteToken = "dltkxq6630194825";     // 6 letters, 10 digits
inline constexpr std::string_view kSampleBuild = "0.1.0-alpha.12";             // the client's build text
// What the stand-in's answers carry: the poll hint, the estimates, a take's hold, a grant's life.
inline constexpr std::uint64_t kStandInPollAfterMs = 2000;
inline constexpr std::uint32_t kStandInStartEtaS = 30;
inline constexpr std::uint32_t kStandInStatusEtaS = 10;
inline constexpr std::uint32_t kStandInTakeHoldS = 30;
inline constexpr std::uint64_t kStandInGrantLifeS = 60;

using StandInClock = std::function<std::chrono::steady_clock::time_point()>;
using StandInCalendar = std::function<std::uint64_t()>;  // seconds since 1970 (UTC)

struct StandInOptions {
  // Allocation ids that read as join codes, "a" or "q" and eleven digits ("a00000000001"), instead
  // of "a1": the development service's choice, so that an invite can name its servers. The preview
  // keeps the short ids.
  bool join_code_ids = false;
  // The key that signs coach grants; none: a random key of this state's own (a per-run key).
  std::optional<std::array<std::uint8_t, 32>> grant_key;
  // The clock that times takes and lesson waits, and the calendar that dates grants; none: the
  // system's.
  StandInClock clock;
  StandInCalendar calendar;
};

// The copy of a lesson list with every text and number copied.
std::vector<Lesson> clone_lesson_list(const std::vector<Lesson>& lessons);

// One stand-in service's state behind one lock. Every operation takes the lock for its whole run
// and never blocks otherwise, so any number of threads may call it; the only failures are those
// the operations name.
class StandInState {
 public:
  explicit StandInState(StandInOptions options = {});
  StandInState(const StandInState&) = delete;
  StandInState& operator=(const StandInState&) = delete;

  // The seventeen operations, numbered as the match service numbers them.
  // 0: one region ("uk"), the mode "dogfight", the map "arena", the class "fighter", 10 players.
  std::expected<Options, ServiceError> fetch_options();
  // 1: a new allocation "a{n}", starting; `InvalidSettings` when "kills_to_win" is a whole number
  // outside 5 to 50.
  std::expected<Allocation, ServiceError> allocate_server(std::string_view region, const json::Value& settings);
  // 2: ready from the first status call on, with the sample address and seat; `Expired` when
  // unknown.
  std::expected<Allocation, ServiceError> allocation_status(std::string_view id,
                                                            std::optional<std::string_view> seat_token);
  // 3: closed (an unknown id as well).
  std::expected<void, ServiceError> release_allocation(std::string_view id,
                                                       std::optional<std::string_view> seat_token);
  // 4: the sample address and build for a ready allocation's id; `Expired` otherwise.
  std::expected<JoinLookup, ServiceError> lookup_join_code(std::string_view code);
  // 5: a new ticket "t{n}"; every waiting ticket is matched at once (the first match makes the
  // ready allocation "q{n}"); the answer is the new ticket's status.
  std::expected<Ticket, ServiceError> join_queue(const QueueRequest& request);
  // 6: the ticket with the number of waiting tickets; matched ones carry the address and seat.
  std::expected<Ticket, ServiceError> queue_status(std::string_view ticket);
  // 7: forgets the ticket.
  std::expected<void, ServiceError> leave_queue(std::string_view ticket);
  // 8: always `Expired`.
  std::expected<std::string, ServiceError> request_connect_grant(std::string_view address);
  // 9: the listed lessons: the posted one, "taken" while an Instructor asks or after an accept.
  std::expected<std::vector<Lesson>, ServiceError> list_lessons();
  // 10: a take of the posted lesson, held 30 s; `Expired` for a lesson not listed, `Lesson` "busy"
  // while another take asks, "own_lesson" for the pupil's own callsign, "invalid_target" after an
  // accept, "name_not_allowed" for an empty callsign.
  std::expected<TakeStarted, ServiceError> take_lesson(std::string_view lesson_id, std::string_view callsign);
  // 11: the take's answer; the sample take token waits for ever; any other token `Expired`.
  std::expected<TakeAnswer, ServiceError> poll_take(std::string_view lesson_id, std::string_view take_token);
  // 12: the sample lesson id and delete token; `Lesson` "already_listed" while one is posted,
  // "invalid_pupil" for an empty callsign.
  std::expected<LessonPosted, ServiceError> post_lesson(std::string_view allocation_id, std::string_view seat_token,
                                                        std::string_view callsign);
  // 13: nothing to do.
  std::expected<void, ServiceError> refresh_lesson(std::string_view lesson_id, std::string_view lesson_token);
  // 14: forgets the posted lesson when `lesson_id` names it (a take still asking runs out).
  std::expected<void, ServiceError> delete_lesson(std::string_view lesson_id, std::string_view lesson_token);
  // 15: the asking Instructor (set by `set_instructor_asking`, else the take that asks) with the
  // seconds left; nobody and 0 otherwise.
  std::expected<PupilView, ServiceError> pupil_view(std::string_view lesson_id, std::string_view lesson_token);
  // 16: clears the asking Instructor; a take that asks is accepted (with a signed grant) or declined.
  std::expected<void, ServiceError> answer_pupil(std::string_view lesson_id, std::string_view lesson_token,
                                                 bool accept, std::string_view pupil);

  // Replaces the asking Instructor and the seconds reported with it (none: nobody).
  void set_instructor_asking(std::optional<std::string> instructor, std::uint32_t seconds);
  // The allocation the listed lesson `lesson_id` was posted for; none when no such lesson is listed.
  std::optional<std::string> lesson_allocation(std::string_view lesson_id) const;

 private:
  enum class Ticketing : std::uint8_t { Waiting, Matched };
  enum class Server : std::uint8_t { Starting, Ready, Closed };
  struct Posted {
    std::string allocation_id;
    std::string seat_token;
    std::string callsign;
    std::chrono::steady_clock::time_point at;
    bool accepted = false;
  };
  struct Take {
    std::string lesson_id;
    std::string callsign;
    std::uint64_t number = 0;
    std::chrono::steady_clock::time_point started;
    TakeAnswer answer;  // waiting until the pupil answers or the hold runs out
  };

  std::string allocation_id_locked(char kind) const;
  std::expected<Ticket, ServiceError> queue_status_locked(std::string_view ticket) const;
  // The take still waiting runs out after its hold, or when its lesson went.
  void expire_takes_locked(std::chrono::steady_clock::time_point now);
  Take* asking_take_locked();
  std::string sign_grant_locked(std::string_view callsign, std::uint64_t number) const;

  StandInOptions options_;
  std::array<std::uint8_t, 32> grant_key_{};
  mutable std::mutex mutex_;
  std::uint32_t counter_ = 0;
  std::map<std::string, Ticketing, std::less<>> tickets_;
  std::set<std::string, std::less<>> waiting_;  // the tickets still waiting, so no call walks them all
  std::map<std::string, Server, std::less<>> allocations_;
  std::optional<std::string> match_address_;
  std::optional<std::string> match_seat_;
  std::optional<Posted> posted_;
  std::optional<std::string> asking_instructor_;
  std::uint32_t seconds_left_ = 0;
  std::vector<Lesson> lessons_;  // listed besides the posted lesson; stays empty
  std::uint64_t take_counter_ = 0;
  std::map<std::string, Take, std::less<>> takes_;  // every take made, by its token
  std::optional<std::string> asking_take_;           // the token of the one take still waiting

};

// Under the state's lock, replaces the asking Instructor and the seconds left.
void set_standin_instructor_asking(StandInState& state, std::optional<std::string> instructor,
                                   std::uint32_t seconds);

// The coach grant for `callsign` in the dedicated server's form "expiry-nonce-mac": the expiry in
// Unix seconds, 16 hex digits of nonce and the HMAC-SHA256 (64 hex digits) under `key` of
// "hv-coach-grant-v1|{callsign trimmed of spaces, ASCII letters lowered}|{expiry}|{nonce}".
std::string sign_coach_grant(const std::array<std::uint8_t, 32>& key, std::string_view callsign,
                             std::uint64_t expiry, std::string_view nonce);

}  // namespace hv::services

// The one scripted match service of the tests: every test double of the match service derives from
// it. Each of the seventeen operations answers from a handler the test sets (with none set it
// answers `Unavailable`), and every call is logged with its arguments, in order, under a lock, so
// that operations called from worker threads are seen as well. A double that drives the menu's
// jobs overrides the job methods on top of it.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


#include "hv_client/services/match_service.hpp"
#include "hv_json/value.hpp"
#include "hv_json/writer.hpp"

namespace hv::client::scripted {

// One call: the operation's name and its arguments as texts (an absent optional as "-", a JSON
// value compact, a flag as "yes" or "no").
struct ServiceCall {
  // The operation's name exactly as note() was given it, for example "allocate_server"; count()
  // matches against this text.
  std::string op;
  // One text per argument, in the order of the operation's parameters; operations without
  // parameters log an empty list.
  std::vector<std::string> args;
  // Memberwise equality, so a test can compare the whole log from calls() against a vector of
  // expected calls with one EXPECT_EQ.
  bool operator==(const ServiceCall&) const = default;
};

// Each override writes its log entry before it looks at its handler, so a call is logged whether
// the handler is set, unset or throws.
class ScriptedMatchService : public MatchService {
 public:
  // Shortens ServiceAnswer<T> for the handler types and overrides below.
  template <class T>
  using Answer = ServiceAnswer<T>;

  // Handlers are plain public fields that the test assigns; only the log is guarded by the mutex,
  // and the handlers are read without it.
  std::function<Answer<Options>()> on_fetch_options;
  // The handler gets the settings value itself, while the log keeps only its compact text.
  std::function<Answer<Allocation>(std::string_view region, const json::Value& settings)> on_allocate_server;
  // The seat is optional; the handler sees the optional as given, and the log writes an absent
  // seat as "-".
  std::function<Answer<Allocation>(std::string_view id, std::optional<std::string_view> seat)> on_allocation_status;
  std::function<Answer<void>(std::string_view id, std::optional<std::string_view> seat)> on_release_allocation;
  std::function<Answer<JoinLookup>(std::string_view code)> on_lookup_join_code;
  std::function<Answer<Ticket>(const QueueRequest& request)> on_join_queue;
  std::function<Answer<Ticket>(std::string_view ticket)> on_queue_status;
  std::function<Answer<void>(std::string_view ticket)> on_leave_queue;
  // A success carries a plain string to the caller.
  std::function<Answer<std::string>(std::string_view address)> on_request_connect_grant;
  std::function<Answer<std::vector<Lesson>>()> on_list_lessons;
  std::function<Answer<TakeStarted>(std::string_view lesson, std::string_view callsign)> on_take_lesson;
  std::function<Answer<TakeAnswer>(std::string_view lesson, std::string_view take)> on_poll_take;
  // Gets all three texts in the order the override received them.
  std::function<Answer<LessonPosted>(std::string_view allocation, std::string_view seat, std::string_view callsign)>
      on_post_lesson;
  std::function<Answer<void>(std::string_view lesson, std::string_view token)> on_refresh_lesson;
  std::function<Answer<void>(std::string_view lesson, std::string_view token)> on_delete_lesson;
  std::function<Answer<PupilView>(std::string_view lesson, std::string_view token)> on_pupil_view;
  // Gets the accept flag as a bool; only the log turns it into text.
  std::function<Answer<void>(std::string_view lesson, std::string_view token, bool accept, std::string_view pupil)>
      on_answer_pupil;

  // Returns a copy made under the lock, so the test can read it while worker threads keep
  // appending.
  std::vector<ServiceCall> calls() const {
    const std::lock_guard lock(log_mutex_);
    return log_;
  }
  // Scans the whole log under the lock; a name never called, or misspelt, gives 0.
  std::size_t count(std::string_view op) const {
    const std::lock_guard lock(log_mutex_);
    std::size_t n = 0;
    for (const ServiceCall& c : log_) n += c.op == op ? 1 : 0;
    return n;
  }

  // Example: with on_fetch_options unset, this logs {"fetch_options", {}} and returns the error
  // from answer().
  Answer<Options> fetch_options() override {
    note("fetch_options", {});
    return answer(on_fetch_options);
  }
  Answer<Allocation> allocate_server(std::string_view region, const json::Value& settings) override {
    // Renders the settings into text at call time, so the log holds what was passed even if the
    // caller's value changes later.
    json::Writer w(false);
    settings.write(w);
    note("allocate_server", {std::string(region), w.take()});
    return answer(on_allocate_server, region, settings);
  }
  Answer<Allocation> allocation_status(std::string_view id, std::optional<std::string_view> seat) override {
    note("allocation_status", {std::string(id), optional_text(seat)});
    return answer(on_allocation_status, id, seat);
  }
  Answer<void> release_allocation(std::string_view id, std::optional<std::string_view> seat) override {
    note("release_allocation", {std::string(id), optional_text(seat)});
    return answer(on_release_allocation, id, seat);
  }
  Answer<JoinLookup> lookup_join_code(std::string_view code) override {
    note("lookup_join_code", {std::string(code)});
    return answer(on_lookup_join_code, code);
  }
  Answer<Ticket> join_queue(const QueueRequest& request) override {
    // The whole request is logged as a single argument, the text services::request_json makes of
    // it.
    note("join_queue", {services::request_json(request)});
    return answer(on_join_queue, request);
  }
  Answer<Ticket> queue_status(std::string_view ticket) override {
    note("queue_status", {std::string(ticket)});
    return answer(on_queue_status, ticket);
  }
  Answer<void> leave_queue(std::string_view ticket) override {
    note("leave_queue", {std::string(ticket)});
    return answer(on_leave_queue, ticket);
  }
  Answer<std::string> request_connect_grant(std::string_view address) override {
    note("request_connect_grant", {std::string(address)});
    return answer(on_request_connect_grant, address);
  }
  Answer<std::vector<Lesson>> list_lessons() override {
    note("list_lessons", {});
    return answer(on_list_lessons);
  }
  Answer<TakeStarted> take_lesson(std::string_view lesson, std::string_view callsign) override {
    note("take_lesson", {std::string(lesson), std::string(callsign)});
    return answer(on_take_lesson, lesson, callsign);
  }
  Answer<TakeAnswer> poll_take(std::string_view lesson, std::string_view take) override {
    note("poll_take", {std::string(lesson), std::string(take)});
    return answer(on_poll_take, lesson, take);
  }
  Answer<LessonPosted> post_lesson(std::string_view allocation, std::string_view seat,
                                   std::string_view callsign) override {
    note("post_lesson", {std::string(allocation), std::string(seat), std::string(callsign)});
    return answer(on_post_lesson, allocation, seat, callsign);
  }
  Answer<void> refresh_lesson(std::string_view lesson, std::string_view token) override {
    note("refresh_lesson", {std::string(lesson), std::string(token)});
    return answer(on_refresh_lesson, lesson, token);
  }
  Answer<void> delete_lesson(std::string_view lesson, std::string_view token) override {
    note("delete_lesson", {std::string(lesson), std::string(token)});
    return answer(on_delete_lesson, lesson, token);
  }
  Answer<PupilView> pupil_view(std::string_view lesson, std::string_view token) override {
    note("pupil_view", {std::string(lesson), std::string(token)});
    return answer(on_pupil_view, lesson, token);
  }
  Answer<void> answer_pupil(std::string_view lesson, std::string_view token, bool accept,
                            std::string_view pupil) override {
    // The flag is the third of four logged arguments, between the token and the pupil.
    note("answer_pupil", {std::string(lesson), std::string(token), accept ? "yes" : "no", std::string(pupil)});
    return answer(on_answer_pupil, lesson, token, accept, pupil);
  }

 private:
  // A present but empty view logs as "" and an absent one as "-", so the two stay apart; a seat
  // that is literally "-" cannot be told from an absent one.
  static std::string optional_text(std::optional<std::string_view> v) { return v ? std::string(*v) : "-"; }

  // Takes name and arguments by value and moves them into the log; the lock is held only for the
  // append.
  void note(std::string op, std::vector<std::string> args) {
    const std::lock_guard lock(log_mutex_);
    log_.push_back(ServiceCall{std::move(op), std::move(args)});
  }

  // R and A come from the std::function, and P from the arguments actually given, so each
  // override's arguments are forwarded into the handler's parameter types. With no handler set,
  // the result is a default-constructed ServiceError; the call has already been logged by then.
  template <class R, class... A, class... P>
  static R answer(const std::function<R(A...)>& handler, P&&... args) {
    if (handler) return handler(std::forward<P>(args)...);
    return std::unexpected(ServiceError{});
  }

  // Mutable so that the const readers calls() and count() can lock it.
  mutable std::mutex log_mutex_;
  // Only ever appended to; nothing in the class clears it, so counts grow over the object's whole
  // life.
  std::vector<ServiceCall> log_;
};

}  // namespace hv::client::scripted

// The seventeen match-service operations over HTTPS against the development service on loopback:
// what each one sends (method, path with its ids as one segment, headers in order, body), how it
// reads what comes back, the long agent of `allocate_server`, and the same answers as the stand-in
// service gives in process when the development service answers from the same state.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hv_client/services/http_match_service.hpp"
#include "hv_client/services/standin_match_service.hpp"
#include "hv_client/session/join.hpp"
#include "hv_client/tests/services/loopback_service.hpp"
#include "devservice/match_routes.hpp"
#include "hv_json/record.hpp"
#include "hv_net/client_messages.hpp"

namespace hv::client {
namespace services_match_service_ops_test {
namespace {

using namespace std::chrono_literals;
using devservice::Header;
using devservice::RecordedRequest;
using devservice::ScriptedAnswer;
namespace se = service_error;

// Parses literal JSON text into a json::Value by taking the read result's value unchecked; every
// call in these tests passes text that reads.
json::Value json_of(std::string_view text) { return json::read_document<json::Value>(text).value(); }

// Builds a 200 answer that declares JSON content, which is the shape the record-reading operations
// expect to get back.
ScriptedAnswer json_answer(std::string body) {
  return ScriptedAnswer{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

// The request's own headers (the fixed three, the call's, Content-Type) in the order they came.
std::vector<Header> service_headers(const RecordedRequest& r) {
  std::vector<Header> out;
  for (const Header& h : r.headers) {
    // The X-HV- prefix match is case-sensitive while Content-Type is matched ignoring case; every
    // other header is dropped, so the comparisons see only the headers the client chose to send,
    // in the order they arrived.
    if (h.name.starts_with("X-HV-") || devservice::equal_ignoring_case(h.name, "Content-Type")) out.push_back(h);
  }
  return out;
}

// The expected header list: the three fixed headers with the given client id, then the call's own
// headers in the order given. For example, fixed_then("cid", {json_type}) gives four headers with
// Content-Type last.
std::vector<Header> fixed_then(const std::string& client, std::vector<Header> rest) {
  std::vector<Header> out{{"X-HV-Build", "0.1.0-alpha.12"}, {"X-HV-Protocol", "42"}, {"X-HV-Client", client}};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Each test gets its own development service over TLS with a trusted leaf certificate, and a
// client aimed at it, so recorded requests and scripted answers never carry over between tests.
class MatchOpsLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without certificates no TLS service can start, so the test stops here instead of failing
    // later on a connection error.
    ASSERT_TRUE(loopback_kit::certificates()) << "the openssl program (installed by the setup) made no certificates";
    dev_ = loopback_kit::start_service(loopback_kit::Leaf::Trusted);
    ASSERT_TRUE(dev_);
    // The base ends in "/api//", yet the expected targets begin "/api/v1/", so these tests also
    // check that the client drops trailing slashes before adding its own path.
    service_ = make(dev_->url("/api//"));
  }

  // The client id is always "cid", which is why every expected header list is built with
  // fixed_then("cid", ...). The timeouts default to the shipped values, and only the allocation
  // test passes a shorter long limit.
  std::shared_ptr<HttpMatchService> make(std::string_view base, std::chrono::milliseconds timeout = kServiceTimeout,
                                         std::chrono::milliseconds allocate_timeout = kAllocateTimeout) {
    return new_http_match_service(base, "cid",
                                  HttpMatchServiceOptions{timeout, allocate_timeout, loopback_kit::ca_file()});
  }

  // The one request the last call made.
  RecordedRequest last_request() {
    const auto all = dev_->requests();
    EXPECT_FALSE(all.empty());
    // When nothing was recorded, the failure is flagged above and an empty request is returned, so
    // callers can still read its fields without undefined behaviour.
    return all.empty() ? RecordedRequest{} : all.back();
  }

  std::unique_ptr<devservice::DevService> dev_;
  std::shared_ptr<HttpMatchService> service_;
};

TEST_F(MatchOpsLoopback, FetchOptionsIsAGetWithTheFixedHeadersAndNoContentType) {
  // answer_all gives this one answer to every request, whatever its path.
  dev_->answer_all(json_answer(R"({"regions":[{"id":"uk"}],"maps":["arena"]})"));
  const auto options = service_->fetch_options();
  ASSERT_TRUE(options);
  // Region fields that the answer leaves out read back as empty strings, and the "maps" member
  // plays no part in this check.
  EXPECT_EQ(options->regions, (std::vector<Region>{{"uk", "", ""}}));
  const RecordedRequest r = last_request();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/api/v1/options");
  EXPECT_EQ(service_headers(r), fixed_then("cid", {}));
  // A GET carries no body, so no Content-Type header is sent, not even an empty one.
  EXPECT_FALSE(r.header("Content-Type"));
  EXPECT_EQ(r.body, "");
}

// Every operation: its method, its path (ids as one segment), the headers after the fixed three
// and its exact body.
TEST_F(MatchOpsLoopback, EachOperationSendsItsMethodPathHeadersAndBody) {
  // A bodiless 204 answers every call, because only the outgoing request matters here and each
  // result is discarded.
  dev_->answer_all(ScriptedAnswer{.status = 204});
  struct Case {
    const char* what;
    std::function<void(MatchService&)> call;
    std::string method, target;
    std::vector<Header> headers;  // after the fixed three, Content-Type included
    std::string body;
  };
  const Header json_type{"Content-Type", "application/json"};
  // Worked escapes in the table: "a 1" becomes "a%201", and "ab/c d" becomes "ab%2Fc%20d", so the
  // slash cannot split the id into two segments. The pings_ms keys come out sorted, eu before uk,
  // even though uk was given first. An absent ceiling is sent as null. A missing seat sends no
  // X-HV-Seat header at all. The answer_pupil flag picks the path's last segment, accept or
  // decline.
  const std::vector<Case> cases = {
      {"fetch_options", [](MatchService& s) { (void)s.fetch_options(); }, "GET", "/api/v1/options", {}, ""},
      {"allocate_server",
       [](MatchService& s) { (void)s.allocate_server("uk", json_of(R"({"map":"arena","kills_to_win":10})")); },
       "POST", "/api/v1/allocate", {json_type}, R"({"region":"uk","settings":{"map":"arena","kills_to_win":10}})"},
      {"allocation_status with a seat", [](MatchService& s) { (void)s.allocation_status("a 1", "seat1"); }, "GET",
       "/api/v1/allocations/a%201", {{"X-HV-Seat", "seat1"}}, ""},
      {"allocation_status without a seat", [](MatchService& s) { (void)s.allocation_status("a1", std::nullopt); },
       "GET", "/api/v1/allocations/a1", {}, ""},
      {"release_allocation", [](MatchService& s) { (void)s.release_allocation("a1", "seat1"); }, "DELETE",
       "/api/v1/allocations/a1", {{"X-HV-Seat", "seat1"}}, ""},
      {"release_allocation without a seat", [](MatchService& s) { (void)s.release_allocation("a1", std::nullopt); },
       "DELETE", "/api/v1/allocations/a1", {}, ""},
      {"lookup_join_code", [](MatchService& s) { (void)s.lookup_join_code("ab/c d"); }, "GET",
       "/api/v1/join/ab%2Fc%20d", {}, ""},
      {"lookup_join_code plain", [](MatchService& s) { (void)s.lookup_join_code("0a-B9"); }, "GET",
       "/api/v1/join/0a-B9", {}, ""},
      {"join_queue without ceiling or pings",
       [](MatchService& s) { (void)s.join_queue(QueueRequest{"uk", std::nullopt, {}}); }, "POST", "/api/v1/queue",
       {json_type}, R"({"region":"uk","ping_ceiling_ms":null,"pings_ms":{}})"},
      {"join_queue with both",
       [](MatchService& s) { (void)s.join_queue(QueueRequest{"eu", 120, {{"uk", 48}, {"eu", 31}}}); }, "POST",
       "/api/v1/queue", {json_type}, R"({"region":"eu","ping_ceiling_ms":120,"pings_ms":{"eu":31,"uk":48}})"},
      {"queue_status", [](MatchService& s) { (void)s.queue_status("t1?x#y"); }, "GET", "/api/v1/queue/t1%3Fx%23y", {},
       ""},
      {"leave_queue", [](MatchService& s) { (void)s.leave_queue("t1"); }, "DELETE", "/api/v1/queue/t1", {}, ""},
      {"request_connect_grant", [](MatchService& s) { (void)s.request_connect_grant("203.0.113.9:27015"); }, "POST",
       "/api/v1/connect", {json_type}, R"({"address":"203.0.113.9:27015"})"},
      {"list_lessons", [](MatchService& s) { (void)s.list_lessons(); }, "GET", "/api/v1/lessons", {}, ""},
      {"take_lesson", [](MatchService& s) { (void)s.take_lesson("lesson0000001", "Ann"); }, "POST",
       "/api/v1/lessons/lesson0000001/take", {json_type}, R"({"callsign":"Ann"})"},
      {"poll_take", [](MatchService& s) { (void)s.poll_take("lesson0000001", "tk"); }, "GET",
       "/api/v1/lessons/lesson0000001/take", {{"X-HV-Take", "tk"}}, ""},
      {"post_lesson", [](MatchService& s) { (void)s.post_lesson("a1", "seat1", "Kit"); }, "POST", "/api/v1/lessons",
       {json_type}, R"({"allocation_id":"a1","seat_token":"seat1","callsign":"Kit"})"},
      {"refresh_lesson", [](MatchService& s) { (void)s.refresh_lesson("lesson0000001", "tok"); }, "POST",
       "/api/v1/lessons/lesson0000001/refresh", {{"X-HV-Lesson-Token", "tok"}}, ""},
      {"delete_lesson", [](MatchService& s) { (void)s.delete_lesson("lesson0000001", "tok"); }, "DELETE",
       "/api/v1/lessons/lesson0000001", {{"X-HV-Lesson-Token", "tok"}}, ""},
      {"pupil_view", [](MatchService& s) { (void)s.pupil_view("lesson0000001", "tok"); }, "GET",
       "/api/v1/lessons/lesson0000001/pupil", {{"X-HV-Lesson-Token", "tok"}}, ""},
      {"answer_pupil accept", [](MatchService& s) { (void)s.answer_pupil("lesson0000001", "tok", true, "Kit"); },
       "POST", "/api/v1/lessons/lesson0000001/accept", {{"X-HV-Lesson-Token", "tok"}, json_type},
       R"({"pupil":"Kit"})"},
      {"answer_pupil decline", [](MatchService& s) { (void)s.answer_pupil("lesson0000001", "tok", false, "Kit"); },
       "POST", "/api/v1/lessons/lesson0000001/decline", {{"X-HV-Lesson-Token", "tok"}, json_type},
       R"({"pupil":"Kit"})"},
      // Ids stay one segment whatever they hold: a dot segment is escaped whole, other bytes one by one.
      {"dots", [](MatchService& s) { (void)s.lookup_join_code(".."); }, "GET", "/api/v1/join/%2E%2E", {}, ""},
      {"unreserved and beyond", [](MatchService& s) { (void)s.queue_status("a.b_c~d-\xc3\xa9+%"); }, "GET",
       "/api/v1/queue/a.b_c~d-%C3%A9%2B%25", {}, ""},
  };
  for (const Case& c : cases) {
    // The record is cleared before each call, so the size check below proves that each operation
    // makes exactly one request.
    dev_->clear_requests();
    c.call(*service_);
    const auto all = dev_->requests();
    ASSERT_EQ(all.size(), 1u) << c.what;
    const RecordedRequest& r = all[0];
    EXPECT_EQ(r.method, c.method) << c.what;
    EXPECT_EQ(r.target, c.target) << c.what;
    // The call's own headers follow the fixed three in a set order; for answer_pupil,
    // X-HV-Lesson-Token comes before Content-Type.
    EXPECT_EQ(service_headers(r), fixed_then("cid", c.headers)) << c.what;
    EXPECT_EQ(r.body, c.body) << c.what;
  }
}

// These operations read no body, so any 2xx counts as success whatever it holds: a bare 204, a 200
// with text that is not JSON, and a 202 with an empty body.
TEST_F(MatchOpsLoopback, NothingAnswersTakeA204OrAnyTwoHundredBody) {
  const std::vector<std::pair<const char*, std::function<ServiceAnswer<void>(MatchService&)>>> nothing = {
      {"release_allocation", [](MatchService& s) { return s.release_allocation("a1", "seat"); }},
      {"leave_queue", [](MatchService& s) { return s.leave_queue("t1"); }},
      {"refresh_lesson", [](MatchService& s) { return s.refresh_lesson("lesson0000001", "tok"); }},
      {"delete_lesson", [](MatchService& s) { return s.delete_lesson("lesson0000001", "tok"); }},
      {"answer_pupil", [](MatchService& s) { return s.answer_pupil("lesson0000001", "tok", true, "Kit"); }},
  };
  const ScriptedAnswer answers[] = {
      {.status = 204},
      {.status = 200, .headers = {}, .body = "this is not JSON"},
      {.status = 202, .headers = {}, .body = ""},
  };
  for (const ScriptedAnswer& a : answers) {
    dev_->answer_all(a);
    for (const auto& [what, call] : nothing) EXPECT_TRUE(call(*service_)) << what << " on " << a.status;
  }
  // For these operations a 404 reads as Expired.
  dev_->answer_all(ScriptedAnswer{.status = 404});
  for (const auto& [what, call] : nothing) EXPECT_EQ(call(*service_).error(), ServiceError{se::Expired{}}) << what;
}

TEST_F(MatchOpsLoopback, RecordAnswersThatDoNotReadAreUnavailable) {
  // An operation that reads a record fails as Unavailable when the body does not read as that
  // record, and a 204's empty body counts as not reading.
  dev_->answer_all(ScriptedAnswer{.status = 200, .headers = {}, .body = "this is not JSON"});
  EXPECT_EQ(service_->fetch_options().error(), ServiceError{se::Unavailable{}});
  dev_->answer_all(ScriptedAnswer{.status = 204});
  EXPECT_EQ(service_->fetch_options().error(), ServiceError{se::Unavailable{}}) << "an empty body does not read";
  EXPECT_EQ(service_->pupil_view("l", "t").error(), ServiceError{se::Unavailable{}});

  // A grant answer whose member is named "token" instead of "connect_token" does not read. With
  // "connect_token" present, the extra "expires" member is ignored and the token string is
  // returned.
  dev_->answer_all(json_answer(R"({"token":"ct"})"));
  EXPECT_EQ(service_->request_connect_grant("203.0.113.9:27015").error(), ServiceError{se::Unavailable{}});
  dev_->answer_all(json_answer(R"({"connect_token":"ct","expires":3})"));
  EXPECT_EQ(service_->request_connect_grant("203.0.113.9:27015"), std::string("ct"));

  // Lesson members the answer leaves out take empty or zero values, and the extra "total" member
  // is ignored.
  dev_->answer_all(json_answer(R"({"lessons":[{"lesson_id":"l1","callsign":"Kit"}],"total":1})"));
  EXPECT_EQ(service_->list_lessons(), (std::vector<Lesson>{{"l1", "Kit", "", 0, ""}}));
  dev_->answer_all(json_answer(R"({"lesson_id":"l1"})"));
  EXPECT_EQ(service_->post_lesson("a1", "s", "Kit").error(), ServiceError{se::Unavailable{}});
  // A take answer is read from a JSON array whose first element names the state; here it reads as
  // Accepted with the next four strings in order.
  dev_->answer_all(json_answer(R"(["accepted","203.0.113.9:27015","Ann","Kit","g"])"));
  EXPECT_EQ(service_->poll_take("l1", "tk"),
            (TakeAnswer{take_answer::Accepted{"203.0.113.9:27015", "Ann", "Kit", "g"}}));
  // This answer, carrying only an id and an address, reads as Ready.
  dev_->answer_all(json_answer(R"({"id":"a9","address":"203.0.113.9:27015"})"));
  EXPECT_EQ(service_->allocation_status("a9", std::nullopt)->state, AllocationState::Ready);
  // An error answer of a record operation is the error.
  dev_->answer_all(ScriptedAnswer{.status = 409, .headers = {}, .body = R"({"error":"busy"})"});
  EXPECT_EQ(service_->take_lesson("l1", "Ann").error(), ServiceError{se::Lesson{"busy"}});
}

// `allocate_server` rides the long agent: it waits past the 8 s of every other operation and fails
// only at its own limit (150 s as shipped; 8.6 s here). Both calls run at once.
TEST_F(MatchOpsLoopback, AllocateWaitsPastEightSecondsAndFailsAtTheLongLimit) {
  // Every answer is held back 30 s, longer than either limit, so both calls below can only end by
  // timing out.
  dev_->answer_all(ScriptedAnswer{.status = 200, .headers = {}, .body = "{}", .delay = 30s});
  const auto service = make(dev_->url(""), kServiceTimeout, 8600ms);
  using Clock = std::chrono::steady_clock;
  // fetch_options runs on another thread while allocate_server runs here on the same client. This
  // shows that the long limit used by allocation does not stretch the ordinary limit used by other
  // calls.
  auto options = std::async(std::launch::async, [&] {
    const auto t0 = Clock::now();
    const bool failed = !service->fetch_options();
    return std::pair(failed, Clock::now() - t0);
  });
  const auto t0 = Clock::now();
  const auto allocation = service->allocate_server("uk", json_of("{}"));
  const auto waited = Clock::now() - t0;
  const auto [options_failed, options_waited] = options.get();
  ASSERT_FALSE(allocation);
  EXPECT_EQ(allocation.error(), ServiceError{se::Unavailable{}});
  // The allocation must last at least 8.5 s (its 8.6 s limit less some slack) and end well before
  // 12 s.
  EXPECT_GE(waited, 8500ms);
  EXPECT_LT(waited, 12s);
  EXPECT_TRUE(options_failed);
  EXPECT_GE(options_waited, 7900ms);
  EXPECT_LT(options_waited, 8500ms) << "the ordinary agent gives up at 8 s";
}

// A failure the development service sends comes back as the same `ServiceError`.
TEST_F(MatchOpsLoopback, EveryFailureTheDevelopmentServiceSendsReadsBackTheSame) {
  // Each error is turned into an answer by the development service and read back through
  // list_lessons. RateLimited 1 and 7 check that the number survives the round trip, and the two
  // InvalidSettings cases check both a field list and an empty one.
  const std::vector<ServiceError> errors = {
      se::InvalidSettings{{{"kills_to_win", "must be 5 to 50"}, {"map", "unknown"}}},
      se::InvalidSettings{},
      se::NoRoom{},
      se::OutOfDate{},
      se::ServerBuildMismatch{},
      se::RateLimited{1},
      se::RateLimited{7},
      se::DailyLimit{},
      se::Expired{},
      se::Unavailable{},
      se::Refused{"banned"},
      se::Lesson{"busy"},
      se::Lesson{"nothing_to_answer"},
  };
  for (const ServiceError& e : errors) {
    dev_->answer_all(devservice::service_error_answer(e));
    const auto got = service_->list_lessons();
    ASSERT_FALSE(got) << e.index();
    // The variant index in the message names which error failed.
    EXPECT_EQ(got.error(), e) << e.index();
  }
}

// The development service's match routes and the preview service, on two states alike (the same
// clock, calendar and grant key), give equal answers to the same calls: the HTTP layer adds nothing.
TEST_F(MatchOpsLoopback, HttpAgainstTheDevelopmentServiceEqualsTheStandInInProcess) {
  // The clock is fixed at 500 s, the calendar at one value, and both states use the same grant key
  // bytes, so every time- or key-dependent answer matches. The lambda builds fresh options on each
  // call, so the two states start out identical but separate.
  const auto at = std::chrono::steady_clock::time_point{} + 500s;
  const auto options = [at] {
    return StandInOptions{.join_code_ids = true,
                          .grant_key = std::array<std::uint8_t, 32>{7, 7, 7},
                          .clock = [at] { return at; },
                          .calendar = [] { return std::uint64_t{1'800'000'000}; }};
  };
  auto served = std::make_shared<StandInState>(options());
  dev_->set_responder(devservice::match_service_responder(served));
  // The service tells its observer after the answer has gone out, on its own thread: the client may
  // hold the last answer before its line is logged, and a call may still be running when the test
  // ends. The log is shared with the observer so that it outlives the test's frame.
  struct ServedLog {
    std::mutex mutex;
    std::condition_variable grew;
    std::vector<std::string> lines;
  };
  const auto served_log = std::make_shared<ServedLog>();
  // The observer logs one line per served request, holding method, path and status. Because it
  // owns a share of the log, a late call after the test returns still writes to live memory.
  dev_->set_observer([served_log](std::string_view method, std::string_view path, int status) {
    const std::lock_guard lock(served_log->mutex);
    served_log->lines.push_back(fmt::format("{} {} {}", method, path, status));
    served_log->grew.notify_all();
  });
  HttpMatchService& http = *service_;
  StandInMatchService direct(std::make_shared<StandInState>(options()));

  int step = 0;
  // Runs each call over HTTP first and then in process, compares the two results, and returns the
  // in-process one. Both states see the same calls in the same order, so they advance together.
  // step counts the calls, which is also the number of log lines expected.
  const auto same = [&](auto call) {
    ++step;
    const auto a = call(static_cast<MatchService&>(http));
    const auto b = call(static_cast<MatchService&>(direct));
    EXPECT_EQ(a, b) << "step " << step;
    return b;
  };
  const std::string seat(services::kSampleSeatToken);
  const std::string lesson(services::kSampleLessonId);
  const std::string token(services::kSampleDeleteToken);

  EXPECT_TRUE(same([](MatchService& s) { return s.fetch_options(); }));
  // Both services refuse kills_to_win 51, while 20 is accepted below.
  EXPECT_FALSE(same([](MatchService& s) { return s.allocate_server("uk", json_of(R"({"kills_to_win":51})")); }));
  const auto allocated =
      same([](MatchService& s) { return s.allocate_server("uk", json_of(R"({"kills_to_win":20})")); });
  ASSERT_TRUE(allocated);
  EXPECT_EQ(allocated->id, "a00000000001");
  // The join-code lookup fails until allocation_status has been called with the seat token, and
  // succeeds afterwards at the next lookup.
  EXPECT_FALSE(same([&](MatchService& s) { return s.lookup_join_code(allocated->id); }));
  EXPECT_TRUE(same([&](MatchService& s) { return s.allocation_status(allocated->id, seat); }));
  EXPECT_FALSE(same([](MatchService& s) { return s.allocation_status("a99", std::nullopt); }));
  EXPECT_TRUE(same([&](MatchService& s) { return s.lookup_join_code(allocated->id); }));
  // With a ready allocation in the region, joining the queue matches at once.
  const auto ticket = same([](MatchService& s) { return s.join_queue(QueueRequest{"uk", std::nullopt, {}}); });
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->state, TicketState::Matched);
  EXPECT_TRUE(same([&](MatchService& s) { return s.queue_status(ticket->ticket); }));
  EXPECT_TRUE(same([&](MatchService& s) { return s.leave_queue(ticket->ticket); }));
  // Once the ticket has left the queue, its status no longer reads.
  EXPECT_FALSE(same([&](MatchService& s) { return s.queue_status(ticket->ticket); }));
  EXPECT_FALSE(same([](MatchService& s) { return s.request_connect_grant("203.0.113.9:27015"); }));
  EXPECT_TRUE(same([&](MatchService& s) { return s.release_allocation(allocated->id, seat); }));
  // The status still reads after release.
  EXPECT_TRUE(same([&](MatchService& s) { return s.allocation_status(allocated->id, std::nullopt); }));

  EXPECT_TRUE(same([](MatchService& s) { return s.list_lessons(); }));
  // Taking the sample lesson fails before any lesson is posted, while polling with the sample take
  // token succeeds.
  EXPECT_FALSE(same([&](MatchService& s) { return s.take_lesson(lesson, "Ann"); }));
  EXPECT_TRUE(same([&](MatchService& s) { return s.poll_take(lesson, services::kSampleTakeToken); }));
  EXPECT_FALSE(same([&](MatchService& s) { return s.poll_take(lesson, "take9999999999"); }));
  EXPECT_TRUE(same([&](MatchService& s) { return s.post_lesson(allocated->id, seat, "Kit"); }));
  // A second post for the same allocation is refused while the first lesson stands.
  EXPECT_FALSE(same([&](MatchService& s) { return s.post_lesson(allocated->id, seat, "Kit"); }));
  EXPECT_EQ(same([](MatchService& s) { return s.list_lessons(); })->size(), 1u);
  // A callsign that differs from "Kit" only in case is refused, while "Ann" is accepted just
  // below.
  EXPECT_FALSE(same([&](MatchService& s) { return s.take_lesson(lesson, "kit"); }));
  const auto take = same([&](MatchService& s) { return s.take_lesson(lesson, "Ann"); });
  ASSERT_TRUE(take);
  // While Ann's take is pending, a second pupil is refused.
  EXPECT_FALSE(same([&](MatchService& s) { return s.take_lesson(lesson, "Bo"); }));
  EXPECT_EQ(same([&](MatchService& s) { return s.pupil_view(lesson, token); }), (PupilView{"Ann", 30}));
  EXPECT_TRUE(same([&](MatchService& s) { return s.poll_take(lesson, take->take_token); }));
  EXPECT_TRUE(same([&](MatchService& s) { return s.refresh_lesson(lesson, token); }));
  EXPECT_TRUE(same([&](MatchService& s) { return s.answer_pupil(lesson, token, true, "Kit"); }));
  const auto accepted = same([&](MatchService& s) { return s.poll_take(lesson, take->take_token); });
  ASSERT_TRUE(accepted);
  const auto* grant = std::get_if<take_answer::Accepted>(&accepted->status);
  ASSERT_TRUE(grant);
  // Once the pupil has been accepted, the pupil view is empty.
  EXPECT_EQ(same([&](MatchService& s) { return s.pupil_view(lesson, token); }), PupilView{});
  EXPECT_TRUE(same([&](MatchService& s) { return s.delete_lesson(lesson, token); }));
  // After deletion the same allocation can post again, and the same sample lesson id serves for
  // the next take.
  EXPECT_TRUE(same([&](MatchService& s) { return s.post_lesson(allocated->id, seat, "Kit"); }));
  const auto second = same([&](MatchService& s) { return s.take_lesson(lesson, "Bo"); });
  ASSERT_TRUE(second);
  EXPECT_TRUE(same([&](MatchService& s) { return s.answer_pupil(lesson, token, false, "Kit"); }));
  EXPECT_EQ(same([&](MatchService& s) { return s.poll_take(lesson, second->take_token); }),
            (TakeAnswer{take_answer::Declined{}}));
  EXPECT_TRUE(same([&](MatchService& s) { return s.delete_lesson(lesson, token); }));
  EXPECT_EQ(same([](MatchService& s) { return s.list_lessons(); }), std::vector<Lesson>{});

  // Every one of the seventeen routes was served, and no token reached the service's log lines.
  std::unique_lock lock(served_log->mutex);
  // The observer runs after each answer has gone out, so the log is waited on for up to 10 s until
  // it reaches step lines. The exact count that follows then shows that each call made one
  // request.
  served_log->grew.wait_for(lock, 10s, [&] { return served_log->lines.size() >= static_cast<std::size_t>(step); });
  EXPECT_EQ(served_log->lines.size(), static_cast<std::size_t>(step));
  for (const std::string& line : served_log->lines) {
    // These secrets include the live take token and the grant from the accepted take, as well as
    // the sample tokens.
    const std::string_view secrets[] = {seat, token, take->take_token, grant->grant, services::kSampleTakeToken};
    for (const std::string_view secret : secrets) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST_F(MatchOpsLoopback, AnInviteResolvesThroughTheDevelopmentService) {
  // Apart from join_code_ids, the state keeps its default options, so the clock and key play no
  // part in this test.
  StandInOptions options;
  options.join_code_ids = true;
  dev_->set_responder(devservice::match_service_responder(std::make_shared<StandInState>(options)));
  const auto allocated = service_->allocate_server("uk", json_of("{}"));
  ASSERT_TRUE(allocated);
  // As in the comparison test, a status call with the allocation's own token must come before the
  // join code resolves.
  ASSERT_TRUE(service_->allocation_status(allocated->id, allocated->token));
  EXPECT_EQ(service_->lookup_join_code(allocated->id), (JoinLookup{"203.0.113.9:27015", "0.1.0-alpha.12"}));
  // An invite is "hvj1/", then the allocation id, then the build text, resolved through the same
  // HTTP client.
  const std::string invite = fmt::format("hvj1/{}/{}", allocated->id, net::kBuildText);
  EXPECT_EQ(resolve_invite(invite, service_.get(), net::kBuildText), (JoinTarget{"203.0.113.9:27015", std::nullopt}));
  // An id the service does not know resolves to the ended-match message rather than to a target.
  EXPECT_EQ(resolve_invite("hvj1/ffffffffffff/0.1.0-alpha.12", service_.get(), net::kBuildText).error(),
            "That match has ended.");
}

}  // namespace
}  // namespace services_match_service_ops_test
}  // namespace hv::client

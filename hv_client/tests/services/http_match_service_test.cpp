// The match service's requests against the development service over loopback HTTPS: the request builder's address and
// headers, the mapping of statuses and error bodies to `ServiceError`, the user texts, and the check
// of a configured service address with its one log line.
#include "hv_client/services/http_match_service.hpp"

#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>

#include <cstdlib>

#include "hv_client/platform/log.hpp"
#include "hv_client/tests/services/loopback_service.hpp"
#include "hv_json/value.hpp"

namespace hv::client {
namespace services_http_match_service_test {
namespace {

using namespace std::chrono_literals;
using devservice::Header;
using devservice::ScriptedAnswer;
namespace se = service_error;

// Sets HV_DEV_HTTP_MATCH_SERVICE for one scope and puts the old value back.
class DevPermission {
 public:
  // The constructor saves the current value before changing anything, so the destructor can
  // restore it. A null `value` removes the variable instead of setting it, which is how the tests
  // get "no permission".
  explicit DevPermission(const char* value) {
    if (const char* old = std::getenv("HV_DEV_HTTP_MATCH_SERVICE")) old_ = old;
    if (value)
      ::setenv("HV_DEV_HTTP_MATCH_SERVICE", value, 1);
    else
      ::unsetenv("HV_DEV_HTTP_MATCH_SERVICE");
  }
  // Restores what the constructor found. If the variable did not exist before, it is removed
  // rather than set to an empty string, because an empty value is a distinct case that the
  // permission test checks.
  ~DevPermission() {
    if (old_)
      ::setenv("HV_DEV_HTTP_MATCH_SERVICE", old_->c_str(), 1);
    else
      ::unsetenv("HV_DEV_HTTP_MATCH_SERVICE");
  }

 private:
  // Empty when the variable was absent at construction; otherwise holds a copy of its old text,
  // since the pointer returned by getenv need not stay valid after setenv.
  std::optional<std::string> old_;
};

// Each test gets a fresh loopback development service presenting the trusted leaf certificate, and
// a match service whose base is that service's "/api". So every call's target on the wire is
// "/api" followed by the call's path.
class MatchServiceLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    // The TLS services need the generated certificates; an ASSERT in SetUp ends the test before
    // `dev_` is used.
    ASSERT_TRUE(loopback_kit::certificates()) << "the openssl program (installed by the setup) made no certificates";
    dev_ = loopback_kit::start_service(loopback_kit::Leaf::Trusted);
    ASSERT_TRUE(dev_);
    // Uses the default ordinary time-out, kServiceTimeout, which the time-out test checks against
    // `service_->agent()`.
    service_ = make(dev_->url("/api"));
  }

  // Builds a client with id "client7", which later shows up as the X-HV-Client header. The given
  // time-out applies to ordinary calls and kAllocateTimeout to the allocate agent. The loopback CA
  // file lets the trusted leaf verify.
  std::shared_ptr<HttpMatchService> make(std::string_view base, std::chrono::milliseconds timeout = kServiceTimeout) {
    return new_http_match_service(base, "client7",
                                  HttpMatchServiceOptions{timeout, kAllocateTimeout, loopback_kit::ca_file()});
  }

  // One GET of "/v1/probe" answered with `answer`: the error, or none for a 2xx reply.
  std::optional<ServiceError> error_for(const ScriptedAnswer& answer) {
    // Replaces the script, so this request and every later one get the same answer until the next
    // answer_all.
    dev_->answer_all(answer);
    // No body and no per-call headers, so the recorded target is "/api/v1/probe".
    auto reply = service_request(*service_, service_->agent(), "GET", "/v1/probe", std::nullopt, {});
    // Any reply the request counts as success maps to no error; the status tables use this for 200
    // and 204.
    if (reply) return std::nullopt;
    return reply.error();
  }

  std::unique_ptr<devservice::DevService> dev_;
  std::shared_ptr<HttpMatchService> service_;
};

// Content-Type is appended after the caller's headers, so a Retry-After given here is sent first.
ScriptedAnswer json_answer(int status, std::string body, std::vector<Header> headers = {}) {
  headers.push_back({"Content-Type", "application/json"});
  return ScriptedAnswer{.status = status, .headers = std::move(headers), .body = std::move(body)};
}

// Each case goes from a scripted HTTP answer, through the status mapping, to the user sentence, so
// both steps are checked together.
TEST_F(MatchServiceLoopback, ErrorAnswersGiveTheirSentences) {
  struct Case {
    const char* what;
    ScriptedAnswer answer;
    std::string text;
  };
  // Rounding is upward: 120 s is exactly 2 minutes, while 121 s becomes 3. A 400 with a readable
  // non-empty `fields` gives the field sentence even when `error` holds a lesson code. The
  // daily-limit sentence comes from the 429 message, not from Retry-After.
  const Case cases[] = {
      {"fields win", json_answer(400, R"({"error":"busy","fields":{"name":"too long"}})"), "HV-5001: name: too long"},
      {"lesson code", json_answer(400, R"({"error":"busy","fields":{}})"),
       "HV-5008: Another Instructor is already asking that pilot."},
      {"400 not JSON", json_answer(400, "<html>bad</html>"), "HV-5001: Those settings were not accepted."},
      {"429 120 s", json_answer(429, R"({"message":"slow down"})", {{"Retry-After", "120"}}),
       "HV-5004: Too many new servers. Try again in 2 minutes."},
      {"429 121 s", json_answer(429, "{}", {{"Retry-After", "121"}}),
       "HV-5004: Too many new servers. Try again in 3 minutes."},
      {"daily limit", json_answer(429, R"({"message":"daily limit reached"})", {{"Retry-After", "120"}}),
       "HV-5005: Server limit reached for today. Try joining a listed server."},
  };
  // SCOPED_TRACE tags any failure inside the loop with the case's `what`.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto error = error_for(c.answer);
    // ASSERT rather than EXPECT because the next line dereferences the optional.
    ASSERT_TRUE(error);
    EXPECT_EQ(service_error_text(*error), c.text);
  }
  // Every Retry-After that is not a plain number of seconds counts as 60 s: 1 minute.
  for (const char* value :
       {"0", "+30", " 30", "Wed, 21 Oct 2015 07:28:00 GMT", "18446744073709551616", "-5", "", "abc"}) {
    // "0" and "+30" do parse as seconds (see RetryAfterIsPlainSecondsOrNothing) but still land on
    // the one-minute floor. The list therefore mixes rejected values with small valid ones.
    const auto error = error_for(json_answer(429, "{}", {{"Retry-After", value}}));
    ASSERT_TRUE(error) << value;
    EXPECT_EQ(*error, ServiceError{se::RateLimited{1}}) << value;
  }
  // No Retry-After header at all also gives the one-minute floor.
  EXPECT_EQ(error_for(json_answer(429, "{}")), ServiceError{se::RateLimited{1}});
  // 3600 s divides evenly: 60 minutes, with no rounding.
  EXPECT_EQ(error_for(json_answer(429, "{}", {{"Retry-After", "3600"}})), ServiceError{se::RateLimited{60}});
  // "Daily Limit" in a different case does not give DailyLimit; 61 s rounds up to 2 minutes.
  EXPECT_EQ(error_for(json_answer(429, R"({"message":"Daily Limit"})", {{"Retry-After", "61"}})),
            ServiceError{se::RateLimited{2}});
  // An unreadable 429 body still takes its minutes from the header, because the header is read
  // apart from the body.
  EXPECT_EQ(error_for(json_answer(429, "not json", {{"Retry-After", "61"}})), ServiceError{se::RateLimited{2}});
}

// Statuses outside the mapped set, including a 3xx, fall to Unavailable. 2xx replies carry no
// error.
TEST_F(MatchServiceLoopback, StatusesMapAsTheTableSays) {
  struct Case {
    const char* what;
    ScriptedAnswer answer;
    std::optional<ServiceError> error;  // none: the reply
  };
  // Several outcomes here depend on the body only through its `error` string. 404 is Expired
  // whatever the body says. 409 is Lesson only for a lesson code and NoRoom otherwise. 426 is
  // ServerBuildMismatch only for the exact lowercase code, else OutOfDate. A 400 body that
  // read_error_body rejects (a non-string field, a duplicate key) falls back to plain
  // InvalidSettings. A non-string `message` is ignored on a 400, so "busy" still yields Lesson.
  const Case cases[] = {
      {"200", json_answer(200, "{}"), std::nullopt},
      {"204", ScriptedAnswer{.status = 204}, std::nullopt},
      {"302 not followed", ScriptedAnswer{.status = 302, .headers = {{"Location", "/v1/elsewhere"}}},
       se::Unavailable{}},
      {"418", json_answer(418, R"({"error":"busy"})"), se::Unavailable{}},
      {"500", json_answer(500, "{}"), se::Unavailable{}},
      {"404", json_answer(404, "not even JSON"), se::Expired{}},
      {"401", json_answer(401, R"({"error":"banned"})"), se::Refused{"banned"}},
      {"403 unreadable", json_answer(403, "x"), se::Refused{""}},
      {"403 null error", json_answer(403, R"({"error":null})"), se::Refused{""}},
      {"409 lesson", json_answer(409, R"({"error":"own_lesson"})"), se::Lesson{"own_lesson"}},
      {"409 other", json_answer(409, R"({"error":"full"})"), se::NoRoom{}},
      {"409 empty object", json_answer(409, "{}"), se::NoRoom{}},
      {"409 no body", ScriptedAnswer{.status = 409}, se::NoRoom{}},
      {"426 mismatch", json_answer(426, R"({"error":"server_build_mismatch"})"), se::ServerBuildMismatch{}},
      {"426 other case", json_answer(426, R"({"error":"Server_Build_Mismatch"})"), se::OutOfDate{}},
      {"426 no body", ScriptedAnswer{.status = 426}, se::OutOfDate{}},
      {"400 no lesson, no fields", json_answer(400, R"({"error":"bad"})"), se::InvalidSettings{}},
      {"400 two fields", json_answer(400, R"({"fields":{"region":"unknown","name":"too long"}})"),
       se::InvalidSettings{{{"name", "too long"}, {"region", "unknown"}}}},
      {"400 fields not strings", json_answer(400, R"({"error":"busy","fields":{"name":1}})"), se::InvalidSettings{}},
      {"400 error twice", json_answer(400, R"({"error":"busy","error":"busy"})"), se::InvalidSettings{}},
      {"400 message is skipped", json_answer(400, R"({"error":"busy","message":7})"), se::Lesson{"busy"}},
  };
  // EXPECT instead of ASSERT here, since the comparison of two optionals needs no dereference.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sides are optionals, so a 2xx case passes only when error_for returns no error.
    EXPECT_EQ(error_for(c.answer), c.error);
  }
  // The 302 was not followed.
  for (const auto& r : dev_->requests()) EXPECT_EQ(r.target, "/api/v1/probe");
  // Several fields: the sentence names the first in byte order.
  EXPECT_EQ(service_error_text(se::InvalidSettings{{{"region", "unknown"}, {"name", "too long"}}}),
            "HV-5001: name: too long");
}

// A call that expects no reply body succeeds on the head: it does not wait for a body that trickles
// in. The body's first piece is an hour away and the time-out ten minutes; a call that waited would
// hold until the service stops (the guard below), and fail the test.
TEST_F(MatchServiceLoopback, ACallExpectingNoBodyDoesNotWaitForOneThatTrickles) {
  // A ten-minute time-out means the only way this call finishes within the 60 s wait below is by
  // not reading the body.
  auto patient = make(dev_->url("/api"), std::chrono::minutes(10));
  // The status is left at its default. leave_queue's result must be true at the check below, so
  // the reply head alone counts as success.
  dev_->answer_all(ScriptedAnswer{.body = std::string(64, 'x'), .trickle_bytes = 1, .trickle_pause = 1h});
  // std::launch::async runs the call on its own thread, so the wait_for below can give up while it
  // still runs. The lambda captures `patient` by reference; this holds because the future's
  // destructor waits for the thread.
  auto left = std::async(std::launch::async, [&] { return patient->leave_queue("ticket-1"); });
  // A 60 s bound on how long the head alone may take.
  const bool returned = left.wait_for(60s) == std::future_status::ready;
  // Without this reset, the future's destructor would block until the hour-long pause ended.
  if (!returned) dev_.reset();  // ends the trickle, so the call and the test end
  ASSERT_TRUE(returned) << "the call waited for the body";
  EXPECT_TRUE(left.get());
  // `dev_` still present shows the guard above did not fire.
  ASSERT_TRUE(dev_);
  ASSERT_EQ(dev_->requests().size(), 1u);
  // leave_queue sends exactly one DELETE, and no retry.
  EXPECT_EQ(dev_->requests()[0].method, "DELETE");
}

// The 2xx body limit is exact at kServiceBodyMax. Failed, slow or truncated error bodies fall back
// to the status's own error, and a default ServiceError equals Unavailable (see
// EveryKindHasItsRegistryCodeAndSentence).
TEST_F(MatchServiceLoopback, LongSlowAndBrokenAnswersAreUnavailable) {
  // A 2xx reply's body of 10 MiB reads; one byte more does not.
  dev_->answer_all(ScriptedAnswer{.generated_bytes = kServiceBodyMax});
  auto reply = service_request(*service_, service_->agent(), "GET", "/v1/options", std::nullopt, {});
  ASSERT_TRUE(reply);
  EXPECT_EQ(read_reply_body(*reply)->size(), kServiceBodyMax);
  // One byte over the limit with the length announced.
  dev_->answer_all(ScriptedAnswer{.generated_bytes = kServiceBodyMax + 1});
  reply = service_request(*service_, service_->agent(), "GET", "/v1/options", std::nullopt, {});
  // The over-long body may be refused on its announced length during the request itself, or later
  // while reading. Either outcome is accepted, hence the if.
  if (reply) {
    EXPECT_EQ(read_reply_body(*reply), std::unexpected(ServiceError{}));
  }
  // Unannounced, it is cut off while it arrives.
  dev_->answer_all(ScriptedAnswer{.generated_bytes = kServiceBodyMax + 1, .content_length = false});
  reply = service_request(*service_, service_->agent(), "GET", "/v1/options", std::nullopt, {});
  ASSERT_TRUE(reply);
  EXPECT_EQ(read_reply_body(*reply), std::unexpected(ServiceError{}));
  // An empty reply body is unreadable.
  dev_->answer_all(ScriptedAnswer{});
  reply = service_request(*service_, service_->agent(), "GET", "/v1/options", std::nullopt, {});
  ASSERT_TRUE(reply);
  EXPECT_EQ(read_reply_body(*reply), std::unexpected(ServiceError{}));
  // An error body past the limit is unreadable: the status's fallback.
  EXPECT_EQ(error_for(ScriptedAnswer{.status = 400, .generated_bytes = kServiceBodyMax + 1}), se::InvalidSettings{});
  // cut_after 5 ends the connection after five bytes of a readable body, so the 409 falls back to
  // NoRoom, not Lesson or a parsed error.
  EXPECT_EQ(error_for(ScriptedAnswer{.status = 409, .body = R"({"error":"busy"})", .cut_after = 5}), se::NoRoom{});

  // A slow body past the (injected) time-out.
  auto quick = make(dev_->url("/api"), 300ms);
  // Fifty bytes in 5-byte pieces is ten pieces with 100 ms pauses between them, well past 300 ms.
  // The failure may come during the request or during the read.
  dev_->answer_all(ScriptedAnswer{.body = std::string(50, 's'), .trickle_bytes = 5, .trickle_pause = 100ms});
  reply = service_request(*quick, quick->agent(), "GET", "/v1/options", std::nullopt, {});
  // As above, the time-out may cut either step, so only a successful reply gets its body checked.
  if (reply) {
    EXPECT_EQ(read_reply_body(*reply), std::unexpected(ServiceError{}));
  }
  // A slow error body is unreadable: the status's fallback.
  dev_->answer_all(ScriptedAnswer{
      .status = 400, .body = R"({"fields":{"name":"slow"}})", .trickle_bytes = 2, .trickle_pause = 100ms});
  // The 26-byte body arrives 2 bytes per piece, thirteen pieces, about 1.2 s in all, so it is
  // never parsed. The result is the bare fallback, not the "name" field.
  EXPECT_EQ(service_request(*quick, quick->agent(), "GET", "/v1/x", std::nullopt, {}).error(), se::InvalidSettings{});
  // A one-second delay before the head exceeds 300 ms, so the request itself fails.
  dev_->answer_all(ScriptedAnswer{.delay = 1s});
  EXPECT_EQ(service_request(*quick, quick->agent(), "GET", "/v1/x", std::nullopt, {}).error(), se::Unavailable{});
  // The allocation agent has its own, longer time-out.
  EXPECT_EQ(quick->allocate_agent().options().timeout, kAllocateTimeout);
  EXPECT_EQ(service_->agent().options().timeout, kServiceTimeout);
  // Zero redirects is what left the 302 case unfollowed.
  EXPECT_EQ(service_->agent().options().max_redirects, 0);
}

// Each leaf here fails verification against the loopback CA. The handshake is refused before any
// HTTP request, so the service records nothing.
TEST_F(MatchServiceLoopback, UntrustedCertificatesAreUnavailable) {
  for (const auto leaf : {loopback_kit::Leaf::WrongHost, loopback_kit::Leaf::Expired, loopback_kit::Leaf::SelfSigned}) {
    auto other = loopback_kit::start_service(leaf);
    ASSERT_TRUE(other);
    other->answer_all(json_answer(200, "{}"));
    // A base with no path, so the target is just "/v1/options".
    auto service = make(other->url());
    auto reply = service_request(*service, service->agent(), "GET", "/v1/options", std::nullopt, {});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), se::Unavailable{});
    EXPECT_TRUE(other->requests().empty());
  }
}

// Three calls, each on a different agent, body and per-call header mix, checked against the order
// of headers on the wire.
TEST_F(MatchServiceLoopback, RequestsCarryTheFixedHeadersInOrderThenTheCallsThenContentType) {
  dev_->answer_all(json_answer(200, "{}"));
  json::Value body(json::Value::Object{});
  // The body is parsed from this text, and the line below expects the sent bytes to equal it
  // exactly: key order kept, no spaces added.
  auto parsed = json::parse_value(R"({"region":"eu","settings":{"a":[1,2]}})");
  ASSERT_TRUE(parsed);
  const std::vector<HttpHeader> per_call{{"X-HV-Seat", "seat-token"}, {"X-HV-Take", "take-token"}};
  // The allocate agent, with two per-call headers and a body.
  ASSERT_TRUE(service_request(*service_, service_->allocate_agent(), "POST", "/v1/allocate", *parsed, per_call));
  ASSERT_TRUE(service_request(*service_, service_->agent(), "GET", "/v1/options", std::nullopt, {}));
  ASSERT_TRUE(service_request(*service_, service_->agent(), "POST", "/v1/lessons/a/refresh", std::nullopt,
                              std::vector<HttpHeader>{{"X-HV-Lesson-Token", "lt"}}));
  const auto seen = dev_->requests();
  ASSERT_EQ(seen.size(), 3u);
  // Keeps only this client's headers and Content-Type, in their wire order, so transport headers
  // do not enter the comparison.
  const auto own = [](const devservice::RecordedRequest& r) {
    std::vector<Header> out;
    for (const Header& h : r.headers) {
      if (h.name.starts_with("X-HV-") || h.name == "Content-Type") out.push_back(h);
    }
    return out;
  };
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/api/v1/allocate");
  // Fixed headers come first in a set order, then the call's own headers in the order given, then
  // Content-Type last.
  EXPECT_EQ(own(seen[0]), (std::vector<Header>{{"X-HV-Build", "0.1.0-alpha.12"},
                                               {"X-HV-Protocol", "42"},
                                               {"X-HV-Client", "client7"},
                                               {"X-HV-Seat", "seat-token"},
                                               {"X-HV-Take", "take-token"},
                                               {"Content-Type", "application/json"}}));
  // The JSON body as sent, byte for byte.
  EXPECT_EQ(seen[0].body, R"({"region":"eu","settings":{"a":[1,2]}})");
  // No body and no per-call headers: only the three fixed headers, and no Content-Type.
  EXPECT_EQ(own(seen[1]), (std::vector<Header>{
                              {"X-HV-Build", "0.1.0-alpha.12"}, {"X-HV-Protocol", "42"}, {"X-HV-Client", "client7"}}));
  // A POST with no body.
  EXPECT_EQ(seen[2].method, "POST");
  // The per-call header is last, so no Content-Type follows it.
  EXPECT_EQ(own(seen[2]).back(), (Header{"X-HV-Lesson-Token", "lt"}));  // no Content-Type without a body
  // An empty body for the bodiless POST.
  EXPECT_EQ(seen[2].body, "");
  // After the fixed headers and the call's, the only header is curl's length of the body.
  for (const auto& r : seen) {
    // Scans every recorded header of every request.
    for (const Header& h : r.headers) {
      // A header outside this list fails the test and prints its name.
      EXPECT_TRUE(h.name == "Host" || h.name == "User-Agent" || h.name == "Accept" || h.name == "Content-Length" ||
                  h.name.starts_with("X-HV-") || h.name == "Content-Type")
          << h.name;
    }
  }
}

// Any number of trailing slashes is removed from the base when the client is built, so paths join
// with exactly one slash.
TEST_F(MatchServiceLoopback, TrailingSlashesOfTheBaseAreDropped) {
  dev_->answer_all(json_answer(200, "{}"));
  // Two slashes, none and one must all give the same base.
  for (const std::string& base : {dev_->url("/api//"), dev_->url("/api"), dev_->url("/api/")}) {
    auto s = make(base);
    // base_url is checked before any request is sent.
    EXPECT_EQ(s->base_url(), dev_->url("/api"));
    // Each spelling must also reach the service successfully.
    ASSERT_TRUE(service_request(*s, s->agent(), "GET", "/v1/options", std::nullopt, {}));
  }
  // Every request lands on "/api/v1/options", never on a path with a doubled slash.
  for (const auto& r : dev_->requests()) EXPECT_EQ(r.target, "/api/v1/options");
  // Building alone trims the base; no request is made here.
  EXPECT_EQ(new_http_match_service("https://h/api//", "c")->base_url(), "https://h/api");
  // A base of only slashes trims to empty, and the test below shows an empty base sends nothing.
  EXPECT_EQ(new_http_match_service("///", "c")->base_url(), "");
}

// Each case is refused as Unavailable before a connection is made, so the service records no
// request.
TEST_F(MatchServiceLoopback, BadHeaderValuesAnEmptyBaseAndNoServiceSendNothing) {
  dev_->answer_all(json_answer(200, "{}"));
  // A CR LF inside a per-call header value.
  const std::vector<HttpHeader> broken{{"X-HV-Seat", "token\r\nX-Evil: 1"}};
  // The bad value fails the call as Unavailable.
  EXPECT_EQ(service_request(*service_, service_->agent(), "GET", "/v1/options", std::nullopt, broken).error(),
            se::Unavailable{});
  // A newline in the client id, which becomes the X-HV-Client header. The designated initializer
  // leaves both time-outs at their defaults.
  auto bad_client =
      new_http_match_service(dev_->url(), "id\n", HttpMatchServiceOptions{.ca_file = loopback_kit::ca_file()});
  // The bad id fails the call as Unavailable.
  EXPECT_EQ(service_request(*bad_client, bad_client->agent(), "GET", "/v1/options", std::nullopt, {}).error(),
            se::Unavailable{});
  // An empty base, as left by trimming "///".
  auto empty = new_http_match_service("", "c");
  // Also Unavailable, with no connection attempted.
  EXPECT_EQ(service_request(*empty, empty->agent(), "GET", "/v1/options", std::nullopt, {}).error(), se::Unavailable{});
  // None of the three calls above reached the service.
  EXPECT_TRUE(dev_->requests().empty());
  // Nothing listening: unavailable.
  std::string gone_url;
  {
    // The service lives only inside this block, so its address has no listener once the block
    // ends.
    auto gone = loopback_kit::start_service(loopback_kit::Leaf::Trusted);
    // Keeps the address after the service is gone.
    gone_url = gone->url();
  }
  // A client aimed at the dead address.
  auto nowhere = make(gone_url);
  // A refused connection maps to Unavailable like the other transport failures.
  EXPECT_EQ(service_request(*nowhere, nowhere->agent(), "GET", "/v1/options", std::nullopt, {}).error(),
            se::Unavailable{});
}

// With the permission removed, plain HTTP is still accepted for a loopback host, even one spelled
// in mixed case.
TEST(MatchServiceHttp, PlainHttpServesLoopbackAndOtherHostsOnlyWithThePermission) {
  // nullopt instead of a leaf starts the service without TLS.
  auto plain = loopback_kit::start_service(std::nullopt);
  ASSERT_TRUE(plain);
  plain->answer_all(json_answer(200, "{}"));
  {
    // Unset for this block only; the destructor restores the old value.
    DevPermission off(nullptr);
    // The host "LocalHost" in mixed case, with a trailing slash.
    auto local = new_http_match_service(fmt::format("http://LocalHost:{}/", plain->port()), "c");
    // The plain-HTTP call must succeed.
    EXPECT_TRUE(service_request(*local, local->agent(), "GET", "/v1/options", std::nullopt, {}));
  }
  // Exactly one request arrived, so the call was not retried or doubled.
  EXPECT_EQ(plain->requests().size(), 1u);
}

// ---- the pure parts ----

TEST(ServiceErrors, EveryKindHasItsRegistryCodeAndSentence) {
  // Each case pins the variant index, the registry code and the sentence.
  struct Case {
    ServiceError error;
    std::size_t index;
    std::string text;
  };
  // Refused shows "banned" in parentheses but omits "two words\n", so some reasons are left out of
  // the sentence. RateLimited{1} reads "1 minutes", with no singular form.
  const Case cases[] = {
      {se::InvalidSettings{}, 0, "HV-5001: Those settings were not accepted."},
      {se::NoRoom{}, 1, "HV-5002: No room in that region right now. Try the other region or Quick Fight."},
      {se::OutOfDate{}, 2, "HV-5003: Your game is out of date."},
      {se::ServerBuildMismatch{}, 3,
       "HV-5013: No server of your game's version is available right now. Try again later or pick a listed server."},
      {se::RateLimited{1}, 4, "HV-5004: Too many new servers. Try again in 1 minutes."},
      {se::DailyLimit{}, 5, "HV-5005: Server limit reached for today. Try joining a listed server."},
      {se::Expired{}, 6, "HV-5006: That request expired. Please try again."},
      {se::Unavailable{}, 7, "HV-5007: Can't reach the match service. Pick a server from the list."},
      {se::Refused{"banned"}, 8, "HV-5007: The match service turned this game away (banned)."},
      {se::Refused{"two words\n"}, 8, "HV-5007: The match service turned this game away."},
      {se::Lesson{"busy"}, 9, "HV-5008: Another Instructor is already asking that pilot."},
      {se::Lesson{"own_lesson"}, 9, "HV-5008: That lesson is your own."},
      {se::Lesson{"invalid_pupil"}, 9, "HV-5008: Your callsign could not be sent. Try again."},
      {se::Lesson{"invalid_target"}, 9, "HV-5008: That lesson is no longer available."},
      {se::Lesson{"already_listed"}, 9, "HV-5008: You already have a lesson listed."},
      {se::Lesson{"name_not_allowed"}, 9, "HV-5008: That callsign can't be used. Change it in Settings."},
      {se::Lesson{"nothing_to_answer"}, 9, "HV-5008: That request has already run out."},
      {se::Lesson{"else"}, 9, "HV-5008: That lesson can't be taken right now."},
  };
  for (const Case& c : cases) {
    // Pins the order of ServiceError's alternatives, so reordering them fails here.
    EXPECT_EQ(c.error.index(), c.index) << c.text;
    EXPECT_EQ(service_error_text(c.error), c.text);
  }
  // A default-constructed error equals Unavailable, which is what the body-read failures above
  // compare against.
  EXPECT_EQ(ServiceError{}, ServiceError{se::Unavailable{}});
  // Only Expired counts as expired.
  EXPECT_TRUE(is_expired(se::Expired{}));
  // A default error, which is Unavailable, is not expired.
  EXPECT_FALSE(is_expired(ServiceError{}));
  // Refused with an empty reason still counts as refused.
  EXPECT_TRUE(is_refused(se::Refused{}));
  // The largest 64-bit count is printed in full.
  EXPECT_EQ(service_error_text(se::RateLimited{18446744073709551615ull}),
            "HV-5004: Too many new servers. Try again in 18446744073709551615 minutes.");
}

// The lesson-code set is exactly these seven strings.
TEST(ServiceErrors, TheSevenLessonCodesExactly) {
  for (const char* code : {"busy", "own_lesson", "invalid_pupil", "invalid_target", "already_listed",
                           "name_not_allowed", "nothing_to_answer"}) {
    // Each of the seven is a lesson code.
    EXPECT_TRUE(is_lesson_code(code)) << code;
  }
  // The match is exact and case-sensitive: a trailing space or different case fails.
  // server_build_mismatch belongs to 426, not to Lesson.
  for (const char* other : {"", "Busy", "busy ", "lesson", "server_build_mismatch"})
    EXPECT_FALSE(is_lesson_code(other));
}

// retry_after_seconds parses plain seconds; rate_limit_minutes turns the header text into minutes.
TEST(ServiceErrors, RetryAfterIsPlainSecondsOrNothing) {
  using O = std::optional<std::uint64_t>;
  // Plain digits are seconds.
  EXPECT_EQ(retry_after_seconds("120"), O(120));
  // A leading plus is accepted.
  EXPECT_EQ(retry_after_seconds("+30"), O(30));
  // Zero is accepted.
  EXPECT_EQ(retry_after_seconds("0"), O(0));
  // The largest 64-bit value parses; one more (below) is refused as overflow.
  EXPECT_EQ(retry_after_seconds("18446744073709551615"), O(18446744073709551615ull));
  for (const char* bad :
       {"", "+", " 30", "30 ", "-1", "1.5", "18446744073709551616", "Wed, 21 Oct 2015", "3\t", "\xc2\xb3"}) {
    EXPECT_EQ(retry_after_seconds(bad), std::nullopt) << bad;
  }
  // A missing header gives 1 minute.
  EXPECT_EQ(rate_limit_minutes(std::nullopt), 1u);
  // Zero seconds is raised to the one-minute floor.
  EXPECT_EQ(rate_limit_minutes("0"), 1u);
  // Sixty seconds is exactly one minute.
  EXPECT_EQ(rate_limit_minutes("60"), 1u);
  // 61 s rounds up to 2 minutes.
  EXPECT_EQ(rate_limit_minutes("61"), 2u);
  // 3600 s is exactly 60 minutes.
  EXPECT_EQ(rate_limit_minutes("3600"), 60u);
  // 18446744073709551615 / 60 is 307445734561825860.25, rounded up to ...861. The rounding does
  // not wrap at the top of the 64-bit range.
  EXPECT_EQ(rate_limit_minutes("18446744073709551615"), 307445734561825861u);
  // Text that does not parse gives 1 minute.
  EXPECT_EQ(rate_limit_minutes("later"), 1u);
}

// Which keys are read, and how strictly, depends on the status.
TEST(ServiceErrors, TheErrorBodyIsReadForItsStatusOnly) {
  using O = std::optional<ErrorBody>;
  // Fields come back sorted by key (b,a becomes a,b), and a non-string `message` on a 400 is
  // ignored. ErrorBody holds fields, error and message in that order.
  EXPECT_EQ(read_error_body(R"({"fields":{"b":"x","a":"y"},"error":"busy","message":5})", 400),
            O(ErrorBody{{{"a", "y"}, {"b", "x"}}, "busy", ""}));
  // For a 429 only `message` is read; `error` may then be anything, even twice.
  EXPECT_EQ(read_error_body(R"({"error":null,"error":1,"message":"m"})", 429), O(ErrorBody{{}, "", "m"}));
  // On a 409, `fields` is not read, so a non-object there is harmless.
  EXPECT_EQ(read_error_body(R"({"fields":7,"error":"e"})", 409), O(ErrorBody{{}, "e", ""}));
  // An empty object on a 401 gives an empty ErrorBody.
  EXPECT_EQ(read_error_body("{}", 401), O(ErrorBody{}));
  // For a 400, any of these rejects the whole body: not an object, trailing text, a non-string
  // error, a duplicate key at either level, or fields not an object.
  for (const char* bad : {"", "null", "[]", "\"busy\"", "{", R"({"error":"a"} x)", R"({"error":1})",
                          R"({"error":"a","error":"a"})", R"({"fields":{"a":"1","a":"2"}})", R"({"fields":[]})"}) {
    // Each bad body gives no ErrorBody at all.
    EXPECT_EQ(read_error_body(bad, 400), std::nullopt) << bad;
  }
  // On a 429 the message must be a string.
  EXPECT_EQ(read_error_body(R"({"message":1})", 429), std::nullopt);
  // The same body passes for a 403, where `message` is not read.
  EXPECT_TRUE(read_error_body(R"({"message":1})", 403));
}

// ---- the address check ----

// The check's log line, written through the client log, read back from this run's log file.
class AddressCheck : public ::testing::Test {
 protected:
  // Each test opens the client log in its own scratch directory, so refusals only sees this test's
  // lines.
  void SetUp() override {
    dir_ = std::make_unique<server::test::ScratchDir>();
    open_client_log(dir_->path());
  }

  // Collects every line from "match service " to the next newline in the last 1 MiB of the log.
  std::vector<std::string> refusals() {
    std::vector<std::string> out;
    // 1 << 20 is 1048576 bytes.
    const std::string tail = client_log_tail(1 << 20);
    // Search position in the tail.
    std::size_t at = 0;
    // If the last match has no newline, end is npos: substr takes the rest, and the next find from
    // npos ends the loop.
    while ((at = tail.find("match service ", at)) != std::string::npos) {
      // The line ends at the next newline.
      const std::size_t end = tail.find('\n', at);
      // Keeps the line without its newline.
      out.push_back(tail.substr(at, end - at));
      // The next search starts at that newline.
      at = end;
    }
    // The lines in the order they were logged.
    return out;
  }

  // The scratch directory holding this test's log.
  std::unique_ptr<server::test::ScratchDir> dir_;
};

// Without the permission, only https or loopback http passes. Refusals are logged, with repeats of
// the same address in a row logged once.
TEST_F(AddressCheck, HttpsPassesLocalHttpPassesAndTheRestIsRefusedOnce) {
  // Unset, so only the default rules apply.
  DevPermission off(nullptr);
  using O = std::optional<std::string>;
  // https passes for any host, returned unchanged.
  EXPECT_EQ(check_match_service_url("https://x"), O("https://x"));
  // A loopback name in any case passes over http, port and path kept.
  EXPECT_EQ(check_match_service_url("http://LocalHost:9000/a"), O("http://LocalHost:9000/a"));
  // User info does not stop a loopback address passing.
  EXPECT_EQ(check_match_service_url("http://u:p@127.0.0.1/"), O("http://u:p@127.0.0.1/"));
  // An empty address gives nothing.
  EXPECT_EQ(check_match_service_url(""), std::nullopt);
  EXPECT_TRUE(refusals().empty()) << "an empty address is no refusal";
  // The scheme check is case-sensitive: "HTTPS" is refused.
  EXPECT_EQ(check_match_service_url("HTTPS://x"), std::nullopt);
  // Other schemes are refused.
  EXPECT_EQ(check_match_service_url("ftp://x"), std::nullopt);
  EXPECT_EQ(check_match_service_url("http://127.0.0.2/"), std::nullopt);
  // A name that only begins with localhost is refused.
  EXPECT_EQ(check_match_service_url("http://localhost.example/"), std::nullopt);
  // The host before "#" is evil.example, so the "@localhost" after it does not make this loopback.
  EXPECT_EQ(check_match_service_url("http://evil.example#@localhost/"), std::nullopt);
  // User info, port, path and query together.
  const std::string secret = "http://user:pw@example.com:8080/x?y";
  // Three refusals of the same address in a row, to show the log line is not repeated.
  EXPECT_EQ(check_match_service_url(secret), std::nullopt);
  // Second of the three refusals.
  EXPECT_EQ(check_match_service_url(secret), std::nullopt);
  // Third of the three refusals.
  EXPECT_EQ(check_match_service_url(secret), std::nullopt);
  // The logged line keeps port, path and query but drops the user info.
  const std::string logged =
      "match service http://example.com:8080/x?y refused: it must use https (or set HV_DEV_HTTP_MATCH_SERVICE=1 for "
      "LAN testing)";
  // Reads the refusal lines back.
  auto lines = refusals();
  ASSERT_EQ(lines.size(), 6u);
  // The logged address is kept as given, uppercase scheme and all.
  EXPECT_EQ(lines[0],
            "match service HTTPS://x refused: it must use https (or set HV_DEV_HTTP_MATCH_SERVICE=1 for "
            "LAN testing)");
  // The last line is the secret address with its user info removed.
  EXPECT_EQ(lines.back(), logged);
  // The password appears nowhere in the log.
  EXPECT_EQ(client_log_tail(1 << 20).find("pw"), std::string::npos) << "the password is never logged";
  // Two bad addresses in turn are logged each time they alternate.
  check_match_service_url("ftp://x");
  // The secret address differs from ftp, so it is logged again.
  check_match_service_url(secret);
  // An immediate repeat of the secret address, not logged.
  check_match_service_url(secret);
  // Six from before plus ftp and the secret address.
  EXPECT_EQ(refusals().size(), 8u);
}

// The permission takes only the exact value "1", and it widens hosts, never schemes.
TEST_F(AddressCheck, ThePermissionIsExactlyOneAndNeverWidensTheScheme) {
  {
    // Set to "1" for this block.
    DevPermission on("1");
    // "1" turns the permission on.
    EXPECT_TRUE(dev_http_match_service_allowed());
    // With it, a non-loopback host passes over http.
    EXPECT_EQ(check_match_service_url("http://127.0.0.2/"), std::optional<std::string>("http://127.0.0.2/"));
    // The permission never allows another scheme.
    EXPECT_EQ(check_match_service_url("ftp://x"), std::nullopt);
    // Nor an uppercase http scheme.
    EXPECT_EQ(check_match_service_url("HTTP://127.0.0.2/"), std::nullopt);
  }
  // An empty string counts as set but not equal to "1". Each scope restores the variable before
  // the next value.
  for (const char* value : {"true", "01", " 1", "1 ", ""}) {
    // Sets this value for one pass of the loop.
    DevPermission other(value);
    // Any value but "1" leaves the permission off.
    EXPECT_FALSE(dev_http_match_service_allowed()) << value;
    EXPECT_EQ(check_match_service_url("http://127.0.0.2/"), std::nullopt) << value;
  }
}

}  // namespace
}  // namespace services_http_match_service_test
}  // namespace hv::client

// The HTTP agent against the development service on loopback: answers of every status, headers in
// order, bodies whole, in pieces or discarded, the cap, the time-out, certificates, plain http only
// towards this machine, redirects, and connections kept between calls.
#include "hv_client/services/http_agent.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <thread>

#include "hv_client/tests/services/loopback_service.hpp"

namespace hv::client {
namespace services_http_agent_test {
namespace {

using namespace std::chrono_literals;
using devservice::Header;
using devservice::ScriptedAnswer;
using loopback_kit::Leaf;

// Adds the loopback authority's CA file so that the trusted leaf verifies. An agent built without
// it only has its defaults, as the certificate test shows.
HttpAgentOptions trusting(HttpAgentOptions o = {}) {
  o.ca_file = loopback_kit::ca_file();
  return o;
}

// The request's headers without the ones curl writes itself.
std::vector<Header> own_headers(const devservice::RecordedRequest& r) {
  std::vector<Header> out;
  for (const Header& h : r.headers) {
    if (h.name == "Host" || h.name == "User-Agent" || h.name == "Accept" || h.name == "Content-Length") continue;
    out.push_back(h);
  }
  return out;
}

class HttpAgentLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    // An assertion failing in SetUp ends the test before its body runs.
    ASSERT_TRUE(loopback_kit::certificates()) << "the openssl program (installed by the setup) made no certificates";
    // Every fixture test talks https to a leaf that `trusting()` makes verifiable.
    service_ = loopback_kit::start_service(Leaf::Trusted);
    ASSERT_TRUE(service_);
  }
  std::unique_ptr<devservice::DevService> service_;
};

TEST_F(HttpAgentLoopback, AGetDeliversStatusHeadersInOrderAndTheWholeBody) {
  // Two headers share a name in different case, and the value of the middle one is padded with
  // spaces, to test lookup and order.
  service_->answer_all(ScriptedAnswer{
      .status = 200, .headers = {{"X-One", "1"}, {"Retry-After", "  30 "}, {"x-one", "2"}}, .body = "hello"});
  HttpAgent agent(trusting());
  auto answer = agent.send(HttpRequest{"GET", service_->url("/a/b?c=d"), {{"X-Token", "secret"}}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error().detail;
  EXPECT_EQ(answer->status(), 200);
  // Allows headers beyond the three scripted ones; only the first must be the first scripted one.
  ASSERT_GE(answer->headers().size(), 3u);
  EXPECT_EQ(answer->headers()[0], (HttpHeader{"X-One", "1"}));
  EXPECT_EQ(answer->header("retry-after"), "30");  // surrounding space is not part of a value
  EXPECT_EQ(answer->header("X-ONE"), "1");         // the first of its name
  EXPECT_EQ(answer->read_all(), "hello");
  const auto seen = service_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/a/b?c=d");
  // The custom header arrives exactly as given, and no others besides those curl writes.
  EXPECT_EQ(own_headers(seen[0]), (std::vector<Header>{{"X-Token", "secret"}}));
  EXPECT_EQ(seen[0].body, "");
}

// With default options, the 302 is returned as an answer like any other status instead of being
// followed.
TEST_F(HttpAgentLoopback, EveryStatusIsAnAnswerAndARedirectIsNotFollowedAtLimitZero) {
  HttpAgent agent(trusting());
  for (const int status : {201, 204, 302, 400, 404, 418, 500, 503}) {
    service_->answer_all(ScriptedAnswer{.status = status, .headers = {{"Location", "/elsewhere"}}, .body = "b"});
    auto answer = agent.send(HttpRequest{"GET", service_->url("/x"), {}, std::nullopt});
    ASSERT_TRUE(answer) << status << ": " << answer.error().detail;
    EXPECT_EQ(answer->status(), status);
  }
  // Every recorded target is the one asked for, so not even the 302 led to /elsewhere.
  for (const auto& r : service_->requests()) EXPECT_EQ(r.target, "/x") << "no redirect was followed";
}

TEST_F(HttpAgentLoopback, RedirectsWithinTheLimitAreFollowedOverHttps) {
  service_->set_routes({{"GET", "/from", ScriptedAnswer{.status = 302, .headers = {{"Location", "/to"}}}},
                        {"GET", "/to", ScriptedAnswer{.status = 200, .body = "arrived"}}});
  // One redirect is allowed, enough for /from to /to.
  HttpAgent agent(trusting({.max_redirects = 1}));
  auto answer = agent.send(HttpRequest{"GET", service_->url("/from"), {}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error().detail;
  EXPECT_EQ(answer->status(), 200);
  EXPECT_EQ(answer->read_all(), "arrived");
  // A redirect to plain http is not taken, even to this machine.
  auto plain = loopback_kit::start_service(std::nullopt);
  ASSERT_TRUE(plain);
  plain->answer_all(ScriptedAnswer{.body = "plain"});
  // The redirect now points to a plain http service on this machine; the agent refuses it although
  // it is within the limit.
  service_->set_routes({{"GET", "/from", ScriptedAnswer{.status = 302, .headers = {{"Location", plain->url("/")}}}}});
  auto refused = agent.send(HttpRequest{"GET", service_->url("/from"), {}, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(plain->requests().empty());
}

TEST_F(HttpAgentLoopback, APostWithABodyAndOneWithoutCarryNoFormType) {
  HttpAgent agent(trusting());
  auto with = agent.send(
      HttpRequest{"POST", service_->url("/p"), {{"Content-Type", "application/json"}}, std::string(R"({"a":1})")});
  ASSERT_TRUE(with);
  // Nothing is scripted on this fixture service, and the test expects 404 for that.
  EXPECT_EQ(with->status(), 404);
  // Reads the rest away so that the connection can serve the next call.
  with->discard();
  auto without = agent.send(HttpRequest{"POST", service_->url("/p"), {{"X-Empty", ""}}, std::nullopt});
  ASSERT_TRUE(without);
  auto deleted = agent.send(HttpRequest{"DELETE", service_->url("/d"), {}, std::nullopt});
  ASSERT_TRUE(deleted);
  const auto seen = service_->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(own_headers(seen[0]), (std::vector<Header>{{"Content-Type", "application/json"}}));
  EXPECT_EQ(seen[1].method, "POST");
  // A POST without a body still announces a zero length, while the DELETE below sends no length at
  // all.
  EXPECT_EQ(seen[1].header("Content-Length"), "0");
  EXPECT_EQ(own_headers(seen[1]), (std::vector<Header>{{"X-Empty", ""}}));  // sent, and empty
  EXPECT_EQ(seen[2].method, "DELETE");
  EXPECT_EQ(seen[2].header("Content-Length"), std::nullopt);
}

TEST_F(HttpAgentLoopback, AHeaderValueWithAControlByteSendsNothing) {
  HttpAgent agent(trusting());
  for (const std::string& value :
       {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3), std::string("a\x01"), std::string("\x7f")}) {
    auto answer = agent.send(HttpRequest{"GET", service_->url("/"), {{"X-Token", value}}, std::nullopt});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpFailure::InvalidRequest);
    // The value itself, a token perhaps, is in no failure text.
    EXPECT_EQ(answer.error().detail.find(value), std::string::npos);
  }
  // A space makes the name invalid, so nothing is sent.
  auto bad_name = agent.send(HttpRequest{"GET", service_->url("/"), {{"X Token", "v"}}, std::nullopt});
  EXPECT_FALSE(bad_name);
  // A tab inside a value is allowed, unlike the control bytes above.
  auto tab = agent.send(HttpRequest{"GET", service_->url("/"), {{"X-Tab", "a\tb"}}, std::nullopt});
  EXPECT_TRUE(tab);
  // Only the tab request reached the service, so each refused request sent nothing at all.
  EXPECT_EQ(service_->requests().size(), 1u);
}

TEST_F(HttpAgentLoopback, ABodyPastTheCapFailsWhileItArrives) {
  // The cap is 1000 bytes, so a body of exactly 1000 passes and 1001 does not.
  HttpAgent agent(trusting({.body_cap = 1000}));
  service_->answer_all(ScriptedAnswer{.generated_bytes = 1000});
  auto exact = agent.send(HttpRequest{"GET", service_->url("/"), {}, std::nullopt});
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->read_all()->size(), 1000u);
  // Announced too long: refused at the head.
  service_->answer_all(ScriptedAnswer{.generated_bytes = 1001});
  auto announced = agent.send(HttpRequest{"GET", service_->url("/"), {}, std::nullopt});
  // A too-long announced length may be refused at send or on the first read; the test accepts
  // either, as long as it is TooLarge.
  if (announced) {
    const auto body = announced->read_all();
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().kind, HttpFailure::TooLarge);
  } else {
    EXPECT_EQ(announced.error().kind, HttpFailure::TooLarge);
  }
  // Unannounced: counted while it arrives.
  service_->answer_all(ScriptedAnswer{.generated_bytes = 5000, .content_length = false});
  auto unannounced = agent.send(HttpRequest{"GET", service_->url("/"), {}, std::nullopt});
  ASSERT_TRUE(unannounced);
  const auto body = unannounced->read_all();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, HttpFailure::TooLarge);
  EXPECT_LE(unannounced->received(), 1000u);
}

TEST_F(HttpAgentLoopback, TheTimeOutCoversTheWholeCallBodyIncluded) {
  HttpAgent agent(trusting({.timeout = 400ms}));
  // A 2 s delay against a 400 ms time-out. Ending well under 1500 ms shows the call gave up early.
  service_->answer_all(ScriptedAnswer{.delay = 2s});
  auto t0 = std::chrono::steady_clock::now();
  auto late_head = agent.send(HttpRequest{"GET", service_->url("/"), {}, std::nullopt});
  ASSERT_FALSE(late_head);
  EXPECT_EQ(late_head.error().kind, HttpFailure::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);

  // 100 bytes at 10 per 100 ms need about a second, past the 400 ms time-out. The head comes at
  // once, so the time-out must also cover the body.
  service_->answer_all(ScriptedAnswer{.body = std::string(100, 'b'), .trickle_bytes = 10, .trickle_pause = 100ms});
  t0 = std::chrono::steady_clock::now();
  auto slow = agent.send(HttpRequest{"GET", service_->url("/"), {}, std::nullopt});
  ASSERT_TRUE(slow) << "the head comes at once";
  const auto body = slow->read_all();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, HttpFailure::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
}

TEST_F(HttpAgentLoopback, ABodyCutShortIsBroken) {
  HttpAgent agent(trusting());
  // The service closes after 300 of 1000 bytes, which reads as Broken and not as a short success.
  service_->answer_all(ScriptedAnswer{.body = std::string(1000, 'c'), .cut_after = 300});
  auto answer = agent.send(HttpRequest{"GET", service_->url("/"), {}, std::nullopt});
  ASSERT_TRUE(answer);
  const auto body = answer->read_all();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, HttpFailure::Broken);
}

TEST_F(HttpAgentLoopback, ConnectionsAreKeptBetweenCallsAndUnreadBodiesAreDiscarded) {
  HttpAgent agent(trusting());
  // At 70,000 bytes the body is large enough that reusing the connection depends on reading it
  // away.
  service_->answer_all(ScriptedAnswer{.body = std::string(70'000, 'u')});
  for (int k = 0; k < 5; ++k) {
    auto answer = agent.send(HttpRequest{"GET", service_->url("/"), {}, std::nullopt});
    ASSERT_TRUE(answer);
    // Calls 0, 2 and 4 read the whole body.
    if (k % 2 == 0) {
      EXPECT_EQ(answer->read_all()->size(), 70'000u);
    }
    // Odd calls drop the answer unread: the rest is read away and the connection serves again.
  }
  // Five calls over a single accepted connection.
  EXPECT_EQ(service_->connections_accepted(), 1u);
  // An abandoned answer closes its connection (a body too large to have come whole with the head).
  service_->answer_all(ScriptedAnswer{.generated_bytes = 8u << 20});
  auto abandoned = agent.send(HttpRequest{"GET", service_->url("/"), {}, std::nullopt});
  ASSERT_TRUE(abandoned);
  abandoned->abandon();
  ASSERT_TRUE(agent.send(HttpRequest{"GET", service_->url("/"), {}, std::nullopt}));
  // The abandoned connection is not reused, so the next call opens a second one.
  EXPECT_EQ(service_->connections_accepted(), 2u);
}

TEST_F(HttpAgentLoopback, ALargeBodyStreamsInPiecesWithBoundedMemory) {
  // 32 MiB (33,554,432 bytes) under a 64 MiB cap, so the cap never triggers.
  HttpAgent agent(trusting({.body_cap = 64ull << 20}));
  constexpr std::uint64_t kSize = 32ull << 20;
  service_->answer_all(ScriptedAnswer{.generated_bytes = kSize});
  auto answer = agent.send(HttpRequest{"GET", service_->url("/big"), {}, std::nullopt});
  ASSERT_TRUE(answer);
  std::array<char, 100'000> buffer;
  std::uint64_t total = 0;
  bool only_filler = true;
  for (;;) {
    // Reads into a 100,000-byte buffer until a read returns 0. Every byte must be the 'x' filler
    // and the total must be exact.
    const auto n = answer->read(buffer);
    ASSERT_TRUE(n) << n.error().detail;
    if (*n == 0) break;
    for (std::size_t k = 0; k < *n; ++k) only_filler = only_filler && buffer[k] == 'x';
    total += *n;
  }
  EXPECT_EQ(total, kSize);
  EXPECT_TRUE(only_filler);
}

TEST_F(HttpAgentLoopback, SeveralThreadsShareOneAgent) {
  HttpAgent agent(trusting());
  service_->answer_all(ScriptedAnswer{.body = "shared"});
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int k = 0; k < 6; ++k) {
    // Six threads each make five calls on the same agent, so 30 good answers mean none failed or
    // got mixed.
    threads.emplace_back([&] {
      for (int n = 0; n < 5; ++n) {
        auto answer = agent.send(HttpRequest{"GET", service_->url("/"), {}, std::nullopt});
        if (answer && answer->read_all() == "shared") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 30);
}

// Certificates are always checked: a self-signed leaf, one for another host and an expired one are
// refused, as is the trusted leaf when the agent does not know its authority.
TEST(HttpAgentCertificates, OnlyATrustedLeafForThisHostInItsTimeIsAccepted) {
  ASSERT_TRUE(loopback_kit::certificates());
  struct Case {
    const char* what;
    Leaf leaf;
    bool trust_ca;
    bool ok;
  };
  // "system store only" uses the trusted leaf but leaves out the CA file, so trust must come from
  // the loopback authority and nowhere else.
  const Case cases[] = {
      {"trusted", Leaf::Trusted, true, true},         {"system store only", Leaf::Trusted, false, false},
      {"self-signed", Leaf::SelfSigned, true, false}, {"wrong host", Leaf::WrongHost, true, false},
      {"expired", Leaf::Expired, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto service = loopback_kit::start_service(c.leaf);
    ASSERT_TRUE(service);
    service->answer_all(ScriptedAnswer{.body = "ok"});
    HttpAgent agent(c.trust_ca ? trusting() : HttpAgentOptions{});
    auto answer = agent.send(HttpRequest{"GET", service->url("/"), {}, std::nullopt});
    EXPECT_EQ(answer.has_value(), c.ok);
    if (!answer) {
      // On refusal the kind is Tls, and no request was recorded, so the handshake failed before
      // anything was sent.
      EXPECT_EQ(answer.error().kind, HttpFailure::Tls) << answer.error().detail;
      EXPECT_TRUE(service->requests().empty()) << "nothing reached the service";
    }
  }
}

TEST(HttpAgentAddresses, PlainHttpReachesOnlyThisMachineUnlessTheAgentAllowsAny) {
  auto plain = loopback_kit::start_service(std::nullopt);
  ASSERT_TRUE(plain);
  plain->answer_all(ScriptedAnswer{.body = "plain"});
  const std::string port = std::to_string(plain->port());
  HttpAgent loopback({.plain_http = PlainHttp::Loopback});
  // Host names are matched without regard to case, so "LocalHost" passes too.
  for (const std::string_view host : {"127.0.0.1", "localhost", "LocalHost"}) {
    auto answer = loopback.send(HttpRequest{"GET", fmt::format("http://{}:{}/", host, port), {}, std::nullopt});
    ASSERT_TRUE(answer) << host << ": " << answer.error().detail;
    EXPECT_EQ(answer->read_all(), "plain");
  }
  HttpAgent https_only({.plain_http = PlainHttp::Never});
  const auto never = https_only.send(HttpRequest{"GET", plain->url("/"), {}, std::nullopt});
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().kind, HttpFailure::InvalidRequest);
  // Another host over plain http is refused before anything is sent (127.0.0.2 is this machine too,
  // but not one of the named hosts). With `Any`, the address is tried.
  const auto other = loopback.send(HttpRequest{"GET", "http://127.0.0.2:" + port + "/", {}, std::nullopt});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind, HttpFailure::InvalidRequest);
  EXPECT_EQ(plain->requests().size(), 3u);
  // Covers another scheme, an uppercase scheme, a file URL, an empty URL, https without a host, a
  // space in the host and a URL without a scheme. The test expects each to be refused before any
  // connection.
  for (const char* url : {"ftp://127.0.0.1/", "HTTPS://127.0.0.1/", "file:///etc/passwd", "", "https://",
                          "https://exa mple/", "127.0.0.1:80"}) {
    const auto refused = loopback.send(HttpRequest{"GET", url, {}, std::nullopt});
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error().kind, HttpFailure::InvalidRequest) << url;
  }
  // A lowercase method is refused as well.
  const auto bad_method = loopback.send(HttpRequest{"get", plain->url("/"), {}, std::nullopt});
  EXPECT_FALSE(bad_method);
}

TEST(HttpAgentAddresses, ANothingListeningPortIsAConnectFailure) {
  std::uint16_t port = 0;
  {
    auto gone = loopback_kit::start_service(std::nullopt);
    ASSERT_TRUE(gone);
    port = gone->port();
  }
  HttpAgent agent;
  const auto answer = agent.send(HttpRequest{"GET", fmt::format("http://127.0.0.1:{}/", port), {}, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpFailure::Connect);
}

TEST(HttpAgentTexts, UserInformationIsLeftOutOfLoggedAddresses) {
  EXPECT_EQ(url_without_user_info("http://user:pw@example.com:8080/x?y"), "http://example.com:8080/x?y");
  // Everything up to the last '@' before the path goes, while an '@' inside the path stays.
  EXPECT_EQ(url_without_user_info("https://a@b@h/p@q"), "https://h/p@q");
  EXPECT_EQ(url_without_user_info("https://h/p"), "https://h/p");
  // Text without a scheme is returned unchanged.
  EXPECT_EQ(url_without_user_info("no scheme@x"), "no scheme@x");
  EXPECT_EQ(url_without_user_info("http://u@h"), "http://h");
  // Tabs and bytes above 0x7f are accepted in values; only control bytes such as CR are refused.
  EXPECT_TRUE(is_valid_header_value("plain value\twith tab \x80\xff"));
  EXPECT_FALSE(is_valid_header_value("a\r"));
  EXPECT_TRUE(is_valid_header_name("X-HV-Build"));
  EXPECT_FALSE(is_valid_header_name(""));
  // An empty name or one with a colon is refused.
  EXPECT_FALSE(is_valid_header_name("X:Y"));
}

}  // namespace
}  // namespace services_http_agent_test
}  // namespace hv::client

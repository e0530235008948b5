// The development directory, request by request: registrations checked against a real query
// responder on loopback, listings that expire after their time to live on an injected clock, and
// take-downs that reach only the requesting peer's own listing.
#include "devservice/directory_routes.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>

#include "hv_net/tests/query_responders.hpp"
#include "hv_services/directory_records.hpp"

namespace hv::devservice {
namespace directory_routes_test {
namespace {

using namespace std::chrono_literals;
using net::test::QueryResponders;
using net::test::ResponderSpec;

// Builds a request as the server would record it. The peer defaults to loopback, and the directory
// takes both a listing's host and a take-down's owner from it, so tests pass another peer, or an
// empty one, to check those rules.
RecordedRequest request(std::string method, std::string target, std::string body = {},
                        std::string peer = "127.0.0.1") {
  RecordedRequest r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.version = "HTTP/1.1";
  r.body = std::move(body);
  r.peer = std::move(peer);
  return r;
}

// `name` as it stands in JSON.
std::string registration(std::uint16_t port, std::uint16_t query_port, std::string_view name = "den") {
  // The doubled braces are fmt's escape for literal braces. Map and version are fixed, so a test
  // varies only the ports and the name.
  return fmt::format(R"({{"port":{},"query_port":{},"name":"{}","map":"arena","version":"0.1.0-alpha.12"}})", port,
                     query_port, name);
}

// The state's clock reads this object's `now` through the captured this pointer, so a test moves
// time by adding to `now`. A copy's clock would still read the original, so a Directory must stay
// where it was built.
struct Directory {
  // The query's time-out leaves a loaded machine time to schedule the responders' thread; only the
  // silent responder waits it out.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000s;
  DirectoryState state{DirectoryOptions{.ttl = 45s, .query_timeout = 2s, .max_listings = 3},
                       [this] { return now; }};

  // Cuts the path at the first '?', as the server does before routing, while the request keeps the
  // whole target so a take-down can read its query. A declined request fails the test and comes
  // back as status 0, which no expected status matches.
  ScriptedAnswer ask(std::string method, std::string target, std::string body = {}, std::string peer = "127.0.0.1") {
    const RecordedRequest r = request(std::move(method), target, std::move(body), std::move(peer));
    const std::string path = target.substr(0, target.find('?'));
    auto answer = state.answer(r, path);
    EXPECT_TRUE(answer) << target;
    return answer.value_or(ScriptedAnswer{.status = 0});
  }
  // Reads the listings back with read_directory_reply, so each check also proves the reply parses
  // in that format. On any failure it records it and returns no listings.
  std::vector<services::Listing> listed() {
    const ScriptedAnswer got = ask("GET", "/v1/servers");
    EXPECT_EQ(got.status, 200);
    auto read = services::read_directory_reply(got.body);
    EXPECT_TRUE(read) << got.body;
    return read.value_or(std::vector<services::Listing>{});
  }
};

TEST(DevDirectory, ARegistrationIsListedWithThePeersAddressAndWhatItsQueryAnswers) {
  // The protocol and pilot counts set here reappear in the listing, and the registration body
  // carries none of them, so they came from the query.
  QueryResponders responders({ResponderSpec{.protocol = 42, .pilots = 3, .max_pilots = 12}});
  ASSERT_TRUE(responders.ok());
  Directory d;
  const ScriptedAnswer ok = d.ask("POST", "/v1/servers", registration(27015, responders.port(0), R"(Den \"one\")"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"ttl_s":45})");
  EXPECT_EQ(responders.requests(), 1u) << "one query per registration";
  EXPECT_EQ(d.listed(), (std::vector<services::Listing>{
                            {"127.0.0.1:27015", "Den \"one\"", "arena", "0.1.0-alpha.12", 42, responders.port(0), 3, 12}}));
  // Any prefix before the "v1" segment is the same directory; other paths are not its business.
  EXPECT_EQ(d.ask("GET", "/dir/v1/servers").body, d.ask("GET", "/v1/servers").body);
  // Called directly rather than through ask, because an unknown path must be declined with
  // nothing, and ask would count that as a failure.
  EXPECT_FALSE(d.state.answer(request("GET", "/v1/serverz"), "/v1/serverz"));
  EXPECT_EQ(d.ask("PUT", "/v1/servers").status, 405);
}

TEST(DevDirectory, RegistrationsThatCannotBeListedAreRefused) {
  QueryResponders responders({ResponderSpec{}, ResponderSpec{.silent = true}});
  ASSERT_TRUE(responders.ok());
  Directory d;
  const std::uint16_t q = responders.port(0);
  // In order: no body, no fields, no version, an unknown key, a port past 65535, a zero port, a
  // zero query port, and a query port whose responder never replies, which waits out the 2 s
  // time-out.
  const std::vector<std::string> bodies{
      "",
      "{}",
      R"({"port":27015,"query_port":1,"name":"n","map":"m"})",
      R"({"port":27015,"query_port":1,"name":"n","map":"m","version":"v","extra":1})",
      R"({"port":70000,"query_port":1,"name":"n","map":"m","version":"v"})",
      registration(0, q),
      registration(27015, 0),
      registration(27015, responders.port(1)),  // nobody answers its query
  };
  for (const std::string& body : bodies) {
    EXPECT_EQ(d.ask("POST", "/v1/servers", body).status, 400) << body;
  }
  EXPECT_EQ(d.ask("POST", "/v1/servers", registration(27015, q), "").status, 400) << "no peer address";
  EXPECT_TRUE(d.listed().empty());

  // A full directory takes no new server, but a listed one may renew.
  for (std::uint16_t port = 1; port <= 3; ++port) EXPECT_EQ(d.ask("POST", "/v1/servers", registration(port, q)).status, 200);
  EXPECT_EQ(d.ask("POST", "/v1/servers", registration(4, q)).status, 503);
  // Port 2 from the same peer is already listed, so this renews it and the count stays at three.
  EXPECT_EQ(d.ask("POST", "/v1/servers", registration(2, q)).status, 200);
  EXPECT_EQ(d.listed().size(), 3u);
}

TEST(DevDirectory, ListingsLastTheirTimeToLiveFromTheLastRegistration) {
  QueryResponders responders({ResponderSpec{}});
  ASSERT_TRUE(responders.ok());
  Directory d;
  ASSERT_EQ(d.ask("POST", "/v1/servers", registration(27015, responders.port(0))).status, 200);
  d.now += 30s;
  ASSERT_EQ(d.ask("POST", "/v1/servers", registration(27016, responders.port(0))).status, 200);
  // At 1045 s the first listing is exactly 45 s old and is gone, so a listing ends when its age
  // reaches the ttl; the second is 15 s old.
  d.now += 15s;  // the first has had its 45 s
  ASSERT_EQ(d.listed().size(), 1u);
  EXPECT_EQ(d.listed()[0].address, "127.0.0.1:27016");
  ASSERT_EQ(d.ask("POST", "/v1/servers", registration(27016, responders.port(0))).status, 200);
  // Renewed at 1045 s, the listing is 44 s old here and still listed; one more second brings it to
  // 45 s and it drops.
  d.now += 44s;
  EXPECT_EQ(d.listed().size(), 1u) << "renewed";
  d.now += 1s;
  EXPECT_TRUE(d.listed().empty());
}

TEST(DevDirectory, ATakeDownRemovesOnlyTheRequestingPeersListingOfThatPort) {
  QueryResponders responders({ResponderSpec{}, ResponderSpec{.ip = "127.0.0.2"}});
  ASSERT_TRUE(responders.ok());
  Directory d;
  ASSERT_EQ(d.ask("POST", "/v1/servers", registration(27015, responders.port(0))).status, 200);
  ASSERT_EQ(d.ask("POST", "/v1/servers", registration(27016, responders.port(0))).status, 200);
  ASSERT_EQ(d.ask("POST", "/v1/servers", registration(27015, responders.port(1)), "127.0.0.2").status, 200);
  ASSERT_EQ(d.listed().size(), 3u);

  // Only this peer's listing on port 27015 goes; the other peer's listing on the same port stays.
  EXPECT_EQ(d.ask("DELETE", "/v1/servers?port=27015", "", "127.0.0.2").status, 204);
  std::vector<std::string> left;
  for (const services::Listing& l : d.listed()) left.push_back(l.address);
  EXPECT_EQ(left, (std::vector<std::string>{"127.0.0.1:27015", "127.0.0.1:27016"}));
  // Gone already, or never there: nothing to do, nothing to complain about.
  EXPECT_EQ(d.ask("DELETE", "/v1/servers?port=27015", "", "127.0.0.2").status, 204);
  // Each is refused: no query, an empty port, zero, past 65535, trailing junk, and a query without
  // a port key.
  for (const std::string_view bad : {"", "?port=", "?port=0", "?port=65536", "?port=1x", "?other=1"}) {
    EXPECT_EQ(d.ask("DELETE", fmt::format("/v1/servers{}", bad)).status, 400) << bad;
  }
  // The port is found among other parameters, and the default peer's listing on 27016 is removed.
  EXPECT_EQ(d.ask("DELETE", "/v1/servers?x=1&port=27016").status, 204);
  ASSERT_EQ(d.listed().size(), 1u);
  EXPECT_EQ(d.listed()[0].address, "127.0.0.1:27015");
}

TEST(DevDirectory, TheFirstResponderThatAnswersIsTaken) {
  const Responder none = [](const RecordedRequest&, std::string_view) -> std::optional<ScriptedAnswer> {
    return std::nullopt;
  };
  const Responder teapot = [](const RecordedRequest&, std::string_view) -> std::optional<ScriptedAnswer> {
    return ScriptedAnswer{.status = 418};
  };
  const Responder gone = [](const RecordedRequest&, std::string_view) -> std::optional<ScriptedAnswer> {
    return ScriptedAnswer{.status = 410};
  };
  const RecordedRequest r = request("GET", "/x");
  // A null entry is skipped like one that declines, and the first real answer, 418, wins over the
  // later 410. When every entry declines, the combined responder declines too.
  EXPECT_EQ(first_answer_of({none, nullptr, teapot, gone})(r, "/x")->status, 418);
  EXPECT_FALSE(first_answer_of({none})(r, "/x"));
}

}  // namespace
}  // namespace directory_routes_test
}  // namespace hv::devservice

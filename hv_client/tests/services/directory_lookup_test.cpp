// The directory lookup: the list fetched from the development service over loopback HTTPS, the
// probes of every listed server against query responders on loopback, and the order the menus get.
#include "hv_client/services/directory_lookup.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "hv_client/services/http_agent.hpp"
#include "hv_client/tests/services/loopback_service.hpp"
#include "hv_net/tests/query_responders.hpp"
#include "hv_services/match_records.hpp"

namespace hv::client {
namespace services_directory_lookup_test {
namespace {

using namespace std::chrono_literals;
using devservice::ScriptedAnswer;
using net::test::QueryResponders;
using net::test::ResponderSpec;

// The build string compared with each listing's version. Listings of another version are measured
// but not joinable.
constexpr std::string_view kBuild = "0.1.0-alpha.12";

// The query port is where the probe is sent, separate from the port inside the address. Name, map
// and player counts are fixed.
Listing listed(std::string address, std::uint16_t query_port, std::string version = std::string(kBuild),
               std::uint32_t protocol = 42) {
  return Listing{std::move(address), "Night Shift", "arena", std::move(version), protocol, query_port, 1, 8};
}

// Addresses in the order the probe or sort returned.
std::vector<std::string> addresses_of(const std::vector<BrowserEntry>& entries) {
  std::vector<std::string> out;
  for (const BrowserEntry& e : entries) out.push_back(e.listing.address);
  return out;
}

// `extra` is inserted before the closing brace, so a test can add unknown keys or repeat a key.
// `players` and `protocol` are raw JSON text, so they can be out of range, fractional or quoted.
std::string listing_json(std::string_view address, std::string_view extra = "", std::string_view players = "1",
                         std::string_view protocol = "42") {
  return fmt::format(R"({{"address":"{}","query_port":27016,"name":"n","map":"arena","version":"{}",)"
                     R"("players":{},"max_players":8,"protocol":{}{}}})",
                     address, kBuild, players, protocol, extra);
}

TEST(DirectoryProbe, JoinableFirstThenByPingThenByAddressWithinTheDeadline) {
  QueryResponders responders({ResponderSpec{.delay = 20ms}, ResponderSpec{.delay = 5ms},
                              ResponderSpec{.silent = true}, ResponderSpec{.protocol = 41, .delay = 80ms}});
  ASSERT_TRUE(responders.ok());
  const std::vector<Listing> listings{
      listed("127.0.0.1:27015", responders.port(0)),                     // A: joinable, 20 ms
      listed("127.0.0.1:27016", responders.port(1), "0.1.0-alpha.11"),   // B: another build, 5 ms
      listed("game.example:27015", 27016),                               // C: a host name, never asked
      listed("127.0.0.1:27017", responders.port(2)),                     // D: silent
      listed("127.0.0.1:27018", responders.port(3), std::string(kBuild), 41),  // E: protocol 41, 80 ms
  };
  // The deadline leaves a loaded machine (a full test run on every processor) time to schedule the
  // responders' thread: the answers come in tens of milliseconds when it runs at all.
  constexpr auto deadline = 3s;
  const auto started = std::chrono::steady_clock::now();
  // The probe runs with protocol 42 and kBuild. A has both and is joinable, B differs in version,
  // and E differs in protocol.
  const auto probed = probe_listed_servers(listings, 42, kBuild, deadline);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(probed);
  // A joinable server first even with the worse ping; then the measured by ping; then the silent and
  // the never asked by address bytes.
  EXPECT_EQ(addresses_of(*probed), (std::vector<std::string>{"127.0.0.1:27015", "127.0.0.1:27016", "127.0.0.1:27018",
                                                             "127.0.0.1:27017", "game.example:27015"}));
  const BrowserEntry& a = (*probed)[0];
  EXPECT_TRUE(a.joinable);
  ASSERT_TRUE(a.ping);
  // A's responder waits 20 ms before answering, so its measured ping cannot be shorter.
  EXPECT_GE(*a.ping, 20ms);
  for (std::size_t k = 1; k < 5; ++k) EXPECT_FALSE((*probed)[k].joinable) << k;
  EXPECT_TRUE((*probed)[1].ping && (*probed)[2].ping) << "answering servers of another build are measured";
  EXPECT_FALSE((*probed)[3].ping);
  EXPECT_FALSE((*probed)[4].ping);
  EXPECT_EQ((*probed)[4].listing, listings[2]) << "a listing comes back as it was listed";
  // Only the numeric addresses were asked, once each; the silent one was waited for to the end.
  EXPECT_EQ(responders.requests(), 4u);
  // The silent D keeps the wait open to the full 3 s deadline, with 3 s of slack allowed above it.
  EXPECT_GE(took, deadline);
  EXPECT_LT(took, deadline + 3s);
}

TEST(DirectoryProbe, EveryAnswerInTimeEndsTheWaitAndBothFamiliesAreAsked) {
  QueryResponders v4({ResponderSpec{}, ResponderSpec{.ip = "127.0.0.2"}});
  ASSERT_TRUE(v4.ok());
  // IPv6 is optional: without a bound ::1 responder, only the IPv4 listings are probed.
  QueryResponders v6({ResponderSpec{.ip = "::1"}});
  std::vector<Listing> listings{listed("127.0.0.1:1", v4.port(0)), listed("127.0.0.2:1", v4.port(1))};
  if (v6.ok()) listings.push_back(listed("[::1]:1", v6.port(0)));
  // The same server listed twice is asked twice, and each listing gets its own answer.
  listings.push_back(listed("127.0.0.1:2", v4.port(0)));
  const auto started = std::chrono::steady_clock::now();
  const auto probed = probe_listed_servers(listings, 42, kBuild, 5s);
  ASSERT_TRUE(probed);
  // Every listing answered, so the wait ends well before the 5 s deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "nobody was left to wait for";
  ASSERT_EQ(probed->size(), listings.size());
  for (const BrowserEntry& e : *probed) {
    EXPECT_TRUE(e.ping && e.joinable) << e.listing.address;
  }
}

TEST(DirectoryProbe, AddressesThatAreNotNumericSocketAddressesAreNeverAsked) {
  QueryResponders responders({ResponderSpec{}});
  ASSERT_TRUE(responders.ok());
  const std::uint16_t q = responders.port(0);
  // Rejected forms include a host name, a missing or empty port, a port above 65535, bracketed
  // IPv4, unbracketed IPv6, short IPv4, a leading space and trailing text.
  const std::vector<Listing> listings{
      listed("localhost:27015", q),  listed("127.0.0.1", q),         listed("127.0.0.1:", q),
      listed("127.0.0.1:65536", q),  listed("[127.0.0.1]:27015", q), listed("::1:27015", q),
      listed("127.1:27015", q),      listed(" 127.0.0.1:27015", q),  listed("127.0.0.1:27015x", q),
  };
  const auto probed = probe_listed_servers(listings, 42, kBuild, 300ms);
  ASSERT_TRUE(probed);
  for (const BrowserEntry& e : *probed) EXPECT_FALSE(e.ping) << e.listing.address;
  EXPECT_EQ(responders.requests(), 0u);
  // The unanswered keep the list's order by address bytes, a prefix first.
  std::vector<std::string> sorted = addresses_of(*probed);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}

TEST(DirectorySort, EqualKeysFallBackToAddressBytesAndThenKeepTheirOrder) {
  const auto entry = [](std::string address, std::optional<std::chrono::nanoseconds> ping, bool joinable,
                        std::string name = "") {
    BrowserEntry e;
    e.listing.address = std::move(address);
    e.listing.name = std::move(name);
    e.ping = ping;
    e.joinable = joinable;
    return e;
  };
  // Expected order: joinable entries by ping, where y:1 at 999 ms still comes before the
  // non-joinable c:1 at 1 ms. The two a:1 entries tie on every key and keep their input order.
  // Unmeasured entries come last by address bytes, with "a" before "z:1".
  std::vector<BrowserEntry> entries{entry("b:1", 30ms, true),          entry("a:1", 30ms, true),
                                    entry("a:1", 30ms, true, "second"), entry("z:1", std::nullopt, false),
                                    entry("a", std::nullopt, false),    entry("c:1", 1ms, false),
                                    entry("y:1", 999ms, true)};
  sort_browser_entries(entries);
  std::vector<std::string> got;
  for (const BrowserEntry& e : entries) got.push_back(e.listing.address + e.listing.name);
  EXPECT_EQ(got, (std::vector<std::string>{"a:1", "a:1second", "b:1", "y:1", "c:1", "a", "z:1"}));
}

class DirectoryFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service cannot start without the certificates.
    ASSERT_TRUE(loopback_kit::certificates()) << "the openssl program (installed by the setup) made no certificates";
    service_ = loopback_kit::start_service(loopback_kit::Leaf::Trusted);
    ASSERT_TRUE(service_);
  }
  // Every fetch goes through the same agent.
  std::expected<std::vector<Listing>, std::string> fetch(std::string_view base) {
    return fetch_server_list(agent_, base);
  }
  void answer(int status, std::string body) {
    // From here on, every request gets this answer with a JSON content type.
    service_->answer_all(ScriptedAnswer{.status = status, .headers = {{"Content-Type", "application/json"}},
                                        .body = std::move(body)});
  }
  std::unique_ptr<devservice::DevService> service_;
  // The agent is built with the test CA file so it accepts the loopback service's trusted leaf.
  HttpAgent agent_{directory_agent_options(loopback_kit::ca_file())};
};

TEST_F(DirectoryFetch, RepliesAreReadStrictlyButUnknownKeysAreSkipped) {
  struct Case {
    std::string body;
    std::optional<std::size_t> count;  // none: the lookup fails with the reader's text
    std::string_view error_part = "";
  };
  // Unknown keys are skipped at any depth, as "next", "region" and "tags" show. Missing or
  // repeated fields, out-of-range, fractional or quoted numbers, trailing text and an empty body
  // all fail with the JSON reader's own message.
  const std::vector<Case> cases{
      {R"({"servers":[]})", 0},
      {fmt::format(R"({{"servers":[{}, {}], "next":{{"deep":[[1]]}}}})", listing_json("a:1"),
                   listing_json("b:1", R"(,"region":"eu","tags":["x"])")),
       2},
      {R"({"servers":[{"address":"a:1","query_port":1,"name":"n","map":"m","version":"v","players":1,"protocol":42}]})",
       std::nullopt, "missing field `max_players`"},
      {fmt::format(R"({{"servers":[{}]}})", listing_json("a:1", R"(,"players":2)")), std::nullopt,
       "duplicate field `players`"},
      {fmt::format(R"({{"servers":[],"servers":[{}]}})", listing_json("a:1")), std::nullopt,
       "duplicate field `servers`"},
      {R"({})", std::nullopt, "missing field `servers`"},
      {fmt::format(R"({{"servers":[{}]}})", listing_json("a:1", "", "65536")), std::nullopt, "65536"},
      {fmt::format(R"({{"servers":[{}]}})", listing_json("a:1", "", "-1")), std::nullopt, "u16"},
      {fmt::format(R"({{"servers":[{}]}})", listing_json("a:1", "", "1", "4.5")), std::nullopt, "u32"},
      {fmt::format(R"({{"servers":[{}]}})", listing_json("a:1", "", "1", "4294967296")), std::nullopt,
       "4294967296"},
      {fmt::format(R"({{"servers":[{}]}})", listing_json("a:1", "", "\"1\"")), std::nullopt, "u16"},
      {R"({"servers":[]} x)", std::nullopt, "trailing characters"},
      {"", std::nullopt, "EOF"},
  };
  for (const Case& c : cases) {
    answer(200, c.body);
    const auto got = fetch(service_->url());
    if (c.count) {
      ASSERT_TRUE(got) << c.body << ": " << got.error();
      EXPECT_EQ(got->size(), *c.count) << c.body;
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_NE(got.error().find(c.error_part), std::string::npos) << got.error();
      EXPECT_FALSE(got.error().starts_with("registry")) << "a reader's text has no prefix: " << got.error();
    }
  }
  answer(200, fmt::format(R"({{"servers":[{}, {}]}})", listing_json("b:2"), listing_json("a:1")));
  const auto two = fetch(service_->url());
  ASSERT_TRUE(two);
  EXPECT_EQ((*two)[0].address, "b:2") << "reply order is kept";
  // Fields compare in the order address, name, map, version, protocol, query port, players, max
  // players, as in listing_json.
  EXPECT_EQ((*two)[1], (Listing{"a:1", "n", "arena", std::string(kBuild), 42, 27016, 1, 8}));
}

TEST_F(DirectoryFetch, FailedRequestsSayWhetherTheRegistryAnsweredOrWasNotReached) {
  // Any status other than success fails with exactly "registry answered N", even when the body
  // holds a valid list.
  answer(503, R"({"servers":[]})");
  EXPECT_EQ(fetch(service_->url()).error(), "registry answered 503");
  answer(404, "");
  EXPECT_EQ(fetch(service_->url()).error(), "registry answered 404");

  // Over the 10 MiB the client reads: the agent's own text.
  service_->answer_all(ScriptedAnswer{.status = 200, .generated_bytes = services::kMaxReplyBytes + 1});
  const auto big = fetch(service_->url());
  ASSERT_FALSE(big);
  EXPECT_FALSE(big.error().starts_with("registry")) << big.error();

  // Plain http to another host is refused before anything is sent.
  service_->clear_requests();
  const auto plain = fetch("http://192.0.2.1/");
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().starts_with("registry unreachable: ")) << plain.error();

  // A directory that has gone away.
  const std::string gone = service_->url();
  service_.reset();
  const auto down = fetch(gone);
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("registry unreachable: ")) << down.error();
}

TEST_F(DirectoryFetch, TheListIsOneGetBelowTheBaseWithoutItsTrailingSlashesAndRedirectsAreFollowed) {
  answer(200, R"({"servers":[]})");
  for (const std::string_view suffix : {"", "/", "///", "/dir//"}) {
    service_->clear_requests();
    ASSERT_TRUE(fetch(service_->url(suffix))) << suffix;
    const auto requests = service_->requests();
    ASSERT_EQ(requests.size(), 1u) << suffix;
    EXPECT_EQ(requests[0].method, "GET");
    // Trailing slashes are trimmed before "/v1/servers" is appended: "///" gives "/v1/servers" and
    // "/dir//" gives "/dir/v1/servers", each in a single GET.
    EXPECT_EQ(requests[0].target, suffix == "/dir//" ? "/dir/v1/servers" : "/v1/servers") << suffix;
  }
  // The 301 from /old/v1/servers must be followed to the route that holds the list.
  service_->set_routes({{"GET", "/old/v1/servers", ScriptedAnswer{.status = 301, .headers = {{"Location", "/v1/servers"}}}},
                        {"GET", "/v1/servers", ScriptedAnswer{.status = 200, .body = fmt::format(
                                                                                 R"({{"servers":[{}]}})",
                                                                                 listing_json("a:1"))}}});
  const auto moved = fetch(service_->url("/old"));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->size(), 1u);
}

}  // namespace
}  // namespace services_directory_lookup_test
}  // namespace hv::client

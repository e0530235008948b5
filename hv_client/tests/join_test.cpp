/*
 * Tests the client's join path without reaching a live server. It covers connect_to_server's
 * address checks, default port and resolver use, start_network_match's ship and arming choice, and
 * resolve_invite's reading of invite texts against the build and the match service. It also covers
 * the texts shown for progress, time-outs, failures, server names and the instructor callsign.
 * Name lookup goes through FakeResolver and join-code lookup through a scripted match service, so
 * each case checks both the answer and which lookups were made. The text tests share one UI string
 * table parsed from the embedded strings.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hv_client/services/match_service.hpp"
#include "hv_client/tests/services/scripted_match_service.hpp"
#include "hv_client/session/join.hpp"
#include "hv_client/session/network_match.hpp"
#include "hv_client/profile/session_identity.hpp"
#include "hv_client/ui/embedded.hpp"
#include "hv_net/net_link.hpp"
#include "hv_server/wordfilter.hpp"

namespace hv::client {
namespace join_test {
namespace {

using net::transport::Address;

// Parsed on the first call and kept in a function-local static, so every test reads the same
// table; value() throws if parsing failed, rather than letting tests compare against nothing.
const ui::UiStrings& texts() {
  static const ui::UiStrings table = ui::parse_ui_strings(ui::embedded::strings_json()).value();
  return table;
}

// A resolver that never touches the network: it records what it was asked and answers from a
// table (an absent name resolves to nothing, a name mapped to an error text fails with it).
struct FakeResolver {
  // Every text handed to the resolver, in call order, whether or not the table knows it; tests
  // clear it before each case that counts lookups.
  std::vector<std::string> asked;
  // Keyed by the exact text the resolver receives, so entries must already carry the port that
  // connect_to_server adds to a bare host.
  std::map<std::string, std::expected<std::vector<Address>, std::string>> answers;

  // The lambda captures this, so the FakeResolver must outlive every Resolver made from it.
  Resolver as_resolver() {
    return [this](std::string_view text) -> std::expected<std::vector<Address>, std::string> {
      asked.emplace_back(text);
      const auto it = answers.find(std::string(text));
      // An unknown name is an empty success, not an error; connect_to_server turns that into
      // "<text>: no address".
      if (it == answers.end()) return std::vector<Address>{};
      return it->second;
    };
  }
};

TEST(ConnectToServer, AddressesGetTheDefaultPortAndResolveThroughTheInjectedResolver) {
  const Address loopback = *Address::parse("127.0.0.1:40999");
  FakeResolver fake;
  fake.answers["10.1.2.3:4000"] = std::vector<Address>{loopback};
  // Two addresses here let the test check that only the first one is dialled.
  fake.answers["example.test:27015"] = std::vector<Address>{loopback, *Address::parse("127.0.0.2:1")};
  fake.answers["broken.test:27015"] = std::unexpected(std::string("Name or service not known"));
  const Resolver resolver = fake.as_resolver();

  struct Case {
    std::string address, asked, error;  // error empty: a link is made
  };
  // A bare host is asked with ":27015" appended, and each error text begins with that asked text,
  // e.g. "nowhere.test" fails as "nowhere.test:27015: no address".
  const std::vector<Case> cases = {
      {"10.1.2.3:4000", "10.1.2.3:4000", ""},
      {"example.test", "example.test:27015", ""},
      {"nowhere.test", "nowhere.test:27015", "nowhere.test:27015: no address"},
      {"broken.test", "broken.test:27015", "broken.test:27015: Name or service not known"},
  };
  for (const Case& c : cases) {
    fake.asked.clear();
    auto link = connect_to_server(c.address, resolver);
    EXPECT_EQ(fake.asked, std::vector<std::string>{c.asked}) << c.address;
    if (c.error.empty()) {
      ASSERT_TRUE(link) << c.address << ": " << link.error();
      // The first resolved address is the one dialled.
      EXPECT_EQ((*link)->link_peer_address(), std::optional<std::string>("127.0.0.1:40999")) << c.address;
      // connect_to_server hands back the link before any handshake, so a fresh link reports not
      // connected.
      EXPECT_FALSE((*link)->link_is_connected());
    } else {
      ASSERT_FALSE(link) << c.address;
      EXPECT_EQ(link.error(), c.error);
    }
  }
}

TEST(ConnectToServer, TextsThatCannotNameAServerNeverReachTheResolver) {
  FakeResolver fake;
  const Resolver resolver = fake.as_resolver();
  // An empty text, a 5000-byte text and a text with a newline are each refused with the bare
  // HV-4105 text, carrying no detail in parentheses.
  for (const std::string& bad : {std::string(), std::string(5000, 'a'), std::string("host\nname")}) {
    auto link = connect_to_server(bad, resolver);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(), "HV-4105: That server address is not valid.");
  }
  EXPECT_TRUE(fake.asked.empty());
}

// A typo is named with the address and what is wrong with it, and never reaches the resolver
// (which would ask the network about a number that is no address).
TEST(ConnectToServer, AddressesThatCannotBeRightAreNamedBeforeAnyLookup) {
  FakeResolver fake;
  const Resolver resolver = fake.as_resolver();
  // Each detailed refusal is this head, then the address, a colon, the reason and the closing
  // parenthesis.
  const std::string head = "HV-4105: That server address is not valid. (";
  const std::pair<std::string, std::string> cases[] = {
      {"256.1.1.1:99999", "256.1.1.1:99999: the port 99999 is above 65535)"},
      {"host:065536", "host:065536: the port 065536 is above 65535)"},
      {"::::", ":::: holds more than one ':'; an IPv6 address is written in brackets with its port, as "
               "[::1]:27015)"},
      {"::1", "::1 holds more than one ':'; an IPv6 address is written in brackets with its port, as [::1]:27015)"},
      {"256.1.1.1", "256.1.1.1:27015: 256.1.1.1 is not an IPv4 address)"},
      {"10.0.0:5000", "10.0.0:5000: 10.0.0 is not an IPv4 address)"},
      {"host:", "host:: there is no port after the last ':')"},
      {":27015", ":27015: there is no host before the ':')"},
      {"host:0", "host:0: port 0 is not a port a server listens on)"},
      {"host:27o15", "host:27o15: '27o15' is not a port number)"},
      {"[nowhere]:27015", "[nowhere]:27015: nowhere is not an IPv6 address in brackets)"},
  };
  for (const auto& [address, detail] : cases) {
    auto link = connect_to_server(address, resolver);
    ASSERT_FALSE(link) << address;
    EXPECT_EQ(link.error(), head + detail);
  }
  EXPECT_TRUE(fake.asked.empty());
  // What may be right goes on to the lookup.
  for (const std::string good : {"[::1]:27015", "example.test:00080", "10.0.0.1:65535", "host-1.test"}) {
    fake.asked.clear();
    (void)connect_to_server(good, resolver);
    EXPECT_EQ(fake.asked.size(), 1u) << good;
  }
}

// Uses the real resolver, so only numeric addresses appear; a word in place of the port makes it
// fail.
TEST(ConnectToServer, SystemResolverReadsNumericAddressesWithoutAskingTheNetwork) {
  const auto v4 = system_resolver()("127.0.0.1:5000");
  ASSERT_TRUE(v4) << v4.error();
  ASSERT_FALSE(v4->empty());
  EXPECT_EQ(v4->front().to_string(), "127.0.0.1:5000");
  const auto v6 = system_resolver()("[::1]:27015");
  ASSERT_TRUE(v6) << v6.error();
  ASSERT_FALSE(v6->empty());
  EXPECT_EQ(v6->front().to_string(), "[::1]:27015");
  EXPECT_FALSE(system_resolver()("127.0.0.1:port"));
}

TEST(StartNetworkMatch, PresetShipSaysHelloItselfAndPlainWaitsForArming) {
  FakeResolver fake;
  fake.answers["127.0.0.1:40998"] = std::vector<Address>{*Address::parse("127.0.0.1:40998")};
  // With false as the third argument, the preset ship is kept as requested_ship and the hello does
  // not wait for arming.
  auto direct = start_network_match("127.0.0.1:40998", "bomber", false, fake.as_resolver());
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->session->requested_ship, std::optional<std::string>("bomber"));
  EXPECT_FALSE(direct->session->hello_waits_for_arming);
  EXPECT_FALSE(direct->data_folder.empty());
  // With true, the preset ship is dropped and the hello waits for arming.
  auto plain = start_network_match("127.0.0.1:40998", "bomber", true, fake.as_resolver());
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->session->requested_ship, std::nullopt);
  EXPECT_TRUE(plain->session->hello_waits_for_arming);
  // nowhere.test has no table entry, so the resolver's empty answer becomes the start's error
  // text.
  auto none = start_network_match("nowhere.test", std::nullopt, false, fake.as_resolver());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "nowhere.test:27015: no address");
}

TEST(ResolveInvite, BuildsAddressesCodesAndServiceAnswers) {
  const std::string code = "0123456789ab";
  std::map<std::string, std::expected<JoinLookup, ServiceError>> codes;
  // An empty build in the lookup accepts any client build.
  codes[code] = JoinLookup{"203.0.113.9:27015", ""};
  codes["aaaaaaaaaaaa"] = JoinLookup{"203.0.113.9:27015", "0.1.0-alpha.13"};
  codes["bbbbbbbbbbbb"] = JoinLookup{"203.0.113.9:27015", "0.1.0-alpha.12"};
  codes["cccccccccccc"] = std::unexpected(ServiceError{service_error::NoRoom{}});
  scripted::ScriptedMatchService service;
  // Any code not in the map answers Expired, which resolve_invite shows as "That match has ended."
  // (the ffffffffffff case).
  service.on_lookup_join_code = [&codes](std::string_view c) -> ServiceAnswer<JoinLookup> {
    const auto it = codes.find(std::string(c));
    if (it == codes.end()) return std::unexpected(ServiceError{service_error::Expired{}});
    return it->second;
  };

  struct Case {
    std::string invite;
    std::string want;  // the address, or the error text
    std::optional<std::string> seat;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"hvj1/5.6.7.8:27016/0.1.0-alpha.12/seat1234", "5.6.7.8:27016", "seat1234", true},
      {"hvj1/5.6.7.8:27016/0.1.0-alpha.11", "HV-4002: this invite is for alpha 11, you are on alpha 12.", {}, false},
      {"hvj1/" + code + "/0.1.0-alpha.12/abcdEFGH", "203.0.113.9:27015", "abcdEFGH", true},  // empty build: any
      {"hvj1/bbbbbbbbbbbb/0.1.0-alpha.12", "203.0.113.9:27015", {}, true},
      {"hvj1/aaaaaaaaaaaa/0.1.0-alpha.12", "HV-4002: that server runs alpha 13, you are on alpha 12.", {}, false},
      {"hvj1/ffffffffffff/0.1.0-alpha.12", "That match has ended.", {}, false},
      {"hvj1/cccccccccccc/0.1.0-alpha.12", "HV-5002: No room in that region right now. Try the other region or Quick Fight.",
       {}, false},
      {"hvj1/192.168.1.1:27015/0.1.0-alpha.12", "That invite is not valid.", {}, false},
      {"5.6.7.8:27015", "That invite is not valid.", {}, false},
  };
  for (const Case& c : cases) {
    // The client build is alpha 12 throughout, against which the alpha 11 invite and the alpha 13
    // server are refused.
    const auto got = resolve_invite(c.invite, &service, "0.1.0-alpha.12");
    ASSERT_EQ(got.has_value(), c.ok) << c.invite;
    if (c.ok) {
      EXPECT_EQ(*got, (JoinTarget{c.want, c.seat})) << c.invite;
    } else {
      EXPECT_EQ(got.error(), c.want) << c.invite;
    }
  }
  // Without a service a join code cannot be looked up; an address still can.
  EXPECT_EQ(resolve_invite("hvj1/" + code + "/0.1.0-alpha.12", nullptr, "0.1.0-alpha.12").error(),
            "HV-5007: Can't reach the match service. Pick a server from the list.");
  EXPECT_TRUE(resolve_invite("hvj1/5.6.7.8:27016/0.1.0-alpha.12", nullptr, "0.1.0-alpha.12"));
  // Only the join codes went to the service, one lookup each.
  EXPECT_EQ(service.count("lookup_join_code"), 5u);
  EXPECT_EQ(service.calls().size(), 5u);
}

// Stage 0 is one in-progress line, and each later stage adds lines. The failed flag turns the last
// line's mark from in_progress to failed.
TEST(JoinTexts, ProgressLinesFollowTheStage) {
  using M = ProgressMark;
  const auto marks = [](const std::vector<ProgressLine>& lines) {
    std::vector<M> out;
    for (const auto& l : lines) out.push_back(l.mark);
    return out;
  };
  EXPECT_EQ(marks(join_progress_text(texts(), 0, "a:1", false)), (std::vector<M>{M::in_progress}));
  EXPECT_EQ(marks(join_progress_text(texts(), 1, "a:1", false)), (std::vector<M>{M::done, M::done}));
  EXPECT_EQ(marks(join_progress_text(texts(), 2, "a:1", false)), (std::vector<M>{M::done, M::done, M::in_progress}));
  EXPECT_EQ(marks(join_progress_text(texts(), 2, "a:1", true)), (std::vector<M>{M::done, M::done, M::failed}));
  const auto joined = join_progress_text(texts(), 3, "10.0.0.1:27015", false);
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_EQ(joined[0].text, "Connecting to 10.0.0.1:27015");
  EXPECT_EQ(joined[2].text, "Seat reserved");
  EXPECT_EQ(joined[3], (ProgressLine{"Joined", M::done}));
  EXPECT_EQ(join_progress_text(texts(), 2, "a:1", false)[2].text, "Reserving your seat");

  // The address and the seconds given both appear in the detail, and the no-answer title keeps
  // retry on.
  EXPECT_EQ(join_timeout_text(texts(), "10.0.0.1:27015", 15),
            (JoinFailureText{"No answer",
                             "HV-4101: 10.0.0.1:27015 did not answer within 15 s. Check the address, or try again.",
                             true}));
}

TEST(JoinTexts, MatchServiceProgressNamesRegionEstimateAndServer) {
  using M = ProgressMark;
  // The third progress field shows as "about 40 s to go" after the elapsed 12 s. Once the request
  // has failed only the elapsed time remains, and the last line is marked failed.
  const auto starting = match_service_progress_text(texts(), AllocationProgress{2, std::nullopt, 40}, "Kestrel", 12, false);
  ASSERT_EQ(starting.size(), 3u);
  EXPECT_EQ(starting[0], (ProgressLine{"Requesting a server...", M::done}));
  EXPECT_EQ(starting[1], (ProgressLine{"Starting server (12 s, about 40 s to go)", M::done}));
  EXPECT_EQ(starting[2], (ProgressLine{"Server allocated: Kestrel", M::in_progress}));
  const auto failed = match_service_progress_text(texts(), AllocationProgress{2, std::nullopt, 40}, "Kestrel", 12, true);
  EXPECT_EQ(failed[1], (ProgressLine{"Starting server (12 s)", M::done}));
  EXPECT_EQ(failed[2].mark, M::failed);
  const auto region = match_service_progress_text(texts(), AllocationProgress{1, "eu-west", {}}, "", 0, false);
  // The region is shown upper-cased.
  EXPECT_EQ(region[0].text, "Requesting a server in EU-WEST");
  const auto ready = match_service_progress_text(texts(), AllocationProgress{3, {}, {}}, "Kestrel", 30, false);
  ASSERT_EQ(ready.size(), 4u);
  EXPECT_EQ(ready[2], (ProgressLine{"Server allocated: Kestrel", M::done}));
  EXPECT_EQ(ready[3], (ProgressLine{"Server ready", M::done}));
  // With no progress at all there is a single line.
  EXPECT_EQ(match_service_progress_text(texts(), std::nullopt, "", 0, false).size(), 1u);
}

TEST(JoinTexts, FailureTitlesComeFromCodesThenWords) {
  struct Case {
    std::string reason, title;
    bool retry;
  };
  // HV-E wire codes choose the title, and an unknown code such as E99 falls back to a generic
  // retryable title. Reasons without a wire code, HV-4105 included, are judged by their words.
  const std::vector<Case> cases = {
      {net::classify_disconnect_reason(false, "connection denied by server"), "Could not connect", true},
      {net::classify_disconnect_reason(false, "connection request timed out"), "No answer", true},
      {net::classify_disconnect_reason(true, "connection timed out"), "Connection lost", true},
      {"HV-E03: The server is full.", "Server full", true},
      {"HV-E12: There is nobody to instruct on this server.", "No pupil to follow", false},
      {"HV-E02: wrong build", "Version mismatch", false},
      {"HV-E99: something new", "Disconnected by the server", true},
      {"HV-4007: Your seat is not for this server.", "Seat expired", true},
      {"HV-4105: That server address is not valid.", "Disconnected by the server", true},  // no wire code: words
      {"the server is full right now", "Server full", true},
      {"you are out of date", "Version mismatch", false},
      {"bad token", "Seat expired", true},
      {"goodbye", "Disconnected by the server", true},
  };
  for (const Case& c : cases) {
    const JoinFailureText t = join_failure_title(texts(), c.reason);
    EXPECT_EQ(t.title, c.title) << c.reason;
    EXPECT_EQ(t.retry, c.retry) << c.reason;
  }
  // A wire code is shown to the player rewritten as its HV-4 number, E03 becoming 4003.
  EXPECT_EQ(join_failure_title(texts(), "HV-E03: The server is full.").detail, "HV-4003: The server is full.");
}

TEST(JoinTexts, ServerNamesAreTidiedCutAndFiltered) {
  // The blocklist holds one word per line.
  const auto filter = server::parse_blocklist("badword\n");
  ASSERT_TRUE(filter) << filter.error();
  EXPECT_EQ(server_name_blocked_text("   \t ", *filter), "Player server");
  // Names are cut to 24 characters.
  EXPECT_EQ(server_name_blocked_text(std::string(30, 'x'), *filter), std::string(24, 'x'));
  EXPECT_EQ(server_name_blocked_text("  Late\x01  night\n  flyers ", *filter), "Late night flyers");
  // The two-byte é counts as one character, so 23 more characters remain.
  EXPECT_EQ(server_name_blocked_text("\xC3\xA9" + std::string(30, 'e'), *filter),
            "\xC3\xA9" + std::string(23, 'e'));  // characters, not bytes
  // A name holding a blocked word yields the text key instead of the name.
  EXPECT_EQ(server_name_blocked_text("my badword den", *filter), "creator.name_blocked");
}

TEST(JoinTexts, InstructorCallsignFallsBackWhenNothingIsPublished) {
  // The published callsign is shared by the whole process, so the test publishes an empty one
  // before and after, leaving later tests the fallback.
  publish_session_callsign("");
  EXPECT_EQ(instructor_callsign(), "instructor");
  publish_session_callsign("Vega");
  EXPECT_EQ(instructor_callsign(), "Vega");
  publish_session_callsign("");
}

}  // namespace
}  // namespace join_test
}  // namespace hv::client

/*
 * Tests the readers that turn service reply bodies into Options, Ticket, Allocation, join-lookup
 * and grant records. They cover required fields and defaults, alias field names, the array form of
 * a record, one-key objects as states, strict unsigned counts, refused duplicate fields, UTF-8
 * checking, the nesting limit and the body size limit. Each reader returns a value that tests as
 * false on failure and whose error() text is streamed into the assertion messages.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/services/match_records.hpp"

namespace hv::client {
namespace services_match_records_test {
namespace {

// `depth` arrays, one inside the other, around a zero.
std::string nested(int depth) { return std::string(depth, '[') + "0" + std::string(depth, ']'); }

TEST(MatchRecords, OptionsReadsItsDefaultsAndRanges) {
  // Regions is the one required field; an empty list is enough and every other field takes its
  // default.
  EXPECT_FALSE(read_options_reply("{}")) << "regions are required";
  const auto bare = read_options_reply(R"({"regions": []})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(*bare, Options{});

  const auto full = read_options_reply(R"({
    "regions": [{"id": "eu", "label": "Europe", "probe": "198.51.100.4:27016", "extra": {"x": [1]}},
                ["us"]],
    "mode": "team", "maps": ["arena", "spindle"], "ship_classes": ["fighter"],
    "ranges": {"b": [1, null, 2.5], "a": [], "b": [7]},
    "max_players": 16, "future": null})");
  // Unknown fields such as "extra" and "future" are skipped, whatever their values.
  ASSERT_TRUE(full) << full.error();
  ASSERT_EQ(full->regions.size(), 2u);
  EXPECT_EQ(full->regions[0], (Region{"eu", "Europe", "198.51.100.4:27016"}));
  EXPECT_EQ(full->regions[1], (Region{"us", "", ""})) << "a region in array form may hold its id alone";
  EXPECT_EQ(full->mode, "team");
  EXPECT_EQ(full->maps, (std::vector<std::string>{"arena", "spindle"}));
  EXPECT_EQ(full->max_players, 16u);
  // Three keys but two entries: "b" repeats inside the ranges map and the later one is kept,
  // unlike a repeated record field, which is refused.
  ASSERT_EQ(full->ranges.size(), 2u);
  EXPECT_TRUE(full->ranges.at("a").empty());
  EXPECT_EQ(full->ranges.at("b"), (std::vector<std::optional<double>>{7.0})) << "a repeated key keeps its later list";

  const auto ranges = read_options_reply(R"({"regions": [], "ranges": {"k": [1, null, 2.5]}})");
  ASSERT_TRUE(ranges) << ranges.error();
  // A null inside a range list reads as an empty optional and keeps its position.
  EXPECT_EQ(ranges->ranges.at("k"), (std::vector<std::optional<double>>{1.0, std::nullopt, 2.5}));
}

TEST(MatchRecords, RefusedReplies) {
  struct Case {
    std::string_view body;
    std::string_view why;
  };
  // Counts take plain decimal digits only, so 16.0, 1e1 and -0 are refused even though each equals
  // a whole number; a bare JSON string fails because the reply must be an object or an array.
  const Case options[] = {
      {"", "an empty body"},
      {R"({"regions": [])", "a body cut short"},
      {"\"regions\"", "neither an object nor an array"},
      {R"({"regions": [], "ranges": {"k": 1}})", "a bare number as a range list"},
      {R"({"regions": [], "ranges": null})", "a null ranges"},
      {R"({"regions": [], "ranges": {"k": ["1"]}})", "a text in a range list"},
      {R"({"regions": [], "mode": null})", "null where the field is not optional"},
      {R"({"regions": [], "regions": []})", "a key given twice"},
      {R"({"regions": [[]]})", "a region without its id"},
      {R"({"regions": [["a", "b", "c", "d"]]})", "a region with four values"},
      {R"({"regions": []} x)", "text after the value"},
      {R"({"regions": [], "max_players": 16.0})", "a count with a fraction"},
      {R"({"regions": [], "max_players": 1e1})", "a count with an exponent"},
      {R"({"regions": [], "max_players": -0})", "a count with a sign"},
      {"{\"regions\": [], \"mode\": \"\xff\"}", "a text that is not UTF-8"},
  };
  for (const Case& c : options) EXPECT_FALSE(read_options_reply(c.body)) << c.why;
  // Spaces, CR, LF and tabs before and after the value are accepted.
  EXPECT_TRUE(read_options_reply(" \r\n\t{\"regions\": []} \r\n\t")) << "white space around the value is fine";
}

TEST(MatchRecords, TicketAliasesStatesAndCounts) {
  const auto empty = read_ticket_reply("{}");
  ASSERT_TRUE(empty) << empty.error();
  // Every Ticket field is optional, so an empty object reads as the default record.
  EXPECT_EQ(*empty, Ticket{});

  const auto plain = read_ticket_reply(
      R"({"ticket": "t1", "state": "matched", "queue_size": 4, "address": "203.0.113.9:27015", "token": "s"})");
  const auto aliased = read_ticket_reply(
      R"({"ticket": "t1", "status": "matched", "queued": 4, "address": "203.0.113.9:27015", "seat_token": "s"})");
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(aliased) << aliased.error();
  // state and status, queue_size and queued, token and seat_token are aliases: either name gives
  // the same record.
  EXPECT_EQ(*plain, *aliased);
  EXPECT_EQ(plain->state, TicketState::Matched);
  EXPECT_EQ(plain->token, "s");

  // A state may be a one-key object whose value is null; the key names the state.
  const auto unit = read_ticket_reply(R"({"state": {"matched": null}})");
  ASSERT_TRUE(unit) << unit.error();
  EXPECT_EQ(unit->state, TicketState::Matched);

  // Each count reads up to its type's maximum, 2^32−1 for queue_size and 2^64−1 for poll_after_ms;
  // one more, listed below, is refused.
  const auto widest = read_ticket_reply(R"({"queue_size": 4294967295, "poll_after_ms": 18446744073709551615})");
  ASSERT_TRUE(widest) << widest.error();
  EXPECT_EQ(widest->queue_size, 4294967295u);
  EXPECT_EQ(widest->poll_after_ms, 18446744073709551615u);

  // Giving both names of an alias pair is refused even when one is null or both agree; state names
  // are lower case, and a one-key state object must hold exactly one key with a null value.
  const std::string_view refused[] = {
      R"({"token": "a", "seat_token": "b"})",
      R"({"state": null, "status": "waiting"})",  // the first of the pair being null does not free the other
      R"({"state": "waiting", "status": "waiting"})",
      R"({"state": "Waiting"})",
      R"({"state": null})",
      R"({"state": 1})",
      R"({"state": {"matched": 1}})",
      R"({"state": {"matched": null, "waiting": null}})",
      R"({"queue_size": 3.0})",
      R"({"queue_size": -1})",
      R"({"queue_size": 4294967296})",
      R"({"poll_after_ms": 18446744073709551616})",
      R"({"ticket": null})",
      R"(["t", "waiting", 0, null, null, null, null, "extra"])",
  };
  for (const std::string_view body : refused) EXPECT_FALSE(read_ticket_reply(body)) << body;
}

TEST(MatchRecords, AllocationStateIsWorkedOut) {
  struct Case {
    std::string_view body;
    AllocationState state;
  };
  // With no state given it is worked out: no address and no ended gives Starting, any address
  // (even empty) gives Ready, and an ended that is not null gives Closed whatever its value. An
  // explicit state wins over ended, and a null state or null ended counts as absent.
  const Case cases[] = {
      {R"({"id": "a1"})", AllocationState::Starting},
      {R"({"address": ""})", AllocationState::Ready},
      {R"({"ended": false})", AllocationState::Closed},
      {R"({"ended": {}, "address": "x"})", AllocationState::Closed},
      {R"({"ended": null, "address": "203.0.113.9:27015"})", AllocationState::Ready},
      {R"({"state": "failed", "ended": true})", AllocationState::Failed},
      {R"({"state": null, "address": "x"})", AllocationState::Ready},
      {R"({"state": {"closed": null}})", AllocationState::Closed},
  };
  for (const Case& c : cases) {
    const auto a = read_allocation_reply(c.body);
    ASSERT_TRUE(a) << c.body << ": " << a.error();
    EXPECT_EQ(a->state, c.state) << c.body;
  }
  const auto full = read_allocation_reply(
      R"({"allocation_id": "a1", "address": "x", "seat_token": "s", "eta_s": 3, "poll_after_ms": 500})");
  ASSERT_TRUE(full) << full.error();
  // allocation_id and seat_token are aliases of id and token; error stays empty when absent.
  EXPECT_EQ(*full, (Allocation{"a1", AllocationState::Ready, "x", "s", 3u, std::nullopt, 500u}));

  // Alias names together are refused, error must be a text rather than an object, and state names
  // are case-sensitive.
  EXPECT_FALSE(read_allocation_reply(R"({"id": "a", "allocation_id": "a"})"));
  EXPECT_FALSE(read_allocation_reply(R"({"error": {"reason": "x"}})"));
  EXPECT_FALSE(read_allocation_reply(R"({"state": "Ready"})"));
}

TEST(MatchRecords, NestingCountsOnlyWhatIsRead) {
  // A value nobody reads may nest as deep as it likes; the reply still reads.
  const auto deep = read_allocation_reply(R"({"id": "a", "later": )" + nested(200) + "}");
  ASSERT_TRUE(deep) << deep.error();
  EXPECT_EQ(deep->id, "a");
  // Inside `ended` the nesting is read and counted with the record's own level: 127 levels in all
  // read, 128 fail.
  EXPECT_TRUE(read_allocation_reply(R"({"ended": )" + nested(126) + "}"));
  EXPECT_FALSE(read_allocation_reply(R"({"ended": )" + nested(127) + "}"));
  EXPECT_FALSE(read_allocation_reply(R"({"ended": )" + nested(200) + "}"));
  // A skipped value must still be well-formed.
  EXPECT_FALSE(read_allocation_reply(R"({"later": [1, 2,], "id": "a"})"));
  // 300 opening brackets that are never closed cannot be skipped either.
  EXPECT_FALSE(read_allocation_reply(R"({"later": )" + std::string(300, '[') + "}"));
}

TEST(MatchRecords, JoinLookupAndGrant) {
  const auto lookup = read_join_lookup_reply(R"({"address": "203.0.113.9:27015"})");
  ASSERT_TRUE(lookup) << lookup.error();
  EXPECT_EQ(lookup->address, "203.0.113.9:27015");
  // address is required and build defaults to empty, but a build given as null is refused.
  EXPECT_EQ(lookup->build, "");
  EXPECT_FALSE(read_join_lookup_reply(R"({"build": "0.1.0"})"));
  EXPECT_FALSE(read_join_lookup_reply(R"({"address": "x", "build": null})"));

  const auto grant = read_grant_reply(R"({"expires": 30, "connect_token": "ct"})");
  ASSERT_TRUE(grant) << grant.error();
  EXPECT_EQ(grant->connect_token, "ct");
  // "token" is not accepted in place of connect_token, and connect_token given twice is refused.
  EXPECT_FALSE(read_grant_reply(R"({"token": "ct"})"));
  EXPECT_FALSE(read_grant_reply(R"({"connect_token": "a", "connect_token": "b"})"));
}

TEST(MatchRecords, OversizedReplyIsRefusedUnread) {
  std::string body = R"({"regions": [], "pad": ")";
  // The padding alone is kMaxReplyBytes long, so the full body exceeds the limit; it is refused
  // though otherwise well-formed.
  body.append(kMaxReplyBytes, 'x');
  body += "\"}";
  EXPECT_FALSE(read_options_reply(body));
}

}  // namespace
}  // namespace services_match_records_test
}  // namespace hv::client

// The match service's routes of the development service, request by request without a network:
// which paths and methods they serve, how they read ids, bodies and token headers, and the status
// and body of each answer.
#include "devservice/match_routes.hpp"
#include "hv_services/standin.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace hv::devservice {
namespace match_routes_test {
namespace {

namespace se = services::service_error;

// Builds a request with no peer. The path is used as the whole target, so these routes are asked
// without query strings.
RecordedRequest request(std::string method, std::string path, std::string body = {},
                        std::vector<Header> headers = {}) {
  RecordedRequest r;
  r.method = std::move(method);
  r.target = path;
  r.version = "HTTP/1.1";
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

// Every Served state is made with join_code_ids set, and the ids and bodies expected below are
// those of a state built this way.
services::StandInOptions join_code_ids() {
  services::StandInOptions options;
  options.join_code_ids = true;
  return options;
}

// Each test gets a fresh state, so allocation ids count from the first. ask keeps the optional so
// a test can tell a route that declines from one that answers with an error.
struct Served {
  services::StandInState state{join_code_ids()};
  std::optional<ScriptedAnswer> ask(std::string method, std::string path, std::string body = {},
                                    std::vector<Header> headers = {}) {
    const RecordedRequest r = request(std::move(method), path, std::move(body), std::move(headers));
    return answer_match_request(state, r, path);
  }
};

TEST(MatchRoutes, PathSegmentsDecodeTheirEscapes) {
  // Escapes are two hex digits in either case. Multibyte text stays as its raw bytes, and a short
  // or non-hex escape gives nothing.
  EXPECT_EQ(decode_path_segment("ab%2Fc%20d"), "ab/c d");
  // The decoded value is returned as it stands, dots included, so any check of the id happens
  // after decoding.
  EXPECT_EQ(decode_path_segment("%2e%2E"), "..");
  EXPECT_EQ(decode_path_segment("plain-id_1.~"), "plain-id_1.~");
  EXPECT_EQ(decode_path_segment("%C3%A9"), "\xc3\xa9");
  EXPECT_FALSE(decode_path_segment("bad%2"));
  EXPECT_FALSE(decode_path_segment("bad%zz"));
  EXPECT_FALSE(decode_path_segment("%"));
}

TEST(MatchRoutes, AnswersAreTheRecordsAsJsonOrNothing) {
  Served s;
  const auto options = s.ask("GET", "/v1/options");
  ASSERT_TRUE(options);
  EXPECT_EQ(options->status, 200);
  // Every JSON answer carries its content type as its only header.
  EXPECT_EQ(options->headers, (std::vector<Header>{{"Content-Type", "application/json"}}));
  EXPECT_EQ(options->body,
            R"({"regions":[{"id":"uk","label":"UK","probe":"127.0.0.1:27016"}],"mode":"dogfight","maps":["arena"],)"
            R"("ship_classes":["fighter"],"ranges":{},"max_players":10})");
  // Any prefix before "v1" is the service's base address.
  EXPECT_EQ(s.ask("GET", "/api/deep/v1/options")->body, options->body);

  // The allocation starts, and the next poll of it already reads ready with its address.
  const auto allocated = s.ask("POST", "/v1/allocate", R"({"region":"uk","settings":{"kills_to_win":12}})");
  ASSERT_TRUE(allocated);
  EXPECT_EQ(allocated->status, 200);
  EXPECT_EQ(allocated->body, R"({"id":"a00000000001","state":"starting","token":"kqzv3810274956","eta_s":30,)"
                             R"("poll_after_ms":2000})");
  EXPECT_EQ(s.ask("GET", "/v1/allocations/a00000000001")->body,
            R"({"id":"a00000000001","state":"ready","address":"203.0.113.9:27015","token":"kqzv3810274956",)"
            R"("eta_s":10,"poll_after_ms":2000})");
  // After release the allocation answers 204 with no body, and joining the released id finds
  // nothing.
  const auto released = s.ask("DELETE", "/v1/allocations/a00000000001");
  ASSERT_TRUE(released);
  EXPECT_EQ(released->status, 204);
  EXPECT_EQ(released->body, "");
  EXPECT_EQ(s.ask("GET", "/v1/join/a00000000001")->status, 404);
}

TEST(MatchRoutes, FailuresGoOutAsTheStatusTheClientMapsBack) {
  Served s;
  // Kills to win of 4 is below the allowed 5 to 50, so the answer names the field and its rule.
  const auto refused = s.ask("POST", "/v1/allocate", R"({"region":"uk","settings":{"kills_to_win":4}})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, R"({"error":"invalid_settings","fields":{"kills_to_win":"must be 5 to 50"}})");
  ASSERT_EQ(s.ask("POST", "/v1/lessons", R"({"allocation_id":"a1","seat_token":"s","callsign":"Kit"})")->status, 200);
  // The same listing asked for twice is refused with 409.
  const auto listed = s.ask("POST", "/v1/lessons", R"({"allocation_id":"a1","seat_token":"s","callsign":"Kit"})");
  EXPECT_EQ(listed->status, 409);
  EXPECT_EQ(listed->body, R"({"error":"already_listed"})");
  EXPECT_EQ(s.ask("POST", "/v1/connect", R"({"address":"203.0.113.9:27015"})")->status, 404);

  // The 3 comes out as Retry-After 180, sixty times the count, and that header comes before the
  // content type.
  const ScriptedAnswer limited = service_error_answer(se::RateLimited{3});
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.headers, (std::vector<Header>{{"Retry-After", "180"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(service_error_answer(se::Unavailable{}).status, 503);
  EXPECT_EQ(service_error_answer(se::Refused{"banned"}).body, R"({"error":"banned"})");
}

TEST(MatchRoutes, BadBodiesMissingTokensWrongMethodsAndOtherPaths) {
  Served s;
  // Bodies are read strictly: every key the request lists, no other.
  EXPECT_EQ(s.ask("POST", "/v1/queue", R"({"region":"uk","pings_ms":{}})")->status, 400);
  EXPECT_EQ(s.ask("POST", "/v1/queue", R"({"region":"uk","ping_ceiling_ms":null,"pings_ms":{},"x":1})")->status, 400);
  EXPECT_EQ(s.ask("POST", "/v1/queue", R"({"region":"uk","ping_ceiling_ms":null,"pings_ms":{}})")->status, 200);
  EXPECT_EQ(s.ask("POST", "/v1/allocate", "not json")->status, 400);
  EXPECT_EQ(s.ask("POST", "/v1/lessons/lesson0000001/take", "{}")->status, 400);
  // The lesson operations need their token headers.
  EXPECT_EQ(s.ask("GET", "/v1/lessons/lesson0000001/pupil")->status, 401);
  // Token headers match their names without regard to case.
  EXPECT_EQ(s.ask("GET", "/v1/lessons/lesson0000001/pupil", {}, {{"x-hv-lesson-token", "t"}})->status, 200);
  EXPECT_EQ(s.ask("GET", "/v1/lessons/lesson0000001/take")->status, 401);
  EXPECT_EQ(s.ask("GET", "/v1/lessons/lesson0000001/take", {}, {{"X-HV-Take", "tmrw5520813467"}})->body,
            R"({"status":"waiting"})");
  EXPECT_EQ(s.ask("POST", "/v1/lessons/lesson0000001/refresh", {}, {{"X-HV-Lesson-Token", "t"}})->status, 204);
  EXPECT_EQ(s.ask("POST", "/v1/lessons/lesson0000001/accept", "{}", {{"X-HV-Lesson-Token", "t"}})->status, 400);
  EXPECT_EQ(s.ask("POST", "/v1/lessons/lesson0000001/decline", R"({"pupil":"Kit"})", {{"X-HV-Lesson-Token", "t"}})
                ->status,
            204);
  // A known path asked with another method; paths that are no route.
  EXPECT_EQ(s.ask("POST", "/v1/options")->status, 405);
  EXPECT_EQ(s.ask("PUT", "/v1/allocations/a1")->status, 405);
  // HEAD is not served as GET.
  EXPECT_EQ(s.ask("HEAD", "/v1/lessons")->status, 405);
  // Unknown paths, another version, an extra segment and an undecodable id all decline rather than
  // answer 400, leaving them to other routes.
  EXPECT_FALSE(s.ask("GET", "/v1/nothing"));
  EXPECT_FALSE(s.ask("GET", "/v2/options"));
  EXPECT_FALSE(s.ask("GET", "/v1/join/a/b"));
  EXPECT_FALSE(s.ask("GET", "/v1/join/bad%zz"));
}

}  // namespace
}  // namespace match_routes_test
}  // namespace hv::devservice

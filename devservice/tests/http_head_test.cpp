/*
 * Checks request-head parsing. find_head_end reports where a head ends after its blank line, or
 * nothing while it is incomplete. parse_request_head turns a head into method, target, version and
 * ordered headers, with a derived content length, keep-alive flag and path, or into an error
 * carrying the status to answer with.
 */
#include "devservice/http_head.hpp"

#include <gtest/gtest.h>

namespace hv::devservice {
namespace http_head_test {
namespace {

TEST(RequestHead, ReadsTheRequestLineAndTheHeadersInOrder) {
  const std::string head =
      "POST /api/v1/x?y=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-B: 2\r\nx-a:  1 \t\r\nContent-Length: 5\r\nEmpty:\r\n\r\n";
  // The end lies just past the blank line, so body bytes already read after it do not move it.
  ASSERT_EQ(find_head_end(head + "hello"), head.size());
  const auto got = parse_request_head(head);
  ASSERT_TRUE(got) << got.error().reason;
  EXPECT_EQ(got->method, "POST");
  EXPECT_EQ(got->target, "/api/v1/x?y=1");
  EXPECT_EQ(got->path(), "/api/v1/x");
  EXPECT_EQ(got->version, "HTTP/1.1");
  // Names keep their order and spelling, and values lose surrounding spaces and tabs, so "  1 \t"
  // reads as 1. An empty value is kept.
  EXPECT_EQ(
      got->headers,
      (std::vector<Header>{{"Host", "127.0.0.1"}, {"X-B", "2"}, {"x-a", "1"}, {"Content-Length", "5"}, {"Empty", ""}}));
  EXPECT_EQ(got->content_length, 5u);
  EXPECT_TRUE(got->keep_alive);
  // Lookup ignores the case of the name.
  EXPECT_EQ(got->header("X-A"), "1");
  EXPECT_EQ(got->header("none"), std::nullopt);
}

TEST(RequestHead, ConnectionRulesFollowTheVersionAndTheHeader) {
  // HTTP/1.0 closes unless asked to keep alive, and HTTP/1.1 stays open unless close appears among
  // the Connection tokens. A repeated Content-Length with the same value is accepted, with its
  // names matched without case.
  EXPECT_FALSE(parse_request_head("GET / HTTP/1.0\r\n\r\n")->keep_alive);
  EXPECT_TRUE(parse_request_head("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")->keep_alive);
  EXPECT_FALSE(parse_request_head("GET / HTTP/1.1\r\nConnection: Upgrade, close\r\n\r\n")->keep_alive);
  EXPECT_EQ(parse_request_head("GET / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 3\r\n\r\n")->content_length, 3u);
}

TEST(RequestHead, MalformedHeadsAreRefusedWithTheirStatus) {
  using namespace std::string_literals;
  struct Case {
    std::string head;
    int status;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\n", 400},                         // no blank line
      {"\r\n\r\n", 400},                                   // no request line
      {"GET /  HTTP/1.1\r\n\r\n", 400},                    // two spaces
      {"GET / HTTP/1.1 x\r\n\r\n", 400},                   // a fourth part
      {"G(T / HTTP/1.1\r\n\r\n", 400},                     // not a token
      {"GET x HTTP/1.1\r\n\r\n", 400},                     // not a path
      {"GET / HTTP/2\r\n\r\n", 505},                       // not HTTP/1
      {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", 400},         // not a header
      {"GET / HTTP/1.1\r\nX: a\r\n folded\r\n\r\n", 400},  // folding
      {"GET / HTTP/1.1\r\nX Y: a\r\n\r\n", 400},           // a space in the name
      {"GET / HTTP/1.1\r\n: a\r\n\r\n", 400},              // no name
      {"GET / HTTP/1.1\r\nX: a\0b\r\n\r\n"s, 400},         // a NUL in the value
      {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},          // a lone CR in the value
      {"GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
      {"GET / HTTP/1.1\r\n" + std::string(kHeadMax, 'a') + "\r\n\r\n", 431},
  };
  for (const Case& c : cases) {
    const auto got = parse_request_head(c.head);
    ASSERT_FALSE(got) << c.head;
    EXPECT_EQ(got.error().status, c.status) << c.head;
  }
  // Without its closing blank line the head is not yet complete.
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\nHost: x\r\n"), std::nullopt);
}

}  // namespace
}  // namespace http_head_test
}  // namespace hv::devservice

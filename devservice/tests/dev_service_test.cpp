// The development service over plain HTTP on loopback, spoken to byte by byte: what it records and
// what it sends for each scripted answer; its script file; the program itself.
#include "devservice/dev_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "devservice/script.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::devservice {
namespace dev_service_test {
namespace {

using namespace std::chrono_literals;

// A raw client connection to 127.0.0.1.
class RawClient {
 public:
  // A blocking TCP connection; on failure fd_ is -1 and ok() is false. The 5-second receive
  // timeout keeps both reads from hanging when the service neither sends nor closes.
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    const timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void send(std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test run.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Everything until the service closes the connection.
  std::string read_to_close() {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  // Exactly `count` bytes (fewer when the connection ends first).
  std::string read_exactly(std::size_t count) {
    std::string out;
    char buffer[4096];
    while (out.size() < count) {
      // Never asks for more than is still wanted, so no byte of a following answer is taken.
      const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
};

// Default options, so plain HTTP; a failure is reported and null returned, which each test then
// asserts against.
std::unique_ptr<DevService> plain_service() {
  auto s = DevService::start({});
  EXPECT_TRUE(s) << (s ? "" : s.error());
  return s ? std::move(*s) : nullptr;
}

TEST(DevService, RecordsEveryRequestWithItsHeadersInOrder) {
  auto service = plain_service();
  ASSERT_TRUE(service);
  EXPECT_FALSE(service->tls());
  EXPECT_EQ(service->url("/x"), "http://127.0.0.1:" + std::to_string(service->port()) + "/x");
  // Every request gets this answer; its headers go out in the script's order, with the service's
  // own Content-Length after them.
  service->answer_all(ScriptedAnswer{.status = 201, .headers = {{"X-Z", "last"}, {"X-A", "first"}}, .body = "made"});
  RawClient client(service->port());
  ASSERT_TRUE(client.ok());
  client.send("POST /v1/things?q=1 HTTP/1.1\r\nZ-Header: z\r\nA-Header: a\r\nContent-Length: 4\r\n\r\nbody");
  const std::string first = "HTTP/1.1 201 Created\r\nX-Z: last\r\nX-A: first\r\nContent-Length: 4\r\n\r\nmade";
  // Read by count, not to close, because the connection stays open for the next request.
  EXPECT_EQ(client.read_exactly(first.size()), first);
  // The same connection carries a second request.
  client.send("GET /again HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(client.read_to_close(),
            "HTTP/1.1 201 Created\r\nX-Z: last\r\nX-A: first\r\nContent-Length: 4\r\nConnection: close\r\n\r\nmade");
  const auto seen = service->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/things?q=1");
  // Headers are recorded in the order they arrived, with names as the client sent them.
  EXPECT_EQ(seen[0].headers, (std::vector<Header>{{"Z-Header", "z"}, {"A-Header", "a"}, {"Content-Length", "4"}}));
  EXPECT_EQ(seen[0].body, "body");
  // Both requests carry the number of the one connection that was accepted.
  EXPECT_EQ(seen[0].connection, 1u);
  EXPECT_EQ(seen[1].target, "/again");
  EXPECT_EQ(seen[1].connection, 1u);
  EXPECT_EQ(service->connections_accepted(), 1u);
  service->clear_requests();
  EXPECT_TRUE(service->requests().empty());
}

// Routes are tried in order on method and path; "*" matches any method, the query is not part of
// the match, so "/a?x" matches "/a", and POST /a falls to the empty 404 fallback.
TEST(DevService, RoutesThenTheFallbackAnswer) {
  auto service = plain_service();
  ASSERT_TRUE(service);
  service->set_routes({{"GET", "/a", ScriptedAnswer{.body = "A"}}, {"*", "/b", ScriptedAnswer{.status = 204}}});
  const auto ask = [&](std::string_view line) {
    RawClient c(service->port());
    c.send(std::string(line) + "\r\nConnection: close\r\n\r\n");
    return c.read_to_close();
  };
  EXPECT_EQ(ask("GET /a?x HTTP/1.1"), "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\nA");
  // A 204 answer carries no Content-Length.
  EXPECT_EQ(ask("DELETE /b HTTP/1.1"), "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(ask("POST /a HTTP/1.1"), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  service->set_fallback(ScriptedAnswer{.status = 418});
  EXPECT_EQ(ask("GET /c HTTP/1.1"), "HTTP/1.1 418 I'm a teapot\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // HEAD is answered by the GET route's head, Content-Length included, but without its body.
  EXPECT_EQ(ask("HEAD /a HTTP/1.1"), "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\n");
}

TEST(DevService, CutsDelaysTricklesAndGeneratedBodies) {
  auto service = plain_service();
  ASSERT_TRUE(service);
  const auto ask = [&] {
    RawClient c(service->port());
    c.send("GET / HTTP/1.1\r\n\r\n");
    return c.read_to_close();
  };
  service->answer_all(ScriptedAnswer{.body = "0123456789", .cut_after = 4});
  // cut_after 4: the head still announces 10 bytes, but only four are sent before the connection
  // is closed.
  EXPECT_EQ(ask(), "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123");
  service->answer_all(ScriptedAnswer{.generated_bytes = 5, .content_length = false});
  // Five generated "x" bytes; with no length the end is marked by closing the connection.
  EXPECT_EQ(ask(), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nxxxxx");
  // The script's own Content-Length replaces the service's rather than being sent twice, and the
  // connection stays open.
  service->answer_all(ScriptedAnswer{.headers = {{"Content-Length", "3"}}, .body = "abc"});
  {
    RawClient c(service->port());
    c.send("GET / HTTP/1.1\r\n\r\n");
    const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";  // the script's own length
    EXPECT_EQ(c.read_exactly(whole.size()), whole);
  }
  service->answer_all(ScriptedAnswer{.body = "abcdef", .delay = 150ms, .trickle_bytes = 2, .trickle_pause = 50ms});
  const auto t0 = std::chrono::steady_clock::now();
  RawClient c(service->port());
  c.send("GET / HTTP/1.1\r\n\r\n");
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n";
  EXPECT_EQ(c.read_exactly(head.size()), head);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 150ms);
  EXPECT_EQ(c.read_exactly(6), "abcdef");
  // At least 150 ms of delay plus 50 ms for each of the three 2-byte pieces, 300 ms in all.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
}

TEST(DevService, BadRequestsAreRefusedAndTheConnectionClosed) {
  auto service = plain_service();
  ASSERT_TRUE(service);
  RawClient c(service->port());
  // The 0x01 byte in a header value gets 400 and a closed connection.
  c.send("GET / HTTP/1.1\r\nX: a\x01\r\n\r\n");
  EXPECT_TRUE(c.read_to_close().starts_with("HTTP/1.1 400 Bad Request\r\n"));
  RawClient big(service->port());
  // A length this large is refused with 413 before any body is read.
  big.send("POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n");
  EXPECT_TRUE(big.read_to_close().starts_with("HTTP/1.1 413 "));
  // Neither refused request is recorded.
  EXPECT_TRUE(service->requests().empty());
}

TEST(DevService, StopEndsOpenConnectionsAndTheProgramStartsOnlyWithBothTlsFiles) {
  auto service = plain_service();
  ASSERT_TRUE(service);
  // The 30-second delay holds the first connection; stop must still return within 2 s and close it
  // with nothing sent.
  service->answer_all(ScriptedAnswer{.delay = 30s});
  RawClient waiting(service->port());
  waiting.send("GET / HTTP/1.1\r\n\r\n");
  RawClient idle(service->port());
  // Gives the service time to accept both connections before it is stopped.
  std::this_thread::sleep_for(50ms);
  const auto t0 = std::chrono::steady_clock::now();
  service->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_EQ(waiting.read_to_close(), "");
  // A certificate without a key is refused, and so are files that do not exist.
  EXPECT_FALSE(DevService::start(DevServiceOptions{.cert_file = "only.pem"}));
  EXPECT_FALSE(DevService::start(DevServiceOptions{.cert_file = "/nonexistent.pem", .key_file = "/nonexistent.key"}));
}

TEST(DevServiceScript, ReadsRoutesAndAnswersStrictly) {
  // One route with every key and one with only an answer, so the defaults can be checked.
  const auto script = parse_script(R"({
    "routes": [{"method": "GET", "path": "/v1/options",
                "answer": {"status": 429, "headers": [["Retry-After", "120"]], "body": "{}", "delay_ms": 5,
                           "trickle_bytes": 1, "trickle_ms": 2, "cut_after": 1, "content_length": false}},
               {"answer": {"body_bytes": 100}}],
    "fallback": {"status": 503}})");
  ASSERT_TRUE(script) << script.error();
  ASSERT_EQ(script->routes.size(), 2u);
  EXPECT_EQ(script->routes[0], (Route{"GET", "/v1/options",
                                      ScriptedAnswer{.status = 429,
                                                     .headers = {{"Retry-After", "120"}},
                                                     .body = "{}",
                                                     .delay = 5ms,
                                                     .trickle_bytes = 1,
                                                     .trickle_pause = 2ms,
                                                     .cut_after = 1,
                                                     .content_length = false}}));
  // A route without method or path gets "*" for both.
  EXPECT_EQ(script->routes[1], (Route{"*", "*", ScriptedAnswer{.generated_bytes = 100}}));
  EXPECT_EQ(script->fallback, ScriptedAnswer{.status = 503});
  EXPECT_EQ(parse_script("{}")->fallback.status, 404);
  // Each refused script with its exact message, so the path in every message is checked too.
  const std::pair<const char*, const char*> bad[] = {
      {"[]", "script: the file must be a JSON object"},
      {R"({"route": []})", "script: unknown key `route`"},
      {R"({"routes": [{}]})", "script.routes[0]: missing key `answer`"},
      {R"({"routes": [{"answer": {"status": 99}}]})", "script.routes[0].answer.status must be from 100 to 999"},
      {R"({"fallback": {"status": "200"}})", "script.fallback.status must be a whole number from 0 to 999"},
      {R"({"fallback": {"headers": [["Bad Name", "v"]]}})",
       "script.fallback.headers: a name is not a token or a value holds a control byte"},
      {R"({"fallback": {"headers": [["X", "a\nb"]]}})",
       "script.fallback.headers: a name is not a token or a value holds a control byte"},
      {R"({"fallback": {"delay_ms": -1}})", "script.fallback.delay_ms must be a whole number from 0 to 600000"},
      {R"({"fallback": {"colour": 1}})", "script.fallback: unknown key `colour`"},
  };
  for (const auto& [text, message] : bad) {
    const auto got = parse_script(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), message);
  }
}

// The program: prints its address, answers from its script and then from the match routes, logs
// no header value and no token, stops on SIGTERM.
TEST(DevServiceProgram, ServesItsScriptUntilTerminated) {
  server::test::ScratchDir dir;
  const std::string script = dir.file("script.json");
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(R"({"routes": [{"path": "/hello", "answer": {"body": "hi"}}]})", f);
    std::fclose(f);
  }
  // The program is expected next to the test binary.
  const std::string program =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "hv_devservice").string();
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and error share the pipe; the child closes the read end.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args{program, "--script", script, "--match"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  const std::string banner = server::test::read_line(out[0]);
  const std::string prefix = "hv_devservice: serving http://127.0.0.1:";
  ASSERT_TRUE(banner.starts_with(prefix)) << banner;
  // stoi reads the digits of the port and stops at the first character after them.
  const auto port = static_cast<std::uint16_t>(std::stoi(banner.substr(prefix.size())));
  {
    RawClient c(port);
    // The seat header carries a secret value that must never reach the log.
    c.send("GET /hello HTTP/1.1\r\nX-HV-Seat: secret-seat\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(c.read_to_close(), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
  }
  // One log line per request: method, target and status.
  EXPECT_EQ(server::test::read_line(out[0]), "hv_devservice: GET /hello 200");
  {
    const std::string body = R"({"region":"uk","settings":{}})";
    RawClient c(port);
    // The script has no route for this path, so the match routes answer it.
    c.send(fmt::format("POST /api/v1/allocate HTTP/1.1\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                       body.size(), body));
    const std::string got = c.read_to_close();
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
    // Its servers' ids read as join codes.
    EXPECT_NE(got.find(R"("id":"a00000000001")"), std::string::npos) << got;
    EXPECT_NE(got.find(R"("token":"kqzv3810274956")"), std::string::npos) << got;
  }
  EXPECT_EQ(server::test::read_line(out[0]), "hv_devservice: POST /api/v1/allocate 200");
  {
    RawClient c(port);
    c.send("GET /v1/lessons/lesson0000001/pupil HTTP/1.1\r\nX-HV-Lesson-Token: secret-lesson\r\n"
           "Connection: close\r\n\r\n");
    // The lesson token is another secret that must stay out of the log.
    EXPECT_TRUE(c.read_to_close().starts_with("HTTP/1.1 200 OK\r\n"));
  }
  EXPECT_EQ(server::test::read_line(out[0]), "hv_devservice: GET /v1/lessons/lesson0000001/pupil 200");
  {
    RawClient c(port);
    c.send("GET /v1/nowhere HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(c.read_to_close().starts_with("HTTP/1.1 404 Not Found\r\n"));
  }
  EXPECT_EQ(server::test::read_line(out[0]), "hv_devservice: GET /v1/nowhere 404");
  ::kill(pid, SIGTERM);
  // Everything the program writes after SIGTERM, up to its exit.
  const std::string rest = server::test::read_all(out[0]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(rest, "hv_devservice: stopped\n");
  // The earlier log lines were compared whole; this checks the last output for either secret
  // value.
  EXPECT_EQ(rest.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace dev_service_test
}  // namespace hv::devservice

// Registration against a loopback HTTPS directory with its own certificate authority, made at test
// time, and a self-signed double that the client must refuse.
#include "hv_server/program/server_list.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "hv_server/tests/program/program_support.hpp"

namespace hv::server {
namespace program_server_list_test {
namespace {

using namespace std::chrono_literals;

struct Seen {
  std::string method, path, body, content_type;
};

// A directory on 127.0.0.1 that records every request and answers with the current status and body.
class Directory {
 public:
  Directory(const std::string& cert, const std::string& key) : server_(cert.c_str(), key.c_str()) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      std::string path = req.path;
      // Each query parameter is appended as k=v with no separator between pairs; the tests only
      // compare against a single pair such as port=27015, giving "/v1/servers?port=27015".
      if (!req.params.empty()) {
        path += '?';
        for (const auto& [k, v] : req.params) path += k + "=" + v;
      }
      // The request is recorded before it is answered, under the mutex that answer() and seen()
      // also take, because the server thread writes while the test thread reads.
      seen_.push_back({req.method, path, req.body, req.get_header_value("Content-Type")});
      res.status = status_;
      res.set_content(body_, "application/json");
    };
    // Only POST and DELETE on any path are routed, so only those methods end up in seen_.
    server_.Post(".*", handle);
    server_.Delete(".*", handle);
    // The chosen port is kept; valid() treats a port of zero or below as a failed bind.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // stop() comes first because listen_after_bind() on the thread only returns once the server is
  // stopped, and join() would otherwise wait forever.
  ~Directory() {
    server_.stop();
    thread_.join();
  }
  bool valid() const { return port_ > 0 && server_.is_valid(); }
  std::string url(std::string_view suffix = "") const { return fmt::format("https://127.0.0.1:{}{}", port_, suffix); }
  // Sets the status and body for every later request; until it is called, each answer is 200 with
  // a ttl_s of 60.
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  int status_ = 200;
  std::string body_ = R"({"ttl_s": 60})";
};

// Each test gets a fresh scratch folder, fresh certificates, a directory serving the
// authority-signed leaf, and a client that trusts only that authority. dir_ is declared first, so
// it is destroyed last, after the directory has stopped.
class ServerList : public ::testing::Test {
 protected:
  void SetUp() override {
    certs_ = test::make_test_certificates(dir_);
    // A failed ASSERT in SetUp skips the test body, so the tests never touch an empty certs_.
    ASSERT_TRUE(certs_) << "the openssl program (installed by the setup) could not make the test certificates";
    directory_ = std::make_unique<Directory>(certs_->server_cert, certs_->server_key);
    ASSERT_TRUE(directory_->valid());
    client_.ca_file = certs_->ca_cert;
  }

  test::ScratchDir dir_;
  std::optional<test::TestCertificates> certs_;
  std::unique_ptr<Directory> directory_;
  RegistryClient client_;
};

// Collects the lines the list thread reports through record_line; it is shared by every test, so
// each threaded test clears it before starting.
std::mutex log_mutex;
std::vector<std::string> log_lines;
void record_line(std::string_view line) {
  std::lock_guard lock(log_mutex);
  log_lines.emplace_back(line);
}
std::vector<std::string> logged() {
  std::lock_guard lock(log_mutex);
  return log_lines;
}

// Zero, one and two trailing slashes all give the same single "/v1/servers" path.
TEST(ServerListUrl, TrailingSlashesAreRemovedBeforeThePath) {
  EXPECT_EQ(registry_servers_url("https://list.example"), "https://list.example/v1/servers");
  EXPECT_EQ(registry_servers_url("https://list.example/"), "https://list.example/v1/servers");
  EXPECT_EQ(registry_servers_url("https://list.example//"), "https://list.example/v1/servers");
}

// The expected JSON escapes the double quotes in the name, keeps the apostrophe as it is, and
// carries a fixed version string.
TEST(ServerListBody, CarriesPortsNameMapAndVersionAsJson) {
  EXPECT_EQ(registration_body(27015, 27016, "Bob's \"den\"", "arena"),
            R"({"port":27015,"query_port":27016,"name":"Bob's \"den\"","map":"arena","version":"0.1.0-alpha.12"})");
}

// The suffix "//" checks that trailing slashes are dropped on the real request too: exactly one
// POST reaches "/v1/servers" with the body unchanged, and the default answer yields 60.
TEST_F(ServerList, RegistersWithAPostAndReadsTheTimeToLive) {
  const std::string body = registration_body(27015, 27016, "den", "arena");
  auto ttl = register_server(client_, directory_->url("//"), body);
  ASSERT_TRUE(ttl) << ttl.error();
  EXPECT_EQ(*ttl, 60u);
  const auto seen = directory_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/servers");
  EXPECT_EQ(seen[0].body, body);
  EXPECT_EQ(seen[0].content_type, "application/json");
}

TEST_F(ServerList, AnswersAreJudgedByStatusAndBody) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::uint64_t> ttl;  // none: an error
    std::string error_start;
  };
  // A ttl_s of 7 is read as given, while a negative, fractional or missing ttl_s falls back to 45.
  // A 2xx answer whose body is empty or not JSON is an error. A 500 or 404 is an error named by
  // its status, even when the body holds a usable ttl_s.
  const std::vector<Case> cases{
      {200, R"({"ttl_s": 7})", 7, ""},
      {200, R"({"ttl_s": -1})", 45, ""},
      {200, R"({"ttl_s": 2.5})", 45, ""},
      {201, R"({})", 45, ""},
      {200, "", std::nullopt, "registry answer is not JSON: "},
      {200, "ok", std::nullopt, "registry answer is not JSON: "},
      {500, R"({"ttl_s": 7})", std::nullopt, "registry answered 500"},
      {404, "", std::nullopt, "registry answered 404"},
  };
  // The same directory serves every case; only its answer changes before each request.
  for (const auto& c : cases) {
    directory_->answer(c.status, c.body);
    auto ttl = register_server(client_, directory_->url(), "{}");
    if (c.ttl) {
      ASSERT_TRUE(ttl) << c.status << " " << c.body << ": " << ttl.error();
      EXPECT_EQ(*ttl, *c.ttl) << c.body;
    } else {
      ASSERT_FALSE(ttl) << c.status << " " << c.body;
      EXPECT_TRUE(ttl.error().starts_with(c.error_start)) << ttl.error();
    }
  }
}

// The port goes in the query of a DELETE; a 503 answer yields exactly "registry answered 503".
TEST_F(ServerList, DeregistersWithADeleteNamingThePort) {
  ASSERT_TRUE(deregister_server(client_, directory_->url("/"), 27015));
  const auto seen = directory_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "DELETE");
  EXPECT_EQ(seen[0].path, "/v1/servers?port=27015");
  directory_->answer(503, "");
  auto refused = deregister_server(client_, directory_->url(), 27015);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "registry answered 503");
}

// The impostor serves a self-signed certificate the client's authority did not sign. The failure
// carries the unreachable prefix, and the impostor recorded no request, so the refusal happened
// before any HTTP was exchanged.
TEST_F(ServerList, ACertificateNoTrustedAuthoritySignedIsRefused) {
  Directory impostor(certs_->self_signed_cert, certs_->self_signed_key);
  ASSERT_TRUE(impostor.valid());
  auto ttl = register_server(client_, impostor.url(), "{}");
  ASSERT_FALSE(ttl);
  EXPECT_TRUE(ttl.error().starts_with("registry unreachable: ")) << ttl.error();
  EXPECT_TRUE(impostor.seen().empty());
  // The same double is accepted once its own certificate is the trusted one: the refusal above was
  // the certificate check and nothing else.
  RegistryClient trusting{certs_->self_signed_cert, 5000ms};
  EXPECT_TRUE(register_server(trusting, impostor.url(), "{}"));
}

TEST_F(ServerList, PlainHttpIsNotSpoken) {
  auto ttl = register_server(client_, "http://127.0.0.1:9", "{}");
  ASSERT_FALSE(ttl);
  EXPECT_TRUE(ttl.error().starts_with("registry unreachable: ")) << ttl.error();
}

// Allowed are any 127.x.y.z address, [::1] and localhost in any letter case. Refused are lookalike
// hosts that only start with 127 or localhost, a userinfo part in front of another host, other
// addresses, https, other schemes, a missing scheme and the empty string.
TEST(ServerListPlainHttp, OnlyADirectoryOnThisMachineMaySpeakPlainHttp) {
  struct Case {
    std::string_view url;
    bool plain;
  };
  for (const Case c : {Case{"http://127.0.0.1:8080", true}, Case{"http://127.255.0.9/", true},
                       Case{"http://[::1]:8080/dir", true}, Case{"http://localhost", true},
                       Case{"http://LocalHost:9/", true}, Case{"http://192.0.2.1/", false},
                       Case{"http://128.0.0.1", false}, Case{"http://127.example", false},
                       Case{"http://127.0.0.1.example/", false}, Case{"http://localhost.example", false},
                       Case{"http://127.0.0.1@192.0.2.1/", false}, Case{"http://[::2]/", false},
                       Case{"https://127.0.0.1", false}, Case{"ftp://127.0.0.1", false}, Case{"127.0.0.1", false},
                       Case{"", false}}) {
    EXPECT_EQ(registry_allows_plain_http(c.url), c.plain) << c.url;
  }
}

// The time-out is 20 s and the bound is 10 s. A connection attempt to this unanswering address
// could wait up to 20 s, so finishing under 10 s shows the request was refused before connecting.
TEST(ServerListPlainHttp, PlainHttpElsewhereSendsNothing) {
  // A documentation address nothing answers: a request would wait out the whole time-out.
  const RegistryClient client{"", 20000ms};
  const auto started = std::chrono::steady_clock::now();
  auto ttl = register_server(client, "http://192.0.2.1/", "{}");
  ASSERT_FALSE(ttl);
  EXPECT_TRUE(ttl.error().starts_with("registry unreachable: ")) << ttl.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "refused before any connection";
}

// With a 50 ms period, at least three 500 answers produce a single report, and recovery produces
// one more. At stop the last request is a DELETE, so at least five requests are expected: three
// failures, one success and the DELETE.
TEST_F(ServerList, TheThreadReportsOnlyTransitionsAndDeregistersAtStop) {
  log_lines.clear();
  directory_->answer(500, "");
  ListingConfig listing{directory_->url(), "den"};
  auto handle = start_server_list(listing, 27015, 27016, "arena", 50ms, client_, record_line);
  // Three failed attempts, then the directory recovers.
  while (directory_->seen().size() < 3) std::this_thread::sleep_for(5ms);
  directory_->answer(200, R"({"ttl_s": 45})");
  while (logged().size() < 2) std::this_thread::sleep_for(5ms);
  stop_server_list(handle);

  const auto lines = logged();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "server list: registry answered 500 (play is unaffected; will keep trying)");
  EXPECT_EQ(lines[1], "server list: listed again");
  const auto seen = directory_->seen();
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen.front().body, registration_body(27015, 27016, "den", "arena"));
  EXPECT_EQ(seen.back().method, "DELETE");
  EXPECT_EQ(seen.back().path, "/v1/servers?port=27015");
  for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i].method, "POST");
}

// The directory is built and destroyed only to obtain a port that nothing listens on any more.
TEST_F(ServerList, ADirectoryThatIsDownIsReportedOnceAndTheDeregistrationFailureToo) {
  log_lines.clear();
  // A port nothing listens on: the directory just stopped.
  int port = 0;
  {
    Directory gone(certs_->server_cert, certs_->server_key);
    port = std::stoi(gone.url().substr(gone.url().rfind(':') + 1));
  }
  ListingConfig listing{fmt::format("https://127.0.0.1:{}", port), "den"};
  auto handle = start_server_list(listing, 27015, 27016, "arena", 20ms, client_, record_line);
  // About ten attempts fit into 200 ms at a 20 ms period, yet only one unreachable line is
  // expected, followed by the deregistration failure at stop.
  std::this_thread::sleep_for(200ms);
  stop_server_list(handle);
  const auto lines = logged();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("server list: registry unreachable: ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" (play is unaffected; will keep trying)")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("server list: could not deregister (registry unreachable: ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("); the listing will expire on its own")) << lines[1];
}

}  // namespace
}  // namespace program_server_list_test
}  // namespace hv::server

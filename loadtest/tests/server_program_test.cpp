// The real server program as an operator runs it and as its surroundings fail it: standard error
// closed from the start, a log pipe whose reader goes away, and the terminal closing (SIGHUP) with
// pilots seated and a ratings save still pending.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>

#include "hv_rating/identity.hpp"
#include "hv_rating/ratings.hpp"
#include "loadtest/ratings_check.hpp"
#include "server_harness.hpp"

namespace hv::load {
namespace server_program_test {
namespace {

using namespace std::chrono_literals;
using net::transport::Address;
using net::transport::UdpSocket;

// The pilots' clock: steady time since the first look.
Time flight_time() {
  static const auto origin = std::chrono::steady_clock::now();
  return std::chrono::steady_clock::now() - origin;
}

// Steps the pilots every 2 ms until `done` holds or `limit` has passed; whether `done` came.
bool fly_until(const std::vector<LoadPilot*>& pilots, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    for (LoadPilot* p : pilots) p->step(flight_time());
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

bool seated(const LoadPilot& p) { return p.state() == PilotState::seated; }

// The exit status of a child that ends within `limit` (polled), -1 when killed, -2 when it did not end.
int wait_status(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(5ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -2;
}

TEST(ServerProgram, HostsAPilotWithStandardErrorClosedAndEndsWithStatusZero) {
  test::ScratchDir dir("no_stderr");
  const auto files = test::write_server_config(dir.path, R"("max_players": 2,)");
  const std::string config = files.config.string();
  std::vector<char*> argv{const_cast<char*>(HV_SERVER_PROGRAM), const_cast<char*>("--config"),
                          const_cast<char*>(config.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, HV_SOURCE_DIR);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);

  // Nothing to read a banner from: the pilot's own handshake waits for the server to listen.
  auto pilot = test::new_pilot(*Address::parse_ip("127.0.0.1", files.port), 100, "Quiet");
  ASSERT_TRUE(pilot);
  EXPECT_TRUE(fly_until({&*pilot}, [&] { return seated(*pilot); }, 10s));
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(fly_until({&*pilot}, [&] { return pilot->state() == PilotState::disconnected; }, 1s));
  EXPECT_EQ(pilot->figures().disconnect_reason, "disconnected by server");
  EXPECT_EQ(wait_status(pid, 5s), 0);
}

TEST(ServerProgram, KeepsHostingWhenTheReaderOfItsLogGoesAway) {
  test::ScratchDir dir("log_gone");
  const auto files = test::write_server_config(dir.path, R"("max_players": 2,)");
  auto child = server::test::spawn_child({HV_SERVER_PROGRAM, "--config", files.config.string()}, HV_SOURCE_DIR);
  ASSERT_TRUE(child);
  ASSERT_TRUE(server::test::read_line(child->stderr_fd).starts_with("HV server listening"));
  // The reader goes: every later line of the server meets a broken pipe, the first at the join.
  ::close(child->stderr_fd);
  child->stderr_fd = -1;

  auto first = test::new_pilot(*Address::parse_ip("127.0.0.1", files.port), 100, "First");
  ASSERT_TRUE(first);
  EXPECT_TRUE(fly_until({&*first}, [&] { return seated(*first); }, 10s));
  auto second = test::new_pilot(*Address::parse_ip("127.0.0.1", files.port), 101, "Second");
  ASSERT_TRUE(second);
  EXPECT_TRUE(fly_until({&*first, &*second}, [&] { return seated(*second); }, 10s));
  EXPECT_TRUE(seated(*first));
  ::kill(child->pid, SIGTERM);
  EXPECT_EQ(wait_status(child->pid, 5s), 0);
}

// Two pilots stay seated while a third, rated, walks out: its leave penalty cannot be saved (the
// temporary file's name is taken by a folder), so the save is still pending when the terminal
// closes. The pilots hear the goodbye at once and the final save writes the penalty.
TEST(ServerProgram, SighupSaysGoodbyeToSeatedPilotsAndSavesTheRatings) {
  test::ScratchDir dir("sighup");
  const auto path = (dir.path / "ratings.json").string();
  const std::string key_a = hv::rating::generate_pilot_key(), key_b = hv::rating::generate_pilot_key(),
                    key_w = hv::rating::generate_pilot_key();
  const auto id_of = [](const std::string& key) {
    return *hv::rating::pilot_id_of_key(hv::rating::sign_hello(key, "x", 0)->public_key);
  };
  const hv::rating::Record start{.rating = 1200.0, .matches = 40, .wins = 20};
  ASSERT_TRUE(hv::rating::write_file_durably(
      path, path + ".tmp",
      hv::rating::write_ratings_text({{id_of(key_a), start}, {id_of(key_b), start}, {id_of(key_w), start}}),
      hv::rating::FileAccess::Shared));
  std::filesystem::create_directory(hv::rating::ratings_temp_path(path));

  auto server = test::start_server(
      dir.path,
      fmt::format(R"("max_players": 4, "ratings_file": "{}", "public_addr": "127.0.0.1:$PORT", "allow_unsecure": true,)",
                  path));
  ASSERT_TRUE(server);
  const auto pilot = [&](std::uint64_t id, const std::string& key, const char* callsign) {
    auto socket = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
    PilotPlan plan;
    plan.client_id = id;
    plan.callsign = callsign;
    plan.chat_every = Time(0);
    plan.pilot_key = key;
    plan.proof_address = server->address().to_string();
    return std::move(*LoadPilot::start(std::move(*socket), server->address(), std::move(plan)));
  };
  LoadPilot a = pilot(100, key_a, "StayA"), b = pilot(101, key_b, "StayB"), w = pilot(102, key_w, "Walker");
  ASSERT_TRUE(fly_until({&a, &b, &w}, [&] { return seated(a) && seated(b) && seated(w); }, 10s));
  // Seated in a match under way for a moment, then out.
  fly_until({&a, &b, &w}, [] { return false; }, 100ms);
  w.leave(flight_time());
  ASSERT_TRUE(fly_until({&a, &b}, [&] { return server->log->contains("ratings: could not save"); }, 5s))
      << server->log->text();
  std::filesystem::remove(hv::rating::ratings_temp_path(path));

  ::kill(server->child.pid, SIGHUP);
  EXPECT_TRUE(fly_until({&a, &b}, [&] { return a.state() == PilotState::disconnected && b.state() == PilotState::disconnected; },
                        1s));
  EXPECT_EQ(a.figures().disconnect_reason, "disconnected by server");
  EXPECT_EQ(b.figures().disconnect_reason, "disconnected by server");
  EXPECT_EQ(server->wait(), 0) << server->log->text();

  const auto report = check_ratings_file(path);
  ASSERT_TRUE(report.problems.empty()) << report.problems[0];
  EXPECT_EQ(report.records.at(id_of(key_w)).matches, start.matches + 1);
  EXPECT_EQ(report.records.at(id_of(key_w)).rating, hv::rating::leave_penalty_record(start).rating);
  EXPECT_EQ(report.records.at(id_of(key_a)).matches, start.matches);
}

// The flooding server takes hv_server's options: the configuration file named by --config is read
// (the banner shows the file's port, not the default), and one it cannot read or parse ends it at
// start-up with the reader's words and a non-zero status. It sits beside this test program.
TEST(ServerProgram, FloodServerReadsTheConfigurationFileItIsGiven) {
  const std::string program =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "hv_flood_server").string();
  test::ScratchDir dir("flood_config");
  const auto files = test::write_server_config(dir.path, R"("max_players": 2,)");
  {
    auto child = server::test::spawn_child({program, "--config", files.config.string()}, HV_SOURCE_DIR);
    ASSERT_TRUE(child);
    const std::string banner = server::test::read_line(child->stderr_fd);
    EXPECT_TRUE(banner.starts_with(fmt::format("HV server listening on 127.0.0.1:{} ", files.port))) << banner;
    ::kill(child->pid, SIGTERM);
    EXPECT_EQ(wait_status(child->pid, 5s), 0);
    ::close(child->stderr_fd);
  }
  const std::string broken = (dir.path / "broken.json").string();
  std::ofstream(broken) << R"({"port": )";
  struct Case {
    std::string path;
    const char* words;
  };
  const Case cases[] = {
      {(dir.path / "missing.json").string(), "No such file or directory"},
      {broken, "could not parse server config"},
  };
  for (const Case& c : cases) {
    auto child = server::test::spawn_child({program, "--config", c.path}, HV_SOURCE_DIR);
    ASSERT_TRUE(child);
    // Ended by itself, with a status other than 0 (a server still running is killed: -2).
    const int status = wait_status(child->pid, 5s);
    EXPECT_NE(status, 0) << c.path;
    EXPECT_NE(status, -2) << c.path;
    const std::string said = server::test::read_all(child->stderr_fd);
    ::close(child->stderr_fd);
    EXPECT_NE(said.find(c.words), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace server_program_test
}  // namespace hv::load

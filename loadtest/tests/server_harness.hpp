// The real server program for the harness tests: started on 127.0.0.1 with free ports and a
// configuration written for the test, stopped with SIGTERM (or killed) by the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "hv_net/transport/udp_socket.hpp"
#include "hv_server/tests/program/program_support.hpp"
#include "loadtest/load_pilot.hpp"

namespace hv::load::test {

using namespace std::chrono_literals;
using net::transport::Address;
using net::transport::UdpSocket;

inline std::uint16_t free_port() {
  auto probe = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
  return probe ? probe->local_address()->port() : 0;
}

// The server's standard error, read on a thread as it comes, so that a chatty server never blocks
// on a full pipe while the test is busy flying; the test may look at it at any time.
class ServerLog {
 public:
  std::string text() const {
    const std::lock_guard lock(mutex_);
    return text_;
  }
  bool contains(std::string_view part) const { return text().find(part) != std::string::npos; }
  void append(const char* bytes, std::size_t n) {
    const std::lock_guard lock(mutex_);
    text_.append(bytes, n);
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

struct RunningServer {
  server::test::Child child;
  std::uint16_t port = 0;
  std::uint16_t query_port = 0;
  std::shared_ptr<ServerLog> log = std::make_shared<ServerLog>();
  std::thread reader;

  Address address() const { return *Address::parse_ip("127.0.0.1", port); }
  void start_reading() {
    reader = std::thread([fd = child.stderr_fd, log = log] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) log->append(buffer, static_cast<std::size_t>(n));
    });
  }
  // Sends `signal` (SIGTERM, SIGHUP, or SIGKILL), waits, and gives the exit status (-1: killed).
  int stop(int signal = SIGTERM) {
    ::kill(child.pid, signal);
    return wait();
  }
  int wait() {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (reader.joinable()) reader.join();
    ::close(child.stderr_fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~RunningServer() {
    if (reader.joinable()) stop(SIGKILL);
  }
  RunningServer() = default;
  RunningServer(RunningServer&&) = default;
};

// A configuration for the test in `dir`/server.json on free ports. `extra` is more JSON members,
// each followed by a comma; "$PORT" in it becomes the game port.
struct ServerFiles {
  std::filesystem::path config;
  std::uint16_t port = 0;
  std::uint16_t query_port = 0;
};
inline ServerFiles write_server_config(const std::filesystem::path& dir, const std::string& extra) {
  ServerFiles files{dir / "server.json", free_port(), free_port()};
  std::string members = extra;
  for (auto at = members.find("$PORT"); at != std::string::npos; at = members.find("$PORT"))
    members.replace(at, 5, std::to_string(files.port));
  std::ofstream(files.config) << fmt::format(R"({{{} "port": {}, "query_port": {}, "idle_kick_s": 0}})", members,
                                             files.port, files.query_port);
  return files;
}

// Starts the program in the source folder (its data is there) and waits for its banner.
inline std::unique_ptr<RunningServer> start_server(const std::filesystem::path& dir, const std::string& extra) {
  const ServerFiles files = write_server_config(dir, extra);
  auto child = server::test::spawn_child({HV_SERVER_PROGRAM, "--config", files.config.string()}, HV_SOURCE_DIR);
  if (!child) return nullptr;
  const std::string banner = server::test::read_line(child->stderr_fd);
  if (!banner.starts_with("HV server listening")) {
    ADD_FAILURE() << banner;
    return nullptr;
  }
  auto running = std::make_unique<RunningServer>();
  running->child = *child;
  running->port = files.port;
  running->query_port = files.query_port;
  running->start_reading();
  return running;
}

inline std::optional<LoadPilot> new_pilot(const Address& to, std::uint64_t id, std::string callsign) {
  auto socket = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
  if (!socket) return std::nullopt;
  PilotPlan plan;
  plan.client_id = id;
  plan.callsign = std::move(callsign);
  plan.seed = id;
  plan.chat_every = 700ms;  // within the chat budget of a line every 2 s after a burst of 4
  auto pilot = LoadPilot::start(std::move(*socket), to, std::move(plan));
  if (!pilot) return std::nullopt;
  return std::move(*pilot);
}

// A scratch folder removed at the end of the test.
struct ScratchDir {
  std::filesystem::path path;
  explicit ScratchDir(const std::string& name)
      : path(std::filesystem::temp_directory_path() / fmt::format("hv_load_{}_{}", name, ::getpid())) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
};

}  // namespace hv::load::test

/*
 * Starts and tracks dedicated server processes for the match routes. allocate finds a free
 * loopback UDP port pair, writes a per-server JSON configuration with a random seat token into the
 * scratch folder made by the constructor, spawns the program with its output going to a log file,
 * and records the Server under an id built from a counter. status, release, quick_play_server and
 * address_of look servers up by id under one mutex. reap_locked notices children that ended on
 * their own and stop_locked ends them with SIGTERM then SIGKILL, both removing the server's files.
 * A server is marked ready only when a status call finds its query port answering.
 */
#include "devservice/server_fleet.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "hv_json/writer.hpp"
#include "hv_net/query.hpp"

// The process environment, handed unchanged to each spawned server.
extern char** environ;

namespace hv::devservice {

namespace {

namespace se = services::service_error;

// A UDP port on 127.0.0.1 that is free now, with the next one free as well (the server's query
// port); 0 when none was found.
std::uint16_t fleet_free_port_pair() {
  // Up to 32 tries: binding to port 0 lets the kernel pick a free port, then port + 1 is bound to
  // see that it is free as well. Both sockets are closed before returning, so the pair is known
  // free only at the moment of the check.
  for (int attempt = 0; attempt < 32; ++attempt) {
    const int a = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (a < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    std::uint16_t port = 0;
    if (::bind(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(a, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
    }
    bool next_free = false;
    // Port 65535 has no next port, so it counts as a miss and the loop tries again.
    if (port != 0 && port < 65535) {
      const int b = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in next = addr;
      next.sin_port = htons(static_cast<std::uint16_t>(port + 1));
      next_free = b >= 0 && ::bind(b, reinterpret_cast<sockaddr*>(&next), sizeof next) == 0;
      if (b >= 0) ::close(b);
    }
    ::close(a);
    if (next_free) return port;
  }
  return 0;
}

std::string fleet_seat_token() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string token;
  // Each of the 20 characters is one random_device draw taken modulo 36; sizeof counts the
  // terminating zero, hence the minus one.
  for (int i = 0; i < 20; ++i) token.push_back(kChars[device() % (sizeof kChars - 1)]);
  return token;
}

// Builds a loopback IPv4 address in the sockaddr_storage form query_server_info takes, and reports
// only whether an answer came within `wait`.
bool fleet_query_answers(std::uint16_t query_port, std::chrono::milliseconds wait) {
  sockaddr_storage storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(query_port);
  v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return net::query_server_info(storage, wait).has_value();
}

// A call that gives no seat never matches, so status and release need the token.
bool fleet_seat_matches(const std::string& seat, std::optional<std::string_view> given) {
  return given && *given == seat;
}

}  // namespace

ServerFleet::ServerFleet(FleetOptions options) : options_(std::move(options)) {
  std::string pattern = "/tmp/hv_devservice_fleet_XXXXXX";
  // mkdtemp makes a directory with a unique name in place of the X's; on failure scratch_ stays
  // empty and every allocate is refused.
  if (::mkdtemp(pattern.data()) != nullptr) scratch_ = pattern;
}

ServerFleet::~ServerFleet() {
  stop_all();
  // rmdir removes the folder only if it is empty.
  if (!scratch_.empty()) ::rmdir(scratch_.c_str());
}

void ServerFleet::stop_all() {
  const std::lock_guard lock(mutex_);
  for (auto& [id, server] : servers_) {
    stop_locked(server);
    // Marked closed so later status calls answer Closed for these servers rather than Failed.
    server.closed = true;
  }
}

std::expected<services::Allocation, services::ServiceError> ServerFleet::allocate(std::string_view,
                                                                                   const json::Value& settings) {
  // The settings must be a JSON object; the region is not used.
  if (settings.kind() != json::Value::Kind::Object)
    return std::unexpected(services::ServiceError{se::InvalidSettings{}});
  const std::lock_guard lock(mutex_);
  if (scratch_.empty() || options_.server_program.empty()) return std::unexpected(services::ServiceError{});
  std::size_t live = 0;
  // Servers are reaped first so those that ended on their own do not count: with max_servers 4 and
  // one of four exited, a fifth allocation goes ahead.
  for (auto& [id, server] : servers_) {
    reap_locked(server);
    live += server.pid > 0 ? 1 : 0;
  }
  if (live >= options_.max_servers) return std::unexpected(services::ServiceError{se::NoRoom{}});
  const std::uint16_t port = fleet_free_port_pair();
  if (port == 0) return std::unexpected(services::ServiceError{se::NoRoom{}});

  // "a" then the counter padded to 11 digits, so the first id is "a00000000001"; the counter only
  // grows, so an id is never given twice.
  const std::string id = fmt::format("a{:011}", ++counter_);
  Server server;
  server.port = port;
  server.query_port = static_cast<std::uint16_t>(port + 1);
  server.seat = fleet_seat_token();
  server.config_path = fmt::format("{}/{}.json", scratch_, id);
  server.log_path = fmt::format("{}/{}.log", scratch_, id);
  // Refers into `server`, so it is used only before `server` is moved into the map.
  const std::string& log_path = server.log_path;

  // The configuration holds the seat token: readable by this user only, removed with the server.
  json::Writer w(false);
  json::Value::Object config;
  config.emplace_back("bind", json::Value("127.0.0.1"));
  config.emplace_back("port", json::Value(json::Number::from_u64(port)));
  config.emplace_back("max_players", json::Value(json::Number::from_u64(8)));
  config.emplace_back("data_dir", json::Value(options_.data_dir));
  config.emplace_back("mods_dir", json::Value(""));
  config.emplace_back("seat_token", json::Value(server.seat));
  json::Value(std::move(config)).write(w);
  const std::string text = w.take();
  const int fd = ::open(server.config_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(services::ServiceError{});
  // A short write counts as a failure, and the half-written file is removed.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0 || !written) {
    ::unlink(server.config_path.c_str());
    return std::unexpected(services::ServiceError{});
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads from /dev/null, writes standard output to its log file, created readable by
  // this user only, and standard error to the same file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The service blocks its stop signals for sigwait; the server must get them as usual.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // Otherwise the child would inherit this process's blocked signals; SIGPIPE is also set back to
  // its default action.
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> argv{options_.server_program, "--config", server.config_path};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so server_program must be a path to the program.
  const int spawned = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    ::unlink(server.config_path.c_str());
    return std::unexpected(services::ServiceError{});
  }
  server.pid = pid;
  const auto [it, inserted] = servers_.emplace(id, std::move(server));
  services::Allocation answer = record_locked(it->first, it->second);
  answer.eta_s = 5;
  return answer;
}

std::expected<services::Allocation, services::ServiceError> ServerFleet::status(
    std::string_view id, std::optional<std::string_view> seat) {
  std::uint16_t query_port = 0;
  {
    const std::lock_guard lock(mutex_);
    const auto it = servers_.find(id);
    if (it == servers_.end() || !fleet_seat_matches(it->second.seat, seat))
      return std::unexpected(services::ServiceError{se::Expired{}});
    Server& server = it->second;
    reap_locked(server);
    // No query is sent for a server that is already ready, closed, failed or without a process;
    // its record is returned as it stands.
    if (server.ready || server.closed || server.error || server.pid <= 0) return record_locked(it->first, server);
    query_port = server.query_port;
  }
  // The query may take its whole wait: asked outside the lock so other calls go on meanwhile.
  const bool answers = fleet_query_answers(query_port, options_.query_wait);
  const std::lock_guard lock(mutex_);
  // Looked up again because the lock was dropped; a release or stop may have run meanwhile, so
  // ready is set only if the server still has a process and is not closed.
  const auto it = servers_.find(id);
  if (it == servers_.end()) return std::unexpected(services::ServiceError{se::Expired{}});
  if (answers && it->second.pid > 0 && !it->second.closed) it->second.ready = true;
  return record_locked(it->first, it->second);
}

std::expected<void, services::ServiceError> ServerFleet::release(std::string_view id,
                                                                 std::optional<std::string_view> seat) {
  const std::lock_guard lock(mutex_);
  const auto it = servers_.find(id);
  if (it == servers_.end() || !fleet_seat_matches(it->second.seat, seat))
    return std::unexpected(services::ServiceError{se::Expired{}});
  // The stop runs under the lock and may take up to stop_grace; the entry stays with closed set,
  // so later status calls answer Closed.
  stop_locked(it->second);
  it->second.closed = true;
  return {};
}

// The last quick-play server is reused while it still has a process and is not closed; it is
// reaped first, so one that ended is replaced by a new allocation.
std::expected<services::Allocation, services::ServiceError> ServerFleet::quick_play_server() {
  std::optional<std::string> id;
  std::string seat;
  {
    const std::lock_guard lock(mutex_);
    if (quick_play_id_) {
      const auto it = servers_.find(*quick_play_id_);
      reap_locked(it->second);
      if (it->second.pid > 0 && !it->second.closed) {
        id = it->first;
        seat = it->second.seat;
      }
    }
  }
  if (!id) {
    auto started = allocate("", json::Value(json::Value::Object{}));
    if (!started) return started;
    const std::lock_guard lock(mutex_);
    quick_play_id_ = started->id;
    return started;
  }
  // Answered as an ordinary status call with the stored seat, which may query the server and mark
  // it ready.
  return status(*id, seat);
}

std::optional<std::string> ServerFleet::address_of(std::string_view id) {
  const std::lock_guard lock(mutex_);
  const auto it = servers_.find(id);
  // Only a ready server that is not closed and still has a process gives an address.
  if (it == servers_.end() || !it->second.ready || it->second.closed || it->second.pid <= 0) return std::nullopt;
  return fmt::format("127.0.0.1:{}", it->second.port);
}

bool ServerFleet::knows(std::string_view id) const {
  const std::lock_guard lock(mutex_);
  return servers_.contains(id);
}

// Counts entries with a process id, which can include a server that ended but has not been reaped
// yet.
std::size_t ServerFleet::running() const { return running_pids().size(); }

std::vector<pid_t> ServerFleet::running_pids() const {
  const std::lock_guard lock(mutex_);
  std::vector<pid_t> pids;
  for (const auto& [id, server] : servers_)
    if (server.pid > 0) pids.push_back(server.pid);
  return pids;
}

services::Allocation ServerFleet::record_locked(const std::string& id, const Server& server) const {
  services::Allocation a;
  a.id = id;
  a.token = server.seat;
  a.poll_after_ms = 1000;
  // Closed wins over an error, an error over ready; anything else is still starting. The address
  // is given only when ready.
  if (server.closed) {
    a.state = services::AllocationState::Closed;
  } else if (server.error) {
    a.state = services::AllocationState::Failed;
    a.error = server.error;
  } else if (server.ready) {
    a.state = services::AllocationState::Ready;
    a.address = fmt::format("127.0.0.1:{}", server.port);
  } else {
    a.state = services::AllocationState::Starting;
  }
  return a;
}

// A server that ended on its own is reaped here and its allocation fails.
void ServerFleet::reap_locked(Server& server) {
  if (server.pid <= 0) return;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so only a child that has ended is
  // handled.
  if (::waitpid(server.pid, &status, WNOHANG) != server.pid) return;
  server.pid = -1;
  ::unlink(server.config_path.c_str());
  ::unlink(server.log_path.c_str());
  // Only a server not closed is marked failed: exit status 3 gives "The server stopped with status
  // 3."; one ended by a signal gets the plain message.
  if (!server.closed) {
    server.ready = false;
    server.error = WIFEXITED(status) ? fmt::format("The server stopped with status {}.", WEXITSTATUS(status))
                                     : std::string("The server stopped.");
  }
}

// SIGTERM, a grace period for the server to end, then SIGKILL; the child is always reaped.
void ServerFleet::stop_locked(Server& server) {
  if (server.pid <= 0) return;
  const pid_t pid = server.pid;
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + options_.stop_grace;
  int status = 0;
  pid_t done = 0;
  // Polls every 5 ms until the child ends or stop_grace (3000 ms by default) passes; the caller's
  // lock is held throughout.
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Still running after the grace period: SIGKILL, then a blocking wait, retried when a signal
  // interrupts it.
  if (done == 0) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  server.pid = -1;
  server.ready = false;
  ::unlink(server.config_path.c_str());
  ::unlink(server.log_path.c_str());
}

}  // namespace hv::devservice

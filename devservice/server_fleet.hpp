// Real servers for the development service's match routes: an allocation starts the dedicated
// server program as a child process, bound to 127.0.0.1 on ports of its own, with a configuration
// this fleet writes (a fresh seat token, the data folder it was given). The allocation is starting
// until the server's query answers, then ready with its address and seat; a release or the end of
// the fleet stops the server by its process id. At most `max_servers` run at once; one more is
// answered `NoRoom`.
//
// Only a development tool: the servers listen on loopback only and live no longer than the fleet.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "hv_json/value.hpp"
#include "hv_services/match_records.hpp"
#include "hv_services/service_error.hpp"

namespace hv::devservice {

struct FleetOptions {
  std::string server_program;  // the dedicated server program to start
  std::string data_dir;        // the game's data folder, handed to every server
  std::size_t max_servers = 4;
  // How long a status call waits for the server's query answer.
  std::chrono::milliseconds query_wait{250};
  // How long a stopped server gets to end after SIGTERM before it is killed.
  std::chrono::milliseconds stop_grace{3000};
};

class ServerFleet {
 public:
  // The scratch folder for the configurations is made here; a fleet without one answers every
  // allocation `Unavailable`.
  explicit ServerFleet(FleetOptions options);
  ~ServerFleet();  // stops every server still running
  ServerFleet(const ServerFleet&) = delete;
  ServerFleet& operator=(const ServerFleet&) = delete;

  std::expected<services::Allocation, services::ServiceError> allocate(std::string_view region,
                                                                        const json::Value& settings);
  // `Expired` for an id this fleet never gave or whose seat token does not match.
  std::expected<services::Allocation, services::ServiceError> status(std::string_view id,
                                                                      std::optional<std::string_view> seat);
  std::expected<void, services::ServiceError> release(std::string_view id, std::optional<std::string_view> seat);
  // The one server that quick matches are sent to: started at the first call (and again once it
  // went), then its state as a status call would answer it.
  std::expected<services::Allocation, services::ServiceError> quick_play_server();
  // Where a ready server's id leads (the id reads as a join code), or none.
  std::optional<std::string> address_of(std::string_view id);

  bool knows(std::string_view id) const;
  std::size_t running() const;
  // The process ids of the servers still running.
  std::vector<pid_t> running_pids() const;
  // Stops every server (the destructor does this too).
  void stop_all();

 private:
  struct Server {
    pid_t pid = -1;  // -1 once stopped or ended
    std::uint16_t port = 0;
    std::uint16_t query_port = 0;
    std::string seat;
    std::string config_path;
    std::string log_path;
    bool ready = false;
    bool closed = false;
    std::optional<std::string> error;
  };
  services::Allocation record_locked(const std::string& id, const Server& server) const;
  void stop_locked(Server& server);
  void reap_locked(Server& server);

  FleetOptions options_;
  std::string scratch_;
  mutable std::mutex mutex_;
  std::uint64_t counter_ = 0;
  std::map<std::string, Server, std::less<>> servers_;
  std::optional<std::string> quick_play_id_;
};

}  // namespace hv::devservice

// The dedicated server program: command line, configuration, the server's state and its start-up.
// Every start-up failure is one line "{code line} [{record key}]: {detail}" on standard error and
// exit status 1; a normal end (shutdown request or idle exit) is status 0. Nothing goes to standard
// output.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hv_net/error_code.hpp"
#include "hv_net/transport/address.hpp"
#include "hv_server/config.hpp"
#include "hv_server/game_transport.hpp"
#include "hv_server/match_server.hpp"
#include "hv_server/program/metadata_lookup.hpp"
#include "hv_server/program/server_list.hpp"
#include "hv_server/query_responder.hpp"

namespace hv::server {

// Seconds a client went without counted activity, and whether this idle spell was warned about.
struct IdleTimer {
  double idle_s = 0.0;
  bool warned = false;
};

// An identity proof the server accepted: it proves the identity only from the host that first sent
// it (any port: a pilot who reconnects gets a new one), until the minute after which it would no
// longer verify.
struct AcceptedProof {
  net::transport::Address host;  // the source address with port 0
  uint64_t last_minute = 0;
};

// The per-client tables of the session layer, keyed by the transport's client id; empty at start.
struct SessionTables {
  std::vector<uint64_t> known_clients;  // the ids the transport held in the previous tick
  std::map<uint64_t, IdleTimer> idle_timers;
  std::map<uint64_t, std::chrono::steady_clock::time_point> info_answered_at;
  std::map<uint64_t, std::string> reported_builds;  // the build of the client's last Version
  std::vector<std::pair<uint64_t, double>> pending_disconnects;  // (id, seconds left), in scheduling order
  uint64_t names_sent_version = 0;
  std::map<std::string, AcceptedProof> accepted_proofs;  // by signature text
};

struct DedicatedServer {
  ServerConfig config;  // validated; public_addr holds the looked-up address for "gce-metadata"
  MatchServer core;
  ServerTransport transport;
  QuerySocket query_socket;
  SessionTables session;
};

// Settings of the program that are not part of a server's configuration.
struct ProgramSettings {
  MetadataService metadata;
  RegistryClient registry;
};

// The options of the command line. Each is looked up on its own: the first argument equal to its
// name that has another argument after it gives that argument as the value.
struct CommandLine {
  std::optional<std::string> config_path;
  std::optional<std::string> port;
  std::optional<std::string> query_port;
  std::optional<std::string> bind;
};
CommandLine parse_command_line(std::span<const std::string> args);

// An optional '+' then one or more decimal digits, at most 65535; none for anything else.
std::optional<std::uint16_t> parse_port_value(std::string_view text);

// Why start-up ended: the registry record and the detail (a configuration error or a text).
struct StartupError {
  const net::ErrorCodeEntry* entry = nullptr;
  std::variant<std::string, ServerConfigError> detail;
  // The detail as text.
  std::string text() const;
};

// The line report_startup_error prints (without its line break): absolute paths in the detail are
// shortened.
std::string format_startup_error(const net::ErrorCodeEntry& entry,
                                 const std::variant<std::string, ServerConfigError>& detail);
// Prints that line on standard error and exits with status 1.
[[noreturn]] void report_startup_error(const net::ErrorCodeEntry& entry,
                                       const std::variant<std::string, ServerConfigError>& detail);

// Steps 2 to 4 of start-up: the configuration file or the defaults, the overrides, validation.
std::expected<ServerConfig, StartupError> load_server_config(const CommandLine& command_line);

// The query socket's address: the game address's IP with `query_port`, else port + 1 (wrapping in
// 16 bits), or any free port when the game port is 0.
net::transport::Address query_socket_bind_address(const net::transport::Address& game, const ServerConfig& config);

// Builds the server's state. A missing or broken data folder fails with the server_data record (the
// folders looked in, or the file that would not load, are also logged in full); every other failure
// with server_bind. The "public_addr: ..." line of a metadata lookup goes to the log.
std::expected<DedicatedServer, StartupError> start_server(ServerConfig config, const ProgramSettings& settings = {});

// "HV server listening on {} (query port {}, {} Hz, up to {} players)".
std::string format_banner(const net::transport::Address& public_address, std::uint16_t query_port, double tick_hz,
                          std::uint64_t max_players);
// IPv4 127.0.0.0/8 and IPv6 ::1.
bool is_loopback(const net::transport::Address& address);

// The program: start-up, the loop until shutdown or idle exit, then the server list's
// deregistration. Returns the exit status (a start-up failure exits from inside).
int server_main(std::span<const std::string> args, const ProgramSettings& settings = {});

}  // namespace hv::server

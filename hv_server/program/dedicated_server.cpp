#include "hv_server/program/dedicated_server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "hv_json/log.hpp"
#include "hv_json/number.hpp"
#include "hv_json/text_file.hpp"
#include "hv_sim/defs/notice.hpp"
#include "hv_server/program/data_folder.hpp"
#include "hv_server/program/server_loop.hpp"
#include "hv_server/program/shutdown_signals.hpp"

namespace hv::server {
namespace {

using net::transport::Address;

// A configuration is a few kilobytes; anything near this is not one.
constexpr std::uintmax_t kConfigFileMaxBytes = 1024 * 1024;

std::optional<std::string> option_value(std::span<const std::string> args, std::string_view name) {
  // The program path comes first and is never an option.
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return std::nullopt;
}

std::string detail_text(const std::variant<std::string, ServerConfigError>& detail) {
  if (const auto* text = std::get_if<std::string>(&detail)) return *text;
  return fmt_server_config_error(std::get<ServerConfigError>(detail));
}

const net::ErrorCodeEntry& record_for(const ServerConfigError& e) {
  return e.kind == ServerConfigError::Kind::Parse ? net::errors::server_config_parse
                                                  : net::errors::server_config_invalid;
}

// A stream the program was started without (`2>&-`) would hand its descriptor to the next file or
// socket opened, and the log would write into that (the ratings lock file, say). It gets /dev/null.
void keep_standard_descriptors_open() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one.
    const int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (opened > fd) {
      ::dup2(opened, fd);
      ::close(opened);
    } else if (opened == fd) {
      ::fcntl(fd, F_SETFD, 0);
    }
  }
}

// "gce-metadata": the cloud host names the external address; the lookup's outcome is logged either
// way, because a secured server cannot start without it.
void resolve_public_addr(ServerConfig& config, const MetadataService& metadata) {
  if (config.public_addr != std::optional<std::string>("gce-metadata")) return;
  const auto ip = lookup_external_ipv4(metadata);
  if (ip) {
    config.public_addr = fmt::format("{}:{}", *ip, config.port);
    hv::log_line(fmt::format("public_addr: Some(\"{}\")", *config.public_addr));
  } else {
    config.public_addr.reset();
    hv::log_line("public_addr: None");
  }
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string> args) {
  return CommandLine{
      .config_path = option_value(args, "--config"),
      .port = option_value(args, "--port"),
      .query_port = option_value(args, "--query-port"),
      .bind = option_value(args, "--bind"),
  };
}

std::optional<std::uint16_t> parse_port_value(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::string StartupError::text() const { return detail_text(detail); }

std::string format_startup_error(const net::ErrorCodeEntry& entry,
                                 const std::variant<std::string, ServerConfigError>& detail) {
  return fmt::format("{} [{}]: {}", net::error_code_line(entry), entry.key,
                     net::redact_detail_paths(detail_text(detail)));
}

// Every connected client is told the server is going, so its game shows a lost connection at once
// instead of after its time-out. The connection layer sends its disconnect notices in this update.
void say_goodbye(ServerTransport& transport) {
  for (const std::uint64_t id : transport.connected_client_ids()) transport.disconnect_client(id);
  transport.update_transport(std::chrono::nanoseconds(0));
}

void report_startup_error(const net::ErrorCodeEntry& entry,
                          const std::variant<std::string, ServerConfigError>& detail) {
  hv::log_line(format_startup_error(entry, detail));
  std::exit(1);
}

std::expected<ServerConfig, StartupError> load_server_config(const CommandLine& command_line) {
  ServerConfig config = default_server_config();
  if (command_line.config_path) {
    const std::string& path = *command_line.config_path;
    auto text = hv::read_text_file(path, kConfigFileMaxBytes);
    if (!text) {
      return std::unexpected(
          StartupError{&net::errors::server_config_read, fmt::format("{}: {}", path, text.error())});
    }
    auto parsed = parse_server_config(*text);
    if (!parsed) {
      return std::unexpected(StartupError{&record_for(parsed.error()),
                                          fmt::format("{}: {}", path, fmt_server_config_error(parsed.error()))});
    }
    config = std::move(*parsed);
  }
  // An unusable number leaves the setting as it was, without a word.
  if (command_line.port) {
    if (auto port = parse_port_value(*command_line.port)) config.port = *port;
  }
  if (command_line.query_port) {
    if (auto port = parse_port_value(*command_line.query_port)) config.query_port = *port;
  }
  if (command_line.bind) config.bind = *command_line.bind;
  if (auto valid = validate_server_config(config); !valid) {
    return std::unexpected(StartupError{&record_for(valid.error()), valid.error()});
  }
  return config;
}

Address query_socket_bind_address(const Address& game, const ServerConfig& config) {
  if (config.query_port) return game.with_port(*config.query_port);
  if (config.port == 0) return game.with_port(0);
  return game.with_port(static_cast<std::uint16_t>(config.port + 1));
}

std::expected<DedicatedServer, StartupError> start_server(ServerConfig config, const ProgramSettings& settings) {
  const auto fail = [](std::string detail) {
    return std::unexpected(StartupError{&net::errors::server_bind, std::move(detail)});
  };
  // The error line shortens absolute paths; the operator also gets the folder named in full.
  const auto data_fail = [](std::string detail, std::string_view folder) {
    hv::log_line(fmt::format("data: {}", folder));
    return std::unexpected(StartupError{&net::errors::server_data, std::move(detail)});
  };
  resolve_public_addr(config, settings.metadata);

  auto data_dir = locate_server_data(config.data_dir, server_data_candidates());
  if (!data_dir) return data_fail(data_dir.error(), data_dir.error());
  config.data_dir = data_dir->string();
  // A configured map that is not there is said by its name on a line of its own: the error line's
  // detail shortens paths, and a relative map path after the folder's would take the name with it.
  if (auto missing = find_missing_map(config.map, config.map_pool, *data_dir, config.mods_dir)) {
    return data_fail(fmt::format("server config: field '{}' names the map '{}', which is not in {}", missing->field,
                                 missing->name, (*data_dir / "maps").string()),
                     missing_map_line(*missing, *data_dir, config.mods_dir));
  }

  auto core = build_match_server_from_config(config);
  if (!core) {
    if (core.error().kind == MatchServerError::Kind::data) {
      std::error_code ec;
      const auto folder = std::filesystem::absolute(*data_dir, ec).lexically_normal().string();
      return data_fail(fmt::format("{}: {}", folder, core.error().text),
                       fmt::format("the data folder {} did not load", folder));
    }
    return fail(core.error().text);
  }

  // The IP and the port apart, so that an IPv6 bind such as "::1" works as well.
  auto game = Address::parse_ip(config.bind, config.port);
  if (!game) return fail(fmt::format("server config: bind/port: {}", game.error()));

  const auto capacity = static_cast<int>(config.max_players + config.coach_slots);
  std::expected<ServerTransport, std::string> transport = std::unexpected(std::string());
  if (!config.netcode_key) {
    transport = ServerTransport::open_unsecured_transport(*game, capacity, tick_interval(config.tick_hz));
  } else {
    if (!config.public_addr) return fail("server config: netcode_key needs public_addr (the address players dial)");
    auto public_address = Address::parse(*config.public_addr);
    if (!public_address) return fail(fmt::format("server config: public_addr: {}", public_address.error()));
    const auto key = parse_hex_key_32(*config.netcode_key);
    if (!key) return fail("server config: netcode_key");
    transport =
        ServerTransport::open_secure_transport(*game, *public_address, capacity, net::transport::Key32(*key),
                                               tick_interval(config.tick_hz));
  }
  if (!transport) return fail(fmt::format("{}: {}", game->to_string(), transport.error()));

  const Address query_address = query_socket_bind_address(*game, config);
  auto query = bind_query_socket(query_address);
  if (!query) return fail(fmt::format("query port {}: {}", query_address.to_string(), query.error().message()));

  return DedicatedServer{std::move(config), std::move(*core), std::move(*transport), std::move(*query), {}};
}

std::string format_banner(const Address& public_address, std::uint16_t query_port, double tick_hz,
                          std::uint64_t max_players) {
  return fmt::format("HV server listening on {} (query port {}, {} Hz, up to {} players)", public_address.to_string(),
                     query_port, hv::json::display_num(tick_hz), max_players);
}

bool is_loopback(const Address& address) {
  const auto ip = address.ip();
  if (address.family() == Address::Family::ipv4) return ip[0] == 127;
  if (address.family() == Address::Family::ipv6) {
    for (size_t i = 0; i + 1 < ip.size(); ++i) {
      if (ip[i] != 0) return false;
    }
    return ip[15] == 1;
  }
  return false;
}

int server_main(std::span<const std::string> args, const ProgramSettings& settings) {
  keep_standard_descriptors_open();
  // Before any other thread starts, so that every thread inherits the blocked signals.
  block_shutdown_signals();
  // The definition loaders' notices go to the one log with everything else.
  hv::sim::set_definition_notice_sink([](std::string_view line) { hv::log_line(line); });

  auto config = load_server_config(parse_command_line(args));
  if (!config) report_startup_error(*config.error().entry, config.error().detail);
  auto started = start_server(std::move(*config), settings);
  if (!started) report_startup_error(*started.error().entry, started.error().detail);
  DedicatedServer& server = *started;

  const Address public_address = server.transport.transport_public_address();
  const std::uint16_t query_port = query_socket_address(server.query_socket).port();
  hv::log_line(format_banner(public_address, query_port, server.config.tick_hz, server.config.max_players));
  if (!is_loopback(public_address)) {
    hv::log_line("This server accepts connections from other machines (see --bind).");
    // Without a grant key anyone who can reach the server may take a coach seat and watch a pilot.
    if (server.config.coach_slots > 0 && !server.config.coach_grant_key) {
      hv::log_line("warning: coach seats are open to anyone: no coach_grant_key is set.");
    }
  }

  std::optional<ServerListHandle> server_list;
  if (server.config.listing) {
    server_list = start_server_list(*server.config.listing, public_address.port(), query_port, server.config.map,
                                    kServerListInterval, settings.registry);
  }

  auto shutdown_requested = std::make_shared<std::atomic<bool>>(false);
  if (auto installed = install_shutdown_handler(shutdown_requested); !installed) {
    hv::log_line(fmt::format("could not install the shutdown handler: {}", installed.error()));
  }

  run_server_loop(server, *shutdown_requested);
  say_goodbye(server.transport);

  if (server_list) stop_server_list(*server_list);
  // Results of the last match may still wait for their save.
  if (server.core.ratings.dirty) {
    if (auto saved = save_ratings(server.core.ratings); !saved) hv::log_line(fmt::format("ratings: {}", saved.error()));
  }
  return 0;
}

}  // namespace hv::server

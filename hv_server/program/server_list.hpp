// Registration with the server directory: a background thread announces the server every 15 s so
// that game clients can find it, and the server takes its listing down when it stops. Failures
// never touch play; they are reported once per run of failures and retried.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "hv_server/config.hpp"

namespace hv::server {

inline constexpr std::string_view kServerVersion = "0.1.0-alpha.12";
inline constexpr std::chrono::seconds kServerListInterval{15};
// The directory's answer is read up to this size; a larger one is a failure.
inline constexpr std::size_t kRegistryAnswerMax = 10 * 1024 * 1024;

// How the HTTPS client reaches the directory. Certificates are always checked; `ca_file` replaces
// the system's certificate authorities (tests trust their own).
struct RegistryClient {
  std::string ca_file;  // empty: the system's store
  std::chrono::milliseconds timeout{5000};
};

// Whether a registry address may be spoken to in plain http: an "http://" address whose host is
// this machine (127.0.0.0/8, ::1 or localhost), such as a development directory. Every other
// address is spoken to over HTTPS only, with its certificate checked.
bool registry_allows_plain_http(std::string_view registry_url);

// "{url without trailing '/'}/v1/servers".
std::string registry_servers_url(std::string_view registry_url);

// The JSON body of a registration.
std::string registration_body(std::uint16_t port, std::uint16_t query_port, std::string_view name,
                              std::string_view map);

// POSTs the body; the answer's "ttl_s" (45 unless a non-negative integer) or the error text.
std::expected<std::uint64_t, std::string> register_server(const RegistryClient& client, std::string_view registry_url,
                                                          std::string_view body);
// DELETEs the listing of the game port.
std::expected<void, std::string> deregister_server(const RegistryClient& client, std::string_view registry_url,
                                                   std::uint16_t port);

// Where the thread's lines go (standard error in the program).
using ServerListLog = void (*)(std::string_view line);
void log_to_stderr(std::string_view line);

struct ServerListHandle {
  RegistryClient client;
  std::string registry_url;
  std::uint16_t port = 0;
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread thread;
  ServerListLog log = log_to_stderr;
};

// The thread's body: register, report transitions, wait `interval` in 100 ms steps, until stopped.
void server_list_loop(const RegistryClient& client, std::string registry_url, std::string body,
                      std::chrono::milliseconds interval, std::shared_ptr<std::atomic<bool>> stop,
                      ServerListLog log);

// Starts the thread; the first registration happens at once.
ServerListHandle start_server_list(const ListingConfig& listing, std::uint16_t port, std::uint16_t query_port,
                                   std::string_view map, std::chrono::milliseconds interval,
                                   RegistryClient client = {}, ServerListLog log = log_to_stderr);

// Sets the stop flag, waits for the thread (a registration in progress completes or times out),
// then deregisters once.
void stop_server_list(ServerListHandle& handle);

}  // namespace hv::server

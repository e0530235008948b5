// hv_flood_server: the dedicated server turned hostile, for measuring what a client holds while a
// server floods it. It runs the real match server (the same configuration file and options as
// hv_server, so a client joins and flies as usual) and, once a client has been connected for
// --after seconds, sends it --per-tick messages of --bytes bytes every tick on the unreliable
// channel, after the tick's own packets, in whatever the update's byte budget has left (what does
// not fit is dropped by the connection layer, as it drops any unreliable excess). Empty and
// one-byte payloads decode as no message, so the client drops each one as it reads it; what it
// holds meanwhile is what is measured. Not run by the tests; stop it with SIGINT or SIGTERM.
//
//   hv_flood_server --config server.json [--port 0] [--per-tick 20000] [--bytes 0] [--after 5]
//
// The banner goes to standard error as hv_server writes it, then once a second
// "flood: {queued} messages queued, {datagrams} datagrams sent in the last second".
//
// The client's figure: join it with `hv_client --connect 127.0.0.1:PORT --no-audio` (under xvfb-run,
// SDL_AUDIODRIVER=dummy, fresh APPDATA and LOCALAPPDATA folders), stop only its main thread once the
// flood runs (ptrace attaches to one thread: seize and interrupt the thread whose id is the process
// id, hold it, detach; or gdb in non-stop mode), and read VmRSS in /proc/PID/status before, during
// and after.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_json/log.hpp"
#include "hv_server/program/dedicated_server.hpp"
#include "hv_server/program/server_loop.hpp"
#include "hv_server/program/server_tick.hpp"
#include "hv_server/program/shutdown_signals.hpp"

namespace {

using namespace std::chrono_literals;

struct Flood {
  long per_tick = 20'000;
  std::size_t bytes = 0;
  double after_s = 5.0;
};

class FloodBody final : public hv::server::LoopBody {
 public:
  FloodBody(hv::server::DedicatedServer& server, const Flood& flood)
      : server_(server), flood_(flood), payload_(flood.bytes, 0x0C) {}

  void tick(std::chrono::nanoseconds elapsed) override {
    hv::server::server_tick(server_, elapsed);
    now_ += elapsed;
    std::map<std::uint64_t, std::chrono::nanoseconds> seen;
    for (const std::uint64_t id : server_.transport.connected_client_ids()) {
      const auto first = first_seen_.find(id);
      const std::chrono::nanoseconds since = first == first_seen_.end() ? now_ : first->second;
      seen.emplace(id, since);
      if (now_ - since < std::chrono::duration<double>(flood_.after_s)) continue;
      for (long i = 0; i < flood_.per_tick; ++i) server_.transport.send_unreliable_payload(id, payload_);
      queued_ += static_cast<std::uint64_t>(flood_.per_tick);
    }
    first_seen_ = std::move(seen);
    server_.transport.send_pending_packets();
    if (now_ - reported_at_ >= 1s) {
      const std::uint64_t datagrams = server_.transport.connection_layer().core().counters().datagrams_sent;
      hv::log_line(fmt::format("flood: {} messages queued, {} datagrams sent in the last second", queued_,
                               datagrams - datagrams_at_report_));
      reported_at_ = now_;
      datagrams_at_report_ = datagrams;
      queued_ = 0;
    }
  }
  bool any_connection() override { return !server_.transport.connected_client_ids().empty(); }

 private:
  hv::server::DedicatedServer& server_;
  Flood flood_;
  std::vector<std::uint8_t> payload_;
  std::chrono::nanoseconds now_{0};
  std::map<std::uint64_t, std::chrono::nanoseconds> first_seen_;  // when each connected client was first seen
  std::chrono::nanoseconds reported_at_{0};
  std::uint64_t datagrams_at_report_ = 0;
  std::uint64_t queued_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Flood flood;
  // The server's options are read as hv_server reads its command line, program path first.
  std::vector<std::string> server_args{argc > 0 ? argv[0] : "hv_flood_server"};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool ours = a == "--per-tick" || a == "--bytes" || a == "--after";
    if (!ours) {
      server_args.push_back(a);
      continue;
    }
    if (i + 1 >= argc) {
      fmt::print(stderr, "{} needs a value\n", a);
      return 2;
    }
    const std::string v = argv[++i];
    try {
      if (a == "--per-tick") flood.per_tick = std::stol(v);
      if (a == "--bytes") flood.bytes = std::stoul(v);
      if (a == "--after") flood.after_s = std::stod(v);
    } catch (const std::exception&) {
      fmt::print(stderr, "{}: not a number: {}\n", a, v);
      return 2;
    }
    if (flood.per_tick < 0 || flood.bytes > 1024 || !(flood.after_s >= 0.0)) {
      fmt::print(stderr, "{}: out of range: {}\n", a, v);
      return 2;
    }
  }

  hv::server::block_shutdown_signals();
  auto config = hv::server::load_server_config(hv::server::parse_command_line(server_args));
  if (!config) hv::server::report_startup_error(*config.error().entry, config.error().detail);
  auto started = hv::server::start_server(std::move(*config));
  if (!started) hv::server::report_startup_error(*started.error().entry, started.error().detail);
  hv::server::DedicatedServer& server = *started;
  hv::log_line(hv::server::format_banner(server.transport.transport_public_address(),
                                         hv::server::query_socket_address(server.query_socket).port(),
                                         server.config.tick_hz, server.config.max_players));
  hv::log_line(fmt::format("flood: {} messages of {} bytes a tick to each client connected for {} s", flood.per_tick,
                           flood.bytes, flood.after_s));

  auto shutdown_requested = std::make_shared<std::atomic<bool>>(false);
  if (auto installed = hv::server::install_shutdown_handler(shutdown_requested); !installed) {
    hv::log_line(fmt::format("could not install the shutdown handler: {}", installed.error()));
  }
  FloodBody body(server, flood);
  hv::server::SteadyLoopClock clock;
  hv::server::run_fixed_rate_loop({server.config.tick_hz, std::nullopt}, clock, body, *shutdown_requested);
  return 0;
}

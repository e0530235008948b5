// hv_udp_proxy: stands between clients and a server and makes the network bad on purpose. Runs
// until interrupted or for --seconds, then prints what it did to the traffic.
//
//   hv_udp_proxy --listen 127.0.0.1:28015 --server 127.0.0.1:27015 [--loss 0.2] [--duplicate 0.05]
//                [--reorder 0.1] [--delay-ms 30] [--jitter-ms 20] [--blackout-every-s 30]
//                [--blackout-s 2] [--seed 1] [--seconds S]
// Each setting applies to both directions.
#include <atomic>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "loadtest/udp_proxy.hpp"

namespace {

// Atomic because the signal handler sets it while the main loop reads it; the handler does nothing
// else.
std::atomic<bool> g_stop{false};
extern "C" void on_signal(int) { g_stop.store(true); }

using hv::load::Time;
using hv::net::transport::Address;

// duration_cast truncates toward zero to Time's tick; the millisecond options divide by 1000
// first, so --delay-ms 30 arrives here as 0.03 s.
Time from_seconds(double s) { return std::chrono::duration_cast<Time>(std::chrono::duration<double>(s)); }

void print_path(const char* name, const hv::load::PathCounters& c) {
  fmt::print("{}: {} entered, {} delivered, {} lost, {} in blackouts, {} duplicated, {} reordered, {} over the cap\n",
             name, c.entered, c.delivered, c.lost, c.blacked_out, c.duplicated, c.reordered, c.overflowed);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  // Ignored so that writing to a closed pipe returns an error instead of ending the process before
  // the counters print.
  std::signal(SIGPIPE, SIG_IGN);
  std::optional<std::string> listen, server;
  // One set of impairments, later copied into both directions.
  hv::load::Impairment m;
  std::uint64_t seed = 1;
  std::optional<double> seconds;
  // Arguments are read as flag/value pairs; a lone last argument is never looked at.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const std::string v = argv[i + 1];
    // stod and stoull throw on text with no leading number or on out-of-range values, and the
    // catch turns that into exit 2; text such as 30x is accepted for its leading 30.
    try {
      if (a == "--listen") listen = v;
      else if (a == "--server") server = v;
      else if (a == "--loss") m.loss = std::stod(v);
      else if (a == "--duplicate") m.duplicate = std::stod(v);
      else if (a == "--reorder") m.reorder = std::stod(v);
      else if (a == "--delay-ms") m.delay = from_seconds(std::stod(v) / 1000.0);
      else if (a == "--jitter-ms") m.jitter = from_seconds(std::stod(v) / 1000.0);
      else if (a == "--blackout-every-s") m.blackout_every = from_seconds(std::stod(v));
      else if (a == "--blackout-s") m.blackout_length = from_seconds(std::stod(v));
      else if (a == "--seed") seed = std::stoull(v);
      else if (a == "--seconds") seconds = std::stod(v);
      else {
        fmt::print(stderr, "unknown option {}\n", a);
        return 2;
      }
    } catch (const std::exception&) {
      fmt::print(stderr, "{}: not a number: {}\n", a, v);
      return 2;
    }
  }
  // Usage errors exit 2, while a proxy that cannot open exits 1.
  if (!listen || !server) {
    fmt::print(stderr, "usage: hv_udp_proxy --listen ADDR --server ADDR [impairments]\n");
    return 2;
  }
  const auto listen_address = Address::parse(*listen);
  const auto server_address = Address::parse(*server);
  if (!listen_address || !server_address) {
    // Shows the error of whichever address failed, checking --listen first.
    fmt::print(stderr, "--listen/--server: {}\n", listen_address ? server_address.error() : listen_address.error());
    return 2;
  }
  // Both directions get the same impairment and share one seed.
  auto proxy = hv::load::UdpProxy::open(
      {.listen = *listen_address, .server = *server_address, .to_server = m, .to_client = m, .seed = seed});
  if (!proxy) {
    fmt::print(stderr, "hv_udp_proxy: {}\n", proxy.error());
    return 1;
  }
  // The listen address is taken from the open proxy, so asking for port 0 shows the port actually
  // bound.
  fmt::print(stderr, "hv_udp_proxy: {} -> {}\n", proxy->listen_address().to_string(), server_address->to_string());
  const auto origin = std::chrono::steady_clock::now();
  while (!g_stop.load()) {
    // Times handed to step are offsets from the start of the run, so --seconds compares against
    // them directly.
    const Time now = std::chrono::steady_clock::now() - origin;
    if (seconds && now >= from_seconds(*seconds)) break;
    proxy->step(now);
    // A signal or the time limit is noticed at the next pass, within about this sleep.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // Counters print whether the loop ended by signal or by time, and both exit 0.
  const auto c = proxy->counters();
  fmt::print("flows: {} opened, {} datagrams refused for want of a flow\n", c.flows_opened, c.flows_refused);
  print_path("to server", c.to_server);
  print_path("to client", c.to_client);
  return 0;
}

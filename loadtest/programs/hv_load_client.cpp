// hv_load_client: many headless pilots (and coaches) flying against one server over real UDP, for
// the soak run and for operators sizing a machine. Prints the run's figures on standard output and
// exits 1 when a pilot failed to get seated, lost its connection, or saw a break of the order rules.
//
//   hv_load_client --server 127.0.0.1:27015 --pilots 16 --coaches 4 --seconds 300
//                  [--hz 60] [--seed 1] [--churn-every 0] [--hostile] [--id-base 1000]
//                  [--attack-from 127.0.0.2] [--token-key FILE]
//
// With --token-key (the secured server's key file, as hv_token reads it) every pilot joins with a
// connect token of its own for the --server address, minted as hv_token mints one.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "hv_net/transport/token_issuer.hpp"
#include "loadtest/hostile.hpp"
#include "loadtest/load_pilot.hpp"

namespace {

using namespace std::chrono_literals;
using hv::load::LoadPilot;
using hv::load::PilotPlan;
using hv::load::PilotState;
using hv::load::Time;
using hv::net::transport::Address;
using hv::net::transport::UdpSocket;

struct Options {
  std::string server = "127.0.0.1:27015";
  int pilots = 16;
  int coaches = 0;
  double seconds = 60.0;
  double hz = 60.0;
  std::uint64_t seed = 1;
  double churn_every = 0.0;  // seconds; 0: nobody leaves
  bool hostile = false;
  std::uint64_t id_base = 1000;
  // The hostile traffic's own host: the server limits handshakes per host, so an attacker sharing
  // the pilots' address would spend their allowance, which a real attacker elsewhere cannot.
  std::string attack_from = "127.0.0.2";
  std::optional<std::string> token_key;  // the secured server's key file
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    try {
      if (a == "--hostile") {
        o.hostile = true;
        continue;
      }
      auto v = value();
      if (!v) return std::nullopt;
      if (a == "--server") o.server = *v;
      else if (a == "--pilots") o.pilots = std::stoi(*v);
      else if (a == "--coaches") o.coaches = std::stoi(*v);
      else if (a == "--seconds") o.seconds = std::stod(*v);
      else if (a == "--hz") o.hz = std::stod(*v);
      else if (a == "--seed") o.seed = std::stoull(*v);
      else if (a == "--churn-every") o.churn_every = std::stod(*v);
      else if (a == "--id-base") o.id_base = std::stoull(*v);
      else if (a == "--attack-from") o.attack_from = *v;
      else if (a == "--token-key") o.token_key = *v;
      else return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (o.pilots < 1 || o.pilots > 64 || o.coaches < 0 || o.coaches > 16 || !(o.seconds > 0.0 && o.seconds <= 86400.0) ||
      !(o.hz >= 10.0 && o.hz <= 240.0) || !(o.churn_every >= 0.0) || o.id_base >= (std::uint64_t{1} << 61))
    return std::nullopt;
  return o;
}

struct Fleet {
  Address server;
  Address local;
  std::optional<hv::net::transport::Key32> token_key;
  std::vector<LoadPilot> members;
  std::uint64_t next_id = 0;
  std::uint64_t seed = 1;
  int failures = 0;

  // A pilot on a socket of its own, with a fresh token for the server when the server is secured.
  std::optional<LoadPilot> start(PilotPlan plan) {
    if (token_key) {
      auto request = hv::net::transport::token_request_now(plan.client_id, {server});
      if (!request) return std::nullopt;
      auto token = hv::net::transport::issue_connect_token(*request, *token_key);
      if (!token) return std::nullopt;
      plan.token = std::move(*token);
    }
    auto socket = UdpSocket::bind(local);
    if (!socket) return std::nullopt;
    auto pilot = LoadPilot::start(std::move(*socket), server, std::move(plan));
    if (!pilot) return std::nullopt;
    return std::move(*pilot);
  }
  bool add(PilotPlan plan) {
    auto pilot = start(std::move(plan));
    if (!pilot) return false;
    members.push_back(std::move(*pilot));
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const auto options = parse(argc, argv);
  if (!options) {
    fmt::print(stderr,
               "usage: hv_load_client --server ADDR [--pilots 1-64] [--coaches 0-16] [--seconds S] [--hz 10-240]\n"
               "                      [--seed N] [--churn-every S] [--hostile] [--id-base N] [--attack-from IP]\n"
               "                      [--token-key FILE]\n");
    return 2;
  }
  const auto server = Address::parse(options->server);
  if (!server) {
    fmt::print(stderr, "--server: {}\n", server.error());
    return 2;
  }
  Fleet fleet;
  fleet.server = *server;
  fleet.local = server->family() == Address::Family::ipv6 ? *Address::parse_ip("::", 0) : *Address::parse_ip("0.0.0.0", 0);
  fleet.next_id = options->id_base;
  if (options->token_key) {
    auto key = hv::net::transport::read_server_key_file(*options->token_key);
    if (!key) {
      fmt::print(stderr, "--token-key: {}\n", key.error());
      return 2;
    }
    fleet.token_key = std::move(*key);
  }
  const auto pilot_plan = [&](int n) {
    PilotPlan plan;
    plan.client_id = fleet.next_id++;
    plan.callsign = fmt::format("Load{}", n);
    plan.seed = options->seed * 7919 + plan.client_id;
    return plan;
  };
  // Pilots first, then coaches: a coach needs its pupil seated.
  std::vector<PilotPlan> waiting;
  for (int i = 0; i < options->pilots; ++i) waiting.push_back(pilot_plan(i));
  for (int i = 0; i < options->coaches; ++i) {
    PilotPlan plan;
    plan.client_id = fleet.next_id++;
    plan.callsign = fmt::format("Coach{}", i);
    plan.coach = true;
    plan.pupil = fmt::format("Load{}", i % options->pilots);
    plan.seed = plan.client_id;
    waiting.push_back(plan);
  }

  std::optional<hv::load::Attacker> attacker;
  if (options->hostile) {
    const auto from = Address::parse_ip(options->attack_from, 0);
    if (!from) {
      fmt::print(stderr, "--attack-from: {}\n", from.error());
      return 2;
    }
    auto opened = hv::load::Attacker::open(*server, *from, 64, fleet.next_id++, options->seed);
    if (!opened) {
      fmt::print(stderr, "attacker: {}\n", opened.error());
      return 1;
    }
    attacker = std::move(*opened);
  }

  const auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / options->hz));
  const auto origin = std::chrono::steady_clock::now();
  const Time end = std::chrono::duration_cast<Time>(std::chrono::duration<double>(options->seconds));
  // Joins are spread out a little, as real players arrive; coaches come once the pilots are in.
  const Time join_gap = 50ms;
  Time next_join{0};
  Time next_report{10s};
  std::optional<Time> next_churn;
  if (options->churn_every > 0.0)
    next_churn = std::chrono::duration_cast<Time>(std::chrono::duration<double>(options->churn_every));
  int churn_index = 0;
  int replaced = 0;
  std::vector<Time> join_times;
  hv::load::PilotFigures departed;  // figures of pilots that left by the plan
  std::uint64_t departed_bytes_in = 0, departed_bytes_out = 0;
  std::vector<std::pair<LoadPilot*, Time>> pending_seat;

  auto deadline = origin;
  for (;;) {
    const Time now = std::chrono::steady_clock::now() - origin;
    if (now >= end) break;
    // A coach waits until the pilots are seated: it needs its pupil there.
    const auto pilots_seated = [&] {
      int n = 0;
      for (const auto& p : fleet.members) n += !p.plan().coach && p.state() == PilotState::seated;
      return n >= options->pilots;
    };
    if (!waiting.empty() && now >= next_join && (!waiting.front().coach || pilots_seated() || now > 10s)) {
      if (!fleet.add(std::move(waiting.front()))) ++fleet.failures;
      waiting.erase(waiting.begin());
      next_join = now + join_gap;
    }
    if (next_churn && now >= *next_churn && !fleet.members.empty()) {
      next_churn = *next_churn + std::chrono::duration_cast<Time>(std::chrono::duration<double>(options->churn_every));
      // Pilots only, and none a coach follows: a pupil leaving ends the lesson by design.
      const int pupils = std::min(options->coaches, options->pilots);
      const int index = options->pilots > pupils ? pupils + churn_index++ % (options->pilots - pupils) : options->pilots;
      if (index < static_cast<int>(fleet.members.size()) && !fleet.members[index].plan().coach) {
        LoadPilot& leaving = fleet.members[index];
        leaving.leave(now);
        departed_bytes_in += leaving.figures().bytes_in;
        departed_bytes_out += leaving.figures().bytes_out;
        departed.snapshot_sizes.merge(leaving.figures().snapshot_sizes);
        // A name of its own: the leaver's seat may linger until the server notices, and each
        // sender's chat lines are numbered by name.
        PilotPlan plan = pilot_plan(index);
        plan.callsign = fmt::format("Load{}x{}", index, replaced + 1);
        if (auto pilot = fleet.start(std::move(plan))) {
          fleet.members[index] = std::move(*pilot);
          ++replaced;
        }
      }
    }
    for (auto& p : fleet.members) {
      const bool was_seated = p.state() == PilotState::seated;
      p.step(now);
      if (!was_seated && p.state() == PilotState::seated && p.figures().seated_at)
        join_times.push_back(*p.figures().seated_at - *p.figures().connected_at);
    }
    if (attacker) {
      // Attacks through the middle of the run, every kind each quarter second.
      if (now > end / 4 && now < end * 3 / 4 && (now / interval) % 15 == 0) {
        LoadPilot* victim = fleet.members.empty() ? nullptr : &fleet.members.front();
        for (auto kind : hv::load::kAllAttacks) attacker->burst(now, kind, 40, victim);
      } else {
        attacker->step(now);
      }
    }
    if (now >= next_report) {
      next_report += 10s;
      int seated = 0;
      for (const auto& p : fleet.members) seated += p.state() == PilotState::seated;
      fmt::print(stderr, "load client: {:.0f} s, {} of {} seated\n", std::chrono::duration<double>(now).count(), seated,
                 fleet.members.size());
    }
    deadline += interval;
    std::this_thread::sleep_until(deadline);
  }

  // ---- the figures ----
  const double seconds = options->seconds;
  int seated = 0, coaches_seated = 0, disconnected = 0, rejected = 0;
  std::uint64_t bytes_in = departed_bytes_in, bytes_out = departed_bytes_out;
  std::uint64_t went_back = 0, ahead = 0, chat_breaks = 0, chat_lines = 0, stale = 0;
  hv::load::SizeHistogram sizes = departed.snapshot_sizes;
  std::map<std::string, int> reasons;
  for (const auto& p : fleet.members) {
    const auto& f = p.figures();
    if (p.state() == PilotState::seated) (p.plan().coach ? coaches_seated : seated) += 1;
    if (p.state() == PilotState::disconnected) {
      ++disconnected;
      reasons[f.disconnect_reason.value_or("?")] += 1;
    }
    if (p.state() == PilotState::rejected) {
      ++rejected;
      reasons["rejected: " + f.rejected.value_or("?")] += 1;
    }
    bytes_in += f.bytes_in;
    bytes_out += f.bytes_out;
    went_back += f.ack_went_back;
    ahead += f.ack_ahead;
    chat_breaks += f.chat_order_breaks;
    chat_lines += f.chat_lines_seen;
    stale += f.stale_snapshots;
    sizes.merge(f.snapshot_sizes);
  }
  std::sort(join_times.begin(), join_times.end());
  const auto ms = [](Time t) { return std::chrono::duration<double, std::milli>(t).count(); };
  const double clients = static_cast<double>(options->pilots + options->coaches);
  fmt::print("seated: {} of {} pilots, {} of {} coaches; replaced by churn {}; rejected {}; disconnected {}\n", seated,
             options->pilots, coaches_seated, options->coaches, replaced, rejected, disconnected);
  for (const auto& [reason, n] : reasons) fmt::print("  {} x {}\n", n, reason);
  if (!join_times.empty())
    fmt::print("join (connected to seated): median {:.1f} ms, max {:.1f} ms\n", ms(join_times[join_times.size() / 2]),
               ms(join_times.back()));
  fmt::print("snapshots: {} received, payload bytes mean {:.0f}, p50 {}, p99 {}, max {}; {} arrived stale\n",
             sizes.count(), sizes.mean(), sizes.quantile(0.5), sizes.quantile(0.99), sizes.max(), stale);
  fmt::print("bytes per client per second: {:.0f} in, {:.0f} out (datagram bytes)\n",
             static_cast<double>(bytes_in) / clients / seconds, static_cast<double>(bytes_out) / clients / seconds);
  fmt::print("order: {} input acknowledgements went back, {} acknowledged unsent inputs, {} chat lines out of order "
             "(of {} seen)\n",
             went_back, ahead, chat_breaks, chat_lines);
  if (attacker) fmt::print("hostile: {} datagrams and messages sent\n", attacker->sent());
  const bool ok = fleet.failures == 0 && seated == options->pilots && coaches_seated == options->coaches &&
                  disconnected == 0 && rejected == 0 && went_back == 0 && ahead == 0 && chat_breaks == 0;
  // Leaving at once frees the seats for whoever comes next, rather than after the time-out.
  {
    const Time now = std::chrono::steady_clock::now() - origin;
    for (auto& p : fleet.members)
      if (p.state() != PilotState::disconnected) p.leave(now);
    if (attacker) attacker->leave(now);
  }

  fmt::print("{}\n", ok ? "load run: ok" : "load run: FAILED");
  return ok ? 0 : 1;
}

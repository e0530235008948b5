#include "loadtest/handover_run.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "hv_server/bots.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/match_info.hpp"
#include "hv_server/match_server.hpp"
#include "hv_server/program/server_tick.hpp"
#include "hv_server/program/tick_times.hpp"
#include "hv_server/requests.hpp"
#include "hv_server/tick.hpp"

namespace hv::load {
namespace {

using server::MatchServer;

// Ticks of play before the harness ends a match: long enough for spawns, shots and deaths.
constexpr std::uint64_t kPlayTicks = 90;

std::uint64_t mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::size_t list_sizes(const MatchServer& core) {
  return core.respawn_timers.size() + core.bounds_timers.size() + core.retired_ships.size() + core.ship_kills.size() +
         core.ship_deaths.size() + core.removed_projectile_log.size() + core.map_change_notices.size() +
         core.removed_clients.size() + core.map_loaded.size() + core.rating_cards_due.size() +
         core.previous_projectile_ids.size();
}

}  // namespace

HandoverFigures run_handovers(const server::ServerConfig& config, std::uint64_t handovers, std::uint64_t seed) {
  HandoverFigures f;
  auto built = server::match_server_new(config);
  if (!built) {
    f.problems.push_back(built.error());
    return f;
  }
  MatchServer& core = *built;
  std::uint64_t rng = seed;
  std::uint64_t next_id = 1;
  std::set<std::uint64_t> seated;
  std::uint32_t seq = 0;

  const auto join = [&] {
    const std::uint64_t id = next_id++;
    if (server::handle_join(core, id, fmt::format("Pilot{}", id), std::nullopt, std::nullopt, 0, std::nullopt,
                            std::nullopt)) {
      seated.insert(id);
      ++f.joins;
    }
  };
  const auto leave = [&] {
    if (seated.empty()) return;
    auto it = seated.begin();
    std::advance(it, static_cast<long>(mix(rng) % seated.size()));
    seated.erase(it);
    ++f.leaves;
    const std::vector<std::uint64_t> connected(seated.begin(), seated.end());
    server::remove_departed_clients(core, connected);
    (void)server::coaches_without_pupil(core);
  };
  const auto tick = [&] {
    for (const std::uint64_t id : seated) {
      hv::net::InputSample s;
      s.seq = ++seq;
      s.throttle = 1.0;
      s.pitch = static_cast<double>(mix(rng) % 200) / 100.0 - 1.0;
      s.fire = mix(rng) % 2 == 0;
      (void)server::apply_client_inputs(core, id, std::span(&s, 1));
    }
    (void)server::match_server_tick(core);
    ++f.ticks;
    // What the session layer does with the tick's outputs: rating cards go out, notices are answered.
    core.rating_cards_due.clear();
    for (const auto& notice : server::take_map_change_notices(core))
      server::handle_map_loaded(core, notice.client_id, notice.match_number);
    // The handover drops seats that did not load in time; none should, as every one loads at once.
    for (const std::uint64_t id : std::exchange(core.removed_clients, {})) {
      f.problems.push_back(fmt::format("handover {}: pilot {} dropped for not loading", f.handovers, id));
      seated.erase(id);
    }
  };

  for (int i = 0; i < 4; ++i) join();
  const std::uint64_t tenth = std::max<std::uint64_t>(handovers / 10, 1);
  for (std::uint64_t h = 0; h < handovers; ++h) {
    for (std::uint64_t t = 0; t < kPlayTicks; ++t) tick();
    // Someone leaves mid-match, someone arrives; then the match ends.
    if (mix(rng) % 2 == 0) leave();
    if (seated.size() < config.max_players && mix(rng) % 2 == 0) join();
    core.match_over = true;
    core.match_over_timer = 0.0;
    const std::uint32_t number = core.match_number;
    // The handover: the wait for the map, the start countdown, back to play; arrivals and
    // departures go on meanwhile.
    std::uint64_t guard = 0;
    while ((core.match_number == number || core.phase != 0 || core.match_over) && guard++ < 100000) {
      tick();
      if (guard % 97 == 0 && seated.size() > 2) leave();
      if (guard % 61 == 0 && seated.size() < config.max_players) join();
    }
    if (guard >= 100000) {
      f.problems.push_back(fmt::format("handover {} never finished", h));
      return f;
    }
    ++f.handovers;

    std::set<std::uint64_t> people;
    for (const auto& [id, entry] : core.clients)
      if (!server::is_bot_id(id)) people.insert(id);
    if (people != seated)
      f.problems.push_back(fmt::format("handover {}: {} seats held for {} pilots", h, people.size(), seated.size()));
    const std::size_t ships = core.world.ships.size();
    const std::size_t lists = list_sizes(core);
    if (h < tenth) {
      f.ships_early = std::max(f.ships_early, ships);
      f.lists_early = std::max(f.lists_early, lists);
    }
    if (h + 1 == tenth) f.rss_early_kib = server::resident_kib();
    if (h + 1 == handovers) f.rss_late_kib = server::resident_kib();
    if (h >= handovers - tenth) {
      f.ships_late = std::max(f.ships_late, ships);
      f.lists_late = std::max(f.lists_late, lists);
    }
  }
  if (f.ships_late > f.ships_early)
    f.problems.push_back(fmt::format("the world grew from {} to {} ships", f.ships_early, f.ships_late));
  // Memory as the run began after its first tenth: the allocator may keep a little more, but not
  // a share of what was held.
  if (handovers >= 100 && f.rss_late_kib > f.rss_early_kib + f.rss_early_kib / 4 + 1024)
    f.problems.push_back(fmt::format("resident memory grew from {} to {} KiB", f.rss_early_kib, f.rss_late_kib));
  // The lists follow the ships and the shots in flight; twice the early size leaves room for a busy
  // moment, not for growth that never stops.
  if (f.lists_late > 2 * f.lists_early + 64)
    f.problems.push_back(fmt::format("the core's lists grew from {} to {} entries", f.lists_early, f.lists_late));
  return f;
}

}  // namespace hv::load

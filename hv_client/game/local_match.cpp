#include "hv_client/game/local_match.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "hv_net/prediction.hpp"
#include "hv_client/game/game.hpp"
#include "hv_server/chat.hpp"
#include "hv_server/client_snapshot.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/match_info.hpp"
#include "hv_server/match_server.hpp"
#include "hv_server/requests.hpp"
#include "hv_server/tick.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/queries.hpp"

namespace hv::client {

namespace {

using sim::Vec3;

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// The accumulator counts nanoseconds times millihertz, so one tick is 10^12 of it.
constexpr std::uint64_t kTickUnits = 1'000'000'000'000;
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// Bot brains take their gun range and the radius they roam from these.
constexpr double kLocalBotGunRangeM = 450.0;
constexpr double kLocalBotLeashM = 1500.0;
constexpr double kNoGunShotSpeed = 800.0;
// Weapons 2, shields 2 (so engines 2), the shield focus in the top two bits.
constexpr std::uint8_t kLocalBotPower = 18;

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? kU64Max : out;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? kU64Max : out;
}

// The rate as whole millihertz: the configuration allows 10 to 240 Hz, so this is never 0.
std::uint64_t millihertz_of(double tick_hz) {
  const double mhz = sim::clamp(std::round(tick_hz * 1000.0), 1.0, 1.0e9);
  return static_cast<std::uint64_t>(mhz);
}

bool is_enemy(std::uint8_t own_team, std::uint8_t other_team) { return own_team == 0 || other_team != own_team; }

// The nearest live, in-play enemy of ship `s`; a tie keeps the lower index.
std::optional<std::uint64_t> nearest_enemy(const sim::SimWorld& world, std::uint64_t s) {
  const sim::ShipState& me = world.ships[s];
  std::optional<std::uint64_t> best;
  double best_d2 = 0.0;
  for (std::uint64_t j = 0; j < world.ships.size(); ++j) {
    const sim::ShipState& other = world.ships[j];
    if (j == s || !other.alive || other.untargetable || !is_enemy(me.team, other.team)) continue;
    const double d2 = sim::vlength_sq(sim::vsub(other.motion.position, me.motion.position));
    if (!best || hv::total_less(d2, best_d2)) {
      best = j;
      best_d2 = d2;
    }
  }
  return best;
}

}  // namespace

LocalMatch::LocalMatch(std::unique_ptr<server::MatchServer> server, std::vector<LocalBot> bots)
    : server_(std::move(server)), bots_(std::move(bots)), tick_millihertz_(millihertz_of(server_->tick_hz)) {}

LocalMatch::~LocalMatch() = default;

void LocalMatch::link_update(std::uint64_t elapsed_seconds, std::uint32_t elapsed_nanoseconds) {
  local_match_update(elapsed_seconds, elapsed_nanoseconds);
}

void LocalMatch::link_send(const net::ClientMessage& message) { local_match_handle_message(message); }

void LocalMatch::link_send_inputs(const net::ClientMessage& message) { local_match_handle_message(message); }

std::vector<net::ServerMessage> LocalMatch::link_receive() { return local_match_take_outbox(); }

std::vector<net::ServerMessage> LocalMatch::local_match_take_outbox() { return std::exchange(outbox_, {}); }

void LocalMatch::local_match_handle_message(const net::ClientMessage& message) {
  namespace cm = net::client_msg;
  namespace sm = net::server_msg;
  server::MatchServer& core = *server_;
  if (const auto* hello = std::get_if<cm::Hello>(&message)) {
    if (server::is_client_joined(core, kLocalPilotClient)) return;
    if (hello->protocol != kLocalProtocolVersion) {
      outbox_.push_back(
          sm::Rejected{fmt::format("protocol {}, this match runs {}", hello->protocol, kLocalProtocolVersion)});
      return;
    }
    std::optional<std::string_view> ship;
    if (hello->ship) ship = *hello->ship;
    // No seat token and no identity proof: the pilot is on this machine and already owns the match.
    auto joined = server::handle_local_hello(core, kLocalPilotClient, hello->callsign, ship, std::nullopt,
                                             hello->arming);
    if (!joined) {
      outbox_.push_back(sm::Rejected{std::move(joined.error())});
      return;
    }
    for (const LocalBot& bot : bots_) server::set_client_ready(core, bot.client);
    outbox_.push_back(std::move(*joined));
  } else if (const auto* arming = std::get_if<cm::ArmingChoice>(&message)) {
    if (auto refusal = server::request_loadout_change(core, kLocalPilotClient, arming->arming)) {
      outbox_.push_back(server::system_chat_line(fmt::format("Loadout not changed: {}.", *refusal)));
    }
  } else if (const auto* change = std::get_if<cm::ChangeShip>(&message)) {
    if (auto refusal = server::request_ship_change(core, kLocalPilotClient, change->ship)) {
      outbox_.push_back(server::system_chat_line(fmt::format("Ship not changed: {}.", *refusal)));
    }
  } else if (std::holds_alternative<cm::ArmingConfirm>(message)) {
    server::confirm_client_arming(core, kLocalPilotClient);
  } else if (std::holds_alternative<cm::InfoRequest>(message)) {
    outbox_.push_back(server::build_match_info(core));
  } else if (std::holds_alternative<cm::Ready>(message)) {
    server::set_client_ready(core, kLocalPilotClient);
  } else if (const auto* inputs = std::get_if<cm::Inputs>(&message)) {
    server::apply_client_inputs(core, kLocalPilotClient, inputs->samples);
  } else if (const auto* chat = std::get_if<cm::Chat>(&message)) {
    for (auto& [recipient, line] : server::handle_chat_line(core, kLocalPilotClient, chat->text, chat->scope)) {
      if (recipient == kLocalPilotClient) outbox_.push_back(std::move(line));
    }
  } else if (const auto* loaded = std::get_if<cm::MapLoaded>(&message)) {
    server::handle_map_loaded(core, kLocalPilotClient, loaded->match_id);
  }
  // Version, CoachRequest and CallOut mean nothing to a match on this machine.
}

// The frame time is counted in whole nanoseconds, and a tick falls due each time the nanoseconds
// times the rate reach one second's worth. Subtracting 1/60 s in doubles would drift: one second
// of sixty 1/60 s frames would run 59 ticks, and 2.5/60 s then 0.5/60 s would run two instead of
// three. There is no cap on the ticks of one update: after a long frame every whole tick runs,
// each queuing its own messages.
void LocalMatch::local_match_update(std::uint64_t seconds, std::uint32_t nanoseconds) {
  const std::uint64_t nanos = saturating_add(saturating_mul(seconds, kNanosPerSecond), nanoseconds);
  accumulator_ = saturating_add(accumulator_, saturating_mul(nanos, tick_millihertz_));
  while (accumulator_ >= kTickUnits) {
    accumulator_ -= kTickUnits;
    run_tick();
  }
}

void LocalMatch::run_tick() {
  server::MatchServer& core = *server_;
  for (LocalBot& bot : bots_) drive_bot(bot);
  net::Snapshot shared = server::match_server_tick(core);
  // A handover's notices: the pilot's goes out as its MapChange. The local bots have nothing to
  // load, so their maps count as loaded at once; left unanswered, the core would unseat every one of
  // them when its wait ran out, and the pilot would fly the next match alone. Their notices are not
  // the pilot's to receive either: they carry the bots' slots, not the pilot's.
  for (server::MapChangeNotice& notice : server::take_map_change_notices(core)) {
    if (notice.client_id == kLocalPilotClient) {
      outbox_.push_back(net::server_msg::MapChange{notice.match_number, std::move(notice.map), notice.ship});
    } else {
      server::handle_map_loaded(core, notice.client_id, notice.match_number);
    }
  }
  // Seats the core gave up are its own business here: nothing is connected to them.
  core.removed_clients.clear();
  if (!server::is_client_joined(core, kLocalPilotClient)) return;
  if (core.roster_version != names_version_sent_) {
    names_version_sent_ = core.roster_version;
    outbox_.push_back(net::server_msg::PilotNames{server::match_clients_iter(core)});
  }
  if (server::snapshot_includes_ship(core)) {
    outbox_.push_back(std::move(shared));
  } else if (auto own = server::build_client_snapshot(core, kLocalPilotClient, shared)) {
    outbox_.push_back(std::move(*own));
  } else {
    outbox_.push_back(std::move(shared));
  }
}

void LocalMatch::drive_bot(LocalBot& bot) {
  server::MatchServer& core = *server_;
  sim::SimWorld& world = core.world;
  // The seat is looked up afresh every tick: after a map handover or a removal the slot the bot
  // joined with may name another pilot's ship, which a bot must never steer.
  const server::ClientEntry* seat = server::find_client_entry(core.clients, bot.client);
  if (!seat || seat->ship >= world.ships.size()) return;
  bot.ship_slot = seat->ship;
  const std::uint64_t s = bot.ship_slot;
  const sim::ShipState& ship = world.ships[s];
  if (!ship.alive) return;
  const std::optional<std::uint64_t> target = nearest_enemy(world, s);
  if (!target) return;

  const sim::ShipState& enemy = world.ships[*target];
  Vec3 aim = enemy.motion.position;
  Vec3 aim_velocity = enemy.motion.velocity;
  if (const std::optional<sim::Bounds>& bounds = core.map.bounds) {
    // Inside the warning band of a wall the bot turns back toward the middle instead of chasing.
    const std::array<double, 3> half = {bounds->width_m / 2.0, bounds->height_m / 2.0, bounds->depth_m / 2.0};
    Vec3 home = ship.motion.position;
    bool near_wall = false;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      if (half[axis] - std::fabs(home[axis]) < bounds->warning_m) {
        home[axis] = 0.0;
        near_wall = true;
      }
    }
    if (near_wall) {
      aim = home;
      aim_velocity = Vec3{};
    }
  }
  const sim::WeaponDef* gun = sim::ship_gun_weapon_def(world, s);
  const double shot_speed = gun ? gun->projectile_speed : kNoGunShotSpeed;

  sim::BotPilot& brain = bot.brain;
  brain.incoming_missile = sim::nearest_homing_projectile(world, s);
  brain.target_shield_fraction = sim::ship_shield_fraction(world, *target);
  brain.missiles_left = ship.missiles_left;
  brain.chaff_left = ship.chaff_left;
  brain.missile_min_lock_range_m = sim::missile_min_lock_range(world, s);
  const sim::ControlInput input =
      sim::bot_control_input(brain, ship.motion, aim, aim_velocity, shot_speed, kLocalBotGunRangeM, kLocalBotLeashM);

  bot.input_sequence += 1;
  net::InputSample sample = net::sample_of_control(input, bot.input_sequence);
  sample.power = static_cast<std::uint8_t>(kLocalBotPower + 64 * (brain.shield_focus & 3));
  sample.target = 255;
  server::apply_client_inputs(core, bot.client, std::span<const net::InputSample>(&sample, 1));
}

std::expected<std::unique_ptr<LocalMatch>, std::string> new_local_match(
    server::ServerConfig config, std::uint64_t bot_count, const std::filesystem::path& data_folder,
    const std::optional<std::filesystem::path>& mods_folder) {
  config.data_dir = data_folder.string();
  config.mods_dir = mods_folder ? mods_folder->string() : std::string();
  // The pilot needs a seat of its own beside the bots.
  if (bot_count >= config.max_players) {
    return std::unexpected(fmt::format("--bots {} needs a server with room for {} (max_players is {})", bot_count,
                                       bot_count + 1, config.max_players));
  }
  auto built = server::match_server_new(config);
  if (!built) return std::unexpected(std::move(built.error()));
  auto core = std::make_unique<server::MatchServer>(std::move(*built));

  std::vector<LocalBot> bots;
  bots.reserve(bot_count);
  for (std::uint64_t i = 1; i <= bot_count; ++i) {
    auto welcome = server::handle_local_join(*core, i, fmt::format("Bot {}", i), std::nullopt);
    if (!welcome) return std::unexpected(std::move(welcome.error()));
    LocalBot bot;
    // Seeds 2824 + ((i - 1) | 1): always odd, so never the generator's dead zero; bots pair up.
    bot.brain = sim::make_bot_pilot(default_opponent_skill(), i);
    bot.brain.rng_state = 2824 + ((i - 1) | 1);
    bot.client = i;
    bot.ship_slot = welcome->slot;
    bots.push_back(std::move(bot));
  }
  return std::make_unique<LocalMatch>(std::move(core), std::move(bots));
}

std::expected<std::unique_ptr<net::MatchLink>, std::string> start_local_match(
    server::ServerConfig config, std::uint64_t bot_count, const std::filesystem::path& data_folder,
    const std::optional<std::filesystem::path>& mods_folder) {
  auto match = new_local_match(std::move(config), bot_count, data_folder, mods_folder);
  if (!match) return std::unexpected(std::move(match.error()));
  return std::unique_ptr<net::MatchLink>(std::move(*match));
}

}  // namespace hv::client

// The in-process match: construction, the client messages it applies for the local pilot, the
// ticks it runs out of the frame time, and the bots it flies, all on the real match server core
// over the shipped data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hv_client/game/local_match.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/match_flow.hpp"
#include "hv_server/match_server.hpp"
#include "hv_server/requests.hpp"

namespace hv::client {
namespace local_match_test {
namespace {

namespace cm = net::client_msg;
namespace sm = net::server_msg;

// The shipped data directory, found from the source root the build passes in as HV_SOURCE_DIR.
const std::filesystem::path kData = std::filesystem::path(HV_SOURCE_DIR) / "data";

// A default configuration with only the seat count changed, for the tests that call
// start_local_match themselves.
server::ServerConfig config_for(std::uint64_t max_players) {
  server::ServerConfig config = server::default_server_config();
  config.max_players = max_players;
  return config;
}

// Sets max_players on whatever configuration is passed in, so a caller's own settings keep their
// values but the seat count always comes from the first argument. A failed start is recorded as a
// non-fatal failure and gives nullptr, which is why every caller checks the pointer with
// ASSERT_TRUE.
std::unique_ptr<LocalMatch> local_match(std::uint64_t max_players, std::uint64_t bots,
                                        server::ServerConfig config = server::default_server_config()) {
  config.max_players = max_players;
  auto match = new_local_match(std::move(config), bots, kData, std::nullopt);
  EXPECT_TRUE(match.has_value()) << (match ? "" : match.error());
  return match ? std::move(*match) : nullptr;
}

// With no argument it carries the protocol the local match expects; the rejection test passes 41
// to get the refusal.
cm::Hello hello(std::uint32_t protocol = kLocalProtocolVersion) {
  cm::Hello h;
  h.protocol = protocol;
  h.callsign = "Wren";
  return h;
}

// One update of exactly the frame time `dt` seconds, as the session hands it over.
void update_by(LocalMatch& m, double dt) {
  // Splits the frame into whole seconds and a nanosecond rest, rounded to the nearest nanosecond
  // rather than cut off; for example, 2.25 s becomes 2 s and 250000000 ns.
  const double whole = std::floor(dt);
  m.link_update(static_cast<std::uint64_t>(whole), static_cast<std::uint32_t>(std::lround((dt - whole) * 1e9)));
}

// Counts the messages holding alternative T, so a test can check one kind without caring about the
// others queued around it.
template <typename T>
std::size_t count_of(const std::vector<net::ServerMessage>& messages) {
  std::size_t n = 0;
  for (const auto& m : messages) n += std::holds_alternative<T>(m) ? 1 : 0;
  return n;
}

TEST(LocalMatch, BotCountMustLeaveThePilotASeat) {
  // The pilot needs a seat of its own, so two bots need room for 3, and a server of 2 is refused
  // before any core is built.
  auto crowded = start_local_match(config_for(2), 2, kData, std::nullopt);
  ASSERT_FALSE(crowded);
  EXPECT_EQ(crowded.error(), "--bots 2 needs a server with room for 3 (max_players is 2)");

  auto full = local_match(2, 1);
  ASSERT_TRUE(full);
  ASSERT_EQ(full->bots().size(), 1u);
  EXPECT_EQ(full->bots()[0].client, 1u);
  EXPECT_TRUE(server::is_client_joined(full->server(), 1));
  EXPECT_EQ(server::find_client_entry(full->server().clients, 1)->callsign, "Bot 1");
  EXPECT_EQ(full->bots()[0].ship_slot, server::find_client_entry(full->server().clients, 1)->ship);

  auto alone = local_match(2, 0);
  ASSERT_TRUE(alone);
  EXPECT_TRUE(alone->bots().empty());
  // With no bots and no hello yet, the core has no clients at all.
  EXPECT_TRUE(alone->server().clients.empty());
}

TEST(LocalMatch, CoreFailuresComeBackUnchanged) {
  server::ServerConfig bad = config_for(4);
  bad.map = "no_such_map";
  // The core is given the configuration as the local match hands it on, with data_dir set to the
  // shipped data and mods_dir cleared, so both errors come from the same input and can be compared
  // word for word.
  server::ServerConfig as_core_sees_it = bad;
  as_core_sees_it.data_dir = kData.string();
  as_core_sees_it.mods_dir.clear();
  const auto core = server::match_server_new(as_core_sees_it);
  ASSERT_FALSE(core);
  const auto local = start_local_match(bad, 1, kData, std::nullopt);
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error(), core.error());
}

TEST(LocalMatch, BotsPairUpOnOddSeeds) {
  auto m = local_match(6, 5);
  ASSERT_TRUE(m);
  std::vector<std::uint64_t> seeds;
  for (const LocalBot& bot : m->bots()) seeds.push_back(bot.brain.rng_state);
  // Seeds go up by 2 and each seed is shared by two bots in a row; a fifth bot has its seed to
  // itself.
  EXPECT_EQ(seeds, (std::vector<std::uint64_t>{2825, 2825, 2827, 2827, 2829}));
}

TEST(LocalMatch, HelloJoinsOnceAndOnlyWithThisProtocol) {
  server::ServerConfig ready_up = server::default_server_config();
  ready_up.ready_up_timeout_s = 30.0;  // ready marks count only while the ready-up runs
  auto m = local_match(4, 2, ready_up);
  ASSERT_TRUE(m);
  // Time passing before the hello queues nothing, although the bots are seated and the core ticks.
  update_by(*m, 1.0);
  EXPECT_TRUE(m->link_receive().empty()) << "nothing is queued for a pilot who has not joined";

  m->link_send(hello(41));
  auto rejected = m->link_receive();
  ASSERT_EQ(rejected.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<sm::Rejected>(rejected[0]));
  // A wrong protocol is answered with one Rejected message and leaves the pilot without a seat.
  EXPECT_EQ(std::get<sm::Rejected>(rejected[0]).reason, "protocol 41, this match runs 42");
  EXPECT_FALSE(server::is_client_joined(m->server(), kLocalPilotClient));

  m->link_send(hello());
  auto welcomed = m->link_receive();
  ASSERT_EQ(welcomed.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<sm::Welcome>(welcomed[0]));
  const auto* pilot = server::find_client_entry(m->server().clients, kLocalPilotClient);
  ASSERT_NE(pilot, nullptr);
  // The Welcome names the same ship slot the core gave the pilot's entry, and by this point both
  // bots are marked ready.
  EXPECT_EQ(std::get<sm::Welcome>(welcomed[0]).slot, pilot->ship);
  for (const LocalBot& bot : m->bots()) {
    EXPECT_TRUE(server::find_client_entry(m->server().clients, bot.client)->ready) << bot.client;
  }

  m->link_send(hello());
  EXPECT_TRUE(m->link_receive().empty()) << "a second hello is ignored";
  // The in-process link has fixed properties: no round trip, always connected, no disconnect
  // reason and no peer address.
  EXPECT_EQ(m->link_rtt_seconds(), 0.0);
  EXPECT_TRUE(m->link_is_connected());
  EXPECT_FALSE(m->link_disconnect_reason());
  EXPECT_FALSE(m->link_peer_address());
}

// 1, 2, ..., n: the running tick totals expected after each of n one-tick frames.
std::vector<std::uint64_t> one_to(std::uint64_t n) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 1; i <= n; ++i) out.push_back(i);
  return out;
}

// Frame time is counted in whole nanoseconds, so sixty 1/60 s frames make exactly one second.
TEST(LocalMatch, TicksFollowTheFrameTimeExactly) {
  struct Case {
    const char* name;
    std::vector<double> frames;
    std::vector<std::uint64_t> ticks_after;
  };
  // Each case lists the running tick total after each frame. "half a tick carried over" gives 2
  // ticks for 2.5/60 s, and the half left over plus the next 0.5/60 s makes the third. At 60 ticks
  // a second, 2.25 s gives 135.
  const std::vector<Case> cases = {
      {"nothing", {0.0}, {0}},
      {"one tick", {1.0 / 60.0}, {1}},
      {"half a tick carried over", {2.5 / 60.0, 0.5 / 60.0}, {2, 3}},
      {"sixty frames", std::vector<double>(60, 1.0 / 60.0), one_to(60)},
      {"one long frame", {1.0}, {60}},
      {"a frame of seconds and nanoseconds", {2.25}, {135}},
  };
  for (const Case& c : cases) {
    // A new match for each case, so time left over from one case cannot carry into the next; ticks
    // are counted from the total at construction.
    auto m = local_match(2, 1);
    ASSERT_TRUE(m);
    const std::uint64_t start = m->server().tick_count;
    std::vector<std::uint64_t> after;
    for (double dt : c.frames) {
      update_by(*m, dt);
      after.push_back(m->server().tick_count - start);
    }
    EXPECT_EQ(after, c.ticks_after) << c.name;
  }
}

TEST(LocalMatch, JoinedPilotGetsNamesThenOneSnapshotPerTickInOrder) {
  auto m = local_match(4, 2);
  ASSERT_TRUE(m);
  m->link_send(hello());
  m->link_receive();
  update_by(*m, 1.0);
  const auto queued = m->link_receive();
  // One second brings 61 messages: the names list first, then one snapshot for each of the 60
  // ticks.
  ASSERT_EQ(queued.size(), 61u);
  ASSERT_TRUE(std::holds_alternative<sm::PilotNames>(queued[0]));
  const auto& names = std::get<sm::PilotNames>(queued[0]).names;
  ASSERT_EQ(names.size(), 3u);
  // Names are listed with the pilot first, then the bots in the order they were seated.
  EXPECT_EQ(names[0].callsign, "Wren");
  EXPECT_EQ(names[1].callsign, "Bot 1");
  EXPECT_EQ(names[2].callsign, "Bot 2");
  std::uint64_t last = 0;
  for (std::size_t i = 1; i < queued.size(); ++i) {
    ASSERT_TRUE(std::holds_alternative<sm::Snapshot>(queued[i])) << i;
    const std::uint64_t tick = std::get<sm::Snapshot>(queued[i]).tick;
    EXPECT_GT(tick, last);
    last = tick;
  }
  EXPECT_TRUE(m->link_receive().empty()) << "taking the outbox empties it";

  // Names go out again only when the core's roster changes.
  update_by(*m, 1.0 / 60.0);
  EXPECT_EQ(count_of<sm::PilotNames>(m->link_receive()), 0u);
}

// Without a seat, only the loadout and ship requests get a reply; the other five requests sent
// before the hello produce nothing.
TEST(LocalMatch, RefusedRequestsComeBackAsServerChatLines) {
  auto m = local_match(2, 1);
  ASSERT_TRUE(m);
  // Before the hello the pilot has no seat, which the core refuses in its own words.
  m->link_send(cm::ArmingChoice{0x0001});
  // A name one byte over the limit, so the ship refusal is about its length.
  m->link_send(cm::ChangeShip{std::string(server::kShipNameMaxBytes + 1, 'x')});
  m->link_send(cm::ArmingConfirm{});
  m->link_send(cm::Ready{});
  m->link_send(cm::MapLoaded{1});
  m->link_send(cm::Version{"x"});
  m->link_send(cm::CallOut{});
  const auto lines = m->link_receive();
  ASSERT_EQ(lines.size(), 2u);
  const auto& loadout = std::get<sm::ChatLine>(lines[0]);
  // An empty sender marks the line as coming from the server.
  EXPECT_EQ(loadout.from, "");
  EXPECT_EQ(loadout.text, "Loadout not changed: you are not seated.");
  EXPECT_EQ(std::get<sm::ChatLine>(lines[1]).text, "Ship not changed: that ship class name is too long.");

  // A request for match information is answered even though the pilot has no seat.
  m->link_send(cm::InfoRequest{});
  const auto info = m->link_receive();
  ASSERT_EQ(info.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<sm::MatchInfo>(info[0]));
}

TEST(LocalMatch, ChatGoesBackOnlyToThePilot) {
  auto m = local_match(4, 3);
  ASSERT_TRUE(m);
  m->link_send(hello());
  m->link_receive();
  m->link_send(cm::Chat{"hello all", net::ChatScope::All});
  const auto lines = m->link_receive();
  // The core addresses the line to every client, but only the pilot's copy is passed on; the three
  // bots' copies are thrown away.
  ASSERT_EQ(lines.size(), 1u) << "the bots' copies are dropped";
  EXPECT_EQ(std::get<sm::ChatLine>(lines[0]).text, "hello all");
}

TEST(LocalMatch, InputsActTheSameThroughEitherSend) {
  net::InputSample sample;
  sample.seq = 5;
  sample.throttle = 0.25;
  sample.power = 18;
  for (bool unreliable : {false, true}) {
    auto m = local_match(2, 1);
    ASSERT_TRUE(m);
    m->link_send(hello());
    const cm::Inputs inputs{{sample}};
    if (unreliable) {
      m->link_send_inputs(inputs);
    } else {
      m->link_send(inputs);
    }
    // Read straight after the send with no update in between: either path applies the inputs to
    // the core at once.
    const auto* pilot = server::find_client_entry(m->server().clients, kLocalPilotClient);
    ASSERT_NE(pilot, nullptr);
    EXPECT_EQ(pilot->last_input_seq, 5u) << unreliable;
    ASSERT_TRUE(pilot->latest_controls) << unreliable;
    EXPECT_EQ(pilot->latest_controls->throttle, 0.25) << unreliable;
  }
}

TEST(LocalMatch, BotWithoutAnEnemyKeepsStillAndItsSequence) {
  auto m = local_match(2, 1);
  ASSERT_TRUE(m);
  update_by(*m, 0.5);
  // Half a second alone gives 30 ticks, yet the bot sends no input samples.
  EXPECT_EQ(m->bots()[0].input_sequence, 0u) << "alone, the bot has nobody to fly at";

  m->link_send(hello());
  update_by(*m, 3.0 / 60.0);
  EXPECT_EQ(m->bots()[0].input_sequence, 3u) << "one sample a tick once the pilot is in";
  // The core's record of the bot's input sequence matches the bot's own count.
  EXPECT_EQ(server::find_client_entry(m->server().clients, 1)->last_input_seq, 3u);

  // A dead enemy is no enemy either.
  const std::uint64_t own = server::find_client_entry(m->server().clients, kLocalPilotClient)->ship;
  m->server().world.ships[own].alive = false;
  // A very long respawn timer keeps the pilot's ship dead for the rest of the test.
  m->server().respawn_timers[own] = 1.0e9;
  update_by(*m, 2.0 / 60.0);
  EXPECT_EQ(m->bots()[0].input_sequence, 3u);
}

TEST(LocalMatch, BotInTheWarningBandTurnsForTheMiddle) {
  auto m = local_match(2, 1);
  ASSERT_TRUE(m);
  m->link_send(hello());
  server::MatchServer& core = m->server();
  ASSERT_TRUE(core.map.bounds);
  const sim::Bounds bounds = *core.map.bounds;
  sim::ShipState& bot = core.world.ships[m->bots()[0].ship_slot];
  // 10 m inside the band by the +x wall, well away from the others.
  bot.motion.position = {bounds.width_m / 2.0 - bounds.warning_m + 10.0, 40.0, -30.0};
  update_by(*m, 1.0 / 60.0);
  const sim::BotPilot& brain = m->bots()[0].brain;
  ASSERT_FALSE(brain.target_history.empty());
  // The bot's newest target keeps its own height and depth but moves to x = 0, with no velocity.
  EXPECT_EQ(brain.target_history.back().position, (sim::Vec3{0.0, 40.0, -30.0}));
  EXPECT_EQ(brain.target_history.back().velocity, (sim::Vec3{}));
}

TEST(LocalMatch, BotWhoseSeatIsGoneIsLeftAlone) {
  auto m = local_match(4, 2);
  ASSERT_TRUE(m);
  m->link_send(hello());
  update_by(*m, 1.0 / 60.0);
  // The core drops bot 2's seat (as after a handover); its old slot must not be steered any more.
  m->server().clients.erase(2);
  const std::uint32_t before = m->bots()[1].input_sequence;
  update_by(*m, 5.0 / 60.0);
  EXPECT_EQ(m->bots()[1].input_sequence, before);
  // Bot 1 keeps flying, so its sequence moves past bot 2's frozen value.
  EXPECT_GT(m->bots()[0].input_sequence, before);
}

// At a map handover the pilot is told of the new map, and the local bots, which have nothing to
// load, stay seated into the next match.
TEST(LocalMatch, HandoverKeepsTheBotsAndTellsOnlyThePilot) {
  auto m = local_match(4, 3);
  ASSERT_TRUE(m);
  m->link_send(hello());
  update_by(*m, 1.0 / 60.0);
  m->link_receive();
  server::MatchServer& core = m->server();
  const std::uint64_t own = server::find_client_entry(core.clients, kLocalPilotClient)->ship;
  // Marking the match over with no time left on its timer makes the next tick start the handover.
  core.match_over = true;
  core.match_over_timer = 0.0;
  update_by(*m, 1.0 / 60.0);
  ASSERT_EQ(core.phase, 2) << "the handover has begun";
  std::vector<sm::MapChange> changes;
  for (auto& message : m->link_receive()) {
    if (auto* change = std::get_if<sm::MapChange>(&message)) changes.push_back(*change);
  }
  // Only one MapChange comes out, addressed to the pilot's slot, although three bots are seated.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].slot, own);
  EXPECT_EQ(changes[0].match_id, core.match_number);
  // The pilot confirms it has loaded the map, giving the match id it was sent.
  m->link_send(cm::MapLoaded{changes[0].match_id});

  // Running past the longest handover time ends the handover whatever else is still waiting.
  update_by(*m, server::kHandoverMaxS + 1.0);
  EXPECT_NE(core.phase, 2);
  // Clients 0 to 3, the pilot and all three bots, are still seated in the next match.
  for (std::uint64_t client = 0; client <= 3; ++client) {
    EXPECT_TRUE(server::is_client_joined(core, client)) << client;
  }
}

}  // namespace
}  // namespace local_match_test
}  // namespace hv::client

// A seated pilot's requests: ready, arming confirm, inputs, parts and ship changes with their
// timing rules and refusal texts.
#include <gtest/gtest.h>

#include "hv_server/joins.hpp"
#include "hv_server/requests.hpp"
#include "hv_server/tests/core_support.hpp"

namespace hv::server {
namespace requests_test {
namespace {

using hv::net::InputSample;
using test::build;
using test::core_config;

// Throws instead of asserting because gtest's ASSERT macros need a void function; client 1 takes
// slot 0, which the tests use as its ship.
MatchServer seated_server(ServerConfig c = core_config()) {
  c.max_players = 4;
  MatchServer s = build(c);
  if (!handle_local_join(s, 1, "Pilot", std::nullopt)) throw std::runtime_error("join");
  return s;
}

// Puts the ship in the docked-at-a-barge state, where ship changes apply at once.
void dock(MatchServer& s, uint64_t slot) { s.world.ships[slot].deck = hv::sim::DeckDocked{0, 0, 0.0}; }

// A dead ship with 3 s left on its respawn timer: the waiting-to-respawn state.
void kill_and_wait(MatchServer& s, uint64_t slot) {
  s.world.ships[slot].alive = false;
  s.respawn_timers[slot] = 3.0;
}

// Throttle is 0.5 in every sample, so only seq and pitch vary between tests.
InputSample sample(uint32_t seq, double pitch = 0.0) {
  InputSample x;
  x.seq = seq;
  x.pitch = pitch;
  x.throttle = 0.5;
  return x;
}

TEST(Requests, ReadyOnlyCountsDuringTheReadyUpCountdown) {
  MatchServer s = seated_server();
  // Outside the ready-up countdown the request has no effect; setting ready_countdown opens it.
  set_client_ready(s, 1);
  EXPECT_FALSE(s.clients.at(1).ready);
  s.ready_countdown = 10.0;
  set_client_ready(s, 1);
  set_client_ready(s, 99);  // unknown: ignored
  EXPECT_TRUE(s.clients.at(1).ready);
}

TEST(Requests, ArmingConfirmReleasesTheHold) {
  MatchServer s = seated_server();
  s.world.ships[0].launch_hold_s = 3.0;
  // The confirm clears a 3 s launch hold to 0.
  confirm_client_arming(s, 1);
  EXPECT_EQ(s.world.ships[0].launch_hold_s, 0.0);
}

TEST(Requests, InputSequenceNumbersWrapAndOldOnesAreSkipped) {
  struct Case {
    uint32_t last;
    uint32_t seq;
    bool taken;
  };
  // 0 after 0xFFFFFFFF wraps forward and is taken; an equal or lower seq is skipped; a seq
  // 2147483646 ahead is taken, but one 2147483647 ahead is not.
  for (const Case& k : {Case{4294967295u, 0, true}, Case{10, 10, false}, Case{10, 9, false},
                        Case{10, 10 + 2147483646u, true}, Case{10, 10 + 2147483647u, false}}) {
    MatchServer s = seated_server();
    ClientEntry& e = s.clients.at(1);
    e.has_input_seq = true;
    e.last_input_seq = k.last;
    const InputSample one[] = {sample(k.seq)};
    apply_client_inputs(s, 1, one);
    EXPECT_EQ(e.input_history.size(), k.taken ? 1u : 0u) << k.last << " " << k.seq;
  }
}

TEST(Requests, InputsKeepEightAndLookAtEightPerMessage) {
  MatchServer s = seated_server();
  std::vector<InputSample> twelve;
  for (uint32_t i = 1; i <= 12; ++i) twelve.push_back(sample(i));
  // Of the twelve samples only the first eight are looked at, so the last seq is 8.
  EXPECT_TRUE(apply_client_inputs(s, 1, twelve));
  ClientEntry& e = s.clients.at(1);
  EXPECT_EQ(e.last_input_seq, 8u);
  ASSERT_EQ(e.input_history.size(), 8u);
  const InputSample more[] = {sample(9)};
  // The history keeps eight: adding seq 9 pushes out seq 1, leaving 2 to 9.
  apply_client_inputs(s, 1, more);
  EXPECT_EQ(e.input_history.size(), 8u);
  EXPECT_EQ(e.input_history.front().seq, 2u);
  EXPECT_EQ(e.input_history.back().seq, 9u);
  // An unknown client changes nothing and returns false.
  EXPECT_FALSE(apply_client_inputs(s, 99, more));
}

TEST(Requests, InputChangeThresholdAndSanitising) {
  MatchServer s = seated_server();
  const InputSample first[] = {sample(1, 0.0)};
  EXPECT_TRUE(apply_client_inputs(s, 1, first));  // nothing stored yet: a change
  const InputSample same[] = {sample(2, 0.02)};
  EXPECT_FALSE(apply_client_inputs(s, 1, same));  // a move of exactly 0.02 is no change
  const InputSample moved[] = {sample(3, 0.0401)};
  EXPECT_TRUE(apply_client_inputs(s, 1, moved));
  // A different power byte on its own counts as a change.
  InputSample power = sample(4, 0.0401);
  power.power = 0x12;
  const InputSample p[] = {power};
  EXPECT_TRUE(apply_client_inputs(s, 1, p));
  InputSample wild = sample(5, std::numeric_limits<double>::quiet_NaN());
  wild.throttle = 7.0;
  const InputSample w[] = {wild};
  // The NaN pitch is stored as 0 and throttle 7 is clamped to 1, in both the latest controls and
  // the history.
  apply_client_inputs(s, 1, w);
  const ClientEntry& e = s.clients.at(1);
  EXPECT_EQ(e.latest_controls->pitch, 0.0);
  EXPECT_EQ(e.latest_controls->throttle, 1.0);
  EXPECT_EQ(e.input_history.back().throttle, 1.0);
  EXPECT_EQ(e.input_history.back().power, 0);  // each sample keeps its own power byte
}

TEST(Requests, LoadoutChangeTimingAndState) {
  MatchServer s = seated_server();
  s.clock_s = 100.0;
  // The match is running and the ship is alive; with deck_swap off that is refused, and the
  // refused request still starts the 0.25 s window.
  s.loadout_rules.deck_swap = false;
  EXPECT_EQ(request_loadout_change(s, 1, 0x0001), "parts can be changed before the match and while waiting to respawn");
  s.clock_s = 100.2;
  // 0.2 s after the refused request, both loadout and ship changes are refused as too quick.
  EXPECT_EQ(request_loadout_change(s, 1, 0x0001), "loadout changes are too quick; try again");
  EXPECT_EQ(request_ship_change(s, 1, "corvette"), "ship changes are too quick; try again");
  // 0.5 s on, with the ship dead and waiting, the same code is accepted.
  s.clock_s = 100.5;
  kill_and_wait(s, 0);
  EXPECT_EQ(request_loadout_change(s, 1, 0x0001), std::nullopt);  // waiting to respawn
  EXPECT_EQ(s.clients.at(1).part_choices, (std::array<uint8_t, 4>{1, 0, 0, 0}));
  EXPECT_EQ(s.world.ships[0].class_name, "fighter");  // only checked: it goes on at the respawn
  s.clock_s = 101.0;
  EXPECT_EQ(request_loadout_change(s, 1, 0x0009), "Fighter has no primary part number 9");
  // An unseated client id gets its own refusal.
  EXPECT_EQ(request_loadout_change(s, 99, 0), "you are not seated");
}

TEST(Requests, LoadoutGoesOnTheLiveShipBeforeTheMatch) {
  MatchServer s = seated_server();
  // A running ready-up countdown counts as before the match, so the parts go on the live ship and
  // show in its class name.
  s.ready_countdown = 20.0;
  EXPECT_EQ(request_loadout_change(s, 1, 0x0010), std::nullopt);
  EXPECT_EQ(s.world.ships[0].class_name, "fighter+0.1.0.0");
  // Moving the clock on keeps the 0.25 s window of the last request out of the way, so the refusal
  // seen is the one about loadouts.
  s.clock_s = 1.0;
  s.loadout_rules.enabled = false;
  EXPECT_EQ(request_loadout_change(s, 1, 0x0010), "this server does not allow loadouts");
}

TEST(Requests, ShipChangeRules) {
  ServerConfig c = core_config();
  MatchServer s = seated_server(c);
  s.clock_s = 50.0;
  const std::string long_name(33, 'a');
  // 33 characters is over the limit, and names are matched case-sensitively, so 'Corvette' is not
  // offered.
  EXPECT_EQ(request_ship_change(s, 1, long_name), "that ship class name is too long");
  EXPECT_EQ(request_ship_change(s, 1, "Corvette"), "'Corvette' is not offered here; choose one of fighter, corvette");
  EXPECT_EQ(request_ship_change(s, 1, "\x01\x02"), "'Pilot 0' is not offered here; choose one of fighter, corvette");
  EXPECT_EQ(request_ship_change(s, 99, "corvette"), "you are not seated");
  EXPECT_EQ(request_ship_change(s, 1, "corvette"),
            "the ship can be changed only at a barge or while waiting to respawn");

  // Docked at a barge: the ship is rebuilt at once, keeping its deck state and protection.
  dock(s, 0);
  s.world.ships[0].protection_s = 1.5;
  s.clients.at(1).part_choices = {1, 0, 0, 0};
  // Parts picked for the old ship are reset to all zeros, and any pending requested ship is
  // cleared.
  EXPECT_EQ(request_ship_change(s, 1, "corvette"), std::nullopt);
  const auto& ship = s.world.ships[0];
  EXPECT_EQ(ship.class_name, "corvette");
  EXPECT_TRUE(std::holds_alternative<hv::sim::DeckDocked>(ship.deck));
  EXPECT_EQ(ship.protection_s, 1.5);
  EXPECT_EQ(ship.lives_used, 0u);
  EXPECT_EQ(s.clients.at(1).part_choices, (std::array<uint8_t, 4>{}));
  EXPECT_FALSE(s.clients.at(1).requested_ship.has_value());

  // 1 s later another change is too quick; a loadout change 0.3 s after it is fine.
  s.clock_s = 50.3;
  EXPECT_EQ(request_loadout_change(s, 1, 0), std::nullopt);
  s.clock_s = 51.0;
  EXPECT_EQ(request_ship_change(s, 1, "fighter"), "ship changes are too quick; try again");

  // Waiting to respawn: the request waits for the respawn.
  s.clock_s = 60.0;
  kill_and_wait(s, 0);
  // While waiting to respawn, the request is stored in requested_ship and the live ship keeps its
  // class.
  EXPECT_EQ(request_ship_change(s, 1, "fighter"), std::nullopt);
  EXPECT_EQ(s.clients.at(1).requested_ship, "fighter");
  EXPECT_EQ(s.world.ships[0].class_name, "corvette");
}

TEST(Requests, EmptyPoolOffersNothing) {
  MatchServer s = seated_server();
  s.ship_pool.clear();
  // With an empty pool, the list after 'choose one of' is empty.
  EXPECT_EQ(request_ship_change(s, 1, "fighter"), "'fighter' is not offered here; choose one of ");
}

TEST(Requests, SystemChatLineIsAServerNotice) {
  const auto line = system_chat_line("Loadout not changed: x.");
  // A server notice has an empty sender, team 0 and scope All.
  EXPECT_EQ(line.from, "");
  EXPECT_EQ(line.team, 0);
  EXPECT_EQ(line.scope, hv::net::ChatScope::All);
  EXPECT_EQ(line.text, "Loadout not changed: x.");
}

}  // namespace
}  // namespace requests_test
}  // namespace hv::server

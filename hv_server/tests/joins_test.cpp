// Seating clients: the refusals with their exact texts, the seats held for the seat-token bearer,
// the holder rules, callsigns, teams and arming.
#include <gtest/gtest.h>

#include "hv_server/joins.hpp"
#include "hv_server/spawning.hpp"
#include "hv_server/tests/core_support.hpp"

namespace hv::server {
namespace joins_test {
namespace {

using test::build;
using test::core_config;

// Bot ids start at kFirstBotId; the tests show bots are never filtered and never take the held
// seats.
constexpr uint64_t kBot = kFirstBotId;
// Ten characters; the refusal test's bad tokens differ from it by one character or by length.
const std::string kToken = "Token12345";

// Joins with no ship choice and arming bits 0, so the server's default ship and stock parts; only
// the token, pilot id and pupil id vary.
std::expected<hv::net::server_msg::Welcome, std::string> join(MatchServer& s, uint64_t id, std::string_view name,
                                                              std::optional<std::string_view> token = std::nullopt,
                                                              std::optional<std::string> pilot = std::nullopt,
                                                              std::optional<std::array<uint8_t, 16>> pupil = {}) {
  // Arguments in order: client id, name, ship name, token, arming bits, pilot id, pupil id.
  return handle_join(s, id, name, std::nullopt, token, 0, std::move(pilot), pupil);
}

TEST(Joins, RefusalTextsInTheirOrder) {
  ServerConfig c = core_config();
  // Two seats with one held: one open seat for anyone, one for the token bearer.
  c.max_players = 2;
  c.seat_token = kToken;
  c.reserved_seats = 1;
  MatchServer s = build(c);
  // A wrong token is refused before anything else, even a wrong ship; a token differing only in
  // length is wrong too.
  for (std::string_view bad : {"Token1234", "Token123456", "Token12346"}) {
    // Each bad token comes with an unknown ship, so this checks that the token check runs before
    // the ship check.
    auto r = handle_join(s, 1, "A", std::string_view("nope"), bad, 0, std::nullopt, std::nullopt);
    EXPECT_EQ(r.error(), "HV-E07: that seat token does not belong to this server; start the join again from the menu");
  }
  // The only open seat.
  ASSERT_TRUE(join(s, 1, "First").has_value());
  // One seat is left and it is held, so a join without the token gets E04 rather than "server
  // full".
  EXPECT_EQ(join(s, 2, "Second").error(),
            "HV-E04: the last seats are held for the pilot who created this server; try again in a minute");
  // Bots never take the held seats either.
  EXPECT_EQ(join(s, kBot, "Bot").error(),
            "HV-E04: the last seats are held for the pilot who created this server; try again in a minute");
  // "Corvette" is refused although "corvette" is offered: ship names are matched with their case.
  auto asked = handle_join(s, 3, "B", std::string_view("Corvette"), kToken, 0, std::nullopt, std::nullopt);
  EXPECT_EQ(asked.error(), "HV-E05: ship 'Corvette' is not offered here; choose one of: fighter, corvette");
  // A name no class could have is quoted cleaned and cut.
  const std::string huge = "\x1b[2J" + std::string(100000, 'x');
  auto odd = handle_join(s, 3, "B", std::string_view(huge), kToken, 0, std::nullopt, std::nullopt);
  EXPECT_EQ(odd.error(),
            "HV-E05: ship '[2Jxxxxxxxxxxxxxxxxx' is not offered here; choose one of: fighter, corvette");
  // The bearer is refused no ship here because it asks for none, so it takes the held seat.
  auto bearer = join(s, 3, "Bearer", kToken);
  ASSERT_TRUE(bearer.has_value());
  // The held count drops with each seat the bearer takes.
  EXPECT_EQ(s.reserved_seats_left, 0u);
  EXPECT_EQ(s.seat_hold_left_s, 0.0);  // the last held seat was used: the hold ends
  // With every seat used the plain full text comes back.
  EXPECT_EQ(join(s, 4, "Third").error(), "HV-E03: server full");
}

TEST(Joins, TokenOnAServerWithoutOneIsIgnored) {
  MatchServer s = build(core_config());
  // A ten-character token is sent where no seat_token is configured; the join succeeds and no
  // holder is recorded.
  ASSERT_TRUE(join(s, 1, "A", "whatever12").has_value());
  EXPECT_FALSE(s.seat_holder.has_value());
}

TEST(Joins, FillBotGivesItsSeatToAPersonButHoldBotsDoNot) {
  // Both modes run the same setup: both seats are filled by bots before a person arrives.
  for (BotMode mode : {BotMode::Fill, BotMode::Hold}) {
    ServerConfig c = core_config();
    c.max_players = 2;
    MatchServer s = build(c);
    s.bot_settings.emplace();
    s.bot_settings->mode = mode;
    s.bot_settings->count = 2;
    // The test records each bot in s.bots itself, so only handle_join decides who stands down.
    for (uint64_t b = 0; b < 2; ++b) {
      ASSERT_TRUE(join(s, kBot + b, "Bot").has_value());
      s.bots.push_back(BotRecord{kBot + b, {}});
    }
    auto person = join(s, 7, "Person");
    if (mode == BotMode::Fill) {
      ASSERT_TRUE(person.has_value());
      EXPECT_FALSE(s.clients.contains(kBot));  // free-for-all: the first bot stands down
      EXPECT_TRUE(s.clients.contains(kBot + 1));
      EXPECT_EQ(s.bots.size(), 1u);
      // The person flies in the slot the bot gave up; the world does not grow.
      EXPECT_EQ(s.clients.at(7).ship, 0u);
      EXPECT_FALSE(s.retired_ships[0]);
      EXPECT_EQ(s.world.ships.size(), 2u);
    } else {
      // A Hold bot keeps its seat, so the person sees the ordinary full text.
      EXPECT_EQ(person.error(), "HV-E03: server full");
    }
  }
}

TEST(Joins, WelcomeCarriesTheSeatAndTheMatchSetUp) {
  ServerConfig c = core_config();
  c.teams = 2;
  c.map = "capitals";
  c.mode = "fleet";
  c.max_players = 4;
  MatchServer s = build(c);
  // Leading and trailing spaces and the BEL control byte are stripped, leaving "Ace".
  auto w = handle_join(s, 1, "  Ace\x07 ", std::string_view("corvette"), std::nullopt, 0, std::nullopt, std::nullopt);
  ASSERT_TRUE(w.has_value());
  // Capitals places three barges in slots 0 to 2, so the first person's ship is slot 3.
  EXPECT_EQ(w->slot, 3u);  // after the three barges
  EXPECT_EQ(w->callsign, "Ace");
  EXPECT_FALSE(w->notice.has_value());
  EXPECT_EQ(w->tick_hz, 60.0);
  EXPECT_EQ(w->classes, s.ship_classes);
  EXPECT_EQ(w->weapons, s.weapon_ids);
  EXPECT_EQ(w->setup.map, "capitals") << "the name clients load the map by, not its title";
  EXPECT_EQ(w->setup.ship, "corvette");
  EXPECT_EQ(w->setup.teams, 2);
  EXPECT_EQ(w->setup.mode, "fleet");
  EXPECT_EQ(w->setup.phases.size(), s.mode_def->phases.size());
  EXPECT_EQ(w->setup.ship_pool, s.ship_pool);
  EXPECT_EQ(w->definitions, s.catalog);
  const ClientEntry& e = s.clients.at(1);
  // The first person goes to team 1, and its ship carries that team too.
  EXPECT_EQ(e.team, 1);
  EXPECT_EQ(s.world.ships[3].team, 1);
  // A new seat starts with four chat tokens and full throttle.
  EXPECT_EQ(e.chat_tokens, 4.0);
  EXPECT_EQ(e.controls.throttle, 1.0);
  // One respawn timer per ship: three barges plus the new one.
  EXPECT_EQ(s.respawn_timers.size(), 4u);
  // The newcomer is owed a rating card and the roster version moves from 0 to 1.
  EXPECT_EQ(s.rating_cards_due, std::vector<uint64_t>{1});
  EXPECT_EQ(s.roster_version, 1u);
  // The next person goes to the smaller team, at that team's first spawn seat.
  ASSERT_TRUE(join(s, 2, "Bee").has_value());
  EXPECT_EQ(s.clients.at(2).team, 2);
  // Team 2 is smaller, so Bee lands in slot 4 at spawn pose 0 of team 2.
  EXPECT_EQ(s.world.ships[4].motion.position, hv::sim::map_spawn_pose(s.map, 2, 0).position);
}

TEST(Joins, CallsignsAreCleanedAndFiltered) {
  ServerConfig c = core_config();
  c.max_players = 4;
  MatchServer s = build(c);
  // A name made only of control bytes and a tab cleans to nothing and becomes "Pilot <id>" without
  // a notice.
  auto blank = join(s, 1, "\x01\x02\t");
  EXPECT_EQ(blank->callsign, "Pilot 1");
  EXPECT_FALSE(blank->notice.has_value());
  // The word is caught inside a longer word and in another case; the whole name is replaced and a
  // notice explains why.
  auto rude = join(s, 2, "xBADWORDx badword");
  EXPECT_EQ(rude->callsign, "Pilot 2");
  EXPECT_EQ(rude->notice, "Your name was changed to Pilot 2: it contains a word this server does not allow.");
  // Bots are not filtered; without coaching two people may share a name.
  EXPECT_EQ(join(s, kBot, "badword")->callsign, "badword");
  EXPECT_EQ(join(s, 3, "Pilot 1")->callsign, "Pilot 1");
}

// Setting coach slots and a grant key makes a coaching server, where callsigns must be unique.
TEST(Joins, DuplicateCallsignsOnACoachingServer) {
  ServerConfig c = core_config();
  c.max_players = 8;
  c.coach_slots = 1;
  c.coach_grant_key = std::string(64, 'b');
  MatchServer s = build(c);
  EXPECT_EQ(join(s, 1, "Viper")->callsign, "Viper");
  // The clash is found ignoring case; the suffix is the smallest number from 2 that gives a free
  // name.
  auto second = join(s, 2, "VIPER");
  EXPECT_EQ(second->callsign, "VIPER 2");
  EXPECT_EQ(second->notice, "Your name was changed to VIPER 2: another pilot here already has yours.");
  // "viper 2" would clash with "VIPER 2" ignoring case, so the suffix goes to 3.
  EXPECT_EQ(join(s, 3, "viper")->callsign, "viper 3");
  ASSERT_EQ(join(s, 4, "abcdefghijklmnopqrst")->callsign, "abcdefghijklmnopqrst");
  // The 20-character name plus " 2" would be 22 characters, so the base is cut to 18 to keep 20.
  EXPECT_EQ(join(s, 5, "ABCDEFGHIJKLMNOPQRST")->callsign, "ABCDEFGHIJKLMNOPQR 2");
  // Cut by characters, and white space left at the cut goes.
  ASSERT_EQ(join(s, 6, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u3000xx")->callsign.size(), 39u);
  // To fit " 2" the base is cut to 18 characters, ending in the ideographic space; that space is
  // dropped, leaving 17 é.
  EXPECT_EQ(join(s, 7, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u3000XX")->callsign,
            "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 2");
  EXPECT_TRUE(callsign_taken(s, "VIPER 2"));
  // callsign_taken does not trim its argument: a trailing space makes a different name.
  EXPECT_FALSE(callsign_taken(s, "VIPER 2 "));
}

TEST(Joins, SeatHolderRules) {
  struct Case {
    const char* name;
    bool coaching;
    bool pupil_configured;
    // Two joins with the token: (pilot id, pupil id matches) each; whether each became the holder.
    std::optional<std::string> first_pilot;
    bool first_pupil;
    std::optional<std::string> second_pilot;
    bool second_pupil;
    bool first_holds;
    bool second_holds;
  };
  // Each row: label, coaching, pupil configured, first pilot, first pupil match, second pilot,
  // second pupil match, first holds, second holds.
  const std::vector<Case> cases = {
      {"plain server: every bearer", false, false, std::nullopt, false, std::nullopt, false, true, true},
      {"pupil configured: only the pupil", true, true, "p1", false, "p2", true, false, true},
      {"first holder's pilot id decides", true, false, "p1", false, "p1", false, true, true},
      {"another pilot id is not the holder", true, false, "p1", false, "p2", false, true, false},
      {"a first holder without id locks it", true, false, std::nullopt, false, std::nullopt, false, true, false},
  };
  const std::array<uint8_t, 16> pupil{1, 2, 3};
  for (const Case& k : cases) {
    ServerConfig c = core_config();
    c.max_players = 4;
    c.seat_token = kToken;
    // Every seat is held, and both joins carry the token, so both always get a seat.
    c.reserved_seats = 4;
    if (k.coaching) {
      c.coach_slots = 1;
      c.coach_grant_key = std::string(64, 'c');
    }
    if (k.pupil_configured) c.coach_pupil = "01020300000000000000000000000000";
    MatchServer s = build(c);
    ASSERT_TRUE(join(s, 1, "One", kToken, k.first_pilot, k.first_pupil ? std::optional(pupil) : std::nullopt));
    EXPECT_EQ(s.seat_holder == std::optional<uint64_t>(1), k.first_holds) << k.name;
    ASSERT_TRUE(join(s, 2, "Two", kToken, k.second_pilot, k.second_pupil ? std::optional(pupil) : std::nullopt));
    EXPECT_EQ(s.seat_holder == std::optional<uint64_t>(2), k.second_holds) << k.name;
    // A holder coming back under a new id takes over: the old seat is removed.
    EXPECT_EQ(s.clients.contains(1), !(k.first_holds && k.second_holds)) << k.name;
  }
}

TEST(Joins, HolderTakeoverSurvivesALaterRefusal) {
  ServerConfig c = core_config();
  c.max_players = 2;
  c.seat_token = kToken;
  MatchServer s = build(c);
  ASSERT_TRUE(join(s, 1, "Host", kToken).has_value());
  // The ship is refused, but the new bearer's takeover has already removed seat 1, cleared the
  // holder and retired ship 0.
  auto again = handle_join(s, 2, "Host", std::string_view("ghost"), kToken, 0, std::nullopt, std::nullopt);
  EXPECT_TRUE(again.error().starts_with("HV-E05: "));
  EXPECT_FALSE(s.clients.contains(1));
  EXPECT_FALSE(s.seat_holder.has_value());
  EXPECT_TRUE(s.retired_ships[0]);
}

TEST(Joins, ArmingChoiceRefusedByTheRulesGivesStockParts) {
  ServerConfig c = core_config();
  c.max_players = 4;
  MatchServer s = build(c);
  // Second primary, second missile: both exist on the fixture fighter.
  ASSERT_TRUE(handle_join(s, 1, "A", std::nullopt, std::nullopt, 0x0011, std::nullopt, std::nullopt));
  EXPECT_EQ(s.clients.at(1).part_choices, (std::array<uint8_t, 4>{1, 1, 0, 0}));
  // A ship with chosen parts gets a class name with the choices appended.
  EXPECT_EQ(s.world.ships[0].class_name, "fighter+1.1.0.0");
  // Part number 9 does not exist: the seat is still given, with stock parts.
  ASSERT_TRUE(handle_join(s, 2, "B", std::nullopt, std::nullopt, 0x0009, std::nullopt, std::nullopt));
  EXPECT_EQ(s.clients.at(2).part_choices, (std::array<uint8_t, 4>{}));
  EXPECT_EQ(s.world.ships[1].class_name, "fighter");
  // With loadout rules off, arming bits are not applied and the stock class is used.
  s.loadout_rules.enabled = false;
  ASSERT_TRUE(handle_join(s, 3, "C", std::nullopt, std::nullopt, 0x0001, std::nullopt, std::nullopt));
  EXPECT_EQ(s.world.ships[2].class_name, "fighter");
}

TEST(Joins, JoinDuringAHandoverHasTheNewMap) {
  ServerConfig c = core_config();
  c.max_players = 4;
  MatchServer s = build(c);
  // Phase 2 is the handover to the next map.
  s.phase = 2;
  ASSERT_TRUE(join(s, 1, "A").has_value());
  ASSERT_TRUE(join(s, kBot, "B").has_value());
  // The person counts as having the new map already, but the bot is not added to map_loaded.
  EXPECT_EQ(s.map_loaded, std::set<uint64_t>{1});
}

TEST(Joins, OpenSpawnKeepsClearOfOtherShips) {
  ServerConfig c = core_config();
  c.max_players = 4;
  MatchServer s = build(c);
  ASSERT_TRUE(join(s, 1, "A").has_value());
  ASSERT_TRUE(join(s, 2, "B").has_value());
  const auto d = hv::sim::vsub(s.world.ships[1].motion.position, s.world.ships[0].motion.position);
  // Open spawns put the second ship exactly 1000 units from the first.
  EXPECT_NEAR(hv::sim::vlength(d), 1000.0, 1e-6);
}

}  // namespace
}  // namespace joins_test
}  // namespace hv::server

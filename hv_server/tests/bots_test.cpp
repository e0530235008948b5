// Bot seating: the wanted number in fill and hold, one seat or stand-down per call, ranks and
// callsigns (mixed included), the rank files of the data and mods folders, and the settings.
#include <gtest/gtest.h>

#include <filesystem>

#include "hv_server/bots.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/spawning.hpp"
#include "hv_rating/tests/temp_dir.hpp"
#include "hv_server/tests/core_support.hpp"

namespace hv::server {
namespace bots_test {
namespace {

using test::build;
using test::core_config;
namespace fs = std::filesystem;

uint64_t count_bots(const MatchServer& s) {
  uint64_t n = 0;
  for (const auto& [id, entry] : s.clients) n += is_bot_id(id) ? 1 : 0;
  return n;
}

std::expected<hv::net::server_msg::Welcome, std::string> join(MatchServer& s, uint64_t id, std::string_view name) {
  return handle_join(s, id, name, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt);
}

// A fresh folder of its own with a "bot_ranks" folder in it, so parallel runs never share files.
struct RankDir {
  hv::rating::testing::TempDir dir;
  fs::path path = dir.path();
  RankDir() { fs::create_directories(path / "bot_ranks"); }
  void write(const std::string& rank, const std::string& text) const {
    hv::rating::testing::write_file((path / "bot_ranks" / (rank + ".json")).string(), text);
  }
};

constexpr const char* kSkill = R"({"reaction_s":0.5,"aim_noise_deg":3,"turn_cap":0.5,"fire_cone_deg":3,"throttle":0.8})";

TEST(BotSeating, FillSeatsEverySeatAtConstructionAndMakesRoomForPeople) {
  ServerConfig c = core_config();
  c.bot_mode = "fill";
  c.max_players = 4;
  MatchServer s = build(c);
  ASSERT_EQ(s.bots.size(), 4u);
  EXPECT_EQ(s.bots_seated, 4u);
  for (uint64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s.bots[i].client_id, kFirstBotId + i);
    EXPECT_TRUE(s.clients.at(kFirstBotId + i).ready);
    EXPECT_EQ(s.bots[i].pilot.rng_state, (kFirstBotId + i + 2823) | 1);
  }
  EXPECT_EQ(s.clients.at(kFirstBotId).callsign, "Lieutenant Ventry");

  // A person takes a bot's seat; three bots are wanted and three stay.
  ASSERT_TRUE(join(s, 1, "Person").has_value());
  seat_bots(s);
  EXPECT_EQ(s.bots.size(), 3u);
  EXPECT_EQ(count_bots(s), 3u);
  // The person leaves: the fourth seat is filled again by a new bot with a new number.
  remove_client_seat(s, 1);
  seat_bots(s);
  EXPECT_EQ(s.bots.size(), 4u);
  EXPECT_EQ(s.bots.back().client_id, kFirstBotId + 4);
  EXPECT_EQ(s.clients.at(kFirstBotId + 4).callsign, "Lieutenant Nul");
}

TEST(BotSeating, FillStandsBotsDownOnePerCallWhenFewerAreWanted) {
  ServerConfig c = core_config();
  c.bot_mode = "fill";
  c.bot_count = 2;
  c.max_players = 4;
  MatchServer s = build(c);
  ASSERT_EQ(s.bots.size(), 2u);
  ASSERT_TRUE(join(s, 1, "A").has_value());
  ASSERT_TRUE(join(s, 2, "B").has_value());
  ASSERT_EQ(s.bots.size(), 2u);  // min(4, 2) - 2 people: none wanted, but the seats were free
  seat_bots(s);
  EXPECT_EQ(s.bots.size(), 1u);
  EXPECT_EQ(s.bots[0].client_id, kFirstBotId + 1);  // free-for-all: the earliest bot goes first
  EXPECT_TRUE(s.retired_ships[0]);
  seat_bots(s);
  EXPECT_TRUE(s.bots.empty());
  EXPECT_EQ(count_bots(s), 0u);
  seat_bots(s);  // nothing left to do
  EXPECT_EQ(s.clients.size(), 2u);
}

TEST(BotSeating, HoldKeepsItsCountWhateverThePeople) {
  ServerConfig c = core_config();
  c.bot_mode = "hold";
  c.bot_count = 3;
  c.max_players = 5;
  MatchServer s = build(c);
  EXPECT_EQ(s.bots.size(), 3u);
  ASSERT_TRUE(join(s, 1, "A").has_value());
  ASSERT_TRUE(join(s, 2, "B").has_value());
  EXPECT_EQ(join(s, 3, "C").error(), "HV-E03: server full");
  for (int i = 0; i < 3; ++i) seat_bots(s);
  EXPECT_EQ(s.bots.size(), 3u);
  EXPECT_EQ(s.bots_seated, 3u);
}

TEST(BotSeating, MixedRanksCallsignsAndSkills) {
  ServerConfig c = core_config();
  c.bot_mode = "fill";
  c.bot_rank = "mixed";
  c.max_players = 6;
  MatchServer s = build(c);
  ASSERT_EQ(s.bots.size(), 6u);
  ASSERT_TRUE(s.bot_settings && s.bot_settings->mixed_skills);
  const std::vector<std::pair<std::string, uint8_t>> want = {
      {"Lieutenant Ventry", 2}, {"Cadet Strand", 0}, {"Commander Tessel", 3},
      {"Ensign Lumen", 1},      {"Wing Cdr Nul", 4}, {"Lieutenant Ventry 2", 2}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(s.clients.at(kFirstBotId + i).callsign, want[i].first);
    EXPECT_EQ(s.bots[i].pilot.skill, (*s.bot_settings->mixed_skills)[want[i].second]) << i;
  }
  // The fixture's rank files differ, so the check above tells the ranks apart.
  EXPECT_NE((*s.bot_settings->mixed_skills)[0], (*s.bot_settings->mixed_skills)[4]);
}

TEST(BotSeating, ARefusedBotJoinIsRetriedWithTheSameId) {
  ServerConfig c = core_config();
  c.bot_mode = "fill";
  c.max_players = 2;
  c.seat_token = "Token12345";
  c.reserved_seats = 2;
  c.seat_hold_s = 60.0;
  MatchServer s = build(c);
  EXPECT_TRUE(s.bots.empty());  // every seat is held for the token bearer
  EXPECT_EQ(s.bots_seated, 0u);
  s.seat_hold_left_s = 0.0;
  seat_bots(s);
  ASSERT_EQ(s.bots.size(), 1u);
  EXPECT_EQ(s.bots[0].client_id, kFirstBotId);
  EXPECT_EQ(s.clients.at(kFirstBotId).callsign, "Lieutenant Ventry");
}

TEST(BotSeating, StandDownPicksTheLargestTeam) {
  ServerConfig c = core_config();
  c.teams = 2;
  c.bot_mode = "fill";
  c.max_players = 5;
  MatchServer s = build(c);
  ASSERT_EQ(s.bots.size(), 5u);
  // Teams alternate from the first seat: three on one team, two on the other.
  std::map<uint8_t, int> sizes;
  for (const auto& [id, e] : s.clients) sizes[e.team] += 1;
  const uint8_t big = sizes[1] > sizes[2] ? 1 : 2;
  const auto pick = pick_bot_to_stand_down(s);
  ASSERT_TRUE(pick.has_value());
  EXPECT_EQ(s.clients.at(*pick).team, big);
  // ...and the earliest seated of that team.
  for (const BotRecord& b : s.bots) {
    if (s.clients.at(b.client_id).team == big) {
      EXPECT_EQ(*pick, b.client_id);
      break;
    }
  }
}

TEST(BotCallsign, NamesTitlesAndNumbers) {
  const std::vector<std::tuple<uint8_t, uint64_t, std::string>> cases = {
      {2, 0, "Lieutenant Ventry"}, {0, 6, "Cadet Strand 2"}, {4, 4, "Wing Cdr Nul"},
      {1, 10, "Ensign Ventry 3"},  {3, 9, "Commander Nul 2"}, {3, 5, "Commander Ventry 2"}};
  for (const auto& [rank, n, text] : cases) EXPECT_EQ(bot_callsign(rank, n), text);
}

TEST(BotRanks, ModsFolderFirstAndAnUnusableFileIsAnError) {
  RankDir data;
  RankDir mods;
  data.write("cadet", kSkill);
  // Only in the data folder: used.
  auto only_data = load_bot_rank_skill(data.path, mods.path, "cadet");
  ASSERT_TRUE(only_data.has_value()) << only_data.error();
  EXPECT_EQ(only_data->reaction_s, 0.5);
  // A good mods file replaces it.
  mods.write("cadet", R"({"reaction_s":0.25,"aim_noise_deg":3,"turn_cap":0.5,"fire_cone_deg":3,"throttle":0.8})");
  EXPECT_EQ(load_bot_rank_skill(data.path, mods.path, "cadet")->reaction_s, 0.25);
  // A broken mods file is an error although the data folder's is good.
  mods.write("cadet", R"({"reaction_s":9,"aim_noise_deg":3,"turn_cap":0.5,"fire_cone_deg":3,"throttle":0.8})");
  const fs::path broken = mods.path / "bot_ranks" / "cadet.json";
  EXPECT_EQ(load_bot_rank_skill(data.path, mods.path, "cadet").error(),
            broken.string() + ": bot level: field 'reaction_s' must be between 0 and 2");
  // A folder where the file should be cannot be read.
  fs::create_directories(data.path / "bot_ranks" / "ensign.json");
  EXPECT_EQ(load_bot_rank_skill(data.path, std::nullopt, "ensign").error(),
            (data.path / "bot_ranks" / "ensign.json").string() + ": Is a directory");
  EXPECT_EQ(load_bot_rank_skill(data.path, mods.path, "commander").error(),
            "no bot rank file bot_ranks/commander.json in " + data.path.string());
}

TEST(BotRanks, SettingsFromTheConfiguration) {
  const std::string data = test::fixture_dir("core");
  ServerConfig c = core_config();
  EXPECT_FALSE(build_bot_settings(c, data, std::nullopt).value().has_value());  // off

  c.bot_mode = "fill";
  c.bot_rank = "commander";
  c.max_players = 7;
  auto settings = build_bot_settings(c, data, std::nullopt);
  ASSERT_TRUE(settings.has_value() && settings->has_value());
  EXPECT_EQ((*settings)->count, 7u);
  EXPECT_EQ((*settings)->rank_index, 3);
  EXPECT_EQ((*settings)->skill, load_bot_rank_skill(data, std::nullopt, "commander").value());
  EXPECT_FALSE((*settings)->mixed_skills.has_value());
  c.bot_count = 2;
  EXPECT_EQ((*build_bot_settings(c, data, std::nullopt))->count, 2u);

  const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
      {"Fill", "cadet", "server config: field 'bot_mode' must be off, fill or hold"},
      {"fill", "Cadet", "server config: field 'bot_rank' is not a rank (or mixed)"},
      {"hold", "mixed ", "server config: field 'bot_rank' is not a rank (or mixed)"}};
  for (const auto& [mode, rank, text] : refused) {
    c.bot_mode = mode;
    c.bot_rank = rank;
    EXPECT_EQ(build_bot_settings(c, data, std::nullopt).error(), text);
  }
}

TEST(BotRanks, ABrokenRankFileStopsConstruction) {
  RankDir mods;
  mods.write("lieutenant", "{");
  ServerConfig c = core_config();
  c.bot_mode = "fill";
  c.mods_dir = mods.path.string();
  auto server = match_server_new(c);
  ASSERT_FALSE(server.has_value());
  EXPECT_TRUE(server.error().starts_with((mods.path / "bot_ranks" / "lieutenant.json").string() + ": bot level: "))
      << server.error();
}

TEST(BotRanks, TheGameDataHasFiveRisingRanks) {
  const std::string data = std::string(HV_SOURCE_DIR) + "/data";
  std::vector<hv::sim::Skill> skills;
  for (const BotRank& rank : kBotRanks) {
    auto skill = load_bot_rank_skill(data, std::nullopt, rank.name);
    ASSERT_TRUE(skill.has_value()) << skill.error();
    skills.push_back(*skill);
  }
  for (size_t r = 1; r < skills.size(); ++r) {
    EXPECT_LT(skills[r].reaction_s, skills[r - 1].reaction_s) << r;
    EXPECT_LT(skills[r].aim_noise_deg, skills[r - 1].aim_noise_deg) << r;
    EXPECT_GT(skills[r].turn_cap, skills[r - 1].turn_cap) << r;
  }
}

}  // namespace
}  // namespace bots_test
}  // namespace hv::server

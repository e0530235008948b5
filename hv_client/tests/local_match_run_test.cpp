// A whole local match played headless through the game's own fixed steps: the real core, the
// shipped data, three local bots and the session over the in-process link.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/local_match.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_net/server_messages.hpp"
#include "hv_server/match_server.hpp"

namespace hv::client {
namespace local_match_run_test {
namespace {

const std::filesystem::path kData = std::filesystem::path(HV_SOURCE_DIR) / "data";

// What the session received through the link, step by step.
struct Tap {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over every message's encoding
  std::uint64_t snapshots = 0;
  std::uint64_t steps_without_one_snapshot = 0;  // after the first step
  std::uint64_t receives = 0;
  std::uint64_t all_kills = 0;
};

// Hands everything through to the local match and takes note of what comes back.
class TapLink final : public net::MatchLink {
 public:
  TapLink(std::unique_ptr<net::MatchLink> inner, std::shared_ptr<Tap> tap)
      : inner_(std::move(inner)), tap_(std::move(tap)) {}
  bool link_is_connected() const override { return inner_->link_is_connected(); }
  void link_update(std::uint64_t s, std::uint32_t ns) override { inner_->link_update(s, ns); }
  void link_send(const net::ClientMessage& m) override { inner_->link_send(m); }
  void link_send_inputs(const net::ClientMessage& m) override { inner_->link_send_inputs(m); }
  std::vector<net::ServerMessage> link_receive() override {
    std::vector<net::ServerMessage> got = inner_->link_receive();
    std::uint64_t snapshots = 0;
    for (const net::ServerMessage& m : got) {
      for (std::uint8_t b : net::encode_server_message(m)) tap_->hash = (tap_->hash ^ b) * 1099511628211ull;
      if (const auto* snap = std::get_if<net::server_msg::Snapshot>(&m)) {
        ++snapshots;
        std::uint64_t kills = 0;
        for (const net::NetShipState& e : snap->ships) kills += e.kills;
        tap_->all_kills = kills;
      }
    }
    if (tap_->receives++ > 0 && snapshots != 1) ++tap_->steps_without_one_snapshot;
    tap_->snapshots += snapshots;
    return got;
  }
  double link_rtt_seconds() const override { return inner_->link_rtt_seconds(); }
  std::optional<std::string> link_disconnect_reason() const override { return inner_->link_disconnect_reason(); }
  std::optional<std::string> link_peer_address() const override { return inner_->link_peer_address(); }

 private:
  std::unique_ptr<net::MatchLink> inner_;
  std::shared_ptr<Tap> tap_;
};

struct RunResult {
  Tap tap;
  bool welcomed_after_first_step = false;
  int corrected_steps = 0;  // steps whose prediction was more than 1 cm off
};

RunResult play(int steps) {
  RunResult result;
  server::ServerConfig config = server::default_server_config();
  config.max_players = 4;
  // Two teams of two: in a free-for-all the core's open-spot rule stacks the bots that join at
  // once on one spot, 1000 m from the first ship, where they circle each other without a fight.
  config.teams = 2;
  auto link = new_local_match(config, 3, kData, std::nullopt);
  EXPECT_TRUE(link) << (link ? "" : link.error());
  if (!link) return result;
  auto tap = std::make_shared<Tap>();
  auto game = game_new_with_link_and_ship(kData, std::nullopt, std::make_unique<TapLink>(std::move(*link), tap), std::nullopt);
  EXPECT_TRUE(game) << (game ? "" : game.error());
  if (!game) return result;
  for (int i = 0; i < steps; ++i) {
    game_update(*game, kFixedStepS);
    if (i == 0) result.welcomed_after_first_step = session_welcomed(*game->session);
    if (game->session->correction_copy > 0.01) ++result.corrected_steps;
  }
  result.tap = *tap;
  return result;
}

// One minute of play, kept for the tests that look at it (each run takes a few seconds under the
// sanitizers).
const RunResult& first_minute() {
  static const RunResult result = play(3600);
  return result;
}

TEST(LocalMatchRun, AMinuteWithThreeBotsIsSteady) {
  const RunResult& first = first_minute();
  EXPECT_TRUE(first.welcomed_after_first_step);
  EXPECT_EQ(first.tap.snapshots, 3599u) << "one snapshot for every tick after the join";
  EXPECT_EQ(first.tap.steps_without_one_snapshot, 0u);
  EXPECT_GT(first.tap.all_kills, 0u) << "the bots fight";
  // With no delay between the session and the core, prediction has next to nothing to correct:
  // only what it cannot foresee (the first reply, hits, a death, the respawn's jump).
  EXPECT_LE(first.corrected_steps, 36) << "more than 1% of the steps";
}

TEST(LocalMatchRun, AMinuteReplaysToTheSameMessages) {
  const RunResult second = play(3600);
  EXPECT_EQ(second.tap.snapshots, first_minute().tap.snapshots);
  EXPECT_EQ(second.tap.hash, first_minute().tap.hash);
}

}  // namespace
}  // namespace local_match_run_test
}  // namespace hv::client

// The real server under every kind of hostile traffic at once while honest pilots fly: it keeps
// ticking, the seated pilots stay, a new pilot still gets a seat within a second, and it exits
// cleanly afterwards.
#include "loadtest/hostile.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "server_harness.hpp"

namespace hv::load {
namespace hostile_test {
namespace {

using namespace std::chrono_literals;

TEST(HostileTraffic, ServerKeepsTickingSeatedPilotsStayNewPilotsJoin) {
  test::ScratchDir dir("hostile");
  auto server = test::start_server(dir.path, R"("max_players": 8,)");
  ASSERT_TRUE(server);
  const auto to = server->address();
  std::vector<LoadPilot> pilots;
  for (std::uint64_t i = 0; i < 3; ++i) {
    auto p = test::new_pilot(to, 200 + i, fmt::format("Honest{}", i));
    ASSERT_TRUE(p);
    pilots.push_back(std::move(*p));
  }
  auto attacker = Attacker::open(to, *net::transport::Address::parse_ip("127.0.0.1", 0), 32, 900, 3);
  ASSERT_TRUE(attacker) << attacker.error();

  const auto origin = std::chrono::steady_clock::now();
  const auto clock = [&] { return Time(std::chrono::steady_clock::now() - origin); };
  const auto fly = [&](Time now) {
    for (auto& p : pilots) p.step(now);
  };
  for (Time now = clock(); now < 1s; now = clock()) {
    fly(now);
    attacker->step(now);
    std::this_thread::sleep_for(5ms);
  }
  for (const auto& p : pilots) ASSERT_EQ(p.state(), PilotState::seated) << p.plan().callsign;

  std::vector<std::uint64_t> snapshots_before;
  for (const auto& p : pilots) snapshots_before.push_back(p.figures().snapshots);
  std::optional<LoadPilot> newcomer;
  Time attack_start = clock(), newcomer_start{};
  // At least 2.5 s and at least 10,000 datagrams: on a busy machine the attacker's frames come
  // more slowly, and the attack then lasts longer (up to 10 s) rather than being weaker.
  const Time attack_length = 2500ms, attack_limit = 10s;
  constexpr std::uint64_t kAttackVolume = 10000;
  const auto attacking = [&](Time now) {
    if (now < attack_start + attack_length) return true;
    return attacker->sent() <= kAttackVolume && now < attack_start + attack_limit;
  };
  for (Time now = clock(); attacking(now); now = clock()) {
    // Every kind, every frame: about 1,400 datagrams and messages a second each.
    for (auto kind : kAllAttacks) attacker->burst(now, kind, 25, &pilots.front());
    fly(now);
    if (!newcomer && now > attack_start + 1s) {
      newcomer = test::new_pilot(to, 300, "Latecomer");
      ASSERT_TRUE(newcomer);
      newcomer_start = now;
    }
    if (newcomer) newcomer->step(now);
    std::this_thread::sleep_for(5ms);
  }
  const double attack_s = std::chrono::duration<double>(clock() - attack_start).count();

  ASSERT_TRUE(newcomer);
  ASSERT_EQ(newcomer->state(), PilotState::seated);
  EXPECT_LT(*newcomer->figures().seated_at - newcomer_start, 1s);
  for (std::size_t i = 0; i < pilots.size(); ++i) {
    const auto& p = pilots[i];
    SCOPED_TRACE(p.plan().callsign);
    EXPECT_EQ(p.state(), PilotState::seated);
    EXPECT_FALSE(p.figures().disconnect_reason);
    // The server kept its 60 ticks a second: snapshots kept coming at nearly that rate.
    const auto during = static_cast<double>(p.figures().snapshots - snapshots_before[i]);
    EXPECT_GT(during, 0.7 * 60.0 * attack_s);
    EXPECT_EQ(p.figures().ack_went_back, 0u);
  }
  EXPECT_GT(attacker->sent(), kAttackVolume);
  EXPECT_EQ(server->stop(), 0) << server->log->text();
}

}  // namespace
}  // namespace hostile_test
}  // namespace hv::load

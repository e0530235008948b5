// A match session over a scripted link, for the session's tests: the test sets the link's state,
// reads what the session sent, and queues the server's replies for the next update.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/session/match_session.hpp"
#include "hv_sim/defs/catalog.hpp"

namespace hv::client::testing {

namespace sm = net::server_msg;

// A link whose state the test sets, which records what the session sends and hands over the
// replies queued for the next update.
struct Script {
  // Starts as a link that is up; a test sets it to false to keep the session from sending.
  bool connected = true;
  std::optional<std::string> reason;
  std::optional<std::string> peer;
  // Inputs go to a separate list, so count_sent and comparisons of `sent` never see them.
  std::vector<net::ClientMessage> sent;
  std::vector<net::ClientMessage> sent_inputs;
  // Each inner vector is one batch, handed out whole by one link_receive, oldest first.
  std::deque<std::vector<net::ServerMessage>> replies;
};

// Shares its Script with the test, so the test can keep reading and feeding the link after the
// session owns it.
class FakeLink final : public net::MatchLink {
 public:
  explicit FakeLink(std::shared_ptr<Script> script) : s_(std::move(script)) {}
  bool link_is_connected() const override { return s_->connected; }
  // Time arguments are ignored; the link's state changes only when the test edits the Script.
  void link_update(std::uint64_t, std::uint32_t) override {}
  void link_send(const net::ClientMessage& m) override { s_->sent.push_back(m); }
  void link_send_inputs(const net::ClientMessage& m) override { s_->sent_inputs.push_back(m); }
  // With nothing queued it hands back an empty batch instead of waiting.
  std::vector<net::ServerMessage> link_receive() override {
    if (s_->replies.empty()) return {};
    auto batch = std::move(s_->replies.front());
    s_->replies.pop_front();
    return batch;
  }
  double link_rtt_seconds() const override { return 0.0; }
  std::optional<std::string> link_disconnect_reason() const override { return s_->reason; }
  std::optional<std::string> link_peer_address() const override { return s_->peer; }

 private:
  std::shared_ptr<Script> s_;
};

// Loaded once per process from the source tree's data folder. A failed load marks the current test
// as failed but returns an empty catalog, so the remaining tests still run.
inline const sim::Catalog& shipped_catalog() {
  static const sim::Catalog catalog = [] {
    auto c = sim::load_catalog(std::string(HV_SOURCE_DIR) + "/data", std::nullopt);
    EXPECT_TRUE(c.has_value());
    return c.value_or(sim::Catalog{});
  }();
  return catalog;
}

inline sm::Welcome welcome_for(std::uint64_t slot) {
  sm::Welcome w;
  w.slot = slot;
  // ship_entry's class_index is an index into this list, so index 0 reads as "fighter", as the
  // scoreboard rows expect.
  w.classes = {"fighter", "interceptor", "corvette", "no_such_class"};
  w.weapons = {"autocannon", "laser_cannon", "concussion_missile"};
  w.setup.map = "arena_1";
  w.definitions = shipped_catalog();
  return w;
}

inline net::NetShipState ship_entry(std::uint8_t class_index, double x) {
  net::NetShipState e;
  e.class_index = class_index;
  e.alive = true;
  e.power = 0x12;
  e.capacitor = 255;
  e.guns_ready = 255;
  net::NetMotion m;
  m.motion.position = {x, 0.0, 0.0};
  m.motion.velocity = {0.0, 0.0, -50.0};
  e.motion = m;
  return e;
}

// Ship i is placed at x = 100·i, so three ships stand at 0, 100 and 200, all alive and of class
// index 0.
inline sm::Snapshot snapshot(std::uint64_t tick, std::size_t ships, double time_s = 10.0) {
  sm::Snapshot s;
  s.tick = tick;
  s.time_s = time_s;
  for (std::size_t i = 0; i < ships; ++i) s.ships.push_back(ship_entry(0, 100.0 * static_cast<double>(i)));
  return s;
}

struct Harness {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::unique_ptr<MatchSession> session;
  sim::SimWorld world;
  sim::ShipDef own_def;
  std::array<std::int32_t, 2> scores{};
  sim::ControlInput controls;

  // `direct` selects new_direct_session; otherwise new_menu_session is used. Either way the
  // session owns the FakeLink, and the Harness keeps the Script.
  explicit Harness(bool direct = true) {
    auto link = std::make_unique<FakeLink>(script);
    session = direct ? new_direct_session(std::move(link), std::nullopt, {2, 2, 2}) : new_menu_session(std::move(link));
  }
  // Runs one session update with the Harness's own world, ship, scores and controls; dt defaults
  // to one sixtieth of a second.
  void update(double dt = 1.0 / 60.0) { netplay_update(*session, world, own_def, scores, controls, dt); }
  // Queues exactly one batch and runs one update, so the batch reaches the session at that
  // update's receive.
  void deliver(std::vector<net::ServerMessage> batch, double dt = 1.0 / 60.0) {
    script->replies.push_back(std::move(batch));
    update(dt);
  }
  void welcome(std::uint64_t slot = 0) { deliver({welcome_for(slot)}); }
  // Kinds in the order the cues were queued; the Harness never clears sound_cues, so they build up
  // across updates.
  std::vector<std::uint8_t> cue_kinds() const {
    std::vector<std::uint8_t> kinds;
    for (const SoundCue& c : session->sound_cues) kinds.push_back(c.kind);
    return kinds;
  }
};

// Counts only `sent`, never `sent_inputs`.
template <typename T>
std::size_t count_sent(const Script& s) {
  std::size_t n = 0;
  for (const auto& m : s.sent) n += std::holds_alternative<T>(m) ? 1 : 0;
  return n;
}

}  // namespace hv::client::testing

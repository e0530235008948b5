// A whole match inside the client: the match server core built from an in-memory configuration,
// its ticks driven from the frame time, its local bots flown here, and its answers queued as the
// same server messages a dedicated server would send. It is one more `MatchLink`, so the session
// and the game above it cannot tell a practice match from a network match.
//
// Everything happens on the caller's thread at once: a message handed to the link is applied to
// the core before the call returns, and the replies wait in an outbox until `link_receive`. There
// is no transport and no encoding; the round trip is 0 and the link never disconnects. The link is
// reachable only in process: no network path leads to its joins, which carry no seat token and no
// identity proof.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hv_net/match_link.hpp"
#include "hv_server/config.hpp"
#include "hv_sim/world/ai_pilot.hpp"

namespace hv::server {
struct MatchServer;
}

namespace hv::client {

// The protocol number this build speaks; a hello with another one is refused.
inline constexpr std::uint32_t kLocalProtocolVersion = 42;
// The local pilot's client id in the core; local bots are 1 to n.
inline constexpr std::uint64_t kLocalPilotClient = 0;

// One bot flown by the local match (not by the core's own bot seating).
struct LocalBot {
  sim::BotPilot brain;  // its generator seeded with 2824 + (k | 1), k counted from 0
  std::uint64_t client = 0;
  std::uint64_t ship_slot = 0;  // as the bot's welcome named it
  std::uint32_t input_sequence = 0;
};

class LocalMatch final : public net::MatchLink {
 public:
  LocalMatch(std::unique_ptr<server::MatchServer> server, std::vector<LocalBot> bots);
  ~LocalMatch() override;
  LocalMatch(const LocalMatch&) = delete;
  LocalMatch& operator=(const LocalMatch&) = delete;

  bool link_is_connected() const override { return true; }
  void link_update(std::uint64_t elapsed_seconds, std::uint32_t elapsed_nanoseconds) override;
  void link_send(const net::ClientMessage& message) override;
  void link_send_inputs(const net::ClientMessage& message) override;
  std::vector<net::ServerMessage> link_receive() override;
  double link_rtt_seconds() const override { return 0.0; }
  std::optional<std::string> link_disconnect_reason() const override { return std::nullopt; }
  std::optional<std::string> link_peer_address() const override { return std::nullopt; }

  // Applies one client message as client 0 and queues its replies.
  void local_match_handle_message(const net::ClientMessage& message);
  // Every queued message, oldest first; the outbox is left empty.
  std::vector<net::ServerMessage> local_match_take_outbox();
  // Adds the frame time and runs every whole tick it pays for.
  void local_match_update(std::uint64_t seconds, std::uint32_t nanoseconds);

  // For tests and tools: the core and the bots, as they stand.
  const server::MatchServer& server() const { return *server_; }
  server::MatchServer& server() { return *server_; }
  const std::vector<LocalBot>& bots() const { return bots_; }

 private:
  void run_tick();
  void drive_bot(LocalBot& bot);

  std::unique_ptr<server::MatchServer> server_;
  std::vector<LocalBot> bots_;
  std::vector<net::ServerMessage> outbox_;
  // The tick rate in millihertz, and the frame time not yet spent on ticks in nanoseconds times
  // millihertz: a tick is due at every 10^12 (see local_match_update).
  std::uint64_t tick_millihertz_ = 60'000;
  std::uint64_t accumulator_ = 0;
  std::uint64_t names_version_sent_ = 0;
};

// The local match itself, for the tests and tools that look inside it.
std::expected<std::unique_ptr<LocalMatch>, std::string> new_local_match(
    server::ServerConfig config, std::uint64_t bot_count, const std::filesystem::path& data_folder,
    const std::optional<std::filesystem::path>& mods_folder);

// Builds the local match: the configuration's folders set to the client's own, the core built, and
// `bot_count` bots ("Bot 1" ...) seated as clients 1 to n. Fails with "--bots {} needs a server with
// room for {} (max_players is {})" when the pilot would have no seat left, with the core's own text
// when the core cannot be built, and with the core's refusal when a bot cannot be seated.
std::expected<std::unique_ptr<net::MatchLink>, std::string> start_local_match(
    server::ServerConfig config, std::uint64_t bot_count, const std::filesystem::path& data_folder,
    const std::optional<std::filesystem::path>& mods_folder);

}  // namespace hv::client

// The match core as the session layer drives it with what clients send: any bytes are split into
// (client, payload) records, each payload decoded as a client message and handled as the server
// handles it (joins, coach seats, loadout and ship requests, inputs, chat, map loads), with a
// departure now and then and a tick after each record; every seated client's snapshot is cut and
// encoded. Nothing a client sends may crash the server or break its seat bookkeeping.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "hv_net/client_messages.hpp"
#include "hv_server/chat.hpp"
#include "hv_server/client_snapshot.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/match_info.hpp"
#include "hv_server/match_server.hpp"
#include "hv_server/program/coach_seats.hpp"
#include "hv_server/program/server_tick.hpp"
#include "hv_server/requests.hpp"
#include "hv_server/tick.hpp"

namespace {

using namespace hv::server;
namespace cmsg = hv::net::client_msg;

MatchServer& server() {
  static MatchServer* built = [] {
    ServerConfig config = default_server_config();
    config.data_dir = std::string(HV_SOURCE_DIR) + "/data";
    config.mods_dir = "";
    config.max_players = 4;
    config.coach_slots = 2;
    config.map_pool = {"duel", "arena"};
    config.match_over_s = 0.0;
    auto s = match_server_new(config);
    if (!s) std::abort();
    return new MatchServer(std::move(*s));
  }();
  return *built;
}

void handle(MatchServer& core, uint64_t id, const hv::net::ClientMessage& message) {
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, cmsg::Hello>) {
          if (core.clients.contains(id) || core.coaching.contains(id)) return;
          (void)handle_join(core, id, m.callsign, m.ship ? std::optional<std::string_view>(*m.ship) : std::nullopt,
                            m.seat_token ? std::optional<std::string_view>(*m.seat_token) : std::nullopt, m.arming,
                            std::nullopt, std::nullopt);
        } else if constexpr (std::is_same_v<T, cmsg::ArmingChoice>) {
          (void)request_loadout_change(core, id, m.arming);
        } else if constexpr (std::is_same_v<T, cmsg::ChangeShip>) {
          (void)request_ship_change(core, id, m.ship);
        } else if constexpr (std::is_same_v<T, cmsg::ArmingConfirm>) {
          confirm_client_arming(core, id);
        } else if constexpr (std::is_same_v<T, cmsg::Ready>) {
          set_client_ready(core, id);
        } else if constexpr (std::is_same_v<T, cmsg::Inputs>) {
          (void)apply_client_inputs(core, id, m.samples);
        } else if constexpr (std::is_same_v<T, cmsg::Chat>) {
          (void)handle_chat_line(core, id, m.text, m.scope);
        } else if constexpr (std::is_same_v<T, cmsg::MapLoaded>) {
          handle_map_loaded(core, id, m.match_id);
        } else if constexpr (std::is_same_v<T, cmsg::CoachRequest>) {
          if (core.clients.contains(id) || core.coaching.contains(id)) return;
          (void)assign_coach_seat(core, id, m.callsign,
                                  m.pupil ? std::optional<std::string_view>(*m.pupil) : std::nullopt);
        }
      },
      message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MatchServer& core = server();
  // Each input starts with nobody seated, so that a crash found replays from its input alone as
  // far as the seats go.
  remove_departed_clients(core, {});
  (void)coaches_without_pupil(core);
  std::vector<uint64_t> connected;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t who = data[at];
    const size_t length = static_cast<size_t>(data[at + 1]) | static_cast<size_t>(data[at + 2]) << 8;
    at += 3;
    const size_t take = std::min(length, size - at);
    const uint64_t id = 1 + (who & 7);
    if (who & 0x80) {
      // This client's connection ends.
      std::erase(connected, id);
      remove_departed_clients(core, connected);
      (void)coaches_without_pupil(core);
    } else {
      if (std::find(connected.begin(), connected.end(), id) == connected.end()) connected.push_back(id);
      if (auto message = hv::net::decode_client_message(std::span(data + at, take))) handle(core, id, *message);
    }
    at += take;
    const hv::net::Snapshot full = match_server_tick(core);
    (void)take_map_change_notices(core);
    core.rating_cards_due.clear();
    core.removed_clients.clear();
    for (const auto& [client, entry] : core.clients) {
      if (auto view = build_client_snapshot(core, client, full)) (void)encode_snapshot_payload(*view);
      if (entry.ship >= core.world.ships.size()) std::abort();
    }
    if (core.clients.size() > 4 + core.bots.size()) std::abort();
  }
  return 0;
}

// Everything a match server tells a client: the match's set-up before and after joining, the seat it
// got, the snapshot every tick, refusals, idle warnings, chat, pilot names, the pilot's rating card,
// map changes and the instructor's messages. The wire tag of each message is its variant number.
//
// The dedicated server encodes with `encode_server_message`, the client decodes with
// `decode_server_message` and drops a payload that does not decode. `Snapshot` and `PupilInputs`
// travel unreliably, the rest reliably and in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hv_net/client_messages.hpp"
#include "hv_net/snapshot.hpp"
#include "hv_net/wire.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/defs/loadout_rules.hpp"

namespace hv::net {

// The match's set-up, in `MatchInfo` and `Welcome`. The loadout rules travel as
// enabled, locked (slot -> part id, by key), disallowed part ids, swap in flight, swap on respawn.
struct MatchSetup {
  std::string map;
  std::uint32_t kills_to_win = 0;
  std::uint64_t max_players = 0;
  double respawn_delay_s = 0.0;
  std::vector<std::string> ship_pool;
  std::string ship;  // Welcome: the seat's ship; MatchInfo: the server's ship setting
  std::uint8_t teams = 0;  // 0 free-for-all, else the number of teams
  std::vector<std::string> phases;  // the fleet battle's phase names; empty without one
  std::string server_name;  // empty when the server is not listed
  std::string mode;
  sim::LoadoutRules loadout_rules;

  bool operator==(const MatchSetup&) const = default;
};

struct RosterEntry {
  std::string callsign;
  std::string ship;
  std::uint8_t rank_badge = 0;  // 0 without a pilot identity, else 1 + the rank band (1..15)

  bool operator==(const RosterEntry&) const = default;
};

// One definition document: "ships/fighter" and the file's whole JSON text.
// The server's ship, weapon and loadout-part documents as its catalog loaded them, in the
// catalog's order; a client builds its match's definition tables from the Welcome's copy
// (world_catalog_subset).
using DefinitionDocuments = hv::sim::Catalog;

// The definition tables of a match from the documents a server sent: every document parsed and
// checked by the catalog's rules (leniently, as for any catalog received from a server), or the
// text of the first failure, "{name}: {error}".
std::expected<hv::sim::DefinitionTables, std::string> world_catalog_subset(const DefinitionDocuments& documents);

enum class LobbyPhase : std::uint8_t { Waiting = 0, WarmUp = 1, Running = 2 };

struct MatchStatus {
  LobbyPhase phase = LobbyPhase::Waiting;
  std::uint64_t ready = 0;          // ready clients, counted in WarmUp only
  std::uint64_t ready_needed = 2;
  double warmup_timer_s = 0.0;      // in WarmUp, else 0
  std::uint16_t average_rating = 0;  // 0 when nobody is connected

  bool operator==(const MatchStatus&) const = default;
};

struct PilotName {
  std::uint32_t ship = 0;  // ship index
  std::string callsign;
  std::uint8_t badge = 0;  // rank badge as in RosterEntry

  bool operator==(const PilotName&) const = default;
};

// The pilot's card after a match; the profile keeps it under the same keys.
struct RatingCard {
  std::uint32_t rating = 0;
  std::uint8_t rank = 0;
  std::uint8_t progress = 0;
  std::uint32_t matches = 0;
  std::uint32_t wins = 0;
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::int16_t delta = 0;
  bool provisional = false;

  bool operator==(const RatingCard&) const = default;
};

namespace server_msg {

struct MatchInfo {  // tag 0
  std::uint32_t protocol = kProtocolVersion;
  MatchSetup setup;
  std::uint64_t pilots = 0;  // connected clients that are pilots (bots are not counted)
  std::vector<RosterEntry> roster;
  std::uint32_t match_id = 0;
  DefinitionDocuments definitions;
  MatchStatus status;

  bool operator==(const MatchInfo&) const = default;
};
struct Welcome {  // tag 1
  std::uint64_t slot = 0;  // the ship index the client flies
  double tick_hz = 0.0;
  std::vector<std::string> classes;  // what NetShipState::class_index indexes
  std::vector<std::string> weapons;  // what NetShot and NetMissile `weapon` index
  MatchSetup setup;
  DefinitionDocuments definitions;
  std::string callsign;  // as the server cleaned it
  std::optional<std::string> notice;

  bool operator==(const Welcome&) const = default;
};
using Snapshot = net::Snapshot;  // tag 2
struct Rejected {                // tag 3; may begin with a wire code such as "HV-E03"
  std::string reason;
  bool operator==(const Rejected&) const = default;
};
struct IdleWarning {  // tag 4
  std::uint16_t seconds = 0;
  bool operator==(const IdleWarning&) const = default;
};
struct ChatLine {  // tag 5
  std::string from;
  std::uint8_t team = 0;
  ChatScope scope = ChatScope::All;
  std::string text;
  bool operator==(const ChatLine&) const = default;
};
struct PilotNames {  // tag 6
  std::vector<PilotName> names;
  bool operator==(const PilotNames&) const = default;
};
using RatingCard = net::RatingCard;  // tag 7
struct MapChange {                   // tag 8
  std::uint32_t match_id = 0;
  std::string map;
  std::uint32_t slot = 0;
  bool operator==(const MapChange&) const = default;
};
struct CoachFollow {  // tag 9
  std::string pupil;  // the pupil's callsign
  std::uint32_t pupil_ship = 0;
  bool operator==(const CoachFollow&) const = default;
};
struct PupilInputs {  // tag 10: the pupil's axes x 127
  std::int8_t roll = 0;
  std::int8_t pitch = 0;
  std::int8_t yaw = 0;
  bool boost = false;
  bool operator==(const PupilInputs&) const = default;
};
struct CallOut {  // tag 11
  std::string from;
  CallOutLine line = CallOutLine::Break;
  bool operator==(const CallOut&) const = default;
};

}  // namespace server_msg

using ServerMessage =
    std::variant<server_msg::MatchInfo, server_msg::Welcome, server_msg::Snapshot, server_msg::Rejected,
                 server_msg::IdleWarning, server_msg::ChatLine, server_msg::PilotNames, server_msg::RatingCard,
                 server_msg::MapChange, server_msg::CoachFollow, server_msg::PupilInputs, server_msg::CallOut>;

std::vector<std::uint8_t> encode_server_message(const ServerMessage& message);
std::expected<ServerMessage, DecodeError> decode_server_message(std::span<const std::uint8_t> payload);
// The same, also giving the memory the message decoded into beyond its own object (the reader's
// count, at most kMaxDecodedMessageBytes), for a receiver that keeps messages within a budget.
std::expected<ServerMessage, DecodeError> decode_server_message_counted(std::span<const std::uint8_t> payload,
                                                                        std::size_t& decoded_bytes);

// A map change names a map the client is about to load by that name, so only a plain name is taken:
// 1 to 64 bytes of ASCII letters, digits, '-' and '_'.
bool is_plain_map_name(std::string_view name);
inline constexpr std::string_view kMapChangeRefusal = "map change: refusing a map name that is not a plain name";
// Nothing when the map change may be acted on; otherwise the refusal line, and the change is ignored.
std::expected<void, std::string> check_map_change(const server_msg::MapChange& change);

}  // namespace hv::net

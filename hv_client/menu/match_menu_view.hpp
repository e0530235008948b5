// The match as the menu sees it: what the shell hands the menu each frame (score and status lines,
// the lobby's picture of the match and seat, the arming screen's ship with its slots and figures).
// Rebuilt every frame from the `Game` and its session; the menu only reads it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hv_sim/defs/tables.hpp"

namespace hv::menu {

struct LobbyRosterRow {
  std::string ship;
  std::uint32_t kills = 0;
  bool is_you = false;

  bool operator==(const LobbyRosterRow&) const = default;
};

// A pilot the server's match information lists as seated.
struct LobbyRosterLine {
  std::string name;
  std::string ship;

  bool operator==(const LobbyRosterLine&) const = default;
};

// Where the join stands, in the order a join goes through it.
enum class SeatStep : std::uint8_t {
  connecting = 0,  // no match information yet
  can_take = 1,    // match information known, no seat asked for
  taking = 2,      // a seat was asked for
  seated = 3,
};
// The join ended: the server refused us or the link went away, with the player-facing reason and
// the step of the join that failed: 0 the server never answered, 2 it answered and gave no seat
// (a refusal), 3 the pilot had been seated.
struct SeatRefused {
  std::string reason;
  std::uint8_t step = 0;

  bool operator==(const SeatRefused&) const = default;
};
using SeatState = std::variant<SeatStep, SeatRefused>;

// A join's requests as they really went out, each timed up to the session's last reading of its
// link (an answer that came after it is still unread): which of the join's requests the session's
// link carries (1 the first), how long that one has gone unanswered, and how long the join has in
// all, its earlier requests included. Stretches in which the client's own long frames kept it from
// asking count only in part (session/match_session.hpp).
struct JoinAsked {
  std::uint32_t request = 1;
  std::chrono::nanoseconds request_out{0};
  std::chrono::nanoseconds join_out{0};

  bool operator==(const JoinAsked&) const = default;
};

struct LobbySnapshot {
  std::string map;
  std::string ship;
  std::string seat_name;
  std::vector<std::string> ships_on_offer;
  std::vector<LobbyRosterRow> roster_rows;
  std::vector<LobbyRosterLine> roster_lines;
  SeatState seat = SeatStep::connecting;
  // The server has said what a join waits for: its match information or its welcome. Until then
  // the join is repeated and timed out, whether or not its link is up.
  bool match_known = false;
  // For a session over a network link once its request has gone out: how long the join has been
  // asking (join_screen.hpp). None before, when nothing of it is out to time.
  std::optional<JoinAsked> asked;
  std::uint64_t max_pilots = 0;
  std::uint64_t seated = 0;
  std::uint32_t kills_to_win = 0;
  std::uint32_t warmup_secs = 0;
  bool own_ready = false;

  bool operator==(const LobbySnapshot&) const = default;
};

// One part a slot offers: its name and description as the arming screen shows them, and whether
// the server's loadout rules take it with the other slots as the pilot has them now.
struct ArmingOption {
  std::string id;
  std::string name;
  std::string blurb;
  bool allowed = true;

  bool operator==(const ArmingOption&) const = default;
};

// One slot the ship can fit: its number (0 primary, 1 missile, 2 shield, 3 engine) and the parts
// it offers there, the stock part first.
struct ArmingSlot {
  std::uint8_t slot = 0;
  std::vector<ArmingOption> options;

  bool operator==(const ArmingSlot&) const = default;
};

struct ArmingView {
  std::string ship;
  std::vector<ArmingSlot> slots;
  std::vector<sim::ShipStatRow> stats;  // with the parts shown, each beside its stock figure
  std::string stat_text;
  std::vector<std::string> build_names;  // the chosen parts other than stock, in slot order
  bool can_arm = false;
  bool pending = false;  // parts chosen now fit at the next respawn
  std::optional<std::array<std::uint8_t, 4>> server_loadout;  // primary first; present only when seated

  bool operator==(const ArmingView&) const = default;
};

// What the shell has to say about the session on the in-match message panel: a title key and a
// body shown as it stands (line feeds start new rows).
struct MatchMessage {
  std::string title_key;
  std::string body;

  bool operator==(const MatchMessage&) const = default;
};

struct MatchMenuView {
  std::vector<std::string> lines;
  std::optional<ArmingView> arming;
  std::optional<LobbySnapshot> lobby;  // present while a session exists

  bool operator==(const MatchMenuView&) const = default;
};

}  // namespace hv::menu

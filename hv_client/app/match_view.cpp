#include "hv_client/app/match_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <variant>

#include "hv_client/game/game.hpp"
#include "hv_client/menu/arming.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_sim/defs/parts.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

namespace {

using menu::SeatStep;

// The welcome's set-up once we have it; before that, the one the match information described.
const net::MatchSetup* known_setup(const MatchSession& s) {
  if (s.welcome) return &s.welcome->setup;
  if (s.match_info) return &s.match_info->setup;
  return nullptr;
}

menu::SeatState seat_state(const MatchSession& s) {
  if (const auto* failed = std::get_if<JoinFailed>(&s.failure)) {
    // The progress lines tick only the steps that happened.
    const std::uint8_t step = s.welcome ? 3 : s.server_answered ? 2 : 0;
    return menu::SeatRefused{failed->reason, step};
  }
  if (session_welcomed(s)) return SeatStep::seated;
  if (s.hello_sent) return SeatStep::taking;
  if (s.match_info) return SeatStep::can_take;
  return SeatStep::connecting;
}

menu::LobbySnapshot lobby_snapshot(const MatchSession& s) {
  menu::LobbySnapshot lobby;
  if (const net::MatchSetup* setup = known_setup(s)) {
    lobby.map = setup->map;
    lobby.ship = setup->ship;
    lobby.ships_on_offer = setup->ship_pool;
    lobby.max_pilots = setup->max_players;
    lobby.kills_to_win = setup->kills_to_win;
  }
  if (s.welcome) lobby.seat_name = s.welcome->callsign;
  lobby.roster_rows.reserve(s.roster.size());
  for (const RosterEntry& e : s.roster) lobby.roster_rows.push_back({e.ship, e.kills, e.own});
  if (s.match_info) {
    lobby.roster_lines.reserve(s.match_info->roster.size());
    for (const net::RosterEntry& e : s.match_info->roster) lobby.roster_lines.push_back({e.callsign, e.ship});
  }
  lobby.seat = seat_state(s);
  lobby.match_known = s.welcome || s.match_info;
  if (s.request_sent_at && s.link_read_at) {
    lobby.asked = menu::JoinAsked{s.join_request, session_request_out(s), session_join_out(s)};
  }
  if (s.welcome) {
    lobby.seated = s.roster.size();
  } else if (s.match_info) {
    lobby.seated = s.match_info->pilots;
  }
  lobby.warmup_secs = whole_seconds(session_warmup_seconds_left(s));
  lobby.own_ready = session_own_pilot_ready(s);
  return lobby;
}

// The snapshot's loadout word, four 4-bit part numbers with the primary lowest, one byte each.
std::array<std::uint8_t, 4> spread_loadout(std::uint16_t word) {
  std::array<std::uint8_t, 4> parts{};
  for (std::size_t k = 0; k < parts.size(); ++k) parts[k] = static_cast<std::uint8_t>((word >> (4 * k)) & 0xF);
  return parts;
}

// A loadout carries four bits a slot: a slot offering more parts than that says so once a run per
// ship and slot, and the arming screen never steps onto the parts past them.
void note_unsendable_parts(std::string_view ship, sim::LoadoutSlot slot, std::size_t offered) {
  if (offered <= menu::kLoadoutOptionsSendable) return;
  static std::set<std::string, std::less<>> noted;
  std::string key = fmt::format("{}/{}", ship, sim::loadout_slot_name(slot));
  if (!noted.insert(std::move(key)).second) return;
  log_line(fmt::format("arming: the {} slot of {} offers {} parts; only the first {} can be chosen",
                       sim::loadout_slot_name(slot), ship, offered, menu::kLoadoutOptionsSendable));
}

std::optional<menu::ArmingView> arming_view(const menu::MenuState& choice, const Game& game, const MatchSession& s) {
  const net::MatchSetup* setup = known_setup(s);
  if (!setup) return std::nullopt;
  const bool seated = session_welcomed(s);
  menu::ArmingView view;
  if (seated) {
    view.ship = setup->ship;
  } else {
    // The lobby's pick may point past a list that has since shrunk.
    const std::vector<std::string>& offer = setup->ship_pool;
    if (offer.empty()) return std::nullopt;
    view.ship = offer[std::min<std::size_t>(choice.lobby_ship_index, offer.size() - 1)];
  }
  const sim::DefinitionTables& defs = game.world.defs;
  const auto def = defs.ships.find(view.ship);
  if (def == defs.ships.end()) return std::nullopt;
  std::array<const std::vector<std::string>*, 4> lists{};
  for (std::size_t k = 0; k < sim::kLoadoutSlots.size(); ++k) {
    const auto list = def->second.slots.find(std::string(sim::loadout_slot_name(sim::kLoadoutSlots[k])));
    if (list != def->second.slots.end()) lists[k] = &list->second;
  }
  if (std::ranges::all_of(lists, [](const auto* l) { return l == nullptr; })) return std::nullopt;

  const double warmup_s = session_warmup_seconds_left(s);
  const bool warming_up = warmup_s > 0.0;
  const bool waiting_to_respawn = s.own_ghost;
  const sim::LoadoutRules& rules = setup->loadout_rules;
  view.can_arm = seated ? rules.enabled && (warming_up || (waiting_to_respawn && rules.respawn_swap) || rules.deck_swap)
                        : rules.enabled;
  view.pending = seated && !warming_up && !waiting_to_respawn;
  if (seated) view.server_loadout = spread_loadout(s.own_loadout);

  // Figures, build and allowed parts follow the arming screen's choice once it holds this ship (it
  // starts from the server's on a new ship); before that, the server's parts, or stock before a
  // seat.
  std::array<std::uint8_t, 4> parts{};
  if (choice.arming_ship == view.ship) {
    parts = choice.arming_choice;
  } else if (view.server_loadout) {
    parts = *view.server_loadout;
  }
  // Each slot as the screen shows it: a choice past the list stands for the list's last part.
  std::array<std::uint8_t, 4> shown = parts;
  for (std::size_t k = 0; k < lists.size(); ++k) {
    if (lists[k] && !lists[k]->empty()) {
      shown[k] = static_cast<std::uint8_t>(std::min<std::size_t>(shown[k], lists[k]->size() - 1));
    }
  }
  for (std::size_t k = 0; k < lists.size(); ++k) {
    if (!lists[k]) continue;
    const sim::LoadoutSlot slot = sim::kLoadoutSlots[k];
    note_unsendable_parts(view.ship, slot, lists[k]->size());
    menu::ArmingSlot out{static_cast<std::uint8_t>(k), {}};
    // Past 255 a part cannot even be named by the choice's byte.
    const std::size_t count = std::min<std::size_t>(lists[k]->size(), 256);
    out.options.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& id = (*lists[k])[i];
      menu::ArmingOption option{id, id, {}, true};
      if (const auto part = defs.parts.find(id); part != defs.parts.end()) {
        option.name = part->second.name;
        option.blurb = part->second.blurb;
      }
      std::array<std::uint8_t, 4> trial = shown;
      trial[k] = static_cast<std::uint8_t>(i);
      option.allowed = !sim::check_loadout(rules, def->second, {trial[0], trial[1], trial[2], trial[3]});
      out.options.push_back(std::move(option));
    }
    if (parts[k] != 0 && parts[k] < out.options.size()) view.build_names.push_back(out.options[parts[k]].name);
    view.slots.push_back(std::move(out));
  }

  const sim::LoadoutChoice effective{parts[0], parts[1], parts[2], parts[3]};
  view.stats = sim::ship_stat_summary(defs, view.ship, effective);
  view.stat_text = sim::ship_stat_text(view.stats);
  return view;
}

}  // namespace

std::uint32_t whole_seconds(double seconds) { return sim::sat_cast<std::uint32_t>(std::ceil(seconds)); }

std::string_view strip_status_separators(std::string_view status) {
  constexpr std::string_view kSeparator = " | ";
  while (status.ends_with(kSeparator)) status.remove_suffix(kSeparator.size());
  return status;
}

menu::MatchMenuView build_match_menu_view(const menu::Menu& menu, const Game& game) {
  menu::MatchMenuView view;
  const std::string you = fmt::to_string(game.offline_scores[0]);
  const std::string enemy = fmt::to_string(game.offline_scores[1]);
  view.lines.push_back(ui::ui_text_format(menu.ui.strings, "pause.score", {{"you", you}, {"enemy", enemy}}));
  if (!game.session) return view;
  const MatchSession& s = *game.session;
  const std::string status = session_status_line(s);
  if (const std::string_view line = strip_status_separators(status); !line.empty()) view.lines.emplace_back(line);
  view.arming = arming_view(menu.state, game, s);
  view.lobby = lobby_snapshot(s);
  return view;
}

}  // namespace hv::client

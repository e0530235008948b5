/*
 * Draws the lobby shown while joining a server and after being seated: a header with the map and
 * its rules, the PILOTS roster on the left and the YOU panel on the right. run_lobby_screen
 * decides each frame whether the join has been answered, repeated or timed out, and the YOU panel
 * then shows failure rows, connecting rows or the session's rows by that outcome and the seat's
 * step. Choices go to the caller as MenuActions appended to `actions`; the only menu state written
 * here is the chosen ship index, the time-out flag and whatever the join calls change. The picked
 * ship lives in state.lobby_ship_index across frames and is clamped to the offer each time it is
 * read.
 */
#include "hv_client/menu/lobby.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <variant>

#include "hv_client/menu/arming.hpp"
#include "hv_client/menu/join_screen.hpp"
#include "hv_client/menu/lessons.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/tables.hpp"
#include "hv_client/ui/text_rows.hpp"
#include "hv_net/text_clean.hpp"

namespace hv::menu {

namespace {

// The lobby's panels are at least this tall, so the two stand level whatever each holds.
constexpr float kLobbyPanelHeight = 800.0f;
// The PILOTS list on the left and the YOU panel on its right, in reference units.
constexpr int16_t kLobbyRosterX = 110;
constexpr int16_t kLobbyRosterWidth = 1000;
constexpr int16_t kLobbyYouX = 1160;
constexpr int16_t kLobbyYouWidth = 650;
constexpr int16_t kLobbyPanelsY = 190;

// A missing lobby, or a seat holding anything but a SeatStep such as a refusal, gives no step, so
// every comparison with a step is false.
std::optional<SeatStep> seat_step(const LobbySnapshot* lobby) {
  if (!lobby) return std::nullopt;
  if (const auto* step = std::get_if<SeatStep>(&lobby->seat)) return *step;
  return std::nullopt;
}

// With last_only only the final progress line is shown; an empty list starts at 0 and shows
// nothing.
void progress_lines(ui::UiContext& c, const MenuState& state, std::uint8_t step, bool failed, bool last_only) {
  std::vector<client::ProgressLine> lines = client::join_progress_text(c.strings, step, state.join_address, failed);
  std::vector<ui::StatusItem> items;
  for (std::size_t i = last_only && !lines.empty() ? lines.size() - 1 : 0; i < lines.size(); ++i) {
    items.push_back({std::move(lines[i].text), static_cast<std::uint8_t>(lines[i].mark)});
  }
  ui::ui_status_list(c, items);
}

void leave_row(ui::UiContext& c, std::vector<MenuAction>& actions) {
  if (ui::ui_styled_button(c, "lobby.leave", false)) actions.emplace_back(action::LeaveMatch{});
}

// A fresh join to the address joined; a join the match service handed a seat goes again with it.
void retry_join(MenuState& state, std::vector<MenuAction>& actions) {
  const std::string address = state.join_address;
  // The seat is asked for again only when the pending join is to this same address and holds a
  // seat; the allocation id comes from allocation_seat when one is held.
  if (state.pending_join && state.pending_join->seat && state.pending_join->address == address) {
    std::optional<std::string> allocation;
    if (state.allocation_seat) allocation = state.allocation_seat->allocation_id;
    const std::optional<std::string> seat = state.pending_join->seat;
    start_join_allocated_server(state, address, seat, std::move(allocation), actions);
  } else {
    start_join_server(state, address, actions);
  }
}

// The Retry row appears only when the failure allows it, and Leave is always offered below it.
void failure_rows(ui::UiContext& c, const client::JoinFailureText& failure, std::uint8_t failed_step,
                  MenuState& state, std::vector<MenuAction>& actions) {
  ui::ui_wrapped_text(c, failure.title, 30, c.theme.text);
  progress_lines(c, state, failed_step, true, false);
  // A server's reason is shown without its invisible characters and at a readable length.
  ui::ui_wrapped_text(c, client::shown_join_reason(failure.detail), 26, c.theme.text_dim);
  ui::ui_half_row_gap(c);
  if (failure.retry && ui::ui_styled_button(c, "lobby.retry", true)) retry_join(state, actions);
  leave_row(c, actions);
}

// Before the server has answered there is nothing to choose: the line that says so, and Leave. A
// session still connecting shows the same, so the panel keeps one look while the join's requests
// come and go.
void connecting_rows(ui::UiContext& c, MenuState& state, std::vector<MenuAction>& actions) {
  progress_lines(c, state, 0, false, false);
  ui::ui_half_row_gap(c);
  leave_row(c, actions);
}

void team_row(ui::UiContext& c) { ui::ui_info_row(c, "lobby.team", ui::key_text(c, "lobby.team_auto").view()); }

void session_rows(ui::UiContext& c, MenuState& state, std::vector<MenuAction>& actions, const MatchMenuView& view) {
  const LobbySnapshot& lobby = *view.lobby;
  const std::optional<SeatStep> step = seat_step(&lobby);
  const bool answered = step == SeatStep::can_take;
  const bool seated = step == SeatStep::seated;
  // Once the server answers or seats the pilot, only the last progress line is kept, leaving room
  // for the choices below.
  progress_lines(c, state, lobby_step(lobby.seat), false, answered || seated);

  const std::vector<std::string>& offer = lobby.ships_on_offer;
  if (answered) {
    if (!offer.empty()) {
      // A list that shrank since the pick holds the pick at its last ship.
      const std::size_t count = offer.size();
      // Example: a pick at index 2 with an offer shrunk to two ships shows index 1.
      const std::size_t index = std::min<std::size_t>(state.lobby_ship_index, count - 1);
      const int32_t turn = ui::ui_cycle_row(c, "lobby.ship", ui::key_text(c, "lobby.ship").view(), offer[index]);
      const auto n = static_cast<int64_t>(count);
      // Both modulo steps keep the index in range when the turn is negative: index 0 turned by -1
      // among 3 ships gives ((0 - 1) % 3 + 3) % 3 = 2.
      state.lobby_ship_index = static_cast<uint32_t>(((static_cast<int64_t>(index) + turn) % n + n) % n);
    }
    team_row(c);
    if (view.arming) draw_lobby_arming_chips(state, c, *view.arming);
  } else if (seated) {
    ui::ui_info_row(c, "lobby.ship", title_case_map_id(lobby.ship));
    if (view.arming) draw_lobby_arming_chips(state, c, *view.arming);
    team_row(c);
    if (draw_lobby_instructor_rows(state, c)) ui::ui_half_row_gap(c);
    // The warm-up count shows only once at least two pilots are listed; a lone pilot is told to
    // wait for more instead.
    if (lobby.roster_rows.size() >= 2) {
      if (lobby.warmup_secs > 0) {
        const std::string secs = fmt::format("{}", lobby.warmup_secs);
        ui::ui_wrapped_text(c, ui::ui_text_format(c.strings, "lobby.warmup", {{"secs", secs}}), 26, c.theme.text_dim);
      }
    } else {
      ui::ui_wrapped_text(c, ui::key_text(c, "lobby.waiting_more").view(), 32, c.theme.text);
      ui::ui_wrapped_text(c, ui::key_text(c, "lobby.waiting_more_note").view(), 26, c.theme.text_dim);
    }
    ui::ui_half_row_gap(c);
  }
  ui::ui_half_row_gap(c);

  if (seated) {
    bool readied = false;
    // The Ready row is drawn only while a warm-up runs and the pilot is not ready; once it is
    // taken, Fly is not drawn that frame, so the frame adds at most one of the two.
    if (lobby.warmup_secs > 0 && !lobby.own_ready && ui::ui_styled_button(c, "lobby.ready", true)) {
      actions.emplace_back(action::Ready{});
      readied = true;
    }
    if (!readied && ui::ui_styled_button(c, "lobby.fly", true)) actions.emplace_back(action::Resume{});
  }
  if (answered && !offer.empty() && ui::ui_styled_button(c, "lobby.take_seat", true)) {
    // The seat is taken with the same clamped pick the ship row shows.
    actions.emplace_back(action::TakeSeat{offer[std::min<std::size_t>(state.lobby_ship_index, offer.size() - 1)]});
  }
  leave_row(c, actions);
}

// The header's two lines on the reference canvas, above the panels.
void draw_lobby_header(ui::UiContext& ctx, const LobbySnapshot& lobby) {
  const ui::Theme& th = ctx.theme;
  const float S = ctx.base_scale;
  const ui::UiRect& cv = ctx.canvas;
  const std::string map = map_display_name(lobby.map);
  // The mode is always given as "Dogfight".
  const std::string first = ui::ui_text_format(ctx.strings, "lobby.header", {{"map", map}, {"mode", "Dogfight"}});
  ui::push_text_quads(ctx.font, first, 110 * S + cv.x, 62 * S + cv.y, std::max(38 * ctx.scale, th.min_text_px),
                      th.title, ctx.quads);
  std::vector<std::string> parts;
  // Each rule shows only when non-zero, and with neither the header has just its first line; two
  // parts are joined by a middle dot.
  if (lobby.kills_to_win != 0) {
    parts.push_back(
        ui::ui_text_format(ctx.strings, "lobby.header_kills", {{"kills", fmt::format("{}", lobby.kills_to_win)}}));
  }
  if (lobby.max_pilots != 0) {
    parts.push_back(ui::ui_text_format(ctx.strings, "lobby.header_max", {{"max", fmt::format("{}", lobby.max_pilots)}}));
  }
  if (parts.empty()) return;
  ui::push_text_quads(ctx.font, fmt::format("{}", fmt::join(parts, " \u00B7 ")), 110 * S + cv.x, 108 * S + cv.y,
                      std::max(28 * ctx.scale, th.min_text_px), th.text_dim, ctx.quads);
}

}  // namespace

std::uint8_t lobby_step(const SeatState& seat) {
  // A refusal, or any seat state other than a step, counts as step 0.
  if (const auto* step = std::get_if<SeatStep>(&seat)) return static_cast<std::uint8_t>(*step);
  return 0;
}

std::size_t lobby_pilot_count(const LobbySnapshot& lobby) {
  const auto* step = std::get_if<SeatStep>(&lobby.seat);
  // While a seat can be taken the pilots are the seat lines; otherwise they are the roster rows.
  return step && *step == SeatStep::can_take ? lobby.roster_lines.size() : lobby.roster_rows.size();
}

std::string lobby_roster_title(const ui::UiStrings& texts, const LobbySnapshot* lobby) {
  // Without a lobby or a pilot limit the title has no count, as there is no "n of max" to show.
  if (!lobby || lobby->max_pilots == 0) return ui::ui_text_lookup(texts, "lobby.pilots_title_plain");
  return ui::ui_text_format(texts, "lobby.pilots_title", {{"n", fmt::format("{}", lobby_pilot_count(*lobby))},
                                                          {"max", fmt::format("{}", lobby->max_pilots)}});
}

std::optional<client::JoinFailureText> lobby_failure(const ui::UiStrings& texts, const LobbySnapshot* lobby,
                                                     bool timed_out, std::string_view address) {
  if (lobby) {
    // A refusal wins over a time-out, so the server's own reason is shown whenever it gave one.
    if (const auto* refused = std::get_if<SeatRefused>(&lobby->seat)) {
      return client::join_failure_title(texts, refused->reason);
    }
  }
  if (timed_out) {
    return client::join_timeout_text(texts, address, static_cast<std::uint64_t>(kJoinAnswerWindow.count()));
  }
  return std::nullopt;
}

void draw_lobby_roster(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view name,
                       const LobbySnapshot* lobby, const ui::Colour& text, const ui::Colour& text_dim,
                       const ui::Colour& focus_mark, std::size_t pilot_count) {
  ui::ui_panel(ctx, placement, name, [&](ui::UiContext& c) {
    // A step is only found with a lobby, so each lobby-> below is reached only when a lobby
    // exists.
    const std::optional<SeatStep> step = seat_step(lobby);
    if (step == SeatStep::can_take) {
      static constexpr std::array<float, 2> kSeatColumns{0.0f, 0.62f};
      for (const LobbyRosterLine& seat : lobby->roster_lines) {
        const std::string ship = title_case_map_id(seat.ship);
        const std::array<ui::HeaderCell, 2> cells{{{seat.name, text}, {ship, text}}};
        ui::ui_table_header_row(c, kSeatColumns, cells, text_dim);
      }
    } else if (step == SeatStep::seated) {
      static constexpr std::array<float, 3> kPilotColumns{0.0f, 0.5f, 0.8f};
      const std::string you = ui::ui_text_lookup(c.strings, "lobby.you_title");
      for (const LobbyRosterRow& pilot : lobby->roster_rows) {
        const std::string ship = title_case_map_id(pilot.ship);
        const std::string kills =
            ui::ui_text_format(c.strings, "lobby.kills", {{"kills", fmt::format("{}", pilot.kills)}});
        // The pilot's own row opens with the YOU title in the focus colour, and its divider takes
        // that colour too.
        const std::array<ui::HeaderCell, 3> cells{{pilot.is_you ? ui::HeaderCell{you, focus_mark}
                                                                : ui::HeaderCell{ship, text},
                                                   {ship, text},
                                                   {kills, text_dim}}};
        ui::ui_table_header_row(c, kPilotColumns, cells, pilot.is_you ? focus_mark : text_dim);
      }
    }
    if ((step == SeatStep::can_take || step == SeatStep::seated) && lobby->max_pilots > pilot_count) {
      ui::ui_half_row_gap(c);
      // Only counted when the limit exceeds the pilots, so the subtraction never wraps: a limit of
      // 8 with 3 pilots shows 5 open.
      const std::string open = fmt::format("{}", lobby->max_pilots - pilot_count);
      ui::ui_wrapped_text(c, ui::ui_text_format(c.strings, "lobby.seats_open", {{"n", open}}), 26, text_dim);
    }
  });
}

void draw_lobby_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view name,
                       const std::optional<client::JoinFailureText>& failure, std::uint8_t failed_step,
                       MenuState& state, std::vector<MenuAction>& actions, const std::optional<MatchMenuView>& match) {
  ui::ui_panel(ctx, placement, name, [&](ui::UiContext& c) {
    // A failure takes the panel first; without a lobby yet the connecting rows show, and only then
    // the session.
    if (failure) {
      failure_rows(c, *failure, failed_step, state, actions);
    } else if (!match || !match->lobby) {
      connecting_rows(c, state, actions);
    } else {
      session_rows(c, state, actions, *match);
    }
  });
}

void run_lobby_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions,
                      const std::optional<MatchMenuView>& match) {
  // No match, or a match without a lobby, leaves lobby null and everything below reads that as not
  // yet answered.
  const LobbySnapshot* lobby = match && match->lobby ? &*match->lobby : nullptr;
  if (lobby && !lobby->map.empty()) draw_lobby_header(ctx, *lobby);

  const std::optional<SeatStep> step = seat_step(lobby);
  // A join is answered by the server's match information or welcome, or ended by its refusal; a
  // link that is up is no answer (a server can keep a link and never seat anyone). Until answered
  // the join is repeated and given up on at the time-out, which stays given up however late a
  // link of an earlier request comes up. Both are judged on the requests that really went out, up
  // to what the session has read: the menu runs before the frame's update reads what the link
  // took in during a long frame.
  const bool answered =
      lobby && (lobby->match_known || std::holds_alternative<SeatRefused>(lobby->seat));
  // join_answered is called on every answered frame, not just the first.
  if (answered) join_answered(state);
  const std::optional<JoinAsked> asked = lobby ? lobby->asked : std::nullopt;
  // Short-circuiting means retry_pending_join runs only while unanswered, and its result counts as
  // a time-out; the stored flag keeps a join timed out on later frames.
  const bool timed_out = !answered && (retry_pending_join(state, actions, asked) || state.join_timed_out);
  const std::optional<client::JoinFailureText> failure = lobby_failure(ctx.strings, lobby, timed_out, state.join_address);
  // The flag is set only here, so the time-out is logged once, with its invisible characters
  // escaped.
  if (timed_out && failure && !state.join_timed_out) {
    // The log says it once, as the session does for a join of the command line.
    state.join_timed_out = true;
    client::log_line(fmt::format("join: {}", net::escape_invisible_chars(failure->detail)));
  }
  const SeatRefused* refused = lobby ? std::get_if<SeatRefused>(&lobby->seat) : nullptr;
  const std::uint8_t failed_step = refused ? refused->step : 0;

  const std::size_t pilots = lobby ? lobby_pilot_count(*lobby) : 0;
  ctx.panel_title = lobby_roster_title(ctx.strings, lobby);
  ctx.panel_icon = "icon_server";
  ctx.panel_extent = kLobbyPanelHeight;
  const ui::Theme& th = ctx.theme;
  // In a small window the YOU panel narrows and the list gives up width rather than be covered.
  const ui::SidePanels panels = ui::side_by_side(ctx, kLobbyRosterX, kLobbyRosterWidth, kLobbyYouX, kLobbyYouWidth);
  draw_lobby_roster(ctx, placement_at(kLobbyRosterX, kLobbyPanelsY, panels.main_width), "lobby.pilots_title", lobby,
                    th.text, th.text_dim, th.focus_mark, pilots);
  // Set again before the YOU panel so it gets the same least height as the roster.
  ctx.panel_extent = kLobbyPanelHeight;
  draw_lobby_screen(ctx, placement_at(panels.side_x, kLobbyPanelsY, panels.side_width), "lobby.you_title", failure,
                    failed_step, state, actions, match);

  // The same conditions that draw the Ready row, so the hint shows only when that row does; a
  // seated step implies a lobby.
  const bool ready_hint = !failure && step == SeatStep::seated && lobby->warmup_secs > 0 && !lobby->own_ready;
  if (ready_hint) {
    const std::array<std::string_view, 2> hints{"hint.ready", "hint.leave"};
    ui::ui_hint_bar(ctx, hints);
  } else {
    const std::array<std::string_view, 1> hints{"hint.leave"};
    ui::ui_hint_bar(ctx, hints);
  }
  // The Leave row taken this frame has asked already.
  const bool leaving = std::ranges::find(actions, MenuAction{action::LeaveMatch{}}) != actions.end();
  if (ctx.back && !leaving) actions.emplace_back(action::LeaveMatch{});
}

// A fixed seated lobby for screen previews: three of eight pilots, 25 kills to win and a 42-second
// warm-up, so the Ready row and its hint show, with a four-slot arming panel that can be armed.
MatchMenuView sample_lobby_preview() {
  MatchMenuView view;
  view.lines = {"Kills: you 0, enemy 0"};
  LobbySnapshot& lobby = view.lobby.emplace();
  lobby.map = "arena";
  lobby.ship = "interceptor";
  lobby.seat_name = "Kestrel";
  lobby.ships_on_offer = {"fighter", "interceptor", "bomber"};
  lobby.roster_rows = {{"interceptor", 2, true}, {"fighter", 4, false}, {"bomber", 1, false}};
  lobby.roster_lines = {{"Kestrel", "interceptor"}, {"Vesper", "fighter"}, {"Orrin", "bomber"}};
  lobby.seat = SeatStep::seated;
  lobby.max_pilots = 8;
  lobby.seated = 3;
  lobby.kills_to_win = 25;
  lobby.warmup_secs = 42;

  ArmingView& arming = view.arming.emplace();
  arming.ship = "interceptor";
  const auto option = [](std::string id, std::string name, std::string blurb) {
    return ArmingOption{std::move(id), std::move(name), std::move(blurb), true};
  };
  arming.slots = {
      {0,
       {option("pulse_guns", "Pulse guns", ""),
        option("rotary_cannons", "Rotary cannons", "Spins up to a torrent of rounds; runs hot fast.")}},
      {1,
       {option("seeker_pair", "Seeker pair", ""),
        option("rocket_pods", "Rocket pods", "Unguided rockets in a tight salvo.")}},
      {2, {option("standard_cell", "Standard cell", ""), option("rapid_cell", "Rapid cell", "Recharges sooner.")}},
      {3, {option("sprint_drive", "Sprint drive", ""), option("vector_drive", "Vector drive", "Turns harder.")}},
  };
  arming.stats = {{"shield_dps", 120.0, 100.0}, {"hull_dps", 90.0, 100.0}, {"shield", 400.0, 400.0},
                  {"regen", 24.0, 24.0},        {"speed", 264.0, 240.0},    {"accel", 96.0, 96.0},
                  {"boost", 420.0, 420.0},      {"turn", 110.0, 110.0},     {"missiles", 2.0, 2.0}};
  arming.build_names = {"Rotary cannons"};
  arming.can_arm = true;
  arming.server_loadout = std::array<std::uint8_t, 4>{1, 0, 0, 0};
  return view;
}

}  // namespace hv::menu

/*
 * Starts and repeats joins from the menu and draws the join screen. Both start functions clear the
 * error and the allocation seat, then go through begin_join, which records the address in the
 * settings, arms the repeat counters and saves, and then queue one connect action. While
 * join_attempt_at is set, retry_pending_join queues further connects built from pending_join until
 * join_answered clears the counters or it reports a give-up. The browser rows, the recent rows and
 * the typed address all end in start_join_server, and menu_match_service builds the match-service
 * client once.
 */
#include "hv_client/menu/join_screen.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "hv_client/services/match_service.hpp"
#include "hv_json/fatal.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/tables.hpp"
#include "hv_client/ui/text_entry.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

namespace {

// The first request counts as attempt one. With kJoinRepeat at 5 s and kJoinRequestsMax at 4, the
// menu-clock path repeats at 5, 10 and 15 s and gives up at 20 s.
void begin_join(MenuState& state, std::string_view address, std::optional<std::string> seat) {
  client::remember_recent_server(state.settings, address);
  state.join_address = std::string(address);
  state.join_attempt_at = state.clock();
  state.join_attempts = 1;
  state.join_timed_out = false;
  // pending_join holds its own copies of the address and seat, so later repeats do not depend on
  // the caller's strings.
  state.pending_join = PendingJoin{std::string(address), std::move(seat)};
  // The save also stores the address as the last server.
  state.settings_dirty = true;
  save_changed_settings(state);
}

// The seat travels only when the join has one, so a plain join's repeats stay plain Connect
// actions.
MenuAction connect_action(const PendingJoin& join) {
  if (join.seat) return action::ConnectWithSeat{join.address, *join.seat};
  return action::Connect{join.address};
}

// Idle shares the loading text. A loaded browser whose filter left no rows shows the "none" text
// instead of the hint, and the final return covers a kind outside the listed cases.
std::string_view browser_status_key(const BrowserStatus& status, bool listed) {
  switch (status.kind) {
    case BrowserStatusKind::NotSetUp: return "browser.not_set_up";
    case BrowserStatusKind::Idle:
    case BrowserStatusKind::Loading: return "browser.loading";
    case BrowserStatusKind::Loaded: return listed ? "browser.hint" : "browser.none";
    case BrowserStatusKind::Failed: return "browser.failed";
  }
  return "browser.loading";
}

}  // namespace

void start_join_server(MenuState& state, std::string_view address, std::vector<MenuAction>& actions) {
  // A plain join holds no allocation, and the lobby's instructor rows appear only while one is
  // held.
  state.allocation_seat.reset();
  state.join_error.reset();
  // The address may be a view into the list the join reorders.
  const std::string joined(address);
  begin_join(state, joined, std::nullopt);
  actions.emplace_back(action::Connect{joined});
}

void start_join_allocated_server(MenuState& state, std::string_view address, std::optional<std::string> seat,
                                 std::optional<std::string> allocation_id, std::vector<MenuAction>& actions) {
  state.allocation_seat.reset();
  // The allocation is recorded only when both the seat and its id came. With only a seat, the join
  // still sends it but holds no allocation.
  if (seat && allocation_id) state.allocation_seat = AllocationSeat{*allocation_id, *seat};
  state.join_error.reset();
  const std::string joined(address);
  begin_join(state, joined, seat);
  // begin_join has just set pending_join, so the dereference always has a value.
  actions.emplace_back(connect_action(*state.pending_join));
}

void show_join_error(MenuState& state, std::string text) { state.join_error = std::move(text); }

bool retry_pending_join(MenuState& state, std::vector<MenuAction>& actions, const std::optional<JoinAsked>& asked) {
  if (!state.join_attempt_at) return false;
  if (asked) {
    // The join is given up once the whole answer window has passed, whatever repeats remain.
    if (asked->join_out >= kJoinAnswerWindow) return true;
    // Only the newest request is timed: an older one's session is about to be replaced by it.
    const bool due = asked->request == state.join_attempts && asked->request_out >= kJoinRepeat;
    // A repeat that falls due after the last allowed request sends nothing, and the window check
    // above ends the join instead.
    if (due && state.join_attempts < kJoinRequestsMax && state.pending_join) {
      ++state.join_attempts;
      state.join_attempt_at = state.clock();
      actions.push_back(connect_action(*state.pending_join));
    }
    return false;
  }
  // With no session timing, the menu's clock is measured from join_attempt_at and truncated to
  // whole seconds before the comparison.
  const MenuInstant now = state.clock();
  if (std::chrono::duration_cast<std::chrono::seconds>(now - *state.join_attempt_at) < kJoinRepeat) return false;
  // After the last request, the give-up comes one more kJoinRepeat later rather than at once.
  if (state.join_attempts >= kJoinRequestsMax) return true;
  if (state.pending_join) {
    ++state.join_attempts;
    // Counted from when the request was due, not from the frame that noticed: on a slow machine a
    // frame late each time would push the time-out back by as many frames.
    state.join_attempt_at = *state.join_attempt_at + kJoinRepeat;
    actions.push_back(connect_action(*state.pending_join));
  }
  return false;
}

// With join_attempt_at cleared, retry_pending_join returns false at once until a new join begins.
// pending_join is left as it was.
void join_answered(MenuState& state) {
  state.join_attempt_at.reset();
  state.join_attempts = 0;
  state.join_timed_out = false;
}

std::string make_client_id() {
  // The key is drawn once per process, on the first call. If libsodium cannot start, the program
  // ends through fatal.
  static const std::array<unsigned char, crypto_shorthash_KEYBYTES> key = [] {
    std::array<unsigned char, crypto_shorthash_KEYBYTES> k{};
    if (sodium_init() < 0) fatal("libsodium cannot start");
    randombytes_buf(k.data(), k.size());
    return k;
  }();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // The nanosecond clock is split into eight bytes, lowest first, and these are hashed under that
  // key.
  std::array<unsigned char, 8> time_bytes{};
  for (std::size_t i = 0; i < time_bytes.size(); ++i) {
    time_bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(nanos) >> (8 * i));
  }
  std::array<unsigned char, crypto_shorthash_BYTES> hash{};
  crypto_shorthash(hash.data(), time_bytes.data(), time_bytes.size(), key.data());
  std::uint64_t value = 0;
  // The hash's first eight bytes are read back lowest first into one 64-bit value.
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{hash[i]} << (8 * i);
  // Both values are 64-bit and zero-padded to 16 digits, so the id always has 32 hex digits.
  return fmt::format("{:016x}{:016x}", value, static_cast<std::uint64_t>(::getpid()));
}

std::shared_ptr<client::MatchService> menu_match_service(MenuState& state) {
  // Once built the client is kept for the run: a changed address takes effect at the next start.
  if (state.match_service) return state.match_service;
  const std::string& base = state.settings.match_service_url;
  // Returning here, before the client id is checked, means no id is made or saved while no service
  // address is set.
  if (base.empty()) return nullptr;
  if (state.settings.client_id.empty()) {
    state.settings.client_id = make_client_id();
    state.settings_dirty = true;
    save_changed_settings(state);
  }
  // Without a factory nothing is cached, so every call tries again; any id made above stays saved.
  if (!state.match_service_factory) return nullptr;
  state.match_service = state.match_service_factory(base, state.settings.client_id);
  return state.match_service;
}

void draw_server_browser(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  ServerBrowserState& browser = state.server_browser;
  // The ping settings filter the entries, and the status line and headings follow what survives
  // the filter, not the raw list.
  const std::vector<client::BrowserEntry> shown = filtered_browser_entries(
      browser.entries, state.settings.find_ping_filter, state.settings.quick_fight_ping_ceiling_ms);
  ui::ui_dim_text_line(ctx, browser_status_key(browser.status, !shown.empty()));
  if (!shown.empty()) {
    static constexpr std::array<ui::HeadingEntry, 5> kHeadings{{{"browser.col_name", 0.0f},
                                                                {"browser.col_map", 0.42f},
                                                                {"browser.col_pilots", 0.56f},
                                                                {"browser.col_version", 0.72f},
                                                                {"browser.col_ping", 0.88f}}};
    ui::ui_column_headings(ctx, kHeadings);
  }
  if (const std::optional<std::string> chosen = draw_server_browser_list(ctx, shown)) {
    start_join_server(state, *chosen, actions);
  }
  // Refresh restarts the lookup at the menu clock's current time; run_join_screen polls it on each
  // frame.
  if (ui::ui_button(ctx, "browser.refresh")) start_server_lookup(browser, state.clock());
  ui::ui_half_row_gap(ctx);
}

void draw_recent_servers_list(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  if (state.settings.recent_servers.empty()) return;
  ui::ui_dim_text_line(ctx, "join.recent");
  // A copy: a join reorders the list while this frame's rows are still being drawn.
  const std::vector<std::string> recent = state.settings.recent_servers;
  // At most kRecentShown rows are drawn. Each row's id carries its address, so every row keeps its
  // own widget identity.
  for (std::size_t i = 0; i < recent.size() && i < kRecentShown; ++i) {
    const std::string id = fmt::format("recent.{}", recent[i]);
    if (ui::ui_value_button_row(ctx, id, recent[i], "", true)) start_join_server(state, recent[i], actions);
  }
}

void draw_join_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key, MenuState& state,
                      std::vector<MenuAction>& actions) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    draw_server_browser(state, c, actions);
    draw_recent_servers_list(state, c, actions);
    ui::ui_text_field_row(c, "join.address", state.join_address, kJoinAddressMaxChars, std::nullopt);
    if (state.join_error) {
      ui::ui_dim_text(c, *state.join_error);
    } else {
      ui::ui_dim_text_line(c, "join.hint");
    }
    ui::ui_half_row_gap(c);
    if (ui::ui_button(c, "join.connect")) {
      // Only surrounding white space is cut for the join; the field keeps what was typed.
      const std::string_view typed = trim_white_space(state.join_address);
      if (typed.empty()) {
        // What was typed stays in the field.
        state.join_error = ui::ui_text_lookup(c.strings, "join.empty");
      } else {
        start_join_server(state, std::string(typed), actions);
      }
    }
    ui::ui_half_row_gap(c);
    ui::ui_dim_text_line(c, "join.instruct_pointer");
    ui::ui_half_row_gap(c);
    if (ui::ui_secondary_button(c, "menu.back")) go_back_screen(state);
  });
}

void run_join_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  const MenuScreen shown = state.screen;
  poll_server_lookup(state.server_browser, true, state.clock());
  ctx.panel_icon = "icon_server";
  // The panel extent is set only when the browser has entries to lay out in columns.
  if (!state.server_browser.entries.empty()) ctx.panel_extent = 800.0f;
  draw_join_screen(ctx, placement_at(110, 40, 1700), "join.title", state, actions);
  const std::array<std::string_view, 3> hints{"hint.select", "hint.scroll", "hint.back"};
  ui::ui_hint_bar(ctx, hints);
  // The Back row already taken this frame has left the screen, and must not step twice.
  if (ctx.back && state.screen == shown) go_back_screen(state);
}

}  // namespace hv::menu

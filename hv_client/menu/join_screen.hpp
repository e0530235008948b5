// Joining a server from the menu: the two join operations every way into a network match ends in,
// the repeat rule the lobby runs while a join gets no answer, the menu's match-service client, and
// the join screen (screen 1) with its browser block, recent servers and typed address.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/match_menu_view.hpp"
#include "hv_client/menu/menu.hpp"

namespace hv::client {
class MatchService;
}

namespace hv::menu {

// Connect requests go out this many seconds apart, at most this many in all.
inline constexpr std::chrono::seconds kJoinRepeat{5};
inline constexpr std::uint32_t kJoinRequestsMax = 4;
// How long a join may go without the server's match information or welcome: the last request's
// interval ends here.
inline constexpr std::chrono::seconds kJoinAnswerWindow = kJoinRepeat * kJoinRequestsMax;
// The join screen shows this many of the recent addresses (the settings keep five).
inline constexpr std::size_t kRecentShown = 2;
inline constexpr std::size_t kJoinAddressMaxChars = 64;

// Join by plain address: clears the allocation and the error, records the address as the last
// server and first recent one, starts the repeat bookkeeping, saves, and appends Connect.
void start_join_server(MenuState& state, std::string_view address, std::vector<MenuAction>& actions);
// Join a server the match service handed out; the seat goes with the request (ConnectWithSeat).
void start_join_allocated_server(MenuState& state, std::string_view address, std::optional<std::string> seat,
                                 std::optional<std::string> allocation_id, std::vector<MenuAction>& actions);
void show_join_error(MenuState& state, std::string text);
// Repeats the pending join's request and says when to give it up (true). With `asked` (the
// session's requests as they really went out) a repeat goes out once the newest request has gone
// unanswered kJoinRepeat, at most kJoinRequestsMax in all, and the join is given up once it has
// gone unanswered kJoinAnswerWindow in all: a frame that took seconds before anything went out
// does not hurry either. Without it (nothing out to time), on the menu's clock: every kJoinRepeat
// from the first, and given up kJoinRepeat after the last, however slow the frames.
bool retry_pending_join(MenuState& state, std::vector<MenuAction>& actions,
                        const std::optional<JoinAsked>& asked = std::nullopt);
// The server answered the pending join (its match information, its welcome or its refusal came):
// it is neither repeated nor timed out any more.
void join_answered(MenuState& state);

// The menu's match-service client, built on first use from the menu's own settings and kept:
// none while `match_service_url` is empty (nothing else is touched then) or the factory builds
// none. An empty `client_id` is made and saved first.
std::shared_ptr<client::MatchService> menu_match_service(MenuState& state);
// 16 hex digits of a random value, then the process id as 16 zero-padded hex digits.
std::string make_client_id();

void draw_server_browser(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);
void draw_recent_servers_list(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);
void draw_join_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key, MenuState& state,
                      std::vector<MenuAction>& actions);
void run_join_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);

}  // namespace hv::menu

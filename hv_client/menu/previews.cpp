/*
 * Puts MenuState into fixed looks for screen previews: news items, an empty quick-fight search, an
 * arming choice, a lobby join part-way through its attempts, and the key each screen starts
 * focused on.
 */
#include "hv_client/menu/previews.hpp"

#include <algorithm>
#include <utility>

#include "hv_client/menu/join_screen.hpp"
#include "hv_client/menu/profile_screen.hpp"
#include "hv_client/profile/pilot.hpp"

namespace hv::menu {

void set_news_items(MenuState& state, std::vector<NewsItem> items) { state.news_items = std::move(items); }

void preview_quick_search(MenuState& state) {
  state.screen = MenuScreen{kScreenQuickFight, 0};
  // The back stack is emptied, so Back from the preview has no earlier screen to return to.
  state.back_stack.clear();
  state.quick_session = QuickFightSession{};
}

void preview_arming_ship(MenuState& state, std::string ship, const std::array<uint8_t, 4>& choice) {
  state.arming_ship = std::move(ship);
  state.arming_choice = choice;
  // The arming change is stamped now, read from the menu's own clock.
  state.arming_changed_at = state.clock();
}

void preview_lobby_connecting(MenuState& state, std::string address, uint64_t seconds_since_first) {
  // Example with a repeat of R > 1 seconds: seconds_since_first = 2R + 1 gives attempts (2R + 1) /
  // R + 1 = 3 and since_last 1. Once attempts reach kJoinRequestsMax, since_last grows past R.
  const uint64_t repeat_s = static_cast<uint64_t>(kJoinRepeat.count());
  const uint64_t attempts = std::min<uint64_t>(seconds_since_first / repeat_s + 1, kJoinRequestsMax);
  const uint64_t since_last = seconds_since_first - repeat_s * (attempts - 1);
  // The address is copied into PendingJoin before it is moved into join_address; the reverse order
  // would leave the pending join empty.
  state.pending_join = PendingJoin{address, std::nullopt};
  state.join_address = std::move(address);
  state.join_attempts = static_cast<uint32_t>(attempts);
  // The age stays within what the clock can step back without wrapping.
  state.join_attempt_at = state.clock() - std::chrono::seconds(std::min<uint64_t>(since_last, uint64_t{1} << 31));
}

// Screens without an entry give no key, and the house pick screen focuses the profile's house, or
// house 0 when none is set.
std::optional<std::string> preview_focus_key(const MenuState& state) {
  std::string_view key;
  switch (state.screen.id) {
    case kScreenMain: key = "menu.quick"; break;
    case kScreenInstruct: key = "instruct.pupil"; break;
    case kScreenQuickFight: key = state.quick_session ? "join.quick_cancel" : "join.quick"; break;
    case kScreenCreate: key = "creator.region"; break;
    case kScreenPractice: key = "practice.start"; break;
    case kScreenProfile: key = "profile.callsign"; break;
    case kScreenHousePick: key = house_name_key(client::current_pilot_profile().house.value_or(0)); break;
    case kScreenHouseConfirm: key = "house.confirm"; break;
    case kScreenLobby: key = "lobby.ship"; break;
    case kScreenSettings: key = "match.ping_ceiling"; break;
    case kScreenVideo: key = "video.window_mode"; break;
    case kScreenEditors: key = "editor.ship"; break;
    default: return std::nullopt;
  }
  return std::string(key);
}

}  // namespace hv::menu

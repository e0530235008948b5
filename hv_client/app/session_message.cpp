#include "hv_client/app/session_message.hpp"

#include <string>
#include <string_view>
#include <variant>

#include "hv_client/app/app.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/session/join.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_net/error_code.hpp"

namespace hv::client {

namespace {

// Where a join to a server stands, as the progress lines count it: connecting until the link is
// up, the handshake done until the hello goes out, then seating until the welcome.
std::uint8_t join_stage(const MatchSession& s) {
  if (!s.link->link_is_connected()) return 0;
  return s.hello_sent ? 2 : 1;
}

std::string progress_body(const ui::UiStrings& texts, std::uint8_t stage, std::string_view address) {
  static constexpr std::string_view kMarkKeys[] = {"progress.line_done", "progress.line_waiting",
                                                   "progress.line_failed"};
  std::string body;
  for (const ProgressLine& line : join_progress_text(texts, stage, address, false)) {
    if (!body.empty()) body += '\n';
    body += ui::ui_text_format(texts, kMarkKeys[static_cast<std::size_t>(line.mark)], {{"line", line.text}});
  }
  return body;
}

}  // namespace

std::optional<menu::MatchMessage> session_message(const App& app, const ui::UiStrings& texts) {
  if (!app.game || !app.game->session) return std::nullopt;
  const MatchSession& s = *app.game->session;
  if (const auto* failed = std::get_if<JoinFailed>(&s.failure)) {
    return menu::MatchMessage{
        std::string(join_failure_title_key(failed->reason).first),
        shown_join_reason(net::code_disconnect_reason(failed->reason)) + "\n" + ui::ui_text_lookup(texts, "hint.back")};
  }
  if (!session_welcomed(s)) {
    // The in-process match has no address and seats its pilot in its first frames.
    const std::optional<std::string> peer = s.link->link_peer_address();
    if (!peer) return std::nullopt;
    return menu::MatchMessage{"progress.title", progress_body(texts, join_stage(s), *peer)};
  }
  if (app.applied_map_missing && app.applied_map_name == wanted_map_name(app)) {
    return menu::MatchMessage{"map.missing_title",
                              ui::ui_text_format(texts, "map.missing", {{"map", app.applied_map_name}})};
  }
  return std::nullopt;
}

}  // namespace hv::client

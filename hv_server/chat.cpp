/*
 * Routes one chat line to a list of (recipient id, line) deliveries for the caller to send. A
 * coach's line goes to its pupil and to every coach of that pupil. A player's coach-scope line
 * goes to that player's coaches. Every other line goes to everyone, or to the sender's team.
 * Before anything is routed, each sender spends a token from a bucket kept on their seat or
 * coaching record. A throttled sender gets at most one notice per warning gap.
 */
#include "hv_server/chat.hpp"

#include "hv_net/text_clean.hpp"
#include "hv_server/requests.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::server {

namespace {

using hv::net::ChatScope;
using hv::net::server_msg::ChatLine;
using Deliveries = std::vector<std::pair<uint64_t, ChatLine>>;

// The budget of a client seat or a coach. True when the line may go; otherwise the notice (or
// nothing, inside the warning gap) is left in `out`.
template <typename Seat>
bool spend_chat_token(Seat& seat, double now, uint64_t sender, Deliveries& out) {
  // Tokens refill at kChatRefillPerS for the elapsed time, capped at kChatBurstLines; a clock that
  // went backwards adds nothing. Example: 0.4 tokens plus a refill of 0.5 make 0.9, so the line is
  // refused and 0.9 is kept.
  const double tokens =
      hv::sim::nan_min(seat.chat_tokens + hv::sim::nan_max(now - seat.chat_refill_s, 0.0) * kChatRefillPerS,
                       kChatBurstLines);
  // The refill time moves to now on every call, refused or not, so no stretch of time is credited
  // twice.
  seat.chat_refill_s = now;
  if (tokens >= 1.0) {
    seat.chat_tokens = tokens - 1.0;
    return true;
  }
  seat.chat_tokens = tokens;
  // Inside the gap a refused line yields no delivery at all, not even a notice.
  if (seat.chat_warned_at_s && now - *seat.chat_warned_at_s < kChatWarnGapS) return false;
  seat.chat_warned_at_s = now;
  out.emplace_back(sender, system_chat_line("You are sending messages too fast. Wait a moment."));
  return false;
}

}  // namespace

Deliveries handle_chat_line(MatchServer& server, uint64_t sender, std::string_view text, ChatScope scope) {
  Deliveries out;
  const auto coach = server.coaching.find(sender);
  const auto client = server.clients.find(sender);
  // An id found in both tables is handled as a coach.
  if (coach == server.coaching.end() && client == server.clients.end()) return out;
  const std::string cleaned = hv::net::clean_chat_text(text);
  // A line that cleans to nothing is dropped before any token is spent.
  if (cleaned.empty()) return out;
  const double now = server.clock_s;

  if (coach != server.coaching.end()) {
    if (!spend_chat_token(coach->second, now, sender, out)) return out;
    // Coach lines and coach-scope lines are refused whole by the word filter, while public lines
    // below are passed through filter_text instead.
    if (!passes_word_filter(server.word_filter, cleaned)) {
      out.emplace_back(sender, system_chat_line("That line isn't allowed."));
      return out;
    }
    const ChatLine line{.from = coach->second.callsign, .team = 0, .scope = ChatScope::Coach, .text = cleaned};
    const uint64_t pupil = coach->second.pupil;
    for (const auto& [id, record] : server.coaching) {
      // This includes the sending coach, whose record has the same pupil.
      if (record.pupil == pupil) out.emplace_back(id, line);
    }
    out.emplace_back(pupil, line);
    return out;
  }

  ClientEntry& entry = client->second;
  if (!spend_chat_token(entry, now, sender, out)) return out;
  if (scope == ChatScope::Coach) {
    if (!passes_word_filter(server.word_filter, cleaned)) {
      out.emplace_back(sender, system_chat_line("That line isn't allowed."));
      return out;
    }
    const ChatLine line{.from = entry.callsign, .team = entry.team, .scope = ChatScope::Coach, .text = cleaned};
    for (const auto& [id, record] : server.coaching) {
      if (record.pupil == sender) out.emplace_back(id, line);
    }
    // A successful token spend adds nothing to `out`, so an empty list here means no coach
    // received the line.
    if (out.empty()) {
      out.emplace_back(sender, system_chat_line("Nobody is coaching you."));
    } else {
      out.emplace_back(sender, line);
    }
    return out;
  }

  // Without teams, any scope is sent as All.
  const ChatScope sent = server.team_count == 0 ? ChatScope::All : scope;
  const ChatLine line{.from = entry.callsign, .team = entry.team, .scope = sent,
                      .text = filter_text(server.word_filter, cleaned)};
  for (const auto& [id, seat] : server.clients) {
    // The sender's own seat is in the loop, so senders receive their own line.
    if (sent == ChatScope::All || seat.team == entry.team) out.emplace_back(id, line);
  }
  return out;
}

}  // namespace hv::server

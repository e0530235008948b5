/*
 * Keeps the records the HUD draws. The chat log and the pupil's call-outs are plain values owned
 * by the caller, who ages them with the frame time. The kill feed and the pilot names are
 * function-local singletons, each behind its own mutex, so any thread may write or read them.
 * Kill-feed entries expire only inside read_kill_feed, so the feed shrinks only when a frame reads
 * it. The chat input line is edited as UTF-8: typed text is filtered and counted in code points,
 * backspace removes whole code points, and take_chat_input trims and closes the line.
 */
#include "hv_client/session/hud_records.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

#include "hv_client/platform/log.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_json/utf8.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::client {

// The trim runs after each push, so with a limit of 50 the 51st line drops the oldest one; the
// loop also copes with entries added to the deque directly.
void ChatLog::push(ChatEntry entry) {
  entries.push_back(std::move(entry));
  while (entries.size() > kChatLogLimit) entries.pop_front();
}

std::optional<ChatInputLine> take_chat_input(ChatLog& log) {
  // The input is taken out first, so the line is closed even on the paths below that return
  // nothing.
  std::optional<ChatInputLine> typed = std::exchange(log.input, std::nullopt);
  if (!typed) return std::nullopt;
  const std::string_view text = typed->text;
  // first starts at text.size() as "not found yet"; end is one past the last non-white code point.
  // For "  hi " this gives first 2 and end 4, and the result is "hi".
  std::size_t first = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const net::unicode::Utf8Char c = net::unicode::decode_utf8(text, i);
    if (!net::unicode::is_white_space(c.value)) {
      if (first == text.size()) first = i;
      end = i + c.size;
    }
    i += c.size;
  }
  // Reached for an empty line and for a line holding only white space.
  if (first == text.size()) return std::nullopt;
  typed->text = std::string(text.substr(first, end - first));
  return typed;
}

void ChatLog::age_by(double dt) {
  // Chat lines are never dropped by age here, only by count in push; age_s is only accumulated for
  // the drawer.
  for (ChatEntry& e : entries) e.age_s += static_cast<float>(dt);
}

void open_chat_input(ChatLog& log) {
  if (!log.input) log.input = ChatInputLine{};
}

void close_chat_input(ChatLog& log) { log.input.reset(); }

namespace {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each code point counts
// once: "é" (C3 A9) counts 1.
std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

void chat_input_type_text(ChatLog& log, std::string_view typed) {
  if (!log.input) return;
  std::string& line = log.input->text;
  // The count is taken from the line as it stands, so the limit holds across many calls that each
  // add a little.
  std::size_t chars = count_chars(line);
  const auto* p = reinterpret_cast<const unsigned char*>(typed.data());
  const auto* end = p + typed.size();
  while (p < end) {
    const std::size_t len = utf8_sequence_length(p, end);
    // A byte that does not start a valid sequence is skipped alone, so decoding picks up again at
    // the next byte.
    if (len == 0) {
      ++p;
      continue;
    }
    // Drops C0 controls, DEL and the C1 controls U+0080..U+009F, which encode as C2 80..C2 9F.
    // p[1] is read only after lead byte 0xC2, whose valid sequence is two bytes long.
    const bool control = p[0] < 0x20 || p[0] == 0x7F || (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F);
    if (!control) {
      // Control characters are skipped before this check, so they never use up the limit. Once the
      // line is full, the rest of `typed` is dropped.
      if (chars >= kChatInputMaxChars) return;
      line.append(reinterpret_cast<const char*>(p), len);
      ++chars;
    }
    p += len;
  }
}

void chat_input_backspace(ChatLog& log) {
  if (!log.input || log.input->text.empty()) return;
  std::string& line = log.input->text;
  // Walks back from the last byte over continuation bytes to the lead byte. For "aé" (61 C3 A9)
  // cut goes from 2 to 1, and erasing from there leaves "a". It stops at 0, so a stray
  // continuation byte at the front cannot underflow.
  std::size_t cut = line.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  line.erase(cut);
}

void PupilCallouts::push(std::uint8_t line) {
  // New call-outs start at age 0. With a limit of 2, a third push drops the oldest.
  entries.push_back(CallOutEntry{0.0f, line});
  while (entries.size() > kCallOutLimit) entries.pop_front();
}

void PupilCallouts::age_by(double dt) {
  for (CallOutEntry& e : entries) e.age_s += static_cast<float>(dt);
  // The negated comparison drops an entry at exactly 4 s and also one whose age is NaN.
  std::erase_if(entries, [](const CallOutEntry& e) { return !(e.age_s < kCallOutLifeS); });
}

namespace {

struct KillFeed {
  std::mutex lock;
  std::deque<KillFeedEntry> entries;
  // The entry most recently pushed out of a full feed, kept so the panel can animate it leaving.
  // outgoing_left_at_s is the time it was pushed out.
  std::optional<KillFeedEntry> outgoing;
  double outgoing_left_at_s = 0.0;
};
KillFeed& kill_feed() {
  // Function-local static: built once, thread-safe from C++11 on, and kept until the process ends.
  static KillFeed feed;
  return feed;
}

struct HudNames {
  std::mutex lock;
  std::vector<std::string> names;
};
HudNames& hud_names() {
  static HudNames names;
  return names;
}

}  // namespace

double hud_clock_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void killfeed_push(KillFeedEntry entry, double now_s) {
  KillFeed& feed = kill_feed();
  std::scoped_lock guard(feed.lock);
  // Once the feed holds 6 entries, the front one becomes the leaving entry stamped now_s. It
  // replaces any entry still leaving, so only one ever animates out.
  if (feed.entries.size() >= kKillFeedLimit) {
    feed.outgoing = std::move(feed.entries.front());
    feed.outgoing_left_at_s = now_s;
    feed.entries.pop_front();
  }
  // The entry's own time_s is left as the caller set it; only the leaving stamp comes from now_s.
  feed.entries.push_back(std::move(entry));
}

void clear_kill_feed() {
  KillFeed& feed = kill_feed();
  std::scoped_lock guard(feed.lock);
  feed.entries.clear();
  feed.outgoing.reset();
}

void read_kill_feed(double now_s, KillFeedView& view) {
  KillFeed& feed = kill_feed();
  std::scoped_lock guard(feed.lock);
  // With an entry at 10.0, a read at 16.9 keeps it (6.9 < 7) and a read at 17.0 drops it. A NaN
  // time makes the comparison false, so that entry goes.
  std::erase_if(feed.entries, [now_s](const KillFeedEntry& e) { return !(now_s - e.time_s < kKillFeedLifeS); });
  // Reset on every call, so a reused view never keeps the elapsed time of a leaving entry from an
  // earlier frame.
  view.outgoing_elapsed_s = 0.0;
  if (feed.outgoing) {
    const double elapsed = now_s - feed.outgoing_left_at_s;
    // For a leaving entry stamped 20.0, a read at 20.1 reports 0.1 s elapsed; a read at 20.25 or
    // later drops it.
    if (!(elapsed < kKillFeedLeaveS)) feed.outgoing.reset();
    else view.outgoing_elapsed_s = elapsed;
  }
  // Assigned element by element, so the view's strings keep their storage from frame to frame.
  view.outgoing = feed.outgoing;
  view.entries.assign(feed.entries.begin(), feed.entries.end());
}

KillFeedView read_kill_feed(double now_s) {
  KillFeedView view;
  read_kill_feed(now_s, view);
  return view;
}

std::vector<KillFeedEntry> kill_feed_entries() {
  KillFeed& feed = kill_feed();
  std::scoped_lock guard(feed.lock);
  // A copy made under the lock, without expiry, so the caller can use it after the lock is
  // released.
  return {feed.entries.begin(), feed.entries.end()};
}

void set_hud_pilot_names(const std::vector<std::string>& names) {
  // The first list tells whoever reads the log which names the HUD started with; the names come
  // from the server, so control and direction characters are shown escaped rather than breaking or
  // turning round the line.
  static std::atomic<bool> logged{false};
  // exchange lets exactly one call log, even when several threads make their first call together.
  // That list is logged even when it is empty.
  if (!logged.exchange(true)) {
    std::string list;
    for (const std::string& name : names) {
      // A separator is written before every name but the first. The check is on the text built so
      // far, and after the first name it is never empty because of the quotes.
      list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", net::escape_invisible_chars(name));
    }
    log_line(fmt::format("HUD: first pilot names from a snapshot: [{}]", list));
  }
  HudNames& slot = hud_names();
  std::scoped_lock guard(slot.lock);
  // Element-wise, so a frame with the same names reuses the strings' storage.
  slot.names.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) slot.names[i] = names[i];
}

std::vector<std::string> hud_pilot_names() {
  HudNames& slot = hud_names();
  std::scoped_lock guard(slot.lock);
  // Returns a copy, so the caller reads the names without holding the lock.
  return slot.names;
}

std::optional<std::string> hud_pilot_name(std::size_t n) {
  HudNames& slot = hud_names();
  std::scoped_lock guard(slot.lock);
  if (n >= slot.names.size() || slot.names[n].empty()) return std::nullopt;
  return slot.names[n];
}

}  // namespace hv::client

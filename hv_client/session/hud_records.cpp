#include "hv_client/session/hud_records.hpp"

#include <mutex>

#include "hv_json/utf8.hpp"
#include <utility>

namespace hv::client {

void ChatLog::push(ChatEntry entry) {
  entries.push_back(std::move(entry));
  while (entries.size() > kChatLogLimit) entries.pop_front();
}

std::optional<ChatInputLine> ChatLog::take_input() { return std::exchange(input, std::nullopt); }

void ChatLog::age_by(double dt) {
  for (ChatEntry& e : entries) e.age_s += static_cast<float>(dt);
}

void open_chat_input(ChatLog& log) {
  if (!log.input) log.input = ChatInputLine{};
}

void close_chat_input(ChatLog& log) { log.input.reset(); }

namespace {

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

void chat_input_type_text(ChatLog& log, std::string_view typed) {
  if (!log.input) return;
  std::string& line = log.input->text;
  std::size_t chars = count_chars(line);
  const auto* p = reinterpret_cast<const unsigned char*>(typed.data());
  const auto* end = p + typed.size();
  while (p < end) {
    const std::size_t len = utf8_sequence_length(p, end);
    if (len == 0) {
      ++p;
      continue;
    }
    const bool control = p[0] < 0x20 || p[0] == 0x7F || (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F);
    if (!control) {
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
  std::size_t cut = line.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  line.erase(cut);
}

void PupilCallouts::push(std::uint8_t line) {
  entries.push_back(CallOutEntry{0.0f, line});
  while (entries.size() > kCallOutLimit) entries.pop_front();
}

void PupilCallouts::age_by(double dt) {
  for (CallOutEntry& e : entries) e.age_s += static_cast<float>(dt);
  std::erase_if(entries, [](const CallOutEntry& e) { return !(e.age_s < kCallOutLifeS); });
}

namespace {

struct KillFeed {
  std::mutex lock;
  std::deque<KillFeedEntry> entries;
};
KillFeed& kill_feed() {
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

void killfeed_push(KillFeedEntry entry) {
  KillFeed& feed = kill_feed();
  std::scoped_lock guard(feed.lock);
  feed.entries.push_back(std::move(entry));
  while (feed.entries.size() > kKillFeedLimit) feed.entries.pop_front();
}

void clear_kill_feed() {
  KillFeed& feed = kill_feed();
  std::scoped_lock guard(feed.lock);
  feed.entries.clear();
}

std::vector<KillFeedEntry> kill_feed_entries() {
  KillFeed& feed = kill_feed();
  std::scoped_lock guard(feed.lock);
  return {feed.entries.begin(), feed.entries.end()};
}

void set_hud_pilot_names(const std::vector<std::string>& names) {
  HudNames& slot = hud_names();
  std::scoped_lock guard(slot.lock);
  // Element-wise, so a frame with the same names reuses the strings' storage.
  slot.names.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) slot.names[i] = names[i];
}

std::vector<std::string> hud_pilot_names() {
  HudNames& slot = hud_names();
  std::scoped_lock guard(slot.lock);
  return slot.names;
}

}  // namespace hv::client

#include "hv_client/session/hud_records.hpp"

#include <mutex>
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

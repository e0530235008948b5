// What the match session hands to the cockpit HUD as plain records: the match's chat log, the
// pupil's queue of instructor call-outs, the kill feed and the pilots' names over their ships. The
// HUD draws them; the session fills them. The kill feed and the names are process-wide, each behind
// its own lock, since the HUD reads them without a session at hand.
//
// Times are seconds on the process's steady clock (`hud_clock_s`). Writers stamp with it; readers
// take "now" as an argument, so that what ages and expires can be checked with a clock of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::client {

struct ChatEntry {
  std::string sender;  // empty for the server's own lines
  std::string text;
  bool team = false;
  float age_s = 0.0f;

  bool operator==(const ChatEntry&) const = default;
};

struct ChatInputLine {
  std::string text;
  bool team = false;

  bool operator==(const ChatInputLine&) const = default;
};

// The match's chat: the newest kChatLogLimit lines, oldest first, and the line being typed.
inline constexpr std::size_t kChatLogLimit = 50;
struct ChatLog {
  std::deque<ChatEntry> entries;
  std::optional<ChatInputLine> input;

  void push(ChatEntry entry);
  void age_by(double dt);
};

// The typed line with the white space at both ends trimmed (Unicode White_Space), once: the input
// closes in every case. Nothing when it was closed or held only white space, so that a blank line
// is never sent.
std::optional<ChatInputLine> take_chat_input(ChatLog& log);

// The typed line holds at most this many characters (code points).
inline constexpr std::size_t kChatInputMaxChars = 120;

// Opens the input line empty, not team-only; an open line stays as it is.
void open_chat_input(ChatLog& log);
// Closes the input line; what was typed is gone.
void close_chat_input(ChatLog& log);
// Appends the printable characters of `typed` (control characters and U+007F..U+009F are skipped;
// text that is not UTF-8 is skipped byte by byte) to the open line, up to its limit.
void chat_input_type_text(ChatLog& log, std::string_view typed);
// Removes the open line's last character.
void chat_input_backspace(ChatLog& log);

// The pupil's side of a coaching session: the newest two call-outs, each dropped at 4 s.
inline constexpr std::size_t kCallOutLimit = 2;
inline constexpr float kCallOutLifeS = 4.0f;
struct CallOutEntry {
  float age_s = 0.0f;
  std::uint8_t line = 0;  // 0..12

  bool operator==(const CallOutEntry&) const = default;
};
struct PupilCallouts {
  std::deque<CallOutEntry> entries;

  void push(std::uint8_t line);
  // Ages every entry by dt and drops those that reached their life.
  void age_by(double dt);
};

// One line of the kill feed. A weapon text beginning with '@' is a tag the HUD words itself:
// "@team" (a team-mate's kill), "@void" (no weapon named), "@env" (no killer).
inline constexpr std::size_t kKillFeedLimit = 6;
struct KillFeedEntry {
  std::string killer;  // empty without a killer
  std::string weapon;
  std::string victim;
  bool killer_friendly = false;
  bool victim_friendly = false;
  bool involves_us = false;
  double time_s = 0.0;  // seconds on the process's steady clock

  bool operator==(const KillFeedEntry&) const = default;
};
// The process's steady clock in seconds: the time base of every HUD record.
double hud_clock_s();

// An entry is shown this long after its time; the one pushed out by a newer entry leaves over
// the last kKillFeedLeaveS, so that the panel can animate it out rather than drop it.
inline constexpr double kKillFeedLifeS = 7.0;
inline constexpr double kKillFeedLeaveS = 0.25;

// Appends the entry. With the feed full, the oldest entry moves out as the leaving one, stamped
// `now_s` and replacing any earlier leaving entry.
void killfeed_push(KillFeedEntry entry, double now_s = hud_clock_s());
// Empties the feed, the leaving entry included (a new map starts a clean feed).
void clear_kill_feed();
// Oldest first, as held, without ageing.
std::vector<KillFeedEntry> kill_feed_entries();

// What the HUD draws of the kill feed in one frame.
struct KillFeedView {
  std::vector<KillFeedEntry> entries;  // oldest first
  std::optional<KillFeedEntry> outgoing;
  double outgoing_elapsed_s = 0.0;  // since it was pushed out

  bool operator==(const KillFeedView&) const = default;
};
// The frame's reading at `now_s`: first removes the entries kKillFeedLifeS old or older and the
// leaving entry once kKillFeedLeaveS have passed, then copies what is left. An entry whose age
// cannot be told (a NaN time) goes as well.
KillFeedView read_kill_feed(double now_s);
// The same into `view`, whose storage is reused: a reader that keeps one view across frames
// allocates nothing once the feed's texts fit.
void read_kill_feed(double now_s, KillFeedView& view);

// Names by local ship index, empty where none is shown. The first list of the process is logged.
void set_hud_pilot_names(const std::vector<std::string>& names);
std::vector<std::string> hud_pilot_names();
// Ship n's name, copied under the lock; none past the list or where the entry is empty (a pilot
// who has just joined may have no name yet).
std::optional<std::string> hud_pilot_name(std::size_t n);

}  // namespace hv::client

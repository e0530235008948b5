/*
 * Holds the HUD settings and the announcer subtitle. The HUD scale is per thread; the other
 * settings are relaxed atomics shared by all threads. A single subtitle record sits in a
 * process-wide slot behind a mutex: show_announcer_subtitle word-wraps its text into pages of up
 * to two lines and swaps it in. read_announcer_subtitle copies it out each frame, picks the page
 * by each page's share of characters, and drops the record once its time with the hold has passed.
 */
#include "hv_client/hud/state.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

#include "hv_net/unicode_text.hpp"

namespace hv::client {

namespace unicode = net::unicode;

namespace {

// Each thread starts at 1.0, and set_hud_scale changes only the calling thread's value.
thread_local float t_hud_scale = 1.0f;
std::atomic<bool> g_name_labels{true};
std::atomic<bool> g_reduce_motion{false};
std::atomic<bool> g_announcer_text{true};
std::atomic<float> g_subtitle_size{1.0f};

// A setting that is not a number would size every element it scales as NaN: it falls back to the
// neutral 1.0 rather than to an end of the range.
float finite_clamped(float value, float lo, float hi) { return std::isfinite(value) ? std::clamp(value, lo, hi) : 1.0f; }

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  // Counts decoded UTF-8 characters, not bytes.
  for (std::size_t i = 0; i < text.size(); ++n) i += unicode::decode_utf8(text, i).size;
  return n;
}

// total_s includes kSubtitleHoldS on top of the requested duration.
struct Subtitle {
  std::string speaker;
  std::vector<SubtitlePage> pages;
  double shown_at_s = 0.0;
  double total_s = 0.0;
};

struct SubtitleSlot {
  std::mutex lock;
  std::optional<Subtitle> subtitle;
};
SubtitleSlot& subtitle_slot() {
  static SubtitleSlot slot;
  return slot;
}

}  // namespace

// Clamped to 0.75..1.5; a NaN setting becomes 1.0.
void set_hud_scale(float scale) { t_hud_scale = finite_clamped(scale, 0.75f, 1.5f); }
float current_hud_scale() { return t_hud_scale; }
void set_name_labels(bool on) { g_name_labels.store(on, std::memory_order_relaxed); }
void set_reduce_motion(bool on) { g_reduce_motion.store(on, std::memory_order_relaxed); }
void set_announcer_text(bool on) { g_announcer_text.store(on, std::memory_order_relaxed); }
void set_subtitle_size(float size) {
  g_subtitle_size.store(finite_clamped(size, 0.8f, 1.6f), std::memory_order_relaxed);
}

// The scale comes from the calling thread; the other fields come from the shared atomics.
HudOptions hud_options() {
  return {t_hud_scale, g_name_labels.load(std::memory_order_relaxed), g_reduce_motion.load(std::memory_order_relaxed),
          g_announcer_text.load(std::memory_order_relaxed), g_subtitle_size.load(std::memory_order_relaxed)};
}

// Greedy wrap by character count. A word longer than the width gets a line of its own and is never
// split. With width 10, "ALPHA BRAVO CHARLIE" gives ALPHA, then BRAVO (5 + 1 + 5 = 11 > 10), then
// CHARLIE.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t line_chars = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Skip the white space, then take the word up to the next.
    unicode::Utf8Char c = unicode::decode_utf8(text, i);
    if (unicode::is_white_space(c.value)) {
      i += c.size;
      continue;
    }
    const std::size_t start = i;
    std::size_t word_chars = 0;
    while (i < text.size()) {
      c = unicode::decode_utf8(text, i);
      if (unicode::is_white_space(c.value)) break;
      i += c.size;
      ++word_chars;
    }
    const std::string_view word = text.substr(start, i - start);
    // The line_chars test places the first word of every line whatever its length.
    if (line_chars != 0 && line_chars + 1 + word_chars > width) {
      lines.push_back(std::exchange(line, std::string(word)));
      line_chars = word_chars;
    } else {
      if (line_chars != 0) {
        line += ' ';
        ++line_chars;
      }
      line += word;
      line_chars += word_chars;
    }
  }
  // Text made only of white space gives no lines.
  if (line_chars != 0) lines.push_back(std::move(line));
  return lines;
}

// Each page gets time in proportion to its characters. Pages of 30 and 10 characters over 4 s show
// page 0 until 3 s, then page 1, and the last page after the duration. A page weighs at least 1,
// so the total is never 0.
std::size_t subtitle_page_at(const std::vector<SubtitlePage>& pages, double elapsed_s, double duration_s) {
  if (pages.empty()) return 0;
  const auto weight = [](const SubtitlePage& page) {
    std::size_t chars = 0;
    for (const std::string& line : page) chars += count_chars(line);
    return static_cast<double>(std::max<std::size_t>(chars, 1));
  };
  double total = 0.0;
  for (const SubtitlePage& page : pages) total += weight(page);
  double acc = 0.0;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    acc += weight(pages[k]) / total * duration_s;
    if (acc > elapsed_s) return k;
  }
  return pages.size() - 1;
}

void show_announcer_subtitle(std::string_view speaker, std::string_view text, double duration_s, double now_s) {
  // Wrapped and upper-cased before the lock: it is held only to swap the record.
  Subtitle next;
  next.speaker = unicode::to_upper_text(speaker);
  std::vector<std::string> lines = wrap_words(text, kSubtitleLineChars);
  // Pairs lines into pages of two; an odd last line gets a page to itself.
  for (std::size_t k = 0; k < lines.size(); k += 2) {
    SubtitlePage page{std::move(lines[k])};
    if (k + 1 < lines.size()) page.push_back(std::move(lines[k + 1]));
    next.pages.push_back(std::move(page));
  }
  next.shown_at_s = now_s;
  next.total_s = duration_s + kSubtitleHoldS;
  SubtitleSlot& slot = subtitle_slot();
  std::scoped_lock guard(slot.lock);
  slot.subtitle = std::move(next);
}

void clear_announcer_subtitle() {
  SubtitleSlot& slot = subtitle_slot();
  std::scoped_lock guard(slot.lock);
  slot.subtitle.reset();
}

bool read_announcer_subtitle(double now_s, SubtitleView& view) {
  // With announcer text off, nothing is read, and the stored subtitle is neither expired nor
  // cleared.
  if (!g_announcer_text.load(std::memory_order_relaxed)) return false;
  SubtitleSlot& slot = subtitle_slot();
  std::scoped_lock guard(slot.lock);
  if (!slot.subtitle) return false;
  const Subtitle& s = *slot.subtitle;
  const double elapsed = now_s - s.shown_at_s;
  // Written so that a NaN duration or clock expires the subtitle instead of keeping it for good.
  if (!(elapsed < s.total_s)) {
    slot.subtitle.reset();
    return false;
  }
  // Assigned element by element, so the view's strings keep their storage from frame to frame.
  view.speaker = s.speaker;
  view.pages = s.pages;
  // Paging uses only the spoken duration, so the last page stays up through the hold.
  view.page = subtitle_page_at(s.pages, elapsed, s.total_s - kSubtitleHoldS);
  view.elapsed_s = elapsed;
  view.total_s = s.total_s;
  return true;
}

// The same read into a fresh view, for callers that do not keep one across frames.
std::optional<SubtitleView> read_announcer_subtitle(double now_s) {
  SubtitleView view;
  if (!read_announcer_subtitle(now_s, view)) return std::nullopt;
  return view;
}

}  // namespace hv::client

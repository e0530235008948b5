// The cockpit HUD's state that outlives any frame and is written by code that owns no HUD: the
// five HUD options (copied from the client settings by the shell) and the announcer's subtitle
// (shown and cleared by the audio director). The kill feed and the pilot names sit with the
// session's records (session/hud_records.hpp).
//
// The options are relaxed atomics, so any thread may read them; the HUD scale is kept per thread
// (every thread starts at 1.0 and the shell sets the main thread's, where the HUD is drawn). The
// subtitle is behind its own lock, held only to move or copy it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/session/hud_records.hpp"

namespace hv::client {

// ---- options ----

// Held to 0.75..1.5; a value that is not finite gives 1.0. This thread's copy only.
void set_hud_scale(float scale);
float current_hud_scale();
void set_name_labels(bool on);
void set_reduce_motion(bool on);
void set_announcer_text(bool on);
// Held to 0.8..1.6; a value that is not finite gives 1.0, since every subtitle glyph is sized by it.
void set_subtitle_size(float size);

struct HudOptions {
  float hud_scale = 1.0f;  // the calling thread's
  bool name_labels = true;
  bool reduce_motion = false;
  bool announcer_text = true;
  float subtitle_size = 1.0f;

  bool operator==(const HudOptions&) const = default;
};
HudOptions hud_options();

// ---- the announcer's subtitle ----

// A subtitle line holds at most this many characters, unless one word alone is longer.
inline constexpr std::size_t kSubtitleLineChars = 56;
// The subtitle stays this long after the spoken line's duration, on its last page.
inline constexpr double kSubtitleHoldS = 0.4;

// Greedy word wrap by characters (Unicode scalar values): words are split at every run of Unicode
// white space and joined by one space; a word longer than `width` gets a line of its own. A text
// without words gives no lines.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

// One or two lines.
using SubtitlePage = std::vector<std::string>;

// The page to show `elapsed_s` into a line of `duration_s`: each page gets a share of the duration
// in proportion to its characters (at least 1 each); past the end the last page stays. 0 for no
// pages.
std::size_t subtitle_page_at(const std::vector<SubtitlePage>& pages, double elapsed_s, double duration_s);

// Replaces the subtitle: the speaker upper-cased in full, the text wrapped at kSubtitleLineChars
// and paged two lines at a time, shown from `now_s` for the duration plus kSubtitleHoldS.
void show_announcer_subtitle(std::string_view speaker, std::string_view text, double duration_s,
                             double now_s = hud_clock_s());
void clear_announcer_subtitle();

// What the HUD draws of the subtitle in one frame. `page` may be past the last page (a line
// without words): then nothing is drawn.
struct SubtitleView {
  std::string speaker;
  std::vector<SubtitlePage> pages;
  std::size_t page = 0;
  double elapsed_s = 0.0;  // since it was shown
  double total_s = 0.0;    // how long it stays, the hold included

  bool operator==(const SubtitleView&) const = default;
};
// The frame's reading at `now_s`. With the announcer text off it neither shows nor expires the
// subtitle. Otherwise an expired subtitle (or one whose time cannot be told) is dropped here;
// a live one is copied with the page due.
std::optional<SubtitleView> read_announcer_subtitle(double now_s);
// The same into `view`, whose storage is reused; false where the other gives none (and `view` is
// then left as it was).
bool read_announcer_subtitle(double now_s, SubtitleView& view);

}  // namespace hv::client

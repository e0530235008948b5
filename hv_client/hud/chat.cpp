/*
 * Builds one frame of chat overlay quads from a ChatLog. chat_lines_newest_first picks the newest
 * entries within a budget and gives each an alpha from its age. draw_chat then lays them out
 * oldest first, each after a coloured sender prefix. While input is open, it adds a shaded box
 * with the prompt and the typed text, whose tail is kept by end_that_fits.
 */
#include "hv_client/hud/chat.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "hv_client/hud/overlay_text.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_json/utf8.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

namespace {

// How many of the newest entries are looked at with the input open and closed; faded-out entries
// still use up the closed budget.
constexpr std::size_t kLinesWhileTyping = 10;
constexpr std::size_t kLinesWhileClosed = 5;

constexpr ui::Colour kNoticeInk{1.0f, 0.82f, 0.45f, 1.0f};  // local lines and the prompt
constexpr ui::Colour kTeamInk{0.7f, 0.85f, 1.0f, 1.0f};
constexpr ui::Colour kSenderInk{0.78f, 0.78f, 0.78f, 1.0f};
constexpr ui::Colour kChatInk{1.0f, 1.0f, 1.0f, 1.0f};
constexpr ui::Colour kInputBox{0.0f, 0.0f, 0.0f, 0.35f};

ui::Colour faded(ui::Colour c, float alpha) {
  c[3] = alpha;
  return c;
}

// The end of `text` that is no wider than `limit`: whole characters are taken off the front while
// it is wider. Widths of the ends only shrink as characters go, so the shortest cut that fits is
// found by halving rather than by measuring every end.
std::string_view end_that_fits(const ui::FontAtlas& font, std::string_view text, float size, float limit) {
  // Byte offsets of each character start, then text.size() itself, whose empty end always fits, so
  // the search always ends on a real cut.
  std::vector<std::size_t> starts;
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  for (std::size_t i = 0; i < text.size(); i += std::max<std::size_t>(utf8_sequence_length(begin + i, end), 1)) {
    starts.push_back(i);
  }
  starts.push_back(text.size());
  const auto fits = [&](std::size_t k) {
    return k + 1 == starts.size() || !(ui::measure_text_width(font, text.substr(starts[k]), size) > limit);
  };
  // Finds the smallest start that fits: for "abc" the starts are 0,1,2,3, and if only "bc" fits,
  // lo settles on 1.
  std::size_t lo = 0;
  std::size_t hi = starts.size() - 1;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (fits(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return text.substr(starts[lo]);
}

}  // namespace

std::vector<ui::UiQuad> draw_chat(const ChatLog& log, const ui::FontAtlas& font, float width, float height) {
  const float scale = current_hud_scale();
  // At 720 px high and scale 1 the text is 12.96 px; below about 611 px of height the 11 px floor
  // takes over.
  const float size = std::max(0.018f * height * scale, 11.0f);
  const float x0 = std::max(0.02f * width, 12.0f);
  const float line_w = 0.42f * width;
  const float line_h = 1.1f * std::max((font.ascent + font.descent) * size, size);
  float y = 0.08f * height;

  const bool typing = log.input.has_value();
  const auto shown = chat_lines_newest_first(log, typing, typing ? kLinesWhileTyping : kLinesWhileClosed);
  // At most five quads a byte drawn, the prefixes and the prompt within the slack: one allocation
  // where growing would copy the list a dozen times.
  std::size_t bytes = typing ? 16 + log.input->text.size() : 0;
  for (const ChatLineView& line : shown) {
    bytes += 24 + log.entries[line.index].sender.size() + log.entries[line.index].text.size();
  }
  std::vector<ui::UiQuad> quads;
  quads.reserve(5 * bytes + 1);
  std::string prefix;
  // Walks the newest-first list backwards, so the oldest line takes the first row at y and the
  // newest the row just before the input line.
  for (auto line = shown.rbegin(); line != shown.rend(); ++line) {
    const ChatEntry& m = log.entries[line->index];
    ui::Colour ink = kSenderInk;
    prefix.clear();
    // An empty sender marks a local notice, drawn after a » prefix in the notice colour.
    if (m.sender.empty()) {
      prefix = "\u00BB ";
      ink = kNoticeInk;
    } else if (m.team) {
      fmt::format_to(std::back_inserter(prefix), "[TEAM] {}: ", m.sender);
      ink = kTeamInk;
    } else {
      fmt::format_to(std::back_inserter(prefix), "{}: ", m.sender);
    }
    push_outlined_text(font, prefix, x0, y, size, faded(ink, line->alpha), quads);
    const float prefix_w = ui::measure_text_width(font, prefix, size);
    // The message is elided to the width left after its prefix.
    push_outlined_text(font, elide_text(font, m.text, size, line_w - prefix_w), x0 + prefix_w, y, size,
                       faded(kChatInk, line->alpha), quads);
    y += line_h;
  }

  if (typing) {
    ui::UiQuad box;
    box.x0 = x0 - 6.0f;
    box.y0 = y - 2.0f;
    box.x1 = x0 + line_w + 6.0f;
    box.y1 = y + line_h;
    box.r = kInputBox[0];
    box.g = kInputBox[1];
    box.b = kInputBox[2];
    box.a = kInputBox[3];
    box.kind = ui::kQuadSolid;
    quads.push_back(box);
    const std::string_view prompt = log.input->team ? "Say (team): " : "Say (all): ";
    push_outlined_text(font, prompt, x0, y, size, kNoticeInk, quads);
    const float prompt_w = ui::measure_text_width(font, prompt, size);
    // One more `size` of room is kept back for the '_' cursor appended after the tail.
    std::string typed(end_that_fits(font, log.input->text, size, line_w - prompt_w - size));
    typed += '_';
    push_outlined_text(font, typed, x0 + prompt_w, y, size, kChatInk, quads);
  }
  return quads;
}

std::vector<ChatLineView> chat_lines_newest_first(const ChatLog& log, bool input_open, std::size_t budget) {
  std::vector<ChatLineView> out;
  const std::size_t n = std::min(budget, log.entries.size());
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = log.entries.size() - 1 - k;
    float alpha = 1.0f;
    if (!input_open) {
      // With input closed, an entry aged 11 s gets 1 - (11 - 10)/2 = 0.5, one aged 12 s or more
      // gets 0 and is skipped, and one under 10 s clamps to 1.
      alpha = static_cast<float>(sim::clamp(1.0 - (static_cast<double>(log.entries[i].age_s) - 10.0) / 2.0, 0.0, 1.0));
      if (alpha == 0.0f) continue;
    }
    out.push_back({i, alpha});
  }
  return out;
}

}  // namespace hv::client

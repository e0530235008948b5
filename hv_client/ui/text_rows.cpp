/*
 * Lays out and draws the kit's non-interactive text and indicator rows at the shared layout
 * cursor. Each row reads the cursor's x, y and width, advances y by its own height plus the
 * theme's row gap, and pushes text or rect quads into ctx.quads. The order of calls is therefore
 * the order the rows stand on screen. Paragraphs go through for_each_word, which feeds wrap_lines,
 * and wrap_lines calls fitting_head when a word must be split. ui_status_row is the one function
 * that edits the quad it has just pushed, turning it into a ring.
 */
#include "hv_client/ui/text_rows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::ui {

namespace {

// Creates the default column on first use, so a row drawn before any layout was set still has a
// place to stand.
LayoutColumn& cursor(UiContext& ctx) {
  if (!ctx.layout) ctx.layout = LayoutColumn{24.0f, 24.0f, 400.0f};
  return *ctx.layout;
}

// Calls `word` with each run of non-white-space characters of the text, in order.
template <class F>
void for_each_word(std::string_view text, F&& word) {
  // npos means "not inside a word". A byte sequence that does not decode as valid counts as part
  // of a word, never as a separator.
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    const net::unicode::Utf8Char c = net::unicode::decode_utf8(text, i);
    const bool space = c.valid && net::unicode::is_white_space(c.value);
    if (space && start != std::string_view::npos) {
      word(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += c.size;
  }
  if (start != std::string_view::npos) word(text.substr(start));
}

// The longest head of `word` (at a character boundary, at least one character) that fits `width`
// at size z; when it does not end the word, cut after its last slash or backslash if it holds one,
// so a folder's path breaks between its folders.
size_t fitting_head(const FontAtlas& font, std::string_view word, float z, float width) {
  // The first character is taken without measuring (the check needs fit > 0), so the head always
  // holds at least one character. This is what lets the split loop in wrap_lines always make
  // progress.
  size_t fit = 0;
  size_t last_separator = 0;
  for (size_t i = 0; i < word.size();) {
    const size_t next = i + std::max<size_t>(net::unicode::decode_utf8(word, i).size, 1);
    if (fit > 0 && measure_text_width(font, word.substr(0, next), z) > width) break;
    if (word[i] == '/' || word[i] == '\\') last_separator = next;
    fit = next;
    i = next;
  }
  // For example, with bytes a/bc/def and a width that fits only "a/bc/d", fit is 6 and
  // last_separator is 5, so the head is "a/bc/" and the next line starts at "def".
  if (fit < word.size() && last_separator > 0) return last_separator;
  return fit;
}

// Draws the wrapped lines at size z, each `line_em` x F x z tall plus the row gap. Lines are
// built greedily: a word joins the line when the joined line fits the column, else it starts the
// next one; a word wider than the column stands alone and overflows, or with `split_words` is cut
// into lines that fit (fitting_head).
void wrap_lines(UiContext& ctx, std::string_view text, float z, const Colour& colour, float line_em,
                bool split_words = false) {
  // The fallback matches the default column that cursor() would create.
  const float width = ctx.layout ? ctx.layout->width : 400.0f;
  const float L = line_em * ui_line_em(ctx) * z;
  const float gap = ctx.theme.row_gap * ctx.scale;
  fmt::memory_buffer line;
  // Emits the buffered line as one row at the cursor and centres the text vertically inside its
  // height L. It then empties the buffer for the next line.
  auto finish = [&] {
    LayoutColumn& c = cursor(ctx);
    const UiRect r{c.x, c.y, c.width, L};
    c.y += L + gap;
    // Pushed as it stands, not cut to the column: an overlong word is drawn whole.
    const float top = r.y + (r.h - ui_line_em(ctx) * z) / 2;
    push_text_quads(ctx.font, std::string_view(line.data(), line.size()), r.x, top, z, colour, ctx.quads);
    line.clear();
  };
  // A word on a line of its own: with `split_words`, every head that fits is a line, the rest starts
  // the next.
  auto start_line_with = [&](std::string_view word) {
    // Each pass removes at least one character. The last remainder that fits stays in the buffer
    // unfinished, so the next words may still join it.
    while (split_words && measure_text_width(ctx.font, word, z) > width) {
      const size_t head = fitting_head(ctx.font, word, z, width);
      line.append(word.substr(0, head));
      finish();
      word.remove_prefix(head);
    }
    line.append(word);
  };
  for_each_word(text, [&](std::string_view word) {
    // An empty buffer means the word begins a line, so no leading space is added.
    if (line.size() == 0) {
      start_line_with(word);
      return;
    }
    // The word is appended on trial with its space. If the joined line is too wide, resize rolls
    // it back to the old line, that line is emitted, and the word starts the next one.
    const size_t kept = line.size();
    line.push_back(' ');
    line.append(word);
    if (measure_text_width(ctx.font, std::string_view(line.data(), line.size()), z) <= width) return;
    line.resize(kept);
    finish();
    start_line_with(word);
  });
  // Text that is empty or only white space produces no line and leaves the cursor where it was.
  if (line.size() > 0) finish();
}

}  // namespace

void ui_wrapped_text(UiContext& ctx, std::string_view text, float size, const Colour& colour) {
  // The reference size is scaled, but never drawn below the theme's minimum text size.
  wrap_lines(ctx, text, std::max(size * ctx.scale, ctx.theme.min_text_px), colour, 1.15f);
}

void ui_wrapped_dim_text(UiContext& ctx, std::string_view text) {
  // Only the dim paragraph splits overlong words; the other two wrappers let such a word overflow.
  wrap_lines(ctx, text, ui_text_px(ctx), ctx.theme.text_dim, 1.2f, true);
}

void ui_wrapped_key_text(UiContext& ctx, std::string_view key) {
  // Smaller than body text, at 0.78 of the text size, with slightly tighter lines.
  wrap_lines(ctx, key_text(ctx, key).view(), 0.78f * ui_text_px(ctx), ctx.theme.text_dim, 1.1f);
}

void ui_dim_text_line(UiContext& ctx, std::string_view key) { ui_dim_text(ctx, key_text(ctx, key).view()); }

void ui_dim_text(UiContext& ctx, std::string_view text) {
  const float t = ui_text_px(ctx);
  const float L = 1.2f * ui_line_em(ctx) * t;
  LayoutColumn& c = cursor(ctx);
  const UiRect r{c.x, c.y, c.width, L};
  c.y += L + ctx.theme.row_gap * ctx.scale;
  draw_text_in_rect(ctx, text, r, t, ctx.theme.text_dim, -1, false);
}

// Uses the same standard-row height that short_row takes 0.8 of: the theme's row height, but at
// least 1.7 text heights.
void ui_half_row_gap(UiContext& ctx) {
  const float s = ctx.scale;
  const float row = std::max(ctx.theme.row_height * s, 1.7f * ui_text_px(ctx));
  cursor(ctx).y += ctx.theme.row_gap * s + 0.5f * row;
}

void draw_centred_text(UiContext& ctx, std::string_view text, float y_fraction, float size, const Colour& colour,
                       float tracking) {
  // Uses base_scale rather than scale, so centred screen text follows its own scale factor.
  const float d = size * ctx.base_scale;
  // Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. For
  // example, "né" is the three bytes n, C3, A9, which counts as 2.
  const float count = static_cast<float>(std::count_if(
      text.begin(), text.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
  const float W = measure_text_width(ctx.font, text, d) + tracking * d * count;
  // The last character's tracking is not part of what the eye sees as the text.
  const float x = (ctx.screen.w - (W - tracking * d)) / 2;
  // Centres a line of height d on the given fraction of the screen height.
  const float y = y_fraction * ctx.screen.h - 0.5f * d;
  draw_text_tracked(ctx, text, x, y, d, colour, tracking);
}

void ui_section_heading(UiContext& ctx, std::string_view key) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float z = std::max(th.title_size * s, th.min_text_px);
  // The heading's band is the title line plus 14s. The rule sits 6s above the band's bottom.
  const float H = 14 * s + ui_line_em(ctx) * z;
  LayoutColumn& c = cursor(ctx);
  const float x = c.x, y = c.y, w = c.width;
  c.y += H + th.row_gap * s;
  draw_text_tracked(ctx, ui_upper(key_text(ctx, key).view()), x, y, z, th.title, 0.15f);
  const float Y = y + H - 6 * s;
  const float d = std::max(th.line * s, 1.0f);
  ui_push_rect(ctx, x, Y, x + w, Y + d, with_alpha(th.panel_edge, 0.55f));
  // The accent is a 70s-wide bar, twice the rule's thickness, centred on the rule.
  ui_push_rect(ctx, x, Y - 0.5f * d, x + 70 * s, Y + 1.5f * d, th.focus_mark);
  // This adds 2s and a second row gap on top of the advance already made above, leaving the next
  // row clear of the accent.
  cursor(ctx).y += 2 * s + th.row_gap * s;
}

void ui_info_row(UiContext& ctx, std::string_view key, std::string_view value) {
  const UiRect R = standard_row(ctx);
  const UiRect l = list_label_rect(ctx, R);
  const float t = ui_text_px(ctx);
  draw_text_in_rect(ctx, key_text(ctx, key).view(), l, t, ctx.theme.text_dim, -1, false);
  // Both texts share one rect: the key is aligned left (-1) and the value right (1).
  draw_text_in_rect(ctx, value, l, t, ctx.theme.text_dim, 1, false);
}

void ui_status_row(UiContext& ctx, std::string_view key, bool good, std::string_view status) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const UiRect R = standard_row(ctx);
  const float d = std::max(th.line * s, 1.0f);
  ui_push_rect(ctx, R.x, R.y + R.h - d, R.x + R.w, R.y + R.h, th.divider);
  ui_push_rect(ctx, R.x, R.y, R.x + R.w, R.y + R.h, th.control_bg);
  const Colour& c = good ? th.ok : th.bad;
  const UiRect l = list_label_rect(ctx, R);
  const float t = ui_text_px(ctx);
  draw_text_in_rect(ctx, key_text(ctx, key).view(), l, t, th.text, -1, false);
  draw_text_in_rect(ctx, status, l, t, c, 1, false);
  const float D = 12 * s;
  // The marker's x takes the label rect's right edge as R.x + 24s + l.w. It then steps left past
  // the status text and two marker widths, so the ring stands one marker's width before the
  // status.
  const float x0 = R.x + 24 * s + l.w - measure_text_width(ctx.font, status, t) - 2 * D;
  const float y0 = R.y + (R.h - D) / 2;
  ui_push_rect(ctx, x0, y0, x0 + D, y0 + D, c);
  // Turns the rect just pushed into a ring, with p1 set to its diameter and kept at least 0.5.
  ctx.quads.back().kind = kQuadRing;
  ctx.quads.back().p1 = std::max(D, 0.5f);
}

void ui_step_list(UiContext& ctx, std::string_view heading_key, std::span<const std::string_view> step_keys,
                  size_t current) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const UiRect R = standard_row(ctx);
  ui_push_rect(ctx, R.x, R.y, R.x + R.w, R.y + R.h, th.control_bg);
  const UiRect l = list_label_rect(ctx, R);
  const float z = std::max(0.9f * th.text_size * s, th.min_text_px);
  draw_text_in_rect(ctx, key_text(ctx, heading_key).view(), l, z, th.text, -1, false);
  // With no steps only the heading is drawn. This return also keeps steps.size() - 1 at the
  // separator count below from wrapping around.
  if (step_keys.empty()) return;
  constexpr std::string_view kSeparator = " \xC2\xB7 ";
  std::vector<std::string> steps;
  steps.reserve(step_keys.size());
  float total = 0;
  for (const std::string_view k : step_keys) {
    steps.emplace_back(key_text(ctx, k).view());
    total += measure_text_width(ctx.font, steps.back(), z);
  }
  const float sep = measure_text_width(ctx.font, kSeparator, z);
  total += static_cast<float>(steps.size() - 1) * sep;
  // The chain of steps and separators is right-aligned to the label rect's right edge, using the
  // same edge formula as ui_status_row.
  float x = R.x + 24 * s + l.w - total;
  const float top = R.y + (R.h - ui_line_em(ctx) * z) / 2;
  for (size_t i = 0; i < steps.size(); ++i) {
    const float w = measure_text_width(ctx.font, steps[i], z);
    // A current index past the last step highlights none of them.
    const bool now = i == current;
    push_text_quads(ctx.font, steps[i], x, top, z, now ? th.focus_mark : th.text_dim, ctx.quads);
    if (now) ui_push_rect(ctx, x, R.y + R.h - 10 * s, x + w, R.y + R.h - 8 * s, th.focus_mark);
    x += w;
    if (i + 1 < steps.size()) {
      push_text_quads(ctx.font, kSeparator, x, top, z, th.text_dim, ctx.quads);
      x += sep;
    }
  }
}

namespace {

// A list or indicator row: 0.8 of a standard row, at the cursor.
UiRect short_row(UiContext& ctx) {
  const float s = ctx.scale;
  // For example, with a row height of 40 at scale 1 and text small enough, a short row is 32 tall.
  const float g = 0.8f * std::max(ctx.theme.row_height * s, 1.7f * ui_text_px(ctx));
  LayoutColumn& c = cursor(ctx);
  const UiRect r{c.x, c.y, c.width, g};
  c.y += g + ctx.theme.row_gap * s;
  return r;
}

}  // namespace

void ui_status_list(UiContext& ctx, std::span<const StatusItem> items) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float t = ui_text_px(ctx);
  for (const StatusItem& item : items) {
    const UiRect r = short_row(ctx);
    const float b = std::max(0.3f * r.h, 6.0f);
    // State 0 is drawn as waiting, state 1 as current, and every other value in the failure
    // colour, for both the bullet and the text.
    const Colour& bullet = item.state == 0 ? th.on : item.state == 1 ? th.focus_mark : th.bad;
    const Colour& text = item.state == 0 ? th.text_dim : item.state == 1 ? th.title : th.bad;
    const float bx = r.x + 6 * s, by = r.y + (r.h - b) / 2;
    ui_push_rect(ctx, bx, by, bx + b, by + b, bullet);
    draw_text_in_rect(ctx, item.text, UiRect{r.x + 28 * s, r.y, r.w - 28 * s, r.h}, t, text, -1, false);
  }
}

void ui_busy_row(UiContext& ctx, std::string_view text) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const UiRect r = short_row(ctx);
  const float b = std::max(0.3f * r.h, 6.0f);
  int phase = 0;
  if (!ctx.reduce_motion) {
    // Eight steps per second cycling over the four squares. For example, a time of 1.3 gives 10.4
    // steps, which floors to 10, and 10 mod 4 is 2, so the third square is lit. With reduced
    // motion, phase stays 0 and the first square stays lit.
    const float steps = ctx.time * 8.0f;
    // Saturating: a clock far beyond any session length must not overflow the cast.
    if (steps > 0 && std::isfinite(steps)) phase = static_cast<int>(std::fmod(std::floor(steps), 4.0f));
  }
  for (int i = 0; i < 4; ++i) {
    const float x = r.x + 6 * s + 1.6f * b * static_cast<float>(i);
    const float y = r.y + (r.h - b) / 2;
    ui_push_rect(ctx, x, y, x + b, y + b, i == phase ? th.focus_mark : th.text_dim);
  }
  // The text starts past the four squares, whose last edge is at 6s + 5.8b, plus a small gap.
  const float lead = 14 * s + 6.4f * b;
  draw_text_in_rect(ctx, text, UiRect{r.x + lead, r.y, r.w - lead, r.h}, ui_text_px(ctx), th.text_dim, -1, false);
}

void ui_progress_bar_row(UiContext& ctx, float fraction, std::string_view left, std::string_view right, bool dimmed) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  LayoutColumn& c = cursor(ctx);
  const float x = c.x, y = c.y, w = c.width;
  // NaN reads as empty; the clamp then keeps the fill inside the track.
  const float f = fraction > 0 ? std::min(fraction, 1.0f) : 0.0f;
  // The track is 16s tall inside a 24s band; the fill shares its top and bottom and is f of its
  // width.
  ui_push_rect(ctx, x, y + 4 * s, x + w, y + 20 * s, th.control_bg);
  ui_push_rect(ctx, x, y + 4 * s, x + f * w, y + 20 * s, dimmed ? alpha_times(th.focus_mark, 0.4f) : th.focus_mark);
  c.y += 24 * s + th.row_gap * s;
  const float z = 0.85f * ui_text_px(ctx);
  const float L = 1.2f * ui_line_em(ctx) * z;
  // The two captions share one line below the bar, at 0.85 of the text size: left-aligned and
  // right-aligned.
  const UiRect line{x, c.y, w, L};
  c.y += L + th.row_gap * s;
  draw_text_in_rect(ctx, left, line, z, th.text_dim, -1, false);
  draw_text_in_rect(ctx, right, line, z, th.text_dim, 1, false);
}

}  // namespace hv::ui

#include "hv_client/ui/text_entry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::ui {

namespace {

constexpr char32_t kLineFeed = U'\n';
// The caret stored as "at the end of whatever text the area holds".
constexpr size_t kCaretAtEnd = std::numeric_limits<size_t>::max();

// On for half a second, off for half a second.
bool caret_on(float time) {
  const float k = std::floor(time * 2.0f);
  return !std::isfinite(k) || std::fmod(k, 2.0f) == 0.0f;
}

size_t entry_char_count(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) i += net::unicode::decode_utf8(text, i).size;
  return n;
}

// Byte length of the last character; a broken sequence counts as the character it decodes as.
size_t last_char_bytes(std::string_view text) {
  size_t last = 0;
  for (size_t i = 0; i < text.size();) {
    last = net::unicode::decode_utf8(text, i).size;
    i += last;
  }
  return last;
}

// The line holding the caret: the first whose end (past its line feed, when hard) lies beyond
// the caret, so a caret at a soft break stands at the start of the next line.
size_t caret_line(std::span<const TextAreaLine> lines, size_t caret) {
  for (size_t j = 0; j < lines.size(); ++j) {
    if (lines[j].end + (lines[j].hard ? 1 : 0) > caret) return j;
  }
  return lines.size() - 1;
}

// Up or down onto line `to` at the caret's column. On a soft line other than the last, the
// line's end is where the next line begins, so the caret stops one short of it.
size_t caret_onto_line(std::span<const TextAreaLine> lines, size_t from, size_t to, size_t caret) {
  const TextAreaLine& target = lines[to];
  const size_t column = caret - lines[from].start;
  size_t limit = target.end;
  // (A soft line always holds a character: it ends only where a break left one behind.)
  if (!target.hard && to + 1 < lines.size()) limit = std::max(target.end - 1, target.start);
  return std::min(target.start + column, limit);
}

size_t move_caret(std::span<const TextAreaLine> lines, size_t caret, size_t count, uint8_t move) {
  switch (move) {
    case 0: {
      const size_t j = caret_line(lines, caret);
      return j == 0 ? 0 : caret_onto_line(lines, j, j - 1, caret);
    }
    case 1: {
      const size_t j = caret_line(lines, caret);
      return j + 1 == lines.size() ? lines.back().end : caret_onto_line(lines, j, j + 1, caret);
    }
    case 2: return caret > 0 ? caret - 1 : 0;
    case 3: return std::min(caret + 1, count);
    default: return caret;
  }
}

}  // namespace

bool accepted_text_char(char32_t c) {
  if (c < 32 || (c >= 127 && c <= 159)) return false;
  return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

bool ui_text_field_row(UiContext& ctx, std::string_view label_key, std::string& text, size_t max_chars,
                       std::optional<std::string_view> placeholder) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float t = ui_text_px(ctx);
  const UiRect R = standard_row(ctx);
  const UiRect label = split_label_rect(ctx, R);
  const UiRect value = split_value_rect(ctx, R);
  const WidgetResponse r = register_widget(ctx, label_key, false, R);
  draw_control_frame(ctx, r);
  draw_text_in_rect(ctx, key_text(ctx, label_key).view(), label, t, th.text, -1, false);

  bool changed = false;
  if (ctx.editing == r.id) {
    size_t count = entry_char_count(text);
    for (const uint32_t c : ctx.typed) {
      if (c == kTypedErase) {
        if (text.empty()) continue;
        text.resize(text.size() - last_char_bytes(text));
        --count;
        changed = true;
        continue;
      }
      if (!accepted_text_char(c) || count >= max_chars) continue;
      net::unicode::append_utf8(text, c);
      ++count;
      changed = true;
    }
    ctx.typed.clear();
    if (ctx.accept || ctx.back) {
      ctx.accept = ctx.back = false;
      ctx.editing.reset();
    } else if (ctx.pointer_pressed && !rect_contains(R, ctx.pointer)) {
      ctx.editing.reset();  // the press stays for whatever lies under the pointer
    }
  } else if (take_activation(ctx, r)) {
    ctx.editing = r.id;
    // What was typed before the field was chosen is not meant for it.
    ctx.typed.clear();
  }
  const bool editing = ctx.editing == r.id;

  const float u = std::max(2 * s, 1.0f) * (editing ? 2.0f : 1.0f);
  const float uy = value.y + 0.82f * value.h;
  ui_push_rect(ctx, value.x, uy, value.x + value.w, uy + u, th.text_dim);

  const std::string shown = fit_text_with_ellipsis(ctx, text, t, value.w - 0.4f * t);
  if (!editing && text.empty() && placeholder) draw_text_in_rect(ctx, *placeholder, value, t, th.text_dim, -1, false);
  draw_text_in_rect(ctx, shown, value, t, th.text, -1, false);

  if (editing && caret_on(ctx.time)) {
    // After what is shown: past the ".." of a cut text, not at the text's true end.
    const float x = value.x + measure_text_width(ctx.font, shown, t) + 2 * s;
    const float h = ui_line_em(ctx) * t;
    const float y = R.y + (R.h - h) / 2;
    ui_push_rect(ctx, x, y, x + std::max(2 * s, 2.0f), y + h, th.focus_mark);
  }
  return changed;
}

std::vector<TextAreaLine> wrap_text_area_lines(std::span<const char32_t> chars, std::span<const float> widths,
                                               float wrap_width) {
  std::vector<TextAreaLine> lines;
  size_t start = 0;
  std::optional<size_t> last_space;
  float width = 0;  // of start .. i, summed left to right as measuring the run would
  for (size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == kLineFeed) {
      lines.push_back({start, i, true});
      start = i + 1;
      last_space.reset();
      width = 0;
      continue;
    }
    width += i < widths.size() ? widths[i] : 0.0f;
    // Breaking after a space can leave the rest still too wide (a wide character after a short
    // word): it then breaks again before the current character.
    while (width > wrap_width && i > start) {
      const size_t split = last_space ? *last_space + 1 : i;
      lines.push_back({start, split, false});
      start = split;
      last_space.reset();
      width = 0;
      for (size_t k = start; k <= i; ++k) width += k < widths.size() ? widths[k] : 0.0f;
    }
    if (chars[i] == U' ') last_space = i;
  }
  lines.push_back({start, chars.size(), false});
  return lines;
}

bool ui_text_area(UiContext& ctx, std::string_view label_key, std::string& text, size_t max_chars,
                  size_t visible_lines) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float t = ui_text_px(ctx);
  const float g = ui_line_em(ctx) * t;
  const float p = th.padding * s;
  const float gap = th.row_gap * s;

  LayoutColumn& c = layout_cursor(ctx);
  const UiRect label{c.x, c.y, c.width, 1.2f * g};
  c.y += label.h + gap;
  draw_text_in_rect(ctx, key_text(ctx, label_key).view(), label, t, th.text_dim, -1, false);

  const size_t n = std::max<size_t>(visible_lines, 1);
  const float window_h = static_cast<float>(n) * g;
  const UiRect box{c.x, c.y, c.width, window_h + p};
  c.y += box.h + gap;
  const WidgetResponse r = register_widget(ctx, label_key, false, box);
  draw_control_frame(ctx, r);

  std::u32string chars;
  chars.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const net::unicode::Utf8Char ch = net::unicode::decode_utf8(text, i);
    chars.push_back(ch.value);
    i += ch.size;
  }

  if (ctx.editing == r.id) {
    if (ctx.accept && !ctx.back) {
      // Accept types a line break; only Back or a press elsewhere ends the typing.
      ctx.accept = ctx.back = false;
      ctx.typed.push_back(kLineFeed);
    } else if (ctx.back) {
      ctx.accept = ctx.back = false;
      ctx.editing.reset();
    } else if (ctx.pointer_pressed && !rect_contains(box, ctx.pointer)) {
      ctx.editing.reset();
    }
  } else if (take_activation(ctx, r)) {
    ctx.editing = r.id;
    ctx.text_caret = kCaretAtEnd;
  }
  const bool editing = ctx.editing == r.id;

  bool changed = false;
  size_t caret = std::min(ctx.text_caret, chars.size());
  if (editing) {
    for (const uint32_t ch : ctx.typed) {
      if (ch == kTypedErase) {
        if (caret == 0) continue;
        chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(caret - 1));
        --caret;
        changed = true;
        continue;
      }
      if (!(accepted_text_char(ch) || ch == kLineFeed) || chars.size() >= max_chars) continue;
      chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(caret), ch);
      ++caret;
      changed = true;
    }
    ctx.typed.clear();
  }

  std::vector<float> widths(chars.size());
  for (size_t i = 0; i < chars.size(); ++i) widths[i] = font_glyph(ctx.font, chars[i]).advance * t;
  const float bar_w = std::max(4 * s, 3.0f);
  const std::vector<TextAreaLine> lines = wrap_text_area_lines(chars, widths, box.w - 2.5f * p - bar_w);

  if (editing) {
    for (const uint8_t m : ctx.edit_moves) caret = move_caret(lines, caret, chars.size(), m);
    ctx.edit_moves.clear();
    ctx.text_caret = caret;
  }

  const size_t J = caret_line(lines, caret);
  const size_t L = lines.size();
  size_t K = ctx.text_scroll;
  if (editing) {
    // Differences, not sums: a caller's huge line count must not wrap around.
    if (J < K) {
      K = J;
    } else if (J - K >= n) {
      K = J - n + 1;
    }
  }
  K = std::min(K, L > n ? L - n : 0);
  ctx.text_scroll = K;

  // Glyphs come from the characters' own UTF-8, so what is drawn is what the widths measured.
  std::string utf8;
  std::vector<size_t> offsets;
  offsets.reserve(chars.size() + 1);
  for (const char32_t ch : chars) {
    offsets.push_back(utf8.size());
    net::unicode::append_utf8(utf8, ch);
  }
  offsets.push_back(utf8.size());
  for (size_t j = K; j < L && j - K < n; ++j) {
    const TextAreaLine& line = lines[j];
    const std::string_view run(utf8.data() + offsets[line.start], offsets[line.end] - offsets[line.start]);
    const float y = box.y + p / 2 + static_cast<float>(j - K) * g;
    push_text_quads(ctx.font, run, box.x + p, y, t, th.text, ctx.quads);
  }

  if (editing && caret_on(ctx.time)) {
    float w = 0;
    for (size_t i = lines[J].start; i < caret; ++i) w += widths[i];
    const float x = box.x + p + w + s;
    const float y = box.y + p / 2 + static_cast<float>(J - K) * g;
    ui_push_rect(ctx, x, y, x + std::max(2 * s, 2.0f), y + g, th.focus_mark);
  }

  if (L > n) {
    const float x = box.x + box.w - 0.75f * p - bar_w;
    const float top = box.y + p / 2;
    ui_push_rect(ctx, x, top, x + bar_w, top + window_h, alpha_times(th.text_dim, 0.25f));
    const float thumb = static_cast<float>(n) * window_h / static_cast<float>(L);
    const float y = top + static_cast<float>(K) / static_cast<float>(L - n) * (window_h - thumb);
    ui_push_rect(ctx, x, y, x + bar_w, y + thumb, th.text_dim);
  }

  const float u = std::max(2 * s, 1.0f) * (editing ? 2.0f : 1.0f);
  ui_push_rect(ctx, box.x, box.y + box.h - u, box.x + box.w, box.y + box.h, th.text_dim);

  if (changed) text = std::move(utf8);
  return changed;
}

}  // namespace hv::ui

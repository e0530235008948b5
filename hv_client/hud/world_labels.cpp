#include "hv_client/hud/world_labels.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <optional>

#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::client {

std::string hud_display_name(std::string_view name) {
  const std::string upper = net::unicode::to_upper_text(name);
  std::size_t pos = 0;
  for (std::size_t n = 0; n < kHudNameChars && pos < upper.size(); ++n) {
    pos += net::unicode::decode_utf8(upper, pos).size;
  }
  return upper.substr(0, pos);
}

double world_label_width(std::string_view text, double size) {
  if (text.empty()) return 0.0;
  const ui::FontAtlas& atlas = ui::shared_font_atlas();
  // Decoded as the renderer decodes it, broken bytes included.
  const double advances = ui::measure_text_width(atlas, text, 1.0f);
  const double cap = static_cast<double>(ui::font_glyph(atlas, 'H').h_em) - 2.0 * static_cast<double>(atlas.spread);
  // An atlas without a usable capital measures nothing rather than an infinite width.
  if (!(cap > 0.0)) return 0.0;
  return size * advances / cap;
}

namespace {

constexpr Vec4f kLabelWhite{1.0f, 1.0f, 1.0f, 1.0f};

// The list length at the last "no pilot name" line; -1 before the first.
std::atomic<long long> g_logged_names_length{-1};

void log_missing_name(std::size_t ship, const std::vector<std::string>& names) {
  const auto length = static_cast<long long>(names.size());
  if (g_logged_names_length.exchange(length) == length) return;
  std::string list;
  // The names come from the server: control and direction characters are shown escaped, not raw.
  for (const std::string& name : names) {
    list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", net::escape_invisible_chars(name));
  }
  log_line(fmt::format("HUD: no pilot name for ship {}; names by ship: [{}]", ship, list));
}

void queue_upright(std::string_view text, const sim::Quat& q, const sim::Vec3& anchor, double half_height) {
  push_hud_world_label(text, kLabelWhite, anchor, sim::vadd(anchor, sim::quat_rotate(q, {0.0, half_height, 0.0})));
}

}  // namespace

void pilot_name_label(const sim::Quat& q, const sim::Vec3& p, double drop, double t, std::size_t ship) {
  if (!hud_options().name_labels) return;
  // Only this ship's name is copied: the whole list is read just to log a missing one.
  const std::optional<std::string> name = hud_pilot_name(ship);
  if (!name) {
    log_missing_name(ship, hud_pilot_names());
    return;
  }
  const double u = static_cast<double>(current_hud_scale()) * t * 2.0 * sim::vlength(p) * 0.01 * 0.6 * 0.5;
  const sim::Vec3 anchor = sim::vadd(p, sim::quat_rotate(q, {0.0, -drop, 0.0}));
  queue_upright(hud_display_name(*name), q, anchor, u);
}

void distance_label(const sim::Quat& q, const sim::Vec3& p, double t, uint32_t value, double lift) {
  const double s = 2.0 * sim::vlength(p) * t * 0.01 * static_cast<double>(current_hud_scale()) * 0.8 * 0.5;
  const sim::Vec3 anchor = sim::vadd(p, sim::quat_rotate(q, {0.0, lift + s, 0.0}));
  queue_upright(fmt::format("{}", value), q, anchor, s);
}

bool hud_rects_overlap(const HudRect& a, const HudRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

namespace {

HudRect shifted(const HudRect& r, const HudOffset& d) { return {r.x0 + d[0], r.y0 + d[1], r.x1 + d[0], r.y1 + d[1]}; }

// Just above, just below, just left and just right of the obstacle.
std::array<HudOffset, 4> clearing_moves(const HudRect& label, const HudRect& o) {
  return {HudOffset{0.0, o.y1 - label.y0}, HudOffset{0.0, o.y0 - label.y1}, HudOffset{o.x0 - label.x1, 0.0},
          HudOffset{o.x1 - label.x0, 0.0}};
}

bool is_free(const HudRect& label, const HudOffset& d, const HudRect& bounds, std::span<const HudRect> obstacles) {
  const HudRect r = shifted(label, d);
  // Written so that a NaN anywhere fails the test.
  if (!(r.x0 >= bounds.x0 && r.y0 >= bounds.y0 && r.x1 <= bounds.x1 && r.y1 <= bounds.y1)) return false;
  for (const HudRect& o : obstacles) {
    if (hud_rects_overlap(r, o)) return false;
  }
  return true;
}

double travel(const HudOffset& d) { return std::abs(d[0]) + std::abs(d[1]); }

}  // namespace

namespace {

// Calls `visit` with each move in the order label_clearing_candidates lists them, so that a
// search can walk them without holding the list: it grows as the square of the obstacles.
template <class Visit>
void for_each_clearing_candidate(const HudRect& label, std::span<const HudRect> obstacles, Visit&& visit) {
  for (const HudRect& o : obstacles) {
    for (const HudOffset& m : clearing_moves(label, o)) {
      visit(m);
      const HudRect moved = shifted(label, m);
      for (const HudRect& o2 : obstacles) {
        for (const HudOffset& m2 : clearing_moves(moved, o2)) visit(HudOffset{m[0] + m2[0], m[1] + m2[1]});
      }
    }
  }
}

}  // namespace

std::vector<HudOffset> label_clearing_candidates(const HudRect& label, std::span<const HudRect> obstacles) {
  std::vector<HudOffset> candidates;
  candidates.reserve(4 * obstacles.size() * (1 + 4 * obstacles.size()));
  for_each_clearing_candidate(label, obstacles, [&](const HudOffset& m) { candidates.push_back(m); });
  return candidates;
}

HudOffset place_label_clear(const HudRect& label, std::span<const HudRect> obstacles, const HudRect& bounds) {
  bool covers = false;
  for (const HudRect& o : obstacles) covers = covers || hud_rects_overlap(label, o);
  if (!covers) return {0.0, 0.0};

  // The first free move, then any later one that travels strictly less: the shortest, the
  // earliest among equals. Walked in place, so a frame with overlapping labels allocates nothing.
  bool found = false;
  HudOffset best{0.0, 0.0};
  for_each_clearing_candidate(label, obstacles, [&](const HudOffset& c) {
    if ((!found || travel(c) < travel(best)) && is_free(label, c, bounds, obstacles)) {
      best = c;
      found = true;
    }
  });
  return best;
}

HudOffset hud_best_free_offset(std::vector<HudOffset> candidates, HudOffset best, const HudRect& label,
                               const HudRect& bounds, std::span<const HudRect> obstacles) {
  for (const HudOffset& c : candidates) {
    if (travel(c) < travel(best) && is_free(label, c, bounds, obstacles)) best = c;
  }
  return best;
}

}  // namespace hv::client

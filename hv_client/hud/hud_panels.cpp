// The overlay's three screen-anchored panels: the spawn loadout card at the left, the kill feed at
// the top right and the announcer's subtitle low in the middle. Each reads its shared record under
// that record's lock into a copy and draws from the copy.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/kill_row.hpp"
#include "hv_client/hud/overlay_view.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_client/hud/spawn_card.hpp"
#include "hv_client/hud/strokes.hpp"
#include "hv_client/hud/world_labels.hpp"
#include "hv_client/hud/world_marks.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

constexpr Vec4f kDarkPanel{0.0033f, 0.0044f, 0.0065f, 1.0f};
constexpr Vec4f kSpeaker{0.55f, 0.75f, 1.0f, 1.0f};
constexpr Vec4f kSubtitleLine{0.788f, 0.82f, 0.863f, 1.0f};
// The subtitle fades in and out over this long.
constexpr double kSubtitleFadeS = 0.15;

struct Panel {
  const CockpitHudContext& c;
  std::vector<HudInstance>& out;
  OverlayView v;
  sim::Vec3 origin{};  // the screen plane's centre, marker distance ahead
  double u = 0.0;      // the panel unit there
};

// Plane metres of a screen anchor (u, v) in units of the screen's half width and half height.
double screen_x(const Panel& p, double u) { return u * p.v.t * kHudAspect * p.v.m; }
double screen_y(const Panel& p, double v) { return v * p.v.t * p.v.m; }
sim::Vec3 at(const Panel& p, double x, double y) { return sim::vadd(p.origin, view_vec(p.v, x, y, 0.0)); }

// A backdrop of `mesh` centred at (x, y), width w and height h, pushed just behind the plane.
void backdrop(const Panel& p, uint64_t mesh, double x, double y, double w, double h, double grow) {
  hud_push_f64(p.out, mesh, p.v.q, sim::vscale(at(p, x, y), 1.01), {w * grow, h * grow, 0.01 * h}, kDarkPanel,
               kHudNoMaterial);
}

void spawn_card(const Panel& p) {
  const double age = spawn_card_age(p.c.world);
  const sim::ShipState& own = p.c.world.ships[0];
  if (!(age < kSpawnCardLifeS) || !own.alive || hud_pause_menu_open()) return;
  const double a = sim::clamp(1.0 - (age - (kSpawnCardLifeS - 1.0)), 0.0, 1.0);
  thread_local SpawnCardLines card;  // kept so a steady frame stops allocating
  spawn_card_lines(p.c.world, card);
  if (card.count == 0) return;

  const double cu = 1.5 * p.u;
  const double line_h = 2.4 * cu;
  const double icon = 1.2 * cu;
  const double pad = 0.5 * cu;
  const double left = screen_x(p, -0.94);
  const double top = (static_cast<double>(card.count) - 1.0) / 2.0 * line_h;
  double widest = 0.0;
  for (std::size_t i = 0; i < card.count; ++i) widest = std::max(widest, world_label_width(card.lines[i].text, cu));
  const double width = pad + icon + pad + widest + pad;
  const double height = static_cast<double>(card.count) * line_h;
  const int layers = static_cast<int>(std::ceil(std::min(a, 1.0) * 4.0));
  for (int k = 0; k < layers; ++k) {
    backdrop(p, p.c.meshes.hud_quad_soft, left + width / 2.0, 0.0, width, height, 1.01 + 0.002 * k);
  }
  const double stroke = p.v.m * 2.0 / 1440.0;
  for (std::size_t i = 0; i < card.count; ++i) {
    const SpawnCardLine& line = card.lines[i];
    const float alpha = static_cast<float>(line.selected ? a : 0.5 * a);
    const double y = top - static_cast<double>(i) * line_h;
    hud_icon_strokes(p.out, p.c.meshes, p.v.q, p.origin, weapon_icon(line.key), {left + pad + icon / 2.0, y}, icon,
                     stroke, {alpha, alpha, alpha, 1.0f}, false, 0.0f);
    const double w = world_label_width(line.text, cu);
    overlay_label(p.v, line.text, {1.0f, 1.0f, 1.0f, alpha}, at(p, left + pad + icon + pad + w / 2.0, y), cu / 2.0);
  }
}

void kill_feed(const Panel& p, double now_s) {
  // Kept across builds so that reading the feed each frame reuses the texts' storage.
  thread_local KillFeedView feed;
  read_kill_feed(now_s, feed);
  if (feed.entries.empty() && !feed.outgoing) return;
  const double x = screen_x(p, 0.95);
  const double y = screen_y(p, 0.9);
  KillRowLayout layout;
  layout.top = y;
  layout.row_height = 2.2 * p.u;
  layout.text_size = 1.2 * p.u;
  layout.orientation = p.v.q;
  layout.origin = p.origin;
  layout.right = x;
  layout.label_height = 1.2 * p.u;
  layout.gap = 0.5 * p.u;
  layout.icon_size = 1.2 * p.u;
  layout.out = &p.out;
  layout.set = &p.c.meshes;
  layout.stroke_width = sim::vlength(at(p, x, y)) * 2.0 / 1440.0;
  double start = 0.0;
  if (feed.outgoing) {
    // The leaving entry slides out over the top while the list moves up one row under it.
    const double t = feed.outgoing_elapsed_s;
    hud_kill_row(layout, *feed.outgoing, -4.0 * t, static_cast<float>(sim::clamp(1.0 - 4.0 * t, 0.0, 1.0)));
    start = 1.0 - 4.0 * t;
  }
  for (std::size_t k = 0; k < feed.entries.size(); ++k) {
    const double age = now_s - feed.entries[k].time_s;
    hud_kill_row(layout, feed.entries[k], start + static_cast<double>(k),
                 static_cast<float>(sim::clamp(kKillFeedLifeS - age, 0.0, 1.0)));
  }
}

void subtitle(const Panel& p, double now_s) {
  // Kept across builds so that reading the subtitle each frame reuses its storage.
  thread_local SubtitleView held;
  if (!read_announcer_subtitle(now_s, held)) return;
  const SubtitleView& view = held;
  if (view.page >= view.pages.size()) return;
  const SubtitlePage& page = view.pages[view.page];
  const double fade_in = p.c.options.reduce_motion ? 1.0 : view.elapsed_s / kSubtitleFadeS;
  const float alpha =
      static_cast<float>(sim::clamp(std::min(fade_in, (view.total_s - view.elapsed_s) / kSubtitleFadeS), 0.0, 1.0));
  const double s = static_cast<double>(p.c.options.subtitle_size) * p.u;
  const double line_h = 1.9 * s;
  std::size_t most = 0;
  for (const SubtitlePage& pg : view.pages) most = std::max(most, pg.size());
  // The speaker's row above the lines; the block's height holds still while pages turn.
  const double rows = static_cast<double>(most) + 1.0;
  const double centre = screen_y(p, -0.71);
  const double top = centre + (rows - 1.0) / 2.0 * line_h;
  if (alpha > 0.5f) {
    double widest = world_label_width(view.speaker, 0.8 * s);
    for (const std::string& line : page) widest = std::max(widest, world_label_width(line, s));
    backdrop(p, p.c.meshes.hud_band, 0.0, centre, widest + 3.0 * s, rows * line_h, 1.0);
  }
  world_text_outlined(p.v.q, alpha, at(p, 0.0, top), 0.8 * s, view.speaker,
                      {kSpeaker[0], kSpeaker[1], kSpeaker[2], 0.9f * alpha});
  for (std::size_t i = 0; i < page.size(); ++i) {
    world_text_outlined(p.v.q, alpha, at(p, 0.0, top - static_cast<double>(i + 1) * line_h), s, page[i],
                        {kSubtitleLine[0], kSubtitleLine[1], kSubtitleLine[2], 0.97f * alpha});
  }
}

}  // namespace

void hud_panels(const CockpitHudContext& c, std::vector<HudInstance>& out, double now_s) {
  Panel p{c, out, {c.view_orientation, c.marker_distance, c.tan_half, c.options.hud_scale}};
  p.origin = view_vec(p.v, 0.0, 0.0, -p.v.m);
  p.u = overlay_label_height(p.v, p.v.m);
  spawn_card(p);
  kill_feed(p, now_s);
  if (c.options.announcer_text) subtitle(p, now_s);
}

}  // namespace hv::client

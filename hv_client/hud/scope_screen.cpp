/*
 * Assembles the cockpit screen each frame. The eight bar labels always go into pixel cells. The
 * scope screen follows only in cockpit view, with a cockpit whose target panel has the picture
 * form. For the scope it first picks a page from the world and the process-wide target memory,
 * then a palette from the target's team. It then appends background and frame, the page, the
 * weapons strip from the own ship's definition, and the glass, in that order. The memory carries
 * the previous target across frames under its mutex, so a target found destroyed brings
 * kTargetDownNoticeS of the lost-signal notice before the search page returns.
 */
#include "hv_client/hud/scope_screen.hpp"

#include <algorithm>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/scope_pages.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_sim/world/blast.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/sight.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

// The bar-label cells below the scope screen, in cockpit screen pixels.
constexpr float kLabelCellTop = 1024.0f;
// Label cells are in cockpit screen pixels and are pushed without kScopeUnitPx scaling.
constexpr float kLabelCellWidth = 256.0f;
constexpr float kLabelCellHeight = 64.0f;
constexpr float kLabelSizePx = 40.0f;
constexpr float kLabelInsetPx = 8.0f;
constexpr float kLabelBaselinePx = 46.0f;
constexpr ui::Colour kLabelColour{0.75f, 1.0f, 0.65f, 1.0f};

constexpr ui::Colour kFrameEdge{0.15f, 0.5f, 0.42f, 0.55f};
constexpr ui::Colour kGlareColour{0.8f, 0.88f, 1.0f, 1.0f};
constexpr ui::Colour kGrainColour{0.75f, 0.78f, 0.72f, 1.0f};
constexpr ui::Colour kStreakColour{0.85f, 0.9f, 0.95f, 0.06f};

// The ordnance that shows as pips up to this many rounds, and as a number above it.
constexpr uint32_t kMissilePipLimit = 4;
constexpr uint32_t kChaffPipLimit = 8;

// The glass's fixed grain and streaks: the same on every frame and every client.
float scope_glass_hash(uint32_t x) {
  // A different mix from the page static's hash, but equally pure, so each mark index always
  // yields the same mark.
  uint32_t v = x ^ 0x85ebca6bu;
  v = (v ^ (v >> 15)) * 0x2c1b3c6du;
  v = v ^ (v >> 12);
  return static_cast<float>(v & 0xFFFFu) / 65535.0f;
}

struct GlassMark {
  float x0, y0, x1, y1;
  ui::Colour colour;
};

// Grain and streaks, worked out once: they never move.
const std::vector<GlassMark>& glass_marks() {
  // A function-local static, built on the first call and reused after that, so the 149 marks are
  // computed once per process.
  static const std::vector<GlassMark> marks = [] {
    std::vector<GlassMark> m;
    for (uint32_t i = 0; i < 140; ++i) {
      // The index is spread by one multiplier, then offset per attribute, so size, x and y each
      // hash a different input.
      const uint32_t k = i * 0xdaa66d2bu;
      const float a = scope_glass_hash(k + 0x3c6ef372u);
      const float size = 0.4f + 0.6f * a;
      // Subtracting the size keeps every grain square inside the 210 x 165 screen. Sizes run
      // 0.4..1.0 units, with alpha 0.02..0.05.
      const float x = scope_glass_hash(k) * (kScopeWidth - size);
      const float y = scope_glass_hash(k + 0x9e3779b9u) * (kScopeHeight - size);
      m.push_back({x, y, x + size, y + size, with_alpha(kGrainColour, 0.02f + 0.03f * a)});
    }
    for (uint32_t i = 0; i < 9; ++i) {
      const uint32_t k = i * 0xdaa66d2bu;
      // Streaks are 8..38 units wide and 0.25 thick; subtracting the width keeps each one inside
      // horizontally.
      const float w = 8.0f + 30.0f * scope_glass_hash(k + 0x40c8b0c6u);
      const float x = scope_glass_hash(k + 0x0459bd54u) * (kScopeWidth - w);
      const float y = scope_glass_hash(k + 0xa291370du) * kScopeHeight;
      m.push_back({x, y, x + w, y + 0.25f, kStreakColour});
    }
    return m;
  }();
  return marks;
}

// One fill in the page palette's background, then four 0.5-unit edges in kFrameEdge.
void background_and_frame(const ScopePalette& p, std::vector<ui::UiQuad>& quads) {
  scope_plain_quad(quads, 0.0f, 0.0f, kScopeWidth, kScopeHeight, p.background);
  scope_plain_quad(quads, 0.0f, 0.0f, kScopeWidth, 0.5f, kFrameEdge);
  scope_plain_quad(quads, 0.0f, kScopeHeight - 0.5f, kScopeWidth, kScopeHeight, kFrameEdge);
  scope_plain_quad(quads, 0.0f, 0.0f, 0.5f, kScopeHeight, kFrameEdge);
  scope_plain_quad(quads, kScopeWidth - 0.5f, 0.0f, kScopeWidth, kScopeHeight, kFrameEdge);
}

void weapons_strip(const sim::SimWorld& world, const sim::ShipDef& def, const ScopePalette& p,
                   std::vector<ui::UiQuad>& quads) {
  // hud_scope calls this only after hud_ship_def(world, 0) succeeded, so index 0 is in range.
  const sim::ShipState& own = world.ships[0];
  scope_plain_quad(quads, 8.0f, 130.0f, 202.0f, 130.4f, with_alpha(p.accent, 110.0f / 255.0f));
  // missile_mode lights the GUN and MSL chips alternately; the CHF chip is never lit.
  scope_chip(p, quads, "GUN", 8.0f, !own.missile_mode);
  draw_scope_label(quads, own.capacitor_locked
                              ? ScopeLabel{"LOCKED", 33.0f, 141.5f, 11.0f, ScopeAlign::Left, kScopeAmber}
                              : ScopeLabel{"READY", 33.0f, 141.5f, 11.0f, ScopeAlign::Left, p.bright});
  if (def.missiles) {
    scope_chip(p, quads, "MSL", 74.0f, own.missile_mode);
    scope_count_pips(p, quads, 99.0f, def.missiles->count, own.missiles_left, kMissilePipLimit);
  }
  if (def.chaff) {
    scope_chip(p, quads, "CHF", 140.0f, false);
    const uint32_t capacity = def.chaff->count;
    scope_count_pips(p, quads, 165.0f, capacity, own.chaff_left, kChaffPipLimit);
    const double cooldown = def.chaff->cooldown_s;
    // The cooldown bar needs three things: pips to span, a positive cooldown in the definition,
    // and a launcher still cooling. The positive cooldown also keeps the division below away from
    // zero.
    if (capacity <= kChaffPipLimit && cooldown > 0.0 && own.chaff_cooldown_s > 0.0) {
      // The bar spans the pips and shrinks as the launcher readies.
      const float left = static_cast<float>(std::min(1.0, own.chaff_cooldown_s / cooldown));
      // span runs from the first pip's left edge to the last pip's right edge. With 8 pips, 8.5 ×
      // 8 − 3.5 = 64.5, which equals 8.5 × 7 + 5. Half the cooldown left draws a 32.25-unit bar.
      const float span = 8.5f * static_cast<float>(capacity) - 3.5f;
      scope_plain_quad(quads, 165.0f, 151.5f, 165.0f + left * span, 153.5f, kScopeAmber);
    }
  }
}

void glass(std::vector<ui::UiQuad>& quads) {
  const ui::Colour black{0.0f, 0.0f, 0.0f, 1.0f};
  // Four 1-unit rows and columns at each edge darken towards the rim: alpha 0.2, 0.155, 0.11 and
  // 0.065 from outside in, with 0.04 more on the top and left.
  for (int i = 0; i < 4; ++i) {
    const float f = static_cast<float>(i);
    const float a = 0.2f - 0.045f * f;
    scope_plain_quad(quads, 0.0f, f, kScopeWidth, f + 1.0f, with_alpha(black, a + 0.04f));
    scope_plain_quad(quads, 0.0f, 164.0f - f, kScopeWidth, 165.0f - f, with_alpha(black, a));
    scope_plain_quad(quads, f, 0.0f, f + 1.0f, kScopeHeight, with_alpha(black, a + 0.04f));
    scope_plain_quad(quads, 209.0f - f, 0.0f, 210.0f - f, kScopeHeight, with_alpha(black, a));
  }
  // Faint glare bands across the top of the screen, then a brighter 0.4-unit line just under the
  // frame edge.
  scope_plain_quad(quads, 4.0f, 1.0f, 206.0f, 9.0f, with_alpha(kGlareColour, 0.02f));
  scope_plain_quad(quads, 4.0f, 9.0f, 206.0f, 14.0f, with_alpha(kGlareColour, 0.01f));
  scope_plain_quad(quads, 4.0f, 0.5f, 206.0f, 0.9f, with_alpha(kGlareColour, 0.12f));
  for (const GlassMark& m : glass_marks()) scope_plain_quad(quads, m.x0, m.y0, m.x1, m.y1, m.colour);
}

}  // namespace

ScopeTargetMemory& scope_target_memory() {
  // One instance for the whole process, made on first use and shared through its mutex.
  static ScopeTargetMemory memory;
  return memory;
}

ScopeChoice choose_scope_state(const sim::SimWorld& world, ScopeTargetMemory& memory, double now_s) {
  // With no ships this returns the default choice, Search with no target, and leaves the memory
  // alone.
  if (world.ships.empty()) return {};
  // The own ship's concealment comes first, then a hidden target. Both return before the lock, so
  // last_target and target_down_at keep their values through those frames.
  if (sim::ship_concealed(world, 0)) return {ScopeState::Jammed, std::nullopt};
  if (sim::target_hidden(world)) return {ScopeState::SignalLost, std::nullopt};

  const std::optional<sim::ShipIndex> t = sim::target_if_visible(world);
  std::scoped_lock guard(memory.lock);
  if (const auto last = memory.last_target) {
    // The stamp is taken only when the remembered target has left view or been replaced, is still
    // a valid index, and is dead. A live target that merely left sight gives no notice.
    if ((!t || *t != *last) && *last < world.ships.size() && !world.ships[*last].alive) {
      memory.target_down_at = now_s;
    }
  }
  memory.last_target = t;
  // A target whose capital flag is set gets the capital readout.
  if (t) return {world.ships[*t].capital ? ScopeState::CapitalTarget : ScopeState::Target, t};
  // The notice ends once its time is up, and a clock that cannot be compared ends it too.
  if (memory.target_down_at && now_s - *memory.target_down_at < kTargetDownNoticeS) {
    // A destruction noticed at 10.0 s still shows the notice at 11.5 s, since 1.5 < 2; from 12.0 s
    // the search page returns. The stamp is never cleared, only outlived.
    return {ScopeState::SignalLost, std::nullopt};
  }
  return {ScopeState::Search, std::nullopt};
}

const ScopePalette& scope_target_palette(const sim::SimWorld& world, sim::ShipIndex t) {
  // Expects both 0 and t to be valid indices; nothing here checks them.
  const uint8_t own = world.ships[0].team;
  const uint8_t theirs = world.ships[t].team;
  // Own team 0 means no teams, so every target is hostile, even one of team 0.
  if (own == 0) return kScopeRed;
  if (theirs == own) return kScopeGreen;
  if (theirs == 0) return kScopeBlue;
  return kScopeRed;
}

void hud_scope(const sim::SimWorld& world, std::vector<ui::UiQuad>& out, ScopeTargetMemory& memory, double now_s) {
  const sim::ShipDef* own_def = hud_ship_def(world, 0);
  // Without the own ship's definition nothing is appended and the memory is not touched.
  if (!own_def) return;
  const ScopeChoice choice = choose_scope_state(world, memory, now_s);
  const bool reduce_motion = hud_options().reduce_motion;
  const bool targeted = choice.state == ScopeState::Target || choice.state == ScopeState::CapitalTarget;
  // choice.target is set in both targeted states, so the dereference holds; every other page uses
  // green.
  const ScopePalette& p = targeted ? scope_target_palette(world, *choice.target) : kScopeGreen;

  background_and_frame(p, out);
  switch (choice.state) {
    case ScopeState::Target: scope_target_page(world, *choice.target, p, reduce_motion, out); break;
    case ScopeState::CapitalTarget: scope_capital_page(world, *choice.target, p, reduce_motion, out); break;
    case ScopeState::Search: scope_search_page(world, out); break;
    case ScopeState::SignalLost: scope_lost_signal_page(out); break;
    case ScopeState::Jammed: scope_jammed_page(world, reduce_motion, out); break;
  }
  // The strip and glass follow every page, with the glass appended last.
  weapons_strip(world, *own_def, p, out);
  glass(out);
}

std::vector<ui::UiQuad> hud_scope(const sim::SimWorld& world, double now_s) {
  std::vector<ui::UiQuad> out;
  hud_scope(world, out, scope_target_memory(), now_s);
  return out;
}

void draw_scope_panel(const sim::SimWorld& world, const CameraRig& camera, const CockpitSet& set,
                      std::vector<ui::UiQuad>& out, double now_s) {
  // out is replaced, not appended to.
  out.clear();
  const ui::FontAtlas& font = ui::shared_font_atlas();
  for (std::size_t i = 0; i < kScopeBarLabels.size(); ++i) {
    // Cell i sits at column i % 4 and row i / 4. For i = 5 (NRG), x = 264 and the baseline is 1024
    // + 64 + 46 = 1134 px, with the text's top 40 × ascent above that.
    const float x = kLabelCellWidth * static_cast<float>(i % 4) + kLabelInsetPx;
    const float baseline = kLabelCellTop + kLabelCellHeight * static_cast<float>(i / 4) + kLabelBaselinePx;
    ui::push_text_quads(font, kScopeBarLabels[i], x, baseline - kLabelSizePx * font.ascent, kLabelSizePx,
                        kLabelColour, out);
  }
  // Outside cockpit view only the labels are drawn, and the target memory does not advance on
  // those frames.
  if (camera.mode != CameraMode::Cockpit) return;
  const sim::ShipDef* own_def = hud_ship_def(world, 0);
  if (!own_def) return;
  // The ship's cockpit, else the default one; a set without either shows no scope this frame.
  auto it = set.cockpits.find(own_def->cockpit.value_or(std::string(kDefaultCockpit)));
  if (it == set.cockpits.end()) it = set.cockpits.find(kDefaultCockpit);
  // A found cockpit whose target panel lacks target_chips also shows no scope.
  if (it == set.cockpits.end() || !it->second.instruments.target_chips) return;
  // Uses the same process-wide memory as the two-argument hud_scope.
  hud_scope(world, out, scope_target_memory(), now_s);
}

std::vector<ui::UiQuad> draw_scope_panel(const sim::SimWorld& world, const CameraRig& camera,
                                         const CockpitSet& set, double now_s) {
  std::vector<ui::UiQuad> out;
  draw_scope_panel(world, camera, set, out, now_s);
  return out;
}

}  // namespace hv::client

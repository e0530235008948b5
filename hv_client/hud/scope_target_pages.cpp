// The scope screen's readouts of a visible target: the fighter page and the capital page.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "hv_client/hud/hud_hash.hpp"
#include "hv_client/hud/scope_pages.hpp"
#include "hv_client/hud/ship_status.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_sim/world/deck.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

// A pilot name longer than this many characters is cut.
constexpr std::size_t kScopeNameChars = 12;
// Cover densities: at 0.7 around the own ship the screen is jammed outright; from 0.3 around it or
// along the sight line the readings break up.
constexpr double kJammedCover = 0.7;
constexpr double kInterferenceCover = 0.3;
// Below this share a hull or a facing reads as a warning.
constexpr double kLowShare = 0.25;

// Label and value lines sit these far above a row's centre line.
constexpr float kRowLabelRise = 3.5365f;
constexpr float kRowValueRise = 3.858f;

// Rounds to the nearest whole number before the conversion through sim::sat_cast, so a shield of
// 0.746 prints as 100 × 0.746 = 74.6, which becomes 75.
int64_t rounded(double v) { return sim::sat_cast<int64_t>(std::round(v)); }

// num / den, or 0 where the denominator is not above 0.
double share_of(double num, double den) { return den > 0.0 ? num / den : 0.0; }

// The first `n` characters of a UTF-8 text.
std::string first_chars(const std::string& text, std::size_t n) {
  // Steps by the byte size of each decoded UTF-8 sequence, so the cut never splits a multi-byte
  // character; for example, "ÅSA" with n = 2 stops after the two bytes of Å and the one byte of S,
  // giving "ÅS".
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < text.size(); ++k) pos += net::unicode::decode_utf8(text, pos).size;
  return text.substr(0, pos);
}

// Reads LOCK in the bright colour only once ship 0's missile lock fraction reaches 1.0; any lower
// value reads TRACK, muted, at the right edge that the value column also uses.
void lock_state_label(const sim::SimWorld& world, const ScopePalette& p, float y, std::vector<ui::UiQuad>& quads) {
  const bool locked = sim::missile_lock_fraction(world, 0) >= 1.0;
  draw_scope_label(quads, {locked ? "LOCK" : "TRACK", 202.0f, y, 11.0f, ScopeAlign::Right,
                           locked ? p.bright : p.muted});
}

// The readings break up while the own ship sits in thin cover or looks through it.
bool interference(const sim::SimWorld& world, sim::ShipIndex t) {
  // Without any cover clouds the readings never break up.
  if (world.cover_clouds.empty()) return false;
  const double d0 = sim::cover_density_at_ship(world, 0);
  // At 0.7 or more around the own ship, or for a NaN density, this returns false, because that
  // level counts as jammed rather than interference.
  if (!(d0 < kJammedCover)) return false;
  // Either thin cover around the own ship or thin cover at the densest point on the line from ship
  // 0 to the target is enough: an own density of 0.2 and a line maximum of 0.35 give true.
  return d0 >= kInterferenceCover ||
         sim::max_cover_density(world.cover_clouds, world.ships[0].motion.position, world.ships[t].motion.position) >=
             kInterferenceCover;
}

// One readout row: the fill of its segment bar, the printed value, and one colour shared by the
// bar and the value.
struct ValueRow {
  std::string_view label;
  double fraction = 0.0;
  std::string value;
  ui::Colour colour{};
};

}  // namespace

// Draws nothing unless both the target and ship 0 have class definitions; the readout is taken
// from ship 0's point of view.
void scope_target_page(const sim::SimWorld& world, sim::ShipIndex t, const ScopePalette& p, bool reduce_motion,
                       std::vector<ui::UiQuad>& quads) {
  const sim::ShipDef* def = hud_ship_def(world, t);
  if (!def || !hud_ship_def(world, 0)) return;
  const TargetReadout r = target_readout(world, 0, t);
  const std::string ship_name = net::unicode::to_upper_text(def->name);
  // With a pilot name, the cut name becomes the 14-point headline and the ship name drops to a
  // smaller, muted second line; without one, the ship name takes the headline.
  if (const std::optional<std::string> pilot = hud_pilot_name(t)) {
    const std::string name = first_chars(net::unicode::to_upper_text(*pilot), kScopeNameChars);
    draw_scope_label(quads, {name, 8.0f, 4.5f, 14.0f, ScopeAlign::Left, p.bright});
    draw_scope_label(quads, {ship_name, 8.0f, 18.0f, 9.0f, ScopeAlign::Left, p.muted});
  } else {
    draw_scope_label(quads, {ship_name, 8.0f, 4.5f, 14.0f, ScopeAlign::Left, p.bright});
  }
  lock_state_label(world, p, 6.0f, quads);
  scope_plain_quad(quads, 8.0f, 27.0f, 202.0f, 27.4f, with_alpha(p.accent, 150.0f / 255.0f));

  // Row jitter: q is a step count of the world clock from hud_clock_step, and each of the two
  // multiply-shift-mod mixes picks a row 0..3 from it. For q = 1, jump_a = (433 >> 7) % 4 = 3 and
  // jump_b = (23 >> 3) % 4 = 2; when the two picks match, only one row moves.
  const bool jumbled = interference(world, t);
  const uint32_t q = hud_clock_step(world.time_s, 4.0);
  const uint32_t jump_a = ((q * 433u) >> 7) % 4u;
  const uint32_t jump_b = ((q * 23u) >> 3) % 4u;

  // The CLS bar fills with the magnitude of the closing share, while its text keeps the sign
  // through {:+}. It turns red when closing_mps is negative. HUL turns red below 0.25.
  const std::array<ValueRow, 4> rows{{
      {"SHD", r.shield, fmt::format("{}", rounded(100.0 * r.shield)), p.bright},
      {"HUL", r.hull, fmt::format("{}", rounded(100.0 * r.hull)), r.hull < kLowShare ? kScopeWarningRed : p.bright},
      {"RNG", r.range, fmt::format("{} m", rounded(r.distance_m)), p.bright},
      {"CLS", std::abs(r.closing), fmt::format("{:+} m/s", rounded(r.closing_mps)),
       r.closing_mps < 0.0 ? kScopeWarningRed : p.bright},
  }};
  for (uint32_t i = 0; i < rows.size(); ++i) {
    const ValueRow& row = rows[i];
    // Rows sit 18 units apart, at y = 40, 58, 76 and 94.
    const float y = 40.0f + 18.0f * static_cast<float>(i);
    // A picked row shifts 3 units right, label, bar and value together, but only while jumbled and
    // while reduce motion is off.
    const float jx = jumbled && !reduce_motion && (i == jump_a || i == jump_b) ? 3.0f : 0.0f;
    draw_scope_label(quads, {row.label, 8.0f + jx, y - kRowLabelRise, 11.0f, ScopeAlign::Left, p.muted});
    scope_segment_bar(p, quads, 34.0f + jx, y - 4.5f, 116.0f, 9.0f, 20, row.fraction, row.colour);
    // Interference hides every value as "- -" even with reduce motion on; the bars still show
    // their fractions.
    draw_scope_label(quads, {jumbled ? std::string_view("- -") : std::string_view(row.value), 202.0f + jx,
                             y - kRowValueRise, 12.0f, ScopeAlign::Right, row.colour});
  }

  scope_plain_quad(quads, 8.0f, 104.0f, 202.0f, 104.4f, with_alpha(p.accent, 110.0f / 255.0f));
  // Columns run ENG, SHD, WPN, so they read the power array (weapons, shields, engines) from the
  // back.
  const std::array<std::pair<std::string_view, uint8_t>, 3> groups{
      {{"ENG", r.power[2]}, {"SHD", r.power[1]}, {"WPN", r.power[0]}}};
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // Columns start 66 units apart, at x = 8, 74 and 140.
    const float x = 8.0f + 66.0f * static_cast<float>(g);
    draw_scope_label(quads, {groups[g].first, x, 113.5f, 11.0f, ScopeAlign::Left, p.muted});
    // Four pips per group; pip j is lit when j is below the level, so level 0 lights none and a
    // level of 4 or more lights all four.
    for (uint32_t j = 0; j < 4; ++j) {
      const float x0 = x + 22.0f + 9.0f * static_cast<float>(j);
      scope_plain_quad(quads, x0, 113.5f, x0 + 7.0f, 120.5f, j < groups[g].second ? p.bright : p.dark);
    }
  }
}

// Without a class definition nothing is drawn; the capital layout needs both the definition's
// capital data and the ship's capital state.
void scope_capital_page(const sim::SimWorld& world, sim::ShipIndex t, const ScopePalette& p, bool reduce_motion,
                        std::vector<ui::UiQuad>& quads) {
  const sim::ShipDef* def = hud_ship_def(world, t);
  if (!def) return;
  const sim::ShipState& ship = world.ships[t];
  // Snapshots may pair a capital's part state with a definition that has none: the fighter page
  // still reads such a target out.
  if (!def->capital || !ship.capital) {
    scope_target_page(world, t, p, reduce_motion, quads);
    return;
  }
  const sim::CapitalDef& cap = *def->capital;
  const sim::CapitalState& state = *ship.capital;
  const std::vector<sim::PartDef>& parts = cap.parts;
  // A part index beyond the state's hp list reads 0 hp, so a shorter part state shows those parts
  // as destroyed instead of reading out of range.
  const auto part_hp = [&](std::size_t i) { return i < state.part_hp.size() ? state.part_hp[i] : 0.0; };

  const std::string title = net::unicode::to_upper_text(def->name);
  draw_scope_label(quads, {title, 8.0f, 11.5f, 17.0f, ScopeAlign::Left, p.bright});

  // A selection past the definition's parts (a snapshot out of step) selects nothing.
  std::optional<std::size_t> selected;
  // The selection counts only when targeted_subsystem returns an index inside the definition's
  // parts; the header then names that part, and otherwise shows the lock state.
  if (const auto part = sim::targeted_subsystem(world); part && *part < parts.size()) selected = *part;
  if (selected) {
    const std::string id = net::unicode::to_upper_text(parts[*selected].id);
    draw_scope_label(quads, {id, 202.0f, 13.5f, 11.0f, ScopeAlign::Right, p.bright});
  } else {
    lock_state_label(world, p, 13.5f, quads);
  }
  scope_plain_quad(quads, 8.0f, 27.0f, 202.0f, 27.4f, with_alpha(p.accent, 150.0f / 255.0f));

  // Top view: the hull and the outline of its deck area.
  constexpr std::array<float, 2> kOrigin{52.0f, 79.0f};
  // Both outlines share kOrigin and kScale with the part dots below. The hull box is 36 wide and
  // as long as the ship's length_m, centred on the origin; the second box is fixed at 64 by 53.
  constexpr float kScale = 0.31f;
  const float half_length = static_cast<float>(def->length_m) * 0.5f;
  scope_outline_rect(quads, kOrigin, kScale, p.muted, -18.0f, -half_length, 18.0f, half_length);
  scope_outline_rect(quads, kOrigin, kScale, p.muted, -32.0f, -15.0f, 32.0f, 38.0f);

  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Parts are placed by their x and z offsets, a view from above: an offset of (10, 0, -20)
    // lands at (52 + 3.1, 79 - 6.2) = (55.1, 72.8).
    const float cx = kOrigin[0] + kScale * static_cast<float>(parts[i].offset_m[0]);
    const float cy = kOrigin[1] + kScale * static_cast<float>(parts[i].offset_m[2]);
    // Comparing the optional with i is false when nothing is selected. A selected part is a larger
    // bright square; other parts are muted while their hp is above 0 and red at 0 or below.
    const bool chosen = selected == i;
    const float e = chosen ? 4.0f : 2.2f;
    const ui::Colour& c = chosen ? p.bright : part_hp(i) > 0.0 ? p.muted : kScopeWarningRed;
    scope_plain_quad(quads, cx - 0.5f * e, cy - 0.5f * e, cx + 0.5f * e, cy + 0.5f * e, c);
  }

  struct Facing {
    std::array<float, 2> label;
    std::array<float, 2> bar;
  };
  // Label and bar positions in the order of the letters "FAPS", one per entry of the facing shield
  // state.
  constexpr std::array<Facing, 4> kFacings{{{{49.5f, 35.5f}, {42.0f, 44.0f}},
                                            {{49.0f, 115.5f}, {42.0f, 109.5f}},
                                            {{11.1f, 76.5f}, {10.0f, 84.0f}},
                                            {{86.9f, 76.5f}, {74.0f, 84.0f}}}};
  constexpr std::string_view kFacingLetters = "FAPS";
  for (std::size_t f = 0; f < kFacings.size(); ++f) {
    // A definition whose facing_shield is not above 0 gives a share of 0, which shows an empty
    // bar.
    const double share = share_of(state.facing_shield[f], cap.facing_shield);
    draw_scope_label(quads, {kFacingLetters.substr(f, 1), kFacings[f].label[0], kFacings[f].label[1], 11.0f,
                             ScopeAlign::Left, p.muted});
    scope_segment_bar(p, quads, kFacings[f].bar[0], kFacings[f].bar[1], 20.0f, 5.0f, 5, share,
                      share < kLowShare ? kScopeAmber : p.bright);
  }

  // Parts counted by row: alive and total of engines (with vents) and of turrets (with lances).
  std::array<uint32_t, 2> alive{};
  std::array<uint32_t, 2> total{};
  std::optional<std::size_t> first_bridge;
  // Rows 1 and 2 (engines with vents, turrets with lances) index alive and total at row - 1; row 3
  // marks bridges; -1 covers every other kind.
  const auto row_of = [](sim::PartKind kind) -> int {
    switch (kind) {
      case sim::PartKind::engine:
      case sim::PartKind::vent: return 1;
      case sim::PartKind::turret:
      case sim::PartKind::lance: return 2;
      case sim::PartKind::bridge: return 3;
      default: return -1;
    }
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const int row = row_of(parts[i].kind);
    if (row == 1 || row == 2) {
      ++total[row - 1];
      if (part_hp(i) > 0.0) ++alive[row - 1];
    }
    // The BRG bar follows only the first bridge in definition order.
    if (row == 3 && !first_bridge) first_bridge = i;
  }
  // Matches the display row index, so a selected engine lights ENG and a selected lance lights
  // TUR; HUL, index 0, is never lit.
  const int selected_row = selected ? row_of(parts[*selected].kind) : -1;

  const double hull = share_of(ship.hull, def->max_hull);
  // With no engines, 0 == 0 reads OK. The bars divide by at least 1, so a ship without such parts
  // shows an empty bar instead of NaN, and 3 of 4 turrets gives a bar of 0.75 and the text "3/4".
  const bool engines_ok = alive[0] == total[0];
  const bool turrets_ok = alive[1] == total[1];
  // The OK/OUT text comes from capital_bridge_standing, separately from the bar, which is the
  // first bridge's hp share (0 when the ship has no bridge part).
  const bool bridge_ok = sim::capital_bridge_standing(state, cap);
  const double bridge = first_bridge ? share_of(part_hp(*first_bridge), parts[*first_bridge].hp) : 0.0;
  const std::array<ValueRow, 4> rows{{
      {"HUL", hull, fmt::format("{}", rounded(100.0 * hull)), hull < kLowShare ? kScopeWarningRed : p.bright},
      {"ENG", static_cast<double>(alive[0]) / std::max(total[0], 1u),
       engines_ok ? std::string("OK") : fmt::format("{}/{}", alive[0], total[0]),
       engines_ok ? p.bright : kScopeAmber},
      {"TUR", static_cast<double>(alive[1]) / std::max(total[1], 1u), fmt::format("{}/{}", alive[1], total[1]),
       turrets_ok ? p.bright : kScopeAmber},
      {"BRG", bridge, bridge_ok ? "OK" : "OUT", bridge_ok ? p.bright : kScopeAmber},
  }};
  for (int i = 0; i < 4; ++i) {
    const ValueRow& row = rows[static_cast<std::size_t>(i)];
    // Rows sit 21 units apart, at y = 42, 63, 84 and 105.
    const float y = 42.0f + 21.0f * static_cast<float>(i);
    // A lit row gets a bright box behind its label, and the label is drawn in the background
    // colour so it stays readable on the box.
    const bool lit = i > 0 && i == selected_row;
    if (lit) scope_plain_quad(quads, 108.0f, y - 6.0f, 129.0f, y + 6.0f, p.bright);
    draw_scope_label(quads,
                     {row.label, 112.0f, y - kRowLabelRise, 11.0f, ScopeAlign::Left, lit ? p.background : p.muted});
    scope_segment_bar(p, quads, 134.0f, y - 4.5f, 46.0f, 9.0f, 10, row.fraction, row.colour);
    draw_scope_label(quads, {row.value, 202.0f, y - kRowValueRise, 12.0f, ScopeAlign::Right, row.colour});
  }
}

}  // namespace hv::client

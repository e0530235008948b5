// The cockpit's bar instruments: shield (one bar with its aft share laid over it, or four rows in
// a wide well), hull, guns, boost and energy, the power strip, and the target panel as bar rows or
// as a screen with role chips.
#include <algorithm>
#include <string>
#include <string_view>

#include "hv_client/hud/bar_gauge.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/dot_text.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_client/hud/power_strip.hpp"
#include "hv_json/ids.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

constexpr Vec4f kFrontShield{0.25f, 0.85f, 1.0f, 1.0f};
constexpr Vec4f kAftShield{0.78f, 0.95f, 1.0f, 1.0f};
constexpr Vec4f kGuns{1.0f, 0.7f, 0.1f, 1.0f};
constexpr Vec4f kAlarm{1.0f, 0.25f, 0.15f, 1.0f};
constexpr Vec4f kBoostRecovering{1.0f, 0.6f, 0.15f, 1.0f};
constexpr Vec4f kBoostReady{0.8f, 0.95f, 1.0f, 1.0f};
constexpr Vec4f kEnergy{0.55f, 0.9f, 0.5f, 1.0f};
constexpr Vec4f kRange{0.4f, 1.5f, 0.9f, 2.0f};
constexpr Vec4f kChipLit{0.75f, 1.0f, 0.65f, 1.0f};
constexpr Vec4f kChipDark{0.1f, 0.22f, 0.1f, 1.0f};
// Below this much capacitor the energy bar turns red.
constexpr double kEnergyLow = 0.15;

// The caption takes a bar's first 91 mm.
constexpr float kCaptionRoom = 0.091f;
// A shield well this deep holds four shield rows.
constexpr float kWideWell = 0.028f;
// The target panel's row captions, bottom row first, and the cells each takes.
constexpr std::string_view kTargetCaptions[] = {"SHD", "HUL", "RNG", "CLS"};
constexpr float kCaptionCells = 3.0f;
// The target panel's lettering pitch at scale 1.
constexpr float kTargetTextPitch = 0.003f;
// The role chips, in panel order.
constexpr std::string_view kRoles[] = {"fighter", "interceptor", "scout", "bomber", "support"};
// The cockpit screen: 1024 x 1536 pixels, the scope screen at its top left.
constexpr float kScreenW = 1024.0f;
constexpr float kScreenH = 1536.0f;
constexpr float kBarsScreenDecal = 114.0f;

Vec4f hull_colour(double h) {
  const float f = static_cast<float>(hud_unit_clamp(h));
  return {1.0f - 0.65f * f, 0.25f + 0.75f * f, 0.15f + 0.2f * f, 1.0f};
}

struct BarPlace {
  Mat4f frame{};
  float length = 0.0f;
};

float bar_length_of(const CockpitInstruments& ins, std::string_view name) {
  const auto own = ins.bar_lengths.find(name);
  return own != ins.bar_lengths.end() ? own->second : ins.bar_length;
}

BarPlace bar_place(const CockpitHudContext& c, std::string_view name) {
  const CockpitInstruments& ins = c.cockpit.instruments;
  BarPlace p;
  if (const auto plane = ins.bar_planes.find(name); plane != ins.bar_planes.end()) {
    p.frame = hud_mul(c.cockpit_space, hud_panel_matrix(plane->second));
  } else if (ins.bars_plane) {
    p.frame = hud_mul(c.cockpit_space, hud_panel_matrix(*ins.bars_plane));
  } else {
    p.frame = c.cockpit_space;
  }
  p.length = bar_length_of(ins, name);
  return p;
}

void box(std::vector<HudInstance>& out, uint64_t cube, const Mat4f& frame, const Vec3f& at, const Vec3f& size,
         const Vec4f& tint, const Vec4f& material = kHudNoMaterial) {
  hud_push(out, cube, hud_model(frame, at, size), tint, material);
}

// The wide well's four rows: the front shield's two halves above the middle gap, the aft's below,
// each row filling from the gap outward.
void shield_rows(const CockpitHudContext& c, std::vector<HudInstance>& out, double front, double aft) {
  const CockpitInstruments& ins = c.cockpit.instruments;
  const BarPlace place = bar_place(c, "shield");
  const auto [a, b] = ins.shield;
  const uint64_t cube = c.meshes.cube;
  hud_label_decal(out, c.meshes.decal_quad, place.frame, "SHD", {a + 0.045f, b}, ins.track_y - 0.001f, 0.019f, 0.6f);
  const float k = std::clamp(ins.shield_well / kWideWell, 1.0f, 2.0f);
  const float r = 0.0045f * k;
  const float g = 0.0015f * k;
  const float m = 0.002f * k;
  const float height = 4.0f * r + 2.0f * g + m;
  const float x0 = a + kCaptionRoom;
  const float lt = place.length - kCaptionRoom;
  const double f = sim::clamp(front, 0.0, 1.0);
  const double bk = sim::clamp(aft, 0.0, 1.0);
  const double values[4] = {2.0 * std::max(f - 0.5, 0.0), 2.0 * std::min(f, 0.5), 2.0 * std::min(bk, 0.5),
                            2.0 * std::max(bk - 0.5, 0.0)};
  for (int i = 0; i < 4; ++i) {
    const Vec4f& colour = i < 2 ? kFrontShield : kAftShield;
    const float z = b - height / 2.0f + r / 2.0f + static_cast<float>(i) * (r + g) + (i >= 2 ? m - g : 0.0f);
    box(out, cube, place.frame, {x0 + lt / 2.0f, ins.track_y, z}, {lt + 0.01f, 0.015f, r}, {0.17f, 0.2f, 0.26f, 1.0f});
    const float filled = lt * static_cast<float>(hud_unit_clamp(values[i]));
    if (!(filled >= 0.001f)) continue;
    const Vec4f fill{0.4f + 0.6f * colour[0], 0.4f + 0.6f * colour[1], 0.4f + 0.6f * colour[2],
                     0.4f + 0.6f * colour[3]};
    box(out, cube, place.frame, {x0 + filled / 2.0f, ins.fill_y, z}, {filled, 0.02f, 0.7f * r}, fill,
        {0.0f, 0.0f, 0.0f, 0.5f});
    for (int j = 1; j <= 9; ++j) {
      const float at = lt * static_cast<float>(j) / 10.0f;
      if (filled > at) {
        box(out, cube, place.frame, {x0 + at, ins.fill_y + 0.0015f, z}, {0.0011f, 0.02f, 0.8f * r},
            {0.01f, 0.01f, 0.015f, 1.0f});
      }
    }
  }
  box(out, cube, place.frame, {x0 + lt / 2.0f, ins.track_y + 0.002f, b}, {0.0008f * k, 0.015f, height},
      {0.08f, 0.09f, 0.11f, 1.0f});
}

// The world keeps no boosting flag: only boost takes a ship past its top speed, so a ship flying
// faster than max_speed with fuel in its tank is boosting.
bool boost_in_use(const CockpitHudContext& c) {
  const sim::ShipMotion& m = c.world.ships[0].motion;
  return c.own_def.max_speed > 0.0 && sim::vlength(m.velocity) > c.own_def.max_speed && m.boost_left_s > 0.0 &&
         !(m.boost_cooldown_s > 0.0);
}

// The screen form of the target panel: housing, the cockpit screen's scope picture and its bezel.
// The screen keeps the scope picture's 210 x 165 proportions.
void target_screen(const CockpitHudContext& c, std::vector<HudInstance>& out, const BarPlace& place) {
  const CockpitInstruments& ins = c.cockpit.instruments;
  const uint64_t cube = c.meshes.cube;
  const float sc = 2.0f * ins.target_scale;
  const float w = 0.05f * sc;
  const float h = w * 165.0f / 210.0f;
  const auto [a, b] = *ins.target;
  const float cx = a + w / 2.0f;
  const float cz = b;
  const float y = ins.track_y;
  box(out, cube, place.frame, {cx, y - 0.006f, cz}, {w + 0.03f, 0.004f, h + 0.03f}, {0.15f, 0.165f, 0.125f, 1.0f});
  box(out, cube, place.frame, {cx, y - 0.004f, cz}, {w + 0.018f, 0.004f, h + 0.018f}, {0.05f, 0.055f, 0.05f, 1.0f});
  box(out, cube, place.frame, {cx, y - 0.002f, cz}, {w + 0.008f, 0.004f, h + 0.008f}, {0.05f, 0.055f, 0.05f, 1.0f});
  box(out, cube, place.frame, {cx, y - 0.0005f, cz}, {w + 0.002f, 0.002f, h + 0.002f}, {0.004f, 0.007f, 0.004f, 1.0f});
  // The picture: the screen's proportions cut from the top left, the longer side 1024 pixels. It
  // lies half a millimetre over the glass box's face: laid on the face itself, the two fought for
  // depth and the glass won on some panels, leaving the screen black.
  const float px_w = w >= h ? 1024.0f : 1024.0f * w / h;
  const float px_h = w >= h ? 1024.0f * h / w : 1024.0f;
  hud_push(out, c.meshes.decal_quad, hud_model(place.frame, {cx, y + 0.001f, cz}, {w, 1.0f, h}),
           {0.0f, 0.0f, 0.0f, 1.0f}, {kBarsScreenDecal, px_w / kScreenW, px_h / kScreenH, 0.5f});
  // Bezel: two dark sills along the long edges, then eight light strips, two to a side.
  const float e = 0.01f;
  const float d = 0.0035f;
  const float by = y + 0.001f;
  const Vec4f dark{0.32f, 0.34f, 0.31f, 1.0f};
  const Vec4f light{0.52f, 0.52f, 0.47f, 1.0f};
  box(out, cube, place.frame, {cx, by, cz - h / 2.0f - e}, {w + 2.0f * e, d, 0.01f}, dark);
  box(out, cube, place.frame, {cx, by, cz + h / 2.0f + e}, {w + 2.0f * e, d, 0.01f}, dark);
  for (const float side : {-1.0f, 1.0f}) {
    box(out, cube, place.frame, {cx - w / 4.0f, by, cz + side * (h / 2.0f + e)}, {w / 2.0f, d, 0.004f}, light);
    box(out, cube, place.frame, {cx + w / 4.0f, by, cz + side * (h / 2.0f + e)}, {w / 2.0f, d, 0.004f}, light);
    box(out, cube, place.frame, {cx + side * (w / 2.0f + e), by, cz - h / 4.0f}, {0.006f, d, h / 2.0f}, light);
    box(out, cube, place.frame, {cx + side * (w / 2.0f + e), by, cz + h / 4.0f}, {0.006f, d, h / 2.0f}, light);
  }
}

// The rows' captions and the target's name, in coarse dots: at a panel's size a dot per font pixel
// falls below a screen pixel and the letters break up.
void target_panel_lettering(const CockpitHudContext& c, std::vector<HudInstance>& out, const BarPlace& place,
                            std::string_view name) {
  for (const TargetPanelText& t : target_panel_texts(c.cockpit.instruments, name)) {
    const DotTextContext text{t.pitch, c.meshes.cube, place.frame, c.cockpit.instruments, false};
    hud_dot_text(text, out, t.text, t.x, t.z);
  }
}

void target_panel(const CockpitHudContext& c, std::vector<HudInstance>& out) {
  const CockpitInstruments& ins = c.cockpit.instruments;
  const auto t = c.status.has_target ? sim::visible_target(c.world) : std::nullopt;
  const sim::ShipDef* tdef = nullptr;
  if (t && *t < c.world.ships.size()) {
    const auto it = c.world.defs.ships.find(c.world.ships[*t].class_name);
    if (it != c.world.defs.ships.end()) tdef = &it->second;
  }
  if (!tdef && !ins.target_chips) return;
  const BarPlace place = bar_place(c, "target");
  const auto [a, b] = *ins.target;
  const float s = 0.055f * ins.target_scale;
  const uint64_t cube = c.meshes.cube;
  const TargetReadout& r = c.status.target;
  if (!ins.target_chips) {
    auto row = [&](float z, double value, const Vec4f& colour) {
      hud_bar_gauge(cube, ins, out, place.frame, place.length, {a, z}, value, colour, ins.target_scale);
    };
    row(b, std::max(r.shield - r.shield_aft, 0.0), kFrontShield);
    hud_bar_overlay(ins, cube, out, place.frame, place.length, {a, b}, r.shield_aft, kAftShield, ins.target_scale);
    row(b - s, r.hull, hull_colour(r.hull));
    if (ins.target_rows == 4) {
      row(b - 2.0f * s, r.range, kRange);
      row(b - 3.0f * s, std::fabs(r.closing), r.closing_mps >= 0.0 ? kGuns : kAlarm);
    }
  } else {
    target_screen(c, out, place);
  }
  if (tdef) {
    const std::optional<XzPair> pips =
        ins.target_pips ? ins.target_pips
                        : (ins.target_rows == 4 ? std::optional<XzPair>(XzPair{a, b - 0.23f}) : std::nullopt);
    if (pips) {
      hud_power_strip(out, cube, c.meshes.decal_quad, place.frame, ins.track_y, ins.fill_y, *pips,
                      {r.power[2], r.power[1], r.power[0]}, ins.target_scale, c.cockpit.has_model);
    }
  }
  if (!tdef) return;
  if (ins.target_chips) {
    const std::string_view role = json::ship_class_name(tdef->ship_class);
    const auto [cx, cz] = *ins.target_chips;
    for (std::size_t i = 0; i < std::size(kRoles); ++i) {
      box(out, cube, place.frame, {cx + 0.028f * static_cast<float>(i), ins.fill_y, cz},
          {0.024f * ins.target_scale, 0.004f, 0.008f * ins.target_scale}, role == kRoles[i] ? kChipLit : kChipDark);
    }
    return;
  }
  target_panel_lettering(c, out, place, tdef->name);
}

}  // namespace

std::vector<TargetPanelText> target_panel_texts(const CockpitInstruments& ins, std::string_view name) {
  std::vector<TargetPanelText> out;
  if (!ins.target || ins.target_chips) return out;
  const auto [a, b] = *ins.target;
  const float k = ins.target_scale;
  const float s = 0.055f * k;
  // The lettering scales with the panel; 3 mm a pitch at full size puts the letters 21 mm tall,
  // about 9 pixels at 1280 x 720 on the bomber's panel at its 0.6.
  const float d = kTargetTextPitch * k;
  const float gap = 0.003f;
  // A caption's letters: 7 pitches tall (14 font pixels of half a pitch), centred on its row; its
  // plate ends clear of the row's track, which starts 5 mm before the row.
  const float caption_x = a - 0.005f - gap - kCaptionCells * 6.0f * d + 0.5f * d;
  const int rows = ins.target_rows == 4 ? 4 : 2;
  for (int i = 0; i < rows; ++i) {
    const float row_z = b - static_cast<float>(i) * s;
    out.push_back({std::string(kTargetCaptions[i]), caption_x, row_z - 3.25f * d, d});
  }
  if (name.empty()) return out;
  // The name over the top row, its plate (7.25 pitches below the letters' top) clear of the row's
  // track, and no wider than captions and rows together.
  const float top_row = b - static_cast<float>(rows - 1) * s;
  const float half_row = ins.thickness * k / 2.0f;
  const std::string upper = net::unicode::to_upper_text(name);
  const float room = a + bar_length_of(ins, "target") - caption_x + 0.5f * d;
  const auto cells = static_cast<std::size_t>(std::max(room / (6.0f * d), 1.0f));
  std::size_t end = 0;
  for (std::size_t n = 0; end < upper.size() && n < cells; ++n) end += net::unicode::decode_utf8(upper, end).size;
  out.push_back({upper.substr(0, end), caption_x, top_row - half_row - gap - 7.25f * d, d});
  return out;
}

void hud_cockpit_bars(const CockpitHudContext& c, std::vector<HudInstance>& out) {
  const CockpitInstruments& ins = c.cockpit.instruments;
  const HudShipStatus& st = c.status;
  const Mat4f bar_frame = ins.bars_plane ? hud_mul(c.cockpit_space, hud_panel_matrix(*ins.bars_plane)) : c.cockpit_space;
  const NamedBarContext bars{c.cockpit_space, bar_frame, c.meshes, ins, c.meshes.cube};
  const double front = std::max(st.shield - st.shield_aft, 0.0);
  if (ins.shield_well < kWideWell) {
    hud_named_bar(bars, out, "shield", ins.shield, front, kFrontShield, "SHD");
    const BarPlace place = bar_place(c, "shield");
    hud_bar_overlay(ins, c.meshes.cube, out, place.frame, place.length - kCaptionRoom,
                    {ins.shield[0] + kCaptionRoom, ins.shield[1]}, st.shield_aft, kAftShield, 1.0f);
  } else {
    shield_rows(c, out, st.shield - st.shield_aft, st.shield_aft);
  }
  hud_named_bar(bars, out, "hull", ins.hull, st.hull, hull_colour(st.hull), "HUL");
  if (ins.guns) hud_named_bar(bars, out, "guns", *ins.guns, st.guns_ready, kGuns, "GUN");
  const Vec4f& boost = st.boost_cooling ? kBoostRecovering : kBoostReady;
  hud_named_bar(bars, out, "boost", ins.boost, st.boost, boost_in_use(c) ? kAlarm : boost, "BST");
  if (ins.energy) {
    const bool low = !(st.energy >= kEnergyLow) || st.guns_locked;
    hud_named_bar(bars, out, "energy", *ins.energy, st.energy, low ? kAlarm : kEnergy, "NRG");
  }
  if (ins.power) {
    const BarPlace place = bar_place(c, "power");
    hud_power_strip(out, c.meshes.cube, c.meshes.decal_quad, place.frame, ins.track_y, ins.fill_y, *ins.power,
                    {st.power[2], st.power[1], st.power[0]}, ins.power_scale, c.cockpit.has_model);
  }
  if (ins.target) target_panel(c, out);
}

}  // namespace hv::client

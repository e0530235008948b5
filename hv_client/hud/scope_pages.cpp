/*
 * Builds the scope pages that need no target readout, plus the helpers they share: a
 * ship-definition lookup, a range filter for contacts, a bearing in the own ship's frame and a
 * noise hash. The search page takes enemies from the sight code and filters them to the scope's
 * range around ship 0. Each listed row shows a name, a range bar, a bearing and a distance. The
 * jammed page turns the world clock into a step counter and hashes it into static, tears, a
 * flickering notice and a sweep line, so one clock step always gives the same picture.
 */
#include "hv_client/hud/scope_pages.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "hv_client/hud/hud_hash.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_sim/world/sight.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

const ui::Colour kNoSignalText{0.78f, 0.72f, 0.6f, 1.0f};

}  // namespace

// A pure function of x, so a given clock step always reproduces the same static. Only the low 16
// bits reach the result, so 0xFFFF maps to exactly 1.0.
float scope_noise_hash(uint32_t x) {
  uint32_t h = (x * 0x9e3779b1u) ^ (x >> 15);
  h = h * 0x85ebca6bu;
  h = h ^ (h >> 13);
  return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

// Both the range test and the map lookup fail soft with nullptr, so an odd index or class name
// never faults here.
const sim::ShipDef* hud_ship_def(const sim::SimWorld& world, sim::ShipIndex n) {
  if (n >= world.ships.size()) return nullptr;
  const auto it = world.defs.ships.find(world.ships[n].class_name);
  return it == world.defs.ships.end() ? nullptr : &it->second;
}

std::vector<sim::ShipIndex>& scope_contacts_within_range(std::vector<sim::ShipIndex>& contacts,
                                                         const sim::SimWorld& world, sim::ShipIndex own) {
  // An own index past the ship list leaves no reference point, so no contact survives.
  if (own >= world.ships.size()) {
    contacts.clear();
    return contacts;
  }
  const sim::Vec3& from = world.ships[own].motion.position;
  // erase_if keeps the survivors in their original order. The test is written as !(d <= range), so
  // a NaN distance, for which every comparison is false, is removed. A contact exactly 1000 m away
  // stays.
  std::erase_if(contacts, [&](sim::ShipIndex n) {
    if (n >= world.ships.size()) return true;
    const double d = sim::vlength(sim::vsub(world.ships[n].motion.position, from));
    return !(d <= kScopeRangeM);
  });
  return contacts;
}

uint32_t scope_bearing_deg(const sim::Vec3& r, const sim::Quat& q) {
  // r turned into the ship's frame by the inverse rotation.
  const sim::Vec3 v{q.x, q.y, q.z};
  const double w = q.w;
  // Rotates r by the conjugate of q: (w² − v·v) r + 2 (v·r) v − 2w (v × r). This undoes the
  // orientation only when q has unit length.
  const sim::Vec3 vxr{v[1] * r[2] - v[2] * r[1], v[2] * r[0] - v[0] * r[2], v[0] * r[1] - v[1] * r[0]};
  const double k = w * w - sim::vdot(v, v);
  const double vr = 2.0 * sim::vdot(v, r);
  const sim::Vec3 local{k * r[0] + vr * v[0] - 2.0 * w * vxr[0], k * r[1] + vr * v[1] - 2.0 * w * vxr[1],
                        k * r[2] + vr * v[2] - 2.0 * w * vxr[2]};
  // atan2(x, −z) puts 0 on the −z nose and 90 on +x. A local vector of (−1, 0, 0) gives −90; fmod
  // leaves it negative and the next line turns it into 270.
  double deg = std::fmod(std::atan2(local[0], -local[2]) * (180.0 / M_PI), 360.0);
  if (deg < 0.0) deg += 360.0;
  // A hair left of the nose adds up to exactly 360 in doubles; it still reads 359.
  return std::min(sim::sat_cast<uint32_t>(std::floor(deg)), 359u);
}

void scope_search_page(const sim::SimWorld& world, std::vector<ui::UiQuad>& quads) {
  const ScopePalette& p = kScopeGreen;
  draw_scope_label(quads, {"NO LOCK", 8.0f, 11.5f, 17.0f, ScopeAlign::Left, p.bright});
  draw_scope_label(quads, {"SCAN", 202.0f, 13.5f, 11.0f, ScopeAlign::Right, p.muted});
  scope_plain_quad(quads, 8.0f, 27.0f, 202.0f, 27.4f, with_alpha(p.accent, 150.0f / 255.0f));
  draw_scope_label(quads, {"CONTACT", 8.0f, 33.5f, 11.0f, ScopeAlign::Left, p.muted});
  draw_scope_label(quads, {"BRG", 150.0f, 33.5f, 11.0f, ScopeAlign::Right, p.muted});
  draw_scope_label(quads, {"RNG", 202.0f, 33.5f, 11.0f, ScopeAlign::Right, p.muted});

  // Contacts keep the order the sight code returns. Only the first kScopeContactRows get rows, but
  // the footer counts every contact within range.
  std::vector<sim::ShipIndex> contacts = sim::visible_enemies_by_distance(world);
  if (!world.ships.empty()) scope_contacts_within_range(contacts, world, 0);
  for (std::size_t k = 0; k < std::min(contacts.size(), kScopeContactRows); ++k) {
    const sim::ShipIndex n = contacts[k];
    // Rows sit 18 units apart, at 52.1, 70.1 and 88.1, all above the separator at 104.
    const float y = 52.1f + 18.0f * static_cast<float>(k);
    const sim::Vec3 r = sim::vsub(world.ships[n].motion.position, world.ships[0].motion.position);
    const double d = sim::vlength(r);
    if (const sim::ShipDef* def = hud_ship_def(world, n)) {
      const std::string name = net::unicode::to_upper_text(def->name);
      draw_scope_label(quads, {name, 8.0f, y, 12.0f, ScopeAlign::Left, p.bright});
    }
    // The bar grows with distance: a contact at 350 m lights 3.5 of the 10 cells. The filter above
    // keeps the fraction at most 1.
    scope_segment_bar(p, quads, 78.0f, y + 0.4f, 50.0f, 7.0f, 10, d / kScopeRangeM, p.bright);
    // {:03} pads the bearing to three digits, so 7 reads 007.
    const std::string bearing = fmt::format("{:03}", scope_bearing_deg(r, world.ships[0].motion.orientation));
    draw_scope_label(quads, {bearing, 150.0f, y, 12.0f, ScopeAlign::Right, p.bright});
    // Rounded to the nearest metre and saturated into int64_t, so 449.5 m reads 450 m.
    const std::string range = fmt::format("{} m", sim::sat_cast<int64_t>(std::round(d)));
    draw_scope_label(quads, {range, 202.0f, y, 12.0f, ScopeAlign::Right, p.bright});
  }

  scope_plain_quad(quads, 8.0f, 104.0f, 202.0f, 104.4f, with_alpha(p.accent, 110.0f / 255.0f));
  // Singular only for exactly one contact; none reads 0 CONTACTS.
  const std::string count =
      fmt::format("{} {}", contacts.size(), contacts.size() == 1 ? "CONTACT" : "CONTACTS");
  draw_scope_label(quads, {count, 8.0f, 113.5f, 11.0f, ScopeAlign::Left, p.muted});
  const std::string range = fmt::format("SCOPE {} m", static_cast<int>(kScopeRangeM));
  draw_scope_label(quads, {range, 202.0f, 113.5f, 11.0f, ScopeAlign::Right, p.muted});
}

void scope_lost_signal_page(std::vector<ui::UiQuad>& quads) {
  draw_scope_label(quads, {"NO SIGNAL", 105.0f, 62.3f, 24.0f, ScopeAlign::Centre, kScopeAmber});
  draw_scope_label(quads, {"TARGET DOWN", 105.0f, 96.5f, 11.0f, ScopeAlign::Centre, kScopeGreen.muted});
}

void scope_jammed_page(const sim::SimWorld& world, bool reduce_motion, std::vector<ui::UiQuad>& quads) {
  const ScopePalette& p = kScopeGreen;
  const double clock = world.time_s;
  // reduce_motion pins the step at 0, which freezes the static, tears and notice on one fixed
  // frame.
  const uint32_t t = reduce_motion ? 0u : hud_clock_step(clock, 24.0);

  // Each clock step moves the static seed by 7919, so every step draws a new set of 140 specks.
  // u[0] is unused; indices run 1..5.
  const uint32_t static_base = t * 7919u;
  for (uint32_t i = 0; i < 140; ++i) {
    float u[6];
    for (uint32_t k = 1; k <= 5; ++k) u[k] = scope_noise_hash(static_base + k + 31u * i);
    // A speck starts anywhere in x 0..204 and y 3..123. It is 1.5..10.5 wide and 0.9..2.3 high,
    // with alpha 0.3..0.95.
    const float x = 204.0f * u[1];
    const float y = 3.0f + 120.0f * u[2];
    scope_plain_quad(quads, x, y, x + 1.5f + 9.0f * u[3], y + 0.9f + 1.4f * u[5],
                     with_alpha(p.bright, 0.3f + 0.65f * u[4]));
  }

  const uint32_t tear_base = t * 104729u;
  for (uint32_t i = 0; i < 9; ++i) {
    float u[7];
    for (uint32_t k = 1; k <= 6; ++k) u[k] = scope_noise_hash(tear_base + k + 57u * i);
    // Each tear is a bright line starting in x 0..90 and 60..190 wide. A muted shadow lies 2.2
    // units below it, shifted 6..20 right and 0.6 of its width.
    const float x = 90.0f * u[2];
    const float y = 6.0f + 116.0f * u[1];
    const float w = 60.0f + 130.0f * u[3];
    scope_plain_quad(quads, x, y, x + w, y + 0.6f + 1.2f * u[4], with_alpha(p.bright, 0.35f + 0.4f * u[5]));
    const float x2 = x + 6.0f + 14.0f * u[6];
    scope_plain_quad(quads, x2, y + 2.2f, x2 + 0.6f * w, y + 2.7f, with_alpha(p.muted, 0.6f));
  }

  // The notice flickers in steps of an eighth of a second.
  if (reduce_motion || scope_noise_hash(t / 3u + 11u) > 0.3f) {
    draw_scope_label(quads, {"NO SIGNAL", 105.0f, 62.3f, 24.0f, ScopeAlign::Centre, kNoSignalText});
  }

  float sweep = 0.0f;
  if (!reduce_motion) {
    // The sweep line descends 55 units per second and wraps at 124; at clock 3 s it sits at 165
    // mod 124 = 41. fmod keeps the sign of a negative clock, and the add below folds it back into
    // 0..124.
    sweep = std::fmod(static_cast<float>(clock * 55.0), 124.0f);
    // A clock that is not finite (or ran negative) must not throw the line off the screen.
    if (!std::isfinite(sweep)) sweep = 0.0f;
    if (sweep < 0.0f) sweep += 124.0f;
  }
  scope_plain_quad(quads, 0.0f, sweep, kScopeWidth, sweep + 2.4f, with_alpha(p.bright, 0.55f));

  // This opaque black band from y 85 to 105 is appended after the static and the sweep, giving the
  // status text a solid backing.
  scope_plain_quad(quads, 0.0f, 85.0f, kScopeWidth, 105.0f, {0.0f, 0.0f, 0.0f, 1.0f});
  draw_scope_label(quads, {"STATUS: JAMMED", 105.0f, 98.5f, 16.0f, ScopeAlign::Centre, kScopeAmber});
}

}  // namespace hv::client

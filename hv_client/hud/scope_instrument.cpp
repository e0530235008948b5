/*
 * Draws the cockpit radar scope: a face with range rings and bearing ticks, then a turning sweep
 * or, while the own ship is concealed, jamming static, then a pip for each other live ship of a
 * known class. hud_scope_instrument builds a Face on the scope's frame and calls these in that
 * order. draw_scope_contacts keeps each contact's last seen place in a per-thread
 * ScopeContactMemory whose slots are indexed like world.ships, so a hostile that drops out of
 * sight fades, then shows a ring, then is forgotten. Ship 0 is the own ship.
 */
#include "hv_client/hud/scope_instrument.hpp"

#include <cmath>

#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/hud_hash.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_sim/world/blast.hpp"
#include "hv_sim/world/sight.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

constexpr Vec4f kFace{0.04f, 0.16f, 0.1f, 1.0f};
constexpr Vec4f kRing{0.25f, 0.65f, 0.4f, 1.0f};
constexpr Vec4f kNose{1.0f, 0.8f, 0.3f, 1.0f};
constexpr Vec4f kSweep{0.45f, 0.95f, 0.75f, 1.0f};
constexpr Vec4f kFriendly{0.2f, 0.55f, 1.0f, 1.0f};
constexpr Vec4f kHostile{1.0f, 0.35f, 0.18f, 1.0f};
constexpr Vec4f kLost{0.546f, 0.504f, 0.42f, 1.0f};
constexpr Vec4f kGlowHalf{0.0f, 0.0f, 0.0f, 0.5f};
constexpr float kTwoPi = 6.2831853f;
// Pieces on the face lie this far above it.
constexpr float kLift = 0.001f;
// Contacts within kScopeRangeM get the larger pip, those beyond it the smaller.
constexpr float kPipNear = 0.006f;
constexpr float kPipFar = 0.004f;
// The sweep turns once in this many seconds; the static changes this often a second; a hostile
// pip flickers in cover this often a second.
constexpr double kSweepPeriodS = 3.0;
constexpr double kStaticRate = 24.0;
constexpr double kFlickerRate = 8.0;
constexpr int kSpecks = 46;

// Draws into the scope's frame, where the face lies in the x-z plane, y rises off it and -z points
// to the nose; r is the face radius.
struct Face {
  std::vector<HudInstance>& out;
  const HudMeshes& meshes;
  Mat4f frame;
  float r;

  void box(const Vec3f& at, const HudBasis& turn, const Vec3f& size, const Vec4f& tint,
           const Vec4f& material = kHudNoMaterial) {
    hud_push(out, meshes.cube, hud_model(frame, at, turn, size), tint, material);
  }
  // Scales the mesh by radius on all three axes, centred on the face's axis at height y.
  void disc(uint64_t mesh, float y, float radius, const Vec4f& tint, const Vec4f& material) {
    hud_push(out, mesh, hud_model(frame, {0.0f, y, 0.0f}, {radius, radius, radius}), tint, material);
  }
  // A bar lying on the face along the bearing `angle` (0 at the nose, -z, turning toward +x),
  // centred `at` out from the centre.
  void radial(float angle, float at, const Vec3f& size, const Vec4f& tint, const Vec4f& material = kHudNoMaterial) {
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    box({at * s, kLift, -at * c}, hud_yaw(c, s), size, tint, material);
  }
  // The slot's offsets are already scaled to the face; the pip is raised by the contact's scaled
  // height relative to the own ship.
  void pip(const ScopeContactSlot& slot, float size, const Vec4f& tint) {
    box({slot.offset[0], kLift + slot.vertical, slot.offset[1]}, {}, {size, size, size}, tint);
  }
  // Eight specks on a 0.007 circle around the last known place mark a lost contact.
  void lost_ring(const ScopeContactSlot& slot) {
    for (int k = 0; k < 8; ++k) {
      const float a = static_cast<float>(k) * kTwoPi / 8.0f;
      box({slot.offset[0] + 0.007f * std::sin(a), kLift + slot.vertical, slot.offset[1] - 0.007f * std::cos(a)}, {},
          {0.0016f, 0.0016f, 0.0016f}, kLost);
    }
  }
};

void furniture(Face& f) {
  // The plate is 10 % wider than the face and 0.03 below it, under the rings at a third, two
  // thirds and all of r.
  f.disc(f.meshes.hud_plate, -0.03f, 1.1f * f.r, kFace, kHudNoMaterial);
  for (const float k : {1.0f / 3.0f, 2.0f / 3.0f, 1.0f}) f.disc(f.meshes.hud_ring, kLift, k * f.r, kRing, kGlowHalf);
  // 36 ticks, one each 10 degrees, run out to r: a tick from a·r is centred at (1+a)r/2 and (1-a)r
  // long, so every 30-degree tick (a = 0.86, centre 0.93r, length 0.14r) is longer than the rest;
  // tick 0 marks the nose.
  for (int i = 0; i < 36; ++i) {
    const float a = i % 3 == 0 ? 0.86f : 0.92f;
    f.radial(static_cast<float>(i) * kTwoPi / 36.0f, (1.0f + a) * f.r / 2.0f, {0.0016f, 0.001f, (1.0f - a) * f.r},
             i == 0 ? kNose : kRing);
  }
  // A cross-hair the full diameter long along x and along z.
  f.box({0.0f, kLift, 0.0f}, {}, {2.0f * f.r, 0.001f, 0.0012f}, kRing);
  f.box({0.0f, kLift, 0.0f}, {}, {0.0012f, 0.001f, 2.0f * f.r}, kRing);
}

// Jamming static while the own ship is concealed: 46 specks that move 24 times a second.
void static_specks(Face& f, double clock, bool reduce_motion) {
  // With reduce_motion the step stays 0 and the static freezes in one pattern.
  const uint32_t step = reduce_motion ? 0u : hud_clock_step(clock, kStaticRate) * kHudHashStepMul;
  for (int j = 0; j < kSpecks; ++j) {
    const HudHash h = hud_hash(step ^ (static_cast<uint32_t>(j) * kHudHashIndexMul));
    const float angle = static_cast<float>(h.b1) * kTwoPi / 255.0f;
    // The square root of b2 spreads specks evenly over the disc's area instead of bunching them at
    // the centre.
    const float radius = std::sqrt(static_cast<float>(h.b2) / 255.0f) * f.r;
    const float q = static_cast<float>(((h.x * 1784941u) & 16777215u) >> 16) / 255.0f;
    const float bright = static_cast<float>(((h.x * 739982445u) >> 24) & 255u) / 255.0f;
    const Vec3f at{radius * std::sin(angle), kLift, -radius * std::cos(angle)};
    // Alpha runs from 0.21 to 0.35 with brightness.
    const Vec4f tint{0.7f, 0.8f, 0.9f, (bright * 0.4f + 0.6f) * 0.35f};
    // Every third speck is a dot, the rest streaks whose length and width grow with q.
    if (j % 3 == 0) {
      f.box(at, {}, {0.002f, 0.001f, 0.0025f}, tint);
    } else {
      f.box(at, {}, {0.02f + 0.03f * q, 0.001f, 0.003f + 0.005f * q}, tint);
    }
  }
}

bool known_class(const sim::SimWorld& world, const sim::ShipState& s) { return world.defs.ships.contains(s.class_name); }

void draw_scope_contacts(Face& f, const sim::SimWorld& world, bool concealed, double cover, bool reduce_motion) {
  ScopeContactMemory& memory = scope_contact_memory();
  const double clock = world.time_s;
  const double gap = clock - memory.updated_at_s;
  // A gap over one second, a clock that went back or one that is not a number drops every
  // remembered contact, e.g. a clock that jumped from 10.0 to 12.5.
  if (!(gap >= 0.0 && gap <= 1.0)) memory.slots.clear();
  memory.updated_at_s = clock;
  // Slots only grow, so each ship index keeps its slot.
  if (memory.slots.size() < world.ships.size()) memory.slots.resize(world.ships.size());
  const sim::ShipState& own = world.ships[0];
  // Offsets are turned into the own ship's axes, so the scope turns with the ship.
  const sim::Quat inverse = sim::quat_conjugate(own.motion.orientation);
  const uint32_t flicker_step = reduce_motion ? 0u : hud_clock_step(clock, kFlickerRate) * kHudHashStepMul;
  for (std::size_t i = 1; i < world.ships.size(); ++i) {
    const sim::ShipState& s = world.ships[i];
    ScopeContactSlot& slot = memory.slots[i];
    if (!s.alive || !known_class(world, s)) {
      slot = {};
      continue;
    }
    const sim::Vec3 rel = sim::quat_rotate(inverse, sim::vsub(s.motion.position, own.motion.position));
    const double d = sim::vlength(rel);
    // Inside range a contact is placed in proportion to its distance; beyond it the offset is
    // scaled by r/d, so its length, height included, is r and it sits at the face's edge.
    const double k = static_cast<double>(f.r) / sim::nan_max(kScopeRangeM, d);
    const ScopeContactSlot now{1, {static_cast<float>(rel[0] * k), static_cast<float>(rel[2] * k)},
                               static_cast<float>(rel[1] * k), clock};
    const float size = d <= kScopeRangeM ? kPipNear : kPipFar;
    // With own team 0 nothing counts as friendly; teammates show whatever the cover or line of
    // sight.
    if (own.team != 0 && s.team == own.team) {
      slot = now;
      f.pip(slot, size, kFriendly);
      continue;
    }
    // A hostile shows only while the own ship is not concealed, the cover level does not exceed
    // this per-ship value from 0 to 1, and nothing blocks the line of sight.
    const double flicker =
        static_cast<double>(hud_hash(flicker_step ^ (static_cast<uint32_t>(i) * kHudHashIndexMul)).b2) / 255.0;
    if (!concealed && !(cover > flicker) &&
        !sim::line_of_sight_blocked(world, own.motion.position, s.motion.position)) {
      slot = now;
      f.pip(slot, size, kHostile);
      continue;
    }
    // A hidden hostile keeps its last slot: its pip fades linearly over kScopeFadeS, then the lost
    // ring shows until kScopeLostS, then the slot is cleared, as it is for a negative age.
    if (slot.seen == 0) continue;
    const double age = clock - slot.seen_at_s;
    if (age >= 0.0 && age < kScopeFadeS) {
      const float fade = static_cast<float>(1.0 - age / kScopeFadeS);
      f.pip(slot, kPipNear, {kHostile[0] * fade, kHostile[1] * fade, kHostile[2] * fade, kHostile[3]});
    } else if (age >= kScopeFadeS && age < kScopeLostS) {
      f.lost_ring(slot);
    } else {
      slot = {};
    }
  }
}

}  // namespace

ScopeContactMemory& scope_contact_memory() {
  // Lives across frames, one per thread, and holds what the fading reads back each frame.
  thread_local ScopeContactMemory memory;
  return memory;
}

void hud_scope_instrument(const CockpitHudContext& c, std::vector<HudInstance>& out) {
  const CockpitInstruments& ins = c.cockpit.instruments;
  const Mat4f at = hud_model(c.cockpit_space, ins.scope_centre, {1.0f, 1.0f, 1.0f});
  // The scope's frame is cockpit space moved to the scope's centre, then turned by the
  // instrument's own panel frame when it has one.
  Face f{out, c.meshes, ins.scope_frame ? hud_mul(at, hud_panel_matrix(*ins.scope_frame)) : at, ins.scope_radius};
  furniture(f);
  const bool concealed = sim::ship_concealed(c.world, 0);
  const bool reduce_motion = c.options.reduce_motion;
  if (concealed) {
    static_specks(f, c.world.time_s, reduce_motion);
  } else {
    // The angle wraps every 3 s: at 4.5 s it is π, pointing away from the nose; the bar runs from
    // the centre to the rim.
    const double turn = std::fmod(c.world.time_s * (sim::kTwoPi / kSweepPeriodS), sim::kTwoPi);
    f.radial(static_cast<float>(turn), f.r / 2.0f, {0.0045f, 0.001f, f.r}, kSweep, {0.0f, 0.0f, 0.0f, 0.6f});
  }
  const double cover = sim::ship_cover_level(c.world, 0);
  draw_scope_contacts(f, c.world, concealed, cover, reduce_motion);
  // The caption cell shows only while the own ship has some cover.
  if (cover > 0.0) {
    // The "CLOUD" caption cell of the cockpit screen.
    hud_push(out, c.meshes.decal_quad, hud_model(f.frame, {0.0f, kLift, 0.7f * f.r}, {1.28f * f.r, 1.0f, 0.2f * f.r}),
             {0.75f, 0.708f, 0.0f, 1.0f}, {114.0f, 0.25f, 0.0417f, 0.8f});
  }
}

}  // namespace hv::client

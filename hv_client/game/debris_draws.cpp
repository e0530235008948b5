/*
 * Turns debris pieces, embers and ejected bodies into renderer records, all placed relative to the
 * eye. Pieces whose model is in the capital-piece table are drawn as models with a glow billboard.
 * The rest become flat instances, using the catalog's cut fragment mesh where there is one and the
 * generic chunk mesh otherwise. Distant debris and large embers are enlarged by debris_growth to
 * stay visible.
 */
#include "hv_client/game/debris_draws.hpp"

#include <algorithm>
#include <cmath>

#include "hv_client/game/billboard_records.hpp"
#include "hv_client/game/debris.hpp"
#include "hv_client/game/effect_bodies.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

using sim::Vec3;

constexpr double kMaxGlowHalfWidthM = 400.0;
constexpr double kGlowFadeStartS = 3.2;
constexpr double kGlowFadeS = 2.3;
constexpr double kGlowFloor = 0.14;
constexpr double kEngineGlowMaxAgeS = 5.5;
constexpr Vec4f kHotOrange{1.0f, 0.4f, 0.1f, 1.0f};
constexpr Vec4f kWhiteHot{1.0f, 0.92f, 0.75f, 1.0f};
constexpr Vec4f kChunkHeat{1.0f, 0.42f, 0.12f, 1.0f};
constexpr float kHullGrain = 0.25f;
constexpr float kPlainStrength = 0.9f;
// From this age a fragment starts to dissolve, reaching all of it at the end of its life.
constexpr double kDissolveStartS = 0.9;

// Far debris is drawn up to four times larger so that it stays visible.
double debris_growth(double distance) { return sim::nan_min(sim::nan_max(distance - 300.0, 0.0) / 700.0 + 1.0, 4.0); }

// Null for a generic chunk, an unknown model or an index past the model's pieces; callers skip the
// piece on null.
const CapitalPiece* table_piece(const PieceModelTable& table, const DebrisPiece& piece) {
  if (!piece.shape) return nullptr;
  const auto it = table.find(piece.shape->model);
  if (it == table.end() || piece.shape->index >= it->second.size()) return nullptr;
  return &it->second[piece.shape->index];
}

// k weights a: k = 1 gives a and k = 0 gives b.
Vec4f debris_mix(const Vec4f& a, const Vec4f& b, float k) {
  return {k * a[0] + (1.0f - k) * b[0], k * a[1] + (1.0f - k) * b[1], k * a[2] + (1.0f - k) * b[2],
          k * a[3] + (1.0f - k) * b[3]};
}

Vec4f debris_scaled(const Vec4f& a, float k) { return {a[0] * k, a[1] * k, a[2] * k, a[3] * k}; }

// The mesh of fragment `index` of `model`, when the catalog cut one.
std::optional<std::uint64_t> fragment_mesh(const ModelCatalog& catalog, const DebrisShape& shape) {
  // The same bounds check as table_piece, here against the catalog's cut fragments.
  const auto it = catalog.wreck_fragments.find(shape.model);
  if (it == catalog.wreck_fragments.end() || shape.index >= it->second.size()) return std::nullopt;
  return it->second[shape.index].mesh;
}

}  // namespace

std::optional<Billboard> debris_piece_glow_billboard(const PieceModelTable& table, const Vec3& eye,
                                                     const DebrisPiece& piece) {
  if (!piece.shape || !table.contains(piece.shape->model)) return std::nullopt;
  // f0 is the progress through the fade that starts at 3.2 s; f1 is the progress through the first
  // 3.2 s.
  const double f0 = sim::nan_max(0.0, (piece.age - kGlowFadeStartS) / kGlowFadeS);
  const double f1 = sim::nan_max(0.0, piece.age / kGlowFadeStartS);
  const double a = f0 > 1.0 ? 0.0 : kGlowFloor * (1.0 - f0);
  const double b = f1 > 1.0 ? 0.0 : (1.0 - f1) * (1.0 - f1);
  // The brighter of the two curves wins. At age 1 s, b = (1 - 0.3125)² ≈ 0.47 beats the floor of
  // 0.14. At 4 s, b is 0 and a = 0.14 * (1 - 0.35) ≈ 0.09. From 5.5 s both are 0.
  const double t = a > b ? a : b;
  const double growth = debris_growth(sim::vlength(sim::vsub(piece.position, eye)));
  // The half-width runs from 3 to 6 times visual_scale * size_class as t goes from 0 to 1, is then
  // enlarged with distance, and is capped at 400 m.
  const double half = sim::nan_min(
      static_cast<double>(piece.visual_scale) * piece.size_class * (3.0 * t + 3.0) * growth, kMaxGlowHalfWidthM);
  // The fractional part of the scaled centre x gives each piece of a model its own seed, which
  // stays the same from frame to frame.
  const float cx = 0.13f * piece.centre[0];
  const float seed = std::min(std::fabs(cx - std::trunc(cx)), 1.0f);
  const auto tf = static_cast<float>(t);
  return round_billboard(eye_relative(piece.position, eye), static_cast<float>(half),
                         {1.0f, 0.42f + 0.2f * tf, 0.1f + 0.2f * tf}, 0.8f * tf, {1.4f, seed, 0.0f, 10.0f});
}

std::optional<ModelDraw> debris_piece_model_draw(const PieceModelTable& table, const Vec3& eye,
                                                 const DebrisPiece& piece) {
  const CapitalPiece* model = table_piece(table, piece);
  if (!model) return std::nullopt;
  const double left = piece.lifetime - piece.age;
  // k stays 1 until the last 1.2 s and then falls linearly to 0.6. In the last 0.5 s it is also
  // multiplied by 2 * left: with 0.25 s left, k = 0.683 * 0.5 ≈ 0.34.
  double k = 0.6 + 0.4 * sim::clamp(left / 1.2, 0.0, 1.0);
  if (left < 0.5) k *= sim::nan_max(2.0 * left, 0.0);
  const double s = k * static_cast<double>(piece.visual_scale);
  const Vec3 c{piece.centre[0], piece.centre[1], piece.centre[2]};
  // The piece's centre point sits at its position.
  const Vec3 offset = sim::vscale(sim::quat_rotate(piece.orientation, c), s);
  const Axis3f at = eye_relative(sim::vsub(piece.position, offset), eye);
  ModelDraw d;
  d.model = placed_matrix(piece.orientation, {s, s, s}, at);
  d.livery = {piece.tint[0], piece.tint[1], piece.tint[2], 1.0f};
  d.model_index = model->model;
  return d;
}

void debris_glow_billboards(std::span<const DebrisGlow> glows, const Vec3& eye, std::vector<Billboard>& out) {
  reserve_more(out, glows.size());
  for (std::size_t i = 0; i < glows.size(); ++i) {
    const DebrisGlow& g = glows[i];
    // Large embers (size above 1.5) grow with distance and are drawn at 0.6 width; small ones keep
    // a fixed size.
    const bool big = g.size > 1.5f;
    const double k = debris_growth(sim::vlength(sim::vsub(g.position, eye)));
    const double s = big ? static_cast<double>(g.size) * k : g.size;
    const double r = g.age / kDebrisGlowLifeS;
    // r runs from 0 to 1 over the glow's life, so the half-width grows from 1.4 to 4.6 times s.
    // heat reaches 0 halfway through.
    const double half = (1.4 + 3.2 * r) * s * (big ? 0.6 : 1.0);
    const double heat = sim::nan_max(1.0 - 2.0 * r, 0.0) * g.intensity;
    const double seed = 0.137 * static_cast<double>(i);
    const Rgb rgb{static_cast<float>(0.13 + 0.4 * heat), static_cast<float>(0.11 + 0.14 * heat),
                  static_cast<float>(0.095 + 0.03 * heat)};
    // A cloud puff that dims what lies behind it while it is young.
    const double dim = sim::clamp(0.85 * (1.0 - r * r), 0.0, 1.0);
    out.push_back(round_billboard(eye_relative(g.position, eye), static_cast<float>(half), rgb,
                                  static_cast<float>(1.0 - 0.8 * r * r),
                                  {big ? 1.15f : 1.6f, static_cast<float>(seed - std::floor(seed)), 0.0f,
                                   static_cast<float>(10.0 + dim)}));
  }
}

void debris_engine_glow_billboards(std::span<const DebrisPiece> pieces, const PieceModelTable& table,
                                   const Vec3& eye, std::vector<Billboard>& out) {
  // An empty table means no piece can be drawn with a model, so nothing is emitted.
  if (table.empty()) return;
  for (const DebrisPiece& p : pieces) {
    // Written negated so that a NaN age is also skipped, along with held pieces and pieces 5.5 s
    // old or older.
    if (p.hold > 0.0 || !(p.age < kEngineGlowMaxAgeS)) continue;
    if (auto b = debris_piece_glow_billboard(table, eye, p)) out.push_back(*b);
  }
}

void debris_model_draws(std::span<const DebrisPiece> pieces, const PieceModelTable& table, const Vec3& eye,
                        std::vector<ModelDraw>& out) {
  if (table.empty()) return;
  for (const DebrisPiece& p : pieces) {
    if (auto d = debris_piece_model_draw(table, eye, p)) out.push_back(*d);
  }
}

void debris_flat_instances(std::span<const DebrisPiece> pieces, const ModelCatalog& catalog, const Vec3& eye,
                           std::vector<MeshInstance>& out) {
  for (const DebrisPiece& p : pieces) {
    // Pieces of models listed in capital_pieces are skipped here; they are drawn as models
    // instead.
    if (p.shape && catalog.capital_pieces.contains(p.shape->model)) continue;
    // fade stays 1 until the last 0.8 s of life and then falls to 0, shrinking the draw.
    const double fade = sim::clamp((p.lifetime - p.age) / 0.8, 0.0, 1.0);
    const Axis3f at = eye_relative(p.position, eye);
    const Vec3 chunk_scale{2.0 * p.scale[0] * fade, 2.0 * p.scale[1] * fade, 2.0 * p.scale[2] * fade};
    if (!p.shape) {
      // heat falls from 1 at spawn to 0 at 1.8 s, and the tint moves from 75 % chunk heat back to
      // the piece's own tint.
      const auto heat = static_cast<float>(sim::clamp(1.0 - p.age / 1.8, 0.0, 1.0));
      const Vec4f tint = debris_mix(kChunkHeat, {p.tint[0], p.tint[1], p.tint[2], p.tint[3]}, 0.75f * heat);
      out.push_back(placed_draw(p.orientation, chunk_scale, at, tint, {0.0f, kHullGrain, kPlainStrength, 1.6f * heat},
                                catalog.debris_chunk));
      continue;
    }
    // White hot, cooling through orange to a scorched shade of the ship's colour.
    const auto j = static_cast<float>(sim::clamp(p.age / 2.4, 0.0, 1.0));
    const Vec4f own = debris_scaled({p.tint[0], p.tint[1], p.tint[2], p.tint[3]}, 0.35f);
    // For j below 0.25 (age under 0.6 s) the tint goes from white hot to orange. Then until age
    // 1.8 s it goes from orange to the ship's colour at 35 % brightness.
    const Vec4f tint = j < 0.25f ? debris_mix(kHotOrange, kWhiteHot, 4.0f * j)
                                 : debris_mix(own, kHotOrange, std::min(2.0f * (j - 0.25f), 1.0f));
    // Emission falls from 3 at spawn to 0 at 2.4 s, quadratically.
    const float emissive = 3.0f * (1.0f - j) * (1.0f - j);
    if (const auto mesh = fragment_mesh(catalog, *p.shape)) {
      // A strength of 2 and up dissolves that share of the surface with an ember edge. A life of
      // 0.9 s or less must not divide by nothing.
      const double span = sim::nan_max(p.lifetime - kDissolveStartS, 1e-6);
      // Example: with a lifetime of 5.1 s, span is 4.2; at age 3 s dissolve is 0.5, so the
      // strength is 2.5.
      const double dissolve = sim::clamp((p.age - kDissolveStartS) / span, 0.0, 1.0);
      const double s = fade * static_cast<double>(p.visual_scale);
      out.push_back(placed_draw(p.orientation, {s, s, s}, at, tint,
                                {0.0f, kHullGrain, static_cast<float>(2.0 + dissolve), emissive}, *mesh));
    } else {
      out.push_back(placed_draw(p.orientation, chunk_scale, at, tint, {0.0f, kHullGrain, kPlainStrength, emissive},
                                catalog.debris_chunk));
    }
  }
}

void effect_body_flat_instances(std::span<const EffectBody> bodies, double ahead_s, const Vec3& eye,
                                const ModelCatalog& catalog, const sim::SimWorld& world,
                                std::vector<MeshInstance>& out) {
  // The team of ship 0 is taken as the viewer's side; an empty ship list gives team 0.
  const std::uint8_t own_team = world.ships.empty() ? 0 : world.ships[0].team;
  for (const EffectBody& b : bodies) {
    // Position and spin are extrapolated by ahead_s from the stored state, without changing the
    // body itself.
    const Vec3 position = sim::vadd(b.position, sim::vscale(b.velocity, ahead_s));
    const double half = b.spin_rate * ahead_s * 0.5;
    const double s = std::sin(half);
    const sim::Quat turn{b.spin_axis[0] * s, b.spin_axis[1] * s, b.spin_axis[2] * s, std::cos(half)};
    const sim::Quat orientation = sim::quat_normalize(sim::quat_mul(turn, b.orientation));
    // Owner 0 always counts as friendly. Any other owner counts as friendly only when it is a
    // valid ship index, the viewer's team is nonzero and the two teams match.
    const bool friendly =
        b.owner == 0 || (b.owner < world.ships.size() && own_team != 0 && world.ships[b.owner].team == own_team);
    const Vec4f tint = friendly ? kFriendlyHull : kHostileHull;
    // By default the chunk mesh is stretched to 1.8 along z. A named body whose mesh is found uses
    // that mesh at unit scale.
    std::uint64_t mesh = catalog.debris_chunk;
    Vec3 scale{0.9, 0.8, 1.8};
    if (b.name) {
      if (const auto it = catalog.mesh_index.find(*b.name); it != catalog.mesh_index.end()) {
        mesh = it->second;
        scale = {1.0, 1.0, 1.0};
      }
    }
    out.push_back(
        placed_draw(orientation, scale, eye_relative(position, eye), tint, {0.0f, kHullGrain, kPlainStrength, 0.0f}, mesh));
  }
}

}  // namespace hv::client

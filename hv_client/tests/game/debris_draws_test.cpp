/*
 * Tests how debris turns into draw data. A debris piece either names a model and an index into
 * that model's piece list or, with no shape, is a plain chunk. Glow billboards, model draws and
 * flat mesh instances are all built relative to the eye, so a piece 10 m ahead along x lands at x
 * = 10. The pieces' age against their lifetime drives how hot, bright or shrunken they draw.
 * Ejected effect bodies are tinted friendly or hostile by comparing their owner's team with ship
 * 0's.
 */
#include "hv_client/game/debris_draws.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_client/game/debris.hpp"
#include "hv_client/game/effect_bodies.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace game_debris_draws_test {
namespace {

// The eye sits off the origin so that results relative to it can be told apart from world
// positions.
constexpr sim::Vec3 kEye{100.0, 0.0, 0.0};
constexpr std::array<float, 4> kShipTint{0.2f, 0.55f, 1.0f, 1.0f};

PieceModelTable table() {
  PieceModelTable t;
  // "cap" lists two pieces, so index 2 is one past the end.
  t["cap"] = {CapitalPiece{40, 100, {1, 0, 0}}, CapitalPiece{41, 50, {0, 2, 0}}};
  return t;
}

// Defaults for each case: an 8 s lifetime, scale 1.5, size class 2 and centre (10, 0, 0), placed
// `distance` metres from the eye along +x.
DebrisPiece piece_of(std::string model, std::uint64_t index, double age, double distance = 10.0) {
  DebrisPiece p;
  p.shape = DebrisShape{std::move(model), index};
  p.age = age;
  p.lifetime = 8.0;
  p.position = {kEye[0] + distance, 0.0, 0.0};
  p.visual_scale = 1.5f;
  p.size_class = 2.0f;
  p.centre = {10.0f, 0.0f, 0.0f};
  p.tint = kShipTint;
  return p;
}

// The length of a matrix column's first three components is the scale along that axis.
float length3(const Vec4f& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(DebrisDraws, PieceGlowFallsFadesAndGrowsWithDistance) {
  const PieceModelTable t = table();
  const auto at_age = [&](double age, double distance = 10.0) {
    return debris_piece_glow_billboard(t, kEye, piece_of("cap", 0, age, distance));
  };
  const auto young = at_age(0.0);
  ASSERT_TRUE(young.has_value());
  const Vec4f glow{1.0f, 0.62f, 0.3f, 0.8f};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(young->colour[i], glow[i]);
  // 1.5 visual scale * 2 size class * 6 = 18 m for a near piece.
  EXPECT_FLOAT_EQ(young->pos_size[3], 1.5f * 2.0f * 6.0f);
  EXPECT_EQ(young->pos_size[0], 10.0f);
  EXPECT_EQ(young->axis_len, (Vec4f{}));
  // The seed is the fraction of 0.13 x centre.x: 1.3 -> 0.3.
  EXPECT_NEAR(young->shape[1], 0.3f, 1e-6f);
  EXPECT_EQ(young->shape[3], 10.0f);

  struct Case {
    double age;
    double t;
  };
  // The fade factor t for each age: 0.6875 squared at 1 s, 0.14 at 2.5 s, 0.07 at 4.35 s and 0
  // from 5.5 s. Alpha is 0.8 * t, and green runs from 0.42 up toward 0.62 as t grows.
  for (const Case c : {Case{1.0, 0.6875 * 0.6875}, Case{2.5, 0.14}, Case{4.35, 0.07}, Case{5.5, 0.0}, Case{9.0, 0.0}}) {
    const auto b = at_age(c.age);
    ASSERT_TRUE(b.has_value()) << c.age;  // a glow of no strength is still handed out
    EXPECT_NEAR(b->colour[3], 0.8 * c.t, 1e-6) << c.age;
    EXPECT_NEAR(b->colour[1], 0.42 + 0.2 * c.t, 1e-6) << c.age;
  }
  // Far pieces grow: twice at 1000 m, four times from 2400 m; never wider than 400 m.
  EXPECT_FLOAT_EQ(at_age(0.0, 1000.0)->pos_size[3], 36.0f);
  EXPECT_FLOAT_EQ(at_age(0.0, 2400.0)->pos_size[3], 72.0f);
  EXPECT_FLOAT_EQ(at_age(0.0, 9000.0)->pos_size[3], 72.0f);
  DebrisPiece huge = piece_of("cap", 0, 0.0, 3000.0);
  huge.visual_scale = 100.0f;
  EXPECT_EQ(debris_piece_glow_billboard(t, kEye, huge)->pos_size[3], 400.0f);

  // Chunks and models the table lacks give nothing.
  DebrisPiece chunk = piece_of("cap", 0, 0.0);
  chunk.shape.reset();
  EXPECT_FALSE(debris_piece_glow_billboard(t, kEye, chunk).has_value());
  EXPECT_FALSE(debris_piece_glow_billboard(t, kEye, piece_of("fighter", 0, 0.0)).has_value());
}

TEST(DebrisDraws, PieceModelShrinksAtTheEndAndKeepsItsCentreInPlace) {
  const PieceModelTable t = table();
  struct Case {
    double left;
    double k;
  };
  // Shrinking starts 1.2 s before the end: with 2 s or 1.2 s left the scale stays full, with 0.25
  // s left it is (0.6 + 0.4 * 0.25 / 1.2) * 0.5, about 0.342, and at the end it is 0.
  for (const Case c : {Case{2.0, 1.0}, Case{1.2, 1.0}, Case{0.25, (0.6 + 0.4 * 0.25 / 1.2) * 0.5}, Case{0.0, 0.0}}) {
    DebrisPiece p = piece_of("cap", 1, 8.0 - c.left);
    p.orientation = {0.0, std::sqrt(0.5), 0.0, std::sqrt(0.5)};  // +x turns to -z
    const auto d = debris_piece_model_draw(t, kEye, p);
    ASSERT_TRUE(d.has_value()) << c.left;
    EXPECT_EQ(d->model_index, 41u);
    EXPECT_NEAR(length3(d->model[0]), 1.5 * c.k, 1e-6) << c.left;
    EXPECT_EQ(d->model[3][3], 1.0f);
    // The centre (10, 0, 0) scaled and turned lands on the piece's position.
    EXPECT_NEAR(d->model[3][0], 10.0, 1e-5);
    EXPECT_NEAR(d->model[3][2], 1.5 * c.k * 10.0, 1e-5) << c.left;
    EXPECT_EQ(d->livery, (Vec4f{0.2f, 0.55f, 1.0f, 1.0f}));
  }
  EXPECT_NEAR(0.6 + 0.4 * 0.25 / 1.2, 0.6833, 1e-4);  // so 0.25 s left draws at about 0.342
  // An index equal to the list's length, an unknown name or a chunk: no draw.
  EXPECT_FALSE(debris_piece_model_draw(t, kEye, piece_of("cap", 2, 0.0)).has_value());
  EXPECT_FALSE(debris_piece_model_draw(t, kEye, piece_of("other", 0, 0.0)).has_value());
  DebrisPiece chunk = piece_of("cap", 0, 0.0);
  chunk.shape.reset();
  EXPECT_FALSE(debris_piece_model_draw(t, kEye, chunk).has_value());
}

TEST(DebrisDraws, EngineGlowsOnlyForFreeYoungPieces) {
  const PieceModelTable t = table();
  DebrisPiece held = piece_of("cap", 0, 0.2);
  held.hold = 0.1;
  // Only the third piece glows: the first is still held, the second is at 5.5 s where the glow
  // reaches 0, and the fourth names a model the table lacks.
  const std::vector<DebrisPiece> pieces{held, piece_of("cap", 0, 5.5), piece_of("cap", 1, 5.4), piece_of("x", 0, 1.0)};
  std::vector<Billboard> out;
  debris_engine_glow_billboards(pieces, t, kEye, out);
  ASSERT_EQ(out.size(), 1u);
  // The engine glow fades linearly from 3.2 s to 5.5 s (3.2 + 2.3), on top of the 0.14 piece
  // factor at that age.
  EXPECT_FLOAT_EQ(out[0].colour[3], static_cast<float>(0.8 * 0.14 * (1.0 - (5.4 - 3.2) / 2.3)));
}

TEST(DebrisDraws, EmbersGrowWithDistanceCoolAndFade) {
  // Embers at 1000 m and 200 m with a large last field, one at 1000 m with a small one, and two
  // near ones aged 3 s and 1.5 s.
  const std::vector<DebrisGlow> glows{{{kEye[0] + 1000.0, 0, 0}, 0.0, 1.0f, 2.0f},
                                      {{kEye[0] + 200.0, 0, 0}, 0.0, 1.0f, 2.0f},
                                      {{kEye[0] + 1000.0, 0, 0}, 0.0, 1.0f, 1.0f},
                                      {{kEye[0] + 10.0, 0, 0}, 3.0, 1.0f, 1.0f},
                                      {{kEye[0] + 10.0, 0, 0}, 1.5, 1.0f, 1.0f}};
  std::vector<Billboard> out;
  debris_glow_billboards(glows, kEye, out);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_FLOAT_EQ(out[0].pos_size[3], 1.4f * 4.0f * 0.6f);  // k 2, s 4, factor 0.6
  EXPECT_FLOAT_EQ(out[1].pos_size[3], 1.4f * 2.0f * 0.6f);  // k 1, s 2
  EXPECT_FLOAT_EQ(out[2].pos_size[3], 1.4f);                // small embers do not grow
  EXPECT_EQ(out[0].colour, (Vec4f{0.53f, 0.25f, 0.125f, 1.0f}));
  EXPECT_EQ(out[0].shape[0], 1.15f);
  EXPECT_EQ(out[2].shape[0], 1.6f);
  EXPECT_FLOAT_EQ(out[1].shape[1], 0.137f);
  EXPECT_FLOAT_EQ(out[0].shape[3], 10.85f);
  // Age 3: intensity 0.2, no heat; age 1.5: no heat either.
  EXPECT_FLOAT_EQ(out[3].colour[3], 0.2f);
  EXPECT_EQ(out[3].colour[0], 0.13f);
  EXPECT_EQ(out[4].colour[0], 0.13f);
  // An ember grows with age: 3 s adds 3.2 m to the base 1.4 m.
  EXPECT_FLOAT_EQ(out[3].pos_size[3], 1.4f + 3.2f);
}

ModelCatalog debris_catalog() {
  ModelCatalog c;
  // Chunk mesh 7, two fighter fragments 30 and 31, one capital piece, and mesh 12 named "canopy"
  // for the ejected bodies.
  c.debris_chunk = 7;
  c.wreck_fragments["fighter"] = {WreckFragment{30, 12, {0, 0, 1}}, WreckFragment{31, 20, {0, 0, -1}}};
  c.capital_pieces["cap"] = {CapitalPiece{40, 100, {1, 0, 0}}};
  c.mesh_index["canopy"] = 12;
  return c;
}

TEST(DebrisDraws, FlatChunksAndFragmentsCoolAndDissolve) {
  const ModelCatalog cat = debris_catalog();
  DebrisPiece chunk = piece_of("", 0, 0.0);
  chunk.shape.reset();
  // Chunk z scale 3 is drawn at twice its size, so the m2 column is 6 long.
  chunk.scale = {1.0f, 2.0f, 3.0f};
  chunk.lifetime = 4.5;
  DebrisPiece cooled = chunk;
  cooled.age = 1.8;
  DebrisPiece fading = piece_of("fighter", 1, 7.6);  // 0.4 s left: half size
  DebrisPiece short_lived = piece_of("fighter", 0, 0.5);
  short_lived.lifetime = 0.8;  // a dissolve over no time at all stays finite
  DebrisPiece unknown = piece_of("fighter", 2, 1.2);
  const std::vector<DebrisPiece> pieces{chunk, cooled, piece_of("cap", 0, 1.0), fading, short_lived, unknown};
  std::vector<MeshInstance> out;
  debris_flat_instances(pieces, cat, kEye, out);
  // Six pieces give five instances because the capital piece is drawn as a model.
  ASSERT_EQ(out.size(), 5u);  // the capital piece is drawn as a model

  const RenderInstance& hot = out[0].instance;
  EXPECT_EQ(out[0].mesh, 7u);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::array<float, 4> heat{1.0f, 0.42f, 0.12f, 1.0f};
    // A fresh chunk's tint is three quarters heat colour and one quarter ship tint.
    EXPECT_FLOAT_EQ(hot.tint[i], 0.75f * heat[i] + 0.25f * kShipTint[i]);
  }
  EXPECT_EQ(hot.material, (Vec4f{0.0f, 0.25f, 0.9f, 1.6f}));
  EXPECT_FLOAT_EQ(length3(hot.m2), 6.0f);  // twice its size
  // By 1.8 s the chunk has cooled to the plain ship tint and its glow term is 0.
  EXPECT_EQ(out[1].instance.tint, (Vec4f{kShipTint}));
  EXPECT_EQ(out[1].instance.material[3], 0.0f);

  const RenderInstance& f = out[2].instance;
  EXPECT_EQ(out[2].mesh, 31u);
  // Fragment 1 with 0.4 s left draws at half size, times the 1.5 visual scale.
  EXPECT_FLOAT_EQ(length3(f.m0), 0.5f * 1.5f);
  const double j = 1.0;  // past 2.4 s: scorched ship colour
  EXPECT_FLOAT_EQ(f.tint[0], 0.35f * 0.2f);
  EXPECT_FLOAT_EQ(f.material[3], static_cast<float>(3.0 * (1.0 - j) * (1.0 - j)));
  // The dissolve term is 2 plus its progress, (age - 0.9) / (lifetime - 0.9), here (7.6 - 0.9) /
  // 7.1.
  EXPECT_FLOAT_EQ(f.material[2], static_cast<float>(2.0 + (7.6 - 0.9) / (8.0 - 0.9)));

  const RenderInstance& s = out[3].instance;
  EXPECT_EQ(out[3].mesh, 30u);
  EXPECT_TRUE(std::isfinite(s.material[2]));
  EXPECT_EQ(s.material[2], 2.0f);  // age 0.5 is before the dissolve starts
  // Young fragments glow white-hot toward orange.
  const float k = 4.0f * static_cast<float>(0.5 / 2.4);
  EXPECT_FLOAT_EQ(s.tint[1], k * 0.4f + (1.0f - k) * 0.92f);

  // A fragment index the catalog lacks falls back to the chunk at plain strength.
  EXPECT_EQ(out[4].mesh, 7u);
  EXPECT_EQ(out[4].instance.material[2], 0.9f);
}

TEST(DebrisDraws, EjectedBodiesMoveAheadAndTakeTheirSide) {
  const ModelCatalog cat = debris_catalog();
  sim::SimWorld world;
  world.ships.resize(3);
  world.ships[0].team = 1;
  world.ships[1].team = 1;
  world.ships[2].team = 2;
  EffectBody own;
  own.owner = 0;
  own.position = {kEye[0], 5.0, 0.0};
  own.velocity = {0.0, 0.0, -60.0};
  EffectBody mate = own;
  mate.owner = 1;
  mate.name = "canopy";
  EffectBody foe = own;
  foe.owner = 2;
  foe.name = "no_such_mesh";
  EffectBody stray = own;
  stray.owner = 9;
  std::vector<MeshInstance> out;
  // ship 0's team decides the side: owner 1 shares team 1 and is friendly; owner 2 is hostile, and
  // owner 9, past the end of the ship list, is hostile too.
  effect_body_flat_instances(std::vector<EffectBody>{own, mate, foe, stray}, 0.01, kEye, cat, world, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].instance.tint, kFriendlyHull);
  EXPECT_EQ(out[1].instance.tint, kFriendlyHull);
  EXPECT_EQ(out[2].instance.tint, kHostileHull);
  EXPECT_EQ(out[3].instance.tint, kHostileHull);
  // Each body moves ahead by velocity * dt, -60 * 0.01 = -0.6 in z; x is 0 because the body sits
  // at the eye's x.
  EXPECT_EQ(out[0].instance.m3, (Vec4f{0.0f, 5.0f, -0.6f, 1.0f}));
  EXPECT_EQ(out[1].mesh, 12u);
  EXPECT_FLOAT_EQ(length3(out[1].instance.m2), 1.0f);
  // A name with no mesh falls back to chunk 7, drawn at 0.9 by 1.8; "canopy" finds mesh 12 at unit
  // scale.
  EXPECT_EQ(out[2].mesh, 7u);
  EXPECT_FLOAT_EQ(length3(out[2].instance.m0), 0.9f);
  EXPECT_FLOAT_EQ(length3(out[2].instance.m2), 1.8f);
  EXPECT_EQ(out[0].instance.material, (Vec4f{0.0f, 0.25f, 0.9f, 0.0f}));
  // With no team of its own every other owner is hostile.
  world.ships[0].team = 0;
  effect_body_flat_instances(std::vector<EffectBody>{mate}, 0.0, kEye, cat, world, out);
  EXPECT_EQ(out.back().instance.tint, kHostileHull);
}

}  // namespace
}  // namespace game_debris_draws_test
}  // namespace hv::client

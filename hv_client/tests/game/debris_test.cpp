#include "hv_client/game/debris.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "hv_client/game/particles.hpp"
#include "hv_client/mesh/wreck_shape.hpp"

namespace hv::client {
namespace game_debris_test {
namespace {

constexpr std::array<float, 4> kTint{1.0f, 0.25f, 0.1f, 1.0f};
constexpr sim::Quat kIdentity{0.0, 0.0, 0.0, 1.0};

// The fraction k of generator state s, written out from the rule.
double fraction(std::uint32_t s, std::uint32_t k) {
  std::uint32_t x = s + 7919u * k;
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return static_cast<double>(x & 0xffffffu) / 16777216.0;
}

// A registered shape for the spawner to find, under a name no shipped mesh uses.
struct RegisteredShape {
  explicit RegisteredShape(std::vector<ShapePiece> pieces) { register_wreck_shape(kName, std::move(pieces)); }
  ~RegisteredShape() { register_wreck_shape(kName, {}); }
  static constexpr std::string_view kName = "debris_test_hull";
};

TEST(DebrisField, DrawsFollowTheGoldenStepAndReplaySpawnsExactly) {
  DebrisField field;
  const DebrisDraw first = next_debris_draw(field);
  EXPECT_EQ(first.state, 0x9e3779b9u);
  EXPECT_EQ(next_debris_draw(field).state, 0x9e3779b9u * 2u);
  for (std::uint32_t k = 1; k <= 12; ++k) {
    EXPECT_EQ(first.p(k), fraction(0x9e3779b9u, k));
    EXPECT_TRUE(first.p(k) >= 0.0 && first.p(k) < 1.0);
  }

  // A fresh field's first chunk takes its draws from 0x9e3779b9.
  DebrisField a;
  const sim::Vec3 at{10.0, 20.0, 30.0};
  spawn_wreck_debris(a, at, {1.0, 0.0, 0.0}, kIdentity, 8.0, kTint, "no_such_hull", 1.0f, 1.0f);
  ASSERT_EQ(a.pieces.size(), kGenericDebrisChunks);
  const auto p = [](std::uint32_t k) { return fraction(0x9e3779b9u, k); };
  const DebrisPiece& chunk = a.pieces[0];
  EXPECT_FALSE(chunk.shape.has_value());
  EXPECT_DOUBLE_EQ(chunk.spin_rate, 0.8 + 3.2 * p(9));
  const double z = 2.0 * p(1) - 1.0;
  const double az = 2.0 * std::numbers::pi * p(2);
  const sim::Vec3 dir{std::sqrt(1 - z * z) * std::cos(az), std::sqrt(1 - z * z) * std::sin(az), z};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(chunk.position[i], at[i] + p(6) * 0.2 * 8.0 * dir[i], 1e-12);
    EXPECT_NEAR(chunk.velocity[i], (i == 0 ? 0.8 : 0.0) + (8.0 + 24.0 * p(7)) * dir[i], 1e-12);
  }
  EXPECT_FLOAT_EQ(chunk.scale[0], static_cast<float>((0.25 + 0.55 * p(10)) * 8.0 * 0.25));
  EXPECT_DOUBLE_EQ(chunk.lifetime, 4.5);
  EXPECT_EQ(chunk.size_class, 1.0f);

  // Spawns in sequence continue the sequence: a replay gives the same debris.
  const RegisteredShape shape({{{0, 0, 2}, 40}, {{0, 0, -2}, 10}});
  spawn_wreck_debris(a, at, {}, kIdentity, 30.0, kTint, RegisteredShape::kName, 1.5f, 2.0f);
  DebrisField b;
  spawn_wreck_debris(b, at, {1.0, 0.0, 0.0}, kIdentity, 8.0, kTint, "no_such_hull", 1.0f, 1.0f);
  spawn_wreck_debris(b, at, {}, kIdentity, 30.0, kTint, RegisteredShape::kName, 1.5f, 2.0f);
  EXPECT_EQ(a.pieces, b.pieces);
  EXPECT_EQ(a.rng, b.rng);
  EXPECT_EQ(a.pieces.size(), kGenericDebrisChunks + 2);
}

TEST(DebrisField, ShapePiecesFlyFromTheirCentresAndSmallOnesCling) {
  // W = 10: the 10-triangle piece flies at once, the empty one clings.
  const RegisteredShape shape({{{0, 0, 0}, 10}, {{3, 0, 0}, 0}});
  DebrisField field;
  const sim::Quat quarter_y{0.0, std::sqrt(0.5), 0.0, std::sqrt(0.5)};  // +x turns to -z
  spawn_wreck_debris(field, {100.0, 0.0, 0.0}, {0.0, 0.0, 10.0}, quarter_y, 24.0, kTint, RegisteredShape::kName, 1.0f,
                     1.0f);
  ASSERT_EQ(field.pieces.size(), 2u);
  const DebrisPiece& big = field.pieces[0];
  const DebrisPiece& small = field.pieces[1];
  EXPECT_EQ(big.shape, (DebrisShape{std::string(RegisteredShape::kName), 0}));
  EXPECT_EQ(small.shape, (DebrisShape{std::string(RegisteredShape::kName), 1}));
  EXPECT_EQ(big.hold, 0.0);
  const double p9 = fraction(0x9e3779b9u * 2u, 9);
  EXPECT_DOUBLE_EQ(small.hold, 0.2 + 0.35 * p9 + 0.03);
  // Placed at its centre turned by the ship: (3, 0, 0) becomes (0, 0, -3).
  EXPECT_NEAR(small.position[0], 100.0, 1e-12);
  EXPECT_NEAR(small.position[2], -3.0, 1e-12);
  EXPECT_EQ(small.centre, (std::array<float, 3>{3, 0, 0}));
  EXPECT_EQ(big.size_class, 2.0f);
  EXPECT_DOUBLE_EQ(big.lifetime, 4.5 + 24.0 / 40.0);
  EXPECT_EQ(big.orientation, quarter_y);

  // Equal triangle counts: nothing is held.
  const RegisteredShape equal({{{1, 0, 0}, 7}, {{-1, 0, 0}, 7}, {{0, 1, 0}, 7}});
  DebrisField even;
  spawn_wreck_debris(even, {}, {}, kIdentity, 10.0, kTint, RegisteredShape::kName, 1.0f, 1.0f);
  for (const DebrisPiece& p : even.pieces) EXPECT_EQ(p.hold, 0.0);
}

TEST(DebrisField, ExplosionsAbove40MetresThrowPiecesAtAShareOfTheirSize) {
  const RegisteredShape shape({{{0, 0, 1}, 4}});
  struct Case {
    double size;
    float speed_scale;
  };
  for (const Case c : {Case{40.0, 3.0f}, Case{40.5, 3.0f}}) {
    DebrisField field;
    spawn_wreck_debris(field, {}, {}, kIdentity, c.size, kTint, RegisteredShape::kName, 1.0f, c.speed_scale);
    ASSERT_EQ(field.pieces.size(), 1u);
    const double p7 = fraction(0x9e3779b9u, 7);
    const double heft = 1.3 - 0.5;  // the piece is the largest: share 1
    const double expected = c.size > 40.0 ? (0.08 + 0.25 * p7) * c.size * heft
                                          : (3.0 + 13.0 * p7) * heft * c.speed_scale * std::min(c.size / 12.0, 5.0);
    EXPECT_NEAR(sim::vlength(field.pieces[0].velocity), expected, 1e-9) << c.size;
  }
}

TEST(DebrisField, UpdateHoldsDampsSpinsAndDropsInOrder) {
  DebrisField field;
  const auto piece = [](float size_class, double age, double hold, double lifetime) {
    DebrisPiece p;
    p.shape = DebrisShape{"x", 0};
    p.size_class = size_class;
    p.age = age;
    p.hold = hold;
    p.lifetime = lifetime;
    p.velocity = {10.0, 0.0, 0.0};
    p.spin_axis = {0.0, 1.0, 0.0};
    p.spin_rate = 2.0;
    return p;
  };
  field.pieces = {piece(2.0f, 1.6, 0.0, 9.0),   // heavy and old enough: damped
                  piece(2.0f, 1.5, 0.0, 9.0),   // not yet past 1.5 s when the step starts
                  piece(1.0f, 4.0, 0.0, 9.0),   // class 1: never damped
                  piece(3.0f, 0.0, 0.1, 9.0),   // held: drifts, no spin
                  piece(1.0f, 8.99, 0.0, 9.0),  // reaches its lifetime this step
                  piece(1.0f, 0.0, 0.0, std::numeric_limits<double>::quiet_NaN())};
  field.glows = {{{}, 2.97, 1.0f, 1.0f}, {{}, 1.0, 0.5f, 1.0f}, {{}, 2.999, 0.5f, 2.0f}};
  const double dt = 0.05;
  update_debris_pieces(field, dt);
  ASSERT_EQ(field.pieces.size(), 4u);
  EXPECT_DOUBLE_EQ(field.pieces[0].velocity[0], 10.0 * std::exp(-0.6 * dt));
  EXPECT_DOUBLE_EQ(field.pieces[1].velocity[0], 10.0);
  EXPECT_DOUBLE_EQ(field.pieces[2].velocity[0], 10.0);
  EXPECT_DOUBLE_EQ(field.pieces[2].position[0], 10.0 * dt);
  const DebrisPiece& held = field.pieces[3];
  EXPECT_NEAR(held.position[0], 10.0 * 0.15 * dt, 1e-15);
  EXPECT_NEAR(held.hold, 0.05, 1e-15);
  EXPECT_EQ(held.orientation, kIdentity);
  EXPECT_DOUBLE_EQ(held.age, dt);
  // A free piece turned about the world y axis by spin x dt.
  const double h = 2.0 * dt * 0.5;
  EXPECT_NEAR(field.pieces[2].orientation.y, std::sin(h), 1e-15);
  EXPECT_NEAR(field.pieces[2].orientation.w, std::cos(h), 1e-15);
  // Glows live 3 s; the survivors keep their order.
  ASSERT_EQ(field.glows.size(), 1u);
  EXPECT_DOUBLE_EQ(field.glows[0].age, 1.05);
}

TEST(DebrisField, SmokeAndEmbersRespectTheirCapsTimersAndBurnTime) {
  const auto burning = [](double age, float size_class = 1.0f) {
    DebrisPiece p;
    p.shape = DebrisShape{"x", 0};
    p.size_class = size_class;
    p.visual_scale = 1.5f;
    p.age = age;
    p.lifetime = 20.0;
    p.smoke_timer = 0.03;
    p.position = {1.0, 2.0, 3.0};
    p.velocity = {10.0, 0.0, 0.0};
    return p;
  };
  const double dt = 0.01;
  {
    // Age 0.0: tick 0 is even, so one smoke particle and one full-strength ember.
    DebrisField field;
    ParticleSystem particles;
    field.pieces = {burning(0.0)};
    emit_debris_smoke(field, particles, dt);
    ASSERT_EQ(particles.effects.size(), 1u);
    const Particle& smoke = particles.effects[0];
    EXPECT_EQ(smoke.tint, (std::array<float, 3>{1.0f, 0.55f, 0.2f}));
    EXPECT_EQ(smoke.position, (sim::Vec3{1.0, 2.0, 3.0}));
    EXPECT_DOUBLE_EQ(smoke.velocity[0], 1.0);
    EXPECT_DOUBLE_EQ(smoke.lifetime, 0.6);
    EXPECT_EQ(smoke.size, 0.4f);
    ASSERT_EQ(field.glows.size(), 1u);
    EXPECT_EQ(field.glows[0].intensity, 1.0f);
    EXPECT_EQ(field.glows[0].size, 1.5f);
    EXPECT_EQ(field.pieces[0].smoke_timer, 0.0);
    // The next step waits for the timer.
    emit_debris_smoke(field, particles, dt);
    EXPECT_EQ(particles.effects.size(), 1u);
    EXPECT_DOUBLE_EQ(field.pieces[0].smoke_timer, dt);
  }
  {
    // From 1.4 s an ember has no strength left (age 1.5 gives tick 42, even).
    DebrisField field;
    ParticleSystem particles;
    field.pieces = {burning(1.5)};
    emit_debris_smoke(field, particles, dt);
    ASSERT_EQ(field.glows.size(), 1u);
    EXPECT_EQ(field.glows[0].intensity, 0.0f);
    // An odd tick drops no ember.
    field.pieces[0].age = 1.0 / 28.0 * 3.5;
    field.pieces[0].smoke_timer = 1.0;
    emit_debris_smoke(field, particles, dt);
    EXPECT_EQ(field.glows.size(), 1u);
  }
  {
    // 599 particles and 300 glows: both are full, the timer restarts all the same.
    DebrisField field;
    ParticleSystem particles;
    particles.effects.resize(599);
    field.glows.resize(kMaxDebrisGlows);
    field.pieces = {burning(0.0)};
    emit_debris_smoke(field, particles, dt);
    EXPECT_EQ(particles.effects.size(), 599u);
    EXPECT_EQ(field.glows.size(), kMaxDebrisGlows);
    EXPECT_EQ(field.pieces[0].smoke_timer, 0.0);
    // At 598 one more fits.
    particles.effects.resize(598);
    field.pieces[0].smoke_timer = 1.0;
    emit_debris_smoke(field, particles, dt);
    EXPECT_EQ(particles.effects.size(), 599u);
  }
  {
    // Past its burn time, held, or a chunk: nothing, and the timer does not run.
    DebrisField field;
    ParticleSystem particles;
    DebrisPiece held = burning(0.0);
    held.hold = 0.2;
    DebrisPiece chunk = burning(0.0);
    chunk.shape.reset();
    field.pieces = {burning(2.7), burning(6.3, 5.0f), held, chunk, burning(6.2, 5.0f)};
    emit_debris_smoke(field, particles, dt);
    EXPECT_EQ(particles.effects.size(), 1u);  // only the class-5 piece still within 6.24 s
    for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(field.pieces[i].smoke_timer, 0.03) << i;
  }
}

}  // namespace
}  // namespace game_debris_test
}  // namespace hv::client

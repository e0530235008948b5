/*
 * Tests turning vapour clouds, chaff, wreck halos and shield glints into billboard or instance
 * records. cloud_billboards sends vapour to the puff list and chaff to the billboard list;
 * vapour_fog_clouds builds per-cloud fog records; wreck_halo_billboards places halo glows from the
 * wreck's pose; game_ship_glow_billboards reads a whole Game loaded from the data directory. The
 * helpers cloud_at and glint_game build the inputs, and every position is checked relative to the
 * eye.
 */
#include "hv_client/game/effect_billboards.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/mesh/procedural.hpp"
#include "hv_sim/maps/wreck.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace game_effect_billboards_test {
namespace {

// The eye sits at the origin, so eye-relative billboard positions equal world positions unless a
// test passes another eye.
constexpr sim::Vec3 kEye{0.0, 0.0, 0.0};

// life is written to sight_s and fade_start to sensor_s; the tests read these as lifetime and fade
// start. A radius of 0 makes the cloud chaff in the tests below: it yields flash and spark
// billboards and no puffs.
sim::VapourCloud cloud_at(sim::Vec3 position, double age, double life, double radius, double fade_start) {
  sim::VapourCloud c;
  c.position = position;
  c.age_s = age;
  c.sight_s = life;
  c.radius_m = radius;
  c.sensor_s = fade_start;
  return c;
}

TEST(EffectBillboards, CloudHashIsFixedPerCloudAndElement) {
  // Worked by hand for cloud 0, element 0: y = 0, v = k x 739982445.
  const std::uint32_t v = 1u * 739982445u;
  // The exact value pins the hash rule for cloud 0, element 0, k = 1. The later checks show the
  // value changes with either the cloud or the element index and stays in [0, 1] for each k from 1
  // to 8; dividing a 16-bit mask by 65535 lets it reach 1 exactly.
  EXPECT_DOUBLE_EQ(cloud_hash(0, 0, 1), static_cast<double>((v ^ (v >> 12)) & 0xffffu) / 65535.0);
  EXPECT_EQ(cloud_hash(3, 7, 2), cloud_hash(3, 7, 2));
  EXPECT_NE(cloud_hash(3, 7, 2), cloud_hash(3, 8, 2));
  EXPECT_NE(cloud_hash(3, 7, 2), cloud_hash(4, 7, 2));
  for (std::uint32_t k = 1; k < 9; ++k) EXPECT_TRUE(cloud_hash(9, 99, k) >= 0.0 && cloud_hash(9, 99, k) <= 1.0);
}

TEST(EffectBillboards, VapourThinsFromItsFadeStartInPuffsAndFog) {
  // Fade start 30 s, lifetime 40 s, age 35 s: half faded.
  const sim::VapourCloud thin = cloud_at({0.0, 0.0, -500.0}, 35.0, 40.0, 60.0, 30.0);
  std::vector<Billboard> billboards;
  std::vector<Billboard> puffs;
  // Index 2 and the value 10.0 are passed through; a vapour cloud leaves the billboard list
  // untouched and adds exactly kVapourPuffs puffs, each with the same alpha, shape and colour.
  cloud_billboards(thin, 2, 10.0, kEye, billboards, puffs);
  EXPECT_TRUE(billboards.empty());
  ASSERT_EQ(puffs.size(), kVapourPuffs);
  for (const Billboard& b : puffs) {
    EXPECT_FLOAT_EQ(b.colour[3], 0.675f);
    EXPECT_FLOAT_EQ(b.shape[3], 10.25f);
    EXPECT_EQ((std::array<float, 3>{b.colour[0], b.colour[1], b.colour[2]}), (std::array<float, 3>{0.16f, 0.2f, 0.17f}));
    // Puffs sit within the cloud's radius of its centre.
    const float d = std::hypot(b.pos_size[0], b.pos_size[1], b.pos_size[2] + 500.0f);
    EXPECT_LE(d, 60.0f * 0.95f + 1e-3f);
    EXPECT_LE(b.pos_size[3], 60.0f * 0.5f + 1e-3f);
  }
  // Before the fade start it is dense and dark; a young one is still growing.
  const sim::VapourCloud young = cloud_at({0.0, 0.0, -100.0}, 0.625, 40.0, 60.0, 30.0);
  std::vector<Billboard> young_puffs;
  cloud_billboards(young, 0, 10.0, kEye, billboards, young_puffs);
  EXPECT_EQ(young_puffs[0].colour[3], 1.0f);
  EXPECT_FLOAT_EQ(young_puffs[0].shape[3], 10.9f);

  // The fog records: nearest first, chaff left out, the radius half grown at a quarter of 2.5 s.
  const sim::VapourCloud chaff = cloud_at({0.0, 0.0, -5.0}, 1.0, 8.0, 0.0, 0.0);
  std::vector<VapourCloud> fog;
  // Inputs lie at 500 m, 5 m and 100 m. The 5 m chaff is dropped, and sorting by distance puts the
  // young cloud first though it came last. Each seed comes from the cloud's input index: 0 gives
  // 0.0, 2 gives 0.74. The half-faded cloud's density is lower than the young one's, and its
  // radius has finished growing at 60.
  vapour_fog_clouds(std::vector<sim::VapourCloud>{thin, chaff, young}, kEye, fog);
  ASSERT_EQ(fog.size(), 2u);
  EXPECT_EQ(fog[0].z, -100.0f);
  EXPECT_FLOAT_EQ(fog[0].radius, 30.0f);
  EXPECT_FLOAT_EQ(fog[0].density, 0.032f);
  EXPECT_FLOAT_EQ(fog[0].seed, 0.74f);  // index 2
  EXPECT_EQ(fog[1].z, -500.0f);
  EXPECT_FLOAT_EQ(fog[1].density, 0.0088f);
  EXPECT_EQ(fog[1].radius, 60.0f);
  EXPECT_EQ(fog[1].age, 35.0f);
  EXPECT_EQ(fog[1].seed, 0.0f);
}

TEST(EffectBillboards, ChaffFlashesThenSparksTwinkleOut) {
  std::vector<Billboard> billboards;
  std::vector<Billboard> puffs;
  // At age 0 the flash comes first, then kChaffSparks sparks; its alpha of 6 is well above 1.
  cloud_billboards(cloud_at({0.0, 0.0, -10.0}, 0.0, 8.0, 0.0, 0.0), 0, 0.0, kEye, billboards, puffs);
  EXPECT_TRUE(puffs.empty());
  ASSERT_EQ(billboards.size(), 1 + kChaffSparks);
  EXPECT_EQ(billboards[0].colour[3], 6.0f);
  // At 10 m the flash holds its 3 m floor; at 1000 m it reaches 12 m, so its size follows distance
  // once past the floor.
  EXPECT_EQ(billboards[0].pos_size[3], 3.0f);  // near: at least 3 m
  // Far away the flash grows with the distance.
  billboards.clear();
  cloud_billboards(cloud_at({0.0, 0.0, -1000.0}, 0.0, 8.0, 0.0, 0.0), 0, 0.0, kEye, billboards, puffs);
  EXPECT_FLOAT_EQ(billboards[0].pos_size[3], 12.0f);
  // From 0.3 s on there is no flash; the sparks stretch along a unit axis and fade as p^2.
  billboards.clear();
  // At 0.3 s the flash is gone. p is age over lifetime, 0.3 / 8 = 0.0375, and each spark's alpha
  // lies between 0.7 and 4.7 times 1 - p².
  cloud_billboards(cloud_at({0.0, 0.0, -10.0}, 0.3, 8.0, 0.0, 0.0), 0, 1.0, kEye, billboards, puffs);
  ASSERT_EQ(billboards.size(), kChaffSparks);
  const double p = 0.3 / 8.0;
  for (const Billboard& b : billboards) {
    const Vec4f& a = b.axis_len;
    // The first three axis components are a unit vector; the fourth is the stretch length, 0.5.
    EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 1.0f, 1e-5f);
    EXPECT_EQ(a[3], 0.5f);
    EXPECT_EQ(b.pos_size[3], 0.05f);
    EXPECT_GE(b.colour[3], 0.7f * (1.0 - p * p) - 1e-5);
    EXPECT_LE(b.colour[3], 4.7f * (1.0 - p * p) + 1e-5);
  }
}

TEST(EffectBillboards, WreckHaloHasAnOuterGlowAndACore) {
  sim::WreckDef wreck;
  std::vector<Billboard> out;
  // A default wreck has no halo and adds nothing.
  wreck_halo_billboards(wreck, 0.0, kEye, out);
  EXPECT_TRUE(out.empty());
  wreck.halo = sim::HaloDef{{10.0, 0.0, 0.0}, 20.0, 2.0};
  wreck_halo_billboards(wreck, 50.0, {1.0, 2.0, 3.0}, out);
  ASSERT_EQ(out.size(), 2u);
  const sim::WreckPose pose = sim::wreck_pose_at(wreck, 50.0);
  // The expected halo centre is the offset (10, 0, 0) turned by the wreck's rotation at t = 50 and
  // added to its position; the billboards then subtract the eye (1, 2, 3).
  const sim::Vec3 at = sim::vadd(
      pose.position, sim::quat_rotate({pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]},
                                      sim::Vec3{10.0, 0.0, 0.0}));
  for (const Billboard& b : out) {
    EXPECT_FLOAT_EQ(b.pos_size[0], static_cast<float>(at[0] - 1.0));
    EXPECT_FLOAT_EQ(b.pos_size[2], static_cast<float>(at[2] - 3.0));
  }
  // The outer glow is 40, twice the halo value of 20, and the core is the 20 itself.
  EXPECT_EQ(out[0].pos_size[3], 40.0f);
  EXPECT_FLOAT_EQ(out[0].colour[3], 0.7f);
  EXPECT_EQ(out[0].shape, (Vec4f{2.4f, 0.2f, 0.6f, 0.0f}));
  EXPECT_EQ(out[1].pos_size[3], 20.0f);
  EXPECT_FLOAT_EQ(out[1].colour[3], 2.2f);
  EXPECT_EQ(out[1].colour[0], 1.0f);
}

Game glint_game() {
  // A load failure is recorded as a test failure and a default Game is returned. Ship 0's motion
  // is reset and the camera placed at the eye.
  auto game = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  if (!game) {
    ADD_FAILURE() << game.error();
    return Game{};
  }
  game->camera.position = kEye;
  game->world.ships[0].motion = sim::ShipMotion{};
  return std::move(*game);
}

TEST(EffectBillboards, ShieldGlintsFadeInWithDistanceAndNeedAShield) {
  Game game = glint_game();
  ModelCatalog cat;
  // 77 is just a marker, checked later as the mesh of the glint instance.
  cat.glow = 77;
  sim::ShipState& other = game.world.ships[1];
  const auto& def = game.world.defs.ships.at(other.class_name);
  ASSERT_TRUE(def.shield_radius_m.has_value());
  other.alive = true;
  other.shield = def.max_shield;
  const auto glints_at = [&](double distance) {
    other.motion.position = {0.0, 0.0, -distance};
    std::vector<MeshInstance> out;
    game_ship_glow_billboards(game, cat, out);
    return out;
  };
  // No glint at 200 m, one at 200.5 m: the glint starts just past 200 m.
  EXPECT_TRUE(glints_at(200.0).empty());
  ASSERT_EQ(glints_at(200.5).size(), 1u);

  // From 800 m the fade-in is complete: brightness from the sun and the flicker alone.
  const auto far = glints_at(800.0);
  ASSERT_EQ(far.size(), 1u);
  const Vec3f sun_f = backdrop_sun_direction();
  const sim::Vec3 sun{sun_f[0], sun_f[1], sun_f[2]};
  const sim::Vec3 u{0.0, 0.0, 1.0};
  // u points from the ship at -z toward the eye. back is 0 when u faces the sun and 1 when
  // opposite, and base runs from 0.55 up to 1.0 with back².
  const double back = 0.5 - 0.5 * sim::vdot(u, sun);
  const double base = 0.55 + 0.45 * back * back;
  const float j = far[0].instance.tint[2];
  // The flicker scales base by a factor between 0.6 and 1.0; red is 0.75 of that value.
  EXPECT_GE(j, base * 0.6 - 1e-5);
  EXPECT_LE(j, base * 1.0 + 1e-5);
  EXPECT_FLOAT_EQ(far[0].instance.tint[0], 0.75f * j);
  EXPECT_EQ(far[0].instance.tint[3], 1.0f);
  EXPECT_EQ(far[0].instance.material, (Vec4f{0.0f, 0.0f, 0.0f, 5.0f}));
  EXPECT_EQ(far[0].mesh, 77u);
  // The scale is 0.0022 per metre of distance, 1.76 at 800 m, so the glint keeps the same apparent
  // size.
  EXPECT_FLOAT_EQ(far[0].instance.m0[0], static_cast<float>(0.0022 * 800.0));
  // The glint sits on the shield toward the eye and the sun.
  const sim::Vec3 dir = sim::vnormalize_or(sim::vadd(u, sun), {});
  // The glint sits at 0.6 of the shield radius from the ship centre, along the direction halfway
  // between the eye and the sun.
  const double r = 0.6 * *def.shield_radius_m;
  EXPECT_NEAR(far[0].instance.m3[2], -800.0 + r * dir[2], 1e-3);

  // 1 % of its shield, dead, or a class the tables lack: no glint.
  other.shield = 0.01 * def.max_shield;
  EXPECT_TRUE(glints_at(900.0).empty());
  other.shield = def.max_shield;
  other.alive = false;
  EXPECT_TRUE(glints_at(900.0).empty());
  other.alive = true;
  other.class_name = "no_such_class";
  EXPECT_TRUE(glints_at(900.0).empty());
}

}  // namespace
}  // namespace game_effect_billboards_test
}  // namespace hv::client

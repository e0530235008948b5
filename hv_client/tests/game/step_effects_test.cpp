#include "hv_client/game/step_effects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "hv_client/game/debris.hpp"
#include "hv_client/game/effect_spawners.hpp"
#include "hv_client/game/frame_effects.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/weapon_styles.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_client/mesh/wreck_shape.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_sim/defs/ship.hpp"

namespace hv::client {
namespace game_step_effects_test {
namespace {

namespace sm = net::server_msg;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::array<float, 3> kOffset{1.5f, -2.0f, 0.25f};

Game fresh_game() {
  auto game = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  if (!game) {
    ADD_FAILURE() << game.error();
    return Game{};
  }
  // Simple poses: the own ship at the origin facing -z, the opponent 100 m ahead of it.
  game->world.ships[0].motion = sim::ShipMotion{};
  game->world.ships[1].motion = sim::ShipMotion{};
  game->world.ships[1].motion.position = {0.0, 0.0, -100.0};
  game->world.ships[1].motion.velocity = {0.0, 0.0, 20.0};
  return std::move(*game);
}

sim::HitEvent hit(std::uint64_t attacker, std::uint64_t victim, double shield, double hull, bool guided = false) {
  sim::HitEvent e;
  e.attacker = attacker;
  e.victim = victim;
  e.offset = kOffset;
  e.shield_damage = shield;
  e.hull_damage = hull;
  e.guided = guided;
  return e;
}

std::vector<std::uint8_t> kinds(const std::vector<SoundCue>& cues) {
  std::vector<std::uint8_t> k;
  for (const SoundCue& c : cues) k.push_back(c.kind);
  return k;
}

std::array<float, 3> gun_colour_of(const Game& game, std::uint64_t ship) {
  const sim::ShipDef& def = game.world.defs.ships.at(game.world.ships[ship].class_name);
  return weapon_style_by_name(def.hardpoints.at(0).weapon).colour;
}

TEST(StepEffects, ShotsCueAndOnlyOtherShipsShowAMuzzleFiveMetresAhead) {
  Game game = fresh_game();
  apply_step_event_effects(game, sim::WeaponFiredEvent{0});
  EXPECT_EQ(game.sound_cues, (std::vector<SoundCue>{{cue::laser_fire, false, 0}}));
  EXPECT_TRUE(game.particles.effects.empty());

  game.sound_cues.clear();
  apply_step_event_effects(game, sim::WeaponFiredEvent{1});
  EXPECT_EQ(game.sound_cues, (std::vector<SoundCue>{{cue::laser_fire, false, 1}}));
  ASSERT_FALSE(game.particles.effects.empty());
  // Ship 1 faces -z: its muzzle is 5 m further along -z, moving with the ship.
  const Particle& spark = game.particles.effects[0];
  EXPECT_EQ(spark.position, (sim::Vec3{0.0, 0.0, -105.0}));
  EXPECT_EQ(spark.velocity, (sim::Vec3{0.0, 0.0, 20.0}));
  EXPECT_TRUE(spark.glow);

  // Launches and chaff only cue.
  game.sound_cues.clear();
  apply_step_event_effects(game, sim::MissileLaunchedEvent{1, 0});
  apply_step_event_effects(game, sim::CountermeasureEvent{0});
  EXPECT_EQ(game.sound_cues, (std::vector<SoundCue>{{cue::missile_launch, false, 1}, {cue::chaff_burst, false, 0}}));
}

TEST(StepEffects, HitsCueAndFlashByWhatTheyDamaged) {
  const struct {
    const char* name;
    double shield, hull;
    std::vector<SoundCue> cues;
    float flash;
  } cases[] = {
      {"shield only", 5.0, 0.0, {{cue::hit, true, 1, kOffset}}, 1.0f},
      {"shield and hull", 5.0, 3.0, {{cue::hit, true, 1, kOffset}, {cue::shield_break, false, 1}}, 1.0f},
      {"hull only", 0.0, 3.0, {{cue::hit, false, 1, kOffset}}, 0.0f},
  };
  for (const auto& c : cases) {
    Game game = fresh_game();
    apply_step_event_effects(game, hit(0, 1, c.shield, c.hull));
    EXPECT_EQ(game.sound_cues, c.cues) << c.name;
    EXPECT_EQ(game.hit_flash[1], c.flash) << c.name;
    EXPECT_EQ(game.flash_level, 0.0f) << c.name;  // only the own ship's hits flash the screen
    ASSERT_EQ(game.particles.effects.size(), 23u) << c.name;
    // The flash sits at the hit point, takes the attacker's gun colour and the victim's velocity.
    EXPECT_EQ(game.particles.effects[0].position, (sim::Vec3{1.5, -2.0, -99.75}));
    EXPECT_EQ(game.particles.effects[0].tint, gun_colour_of(game, 0));
    EXPECT_EQ(game.particles.effects[0].velocity, (sim::Vec3{0.0, 0.0, 20.0}));
  }
}

TEST(StepEffects, OwnShipHitsFlashTheScreenTowardTheAttackerAndSetAMarker) {
  Game game = fresh_game();
  game.world.ships[1].motion.position = {0.0, 300.0, 0.0};
  apply_hit_effects(game, 1, 0, kOffset, true, false);
  EXPECT_EQ(game.flash_level, 1.0f);
  EXPECT_EQ(game.flash_direction, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(game.flash_colour, gun_colour_of(game, 1));
  ASSERT_TRUE(game.shield_hit_marker);
  EXPECT_EQ(*game.shield_hit_marker, (std::array<float, 2>{0.0f, 1.0f}));
  EXPECT_FALSE(game.hull_hit_marker);

  // Turned a quarter to the left, the own ship has an attacker on world -z at its right: the hull
  // marker is the direction's x in the ship's frame.
  game.world.ships[0].motion.orientation = sim::quat_from_axis_angle({0.0, 1.0, 0.0}, sim::kPi / 2.0);
  game.world.ships[1].motion.position = {0.0, 0.0, -500.0};
  apply_hit_effects(game, 1, 0, kOffset, false, false);
  ASSERT_TRUE(game.hull_hit_marker);
  EXPECT_NEAR(*game.hull_hit_marker, 1.0f, 1e-6f);
  EXPECT_EQ(game.flash_direction, (std::array<float, 3>{0.0f, 0.0f, -1.0f}));

  // An attacker on top of the own ship gives no direction rather than a NaN one.
  game.world.ships[1].motion.position = {0.0, 0.0, 0.0};
  apply_hit_effects(game, 1, 0, kOffset, false, false);
  EXPECT_EQ(game.flash_direction, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
}

TEST(StepEffects, CapitalAndExtraShipsFlashButOnlyFightersCueAndNoIndexLeavesTheWorld) {
  Game game = fresh_game();
  game.world.ships.push_back(game.world.ships[1]);
  game.world.ships[2].capital = sim::CapitalState{};
  apply_step_event_effects(game, hit(0, 2, 5.0, 5.0));
  EXPECT_EQ(game.sound_cues, (std::vector<SoundCue>{{cue::shield_break, false, 2}}));
  ASSERT_EQ(game.hit_flash.size(), 3u);
  EXPECT_EQ(game.hit_flash[2], 1.0f);
  EXPECT_EQ(game.particles.effects.size(), 23u);

  // Ships outside the world: nothing is written, nothing grows.
  game.sound_cues.clear();
  const std::size_t particles = game.particles.effects.size();
  for (const sim::StepEvent& e : std::vector<sim::StepEvent>{
           hit(0, 7, 1.0, 1.0), hit(1u << 30, 0, 1.0, 1.0, true), sim::WeaponFiredEvent{9},
           sim::MissileLaunchedEvent{3, 0}, sim::CountermeasureEvent{4}, sim::DamageEvent{false, 1ull << 62, 1.0, 0.0}}) {
    apply_step_event_effects(game, e);
  }
  apply_hit_effects(game, 0, 99, kOffset, true, true);
  spawn_ejection(game, 1ull << 40);
  EXPECT_TRUE(game.sound_cues.empty());
  EXPECT_EQ(game.hit_flash.size(), 3u);
  EXPECT_EQ(game.particles.effects.size(), particles);
  EXPECT_TRUE(game.effect_bodies.empty());
}

TEST(StepEffects, DetonationsAndOrdnanceHitsTakeTheOwnersOrdnance) {
  Game game = fresh_game();
  apply_step_event_effects(game, sim::DetonationEvent{1, {7.0, 8.0, 9.0}});
  ASSERT_EQ(game.particles.effects.size(), 17u);  // the bomb blast
  EXPECT_EQ(game.particles.effects[0].size, 90.0f);
  EXPECT_EQ(game.particles.effects[0].velocity, (sim::Vec3{0.0, 0.0, 0.0}));

  game.particles.effects.clear();
  game.ordnance_weapons[1] = "dart_missile";
  apply_step_event_effects(game, sim::DetonationEvent{1, {7.0, 8.0, 9.0}});
  EXPECT_EQ(game.particles.effects.size(), 9u);

  // A guided hit: the missile-hit cue first, the hit rule, then the blast at the hit point; an
  // attacker without an entry shows a concussion missile's.
  game.particles.effects.clear();
  apply_step_event_effects(game, hit(0, 1, 0.0, 10.0, true));
  EXPECT_EQ(kinds(game.sound_cues), (std::vector<std::uint8_t>{cue::missile_hit, cue::hit}));
  ASSERT_EQ(game.particles.effects.size(), 23u + 3u);
  EXPECT_EQ(game.particles.effects[23].size, 7.0f);
  EXPECT_EQ(game.particles.effects[23].position, (sim::Vec3{1.5, -2.0, -99.75}));
  EXPECT_EQ(game.particles.effects[23].velocity, (sim::Vec3{0.0, 0.0, 20.0}));
}

TEST(StepEffects, EnvironmentDamageCuesWithoutAnOffsetAndFlashesTheShield) {
  Game game = fresh_game();
  apply_step_event_effects(game, sim::DamageEvent{false, 1, 4.0, 0.0});
  apply_step_event_effects(game, sim::DamageEvent{false, 0, 0.0, 4.0});
  EXPECT_EQ(game.sound_cues, (std::vector<SoundCue>{{cue::hit, true, 1}, {cue::hit, false, 0}}));
  EXPECT_EQ(game.hit_flash, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_TRUE(game.particles.effects.empty());
}

TEST(StepEffects, SessionHitsAndDetonationsLookLikeOfflineOnes) {
  for (const bool guided : {false, true}) {
    Game offline = fresh_game();
    apply_step_event_effects(offline, hit(1, 0, 5.0, 2.0, guided));
    apply_step_event_effects(offline, sim::DetonationEvent{1, {3.0, 2.0, 1.0}});

    Game online = fresh_game();
    MatchSession session;
    session.hit_records.push_back(HitRecord{1, 0, sim::Vec3{1.5, -2.0, 0.25}, true, true, guided});
    session.effect_records.push_back(EffectRecord{1, {3.0, 2.0, 1.0}});
    apply_session_effects(online, session);
    EXPECT_TRUE(session.hit_records.empty() && session.effect_records.empty());

    EXPECT_EQ(online.particles.effects, offline.particles.effects) << guided;
    EXPECT_EQ(online.particles.rng, offline.particles.rng);
    EXPECT_EQ(online.flash_level, offline.flash_level);
    EXPECT_EQ(online.flash_direction, offline.flash_direction);
    EXPECT_EQ(online.shield_hit_marker, offline.shield_hit_marker);
    EXPECT_EQ(online.hit_flash, offline.hit_flash);
    // The session sounds the missile hit itself; everything else is the same.
    std::vector<SoundCue> expected = offline.sound_cues;
    if (guided) expected.erase(expected.begin());
    EXPECT_EQ(online.sound_cues, expected);
  }
  // Environment damage in a session comes without a point: a zero offset.
  Game game = fresh_game();
  MatchSession session;
  session.hit_records.push_back(HitRecord{1, 1, std::nullopt, false, false, false});
  apply_session_effects(game, session);
  EXPECT_EQ(game.sound_cues, (std::vector<SoundCue>{{cue::hit, false, 1}}));
}

TEST(Ejection, BodyFliesOffAlongTheTurnedDirectionAndTumbles) {
  sim::EjectDef eject;
  eject.dir = {0.0, 2.0, 0.0};
  eject.speed_ms = 30.0;
  eject.spin = -4.5;
  eject.pod = "pod_mesh";
  // The ship turned a quarter about z: its up is world -x.
  const sim::Quat q = sim::quat_from_axis_angle({0.0, 0.0, 1.0}, sim::kPi / 2.0);
  const EffectBody body = build_ejection_body(3, {1.0, 2.0, 3.0}, {0.0, 0.0, -100.0}, q, eject);
  EXPECT_EQ(body.owner, 3u);
  EXPECT_EQ(body.name, "pod_mesh");
  EXPECT_EQ(body.position, (sim::Vec3{1.0, 2.0, 3.0}));
  EXPECT_NEAR(body.velocity[0], -30.0, 1e-9);
  EXPECT_NEAR(body.velocity[1], 0.0, 1e-9);
  EXPECT_NEAR(body.velocity[2], -100.0, 1e-9);
  EXPECT_EQ(body.orientation, q);
  EXPECT_EQ(body.spin_rate, -4.5);
  EXPECT_EQ(body.lifetime, 5.0);
  // The tumble axis is across the ejection direction and the nose: (-x) x (-z) = -y.
  EXPECT_NEAR(body.spin_axis[0], 0.0, 1e-9);
  EXPECT_NEAR(body.spin_axis[1], -1.0, 1e-9);

  // Straight out of the nose, or no direction at all: the tumble is about the ship's right axis.
  for (const sim::Vec3& dir : {sim::Vec3{0.0, 0.0, -1.0}, sim::Vec3{0.0, 0.0, 0.0}}) {
    eject.dir = dir;
    const EffectBody b = build_ejection_body(0, {}, {}, q, eject);
    EXPECT_NEAR(b.spin_axis[0], 0.0, 1e-9);
    EXPECT_NEAR(b.spin_axis[1], 1.0, 1e-9);  // the right axis turned a quarter about z
    EXPECT_NEAR(b.spin_axis[2], 0.0, 1e-9);
  }
}

TEST(Ejection, OwnShipDestroyedCuesCanopyTumbleAndTheSeatHalfASecondLater) {
  Game game = fresh_game();
  ASSERT_TRUE(game.world.defs.ships.at(game.world.ships[0].class_name).eject);
  game.sim_clock_s = 12.0;
  // A ship whose motion is not a number is destroyed by the step, credited to no one.
  game.world.ships[0].motion.boost_cooldown_s = kNaN;
  game_update(game, kFixedStepS);
  EXPECT_EQ(kinds(game.sound_cues),
            (std::vector<std::uint8_t>{cue::explosion_craft, cue::eject_canopy, cue::eject_tumble}));
  ASSERT_EQ(game.effect_bodies.size(), 1u);
  EXPECT_EQ(game.effect_bodies[0].owner, 0u);
  EXPECT_EQ(game.effect_bodies[0].lifetime, 5.0);

  bool seat = false;
  while (!seat && game.sim_clock_s < 13.0) {
    const double start = game.sim_clock_s;
    game.sound_cues.clear();
    game_update(game, kFixedStepS);
    for (const SoundCue& c : game.sound_cues) seat |= c.kind == cue::eject_seat && c.value == 0;
    EXPECT_EQ(seat, start >= 12.5) << start;
  }
  EXPECT_TRUE(seat);
  EXPECT_TRUE(game.delayed_seat_cues.empty());
}

TEST(Ejection, ScriptedEjectionGoesAtItsSecondAndLivesForTheRespawnDelay) {
  Game game = fresh_game();
  game.eject_at = 3.0;
  game.eject_ship = 1;
  double ejected_at = -1.0;
  while (ejected_at < 0.0 && game.sim_clock_s < 4.0) {
    const double start = game.sim_clock_s;
    game.sound_cues.clear();
    game_update(game, kFixedStepS);
    for (const SoundCue& c : game.sound_cues) {
      if (c.kind == cue::eject_canopy && c.value == 1) ejected_at = start;
    }
  }
  EXPECT_NEAR(ejected_at, 3.0, 1e-9);
  EXPECT_FALSE(game.world.ships[1].alive);

  // In a session the body lives for the match's respawn delay, an absurd one held to 300 s.
  auto script = std::make_shared<testing::Script>();
  auto online = game_new_with_link_and_ship(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt,
                                            std::make_unique<testing::FakeLink>(script), std::nullopt);
  ASSERT_TRUE(online);
  spawn_ejection(*online, 0);
  online->session->welcome = testing::welcome_for(0);
  for (const double delay : {2.0, 1e300, kNaN}) {
    online->session->welcome->setup.respawn_delay_s = delay;
    spawn_ejection(*online, 0);
  }
  ASSERT_EQ(online->effect_bodies.size(), 4u);
  EXPECT_EQ(online->effect_bodies[0].lifetime, 5.0);
  EXPECT_EQ(online->effect_bodies[1].lifetime, 2.0);
  EXPECT_EQ(online->effect_bodies[2].lifetime, kMaxEjectionLifetimeS);
  EXPECT_EQ(online->effect_bodies[3].lifetime, 0.0);

  // A ship without an eject section throws nothing out.
  game.world.defs.ships.at(game.world.ships[1].class_name).eject.reset();
  game.sound_cues.clear();
  spawn_ejection(game, 1);
  EXPECT_TRUE(game.sound_cues.empty());
}

TEST(Ejection, DelayedCuesLeaveInOrderWhenTheirTimeComes) {
  std::vector<DelayedSeatCue> delayed{{12.5, 0}, {13.0, 4}, {12.0, 2}, {kNaN, 5}};
  std::vector<SoundCue> cues;
  release_delayed_cues(delayed, 12.5, cues);
  EXPECT_EQ(cues, (std::vector<SoundCue>{{cue::eject_seat, false, 0}, {cue::eject_seat, false, 2}}));
  ASSERT_EQ(delayed.size(), 2u);
  EXPECT_EQ(delayed[0].ship, 4u);
}

TEST(GunLockout, LatchCuesTheStartAndTheEndWhileAlive) {
  const struct {
    double lockout;
    bool alive;
    std::vector<std::uint8_t> cues;
    bool latch;
  } steps[] = {
      {0.0, true, {}, false},  {2.0, true, {cue::gatling_overheat}, true}, {1.0, true, {}, true},
      {0.0, true, {cue::gatling_ready}, false}, {2.0, false, {}, false},   {2.0, true, {cue::gatling_overheat}, true},
      {1.0, false, {}, false}, {0.0, true, {}, false},
  };
  Game game = fresh_game();
  int i = 0;
  for (const auto& s : steps) {
    game.world.ships[0].overheat_lockout_s = s.lockout;
    game.world.ships[0].alive = s.alive;
    game.sound_cues.clear();
    update_gun_lockout_latch(game);
    EXPECT_EQ(kinds(game.sound_cues), s.cues) << i;
    EXPECT_EQ(game.gun_lockout_latch, s.latch) << i;
    ++i;
  }
}

TEST(FrameEffects, FlashesFadeAtTheirRates) {
  Game game = fresh_game();
  game.hit_flash = {1.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()};
  game.flash_level = 1.0f;
  decay_hit_flashes(game, 0.1);
  EXPECT_NEAR(game.hit_flash[0], 0.6f, 1e-6f);
  EXPECT_EQ(game.hit_flash[2], 0.0f);
  EXPECT_NEAR(game.flash_level, 0.1f, 1e-6f);
  game.hit_flash[1] = 1.0f;
  decay_hit_flashes(game, 0.25);
  EXPECT_EQ(game.hit_flash[1], 0.0f);

  Game level = fresh_game();
  level.flash_level = 1.0f;
  decay_hit_flashes(level, 1.0 / 9.0);
  EXPECT_EQ(level.flash_level, 0.0f);
}

TEST(FrameEffects, EngineViewsFollowTheShipsAndLayTrailsInTheUpdate) {
  Game game = fresh_game();
  std::vector<EngineView> views;
  game.world.ships[1].motion.velocity = {0.0, 0.0, 1e9};
  game.world.ships[1].alive = false;
  build_engine_views(game, 200.0, views);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_FALSE(views[0].engine_offsets.empty());
  EXPECT_EQ(views[0].thrust, 0.0f);
  EXPECT_EQ(views[1].thrust, 1.0f);
  EXPECT_FALSE(views[1].alive);
  EXPECT_EQ(views[1].position, game.world.ships[1].motion.position);

  game.offscreen_mode = true;
  build_engine_views(game, 200.0, views);
  EXPECT_TRUE(views.empty());

  Game flying = fresh_game();
  game_update(flying, 0.05);
  EXPECT_EQ(flying.particles.trails.size(), 8u);
  EXPECT_FALSE(flying.particles.trails[0].empty());
  EXPECT_NEAR(flying.particles.clock, 0.05, 1e-15);
}

TEST(FrameEffects, CloudsGoToTheGameAndTheParticles) {
  Game game = fresh_game();
  std::vector<sim::CloudDef> clouds(3);
  clouds[2].radius_m = 80.0;
  game_set_clouds(game, clouds);
  EXPECT_EQ(game.clouds, clouds);
  EXPECT_EQ(game.particles.clouds, clouds);
  game_set_clouds(game, {});
  EXPECT_TRUE(game.clouds.empty() && game.particles.clouds.empty());
}

// The particles an explosion of `size` at ship `ship` leaves, from the game's particle state.
std::vector<Particle> explosion_of(const Game& game, std::uint64_t ship, double size) {
  ParticleSystem p = game.particles;
  const sim::ShipMotion& m = game.world.ships[ship].motion;
  spawn_explosion_effects(p, m.position, m.velocity, size);
  return p.effects;
}

TEST(ShipExplosion, SizeFollowsTheHullAndTheDistance) {
  struct Case {
    std::string_view class_name;
    double distance;
    double size;  // the explosion's
    bool flash;
  };
  const double fighter = 1.2 * 8.0;  // its shield radius
  const double carrier = 1.2 * (1.5 * 330.0);  // no shield: 1.5 x its hit radius
  const Case cases[] = {
      {"fighter", 300.0, 2.0 * fighter, true},
      {"fighter", 75.0, (75.0 / 150.0 + 0.7) * fighter, true},
      {"fighter", 500.0, 2.0 * fighter, true},
      {"fighter", 700.0, 2.0 * fighter, false},
      {"carrier", 5000.0, carrier, false},
  };
  for (const Case& c : cases) {
    Game game = fresh_game();
    game.world.ships[1].class_name = std::string(c.class_name);
    game.world.ships[1].motion.position = {0.0, c.distance, 0.0};
    const std::vector<Particle> expected = explosion_of(game, 1, c.size);
    spawn_ship_explosion(game, 1);
    EXPECT_EQ(game.particles.effects, expected) << c.class_name << " at " << c.distance;
    if (c.flash) {
      EXPECT_EQ(game.flash_level, 1.0f) << c.distance;
      EXPECT_EQ(game.flash_colour, (std::array<float, 3>{1.0f, 0.62f, 0.3f}));
      EXPECT_EQ(game.flash_direction, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    } else {
      EXPECT_EQ(game.flash_level, 0.0f) << c.distance;
    }
  }
  // The own ship's explosion never flashes its own cockpit, nor does a dead pilot see one.
  Game own = fresh_game();
  spawn_ship_explosion(own, 0);
  EXPECT_EQ(own.flash_level, 0.0f);
  Game dead = fresh_game();
  dead.world.ships[0].alive = false;
  spawn_ship_explosion(dead, 1);
  EXPECT_EQ(dead.flash_level, 0.0f);
}

TEST(ShipExplosion, HullBreaksIntoItsShapeOrChunksInItsSidesColour) {
  Game game = fresh_game();
  const sim::ShipDef& def = game.world.defs.ships.at(game.world.ships[1].class_name);
  const std::string name = def.mesh ? *def.mesh : def.id;
  const std::vector<ShapePiece> shape = lookup_wreck_shape(name);
  spawn_ship_explosion(game, 1);
  ASSERT_EQ(game.debris.pieces.size(), shape.empty() ? kGenericDebrisChunks : shape.size());
  for (const DebrisPiece& p : game.debris.pieces) EXPECT_EQ(p.tint, kHostileHull);
  // The own ship is friendly; a class missing from the tables breaks into chunks.
  game.debris.pieces.clear();
  spawn_ship_explosion(game, 0);
  for (const DebrisPiece& p : game.debris.pieces) EXPECT_EQ(p.tint, kFriendlyHull);
  game.debris.pieces.clear();
  game.world.ships[1].class_name = "no_such_class";
  spawn_ship_explosion(game, 1);
  EXPECT_EQ(game.debris.pieces.size(), kGenericDebrisChunks);
  for (const DebrisPiece& p : game.debris.pieces) EXPECT_FALSE(p.shape.has_value());
  // A ship index outside the world is skipped.
  game.debris.pieces.clear();
  spawn_ship_explosion(game, 9);
  EXPECT_TRUE(game.debris.pieces.empty());
}

TEST(ShipExplosion, EveryDestroyedShipOfTheStepExplodesThenEjects) {
  Game game = fresh_game();
  const std::size_t mark = game.sound_cues.size();
  game.sound_cues.push_back({cue::explosion_craft, false, 1});
  game.sound_cues.push_back({cue::explosion_craft, false, 0});
  break_up_destroyed_ships(game, mark);
  EXPECT_FALSE(game.particles.effects.empty());
  EXPECT_GE(game.debris.pieces.size(), 4u);
  EXPECT_EQ(game.effect_bodies.size(), 2u);
  EXPECT_EQ(game.effect_bodies[0].owner, 1u);
  EXPECT_EQ(game.effect_bodies[1].owner, 0u);
  // The debris moves on in the fixed step.
  const sim::Vec3 before = game.debris.pieces[0].position;
  game_update(game, 1.0 / 60.0);
  EXPECT_NE(game.debris.pieces[0].position, before);
}

// In a match on a server, a ship taken for leaving the battlefield arrives as its death alone: it
// breaks up and throws its pilot out as any destroyed ship does, with a kill-feed row that names
// no killer. A ship a hazard destroys (a fatal hit followed by its death) is still destroyed once.
// One frame of a second, as a machine drawing one frame a second runs it.
TEST(ShipExplosion, ADeathWithoutAKillerInASessionBreaksTheShipUpOnce) {
  auto script = std::make_shared<testing::Script>();
  auto game = game_new_with_link_and_ship(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt,
                                          std::make_unique<testing::FakeLink>(script), std::nullopt);
  ASSERT_TRUE(game) << game.error();
  sm::Welcome welcome = testing::welcome_for(0);
  welcome.setup.respawn_delay_s = 5.0;  // the pilots' bodies fly until the ships come back
  script->replies.push_back({welcome, sm::PilotNames{{{1, "Ace", 0}, {2, "Kite", 0}}}});
  script->replies.push_back({testing::snapshot(1, 3)});
  game_update(*game, 1.0);
  ASSERT_TRUE(game->session->welcome);
  ASSERT_EQ(game->world.ships.size(), 3u);
  clear_kill_feed();
  game->sound_cues.clear();
  const std::size_t bodies = game->effect_bodies.size();

  auto deaths = testing::snapshot(2, 3, 10.1);
  deaths.ships[1].alive = false;
  deaths.ships[2].alive = false;
  deaths.events = {sim::DeathEvent{sim::DeathCause::out_of_bounds, 2}, sim::DamageEvent{true, 1, 0.0, 40.0},
                   sim::DeathEvent{sim::DeathCause::collision, 1}};
  script->replies.push_back({deaths});
  game_update(*game, 1.0);

  const std::vector<KillFeedEntry> feed = kill_feed_entries();
  ASSERT_EQ(feed.size(), 2u);
  EXPECT_EQ(feed[0].victim, "Kite");
  EXPECT_EQ(feed[1].victim, "Ace");
  for (const KillFeedEntry& row : feed) {
    EXPECT_EQ(row.killer, "");
    EXPECT_EQ(row.weapon, "@env");
    EXPECT_FALSE(row.involves_us);
  }
  std::vector<std::uint64_t> destroyed;
  for (const SoundCue& c : game->sound_cues) {
    if (c.kind == cue::explosion_craft) destroyed.push_back(c.value);
  }
  EXPECT_EQ(destroyed, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_FALSE(game->particles.effects.empty());
  EXPECT_FALSE(game->debris.pieces.empty());
  ASSERT_EQ(game->effect_bodies.size(), bodies + 2);
  EXPECT_EQ(game->effect_bodies[bodies].owner, 2u);
  EXPECT_EQ(game->effect_bodies[bodies + 1].owner, 1u);
}

}  // namespace
}  // namespace game_step_effects_test
}  // namespace hv::client

// Seeded random protocol messages for the round-trip tests: every variant, every optional both
// ways, integers of every varint length, texts with multi-byte characters. Values that the decoder
// changes on purpose are avoided (reals that are not f32 in f32 fields, orientations that are not
// exactly unit, NaN, which never compares equal), so a decoded message must equal its original.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hv_net/client_messages.hpp"
#include "hv_net/server_messages.hpp"
#include "hv_net/snapshot.hpp"

namespace hv::net::test {

// Every helper draws from the single mt19937_64 seeded once, in call order, so the same seed
// replays the same sequence of messages. Adding, removing or reordering a draw anywhere changes
// every later value for that seed.
class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}

  // Uniform over 0 to n-1 inclusive. Callers pass n of at least 1; with n = 0, the upper bound n-1
  // wraps to the largest u64 value.
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  bool flip() { return below(2) == 1; }

  // Magnitudes spread over every varint length of the type.
  std::uint64_t bits(int width) {
    // The number of used low bits is drawn uniformly from 0 to width, so short values are as
    // common as full-width ones. For width 16, used = 7 gives a value below 128.
    const int used = static_cast<int>(below(static_cast<std::uint64_t>(width) + 1));
    if (used == 0) return 0;
    const std::uint64_t v = rng_();
    // Shifting a 64-bit one left by 64 is undefined, so the full-width case takes the raw draw
    // unmasked.
    return used == 64 ? v : v & ((std::uint64_t{1} << used) - 1);
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(below(256)); }
  // Casts the unsigned byte, so values from 128 up arrive as negative numbers.
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(bits(16)); }
  // A draw with bit 15 set becomes negative after the cast; for example, 0x8000 gives -32768.
  std::int16_t i16() { return static_cast<std::int16_t>(bits(16)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(bits(32)); }
  std::uint64_t u64() { return bits(64); }

  // Finite reals of assorted sizes and signs, including zeros, tiny and huge values.
  double f64() {
    // Six cases are equally likely. Case 4 yields 0 or multiples of 1e-300 up to 999e-300. The
    // default scales a value in [-1, 1) by 2^1000, which stays below the double maximum, so no
    // result is infinite or NaN.
    switch (below(6)) {
      case 0: return 0.0;
      case 1: return -0.0;
      case 2: return std::uniform_real_distribution<double>(-1.0, 1.0)(rng_);
      case 3: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
      case 4: return 1e-300 * static_cast<double>(below(1000));
      default: return std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(rng_), 1000);
    }
  }
  // Scaling by 2^120 stays below the float maximum near 2^128, so every result is finite.
  float f32() {
    switch (below(4)) {
      case 0: return 0.0f;
      case 1: return std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng_);
      case 2: return std::uniform_real_distribution<float>(-1e5f, 1e5f)(rng_);
      default: return std::ldexp(std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng_), 120);
    }
  }
  // A real that survives the trip through f32 unchanged.
  double f32_exact() { return static_cast<double>(f32()); }

  // max_chars counts pieces, not bytes. The pieces take one to four UTF-8 bytes each, so text(12)
  // can reach 48 bytes. The piece count is drawn from 0 to max_chars, so the empty string is among
  // the results.
  std::string text(std::size_t max_chars = 12) {
    static const char* const pieces[] = {"a", "Z", "7", "-", " ", "é", "€", "漢", "𝄞", "\n", "\"", "_"};
    std::string s;
    const std::size_t n = below(max_chars + 1);
    for (std::size_t i = 0; i < n; ++i) s += pieces[below(std::size(pieces))];
    return s;
  }
  // Presence is decided before the text is drawn, and an absent text draws nothing more.
  std::optional<std::string> maybe_text() { return flip() ? std::optional(text()) : std::nullopt; }

  template <class F>
  auto list(std::size_t max, F&& make) {
    // The element type is whatever make returns. The count is drawn first, then make runs once per
    // element in order, which keeps a seed's output reproducible.
    std::vector<decltype(make())> v;
    const std::size_t n = below(max + 1);
    for (std::size_t i = 0; i < n; ++i) v.push_back(make());
    return v;
  }

 private:
  std::mt19937_64 rng_;
};

// Variant counts let a test loop over every alternative index from 0 to the count minus 1.
inline constexpr std::size_t kClientVariants = std::variant_size_v<ClientMessage>;
inline constexpr std::size_t kServerVariants = std::variant_size_v<ServerMessage>;
inline constexpr std::size_t kEventKinds = std::variant_size_v<sim::StepEvent>;

// Every field is filled, in declaration order. Pitch, yaw, roll and throttle take f64 draws, so
// they can be zero, negative zero, tiny or huge.
inline InputSample random_input_sample(Gen& g) {
  InputSample s;
  s.seq = g.u32();
  s.pitch = g.f64();
  s.yaw = g.f64();
  s.roll = g.f64();
  s.throttle = g.f64();
  s.boost = g.flip();
  s.drift = g.flip();
  s.fire = g.flip();
  s.power = g.u8();
  s.missile_mode = g.flip();
  s.chaff = g.flip();
  s.alternate_fire = g.flip();
  s.target = g.u8();
  return s;
}

inline ClientMessage random_client_message(Gen& g, std::size_t variant) {
  using namespace client_msg;
  // Indexes 0 to 10 are named cases. Any other index, including one past the variant count, builds
  // a CallOut.
  switch (variant) {
    case 0: {
      Hello m;
      m.protocol = g.u32();
      m.callsign = g.text();
      m.ship = g.maybe_text();
      m.seat_token = g.maybe_text();
      m.arming = g.u16();
      // The proof is present on half the draws, with longer texts of up to 64 and 128 pieces.
      if (g.flip()) m.proof = HelloProof{g.text(64), g.text(128)};
      return m;
    }
    case 1: return ArmingChoice{g.u16()};
    case 2: return ChangeShip{g.text()};
    case 3: return ArmingConfirm{};
    case 4: return InfoRequest{};
    case 5: return Ready{};
    // Arguments inside braces are evaluated left to right, so the draws in these constructions
    // happen in written order on every compiler.
    case 6: return Inputs{g.list(5, [&] { return random_input_sample(g); })};
    // Only the scope values 0 to 2 are drawn.
    case 7: return Chat{g.text(40), static_cast<ChatScope>(g.below(3))};
    case 8: return Version{g.text()};
    case 9: return MapLoaded{g.u32()};
    case 10: return CoachRequest{g.text(), g.maybe_text(), g.maybe_text()};
    default: return CallOut{static_cast<CallOutLine>(g.below(13))};
  }
}

inline sim::StepEvent random_event(Gen& g, std::size_t kind) {
  // Kinds 0 to 6 are named cases; every other kind builds a DeathEvent.
  switch (kind) {
    case 0: return sim::WeaponFiredEvent{g.u64()};
    case 1: return sim::MissileLaunchedEvent{g.u64(), g.u64()};
    case 2: return sim::CountermeasureEvent{g.u64()};
    case 3: return sim::DetonationEvent{g.u64(), {g.f64(), g.f64(), g.f64()}};
    // The three-part value takes f32 draws, while the two trailing reals take f64 draws.
    case 4: return sim::HitEvent{g.flip(), {g.f32(), g.f32(), g.f32()}, g.u64(), g.u64(), g.f64(), g.f64()};
    case 5: return sim::KillEvent{g.u64(), g.u64(), g.text()};
    case 6: return sim::DamageEvent{g.flip(), g.u64(), g.f64(), g.f64()};
    default: return sim::DeathEvent{static_cast<sim::DeathCause>(g.below(4)), g.u64()};
  }
}

inline std::array<float, 3> random_f32x3(Gen& g) { return {g.f32(), g.f32(), g.f32()}; }

// Unit quaternions whose f32 form has a squared length of exactly 1, so that normalising on
// arrival leaves them as they were.
inline sim::Quat random_unit_quat(Gen& g) {
  // Every component is 0, ±1 or ±0.5, so the squares sum to exactly 1 in float; for example, 4 ×
  // 0.25 = 1.
  static const sim::Quat quats[] = {
      {0, 0, 0, 1}, {1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0.5, 0.5, 0.5, 0.5}, {-0.5, 0.5, -0.5, 0.5},
      {0, 0, 0, -1},
  };
  return quats[g.below(std::size(quats))];
}

// Each optional block (motion, capital, launch) is present on half the draws, and the deck takes
// each of its four alternatives with equal odds.
inline NetShipState random_ship(Gen& g) {
  NetShipState s;
  s.class_index = g.u8();
  s.alive = g.flip();
  s.throttle = g.f32();
  s.guns_ready = g.u8();
  s.capacitor = g.u8();
  s.capacitor_locked = g.flip();
  s.power = g.u8();
  s.team = g.u8();
  s.ready = g.flip();
  s.bounds_countdown = g.u8();
  s.kills = g.u32();
  s.deaths = g.u32();
  s.ping_ms = g.u16();
  s.arming = g.u16();
  s.last_input_seq = g.u32();
  s.missiles_left = g.u8();
  s.lock_target = g.u8();
  s.lock_progress = g.u8();
  s.chaff_left = g.u8();
  if (g.flip()) {
    NetMotion m;
    // Motion reals are doubles drawn through f32, so narrowing them to f32 on encode loses nothing
    // and the decoded motion equals the original.
    m.motion.position = {g.f32_exact(), g.f32_exact(), g.f32_exact()};
    m.motion.velocity = {g.f32_exact(), g.f32_exact(), g.f32_exact()};
    m.motion.orientation = random_unit_quat(g);
    m.motion.angular_velocity = {g.f32_exact(), g.f32_exact(), g.f32_exact()};
    m.motion.boost_left_s = g.f32_exact();
    m.motion.boost_cooldown_s = g.f32_exact();
    m.motion.drifting = g.flip();
    m.vitals = NetVitals{g.f32(), g.f32(), g.f32(), g.f32()};
    s.motion = m;
  }
  if (g.flip()) {
    NetCapitalState c;
    c.facing_front = g.u8();
    c.facing_aft = g.u8();
    c.facing_port = g.u8();
    c.facing_starboard = g.u8();
    // Part health and turret targets are drawn as separate lists, each of up to 12 entries, so
    // their lengths usually differ.
    c.part_health = g.list(12, [&] { return g.u8(); });
    c.turret_targets = g.list(12, [&] { return g.u8(); });
    c.lance_charge = g.u8();
    s.capital = c;
  }
  switch (g.below(4)) {
    case 0: s.deck = NetDeckFree{}; break;
    case 1: s.deck = NetDeckApproach{g.u8(), g.u8()}; break;
    case 2: s.deck = NetDeckLanding{g.u8(), g.u8()}; break;
    default: s.deck = NetDeckDocked{g.u8(), g.u8(), g.u8()}; break;
  }
  if (g.flip()) s.launch = NetLaunching{g.u8(), g.u8(), g.u16(), g.u8(), g.u8(), g.u16()};
  return s;
}

inline Snapshot random_snapshot(Gen& g) {
  Snapshot s;
  s.tick = g.u64();
  // A reference into the snapshot, so the match fields below are written in place.
  NetMatchState& m = s.match_state;
  m.match_id = g.u32();
  m.kills_to_win = g.u32();
  if (g.flip()) m.winner_ship = g.u64();
  m.next_match_in_s = g.f64();
  m.winner_team = g.u8();
  m.warmup_left_s = g.f64();
  switch (g.below(4)) {
    case 0: m.handover = HandoverFlying{}; break;
    case 1: m.handover = HandoverHeld{}; break;
    case 2: m.handover = HandoverLoading{}; break;
    default: m.handover = HandoverEngage{g.u8()}; break;
  }
  m.team_scores = g.list(4, [&] { return g.u32(); });
  if (g.flip()) {
    NetFleetState f;
    f.phase = g.u8();
    f.attacker = g.u8();
    f.team_scores = g.list(3, [&] { return g.u32(); });
    // Fleet time is optional inside an optional fleet, so it is drawn only on about a quarter of
    // the snapshots.
    if (g.flip()) f.time_left_s = g.f32();
    f.overtime = g.flip();
    f.over = g.flip();
    m.fleet = f;
  }
  s.time_s = g.f64();
  s.ships = g.list(6, [&] { return random_ship(g); });
  s.shots = g.list(6, [&] {
    return NetShot{g.u32(), g.u8(), g.u8(), random_f32x3(g), random_f32x3(g), g.u16(), g.u8()};
  });
  s.ended_shots = g.list(6, [&] { return g.u32(); });
  // The event kind is drawn anew for each element, uniformly over every StepEvent alternative.
  s.events = g.list(10, [&] { return random_event(g, g.below(kEventKinds)); });
  s.missiles = g.list(4, [&] {
    return NetMissile{g.u32(), g.u8(), g.u8(), g.u8(), random_f32x3(g), random_f32x3(g), g.u16()};
  });
  s.vapours = g.list(4, [&] { return NetVapour{g.u8(), random_f32x3(g), random_f32x3(g), g.u16(), g.u16()}; });
  return s;
}

inline MatchSetup random_setup(Gen& g) {
  MatchSetup s;
  s.map = g.text();
  s.kills_to_win = g.u32();
  s.max_players = g.u64();
  s.respawn_delay_s = g.f64();
  s.ship_pool = g.list(4, [&] { return g.text(); });
  s.ship = g.text();
  s.teams = g.u8();
  s.phases = g.list(3, [&] { return g.text(); });
  s.server_name = g.text();
  s.mode = g.text();
  s.loadout_rules.enabled = g.flip();
  // Since C++17 the right side of = is evaluated first, so each value text is drawn before its
  // key. Equal keys overwrite each other, leaving the map with fewer entries than there were loop
  // passes.
  for (std::size_t i = g.below(4); i > 0; --i) s.loadout_rules.locked[g.text()] = g.text();
  s.loadout_rules.disallow = g.list(3, [&] { return g.text(); });
  s.loadout_rules.deck_swap = g.flip();
  s.loadout_rules.respawn_swap = g.flip();
  return s;
}

inline DefinitionDocuments random_definitions(Gen& g) {
  // The same lambda fills all three lists, each with up to 3 entries whose second text can reach
  // 60 pieces.
  auto docs = [&] { return g.list(3, [&] { return hv::sim::CatalogEntry{g.text(), g.text(60)}; }); };
  DefinitionDocuments d;
  d.ships = docs();
  d.weapons = docs();
  d.parts = docs();
  return d;
}

inline ServerMessage random_server_message(Gen& g, std::size_t variant) {
  using namespace server_msg;
  // Indexes 0 to 10 are named cases; any other index gives a CallOut.
  switch (variant) {
    case 0: {
      MatchInfo m;
      m.protocol = g.u32();
      m.setup = random_setup(g);
      m.pilots = g.u64();
      m.roster = g.list(4, [&] { return RosterEntry{g.text(), g.text(), g.u8()}; });
      m.match_id = g.u32();
      m.definitions = random_definitions(g);
      m.status = MatchStatus{static_cast<LobbyPhase>(g.below(3)), g.u64(), g.u64(), g.f64(), g.u16()};
      return m;
    }
    case 1: {
      Welcome m;
      m.slot = g.u64();
      m.tick_hz = g.f64();
      m.classes = g.list(4, [&] { return g.text(); });
      m.weapons = g.list(4, [&] { return g.text(); });
      m.setup = random_setup(g);
      m.definitions = random_definitions(g);
      m.callsign = g.text();
      m.notice = g.maybe_text();
      return m;
    }
    case 2: return random_snapshot(g);
    case 3: return Rejected{g.text(40)};
    case 4: return IdleWarning{g.u16()};
    case 5: return ChatLine{g.text(), g.u8(), static_cast<ChatScope>(g.below(3)), g.text(40)};
    case 6: return PilotNames{g.list(5, [&] { return PilotName{g.u32(), g.text(), g.u8()}; })};
    case 7:
      // RatingCard includes a signed 16-bit draw, so negative values are exercised.
      return RatingCard{g.u32(), g.u8(), g.u8(), g.u32(), g.u32(), g.u32(), g.u32(), g.i16(), g.flip()};
    case 8: return MapChange{g.u32(), g.text(), g.u32()};
    case 9: return CoachFollow{g.text(), g.u32()};
    // The three signed bytes can be negative.
    case 10: return PupilInputs{g.i8(), g.i8(), g.i8(), g.flip()};
    default: return CallOut{g.text(), static_cast<CallOutLine>(g.below(13))};
  }
}

}  // namespace hv::net::test

/*
 * Checks the snapshot wire codec. A hand-built golden snapshot must encode to a fixed byte
 * sequence and decode back equal to itself. Each event kind is checked alone against its bytes.
 * Patched or cut inputs must fail with a specific DecodeError. Helpers build bytes from hex text
 * and find where a lone ship's record starts, so tests can patch fields in place. A seeded random
 * round trip also checks that re-encoding what was decoded gives the same bytes.
 */
#include "hv_net/snapshot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_net/server_messages.hpp"
#include "protocol_gen.hpp"
#include "wire_bytes.hpp"

namespace hv::net {
namespace snapshot_test {
namespace {

using test::Bytes;
using test::concat;
using test::hex;
using test::show;

// Each constant is one f32 as four hex bytes, for use with f32s.
const char* const kOne = "00 00 80 3F";   // 1.0f
const char* const kTwo = "00 00 00 40";   // 2.0f
const char* const kHalf = "00 00 00 3F";  // 0.5f
const char* const kMinusOne = "00 00 80 BF";
const char* const kZero = "00 00 00 00";

// Joins the bytes of each hex string in list order; an empty list gives empty Bytes.
Bytes f32s(std::initializer_list<const char*> values) {
  Bytes out;
  for (const char* v : values) {
    const Bytes b = hex(v);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Every field is set away from its default so that a field dropped or reordered by the codec
// changes the bytes; each value here must stay in step with golden_snapshot_bytes.
Snapshot golden_snapshot() {
  Snapshot s;
  s.tick = 300;
  s.match_state.match_id = 7;
  s.match_state.kills_to_win = 20;
  s.match_state.winner_ship = 3;
  s.match_state.next_match_in_s = 0.5;
  s.match_state.winner_team = 2;
  s.match_state.warmup_left_s = 0.0;
  s.match_state.handover = HandoverEngage{5};
  s.match_state.team_scores = {1, 2};
  s.match_state.fleet = NetFleetState{1, 2, {3}, 1.0f, true, false};
  s.time_s = 2.0;

  NetShipState ship;
  ship.class_index = 3;
  ship.alive = true;
  ship.throttle = 0.5f;
  ship.guns_ready = 200;
  ship.capacitor = 100;
  ship.capacitor_locked = false;
  ship.power = 0x52;
  ship.team = 1;
  ship.ready = true;
  ship.bounds_countdown = 30;
  ship.kills = 4;
  ship.deaths = 5;
  ship.ping_ms = 150;
  ship.arming = 0x4321;
  ship.last_input_seq = 1000;
  ship.missiles_left = 6;
  ship.lock_target = 255;
  ship.lock_progress = 128;
  ship.chaff_left = 9;
  NetMotion motion;
  // Position is a double here but crosses as f32, so only values exact in f32 (1, 2 and -1) let
  // the decoded snapshot compare equal.
  motion.motion.position = {1.0, 2.0, -1.0};
  // A unit quaternion, because decoding normalises orientation and any other value would not come
  // back equal.
  motion.motion.orientation = sim::Quat{0, 0, 0, 1};
  motion.motion.boost_left_s = 2.0;
  motion.motion.drifting = true;
  motion.vitals = NetVitals{1.0f, 0.5f, 2.0f, 0.0f};
  ship.motion = motion;
  ship.capital = NetCapitalState{1, 2, 3, 4, {255, 0}, {255}, 7};
  ship.deck = NetDeckDocked{2, 1, 64};
  ship.launch = NetLaunching{2, 1, 300, 3, 2, 0};
  s.ships = {ship};

  s.shots = {NetShot{9, 1, 0, {1.0f, 0, 0}, {0, 0, 0}, 1000, 50}};
  s.ended_shots = {8, 300};
  s.missiles = {NetMissile{10, 2, 1, 4, {0, 0, 0}, {0, 0, 0}, 5}};
  s.vapours = {NetVapour{3, {0, 0, 0}, {0, 0, 0}, 100, 20000}};
  return s;
}

// One hex group per run of fields, in the order the encoder writes them; changing a field in
// golden_snapshot means changing its bytes here.
Bytes golden_snapshot_bytes() {
  return concat({
      hex("02 AC 02"),                       // tag, tick
      hex("07 14 01 03"),                    // match, kills to win, winner ship 3
      hex("00 00 00 00 00 00 E0 3F 02"),     // next match in 0.5 s, winner team
      hex("00 00 00 00 00 00 00 00"),        // warm-up left
      hex("03 05 02 01 02"),                 // engage in 5, team scores
      hex("01 01 02 01 03 01"), f32s({kOne}), hex("01 00"),  // fleet
      hex("00 00 00 00 00 00 00 40"),        // time
      hex("01 03 01"), f32s({kHalf}),        // one ship: class, alive, throttle
      hex("C8 64 00 52 01 01 1E 04 05 96 01 01 A1 86 01 E8 07 06 FF 80 09"),
      hex("01"), f32s({kOne, kTwo, kMinusOne, kZero, kZero, kZero}),  // position, velocity
      f32s({kZero, kZero, kZero, kOne}),                               // orientation
      f32s({kZero, kZero, kZero, kTwo, kZero}), hex("01"),             // spin, boost, drifting
      f32s({kOne, kHalf, kTwo, kZero}),                                // vitals
      hex("01 01 02 03 04 02 FF 00 01 FF 07"),                         // capital
      hex("03 02 01 40"),                                              // docked
      hex("01 02 01 AC 02 03 02 00"),                                  // launching
      hex("01 09 01 00"), f32s({kOne, kZero, kZero, kZero, kZero, kZero}), hex("E8 07 32"),  // a shot
      hex("02 08 AC 02"),                                                                   // ended shots
      hex("00"),                                                                            // events
      hex("01 0A 02 01 04"), f32s({kZero, kZero, kZero, kZero, kZero, kZero}), hex("05"),  // a missile
      hex("01 03"), f32s({kZero, kZero, kZero, kZero, kZero, kZero}), hex("64 A0 9C 01"),  // a cloud
  });
}

// Both directions are checked: the encoder must produce the golden bytes, and decoding those same
// bytes must give the original message.
TEST(Snapshot, EncodesEveryFieldInWireOrder) {
  const ServerMessage message = golden_snapshot();
  const Bytes want = golden_snapshot_bytes();
  EXPECT_EQ(show(encode_server_message(message)), show(want));
  const auto back = decode_server_message(want);
  // ASSERT stops the test before the empty result is dereferenced.
  ASSERT_TRUE(back.has_value()) << decode_error_name(back.error());
  EXPECT_EQ(*back, message);
}

// A snapshot whose only event is `event`, and the bytes it should have.
TEST(Snapshot, EncodesEachEventKind) {
  struct Case {
    sim::StepEvent event;
    Bytes bytes;
  };
  // The hit's three f32 values 1, 2 and -1, written after its other fields.
  const Bytes p1 = f32s({kOne, kTwo, kMinusOne});
  const std::vector<Case> cases = {
      {sim::WeaponFiredEvent{5}, hex("00 05")},
      {sim::MissileLaunchedEvent{5, 300}, hex("01 05 AC 02")},
      {sim::CountermeasureEvent{2}, hex("02 02")},
      {sim::DetonationEvent{1, {1.0, -2.0, 0.5}},
       hex("03 01 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 C0 00 00 00 00 00 00 E0 3F")},
      {sim::HitEvent{true, {1.0f, 2.0f, -1.0f}, 4, 6, 0.5, 2.0},
       concat({hex("04 04 06 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 00 40 01"), p1})},
      {sim::KillEvent{4, 6, "gun"}, hex("05 04 06 03 67 75 6E")},
      {sim::DamageEvent{true, 4, 0.5, 2.0}, hex("06 04 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 00 40 01")},
      {sim::DeathEvent{sim::DeathCause::out_of_bounds, 4}, hex("07 04 03")},
  };
  // A default snapshot is encoded once, and its bytes are reused as the prefix of every case.
  Snapshot empty;
  const Bytes bare = encode_server_message(empty);
  // The bare snapshot ends with the four empty lists ended_shots, events, missiles, vapours.
  const Bytes head(bare.begin(), bare.end() - 3);
  for (const Case& c : cases) {
    Snapshot s;
    s.events = {c.event};
    // A count of one, the event's own bytes, then the zero counts of missiles and vapours.
    const Bytes want = concat({head, hex("01"), c.bytes, hex("00 00")});
    // index() names which event alternative failed.
    EXPECT_EQ(show(encode_server_message(s)), show(want)) << "kind " << c.event.index();
    const auto back = decode_server_message(want);
    ASSERT_TRUE(back.has_value()) << "kind " << c.event.index();
    EXPECT_EQ(std::get<Snapshot>(*back), s);
  }
}

// The bytes of a snapshot with one ship, whose record can be patched in tests.
struct OneShip {
  Bytes bytes;
  std::size_t ship_at = 0;  // where the ship record starts
};
OneShip one_ship_snapshot(const NetShipState& ship) {
  Snapshot s;
  const Bytes none = encode_server_message(s);
  s.ships = {ship};
  OneShip out{encode_server_message(s), 0};
  // Before the ship list: the tag, tick, match state and time of the empty snapshot, then a count.
  out.ship_at = none.size() - 6 + 1;
  return out;
}

// Absent motion still costs its option tag, so a present NetMotion adds only its body. That body
// is 24 bytes of position and velocity, 16 of orientation, 20 of spin and boost and 1 drifting
// flag, 61 in all, plus four f32 vitals.
TEST(Snapshot, MotionIsSixtyOneBytesAndVitalsSixteen) {
  NetShipState ship;
  const std::size_t without = one_ship_snapshot(ship).bytes.size();
  ship.motion = NetMotion{};
  EXPECT_EQ(one_ship_snapshot(ship).bytes.size(), without + 61 + 16);
}

TEST(Snapshot, ArmingOfZeroTravelsAsAbsent) {
  NetShipState ship;
  ship.arming = 0;
  const OneShip zero = one_ship_snapshot(ship);
  ship.arming = 1;
  const OneShip one = one_ship_snapshot(ship);
  // Zero travels as a lone absent tag, while 1 needs the tag and a value byte.
  EXPECT_EQ(one.bytes.size(), zero.bytes.size() + 1);
  // The arming's tag sits after class, alive, throttle, 7 bytes, kills, deaths and ping.
  const std::size_t arming_at = zero.ship_at + 2 + 4 + 7 + 1 + 1 + 1;
  EXPECT_EQ(zero.bytes[arming_at], 0x00);
  EXPECT_EQ(one.bytes[arming_at], 0x01);
  // A present 0 from a peer reads as no arming.
  Bytes present_zero = zero.bytes;
  present_zero[arming_at] = 0x01;
  // Turns the absent tag into a present one and inserts a value byte of 0 after it, a form this
  // encoder never writes.
  present_zero.insert(present_zero.begin() + static_cast<std::ptrdiff_t>(arming_at) + 1, 0x00);
  const auto back = decode_server_message(present_zero);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::get<Snapshot>(*back).ships.at(0).arming, 0);
}

TEST(Snapshot, OrientationIsNormalisedOnArrival) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    sim::Quat sent;
    sim::Quat arrives;
  };
  // Zero, NaN, infinite and near-zero inputs (squared length 2.5e-7) all fall back to the
  // identity. Any other input is divided by its length: (0, 4, 0, 3) has length 5 and arrives as
  // (0, 0.8, 0, 0.6), and the sign of w is kept.
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 1}},
      {{nan, 0, 0, 1}, {0, 0, 0, 1}},
      {{0, inf, 0, 1}, {0, 0, 0, 1}},
      {{0, 0, 0, 2}, {0, 0, 0, 1}},
      {{0.0005, 0, 0, 0}, {0, 0, 0, 1}},  // squared length 2.5e-7
      {{0, 0, 0, -3}, {0, 0, 0, -1}},
      {{1, 1, 1, 1}, {0.5, 0.5, 0.5, 0.5}},
      {{0, 4, 0, 3}, {0, 0.8, 0, 0.6}},
  };
  for (const Case& c : cases) {
    NetShipState ship;
    ship.motion = NetMotion{};
    ship.motion->motion.orientation = c.sent;
    const auto back = decode_server_message(one_ship_snapshot(ship).bytes);
    ASSERT_TRUE(back.has_value());
    const sim::Quat got = std::get<Snapshot>(*back).ships.at(0).motion->motion.orientation;
    // A tolerance of 1e-7 absorbs the f32 rounding on the wire.
    EXPECT_NEAR(got.x, c.arrives.x, 1e-7);
    EXPECT_NEAR(got.y, c.arrives.y, 1e-7);
    EXPECT_NEAR(got.z, c.arrives.z, 1e-7);
    EXPECT_NEAR(got.w, c.arrives.w, 1e-7);
  }
}

TEST(Snapshot, MotionReachesTheClientAsF32) {
  NetShipState ship;
  ship.motion = NetMotion{};
  // 0.1 should arrive as its nearest f32 widened back to double; ±1e39 lies beyond the f32 range
  // and should arrive as ±infinity.
  ship.motion->motion.position = {0.1, 1e39, -1e39};
  const auto back = decode_server_message(one_ship_snapshot(ship).bytes);
  ASSERT_TRUE(back.has_value());
  const sim::Vec3 p = std::get<Snapshot>(*back).ships.at(0).motion->motion.position;
  EXPECT_EQ(p[0], static_cast<double>(0.1f));
  EXPECT_EQ(p[1], std::numeric_limits<double>::infinity());
  EXPECT_EQ(p[2], -std::numeric_limits<double>::infinity());
}

TEST(Snapshot, DropsTheWholeSnapshotOnABadByte) {
  const Bytes good = golden_snapshot_bytes();
  ASSERT_TRUE(decode_server_message(good).has_value());
  // Each call copies the good bytes and overwrites one byte, so cases do not affect one another.
  auto patched = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b.at(at) = value;
    return decode_server_message(b);
  };
  // Returns the offset of the first match; a missing pattern is reported, and at() then throws
  // rather than reading past the end.
  auto find = [&](const Bytes& pattern) {
    const auto it = std::search(good.begin(), good.end(), pattern.begin(), pattern.end());
    EXPECT_NE(it, good.end());
    return static_cast<std::size_t>(it - good.begin());
  };
  // The handover "03 05": variant 4 does not exist.
  const std::size_t handover_at = find(hex("03 05 02 01 02"));
  // Tag 3 is a valid handover, so only the change to 4 is to blame for the failure.
  EXPECT_EQ(patched(handover_at, 0x03).has_value(), true);
  EXPECT_EQ(patched(handover_at, 0x04).error(), DecodeError::BadValue);
  // The drifting byte follows the boost timers.
  const std::size_t drifting_at = find(concat({f32s({kTwo, kZero}), hex("01"), f32s({kOne, kHalf})})) + 8;
  EXPECT_EQ(patched(drifting_at, 0x02).error(), DecodeError::BadBool);
  // The docked deck state "03 02 01 40": a fifth state does not exist.
  const std::size_t deck_at = find(hex("03 02 01 40 01"));
  EXPECT_EQ(patched(deck_at, 0x04).error(), DecodeError::BadValue);
  // The launch: 0 none, 1 launching, nothing else.
  EXPECT_EQ(patched(deck_at + 4, 0x02).error(), DecodeError::BadValue);
  // The arming's option tag.
  const std::size_t arming_at = find(hex("01 A1 86 01"));
  EXPECT_EQ(patched(arming_at, 0x02).error(), DecodeError::BadOptionTag);
  // Cut anywhere, the snapshot is short.
  for (std::size_t n = 0; n < good.size(); ++n) {
    ASSERT_EQ(decode_server_message(std::span<const std::uint8_t>(good.data(), n)).error(),
              DecodeError::UnexpectedEnd)
        << n;
  }
}

TEST(Snapshot, RefusesBadEventFields) {
  Snapshot empty;
  const Bytes bare = encode_server_message(empty);
  const Bytes head(bare.begin(), bare.end() - 3);
  // Builds a snapshot whose single event is the given hex, spliced in the same way as in
  // EncodesEachEventKind.
  auto with_event = [&](const char* event) { return concat({head, hex("01"), hex(event), hex("00 00")}); };
  EXPECT_TRUE(decode_server_message(with_event("07 04 03")).has_value());
  EXPECT_EQ(decode_server_message(with_event("07 04 04")).error(), DecodeError::BadValue);  // death cause 4
  EXPECT_EQ(decode_server_message(with_event("08 04")).error(), DecodeError::BadValue);     // kind 8
  EXPECT_EQ(decode_server_message(with_event("04 04 06 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 00 40 02"
                                             " 00 00 80 3F 00 00 80 3F 00 00 80 3F"))
                .error(),
            DecodeError::BadBool);  // a hit's guided flag of 2
  EXPECT_EQ(decode_server_message(with_event("06 04 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 00 40 02")).error(),
            DecodeError::BadBool);  // a damage event's fatal flag of 2
  // A kill whose two-byte name is not valid UTF-8.
  EXPECT_EQ(decode_server_message(with_event("05 04 06 02 C3 28")).error(), DecodeError::BadUtf8);
}

TEST(Snapshot, RandomSnapshotsRoundTrip) {
  // The fixed seed makes any failing case come back on every run.
  test::Gen g(0x5eed'0104);
  for (int i = 0; i < 300; ++i) {
    const ServerMessage m = test::random_snapshot(g);
    const Bytes bytes = encode_server_message(m);
    const auto back = decode_server_message(bytes);
    ASSERT_TRUE(back.has_value()) << i << ": " << decode_error_name(back.error());
    ASSERT_EQ(*back, m) << i;
    // Re-encoding the decoded message must give identical bytes, so the encoding of each value is
    // unique.
    ASSERT_EQ(encode_server_message(*back), bytes) << i;
  }
}

}  // namespace
}  // namespace snapshot_test
}  // namespace hv::net

/*
 * Encodes and decodes a Snapshot field by field through WireWriter and WireReader. Each write_x
 * has a read_x that must take the same fields in the same order, because the stream carries no
 * field names and one shifted field corrupts everything after it. Variants go out as their index
 * as a tag, followed by the chosen alternative's fields; lists and optionals go through the wire's
 * list and optional helpers with the element coders defined here. Ship flight values are narrowed
 * to f32 on write and widened on read, with the orientation re-normalised. write_snapshot and
 * read_snapshot are the entry points, and they nest the match, ship, projectile and event coders.
 */
#include "hv_net/snapshot.hpp"

#include <cmath>

#include "hv_net/wire.hpp"

namespace hv::net {
namespace {

using sim::Vec3;

// ---- small pieces ----

void write_f32x3(WireWriter& w, const std::array<float, 3>& v) {
  // Three raw f32s in x, y, z order; the array already holds floats, so nothing is narrowed.
  for (float x : v) w.f32(x);
}
void read_f32x3(WireReader& r, std::array<float, 3>& v) {
  for (float& x : v) x = r.f32();
}
// A simulation vector narrowed to the nearest f32 per component (beyond the f32 range: infinity).
void write_vec_f32(WireWriter& w, const Vec3& v) {
  for (double x : v) w.f32_narrowed(x);
}
void read_vec_f32(WireReader& r, Vec3& v) {
  // Widens each f32 back to double, but the precision dropped on write stays lost: 1000.1 comes
  // back as the nearest f32, not exactly 1000.1.
  for (double& x : v) x = r.f32();
}
void write_vec_f64(WireWriter& w, const Vec3& v) {
  // Full doubles, used for detonation positions so event positions keep their simulation
  // precision.
  for (double x : v) w.f64(x);
}
void read_vec_f64(WireReader& r, Vec3& v) {
  for (double& x : v) x = r.f64();
}
// Element coders with the signature that list() takes, so integer lists reuse them.
void write_u32(WireWriter& w, const std::uint32_t& v) { w.u32(v); }
void read_u32(WireReader& r, std::uint32_t& v) { v = r.u32(); }
void write_u8(WireWriter& w, const std::uint8_t& v) { w.u8(v); }
void read_u8(WireReader& r, std::uint8_t& v) { v = r.u8(); }

// The orientation as it arrived, made a unit quaternion again: f32 rounding leaves it slightly off,
// and a damaged or blank one must not reach the flight model as a non-rotation.
sim::Quat normalised_orientation(double x, double y, double z, double w) {
  // A non-finite component would make the length NaN or infinite, so it is rejected before any
  // division.
  const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
  const double length_sq = x * x + y * y + z * z + w * w;
  // A length below 1e-3 (squared 1e-6), such as an all-zero quaternion, gives the default Quat,
  // which the header describes as identity.
  if (!finite || !(length_sq > 1e-6)) return sim::Quat{};
  const double length = std::sqrt(length_sq);
  // Example: (0, 0, 0, 2) has length 2 and becomes (0, 0, 0, 1).
  return sim::Quat{x / length, y / length, z / length, w / length};
}

// ---- the match ----

void write_fleet(WireWriter& w, const NetFleetState& f) {
  // Same order as read_fleet; the optional time is absent for phases without a time limit.
  w.u8(f.phase);
  w.u8(f.attacker);
  w.list(f.team_scores, write_u32);
  w.optional(f.time_left_s, [](WireWriter& ww, const float& t) { ww.f32(t); });
  w.boolean(f.overtime);
  w.boolean(f.over);
}
void read_fleet(WireReader& r, NetFleetState& f) {
  f.phase = r.u8();
  f.attacker = r.u8();
  r.list(f.team_scores, read_u32);
  r.optional(f.time_left_s, [](WireReader& rr, float& t) { t = rr.f32(); });
  f.overtime = r.boolean();
  f.over = r.boolean();
}

void write_handover(WireWriter& w, const NetHandover& h) {
  // The tag is the variant index: 0 Flying, 1 Held, 2 Loading, 3 Engage; only Engage adds a byte,
  // its countdown seconds.
  w.tag(static_cast<std::uint32_t>(h.index()));
  if (const auto* engage = std::get_if<HandoverEngage>(&h)) w.u8(engage->seconds);
}
NetHandover read_handover(WireReader& r) {
  // The cases mirror the variant order; tag 0, and anything the default catches, decodes as
  // Flying.
  switch (r.tag(3)) {
    case 1: return HandoverHeld{};
    case 2: return HandoverLoading{};
    case 3: return HandoverEngage{r.u8()};
    default: return HandoverFlying{};
  }
}

void write_match_state(WireWriter& w, const NetMatchState& m) {
  // Must match read_match_state field for field; changing either side alone shifts every later
  // field of the snapshot.
  w.u32(m.match_id);
  w.u32(m.kills_to_win);
  w.optional(m.winner_ship, [](WireWriter& ww, const std::uint64_t& s) { ww.u64(s); });
  w.f64(m.next_match_in_s);
  w.u8(m.winner_team);
  w.f64(m.warmup_left_s);
  // The handover sits between the warm-up time and the team scores, not at the end of the match
  // state.
  write_handover(w, m.handover);
  w.list(m.team_scores, write_u32);
  w.optional(m.fleet, write_fleet);
}
void read_match_state(WireReader& r, NetMatchState& m) {
  m.match_id = r.u32();
  m.kills_to_win = r.u32();
  r.optional(m.winner_ship, [](WireReader& rr, std::uint64_t& s) { s = rr.u64(); });
  m.next_match_in_s = r.f64();
  m.winner_team = r.u8();
  m.warmup_left_s = r.f64();
  m.handover = read_handover(r);
  r.list(m.team_scores, read_u32);
  r.optional(m.fleet, read_fleet);
}

// ---- one ship ----

void write_motion(WireWriter& w, const NetMotion& m) {
  const sim::ShipMotion& f = m.motion;
  // Position, velocity and angular velocity are narrowed per component; the quaternion goes as
  // four narrowed floats in x, y, z, w order and is re-normalised on read.
  write_vec_f32(w, f.position);
  write_vec_f32(w, f.velocity);
  w.f32_narrowed(f.orientation.x);
  w.f32_narrowed(f.orientation.y);
  w.f32_narrowed(f.orientation.z);
  w.f32_narrowed(f.orientation.w);
  write_vec_f32(w, f.angular_velocity);
  w.f32_narrowed(f.boost_left_s);
  w.f32_narrowed(f.boost_cooldown_s);
  w.boolean(f.drifting);
  // Vitals are already f32 and go unchanged.
  w.f32(m.vitals.shield);
  w.f32(m.vitals.shield_rear);
  w.f32(m.vitals.hull);
  w.f32(m.vitals.since_damage_s);
}
void read_motion(WireReader& r, NetMotion& m) {
  sim::ShipMotion& f = m.motion;
  read_vec_f32(r, f.position);
  read_vec_f32(r, f.velocity);
  // All four components are read into locals first, so normalised_orientation sees the whole
  // quaternion before the orientation is set.
  const double x = r.f32();
  const double y = r.f32();
  const double z = r.f32();
  const double qw = r.f32();
  f.orientation = normalised_orientation(x, y, z, qw);
  read_vec_f32(r, f.angular_velocity);
  f.boost_left_s = r.f32();
  f.boost_cooldown_s = r.f32();
  f.drifting = r.boolean();
  m.vitals.shield = r.f32();
  m.vitals.shield_rear = r.f32();
  m.vitals.hull = r.f32();
  m.vitals.since_damage_s = r.f32();
}

void write_capital(WireWriter& w, const NetCapitalState& c) {
  // Every capital value is one quantised byte; the part lists carry their own lengths, so the
  // reader learns the part count from the stream.
  w.u8(c.facing_front);
  w.u8(c.facing_aft);
  w.u8(c.facing_port);
  w.u8(c.facing_starboard);
  w.list(c.part_health, write_u8);
  w.list(c.turret_targets, write_u8);
  w.u8(c.lance_charge);
}
void read_capital(WireReader& r, NetCapitalState& c) {
  c.facing_front = r.u8();
  c.facing_aft = r.u8();
  c.facing_port = r.u8();
  c.facing_starboard = r.u8();
  r.list(c.part_health, read_u8);
  r.list(c.turret_targets, read_u8);
  c.lance_charge = r.u8();
}

void write_deck(WireWriter& w, const NetDeckState& deck) {
  // The tag is the variant index: 0 Free with no payload, 1 Approach, 2 Landing, 3 Docked; each
  // payload starts with the carrier byte.
  w.tag(static_cast<std::uint32_t>(deck.index()));
  if (const auto* a = std::get_if<NetDeckApproach>(&deck)) {
    w.u8(a->carrier);
    w.u8(a->progress);
  } else if (const auto* l = std::get_if<NetDeckLanding>(&deck)) {
    w.u8(l->carrier);
    w.u8(l->pad);
  } else if (const auto* d = std::get_if<NetDeckDocked>(&deck)) {
    w.u8(d->carrier);
    w.u8(d->pad);
    w.u8(d->progress);
  }
}
NetDeckState read_deck(WireReader& r) {
  // Tag 0 and the default both yield Free, which is why Free writes nothing after its tag.
  switch (r.tag(3)) {
    case 1: {
      NetDeckApproach a;
      a.carrier = r.u8();
      a.progress = r.u8();
      return a;
    }
    case 2: {
      NetDeckLanding l;
      l.carrier = r.u8();
      l.pad = r.u8();
      return l;
    }
    case 3: {
      NetDeckDocked d;
      d.carrier = r.u8();
      d.pad = r.u8();
      d.progress = r.u8();
      return d;
    }
    default: return NetDeckFree{};
  }
}

void write_launch(WireWriter& w, const NetLaunchState& launch) {
  // Tag 0 means no launch and ends here; tag 1 is followed by six fields in a fixed order that
  // read_launch repeats.
  w.tag(launch ? 1 : 0);
  if (!launch) return;
  w.u8(launch->capital);
  w.u8(launch->lane);
  w.u16(launch->elapsed_ms);
  w.u8(launch->phase);
  w.u8(launch->countdown);
  w.u16(launch->overrun_ms);
}
NetLaunchState read_launch(WireReader& r) {
  if (r.tag(1) == 0) return std::nullopt;
  NetLaunching l;
  l.capital = r.u8();
  l.lane = r.u8();
  l.elapsed_ms = r.u16();
  l.phase = r.u8();
  l.countdown = r.u8();
  l.overrun_ms = r.u16();
  return l;
}

void write_ship(WireWriter& w, const NetShipState& s) {
  w.u8(s.class_index);
  w.boolean(s.alive);
  w.f32(s.throttle);
  w.u8(s.guns_ready);
  w.u8(s.capacitor);
  w.boolean(s.capacitor_locked);
  w.u8(s.power);
  w.u8(s.team);
  w.boolean(s.ready);
  w.u8(s.bounds_countdown);
  w.u32(s.kills);
  w.u32(s.deaths);
  w.u16(s.ping_ms);
  // Only a non-zero arming travels. 0 writes just the absent tag, while 0x0312 writes the present
  // tag and a u16; the reader turns absent back into 0.
  w.option_tag(s.arming != 0);
  if (s.arming != 0) w.u16(s.arming);
  w.u32(s.last_input_seq);
  w.u8(s.missiles_left);
  w.u8(s.lock_target);
  w.u8(s.lock_progress);
  w.u8(s.chaff_left);
  // Motion is absent for a ship the client may not see; the capital block is optional too, and
  // deck and launch follow them.
  w.optional(s.motion, write_motion);
  w.optional(s.capital, write_capital);
  write_deck(w, s.deck);
  write_launch(w, s.launch);
}
void read_ship(WireReader& r, NetShipState& s) {
  s.class_index = r.u8();
  s.alive = r.boolean();
  s.throttle = r.f32();
  s.guns_ready = r.u8();
  s.capacitor = r.u8();
  s.capacitor_locked = r.boolean();
  s.power = r.u8();
  s.team = r.u8();
  s.ready = r.boolean();
  s.bounds_countdown = r.u8();
  s.kills = r.u32();
  s.deaths = r.u32();
  s.ping_ms = r.u16();
  s.arming = r.option_tag() ? r.u16() : std::uint16_t{0};
  s.last_input_seq = r.u32();
  s.missiles_left = r.u8();
  s.lock_target = r.u8();
  s.lock_progress = r.u8();
  s.chaff_left = r.u8();
  r.optional(s.motion, read_motion);
  r.optional(s.capital, read_capital);
  s.deck = read_deck(r);
  s.launch = read_launch(r);
}

// ---- things in flight ----

void write_shot(WireWriter& w, const NetShot& s) {
  // Shots, missiles and vapours already hold f32 positions, so they use the raw f32 coders.
  w.u32(s.shot_id);
  w.u8(s.weapon);
  w.u8(s.owner);
  write_f32x3(w, s.position);
  write_f32x3(w, s.velocity);
  w.u16(s.age_ms);
  w.u8(s.rewind_ms);
}
void read_shot(WireReader& r, NetShot& s) {
  s.shot_id = r.u32();
  s.weapon = r.u8();
  s.owner = r.u8();
  read_f32x3(r, s.position);
  read_f32x3(r, s.velocity);
  s.age_ms = r.u16();
  s.rewind_ms = r.u8();
}

void write_missile(WireWriter& w, const NetMissile& m) {
  w.u32(m.shot_id);
  w.u8(m.weapon);
  w.u8(m.owner);
  w.u8(m.target);
  write_f32x3(w, m.position);
  write_f32x3(w, m.velocity);
  w.u16(m.age_ms);
}
void read_missile(WireReader& r, NetMissile& m) {
  m.shot_id = r.u32();
  m.weapon = r.u8();
  m.owner = r.u8();
  m.target = r.u8();
  read_f32x3(r, m.position);
  read_f32x3(r, m.velocity);
  m.age_ms = r.u16();
}

void write_vapour(WireWriter& w, const NetVapour& v) {
  w.u8(v.owner);
  write_f32x3(w, v.position);
  write_f32x3(w, v.velocity);
  w.u16(v.age_ms);
  w.u16(v.sight_ms);
}
void read_vapour(WireReader& r, NetVapour& v) {
  v.owner = r.u8();
  read_f32x3(r, v.position);
  read_f32x3(r, v.velocity);
  v.age_ms = r.u16();
  v.sight_ms = r.u16();
}

// ---- events: the variant number is the event's kind ----

struct EventWriter {
  WireWriter& w;
  // Each overload writes only the payload; write_event has already written the kind tag.
  void operator()(const sim::WeaponFiredEvent& e) const { w.u64(e.ship); }
  void operator()(const sim::MissileLaunchedEvent& e) const {
    w.u64(e.ship);
    w.u64(e.target);
  }
  void operator()(const sim::CountermeasureEvent& e) const { w.u64(e.ship); }
  void operator()(const sim::DetonationEvent& e) const {
    w.u64(e.owner);
    write_vec_f64(w, e.position);
  }
  void operator()(const sim::HitEvent& e) const {
    w.u64(e.victim);
    w.u64(e.attacker);
    w.f64(e.shield_damage);
    w.f64(e.hull_damage);
    w.boolean(e.guided);
    write_f32x3(w, e.offset);
  }
  void operator()(const sim::KillEvent& e) const {
    w.u64(e.victim);
    w.u64(e.killer);
    w.text(e.weapon);
  }
  void operator()(const sim::DamageEvent& e) const {
    w.u64(e.victim);
    w.f64(e.shield_damage);
    w.f64(e.hull_damage);
    w.boolean(e.fatal);
  }
  void operator()(const sim::DeathEvent& e) const {
    w.u64(e.ship);
    // The cause travels as a tag, and read_event casts it back after reading it with tag(3).
    w.tag(static_cast<std::uint32_t>(e.cause));
  }
};

void write_event(WireWriter& w, const sim::StepEvent& event) {
  // The tag is the variant index. read_event's cases 0 to 7 expect the order WeaponFired,
  // MissileLaunched, Countermeasure, Detonation, Hit, Kill, Damage, Death.
  w.tag(static_cast<std::uint32_t>(event.index()));
  std::visit(EventWriter{w}, event);
}

void read_event(WireReader& r, sim::StepEvent& event) {
  switch (r.tag(7)) {
    case 0: event = sim::WeaponFiredEvent{r.u64()}; return;
    case 1: {
      sim::MissileLaunchedEvent e;
      e.ship = r.u64();
      e.target = r.u64();
      event = e;
      return;
    }
    case 2: event = sim::CountermeasureEvent{r.u64()}; return;
    case 3: {
      sim::DetonationEvent e;
      e.owner = r.u64();
      read_vec_f64(r, e.position);
      event = e;
      return;
    }
    case 4: {
      sim::HitEvent e;
      e.victim = r.u64();
      e.attacker = r.u64();
      e.shield_damage = r.f64();
      e.hull_damage = r.f64();
      e.guided = r.boolean();
      read_f32x3(r, e.offset);
      event = e;
      return;
    }
    case 5: {
      sim::KillEvent e;
      e.victim = r.u64();
      e.killer = r.u64();
      e.weapon = r.text();
      // Moved, because the kill event holds the weapon text.
      event = std::move(e);
      return;
    }
    case 6: {
      sim::DamageEvent e;
      e.victim = r.u64();
      e.shield_damage = r.f64();
      e.hull_damage = r.f64();
      e.fatal = r.boolean();
      event = e;
      return;
    }
    case 7: {
      sim::DeathEvent e;
      e.ship = r.u64();
      // The cast takes the tag as DeathCause's underlying value, which is the same number the
      // writer sent.
      e.cause = static_cast<sim::DeathCause>(r.tag(3));
      event = e;
      return;
    }
    default: return;  // not reached: the kind is at most 7
  }
}

}  // namespace

void write_snapshot(WireWriter& w, const Snapshot& s) {
  // Top-level order: tick, match state, clock, ships, shots, ended shot ids, events, missiles,
  // vapours; read_snapshot follows it exactly.
  w.u64(s.tick);
  write_match_state(w, s.match_state);
  w.f64(s.time_s);
  w.list(s.ships, write_ship);
  w.list(s.shots, write_shot);
  w.list(s.ended_shots, write_u32);
  w.list(s.events, write_event);
  w.list(s.missiles, write_missile);
  w.list(s.vapours, write_vapour);
}

void read_snapshot(WireReader& r, Snapshot& s) {
  s.tick = r.u64();
  read_match_state(r, s.match_state);
  s.time_s = r.f64();
  r.list(s.ships, read_ship);
  r.list(s.shots, read_shot);
  r.list(s.ended_shots, read_u32);
  r.list(s.events, read_event);
  r.list(s.missiles, read_missile);
  r.list(s.vapours, read_vapour);
}

}  // namespace hv::net

// Applying one snapshot to the session and the world.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "hv_client/platform/log.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/session/session_steps.hpp"
#include "hv_net/snapshot_apply.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/capital_state.hpp"
#include "hv_sim/world/client_upkeep.hpp"
#include "hv_sim/world/deck.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::client::detail {

namespace {

// Ship slots travel as bytes with 255 for none, so no server can name more ships than this.
constexpr std::size_t kMaxSnapshotShips = 255;
// The byte that means no ship in turret targets and lock targets; a turret target of this value is
// stored as none, a lock target as no target.
constexpr std::uint8_t kNoSlot = 255;
// The class filed for a ship whose own class the tables lack, used only when the tables hold it;
// otherwise the own ship's key stands in.
constexpr std::string_view kFallbackClass = "interceptor";

// A kind of snapshot trouble is logged the first time it happens in a session: a server that
// sends it with every snapshot must not fill the log.
constexpr std::uint16_t kNoteBeforeWelcome = 1 << 0;
constexpr std::uint16_t kNoteTooManyShips = 1 << 1;
constexpr std::uint16_t kNoteUnknownClass = 1 << 2;
// Each bit is one reason; `snapshot_notes` keeps the bits already logged, so every reason is
// logged at most once per session.
constexpr std::uint16_t kNoteDropTick = 1 << 3;
constexpr std::uint16_t kNoteDropSlot = 1 << 4;
constexpr std::uint16_t kNoteDropClass = 1 << 5;
constexpr std::uint16_t kNoteDropAbsent = 1 << 6;
constexpr std::uint16_t kNoteDropMatch = 1 << 7;

// `line` is a callable so the message is only formatted the first time a kind comes up; later
// calls return after one bit test.
template <class Line>
void note_once(MatchSession& s, std::uint16_t kind, Line&& line) {
  if ((s.snapshot_notes & kind) != 0) return;
  s.snapshot_notes = static_cast<std::uint16_t>(s.snapshot_notes | kind);
  log_line(line());
}

// Maps a byte onto 0..1: 255 gives 1.0, 128 gives about 0.502, 0 gives 0.0.
double byte_fraction(std::uint8_t b) { return static_cast<double>(b) / 255.0; }

// Null when the world's ship tables have no entry under `key`; callers use this as the test of
// whether a class is known.
const sim::ShipDef* snapshot_ship_def(const sim::SimWorld& world, std::string_view key) {
  const auto it = world.defs.ships.find(key);
  return it == world.defs.ships.end() ? nullptr : &it->second;
}

// Null both for a world index past the spawned ships and for a ship whose class name the tables
// lack.
const sim::ShipDef* ship_def_if_known(const sim::SimWorld& world, sim::ShipIndex n) {
  if (n >= world.ships.size()) return nullptr;
  return snapshot_ship_def(world, world.ships[n].class_name);
}

// Reads `s.welcome`, so it needs the welcome; an index past the welcome's class list yields an
// empty view rather than failing.
std::string_view class_name_at(const MatchSession& s, std::uint8_t class_index) {
  const auto& classes = s.welcome->classes;
  return class_index < classes.size() ? std::string_view(classes[class_index]) : std::string_view();
}

// The class a snapshot entry names, as the server sent it: the welcome's name with its index, or
// the bare index when the welcome has no class there.
std::string class_as_sent(const MatchSession& s, std::uint8_t class_index) {
  const auto& classes = s.welcome->classes;
  if (class_index < classes.size()) {
    return fmt::format("'{}' (class index {})", net::escape_invisible_chars(classes[class_index]), class_index);
  }
  return fmt::format("class index {} (the welcome names {} classes)", class_index, classes.size());
}

// The class a ship is filed under in the world: its loadout variant, or, for a class the tables
// lack (its entry was blanked: the ship is not shown), a stand-in the tables hold.
std::string class_key_for(sim::SimWorld& world, std::string_view name, std::uint16_t loadout, bool known,
                          const std::string& own_key) {
  // Example: a known class with loadout 2 is filed under its loadout variant key; an unknown class
  // falls to the fallback class, and only when the tables lack that too is the own key used.
  if (known && snapshot_ship_def(world, name)) return loadout_class_key(world, std::string(name), loadout);
  if (snapshot_ship_def(world, kFallbackClass)) return std::string(kFallbackClass);
  return own_key;
}

// Takes the first roster entry for the slot; a slot with no entry gets a generic label such as
// "Pilot 7".
std::string pilot_label(const MatchSession& s, std::uint64_t slot) {
  for (const RosterEntry& e : s.roster) {
    if (e.ship_index == slot) return e.callsign;
  }
  return fmt::format("Pilot {}", slot);
}

void push_kill_feed_entry(const MatchSession& s, const net::Snapshot& snap, std::uint64_t own, std::uint64_t victim,
                          bool has_killer, std::uint64_t killer, std::string_view weapon) {
  // Team 0 counts as no team, and slots past the snapshot's ships also read as team 0.
  const auto team_of = [&](std::uint64_t slot) -> std::uint8_t {
    return slot < snap.ships.size() ? snap.ships[slot].team : 0;
  };
  const std::uint8_t ours = team_of(own);
  KillFeedEntry entry;
  // A ship credited with its own kill is listed like an environmental death, with no killer.
  const bool real_killer = has_killer && killer != victim;
  if (real_killer) {
    // Two ships on the same nonzero team mark the row as a team kill whatever weapon was used; an
    // empty weapon name gets its own marker.
    if (team_of(killer) != 0 && team_of(killer) == team_of(victim)) {
      entry.weapon = "@team";
    } else {
      entry.weapon = weapon.empty() ? std::string("@void") : std::string(weapon);
    }
    entry.killer = pilot_label(s, killer);
  } else {
    entry.weapon = "@env";
  }
  entry.victim = pilot_label(s, victim);
  // Friendly means our own ship or a ship on our nonzero team; in a free-for-all only our own ship
  // is friendly.
  entry.killer_friendly = real_killer && (killer == own || (ours != 0 && team_of(killer) == ours));
  entry.victim_friendly = victim == own || (ours != 0 && team_of(victim) == ours);
  entry.involves_us = victim == own || (real_killer && killer == own);
  // Stamped with the steady clock, so the feed's ages are unaffected by changes to the wall clock.
  entry.time_s = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  killfeed_push(std::move(entry));
}

void cue(MatchSession& s, std::uint8_t kind, std::uint64_t value = 0, bool flag = false) {
  s.sound_cues.push_back(SoundCue{kind, flag, value});
}

// Turns the snapshot's events into sound cues, effect and hit records and kill-feed rows; world
// index 0 is treated as our own ship throughout. Pilot labels come from `s.roster` as it stood
// before this snapshot's roster is collected.
void handle_events(MatchSession& s, sim::SimWorld& world, const net::Snapshot& snap, std::uint64_t own) {
  const auto local = [&](std::uint64_t slot) { return local_index_of_slot(slot, own); };
  const std::size_t count = snap.ships.size();
  // The server slots whose destruction this snapshot has shown: a ship the environment destroys
  // comes as a kill or a fatal hit followed by its death, and is destroyed once.
  std::vector<std::uint64_t> destroyed;
  // A linear search; the list only holds this snapshot's destructions.
  const auto shown_destroyed = [&](std::uint64_t slot) {
    return std::find(destroyed.begin(), destroyed.end(), slot) != destroyed.end();
  };
  for (const sim::StepEvent& event : snap.events) {
    if (const auto* e = std::get_if<sim::MissileLaunchedEvent>(&event)) {
      cue(s, cue::missile_launch, local(e->ship));
    } else if (const auto* e = std::get_if<sim::CountermeasureEvent>(&event)) {
      // When our own ship drops countermeasures, its cooldown restarts at the def's chaff
      // cooldown, or 0 when the def has no chaff.
      const std::uint64_t L = local(e->ship);
      cue(s, cue::chaff_burst, L);
      if (L == 0) {
        if (const sim::ShipDef* def = ship_def_if_known(world, 0)) {
          world.ships[0].chaff_cooldown_s = def->chaff ? def->chaff->cooldown_s : 0.0;
        }
      }
    } else if (const auto* e = std::get_if<sim::DetonationEvent>(&event)) {
      s.effect_records.push_back(EffectRecord{local(e->owner), e->position});
    } else if (const auto* e = std::get_if<sim::HitEvent>(&event); e && e->victim < count) {
      const std::uint64_t victim = local(e->victim);
      const std::uint64_t attacker = local(e->attacker);
      if (e->guided) cue(s, cue::missile_hit, victim);
      // The last attacker is recorded only for hits on us by another spawned ship that did shield
      // or hull damage; `lives_used` ties the record to the attacker's current life.
      if (victim == 0 && attacker != 0 && attacker < world.ships.size() && !world.ships.empty() &&
          (e->shield_damage > 0.0 || e->hull_damage > 0.0)) {
        sim::ShipState& me = world.ships[0];
        me.has_last_attacker = true;
        me.last_attacker = attacker;
        me.last_hit_time_s = world.time_s;
        me.last_attacker_life = world.ships[attacker].lives_used;
      }
      // The hit point is the victim's snapshot position plus the event's offset; with no pose for
      // the victim the record has no position.
      std::optional<sim::Vec3> at;
      if (const auto& m = snap.ships[e->victim].motion) {
        at = sim::Vec3{m->motion.position[0] + e->offset[0], m->motion.position[1] + e->offset[1],
                       m->motion.position[2] + e->offset[2]};
      }
      s.hit_records.push_back(HitRecord{attacker, victim, at, e->shield_damage > 0.0,
                                        e->shield_damage > 0.0 && e->hull_damage > 0.0, e->guided});
    } else if (const auto* e = std::get_if<sim::KillEvent>(&event); e && e->victim < count) {
      const std::uint64_t victim = local(e->victim);
      // Recorded so a death event for the same ship later in this snapshot does not add a second
      // explosion and row.
      destroyed.push_back(e->victim);
      push_kill_feed_entry(s, snap, own, e->victim, true, e->killer, e->weapon);
      cue(s, cue::explosion_craft, victim);
      // Losing the ship we target also sounds the lock being lost.
      if (world.pilot_target && *world.pilot_target == victim) cue(s, cue::lock_lost);
      const sim::ShipDef* def = snapshot_ship_def(world, class_name_at(s, snap.ships[e->victim].class_index));
      // Any class but a fighter also vents and sounds a capital loss; the flag says whether it was
      // on our team. `snap.ships[own]` is in range because the caller has already checked our
      // slot.
      if (def && def->ship_class != sim::ShipClass::fighter) {
        cue(s, cue::capital_vent, victim);
        cue(s, cue::capital_lost, victim, snap.ships[e->victim].team == snap.ships[own].team);
      }
    } else if (const auto* e = std::get_if<sim::DamageEvent>(&event)) {
      const std::uint64_t victim = local(e->victim);
      // Any damage event on our own ship restarts `since_close_pass`.
      if (victim == 0) s.since_close_pass = 0.0;
      if (e->fatal) {
        destroyed.push_back(e->victim);
        push_kill_feed_entry(s, snap, own, e->victim, false, 0, {});
        cue(s, cue::explosion_craft, victim);
      } else {
        // Damage without a killer that is not fatal is recorded with the victim as its own
        // attacker and no hit position.
        s.hit_records.push_back(HitRecord{victim, victim, std::nullopt, e->shield_damage > 0.0,
                                          e->shield_damage > 0.0 && e->hull_damage > 0.0, false});
      }
    } else if (const auto* e = std::get_if<sim::DeathEvent>(&event)) {
      // Counts death events per match: a new match id restarts the count at 1.
      if (snap.match_state.match_id == s.event7_match) {
        ++s.event7_count;
      } else {
        s.event7_match = snap.match_state.match_id;
        s.event7_count = 1;
      }
      // A ship the server takes for leaving the battlefield comes as its death alone: it is shown
      // as any death without a killer is, with its explosion and a kill-feed row.
      if (e->ship < count && !shown_destroyed(e->ship)) {
        destroyed.push_back(e->ship);
        push_kill_feed_entry(s, snap, own, e->ship, false, 0, {});
        cue(s, cue::explosion_craft, local(e->ship));
      }
    } else if (const auto* e = std::get_if<sim::WeaponFiredEvent>(&event)) {
      const std::uint64_t L = local(e->ship);
      // Ships with capital state sound turret fire; all others sound laser fire.
      const bool capital = L < world.ships.size() && world.ships[L].capital.has_value();
      cue(s, capital ? cue::turret_fire : cue::laser_fire, L);
    }
  }
}

// Must run before `s.match_state` is overwritten, since every cue here compares the previous state
// with the next one.
void match_cues(MatchSession& s, const net::NetMatchState& next, const net::NetShipState& own_entry,
                std::uint64_t own) {
  const std::optional<net::NetMatchState>& prev = s.match_state;
  const bool same_match = prev && prev->match_id == next.match_id;
  // Once per match: a draw or a tie sounds the result too, as a match not won.
  const std::optional<MatchResult> result = match_result_for(next, own_entry.team, own);
  // The result sounds once per match: only when the previous state of the same match had no
  // result. The flag is set only for a win, so a draw sounds as a match not won.
  if (result && !(same_match && match_result_for(*prev, own_entry.team, own))) {
    cue(s, cue::result, 0, *result == MatchResult::win);
  }
  // Sounds when a running fleet battle's phase or attacking team changes within a match; the flag
  // says whether our team now attacks. Attacker 0 sounds nothing.
  if (same_match && prev->fleet && next.fleet && next.fleet->attacker != 0 && !next.fleet->over &&
      (next.fleet->phase != prev->fleet->phase || next.fleet->attacker != prev->fleet->attacker)) {
    cue(s, cue::fleet_phase, 0, next.fleet->attacker == own_entry.team);
  }
  const double p = prev ? prev->warmup_left_s : 0.0;
  const double n = next.warmup_left_s;
  // Warm-up running out sounds the start; otherwise whole seconds left are compared, rounded up.
  if (p > 0.0 && n <= 0.0) {
    cue(s, cue::match_start);
  } else {
    const auto whole = [](double v) { return sim::clamp(std::ceil(v), 0.0, 4294967295.0); };
    const double a = whole(p);
    const double b = whole(n);
    // Example: 3.2 s left before and 2.9 s now gives 4 and 3, so tick 3 sounds; 3.2 then 3.05
    // gives 4 and 4, and nothing sounds. With no previous state the previous count is 0, so the
    // first snapshot never ticks.
    if (n > 0.0 && b >= 1.0 && b <= 5.0 && b < a) cue(s, cue::countdown_tick, static_cast<std::uint64_t>(b));
  }
}

// Ship 0's place with a carrier's deck, in the world's terms.
sim::DeckState own_deck_state(const sim::SimWorld& world, const net::NetDeckState& deck, std::uint64_t own) {
  // Maps the carrier's slot to its world index and deck def; without a known def that has a
  // capital deck, every branch below reports the ship as free.
  const auto carrier_of = [&](std::uint8_t slot) -> std::pair<std::uint64_t, const sim::DeckDef*> {
    const std::uint64_t L = local_index_of_slot(slot, own);
    const sim::ShipDef* def = ship_def_if_known(world, L);
    if (!def || !def->capital || !def->capital->deck) return {L, nullptr};
    return {L, &*def->capital->deck};
  };
  if (const auto* d = std::get_if<net::NetDeckApproach>(&deck)) {
    const auto [L, deck_def] = carrier_of(d->carrier);
    if (!deck_def) return sim::DeckFree{};
    const auto held = sim::deck_corridor_and_hold(world, L);
    // Approach progress scales the corridor's hold time when one is found, otherwise the deck
    // def's; progress 128 with a 4 s hold gives about 2.01 s.
    return sim::DeckApproach{L, byte_fraction(d->progress) * (held ? held->hold_s : deck_def->hold_s)};
  }
  if (const auto* d = std::get_if<net::NetDeckLanding>(&deck)) {
    const auto [L, deck_def] = carrier_of(d->carrier);
    if (!deck_def) return sim::DeckFree{};
    const sim::ShipMotion& m = world.ships[0].motion;
    // Landing starts from our own current pose with 0 s elapsed.
    return sim::DeckLanding{L, d->pad, 0.0, m.position, m.orientation};
  }
  if (const auto* d = std::get_if<net::NetDeckDocked>(&deck)) {
    const auto [L, deck_def] = carrier_of(d->carrier);
    if (!deck_def) return sim::DeckFree{};
    // Docked progress scales the longest of the shield, energy and hull times; example: times 3, 5
    // and 4 s with progress 51 give 1.0 s.
    const double longest = sim::nan_max(deck_def->shield_s, sim::nan_max(deck_def->energy_s, deck_def->hull_s));
    return sim::DeckDocked{L, d->pad, byte_fraction(d->progress) * longest};
  }
  return sim::DeckFree{};
}

void set_vitals(sim::ShipState& ship, const net::NetVitals& v) {
  ship.shield = v.shield;
  ship.shield_rear = v.shield_rear;
  ship.hull = v.hull;
  ship.since_damage_s = v.since_damage_s;
}

void set_power(sim::ShipState& ship, std::uint8_t byte) {
  // The power byte is unpacked into weapon, shield and engine shares and the shield focus mode.
  const PowerSplit p = session_power_split(byte);
  ship.power_weapons = p.weapons;
  ship.power_shields = p.shields;
  ship.power_engines = p.engines;
  ship.shield_focus = p.mode;
}

// Capital parts, shield facings and the lance from the entry, with the cues of what changed.
void apply_capital(MatchSession& s, sim::SimWorld& world, std::uint64_t L, const net::NetShipState& entry,
                   std::uint64_t own) {
  const sim::ShipDef* def = ship_def_if_known(world, L);
  if (!def || !def->capital) return;
  const sim::CapitalDef& cap = *def->capital;
  sim::ShipState& ship = world.ships[L];
  // Capital state is rebuilt when missing or when its part count does not match the def; a rebuilt
  // ship takes the values but sounds no cues, so a new or changed ship does not sound as damaged.
  const bool had = ship.capital.has_value() && ship.capital->part_hp.size() == cap.parts.size();
  if (!had) ship.capital = sim::build_capital_part_state(cap);
  sim::CapitalState& st = *ship.capital;
  const net::NetCapitalState empty;
  // A ship sent without capital data is read from a default state; parts it lacks get 0 hp and
  // turrets it lacks get no target.
  const net::NetCapitalState& net_cap = entry.capital ? *entry.capital : empty;

  const double full_charge = cap.lance ? cap.lance->telegraph_s : 0.0;
  const double old_charge = st.lance_charge_s;
  const double new_charge = cap.lance ? byte_fraction(net_cap.lance_charge) * full_charge : 0.0;
  bool part_destroyed = false;
  bool part_hit = false;
  bool facing_hit = false;
  for (std::size_t i = 0; i < cap.parts.size(); ++i) {
    // Health byte times the part's full hp; 255 on a 40 hp part gives 40.
    const double hp = i < net_cap.part_health.size() ? byte_fraction(net_cap.part_health[i]) * cap.parts[i].hp : 0.0;
    const double old = st.part_hp[i];
    // The negated test also counts a NaN health as destroyed.
    if (old > 0.0 && !(hp > 0.0)) part_destroyed = true;
    // A part counts as hit when it lost more than 0.5 hp, so byte rounding between snapshots does
    // not sound as a hit.
    if (hp > 0.0 && old - hp > 0.5) part_hit = true;
    st.part_hp[i] = hp;
    const std::uint8_t t = i < net_cap.turret_targets.size() ? net_cap.turret_targets[i] : kNoSlot;
    // No target maps to the world's ship count, so the bounds test below stores none, as it does
    // for a target past the spawned ships.
    const std::uint64_t tl = t == kNoSlot ? world.ships.size() : local_index_of_slot(t, own);
    st.turret_target[i] = tl < world.ships.size() ? std::optional<sim::ShipIndex>(tl) : std::nullopt;
  }
  // Facings in the order front, aft, port, starboard, each scaled by the def's facing shield.
  const std::array<std::uint8_t, 4> facings{net_cap.facing_front, net_cap.facing_aft, net_cap.facing_port,
                                           net_cap.facing_starboard};
  for (std::size_t k = 0; k < 4; ++k) {
    const double v = byte_fraction(facings[k]) * cap.facing_shield;
    if (st.facing_shield[k] - v > 0.5) facing_hit = true;
    st.facing_shield[k] = v;
  }
  st.lance_charge_s = new_charge;
  if (!had) return;
  if (cap.lance) {
    // The lance starting to charge sounds; if we are within its range and inside its half angle
    // around the capital's forward vector, a warning sounds as well.
    if (old_charge <= 0.0 && new_charge > 0.0) {
      cue(s, cue::lance_charge, L);
      if (L != 0 && !world.ships.empty()) {
        const sim::Vec3 to_us = sim::vsub(world.ships[0].motion.position, ship.motion.position);
        const double distance = sim::vlength(to_us);
        const double angle_deg = sim::vangle(sim::ship_forward_vector(ship.motion), to_us) * 180.0 / sim::kPi;
        if (distance <= cap.lance->range_m && angle_deg <= cap.lance->half_angle_deg) cue(s, cue::lance_warning);
      }
    } else if (old_charge < full_charge - 0.01 && new_charge >= full_charge - 0.01) {
      cue(s, cue::lance_fire, L);
    }
  }
  // At most one damage cue per ship per snapshot: a destroyed part outranks a part hit, which
  // outranks a facing hit.
  if (part_destroyed) {
    cue(s, cue::subsystem_destroyed, L);
  } else if (part_hit) {
    cue(s, cue::subsystem_hit, L);
  } else if (facing_hit) {
    cue(s, cue::shield_facing_hit, L);
  }
}

// Replaces missiles, clouds and shots with the snapshot's; the vectors are overwritten in place
// and only grow when needed, then shrink to the count taken.
void apply_flights(MatchSession& s, sim::SimWorld& world, const net::Snapshot& snap, std::uint64_t own) {
  const auto& weapons = s.welcome->weapons;
  const auto local = [&](std::uint64_t slot) { return local_index_of_slot(slot, own); };
  // 21. Missiles.
  std::size_t n = 0;
  for (const net::NetMissile& m : snap.missiles) {
    auto p = net::projectile_from_net_missile(m, weapons);
    // Missiles the conversion rejects are left out, and the count shrinks accordingly.
    if (!p) continue;
    // Owner and homing target are turned from server slots into world indices.
    p->owner = local(p->owner);
    if (p->homing_target) p->homing_target = local(*p->homing_target);
    if (n == s.missiles.size()) s.missiles.emplace_back();
    s.missiles[n++] = std::move(*p);
  }
  s.missiles.resize(n);
  // 22. Drifting clouds.
  n = 0;
  for (const net::NetVapour& v : snap.vapours) {
    sim::VapourCloud cloud = net::cloud_from_net_vapour(v);
    cloud.owner = local(cloud.owner);
    if (n == world.vapour_clouds.size()) world.vapour_clouds.emplace_back();
    world.vapour_clouds[n++] = cloud;
  }
  world.vapour_clouds.resize(n);
  // 23.-24. Shots: the server's word replaces our own guess of the same shot. The ended ids are
  // looked up once per shot: sorted into a buffer the session keeps, so a long list costs n log n
  // and a steady match allocates nothing for it.
  std::vector<std::uint32_t>& ended = s.ended_index;
  ended.assign(snap.ended_shots.begin(), snap.ended_shots.end());
  std::ranges::sort(ended);
  // Ended shots leave the shot map before the live list is read, so an id both ended and listed is
  // not brought back.
  for (std::uint32_t id : snap.ended_shots) s.shots.erase(static_cast<std::int64_t>(id));
  for (const net::NetShot& shot : snap.shots) {
    if (shot.weapon >= weapons.size()) continue;
    if (std::ranges::binary_search(ended, shot.shot_id)) continue;
    const auto id = static_cast<std::int64_t>(shot.shot_id);
    const auto it = s.shots.find(id);
    // A shot of ours that is new to the map replaces the first pending local guess for the same
    // weapon, which is removed from the map and from `pending_shots`.
    if (shot.owner == own && it == s.shots.end()) {
      const std::string& weapon = weapons[shot.weapon];
      for (auto p = s.pending_shots.begin(); p != s.pending_shots.end(); ++p) {
        const auto local_shot = s.shots.find(*p);
        if (local_shot != s.shots.end() && local_shot->second.weapon_id == weapon) {
          s.shots.erase(local_shot);
          s.pending_shots.erase(p);
          break;
        }
      }
    }
    // An existing entry is updated in place; otherwise one is made under the server's id.
    sim::Projectile& slot = it != s.shots.end() ? it->second : s.shots[id];
    slot.weapon_id = weapons[shot.weapon];
    slot.owner = local(shot.owner);
    slot.position = {shot.position[0], shot.position[1], shot.position[2]};
    slot.velocity = {shot.velocity[0], shot.velocity[1], shot.velocity[2]};
    slot.age_s = static_cast<double>(shot.age_ms) / 1000.0;
    slot.rewind_s = static_cast<double>(shot.rewind_ms) / 1000.0;
    slot.shot_id = shot.shot_id;
    // Homing is cleared on every shot taken from the snapshot.
    slot.homing_target.reset();
  }
}

}  // namespace

// Checks and applies one snapshot in a fixed order. Any failed check logs its reason once and
// leaves session and world untouched, apart from the note bits. Events are handled before the
// roster is collected, and our own ship is spawned at world index 0 before any other.
void handle_snapshot(MatchSession& s, sim::SimWorld& world, sim::ShipDef& own_def, std::array<std::int32_t, 2>& scores,
                     net::Snapshot& snap, double dt) {
  // Without the welcome our slot is unknown, and the class and weapon lists are missing.
  if (!s.welcome) {
    note_once(s, kNoteBeforeWelcome, [] { return std::string("netplay: snapshot before we know our slot; ignored"); });
    return;
  }
  const std::uint64_t own = s.welcome->slot;
  // More ships than a slot byte can name cannot be mapped, so the whole snapshot is dropped.
  if (snap.ships.size() > kMaxSnapshotShips) {
    note_once(s, kNoteTooManyShips, [&] {
      return fmt::format("netplay: snapshot dropped (tick {}): {} ships, no slot byte names more than {}", snap.tick,
                         snap.ships.size(), kMaxSnapshotShips);
    });
    return;
  }
  // Which classes the tables lack, and what the server sent, before the bounds check blanks those
  // entries (a blanked ship is dead and has no pose: it is not shown).
  std::array<bool, kMaxSnapshotShips> known{};
  std::array<std::uint8_t, kMaxSnapshotShips> sent_class{};
  for (std::size_t i = 0; i < snap.ships.size(); ++i) {
    sent_class[i] = snap.ships[i].class_index;
    known[i] = snapshot_ship_def(world, class_name_at(s, sent_class[i])) != nullptr;
    // Our own ship is left out of this note; its unknown class has its own drop reason below.
    if (!known[i] && i != own) {
      note_once(s, kNoteUnknownClass, [&] {
        return fmt::format("netplay: ship {} flies {}, which our tables lack; it is not shown", i,
                           class_as_sent(s, sent_class[i]));
      });
    }
  }
  // From here on, entries whose class or weapon is out of range are blanked, which is why `known`
  // and `sent_class` were taken first.
  net::drop_out_of_range_entries(snap, net::SnapshotBounds{s.welcome->classes, s.welcome->weapons, world.defs});
  // A snapshot we cannot take says why, once for each reason.
  const auto drop = [&](std::uint16_t kind, auto&& why) {
    note_once(s, kind, [&] { return fmt::format("netplay: snapshot dropped (tick {}): {}", snap.tick, why()); });
  };
  // Ticks must rise strictly: a repeated or older tick is dropped. `last_tick` only advances once
  // every check has passed.
  if (snap.tick <= s.last_tick) {
    drop(kNoteDropTick, [&] { return fmt::format("its tick is not after {}", s.last_tick); });
    return;
  }
  if (own >= snap.ships.size()) {
    drop(kNoteDropSlot,
         [&] { return fmt::format("our slot {} is not among its {} ships", own, snap.ships.size()); });
    return;
  }
  if (!known[own]) {
    drop(kNoteDropClass,
         [&] { return fmt::format("our ship flies {}, which our tables lack", class_as_sent(s, sent_class[own])); });
    return;
  }
  if (!snap.ships[own].motion) {
    drop(kNoteDropAbsent, [] { return std::string("our ship is not in it"); });
    return;
  }
  // Snapshots of a match older than the one being loaded are dropped.
  if (snap.match_state.match_id < s.min_match_id) {
    drop(kNoteDropMatch, [&] {
      return fmt::format("match {} ended before match {}, which we are loading", snap.match_state.match_id,
                         s.min_match_id);
    });
    return;
  }
  const net::NetShipState& me = snap.ships[own];
  const net::NetMotion& my_motion = *me.motion;

  // 1.-5.
  s.last_tick = snap.tick;
  ++s.snapshots_applied;
  // Counts down once per applied snapshot and stays at 0.
  s.map_change_countdown = std::max(s.map_change_countdown - 1, 0);
  s.newest_server_time = snap.time_s;
  match_cues(s, snap.match_state, me, own);
  s.match_state = snap.match_state;
  s.own_team = me.team;
  // 6.-9.
  handle_events(s, world, snap, own);
  s.edge_out_tenths = me.bounds_countdown;
  collect_session_roster(snap.ships, s.welcome->classes, s.pilot_names, own, world.defs.ships, s.roster);
  s.own_loadout = me.arming;
  // True only while docked.
  s.own_state_three = std::holds_alternative<net::NetDeckDocked>(me.deck);
  s.own_launch_block = me.launch;
  s.own_ghost = !me.alive;
  // 10. The own class; its definition goes to the game when the tables hold it.
  const std::string own_name(class_name_at(s, me.class_index));
  const std::string own_key = loadout_class_key(world, own_name, s.own_loadout);
  // Our def is replaced only when the tables hold our loadout key and the def differs.
  if (const sim::ShipDef* def = snapshot_ship_def(world, own_key); def && !(own_def == *def)) own_def = *def;
  // 11.-12. Prediction.
  const bool frozen = !std::holds_alternative<net::NetDeckFree>(me.deck) || s.match_state->handover.index() != 0 ||
                      me.launch.has_value();
  // The first applied snapshot seeds the predictor with the server's pose; a saved sequence is
  // used once and then cleared, otherwise sequences start at 1.
  if (!s.predicted) {
    net::OwnShipPredictor p;
    p.ship_def = own_def;
    p.black_hole = world.black_hole;
    p.motion = my_motion.motion;
    p.next_seq = s.saved_sequence.value_or(1);
    s.saved_sequence.reset();
    p.rotation_error = sim::Quat{};
    p.alive = true;
    p.held = frozen;
    s.predicted = std::move(p);
  } else {
    net::OwnShipPredictor& p = *s.predicted;
    net::set_predictor_ship_def(p, own_def);
    p.black_hole = world.black_hole;
    p.held = frozen;
    // Later snapshots correct the prediction toward the server's pose for the last input the
    // server reports.
    net::reconcile_prediction(p, my_motion.motion, me.last_input_seq, me.alive, dt);
    s.correction_copy = p.last_correction_m;
  }
  // Spawn before the own ship's record is written: the first snapshot finds an empty world.
  while (world.ships.size() < snap.ships.size()) {
    const std::uint64_t slot = slot_of_local_index(world.ships.size(), own);
    const net::NetShipState& entry = snap.ships[slot];
    const std::string key =
        world.ships.empty() ? (snapshot_ship_def(world, own_key) ? own_key : own_name)
                            : class_key_for(world, class_name_at(s, entry.class_index), entry.arming, known[slot], own_key);
    const sim::ShipMotion& at = world.ships.empty() ? my_motion.motion : world.ships[0].motion;
    sim::spawn_ship(world, key, at.position, at.orientation);
  }
  world.ships[0].team = me.team;
  // One sample ring per snapshot ship.
  s.remote_samples.resize(snap.ships.size());
  // 13. The own ship's record.
  {
    sim::ShipState& ship = world.ships[0];
    ship.deck = own_deck_state(world, me.deck, own);
    if (snapshot_ship_def(world, own_key)) ship.class_name = own_key;
    set_vitals(ship, my_motion.vitals);
    ship.alive = me.alive;
    // A dead ship shows empty shield and hull, whatever the vitals say.
    if (!me.alive) {
      ship.shield = 0.0;
      ship.hull = 0.0;
    }
    sim::set_capacitor_fraction(world, 0, byte_fraction(me.capacitor));
    world.ships[0].capacitor_locked = me.capacitor_locked;
    // The server's gun readiness is taken only when `since_local_shot` exceeds 0.5.
    if (s.since_local_shot > 0.5) sim::set_gun_readiness(world, 0, byte_fraction(me.guns_ready));
  }
  // 15. Every other ship.
  for (std::uint64_t slot = 0; slot < snap.ships.size(); ++slot) {
    const net::NetShipState& entry = snap.ships[slot];
    const std::uint64_t L = local_index_of_slot(slot, own);
    sim::ShipState& ship = world.ships[L];
    ship.missiles_left = entry.missiles_left;
    ship.chaff_left = entry.chaff_left;
    if (slot == own) continue;
    std::string key = class_key_for(world, class_name_at(s, entry.class_index), entry.arming, known[slot], own_key);
    // Compared first so an unchanged key costs no assignment.
    if (ship.class_name != key) ship.class_name = std::move(key);
    ship.team = entry.team;
    auto& ring = s.remote_samples[L];
    if (entry.motion) {
      set_vitals(ship, entry.motion->vitals);
      ship.throttle = entry.throttle;
      ship.alive = entry.alive;
      set_power(ship, entry.power);
      // The ring keeps at most `kRemoteSampleLimit` samples, dropping the oldest.
      if (ring.size() == kRemoteSampleLimit) ring.erase(ring.begin());
      ring.push_back(RemotePilotSample{snap.time_s, entry.motion->motion, entry.alive});
    } else {
      // A ship without a pose loses its samples and is marked dead.
      ring.clear();
      ship.alive = false;
    }
  }
  // Spawned ships the snapshot no longer lists are marked dead.
  for (std::size_t L = snap.ships.size(); L < world.ships.size(); ++L) world.ships[L].alive = false;
  // 16. Scores.
  const auto clamp_i32 = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); };
  const auto& totals = snap.match_state.team_scores;
  std::uint32_t mine = 0;
  std::uint32_t best = 0;
  // In a team match team N's total is at index N-1: on team 2 with totals {10, 7, 12}, ours is 7
  // and the best other is 12. Otherwise our kills are set against the best rival's.
  if (me.team != 0 && !totals.empty()) {
    for (std::size_t i = 0; i < totals.size(); ++i) {
      if (i + 1 == me.team) {
        mine = totals[i];
      } else {
        best = std::max(best, totals[i]);
      }
    }
  } else {
    mine = me.kills;
    // The first slot that is not ours seeds the rival search.
    const std::uint64_t first_other = own == 0 ? 1 : 0;
    if (first_other < snap.ships.size()) {
      best = best_rival_kills(snap.ships, own, first_other + 1, snap.ships[first_other].kills);
    }
  }
  scores = {clamp_i32(mine), clamp_i32(best)};
  // 17. Names over the ships.
  s.hud_names.resize(world.ships.size());
  // Every name is cleared first, so a ship that has left the roster shows no stale name.
  for (std::string& name : s.hud_names) name.clear();
  for (const RosterEntry& r : s.roster) {
    const std::uint64_t L = local_index_of_slot(r.ship_index, own);
    // Our own ship and roster entries past the spawned ships get no name.
    if (!r.own && L < s.hud_names.size()) s.hud_names[L] = r.callsign;
  }
  set_hud_pilot_names(s.hud_names);
  // 18. Launch lanes in use.
  collect_launch_clock_samples(snap.ships, own, s.launch_clock_samples);
  // 19.-20. Capital parts, then locks.
  for (std::uint64_t slot = 0; slot < snap.ships.size(); ++slot) {
    // Runs for our own ship too, so our capital state and its cues are updated as well.
    apply_capital(s, world, local_index_of_slot(slot, own), snap.ships[slot], own);
  }
  // Checked before the locks are set below, so it sounds only when the server reports a full lock
  // while our local fraction is still short of it.
  if (me.lock_progress == 255 && snapshot_ship_def(world, world.ships[0].class_name) &&
      sim::missile_lock_fraction(world, 0) < 1.0) {
    cue(s, cue::lock_acquired);
  }
  for (std::uint64_t slot = 0; slot < snap.ships.size(); ++slot) {
    const net::NetShipState& entry = snap.ships[slot];
    const std::uint64_t L = local_index_of_slot(slot, own);
    // Ships whose class the tables lack keep their lock state.
    if (!snapshot_ship_def(world, world.ships[L].class_name)) continue;
    const bool has_target = entry.lock_target != kNoSlot;
    // With no target the index is 0, but `has_target` is false.
    const std::uint64_t target = has_target ? local_index_of_slot(entry.lock_target, own) : 0;
    sim::set_lock_from_sample(world, L, has_target, target, byte_fraction(entry.lock_progress));
  }
  // 21.-25.
  apply_flights(s, world, snap, own);
  // World time is set last, after everything above was applied at the old time.
  world.time_s = snap.time_s;
}

}  // namespace hv::client::detail

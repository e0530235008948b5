// The snapshot a match server sends every client after every tick (unreliably): the tick, the state
// of the match, every ship the client may see, the shots, missiles and clouds in flight, the shots
// that ended, and the tick's events. Values are quantised as noted per field; the match server fills
// them, the client applies them to its copy of the world.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::net {

class WireWriter;
class WireReader;

// ---- the match ----

// How the client flies: in every state but Flying it sends neutral inputs.
struct HandoverFlying {
  bool operator==(const HandoverFlying&) const = default;
};
struct HandoverHeld {
  bool operator==(const HandoverHeld&) const = default;
};
struct HandoverLoading {  // "Loading" between matches
  bool operator==(const HandoverLoading&) const = default;
};
struct HandoverEngage {  // "Engage in" with the countdown
  std::uint8_t seconds = 0;
  bool operator==(const HandoverEngage&) const = default;
};
using NetHandover = std::variant<HandoverFlying, HandoverHeld, HandoverLoading, HandoverEngage>;

// A fleet battle's state.
struct NetFleetState {
  std::uint8_t phase = 0;     // index into the match set-up's `phases`
  std::uint8_t attacker = 0;  // 0 until decided, else team 1 or 2
  std::vector<std::uint32_t> team_scores;
  std::optional<float> time_left_s;  // none when the phase has no time limit
  bool overtime = false;
  bool over = false;  // the battle has a result: `winner_team`, 0 for a draw

  bool operator==(const NetFleetState&) const = default;
};

struct NetMatchState {
  std::uint32_t match_id = 0;
  std::uint32_t kills_to_win = 0;
  std::optional<std::uint64_t> winner_ship;  // once the match has a result
  double next_match_in_s = 0.0;
  std::uint8_t winner_team = 0;  // 0 when none
  double warmup_left_s = 0.0;    // above 0 during the warm-up
  NetHandover handover = HandoverFlying{};
  std::vector<std::uint32_t> team_scores;  // team 1 first
  std::optional<NetFleetState> fleet;      // fleet-battle matches only

  bool operator==(const NetMatchState&) const = default;
};

// ---- one ship ----

struct NetVitals {
  float shield = 0.0f;
  float shield_rear = 0.0f;
  float hull = 0.0f;
  float since_damage_s = 0.0f;

  bool operator==(const NetVitals&) const = default;
};

// A ship's flight record and vitals. The flight numbers travel as f32; decoding widens them and
// normalises the orientation (identity when it is not finite or has almost no length).
struct NetMotion {
  sim::ShipMotion motion;
  NetVitals vitals;

  bool operator==(const NetMotion&) const = default;
};

// Quantised 0..255 values: round(255 x the fraction).
struct NetCapitalState {
  std::uint8_t facing_front = 0;
  std::uint8_t facing_aft = 0;
  std::uint8_t facing_port = 0;
  std::uint8_t facing_starboard = 0;
  std::vector<std::uint8_t> part_health;     // per part
  std::vector<std::uint8_t> turret_targets;  // per part, 255 when none
  std::uint8_t lance_charge = 0;             // 0 without a lance

  bool operator==(const NetCapitalState&) const = default;
};

// Where a ship stands with a carrier's deck; ship indexes and pads are clamped to 255.
struct NetDeckFree {
  bool operator==(const NetDeckFree&) const = default;
};
struct NetDeckApproach {
  std::uint8_t carrier = 0;
  std::uint8_t progress = 0;
  bool operator==(const NetDeckApproach&) const = default;
};
struct NetDeckLanding {
  std::uint8_t carrier = 0;
  std::uint8_t pad = 0;
  bool operator==(const NetDeckLanding&) const = default;
};
struct NetDeckDocked {
  std::uint8_t carrier = 0;
  std::uint8_t pad = 0;
  std::uint8_t progress = 0;
  bool operator==(const NetDeckDocked&) const = default;
};
using NetDeckState = std::variant<NetDeckFree, NetDeckApproach, NetDeckLanding, NetDeckDocked>;

// A ride along a capital's launch lane. On the wire a union of two: 0 none, 1 launching.
struct NetLaunching {
  std::uint8_t capital = 0;
  std::uint8_t lane = 0;
  std::uint16_t elapsed_ms = 0;
  std::uint8_t phase = 0;      // 0 waking up .. 4 launch
  std::uint8_t countdown = 0;  // 3, 2, 1 while the rail is armed, else 0
  std::uint16_t overrun_ms = 0;

  bool operator==(const NetLaunching&) const = default;
};
using NetLaunchState = std::optional<NetLaunching>;

struct NetShipState {
  std::uint8_t class_index = 0;  // index in the Welcome's `classes`
  bool alive = false;
  float throttle = 0.0f;
  std::uint8_t guns_ready = 0;
  std::uint8_t capacitor = 0;
  bool capacitor_locked = false;
  std::uint8_t power = 0;  // weapons bits 0-2, shields bits 3-5, shield focus bits 6-7
  std::uint8_t team = 0;
  bool ready = false;
  std::uint8_t bounds_countdown = 0;  // tenths of a second, 0 inside the battlefield
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint16_t ping_ms = 0;
  // Four 4-bit part choices. Optional on the wire, where 0 travels as absent.
  std::uint16_t arming = 0;
  std::uint32_t last_input_seq = 0;
  std::uint8_t missiles_left = 0;
  std::uint8_t lock_target = 255;  // 255 when none
  std::uint8_t lock_progress = 0;
  std::uint8_t chaff_left = 0;
  std::optional<NetMotion> motion;  // none for a ship the client may not see
  std::optional<NetCapitalState> capital;
  NetDeckState deck = NetDeckFree{};
  NetLaunchState launch;

  bool operator==(const NetShipState&) const = default;
};

// ---- things in flight; weapons are indexes into the Welcome's `weapons` ----

struct NetShot {
  std::uint32_t shot_id = 0;
  std::uint8_t weapon = 0;
  std::uint8_t owner = 0;
  std::array<float, 3> position{};
  std::array<float, 3> velocity{};
  std::uint16_t age_ms = 0;
  std::uint8_t rewind_ms = 0;

  bool operator==(const NetShot&) const = default;
};

struct NetMissile {
  std::uint32_t shot_id = 0;
  std::uint8_t weapon = 0;
  std::uint8_t owner = 0;
  std::uint8_t target = 255;  // 255 when none
  std::array<float, 3> position{};
  std::array<float, 3> velocity{};
  std::uint16_t age_ms = 0;

  bool operator==(const NetMissile&) const = default;
};

struct NetVapour {
  std::uint8_t owner = 0;
  std::array<float, 3> position{};
  std::array<float, 3> velocity{};
  std::uint16_t age_ms = 0;
  std::uint16_t sight_ms = 0;  // the cloud's lifetime

  bool operator==(const NetVapour&) const = default;
};

// ---- the snapshot ----

struct Snapshot {
  std::uint64_t tick = 0;
  NetMatchState match_state;
  double time_s = 0.0;                  // the server's simulation clock
  std::vector<NetShipState> ships;      // by ship index
  std::vector<NetShot> shots;           // unguided shots
  std::vector<std::uint32_t> ended_shots;
  std::vector<sim::StepEvent> events;   // in the order the step produced them
  std::vector<NetMissile> missiles;
  std::vector<NetVapour> vapours;

  bool operator==(const Snapshot&) const = default;
};

// The snapshot's fields, as `ServerMessage` tag 2 carries them.
void write_snapshot(WireWriter& w, const Snapshot& snapshot);
void read_snapshot(WireReader& r, Snapshot& snapshot);

}  // namespace hv::net

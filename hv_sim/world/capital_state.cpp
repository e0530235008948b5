#include "hv_sim/world/capital_state.hpp"

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::sim {

namespace {

// A part counts as standing only with an hp entry above 0; a missing entry (a state that does not
// match its definition) or a NaN counts as destroyed.
bool part_standing(const CapitalState& state, size_t part) {
  return part < state.part_hp.size() && state.part_hp[part] > 0.0;
}

bool feeds_facing(const PartDef& part, std::string_view letter) {
  if (part.kind != PartKind::generator) return false;
  for (const std::string& fed : part.feeds) {
    if (fed == letter) return true;
  }
  return false;
}

}  // namespace

CapitalState build_capital_part_state(const CapitalDef& capital) {
  // Long enough that a fresh facing counts as never hit, short of anything that could overflow
  // when the step adds its time.
  constexpr double kLongUntouchedS = 1e9;
  const size_t n = capital.parts.size();
  CapitalState state;
  state.part_hp.reserve(n);
  for (const PartDef& part : capital.parts) state.part_hp.push_back(part.hp);
  state.part_cooldown_s.assign(n, 0.0);
  state.ion_charge_s.assign(n, 0.0);
  state.ion_cooldown_s.assign(n, 0.0);
  state.turret_target.assign(n, std::nullopt);
  state.turret_acquire_s.assign(n, 0.0);
  state.turret_cycle_s.assign(n, 0.0);
  state.facing_shield.fill(capital.facing_shield);
  state.facing_wait_s.fill(kLongUntouchedS);
  return state;
}

std::optional<size_t> capital_part_by_name(const CapitalDef& capital, std::string_view id) {
  for (size_t i = 0; i < capital.parts.size(); ++i) {
    if (capital.parts[i].id == id) return i;
  }
  return std::nullopt;
}

bool capital_facing_powered(const CapitalState& state, const CapitalDef& capital, size_t facing) {
  if (facing >= kFacingNames.size()) hv::fatal(fmt::format("capital facing {} is not 0 to 3", facing));
  const std::string_view letter = kFacingNames[facing];
  // An unfed facing draws on the hull's own power; a fed one needs a generator left standing.
  bool fed = false;
  for (size_t i = 0; i < capital.parts.size(); ++i) {
    if (!feeds_facing(capital.parts[i], letter)) continue;
    if (part_standing(state, i)) return true;
    fed = true;
  }
  return !fed;
}

bool capital_bridge_standing(const CapitalState& state, const CapitalDef& capital) {
  for (size_t i = 0; i < capital.parts.size(); ++i) {
    if (capital.parts[i].kind == PartKind::bridge && !part_standing(state, i)) return false;
  }
  return true;
}

std::set<uint32_t> live_projectile_serials(std::span<const Projectile> projectiles) {
  std::set<uint32_t> serials;
  for (const Projectile& projectile : projectiles) serials.insert(projectile.shot_id);
  return serials;
}

}  // namespace hv::sim

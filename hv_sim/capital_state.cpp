#include "hv_sim/capital_state.hpp"

namespace hv::sim {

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

}  // namespace hv::sim

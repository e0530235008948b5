// Game mode documents from outside (the mods folder): reading and checking must never crash, hang
// or grow without bound, and every mode that passes keeps the promises its rules make to the
// fleet battle.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_json/fatal.hpp"
#include "hv_sim/defs/mode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::sim;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto mode = parse_mode_def(text);
  if (!mode) {
    if (!mode.error().starts_with("mode")) hv::fatal("a mode refusal starts with \"mode\"");
    return 0;
  }
  const auto& phases = mode->phases;
  if (phases.empty()) hv::fatal("a mode that passed has a phase");
  if (phases[0].kind == PhaseKind::annihilation) {
    if (phases.size() != 1) hv::fatal("an annihilation is the only phase");
    return 0;
  }
  if (phases[0].kind != PhaseKind::open || phases.size() < 2) hv::fatal("a fleet battle opens and then assaults");
  for (size_t i = 1; i < phases.size(); ++i) {
    const PhaseDef& p = phases[i];
    if (p.kind != PhaseKind::assault || !p.target || *p.target == hv::json::ShipClass::fighter || !p.on_clear ||
        !p.on_timeout) {
      hv::fatal("every later phase is an assault on a ship class with both outcomes");
    }
  }
  if (*phases.back().on_clear == PhaseOutcome::next || *phases.back().on_timeout == PhaseOutcome::next) {
    hv::fatal("the last phase never goes on to a next one");
  }
  return 0;
}

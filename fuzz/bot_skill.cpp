// Bot skill documents from outside (the data and mods folders): reading and checking must never
// crash, hang or grow without bound; every level that passes keeps the ranges the AI pilot relies
// on, and reads back the same when written out again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_json/fatal.hpp"
#include "hv_json/record.hpp"
#include "hv_sim/world/bot_skill.hpp"

namespace {

bool within(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::sim;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto skill = parse_bot_skill(text);
  if (!skill) {
    if (!skill.error().starts_with("bot level: ")) hv::fatal("a skill refusal starts with \"bot level: \"");
    return 0;
  }
  const Skill& s = *skill;
  // The ranges as the pilot needs them, independently of the checker's own table.
  const bool sound = within(s.reaction_s, 0, 2) && within(s.aim_noise_deg, 0, 30) && within(s.turn_cap, 0.1, 1) &&
                     within(s.fire_cone_deg, 0.1, 180) && within(s.throttle, 0.1, 1) &&
                     within(s.break_off_range_m, 0, 1000) && within(s.break_off_angle_deg, 0, 180) &&
                     within(s.break_off_after_s, 0, 30) && within(s.extend_range_m, 50, 3000) &&
                     within(s.slow_turn_throttle, 0.1, 1) && within(s.missile_range_m, 0, 5000) &&
                     within(s.missile_rest_s, 0, 120) && within(s.missile_max_shield, 0, 1) &&
                     within(s.evade_range_m, 0, 2000) && within(s.chaff_range_m, 0, 2000) &&
                     within(s.accel_lead, 0, 1) && within(s.bank, 0, 1);
  if (!sound) hv::fatal("a skill level that passed keeps every range");

  const std::string written = hv::json::write_compact(s);
  auto again = parse_bot_skill(written);
  if (!again || !(*again == s)) hv::fatal("a skill level reads back as it was written");
  return 0;
}

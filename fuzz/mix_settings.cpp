// mix.json and mix_targets.json from the data or mods folder: any bytes either fail with a text or
// give settings under which every bus resolves to a ranked priority class with its limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_audio/mix_config.hpp"
#include "hv_json/fatal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::audio;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_mix_targets(text);
  const auto mix = validate_mix(text);
  if (!mix) return 0;
  for (std::size_t k = 0; k < kBusCount; ++k) {
    const Bus bus = static_cast<Bus>(k);
    const auto& prio = mix->priority_of.at(mix->bus_class.at(bus));
    if (std::find(mix->priority.begin(), mix->priority.end(), prio) == mix->priority.end()) {
      hv::fatal("a bus's priority class is ranked");
    }
    if (mix->max_voices.bus.at(bus) < 1 || mix->max_voices.per_name.at(prio) < 1) hv::fatal("limits are 1 or more");
  }
  if (!(mix->limiter.ceiling_dbtp <= 0.0f && mix->limiter.release_ms >= 1.0f)) hv::fatal("the limiter is sane");
  return 0;
}

// The staging phase text from the environment: any bytes give a finite offset, 0 for anything that
// is not wholly one number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_client/game/effect_staging.hpp"
#include "hv_json/fatal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double b = hv::client::stage_phase_offset_m(text);
  if (!std::isfinite(b)) hv::fatal("the phase offset is finite");
  if (size == 0 && b != 0.0) hv::fatal("no text is no offset");
  return 0;
}

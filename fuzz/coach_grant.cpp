// Coach grants as a coaching server reads them from a CoachRequest: any text, any callsign. A
// grant that passes is used up and never passes twice.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hv_net/pilot_id.hpp"
#include "hv_server/program/coach_seats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.empty() ? 0 : data[0] % (rest.size() + 1);
  std::array<std::uint8_t, 32> key{};
  key[0] = 7;
  constexpr std::uint64_t kNow = 1'800'000'000;
  // A checker made an hour ago: past its warm-up, when grants are taken at all.
  auto checker = hv::net::new_coach_grant_checker(key, kNow - 3600);
  const std::string_view grant = rest.substr(cut);
  const std::string_view callsign = rest.substr(0, cut);
  if (hv::server::verify_coach_grant(checker, grant, callsign, kNow) &&
      hv::server::verify_coach_grant(checker, grant, callsign, kNow))
    std::abort();
  return 0;
}

// Input profile text from the player's config folder or a "--profile" file: reading and validation
// of arbitrary bytes. A profile that reads must write and read back to the same profile, a validated
// one must validate again unchanged, and the device queries must hold up on whatever was read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_client/input/profile.hpp"
#include "hv_client/input/profile_validate.hpp"
#include "hv_json/fatal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::client;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = parse_input_profile(text);
  if (read) {
    const auto written = serialize_input_profile(*read);
    if (!written) hv::fatal("a profile that was read could not be written");
    const auto back = parse_input_profile(*written);
    if (!back || *back != *read) hv::fatal("input profile did not read back as written");

    const ConnectedDevice devices[] = {{"gamepad: Pad", nullptr}, {"hotas stick: T.16000M", nullptr}, {"", nullptr}};
    for (const DeviceMatch& m : match_device_bindings(*read, devices)) {
      if (m.bindings < read->devices.data() || m.bindings >= read->devices.data() + read->devices.size()) {
        hv::fatal("a device match points outside the profile");
      }
    }
    (void)stick_hat_bindings(*read);
    (void)stick_look_axis_pairs(*read);
  }
  const auto valid = validate_input_profile(text);
  if (valid.has_value() && !read.has_value()) hv::fatal("validation took text the reader refuses");
  if (valid) {
    const auto again = validate_input_profile(*serialize_input_profile(*valid));
    if (!again || *again != *valid) hv::fatal("a validated profile did not validate again unchanged");
  } else {
    (void)fmt_input_profile_error(valid.error());
  }
  return 0;
}

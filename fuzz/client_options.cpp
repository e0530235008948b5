// The command-line readers: any argument list either gives an error with status 1 or values inside
// their stated ranges (no NaN field of view, no cap under 20, no infinite part pose).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hv_client/app/options.hpp"
#include "hv_client/capture/tool_options.hpp"
#include "hv_client/profile/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments are separated by NUL bytes, as the system hands them over.
  std::vector<std::string> args{"hv_client"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(std::move(current));

  using namespace hv::client;
  hv::client::ClientSettings settings;
  if (const auto r = apply_settings_options(args, settings); !r && r.error().exit_status != 1) __builtin_trap();
  if (settings.msaa != 1 && settings.msaa != 4) __builtin_trap();
  if (const auto d = read_display_choices(args)) {
    if (d->latency < 1 || d->latency > 3) __builtin_trap();
    if (d->fps_cap == FpsCapKind::Rate && !(d->fps_cap_hz >= 20.0)) __builtin_trap();
  }
  if (const auto m = read_match_start_options(args, 80.0)) {
    if (!(m->fov_deg >= 50.0 && m->fov_deg <= 120.0) && m->fov_deg != 80.0) __builtin_trap();
    if (m->eject_at_s && !(*m->eject_at_s >= 0.0)) __builtin_trap();
  }
  (void)read_bots_option(args);
  for (const auto& a : args) {
    if (const auto pose = parse_part_states(a)) {
      for (const float v : {pose->pitch, pose->roll, pose->yaw, pose->brake, pose->canopy, pose->wing_fold,
                            pose->gear, pose->missile_bay, pose->chaff})
        if (!std::isfinite(v)) __builtin_trap();
    }
    (void)parse_three_numbers(a);
    (void)parse_size(a);
  }
  const auto shot = read_shot_staging(args);
  if (!std::isfinite(shot.staging.after_s) || !std::isfinite(shot.staging.turn_deg)) __builtin_trap();
  (void)read_demo_shot_options(args);
  return 0;
}

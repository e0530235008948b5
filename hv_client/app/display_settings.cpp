#include "hv_client/app/display_settings.hpp"

#include "hv_client/app/bring_up.hpp"

namespace hv::client {

AppliedDisplayMode display_mode_of(const ClientSettings& settings) {
  return {settings.borderless, settings.exclusive_fullscreen, settings.resolution};
}

bool apply_window_display_mode(WindowShell& shell, std::optional<AppliedDisplayMode>& applied,
                               const ClientSettings& settings) {
  if (!shell.has_window()) return false;
  const AppliedDisplayMode wanted = display_mode_of(settings);
  if (applied == wanted) return false;
  applied = wanted;
  const FullscreenMode mode = choose_fullscreen(settings, shell.current_monitor());
  if (is_fullscreen(mode)) {
    shell.set_fullscreen(mode);
    return true;
  }
  shell.set_fullscreen(NoFullscreen{});
  if (settings.resolution) shell.request_inner_size(settings.resolution->first, settings.resolution->second);
  return true;
}

}  // namespace hv::client

// The choices the graphics bring-up makes on the first resume: the fullscreen mode from the
// settings and the monitor's modes, the video screen's resolution list, the surface's format and
// present mode, the frame interval, and the fatal stop for the four start-up failures. The
// sequence itself (`on_resumed`) runs on the App in event_loop.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/app/options.hpp"
#include "hv_client/app/pacing.hpp"
#include "hv_client/platform/window_shell.hpp"
#include "hv_client/gpu/types.hpp"
#include "hv_client/profile/settings.hpp"

namespace hv::net {
struct ErrorCodeEntry;
}

namespace hv::client {

// Borderless off: a normal window. Borderless and exclusive with a monitor known: the largest of
// the monitor's modes of the settings' resolution (all modes when none is set) by pixel count,
// refresh and bit depth, the later one on a full tie; with no such mode, or without exclusive,
// borderless on the current monitor.
FullscreenMode choose_fullscreen(const ClientSettings& settings, const std::optional<MonitorInfo>& monitor);

// Every mode's size once, largest first (by width, then height).
std::vector<SizePair> monitor_resolutions(const MonitorInfo& monitor);

// The monitor's size in logical units: pixels over its DPI / 96 (1 when the DPI is unknown).
SizePair monitor_logical_size(const MonitorInfo& monitor);

// The present mode a request names ("AutoVsync" for auto).
gpu::PresentMode present_mode_for(PresentChoice choice);
std::string_view present_choice_name(PresentChoice choice);
// The name of a present mode in use, as bug reports and the frame-time report give it.
std::string_view present_mode_name(gpu::PresentMode mode);

struct PresentPick {
  gpu::PresentMode mode = gpu::PresentMode::Fifo;
  std::optional<std::string> log;  // "Present mode {} unavailable, using Fifo"
};
// The requested mode when the surface offers it, else Fifo with the line to log. Auto with
// vertical sync takes FifoRelaxed where offered and Fifo otherwise, quietly: it names no one mode.
PresentPick choose_present_mode(PresentChoice requested, std::span<const gpu::PresentMode> offered);

// The first sRGB format offered, else the first; none when the surface offers none.
std::optional<gpu::TextureFormat> choose_surface_format(std::span<const gpu::TextureFormat> offered);

// With a cap: 1/cap (none for "off"). Without one and with Mailbox in use: one refresh period of
// the monitor, 60 Hz when its rate is unknown. Otherwise none: every wait asks for a redraw at once.
std::optional<PaceClock::duration> choose_frame_interval(const DisplayChoices& choices, gpu::PresentMode in_use,
                                                         std::optional<double> monitor_refresh_hz);

// The game's window icon: 256 x 256 RGBA, decoded from the picture built into the client.
std::optional<WindowIcon> window_icon_image();

// "{line} [{key}] {detail}" with the detail's paths shortened: what a bring-up failure logs.
std::string gpu_error_log_line(const net::ErrorCodeEntry& record, std::string_view detail);
// Logs that line and stops the program with the record's line as the fatal message.
[[noreturn]] void stop_with_gpu_error(const net::ErrorCodeEntry& record, std::string_view detail);

}  // namespace hv::client

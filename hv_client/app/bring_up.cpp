/*
 * Pure decisions for the graphics bring-up, each taking plain values and returning a choice, plus
 * the fatal stop. The fullscreen and resolution choices read a MonitorInfo's mode list. The
 * present-mode helpers map a request to a mode that the surface actually offers. The frame
 * interval then depends on the mode that ended up in use. A bring-up failure goes through
 * gpu_error_log_line into the log before fatal ends the run.
 */
#include "hv_client/app/bring_up.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "hv_client/platform/log.hpp"
#include "hv_client/ui/picture.hpp"
#include "hv_json/fatal.hpp"
#include "hv_net/error_code.hpp"

namespace hv::ui::pictures {
std::span<const uint8_t> window_icon_bytes();
}

namespace hv::client {

FullscreenMode choose_fullscreen(const ClientSettings& settings, const std::optional<MonitorInfo>& monitor) {
  if (!settings.borderless) return NoFullscreen{};
  if (settings.exclusive_fullscreen && monitor) {
    const VideoMode* best = nullptr;
    const auto rank = [](const VideoMode& m) {
      // The area is computed in 64 bits so that large widths times heights cannot overflow. Tuples
      // compare left to right: 2560x1440 at 60 Hz beats 1920x1080 at 144 Hz, because pixel count
      // is compared before refresh.
      return std::tuple{std::uint64_t{m.width} * m.height, m.refresh_millihertz, m.bit_depth};
    };
    for (const VideoMode& m : monitor->modes) {
      if (settings.resolution && (m.width != settings.resolution->first || m.height != settings.resolution->second)) {
        continue;
      }
      // ">=": on a full tie the later mode in the list wins.
      if (!best || rank(m) >= rank(*best)) best = &m;
    }
    // Reached only when some mode passed the resolution filter; otherwise the code falls through
    // to borderless.
    if (best) return ExclusiveFullscreen{monitor->index, *best};
  }
  return BorderlessFullscreen{};
}

std::vector<SizePair> monitor_resolutions(const MonitorInfo& monitor) {
  std::vector<SizePair> sizes;
  sizes.reserve(monitor.modes.size());
  for (const VideoMode& m : monitor.modes) sizes.emplace_back(m.width, m.height);
  // Descending sort puts equal sizes next to each other, which std::unique needs. For example,
  // 1920x1080 at 60 Hz and 1920x1080 at 144 Hz become one entry.
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

SizePair monitor_logical_size(const MonitorInfo& monitor) {
  // A missing, non-finite or non-positive DPI gives scale 1. For example, a DPI of 144 gives 1.5,
  // so 2560 px becomes trunc(1706.67) = 1706.
  const double scale = monitor.dpi && std::isfinite(*monitor.dpi) && *monitor.dpi > 0.0 ? *monitor.dpi / 96.0 : 1.0;
  const auto logical = [&](std::uint32_t px) {
    // The clamp keeps the truncated value inside uint32 range before the cast.
    return static_cast<std::uint32_t>(std::clamp(std::trunc(px / scale), 0.0, 4294967295.0));
  };
  return {logical(monitor.width), logical(monitor.height)};
}

gpu::PresentMode present_mode_for(PresentChoice choice) {
  switch (choice) {
    case PresentChoice::Fifo: return gpu::PresentMode::Fifo;
    case PresentChoice::Mailbox: return gpu::PresentMode::Mailbox;
    case PresentChoice::Immediate: return gpu::PresentMode::Immediate;
    case PresentChoice::Auto: break;
  }
  // Auto, and any value outside the listed enumerators, maps to Fifo.
  return gpu::PresentMode::Fifo;
}

std::string_view present_choice_name(PresentChoice choice) {
  switch (choice) {
    case PresentChoice::Fifo: return "Fifo";
    case PresentChoice::Mailbox: return "Mailbox";
    case PresentChoice::Immediate: return "Immediate";
    case PresentChoice::Auto: break;
  }
  return "AutoVsync";
}

std::string_view present_mode_name(gpu::PresentMode mode) {
  switch (mode) {
    case gpu::PresentMode::Fifo: return "Fifo";
    case gpu::PresentMode::FifoRelaxed: return "FifoRelaxed";
    case gpu::PresentMode::Immediate: return "Immediate";
    case gpu::PresentMode::Mailbox: return "Mailbox";
  }
  return "Fifo";
}

PresentPick choose_present_mode(PresentChoice requested, std::span<const gpu::PresentMode> offered) {
  const auto has = [&](gpu::PresentMode m) { return std::find(offered.begin(), offered.end(), m) != offered.end(); };
  if (requested == PresentChoice::Auto) {
    // Auto never produces a log line, even when it ends up on Fifo.
    return {has(gpu::PresentMode::FifoRelaxed) ? gpu::PresentMode::FifoRelaxed : gpu::PresentMode::Fifo, {}};
  }
  const gpu::PresentMode mode = present_mode_for(requested);
  if (has(mode)) return {mode, {}};
  return {gpu::PresentMode::Fifo, fmt::format("Present mode {} unavailable, using Fifo", present_choice_name(requested))};
}

std::optional<gpu::TextureFormat> choose_surface_format(std::span<const gpu::TextureFormat> offered) {
  for (gpu::TextureFormat f : offered) {
    // Order matters here: the first sRGB format wins, wherever it stands in the list.
    if (gpu::format_info(f).srgb) return f;
  }
  if (offered.empty()) return std::nullopt;
  return offered.front();
}

std::optional<PaceClock::duration> choose_frame_interval(const DisplayChoices& choices, gpu::PresentMode in_use,
                                                         std::optional<double> monitor_refresh_hz) {
  switch (choices.fps_cap) {
    case FpsCapKind::Off: return std::nullopt;
    case FpsCapKind::Rate: return interval_of_rate(choices.fps_cap_hz);
    case FpsCapKind::NotGiven: break;
  }
  // With no cap given, only Mailbox gets pacing. A reported rate below 1 Hz, such as 0.5, counts
  // as unknown and gives 60 Hz.
  if (in_use != gpu::PresentMode::Mailbox) return std::nullopt;
  const double hz = monitor_refresh_hz && std::isfinite(*monitor_refresh_hz) && *monitor_refresh_hz >= 1.0
                        ? *monitor_refresh_hz
                        : 60.0;
  return interval_of_rate(hz);
}

std::optional<WindowIcon> window_icon_image() {
  auto picture = ui::decode_png_rgba(ui::pictures::window_icon_bytes());
  // A failed decode or any size other than 256x256 gives no icon.
  if (!picture || picture->width != 256 || picture->height != 256) return std::nullopt;
  return WindowIcon{picture->width, picture->height, std::move(picture->pixels)};
}

std::string gpu_error_log_line(const net::ErrorCodeEntry& record, std::string_view detail) {
  return fmt::format("{} [{}] {}", net::error_code_line(record), record.key, net::redact_detail_paths(detail));
}

void stop_with_gpu_error(const net::ErrorCodeEntry& record, std::string_view detail) {
  log_line(gpu_error_log_line(record, detail));
  // The fatal message holds only the record's line; the key and the redacted detail reach only the
  // log.
  fatal(net::error_code_line(record));
}

}  // namespace hv::client

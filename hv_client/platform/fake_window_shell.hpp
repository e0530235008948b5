// A window shell that opens nothing: tests script its displays and events and read back what the
// client asked of the window.
#pragma once

#include <deque>

#include "hv_client/platform/window_shell.hpp"

namespace hv::client {

// Tests set the scripted fields before the run and read the recorded ones afterwards. No window
// opens, no call waits, and all state lives in these public fields.
class FakeWindowShell final : public WindowShell {
 public:
  // ---- scripted ----
  std::optional<MonitorInfo> primary;
  // When set, create_window fails with this text and records nothing.
  std::optional<std::string> create_failure;  // create_window fails with this text
  // With this false, only a grab request fails, leaving grabbed unchanged. A release still
  // succeeds.
  bool grab_works = true;
  double scale = 1.0;
  std::deque<std::vector<AppEvent>> batches;  // one per drain; an empty queue drains nothing

  // ---- recorded ----
  std::optional<WindowAttributes> created;
  std::pair<std::uint32_t, std::uint32_t> size{0, 0};
  FullscreenMode mode;
  int fullscreen_changes = 0;
  int inner_size_requests = 0;
  bool grabbed = false;
  bool cursor_visible = true;
  int redraw_requests = 0;
  bool exit_asked = false;

  std::optional<MonitorInfo> primary_monitor() override { return primary; }
  // A current monitor exists only after a window has been created, and it is always the scripted
  // primary one.
  std::optional<MonitorInfo> current_monitor() override { return created ? primary : std::nullopt; }

  std::expected<void, std::string> create_window(const WindowAttributes& attributes) override {
    if (create_failure) return std::unexpected(*create_failure);
    created = attributes;
    const auto [w, h] = attributes.inner_size;
    // A physical size is taken as given. A logical size is multiplied by scale and truncated:
    // 800×600 at scale 1.5 gives 1200×900.
    size = attributes.inner_size_physical ? attributes.inner_size
                                          : std::pair{static_cast<std::uint32_t>(w * scale),
                                                      static_cast<std::uint32_t>(h * scale)};
    mode = attributes.fullscreen;
    return {};
  }
  bool has_window() const override { return created.has_value(); }
  // There is no native window, so callers get null.
  SDL_Window* native_window() override { return nullptr; }

  double scale_factor() const override { return scale; }
  std::pair<std::uint32_t, std::uint32_t> inner_size() const override { return size; }
  FullscreenMode fullscreen() const override { return mode; }
  void set_fullscreen(const FullscreenMode& m) override {
    mode = m;
    ++fullscreen_changes;
  }
  void request_inner_size(std::uint32_t width, std::uint32_t height) override {
    ++inner_size_requests;
    // The request takes effect at once, so the next inner_size returns it.
    size = {width, height};
  }

  bool set_cursor_grab(bool grab) override {
    if (grab && !grab_works) return false;
    grabbed = grab;
    return true;
  }
  void set_cursor_visible(bool visible) override { cursor_visible = visible; }

  void request_redraw() override { ++redraw_requests; }
  void exit_loop() override { exit_asked = true; }
  bool exit_requested() const override { return exit_asked; }

  // The wait time is ignored. Each call removes and returns the next scripted batch, and once the
  // queue is empty every call returns no events.
  std::vector<AppEvent> drain_events(int /*wait_ms*/) override {
    if (batches.empty()) return {};
    auto batch = std::move(batches.front());
    batches.pop_front();
    return batch;
  }
};

}  // namespace hv::client

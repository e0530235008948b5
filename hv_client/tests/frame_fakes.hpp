// Recording fakes of what a client frame calls: the frame's outside parts (clock, controllers,
// map change, menu, `Game` update, status, drawing) and the window's surface with its renderer;
// and the parts with the real menu for runs through the menus. Used by the frame driver's tests
// and its benchmark.
#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/menu_actions.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/render/frame_workload.hpp"
#include "hv_client/render/gpu_timer.hpp"

namespace hv::client::test {

class RecordingFrameParts final : public FrameParts {
 public:
  // ---- scripted ----
  std::deque<FrameInstant> clock;  // one reading per now(); the last one repeats
  bool real_clock = false;         // the steady clock instead of `clock`
  std::vector<DeviceEvent> devices;  // every frame's controller events
  menu::MenuFrame menu_frame;        // what the menu returns each frame
  bool record = true;                // off: only the counters move (the benchmark)

  // ---- recorded ----
  std::vector<std::string> calls;
  std::vector<double> game_dts;
  std::vector<std::string> statuses;
  std::vector<menu::MenuAction> actions;
  std::optional<menu::MatchMenuView> last_view;
  std::size_t frames_drawn = 0;
  std::size_t quads_drawn = 0;

  FrameInstant now() override {
    if (real_clock) return std::chrono::steady_clock::now();
    if (clock.size() > 1) {
      const FrameInstant t = clock.front();
      clock.pop_front();
      return t;
    }
    return clock.empty() ? FrameInstant{} : clock.front();
  }
  std::vector<DeviceEvent> poll_devices(App&) override {
    note("devices");
    return devices;
  }
  void apply_map_change(App&) override { note("map change"); }
  menu::MenuFrame update_menu(App&, std::uint32_t, std::uint32_t, float,
                              const std::optional<menu::MatchMenuView>& view) override {
    note("menu");
    if (record) last_view = view;
    return menu_frame;
  }
  void run_menu_action(App&, const menu::MenuAction& action) override {
    note("menu action");
    if (record) actions.push_back(action);
  }
  void update_game(Game&, double dt_s) override {
    note("game update");
    if (record) game_dts.push_back(dt_s);
  }
  void set_status(App&, std::string_view text) override {
    note("status");
    if (record) statuses.emplace_back(text);
  }
  void render(App&, std::vector<ui::UiQuad>& quads, const FrameStamps&) override {
    note("render");
    ++frames_drawn;
    quads_drawn += quads.size();
  }

 private:
  void note(const char* what) {
    if (record) calls.emplace_back(what);
  }
};

// The driver's parts with the real menu and its actions, each action recorded before it runs;
// with `update` the real `Game` update too (give `rest` the real clock then), with `map_change` the
// real map change. The rest recorded.
class RealMenuParts final : public FrameParts {
 public:
  RecordingFrameParts rest;
  bool update = false;
  bool map_change = false;
  std::optional<menu::MatchMenuView> last_view;
  std::vector<menu::MenuAction> actions;
  std::size_t last_quads = 0;

  FrameInstant now() override { return rest.now(); }
  std::vector<DeviceEvent> poll_devices(App& app) override { return rest.poll_devices(app); }
  void apply_map_change(App& app) override {
    if (map_change) {
      client::apply_map_change(app);
    } else {
      rest.apply_map_change(app);
    }
  }
  menu::MenuFrame update_menu(App& app, std::uint32_t width, std::uint32_t height, float dt_s,
                              const std::optional<menu::MatchMenuView>& view) override {
    last_view = view;
    return menu::update_menu(app.menu, width, height, dt_s, view);
  }
  void run_menu_action(App& app, const menu::MenuAction& action) override {
    actions.push_back(action);
    client::run_menu_action(app, action);
  }
  void update_game(Game& game, double dt_s) override {
    if (update) game_update(game, dt_s);
  }
  void set_status(App&, std::string_view) override {}
  void render(App&, std::vector<ui::UiQuad>& quads, const FrameStamps&) override { last_quads = quads.size(); }
};

class RecordingSurface final : public FrameSurface {
 public:
  // ---- scripted ----
  std::deque<std::expected<void, AcquireFailure>> acquires;  // empty: every acquire works
  bool copy_out = true;
  std::uint32_t w = 1280;
  std::uint32_t h = 720;
  std::function<FrameInstant()> clock;  // none: the steady clock
  FrameWorkload counts;                 // what the renderer counts in every frame
  std::vector<PassTime> passes;         // what the GPU timer delivers for every frame

  // ---- recorded ----
  std::vector<std::string> calls;
  std::size_t interface_quads = 0;
  std::size_t interface_sprites = 0;
  std::optional<FrameBackdrop> backdrop;  // the last one handed over

  std::uint32_t width() const override { return w; }
  std::uint32_t height() const override { return h; }
  std::expected<void, AcquireFailure> acquire() override {
    calls.emplace_back("acquire");
    if (acquires.empty()) return {};
    auto next = acquires.front();
    acquires.pop_front();
    return next;
  }
  void reconfigure() override { calls.emplace_back("reconfigure"); }
  void draw_scene(const Game&) override { calls.emplace_back("scene"); }
  void draw_empty_scene() override { calls.emplace_back("empty scene"); }
  void set_backdrop(const FrameBackdrop& b) override { backdrop = b; }
  void draw_interface(std::span<const ui::UiQuad> quads, std::span<const ui::UiSprite> sprites) override {
    calls.emplace_back("interface");
    interface_quads = quads.size();
    interface_sprites = sprites.size();
  }
  std::optional<ShotImage> capture() override {
    calls.emplace_back("capture");
    if (!copy_out) return std::nullopt;
    return ShotImage{std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255), w, h};
  }
  void present() override { calls.emplace_back("present"); }
  FrameInstant now() override { return clock ? clock() : FrameSurface::now(); }
  FrameWorkload frame_counts() override { return counts; }
  std::span<const PassTime> gpu_times() override { return passes; }
};

}  // namespace hv::client::test

#include "hv_client/app/frame_render.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "hv_client/app/app.hpp"
#include "hv_client/app/event_loop.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/match_overlay.hpp"
#include "hv_client/app/ui_demo_frame.hpp"
#include "hv_client/diag/frame_stats.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/game/effect_billboards.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/glass_input.hpp"
#include "hv_client/game/map_install.hpp"
#include "hv_client/game/menu_backdrop.hpp"
#include "hv_client/game/ship_model_instances.hpp"
#include "hv_client/render/frame_workload.hpp"
#include "hv_client/render/gpu_timer.hpp"
#include "hv_sim/maps/well.hpp"
#include "hv_client/hud/callout_overlay.hpp"
#include "hv_client/hud/chat.hpp"
#include "hv_client/hud/instructor_panel.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/scoreboard/scoreboard.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/ui/main_menu.hpp"

namespace hv::client {

namespace {

// Taken while the program's statics are set up, before main runs: the start the first frame is
// measured from.
const std::chrono::steady_clock::time_point program_start = std::chrono::steady_clock::now();
bool first_frame_presented = false;

// Equal texts when ASCII letters are compared without their case.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// How long start-up took to show something, once per run.
void note_first_present() {
  if (first_frame_presented) return;
  first_frame_presented = true;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - program_start;
  log_line(fmt::format("first frame presented {:.2f} s after start", took.count()));
}

// The surface's image for this frame and a view of it. The GL surface has an image whenever it is
// configured; without one it must be configured again.
std::expected<void, AcquireFailure> acquire_image(gpu::Surface& surface, gpu::Texture& texture,
                                                  std::optional<gpu::TextureView>& view) {
  texture = surface.acquire();
  if (!texture) return std::unexpected(AcquireFailure::outdated);
  auto made = texture.create_view();
  if (!made) return std::unexpected(AcquireFailure::lost);
  view = std::move(*made);
  return {};
}

// The window's surface and the renderer of the bring-up.
class GpuFrameSurface final : public FrameSurface {
 public:
  explicit GpuFrameSurface(GraphicsState& graphics) : g_(graphics), gpu_(*graphics.gpu) {}

  std::uint32_t width() const override { return g_.config.width; }
  std::uint32_t height() const override { return g_.config.height; }

  std::expected<void, AcquireFailure> acquire() override { return acquire_image(gpu_.surface, texture_, view_); }

  void reconfigure() override { reconfigure_surface(g_); }

  void draw_scene(const Game& game) override {
    const FrameCamera camera = prepare_game_scene(gpu_.renderer, gpu_.models, gpu_.ship_models, game, g_.draw_list, width(), height());
    note(render_frame(gpu_.renderer, *view_, width(), height(), camera, g_.draw_list));
  }

  void draw_empty_scene() override {
    static const FrameDrawList nothing;
    set_black_hole_inputs(gpu_.renderer, std::nullopt, 0.0);
    note(render_frame(gpu_.renderer, *view_, width(), height(), neutral_frame_camera(), nothing));
  }

  void set_backdrop(const FrameBackdrop& backdrop) override {
    apply_frame_backdrop(gpu_.renderer, backdrop, width(), height());
  }

  void draw_interface(std::span<const ui::UiQuad> quads, std::span<const ui::UiSprite> sprites) override {
    set_ui_sprite_draws(gpu_.renderer, sprites);
    note(render_ui_only_frame(gpu_.renderer, *view_, width(), height(), quads));
  }

  std::optional<ShotImage> capture() override {
    if ((texture_.descriptor().usage & gpu::TextureUsage::kCopySrc) == 0) return std::nullopt;
    Renderer& r = gpu_.renderer;
    // The surface's formats are all RGBA: nothing to swap.
    ShotImage image = capture_bug_report_frame(r.device, r.queue, texture_, width(), height(), false);
    if (image.width != width() || image.height != height() ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4) {
      return std::nullopt;
    }
    return image;
  }

  void present() override {
    gpu_.surface.present();
    note_first_present();
  }

  FrameWorkload frame_counts() override { return count_frame_workload(gpu_.renderer, g_.draw_list); }
  std::span<const PassTime> gpu_times() override { return gpu_pass_times(gpu_.renderer); }

 private:
  void note(const std::expected<void, std::string>& drawn) {
    if (drawn || g_.draw_failure_logged) return;
    g_.draw_failure_logged = true;
    log_line(fmt::format("draw: {}", drawn.error()));
  }

  GraphicsState& g_;
  GpuObjects& gpu_;
  gpu::Texture texture_;
  std::optional<gpu::TextureView> view_;
};

// The window's first picture, drawn before the renderer exists: the interface alone over black,
// through the bring-up's own interface pass. The scene comes with the renderer, whose pipelines are
// made after this picture is presented; the backdrop picture once it has decoded.
class FirstPictureSurface final : public FrameSurface {
 public:
  explicit FirstPictureSurface(GraphicsState& graphics) : g_(graphics), p_(*graphics.pending) {}

  std::uint32_t width() const override { return g_.config.width; }
  std::uint32_t height() const override { return g_.config.height; }

  std::expected<void, AcquireFailure> acquire() override { return acquire_image(p_.surface, texture_, view_); }
  void reconfigure() override { reconfigure_surface(g_); }
  void draw_scene(const Game&) override {}
  void draw_empty_scene() override {}
  void set_backdrop(const FrameBackdrop& backdrop) override {
    // Asked for now, the picture is decoded while the renderer is made, which takes this interface
    // pass over: it shows from the renderer's first frame.
    gpu::Queue queue = p_.device.queue();
    request_backdrop_picture(p_.interface_ui.backdrop, p_.device, queue, backdrop.picture);
    p_.interface_ui.backdrop.dim = backdrop.dim;
  }
  void draw_interface(std::span<const ui::UiQuad> quads, std::span<const ui::UiSprite> sprites) override {
    set_ui_sprite_draws(p_.interface_ui.sprites, sprites);
    gpu::Queue queue = p_.device.queue();
    auto encoder = p_.device.create_command_encoder();
    auto drawn = draw_ui_pass(p_.interface_ui, p_.device, queue, encoder, *view_, std::max(width(), 1u),
                              std::max(height(), 1u), quads, gpu::Color{0.0, 0.0, 0.0, 1.0});
    if (!drawn) {
      log_line(fmt::format("first picture: {}", drawn.error()));
      return;
    }
    queue.submit(encoder.finish());
  }
  std::optional<ShotImage> capture() override { return std::nullopt; }
  void present() override {
    p_.surface.present();
    note_first_present();
  }

 private:
  GraphicsState& g_;
  PendingGraphics& p_;
  gpu::Texture texture_;
  std::optional<gpu::TextureView> view_;
};

// The six stages of a presented frame, in seconds.
std::array<double, kFrameStageCount> frame_stage_seconds(const FrameStamps& s, FrameInstant acquired,
                                                         FrameInstant drawn, FrameInstant end) {
  return {frame_seconds(s.start, s.update_start), frame_seconds(s.update_start, s.audio_done),
          frame_seconds(s.audio_done, s.status_done), frame_seconds(s.status_done, acquired),
          frame_seconds(acquired, drawn),           frame_seconds(drawn, end)};
}

}  // namespace

FrameInstant FrameSurface::now() { return std::chrono::steady_clock::now(); }
FrameWorkload FrameSurface::frame_counts() { return {}; }
std::span<const PassTime> FrameSurface::gpu_times() { return {}; }

void set_black_hole_inputs(Renderer& r, const std::optional<sim::BlackHoleDef>& well, double clock_s) {
  if (!well) {
    r.sky_hole.reset();
    r.black_hole.reset();
    return;
  }
  r.sky_hole = SkyHole{well->position, static_cast<float>(well->horizon_m)};
  r.black_hole = black_hole_params(*well, clock_s);
}

float speed_effect_strength(float strength) { return std::isnan(strength) ? 0.0f : std::max(strength, 0.0f); }

FrameCamera prepare_game_scene(Renderer& r, const ModelCatalog& models, const ShipModelSets& ships, const Game& game,
                               FrameDrawList& list, std::uint32_t width, std::uint32_t height) {
  const float aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1u));
  // The menu's backdrop is a still scene of its own: nothing of the match is lit, streaked or flown in it.
  if (FrameCamera backdrop; game_menu_backdrop_frame(game, models, aspect, backdrop, list)) {
    set_screen_fade(r, 0.0f);
    r.streak_amount = 0.0f;
    set_black_hole_inputs(r, std::nullopt, 0.0);
    r.ship_model_draws.clear();
    return backdrop;
  }
  set_screen_fade(r, game.death_fade);
  // A crack's sun moves across the match: it lights the scene and shows in the sky where it is now.
  if (const auto sun = game_crack_sun_light(game)) set_sun_direction_override(r, sun->first, sun->second);
  const std::array<float, 4> speed = game_speed_effect_params(game);
  r.streak_direction = {speed[0], speed[1], speed[2]};
  r.streak_amount = speed_effect_strength(speed[3]);
  set_black_hole_inputs(r, game.world.black_hole, game.world.time_s);
  game_build_frame(game, models, list);
  r.canopy_glass = game_glass_view(game);  // uploaded by the renderer only when it changed
  // The renderer's own list is refilled, so a steady frame does not allocate.
  std::vector<ModelDraw> draws = std::move(r.ship_model_draws);
  if (game_ship_model_draws(game, models, ships, list, draws)) {
    set_ship_model_draws(r, std::move(draws));
  } else {
    r.ship_model_draws = std::move(draws);
  }
  game_ship_glow_billboards(game, models, list.instances);
  return game_camera_params(game, aspect);
}

std::optional<std::span<const ButtonBinding>> connected_gamepad_buttons(const App& app, const Profile& profile) {
  if (app.gamepad_ids.empty()) return std::nullopt;
  for (const DeviceBindings& device : profile.devices) {
    if (ascii_equal_ignoring_case(device.device, "gamepad")) return std::span<const ButtonBinding>(device.buttons);
  }
  return std::nullopt;
}

void append_match_interface_layers(App& app, float width, float height, std::vector<ui::UiQuad>& quads) {
  const auto append = [&quads](const std::vector<ui::UiQuad>& layer) {
    quads.insert(quads.end(), layer.begin(), layer.end());
  };
  const ui::FontAtlas& font = app.menu.ui.font;
  const bool photo = app.game && app.game->photo_mode;
  if (app.game && app.game->session && !app.menu.visible && !photo) {
    const Game& game = *app.game;
    const MatchSession& s = *game.session;
    append(draw_chat(s.chat, font, width, height));
    if (!std::holds_alternative<NotCoaching>(s.coach_target)) {
      append(draw_instructor_panel(font, width, height, s.coached_pupil, s.pupil_inputs, s.pupil_inputs_age,
                                   pupil_view_delay_s(session_rtt_seconds(s))));
    }
    append(draw_callout_overlay(s.callouts, font, width, height, game.input.profile.keys,
                                connected_gamepad_buttons(app, game.input.profile)));
    if (game.scoreboard_held && session_welcomed(s)) append(scoreboard_draw(session_scoreboard_data(s), font, width, height));
  }
  if (app.game && !app.menu.visible) {
    if (auto chip = photo_chip_quads(font, app.menu.ui.strings, width, height, *app.game,
                                     app.menu.state.settings.reduce_motion)) {
      append(chip->quads);
    }
  }
  // A teaser's picture is the flight alone.
  const bool teaser = app.game && app.game->teaser;
  if (!teaser && (app.menu.visible || !photo)) append(ui::version_label_quads(font, width, height));
}

FrameBackdrop frame_backdrop(const App& app) {
  FrameBackdrop out;
  // Only a picture the client has: a name from a server is looked up, never opened.
  const auto known = [](std::optional<std::string> name) {
    return name && !backdrop_picture_bytes(*name).empty() ? std::move(name) : std::nullopt;
  };
  if (app.menu.visible) {
    const std::uint8_t screen = app.menu.state.screen.id;
    out.picture = known(menu::menu_backdrop_picture(app.menu.state));
    out.dim = menu::menu_backdrop_dim(screen);
    out.card = screen == menu::kScreenLoading;
    return out;
  }
  if (app.game && app.game->session && session_handover_state(*app.game->session)) {
    const MatchSession& s = *app.game->session;
    if (s.welcome && !s.welcome->setup.map.empty()) out.picture = known(fmt::format("map_{}.jpg", s.welcome->setup.map));
  }
  return out;
}

void apply_frame_backdrop(Renderer& r, const FrameBackdrop& backdrop, std::uint32_t width, std::uint32_t height) {
  // The card waits for its picture's decode so that it shows from the card's first frame.
  if (backdrop.card && current_backdrop_picture(r) != backdrop.picture) {
    set_menu_backdrop_now(r, backdrop.picture, backdrop.dim);
  } else {
    set_menu_backdrop(r, backdrop.picture, backdrop.dim);
  }
  set_backdrop_inset(r, backdrop.card ? std::optional(loading_card_inset(width, height)) : std::nullopt);
}

void render_app_frame(App& app, std::vector<ui::UiQuad>& quads, const FrameStamps& stamps) {
  if (!app.graphics) return;
  if (app.graphics->pending) {
    // The menu shows first; the renderer is made while its picture stays on the screen.
    FirstPictureSurface first(*app.graphics);
    render_app_frame(app, first, quads, stamps);
    finish_bring_up(app);
    return;
  }
  if (!app.graphics->gpu) return;
  GpuFrameSurface surface(*app.graphics);
  render_app_frame(app, surface, quads, stamps);
}

void render_app_frame(App& app, FrameSurface& surface, std::vector<ui::UiQuad>& quads, const FrameStamps& stamps) {
  if (app.ui_demo) return render_ui_demo_frame(app, surface, quads);
  // 1-2: an outdated or lost surface is configured again; any other failure waits for the next
  // frame. The capture request stays for the next frame that draws; a frame not drawn is not
  // measured.
  if (auto acquired = surface.acquire(); !acquired) {
    if (acquired.error() == AcquireFailure::outdated || acquired.error() == AcquireFailure::lost) surface.reconfigure();
    quads.clear();
    return;
  }
  const bool measured = app.frame_stats != nullptr;
  const FrameInstant acquired_at = measured ? surface.now() : FrameInstant{};

  // 3-6: the scene: the menu's backdrop scene while it is on, else the match under its camera.
  if (app.game) {
    app.game->photo_changed = false;
    surface.draw_scene(*app.game);
  }

  // 7: the match's interface layers.
  append_match_interface_layers(app, static_cast<float>(surface.width()), static_cast<float>(surface.height()),
                                quads);

  // 8-9: the backdrop picture, and on the loading card its frame.
  surface.set_backdrop(frame_backdrop(app));

  // 10-11: this frame's pictures and the interface pass.
  surface.draw_interface(quads, app.menu.ui.sprites);
  app.menu.ui.sprites.clear();
  const FrameInstant drawn_at = measured ? surface.now() : FrameInstant{};

  // 12-14: the bug-report picture, taken from the drawn image before it is presented.
  std::optional<ShotImage> captured;
  if (std::exchange(app.capture_requested, false)) captured = surface.capture();
  surface.present();
  if (captured) app.pending_capture = std::move(captured);

  // 15: the frame statistics.
  if (measured) {
    const FrameWorkload counts = surface.frame_counts();
    const FrameInstant end = surface.now();
    record_frame_stages(*app.frame_stats, stamps.gap_s, frame_stage_seconds(stamps, acquired_at, drawn_at, end),
                        counts, surface.gpu_times(), end);
  }
  quads.clear();
}

}  // namespace hv::client

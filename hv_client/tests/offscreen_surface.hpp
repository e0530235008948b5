// The window's surface and renderer as the program's frame drawing uses them, over an offscreen
// target of the window's format, for the headless runs that draw a match through the shell's own
// frame drawing; and an environment variable set for the life of a guard.
#pragma once

#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/ui_demo_frame.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/shot/shot.hpp"

namespace hv::client::test {

// Sets an environment variable for the life of the guard and puts the old value back after.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class OffscreenSurface final : public FrameSurface {
 public:
  OffscreenSurface(Renderer& r, const ModelCatalog& models, const ShipModelSets& ships, std::uint32_t w,
                   std::uint32_t h)
      : r_(r), models_(models), ships_(ships), w_(w), h_(h) {
    namespace TU = gpu::TextureUsage;
    target_ = make_texture(gpu::TextureFormat::Rgba8UnormSrgb, w, h,
                           TU::kRenderAttachment | TU::kCopySrc | TU::kTextureBinding);
  }

  std::uint32_t width() const override { return w_; }
  std::uint32_t height() const override { return h_; }
  std::expected<void, AcquireFailure> acquire() override {
    auto view = target_.create_view();
    if (!view) return std::unexpected(AcquireFailure::lost);
    view_ = std::move(*view);
    return {};
  }
  void reconfigure() override {}
  void draw_scene(const Game& game) override {
    const FrameCamera cam = prepare_game_scene(r_, models_, ships_, game, list_, w_, h_);
    scene_instances = list_.instances.size();
    hud_instances = list_.hud_instances.size();
    auto drawn = render_frame(r_, *view_, w_, h_, cam, list_);
    EXPECT_TRUE(drawn.has_value()) << drawn.error();
  }
  void draw_empty_scene() override {
    auto drawn = render_frame(r_, *view_, w_, h_, neutral_frame_camera(), FrameDrawList{});
    EXPECT_TRUE(drawn.has_value()) << drawn.error();
  }
  void set_backdrop(const FrameBackdrop& backdrop) override { apply_frame_backdrop(r_, backdrop, w_, h_); }
  void draw_interface(std::span<const ui::UiQuad> quads, std::span<const ui::UiSprite> sprites) override {
    interface_quads = quads.size();
    set_ui_sprite_draws(r_, sprites);
    auto drawn = render_ui_only_frame(r_, *view_, w_, h_, quads);
    EXPECT_TRUE(drawn.has_value()) << drawn.error();
  }
  std::optional<ShotImage> capture() override { return std::nullopt; }
  void present() override {}

  ShotImage read_back() {
    auto& hd = headless();
    return read_back_texture(hd.device, hd.queue, target_, w_, h_);
  }

  std::size_t scene_instances = 0;
  std::size_t hud_instances = 0;
  std::size_t interface_quads = 0;

 private:
  Renderer& r_;
  const ModelCatalog& models_;
  const ShipModelSets& ships_;
  std::uint32_t w_;
  std::uint32_t h_;
  gpu::Texture target_;
  std::optional<gpu::TextureView> view_;
  FrameDrawList list_;
};

}  // namespace hv::client::test

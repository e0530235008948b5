#include "hv_client/app/frame_driver.hpp"

#include "hv_client/app/graphics_state.hpp"

namespace hv::client {

void on_redraw(App& app) {
  app.last_redraw_at = PaceClock::now();
  if (!app.graphics || !app.graphics->gpu) return;
  GpuObjects& g = *app.graphics->gpu;
  gpu::Texture frame = g.surface.acquire();
  if (!frame) return;
  if (auto view = frame.create_view()) {
    auto encoder = g.renderer.device.create_command_encoder();
    gpu::RenderPassDescriptor pass;
    pass.color_attachments.push_back({*view, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0.0, 0.0, 0.0, 1.0}});
    encoder.begin_render_pass(pass).end();
    g.renderer.queue.submit(encoder.finish());
  }
  g.surface.present();
}

}  // namespace hv::client

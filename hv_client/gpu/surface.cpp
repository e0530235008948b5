// The window surface: frames are drawn into a texture of ours and copied to the window on present.
#include "hv_client/gpu/gl_impl.hpp"

#include <algorithm>

namespace hv::gpu {

using namespace detail;

namespace {

// A frame's fence is waited on in slices, so that a driver that never signals cannot hang the game:
// after this long the fence is given up on (the frame is long done or the device is gone).
constexpr GLuint64 kFenceSliceNs = 100'000'000;
constexpr int kFenceSlices = 20;

void wait_and_delete(GLsync fence) {
  GLbitfield flags = GL_SYNC_FLUSH_COMMANDS_BIT;
  for (int slice = 0; slice < kFenceSlices; ++slice) {
    const GLenum r = glClientWaitSync(fence, flags, kFenceSliceNs);
    if (r != GL_TIMEOUT_EXPIRED) break;
    flags = 0;
  }
  glDeleteSync(fence);
}

}  // namespace

detail::SurfaceImpl::~SurfaceImpl() {
  if (blit_fbo || !frame_fences.empty()) {
    context->make_current();
    for (const GLsync fence : frame_fences) glDeleteSync(fence);
    if (blit_fbo) glDeleteFramebuffers(1, &blit_fbo);
  }
}

SurfaceCapabilities Surface::capabilities() const {
  SurfaceCapabilities caps;
  caps.formats = {TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm};
  caps.present_modes = {PresentMode::Fifo};
  impl_->context->make_current();
  // Each mode is offered only where the driver takes its swap interval. Late swaps tear instead of
  // waiting a whole refresh with FifoRelaxed. Mailbox has no GL counterpart and is never offered.
  if (impl_->context->set_swap_interval(0)) caps.present_modes.push_back(PresentMode::Immediate);
  if (impl_->context->set_swap_interval(-1)) caps.present_modes.push_back(PresentMode::FifoRelaxed);
  const int interval = impl_->config.present_mode == PresentMode::Immediate     ? 0
                       : impl_->config.present_mode == PresentMode::FifoRelaxed ? -1
                                                                                : 1;
  impl_->context->set_swap_interval(interval);
  return caps;
}

std::expected<void, std::string> Surface::configure(const Device& device, const SurfaceConfiguration& config) {
  auto& s = *impl_;
  if (device.impl()->context != s.context) return std::unexpected(std::string("the device is not this window's"));
  if (config.width == 0 || config.height == 0) return std::unexpected(std::string("empty surface"));
  if (config.format != TextureFormat::Rgba8UnormSrgb && config.format != TextureFormat::Rgba8Unorm) {
    return std::unexpected(std::string("surface format not offered"));
  }
  s.context->make_current();
  bool ok = true;
  switch (config.present_mode) {
    // Waiting for the display is what a swap does when nothing else was set.
    case PresentMode::Fifo: s.context->set_swap_interval(1); break;
    case PresentMode::Immediate: ok = s.context->set_swap_interval(0); break;
    case PresentMode::FifoRelaxed: ok = s.context->set_swap_interval(-1); break;
    case PresentMode::Mailbox: ok = false; break;
  }
  if (!ok) return std::unexpected(std::string("present mode not offered"));
  TextureDescriptor td;
  td.label = "surface";
  td.size = {config.width, config.height, 1};
  td.format = config.format;
  td.usage = TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding;
  auto tex = Device(device.impl()).create_texture(td);
  if (!tex) return std::unexpected(tex.error());
  s.device = device.impl();
  s.config = config;
  s.texture = *tex;
  if (!s.blit_fbo) glCreateFramebuffers(1, &s.blit_fbo);
  return {};
}

Texture Surface::acquire() { return impl_->texture; }

void Surface::present() {
  auto& s = *impl_;
  if (!s.texture) return;
  s.context->make_current();
  glNamedFramebufferTexture(s.blit_fbo, GL_COLOR_ATTACHMENT0, s.texture.impl()->name, 0);
  glNamedFramebufferReadBuffer(s.blit_fbo, GL_COLOR_ATTACHMENT0);
  uint32_t ww = 0, wh = 0;
  s.context->drawable_size(ww, wh);
  const auto w = static_cast<GLint>(s.config.width), h = static_cast<GLint>(s.config.height);
  // The texture's bytes go to the window as they are (it shows them as sRGB), and its top row,
  // first in memory, goes to the window's top, which is GL's last row.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitNamedFramebuffer(s.blit_fbo, 0, 0, 0, w, h, 0, static_cast<GLint>(wh), static_cast<GLint>(ww), 0,
                         GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glEnable(GL_FRAMEBUFFER_SRGB);
  s.context->swap();

  // The frame latency: GL itself lets the driver queue as many frames as it likes, each one more
  // frame between a key and what it does. A fence after each swap bounds the frames in flight; the
  // finished ones are dropped without waiting, then the oldest are waited for until the bound holds.
  if (const GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) s.frame_fences.push_back(fence);
  while (!s.frame_fences.empty() &&
         glClientWaitSync(s.frame_fences.front(), 0, 0) == GL_ALREADY_SIGNALED) {
    glDeleteSync(s.frame_fences.front());
    s.frame_fences.pop_front();
  }
  const std::size_t latency = std::clamp<uint32_t>(s.config.desired_maximum_frame_latency, 1, 3);
  while (s.frame_fences.size() > latency) {
    wait_and_delete(s.frame_fences.front());
    s.frame_fences.pop_front();
  }
}

uint32_t Surface::frames_in_flight() const { return static_cast<uint32_t>(impl_->frame_fences.size()); }

}  // namespace hv::gpu

// GL contexts (headless through EGL, windowed through SDL), the instance and the adapter.
#include "hv_client/gpu/gl_impl.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <cstring>

namespace hv::gpu {

// Maps a backend to the name used in adapter labels. A value outside the listed cases falls
// through to "Noop" instead of returning null, so callers can always format the result.
const char* backend_name(Backend b) {
  switch (b) {
    case Backend::Noop: return "Noop";
    case Backend::Vulkan: return "Vulkan";
    case Backend::Metal: return "Metal";
    case Backend::Dx12: return "Dx12";
    case Backend::Gl: return "Gl";
    case Backend::BrowserWebGpu: return "BrowserWebGpu";
  }
  return "Noop";
}

namespace detail {
namespace {

// The state every context starts with, so that GL behaves as the layer promises: depth 0..1 with
// the first row of memory on top, sRGB targets encoded on write, cube maps filtered across faces.
void set_house_state() {
  // These settings belong to whichever context is current, so callers run this right after making
  // a new context current. A pack and unpack alignment of 1 lets rows of any byte width move
  // without padding, such as a 3-byte-wide R8 row.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// A headless context with no surface at all. make_current binds it with EGL_NO_SURFACE for both
// draw and read, so it can only render into framebuffer objects.
struct EglContext final : ContextImpl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  void make_current() override { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context); }
  ~EglContext() override {
    // Releasing the context first avoids destroying one that is still current. An object that
    // never got a context skips both calls.
    if (context != EGL_NO_CONTEXT) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, context);
    }
    // The display stays initialised: EGL shares it process-wide, and terminating it would pull it
    // from under any other headless device still alive.
  }
};

// A windowed context tied to one SDL window. The window is borrowed; the destructor deletes only
// the GL context.
struct SdlContext final : ContextImpl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  void make_current() override { SDL_GL_MakeCurrent(window, context); }
  void swap() override { SDL_GL_SwapWindow(window); }
  // SDL reports success as 0, so this returns true exactly when the driver accepted the interval.
  bool set_swap_interval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }
  void drawable_size(uint32_t& w, uint32_t& h) override {
    int iw = 0, ih = 0;
    SDL_GL_GetDrawableSize(window, &iw, &ih);
    // Negative sizes from SDL are clamped to 0 before the unsigned cast, so a -1 cannot turn into
    // 4294967295.
    w = static_cast<uint32_t>(iw > 0 ? iw : 0);
    h = static_cast<uint32_t>(ih > 0 ? ih : 0);
  }
  ~SdlContext() override {
    if (context) SDL_GL_DeleteContext(context);
  }
};

}  // namespace

std::shared_ptr<ContextImpl> create_headless_context() {
  // The platform-display entry point is an extension, so it is looked up at run time; without it
  // the caller gets null. Every early return drops ctx, and its destructor deletes a context only
  // if one was created.
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_display) return nullptr;
  auto ctx = std::make_shared<EglContext>();
  ctx->display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (ctx->display == EGL_NO_DISPLAY) return nullptr;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(ctx->display, &major, &minor)) return nullptr;
  // eglCreateContext makes a context for whichever API is bound at that moment, so desktop OpenGL
  // must be bound first instead of the default OpenGL ES.
  if (!eglBindAPI(EGL_OPENGL_API)) return nullptr;
  const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  // EGL_NO_CONFIG_KHR asks for a context without a framebuffer config. That is enough here because
  // no surface is ever attached to it.
  ctx->context = eglCreateContext(ctx->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
  if (ctx->context == EGL_NO_CONTEXT) return nullptr;
  // set_house_state writes the state of the current context, so the new context must be current
  // first.
  if (!eglMakeCurrent(ctx->display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx->context)) return nullptr;
  set_house_state();
  return ctx;
}

std::shared_ptr<ContextImpl> create_window_context(SDL_Window* window, std::string& error) {
  // SDL reads the GL attributes when it creates the context, so they have to be set before
  // SDL_GL_CreateContext. They ask for the 4.5 core context that the error message names.
  prepare_window_attributes();
  auto ctx = std::make_shared<SdlContext>();
  ctx->window = window;
  ctx->context = SDL_GL_CreateContext(window);
  if (!ctx->context) {
    error = fmt::format("no OpenGL 4.5 core context: {}", SDL_GetError());
    return nullptr;
  }
  SDL_GL_MakeCurrent(window, ctx->context);
  set_house_state();
  return ctx;
}

}  // namespace detail

void prepare_window_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The window's own framebuffer gets no depth or stencil buffer, and 8 bits per colour channel.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
}

std::expected<Surface, std::string> Instance::create_surface(SDL_Window* window) {
  // A null window is refused before any SDL call.
  if (!window) return std::unexpected(std::string("no window"));
  std::string error;
  auto ctx = detail::create_window_context(window, error);
  if (!ctx) return std::unexpected(error);
  auto impl = std::make_shared<detail::SurfaceImpl>();
  impl->context = std::move(ctx);
  return Surface(std::move(impl));
}

std::optional<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) {
  if (!backends_.has(Backends::kGl)) return std::nullopt;
  std::shared_ptr<detail::ContextImpl> ctx;
  // With a compatible surface, the adapter reuses that surface's context, so surface and device
  // work through one GL context. Without one, a headless EGL context is made instead.
  if (options.compatible_surface) {
    ctx = options.compatible_surface->impl()->context;
  } else {
    ctx = detail::create_headless_context();
  }
  if (!ctx) return std::nullopt;
  return Adapter(std::move(ctx));
}

namespace {
// Core profiles hand out extension names one at a time through glGetStringi. This scans all
// GL_NUM_EXTENSIONS entries of the current context and compares whole names.
bool has_extension(std::string_view name) {
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (e && name == e) return true;
  }
  return false;
}
std::string gl_text(GLenum what) {
  const auto* s = reinterpret_cast<const char*>(glGetString(what));
  return s ? std::string(s) : std::string();
}
}  // namespace

Adapter::Adapter(std::shared_ptr<detail::ContextImpl> context) : context_(std::move(context)) {
  // glGetString and the extension queries read whatever context is current, so the adapter's
  // context is bound before any of them.
  context_->make_current();
  info_.name = gl_text(GL_RENDERER);
  info_.vendor = gl_text(GL_VENDOR);
  info_.driver = gl_text(GL_VERSION);
  info_.backend = Backend::Gl;
  // BC1..BC7 together, as WebGPU names the feature; timer queries are core in 4.5.
  if (has_extension("GL_EXT_texture_compression_s3tc") && has_extension("GL_ARB_texture_compression_bptc")) {
    features_ |= Feature::kTextureCompressionBc;
  }
  features_ |= Feature::kTimestampQuery;
}

std::string Adapter::label() const { return fmt::format("{} ({})", info_.name, backend_name(info_.backend)); }

std::expected<Device, std::string> Adapter::request_device(const DeviceDescriptor& desc) {
  // Any requested bit the adapter lacks survives the mask. With BC required and only timestamps
  // available, the result is nonzero and the request fails.
  if ((desc.required_features & ~features_) != 0) {
    return std::unexpected(std::string("the adapter lacks a requested feature"));
  }
  context_->make_current();
  GLint max_2d = 0, max_3d = 0, max_layers = 0, max_ubo = 0, max_attribs = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_2d);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max_3d);
  glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &max_layers);
  glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &max_ubo);
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &max_attribs);
  const Limits& l = desc.required_limits;
  auto above = [](uint64_t want, GLint have) { return have < 0 || want > static_cast<uint64_t>(have); };
  // A negative answer from the driver counts as too small. Otherwise the wanted value must not
  // exceed what GL reports: 16384 wanted against a GL_MAX_TEXTURE_SIZE of 8192 fails. Separately,
  // groups times kBindingsPerGroup may not exceed 64.
  if (above(l.max_texture_dimension_2d, max_2d) || above(l.max_texture_dimension_3d, max_3d) ||
      above(l.max_texture_array_layers, max_layers) || above(l.max_uniform_buffer_binding_size, max_ubo) ||
      above(l.max_vertex_attributes, max_attribs) || l.max_bind_groups * kBindingsPerGroup > 64) {
    return std::unexpected(std::string("the adapter cannot meet the requested limits"));
  }
  auto impl = std::make_shared<detail::DeviceImpl>();
  impl->context = context_;
  impl->features = desc.required_features;
  impl->limits = l;
  if (const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) {
    const std::string_view name(renderer);
    // Mesa's software renderers name themselves with these prefixes. The flag later turns off
    // anisotropy in create_sampler and block textures in keeps_block_textures.
    impl->software_rasteriser = name.starts_with("llvmpipe") || name.starts_with("softpipe");
  }
  // Three framebuffer objects are created once per device here and deleted in the device's
  // destructor.
  glCreateFramebuffers(1, &impl->pass_fbo);
  glCreateFramebuffers(1, &impl->copy_fbo);
  glCreateFramebuffers(1, &impl->twin_fbo);
  return Device(std::move(impl));
}

}  // namespace hv::gpu

// The objects behind the GPU layer's handles. Only the layer's own .cpp files include this: it pulls
// in the GL headers.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "hv_client/gpu/gpu.hpp"

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

namespace hv::gpu::detail {

// A GL context: headless (EGL surfaceless) or a window's (SDL).
struct ContextImpl {
  virtual ~ContextImpl() = default;
  virtual void make_current() = 0;
  virtual void swap() {}
  virtual bool set_swap_interval(int) { return false; }
  virtual void drawable_size(uint32_t& w, uint32_t& h) { w = h = 0; }
};

std::shared_ptr<ContextImpl> create_headless_context();
std::shared_ptr<ContextImpl> create_window_context(SDL_Window* window, std::string& error);

struct GlFormat {
  GLenum internal;
  GLenum format;  // for uploads and read-backs
  GLenum type;
  bool compressed;
};
GlFormat gl_format(TextureFormat f);
GLenum gl_compare(CompareFunction f);

struct BufferImpl {
  std::shared_ptr<DeviceImpl> device;
  GLuint name = 0;
  uint64_t size = 0;
  uint32_t usage = 0;
  const std::byte* mapped = nullptr;
  uint64_t mapped_offset = 0, mapped_size = 0;
  bool map_pending = false;
  ~BufferImpl();
};

struct TextureImpl {
  std::shared_ptr<DeviceImpl> device;
  GLuint name = 0;
  GLenum target = 0;
  TextureDescriptor desc;
  ~TextureImpl();
};

struct TextureViewImpl {
  std::shared_ptr<TextureImpl> texture;
  GLuint name = 0;  // the texture's own name when the view covers it whole
  bool owned = false;
  TextureFormat format;
  uint32_t base_mip = 0;
  uint32_t mip_count = 1;
  uint32_t base_layer = 0;
  uint32_t layer_count = 1;
  uint32_t width = 0, height = 0;  // of the view's first mip
  ~TextureViewImpl();
};

struct SamplerImpl {
  std::shared_ptr<DeviceImpl> device;
  GLuint name = 0;
  ~SamplerImpl();
};

struct BindGroupLayoutImpl {
  std::vector<BindGroupLayoutEntry> entries;
  uint32_t dynamic_count = 0;
};

struct BoundResource {
  uint32_t binding;
  BindingType type;
  bool dynamic;
  GLuint name;          // buffer or texture
  GLuint sampler = 0;   // for textures
  uint64_t offset = 0;  // for buffers
  uint64_t size = 0;
  uint64_t buffer_size = 0;
  const TextureImpl* texture = nullptr;  // the texture a texture entry's view shows
};

struct BindGroupImpl {
  std::shared_ptr<BindGroupLayoutImpl> layout;
  std::vector<BoundResource> resources;
  // Keep what the group names alive while the group lives.
  std::vector<std::shared_ptr<void>> keep;
};

struct PipelineLayoutImpl {
  std::vector<std::shared_ptr<BindGroupLayoutImpl>> groups;
};

struct ShaderModuleImpl {
  std::shared_ptr<DeviceImpl> device;
  GLuint name = 0;
  uint32_t stage = 0;
  ~ShaderModuleImpl();
};

struct RenderPipelineImpl {
  std::shared_ptr<DeviceImpl> device;
  GLuint program = 0;
  GLuint vao = 0;
  RenderPipelineDescriptor desc;
  std::vector<uint32_t> strides;
  GLenum mode = GL_TRIANGLES;
  ~RenderPipelineImpl();
};

struct ComputePipelineImpl {
  std::shared_ptr<DeviceImpl> device;
  GLuint program = 0;
  ~ComputePipelineImpl();
};

struct QuerySetImpl {
  std::shared_ptr<DeviceImpl> device;
  std::vector<GLuint> queries;
  ~QuerySetImpl();
};

// Recorded commands, replayed in GL at submit.
// Commands are plain bytes (raw pointers and GL names; the encoder keeps the objects alive), so a
// pass of a thousand draws records without a single copy of anything owned.
struct CmdBeginPass {
  uint32_t pass_index;  // into EncoderImpl::passes
};
struct CmdEndPass {};
struct CmdBeginCompute {
  GLuint begin_query, end_query;  // timestamps, 0 for none
  uint32_t label_index;           // into EncoderImpl::compute_labels, kNoLabel while no profile is installed
  static constexpr uint32_t kNoLabel = ~0u;
};
struct CmdEndCompute {};
struct CmdSetComputePipeline {
  ComputePipelineImpl* pipeline;
};
struct CmdDispatch {
  uint32_t x, y, z;
};
struct CmdResolveQueries {
  const GLuint* queries;
  uint32_t count;
  GLuint buffer;
  uint64_t offset;
};
struct CmdSetPipeline {
  RenderPipelineImpl* pipeline;
};
struct CmdSetBindGroup {
  uint32_t index;
  BindGroupImpl* group;
  std::array<uint32_t, 8> offsets;
  uint32_t offset_count;
};
struct CmdSetVertexBuffer {
  uint32_t slot;
  GLuint buffer;
  uint64_t offset;
};
struct CmdSetIndexBuffer {
  GLuint buffer;
  IndexFormat format;
  uint64_t offset;
};
struct CmdViewport {
  float x, y, w, h, min_depth, max_depth;
};
struct CmdScissor {
  uint32_t x, y, w, h;
};
struct CmdBlendConstant {
  Color color;
};
struct CmdDraw {
  uint32_t vertex_count, instance_count, first_vertex, first_instance;
};
struct CmdDrawIndexed {
  uint32_t index_count, instance_count, first_index;
  int32_t base_vertex;
  uint32_t first_instance;
};
struct CmdCopyBufferToBuffer {
  GLuint src, dst;
  uint64_t src_offset, dst_offset, size;
};
struct TextureSite {
  TextureImpl* texture;
  uint32_t mip_level;
  Origin3d origin;
};
struct BufferSite {
  BufferImpl* buffer;
  TextureDataLayout layout;
};
struct CmdCopyTextureToBuffer {
  TextureSite src;
  BufferSite dst;
  Extent3d size;
};
struct CmdCopyBufferToTexture {
  BufferSite src;
  TextureSite dst;
  Extent3d size;
};
struct CmdCopyTextureToTexture {
  TextureSite src, dst;
  Extent3d size;
};

using Command = std::variant<CmdBeginPass, CmdEndPass, CmdSetPipeline, CmdSetBindGroup, CmdSetVertexBuffer,
                             CmdSetIndexBuffer, CmdViewport, CmdScissor, CmdBlendConstant, CmdDraw, CmdDrawIndexed,
                             CmdCopyBufferToBuffer, CmdCopyTextureToBuffer, CmdCopyBufferToTexture,
                             CmdCopyTextureToTexture, CmdBeginCompute, CmdEndCompute, CmdSetComputePipeline,
                             CmdDispatch, CmdResolveQueries>;
static_assert(std::is_trivially_copyable_v<Command>);

struct PendingMap {
  std::shared_ptr<BufferImpl> buffer;
  MapMode mode;
  uint64_t offset, size;
  std::function<void(MapStatus)> done;
  GLsync fence;
  bool failed;  // refused when asked: reported at the next poll, as WebGPU never calls back at once
};

// A wish to hear when the work submitted before it is done; a null fence was refused by the driver
// and is answered at the next poll, like a finished one.
struct PendingWorkDone {
  GLsync fence;
  std::function<void()> done;
};

struct DeviceImpl {
  std::shared_ptr<ContextImpl> context;
  uint32_t features = 0;
  Limits limits;
  // One of Mesa's software rasterisers, read once when the device is made, so asking needs no
  // current context.
  bool software_rasteriser = false;
  std::vector<PendingMap> pending_maps;
  std::vector<PendingWorkDone> pending_work_done;
  // Reused framebuffer objects: one for a pass, one for copies.
  GLuint pass_fbo = 0;
  GLuint copy_fbo = 0;
  // The pass's colour targets without its depth: draws that sample a read-only depth attachment go
  // through it, since GL calls reading and testing one depth in a draw a feedback loop.
  GLuint twin_fbo = 0;
  // Storage of finished encoders, reused so a frame's recording writes into memory that is already
  // there instead of allocating afresh.
  struct EncoderStorage {
    std::vector<Command> commands;
    std::vector<RenderPassDescriptor> passes;
    std::vector<std::shared_ptr<void>> keep;
  };
  std::vector<EncoderStorage> spare_storage;
  ~DeviceImpl();
};

struct EncoderImpl {
  std::shared_ptr<DeviceImpl> device;
  std::vector<Command> commands;
  std::vector<RenderPassDescriptor> passes;
  // The compute passes' labels, kept only while a pass profile is installed.
  std::vector<std::string> compute_labels;
  // Every object a command names by raw pointer or GL name, kept alive until the commands ran.
  std::vector<std::shared_ptr<void>> keep;
  const void* last_kept = nullptr;
  // The installed draw counter's entry for the open render pass (an index: entries added for other
  // encoders' passes may move the list); none without a counter.
  std::optional<size_t> counted;
  bool in_pass = false;
  bool in_compute = false;
  bool finished = false;
  ~EncoderImpl();
  void hold(const std::shared_ptr<void>& p) {
    if (p.get() != last_kept) {
      keep.push_back(p);
      last_kept = p.get();
    }
  }
};

struct SurfaceImpl {
  std::shared_ptr<ContextImpl> context;
  std::shared_ptr<DeviceImpl> device;
  SurfaceConfiguration config;
  Texture texture;
  GLuint blit_fbo = 0;
  std::deque<GLsync> frame_fences;  // one per presented frame not yet seen finished, oldest first
  ~SurfaceImpl();
};

void execute(DeviceImpl& device, EncoderImpl& encoder);
void upload(const TextureSite& dst, const std::byte* data, const TextureDataLayout& layout, Extent3d size);

}  // namespace hv::gpu::detail

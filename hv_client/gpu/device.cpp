// The device's objects: buffers, textures and views, samplers, bind groups, shaders and pipelines.
#include "hv_client/gpu/gl_impl.hpp"
#include "hv_client/gpu/software_rasteriser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <mutex>
#include <string_view>

namespace hv::gpu {

using namespace detail;

// The first value is the byte size of one texel, or of one block for the BC formats. The second is
// the block edge in texels, which create_texture uses to demand whole 4×4 blocks. The third flag
// marks depth formats and the fourth sRGB ones. An unlisted value falls back to a plain 4-byte
// colour texel.
FormatInfo format_info(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm: return {1, 1, false, false};
    case TextureFormat::Rg8Unorm: return {2, 1, false, false};
    case TextureFormat::Rgba8Unorm: return {4, 1, false, false};
    case TextureFormat::Rgba8UnormSrgb: return {4, 1, false, true};
    case TextureFormat::R16Float: return {2, 1, false, false};
    case TextureFormat::Rg16Float: return {4, 1, false, false};
    case TextureFormat::Rgba16Float: return {8, 1, false, false};
    case TextureFormat::R32Float: return {4, 1, false, false};
    case TextureFormat::Rg32Float: return {8, 1, false, false};
    case TextureFormat::Rgba32Float: return {16, 1, false, false};
    case TextureFormat::R32Uint: return {4, 1, false, false};
    case TextureFormat::Rgb10a2Unorm: return {4, 1, false, false};
    case TextureFormat::Depth16Unorm: return {2, 1, true, false};
    case TextureFormat::Depth24Plus: return {4, 1, true, false};
    case TextureFormat::Depth32Float: return {4, 1, true, false};
    case TextureFormat::Bc5RgUnorm: return {16, 4, false, false};
    case TextureFormat::Bc7RgbaUnorm: return {16, 4, false, false};
    case TextureFormat::Bc7RgbaUnormSrgb: return {16, 4, false, true};
  }
  return {4, 1, false, false};
}

namespace detail {

// Each entry gives the sized internal format, then the client format and type that create_texture
// clears with, then whether the format is compressed. Compressed rows leave format and type at 0,
// and those textures are not cleared.
GlFormat gl_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false};
    case TextureFormat::Rg8Unorm: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, false};
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    case TextureFormat::R16Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT, false};
    case TextureFormat::Rg16Float: return {GL_RG16F, GL_RG, GL_HALF_FLOAT, false};
    case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false};
    case TextureFormat::R32Float: return {GL_R32F, GL_RED, GL_FLOAT, false};
    case TextureFormat::Rg32Float: return {GL_RG32F, GL_RG, GL_FLOAT, false};
    case TextureFormat::Rgba32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, false};
    case TextureFormat::R32Uint: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, false};
    case TextureFormat::Rgb10a2Unorm: return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, false};
    case TextureFormat::Depth16Unorm: return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false};
    case TextureFormat::Depth24Plus: return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false};
    case TextureFormat::Depth32Float: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false};
    case TextureFormat::Bc5RgUnorm: return {GL_COMPRESSED_RG_RGTC2, 0, 0, true};
    case TextureFormat::Bc7RgbaUnorm: return {GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, true};
    case TextureFormat::Bc7RgbaUnormSrgb: return {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, 0, true};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
}

DeviceImpl::~DeviceImpl() {
  // GL deletes act on the current context, so each destructor here first binds the context of the
  // device that owns the object. The fences of pending maps and work-done wishes are deleted along
  // with the device.
  context->make_current();
  for (auto& p : pending_maps) {
    if (p.fence) glDeleteSync(p.fence);
  }
  for (auto& w : pending_work_done) {
    if (w.fence) glDeleteSync(w.fence);
  }
  glDeleteFramebuffers(1, &pass_fbo);
  glDeleteFramebuffers(1, &copy_fbo);
  glDeleteFramebuffers(1, &twin_fbo);
}
BufferImpl::~BufferImpl() {
  device->context->make_current();
  if (mapped) glUnmapNamedBuffer(name);
  glDeleteBuffers(1, &name);
}
TextureImpl::~TextureImpl() {
  device->context->make_current();
  glDeleteTextures(1, &name);
}
TextureViewImpl::~TextureViewImpl() {
  // A view that reuses its texture's name has owned set to false and must not delete it; the
  // texture's destructor does that.
  if (owned) {
    texture->device->context->make_current();
    glDeleteTextures(1, &name);
  }
}
SamplerImpl::~SamplerImpl() {
  device->context->make_current();
  glDeleteSamplers(1, &name);
}
ShaderModuleImpl::~ShaderModuleImpl() {
  device->context->make_current();
  glDeleteShader(name);
}
ComputePipelineImpl::~ComputePipelineImpl() {
  device->context->make_current();
  glDeleteProgram(program);
}
QuerySetImpl::~QuerySetImpl() {
  device->context->make_current();
  glDeleteQueries(static_cast<GLsizei>(queries.size()), queries.data());
}
RenderPipelineImpl::~RenderPipelineImpl() {
  device->context->make_current();
  glDeleteProgram(program);
  glDeleteVertexArrays(1, &vao);
}

}  // namespace detail

// ---- buffers

namespace {
// GL keeps the oldest error until asked: clear earlier ones so a refusal is this call's own.
void drain_gl_errors() {
  // Capped at 64 reads, so a context that keeps reporting errors cannot loop here for ever.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}
}  // namespace

uint64_t Buffer::size() const { return impl_->size; }
uint32_t Buffer::usage() const { return impl_->usage; }

void Buffer::map_async(MapMode mode, uint64_t offset, uint64_t size, std::function<void(MapStatus)> done) {
  auto& dev = *impl_->device;
  dev.context->make_current();
  const uint32_t need = mode == MapMode::Read ? BufferUsage::kMapRead : BufferUsage::kMapWrite;
  // The range test compares size with size minus offset, so it cannot overflow. For a 1024-byte
  // buffer, offset 1000 with size 100 fails because 100 > 24. A buffer that is already mapped, or
  // has a map in flight, also fails.
  const bool bad = (impl_->usage & need) == 0 || offset > impl_->size || size > impl_->size - offset ||
                   impl_->mapped != nullptr || impl_->map_pending;
  // A bad request is still queued, with no fence and failed set. Its callback then runs from poll
  // with MapStatus::Failed, not from inside this call.
  PendingMap p{impl_, mode, offset, size, std::move(done), nullptr, bad};
  if (!bad) {
    // A fence of its own marks the work the mapping has to wait for: everything submitted so far.
    p.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The flush sends the fence to the GPU, so a later zero-timeout check in poll can see it
    // signal.
    glFlush();
    impl_->map_pending = true;
  }
  dev.pending_maps.push_back(std::move(p));
}

std::span<const std::byte> Buffer::get_mapped_range(uint64_t offset, uint64_t size) const {
  // Offsets are absolute within the buffer. With mapped_offset 256 and mapped_size 512, offset 300
  // and size 100 start at mapped+44, and offset 700 leaves room for at most 68 bytes. No mapping,
  // or a range outside the mapping, gives an empty span.
  const auto& b = *impl_;
  if (!b.mapped || offset < b.mapped_offset || offset - b.mapped_offset > b.mapped_size ||
      size > b.mapped_size - (offset - b.mapped_offset)) {
    return {};
  }
  return {b.mapped + (offset - b.mapped_offset), static_cast<size_t>(size)};
}

void Buffer::unmap() {
  // Unmapping a buffer that is not mapped does nothing.
  if (!impl_->mapped) return;
  impl_->device->context->make_current();
  glUnmapNamedBuffer(impl_->name);
  impl_->mapped = nullptr;
  impl_->mapped_size = 0;
}

uint32_t Device::features() const { return impl_->features; }
const Limits& Device::limits() const { return impl_->limits; }

std::expected<Buffer, std::string> Device::create_buffer(const BufferDescriptor& desc) {
  // Checked against the device's limits before any GL call, so an oversized request touches no
  // driver state.
  if (desc.size > impl_->limits.max_buffer_size) {
    return std::unexpected(fmt::format("buffer {}: {} bytes is above the limit", desc.label, desc.size));
  }
  impl_->context->make_current();
  auto b = std::make_shared<BufferImpl>();
  b->device = impl_;
  // size keeps the requested value, so a 0-byte buffer reports 0 even though its storage below is
  // 4 bytes.
  b->size = desc.size;
  b->usage = desc.usage;
  // Dynamic storage allows later updates through glNamedBufferSubData even though the storage is
  // immutable. The map bits follow the usage, so only buffers meant to be mapped ask for mappable
  // storage.
  GLbitfield flags = GL_DYNAMIC_STORAGE_BIT;
  if (desc.usage & BufferUsage::kMapRead) flags |= GL_MAP_READ_BIT;
  if (desc.usage & BufferUsage::kMapWrite) flags |= GL_MAP_WRITE_BIT;
  drain_gl_errors();
  glCreateBuffers(1, &b->name);
  // GL refuses empty storage; a zero-sized buffer still gets a name that binds.
  glNamedBufferStorage(b->name, static_cast<GLsizeiptr>(std::max<uint64_t>(desc.size, 4)), nullptr, flags);
  if (glGetError() != GL_NO_ERROR) {
    return std::unexpected(fmt::format("buffer {}: the driver refused {} bytes", desc.label, desc.size));
  }
  // New buffers read as zeros, never as what the memory held before.
  glClearNamedBufferData(b->name, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  return Buffer(std::move(b));
}

// Returns false when a GL wait failed or the full-GPU fence could not be made. A timeout alone
// leaves work pending and keeps ok true. Callbacks of both kinds run before it returns.
bool Device::poll(bool wait) {
  impl_->context->make_current();
  bool ok = true;
  if (wait) {
    // All submitted work, not only the work that pending maps wait on: callers wait here so that
    // the next frame starts with the GPU idle. Bounded like the map waits below.
    if (GLsync all = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) {
      // 10'000'000'000 ns is ten seconds. The flush bit submits the fence so the wait can end.
      if (glClientWaitSync(all, GL_SYNC_FLUSH_COMMANDS_BIT, 10'000'000'000ull) == GL_WAIT_FAILED) ok = false;
      glDeleteSync(all);
    } else {
      ok = false;
    }
  }
  std::vector<PendingMap> ready;
  auto& pending = impl_->pending_maps;
  // i moves forward only past entries that are still waiting. A finished entry is moved into ready
  // and erased, so the next entry slides into slot i.
  for (size_t i = 0; i < pending.size();) {
    auto& p = pending[i];
    // Requests refused in map_async arrive already failed and finish without any wait.
    bool done = p.failed;
    if (!done) {
      // Waiting is bounded: a lost or hung driver must not stall the game for ever.
      const GLuint64 timeout = wait ? 10'000'000'000ull : 0;
      const GLenum r = glClientWaitSync(p.fence, GL_SYNC_FLUSH_COMMANDS_BIT, timeout);
      if (r == GL_WAIT_FAILED) {
        ok = false;
        p.failed = true;
      }
      // A failed wait also finishes the entry, now marked failed, so its callback runs with Failed
      // instead of staying queued.
      done = r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED || r == GL_WAIT_FAILED;
    }
    if (!done) {
      ++i;
      continue;
    }
    ready.push_back(std::move(p));
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Work-done wishes in the order they were made: each fence marks later work than the one before.
  auto& wishes = impl_->pending_work_done;
  std::size_t finished = 0;
  // A wish with no fence counts as done at once. The loop stops at the first fence that has not
  // signalled and leaves that wish and all later ones queued.
  while (finished < wishes.size()) {
    const GLsync fence = wishes[finished].fence;
    if (fence) {
      const GLenum r = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, wait ? 10'000'000'000ull : 0);
      if (r == GL_WAIT_FAILED) ok = false;
      if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED && r != GL_WAIT_FAILED) break;
      glDeleteSync(fence);
    }
    ++finished;
  }
  // The finished wishes are moved out first, so the device's list holds only pending ones before
  // any callback can add to it.
  std::vector<PendingWorkDone> done_wishes(std::make_move_iterator(wishes.begin()),
                                           std::make_move_iterator(wishes.begin() + static_cast<std::ptrdiff_t>(finished)));
  wishes.erase(wishes.begin(), wishes.begin() + static_cast<std::ptrdiff_t>(finished));
  // Map callbacks run before work-done callbacks.
  for (auto& p : ready) {
    if (p.fence) glDeleteSync(p.fence);
    MapStatus status = MapStatus::Failed;
    if (!p.failed) {
      auto& b = *p.buffer;
      // map_pending is cleared before the mapping is tried, so even a mapping that GL refuses
      // leaves the buffer free for a new map_async.
      b.map_pending = false;
      const GLbitfield access = p.mode == MapMode::Read ? GL_MAP_READ_BIT : GL_MAP_WRITE_BIT;
      // GL refuses to map an empty range; an empty mapping needs no memory.
      static const std::byte kEmpty[1] = {};
      // A 0-size map succeeds with a pointer to a static byte. get_mapped_range then allows only
      // empty spans.
      void* ptr = p.size == 0 ? const_cast<std::byte*>(kEmpty)
                              : glMapNamedBufferRange(b.name, static_cast<GLintptr>(p.offset),
                                                      static_cast<GLsizeiptr>(p.size), access);
      // A null pointer from GL leaves the status as Failed and the buffer unmapped.
      if (ptr) {
        b.mapped = static_cast<const std::byte*>(ptr);
        b.mapped_offset = p.offset;
        b.mapped_size = p.size;
        status = MapStatus::Success;
      }
    } else if (p.fence) {
      p.buffer->map_pending = false;
    }
    if (p.done) p.done(status);
  }
  // Called last, with the device's lists in order: a callback may ask for more.
  for (auto& w : done_wishes) {
    if (w.done) w.done();
  }
  return ok;
}

// ---- textures

namespace {

// Counts the levels of a full chain down to 1×1 as the bit width of the largest side. 1024 gives
// 11 levels, 1000 gives 10 and 1 gives 1; zero sides count as 1.
uint32_t max_mips(uint32_t w, uint32_t h, uint32_t d) {
  return static_cast<uint32_t>(std::bit_width(std::max({w, h, d, 1u})));
}

// Picks the GL target for a view. A sample count above 1 turns 2-D and 2-D array views into their
// multisample targets, and Undefined falls back to 2-D.
GLenum view_target(TextureViewDimension d, uint32_t samples) {
  switch (d) {
    case TextureViewDimension::D1: return GL_TEXTURE_1D;
    case TextureViewDimension::D2: return samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    case TextureViewDimension::D2Array: return samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_ARRAY;
    case TextureViewDimension::Cube: return GL_TEXTURE_CUBE_MAP;
    case TextureViewDimension::CubeArray: return GL_TEXTURE_CUBE_MAP_ARRAY;
    case TextureViewDimension::D3: return GL_TEXTURE_3D;
    case TextureViewDimension::Undefined: break;
  }
  return GL_TEXTURE_2D;
}

}  // namespace

std::expected<Texture, std::string> Device::create_texture(const TextureDescriptor& desc) {
  const auto& lim = impl_->limits;
  const auto info = format_info(desc.format);
  const auto glf = gl_format(desc.format);
  const Extent3d s = desc.size;
  auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("texture {} ({}x{}x{}): {}", desc.label, s.width, s.height,
                                       s.depth_or_array_layers, why));
  };
  if (s.width == 0 || s.height == 0 || s.depth_or_array_layers == 0) return fail("empty size");
  // Each dimension is checked against its own limits, and a 1-D texture must have a height and
  // layer count of 1.
  switch (desc.dimension) {
    case TextureDimension::D1:
      if (s.width > lim.max_texture_dimension_1d || s.height != 1 || s.depth_or_array_layers != 1) {
        return fail("size above the device's limits");
      }
      break;
    case TextureDimension::D2:
      if (s.width > lim.max_texture_dimension_2d || s.height > lim.max_texture_dimension_2d ||
          s.depth_or_array_layers > lim.max_texture_array_layers) {
        return fail("size above the device's limits");
      }
      break;
    case TextureDimension::D3:
      if (s.width > lim.max_texture_dimension_3d || s.height > lim.max_texture_dimension_3d ||
          s.depth_or_array_layers > lim.max_texture_dimension_3d) {
        return fail("size above the device's limits");
      }
      break;
  }
  // Only 3-D textures shrink in depth across levels, so array layers do not count toward max_mips.
  // A 256×256 array of 2048 layers allows 9 levels, not 12.
  const uint32_t depth = desc.dimension == TextureDimension::D3 ? s.depth_or_array_layers : 1;
  if (desc.mip_level_count == 0 || desc.mip_level_count > max_mips(s.width, s.height, depth)) {
    return fail("bad mip level count");
  }
  if (desc.sample_count != 1 && desc.sample_count != 4) return fail("sample count is neither 1 nor 4");
  // A multisampled texture must be one level of one layer, 2-D and uncompressed.
  if (desc.sample_count > 1 && (desc.mip_level_count != 1 || desc.dimension != TextureDimension::D2 ||
                                s.depth_or_array_layers != 1 || glf.compressed)) {
    return fail("a multisampled texture is one 2-D level");
  }
  if (glf.compressed) {
    if ((impl_->features & Feature::kTextureCompressionBc) == 0) return fail("block compression not enabled");
    // With 4-texel blocks, 1024×512 passes and 1022×512 fails.
    if (s.width % info.block_size != 0 || s.height % info.block_size != 0 ||
        desc.dimension != TextureDimension::D2) {
      return fail("a block-compressed texture is 2-D in whole blocks");
    }
  }
  impl_->context->make_current();
  auto t = std::make_shared<TextureImpl>();
  t->device = impl_;
  t->desc = desc;
  drain_gl_errors();
  const auto w = static_cast<GLsizei>(s.width);
  const auto h = static_cast<GLsizei>(s.height);
  const auto d = static_cast<GLsizei>(s.depth_or_array_layers);
  const auto levels = static_cast<GLsizei>(desc.mip_level_count);
  // The target is kept in t because create_view compares against it to decide whether a view can
  // reuse this texture's name. A 2-D texture with several layers becomes a 2-D array.
  switch (desc.dimension) {
    case TextureDimension::D1:
      t->target = GL_TEXTURE_1D;
      glCreateTextures(t->target, 1, &t->name);
      glTextureStorage1D(t->name, levels, glf.internal, w);
      break;
    case TextureDimension::D2:
      if (desc.sample_count > 1) {
        t->target = GL_TEXTURE_2D_MULTISAMPLE;
        glCreateTextures(t->target, 1, &t->name);
        glTextureStorage2DMultisample(t->name, static_cast<GLsizei>(desc.sample_count), glf.internal, w, h, GL_TRUE);
      } else if (s.depth_or_array_layers > 1) {
        t->target = GL_TEXTURE_2D_ARRAY;
        glCreateTextures(t->target, 1, &t->name);
        glTextureStorage3D(t->name, levels, glf.internal, w, h, d);
      } else {
        t->target = GL_TEXTURE_2D;
        glCreateTextures(t->target, 1, &t->name);
        glTextureStorage2D(t->name, levels, glf.internal, w, h);
      }
      break;
    case TextureDimension::D3:
      t->target = GL_TEXTURE_3D;
      glCreateTextures(t->target, 1, &t->name);
      glTextureStorage3D(t->name, levels, glf.internal, w, h, d);
      break;
  }
  // On this return t is dropped, and its destructor deletes the name.
  if (glGetError() != GL_NO_ERROR) return fail("the driver refused it");
  // New textures read as zeros too (block-compressed ones are always written whole before use).
  if (!glf.compressed) {
    // Each level is cleared in turn. Null data fills the level with zeros in the format and type
    // from gl_format.
    for (GLint level = 0; level < levels; ++level) glClearTexImage(t->name, level, glf.format, glf.type, nullptr);
  }
  // Caps sampling at the last level that exists, 3 for a 4-level texture. Multisampled textures
  // skip this call.
  if (desc.sample_count == 1) glTextureParameteri(t->name, GL_TEXTURE_MAX_LEVEL, levels - 1);
  return Texture(std::move(t));
}

const TextureDescriptor& Texture::descriptor() const { return impl_->desc; }

std::expected<TextureView, std::string> Texture::create_view(const TextureViewDescriptor& vd) const {
  const auto& t = *impl_;
  const auto& td = t.desc;
  auto v = std::make_shared<TextureViewImpl>();
  v->texture = impl_;
  v->format = vd.format.value_or(td.format);
  auto dim = vd.dimension;
  // An Undefined dimension follows the texture: 3-D and 1-D textures get matching views, a 2-D
  // texture with several layers gets a 2-D array view, and one with a single layer gets a 2-D
  // view. A cube view has to be asked for.
  if (dim == TextureViewDimension::Undefined) {
    dim = td.dimension == TextureDimension::D3   ? TextureViewDimension::D3
          : td.dimension == TextureDimension::D1 ? TextureViewDimension::D1
          : td.size.depth_or_array_layers > 1    ? TextureViewDimension::D2Array
                                                 : TextureViewDimension::D2;
  }
  // A 3-D texture's depth is not made of layers, so it counts as one layer here.
  const uint32_t layers = td.dimension == TextureDimension::D3 ? 1 : td.size.depth_or_array_layers;
  if (vd.base_mip_level >= td.mip_level_count || vd.base_array_layer >= layers) {
    return std::unexpected(std::string("view outside its texture"));
  }
  v->base_mip = vd.base_mip_level;
  v->mip_count = vd.mip_level_count.value_or(td.mip_level_count - vd.base_mip_level);
  v->base_layer = vd.base_array_layer;
  // The default layer count is one for 1-D, 2-D and 3-D views, six for a cube, and what remains
  // from base_array_layer otherwise. A 12-layer texture viewed as a cube array from base 6 gets 6.
  const uint32_t default_layers = dim == TextureViewDimension::D2 || dim == TextureViewDimension::D3 ||
                                          dim == TextureViewDimension::D1
                                      ? 1
                                  : dim == TextureViewDimension::Cube ? 6
                                                                      : layers - vd.base_array_layer;
  v->layer_count = vd.array_layer_count.value_or(default_layers);
  // Counts are checked against what remains after the base, so the sums cannot overflow. A cube
  // needs exactly 6 layers and a cube array a multiple of 6.
  if (v->mip_count == 0 || v->mip_count > td.mip_level_count - v->base_mip || v->layer_count == 0 ||
      v->layer_count > layers - v->base_layer ||
      (dim == TextureViewDimension::Cube && v->layer_count != 6) ||
      (dim == TextureViewDimension::CubeArray && v->layer_count % 6 != 0) ||
      ((dim == TextureViewDimension::D2 || dim == TextureViewDimension::D3) && v->layer_count != 1)) {
    return std::unexpected(std::string("view outside its texture"));
  }
  // This is the size of the view's base level: 1024 at base mip 3 gives 128, and the result never
  // drops below 1.
  v->width = std::max(1u, td.size.width >> v->base_mip);
  v->height = std::max(1u, td.size.height >> v->base_mip);
  const GLenum target = view_target(dim, td.sample_count);
  // A view covering the whole texture with the same target and format reuses the texture's name
  // and stays unowned, so no GL object is made.
  if (target == t.target && v->format == td.format && v->base_mip == 0 && v->mip_count == td.mip_level_count &&
      v->base_layer == 0 && v->layer_count == layers) {
    v->name = t.name;
    return TextureView(std::move(v));
  }
  t.device->context->make_current();
  drain_gl_errors();
  // glTextureView needs a name that was generated but never bound, which is why glGenTextures is
  // used here instead of glCreateTextures.
  glGenTextures(1, &v->name);
  glTextureView(v->name, target, t.name, gl_format(v->format).internal, v->base_mip, v->mip_count, v->base_layer,
                v->layer_count);
  // A refused view deletes its name here, because owned is still false and the destructor would
  // skip it.
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &v->name);
    return std::unexpected(std::string("the driver refused the view"));
  }
  v->owned = true;
  return TextureView(std::move(v));
}

// ---- samplers

namespace {

GLenum gl_address(AddressMode m) {
  switch (m) {
    case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
  }
  return GL_CLAMP_TO_EDGE;
}

}  // namespace

namespace detail {
GLenum gl_compare(CompareFunction f) {
  switch (f) {
    case CompareFunction::Never: return GL_NEVER;
    case CompareFunction::Less: return GL_LESS;
    case CompareFunction::Equal: return GL_EQUAL;
    case CompareFunction::LessEqual: return GL_LEQUAL;
    case CompareFunction::Greater: return GL_GREATER;
    case CompareFunction::NotEqual: return GL_NOTEQUAL;
    case CompareFunction::GreaterEqual: return GL_GEQUAL;
    case CompareFunction::Always: return GL_ALWAYS;
  }
  return GL_ALWAYS;
}
}  // namespace detail

bool is_software_rasteriser(const Device& device) { return device.impl()->software_rasteriser; }

// True only when the device has BC compression enabled and does not run on a software rasteriser.
bool keeps_block_textures(const Device& device) {
  return (device.features() & Feature::kTextureCompressionBc) != 0 && !is_software_rasteriser(device);
}

Sampler Device::create_sampler(const SamplerDescriptor& d) {
  impl_->context->make_current();
  auto s = std::make_shared<SamplerImpl>();
  s->device = impl_;
  glCreateSamplers(1, &s->name);
  glSamplerParameteri(s->name, GL_TEXTURE_WRAP_S, static_cast<GLint>(gl_address(d.address_mode_u)));
  glSamplerParameteri(s->name, GL_TEXTURE_WRAP_T, static_cast<GLint>(gl_address(d.address_mode_v)));
  glSamplerParameteri(s->name, GL_TEXTURE_WRAP_R, static_cast<GLint>(gl_address(d.address_mode_w)));
  glSamplerParameteri(s->name, GL_TEXTURE_MAG_FILTER, d.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  const bool lin = d.min_filter == FilterMode::Linear;
  const bool mip_lin = d.mipmap_filter == FilterMode::Linear;
  // The minifying filter is always one of the four mipmapped modes, so mipmap_filter picks between
  // nearest and linear across levels.
  const GLenum min = lin ? (mip_lin ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                         : (mip_lin ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(s->name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
  glSamplerParameterf(s->name, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
  glSamplerParameterf(s->name, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
  // The compare mode is set only when a compare function is given; otherwise the sampler keeps
  // GL's default of no comparison.
  if (d.compare) {
    glSamplerParameteri(s->name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(s->name, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(gl_compare(*d.compare)));
  }
  // Mesa's software rasterisers filter anisotropically by walking a texel footprint that grows with
  // the distance: a large textured hull far off then takes minutes a frame. They filter plainly.
  if (d.max_anisotropy > 1 && !impl_->software_rasteriser) {
    constexpr GLenum kMaxAnisotropy = 0x84FE;  // core from 4.6, an extension every 4.5 driver has
    // Anisotropy requests above 16 are clamped to 16.
    glSamplerParameterf(s->name, kMaxAnisotropy, static_cast<float>(std::min<uint16_t>(d.max_anisotropy, 16)));
  }
  return Sampler(std::move(s));
}

// ---- bind groups

std::expected<BindGroupLayout, std::string> Device::create_bind_group_layout(
    std::span<const BindGroupLayoutEntry> entries) {
  auto l = std::make_shared<BindGroupLayoutImpl>();
  for (const auto& e : entries) {
    // Binding numbers must lie below kBindingsPerGroup and be distinct. A duplicate is caught by
    // scanning the entries accepted so far.
    if (e.binding >= kBindingsPerGroup) return std::unexpected(fmt::format("binding {} is too high", e.binding));
    for (const auto& o : l->entries) {
      if (o.binding == e.binding) return std::unexpected(fmt::format("binding {} twice", e.binding));
    }
    if (e.has_dynamic_offset && e.type != BindingType::UniformBuffer && e.type != BindingType::StorageBuffer &&
        e.type != BindingType::ReadOnlyStorageBuffer) {
      return std::unexpected(fmt::format("binding {}: a dynamic offset needs a buffer", e.binding));
    }
    if (e.has_dynamic_offset) ++l->dynamic_count;
    l->entries.push_back(e);
  }
  // A layout may carry at most 8 dynamic offsets.
  if (l->dynamic_count > 8) return std::unexpected(std::string("more than 8 dynamic offsets"));
  // A texture may name a companion sampler binding, which must exist in this same layout with
  // Sampler type. The check runs after all entries are in, so their order does not matter.
  for (const auto& e : l->entries) {
    if (e.type != BindingType::Texture || !e.sampler_binding) continue;
    auto it = std::ranges::find(l->entries, *e.sampler_binding, &BindGroupLayoutEntry::binding);
    if (it == l->entries.end() || it->type != BindingType::Sampler) {
      return std::unexpected(fmt::format("binding {}: its sampler {} is not a sampler", e.binding, *e.sampler_binding));
    }
  }
  // Dynamic offsets arrive in binding order.
  std::ranges::sort(l->entries, {}, &BindGroupLayoutEntry::binding);
  return BindGroupLayout(std::move(l));
}

std::expected<BindGroup, std::string> Device::create_bind_group(const BindGroupLayout& layout,
                                                                std::span<const BindGroupEntry> entries) {
  auto g = std::make_shared<BindGroupImpl>();
  g->layout = layout.impl();
  const auto& le = g->layout->entries;
  // The count must match the layout. Together with the lookup for each layout binding below, this
  // rejects any entry that is missing or named twice.
  if (entries.size() != le.size()) return std::unexpected(std::string("entries do not match the layout"));
  auto find = [&](uint32_t binding) -> const BindGroupEntry* {
    for (const auto& e : entries) {
      if (e.binding == binding) return &e;
    }
    return nullptr;
  };
  for (const auto& l : le) {
    const BindGroupEntry* e = find(l.binding);
    if (!e) return std::unexpected(fmt::format("binding {} missing", l.binding));
    BoundResource r{l.binding, l.type, l.has_dynamic_offset, 0};
    switch (l.type) {
      case BindingType::UniformBuffer:
      case BindingType::StorageBuffer:
      case BindingType::ReadOnlyStorageBuffer: {
        if (!e->buffer) return std::unexpected(fmt::format("binding {} needs a buffer", l.binding));
        const auto& b = *e->buffer.impl();
        const bool uniform = l.type == BindingType::UniformBuffer;
        const uint32_t need = uniform ? BufferUsage::kUniform : BufferUsage::kStorage;
        // A size of 0 means the rest of the buffer: a 1024-byte buffer bound at offset 256 gets
        // 768 bytes. An offset past the end gives 0, which the check below rejects.
        const uint64_t size = e->size ? e->size : (e->offset <= b.size ? b.size - e->offset : 0);
        const uint64_t limit =
            uniform ? impl_->limits.max_uniform_buffer_binding_size : impl_->limits.max_storage_buffer_binding_size;
        // The offset must be a multiple of 256, and the range must fit inside the buffer and under
        // the binding limit for its kind.
        if ((b.usage & need) == 0 || e->offset > b.size || size > b.size - e->offset || size == 0 || size > limit ||
            e->offset % 256 != 0) {
          return std::unexpected(fmt::format("binding {}: bad buffer range", l.binding));
        }
        r.name = b.name;
        r.offset = e->offset;
        r.size = size;
        r.buffer_size = b.size;
        // keep holds shared owners of each bound buffer, sampler and view. This keeps the GL names
        // copied into resources valid for as long as the group lives.
        g->keep.push_back(e->buffer.impl());
        break;
      }
      case BindingType::Sampler:
        if (!e->sampler.impl()) return std::unexpected(fmt::format("binding {} needs a sampler", l.binding));
        r.name = e->sampler.impl()->name;
        g->keep.push_back(e->sampler.impl());
        break;
      case BindingType::Texture:
        if (!e->texture_view) return std::unexpected(fmt::format("binding {} needs a texture view", l.binding));
        r.name = e->texture_view.impl()->name;
        r.texture = e->texture_view.impl()->texture.get();
        g->keep.push_back(e->texture_view.impl());
        if (l.sampler_binding) {
          // The paired sampler is found among this group's own entries, and its GL name is stored
          // with the texture resource.
          const BindGroupEntry* s = find(*l.sampler_binding);
          if (!s || !s->sampler.impl()) return std::unexpected(fmt::format("binding {} needs a sampler", l.binding));
          r.sampler = s->sampler.impl()->name;
        }
        break;
    }
    g->resources.push_back(r);
  }
  return BindGroup(std::move(g));
}

// Nothing is checked here. Group counts are checked against max_bind_groups when a pipeline is
// made.
PipelineLayout Device::create_pipeline_layout(std::span<const BindGroupLayout> groups) {
  auto p = std::make_shared<PipelineLayoutImpl>();
  for (const auto& g : groups) p->groups.push_back(g.impl());
  return PipelineLayout(std::move(p));
}

// ---- shaders and pipelines

std::expected<ShaderModule, std::string> Device::create_shader_module(const ShaderModuleDescriptor& desc) {
  GLenum type = 0;
  switch (desc.stage) {
    case ShaderStage::kVertex: type = GL_VERTEX_SHADER; break;
    case ShaderStage::kFragment: type = GL_FRAGMENT_SHADER; break;
    case ShaderStage::kCompute: type = GL_COMPUTE_SHADER; break;
    // Only a single stage is accepted; a stage value naming several stages, or none, is refused.
    default: return std::unexpected(fmt::format("shader {}: no single stage", desc.label));
  }
  impl_->context->make_current();
  auto m = std::make_shared<ShaderModuleImpl>();
  m->device = impl_;
  m->stage = desc.stage;
  m->name = glCreateShader(type);
  const char* src = desc.code.c_str();
  // The length is passed explicitly and clamped to GLint's maximum, so GL reads code.size() bytes
  // instead of stopping at a null byte.
  const auto len = static_cast<GLint>(std::min<size_t>(desc.code.size(), 0x7fffffff));
  glShaderSource(m->name, 1, &src, &len);
  glCompileShader(m->name);
  GLint ok = 0;
  glGetShaderiv(m->name, GL_COMPILE_STATUS, &ok);
  // On a failed compile m is dropped, and its destructor deletes the shader. The log is cut at
  // 2048 bytes.
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(m->name, sizeof log, nullptr, log);
    return std::unexpected(fmt::format("shader {}: {}", desc.label, log));
  }
  return ShaderModule(std::move(m));
}

namespace {

struct GlVertexFormat {
  GLint size;
  GLenum type;
  bool normalized;
  bool integer;
  uint32_t bytes;
};

// bytes is the component count times the component size, so Float16x4 is 4 × 2 = 8. Formats
// flagged integer go through the I-variant attribute call and reach shaders as integers; Unorm8x4
// is normalised to 0..1.
GlVertexFormat gl_vertex_format(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32: return {1, GL_FLOAT, false, false, 4};
    case VertexFormat::Float32x2: return {2, GL_FLOAT, false, false, 8};
    case VertexFormat::Float32x3: return {3, GL_FLOAT, false, false, 12};
    case VertexFormat::Float32x4: return {4, GL_FLOAT, false, false, 16};
    case VertexFormat::Uint32: return {1, GL_UNSIGNED_INT, false, true, 4};
    case VertexFormat::Uint32x2: return {2, GL_UNSIGNED_INT, false, true, 8};
    case VertexFormat::Uint32x4: return {4, GL_UNSIGNED_INT, false, true, 16};
    case VertexFormat::Sint32: return {1, GL_INT, false, true, 4};
    case VertexFormat::Unorm8x4: return {4, GL_UNSIGNED_BYTE, true, false, 4};
    case VertexFormat::Uint8x4: return {4, GL_UNSIGNED_BYTE, false, true, 4};
    case VertexFormat::Float16x2: return {2, GL_HALF_FLOAT, false, false, 4};
    case VertexFormat::Float16x4: return {4, GL_HALF_FLOAT, false, false, 8};
  }
  return {4, GL_FLOAT, false, false, 16};
}

GLenum gl_mode(PrimitiveTopology t) {
  switch (t) {
    case PrimitiveTopology::PointList: return GL_POINTS;
    case PrimitiveTopology::LineList: return GL_LINES;
    case PrimitiveTopology::LineStrip: return GL_LINE_STRIP;
    case PrimitiveTopology::TriangleList: return GL_TRIANGLES;
    case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
  }
  return GL_TRIANGLES;
}

// Detaches every shader from a linked program, so that deleting a module frees it at once.
void release_shaders(GLuint program) {
  // At most four attached shaders are read back. The pipelines in this file attach one or two.
  GLuint shaders[4] = {};
  GLsizei count = 0;
  glGetAttachedShaders(program, 4, &count, shaders);
  for (GLsizei i = 0; i < count; ++i) glDetachShader(program, shaders[i]);
}

}  // namespace

std::expected<RenderPipeline, std::string> Device::create_render_pipeline(const RenderPipelineDescriptor& desc) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("pipeline {}: {}", desc.label, why));
  };
  const auto& lim = impl_->limits;
  if (!desc.vertex.impl() || desc.vertex.impl()->stage != ShaderStage::kVertex) return fail("no vertex shader");
  // A render pipeline without a fragment shader is allowed. One that is given must be a fragment
  // stage.
  if (desc.fragment.impl() && desc.fragment.impl()->stage != ShaderStage::kFragment) return fail("not a fragment shader");
  if (desc.targets.size() > lim.max_color_attachments) return fail("too many colour targets");
  if (desc.buffers.size() > lim.max_vertex_buffers) return fail("too many vertex buffers");
  if (desc.sample_count != 1 && desc.sample_count != 4) return fail("sample count is neither 1 nor 4");
  if (desc.layout.impl() && desc.layout.impl()->groups.size() > lim.max_bind_groups) return fail("too many groups");
  impl_->context->make_current();
  auto p = std::make_shared<RenderPipelineImpl>();
  p->device = impl_;
  p->desc = desc;
  p->mode = gl_mode(desc.topology);
  p->program = glCreateProgram();
  glAttachShader(p->program, desc.vertex.impl()->name);
  if (desc.fragment.impl()) glAttachShader(p->program, desc.fragment.impl()->name);
  glLinkProgram(p->program);
  GLint ok = 0;
  glGetProgramiv(p->program, GL_LINK_STATUS, &ok);
  // A failed link drops p, and its destructor deletes the program; vao is still 0 at that point.
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(p->program, sizeof log, nullptr, log);
    return fail(log);
  }
  // The linked program is all that draws need. A shader left attached lives on in the driver with
  // its compiled form (megabytes for the large shaders on a software rasteriser) until the program
  // goes, even after its module is dropped; and nothing reads the modules back from a pipeline.
  release_shaders(p->program);
  // Clearing these copies leaves the stored descriptor holding no reference to the modules.
  p->desc.vertex = {};
  p->desc.fragment = {};
  glCreateVertexArrays(1, &p->vao);
  // Each slot index becomes the GL binding index for that vertex buffer.
  for (size_t slot = 0; slot < desc.buffers.size(); ++slot) {
    const auto& b = desc.buffers[slot];
    // The stride must be a multiple of 4 and within the limit. Returning here drops p, whose
    // destructor deletes the program and the VAO.
    if (b.array_stride > lim.max_vertex_buffer_array_stride || b.array_stride % 4 != 0) return fail("bad stride");
    p->strides.push_back(static_cast<uint32_t>(b.array_stride));
    const auto binding = static_cast<GLuint>(slot);
    for (const auto& a : b.attributes) {
      const auto f = gl_vertex_format(a.format);
      // An attribute must fit inside its stride: Float32x3 at offset 8 in a 16-byte stride ends at
      // 20 and fails. With stride 0, only the 2048 cap on the offset applies.
      if (a.shader_location >= lim.max_vertex_attributes || a.offset > 2048 ||
          (b.array_stride != 0 && a.offset + f.bytes > b.array_stride)) {
        return fail("bad vertex attribute");
      }
      glEnableVertexArrayAttrib(p->vao, a.shader_location);
      if (f.integer) {
        glVertexArrayAttribIFormat(p->vao, a.shader_location, f.size, f.type, static_cast<GLuint>(a.offset));
      } else {
        glVertexArrayAttribFormat(p->vao, a.shader_location, f.size, f.type, f.normalized ? GL_TRUE : GL_FALSE,
                                  static_cast<GLuint>(a.offset));
      }
      glVertexArrayAttribBinding(p->vao, a.shader_location, binding);
    }
    // A divisor of 1 steps the buffer once per instance, and 0 steps it once per vertex.
    glVertexArrayBindingDivisor(p->vao, binding, b.step_mode == VertexStepMode::Instance ? 1 : 0);
  }
  return RenderPipeline(std::move(p));
}

namespace {
std::string link_error(GLuint program) {
  char log[2048] = {};
  glGetProgramInfoLog(program, sizeof log, nullptr, log);
  return log;
}
}  // namespace

std::expected<ComputePipeline, std::string> Device::create_compute_pipeline(const ComputePipelineDescriptor& desc) {
  if (!desc.compute.impl() || desc.compute.impl()->stage != ShaderStage::kCompute) {
    return std::unexpected(fmt::format("pipeline {}: no compute shader", desc.label));
  }
  if (desc.layout.impl() && desc.layout.impl()->groups.size() > impl_->limits.max_bind_groups) {
    return std::unexpected(fmt::format("pipeline {}: too many groups", desc.label));
  }
  impl_->context->make_current();
  auto p = std::make_shared<ComputePipelineImpl>();
  p->device = impl_;
  p->program = glCreateProgram();
  glAttachShader(p->program, desc.compute.impl()->name);
  glLinkProgram(p->program);
  GLint ok = 0;
  glGetProgramiv(p->program, GL_LINK_STATUS, &ok);
  // As with render pipelines, dropping p on a failed link deletes the program.
  if (!ok) return std::unexpected(fmt::format("pipeline {}: {}", desc.label, link_error(p->program)));
  release_shaders(p->program);
  return ComputePipeline(std::move(p));
}

uint32_t QuerySet::count() const { return static_cast<uint32_t>(impl_->queries.size()); }

std::expected<QuerySet, std::string> Device::create_query_set(uint32_t count) {
  if ((impl_->features & Feature::kTimestampQuery) == 0) {
    return std::unexpected(std::string("timestamp queries not enabled"));
  }
  // WebGPU's own ceiling on a query set.
  if (count == 0 || count > 4096) return std::unexpected(fmt::format("bad query count {}", count));
  impl_->context->make_current();
  auto q = std::make_shared<QuerySetImpl>();
  q->device = impl_;
  q->queries.resize(count);
  // One GL_TIMESTAMP query object per slot, all created in a single call.
  glCreateQueries(GL_TIMESTAMP, static_cast<GLsizei>(count), q->queries.data());
  return QuerySet(std::move(q));
}

namespace {

// Encoders are made and dropped several times a frame. Their blocks (object and count together)
// go back to a short free list of the thread instead of the heap, so recording a frame allocates
// nothing once the list holds a frame's worth.
template <class T>
struct RecyclingAllocator {
  using value_type = T;
  RecyclingAllocator() = default;
  template <class U>
  RecyclingAllocator(const RecyclingAllocator<U>&) {}

  // One list for the process, never destroyed: an encoder held by a static may be released after
  // every other static is gone, and must still find its list.
  struct FreeList {
    std::mutex lock;
    std::vector<void*> blocks;
  };
  static FreeList& free_list() {
    static FreeList* list = new FreeList;
    return *list;
  }

  // Only single-object requests use the list, and blocks return only to requests of the same T and
  // so of the same size. The list is a static of each instantiation. Larger requests go straight
  // to operator new.
  T* allocate(size_t n) {
    if (n == 1) {
      auto& list = free_list();
      std::lock_guard guard(list.lock);
      if (!list.blocks.empty()) {
        void* b = list.blocks.back();
        list.blocks.pop_back();
        return static_cast<T*>(b);
      }
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
    if (n == 1) {
      auto& list = free_list();
      std::lock_guard guard(list.lock);
      // Reserved once to 16, so pushing a block back under the lock does not reallocate. Once 16
      // blocks are held, further frees go to the heap.
      if (list.blocks.capacity() == 0) list.blocks.reserve(16);
      if (list.blocks.size() < 16) {
        list.blocks.push_back(p);
        return;
      }
    }
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const RecyclingAllocator<U>&) const {
    return true;
  }
};

}  // namespace

CommandEncoder Device::create_command_encoder() {
  // allocate_shared puts the encoder and its reference count in one block taken from the recycling
  // allocator.
  auto e = std::allocate_shared<EncoderImpl>(RecyclingAllocator<EncoderImpl>{});
  e->device = impl_;
  // Takes the last stored set from spare_storage, keeping its capacity. Without one, fresh vectors
  // are reserved for 256 commands, 8 passes and 64 kept objects.
  if (!impl_->spare_storage.empty()) {
    auto& spare = impl_->spare_storage.back();
    e->commands = std::move(spare.commands);
    e->passes = std::move(spare.passes);
    e->keep = std::move(spare.keep);
    impl_->spare_storage.pop_back();
  } else {
    e->commands.reserve(256);
    e->passes.reserve(8);
    e->keep.reserve(64);
  }
  return CommandEncoder(std::move(e));
}

}  // namespace hv::gpu

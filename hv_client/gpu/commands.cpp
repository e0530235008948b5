// Command recording, and its replay in GL when the queue gets the buffers. Recording touches no GL,
// so a frame's passes can be built before the context is needed.
#include "hv_client/gpu/gl_impl.hpp"
#include "hv_json/fatal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>

namespace hv::gpu {

using namespace detail;

namespace {

// Gathers the call operators of several lambdas into one type, so that std::visit in Replay::run
// calls the lambda whose parameter matches the command's alternative.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// Every recording call passes through here first. A finished encoder has already handed its
// commands to a CommandBuffer that shares this EncoderImpl, so recording more would change work
// that is already closed.
EncoderImpl& open(EncoderImpl* e) {
  if (e->finished) fatal("GPU: recording into a finished command encoder");
  return *e;
}

// Render-pass commands also need in_pass. begin_render_pass sets it, and RenderPass::end or
// close_open_pass clears it.
EncoderImpl& in_pass(EncoderImpl* e) {
  auto& enc = open(e);
  if (!enc.in_pass) fatal("GPU: a pass command outside a render pass");
  return enc;
}

// Size of one mip level, never below 1. The shift is capped at 31 so a 32-bit value is never
// shifted by 32 or more. For example, size 100 gives 12 at level 3, and at level 7 it gives 0,
// which is raised to 1.
uint32_t mip_extent(uint32_t size, uint32_t level) { return std::max(1u, size >> std::min(level, 31u)); }

// Where a texture copy lands in a buffer, checked so no copy reads or writes outside either.
void check_buffer_copy(const ImageCopyTexture& t, const ImageCopyBuffer& b, Extent3d size) {
  const auto& td = t.texture.impl()->desc;
  const auto info = format_info(td.format);
  if (t.mip_level >= td.mip_level_count) fatal("GPU: copy from a missing mip level");
  const uint32_t mw = mip_extent(td.size.width, t.mip_level);
  const uint32_t mh = mip_extent(td.size.height, t.mip_level);
  // Only 3D textures shrink in depth per level. For other dimensions the third extent is the layer
  // count, the same on every level.
  const uint32_t md = td.dimension == TextureDimension::D3 ? mip_extent(td.size.depth_or_array_layers, t.mip_level)
                                                           : td.size.depth_or_array_layers;
  // Rounds up to whole blocks, so a copy may cover a whole block on a level smaller than a block.
  // With 4-texel blocks a 2-wide level rounds to 4, so a 4-wide copy at x 0 passes.
  auto round_up = [&](uint32_t v) { return (v + info.block_size - 1) / info.block_size * info.block_size; };
  // Each check compares a size against the space left after the origin rather than adding origin
  // and size, so the comparison cannot wrap around.
  if (t.origin.x > round_up(mw) || size.width > round_up(mw) - t.origin.x || t.origin.y > round_up(mh) ||
      size.height > round_up(mh) - t.origin.y || t.origin.z > md || size.depth_or_array_layers > md - t.origin.z) {
    fatal("GPU: copy outside the texture");
  }
  const uint64_t blocks_w = (size.width + info.block_size - 1) / info.block_size;
  const uint64_t blocks_h = (size.height + info.block_size - 1) / info.block_size;
  const uint64_t row = blocks_w * info.block_bytes;
  // A rows_per_image of 0 means the images follow each other with exactly blocks_h rows each.
  const uint64_t rows = b.layout.rows_per_image ? b.layout.rows_per_image : blocks_h;
  // Unlike Queue::write_texture, copies between a buffer and a texture require bytes_per_row to be
  // a multiple of 256 and at least one tight row of blocks.
  if (b.layout.bytes_per_row % 256 != 0 || b.layout.bytes_per_row < row || rows < blocks_h) {
    fatal("GPU: copy rows are not 256-byte aligned or too short");
  }
  // An empty copy stops here, after the layout checks, because blocks_h - 1 and depth - 1 below
  // would wrap around at zero.
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  // Counts the bytes touched: whole images before the last one, whole rows before the last row,
  // then one tight row. With offset 0, bytes_per_row 256, four rows, one layer and a 64-byte row,
  // need is 3 * 256 + 64 = 832.
  const uint64_t need = b.layout.offset + b.layout.bytes_per_row * rows * (size.depth_or_array_layers - 1) +
                        b.layout.bytes_per_row * (blocks_h - 1) + row;
  if (need > b.buffer.impl()->size) fatal("GPU: copy outside the buffer");
}

}  // namespace

// ---- colour attachment lists

ColorAttachments& ColorAttachments::operator=(std::initializer_list<RenderPassColorAttachment> list) {
  // Clearing first makes assignment replace the list rather than append to it.
  clear();
  for (const auto& a : list) push_back(a);
  return *this;
}

void ColorAttachments::push_back(const RenderPassColorAttachment& a) {
  // The list is a fixed array of kCapacity entries. Going over it stops with fatal instead of
  // writing past the end.
  if (size_ >= kCapacity) fatal("GPU: too many colour targets");
  items_[size_++] = a;
}

void ColorAttachments::clear() {
  // Cleared slots are reset to their defaults so they hold no views.
  for (size_t i = 0; i < size_; ++i) items_[i] = {};
  size_ = 0;
}

// ---- recording

namespace {

// File-wide hooks set by set_draw_counter and set_pass_profile, where null turns counting or
// profiling off. Recording and replay each read them at the time they run, so a hook may change
// between the two.
DrawCounter* g_draw_counter = nullptr;
PassProfile* g_pass_profile = nullptr;

// The entry a new pass's draws go to: a label's first pass adds it.
std::optional<size_t> counter_entry(std::string_view label) {
  // Without a counter no entry is made, and the pass's draws go uncounted.
  if (!g_draw_counter) return std::nullopt;
  auto& passes = g_draw_counter->passes;
  // Linear search by label, so passes that share a label share one entry. An index is returned
  // instead of a reference because a later push_back can move the entries.
  for (size_t i = 0; i < passes.size(); ++i) {
    if (passes[i].label == label) return i;
  }
  passes.push_back(PassDrawCount{std::string(label), 0, 0});
  return passes.size() - 1;
}

// Adds one draw, plus elements times instances computed in 64 bits. For example, 36 indices drawn
// 1000 times add 36000 without risk of 32-bit overflow.
void count_draw(const EncoderImpl& e, uint32_t elements, uint32_t instances) {
  // The counter may have been swapped or removed while the pass was open.
  if (!e.counted || !g_draw_counter || *e.counted >= g_draw_counter->passes.size()) return;
  PassDrawCount& entry = g_draw_counter->passes[*e.counted];
  ++entry.draws;
  entry.elements += uint64_t{elements} * instances;
}

void close_open_pass(EncoderImpl& e) {
  // Ends whichever pass is open with its matching end command, so replay sees every begin closed.
  // At most one pass is ever open, because each begin calls this first.
  if (e.in_pass) e.commands.emplace_back(CmdEndPass{});
  if (e.in_compute) e.commands.emplace_back(CmdEndCompute{});
  e.in_pass = e.in_compute = false;
  e.counted.reset();
}

// The GL names of a pass's two timestamps (0: none), with the set kept alive.
std::pair<GLuint, GLuint> timestamp_names(EncoderImpl& e, const std::optional<PassTimestampWrites>& w) {
  // Returns the GL query names for the begin and end writes, with 0 standing for an absent index.
  // Indices are checked against the set here, at recording.
  if (!w) return {0, 0};
  const auto& q = w->query_set.impl();
  if (!q) fatal("GPU: timestamp writes without a query set");
  auto name = [&](const std::optional<uint32_t>& index) -> GLuint {
    if (!index) return 0;
    if (*index >= q->queries.size()) fatal("GPU: timestamp index past its query set");
    return q->queries[*index];
  };
  // The encoder keeps the set so its query names stay valid until the buffer is replayed.
  e.keep.push_back(q);
  return {name(w->beginning_of_pass_write_index), name(w->end_of_pass_write_index)};
}

void record_bind_group(EncoderImpl& e, uint32_t index, const BindGroup& group,
                       std::span<const uint32_t> dynamic_offsets) {
  const auto& g = *group.impl();
  if (index >= e.device->limits.max_bind_groups) fatal("GPU: bind group index too high");
  // Each dynamic resource of the group takes exactly one offset, in the order the group lists its
  // resources. Replay's set_bind_group consumes them in that same order.
  if (dynamic_offsets.size() != g.layout->dynamic_count) fatal("GPU: dynamic offsets do not match the layout");
  CmdSetBindGroup c{index, group.impl().get(), {}, static_cast<uint32_t>(dynamic_offsets.size())};
  size_t k = 0;
  for (const auto& r : g.resources) {
    if (!r.dynamic) continue;
    const uint32_t off = dynamic_offsets[k];
    // An offset must be a multiple of 256. The bound range (resource offset plus dynamic offset
    // plus size) must end within the buffer.
    if (off % 256 != 0) fatal("GPU: dynamic offset not a multiple of 256");
    if (r.offset + off + r.size > r.buffer_size) fatal("GPU: dynamic offset past the buffer");
    c.offsets[k++] = off;
  }
  // The encoder holds the group because the command stores only a raw pointer to it, which is read
  // at replay.
  e.hold(group.impl());
  e.commands.emplace_back(c);
}

// Compute counterpart of in_pass: compute commands need in_compute, set by begin_compute_pass.
EncoderImpl& in_compute(EncoderImpl* e) {
  auto& enc = open(e);
  if (!enc.in_compute) fatal("GPU: a compute command outside a compute pass");
  return enc;
}

}  // namespace

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
  auto& e = open(impl_.get());
  // Any pass left open is ended first, so passes never nest. timestamp_names is then called only
  // to check the indices and keep the query set. Replay stamps from the kept descriptor instead of
  // from names in the command.
  close_open_pass(e);
  (void)timestamp_names(e, desc.timestamp_writes);
  // The list is checked against the device limit here, on top of the fixed capacity of
  // ColorAttachments.
  if (desc.color_attachments.size() > e.device->limits.max_color_attachments) fatal("GPU: too many colour targets");
  for (const auto& c : desc.color_attachments) {
    if (!c.view) fatal("GPU: a colour attachment without a view");
    // Attachment views are kept so the GL names that replay attaches stay alive until the buffer
    // has run.
    e.keep.push_back(c.view.impl());
    if (c.resolve_target) e.keep.push_back(c.resolve_target.impl());
  }
  if (desc.depth_stencil_attachment) e.keep.push_back(desc.depth_stencil_attachment->view.impl());
  // The command stores only this pass's index in e.passes. Replay reads attachments, load and
  // store ops and timestamps from the copy made below.
  e.commands.emplace_back(CmdBeginPass{static_cast<uint32_t>(e.passes.size())});
  // Everything but the label, which only a pass profile reads: copying it would allocate.
  RenderPassDescriptor& kept = e.passes.emplace_back();
  // The profile is checked now, at recording. A profile set only after recording sees these passes
  // without their labels.
  if (g_pass_profile) kept.label = desc.label;
  kept.color_attachments = desc.color_attachments;
  kept.depth_stencil_attachment = desc.depth_stencil_attachment;
  kept.timestamp_writes = desc.timestamp_writes;
  e.in_pass = true;
  // Draws recorded in this pass are counted under the entry for its label until the pass ends.
  e.counted = counter_entry(desc.label);
  return RenderPass(impl_.get());
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  auto& e = in_pass(enc_);
  // The encoder holds the pipeline, since the command keeps only a raw pointer for replay.
  e.hold(pipeline.impl());
  e.commands.emplace_back(CmdSetPipeline{pipeline.impl().get()});
}

void RenderPass::set_bind_group(uint32_t index, const BindGroup& group, std::span<const uint32_t> dynamic_offsets) {
  record_bind_group(in_pass(enc_), index, group, dynamic_offsets);
}

void RenderPass::set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset) {
  auto& e = in_pass(enc_);
  // The slot must be below max_vertex_buffers. An offset equal to the buffer size passes and
  // leaves an empty range.
  if (slot >= e.device->limits.max_vertex_buffers || offset > buffer.impl()->size) fatal("GPU: bad vertex buffer");
  e.hold(buffer.impl());
  // Only the GL name and offset are recorded. Replay binds them into the pipeline's vertex array
  // when the next draw finds vertex state changed.
  e.commands.emplace_back(CmdSetVertexBuffer{slot, buffer.impl()->name, offset});
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset) {
  auto& e = in_pass(enc_);
  if (offset > buffer.impl()->size) fatal("GPU: bad index buffer");
  e.hold(buffer.impl());
  e.commands.emplace_back(CmdSetIndexBuffer{buffer.impl()->name, format, offset});
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
  // Replayed on viewport 0 with its depth range. Each pass begin resets the viewport to the whole
  // attachment.
  in_pass(enc_).commands.emplace_back(CmdViewport{x, y, width, height, min_depth, max_depth});
}

void RenderPass::set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  // Replay turns the scissor test on at the first scissor command. Each pass begin turns it off
  // again.
  in_pass(enc_).commands.emplace_back(CmdScissor{x, y, width, height});
}

void RenderPass::set_blend_constant(const Color& c) { in_pass(enc_).commands.emplace_back(CmdBlendConstant{c}); }

void RenderPass::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex, uint32_t first_instance) {
  auto& e = in_pass(enc_);
  e.commands.emplace_back(CmdDraw{vertex_count, instance_count, first_vertex, first_instance});
  // Counted at recording, so the counter sees each recorded draw, including one that replay skips
  // for lack of a pipeline.
  count_draw(e, vertex_count, instance_count);
}

void RenderPass::draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                              int32_t base_vertex, uint32_t first_instance) {
  auto& e = in_pass(enc_);
  e.commands.emplace_back(CmdDrawIndexed{index_count, instance_count, first_index, base_vertex, first_instance});
  count_draw(e, index_count, instance_count);
}

void RenderPass::end() {
  auto& e = in_pass(enc_);
  // Ending needs an open pass, so a second end on the same pass stops with fatal in in_pass.
  e.commands.emplace_back(CmdEndPass{});
  e.in_pass = false;
  e.counted.reset();
}

ComputePass CommandEncoder::begin_compute_pass(const ComputePassDescriptor& desc) {
  auto& e = open(impl_.get());
  close_open_pass(e);
  // Compute passes carry their timestamp query names in the command itself, not in a kept
  // descriptor.
  const auto [begin, end] = timestamp_names(e, desc.timestamp_writes);
  uint32_t label = CmdBeginCompute::kNoLabel;
  // A label is copied only when a profile is set at recording. Otherwise replay names the span
  // "compute pass".
  if (g_pass_profile) {
    label = static_cast<uint32_t>(e.compute_labels.size());
    e.compute_labels.push_back(desc.label);
  }
  e.commands.emplace_back(CmdBeginCompute{begin, end, label});
  e.in_compute = true;
  return ComputePass(impl_.get());
}

void ComputePass::set_pipeline(const ComputePipeline& pipeline) {
  auto& e = in_compute(enc_);
  e.hold(pipeline.impl());
  e.commands.emplace_back(CmdSetComputePipeline{pipeline.impl().get()});
}

void ComputePass::set_bind_group(uint32_t index, const BindGroup& group, std::span<const uint32_t> dynamic_offsets) {
  record_bind_group(in_compute(enc_), index, group, dynamic_offsets);
}

void ComputePass::dispatch_workgroups(uint32_t x, uint32_t y, uint32_t z) {
  auto& e = in_compute(enc_);
  // WebGPU's default ceiling per dimension; GL guarantees at least as many.
  if (x > 65535 || y > 65535 || z > 65535) fatal("GPU: too many workgroups");
  e.commands.emplace_back(CmdDispatch{x, y, z});
}

void ComputePass::end() {
  auto& e = in_compute(enc_);
  e.commands.emplace_back(CmdEndCompute{});
  e.in_compute = false;
}

void CommandEncoder::resolve_query_set(const QuerySet& set, uint32_t first, uint32_t count, const Buffer& destination,
                                       uint64_t offset) {
  auto& e = open(impl_.get());
  // Resolves and copies may only sit between passes, so at replay they never mix with a pass's
  // framebuffer or pipeline state.
  if (e.in_pass || e.in_compute) fatal("GPU: resolving queries inside a pass");
  const auto& q = *set.impl();
  const auto& b = *destination.impl();
  // Each query result takes 8 bytes. Resolving 4 queries at offset 256 needs a buffer of at least
  // 288 bytes, and the buffer must have QueryResolve usage.
  if (first > q.queries.size() || count > q.queries.size() - first || offset % 256 != 0 || offset > b.size ||
      uint64_t{count} * 8 > b.size - offset || (b.usage & BufferUsage::kQueryResolve) == 0) {
    fatal("GPU: query resolve out of range");
  }
  e.keep.push_back(set.impl());
  e.keep.push_back(destination.impl());
  // The command points into the set's query vector. Keeping the set keeps alive the vector that
  // pointer refers to.
  e.commands.emplace_back(CmdResolveQueries{q.queries.data() + first, count, b.name, offset});
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset, const Buffer& dst,
                                           uint64_t dst_offset, uint64_t size) {
  auto& e = open(impl_.get());
  if (e.in_pass || e.in_compute) fatal("GPU: a copy inside a pass");
  // Compares the size against the space left after each offset, so offset plus size is never
  // computed and cannot overflow.
  if (src_offset > src.size() || size > src.size() - src_offset || dst_offset > dst.size() ||
      size > dst.size() - dst_offset) {
    fatal("GPU: buffer copy out of range");
  }
  e.keep.push_back(src.impl());
  e.keep.push_back(dst.impl());
  e.commands.emplace_back(CmdCopyBufferToBuffer{src.impl()->name, dst.impl()->name, src_offset, dst_offset, size});
}

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst, Extent3d size) {
  auto& e = open(impl_.get());
  if (e.in_pass || e.in_compute) fatal("GPU: a copy inside a pass");
  // Here the texture is the source and the buffer the destination.
  check_buffer_copy(src, dst, size);
  e.keep.push_back(src.texture.impl());
  e.keep.push_back(dst.buffer.impl());
  e.commands.emplace_back(CmdCopyTextureToBuffer{{src.texture.impl().get(), src.mip_level, src.origin},
                                                 {dst.buffer.impl().get(), dst.layout},
                                                 size});
}

void CommandEncoder::copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst, Extent3d size) {
  auto& e = open(impl_.get());
  if (e.in_pass || e.in_compute) fatal("GPU: a copy inside a pass");
  // check_buffer_copy always takes the texture first and the buffer second, whatever the direction
  // of the copy.
  check_buffer_copy(dst, src, size);
  e.keep.push_back(dst.texture.impl());
  e.keep.push_back(src.buffer.impl());
  e.commands.emplace_back(CmdCopyBufferToTexture{{src.buffer.impl().get(), src.layout},
                                                 {dst.texture.impl().get(), dst.mip_level, dst.origin},
                                                 size});
}

void CommandEncoder::copy_texture_to_texture(const ImageCopyTexture& src, const ImageCopyTexture& dst,
                                             Extent3d size) {
  auto& e = open(impl_.get());
  if (e.in_pass || e.in_compute) fatal("GPU: a copy inside a pass");
  // Both sites are checked against their own texture with the same size. Unlike buffer copies,
  // nothing is rounded up to whole blocks here.
  for (const auto* t : {&src, &dst}) {
    const auto& td = t->texture.impl()->desc;
    const uint32_t d = td.dimension == TextureDimension::D3 ? mip_extent(td.size.depth_or_array_layers, t->mip_level)
                                                            : td.size.depth_or_array_layers;
    if (t->mip_level >= td.mip_level_count || t->origin.x > mip_extent(td.size.width, t->mip_level) ||
        size.width > mip_extent(td.size.width, t->mip_level) - t->origin.x ||
        t->origin.y > mip_extent(td.size.height, t->mip_level) ||
        size.height > mip_extent(td.size.height, t->mip_level) - t->origin.y || t->origin.z > d ||
        size.depth_or_array_layers > d - t->origin.z) {
      fatal("GPU: texture copy out of range");
    }
  }
  e.keep.push_back(src.texture.impl());
  e.keep.push_back(dst.texture.impl());
  e.commands.emplace_back(CmdCopyTextureToTexture{{src.texture.impl().get(), src.mip_level, src.origin},
                                                  {dst.texture.impl().get(), dst.mip_level, dst.origin},
                                                  size});
}

// Ends any pass still open, then marks the encoder finished. The CommandBuffer shares the same
// EncoderImpl, so no commands are copied.
CommandBuffer CommandEncoder::finish() {
  auto& e = open(impl_.get());
  close_open_pass(e);
  e.finished = true;
  return CommandBuffer(impl_);
}

void set_draw_counter(DrawCounter* counter) { g_draw_counter = counter; }

void set_pass_profile(PassProfile* profile) { g_pass_profile = profile; }

// An unknown label gives a zero entry carrying that label rather than failing.
PassDrawCount DrawCounter::of(std::string_view label) const {
  for (const auto& p : passes) {
    if (p.label == label) return p;
  }
  return PassDrawCount{std::string(label), 0, 0};
}

// ---- replay

namespace {

// Values outside the listed cases fall back to GL_ONE.
GLenum gl_blend_factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::Src: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return GL_DST_COLOR;
    case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturated: return GL_SRC_ALPHA_SATURATE;
    case BlendFactor::Constant: return GL_CONSTANT_COLOR;
    case BlendFactor::OneMinusConstant: return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ONE;
}

// Values outside the listed cases fall back to GL_FUNC_ADD.
GLenum gl_blend_op(BlendOperation o) {
  switch (o) {
    case BlendOperation::Add: return GL_FUNC_ADD;
    case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min: return GL_MIN;
    case BlendOperation::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

// Plays one encoder's commands into GL. It tracks what is bound so that draws can bind vertex
// input late and redirect depth-feedback draws.
struct Replay {
  DeviceImpl& dev;
  // Descriptors kept at recording; each CmdBeginPass indexes into this list.
  const std::vector<RenderPassDescriptor>& passes;
  const RenderPassDescriptor* pass = nullptr;
  RenderPipelineImpl* pipeline = nullptr;
  // Vertex buffer slots are latched by CmdSetVertexBuffer and bound to the pipeline's vertex array
  // only when a draw finds vertex_dirty set.
  std::array<CmdSetVertexBuffer, 8> vertex{};
  bool vertex_dirty = true;
  CmdSetIndexBuffer index{};
  bool has_depth = false;
  bool depth_read_only = false;
  const TextureImpl* depth_texture = nullptr;
  // Bind groups bound since the pass began, searched by samples_depth. Each render or compute pass
  // begin clears them.
  std::array<const BindGroupImpl*, 4> groups{};
  // Set when a writable storage buffer is bound, so that end places a full memory barrier.
  bool wrote_storage = false;
  uint32_t width = 0, height = 0;
  // End timestamp query of the open compute pass, written at CmdEndCompute and then reset to 0.
  GLuint compute_end_query = 0;
  const std::vector<std::string>* compute_labels = nullptr;
  // A measured span of the replay: a pass, or one draw of it in a per-draw profile.
  struct Measured {
    std::string label;
    std::chrono::steady_clock::time_point start;
    double cpu_start_ms = 0.0;
    std::array<GLuint, 2> queries{};  // fragment and vertex shader invocations
    bool open = false;
  };
  Measured profiled_pass{};
  Measured profiled_draw{};
  std::string_view pass_label{};

  // Checked on the first call, which needs a current context. The result is then cached in a
  // function-local static for the rest of the process.
  static bool counts_invocations() {
    static const bool counts = [] {
      GLint n = 0;
      glGetIntegerv(GL_NUM_EXTENSIONS, &n);
      for (GLint i = 0; i < n; ++i) {
        const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name && std::strcmp(name, "GL_ARB_pipeline_statistics_query") == 0) return true;
      }
      return false;
    }();
    return counts;
  }

  // CPU time of the whole process in milliseconds, recorded beside the wall clock for each span.
  static double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
  }

  static void measure_begin(Measured& m, std::string_view label, bool count) {
    // glFinish drains earlier work, so the span measures only what follows it.
    glFinish();
    m.label = label;
    m.open = true;
    // When not counting, the query names stay 0, which measure_end reads as uncounted.
    if (count && counts_invocations()) {
      // Named by glGenQueries: some drivers refuse these targets to glCreateQueries.
      glGenQueries(2, m.queries.data());
      glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, m.queries[0]);
      glBeginQuery(GL_VERTEX_SHADER_INVOCATIONS_ARB, m.queries[1]);
    }
    m.start = std::chrono::steady_clock::now();
    m.cpu_start_ms = process_cpu_ms();
  }

  // Does nothing for a span never opened, so ending without a begin is harmless.
  static void measure_end(Measured& m) {
    if (!m.open) return;
    m.open = false;
    const bool counted = m.queries[0] != 0;
    if (counted) {
      glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
      glEndQuery(GL_VERTEX_SHADER_INVOCATIONS_ARB);
    }
    // Waits for the GPU so the wall time covers the span's execution, not just its submission.
    glFinish();
    PassProfileEntry entry;
    entry.label = std::move(m.label);
    entry.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m.start).count();
    entry.cpu_ms = process_cpu_ms() - m.cpu_start_ms;
    entry.counted = counted;
    if (counted) {
      GLuint64 v = 0;
      // GL_QUERY_RESULT waits for the value, but the glFinish above has already made it available.
      glGetQueryObjectui64v(m.queries[0], GL_QUERY_RESULT, &v);
      entry.fragments = v;
      glGetQueryObjectui64v(m.queries[1], GL_QUERY_RESULT, &v);
      entry.vertices = v;
      // The names are deleted and zeroed, so a later span opened without counting is seen as
      // uncounted.
      glDeleteQueries(2, m.queries.data());
      m.queries = {};
    }
    // The profile may have been removed while the buffer ran.
    if (g_pass_profile) g_pass_profile->passes.push_back(std::move(entry));
  }

  // In a per-draw profile the draws carry the counts, since a driver counts one query of a kind at a time.
  void profile_begin(std::string_view label) {
    // Kept so that per-draw spans can be named "pass label / pipeline label".
    pass_label = label;
    if (g_pass_profile) measure_begin(profiled_pass, label, !g_pass_profile->per_draw);
  }
  void profile_end() { measure_end(profiled_pass); }
  void draw_profile_begin() {
    // A draw gets its own span only in a per-draw profile and only with a pipeline bound.
    if (!g_pass_profile || !g_pass_profile->per_draw || !pipeline) return;
    measure_begin(profiled_draw, fmt::format("{} / {}", pass_label, pipeline->desc.label), true);
  }
  void draw_profile_end() { measure_end(profiled_draw); }

  // Attaches the pass's views to the device's shared pass framebuffer, clears them, sets the
  // viewport and writes the begin timestamp.
  void begin(const RenderPassDescriptor& d) {
    profile_begin(d.label);
    pass = &d;
    pipeline = nullptr;
    vertex_dirty = true;
    const GLuint fbo = dev.pass_fbo;
    // All eight colour slots and the depth slot are detached first, so no attachment from an
    // earlier pass stays on the shared framebuffer.
    for (GLenum i = 0; i < 8; ++i) glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + i, 0, 0);
    glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, 0, 0);
    std::array<GLenum, 8> draw{};
    width = height = 0;
    for (size_t i = 0; i < d.color_attachments.size(); ++i) {
      const auto& v = *d.color_attachments[i].view.impl();
      glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), v.name, 0);
      draw[i] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
      // The viewport takes the size of the last attachment bound: the last colour view, then the
      // depth view if there is one.
      width = v.width;
      height = v.height;
    }
    glNamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(d.color_attachments.size()), draw.data());
    has_depth = d.depth_stencil_attachment.has_value();
    depth_read_only = has_depth && d.depth_stencil_attachment->depth_read_only;
    depth_texture = nullptr;
    // Bind groups and the storage flag start fresh in each pass.
    groups = {};
    wrote_storage = false;
    if (has_depth) {
      const auto& v = *d.depth_stencil_attachment->view.impl();
      glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, v.name, 0);
      width = v.width;
      height = v.height;
      depth_texture = v.texture.get();
    }
    // With read-only depth, the twin framebuffer repeats the colour attachments without depth.
    // ready_to_draw uses it for draws that sample the depth texture.
    if (depth_read_only) {
      const GLuint twin = dev.twin_fbo;
      for (GLenum i = 0; i < 8; ++i) glNamedFramebufferTexture(twin, GL_COLOR_ATTACHMENT0 + i, 0, 0);
      for (size_t i = 0; i < d.color_attachments.size(); ++i) {
        glNamedFramebufferTexture(twin, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i),
                                  d.color_attachments[i].view.impl()->name, 0);
      }
      glNamedFramebufferDrawBuffers(twin, static_cast<GLsizei>(d.color_attachments.size()), draw.data());
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // Clears obey the scissor and the write masks: open both first.
    glDisable(GL_SCISSOR_TEST);
    for (GLuint i = 0; i < 8; ++i) glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (size_t i = 0; i < d.color_attachments.size(); ++i) {
      const auto& c = d.color_attachments[i];
      if (c.load_op != LoadOp::Clear) continue;
      const auto di = static_cast<GLint>(i);
      // R32Uint targets are integer, so they are cleared with integer values made by converting
      // each clear channel to an unsigned integer.
      if (c.view.impl()->format == TextureFormat::R32Uint) {
        const GLuint v[4] = {static_cast<GLuint>(c.clear_value.r), static_cast<GLuint>(c.clear_value.g),
                             static_cast<GLuint>(c.clear_value.b), static_cast<GLuint>(c.clear_value.a)};
        glClearNamedFramebufferuiv(fbo, GL_COLOR, di, v);
      } else {
        const GLfloat v[4] = {static_cast<float>(c.clear_value.r), static_cast<float>(c.clear_value.g),
                              static_cast<float>(c.clear_value.b), static_cast<float>(c.clear_value.a)};
        glClearNamedFramebufferfv(fbo, GL_COLOR, di, v);
      }
    }
    // Depth writes are switched on because an earlier pipeline may have left them off, and a
    // masked clear would do nothing. Read-only depth is never cleared.
    if (has_depth && d.depth_stencil_attachment->depth_load_op == LoadOp::Clear && !depth_read_only) {
      glDepthMask(GL_TRUE);
      const GLfloat v = d.depth_stencil_attachment->depth_clear_value;
      glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &v);
    }
    // The viewport covers the whole attachment and the depth range is reset to [0, 1], undoing any
    // CmdViewport from an earlier pass.
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glDepthRangef(0.0f, 1.0f);
    if (d.timestamp_writes) stamp(d.timestamp_writes->query_set, d.timestamp_writes->beginning_of_pass_write_index);
  }

  static void stamp(const QuerySet& set, const std::optional<uint32_t>& index) {
    // The index was checked against the set by timestamp_names at recording.
    if (index) glQueryCounter(set.impl()->queries[*index], GL_TIMESTAMP);
  }

  // Returns at once when no pass is open, so execute can call it after any command stream.
  void end() {
    if (!pass) return;
    const auto& d = *pass;
    const GLuint fbo = dev.pass_fbo;
    for (size_t i = 0; i < d.color_attachments.size(); ++i) {
      const auto& c = d.color_attachments[i];
      if (!c.resolve_target) continue;
      const auto& r = *c.resolve_target.impl();
      // Each resolve target is attached alone to copy_fbo. The matching colour attachment of the
      // pass framebuffer is blitted into it at the target's size. Scissor and colour mask are
      // opened first because both limit blits.
      glNamedFramebufferTexture(dev.copy_fbo, GL_COLOR_ATTACHMENT0, r.name, 0);
      glNamedFramebufferDrawBuffer(dev.copy_fbo, GL_COLOR_ATTACHMENT0);
      glNamedFramebufferReadBuffer(fbo, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
      glDisable(GL_SCISSOR_TEST);
      glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      const auto w = static_cast<GLint>(r.width), h = static_cast<GLint>(r.height);
      glBlitNamedFramebuffer(fbo, dev.copy_fbo, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      // Detached again, so copy_fbo holds no target between resolves.
      glNamedFramebufferTexture(dev.copy_fbo, GL_COLOR_ATTACHMENT0, 0, 0);
    }
    // Room for eight colour attachments plus depth.
    std::array<GLenum, 9> discard{};
    GLsizei n = 0;
    for (size_t i = 0; i < d.color_attachments.size(); ++i) {
      if (d.color_attachments[i].store_op == StoreOp::Discard) discard[n++] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    }
    // Read-only depth is left as it was rather than discarded.
    if (has_depth && d.depth_stencil_attachment->depth_store_op == StoreOp::Discard && !depth_read_only) {
      discard[n++] = GL_DEPTH_ATTACHMENT;
    }
    if (n > 0) glInvalidateNamedFramebufferData(fbo, n, discard.data());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Storage writes made by the pass's draws become visible to every later command.
    if (wrote_storage) glMemoryBarrier(GL_ALL_BARRIER_BITS);
    if (d.timestamp_writes) stamp(d.timestamp_writes->query_set, d.timestamp_writes->end_of_pass_write_index);
    pass = nullptr;
    pipeline = nullptr;
    profile_end();
  }

  // A bound pipeline sets the whole of its state, so nothing leaks from the pipeline before it.
  void set_pipeline(RenderPipelineImpl* p) {
    // vertex_dirty makes the next draw bind the latched buffers into this pipeline's vertex array.
    pipeline = p;
    vertex_dirty = true;
    const auto& d = p->desc;
    glUseProgram(p->program);
    glBindVertexArray(p->vao);
    if (d.cull_mode == CullMode::None) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(d.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    glFrontFace(d.front_face == FrontFace::Ccw ? GL_CCW : GL_CW);
    // The depth test runs only when the pipeline has depth state and the pass has a depth
    // attachment. A read-only pass also masks off depth writes.
    if (d.depth_stencil && has_depth) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(gl_compare(d.depth_stencil->depth_compare));
      glDepthMask(d.depth_stencil->depth_write_enabled && !depth_read_only ? GL_TRUE : GL_FALSE);
      const auto& b = d.depth_stencil->bias;
      if (b.constant != 0 || b.slope_scale != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // GL takes the slope factor first and the constant units second.
        glPolygonOffset(b.slope_scale, static_cast<float>(b.constant));
      } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
      }
    } else {
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
    for (size_t i = 0; i < 8; ++i) {
      const auto gi = static_cast<GLuint>(i);
      // Slots beyond the pipeline's targets get blending off, and their write masks are left
      // untouched.
      if (i >= d.targets.size()) {
        glDisablei(GL_BLEND, gi);
        continue;
      }
      const auto& t = d.targets[i];
      if (t.blend) {
        glEnablei(GL_BLEND, gi);
        glBlendEquationSeparatei(gi, gl_blend_op(t.blend->color.operation), gl_blend_op(t.blend->alpha.operation));
        glBlendFuncSeparatei(gi, gl_blend_factor(t.blend->color.src_factor), gl_blend_factor(t.blend->color.dst_factor),
                             gl_blend_factor(t.blend->alpha.src_factor), gl_blend_factor(t.blend->alpha.dst_factor));
      } else {
        glDisablei(GL_BLEND, gi);
      }
      glColorMaski(gi, (t.write_mask & ColorWrite::kRed) != 0, (t.write_mask & ColorWrite::kGreen) != 0,
                   (t.write_mask & ColorWrite::kBlue) != 0, (t.write_mask & ColorWrite::kAlpha) != 0);
    }
  }

  void set_bind_group(const CmdSetBindGroup& c) {
    // Recorded so that samples_depth can search the groups bound in this pass.
    groups[c.index] = c.group;
    uint32_t k = 0;
    for (const auto& r : c.group->resources) {
      const GLuint unit = gl_binding(c.index, r.binding);
      // Dynamic offsets are consumed in resource order, which is the order record_bind_group
      // stored them.
      const uint64_t extra = r.dynamic ? c.offsets[k++] : 0;
      switch (r.type) {
        case BindingType::UniformBuffer:
          glBindBufferRange(GL_UNIFORM_BUFFER, unit, r.name, static_cast<GLintptr>(r.offset + extra),
                            static_cast<GLsizeiptr>(r.size));
          break;
        case BindingType::StorageBuffer:
          // Only a writable storage binding marks the pass for a memory barrier at end; read-only
          // storage falls through without marking it.
          wrote_storage = true;
          [[fallthrough]];
        case BindingType::ReadOnlyStorageBuffer:
          glBindBufferRange(GL_SHADER_STORAGE_BUFFER, unit, r.name, static_cast<GLintptr>(r.offset + extra),
                            static_cast<GLsizeiptr>(r.size));
          break;
        case BindingType::Texture:
          glBindTextureUnit(unit, r.name);
          // A texture entry binds its sampler on the same unit, so Sampler entries need no work of
          // their own.
          glBindSampler(unit, r.sampler);
          break;
        case BindingType::Sampler: break;
      }
    }
  }

  // True when any bound group has a texture binding on the same texture as the depth attachment.
  bool samples_depth() const {
    for (const auto* g : groups) {
      if (!g) continue;
      for (const auto& r : g->resources) {
        if (r.type == BindingType::Texture && r.texture == depth_texture) return true;
      }
    }
    return false;
  }

  // Runs before every draw. With no pipeline it returns false and the draw is skipped without
  // error.
  bool ready_to_draw() {
    if (!pipeline) return false;
    if (depth_read_only) {
      // Sampling the depth it tests is a feedback loop in GL; such draws go through the twin
      // without depth, comparing "always", so every driver gives the same picture.
      const bool twin = samples_depth();
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, twin ? dev.twin_fbo : dev.pass_fbo);
      // Draws that do not sample depth go back to the pass framebuffer, and the depth test is
      // switched back on if the pipeline tests depth.
      if (twin) {
        glDisable(GL_DEPTH_TEST);
      } else if (pipeline->desc.depth_stencil) {
        glEnable(GL_DEPTH_TEST);
      }
    }
    if (vertex_dirty) {
      // Binds each of the pipeline's vertex slots, with the pipeline's stride, plus the element
      // buffer, to the pipeline's vertex array. Only slots up to the pipeline's stride count are
      // bound.
      for (size_t s = 0; s < pipeline->strides.size(); ++s) {
        glVertexArrayVertexBuffer(pipeline->vao, static_cast<GLuint>(s), vertex[s].buffer,
                                  static_cast<GLintptr>(vertex[s].offset), static_cast<GLsizei>(pipeline->strides[s]));
      }
      glVertexArrayElementBuffer(pipeline->vao, index.buffer);
      vertex_dirty = false;
    }
    return true;
  }

  void run(const Command& cmd) {
    std::visit(
        Overload{
            [&](const CmdBeginPass& c) { begin(passes[c.pass_index]); },
            [&](const CmdEndPass&) { end(); },
            [&](const CmdSetPipeline& c) { set_pipeline(c.pipeline); },
            [&](const CmdSetBindGroup& c) { set_bind_group(c); },
            [&](const CmdSetVertexBuffer& c) {
              // Only latched here; the binding waits for ready_to_draw.
              vertex[c.slot] = c;
              vertex_dirty = true;
            },
            [&](const CmdSetIndexBuffer& c) {
              index = c;
              vertex_dirty = true;
            },
            [&](const CmdViewport& c) {
              glViewportIndexedf(0, c.x, c.y, c.w, c.h);
              glDepthRangeIndexed(0, c.min_depth, c.max_depth);
            },
            [&](const CmdScissor& c) {
              glEnable(GL_SCISSOR_TEST);
              glScissor(static_cast<GLint>(c.x), static_cast<GLint>(c.y), static_cast<GLsizei>(c.w),
                        static_cast<GLsizei>(c.h));
            },
            [&](const CmdBlendConstant& c) {
              glBlendColor(static_cast<float>(c.color.r), static_cast<float>(c.color.g),
                           static_cast<float>(c.color.b), static_cast<float>(c.color.a));
            },
            [&](const CmdDraw& c) {
              if (!ready_to_draw()) return;
              draw_profile_begin();
              glDrawArraysInstancedBaseInstance(pipeline->mode, static_cast<GLint>(c.first_vertex),
                                                static_cast<GLsizei>(c.vertex_count),
                                                static_cast<GLsizei>(c.instance_count), c.first_instance);
              draw_profile_end();
            },
            [&](const CmdDrawIndexed& c) {
              if (!ready_to_draw()) return;
              draw_profile_begin();
              // Byte offset of the first index in the element buffer. Offset 64 with first_index
              // 10 in Uint16 gives 64 + 20 = 84. It is passed as the pointer argument, which GL
              // reads as an offset into the bound element buffer.
              const bool wide = index.format == IndexFormat::Uint32;
              const uint64_t at = index.offset + uint64_t{c.first_index} * (wide ? 4 : 2);
              glDrawElementsInstancedBaseVertexBaseInstance(
                  pipeline->mode, static_cast<GLsizei>(c.index_count), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                  reinterpret_cast<const void*>(static_cast<uintptr_t>(at)), static_cast<GLsizei>(c.instance_count),
                  c.base_vertex, c.first_instance);
              draw_profile_end();
            },
            [&](const CmdCopyBufferToBuffer& c) {
              glCopyNamedBufferSubData(c.src, c.dst, static_cast<GLintptr>(c.src_offset),
                                       static_cast<GLintptr>(c.dst_offset), static_cast<GLsizeiptr>(c.size));
            },
            [&](const CmdCopyTextureToBuffer& c) { texture_to_buffer(c); },
            [&](const CmdBeginCompute& c) {
              // The label index is also checked against the list. Any missing label falls back to
              // "compute pass".
              if (c.label_index != CmdBeginCompute::kNoLabel && compute_labels &&
                  c.label_index < compute_labels->size()) {
                profile_begin((*compute_labels)[c.label_index]);
              } else {
                profile_begin("compute pass");
              }
              groups = {};
              if (c.begin_query) glQueryCounter(c.begin_query, GL_TIMESTAMP);
              compute_end_query = c.end_query;
            },
            [&](const CmdEndCompute&) {
              // What the dispatches wrote is seen by every later command, whatever reads it.
              glMemoryBarrier(GL_ALL_BARRIER_BITS);
              if (compute_end_query) glQueryCounter(compute_end_query, GL_TIMESTAMP);
              compute_end_query = 0;
              profile_end();
            },
            [&](const CmdSetComputePipeline& c) { glUseProgram(c.pipeline->program); },
            [&](const CmdDispatch& c) { glDispatchCompute(c.x, c.y, c.z); },
            [&](const CmdResolveQueries& c) {
              // With a query buffer bound the result is written by the driver when ready: the
              // caller never waits here, and reads it through a polled map.
              glBindBuffer(GL_QUERY_BUFFER, c.buffer);
              // Results are written 8 bytes apart starting at c.offset. The pointer argument is an
              // offset into the bound query buffer.
              for (uint32_t i = 0; i < c.count; ++i) {
                glGetQueryObjectui64v(c.queries[i], GL_QUERY_RESULT,
                                      reinterpret_cast<GLuint64*>(static_cast<uintptr_t>(c.offset + 8 * i)));
              }
              glBindBuffer(GL_QUERY_BUFFER, 0);
              // Makes the query results written into the buffer visible to later reads of it.
              glMemoryBarrier(GL_QUERY_BUFFER_BARRIER_BIT);
            },
            [&](const CmdCopyBufferToTexture& c) {
              // With the unpack buffer bound, upload reads from it at the layout's offset, passed
              // as the pointer.
              glBindBuffer(GL_PIXEL_UNPACK_BUFFER, c.src.buffer->name);
              upload(c.dst, reinterpret_cast<const std::byte*>(static_cast<uintptr_t>(c.src.layout.offset)),
                     c.src.layout, c.size);
              glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            },
            [&](const CmdCopyTextureToTexture& c) {
              const auto& s = *c.src.texture;
              const auto& d = *c.dst.texture;
              // Texels are copied directly between the two textures, each named with its own GL
              // target.
              glCopyImageSubData(s.name, s.target, static_cast<GLint>(c.src.mip_level), static_cast<GLint>(c.src.origin.x),
                                 static_cast<GLint>(c.src.origin.y), static_cast<GLint>(c.src.origin.z), d.name, d.target,
                                 static_cast<GLint>(c.dst.mip_level), static_cast<GLint>(c.dst.origin.x),
                                 static_cast<GLint>(c.dst.origin.y), static_cast<GLint>(c.dst.origin.z),
                                 static_cast<GLsizei>(c.size.width), static_cast<GLsizei>(c.size.height),
                                 static_cast<GLsizei>(c.size.depth_or_array_layers));
            },
        },
        cmd);
  }

  // With the pack buffer bound, glGetTextureSubImage writes to layout.offset inside the buffer.
  void texture_to_buffer(const CmdCopyTextureToBuffer& c) {
    const auto& t = *c.src.texture;
    const auto& b = *c.dst.buffer;
    const auto info = format_info(t.desc.format);
    const auto f = gl_format(t.desc.format);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, b.name);
    // Row length is given in texels: 256 bytes per row of a 4-byte format gives 64. A
    // rows_per_image of 0 leaves GL's image height at its default of tight packing.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(c.dst.layout.bytes_per_row / info.block_bytes));
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, static_cast<GLint>(c.dst.layout.rows_per_image));
    if (!f.compressed) {
      // The size limit is the buffer's room past the offset, capped at the largest GLsizei.
      glGetTextureSubImage(t.name, static_cast<GLint>(c.src.mip_level), static_cast<GLint>(c.src.origin.x),
                           static_cast<GLint>(c.src.origin.y), static_cast<GLint>(c.src.origin.z),
                           static_cast<GLsizei>(c.size.width), static_cast<GLsizei>(c.size.height),
                           static_cast<GLsizei>(c.size.depth_or_array_layers), f.format, f.type,
                           static_cast<GLsizei>(std::min<uint64_t>(b.size - c.dst.layout.offset, 0x7fffffff)),
                           reinterpret_cast<void*>(static_cast<uintptr_t>(c.dst.layout.offset)));
    }
    // Pack state and binding go back to their defaults, so later reads are not laid out with this
    // copy's strides.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }
};

}  // namespace

namespace detail {

EncoderImpl::~EncoderImpl() {
  // Gives the vectors to the device's spare storage, holding at most four sets, when commands ever
  // allocated. clear keeps the capacity, so a later encoder can reuse it without allocating.
  if (device && commands.capacity() > 0 && device->spare_storage.size() < 4) {
    commands.clear();
    passes.clear();
    keep.clear();
    device->spare_storage.push_back({std::move(commands), std::move(passes), std::move(keep)});
  }
}

// Uploads from client memory or, with a buffer bound to GL_PIXEL_UNPACK_BUFFER, from that buffer
// (then `data` is an offset into it).
void upload(const TextureSite& dst, const std::byte* data, const TextureDataLayout& layout, Extent3d size) {
  const auto& t = *dst.texture;
  const auto info = format_info(t.desc.format);
  const auto f = gl_format(t.desc.format);
  const auto level = static_cast<GLint>(dst.mip_level);
  const auto x = static_cast<GLint>(dst.origin.x), y = static_cast<GLint>(dst.origin.y),
             z = static_cast<GLint>(dst.origin.z);
  // The compressed branch assumes 4x4 blocks of 16 bytes and states this to GL through the
  // compressed pixel-store settings.
  if (f.compressed) {
    // Whole blocks are given, but GL wants the true size where a level is smaller than a block.
    const uint32_t mw = mip_extent(t.desc.size.width, dst.mip_level);
    const uint32_t mh = mip_extent(t.desc.size.height, dst.mip_level);
    // Clips to the level's true size: a 4-wide write at x 0 on a 2-wide level gives w = 2. An
    // origin past the level gives 0 through the inner std::min.
    const auto w = static_cast<GLsizei>(std::min(size.width, mw - std::min(mw, dst.origin.x)));
    const auto h = static_cast<GLsizei>(std::min(size.height, mh - std::min(mh, dst.origin.y)));
    const uint32_t bw = (size.width + 3) / 4, bh = (size.height + 3) / 4;
    const uint32_t rows = layout.rows_per_image ? layout.rows_per_image : bh;
    glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_WIDTH, 4);
    glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_HEIGHT, 4);
    glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_DEPTH, 1);
    glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_SIZE, 16);
    // Row length in texels: 256 bytes per row / 16 bytes per block * 4 texels per block = 64
    // texels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(layout.bytes_per_row / 16 * 4));
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(rows * 4));
    // The same span as the bounds checks use: bytes_per_row 256, one layer, bh 2 and bw 2 give 256
    // + 32 = 288 bytes.
    const auto bytes = static_cast<GLsizei>(uint64_t{layout.bytes_per_row} * rows * (size.depth_or_array_layers - 1) +
                                            uint64_t{layout.bytes_per_row} * (bh - 1) + uint64_t{bw} * 16);
    // 2D textures use the 2D call. Every other target goes through the 3D call with the layer or
    // depth count.
    if (t.target == GL_TEXTURE_2D) {
      glCompressedTextureSubImage2D(t.name, level, x, y, w, h, f.internal, bytes, data);
    } else {
      glCompressedTextureSubImage3D(t.name, level, x, y, z, w, h, static_cast<GLsizei>(size.depth_or_array_layers),
                                    f.internal, bytes, data);
    }
    // Compressed block settings go back to 0, so a later upload is not read as blocks.
    glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_WIDTH, 0);
    glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_DEPTH, 0);
    glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_SIZE, 0);
  } else {
    // Row length in texels, from bytes per row divided by bytes per texel. A rows_per_image of 0
    // keeps tight packing between images.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(layout.bytes_per_row / info.block_bytes));
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(layout.rows_per_image));
    const auto w = static_cast<GLsizei>(size.width), h = static_cast<GLsizei>(size.height);
    if (t.target == GL_TEXTURE_2D) {
      glTextureSubImage2D(t.name, level, x, y, w, h, f.format, f.type, data);
    } else if (t.target == GL_TEXTURE_1D) {
      glTextureSubImage1D(t.name, level, x, w, f.format, f.type, data);
    } else {
      glTextureSubImage3D(t.name, level, x, y, z, w, h, static_cast<GLsizei>(size.depth_or_array_layers), f.format,
                          f.type, data);
    }
  }
  // Row length and image height are reset on both branches, so the next upload starts from GL's
  // defaults.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
}

void execute(DeviceImpl& device, EncoderImpl& encoder) {
  // One Replay per encoder, so bound state never carries over from another command buffer.
  Replay r{device, encoder.passes};
  r.compute_labels = &encoder.compute_labels;
  for (const auto& c : encoder.commands) r.run(c);
  // Closes a render pass the stream left open; otherwise it returns at once.
  r.end();
  // Leaves no program or vertex array bound after the replay.
  glUseProgram(0);
  glBindVertexArray(0);
}

}  // namespace detail

void Queue::submit(std::span<const CommandBuffer> buffers) {
  // Replay issues GL calls, so the device's context is made current before the first buffer runs.
  device_->context->make_current();
  for (const auto& b : buffers) {
    auto& e = *b.impl();
    // A buffer must belong to this queue's device and be finished, and each check stops with
    // fatal.
    if (e.device != device_) fatal("GPU: a command buffer of another device");
    if (!e.finished) fatal("GPU: submitting an unfinished encoder");
    // Buffers run in the order given, each replayed fully before the next.
    execute(*device_, e);
    // A command buffer runs once; what it held may go now.
    e.commands.clear();
    e.passes.clear();
    e.compute_labels.clear();
    e.keep.clear();
    e.last_kept = nullptr;
  }
  // One flush after all buffers sends the work to the GPU without waiting for it.
  glFlush();
}

void Queue::on_submitted_work_done(std::function<void()> done) {
  device_->context->make_current();
  // A fence after everything submitted so far; flushed, so that a poll that does not wait still
  // sees it signal.
  const GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  // The callback is stored on the device with its fence, and nothing calls it here.
  device_->pending_work_done.push_back(detail::PendingWorkDone{fence, std::move(done)});
}

std::expected<void, std::string> Queue::write_buffer(const Buffer& buffer, uint64_t offset,
                                                     std::span<const std::byte> data) {
  const auto& b = *buffer.impl();
  // Errors here are returned rather than fatal, checked against the space left after the offset so
  // the check cannot overflow.
  if (offset > b.size || data.size() > b.size - offset) return std::unexpected(std::string("write past the buffer"));
  if (b.mapped) return std::unexpected(std::string("write into a mapped buffer"));
  // An empty write returns after the checks without making the context current or touching GL.
  if (data.empty()) return {};
  device_->context->make_current();
  glNamedBufferSubData(b.name, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()), data.data());
  return {};
}

std::expected<void, std::string> Queue::write_texture(const ImageCopyTexture& dst, std::span<const std::byte> data,
                                                      const TextureDataLayout& layout, Extent3d size) {
  const auto& td = dst.texture.impl()->desc;
  const auto info = format_info(td.format);
  if (dst.mip_level >= td.mip_level_count) return std::unexpected(std::string("no such mip level"));
  const uint32_t mw = mip_extent(td.size.width, dst.mip_level);
  const uint32_t mh = mip_extent(td.size.height, dst.mip_level);
  const uint32_t md = td.dimension == TextureDimension::D3 ? mip_extent(td.size.depth_or_array_layers, dst.mip_level)
                                                           : td.size.depth_or_array_layers;
  auto round_up = [&](uint32_t v) { return (v + info.block_size - 1) / info.block_size * info.block_size; };
  if (dst.origin.x > round_up(mw) || size.width > round_up(mw) - dst.origin.x || dst.origin.y > round_up(mh) ||
      size.height > round_up(mh) - dst.origin.y || dst.origin.z > md || size.depth_or_array_layers > md - dst.origin.z) {
    return std::unexpected(std::string("write outside the texture"));
  }
  // Block-compressed writes must start and end on whole blocks: with 4-texel blocks, a width of 6
  // is refused.
  if (info.block_size > 1 && (size.width % info.block_size != 0 || size.height % info.block_size != 0 ||
                              dst.origin.x % info.block_size != 0 || dst.origin.y % info.block_size != 0)) {
    return std::unexpected(std::string("a compressed write in whole blocks"));
  }
  // Empty writes stop here, before blocks_h - 1 and depth - 1 could wrap around at zero.
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return {};
  const uint64_t blocks_h = (size.height + info.block_size - 1) / info.block_size;
  const uint64_t row = uint64_t{(size.width + info.block_size - 1) / info.block_size} * info.block_bytes;
  const uint64_t rows = layout.rows_per_image ? layout.rows_per_image : blocks_h;
  // Here bytes_per_row need only be a multiple of the block size, not of 256 as buffer copies
  // require.
  if (layout.bytes_per_row < row || layout.bytes_per_row % info.block_bytes != 0 || rows < blocks_h) {
    return std::unexpected(std::string("rows too short"));
  }
  // Same byte count as check_buffer_copy. It must fit in data, with layout.offset counted from the
  // start of data.
  const uint64_t need = layout.offset + uint64_t{layout.bytes_per_row} * rows * (size.depth_or_array_layers - 1) +
                        uint64_t{layout.bytes_per_row} * (blocks_h - 1) + row;
  if (need > data.size()) return std::unexpected(std::string("data shorter than the write"));
  device_->context->make_current();
  // Unbinding the unpack buffer makes upload read its data pointer as client memory.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  upload({dst.texture.impl().get(), dst.mip_level, dst.origin}, data.data() + layout.offset, layout, size);
  return {};
}

}  // namespace hv::gpu

// The GPU layer: WebGPU's shape over OpenGL 4.5 core with direct state access.
//
// Handles are cheap to copy and share their object, which lives while any handle (or a recorded
// command) refers to it. Everything runs on the thread that owns the device's context. Depth runs
// 0..1 and rows run top first, in textures, targets and read-backs alike.
#pragma once

#include "hv_client/gpu/types.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace hv::gpu {

namespace detail {
struct ContextImpl;
struct DeviceImpl;
struct BufferImpl;
struct TextureImpl;
struct TextureViewImpl;
struct SamplerImpl;
struct BindGroupLayoutImpl;
struct BindGroupImpl;
struct PipelineLayoutImpl;
struct ShaderModuleImpl;
struct RenderPipelineImpl;
struct EncoderImpl;
struct SurfaceImpl;
struct ComputePipelineImpl;
struct QuerySetImpl;
}  // namespace detail

class Device;

class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::shared_ptr<detail::BufferImpl> impl) : impl_(std::move(impl)) {}
  uint64_t size() const;
  uint32_t usage() const;
  // The mapping finishes in a later Device::poll, which calls `done`.
  void map_async(MapMode mode, uint64_t offset, uint64_t size, std::function<void(MapStatus)> done);
  // The mapped bytes; empty when the buffer is not mapped or the range leaves the mapping.
  std::span<const std::byte> get_mapped_range(uint64_t offset, uint64_t size) const;
  void unmap();
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<detail::BufferImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::BufferImpl> impl_;
};

class TextureView {
 public:
  TextureView() = default;
  explicit TextureView(std::shared_ptr<detail::TextureViewImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<detail::TextureViewImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::TextureViewImpl> impl_;
};

class Texture {
 public:
  Texture() = default;
  explicit Texture(std::shared_ptr<detail::TextureImpl> impl) : impl_(std::move(impl)) {}
  std::expected<TextureView, std::string> create_view(const TextureViewDescriptor& desc = {}) const;
  const TextureDescriptor& descriptor() const;
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<detail::TextureImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::TextureImpl> impl_;
};

class Sampler {
 public:
  Sampler() = default;
  explicit Sampler(std::shared_ptr<detail::SamplerImpl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<detail::SamplerImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::SamplerImpl> impl_;
};

class BindGroupLayout {
 public:
  BindGroupLayout() = default;
  explicit BindGroupLayout(std::shared_ptr<detail::BindGroupLayoutImpl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<detail::BindGroupLayoutImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::BindGroupLayoutImpl> impl_;
};

struct BindGroupEntry {
  uint32_t binding = 0;
  Buffer buffer;  // for buffer entries
  uint64_t offset = 0;
  uint64_t size = 0;  // 0: the rest of the buffer
  Sampler sampler;
  TextureView texture_view;
};

class BindGroup {
 public:
  BindGroup() = default;
  explicit BindGroup(std::shared_ptr<detail::BindGroupImpl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<detail::BindGroupImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::BindGroupImpl> impl_;
};

class PipelineLayout {
 public:
  PipelineLayout() = default;
  explicit PipelineLayout(std::shared_ptr<detail::PipelineLayoutImpl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<detail::PipelineLayoutImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::PipelineLayoutImpl> impl_;
};

class ShaderModule {
 public:
  ShaderModule() = default;
  explicit ShaderModule(std::shared_ptr<detail::ShaderModuleImpl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<detail::ShaderModuleImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::ShaderModuleImpl> impl_;
};

struct ShaderModuleDescriptor {
  std::string label;
  uint32_t stage = ShaderStage::kVertex;  // one of ShaderStage: a GLSL module holds one stage
  std::string code;                       // GLSL 4.50, entry point main
};

struct RenderPipelineDescriptor {
  std::string label;
  PipelineLayout layout;
  ShaderModule vertex;
  std::vector<VertexBufferLayout> buffers;
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
  std::optional<DepthStencilState> depth_stencil;
  uint32_t sample_count = 1;
  ShaderModule fragment;  // may be empty for depth-only pipelines
  std::vector<ColorTargetState> targets;
};

class RenderPipeline {
 public:
  RenderPipeline() = default;
  explicit RenderPipeline(std::shared_ptr<detail::RenderPipelineImpl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<detail::RenderPipelineImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::RenderPipelineImpl> impl_;
};

struct ComputePipelineDescriptor {
  std::string label;
  PipelineLayout layout;
  ShaderModule compute;
};

class ComputePipeline {
 public:
  ComputePipeline() = default;
  explicit ComputePipeline(std::shared_ptr<detail::ComputePipelineImpl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<detail::ComputePipelineImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::ComputePipelineImpl> impl_;
};

// Timestamp queries only: GL's other query kinds have no use here yet.
class QuerySet {
 public:
  QuerySet() = default;
  explicit QuerySet(std::shared_ptr<detail::QuerySetImpl> impl) : impl_(std::move(impl)) {}
  uint32_t count() const;
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<detail::QuerySetImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::QuerySetImpl> impl_;
};

// Times written when a pass begins and ends, in nanoseconds.
struct PassTimestampWrites {
  QuerySet query_set;
  std::optional<uint32_t> beginning_of_pass_write_index;
  std::optional<uint32_t> end_of_pass_write_index;
};

struct RenderPassColorAttachment {
  TextureView view;
  TextureView resolve_target;
  LoadOp load_op = LoadOp::Clear;
  StoreOp store_op = StoreOp::Store;
  Color clear_value;
};

struct RenderPassDepthStencilAttachment {
  TextureView view;
  LoadOp depth_load_op = LoadOp::Clear;
  StoreOp depth_store_op = StoreOp::Store;
  float depth_clear_value = 1.0f;
  bool depth_read_only = false;
};

// A pass's colour targets, held in place: a frame builds and records several passes, and a list
// on the heap would cost allocations in every one of them. Holds at most the device limit of 8.
class ColorAttachments {
 public:
  static constexpr size_t kCapacity = 8;
  ColorAttachments() = default;
  ColorAttachments(std::initializer_list<RenderPassColorAttachment> list) { *this = list; }
  ColorAttachments& operator=(std::initializer_list<RenderPassColorAttachment> list);
  void push_back(const RenderPassColorAttachment& a);
  void clear();
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  RenderPassColorAttachment& operator[](size_t i) { return items_[i]; }
  const RenderPassColorAttachment& operator[](size_t i) const { return items_[i]; }
  RenderPassColorAttachment* begin() { return items_.data(); }
  RenderPassColorAttachment* end() { return items_.data() + size_; }
  const RenderPassColorAttachment* begin() const { return items_.data(); }
  const RenderPassColorAttachment* end() const { return items_.data() + size_; }

 private:
  std::array<RenderPassColorAttachment, kCapacity> items_{};
  size_t size_ = 0;
};

struct RenderPassDescriptor {
  std::string label;  // for people reading traces; recording does not keep it
  ColorAttachments color_attachments;
  std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
  std::optional<PassTimestampWrites> timestamp_writes;
};

struct ComputePassDescriptor {
  std::string label;
  std::optional<PassTimestampWrites> timestamp_writes;
};

struct ImageCopyTexture {
  Texture texture;
  uint32_t mip_level = 0;
  Origin3d origin;
};

struct TextureDataLayout {
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;
};

struct ImageCopyBuffer {
  Buffer buffer;
  TextureDataLayout layout;
};

class CommandBuffer {
 public:
  CommandBuffer() = default;
  explicit CommandBuffer(std::shared_ptr<detail::EncoderImpl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<detail::EncoderImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::EncoderImpl> impl_;
};

class CommandEncoder;

// Records into its encoder; the pass ends with end() (or when the encoder begins anything else).
class RenderPass {
 public:
  explicit RenderPass(detail::EncoderImpl* encoder) : enc_(encoder) {}
  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(uint32_t index, const BindGroup& group, std::span<const uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset = 0);
  void set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset = 0);
  void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void set_blend_constant(const Color& c);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0, uint32_t first_instance = 0);
  void draw_indexed(uint32_t index_count, uint32_t instance_count = 1, uint32_t first_index = 0,
                    int32_t base_vertex = 0, uint32_t first_instance = 0);
  void end();

 private:
  detail::EncoderImpl* enc_;
};

// Dispatches see everything written before the pass; what they write to buffers and textures is
// visible to every later command.
class ComputePass {
 public:
  explicit ComputePass(detail::EncoderImpl* encoder) : enc_(encoder) {}
  void set_pipeline(const ComputePipeline& pipeline);
  void set_bind_group(uint32_t index, const BindGroup& group, std::span<const uint32_t> dynamic_offsets = {});
  void dispatch_workgroups(uint32_t x, uint32_t y = 1, uint32_t z = 1);
  void end();

 private:
  detail::EncoderImpl* enc_;
};

class CommandEncoder {
 public:
  explicit CommandEncoder(std::shared_ptr<detail::EncoderImpl> impl) : impl_(std::move(impl)) {}
  RenderPass begin_render_pass(const RenderPassDescriptor& desc);
  ComputePass begin_compute_pass(const ComputePassDescriptor& desc = {});
  // Writes `count` timestamps (8 bytes each) from `first` into the buffer at a 256-aligned offset.
  void resolve_query_set(const QuerySet& set, uint32_t first, uint32_t count, const Buffer& destination,
                         uint64_t offset);
  void copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset, const Buffer& dst, uint64_t dst_offset,
                             uint64_t size);
  void copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst, Extent3d size);
  void copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst, Extent3d size);
  void copy_texture_to_texture(const ImageCopyTexture& src, const ImageCopyTexture& dst, Extent3d size);
  CommandBuffer finish();

 private:
  std::shared_ptr<detail::EncoderImpl> impl_;
};

class Queue {
 public:
  explicit Queue(std::shared_ptr<detail::DeviceImpl> device) : device_(std::move(device)) {}
  // Nanoseconds per timestamp tick: GL's timestamps already count nanoseconds.
  float timestamp_period() const { return 1.0f; }
  void submit(std::span<const CommandBuffer> buffers);
  void submit(const CommandBuffer& buffer) { submit(std::span<const CommandBuffer>(&buffer, 1)); }
  // Calls `done` in a later Device::poll once all work submitted so far has finished (a waiting
  // poll waits for it); never at once.
  void on_submitted_work_done(std::function<void()> done);
  // Both refuse a range that leaves the data or the destination, rather than reading past either.
  std::expected<void, std::string> write_buffer(const Buffer& buffer, uint64_t offset,
                                                std::span<const std::byte> data);
  std::expected<void, std::string> write_texture(const ImageCopyTexture& dst, std::span<const std::byte> data,
                                                 const TextureDataLayout& layout, Extent3d size);

 private:
  std::shared_ptr<detail::DeviceImpl> device_;
};

struct DeviceDescriptor {
  std::string label;
  uint32_t required_features = 0;
  Limits required_limits;
};

class Device {
 public:
  explicit Device(std::shared_ptr<detail::DeviceImpl> impl) : impl_(std::move(impl)) {}
  Queue queue() const { return Queue(impl_); }
  uint32_t features() const;
  const Limits& limits() const;

  std::expected<Buffer, std::string> create_buffer(const BufferDescriptor& desc);
  std::expected<Texture, std::string> create_texture(const TextureDescriptor& desc);
  Sampler create_sampler(const SamplerDescriptor& desc);
  std::expected<BindGroupLayout, std::string> create_bind_group_layout(std::span<const BindGroupLayoutEntry> entries);
  std::expected<BindGroup, std::string> create_bind_group(const BindGroupLayout& layout,
                                                          std::span<const BindGroupEntry> entries);
  PipelineLayout create_pipeline_layout(std::span<const BindGroupLayout> groups);
  std::expected<ShaderModule, std::string> create_shader_module(const ShaderModuleDescriptor& desc);
  std::expected<RenderPipeline, std::string> create_render_pipeline(const RenderPipelineDescriptor& desc);
  std::expected<ComputePipeline, std::string> create_compute_pipeline(const ComputePipelineDescriptor& desc);
  // Needs the timestamp feature.
  std::expected<QuerySet, std::string> create_query_set(uint32_t count);
  CommandEncoder create_command_encoder();
  // Completes map requests and work-done wishes whose work has finished; with `wait`, first waits
  // for all submitted work. False when the device is lost.
  bool poll(bool wait);
  const std::shared_ptr<detail::DeviceImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::DeviceImpl> impl_;
};

class Surface;

class Adapter {
 public:
  explicit Adapter(std::shared_ptr<detail::ContextImpl> context);
  const AdapterInfo& info() const { return info_; }
  uint32_t features() const { return features_; }
  // "{name} ({back end})", as the tools print it.
  std::string label() const;
  std::expected<Device, std::string> request_device(const DeviceDescriptor& desc);

 private:
  std::shared_ptr<detail::ContextImpl> context_;
  AdapterInfo info_;
  uint32_t features_ = 0;
};

struct SurfaceConfiguration {
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
  uint32_t width = 0;
  uint32_t height = 0;
  PresentMode present_mode = PresentMode::Fifo;
  // Frames presented but not yet finished by the GPU that present() lets stand (1 to 3; 0 counts as
  // 1): it waits on the oldest frame's fence beyond that. Fewer frames ahead, less input lag.
  uint32_t desired_maximum_frame_latency = 2;
};

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
};

// A window's drawable. The frame is drawn into an sRGB texture of the window's size; present copies
// it to the window and swaps.
class Surface {
 public:
  explicit Surface(std::shared_ptr<detail::SurfaceImpl> impl) : impl_(std::move(impl)) {}
  SurfaceCapabilities capabilities() const;
  std::expected<void, std::string> configure(const Device& device, const SurfaceConfiguration& config);
  // The texture to draw this frame into; empty before configure.
  Texture acquire();
  // Copies the frame to the window, swaps, and waits until no more than the configured latency of
  // presented frames is unfinished.
  void present();
  // Presented frames whose GPU work is not known to have finished (at most the latency after present).
  uint32_t frames_in_flight() const;
  const std::shared_ptr<detail::SurfaceImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::SurfaceImpl> impl_;
};

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  bool force_fallback_adapter = false;
  const Surface* compatible_surface = nullptr;
};

class Instance {
 public:
  explicit Instance(Backends backends) : backends_(backends) {}
  Backends backends() const { return backends_; }
  // A window's GL context; call prepare_window_attributes before creating the window.
  std::expected<Surface, std::string> create_surface(SDL_Window* window);
  // Without a surface: a headless context. Nothing when GL is not among the back ends or no driver
  // gives a 4.5 core context. A software rasteriser counts as an adapter, fallback or not.
  std::optional<Adapter> request_adapter(const RequestAdapterOptions& options);

 private:
  Backends backends_;
};

// What was recorded under one render pass label: draw calls, and their elements (vertices, or
// indices when indexed) times instances.
struct PassDrawCount {
  std::string label;
  uint64_t draws = 0;
  uint64_t elements = 0;
};

// A test aid that compares what the renderer meant to draw with what it really recorded. While one
// is installed, every draw recorded into a render pass adds to its pass label's entry (passes that
// share a label share an entry). The game never installs one; recording then pays one pointer test
// per pass and per draw.
struct DrawCounter {
  std::vector<PassDrawCount> passes;  // in order of each label's first pass
  // The entry of `label`, or an empty one when no pass had it.
  PassDrawCount of(std::string_view label) const;
};
// Null uninstalls. Main thread only, like all recording.
void set_draw_counter(DrawCounter* counter);

// One pass of a submitted command buffer as a pass profile saw it run.
struct PassProfileEntry {
  std::string label;
  double ms = 0.0;         // from the pass's start to its last pixel, earlier work finished first
  double cpu_ms = 0.0;     // the process's CPU time over the same span: the driver's threads' work,
                           // which a loaded machine does not stretch as it stretches `ms`
  uint64_t fragments = 0;  // fragment shader invocations, when `counted`
  uint64_t vertices = 0;   // vertex shader invocations, when `counted`
  bool counted = false;    // the driver counts shader invocations
};

// A benchmark aid for a software rasteriser, where passes run one after another on the same
// threads: while one is installed, the replay finishes all earlier work before each render or
// compute pass and the pass itself after it, so each entry's time is that pass's alone, and counts
// the pass's shader invocations where the driver can. Passes are appended in the order they ran.
// With `per_draw`, every draw is measured the same way too, as an entry "<pass> / <pipeline>" ahead
// of its pass's entry, and the draws carry the counts instead of the pass. The game never installs
// one: it would stall the pipeline at every pass.
struct PassProfile {
  std::vector<PassProfileEntry> passes;
  bool per_draw = false;
};
// Null uninstalls. Main thread only, like all recording and submission.
void set_pass_profile(PassProfile* profile);

// SDL's GL attributes for a 4.5 core context with no depth in the window itself (drawing happens
// in textures). Call before SDL_CreateWindow.
void prepare_window_attributes();

}  // namespace hv::gpu

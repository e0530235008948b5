// Plain values of the GPU layer: formats, usages, descriptors. No GL in here, so the renderer and the
// UI kit can describe their resources without pulling in the driver's headers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv::gpu {

// Noop has no bit in Backends, so no set of back ends can include it.
enum class Backend : uint8_t { Noop, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };

// A set of back ends. Only GL is real here; the others exist so a restriction naming them can leave
// the instance without an adapter.
struct Backends {
  // Holds the OR of the k constants below. The default of 0 is the empty set, so has() is false
  // for every back end.
  uint32_t bits = 0;
  static constexpr uint32_t kVulkan = 1u << 0;
  static constexpr uint32_t kDx12 = 1u << 1;
  static constexpr uint32_t kMetal = 1u << 2;
  static constexpr uint32_t kGl = 1u << 3;
  static constexpr uint32_t kBrowserWebGpu = 1u << 4;
  // All five bits together, 0x1F.
  static constexpr Backends all() { return {kVulkan | kDx12 | kMetal | kGl | kBrowserWebGpu}; }
  // True if any bit of `b` is present, so a mask of several back ends asks "any of". For example,
  // Backends{kGl}.has(kGl | kMetal) is true, while Backends{kGl}.has(kVulkan | kMetal) is false.
  constexpr bool has(uint32_t b) const { return (bits & b) != 0; }
  // Compares `bits`, so two sets are equal only when they have exactly the same members.
  friend constexpr bool operator==(Backends, Backends) = default;
};

// The spelling used in adapter labels: "Noop", "Vulkan", "Metal", "Dx12", "Gl", "BrowserWebGpu".
const char* backend_name(Backend b);

enum class TextureFormat : uint8_t {
  R8Unorm,
  Rg8Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  R16Float,
  Rg16Float,
  Rgba16Float,
  R32Float,
  Rg32Float,
  Rgba32Float,
  R32Uint,
  Rgb10a2Unorm,
  Depth16Unorm,
  Depth24Plus,
  Depth32Float,
  Bc5RgUnorm,
  Bc7RgbaUnorm,
  Bc7RgbaUnormSrgb,
};

struct FormatInfo {
  // With block_size 4, a row 10 texels wide covers ceil(10 / 4) = 3 blocks, so it takes 3 ×
  // block_bytes bytes.
  uint32_t block_bytes;  // bytes of one texel, or of one 4x4 block for compressed formats
  uint32_t block_size;   // 1, or 4 for block-compressed formats
  bool depth;
  bool srgb;
};
FormatInfo format_info(TextureFormat f);

namespace BufferUsage {
// Each flag is a distinct bit that gets ORed into BufferDescriptor::usage. For example, kVertex |
// kCopyDst = 0x28.
constexpr uint32_t kMapRead = 1u << 0;
constexpr uint32_t kMapWrite = 1u << 1;
constexpr uint32_t kCopySrc = 1u << 2;
constexpr uint32_t kCopyDst = 1u << 3;
constexpr uint32_t kIndex = 1u << 4;
constexpr uint32_t kVertex = 1u << 5;
constexpr uint32_t kUniform = 1u << 6;
constexpr uint32_t kStorage = 1u << 7;
constexpr uint32_t kIndirect = 1u << 8;
constexpr uint32_t kQueryResolve = 1u << 9;
}  // namespace BufferUsage

namespace TextureUsage {
// These values overlap those of BufferUsage (kCopySrc is 1 here but 4 there), so a mask is only
// meaningful for the kind of resource it was built for.
constexpr uint32_t kCopySrc = 1u << 0;
constexpr uint32_t kCopyDst = 1u << 1;
constexpr uint32_t kTextureBinding = 1u << 2;
constexpr uint32_t kStorageBinding = 1u << 3;
constexpr uint32_t kRenderAttachment = 1u << 4;
}  // namespace TextureUsage

namespace ShaderStage {
// The bits of BindGroupLayoutEntry::visibility.
constexpr uint32_t kVertex = 1u << 0;
constexpr uint32_t kFragment = 1u << 1;
constexpr uint32_t kCompute = 1u << 2;
}  // namespace ShaderStage

namespace ColorWrite {
constexpr uint32_t kRed = 1u << 0;
constexpr uint32_t kGreen = 1u << 1;
constexpr uint32_t kBlue = 1u << 2;
constexpr uint32_t kAlpha = 1u << 3;
// All four channel bits together; this is the default write_mask of ColorTargetState.
constexpr uint32_t kAll = 0xF;
}  // namespace ColorWrite

struct Extent3d {
  // A default extent is one texel, not empty, so a descriptor that never sets its size still
  // describes a 1×1×1 texture.
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth_or_array_layers = 1;
};

struct Origin3d {
  uint32_t x = 0, y = 0, z = 0;
};

struct Color {
  // All four components default to 0, so a default colour is transparent black.
  double r = 0, g = 0, b = 0, a = 0;
};

// WebGPU's default limits: what a device gets when it asks for no more.
struct Limits {
  uint32_t max_texture_dimension_1d = 8192;
  uint32_t max_texture_dimension_2d = 8192;
  uint32_t max_texture_dimension_3d = 2048;
  uint32_t max_texture_array_layers = 256;
  uint32_t max_bind_groups = 4;
  uint32_t max_bindings_per_bind_group = 16;
  uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  // 65536 bytes is 64 KiB.
  uint32_t max_uniform_buffer_binding_size = 65536;
  // 134217728 bytes is 128 MiB.
  uint32_t max_storage_buffer_binding_size = 134217728;
  // Offsets of uniform buffer bindings must be multiples of this, 256 bytes.
  uint32_t min_uniform_buffer_offset_alignment = 256;
  uint32_t min_storage_buffer_offset_alignment = 256;
  uint32_t max_vertex_buffers = 8;
  uint32_t max_vertex_attributes = 16;
  uint32_t max_vertex_buffer_array_stride = 2048;
  uint32_t max_color_attachments = 8;
  // 268435456 bytes is 256 MiB; this is the only 64-bit limit.
  uint64_t max_buffer_size = 268435456;
};

namespace Feature {
constexpr uint32_t kTextureCompressionBc = 1u << 0;
constexpr uint32_t kTimestampQuery = 1u << 1;
}  // namespace Feature

enum class PowerPreference : uint8_t { None, LowPower, HighPerformance };

struct AdapterInfo {
  std::string name;
  std::string vendor;
  std::string driver;
  Backend backend = Backend::Gl;
};

struct BufferDescriptor {
  std::string label;
  // A size of 0 and usage of 0 are the defaults, so a descriptor must set both to describe a
  // usable buffer.
  uint64_t size = 0;
  uint32_t usage = 0;
  bool mapped_at_creation = false;
};

enum class TextureDimension : uint8_t { D1, D2, D3 };
// Undefined leaves the view's dimension to be taken from the texture, as in WebGPU.
enum class TextureViewDimension : uint8_t { Undefined, D1, D2, D2Array, Cube, CubeArray, D3 };

struct TextureDescriptor {
  std::string label;
  Extent3d size;
  uint32_t mip_level_count = 1;
  uint32_t sample_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  uint32_t usage = 0;
};

struct TextureViewDescriptor {
  // An unset format or count means the texture's own format, or every level or layer from the base
  // onwards.
  std::optional<TextureFormat> format;
  TextureViewDimension dimension = TextureViewDimension::Undefined;
  uint32_t base_mip_level = 0;
  std::optional<uint32_t> mip_level_count;
  uint32_t base_array_layer = 0;
  std::optional<uint32_t> array_layer_count;
};

enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : uint8_t { Nearest, Linear };
enum class CompareFunction : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  // Unset means an ordinary sampler; set makes it a comparison sampler using this function.
  std::optional<CompareFunction> compare;
  // A value of 1 means no anisotropic filtering.
  uint16_t max_anisotropy = 1;
};

enum class BindingType : uint8_t { UniformBuffer, StorageBuffer, ReadOnlyStorageBuffer, Sampler, Texture };

// GL has no separate samplers in shaders: a texture is sampled through the sampler bound to its unit.
// A texture entry therefore names the sampler entry of the same group it is sampled with.
struct BindGroupLayoutEntry {
  uint32_t binding = 0;
  uint32_t visibility = 0;
  BindingType type = BindingType::UniformBuffer;
  bool has_dynamic_offset = false;
  // Set on Texture entries only: it holds the `binding` of the Sampler entry in the same group
  // that the texture is sampled with.
  std::optional<uint32_t> sampler_binding;
};

// Where (group, binding) lands among GL's binding points; shaders write
// layout(binding = gl_binding(group, binding)).
constexpr uint32_t kBindingsPerGroup = 16;
// For example, group 1 and binding 3 give 19. Groups stay apart only while binding < 16, the same
// as max_bindings_per_bind_group; binding 16 of group 0 would collide with binding 0 of group 1.
constexpr uint32_t gl_binding(uint32_t group, uint32_t binding) { return group * kBindingsPerGroup + binding; }

enum class PrimitiveTopology : uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class FrontFace : uint8_t { Ccw, Cw };
enum class CullMode : uint8_t { None, Front, Back };
enum class IndexFormat : uint8_t { Uint16, Uint32 };
enum class VertexStepMode : uint8_t { Vertex, Instance };
enum class VertexFormat : uint8_t {
  Float32,
  Float32x2,
  Float32x3,
  Float32x4,
  Uint32,
  Uint32x2,
  Uint32x4,
  Sint32,
  Unorm8x4,
  Uint8x4,
  Float16x2,
  Float16x4,
};

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x4;
  // Byte offset of the attribute inside one element of the buffer.
  uint64_t offset = 0;
  uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  // Bytes from one element to the next; an element advances per vertex or per instance according
  // to step_mode.
  uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

enum class BlendFactor : uint8_t {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
  SrcAlphaSaturated,
  Constant,
  OneMinusConstant,
};
enum class BlendOperation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendOperation operation = BlendOperation::Add;
  // The defaults One and Zero give src · 1 + dst · 0, which simply replaces the target.
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
};

struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
  static BlendState alpha_blending() {
    // Colour is src·srcA + dst·(1−srcA). For example, red at alpha 0.5 over black gives 0.5 red.
    return {{BlendOperation::Add, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha},
            {BlendOperation::Add, BlendFactor::One, BlendFactor::OneMinusSrcAlpha}};
  }
  static BlendState premultiplied() {
    // For colours already multiplied by their alpha, the colour is src + dst·(1−srcA), with no
    // second multiply.
    return {{BlendOperation::Add, BlendFactor::One, BlendFactor::OneMinusSrcAlpha},
            {BlendOperation::Add, BlendFactor::One, BlendFactor::OneMinusSrcAlpha}};
  }
};

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  // Unset means no blending: the fragment is written as it is.
  std::optional<BlendState> blend;
  uint32_t write_mask = ColorWrite::kAll;
};

struct DepthBiasState {
  int32_t constant = 0;
  float slope_scale = 0.0f;
  float clamp = 0.0f;
};

struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write_enabled = false;
  // With writes off and Always, the default state lets every fragment pass and leaves depth
  // untouched.
  CompareFunction depth_compare = CompareFunction::Always;
  DepthBiasState bias;
};

enum class LoadOp : uint8_t { Clear, Load };
enum class StoreOp : uint8_t { Store, Discard };

enum class PresentMode : uint8_t { Fifo, FifoRelaxed, Immediate, Mailbox };

enum class MapMode : uint8_t { Read, Write };
enum class MapStatus : uint8_t { Success, Failed };

}  // namespace hv::gpu

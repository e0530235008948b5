/*
 * Draws the interface on the GPU with three pipelines: one for quads, one for sprites and one for
 * clearing. The quad pipeline draws every UiQuad in a single instanced draw over a font atlas. The
 * sprite pipeline uses one bind group per built-in picture, and each draw picks its 48-byte
 * uniform slot by dynamic offset. The clear pipeline is built the first time a region is redrawn.
 * new_ui_renderer creates every buffer and pipeline; each frame, upload_ui_quads writes the quads
 * and globals before a pass records the draws. draw_ui_pass draws the backdrop, its inset, the
 * quads, then the sprites held in UiSpritePass::draws. changed_ui_region compares two quad lists
 * to find the rectangle that draw_ui_region must clear and redraw under a scissor.
 */
#include "hv_client/render/ui_pass.hpp"

#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/render/bloom.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/picture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace hv::ui::pictures {
// Each returns one picture's built-in PNG bytes; kPictures pairs them with names.
std::span<const uint8_t> hv_mark_bytes();
std::span<const uint8_t> icon_quick_fight_bytes();
std::span<const uint8_t> icon_server_bytes();
std::span<const uint8_t> icon_create_bytes();
std::span<const uint8_t> icon_hangar_bytes();
std::span<const uint8_t> icon_settings_bytes();
std::span<const uint8_t> icon_quit_bytes();
std::span<const uint8_t> icon_ping_bytes();
std::span<const uint8_t> icon_roundel_bytes();
std::span<const uint8_t> icon_weapons_bytes();
std::span<const uint8_t> icon_heart_bytes();
std::span<const uint8_t> icon_chat_bytes();
std::span<const uint8_t> icon_globe_bytes();
std::span<const uint8_t> icon_download_bytes();
}  // namespace hv::ui::pictures

namespace hv::client {
namespace {

using namespace hv::gpu;

// Holds a function pointer rather than the bytes, so the table can be constexpr and a picture's
// bytes are fetched only when asked for.
struct PictureEntry {
  UiPictureSpec spec;
  std::span<const uint8_t> (*bytes)();
};

// This order is the order of ui_picture_table and of UiSpritePass::pictures. The sizes here are
// not used for upload, which takes the decoded PNG's own width and height.
constexpr std::array<PictureEntry, 14> kPictures = {{
    {{"hv_mark", 400, 330}, ui::pictures::hv_mark_bytes},
    {{"icon_quick_fight", 256, 256}, ui::pictures::icon_quick_fight_bytes},
    {{"icon_server", 256, 256}, ui::pictures::icon_server_bytes},
    {{"icon_create", 256, 256}, ui::pictures::icon_create_bytes},
    {{"icon_hangar", 256, 256}, ui::pictures::icon_hangar_bytes},
    {{"icon_settings", 256, 256}, ui::pictures::icon_settings_bytes},
    {{"icon_quit", 256, 256}, ui::pictures::icon_quit_bytes},
    {{"icon_ping", 256, 256}, ui::pictures::icon_ping_bytes},
    {{"icon_roundel", 256, 256}, ui::pictures::icon_roundel_bytes},
    {{"icon_weapons", 256, 256}, ui::pictures::icon_weapons_bytes},
    {{"icon_heart", 256, 256}, ui::pictures::icon_heart_bytes},
    {{"icon_chat", 256, 256}, ui::pictures::icon_chat_bytes},
    {{"icon_globe", 256, 256}, ui::pictures::icon_globe_bytes},
    {{"icon_download", 256, 256}, ui::pictures::icon_download_bytes},
}};

// The std140 block is 16 bytes and matches the four floats upload_ui_quads writes into the 16-byte
// "ui globals" buffer; pad fills the last four bytes.
constexpr std::string_view kUiGlobals = R"(
layout(std140, binding = 0) uniform Globals {
  vec2 screen;
  float srgb;
  float pad;
} g;
)";

// Two triangles over the unit square; y runs down in pixels and up in clip space.
constexpr std::string_view kCorners = R"(
const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, 0.0),
                                 vec2(1.0, 1.0));
vec4 to_clip(vec2 px) { return vec4(px.x / g.screen.x * 2.0 - 1.0, 1.0 - px.y / g.screen.y * 2.0, 0.0, 1.0); }
)";

// Each instance is one UiQuad read from attributes 0 to 3, and gl_VertexID 0 to 5 picks a corner
// of kCorners. For example, rect (10, 20, 110, 60) at corner (1, 1) gives px (110, 60), v_size
// (100, 40) and v_local (100, 40), the pixel position inside the quad measured from its top left.
constexpr std::string_view kUiVertex = R"(
layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 uv;
layout(location = 2) in vec4 color;
layout(location = 3) in vec4 params;

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;
layout(location = 2) flat out vec4 v_params;
layout(location = 3) flat out vec2 v_size;
layout(location = 4) out vec2 v_local;

void main() {
  vec2 c = kCorners[gl_VertexID];
  vec2 px = rect.xy + (rect.zw - rect.xy) * c;
  gl_Position = to_clip(px);
  v_uv = uv.xy + (uv.zw - uv.xy) * c;
  v_color = color;
  v_params = params;
  v_size = rect.zw - rect.xy;
  v_local = c * v_size;
}
)";

// params.x picks the shape: above 1.5 a ring of width params.y; above 0.5 a distance-field glyph
// with spread params.y; otherwise params.z > 0 chamfers the corners selected by the bits of
// params.w, and anything else is a flat fill. The bits are 1 top left, 2 top right, 4 bottom right
// and 8 bottom left, since v_local y grows downward. For a chamfer of 8 at (2, 2): (4 - 8) ×
// 0.7071 + 0.5 is below 0, so the pixel is cut; at (6, 6) it is 3.3, clamped to 1, so the pixel is
// kept. The factor 0.7071 turns x + y into a distance across the 45-degree cut. For a ring of 40 ×
// 40 with width 4, outer is 20: r = 18 is fully kept, while r = 15 falls inside the hole.
constexpr std::string_view kUiFragment = R"(
layout(binding = 1) uniform sampler2D atlas;

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 2) flat in vec4 v_params;
layout(location = 3) flat in vec2 v_size;
layout(location = 4) in vec2 v_local;

layout(location = 0) out vec4 frag;

void main() {
  float d = texture(atlas, v_uv).r;
  float a = v_color.a;
  if (v_params.x > 1.5) {
    // Ring: one-pixel soft edges inside and out; a width past the radius fills the disc.
    vec2 p = v_local - v_size / 2.0;
    float r = length(p);
    float outer = min(v_size.x, v_size.y) / 2.0;
    a *= clamp(outer - r + 0.5, 0.0, 1.0) * clamp(r - (outer - v_params.y) + 0.5, 0.0, 1.0);
  } else if (v_params.x > 0.5) {
    // The field is 0.5 on the outline and moves 0.5 over the spread, so the edge stays about a
    // pixel wide at any size.
    float w = 0.5 / max(v_params.y, 1.0);
    a *= wgsl_smoothstep(0.5 - w, 0.5 + w, d);
  } else if (v_params.z > 0.0) {
    uint bits = uint(v_params.w + 0.5);
    float ch = v_params.z;
    float x = v_local.x, y = v_local.y, rx = v_size.x - x, by = v_size.y - y;
    float cut = 1.0;
    if ((bits & 1u) != 0u) cut = min(cut, clamp((x + y - ch) * 0.7071 + 0.5, 0.0, 1.0));
    if ((bits & 2u) != 0u) cut = min(cut, clamp((rx + y - ch) * 0.7071 + 0.5, 0.0, 1.0));
    if ((bits & 4u) != 0u) cut = min(cut, clamp((rx + by - ch) * 0.7071 + 0.5, 0.0, 1.0));
    if ((bits & 8u) != 0u) cut = min(cut, clamp((x + by - ch) * 0.7071 + 0.5, 0.0, 1.0));
    a *= cut;
  }
  // Colours are given as they should look; an sRGB target encodes them back.
  vec3 rgb = v_color.rgb;
  if (g.srgb > 0.5) rgb = pow(max(rgb, vec3(0.0)), vec3(2.2));
  frag = vec4(rgb, a);
}
)";

// One triangle over the whole target, written transparent black (the clip rectangle keeps it to a region).
constexpr std::string_view kClearVertex = R"(
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The clear pipeline sets no blend state, unlike blended_target, so these zeros replace the pixels
// instead of blending over them.
constexpr std::string_view kClearFragment = R"(
layout(location = 0) out vec4 frag;
void main() { frag = vec4(0.0); }
)";

// The std140 layout is 48 bytes, kUiSpriteGlobalsBytes: screen, srgb and alpha fill 16 bytes, then
// rect and tint 16 each. draw_ui_sprites writes it as 12 floats, always with alpha 1.
constexpr std::string_view kSpriteGlobals = R"(
layout(std140, binding = 0) uniform Globals {
  vec2 screen;
  float srgb;
  float alpha;
  vec4 rect;
  vec4 tint;
} g;
)";

// No vertex buffers are used: the rectangle comes from the uniform slot, and the UV equals the
// corner, so the whole picture is stretched over the rectangle.
constexpr std::string_view kSpriteVertex = R"(
layout(location = 0) out vec2 v_uv;

void main() {
  vec2 c = kCorners[gl_VertexID];
  gl_Position = to_clip(g.rect.xy + (g.rect.zw - g.rect.xy) * c);
  v_uv = c;
}
)";

// A tint whose alpha is 0 keeps the picture's own colours.
constexpr std::string_view kSpriteFragment = R"(
layout(binding = 1) uniform sampler2D img;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 frag;

void main() {
  vec4 t = texture(img, v_uv);
  vec3 rgb = t.rgb;
  float a = t.a * g.alpha;
  // A tint turns the picture's alpha into a mask: a flat-coloured icon.
  if (g.tint.a > 0.0) {
    rgb = g.tint.rgb;
    a *= g.tint.a;
  }
  if (g.srgb > 0.5) rgb = pow(max(rgb, vec3(0.0)), vec3(2.2));
  frag = vec4(rgb, a);
}
)";

// Passes a value through unchanged and prefixes an error with `what`, giving for example "ui
// quads: <error>".
template <class T>
std::expected<T, std::string> ui_labelled(std::expected<T, std::string> r, std::string_view what) {
  if (!r) return std::unexpected(fmt::format("{}: {}", what, r.error()));
  return r;
}

// The font atlas and the pictures both use these settings: linear magnification and minification,
// nearest between mip levels, with the level of detail clamped to 0–32.
Sampler ui_sampler(Device& device, std::string label) {
  SamplerDescriptor s;
  s.label = std::move(label);
  s.mag_filter = s.min_filter = FilterMode::Linear;
  s.mipmap_filter = FilterMode::Nearest;
  s.lod_min_clamp = 0.0f;
  s.lod_max_clamp = 32.0f;
  return device.create_sampler(s);
}

// Both the quad and the sprite pipelines use this, so later draws composite over earlier ones in
// draw order.
ColorTargetState blended_target(TextureFormat format) {
  ColorTargetState t;
  t.format = format;
  t.blend = BlendState::alpha_blending();
  t.write_mask = ColorWrite::kAll;
  return t;
}

// A 2-D texture filled with tightly packed rows.
std::expected<TextureView, std::string> upload_texture(Device& device, Queue& queue, std::string label,
                                                       TextureFormat format, uint32_t width, uint32_t height,
                                                       uint32_t texel_bytes, std::span<const uint8_t> pixels) {
  // Rows are taken as exactly width × texel_bytes with no padding; a 256 × 256 RGBA picture gives
  // 1024 bytes per row. The texture can only be sampled and copied into, and every error names
  // `label`.
  TextureDescriptor td;
  td.label = label;
  td.size = {width, height, 1};
  td.format = format;
  td.usage = TextureUsage::kTextureBinding | TextureUsage::kCopyDst;
  auto tex = ui_labelled(device.create_texture(td), label);
  if (!tex) return std::unexpected(tex.error());
  auto w = queue.write_texture({*tex, 0, {}}, std::as_bytes(pixels), {0, width * texel_bytes, height},
                               {width, height, 1});
  if (!w) return std::unexpected(fmt::format("{}: {}", label, w.error()));
  return ui_labelled(tex->create_view(), label);
}

// A failure in either shader stage is reported under shader_label, while a pipeline failure is
// reported under label. Culling is off, so the winding of kCorners does not matter.
std::expected<RenderPipeline, std::string> make_pipeline(Device& device, const std::string& label,
                                                         const PipelineLayout& layout, const std::string& vs_code,
                                                         const std::string& fs_code, std::vector<VertexBufferLayout> buffers,
                                                         TextureFormat format, std::string_view shader_label) {
  auto vs = ui_labelled(device.create_shader_module({std::string(shader_label), ShaderStage::kVertex, vs_code}),
                     shader_label);
  if (!vs) return std::unexpected(vs.error());
  auto fs = ui_labelled(device.create_shader_module({std::string(shader_label), ShaderStage::kFragment, fs_code}),
                     shader_label);
  if (!fs) return std::unexpected(fs.error());
  RenderPipelineDescriptor d;
  d.label = label;
  d.layout = layout;
  d.vertex = *vs;
  d.fragment = *fs;
  d.buffers = std::move(buffers);
  d.topology = PrimitiveTopology::TriangleList;
  d.cull_mode = CullMode::None;
  d.sample_count = 1;
  d.targets = {blended_target(format)};
  return ui_labelled(device.create_render_pipeline(d), label);
}

}  // namespace

// Built once on the first call, in kPictures order; the function-local static keeps the returned
// span valid.
std::span<const UiPictureSpec> ui_picture_table() {
  static const std::array<UiPictureSpec, kPictures.size()> specs = [] {
    std::array<UiPictureSpec, kPictures.size()> s{};
    for (size_t i = 0; i < kPictures.size(); ++i) s[i] = kPictures[i].spec;
    return s;
  }();
  return specs;
}

// A linear search that takes the first matching name; the bytes function is called only for that
// entry.
std::span<const uint8_t> ui_picture_png(std::string_view name) {
  for (const PictureEntry& p : kPictures) {
    if (p.spec.name == name) return p.bytes();
  }
  return {};
}

// The parts are joined in this order because to_clip in kCorners reads g, and the vertex body
// calls to_clip.
std::string ui_vertex_source() {
  std::string body(kUiGlobals);
  body += kCorners;
  body += kUiVertex;
  return compose_shader(body);
}

// The fragment stage needs the globals but not kCorners.
std::string ui_fragment_source() {
  std::string body(kUiGlobals);
  body += kUiFragment;
  return compose_shader(body);
}

// The clear shaders read no uniforms, so no globals block is prepended.
std::string ui_clear_vertex_source() { return compose_shader(kClearVertex); }

std::string ui_clear_fragment_source() { return compose_shader(kClearFragment); }

std::string ui_sprite_vertex_source() {
  std::string body(kSpriteGlobals);
  body += kCorners;
  body += kSpriteVertex;
  return compose_shader(body);
}

std::string ui_sprite_fragment_source() {
  std::string body(kSpriteGlobals);
  body += kSpriteFragment;
  return compose_shader(body);
}

// One uniform buffer holds 256 slots of 256 bytes each. Every picture gets its own bind group
// sharing that buffer and one sampler, and binding 0 takes a dynamic offset so each draw selects
// its own slot.
std::expected<UiSpritePass, std::string> new_ui_sprite_pipeline(Device& device, Queue& queue, TextureFormat format) {
  UiSpritePass pass;
  const std::array<BindGroupLayoutEntry, 3> entries = {{
      {0, ShaderStage::kVertex | ShaderStage::kFragment, BindingType::UniformBuffer, true, std::nullopt},
      {1, ShaderStage::kFragment, BindingType::Texture, false, 2u},
      {2, ShaderStage::kFragment, BindingType::Sampler, false, std::nullopt},
  }};
  auto layout = ui_labelled(device.create_bind_group_layout(entries), "ui sprite layout");
  if (!layout) return std::unexpected(layout.error());
  const std::array<BindGroupLayout, 1> groups = {*layout};
  const PipelineLayout pl = device.create_pipeline_layout(groups);
  auto pipeline = make_pipeline(device, "ui sprite pipeline", pl, ui_sprite_vertex_source(),
                                ui_sprite_fragment_source(), {}, format, "ui sprite shader");
  if (!pipeline) return std::unexpected(pipeline.error());
  pass.pipeline = *pipeline;

  const Sampler sampler = ui_sampler(device, "ui sprite sampler");
  auto globals = ui_labelled(device.create_buffer({"ui sprite globals", kUiSpriteSlotBytes * kMaxUiSprites,
                                                BufferUsage::kUniform | BufferUsage::kCopyDst, false}),
                          "ui sprite globals");
  if (!globals) return std::unexpected(globals.error());
  pass.globals = *globals;

  // A picture that fails to decode is skipped, so pictures may hold fewer than 14 entries and
  // set_ui_sprite_draws then drops that name. A failed upload or bind group instead aborts the
  // whole construction.
  for (const PictureEntry& entry : kPictures) {
    const auto picture = ui::decode_png_rgba(entry.bytes());
    if (!picture) continue;
    auto view = upload_texture(device, queue, std::string(entry.spec.name), TextureFormat::Rgba8Unorm, picture->width,
                               picture->height, 4, picture->pixels);
    if (!view) return std::unexpected(view.error());
    std::array<BindGroupEntry, 3> e{};
    e[0].binding = 0;
    e[0].buffer = pass.globals;
    // Binding 0 is bound as only 48 bytes, so an offset of i × 256 exposes exactly slot i.
    e[0].size = kUiSpriteGlobalsBytes;
    e[1].binding = 1;
    e[1].texture_view = *view;
    e[2].binding = 2;
    e[2].sampler = sampler;
    auto group = ui_labelled(device.create_bind_group(*layout, e), "ui sprite bind group");
    if (!group) return std::unexpected(group.error());
    pass.pictures.emplace_back(std::string(entry.spec.name), *group);
  }
  // The reservations cover the 256-draw cap, so the per-frame vectors do not reallocate within it.
  pass.srgb = format_encodes_srgb(format);
  pass.draws.reserve(kMaxUiSprites);
  pass.staging.reserve(kUiSpriteSlotBytes * kMaxUiSprites);
  return pass;
}

// Builds, in order, the R8Unorm atlas (one byte per texel), the sampler, the globals, the layout
// and group, the quad pipeline, the quad buffer, the sprite pass and the backdrop; the first error
// is returned.
std::expected<UiRenderer, std::string> new_ui_renderer(Device& device, Queue& queue, TextureFormat format) {
  UiRenderer ui;
  const ui::FontAtlas& atlas = ui::shared_font_atlas();
  auto atlas_view = upload_texture(device, queue, "ui font atlas", TextureFormat::R8Unorm, atlas.width, atlas.height,
                                   1, atlas.pixels);
  if (!atlas_view) return std::unexpected(atlas_view.error());
  const Sampler sampler = ui_sampler(device, "ui sampler");
  auto globals = ui_labelled(device.create_buffer({"ui globals", 16, BufferUsage::kUniform | BufferUsage::kCopyDst, false}),
                          "ui globals");
  if (!globals) return std::unexpected(globals.error());
  ui.globals = *globals;

  // Binding 0 has no dynamic offset, since one set of globals serves the whole frame.
  const std::array<BindGroupLayoutEntry, 3> entries = {{
      {0, ShaderStage::kVertex | ShaderStage::kFragment, BindingType::UniformBuffer, false, std::nullopt},
      {1, ShaderStage::kFragment, BindingType::Texture, false, 2u},
      {2, ShaderStage::kFragment, BindingType::Sampler, false, std::nullopt},
  }};
  auto layout = ui_labelled(device.create_bind_group_layout(entries), "ui layout");
  if (!layout) return std::unexpected(layout.error());
  std::array<BindGroupEntry, 3> e{};
  e[0].binding = 0;
  e[0].buffer = ui.globals;
  e[1].binding = 1;
  e[1].texture_view = *atlas_view;
  e[2].binding = 2;
  e[2].sampler = sampler;
  auto group = ui_labelled(device.create_bind_group(*layout, e), "ui bind group");
  if (!group) return std::unexpected(group.error());
  ui.group = *group;

  const std::array<BindGroupLayout, 1> groups = {*layout};
  const PipelineLayout pl = device.create_pipeline_layout(groups);
  // One UiQuad per instance: four Float32x4 attributes at byte offsets 0, 16, 32 and 48 feed rect,
  // uv, color and params at shader locations 0 to 3.
  std::vector<VertexBufferLayout> buffers = {{sizeof(ui::UiQuad),
                                              VertexStepMode::Instance,
                                              {{VertexFormat::Float32x4, 0, 0},
                                               {VertexFormat::Float32x4, 16, 1},
                                               {VertexFormat::Float32x4, 32, 2},
                                               {VertexFormat::Float32x4, 48, 3}}}};
  auto pipeline = make_pipeline(device, "ui pipeline", pl, ui_vertex_source(), ui_fragment_source(),
                                std::move(buffers), format, "ui shader");
  if (!pipeline) return std::unexpected(pipeline.error());
  ui.pipeline = *pipeline;

  // The buffer is sized to kInitialUiQuadCapacity, which is quad_capacity's starting value, so
  // upload_ui_quads grows it only when a frame exceeds 4096 quads.
  auto quads = ui_labelled(device.create_buffer({"ui quads", uint64_t{kInitialUiQuadCapacity} * sizeof(ui::UiQuad),
                                              BufferUsage::kVertex | BufferUsage::kCopyDst, false}),
                        "ui quads");
  if (!quads) return std::unexpected(quads.error());
  ui.quads = *quads;
  ui.srgb = format_encodes_srgb(format);
  // The format is kept so the clear pipeline can be built later for the same targets.
  ui.format = format;

  auto sprites = new_ui_sprite_pipeline(device, queue, format);
  if (!sprites) return std::unexpected(sprites.error());
  ui.sprites = std::move(*sprites);
  auto backdrop = create_backdrop_pipeline(device, format);
  if (!backdrop) return std::unexpected(backdrop.error());
  ui.backdrop = std::move(*backdrop);
  return ui;
}

// Keeps the sprites' order, so later sprites draw over earlier ones. Each name takes the first
// picture whose name matches. Draws beyond 256 are stored here but never drawn.
void set_ui_sprite_draws(UiSpritePass& pass, std::span<const ui::UiSprite> sprites) {
  pass.draws.clear();
  for (const ui::UiSprite& s : sprites) {
    for (size_t i = 0; i < pass.pictures.size(); ++i) {
      if (pass.pictures[i].first != s.name) continue;
      pass.draws.push_back({s.x0, s.y0, s.x1, s.y1, i, s.tint});
      break;
    }
  }
}

// With no draws nothing is written or drawn. Otherwise each slot is 12 floats, 48 bytes, and the
// rest of its 256 bytes is zero.
std::expected<void, std::string> draw_ui_sprites(UiSpritePass& pass, Queue& queue, RenderPass& render_pass,
                                                 uint32_t width, uint32_t height) {
  if (pass.draws.empty()) return {};
  const size_t n = std::min<size_t>(pass.draws.size(), kMaxUiSprites);
  // Every slot of the frame goes up in one write; slot i is what draw i reads at offset 256 x i.
  pass.staging.assign(n * kUiSpriteSlotBytes, std::byte{0});
  for (size_t i = 0; i < n; ++i) {
    const UiSpriteDraw& d = pass.draws[i];
    const std::array<float, 12> g = {static_cast<float>(width), static_cast<float>(height), pass.srgb ? 1.0f : 0.0f,
                                     1.0f, d.x0, d.y0, d.x1, d.y1, d.tint[0], d.tint[1], d.tint[2], d.tint[3]};
    std::memcpy(pass.staging.data() + i * kUiSpriteSlotBytes, g.data(), sizeof g);
  }
  // The last slot needs only its 48 bytes.
  const size_t bytes = (n - 1) * kUiSpriteSlotBytes + kUiSpriteGlobalsBytes;
  if (auto w = queue.write_buffer(pass.globals, 0, std::span(pass.staging).first(bytes)); !w) {
    return std::unexpected("ui sprite globals: " + w.error());
  }
  render_pass.set_pipeline(pass.pipeline);
  for (size_t i = 0; i < n; ++i) {
    // i stays at most 255, so the offset is at most 65280; with its 48 bytes, the slot ends within
    // the 65536-byte buffer.
    const std::array<uint32_t, 1> offset = {static_cast<uint32_t>(i * kUiSpriteSlotBytes)};
    render_pass.set_bind_group(0, pass.pictures[pass.draws[i].picture].second, offset);
    // Six vertices draw the two triangles of kCorners, one instance.
    render_pass.draw(6, 1);
  }
  return {};
}

namespace {

// The frame's quads and the target's size into the renderer's buffers.
std::expected<void, std::string> upload_ui_quads(UiRenderer& ui, Device& device, Queue& queue, uint32_t width,
                                                 uint32_t height, std::span<const ui::UiQuad> quads) {
  // The buffer grows to the largest frame seen and stays there.
  if (quads.size() > ui.quad_capacity) {
    // Sizes above 2^31 are refused because bit_ceil of such a uint32_t cannot be represented. For
    // example, 5000 quads give a capacity of 8192. The old buffer is replaced without copying,
    // since every frame rewrites the buffer from offset 0.
    if (quads.size() > (size_t{1} << 31)) return std::unexpected(fmt::format("ui quads: {} quads", quads.size()));
    const uint32_t capacity = std::bit_ceil(static_cast<uint32_t>(quads.size()));
    auto grown = ui_labelled(device.create_buffer({"ui quads", uint64_t{capacity} * sizeof(ui::UiQuad),
                                                BufferUsage::kVertex | BufferUsage::kCopyDst, false}),
                          "ui quads");
    if (!grown) return std::unexpected(grown.error());
    ui.quads = *grown;
    ui.quad_capacity = capacity;
  }
  // An empty frame skips the quad write, but the globals are still written.
  if (!quads.empty()) {
    if (auto w = queue.write_buffer(ui.quads, 0, std::as_bytes(quads)); !w) return std::unexpected("ui quads: " + w.error());
  }
  const std::array<float, 4> globals = {static_cast<float>(width), static_cast<float>(height), ui.srgb ? 1.0f : 0.0f,
                                        0.0f};
  if (auto w = queue.write_buffer(ui.globals, 0, std::as_bytes(std::span(globals))); !w) {
    return std::unexpected("ui globals: " + w.error());
  }
  return {};
}

// Uses an empty pipeline layout, no vertex buffers and an unblended target.
std::expected<RenderPipeline, std::string> make_clear_pipeline(Device& device, TextureFormat format) {
  auto vs = ui_labelled(device.create_shader_module({"ui clear shader", ShaderStage::kVertex, ui_clear_vertex_source()}),
                        "ui clear shader");
  if (!vs) return std::unexpected(vs.error());
  auto fs = ui_labelled(
      device.create_shader_module({"ui clear shader", ShaderStage::kFragment, ui_clear_fragment_source()}),
      "ui clear shader");
  if (!fs) return std::unexpected(fs.error());
  RenderPipelineDescriptor d;
  d.label = "ui clear pipeline";
  d.layout = device.create_pipeline_layout({});
  d.vertex = *vs;
  d.fragment = *fs;
  d.topology = PrimitiveTopology::TriangleList;
  d.cull_mode = CullMode::None;
  d.sample_count = 1;
  ColorTargetState target;
  target.format = format;
  d.targets = {target};
  return ui_labelled(device.create_render_pipeline(d), "ui clear pipeline");
}

// A quad's corners as whole pixels of the target, widened by one, or none when they are no numbers.
std::optional<std::array<int64_t, 4>> quad_pixels(const ui::UiQuad& q) {
  for (const float c : {q.x0, q.y0, q.x1, q.y1}) {
    if (!std::isfinite(c)) return std::nullopt;
  }
  std::array<int64_t, 4> out{};
  const std::array<float, 4> v = {std::min(q.x0, q.x1), std::min(q.y0, q.y1), std::max(q.x0, q.x1),
                                  std::max(q.y0, q.y1)};
  for (size_t i = 0; i < 4; ++i) {
    // Far past any target, yet safe to convert.
    const float c = std::clamp(i < 2 ? std::floor(v[i]) - 1.0f : std::ceil(v[i]) + 1.0f, -1e9f, 1e9f);
    out[i] = static_cast<int64_t>(c);
  }
  return out;
}

}  // namespace

std::optional<UiRegion> changed_ui_region(std::span<const ui::UiQuad> before, std::span<const ui::UiQuad> after,
                                          uint32_t width, uint32_t height) {
  const UiRegion whole{0, 0, width, height};
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  bool any = false;
  const size_t n = std::max(before.size(), after.size());
  for (size_t i = 0; i < n; ++i) {
    // As bytes, so a NaN that stays counts as unchanged and a changed sign of zero as changed.
    if (i < before.size() && i < after.size() && std::memcmp(&before[i], &after[i], sizeof(ui::UiQuad)) == 0) continue;
    // A null entry stands for an index past the end of that list.
    for (const ui::UiQuad* q : {i < before.size() ? &before[i] : nullptr, i < after.size() ? &after[i] : nullptr}) {
      if (!q) continue;
      const auto px = quad_pixels(*q);
      if (!px) return whole;
      any = true;
      x0 = std::min(x0, (*px)[0]);
      y0 = std::min(y0, (*px)[1]);
      x1 = std::max(x1, (*px)[2]);
      y1 = std::max(y1, (*px)[3]);
    }
  }
  if (!any) return std::nullopt;
  // x0 and y0 are clamped first, so clamping x1 and y1 to at least them keeps the width and height
  // from going negative.
  x0 = std::clamp<int64_t>(x0, 0, width);
  y0 = std::clamp<int64_t>(y0, 0, height);
  x1 = std::clamp<int64_t>(x1, x0, width);
  y1 = std::clamp<int64_t>(y1, y0, height);
  return UiRegion{static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1 - x0),
                  static_cast<uint32_t>(y1 - y0)};
}

// The quads are uploaded even when the region is empty; the pass is then begun and ended with
// nothing drawn. The target is loaded, so pixels outside the scissor keep their contents.
std::expected<void, std::string> draw_ui_region(UiRenderer& ui, Device& device, Queue& queue, CommandEncoder& encoder,
                                                const TextureView& target, uint32_t width, uint32_t height,
                                                std::span<const ui::UiQuad> quads, UiRegion region) {
  if (!ui.clear_pipeline) {
    auto p = make_clear_pipeline(device, ui.format);
    if (!p) return std::unexpected(p.error());
    ui.clear_pipeline = *p;
  }
  if (auto u = upload_ui_quads(ui, device, queue, width, height, quads); !u) return u;
  RenderPassDescriptor rp;
  rp.label = "ui pass";
  rp.color_attachments.push_back({target, {}, LoadOp::Load, StoreOp::Store, Color{}});
  auto pass = encoder.begin_render_pass(rp);
  if (region.width == 0 || region.height == 0) {
    pass.end();
    return {};
  }
  // The scissor clips both the clear triangle and the quads that follow it.
  pass.set_scissor_rect(region.x, region.y, region.width, region.height);
  pass.set_pipeline(*ui.clear_pipeline);
  // Vertices 0, 1 and 2 give clip corners (-1, -1), (3, -1) and (-1, 3), one triangle covering the
  // whole target.
  pass.draw(3);
  if (!quads.empty()) {
    pass.set_pipeline(ui.pipeline);
    pass.set_bind_group(0, ui.group);
    pass.set_vertex_buffer(0, ui.quads);
    pass.draw(6, static_cast<uint32_t>(quads.size()));
  }
  pass.end();
  return {};
}

// Draws in this order: upload, then clear or load, then the menu backdrop, its inset, the quads
// and the sprites. On a backdrop error the pass is ended before returning, so the encoder is not
// left inside an open pass.
std::expected<void, std::string> draw_ui_pass(UiRenderer& ui, Device& device, Queue& queue, CommandEncoder& encoder,
                                              const TextureView& target, uint32_t width, uint32_t height,
                                              std::span<const ui::UiQuad> quads, std::optional<Color> clear) {
  if (auto u = upload_ui_quads(ui, device, queue, width, height, quads); !u) return u;

  RenderPassDescriptor rp;
  rp.label = "ui pass";
  rp.color_attachments.push_back({target, {}, clear ? LoadOp::Clear : LoadOp::Load, StoreOp::Store,
                                  clear.value_or(Color{})});
  auto pass = encoder.begin_render_pass(rp);
  if (auto b = draw_menu_backdrop(ui.backdrop, queue, pass, width, height); !b) {
    pass.end();
    return b;
  }
  if (auto b = draw_backdrop_inset(ui.backdrop, queue, pass, width, height); !b) {
    pass.end();
    return b;
  }
  if (!quads.empty()) {
    pass.set_pipeline(ui.pipeline);
    pass.set_bind_group(0, ui.group);
    pass.set_vertex_buffer(0, ui.quads);
    pass.draw(6, static_cast<uint32_t>(quads.size()));
  }
  // Sprites go after the quads so the pictures lie over them; their error is returned only after
  // pass.end().
  auto sprites = draw_ui_sprites(ui.sprites, queue, pass, width, height);
  pass.end();
  return sprites;
}

}  // namespace hv::client

/*
 * Builds every GPU object the renderer needs, in a fixed order, and provides the setters that
 * later replace the parts that depend on a setting. renderer_new fills a Renderer step by step,
 * and each step that can fail returns its error prefixed with the step's label through need, so
 * the caller gets one string. set_msaa_samples, set_shadow_quality and set_grade_lut rebuild only
 * what the changed setting feeds: pipelines at a new sample count, or the scene bind group over
 * new shadow maps. The shader clock helpers turn the frame counter or the time since start into
 * the float the shaders read. The AO level is held in one process-wide atomic rather than in any
 * Renderer.
 */
#include "hv_client/render/renderer.hpp"

#include "hv_client/platform/log.hpp"
#include "hv_client/render/flat_shader.hpp"
#include "hv_client/render/grade_table.hpp"
#include "hv_client/render/surface_layers.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace hv::client {
namespace {

// Every renderer of the process (window, shot scene, recorder) reads the same level.
std::atomic<uint8_t> g_ao_level{2};

// Keeps the texture's layer count, edge and mip count equal to kSurfaceLayers, kSurfaceEdge and
// kSurfaceLevels, so the two sets cannot drift apart and leave upload_surface_layers writing a
// layout the texture was not created with.
static_assert(kSurfaceLayerCount == kSurfaceLayers && kSurfaceLayerSize == kSurfaceEdge &&
              kSurfaceMipLevels == kSurfaceLevels);

// Widened to 64 bits before multiplying, so the byte count cannot wrap in 32-bit arithmetic.
constexpr uint64_t kInstanceBufferBytes = uint64_t{kMaxFlatInstances} * sizeof(RenderInstance);

template <class T>
std::expected<T, std::string> need(std::expected<T, std::string> v, const char* what) {
  if (!v) return std::unexpected(std::string(what) + ": " + v.error());
  return v;
}

std::expected<gpu::Buffer, std::string> make_buffer(gpu::Device& d, const char* label, uint64_t size, uint32_t usage) {
  // The label names both the GPU buffer and its error message.
  return need(d.create_buffer({label, size, usage, false}), label);
}

// The generated surface layers, every mip level of every layer written on its own.
std::expected<void, std::string> upload_surface_layers(Renderer& r) {
  const std::vector<SurfaceLayer> layers = build_surface_layers();
  for (uint32_t layer = 0; layer < layers.size(); ++layer) {
    for (uint32_t level = 0; level < layers[layer].levels.size(); ++level) {
      // The edge halves per mip and never drops below 1: level 0 is 256, level 3 is 32 and level 8
      // is 1. Rows are edge * 4 bytes because Rgba8Unorm has four bytes per texel, and the layer
      // goes in the z of the origin.
      const uint32_t edge = std::max(kSurfaceLayerSize >> level, 1u);
      const std::vector<uint8_t>& data = layers[layer].levels[level];
      auto w = r.queue.write_texture({r.surface_textures, level, {0, 0, layer}}, std::as_bytes(std::span(data)),
                                     {0, edge * 4, edge}, {edge, edge, 1});
      // The first failed write stops the upload, leaving later levels unwritten.
      if (!w) return std::unexpected("surface textures: " + w.error());
    }
  }
  return {};
}

std::expected<void, std::string> build_globals_group(Renderer& r) {
  // The binding numbers (0–4, 6, 7, 9, with 5 and 8 unused) must match the layout in renderer_new.
  // The shadow maps appear twice, at 4 and at 9.
  std::array<gpu::BindGroupEntry, 8> e{};
  e[0].binding = 0;
  e[0].buffer = r.globals;
  e[1].binding = 1;
  e[1].texture_view = r.surface_view;
  e[2].binding = 2;
  e[2].sampler = r.surface_sampler;
  e[3].binding = 3;
  e[3].buffer = r.shadow.uniform;
  e[4].binding = 4;
  e[4].texture_view = r.shadow.maps;
  e[5].binding = 6;
  e[5].sampler = r.shadow.sampler;
  e[6].binding = 7;
  e[6].texture_view = r.cockpit_lcd_view;
  e[7].binding = 9;
  e[7].texture_view = r.shadow.maps;
  // globals_group is assigned only on success, so a failure keeps the previous group usable.
  auto g = need(r.device.create_bind_group(r.globals_layout, e), "globals bind group");
  if (!g) return std::unexpected(g.error());
  r.globals_group = *g;
  return {};
}

std::expected<void, std::string> build_scene_pipelines(Renderer& r) {
  // Scene pipelines render into the Rgba16Float scene target at the current msaa_samples; the last
  // argument selects opaque (false) or transparent (true).
  auto opaque = create_flat_pipeline(r.device, r.flat_vertex, r.flat_fragment, r.pipeline_layout,
                                     gpu::TextureFormat::Rgba16Float, r.msaa_samples, false);
  if (!opaque) return std::unexpected("hv opaque pipeline: " + opaque.error());
  auto transparent = create_flat_pipeline(r.device, r.flat_vertex, r.flat_fragment, r.pipeline_layout,
                                          gpu::TextureFormat::Rgba16Float, r.msaa_samples, true);
  if (!transparent) return std::unexpected("hv transparent pipeline: " + transparent.error());
  // Both pipelines are stored only after both are built, so a failure leaves the old pair intact.
  r.scene_opaque = *opaque;
  r.scene_transparent = *transparent;
  // The lazily built unshadowed and plain variants were made for the old pipelines. They are
  // dropped, and their failure flags cleared, so the next frame that needs them builds them again.
  ++r.scene_pipeline_builds;
  r.unshadowed_flat.reset();
  r.unshadowed_flat_failed = false;
  r.plain_flat = {};
  r.plain_flat_failed = false;
  return {};
}

}  // namespace

std::optional<float> parse_fixed_frame_dt(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view s(value);
  float f = 0.0f;
  // The whole string must parse: "0.016" gives 0.016f, while "0.016s" and "" are rejected.
  // std::from_chars also rejects leading spaces and '+'.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
  // A clock of inf or NaN would poison every shader that reads it: such a value counts as unset.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(f)) return std::nullopt;
  return f;
}

float shader_clock(const Renderer& r, std::chrono::steady_clock::time_point now) {
  // With a fixed step the clock depends only on the frame count: frame 120 at 1/60 reads 2.0,
  // however long the frames took.
  if (r.fixed_frame_dt) return static_cast<float>(r.frame_count) * *r.fixed_frame_dt;
  // Clamped at zero in case now is earlier than start.
  const auto since = std::max(now - r.start, std::chrono::steady_clock::duration::zero());
  // Whole seconds and the nanosecond remainder are converted separately, so the fraction is not
  // rounded away inside one large nanosecond count.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  const float t = static_cast<float>(secs.count()) + static_cast<float>(nanos.count()) / 1e9f;
  // Wrapped within the hour so the shaders' sines keep their precision.
  return std::fmod(t, 3600.0f);
}

float advance_shader_clock(Renderer& r, std::chrono::steady_clock::time_point now) {
  // The count is raised before the clock is read, so the first frame under a fixed step reads 1 *
  // dt, not 0.
  ++r.frame_count;
  return shader_clock(r, now);
}

std::array<float, 3> normalise_or_up(std::array<float, 3> v) {
  // A zero length makes inv infinite, and NaN input makes it NaN; both fail isnormal. For example,
  // (3, 0, 4) gives inv 0.2 and returns (0.6, 0, 0.8).
  const float inv = 1.0f / std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
  if (!std::isnormal(inv) || inv <= 0.0f) return {0.0f, 1.0f, 0.0f};
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

std::expected<Renderer, std::string> renderer_new(gpu::Device device, gpu::Queue queue,
                                                  gpu::TextureFormat surface_format) {
  // Each step below fills one part of r. An early return drops r, together with everything made
  // before the failure.
  Renderer r(std::move(device), std::move(queue), surface_format);
  using gpu::BindingType;
  namespace ShaderStage = gpu::ShaderStage;
  namespace BU = gpu::BufferUsage;
  namespace TU = gpu::TextureUsage;

  // 1. "hv shader".
  auto vs = need(r.device.create_shader_module({"hv shader", ShaderStage::kVertex, flat_vertex_shader()}), "hv shader");
  if (!vs) return std::unexpected(vs.error());
  auto fs =
      need(r.device.create_shader_module({"hv shader", ShaderStage::kFragment, flat_fragment_shader()}), "hv shader");
  if (!fs) return std::unexpected(fs.error());
  r.flat_vertex = *vs;
  r.flat_fragment = *fs;

  // 2. "globals".
  auto globals = make_buffer(r.device, "globals", kGlobalsBytes, BU::kUniform | BU::kCopyDst);
  if (!globals) return std::unexpected(globals.error());
  r.globals = *globals;

  // 3. "globals layout". The LCD is sampled with the surface sampler. GL binds a sampler to each
  // texture, so the shadow maps are bound a second time without one (9): the blocker search reads
  // their plain depth, which a comparison sampler would not give.
  const std::array<gpu::BindGroupLayoutEntry, 8> layout = {{
      {0, ShaderStage::kVertex | ShaderStage::kFragment, BindingType::UniformBuffer, false, std::nullopt},
      {1, ShaderStage::kFragment, BindingType::Texture, false, 2u},
      {2, ShaderStage::kFragment, BindingType::Sampler, false, std::nullopt},
      {3, ShaderStage::kFragment, BindingType::UniformBuffer, false, std::nullopt},
      {4, ShaderStage::kFragment, BindingType::Texture, false, 6u},
      {6, ShaderStage::kFragment, BindingType::Sampler, false, std::nullopt},
      {7, ShaderStage::kFragment, BindingType::Texture, false, 2u},
      {9, ShaderStage::kFragment, BindingType::Texture, false, std::nullopt},
  }};
  auto gl = need(r.device.create_bind_group_layout(layout), "globals layout");
  if (!gl) return std::unexpected(gl.error());
  r.globals_layout = *gl;

  // 4. "surface textures".
  gpu::TextureDescriptor st;
  st.label = "surface textures";
  // A 256 x 256 array of 14 layers with 9 mips, which takes the edge from 256 down to 1.
  st.size = {kSurfaceLayerSize, kSurfaceLayerSize, kSurfaceLayerCount};
  st.mip_level_count = kSurfaceMipLevels;
  st.format = gpu::TextureFormat::Rgba8Unorm;
  st.usage = TU::kCopyDst | TU::kTextureBinding;
  auto surface = need(r.device.create_texture(st), "surface textures");
  if (!surface) return std::unexpected(surface.error());
  r.surface_textures = *surface;
  // The layers are uploaded before the view is made and before any bind group refers to it.
  if (auto f = upload_surface_layers(r); !f) return std::unexpected(f.error());
  gpu::TextureViewDescriptor sv;
  // A 2-D array view exposes every layer to the shader at binding 1.
  sv.dimension = gpu::TextureViewDimension::D2Array;
  auto surface_view = need(r.surface_textures.create_view(sv), "surface textures view");
  if (!surface_view) return std::unexpected(surface_view.error());
  r.surface_view = *surface_view;

  // 5. "cockpit lcd".
  gpu::TextureDescriptor lcd;
  lcd.label = "cockpit lcd";
  lcd.size = {kCockpitLcdWidth, kCockpitLcdHeight, 1};
  lcd.format = gpu::TextureFormat::Rgba8Unorm;
  // RenderAttachment lets cockpit_ui draw into it, and TextureBinding lets binding 7 sample it.
  lcd.usage = TU::kTextureBinding | TU::kRenderAttachment;
  auto lcd_tex = need(r.device.create_texture(lcd), "cockpit lcd");
  if (!lcd_tex) return std::unexpected(lcd_tex.error());
  r.cockpit_lcd = *lcd_tex;
  auto lcd_view = need(r.cockpit_lcd.create_view(), "cockpit lcd view");
  if (!lcd_view) return std::unexpected(lcd_view.error());
  r.cockpit_lcd_view = *lcd_view;
  // The cockpit UI targets Rgba8Unorm to match the LCD texture, not the surface format.
  auto cockpit_ui = new_ui_renderer(r.device, r.queue, gpu::TextureFormat::Rgba8Unorm);
  if (!cockpit_ui) return std::unexpected(cockpit_ui.error());
  r.cockpit_ui = std::move(*cockpit_ui);

  // 6. "surface sampler".
  gpu::SamplerDescriptor ss;
  ss.label = "surface sampler";
  ss.address_mode_u = gpu::AddressMode::Repeat;
  ss.address_mode_v = gpu::AddressMode::Repeat;
  // u and v repeat to tile, while w is clamped. The lod ceiling of 32 is above the 9 mips, so
  // every level stays reachable.
  ss.address_mode_w = gpu::AddressMode::ClampToEdge;
  ss.mag_filter = ss.min_filter = ss.mipmap_filter = gpu::FilterMode::Linear;
  ss.lod_min_clamp = 0.0f;
  ss.lod_max_clamp = 32.0f;
  r.surface_sampler = r.device.create_sampler(ss);

  // 7, 8. Shadows and the scene group.
  auto shadow = create_shadow_state(r.device, 2);
  if (!shadow) return std::unexpected(shadow.error());
  r.shadow = *shadow;
  if (auto g = build_globals_group(r); !g) return std::unexpected(g.error());

  // 9. The four flat pipelines.
  const std::array<gpu::BindGroupLayout, 1> groups = {r.globals_layout};
  // One bind group layout, so globals is group 0 for every flat pipeline.
  r.pipeline_layout = r.device.create_pipeline_layout(groups);
  if (auto p = build_scene_pipelines(r); !p) return std::unexpected(p.error());
  // HUD pipelines draw straight into the surface format at one sample, so set_msaa_samples leaves
  // them alone.
  auto hud_opaque =
      create_flat_pipeline(r.device, r.flat_vertex, r.flat_fragment, r.pipeline_layout, surface_format, 1, false);
  if (!hud_opaque) return std::unexpected("hv opaque pipeline: " + hud_opaque.error());
  auto hud_transparent =
      create_flat_pipeline(r.device, r.flat_vertex, r.flat_fragment, r.pipeline_layout, surface_format, 1, true);
  if (!hud_transparent) return std::unexpected("hv transparent pipeline: " + hud_transparent.error());
  r.hud_opaque = *hud_opaque;
  r.hud_transparent = *hud_transparent;

  // 10. World instances.
  auto inst = make_buffer(r.device, "instances", kInstanceBufferBytes, BU::kVertex | BU::kCopyDst);
  if (!inst) return std::unexpected(inst.error());
  r.instances = *inst;

  // 11. The skybox.
  auto skybox = create_skybox_state(r.device);
  if (!skybox) return std::unexpected(skybox.error());
  r.skybox = std::move(*skybox);

  // 12. The billboard quad: two triangles over (-1, -1)..(1, 1).
  const std::array<float, 12> quad = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
  auto quad_buf = make_buffer(r.device, "billboard quad", sizeof(quad), BU::kVertex);
  if (!quad_buf) return std::unexpected(quad_buf.error());
  if (auto w = r.queue.write_buffer(*quad_buf, 0, std::as_bytes(std::span(quad))); !w) {
    return std::unexpected("billboard quad: " + w.error());
  }
  r.billboard_quad = *quad_buf;
  // Built at the current sample count and rebuilt by set_msaa_samples.
  auto soft = create_soft_billboard_pass(r.device, r.globals_layout, gpu::TextureFormat::Rgba16Float,
                                         gpu::TextureFormat::Depth32Float, r.msaa_samples);
  if (!soft) return std::unexpected(soft.error());
  r.soft_billboards = std::move(*soft);

  // 13. The composite, the label and interface UI renderers, the model pipelines, the GPU timer.
  auto bloom = create_bloom_pass(r.device, r.queue, surface_format);
  if (!bloom) return std::unexpected(bloom.error());
  r.bloom_pass = std::move(*bloom);
  // The label and interface renderers are made the same way, each with its own UiRenderer in the
  // surface format.
  for (UiRenderer* ui : {&r.label_ui, &r.interface_ui}) {
    auto made = new_ui_renderer(r.device, r.queue, surface_format);
    if (!made) return std::unexpected(made.error());
    *ui = std::move(*made);
  }
  // The model pipelines share the scene's bind group layout, colour format and sample count.
  auto pbr = build_pbr_pipelines(r.device, r.queue, r.globals_layout, gpu::TextureFormat::Rgba16Float, r.msaa_samples);
  if (!pbr) return std::unexpected(pbr.error());
  r.pbr = std::move(*pbr);
  auto timer = create_gpu_timer(r.device, r.queue);
  if (!timer) return std::unexpected(timer.error());
  r.gpu_timer = std::move(*timer);

  // 14. HUD instances and billboards.
  auto hud = make_buffer(r.device, "instances", kInstanceBufferBytes, BU::kVertex | BU::kCopyDst);
  if (!hud) return std::unexpected(hud.error());
  r.hud_instances = *hud;
  // Sized for kInitialBillboardCapacity, the value billboard_capacity starts at.
  auto bb = make_buffer(r.device, "billboards", uint64_t{kInitialBillboardCapacity} * sizeof(Billboard),
                        BU::kVertex | BU::kCopyDst);
  if (!bb) return std::unexpected(bb.error());
  r.billboards = *bb;

  // 15. Clocks.
  r.start = std::chrono::steady_clock::now();
  r.fixed_frame_dt = parse_fixed_frame_dt(std::getenv("HV_FIXED_FRAME_DT"));
  return r;
}

std::expected<void, std::string> set_msaa_samples(Renderer& r, uint32_t n) {
  // Any count but 1 becomes 4: 0, 2 and 8 all give 4.
  const uint32_t samples = n == 1 ? 1 : 4;
  if (samples == r.msaa_samples) return {};
  // Stored before rebuilding, because build_scene_pipelines reads r.msaa_samples.
  r.msaa_samples = samples;
  // The next frame makes them again at the new count.
  r.depth_target.reset();
  r.msaa_colour_target.reset();
  if (auto p = build_scene_pipelines(r); !p) return p;
  // The skybox's pipeline, once a sky has made its shader.
  if (r.skybox.features) {
    auto sky = create_skybox_pipeline(r.device, r.skybox, samples);
    if (!sky) return std::unexpected(sky.error());
    r.skybox.pipeline = *sky;
    ++r.skybox.pipeline_builds;
  }
  if (auto p = rebuild_pbr_pipelines(r.pbr, r.device, gpu::TextureFormat::Rgba16Float, samples); !p) return p;
  auto soft = create_soft_billboard_pass(r.device, r.globals_layout, gpu::TextureFormat::Rgba16Float,
                                         gpu::TextureFormat::Depth32Float, samples);
  if (!soft) return std::unexpected(soft.error());
  r.soft_billboards = std::move(*soft);
  return {};
}

void set_shadow_quality(Renderer& r, uint8_t level) {
  auto changed = resize_shadow_maps(r.shadow, r.device, level);
  // An error is only logged; nothing else in the renderer changes.
  if (!changed) {
    log_line("Renderer: shadow maps: " + changed.error());
    return;
  }
  // The scene group holds the map views: only new maps need a new group.
  if (!*changed) return;
  // On failure the old group is kept and the error logged.
  if (auto g = build_globals_group(r); !g) log_line("Renderer: " + g.error());
}

// Values above 1 become 2: 0 stays 0, 1 stays 1, and 7 becomes 2.
void set_ao_level(uint8_t level) { g_ao_level.store(level == 0 ? 0 : (level == 1 ? 1 : 2)); }

uint8_t ao_level() { return g_ao_level.load(); }

void set_screen_fade(Renderer& r, float fade) {
  // NaN would pass a plain clamp unchanged; it fades nothing instead.
  r.screen_fade = std::isnan(fade) ? 0.0f : std::clamp(fade, 0.0f, 1.0f);
}

std::expected<void, std::string> set_grade_lut(Renderer& r, const GradeTable& grade) {
  // If the bloom grade is refused, nothing below runs, so exposure, vignette and auto exposure
  // stay as they were.
  if (auto set = set_bloom_grade(r.bloom_pass, r.device, r.queue, grade.lut); !set) return set;
  const sim::AutoExposureDef& ae = grade.auto_exposure;
  // Copied field by field, in the order the renderer's AutoExposureDef declares them.
  r.auto_exposure = {ae.enabled, ae.key, ae.strength, ae.min_stops, ae.max_stops, ae.brighten_rate, ae.darken_rate};
  r.exposure_stops = grade.exposure;
  r.grade_vignette = grade.vignette;
  // Makes the next frame's exposure start afresh rather than adapt from the old value.
  r.exposure_snap = true;
  return {};
}

void set_sun_direction_override(Renderer& r, std::array<float, 3> sun_direction,
                                std::array<float, 3> sky_sun_direction) {
  r.map_sun_set = true;
  r.map_sun_direction = normalise_or_up(sun_direction);
  const auto sky = normalise_or_up(sky_sun_direction);
  // Only xyz is replaced; w, the sun disc's cosine, keeps its current value.
  r.sky_sun = {sky[0], sky[1], sky[2], r.sky_sun[3]};
}

void set_ship_model_draws(Renderer& r, std::vector<ModelDraw> draws) { r.ship_model_draws = std::move(draws); }

std::span<const PassTime> gpu_pass_times(const Renderer& r) {
  // The span views the timer's own results, so it changes when they do.
  if (!r.gpu_timer) return {};
  return r.gpu_timer->results;
}

uint64_t renderer_add_gltf_model(Renderer& r, const GlbModel& model) {
  // The model index comes from the model table's own count.
  return pbr_add_gltf_model(r.pbr, r.device, r.queue, model);
}

}  // namespace hv::client

// One 3-D frame, in its fixed pass order: cockpit screen, uploads, targets, the shadow passes, the
// main pass, the glow and glass pass with the soft billboards, contact shading, the black hole, the
// fog, the sun flare, the composite, the HUD and the world labels. With a GPU timer, the passes up to
// the composite are timed.
#include "hv_client/platform/log.hpp"
#include "hv_client/render/chunked_terrain.hpp"
#include "hv_client/render/flat_shader.hpp"
#include "hv_client/render/renderer.hpp"

#include "hv_json/fatal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace hv::client {
namespace {

using namespace hv::gpu;

// True when "cockpit lcd" already holds the picture of `quads`: the same quads, bit for bit (so a
// NaN or a negative zero never passes for another value), and nothing on the screen's pass but
// them, since a picture or a backdrop there would be drawn from state of its own.
bool cockpit_screen_drawn(const Renderer& r, std::span<const ui::UiQuad> quads) {
  if (!r.cockpit_lcd_quads || r.cockpit_ui.backdrop.current || !r.cockpit_ui.sprites.draws.empty()) return false;
  const std::vector<ui::UiQuad>& drawn = *r.cockpit_lcd_quads;
  return drawn.size() == quads.size() &&
         (quads.empty() || std::memcmp(drawn.data(), quads.data(), quads.size_bytes()) == 0);
}

// The part of "cockpit lcd" that `quads` change, when drawing that part alone is worth it: the
// screen holds the picture of the last quads, drawn with nothing else, and the change covers less
// than half of it (the scope's moving marks usually cover a tenth). None: draw it whole.
std::optional<UiRegion> cockpit_screen_region(const Renderer& r, std::span<const ui::UiQuad> quads) {
  if (!r.cockpit_lcd_quads || r.cockpit_ui.backdrop.current || !r.cockpit_ui.sprites.draws.empty()) {
    return std::nullopt;
  }
  const auto region = changed_ui_region(*r.cockpit_lcd_quads, quads, kCockpitLcdWidth, kCockpitLcdHeight);
  if (!region) return std::nullopt;
  const uint64_t area = uint64_t{region->width} * region->height;
  if (2 * area >= uint64_t{kCockpitLcdWidth} * kCockpitLcdHeight) return std::nullopt;
  return region;
}

std::expected<FrameTarget, std::string> make_target(Device& device, const char* label, TextureFormat format,
                                                    uint32_t samples, uint32_t usage, uint32_t w, uint32_t h) {
  TextureDescriptor td;
  td.label = label;
  td.size = {w, h, 1};
  td.sample_count = samples;
  td.format = format;
  td.usage = usage;
  auto tex = device.create_texture(td);
  if (!tex) return std::unexpected(fmt::format("{}: {}", label, tex.error()));
  auto view = tex->create_view();
  if (!view) return std::unexpected(fmt::format("{}: {}", label, view.error()));
  return FrameTarget{*tex, *view, w, h};
}

bool needs_target(const std::optional<FrameTarget>& t, uint32_t w, uint32_t h) {
  return !t || t->width != w || t->height != h;
}

// Lowers every range to the cap and drops those left empty; returns how many instances went.
uint64_t clamp_batch(FlatInstanceBatch& batch) {
  const uint64_t count = batch.instances.size();
  if (count <= kMaxFlatInstances) return 0;
  for (FlatDrawRange& range : batch.ranges) range.end = std::min(range.end, kMaxFlatInstances);
  std::erase_if(batch.ranges, [](const FlatDrawRange& range) { return range.first >= range.end; });
  return count - kMaxFlatInstances;
}

std::expected<void, std::string> upload_batch(Queue& queue, const Buffer& buffer, const FlatInstanceBatch& batch) {
  const size_t n = std::min<size_t>(batch.instances.size(), kMaxFlatInstances);
  if (n == 0) return {};
  auto w = queue.write_buffer(buffer, 0, std::as_bytes(std::span(batch.instances).first(n)));
  if (!w) return std::unexpected("instances: " + w.error());
  return {};
}

// One range of flat instances, drawn as its mesh asks.
void draw_range(RenderPass& pass, const GpuMesh& m, const FlatDrawRange& range) {
  pass.set_vertex_buffer(0, m.vertices);
  const uint32_t instances = range.end - range.first;
  if (m.indices) {
    pass.set_index_buffer(*m.indices, m.index_format);
    pass.draw_indexed(m.element_count, instances, 0, 0, range.first);
  } else {
    pass.draw(m.element_count, instances, 0, range.first);
  }
}

// A chunked terrain range, one instance at a time: the chunk ranges `mode` selects (every chunk at
// full detail for a turned or scaled instance), each one indexed draw of that single instance.
void draw_chunked_range(RenderPass& pass, Renderer& r, const GpuMesh& m, const FlatDrawRange& range,
                        const ChunkCullMode& mode) {
  pass.set_vertex_buffer(0, m.vertices);
  pass.set_index_buffer(*m.indices, IndexFormat::Uint32);
  std::vector<ChunkRange>& ranges = r.scratch.chunk_ranges;
  for (uint32_t i = range.first; i < range.end; ++i) {
    select_instance_chunks(*m.chunks, r.scratch.world.instances[i], mode, ranges);
    for (const auto& [first, end] : ranges) {
      if (end > first) pass.draw_indexed(end - first, 1, first, 0, i);
    }
  }
}

// True when an instance of the range may be drawn as baked scenery or an energy wall, by the flat
// shader's own tests of its material (a NaN takes neither).
bool flat_range_has_scenery(const FlatInstanceBatch& batch, const FlatDrawRange& range) {
  for (uint32_t i = range.first; i < range.end && i < batch.instances.size(); ++i) {
    const Vec4f& m = batch.instances[i].material;
    if (m[2] < 0.0f || m[1] < -0.5f) return true;
  }
  return false;
}

// The pipeline of a range: the one without scenery when the range has none and it was made.
const RenderPipeline& flat_range_pipeline(const FlatInstanceBatch& batch, const FlatDrawRange& range,
                                          const RenderPipeline& general, const RenderPipeline* plain) {
  return plain && !flat_range_has_scenery(batch, range) ? *plain : general;
}

// The ranges of one kind (opaque or transparent) with `pipeline`, or `plain` for those without
// scenery, each set before the first range that takes it after another.
void draw_ranges(RenderPass& pass, Renderer& r, const FlatInstanceBatch& batch, bool transparent,
                 const RenderPipeline& pipeline, const RenderPipeline* plain) {
  const RenderPipeline* current = nullptr;
  ChunkCullMode camera_mode;
  if (r.last_view_proj) camera_mode.planes = frustum_planes(*r.last_view_proj);
  for (const FlatDrawRange& range : batch.ranges) {
    if (range.transparent != transparent) continue;
    const RenderPipeline& wanted = flat_range_pipeline(batch, range, pipeline, plain);
    if (&wanted != current) {
      pass.set_pipeline(wanted);
      current = &wanted;
    }
    const GpuMesh& mesh = r.meshes[range.mesh];
    if (mesh.chunks) {
      draw_chunked_range(pass, r, mesh, range, camera_mode);
    } else {
      draw_range(pass, mesh, range);
    }
  }
}

// The flat pipelines of the frame: without the shadow lookups while shadows are off (made the
// first time; should that fail, the shadowed ones, whose factor is 1 then too).
struct FlatPipelines {
  const RenderPipeline* scene_opaque;
  const RenderPipeline* scene_transparent;
  const RenderPipeline* hud_opaque;
  const RenderPipeline* hud_transparent;
  const Renderer::UnshadowedFlat* plain = nullptr;  // the same four without scenery, when made
};

// The four flat pipelines of `fs`, as the renderer's are made.
std::expected<Renderer::UnshadowedFlat, std::string> make_flat_set(Renderer& r, const ShaderModule& fs) {
  Renderer::UnshadowedFlat made;
  const std::array<std::pair<RenderPipeline*, bool>, 4> scene_hud = {
      {{&made.scene_opaque, false}, {&made.scene_transparent, true}, {&made.hud_opaque, false},
       {&made.hud_transparent, true}}};
  for (size_t i = 0; i < scene_hud.size(); ++i) {
    const bool scene = i < 2;
    auto p = create_flat_pipeline(r.device, r.flat_vertex, fs, r.pipeline_layout,
                                  scene ? TextureFormat::Rgba16Float : r.surface_format, scene ? r.msaa_samples : 1,
                                  scene_hud[i].second);
    if (!p) return std::unexpected(p.error());
    *scene_hud[i].first = *p;
  }
  return made;
}

// The pipelines without scenery for the shadow lookups `shadows`, made the first time; none when
// they could not be (logged once: the general ones draw everything then).
const Renderer::UnshadowedFlat* plain_flat(Renderer& r, bool shadows) {
  std::optional<Renderer::UnshadowedFlat>& slot = r.plain_flat[shadows ? 1 : 0];
  if (slot) return &*slot;
  if (r.plain_flat_failed) return nullptr;
  auto fail = [&](const std::string& e) -> const Renderer::UnshadowedFlat* {
    log_line("Renderer: flat pipelines without scenery: " + e);
    r.plain_flat_failed = true;
    return nullptr;
  };
  auto fs = r.device.create_shader_module({"hv shader", ShaderStage::kFragment, flat_fragment_shader(shadows, false)});
  if (!fs) return fail(fs.error());
  auto made = make_flat_set(r, *fs);
  if (!made) return fail(made.error());
  slot = std::move(*made);
  return &*slot;
}

FlatPipelines flat_pipelines(Renderer& r) {
  FlatPipelines shadowed{&r.scene_opaque, &r.scene_transparent, &r.hud_opaque, &r.hud_transparent};
  if (r.shadow.quality != 0 || r.unshadowed_flat_failed) {
    shadowed.plain = plain_flat(r, true);
    return shadowed;
  }
  if (!r.unshadowed_flat) {
    auto fail = [&](const std::string& e) {
      log_line("Renderer: flat pipelines without shadows: " + e);
      r.unshadowed_flat_failed = true;
      shadowed.plain = plain_flat(r, true);
      return shadowed;
    };
    auto fs = r.device.create_shader_module({"hv shader", ShaderStage::kFragment, flat_fragment_shader(false)});
    if (!fs) return fail(fs.error());
    auto made = make_flat_set(r, *fs);
    if (!made) return fail(made.error());
    r.unshadowed_flat = std::move(*made);
  }
  const Renderer::UnshadowedFlat& u = *r.unshadowed_flat;
  return {&u.scene_opaque, &u.scene_transparent, &u.hud_opaque, &u.hud_transparent, plain_flat(r, false)};
}

std::array<float, 3> frame_light_direction(const Renderer& r, const FrameCamera& camera) {
  if (r.map_sun_set) return {-r.map_sun_direction[0], -r.map_sun_direction[1], -r.map_sun_direction[2]};
  return camera.light_dir;
}

CompositeInputs composite_inputs(Renderer& r, std::chrono::steady_clock::time_point now) {
  CompositeInputs in;
  float dt = 0.0f;
  if (r.fixed_exposure_dt) {
    dt = std::clamp(*r.fixed_exposure_dt, 0.0f, kLongestExposureStepS);
  } else if (r.last_frame) {
    const std::chrono::duration<float> since = now - *r.last_frame;
    dt = std::clamp(since.count(), 0.0f, kLongestExposureStepS);
  }
  const bool first = !r.last_frame.has_value();
  r.last_frame = now;
  const float fade = r.screen_fade;
  in.exposure = (1.0f - fade) * std::exp2(r.exposure_stops) * r.brightness;
  in.vignette = (r.vignette_on || fade > 0.0f) ? 0.6f * fade + r.grade_vignette : 0.0f;
  in.grain = r.film_grain ? 1.0f : 0.0f;
  in.ca = r.chromatic_aberration ? 0.006f : 0.0f;
  in.dt = dt;
  in.key = r.auto_exposure.key;
  in.strength = r.auto_exposure.strength;
  in.min_stops = r.auto_exposure.min_stops;
  in.max_stops = r.auto_exposure.max_stops;
  in.brighten = r.auto_exposure.brighten_rate;
  in.darken = r.auto_exposure.darken_rate;
  in.enabled = r.auto_exposure.enabled;
  in.snap = first || r.exposure_snap;
  r.exposure_snap = false;
  return in;
}

// Steps 9: "depth", "msaa colour" (multisampled only), "scene". True when "scene" was made again.
std::expected<bool, std::string> prepare_targets(Renderer& r, uint32_t w, uint32_t h) {
  namespace TU = TextureUsage;
  if (needs_target(r.depth_target, w, h)) {
    auto t = make_target(r.device, "depth", TextureFormat::Depth32Float, r.msaa_samples,
                         TU::kTextureBinding | TU::kRenderAttachment, w, h);
    if (!t) return std::unexpected(t.error());
    r.depth_target = std::move(*t);
    ++r.target_generation;
    ++r.target_creations.depth;
  }
  if (r.msaa_samples > 1) {
    if (needs_target(r.msaa_colour_target, w, h)) {
      auto t = make_target(r.device, "msaa colour", TextureFormat::Rgba16Float, r.msaa_samples, TU::kRenderAttachment,
                           w, h);
      if (!t) return std::unexpected(t.error());
      r.msaa_colour_target = std::move(*t);
      ++r.target_creations.msaa_colour;
    }
  } else {
    r.msaa_colour_target.reset();
  }
  bool rebuilt = false;
  if (needs_target(r.scene_target, w, h)) {
    auto t = make_target(r.device, "scene", TextureFormat::Rgba16Float, 1, TU::kTextureBinding | TU::kRenderAttachment,
                         w, h);
    if (!t) return std::unexpected(t.error());
    r.scene_target = std::move(*t);
    ++r.target_creations.scene;
    rebuilt = true;
  }
  if (!r.depth_target) fatal("depth created");
  if (!r.scene_target) fatal("scene");
  return rebuilt;
}

std::expected<void, std::string> write_globals(Renderer& r, const FrameCamera& camera) {
  struct {
    Mat4f view_proj;
    Vec4f light_dir, sky, cam_right, cam_up;
  } g{};
  static_assert(sizeof(g) == kGlobalsBytes);
  const float clock = advance_shader_clock(r, std::chrono::steady_clock::now());
  const auto light = frame_light_direction(r, camera);
  g.view_proj = camera.view_proj;
  g.light_dir = {light[0], light[1], light[2], clock};
  // The camera's distance fog, unless the map's own fog is drawn by the fog pass.
  g.sky = camera.sky;
  g.sky[3] = globals_fog_density(r, camera);
  g.cam_right = {camera.view[0][0], camera.view[1][0], camera.view[2][0], 0.0f};
  g.cam_up = {camera.view[0][1], camera.view[1][1], camera.view[2][1], 0.0f};
  auto w = r.queue.write_buffer(r.globals, 0, std::as_bytes(std::span(&g, 1)));
  if (!w) return std::unexpected("globals: " + w.error());
  return {};
}

// Step 3: the drawn billboards into "billboards", grown to a power of two when they do not fit.
std::expected<void, std::string> upload_billboards(Renderer& r, const FrameDrawList& list) {
  FrameScratch& s = r.scratch;
  // With the fog on, vapour clouds are drawn by the fog pass and their puffs are not needed.
  const bool fog_draws_clouds = r.fog_level != 0 && !list.vapour_clouds.empty();
  split_billboards(list.billboards, fog_draws_clouds ? std::span<const Billboard>() : list.cloud_billboards, s.split);
  const size_t drawn = s.split.drawn.size();
  if (drawn > r.billboard_capacity) {
    if (drawn > (size_t{1} << 31)) return std::unexpected(fmt::format("billboards: {} in one frame", drawn));
    const uint32_t capacity = std::bit_ceil(static_cast<uint32_t>(drawn));
    auto b = r.device.create_buffer({"billboards", uint64_t{capacity} * sizeof(Billboard),
                                     BufferUsage::kVertex | BufferUsage::kCopyDst, false});
    if (!b) return std::unexpected("billboards: " + b.error());
    r.billboards = *b;
    r.billboard_capacity = capacity;
  }
  if (drawn > 0) {
    auto w = r.queue.write_buffer(r.billboards, 0, std::as_bytes(std::span(s.split.drawn)));
    if (!w) return std::unexpected("billboards: " + w.error());
  }
  s.drawn_billboards = static_cast<uint32_t>(drawn);
  return {};
}

// How far from the eye a model casts into the far, mid and near map.
constexpr std::array<float, 3> kModelCasterReach = {kPbrFarCasterReach, kPbrMidCasterReach, kPbrNearCasterReach};

// Step 11: far, mid and near, each a depth-only pass into its map. Flat casters come from the
// world batch's opaque ranges of meshes that cast, the finer maps only those near the eye; then the
// models within each map's reach.
void encode_shadow_passes(Renderer& r, CommandEncoder& encoder, PassTimer* timer) {
  ShadowState& sh = r.shadow;
  const FlatInstanceBatch& world = r.scratch.world;
  const std::array<float, 3> radius = {0.0f, kShadowMidCasterRadius, kShadowNearCasterRadius};
  for (size_t c = 0; c < 3; ++c) {
    RenderPassDescriptor rp;
    rp.label = "shadow pass";
    // The three maps share one texture: the far pass clears it all, each pass draws in its place.
    rp.depth_stencil_attachment = RenderPassDepthStencilAttachment{
        sh.maps, c == kShadowFar ? LoadOp::Clear : LoadOp::Load, StoreOp::Store, 1.0f, false};
    if (timer) rp.timestamp_writes = timer->scope("shadow");
    auto pass = encoder.begin_render_pass(rp);
    const ShadowMapPlace place = shadow_map_place(sh.sizes, static_cast<ShadowCascade>(c));
    const auto edge = static_cast<float>(place.edge);
    pass.set_viewport(static_cast<float>(place.x), static_cast<float>(place.y), edge, edge, 0.0f, 1.0f);
    pass.set_scissor_rect(place.x, place.y, place.edge, place.edge);
    pass.set_pipeline(sh.flat_pipeline);
    pass.set_bind_group(0, sh.light_groups[c]);
    pass.set_vertex_buffer(1, r.instances);
    for (const FlatDrawRange& range : world.ranges) {
      const GpuMesh& mesh = r.meshes[range.mesh];
      if (range.transparent || !mesh.casts_shadow) continue;
      select_shadow_casters(world.instances, range.first, range.end, c != kShadowFar, radius[c], sh.caster_ranges);
      for (const auto& [first, end] : sh.caster_ranges) {
        if (mesh.chunks) {
          ChunkCullMode mode;
          mode.shadow = true;
          mode.limited = c != kShadowFar;
          mode.radius = radius[c];
          draw_chunked_range(pass, r, mesh, {range.mesh, first, end, false}, mode);
        } else {
          draw_range(pass, mesh, {range.mesh, first, end, false});
        }
      }
    }
    if (!r.pbr.groups.empty()) {
      pass.set_pipeline(sh.pbr_pipeline);
      pass.set_bind_group(0, sh.light_groups[c]);
      draw_pbr_shadow_casters(r.pbr, pass, kModelCasterReach[c]);
    }
    pass.end();
    ++sh.passes_encoded;
  }
}

void encode_main_pass(Renderer& r, CommandEncoder& encoder, const FrameCamera& camera, PassTimer* timer) {
  RenderPassDescriptor rp;
  rp.label = "main pass";
  const FrameTarget& colour = r.msaa_colour_target ? *r.msaa_colour_target : *r.scene_target;
  rp.color_attachments.push_back({colour.view, {}, LoadOp::Clear, StoreOp::Store,
                                  Color{camera.sky[0], camera.sky[1], camera.sky[2], 1.0}});
  rp.depth_stencil_attachment = RenderPassDepthStencilAttachment{r.depth_target->view, LoadOp::Clear, StoreOp::Store,
                                                                 0.0f, false};
  if (timer) rp.timestamp_writes = timer->scope("scene");
  auto pass = encoder.begin_render_pass(rp);
  pass.set_bind_group(0, r.globals_group);
  pass.set_vertex_buffer(1, r.instances);
  const FlatPipelines flat = flat_pipelines(r);
  draw_ranges(pass, r, r.scratch.world, false, *flat.scene_opaque, flat.plain ? &flat.plain->scene_opaque : nullptr);
  draw_pbr_models(r.pbr, pass, false);
  // The sky last, where the opaque scene left the depth at the far plane: its shader is the
  // dearest per pixel of the pass, and none of it is spent under a hull.
  if (r.skybox.resources && r.skybox.features) {
    pass.set_pipeline(r.skybox.pipeline);
    pass.set_bind_group(0, r.skybox.resources->group);
    pass.draw(3, 1, 0, 0);
  }
  pass.end();
}

void encode_glow_pass(Renderer& r, CommandEncoder& encoder, PassTimer* timer) {
  RenderPassDescriptor rp;
  rp.label = "glow+glass pass";  // short enough to stay inside the string: no allocation per frame
  if (r.msaa_colour_target) {
    rp.color_attachments.push_back(
        {r.msaa_colour_target->view, r.scene_target->view, LoadOp::Load, StoreOp::Discard, Color{}});
  } else {
    rp.color_attachments.push_back({r.scene_target->view, {}, LoadOp::Load, StoreOp::Store, Color{}});
  }
  rp.depth_stencil_attachment = RenderPassDepthStencilAttachment{r.depth_target->view, LoadOp::Load, StoreOp::Store,
                                                                 0.0f, true};
  if (timer) rp.timestamp_writes = timer->scope("glow");
  auto pass = encoder.begin_render_pass(rp);
  pass.set_bind_group(0, r.globals_group);
  draw_pbr_models(r.pbr, pass, true);
  draw_soft_billboards(r.soft_billboards, pass, r.globals_group, r.billboard_quad, r.billboards,
                       r.scratch.drawn_billboards);
  pass.set_bind_group(0, r.globals_group);
  pass.set_vertex_buffer(1, r.instances);
  const FlatPipelines flat = flat_pipelines(r);
  draw_ranges(pass, r, r.scratch.world, true, *flat.scene_transparent,
              flat.plain ? &flat.plain->scene_transparent : nullptr);
  pass.end();
}

std::expected<void, std::string> encode_fog(Renderer& r, CommandEncoder& encoder, const FrameCamera& camera,
                                            const FrameDrawList& list, uint32_t w, uint32_t h, PassTimer* timer) {
  if (!r.fog) {
    auto f = create_fog_pass(r.device, r.queue, r.globals_layout);
    if (!f) return std::unexpected(f.error());
    r.fog = std::move(*f);
  }
  const auto light = frame_light_direction(r, camera);
  FogFrame frame;
  frame.scene = &r.scene_target->view;
  frame.depth = &r.depth_target->view;
  frame.depth_generation = r.target_generation;
  frame.msaa = r.msaa_samples > 1;
  frame.width = w;
  frame.height = h;
  frame.level = std::min<uint8_t>(r.fog_level, 2);
  frame.settings = r.map_fog.value_or(kVapourOnlyFog);
  frame.clouds = std::span(list.vapour_clouds).first(std::min<size_t>(list.vapour_clouds.size(), kMaxVapourClouds));
  frame.view_proj = camera.view_proj;
  frame.eye = camera.eye;
  frame.sun_direction = {-light[0], -light[1], -light[2]};
  frame.sun_colour = r.sun_light_colour;
  frame.debug_light = debug_light_value() != 0;
  return run_fog(*r.fog, r.device, r.queue, encoder, r.globals_group, frame, timer);
}

std::expected<void, std::string> encode_hud(Renderer& r, CommandEncoder& encoder, const TextureView& target,
                                            uint32_t w, uint32_t h, const FrameDrawList& list) {
  FrameScratch& s = r.scratch;
  build_flat_instance_batch(s.flags, list.hud_instances, s.hud);
  // HUD drops share the counter but never the message.
  r.dropped_instances += clamp_batch(s.hud);
  if (auto u = upload_batch(r.queue, r.hud_instances, s.hud); !u) return u;
  if (needs_target(r.hud_depth_target, w, h)) {
    auto t = make_target(r.device, "hud depth", TextureFormat::Depth32Float, 1, TextureUsage::kRenderAttachment, w, h);
    if (!t) return std::unexpected(t.error());
    r.hud_depth_target = std::move(*t);
    ++r.target_creations.hud_depth;
  }
  if (!r.hud_depth_target) fatal("hud depth created");
  RenderPassDescriptor rp;
  rp.label = "hud pass";
  rp.color_attachments.push_back({target, {}, LoadOp::Load, StoreOp::Store, Color{}});
  rp.depth_stencil_attachment =
      RenderPassDepthStencilAttachment{r.hud_depth_target->view, LoadOp::Clear, StoreOp::Discard, 0.0f, false};
  auto pass = encoder.begin_render_pass(rp);
  pass.set_bind_group(0, r.globals_group);
  pass.set_vertex_buffer(1, r.hud_instances);
  const FlatPipelines flat = flat_pipelines(r);
  const RenderPipeline* current = nullptr;
  for (const FlatDrawRange& range : s.hud.ranges) {
    // Terrain belongs to the world, never to the HUD.
    if (r.meshes[range.mesh].chunks) continue;
    const RenderPipeline* plain = !flat.plain ? nullptr
                                  : range.transparent ? &flat.plain->hud_transparent
                                                      : &flat.plain->hud_opaque;
    const RenderPipeline& wanted =
        flat_range_pipeline(s.hud, range, range.transparent ? *flat.hud_transparent : *flat.hud_opaque, plain);
    if (&wanted != current) {
      pass.set_pipeline(wanted);
      current = &wanted;
    }
    draw_range(pass, r.meshes[range.mesh], range);
  }
  pass.end();
  return {};
}

}  // namespace

float globals_fog_density(const Renderer& r, const FrameCamera& camera) {
  return r.map_fog && r.fog_level != 0 ? 0.0f : camera.sky[3];
}

std::array<Vec4f, 6> frustum_planes(const Mat4f& m) {
  auto row = [&](int i) { return Vec4f{m[0][i], m[1][i], m[2][i], m[3][i]}; };
  const Vec4f r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  auto add = [](const Vec4f& a, const Vec4f& b) { return Vec4f{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; };
  auto sub = [](const Vec4f& a, const Vec4f& b) { return Vec4f{a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; };
  return {add(r3, r0), sub(r3, r0), add(r3, r1), sub(r3, r1), r2, sub(r3, r2)};
}

void set_ui_sprite_draws(Renderer& r, std::span<const ui::UiSprite> sprites) {
  set_ui_sprite_draws(r.interface_ui.sprites, sprites);
}

void set_menu_backdrop(Renderer& r, const std::optional<std::string>& name, float dim) {
  request_backdrop_picture(r.interface_ui.backdrop, r.device, r.queue, name);
  r.interface_ui.backdrop.dim = dim;
}

void set_menu_backdrop_now(Renderer& r, const std::optional<std::string>& name, float dim) {
  show_backdrop_picture_now(r.interface_ui.backdrop, r.device, r.queue, name, dim);
}

std::optional<std::string_view> current_backdrop_picture(const Renderer& r) {
  const auto& current = r.interface_ui.backdrop.current;
  if (!current) return std::nullopt;
  return std::string_view(current->name);
}

void set_backdrop_inset(Renderer& r, const std::optional<BackdropInset>& inset) { r.interface_ui.backdrop.inset = inset; }

std::expected<CommandBuffer, std::string> encode_frame(Renderer& r, const TextureView& target, uint32_t width,
                                                      uint32_t height, const FrameCamera& camera,
                                                      const FrameDrawList& list) {
  const uint32_t w = std::max(width, 1u);
  const uint32_t h = std::max(height, 1u);
  FrameScratch& s = r.scratch;

  // 1. The cockpit screen, in its own submission so this frame's passes see this frame's picture;
  // the same quads as the picture already there draw nothing, and quads that changed in part of it
  // draw that part again.
  if (list.cockpit_screen && !cockpit_screen_drawn(r, *list.cockpit_screen)) {
    const std::optional<UiRegion> region = cockpit_screen_region(r, *list.cockpit_screen);
    // Unknown until the pass has gone whole: a failure below leaves the next frame drawing again.
    r.cockpit_lcd_quads.reset();
    auto enc = r.device.create_command_encoder();
    auto d = region ? draw_ui_region(r.cockpit_ui, r.device, r.queue, enc, r.cockpit_lcd_view, kCockpitLcdWidth,
                                     kCockpitLcdHeight, *list.cockpit_screen, *region)
                    : draw_ui_pass(r.cockpit_ui, r.device, r.queue, enc, r.cockpit_lcd_view, kCockpitLcdWidth,
                                   kCockpitLcdHeight, *list.cockpit_screen, Color{0, 0, 0, 0});
    if (!d) return std::unexpected(d.error());
    r.queue.submit(enc.finish());
    r.cockpit_lcd_quads.emplace().assign(list.cockpit_screen->begin(), list.cockpit_screen->end());
  }

  // 2. World flat instances, capped; the message only while nothing was ever dropped.
  mesh_flags(r, s.flags);
  build_flat_instance_batch(s.flags, list.instances, s.world);
  const uint64_t dropped = clamp_batch(s.world);
  if (dropped > 0) {
    if (r.dropped_instances == 0) {
      log_line(fmt::format("Renderer: more than {} instances in a frame; dropping the rest", kMaxFlatInstances));
    }
    r.dropped_instances += dropped;
  }
  if (auto u = upload_batch(r.queue, r.instances, s.world); !u) return std::unexpected(u.error());

  // 3. Billboards; the two nearest blast lights and the canopy's conditions light the models.
  if (auto b = upload_billboards(r, list); !b) return std::unexpected(b.error());
  write_pbr_blast_lights(r.pbr, r.queue, s.split.blast_lights);
  write_canopy_glass(r.pbr, r.queue, r.canopy_glass);

  // 4-6. Scene uniform; the skybox uniform while a pictured sky is applied; the view-projection for culling.
  if (auto g = write_globals(r, camera); !g) return std::unexpected(g.error());
  if (r.skybox.resources) {
    const SkyboxUniform sky = skybox_uniform(r, camera);
    if (auto w = r.queue.write_buffer(r.skybox.resources->uniform, 0, std::as_bytes(std::span(&sky, 1))); !w) {
      return std::unexpected("skybox uniform: " + w.error());
    }
    // A hole that comes or goes changes the shader; a failure leaves the sky out of the frame.
    if (auto v = ensure_skybox_variant(r.device, r.skybox, skybox_features(sky), r.msaa_samples); !v) {
      log_line("sky: " + v.error());
    }
  }
  r.last_view_proj = camera.view_proj;

  // 7, 8. Model draws (the ship models first) and the shadow uniforms, written also while shadows are off;
  // the timer takes what earlier frames measured and decides whether this one is timed.
  prepare_pbr_draws(r.pbr, r.queue, r.ship_model_draws, list.model_draws);
  r.pbr.shadows = r.shadow.quality != 0;
  prepare_pbr_variants(r.pbr, r.device);
  if (auto u = update_shadow_uniforms(r.shadow, r.queue, frame_light_direction(r, camera), camera.eye); !u) {
    return std::unexpected(u.error());
  }
  PassTimer* timer = nullptr;
  if (r.gpu_timer) {
    begin_gpu_timer_frame(*r.gpu_timer, r.device);
    timer = &*r.gpu_timer;
  }

  // 9, 10. Targets, then one encoder for the rest of the frame.
  auto rebuilt = prepare_targets(r, w, h);
  if (!rebuilt) return std::unexpected(rebuilt.error());
  auto encoder = r.device.create_command_encoder();

  // 11, 12. The shadow passes, unless shadows are off; the main pass.
  if (r.shadow.quality != 0) encode_shadow_passes(r, encoder, timer);
  encode_main_pass(r, encoder, camera, timer);

  // 13, 14. The soft billboards' uniform and group; the glow and glass pass.
  if (auto u = update_soft_billboards(r.soft_billboards, r.device, r.queue, r.depth_target->view, r.target_generation,
                                      w, h, camera.view_proj);
      !u) {
    return std::unexpected(u.error());
  }
  encode_glow_pass(r, encoder, timer);

  // 15. Contact shading at the process-wide level.
  const bool msaa = r.msaa_samples > 1;
  if (const uint8_t level = std::min<uint8_t>(ao_level(), 2); level != 0) {
    const AoFrame frame{&r.scene_target->view, &r.depth_target->view, r.target_generation, msaa, w, h,
                        camera.view_proj};
    if (auto a = ao_pass_setup(r.ao, r.device, r.queue, encoder, frame, level, timer); !a) {
      return std::unexpected(a.error());
    }
  }

  // 16. The black hole, while the map has one.
  if (r.black_hole) {
    const HoleFrame frame{&r.scene_target->view, &r.depth_target->view, r.target_generation, msaa, w, h,
                          camera.view_proj, camera.eye};
    if (auto hb = run_black_hole(r.hole, r.device, r.queue, encoder, frame, *r.black_hole, timer); !hb) {
      return std::unexpected(hb.error());
    }
  }

  // 17. Fog: the map's gas, or vapour clouds alone.
  if (r.fog_level != 0 && (r.map_fog || !list.vapour_clouds.empty())) {
    if (auto f = encode_fog(r, encoder, camera, list, w, h, timer); !f) return std::unexpected(f.error());
  }

  // 18. Sun flare, toward the sun: the map's sun when it has one, else against the camera's light.
  if (r.lens_flare) {
    if (!r.flare) {
      auto f = create_flare_pass(r.device, r.queue);
      if (!f) return std::unexpected(f.error());
      r.flare = std::move(*f);
    }
    const auto light = frame_light_direction(r, camera);
    const FlareFrame frame{&r.scene_target->view, &r.depth_target->view, r.target_generation, msaa, w, h,
                           camera.view_proj, {-light[0], -light[1], -light[2]}, r.sun_light_colour};
    if (auto f = run_sun_flare(*r.flare, r.device, r.queue, encoder, frame, timer); !f) {
      return std::unexpected(f.error());
    }
  }

  // 19. Composite.
  const CompositeInputs inputs = composite_inputs(r, std::chrono::steady_clock::now());
  auto c = run_bloom_and_composite(r.bloom_pass, r.device, r.queue, encoder, r.scene_target->view, target, w, h, r.bloom,
                                   *rebuilt, timer, inputs);
  if (!c) return std::unexpected(c.error());

  // 20. HUD, only with HUD instances.
  if (!list.hud_instances.empty()) {
    if (auto hud = encode_hud(r, encoder, target, w, h, list); !hud) return std::unexpected(hud.error());
  }

  // 21. World labels.
  s.label_quads.clear();
  build_world_label_quads(list.labels, camera, w, h, s.label_quads);
  if (!s.label_quads.empty()) {
    auto d = draw_ui_pass(r.label_ui, r.device, r.queue, encoder, target, w, h, s.label_quads, std::nullopt);
    if (!d) return std::unexpected(d.error());
  }

  // 22, first half: the timed passes' stamps into this frame's read-back slot.
  if (r.gpu_timer) resolve_gpu_timer(*r.gpu_timer, encoder);
  return encoder.finish();
}

std::expected<void, std::string> render_frame(Renderer& r, const TextureView& target, uint32_t width, uint32_t height,
                                              const FrameCamera& camera, const FrameDrawList& list) {
  auto frame = encode_frame(r, target, width, height, camera, list);
  if (!frame) return std::unexpected(frame.error());
  // 22. One submission for every scene pass; then the timer's read-back, which waits for it.
  r.queue.submit(*frame);
  if (r.gpu_timer) request_gpu_timer_readback(*r.gpu_timer);
  return {};
}

std::expected<void, std::string> render_ui_only_frame(Renderer& r, const TextureView& target, uint32_t width,
                                                      uint32_t height, std::span<const ui::UiQuad> quads) {
  auto encoder = r.device.create_command_encoder();
  const UiRenderer& ui = r.interface_ui;
  // Pictures asked for on a frame without quads are drawn too.
  if (!quads.empty() || ui.backdrop.current || !ui.sprites.draws.empty()) {
    auto d = draw_ui_pass(r.interface_ui, r.device, r.queue, encoder, target, std::max(width, 1u),
                          std::max(height, 1u), quads, std::nullopt);
    if (!d) return d;
  }
  r.queue.submit(encoder.finish());
  return {};
}

}  // namespace hv::client

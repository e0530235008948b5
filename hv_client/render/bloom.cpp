/*
 * Runs the chain that turns the linear scene into the output target. It has three stages: a 1x1
 * auto-exposure pass, bloom steps over a mip pyramid at half the scene size, and a composite that
 * reads scene, bloom, grade table and exposure. create_bloom_pass makes the layouts, buffers,
 * samplers and fixed pipelines once. Each frame, run_bloom_and_composite first calls
 * prepare_bloom_frame, which rebuilds the pyramid when the targets or the size change and writes
 * the uniforms, then encodes the passes. Bind groups and params slots follow one plan: prefilter
 * and down steps, then up steps, then the composite. Composite variants that leave parts out are
 * compiled on first use, one per bit mask.
 */
#include "hv_client/render/bloom.hpp"

#include "hv_client/render/grade_table.hpp"
#include "hv_client/platform/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace hv::client {
namespace {

using namespace hv::gpu;

// Threshold and knee go into every params buffer through bloom_params; the intensity is nonzero
// only in the composite slot, and only while bloom is on.
constexpr float kThreshold = 1.4f;
constexpr float kKnee = 0.5f;
constexpr float kBloomIntensity = 0.34f;
// Params slot of the composite step; the level steps fill slots 0 through 2*levels-2.
constexpr uint32_t kCompositeParams = 12;

// Passes a value through unchanged, or prefixes its error with `what` and a colon so a failure
// names the object that failed.
template <class T>
std::expected<T, std::string> labelled(std::expected<T, std::string> r, std::string_view what) {
  if (!r) return std::unexpected(fmt::format("{}: {}", what, r.error()));
  return r;
}

// Writes all eight floats, 32 bytes, at offset 0; every params, grade and auto-exposure buffer in
// create_bloom_pass is made 32 bytes.
std::expected<void, std::string> write_floats(Queue& queue, const Buffer& buffer, const std::array<float, 8>& v) {
  return queue.write_buffer(buffer, 0, std::as_bytes(std::span(v)));
}

// Packs one step's uniforms: the texel size of the texture it samples (sides floored at 1 so a
// zero side never divides), then threshold, intensity and knee, then three zeros to fill 32 bytes.
// Example: a 160x100 source gives 0.00625 and 0.01.
std::array<float, 8> bloom_params(uint32_t w, uint32_t h, float intensity) {
  return {1.0f / static_cast<float>(std::max(w, 1u)), 1.0f / static_cast<float>(std::max(h, 1u)),
          kThreshold, intensity, kKnee, 0.0f, 0.0f, 0.0f};
}

// Compiles this pipeline's own fragment stage and pairs it with the shared vertex module. It has
// one color target writing all channels, blended only when `blend` is set; every error carries the
// label.
std::expected<RenderPipeline, std::string> make_pipeline(Device& device, std::string label, const PipelineLayout& layout,
                                                         const ShaderModule& vs, const std::string& fs_code,
                                                         TextureFormat format, std::optional<BlendState> blend) {
  auto fs = device.create_shader_module({label + " fragment", ShaderStage::kFragment, fs_code});
  if (!fs) return std::unexpected(fmt::format("{}: {}", label, fs.error()));
  RenderPipelineDescriptor d;
  d.label = std::move(label);
  d.layout = layout;
  d.vertex = vs;
  d.fragment = *fs;
  d.targets.push_back({format, blend, ColorWrite::kAll});
  return labelled(device.create_render_pipeline(d), d.label);
}

// Linear filtering within a level and nearest between levels; the address modes stay at the
// descriptor's defaults.
SamplerDescriptor linear_clamp(std::string label) {
  SamplerDescriptor s;
  s.label = std::move(label);
  s.mag_filter = s.min_filter = FilterMode::Linear;
  s.mipmap_filter = FilterMode::Nearest;
  return s;
}

// A view of exactly one mip level, so a pass can render into one level while sampling another of
// the same texture. A failed view comes back empty, which build_pyramid tests.
TextureView single_level(const Texture& t, uint32_t level) {
  TextureViewDescriptor d;
  d.base_mip_level = level;
  d.mip_level_count = 1;
  return t.create_view(d).value_or(TextureView{});
}

// Builds the pyramid, one view per level, and its bind groups in the order run_bloom_and_composite
// indexes them; b.pyramid is replaced only when every step succeeds. Example: 320x200 gives 4
// levels of 160x100, 80x50, 40x25 and 20x12. Group 0 prefilters from the scene, groups 1-3 are
// down steps that each read the level above, groups 4-6 are up steps reading levels 3, 2 and 1,
// and group 7 = 2*levels-1 is the composite.
std::expected<void, std::string> build_pyramid(BloomPass& b, Device& device, const TextureView& scene, uint32_t w,
                                               uint32_t h) {
  const uint32_t levels = bloom_level_count(w, h);
  BloomPyramid p;
  TextureDescriptor td;
  td.label = "bloom pyramid";
  // Level 0 is half the scene size, each side at least 1.
  td.size = {std::max(w / 2, 1u), std::max(h / 2, 1u), 1};
  td.mip_level_count = levels;
  td.format = TextureFormat::Rgba16Float;
  td.usage = TextureUsage::kTextureBinding | TextureUsage::kRenderAttachment;
  auto tex = labelled(device.create_texture(td), "bloom pyramid");
  if (!tex) return std::unexpected(tex.error());
  p.texture = *tex;
  for (uint32_t k = 0; k < levels; ++k) {
    p.levels.push_back(single_level(p.texture, k));
    if (!p.levels.back()) return std::unexpected(std::string("bloom level: no view"));
  }
  // The layout has two texture slots, so a step that reads one texture binds it twice; only the
  // composite binds two different views.
  auto group = [&](const TextureView& t0, const TextureView& t1, uint32_t params) -> std::expected<void, std::string> {
    const std::array<BindGroupEntry, 4> e{BindGroupEntry{0, {}, 0, 0, {}, t0}, BindGroupEntry{1, {}, 0, 0, {}, t1},
                                          BindGroupEntry{2, {}, 0, 0, b.sampler, {}},
                                          BindGroupEntry{3, b.params[params], 0, 0, {}, {}}};
    auto g = labelled(device.create_bind_group(b.layout, e), "bloom group");
    if (!g) return std::unexpected(g.error());
    p.groups.push_back(*g);
    return {};
  };
  if (auto r = group(scene, scene, 0); !r) return r;
  for (uint32_t k = 1; k < levels; ++k) {
    if (auto r = group(p.levels[k - 1], p.levels[k - 1], k); !r) return r;
  }
  // Up step r reads level levels-1-r and is drawn into the next larger level, levels-2-r.
  for (uint32_t r = 0; r + 1 < levels; ++r) {
    const auto& from = p.levels[levels - 1 - r];
    if (auto res = group(from, from, levels + r); !res) return res;
  }
  // The composite reads the scene and level 0, where the up steps gather the bloom.
  if (auto r = group(scene, p.levels[0], kCompositeParams); !r) return r;
  p.width = w;
  p.height = h;
  b.pyramid = std::move(p);
  return {};
}

// Encodes one full-screen pass: three vertices, one instance, the step's group at set 0 and the
// grade group at set 1 when given. Up steps pass load=true so the additive blend adds onto what
// the down step left in that level; every other step clears to opaque black.
void encode_bloom_step(CommandEncoder& encoder, const TextureView& target, const RenderPipeline& pipeline,
                       const BindGroup& group, const BindGroup* grade, bool load, PassTimer* timer,
                       std::string_view timer_label) {
  RenderPassDescriptor rp;
  rp.label = "bloom pass";
  rp.color_attachments.push_back(
      {target, {}, load ? LoadOp::Load : LoadOp::Clear, StoreOp::Store, Color{0.0, 0.0, 0.0, 1.0}});
  if (timer) rp.timestamp_writes = timer->scope(timer_label);
  auto pass = encoder.begin_render_pass(rp);
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  if (grade) pass.set_bind_group(1, *grade);
  pass.draw(3, 1);
  pass.end();
}

// Renders this frame's 1x1 exposure state into `next`, reading the scene and the previous state,
// then copies `next` over `state`. Two textures are used because the state is read while the pass
// renders. The bind group is rebuilt only when b.generation has moved, which prepare_bloom_frame
// does when the targets are rebuilt.
std::expected<void, std::string> run_auto_exposure_pass(BloomPass& b, Device& device, CommandEncoder& encoder,
                                                        const TextureView& scene) {
  auto& ae = b.auto_exposure;
  if (!ae.group || ae.group_generation != b.generation) {
    const std::array<BindGroupEntry, 3> e{BindGroupEntry{0, {}, 0, 0, {}, scene},
                                          BindGroupEntry{1, {}, 0, 0, {}, ae.state_view},
                                          BindGroupEntry{2, ae.params, 0, 0, {}, {}}};
    auto g = labelled(device.create_bind_group(ae.layout, e), "auto exposure group");
    if (!g) return std::unexpected(g.error());
    ae.group = *g;
    ae.group_generation = b.generation;
  }
  RenderPassDescriptor rp;
  rp.label = "auto exposure";
  rp.color_attachments.push_back({ae.next_view, {}, LoadOp::Clear, StoreOp::Store, Color{0.0, 0.0, 0.0, 1.0}});
  auto pass = encoder.begin_render_pass(rp);
  pass.set_pipeline(ae.pipeline);
  pass.set_bind_group(0, *ae.group);
  pass.draw(3, 1);
  pass.end();
  encoder.copy_texture_to_texture({ae.next, 0, {}}, {ae.state, 0, {}}, {1, 1, 1});
  return {};
}

}  // namespace

// Picks the pyramid depth from the shorter half-size side. Example: 320x200 gives s = 100, so 4
// levels; 40x30 gives s = 15, so 1 level and no down or up steps.
uint32_t bloom_level_count(uint32_t width, uint32_t height) {
  const uint32_t s = std::min(width / 2, height / 2);
  if (s < 16) return 1;
  if (s < 32) return 2;
  if (s < 64) return 3;
  if (s < 128) return 4;
  if (s < 256) return 5;
  return kMaxBloomLevels;
}

// Only these two formats count as encoding sRGB on write; for any other 8-bit output
// create_bloom_pass has the shader encode.
bool format_encodes_srgb(TextureFormat format) {
  return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bc7RgbaUnormSrgb;
}

// Makes everything that does not depend on the scene size; the pyramid waits for the first frame.
// Any failure returns its error and drops what was made so far.
std::expected<BloomPass, std::string> create_bloom_pass(Device& device, Queue& queue, TextureFormat output_format) {
  BloomPass b;
  BufferDescriptor bd;
  bd.label = "bloom params";
  bd.size = 32;
  bd.usage = BufferUsage::kUniform | BufferUsage::kCopyDst;
  // One 32-byte uniform buffer per params slot; the same descriptor is reused below for the grade
  // and auto-exposure buffers.
  for (auto& p : b.params) {
    auto buf = labelled(device.create_buffer(bd), "bloom params");
    if (!buf) return std::unexpected(buf.error());
    p = *buf;
  }
  const uint32_t frag = ShaderStage::kFragment;
  const std::array<BindGroupLayoutEntry, 4> bloom_entries{
      BindGroupLayoutEntry{0, frag, BindingType::Texture, false, 2u},
      BindGroupLayoutEntry{1, frag, BindingType::Texture, false, 2u},
      BindGroupLayoutEntry{2, frag, BindingType::Sampler, false, std::nullopt},
      BindGroupLayoutEntry{3, frag, BindingType::UniformBuffer, false, std::nullopt}};
  auto layout = labelled(device.create_bind_group_layout(bloom_entries), "bloom layout");
  if (!layout) return std::unexpected(layout.error());
  b.layout = *layout;
  // Set 1 of the composite: grade uniforms, the grade table, its sampler, and the 1x1 exposure
  // state in binding 3.
  const std::array<BindGroupLayoutEntry, 4> grade_entries{
      BindGroupLayoutEntry{0, frag, BindingType::UniformBuffer, false, std::nullopt},
      BindGroupLayoutEntry{1, frag, BindingType::Texture, false, 2u},
      BindGroupLayoutEntry{2, frag, BindingType::Sampler, false, std::nullopt},
      BindGroupLayoutEntry{3, frag, BindingType::Texture, false, std::nullopt}};
  auto grade_layout = labelled(device.create_bind_group_layout(grade_entries), "grade layout");
  if (!grade_layout) return std::unexpected(grade_layout.error());
  b.grade_layout = *grade_layout;
  const std::array<BindGroupLayoutEntry, 3> ae_entries{
      BindGroupLayoutEntry{0, frag, BindingType::Texture, false, std::nullopt},
      BindGroupLayoutEntry{1, frag, BindingType::Texture, false, std::nullopt},
      BindGroupLayoutEntry{2, frag, BindingType::UniformBuffer, false, std::nullopt}};
  auto ae_layout = labelled(device.create_bind_group_layout(ae_entries), "auto exposure layout");
  if (!ae_layout) return std::unexpected(ae_layout.error());
  b.auto_exposure.layout = *ae_layout;

  b.sampler = device.create_sampler(linear_clamp("bloom sampler"));
  b.grade_sampler = device.create_sampler(linear_clamp("grade sampler"));
  bd.label = "grade params";
  auto gp = labelled(device.create_buffer(bd), "grade params");
  if (!gp) return std::unexpected(gp.error());
  b.grade_params = *gp;
  bd.label = "auto exposure params";
  auto ap = labelled(device.create_buffer(bd), "auto exposure params");
  if (!ap) return std::unexpected(ap.error());
  b.auto_exposure.params = *ap;

  // Both exposure textures are 1x1 half-float and allow copying, sampling and rendering, which the
  // render-then-copy step needs.
  TextureDescriptor td;
  td.size = {1, 1, 1};
  td.format = TextureFormat::Rgba16Float;
  td.usage = TextureUsage::kCopySrc | TextureUsage::kCopyDst | TextureUsage::kTextureBinding |
             TextureUsage::kRenderAttachment;
  td.label = "auto exposure state";
  auto state = labelled(device.create_texture(td), td.label);
  if (!state) return std::unexpected(state.error());
  td.label = "auto exposure next";
  auto next = labelled(device.create_texture(td), td.label);
  if (!next) return std::unexpected(next.error());
  b.auto_exposure.state = *state;
  b.auto_exposure.next = *next;
  auto sv = labelled(state->create_view(), "auto exposure state");
  auto nv = labelled(next->create_view(), "auto exposure next");
  if (!sv) return std::unexpected(sv.error());
  if (!nv) return std::unexpected(nv.error());
  b.auto_exposure.state_view = *sv;
  b.auto_exposure.next_view = *nv;
  // A fresh texture holds no defined value; the first frame snaps, but start from 0 stops anyway.
  const std::array<uint16_t, 4> zero_stops{0, 0, 0, 0x3C00};
  // One row of 8 bytes: three zero halves, then 0x3C00, the binary16 encoding of 1.0, in the
  // fourth channel.
  if (auto r = queue.write_texture({*state, 0, {}}, std::as_bytes(std::span(zero_stops)), {0, 8, 1}, {1, 1, 1}); !r) {
    return std::unexpected(r.error());
  }

  auto vs = labelled(device.create_shader_module({"hv bloom shader", ShaderStage::kVertex, bloom_vertex_source()}),
                     "hv bloom shader");
  if (!vs) return std::unexpected(vs.error());
  // Level steps use set 0 only; the composite also takes the grade layout at set 1.
  const auto bloom_pl = device.create_pipeline_layout(std::span(&b.layout, 1));
  const std::array<BindGroupLayout, 2> composite_groups{b.layout, b.grade_layout};
  const auto composite_pl = device.create_pipeline_layout(composite_groups);
  // Color adds source and destination; alpha takes the source alone.
  const BlendState add{{BlendOperation::Add, BlendFactor::One, BlendFactor::One},
                       {BlendOperation::Add, BlendFactor::One, BlendFactor::Zero}};
  auto pre = make_pipeline(device, "hv prefilter", bloom_pl, *vs, bloom_fragment_source("prefilter"),
                           TextureFormat::Rgba16Float, std::nullopt);
  auto down = make_pipeline(device, "hv down", bloom_pl, *vs, bloom_fragment_source("down"),
                            TextureFormat::Rgba16Float, std::nullopt);
  auto up = make_pipeline(device, "hv up", bloom_pl, *vs, bloom_fragment_source("up"), TextureFormat::Rgba16Float, add);
  // An 8-bit target without sRGB encoding would show linear values too dark: encode in the shader.
  const bool encode = !format_encodes_srgb(output_format) && output_format != TextureFormat::Rgba16Float &&
                      output_format != TextureFormat::Rgba32Float;
  auto comp = make_pipeline(device, "hv composite", composite_pl, *vs, bloom_fragment_source("composite", encode),
                            output_format, std::nullopt);
  // All four results are checked before any is stored.
  for (const auto* p : {&pre, &down, &up, &comp}) {
    if (!*p) return std::unexpected(p->error());
  }
  b.prefilter = *pre;
  b.down = *down;
  b.up = *up;
  b.composite = *comp;
  b.composite_vertex = *vs;
  b.composite_layout = composite_pl;
  b.output_format = output_format;
  b.encode_srgb = encode;

  auto ae_vs = labelled(
      device.create_shader_module({"hv auto exposure shader", ShaderStage::kVertex, auto_exposure_vertex_source()}),
      "hv auto exposure shader");
  if (!ae_vs) return std::unexpected(ae_vs.error());
  const auto ae_pl = device.create_pipeline_layout(std::span(&b.auto_exposure.layout, 1));
  auto ae = make_pipeline(device, "hv auto exposure", ae_pl, *ae_vs, auto_exposure_fragment_source(),
                          TextureFormat::Rgba16Float, std::nullopt);
  if (!ae) return std::unexpected(ae.error());
  b.auto_exposure.pipeline = *ae;

  // The identity table gives grade_group a value before the first frame.
  if (auto r = set_bloom_grade(b, device, queue, identity_grade_lut().lut); !r) return std::unexpected(r.error());
  return b;
}

// Uploads a side x side x side RGBA8 table as a 3D texture (rows of side*4 bytes, side rows per
// slice). It binds the table with the grade params, its sampler and the exposure state view. A
// table of any other size is refused before anything is created.
std::expected<BindGroup, std::string> create_grade_lut(Device& device, Queue& queue, const BindGroupLayout& grade_layout,
                                                       const Buffer& grade_params, const Sampler& grade_sampler,
                                                       const TextureView& exposure_state,
                                                       std::span<const uint8_t> table) {
  if (table.size() != kGradeLutBytes) {
    return std::unexpected(fmt::format("grade lut: {} bytes, not {}", table.size(), kGradeLutBytes));
  }
  TextureDescriptor td;
  td.label = "grade lut";
  td.size = {kGradeLutSide, kGradeLutSide, kGradeLutSide};
  td.dimension = TextureDimension::D3;
  td.format = TextureFormat::Rgba8Unorm;
  td.usage = TextureUsage::kCopyDst | TextureUsage::kTextureBinding;
  auto tex = labelled(device.create_texture(td), "grade lut");
  if (!tex) return std::unexpected(tex.error());
  if (auto r = queue.write_texture({*tex, 0, {}}, std::as_bytes(table), {0, kGradeLutSide * 4, kGradeLutSide},
                                   {kGradeLutSide, kGradeLutSide, kGradeLutSide});
      !r) {
    return std::unexpected(r.error());
  }
  auto view = labelled(tex->create_view(), "grade lut");
  if (!view) return std::unexpected(view.error());
  const std::array<BindGroupEntry, 4> e{BindGroupEntry{0, grade_params, 0, 0, {}, {}},
                                        BindGroupEntry{1, {}, 0, 0, {}, *view},
                                        BindGroupEntry{2, {}, 0, 0, grade_sampler, {}},
                                        BindGroupEntry{3, {}, 0, 0, {}, exposure_state}};
  return labelled(device.create_bind_group(grade_layout, e), "grade group");
}

// On failure b.grade_group keeps its previous table.
std::expected<void, std::string> set_bloom_grade(BloomPass& b, Device& device, Queue& queue,
                                                 std::span<const uint8_t> table) {
  auto g = create_grade_lut(device, queue, b.grade_layout, b.grade_params, b.grade_sampler,
                            b.auto_exposure.state_view, table);
  if (!g) return std::unexpected(g.error());
  b.grade_group = *g;
  return {};
}

// Rebuilds the pyramid when the targets were rebuilt, when none exists yet, or when the size
// changed. Only the first case bumps b.generation, which makes run_auto_exposure_pass rebuild the
// group holding the scene view. It then writes this frame's uniforms.
std::expected<void, std::string> prepare_bloom_frame(BloomPass& b, Device& device, Queue& queue,
                                                     const TextureView& scene, uint32_t w, uint32_t h, bool bloom_on,
                                                     bool targets_rebuilt, const CompositeInputs& in) {
  bool built = false;
  if (targets_rebuilt) {
    if (auto r = build_pyramid(b, device, scene, w, h); !r) return r;
    ++b.generation;
    built = true;
  } else if (!b.pyramid || b.pyramid->width != w || b.pyramid->height != h) {
    if (auto r = build_pyramid(b, device, scene, w, h); !r) return r;
    built = true;
  }

  // A disabled auto exposure snaps to a target clamped to [0, 0]: exactly 0 stops every frame.
  const std::array<float, 8> ae{in.dt,
                                in.brighten,
                                in.darken,
                                std::log2(std::max(in.key, 0.0001f)),
                                in.strength,
                                in.enabled ? in.min_stops : 0.0f,
                                in.enabled ? in.max_stops : 0.0f,
                                in.enabled ? (in.snap ? 1.0f : 0.0f) : 1.0f};
  // The values above floor the key at 0.0001 before log2, so a zero or negative key gives about
  // -13.3 instead of minus infinity.
  if (auto r = write_floats(queue, b.auto_exposure.params, ae); !r) return r;

  // Every path above has either left b.pyramid set or returned.
  const uint32_t levels = static_cast<uint32_t>(b.pyramid->levels.size());
  const uint32_t hw = w / 2, hh = h / 2;
  // Size of pyramid level k: the half-size scene shifted right k times, each side at least 1.
  // Example: hw 160 at k 3 gives 20.
  auto level_size = [&](uint32_t k) { return std::pair{std::max(hw >> k, 1u), std::max(hh >> k, 1u)}; };
  // The level passes' params depend only on the scene size, so they are written with the pyramid;
  // each write costs a driver call, and a frame makes 15 of them otherwise.
  if (built) {
    if (auto r = write_floats(queue, b.params[0], bloom_params(w, h, 0.0f)); !r) return r;
    for (uint32_t k = 1; k < levels; ++k) {
      const auto [lw, lh] = level_size(k - 1);
      if (auto r = write_floats(queue, b.params[k], bloom_params(lw, lh, 0.0f)); !r) return r;
    }
    for (uint32_t r = 0; r + 1 < levels; ++r) {
      const auto [lw, lh] = level_size(levels - 1 - r);
      if (auto res = write_floats(queue, b.params[levels + r], bloom_params(lw, lh, 0.0f)); !res) return res;
    }
  }
  // Written every frame because bloom_on can change without a rebuild; with bloom off the
  // intensity is 0.
  if (auto r = write_floats(queue, b.params[kCompositeParams], bloom_params(w, h, bloom_on ? kBloomIntensity : 0.0f));
      !r) {
    return r;
  }
  ++b.frame;
  // The frame counter goes in masked to 0..1023, a range a float holds exactly; the sixth value is
  // width over height with the height floored at 1.
  const std::array<float, 8> grade{in.exposure, in.vignette, in.grain, in.ca, static_cast<float>(b.frame & 1023u),
                                   static_cast<float>(w) / static_cast<float>(std::max(h, 1u)), 0.0f, 0.0f};
  return write_floats(queue, b.grade_params, grade);
}

// Per-frame order: pyramid and uniforms, exposure, bloom steps, composite. With bloom off the
// level steps are skipped, but the composite still binds group 2*levels-1.
std::expected<void, std::string> run_bloom_and_composite(BloomPass& b, Device& device, Queue& queue,
                                                         CommandEncoder& encoder, const TextureView& scene,
                                                         const TextureView& output, uint32_t w, uint32_t h,
                                                         bool bloom_on, bool targets_rebuilt, PassTimer* timer,
                                                         const CompositeInputs& inputs) {
  if (auto r = prepare_bloom_frame(b, device, queue, scene, w, h, bloom_on, targets_rebuilt, inputs); !r) return r;
  if (auto r = run_auto_exposure_pass(b, device, encoder, scene); !r) return r;
  const auto& p = *b.pyramid;
  const uint32_t levels = static_cast<uint32_t>(p.levels.size());
  if (bloom_on) {
    // Prefilter and down steps clear each level and fill it from the one above; up steps then load
    // and add, from the smallest level back to level 0.
    encode_bloom_step(encoder, p.levels[0], b.prefilter, p.groups[0], nullptr, false, timer, "bloom");
    for (uint32_t k = 1; k < levels; ++k) {
      encode_bloom_step(encoder, p.levels[k], b.down, p.groups[k], nullptr, false, timer, "bloom");
    }
    for (uint32_t r = 0; r + 1 < levels; ++r) {
      encode_bloom_step(encoder, p.levels[levels - 2 - r], b.up, p.groups[levels + r], nullptr, true, timer, "bloom");
    }
  }
  encode_bloom_step(encoder, output, composite_pipeline(b, device, bloom_on, inputs), p.groups[2 * levels - 1],
                    &b.grade_group, false, timer, "composite");
  return {};
}

// Returns the mask of parts the composite may drop; 0 asks for the full composite.
uint32_t composite_left_out(bool bloom_on, const CompositeInputs& in) {
  // Each as the shader tests it: a part whose test fails (NaN included) adds nothing.
  uint32_t bits = 0;
  if (!bloom_on) bits |= kCompositeNoBloom;
  if (!(in.ca > 0.0f)) bits |= kCompositeNoCa;
  if (!(in.grain > 0.0f)) bits |= kCompositeNoGrain;
  return bits;
}

// Returns the composite variant for the current mask, building it the first time that mask is
// seen. A failed build is remembered so it is not retried each frame, and the base composite from
// create_bloom_pass is returned instead.
const RenderPipeline& composite_pipeline(BloomPass& b, Device& device, bool bloom_on, const CompositeInputs& in) {
  const uint32_t bits = composite_left_out(bloom_on, in);
  std::optional<RenderPipeline>& variant = b.composite_variants[bits];
  if (!variant && !b.composite_variant_failed[bits]) {
    auto made = make_pipeline(device, "hv composite", b.composite_layout, b.composite_vertex,
                              bloom_fragment_source("composite", b.encode_srgb, bits), b.output_format, std::nullopt);
    if (made) {
      variant = *made;
    } else {
      // The full composite draws the same picture, only dearer.
      log_line("Renderer: composite variant: " + made.error());
      b.composite_variant_failed[bits] = true;
    }
  }
  return variant ? *variant : b.composite;
}

}  // namespace hv::client

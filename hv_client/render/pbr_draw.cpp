// Drawing the model table: the pipelines built once with the renderer, the sky uniform and cube,
// and each frame's capped, sorted and grouped instance list with its opaque, blended and
// shadow-caster draws.
#include "hv_client/render/pbr.hpp"

#include "hv_client/platform/log.hpp"
#include "hv_client/render/pbr_shader.hpp"
#include "hv_client/render/sky_build.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace hv::client {
namespace {

// The key of the IEEE 754 total order: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
int32_t pbr_total_order_key(float f) {
  // Negative floats have the sign bit set and so read as negative ints. Flipping their lower 31
  // bits reverses their order, so a larger magnitude gives a smaller key. Example: -1.0f
  // (0xBF800000) becomes 0xC07FFFFF, -2.0f becomes 0xBFFFFFFF (smaller), -0 becomes -1 and +0
  // stays 0.
  const auto bits = std::bit_cast<int32_t>(f);
  return bits < 0 ? static_cast<int32_t>(static_cast<uint32_t>(bits) ^ 0x7FFFFFFFu) : bits;
}

// Only the first three components count; the fourth is ignored.
float pbr_length3(const Vec4f& v) { return std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]); }

std::expected<gpu::RenderPipeline, std::string> pbr_failed(const char* what, const std::string& error) {
  return std::unexpected(fmt::format("{}: {}", what, error));
}

std::expected<gpu::TextureView, std::string> default_texture(gpu::Device& device, gpu::Queue& queue,
                                                             std::array<uint8_t, 4> texel, bool srgb) {
  // A 1×1 image of the one texel, with `srgb` passed on to the upload.
  auto v = upload_rgba_texture(device, queue, RgbaImage{1, 1, {texel.begin(), texel.end()}}, srgb);
  if (!v) return std::unexpected("pbr texture: a default could not be made");
  return *v;
}

// Sorts by the 64-bit key, keeping the order of equal keys: one counting pass a byte, lowest first,
// skipping bytes in which every key agrees (the model's upper bytes, mostly).
void pbr_radix_sort(std::vector<std::pair<uint64_t, uint32_t>>& keys,
                    std::vector<std::pair<uint64_t, uint32_t>>& back) {
  // One pass over the keys fills the counts of all eight bytes at once, so each later pass only
  // scatters.
  std::array<std::array<uint32_t, 256>, 8> counts{};
  for (const auto& k : keys) {
    for (int b = 0; b < 8; ++b) ++counts[b][(k.first >> (8 * b)) & 0xFF];
  }
  back.resize(keys.size());
  for (int b = 0; b < 8; ++b) {
    auto& c = counts[b];
    // If one bucket holds every key, all keys agree on this byte and the pass could not change
    // their order. With no keys at all, every count is 0 and equals the size, so every pass is
    // skipped.
    if (std::ranges::any_of(c, [&](uint32_t n) { return n == keys.size(); })) continue;
    // Turns each byte's counts into bucket start positions (an exclusive prefix sum). Example:
    // counts {2, 0, 3} become starts {0, 2, 2}.
    uint32_t sum = 0;
    for (uint32_t& n : c) {
      const uint32_t here = n;
      n = sum;
      sum += here;
    }
    // Keys are visited in their current order and each bucket's slot only moves forward, which is
    // what keeps equal keys in order.
    for (const auto& k : keys) back[c[(k.first >> (8 * b)) & 0xFF]++] = k;
    // After the swap, `keys` always holds the latest pass's result and `back` is scratch again,
    // whatever the number of passes.
    keys.swap(back);
  }
}

// Steps 1 to 3 of a frame's preparation: the first 4096 draws, their near distances, sorted by
// model then nearness (equal keys keep the caller's order) and grouped. A draw naming no model of
// the table is left out and counted in `bad`. Afterwards `sort.order` holds the input position of
// each instance. Returns the instance count.
template <class Draws>
uint32_t group_pbr_draws(const std::vector<PbrModel>& table, const Draws& draw_at, size_t n, PbrSortScratch& sort,
                         std::vector<PbrDrawGroup>& groups, std::vector<float>& near_out, uint64_t& bad) {
  // Draws past the cap are neither sorted nor counted as bad; prepare_pbr_draws counts them as
  // skipped.
  const size_t kept = std::min<size_t>(n, kMaxModelDraws);
  sort.near.clear();
  sort.models.clear();
  sort.from.clear();
  for (size_t i = 0; i < kept; ++i) {
    const ModelDraw& d = draw_at(i);
    // Checked before `table[d.model_index]` is read for the radius.
    if (d.model_index >= table.size()) {
      ++bad;
      continue;
    }
    // Three parallel lists indexed by kept position; `from` maps each kept position back to its
    // input position `i`.
    sort.near.push_back(pbr_near_distance(d, table[d.model_index].radius));
    sort.models.push_back(d.model_index);
    sort.from.push_back(static_cast<uint32_t>(i));
  }
  // The table's indices fit 32 bits (every model costs GPU buffers), the nearness key the other 32.
  sort.keys.resize(sort.from.size());
  for (uint32_t i = 0; i < sort.keys.size(); ++i) {
    // Flipping the sign bit turns the signed total-order key into an unsigned one with the same
    // order: -0 gives 0x7FFFFFFF and +0 gives 0x80000000. An ascending sort then puts the nearest
    // first.
    const auto near_key = static_cast<uint32_t>(pbr_total_order_key(sort.near[i])) ^ 0x80000000u;
    // The model index in the upper half makes the sort group by model first, then by nearness
    // within a model. The second member is the kept position, used to reach the parallel lists.
    sort.keys[i] = {(sort.models[i] << 32) | near_key, i};
  }
  pbr_radix_sort(sort.keys, sort.keys_back);
  sort.order.resize(sort.keys.size());
  // Until the loop below, `order` holds kept positions, not input positions.
  for (uint32_t i = 0; i < sort.keys.size(); ++i) sort.order[i] = sort.keys[i].second;
  groups.clear();
  near_out.clear();
  // `pos` is the instance slot after sorting. Equal models are adjacent, so a new group starts
  // exactly where the model changes.
  for (uint32_t pos = 0; pos < sort.order.size(); ++pos) {
    const uint32_t k = sort.order[pos];
    near_out.push_back(sort.near[k]);
    if (!groups.empty() && groups.back().model == sort.models[k]) {
      ++groups.back().end;
    } else {
      // A group is {model, first slot, one past its last slot}.
      groups.push_back({sort.models[k], pos, pos + 1});
    }
    // Rewritten in place: `order[pos]` has already been read above, and no later step reads this
    // slot as a kept position.
    sort.order[pos] = sort.from[k];
  }
  return static_cast<uint32_t>(sort.order.size());
}

// How many of a group's instances lie within `reach`: a prefix, since they are sorted by nearness.
uint32_t pbr_within_reach(std::span<const float> near, const PbrDrawGroup& g, float reach) {
  // Within a group the distances ascend in total order, so the test is true for a prefix and a
  // binary search finds its end. Example: near {1, 5, 9} with reach 6 gives 2.
  const auto begin = near.begin() + g.first;
  const int32_t limit = pbr_total_order_key(reach);
  const auto it = std::partition_point(begin, near.begin() + g.end,
                                       [&](float v) { return pbr_total_order_key(v) <= limit; });
  return static_cast<uint32_t>(it - begin);
}

// The draws of `first` then `second` as one list.
struct PbrDrawPair {
  std::span<const ModelDraw> first, second;
  // Positions below `first.size()` read `first`; the rest read `second`, shifted down by that
  // size.
  const ModelDraw& operator()(size_t i) const { return i < first.size() ? first[i] : second[i - first.size()]; }
};

}  // namespace

std::expected<gpu::TextureView, std::string> create_pbr_sky_cube(gpu::Device& device, gpu::Queue& queue,
                                                                const MapSky* sky) {
  gpu::TextureDescriptor td;
  td.label = "sky cube";
  // The built-in cube is one black texel a face.
  const uint32_t edge = sky ? kSkyLevelEdge : 1;
  td.size = {edge, edge, 6};
  td.mip_level_count = sky ? kSkyLevelCount : 1;
  td.format = gpu::TextureFormat::Rgba16Float;
  td.usage = gpu::TextureUsage::kCopyDst | gpu::TextureUsage::kTextureBinding;
  auto tex = device.create_texture(td);
  if (!tex) return std::unexpected("sky cube: " + tex.error());
  const std::array<uint16_t, 4> black = {0, 0, 0, 0x3C00};  // half floats (0, 0, 0, 1)
  for (uint32_t level = 0; level < td.mip_level_count; ++level) {
    // Each mip level halves the edge, e.g. 64, 32, 16 for a 64-texel edge.
    const uint32_t e = edge >> level;
    for (uint32_t face = 0; face < 6; ++face) {
      const std::span<const uint16_t> texels =
          sky ? std::span<const uint16_t>(sky->levels[level][face]) : std::span<const uint16_t>(black);
      // Every face of every level must hold e*e texels of four half floats; the built-in black
      // texel gives exactly 4.
      if (texels.size() != size_t{e} * e * 4) return std::unexpected("sky cube: a level of the wrong size");
      // Rows are e*8 bytes (four channels of two bytes each). The origin's z, `face`, selects the
      // cube's array layer.
      auto w = queue.write_texture({*tex, level, {0, 0, face}}, std::as_bytes(texels), {0, e * 8, e}, {e, e, 1});
      if (!w) return std::unexpected("sky cube: " + w.error());
    }
  }
  gpu::TextureViewDescriptor vd;
  vd.dimension = gpu::TextureViewDimension::Cube;
  auto view = tex->create_view(vd);
  if (!view) return std::unexpected("sky cube: " + view.error());
  return *view;
}

PbrSkyUniform pbr_sky_uniform(const MapSky* sky) {
  // Without a sky, the result is the built-in sky's uniform unchanged; with one, the sun, flags
  // and the nine coefficients are overwritten.
  PbrSkyUniform u = pbr_no_sky_uniform();
  if (sky == nullptr) return u;
  const auto& light = sky->light.sun_light;
  u.sun = {light[0], light[1], light[2], 0.0f};
  // The second flag holds the index of the last sky mip level; the shader gives the others their
  // meaning.
  u.flags = {1.0f, static_cast<float>(kSkyLevelCount - 1), 0.02f, 0.0f};
  // The irradiance holds nine coefficients as consecutive RGB triples; each becomes one Vec4f with
  // w set to 0.
  for (size_t i = 0; i < 9; ++i) {
    u.sh[i] = {sky->irradiance[i * 3], sky->irradiance[i * 3 + 1], sky->irradiance[i * 3 + 2], 0.0f};
  }
  return u;
}

namespace {

std::expected<void, std::string> set_pbr_sky_group(PbrRenderer& pbr, gpu::Device& device, const gpu::TextureView& cube) {
  // The bindings follow the sky layout made in build_pbr_pipelines: uniform buffer, cube view,
  // sampler.
  std::array<gpu::BindGroupEntry, 3> se{};
  se[0].binding = 0;
  se[0].buffer = pbr.sky;
  se[1].binding = 1;
  se[1].texture_view = cube;
  se[2].binding = 2;
  se[2].sampler = pbr.sky_sampler;
  auto group = device.create_bind_group(pbr.sky_layout, se);
  if (!group) return std::unexpected("pbr sky group: " + group.error());
  pbr.sky_group = *group;
  return {};
}

}  // namespace

void rebuild_pbr_sky_group(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const MapSky* sky) {
  // The whole uniform is written first, replacing the blast-light and glass regions of the buffer
  // too.
  const PbrSkyUniform u = pbr_sky_uniform(sky);
  if (auto w = queue.write_buffer(pbr.sky, 0, std::as_bytes(std::span(&u, 1))); !w) log_line("pbr: sky: " + w.error());
  // Resetting these flags and the uploaded glass to the uniform's own canopy makes the next
  // write_pbr_blast_lights and write_canopy_glass compare against what the buffer now holds.
  pbr.blast_lights_written = false;
  pbr.glass_written = false;
  pbr.glass_uploaded = u.canopy;
  auto cube = create_pbr_sky_cube(device, queue, sky);
  // Without its cube the map sky cannot light the models: they keep the built-in sky's.
  if (!cube && sky) {
    log_line("pbr: " + cube.error());
    // The retry passes null, so it cannot recurse again; on that path a failing built-in cube only
    // logs.
    rebuild_pbr_sky_group(pbr, device, queue, nullptr);
    return;
  }
  // The built-in cube failed: the sky group keeps its previous cube.
  if (!cube) {
    log_line("pbr: " + cube.error());
    return;
  }
  if (auto g = set_pbr_sky_group(pbr, device, *cube); !g) {
    log_line("pbr: " + g.error());
    return;
  }
  // Recorded only once the group has been replaced, so it always matches the bound cube.
  pbr.sky_texture_bytes = sky ? kPbrSkyCubeBytes : 0;
}

PbrSkyUniform pbr_no_sky_uniform() {
  // Every field is zero except the sun.
  PbrSkyUniform u{};
  u.sun = {3.2f, 2.976f, 2.56f, 0.0f};
  return u;
}

uint32_t parse_debug_light(const char* value) {
  // Accepts an optional '+', then digits only, and all of the string must parse. Examples: "+12"
  // gives 12, while "12x", "-1", "" and an overflowing number give 0.
  if (value == nullptr) return 0;
  std::string_view s(value);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return 0;
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // `from_chars` reports overflow as an error, so a value beyond 32 bits also gives 0.
  return (ec == std::errc() && end == s.data() + s.size()) ? v : 0;
}

float parse_review_fill(const char* value) {
  if (value == nullptr) return 0.0f;
  std::string_view s(value);
  // One leading "+" is accepted as a number's sign; a second one fails below.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Examples: "0.5" gives 0.5 and "1e3" gives 1000, while "x", "-1", "inf" and "nan" give 0.
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0.0f;
  if (!std::isfinite(v) || v < 0.0f) return 0.0f;
  return v;
}

std::string format_review_fill(float v) {
  std::array<char, 64> buf{};
  // Scientific form is used for nonzero magnitudes below 1e-4 or at least 1e16; fixed, shortest
  // round-trip form is used otherwise.
  const float mag = std::fabs(v);
  const bool exponent = (mag != 0.0f && mag < 0.0001f) || mag >= 1e16f;
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v,
                                       exponent ? std::chars_format::scientific : std::chars_format::fixed);
  // If to_chars fails, the text is empty rather than left as a partial write.
  std::string s(buf.data(), ec == std::errc() ? end : buf.data());
  if (!exponent) {
    // Fixed form of a whole number has no point, so 2 becomes "2.0" while 0.5 stays "0.5".
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  // "1e-05" and "1.5e+16" as "1e-5" and "1.5e16".
  const size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  // Example "1e-05": mantissa "1", exponent text "-05", sign "-", digits "5".
  std::string_view exp(s.data() + e + 1, s.size() - e - 1);
  std::string sign;
  if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
    if (exp.front() == '-') sign = "-";
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
  return mantissa + "e" + sign + std::string(exp);
}

uint32_t debug_light_value() {
  // A function-local static: the environment is read once, on the first call, and later changes
  // are not seen.
  static const uint32_t value = parse_debug_light(std::getenv("HV_DEBUG_LIGHT"));
  return value;
}

float review_fill_value() {
  static const float value = parse_review_fill(std::getenv("HV_REVIEW_FILL"));
  return value;
}

std::expected<gpu::RenderPipeline, std::string> create_pbr_pipeline(gpu::Device& device, const PbrRenderer& pbr,
                                                                    const gpu::ShaderModule& fragment,
                                                                    gpu::TextureFormat colour_format, uint32_t samples,
                                                                    bool blended) {
  using gpu::VertexFormat;
  // Vertex stride 48 holds float3, float3, float4 and float2 at locations 0 to 3 (12+12+16+8
  // bytes). The instance stream holds five float4 at locations 4 to 8.
  gpu::RenderPipelineDescriptor d;
  d.label = "hv pbr pipeline";
  d.layout = pbr.pipeline_layout;
  d.vertex = pbr.vertex_module;
  d.fragment = fragment;
  d.buffers = {
      {48, gpu::VertexStepMode::Vertex,
       {{VertexFormat::Float32x3, 0, 0},
        {VertexFormat::Float32x3, 12, 1},
        {VertexFormat::Float32x4, 24, 2},
        {VertexFormat::Float32x2, 40, 3}}},
      {kPbrInstanceBytes, gpu::VertexStepMode::Instance,
       {{VertexFormat::Float32x4, 0, 4},
        {VertexFormat::Float32x4, 16, 5},
        {VertexFormat::Float32x4, 32, 6},
        {VertexFormat::Float32x4, 48, 7},
        {VertexFormat::Float32x4, 64, 8}}},
  };
  d.topology = gpu::PrimitiveTopology::TriangleList;
  // Culling is off, so the winding order set here does not drop any triangle.
  d.front_face = gpu::FrontFace::Ccw;
  d.cull_mode = gpu::CullMode::None;
  gpu::DepthStencilState ds;
  ds.format = gpu::TextureFormat::Depth32Float;
  // Blended surfaces test depth but do not write it, so they never hide what is drawn after them.
  ds.depth_write_enabled = !blended;
  // A fragment passes when its depth is greater than the stored one.
  ds.depth_compare = gpu::CompareFunction::Greater;
  d.depth_stencil = ds;
  d.sample_count = samples;
  gpu::ColorTargetState target;
  target.format = colour_format;
  if (blended) target.blend = gpu::BlendState::alpha_blending();
  d.targets = {target};
  auto p = device.create_render_pipeline(d);
  if (!p) return pbr_failed("hv pbr pipeline", p.error());
  return p;
}

std::expected<void, std::string> rebuild_pbr_pipelines(PbrRenderer& pbr, gpu::Device& device,
                                                       gpu::TextureFormat colour_format, uint32_t samples) {
  // Variants are made again, at the new sample count, when next drawn; so are the general
  // pipelines when no draw has needed them yet.
  pbr.colour_format = colour_format;
  pbr.samples = samples;
  // Old variants were built for the old format and sample count, so they are dropped, not reused.
  pbr.variants.clear();
  pbr.pipelines = {};
  // Before the general fragment module exists, this succeeds with empty pipelines;
  // ensure_pbr_general_pipelines builds them once a draw needs them.
  if (!pbr.fragment_module.impl()) return {};
  auto opaque = create_pbr_pipeline(device, pbr, pbr.fragment_module, colour_format, samples, false);
  if (!opaque) return std::unexpected(opaque.error());
  auto blended = create_pbr_pipeline(device, pbr, pbr.fragment_module, colour_format, samples, true);
  if (!blended) return std::unexpected(blended.error());
  pbr.pipelines = {*opaque, *blended};
  // Counts only completed builds of the general pair.
  ++pbr.pipeline_builds;
  return {};
}

std::expected<void, std::string> ensure_pbr_general_pipelines(PbrRenderer& pbr, gpu::Device& device) {
  // A made opaque pipeline means the pair is already built for the current settings.
  if (pbr.pipelines[0].impl()) return {};
  if (!pbr.fragment_module.impl()) {
    // The module comes from the header stored at build time, so it matches the variants'
    // environment switches.
    auto fs = device.create_shader_module(
        {"hv pbr shader", gpu::ShaderStage::kFragment, pbr_fragment_shader(pbr.fragment_header)});
    if (!fs) return std::unexpected("hv pbr shader: " + fs.error());
    pbr.fragment_module = *fs;
  }
  return rebuild_pbr_pipelines(pbr, device, pbr.colour_format, pbr.samples);
}

std::expected<PbrRenderer, std::string> build_pbr_pipelines(gpu::Device& device, gpu::Queue& queue,
                                                            const gpu::BindGroupLayout& scene_layout,
                                                            gpu::TextureFormat colour_format, uint32_t samples) {
  using gpu::BindingType;
  namespace Stage = gpu::ShaderStage;
  PbrRenderer pbr;

  // 1-3. The module, its header from the environment.
  const std::string header = pbr_shader_header(debug_light_value(), review_fill_value());
  // Only the vertex module is made here; every pipeline shares it.
  auto vs = device.create_shader_module({"hv pbr shader", Stage::kVertex, pbr_vertex_shader()});
  if (!vs) return std::unexpected("hv pbr shader: " + vs.error());
  pbr.vertex_module = *vs;
  // The general fragment shader, the largest of the renderer, is made only when a draw needs it:
  // every material of the shipped models draws through a variant of its own.
  pbr.fragment_header = header;

  // 4. Material and sky layouts.
  const std::array<gpu::BindGroupLayoutEntry, 6> material = {{
      {0, Stage::kFragment, BindingType::UniformBuffer, false, std::nullopt},
      {1, Stage::kFragment, BindingType::Texture, false, 5u},
      {2, Stage::kFragment, BindingType::Texture, false, 5u},
      {3, Stage::kFragment, BindingType::Texture, false, 5u},
      {4, Stage::kFragment, BindingType::Texture, false, 5u},
      {5, Stage::kFragment, BindingType::Sampler, false, std::nullopt},
  }};
  // The material group holds a uniform, four textures and a sampler, at bindings 0 to 5.
  auto ml = device.create_bind_group_layout(material);
  if (!ml) return std::unexpected("pbr material layout: " + ml.error());
  pbr.material_layout = *ml;
  const std::array<gpu::BindGroupLayoutEntry, 3> sky = {{
      {0, Stage::kFragment, BindingType::UniformBuffer, false, std::nullopt},
      {1, Stage::kFragment, BindingType::Texture, false, 2u},
      {2, Stage::kFragment, BindingType::Sampler, false, std::nullopt},
  }};
  auto sl = device.create_bind_group_layout(sky);
  if (!sl) return std::unexpected("pbr sky layout: " + sl.error());
  pbr.sky_layout = *sl;

  // 5. The sky: uniform, sampler, the built-in cube, the group.
  auto sky_buffer = device.create_buffer(
      {"pbr sky", kPbrSkyBytes, gpu::BufferUsage::kUniform | gpu::BufferUsage::kCopyDst, false});
  if (!sky_buffer) return std::unexpected("pbr sky: " + sky_buffer.error());
  pbr.sky = *sky_buffer;
  const PbrSkyUniform initial = pbr_no_sky_uniform();
  if (auto w = queue.write_buffer(pbr.sky, 0, std::as_bytes(std::span(&initial, 1))); !w) {
    return std::unexpected("pbr sky: " + w.error());
  }
  gpu::SamplerDescriptor ss;
  ss.label = "sky sampler";
  ss.mag_filter = ss.min_filter = ss.mipmap_filter = gpu::FilterMode::Linear;
  pbr.sky_sampler = device.create_sampler(ss);
  // The built-in cube gives the sky group something to bind before any map sky is loaded.
  auto cube = create_pbr_sky_cube(device, queue, nullptr);
  if (!cube) return std::unexpected(cube.error());
  if (auto g = set_pbr_sky_group(pbr, device, *cube); !g) return std::unexpected(g.error());

  // 6. The pipeline layout: scene, material, sky.
  const std::array<gpu::BindGroupLayout, 3> groups = {scene_layout, pbr.material_layout, pbr.sky_layout};
  pbr.pipeline_layout = device.create_pipeline_layout(groups);

  // 7. The material sampler and the three defaults.
  gpu::SamplerDescriptor ms;
  ms.label = "pbr sampler";
  ms.address_mode_u = ms.address_mode_v = gpu::AddressMode::Repeat;
  ms.mag_filter = ms.min_filter = ms.mipmap_filter = gpu::FilterMode::Linear;
  ms.max_anisotropy = 8;
  pbr.sampler = device.create_sampler(ms);
  // 1×1 defaults: a white base, the usual flat normal-map colour and a white ORM texel.
  auto base = default_texture(device, queue, {255, 255, 255, 255}, true);
  auto normal = default_texture(device, queue, {128, 128, 255, 255}, false);
  auto orm = default_texture(device, queue, {255, 255, 255, 255}, false);
  if (!base || !normal || !orm) return std::unexpected("pbr texture: the defaults could not be made");
  pbr.default_base = *base;
  pbr.default_normal = *normal;
  pbr.default_orm = *orm;

  // 8. Instances.
  auto inst = device.create_buffer({"pbr instances", uint64_t{kMaxModelDraws} * kPbrInstanceBytes,
                                    gpu::BufferUsage::kVertex | gpu::BufferUsage::kCopyDst, false});
  if (!inst) return std::unexpected("pbr instances: " + inst.error());
  pbr.instances = *inst;

  // 9. Opaque, then blended.
  if (auto p = rebuild_pbr_pipelines(pbr, device, colour_format, samples); !p) return std::unexpected(p.error());

  // Room for a full frame, so the frames themselves never allocate.
  pbr.groups.reserve(kMaxModelDraws);
  pbr.near_distances.reserve(kMaxModelDraws);
  for (auto* v : {&pbr.sort.order, &pbr.sort.from}) v->reserve(kMaxModelDraws);
  pbr.sort.near.reserve(kMaxModelDraws);
  pbr.sort.models.reserve(kMaxModelDraws);
  pbr.sort.keys.reserve(kMaxModelDraws);
  pbr.sort.keys_back.reserve(kMaxModelDraws);
  pbr.staged.reserve(kMaxModelDraws * kPbrInstanceBytes);
  return pbr;
}

void write_pbr_blast_lights(PbrRenderer& pbr, gpu::Queue& queue, std::span<const Billboard> lights) {
  // With no lights and zeros already in the buffer, there is nothing to change.
  if (lights.empty() && !pbr.blast_lights_written) return;
  // Zero-initialised, so unused slots and a frame without lights write zeros.
  struct {
    std::array<Vec4f, 2> pos{};
    std::array<Vec4f, 2> col{};
  } block;
  static_assert(sizeof(block) == 64);
  for (size_t i = 0; i < std::min<size_t>(lights.size(), kMaxBlastLights); ++i) {
    block.pos[i] = lights[i].pos_size;
    block.col[i] = lights[i].colour;
  }
  if (auto w = queue.write_buffer(pbr.sky, kPbrBlastLightOffset, std::as_bytes(std::span(&block, 1))); !w) {
    log_line("pbr: blast lights: " + w.error());
  }
  // True only after something was written, so a run of empty frames writes zeros once and then
  // returns early.
  pbr.blast_lights_written = !lights.empty();
}

void write_canopy_glass(PbrRenderer& pbr, gpu::Queue& queue, const CanopyGlassState& state) {
  // Compared as bytes: a NaN the game hands on again counts as unchanged, not as new every frame.
  if (std::memcmp(&state, &pbr.glass_uploaded, sizeof state) == 0) return;
  bool any = false;
  // `any` is true when any float of the glass or axes is not equal to zero.
  for (const auto* group : {&state.glass[0], &state.glass[1], &state.glass[2], &state.glass[3], &state.glass_axes[0],
                            &state.glass_axes[1]}) {
    // NaN counts as a value, so it is written rather than taken for zero.
    for (const float v : *group) any = any || !(v == 0.0f);
  }
  if (auto w = queue.write_buffer(pbr.sky, kPbrGlassOffset, std::as_bytes(std::span(&state, 1))); !w) {
    log_line("pbr: canopy glass: " + w.error());
    // `glass_uploaded` keeps its old value, so the comparison above fails again and the write is
    // repeated.
    return;  // tried again next frame
  }
  pbr.glass_uploaded = state;
  pbr.glass_written = any;
  // The conditions are recomputed only on an upload and are then used by pbr_primitive_key in
  // every frame.
  pbr.glass_conditions = canopy_glass_conditions(state);
  ++pbr.glass_uploads;
}

float pbr_near_distance(const ModelDraw& draw, float radius) {
  // The largest axis scale, compared squared (one root, not three); a NaN length is passed over.
  float s2 = 0.0f;
  // Columns 0 to 2 are the axes. `std::max` with a NaN second argument keeps `s2`, because the
  // comparison is false.
  for (const Vec4f* c : {&draw.model[0], &draw.model[1], &draw.model[2]}) {
    s2 = std::max(s2, ((*c)[0] * (*c)[0] + (*c)[1] * (*c)[1]) + (*c)[2] * (*c)[2]);
  }
  // Column 3's length minus the radius scaled by the largest axis. Example: translation (3, 4, 0),
  // axis scale 2 and radius 1 give 5 - 2 = 3. The result goes negative when the origin lies inside
  // the scaled sphere.
  return pbr_length3(draw.model[3]) - std::sqrt(s2) * radius;
}

void prepare_pbr_draws(PbrRenderer& pbr, gpu::Queue& queue, std::span<const ModelDraw> first,
                       std::span<const ModelDraw> second) {
  const PbrDrawPair at{first, second};
  const size_t n = first.size() + second.size();
  // Comparing with the count from before this frame tells whether this frame added bad draws, and
  // whether they are the first ever.
  const uint64_t bad_before = pbr.bad_draws;
  const uint32_t kept =
      group_pbr_draws(pbr.models, at, n, pbr.sort, pbr.groups, pbr.near_distances, pbr.bad_draws);
  if (pbr.bad_draws > bad_before) {
    // A broken invariant (draws only carry indices the uploads returned): a debug build stops on
    // it; a release build skips such draws with one line for the life of the renderer.
    if (bad_before == 0) log_line("pbr: a draw names no uploaded model; such draws are skipped");
    assert(false && "pbr draw names no model");
  }
  // The first kPbrInstanceBytes of each ModelDraw are copied in sorted order, so slot `pos` of the
  // buffer matches the group ranges.
  pbr.staged.resize(size_t{kept} * kPbrInstanceBytes);
  for (uint32_t pos = 0; pos < kept; ++pos) {
    std::memcpy(pbr.staged.data() + size_t{pos} * kPbrInstanceBytes, &at(pbr.sort.order[pos]), kPbrInstanceBytes);
  }
  if (n > kMaxModelDraws) {
    if (pbr.skipped_draws == 0) {
      log_line(fmt::format("pbr: more than {} draws in a frame; the rest are skipped", kMaxModelDraws));
    }
    // The draws past the cap are counted; the log line is printed only once.
    pbr.skipped_draws += n - kMaxModelDraws;
  }
  if (kept > 0) {
    if (auto w = queue.write_buffer(pbr.instances, 0, std::as_bytes(std::span(pbr.staged))); !w) {
      log_line("pbr: pbr instances: " + w.error());
      // With the upload failed, clearing the groups keeps the draws from reading stale instance
      // data.
      pbr.groups.clear();
    }
  }
  // The kinds each group's instances can take, for the shader variants.
  pbr.group_kinds.clear();
  // A group's kinds are the union over its instances, so one variant can serve every instance of
  // the group.
  for (const PbrDrawGroup& g : pbr.groups) {
    uint8_t kinds = 0;
    for (uint32_t pos = g.first; pos < g.end; ++pos) kinds |= pbr_instance_kinds(at(pbr.sort.order[pos]).livery[3]);
    pbr.group_kinds.push_back(kinds);
  }
}

namespace {

// The pipeline a draw of `key` takes: its variant when made, else the general one.
const gpu::RenderPipeline& pbr_draw_pipeline(const PbrRenderer& pbr, uint32_t key, bool blended) {
  if (key != kPbrNoVariant) {
    const auto it = pbr.variants.find(key);
    // A stored empty entry marks a variant whose build failed, so the draw falls back to the
    // general pipeline.
    if (it != pbr.variants.end() && it->second) return *it->second;
  }
  return pbr.pipelines[blended ? 1 : 0];
}

uint32_t pbr_primitive_key(const PbrRenderer& pbr, const PbrModel& m, const PbrPrimitive& p, uint8_t kinds) {
  // A primitive without a valid material or known flags uses the general shader.
  if (p.material >= m.materials.size()) return kPbrNoVariant;
  const auto it = pbr.material_flags.find(m.materials[p.material].impl().get());
  if (it == pbr.material_flags.end()) return kPbrNoVariant;
  const uint32_t key = pbr_variant_key(it->second, kinds, pbr.glass_conditions, p.blended != 0);
  // Shadows off: the variant without the shadow lookups (the factor is 1 then anyway).
  return key == kPbrNoVariant || pbr.shadows ? key : key | (1u << 25);
}

}  // namespace

uint32_t pbr_variant_flags(const PbrMaterialUniform& u) {
  const float w = u.params[3];
  // Rounds params[3] to the nearest integer from 0 to 2047 (11 bits). Example: 5.4 gives 5; NaN
  // and negatives fail the test.
  if (!(w >= 0.0f && w < 2047.5f)) return kPbrNoVariant;
  return static_cast<uint32_t>(w + 0.5f);
}

uint8_t pbr_instance_kinds(float a) {
  // Example: a = 3 gives 2|8 = 10, 1.3 gives 2|4 = 6, 2 gives 2|32 = 34, 4 gives 2|16 = 18, and 0
  // gives 0.
  const bool tower = a > 2.5f && a < 3.5f;
  const bool farm = a > 3.5f;
  return static_cast<uint8_t>((a < 0.0f ? 1 : 0) | (a > 0.0f ? 2 : 0) | (a > 1.1f && a < 1.5f ? 4 : 0) |
                              (tower ? 8 : 0) | (farm ? 16 : 0) | (a > 1.5f && !tower && !farm ? 32 : 0));
}

uint8_t canopy_glass_conditions(const CanopyGlassState& state) {
  const auto& gl = state.glass;
  // Seven condition bits, each set when its glass component is positive (the last but one when it
  // is above 0.5).
  return static_cast<uint8_t>((gl[3][0] > 0.0f ? 1 : 0) | (gl[3][2] > 0.0f ? 2 : 0) | (gl[0][2] > 0.0f ? 4 : 0) |
                              (gl[3][1] > 0.0f ? 8 : 0) | (gl[1][2] > 0.5f ? 16 : 0) | (gl[2][2] > 0.0f ? 32 : 0) |
                              (gl[2][3] > 0.0f ? 64 : 0));
}

uint32_t pbr_variant_key(uint32_t flags, uint8_t kinds, uint8_t conditions, bool blended) {
  // Bit layout: flags in bits 0 to 10, kinds in 11 to 16, conditions in 17 to 23, blended in 24;
  // pbr_primitive_key adds bit 25.
  if (flags == kPbrNoVariant || flags > 0x7FFu) return kPbrNoVariant;
  // Glass returns before the kinds are looked at; only the canopy draws the conditions.
  const bool canopy = (flags & PbrFlag::kCanopyGlass) != 0;
  const bool glass = canopy || (flags & (PbrFlag::kInstrumentGlass | PbrFlag::kGlassPane)) != 0;
  const uint32_t k = glass ? 0u : kinds & 0x3Fu;
  const uint32_t c = canopy ? conditions & 0x7Fu : 0u;
  // Example: non-glass flags 3, kinds 6, blended give 3 + (6 << 11) + (1 << 24) = 16789507.
  return flags | (k << 11) | (c << 17) | (blended ? 1u << 24 : 0u);
}

void prepare_pbr_variants(PbrRenderer& pbr, gpu::Device& device) {
  const std::string& header = pbr.fragment_header;
  bool needs_general = false;
  for (size_t gi = 0; gi < pbr.groups.size(); ++gi) {
    const PbrModel& m = pbr.models[pbr.groups[gi].model];
    for (const PbrPrimitive& p : m.primitives) {
      const uint32_t key = pbr_primitive_key(pbr, m, p, pbr.group_kinds[gi]);
      // No variant applies, so this primitive needs the general pipelines.
      if (key == kPbrNoVariant) {
        needs_general = true;
        continue;
      }
      if (const auto it = pbr.variants.find(key); it != pbr.variants.end()) {
        // A key already seen is not rebuilt; if its earlier build failed, the general pipelines
        // are needed.
        needs_general = needs_general || !it->second;
        continue;
      }
      // The entry is inserted empty before the build, so a failed build stays recorded and is
      // never tried again.
      std::optional<gpu::RenderPipeline>& made = pbr.variants[key];
      ++pbr.variant_builds;
      auto fs = device.create_shader_module(
          {"hv pbr shader", gpu::ShaderStage::kFragment, pbr_fragment_shader(pbr_variant_defines(key) + header)});
      if (!fs) {
        log_line("pbr: hv pbr shader variant: " + fs.error());
        needs_general = true;
        continue;
      }
      auto pipeline = create_pbr_pipeline(device, pbr, *fs, pbr.colour_format, pbr.samples, p.blended != 0);
      if (!pipeline) {
        log_line("pbr: " + pipeline.error());
        needs_general = true;
        continue;
      }
      made = *pipeline;
    }
  }
  if (needs_general) {
    // After the first failure is logged, later failures stay silent and their draws are skipped.
    if (auto g = ensure_pbr_general_pipelines(pbr, device); !g && !pbr.general_failure_logged) {
      pbr.general_failure_logged = true;
      log_line("pbr: " + g.error());
    }
  }
}

void draw_pbr_models(PbrRenderer& pbr, gpu::RenderPass& pass, bool blended) {
  if (pbr.groups.empty()) return;
  const gpu::RenderPipeline* current = nullptr;
  // Bound once per pass: the sky group and the instance stream are the same for every group.
  pass.set_bind_group(2, pbr.sky_group);
  pass.set_vertex_buffer(1, pbr.instances);
  for (size_t gi = 0; gi < pbr.groups.size(); ++gi) {
    const PbrDrawGroup& g = pbr.groups[gi];
    const PbrModel& m = pbr.models[g.model];
    for (const PbrPrimitive& p : m.primitives) {
      if ((p.blended != 0) != blended) continue;
      // Without kinds for the group, all six kinds are assumed.
      const uint8_t kinds = gi < pbr.group_kinds.size() ? pbr.group_kinds[gi] : 0x3F;
      const gpu::RenderPipeline& pipeline = pbr_draw_pipeline(pbr, pbr_primitive_key(pbr, m, p, kinds), blended);
      // Not made: the general pipelines could not be (logged once) or no frame prepared them.
      if (!pipeline.impl()) continue;
      // Compared by address, so runs of primitives sharing a pipeline set it once.
      if (&pipeline != current) {
        pass.set_pipeline(pipeline);
        current = &pipeline;
      }
      pass.set_bind_group(1, m.materials[p.material]);
      pass.set_vertex_buffer(0, p.vertices);
      pass.set_index_buffer(p.indices, gpu::IndexFormat::Uint32);
      // The group's size is the instance count and `g.first` selects its first row in the instance
      // buffer.
      pass.draw_indexed(p.index_count, g.end - g.first, 0, 0, g.first);
      ++pbr.draws_recorded;
    }
  }
}

void draw_pbr_shadow_casters(PbrRenderer& pbr, gpu::RenderPass& pass, float reach) {
  if (pbr.groups.empty()) return;
  // Only the two buffers are bound here; the pipeline and bind groups are those already set on the
  // pass.
  pass.set_vertex_buffer(1, pbr.instances);
  for (const PbrDrawGroup& g : pbr.groups) {
    // Only the nearest `k` instances of the group cast, which is possible because they come first
    // in sorted order.
    const uint32_t k = pbr_within_reach(pbr.near_distances, g, reach);
    if (k == 0) continue;
    for (const PbrPrimitive& p : pbr.models[g.model].primitives) {
      // Blended primitives do not cast.
      if (p.blended != 0) continue;
      pass.set_vertex_buffer(0, p.vertices);
      pass.set_index_buffer(p.indices, gpu::IndexFormat::Uint32);
      pass.draw_indexed(p.index_count, k, 0, 0, g.first);
      ++pbr.draws_recorded;
    }
  }
}

PbrDrawSummary summarize_pbr_draws(const PbrRenderer& pbr, std::span<const ModelDraw> first,
                                   std::span<const ModelDraw> second) {
  // The renderer's own lists describe the frame being drawn: the summary sorts in lists of its own.
  PbrSortScratch sort;
  std::vector<PbrDrawGroup> groups;
  std::vector<float> near;
  uint64_t bad = 0;
  const PbrDrawPair at{first, second};
  // Grouping and capping match prepare_pbr_draws, and bad draws are counted in the local `bad`.
  const uint32_t kept = group_pbr_draws(pbr.models, at, first.size() + second.size(), sort, groups, near, bad);
  PbrDrawSummary s;
  s.instances = kept;
  for (const PbrDrawGroup& g : groups) {
    const PbrModel& m = pbr.models[g.model];
    s.triangles += uint64_t{g.end - g.first} * m.triangles;
    s.draw_calls += static_cast<uint32_t>(m.primitives.size());
    uint64_t casts = 0;
    // An instance within several reaches counts once for each, as it would be drawn once per
    // caster pass.
    for (const float reach : {kPbrNearCasterReach, kPbrMidCasterReach, kPbrFarCasterReach}) {
      casts += pbr_within_reach(near, g, reach);
    }
    s.shadow_triangles += m.triangles * casts;
  }
  return s;
}

}  // namespace hv::client

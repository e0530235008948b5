#include "hv_client/render/sky.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "hv_client/gpu/software_rasteriser.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/mesh/pack_texture.hpp"
#include "hv_client/mesh/skybox.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/render/effects.hpp"
#include "hv_client/render/default_sky.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/render/sky_build.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_sim/maps/sky.hpp"

namespace hv::client {
namespace {

constexpr float kSkyDegToRad = 0.017453292f;

std::array<float, 3> sky_unit(const std::array<float, 3>& v) {
  const float len = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
  if (!(len > 0.0f) || !std::isfinite(len)) return {0.0f, 0.0f, 0.0f};
  return {v[0] / len, v[1] / len, v[2] / len};
}

Vec4f sky_vec(const std::array<float, 3>& v, float w) { return {v[0], v[1], v[2], w}; }


// One face of level `k` of `images`, as RGBA8 of max(edge >> k, 1) texels a side, into `out`.
void sky_decode_face(const SkyboxImages& images, uint32_t k, uint32_t face, std::span<uint8_t> out) {
  const uint32_t e = std::max(images.face_size >> k, 1u);
  const uint32_t blocks = (e + 3) / 4;
  const uint8_t* src = images.levels[k].data() + size_t{blocks} * blocks * 16 * face;
  BlockTexels texels{};
  for (uint32_t by = 0; by < blocks; ++by) {
    for (uint32_t bx = 0; bx < blocks; ++bx) {
      decode_bc7_block(src + (size_t{by} * blocks + bx) * 16, texels);
      for (uint32_t row = 0; row < 4 && by * 4 + row < e; ++row) {
        for (uint32_t col = 0; col < 4 && bx * 4 + col < e; ++col) {
          std::memcpy(&out[((size_t{by} * 4 + row) * e + bx * 4 + col) * 4], &texels[(row * 4 + col) * 4], 4);
        }
      }
    }
  }
}

// The six faces of level `k` as RGBA8, one after another, decoded on six scoped threads (a
// 1024-texel pack's top level is 393,216 blocks). The buffer is the caller's, so a level at a time
// is held and no worker's heap keeps it.
void sky_decode_level(const SkyboxImages& images, uint32_t k, std::vector<uint8_t>& out) {
  const uint32_t e = std::max(images.face_size >> k, 1u);
  const size_t face_bytes = size_t{e} * e * 4;
  out.resize(face_bytes * 6);
  std::array<std::jthread, 6> workers;
  for (uint32_t f = 0; f < 6; ++f) {
    const auto face = std::span(out).subspan(face_bytes * f, face_bytes);
    try {
      workers[f] = std::jthread([&images, k, f, face] { sky_decode_face(images, k, f, face); });
    } catch (const std::system_error&) {
      // A system out of threads still gets its sky, a face at a time on this thread.
      sky_decode_face(images, k, f, face);
    }
  }
}

// The bytes one face of level k takes: whole 4 x 4 blocks, or RGBA8 texels.
uint64_t sky_face_bytes(uint32_t edge, bool compressed) {
  const uint64_t blocks = (edge + 3) / 4;
  return compressed ? blocks * blocks * 16 : uint64_t{edge} * edge * 4;
}

}  // namespace

void fill_sky_body(std::span<Vec4f> out, const sim::SkyBodyDef& b, const std::array<float, 3>& sun_direction) {
  out[0] = sky_vec(sky_unit(b.direction), b.radius_deg * kSkyDegToRad);
  out[1] = sky_vec(b.light_dir ? sky_unit(*b.light_dir) : sun_direction, b.haze_width);
  out[2] = sky_vec(b.day, b.clouds ? b.clouds->contrast : 0.0f);
  out[3] = sky_vec(b.night, b.clouds ? b.clouds->bands : 1.0f);
  out[4] = sky_vec(b.dusk, b.clouds ? static_cast<float>(b.clouds->seed) : 0.0f);
  out[5] = sky_vec(b.haze, b.lights ? b.lights->size_deg * kSkyDegToRad : 1.0f);
  out[6] = sky_vec(sky_unit(b.axis), 0.0f);
  out[7] = sky_vec(b.clouds ? b.clouds->colour : std::array<float, 3>{}, 0.0f);
  out[8] = sky_vec(b.lights ? sky_unit(b.lights->direction) : std::array<float, 3>{0.0f, 1.0f, 0.0f}, 0.0f);
  out[9] = sky_vec(b.lights ? b.lights->colour : std::array<float, 3>{}, 0.0f);
}

std::expected<gpu::RenderPipeline, std::string> create_skybox_pipeline(gpu::Device& device, const SkyboxState& state,
                                                                      uint32_t samples) {
  gpu::RenderPipelineDescriptor d;
  d.label = "hv skybox pipeline";
  d.layout = state.pipeline_layout;
  d.vertex = state.vertex;
  d.fragment = state.fragment;
  d.cull_mode = gpu::CullMode::None;
  // At the far plane, drawn after the opaque scene: only where nothing was drawn (the depth still at
  // its cleared far plane) passes the test, so no pixel under a hull is shaded.
  d.depth_stencil =
      gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false, gpu::CompareFunction::GreaterEqual, {}};
  d.sample_count = samples;
  d.targets.push_back({gpu::TextureFormat::Rgba16Float, std::nullopt, gpu::ColorWrite::kAll});
  auto p = device.create_render_pipeline(d);
  if (!p) return std::unexpected("hv skybox pipeline: " + p.error());
  return *p;
}

std::expected<SkyboxState, std::string> create_skybox_state(gpu::Device& device) {
  namespace Stage = gpu::ShaderStage;
  SkyboxState s;
  auto vs = device.create_shader_module({"hv skybox shader", Stage::kVertex, skybox_vertex_source()});
  if (!vs) return std::unexpected("hv skybox shader: " + vs.error());
  s.vertex = *vs;
  const std::array<gpu::BindGroupLayoutEntry, 3> entries = {{
      {0, Stage::kFragment, gpu::BindingType::UniformBuffer, false, std::nullopt},
      {1, Stage::kFragment, gpu::BindingType::Texture, false, 2u},
      {2, Stage::kFragment, gpu::BindingType::Sampler, false, std::nullopt},
  }};
  auto layout = device.create_bind_group_layout(entries);
  if (!layout) return std::unexpected("skybox layout: " + layout.error());
  s.layout = *layout;
  const std::array<gpu::BindGroupLayout, 1> groups = {s.layout};
  s.pipeline_layout = device.create_pipeline_layout(groups);
  return s;
}

SkyFeatures skybox_features(const SkyboxUniform& u) {
  SkyFeatures f;
  // Each as the shader tests it, so a left-out feature is one the shader would not have drawn.
  f.hole = u.hole[3] > 0.0f;
  f.band = u.band[3] > 0.0f;
  f.bodies = 0;
  for (size_t k = 0; k < kSkyBodySlots; ++k) {
    if (!(u.bodies[k * kSkyBodyVectors][3] <= 0.0f)) f.bodies = static_cast<int>(k + 1);
  }
  f.disc = u.sun[3] < 1.5f;
  // A peak of exactly zero gives every star no light.
  f.stars = u.stars[2] != 0.0f;
  return f;
}

std::expected<void, std::string> ensure_skybox_variant(gpu::Device& device, SkyboxState& state,
                                                       const SkyFeatures& features, uint32_t samples) {
  if (state.features == features) return {};
  // A shader that failed once fails again: the sky stays out of the frame without a new try.
  if (state.failed_features == features) {
    state.features.reset();
    return {};
  }
  state.features.reset();
  auto fs = device.create_shader_module(
      {"hv skybox shader", gpu::ShaderStage::kFragment, skybox_fragment_source(features)});
  if (!fs) {
    state.failed_features = features;
    return std::unexpected("hv skybox shader: " + fs.error());
  }
  state.fragment = *fs;
  auto p = create_skybox_pipeline(device, state, samples);
  if (!p) {
    state.failed_features = features;
    return std::unexpected(p.error());
  }
  state.pipeline = *p;
  state.features = features;
  ++state.pipeline_builds;
  return {};
}

SkyboxImages black_sky_cube() {
  SkyboxImages cube;
  cube.face_size = kBlackCubeEdge;
  std::vector<uint8_t> level(size_t{6} * kBlackCubeEdge * kBlackCubeEdge * 4, 0);
  for (size_t i = 3; i < level.size(); i += 4) level[i] = 255;
  cube.levels.push_back(std::move(level));
  return cube;
}

SkyboxImages plain_dome_cube() {
  constexpr std::array<float, 3> kGlowA = {-0.25127214f, -0.25127214f, 0.9347324f};
  constexpr std::array<float, 3> kGlowB = {0.099875234f, 0.29962572f, -0.94881475f};
  const auto dot = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
  };
  const auto encode = [](float linear) {
    const float v = std::pow(std::clamp(linear, 0.0f, 1.0f), 0.45454544f);
    return static_cast<uint8_t>(std::clamp(std::floor(255.0f * v + 0.5f), 0.0f, 255.0f));
  };
  SkyboxImages cube;
  cube.face_size = kPlainDomeEdge;
  std::vector<uint8_t> level;
  level.reserve(size_t{6} * kPlainDomeEdge * kPlainDomeEdge * 4);
  constexpr float kEdge = static_cast<float>(kPlainDomeEdge);
  for (uint32_t f = 0; f < 6; ++f) {
    for (uint32_t j = 0; j < kPlainDomeEdge; ++j) {
      const float t = (static_cast<float>(j) + 0.5f) / kEdge * 2.0f - 1.0f;
      for (uint32_t i = 0; i < kPlainDomeEdge; ++i) {
        const float s = (static_cast<float>(i) + 0.5f) / kEdge * 2.0f - 1.0f;
        const SkyRgb d = sky_face_direction(f, s, t);
        const float m = std::pow(1.0f - std::fabs(d[1]), 1.5f);
        const float a = std::clamp((dot(d, kGlowA) - 0.55f) / 0.43f, 0.0f, 1.0f) * 0.3f;
        const float b = std::clamp((dot(d, kGlowB) - 0.55f) / 0.43f, 0.0f, 1.0f) * 0.35f;
        level.push_back(encode(0.4f * (((0.05f * a + 0.2f * b) + 0.07f * m) + 0.028f * (1.0f - m))));
        level.push_back(encode(0.4f * (((0.28f * a + 0.11f * b) + 0.102f * m) + 0.035f * (1.0f - m))));
        level.push_back(encode(0.4f * (((0.3f * a + 0.38f * b) + 0.17f * m) + 0.06f * (1.0f - m))));
        level.push_back(255);
      }
    }
  }
  cube.levels.push_back(std::move(level));
  return cube;
}

std::optional<MapSky> load_map_sky(const std::filesystem::path& data_dir,
                                   const std::optional<std::filesystem::path>& mods_dir, std::string_view map_name,
                                   const sim::SkyDef* sky) {
  if (sky == nullptr || !sky->skybox) {
    log_line(fmt::format("sky: map '{}' names no skybox; every map must set sky.skybox",
                         net::escape_invisible_chars(map_name)));
    return std::nullopt;
  }
  const std::string& name = *sky->skybox;
  if (name == "black") return build_map_sky(*sky, black_sky_cube());
  std::string failure;
  if (const auto folder = skybox_folder(data_dir, mods_dir, name)) {
    auto images = load_skybox_images(*folder);
    if (images) return build_map_sky(*sky, std::move(*images));
    failure = images.error();
  } else {
    failure = fmt::format("skybox '{}' is not in data/skybox", net::escape_invisible_chars(name));
  }
  log_line(fmt::format("sky: {}; falling back to a plain dome", failure));
  if (sky->sun_disc || sky->stars) return build_map_sky(*sky, plain_dome_cube());
  return build_map_sky_without_cube(*sky);
}

// The cube's view, the sampler, the uniform and the group around `res.faces`, as the renderer's.
void finish_skybox_resources(Renderer& r, SkyboxResources res) {
  gpu::TextureViewDescriptor vd;
  vd.dimension = gpu::TextureViewDimension::Cube;
  auto view = res.faces.create_view(vd);
  if (!view) {
    log_line("sky: skybox faces: " + view.error());
    return;
  }
  res.view = *view;
  gpu::SamplerDescriptor sd;
  sd.label = "skybox sampler";
  sd.mag_filter = sd.min_filter = sd.mipmap_filter = gpu::FilterMode::Linear;
  res.sampler = r.device.create_sampler(sd);
  auto uniform = r.device.create_buffer(
      {"skybox uniform", kSkyboxUniformBytes, gpu::BufferUsage::kUniform | gpu::BufferUsage::kCopyDst, false});
  if (!uniform) {
    log_line("sky: skybox uniform: " + uniform.error());
    return;
  }
  res.uniform = *uniform;
  std::array<gpu::BindGroupEntry, 3> e{};
  e[0].binding = 0;
  e[0].buffer = res.uniform;
  e[1].binding = 1;
  e[1].texture_view = res.view;
  e[2].binding = 2;
  e[2].sampler = res.sampler;
  auto group = r.device.create_bind_group(r.skybox.layout, e);
  if (!group) {
    log_line("sky: skybox group: " + group.error());
    return;
  }
  res.group = *group;
  r.skybox.resources = std::move(res);
}

void set_skybox_cube(Renderer& r, const SkyboxImages* images) {
  r.skybox.resources.reset();
  if (images == nullptr || images->levels.empty() || images->face_size == 0) return;
  const SkyboxImages& im = *images;
  const uint32_t levels = static_cast<uint32_t>(std::min<size_t>(im.levels.size(), 32));
  for (uint32_t k = 0; k < levels; ++k) {
    if (im.levels[k].size() < sky_face_bytes(std::max(im.face_size >> k, 1u), im.block_compressed) * 6) {
      log_line("sky: the skybox faces are shorter than their size says; no skybox is drawn");
      return;
    }
  }
  // A device without BC textures gets the blocks decoded here; so does a software rasteriser, which
  // pays many times an 8-bit lookup for a BC7 one on every pixel of the sky. Decoded as 8-bit sRGB,
  // the cube holds the very texels the driver would decode from the blocks (its BC7 sRGB path is
  // exact), so the picture is the same for four times the memory; half floats would cost twice
  // that again and sample no better, the texels being 8-bit sRGB to begin with.
  const bool decode = im.block_compressed && !gpu::keeps_block_textures(r.device);
  const bool blocks = im.block_compressed && !decode;
  SkyboxResources res;
  res.decoded = decode;
  gpu::TextureDescriptor td;
  td.label = "skybox faces";
  td.size = {im.face_size, im.face_size, 6};
  td.mip_level_count = levels;
  td.format = blocks ? gpu::TextureFormat::Bc7RgbaUnormSrgb : gpu::TextureFormat::Rgba8UnormSrgb;
  td.usage = gpu::TextureUsage::kCopyDst | gpu::TextureUsage::kTextureBinding;
  auto tex = r.device.create_texture(td);
  if (!tex) {
    log_line("sky: skybox faces: " + tex.error());
    return;
  }
  res.faces = *tex;
  std::vector<uint8_t> decoded;
  for (uint32_t k = 0; k < levels; ++k) {
    const uint32_t e = std::max(im.face_size >> k, 1u);
    const uint32_t b = (e + 3) / 4;
    const uint64_t face_bytes = sky_face_bytes(e, im.block_compressed);
    if (decode) sky_decode_level(im, k, decoded);
    for (uint32_t f = 0; f < 6; ++f) {
      std::expected<void, std::string> w;
      if (decode) {
        const auto rgba = std::as_bytes(std::span(decoded).subspan(size_t{e} * e * 4 * f, size_t{e} * e * 4));
        w = r.queue.write_texture({res.faces, k, {0, 0, f}}, rgba, {0, e * 4, e}, {e, e, 1});
      } else {
        const auto bytes = std::as_bytes(std::span(im.levels[k]).subspan(face_bytes * f, face_bytes));
        w = blocks ? r.queue.write_texture({res.faces, k, {0, 0, f}}, bytes, {0, b * 16, b}, {b * 4, b * 4, 1})
                   : r.queue.write_texture({res.faces, k, {0, 0, f}}, bytes, {0, e * 4, e}, {e, e, 1});
      }
      if (!w) {
        log_line("sky: skybox faces: " + w.error());
        return;
      }
    }
  }
  finish_skybox_resources(r, std::move(res));
}

namespace {

// The sky's shader is made with the sky, not on its first frame.
void prepare_skybox_variant(Renderer& r) {
  if (!r.skybox.resources) return;
  const SkyFeatures features = skybox_features(skybox_uniform(r, FrameCamera{}));
  if (auto v = ensure_skybox_variant(r.device, r.skybox, features, r.msaa_samples); !v) log_line("sky: " + v.error());
}

// The default sky's cube and sky block in place of a map's missing pictures; the scene's light
// stays as the caller set it.
void apply_default_sky(Renderer& r) {
  r.skybox.resources.reset();
  default_sky_block(r.skybox.block, r.sky_sun);
  const DefaultSkyCube cube = default_sky_cube();
  const uint32_t e = cube.edge;
  SkyboxResources res;
  gpu::TextureDescriptor td;
  td.label = "skybox faces";
  td.size = {e, e, 6};
  td.format = gpu::TextureFormat::Rgba16Float;
  td.usage = gpu::TextureUsage::kCopyDst | gpu::TextureUsage::kTextureBinding;
  auto tex = r.device.create_texture(td);
  if (!tex) {
    log_line("sky: skybox faces: " + tex.error());
    return;
  }
  res.faces = *tex;
  const size_t face_halves = size_t{e} * e * 4;
  for (uint32_t f = 0; f < 6; ++f) {
    const auto bytes = std::as_bytes(std::span(cube.texels).subspan(face_halves * f, face_halves));
    if (auto w = r.queue.write_texture({res.faces, 0, {0, 0, f}}, bytes, {0, e * 8, e}, {e, e, 1}); !w) {
      log_line("sky: skybox faces: " + w.error());
      return;
    }
  }
  finish_skybox_resources(r, std::move(res));
  prepare_skybox_variant(r);
}

}  // namespace

void apply_map_sky(Renderer& r, const MapSky* sky) {
  SkyBlock& block = r.skybox.block;
  if (sky == nullptr) {
    rebuild_pbr_sky_group(r.pbr, r.device, r.queue, nullptr);
    r.map_sun_set = false;
    r.sun_light_colour = {3.2f, 2.976f, 2.56f};
    apply_default_sky(r);
    return;
  }
  rebuild_pbr_sky_group(r.pbr, r.device, r.queue, sky);
  const std::array<float, 3>& dir = sky->light.sun_direction;
  const std::array<float, 3>& light = sky->light.sun_light;
  r.map_sun_set = true;
  r.map_sun_direction = dir;
  r.sun_light_colour = light;
  if (!sky->images) {
    apply_default_sky(r);
    return;
  }
  set_skybox_cube(r, &*sky->images);
  if (sky->sun_disc) {
    // A black sun has no hue: the floor keeps the division finite and the disc black.
    const float m = std::max({light[0], light[1], light[2], 0.0001f});
    const float k = sky->sun_disc->intensity;
    block.disc = {light[0] / m * k, light[1] / m * k, light[2] / m * k, 0.0f};
    r.sky_sun = sky_vec(dir, std::cos(sky->sun_disc->radius_deg * kSkyDegToRad));
  } else {
    block.disc = {};
    r.sky_sun = {0.0f, 1.0f, 0.0f, 2.0f};
  }
  if (sky->stars) {
    const sim::StarsDef& s = *sky->stars;
    block.stars = {static_cast<float>(s.seed), s.density, s.brightness, s.bright_share};
    block.band = sky_vec(sky_unit(s.band_axis), s.band);
  } else {
    block.stars = {};
    block.band = sky_vec(kDefaultBandAxis, 0.0f);
  }
  block.bodies = {};
  for (size_t k = 0; k < std::min<size_t>(sky->bodies.size(), kSkyBodySlots); ++k) {
    fill_sky_body(std::span(block.bodies).subspan(k * kSkyBodyVectors, kSkyBodyVectors), sky->bodies[k], dir);
  }
  prepare_skybox_variant(r);
}

SkyboxUniform skybox_uniform(const Renderer& r, const FrameCamera& camera) {
  SkyboxUniform u;
  u.inv_view_proj = inverse_matrix(camera.view_proj);
  u.sun = r.sky_sun;
  u.disc = r.skybox.block.disc;
  u.stars = r.skybox.block.stars;
  u.band = r.skybox.block.band;
  u.streak = sky_vec(r.streak_direction, r.streak_amount);
  if (r.sky_hole) {
    u.hole = {static_cast<float>(r.sky_hole->position[0] - camera.eye[0]),
              static_cast<float>(r.sky_hole->position[1] - camera.eye[1]),
              static_cast<float>(r.sky_hole->position[2] - camera.eye[2]), r.sky_hole->radius};
  }
  u.bodies = r.skybox.block.bodies;
  return u;
}

}  // namespace hv::client

// The map's sky in the renderer: loading a map's sky with its fallbacks (`load_map_sky`), applying
// it (`apply_map_sky`: the skybox cube, the models' sky light, the map sun and the skybox's static
// sky block), the generated "black" and plain-dome cubes, and the skybox's GPU objects, whose
// full-screen triangle draws the cube with stars, bodies, the sun disc and a black hole's lensing
// behind everything else.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hv_client/gpu/gpu.hpp"
#include "hv_client/render/frame.hpp"

namespace hv::sim {
struct SkyDef;
}

namespace hv::client {

struct MapSky;
struct SkyboxImages;
struct Renderer;

inline constexpr uint64_t kSkyboxUniformBytes = 480;
inline constexpr uint32_t kSkyBodyVectors = 10;  // vectors a body takes in the sky block
inline constexpr uint32_t kSkyBodySlots = 2;
inline constexpr uint32_t kBlackCubeEdge = 8;
inline constexpr uint32_t kPlainDomeEdge = 128;
// (0.3, 1.0, 0.2) made unit length: the band's axis when a sky says nothing of it.
inline constexpr std::array<float, 3> kDefaultBandAxis = {0.28221628f, 0.94072086f, 0.18814418f};

// The skybox uniform's static part: the sun (held as the renderer's `sky_sun`) and these.
struct SkyBlock {
  Vec4f disc{};                                 // rgb scaled by the disc's intensity
  Vec4f stars{0.0f, 0.07f, 0.5f, 0.04f};        // seed, faint share, faint peak, bright share
  Vec4f band{kDefaultBandAxis[0], kDefaultBandAxis[1], kDefaultBandAxis[2], 0.5f};
  std::array<Vec4f, kSkyBodySlots * kSkyBodyVectors> bodies{};

  bool operator==(const SkyBlock&) const = default;
};

// `SkyU` of the skybox shader, byte for byte (std140).
struct SkyboxUniform {
  Mat4f inv_view_proj{};
  Vec4f sun{}, disc{}, stars{}, band{}, streak{}, hole{};
  std::array<Vec4f, kSkyBodySlots * kSkyBodyVectors> bodies{};
};
static_assert(sizeof(SkyboxUniform) == kSkyboxUniformBytes);

// The cube of an applied pictured sky and what draws it.
struct SkyboxResources {
  gpu::Texture faces;  // "skybox faces"
  gpu::TextureView view;
  gpu::Sampler sampler;  // "skybox sampler"
  gpu::Buffer uniform;   // "skybox uniform"
  gpu::BindGroup group;  // "skybox group"
  bool decoded = false;  // BC7 pictures decoded here for a device without BC textures
};

// What a sky draws, as constants of its fragment shader's variant: the code of what the sky lacks
// is left out. The defaults draw everything.
struct SkyFeatures {
  bool hole = true;   // a black hole lenses the sky
  bool band = true;   // a band of dust and dim stars
  int bodies = 2;     // body slots drawn, from the first
  bool disc = true;   // the sun's disc and glare
  bool stars = true;  // the star layers (a sky without stars has them at no brightness)

  bool operator==(const SkyFeatures&) const = default;
};

struct SkyboxState {
  // "hv skybox shader"; the fragment is made for the sky's features when a sky needs it.
  gpu::ShaderModule vertex, fragment;
  gpu::BindGroupLayout layout;         // "skybox layout"
  gpu::PipelineLayout pipeline_layout;
  gpu::RenderPipeline pipeline;  // "hv skybox pipeline"
  std::optional<SkyboxResources> resources;
  SkyBlock block;
  uint32_t pipeline_builds = 0;
  // The features `fragment` and `pipeline` were made for; none before the first sky is drawn.
  std::optional<SkyFeatures> features;
  // Features whose shader could not be made: not tried again every frame.
  std::optional<SkyFeatures> failed_features;
};

// The map's black hole as the skybox lenses the sky around it, written by the client shell.
struct SkyHole {
  std::array<double, 3> position{};  // world metres
  float radius = 0.0f;               // horizon, metres
};

// The vertex module and the layouts; the fragment and the pipeline come with the first sky.
std::expected<SkyboxState, std::string> create_skybox_state(gpu::Device& device);
// What a frame's skybox uniform draws.
SkyFeatures skybox_features(const SkyboxUniform& u);
// The fragment and pipeline for `features` at `samples`, unless they are the ones made last.
std::expected<void, std::string> ensure_skybox_variant(gpu::Device& device, SkyboxState& state,
                                                       const SkyFeatures& features, uint32_t samples);
std::expected<gpu::RenderPipeline, std::string> create_skybox_pipeline(gpu::Device& device, const SkyboxState& state,
                                                                      uint32_t samples);

// The map's sky from its `SkyDef` (as the map's one load read it; none when the map has no sky):
// the named skybox's pictures, "black", the plain dome or no cube, with the loader's log lines.
std::optional<MapSky> load_map_sky(const std::filesystem::path& data_dir,
                                   const std::optional<std::filesystem::path>& mods_dir, std::string_view map_name,
                                   const sim::SkyDef* sky);

SkyboxImages black_sky_cube();
SkyboxImages plain_dome_cube();

// The sky, or none (the defaults), into the renderer.
void apply_map_sky(Renderer& r, const MapSky* sky);
// The renderer's skybox resources for `images`, or none.
void set_skybox_cube(Renderer& r, const SkyboxImages* images);

// The skybox uniform of one frame.
SkyboxUniform skybox_uniform(const Renderer& r, const FrameCamera& camera);

std::string skybox_vertex_source();
// Every feature's code, for the shader checks.
std::string skybox_fragment_source();
std::string skybox_fragment_source(const SkyFeatures& features);

}  // namespace hv::client

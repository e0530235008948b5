// The renderer: the one object through which the client draws. It holds the device and queue,
// every pipeline, layout and shared buffer of the 3-D scene, the mesh list, and the settings and
// per-frame inputs the rest of the client sets on it. Built once per device, used on the main
// thread only; everything is compiled up front so nothing compiles during play.
#pragma once

#include "hv_client/gpu/gpu.hpp"
#include "hv_client/mesh/flat_vertex.hpp"
#include "hv_client/render/bloom.hpp"
#include "hv_client/render/effects.hpp"
#include "hv_client/render/fog.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_client/render/gpu_timer.hpp"
#include "hv_client/render/hole.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_client/render/shadow.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_client/render/ui_pass.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace hv::client {

struct GradeTable;
struct ChunkedTerrain;

// One entry of the renderer's mesh list, flat kind.
struct GpuMesh {
  gpu::Buffer vertices;                 // "mesh vertices": 40-byte FlatVertex records
  std::optional<gpu::Buffer> indices;   // "mesh indices", when the indexed form is cheaper
  gpu::IndexFormat index_format = gpu::IndexFormat::Uint16;
  uint32_t element_count = 0;           // indices when indexed, else vertices
  bool transparent = false;             // some vertex is glass (alpha in (1.5, 2.99))
  bool casts_shadow = false;            // nothing is glass and some normal is not zero
  bool draw_first = false;              // set by the mesh's owner: its opaque instances go first
  // Chunked terrain: the chunks and their levels (render/chunked_terrain.hpp); drawn per instance.
  std::shared_ptr<ChunkedTerrain> chunks;
};

inline constexpr uint64_t kGlobalsBytes = 128;
inline constexpr uint32_t kInitialBillboardCapacity = 2048;
inline constexpr uint32_t kSurfaceLayerSize = 256;
inline constexpr uint32_t kSurfaceLayerCount = 14;
inline constexpr uint32_t kSurfaceMipLevels = 9;
inline constexpr uint32_t kCockpitLcdWidth = 1024;
inline constexpr uint32_t kCockpitLcdHeight = 1536;

// The look a colour grade brings with it.
struct AutoExposureDef {
  bool enabled = false;
  float key = 0.016f;
  float strength = 0.5f;
  float min_stops = -1.0f;
  float max_stops = 0.75f;
  float brighten_rate = 0.7f;
  float darken_rate = 2.0f;
};

// One size-dependent target of the frame, with the size it was made for.
struct FrameTarget {
  gpu::Texture texture;
  gpu::TextureView view;
  uint32_t width = 0;
  uint32_t height = 0;
};

// How many times each frame target was made, for the tests and the frame statistics.
struct FrameTargetCreations {
  uint32_t depth = 0;
  uint32_t msaa_colour = 0;
  uint32_t scene = 0;
  uint32_t hud_depth = 0;
};

// The frame encoder's lists, kept from frame to frame so a steady frame stops allocating.
struct FrameScratch {
  std::vector<MeshFlags> flags;
  FlatInstanceBatch world;
  FlatInstanceBatch hud;
  BillboardSplit split;
  std::vector<ui::UiQuad> label_quads;
  std::vector<std::pair<uint32_t, uint32_t>> chunk_ranges;  // the terrain chunks of one instance
  uint32_t drawn_billboards = 0;
};

// The most time one frame's auto exposure step counts: a frame that took longer (a stall, a
// first shader compile) adapts no further than a quarter second would.
inline constexpr float kLongestExposureStepS = 0.25f;

struct Renderer {
  Renderer(gpu::Device d, gpu::Queue q, gpu::TextureFormat format)
      : device(std::move(d)), queue(std::move(q)), surface_format(format) {}

  gpu::Device device;
  gpu::Queue queue;
  gpu::TextureFormat surface_format = gpu::TextureFormat::Rgba8UnormSrgb;

  // Scene group and the flat pipelines.
  gpu::ShaderModule flat_vertex;    // "hv shader", vertex stage
  gpu::ShaderModule flat_fragment;  // "hv shader", fragment stage
  gpu::Buffer globals;
  gpu::BindGroupLayout globals_layout;
  gpu::BindGroup globals_group;
  gpu::PipelineLayout pipeline_layout;
  gpu::RenderPipeline scene_opaque, scene_transparent;
  gpu::RenderPipeline hud_opaque, hud_transparent;
  // The four flat pipelines again without the shadow lookups, drawn while shadows are off; made
  // when first needed and dropped with a new sample count.
  struct UnshadowedFlat {
    gpu::RenderPipeline scene_opaque, scene_transparent, hud_opaque, hud_transparent;
  };
  std::optional<UnshadowedFlat> unshadowed_flat;
  bool unshadowed_flat_failed = false;
  // The same four without the code of baked scenery and energy walls, unshadowed [0] and shadowed
  // [1], for the ranges that have neither: most of the world and all of the HUD, whose pixels then
  // skip the shader's dearest part. Made and dropped as the unshadowed ones.
  std::array<std::optional<UnshadowedFlat>, 2> plain_flat;
  bool plain_flat_failed = false;

  gpu::Buffer instances;      // world "instances": 4096 RenderInstances
  gpu::Buffer hud_instances;  // HUD "instances"
  gpu::Buffer billboards;
  uint32_t billboard_capacity = kInitialBillboardCapacity;
  gpu::Buffer billboard_quad;

  std::vector<GpuMesh> meshes;

  gpu::Texture surface_textures;
  gpu::TextureView surface_view;
  gpu::Sampler surface_sampler;
  gpu::Texture cockpit_lcd;
  gpu::TextureView cockpit_lcd_view;
  ShadowState shadow;
  BloomPass bloom_pass;
  SoftBillboardPass soft_billboards;
  std::optional<FlarePass> flare;  // made the first frame the flare is on
  AoPass ao;
  std::optional<FogPass> fog;  // made the first frame the fog runs
  HolePass hole;
  PbrRenderer pbr;  // the model table and its drawing
  SkyboxState skybox;  // the skybox pipeline, the applied sky's cube and the sky block
  UiRenderer cockpit_ui;    // draws into "cockpit lcd"
  // The quads whose picture "cockpit lcd" holds, once drawn whole. The screen follows the match's
  // ticks, so at a frame rate above the tick rate many frames ask for the same picture again;
  // those keep the one the texture already holds.
  std::optional<std::vector<ui::UiQuad>> cockpit_lcd_quads;
  UiRenderer label_ui;      // the world labels over the finished scene
  UiRenderer interface_ui;  // menus and overlays; the only one with pictures
  std::optional<GpuTimer> gpu_timer;  // only on a device with timestamp queries

  // Frame targets, made by the frame encoder when missing or of another size.
  std::optional<FrameTarget> depth_target;        // "depth"
  std::optional<FrameTarget> msaa_colour_target;  // "msaa colour", while the sample count is not 1
  std::optional<FrameTarget> scene_target;        // "scene"
  std::optional<FrameTarget> hud_depth_target;    // "hud depth"
  uint64_t target_generation = 0;                 // +1 whenever "depth" is made again
  FrameTargetCreations target_creations;
  std::optional<Mat4f> last_view_proj;
  FrameScratch scratch;

  // Settings.
  uint32_t msaa_samples = 4;
  uint8_t fog_level = 2;
  bool lens_flare = true;
  bool bloom = true;
  float brightness = 1.0f;
  bool vignette_on = true;
  bool film_grain = false;
  bool chromatic_aberration = false;
  float screen_fade = 0.0f;

  // Light, sky and grade.
  bool map_sun_set = false;
  std::array<float, 3> map_sun_direction{0.0f, 1.0f, 0.0f};  // toward the sun
  std::array<float, 3> sun_light_colour{3.2f, 2.976f, 2.56f};
  Vec4f sky_sun{0.0f, 1.0f, 0.0f, 2.0f};  // xyz toward the sun; w the disc's cosine (2: no disc)
  std::array<float, 3> streak_direction{0.0f, 0.0f, -1.0f};
  float streak_amount = 0.0f;
  std::optional<SkyHole> sky_hole;  // the map's black hole, as the skybox bends the sky round it
  std::optional<BlackHoleParams> black_hole;  // the map's black hole as the hole pass draws it
  std::optional<FogSettings> map_fog;         // the applied map's fog; none: the camera's distance fog
  float exposure_stops = 0.0f;
  float grade_vignette = 0.12f;
  AutoExposureDef auto_exposure;
  bool exposure_snap = true;
  std::vector<ModelDraw> ship_model_draws;
  CanopyGlassState canopy_glass;  // written by the game every frame

  // Clocks and counters.
  std::chrono::steady_clock::time_point start;
  std::optional<float> fixed_frame_dt;
  // When set (at most kLongestExposureStepS), the auto exposure steps by this much each frame
  // instead of by the time since the frame before, which in a program drawing stills would make
  // the pictures depend on how fast the machine drew them.
  std::optional<float> fixed_exposure_dt;
  uint64_t frame_count = 0;
  std::optional<std::chrono::steady_clock::time_point> last_frame;
  uint64_t dropped_instances = 0;

  // How many times the scene pipelines were built (a sample-count change rebuilds them).
  uint32_t scene_pipeline_builds = 0;
};

// `fixed_frame_dt` is read from HV_FIXED_FRAME_DT here, once.
std::expected<Renderer, std::string> renderer_new(gpu::Device device, gpu::Queue queue,
                                                  gpu::TextureFormat surface_format);

// 1 for 1, 4 for anything else; an unchanged count rebuilds nothing.
std::expected<void, std::string> set_msaa_samples(Renderer& r, uint32_t n);
void set_shadow_quality(Renderer& r, uint8_t level);
void set_ao_level(uint8_t level);
uint8_t ao_level();
void set_screen_fade(Renderer& r, float fade);
// Makes `grade` the composite's colour grade: its table, exposure, vignette and auto exposure; the
// next frame's exposure starts afresh. A table of the wrong size leaves the current grade.
std::expected<void, std::string> set_grade_lut(Renderer& r, const GradeTable& grade);
void set_sun_direction_override(Renderer& r, std::array<float, 3> sun_direction,
                                std::array<float, 3> sky_sun_direction);
void set_ship_model_draws(Renderer& r, std::vector<ModelDraw> draws);
// The GPU time of each labelled pass of the latest frame read back (one or more frames old); empty
// without a GPU timer. Valid until the next frame.
std::span<const PassTime> gpu_pass_times(const Renderer& r);
// Uploads a loaded glTF model into the model table; returns its model index.
uint64_t renderer_add_gltf_model(Renderer& r, const GlbModel& model);

// Encodes and submits one 3-D frame into `target` (the surface format, width x height): the scene
// passes in their fixed order, the composite, the HUD and the world labels.
std::expected<void, std::string> render_frame(Renderer& r, const gpu::TextureView& target, uint32_t width,
                                              uint32_t height, const FrameCamera& camera, const FrameDrawList& list);
// Everything of render_frame but the final submission (the cockpit screen, when there is one, is
// already submitted): the frame's uploads and its recorded passes.
std::expected<gpu::CommandBuffer, std::string> encode_frame(Renderer& r, const gpu::TextureView& target, uint32_t width,
                                                           uint32_t height, const FrameCamera& camera,
                                                           const FrameDrawList& list);
// Draws the interface (quads, then this frame's pictures) over `target`; with nothing to draw the
// target is left as it is.
std::expected<void, std::string> render_ui_only_frame(Renderer& r, const gpu::TextureView& target, uint32_t width,
                                                      uint32_t height, std::span<const ui::UiQuad> quads);
// The interface renderer's pictures for the next frames.
void set_ui_sprite_draws(Renderer& r, std::span<const ui::UiSprite> sprites);

// The menu's backdrop picture (by name; none clears it) and its dim, asked for every frame: shown
// once its decode has arrived, never waiting.
void set_menu_backdrop(Renderer& r, const std::optional<std::string>& name, float dim);
// The same, but waits for every decode under way, so the picture is current in this very frame.
void set_menu_backdrop_now(Renderer& r, const std::optional<std::string>& name, float dim);
// The name of the picture drawn this frame, if any.
std::optional<std::string_view> current_backdrop_picture(const Renderer& r);
// The rectangle the picture is also drawn into (the loading card's frame), or none.
void set_backdrop_inset(Renderer& r, const std::optional<BackdropInset>& inset);

// The distance fog density of the scene uniform: the camera's, or 0 while the map's own fog is
// drawn by the fog pass (map fog settings present and the fog level not off).
float globals_fog_density(const Renderer& r, const FrameCamera& camera);

// Left, right, bottom, top, then the depth-0 (far) and depth-1 (near) planes of a reversed-depth
// view-projection, unnormalised.
std::array<Vec4f, 6> frustum_planes(const Mat4f& view_proj);

// The value of HV_FIXED_FRAME_DT when it is a finite decimal number; nothing otherwise.
std::optional<float> parse_fixed_frame_dt(const char* value);
// The w of Globals.light_dir for the current frame_count (already advanced for this frame).
float shader_clock(const Renderer& r, std::chrono::steady_clock::time_point now);
// Counts a new frame and returns its shader clock.
float advance_shader_clock(Renderer& r, std::chrono::steady_clock::time_point now);
// Unit length, or straight up when the length is zero, infinite or NaN.
std::array<float, 3> normalise_or_up(std::array<float, 3> v);

// Flat meshes.
GpuMesh upload_flat_mesh(Renderer& r, std::span<const FlatVertex> vertices);
void replace_flat_mesh(Renderer& r, uint64_t index, std::span<const FlatVertex> vertices);
std::expected<gpu::RenderPipeline, std::string> create_flat_pipeline(gpu::Device& device,
                                                                     const gpu::ShaderModule& vertex,
                                                                     const gpu::ShaderModule& fragment,
                                                                     const gpu::PipelineLayout& layout,
                                                                     gpu::TextureFormat format, uint32_t samples,
                                                                     bool transparent);

// The per-mesh flags the batching reads, in mesh-list order (reused vector: no allocation once sized).
void mesh_flags(const Renderer& r, std::vector<MeshFlags>& out);

// Transparent when some vertex is glass; casts shadows when none is and some normal is not zero.
struct FlatMeshKind {
  bool transparent = false;
  bool casts_shadow = false;
};
FlatMeshKind flat_mesh_kind(std::span<const FlatVertex> vertices);

// What upload_flat_mesh decides, without the GPU: the bytes of each buffer.
struct FlatMeshData {
  std::vector<std::byte> vertex_bytes;
  std::optional<std::vector<std::byte>> index_bytes;
  gpu::IndexFormat index_format = gpu::IndexFormat::Uint16;
  uint32_t element_count = 0;
  bool transparent = false;
  bool casts_shadow = false;
};
FlatMeshData build_flat_mesh_data(std::span<const FlatVertex> vertices);

}  // namespace hv::client

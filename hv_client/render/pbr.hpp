// Physically based models: the append-only model table the renderer draws from, the uploads that
// fill it (ship packs with their detail levels, rig parts, scenery slots and cockpit parts, glTF
// models, added glass meshes), and the per-frame drawing side (pipelines, the sky uniform, the sorted
// and grouped instance list, the opaque, blended and shadow-caster draws).
//
// A model's position in the table is the index every `ModelDraw` carries; nothing is ever removed,
// so an index stays valid for the life of the renderer. Main thread only.
#pragma once

#include "hv_client/gpu/gpu.hpp"
#include "hv_client/mesh/part_box.hpp"
#include "hv_client/mesh/rgba_image.hpp"
#include "hv_client/render/frame.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hv::client {

struct ShipPack;
struct ShipRig;
struct ShipLods;
struct ModelPrimitive;
struct GlbModel;
struct GlbMaterial;
struct PackTexture;
struct MapSky;
namespace pack {
struct HeaderMaterial;
}

// The material flag bits of the `Material` uniform's params.w.
namespace PbrFlag {
constexpr uint32_t kEmissiveInAlpha = 1;
constexpr uint32_t kTwoChannelNormal = 2;
constexpr uint32_t kLivery = 4;
constexpr uint32_t kCanopyGlass = 8;
constexpr uint32_t kInstanceTint = 16;
constexpr uint32_t kEmissiveHue = 32;
constexpr uint32_t kGlassPane = 64;
constexpr uint32_t kCavernWall = 128;
constexpr uint32_t kInstrumentGlass = 256;
constexpr uint32_t kRoundPane = 512;
constexpr uint32_t kHullPlating = 1024;
}  // namespace PbrFlag

inline constexpr uint64_t kPbrInstanceBytes = 80;
// A material whose flags value is no set of the flags above: its draws take the general shader.
inline constexpr uint32_t kPbrNoVariant = 0xFFFFFFFFu;
inline constexpr uint64_t kPbrSkyBytes = 336;
inline constexpr uint64_t kPbrBlastLightOffset = 176;
inline constexpr uint64_t kPbrGlassOffset = 240;
// Bytes of a bound map sky cube: six faces of 128 down to 4 texels, eight bytes a texel.
inline constexpr uint64_t kPbrSkyCubeBytes = 1048320;
// How far from the eye a model still casts into each shadow map, in metres.
inline constexpr float kPbrFarCasterReach = 700.0f;
inline constexpr float kPbrMidCasterReach = 250.0f;
inline constexpr float kPbrNearCasterReach = 40.0f;

// The 48-byte `Material` uniform.
struct PbrMaterialUniform {
  Vec4f base{};      // base colour factor, linear; alpha: a glass pane's opacity
  Vec4f emissive{};  // rgb with its strength multiplied in; w 0
  Vec4f params{};    // metallic, roughness, occlusion strength, the flags as a float
};
static_assert(sizeof(PbrMaterialUniform) == 48);

// One material as made: its bind group (what models keep) and what went into it.
struct PbrMaterial {
  gpu::BindGroup group;
  PbrMaterialUniform uniform;
  std::array<gpu::TextureView, 4> views;  // base, normal, orm, emissive
};

struct PbrPrimitive {
  gpu::Buffer vertices;  // "pbr vertices"
  gpu::Buffer indices;   // "pbr indices", 32-bit
  uint64_t material = 0;
  uint32_t index_count = 0;
  uint8_t blended = 0;  // drawn in the blended pass only, and never casts
};

struct PbrModel {
  std::vector<PbrPrimitive> primitives;
  std::vector<gpu::BindGroup> materials;  // shared by every model of one pack
  uint64_t triangles = 0;
  uint64_t texture_bytes = 0;  // what this model brought in; 0 on models sharing another's
  float radius = 0.0f;         // bounding radius about the model origin
};

struct PbrDrawGroup {
  uint64_t model = 0;
  uint32_t first = 0;
  uint32_t end = 0;  // exclusive
  friend bool operator==(const PbrDrawGroup&, const PbrDrawGroup&) = default;
};

struct PbrDrawSummary {
  uint64_t triangles = 0;
  uint64_t shadow_triangles = 0;
  uint32_t draw_calls = 0;
  uint32_t instances = 0;
  friend bool operator==(const PbrDrawSummary&, const PbrDrawSummary&) = default;
};

// The canopy's conditions as the game sets them: the last 96 bytes of the sky uniform.
struct CanopyGlassState {
  std::array<Vec4f, 4> glass{};
  std::array<Vec4f, 2> glass_axes{};  // cockpit forward and up in the draw's space
};
static_assert(sizeof(CanopyGlassState) == 96);

// The sky uniform `SkyU`, byte for byte (std140).
struct PbrSkyUniform {
  Vec4f sun{};    // sun colour times intensity; w 0
  Vec4f flags{};  // x 1 with a map sky cube; y its last mip; z the diffuse floor
  std::array<Vec4f, 9> sh{};
  std::array<Vec4f, 2> blast_pos{};  // camera-relative; w reach (negative: also lights the cabin)
  std::array<Vec4f, 2> blast_col{};  // rgb, w intensity
  CanopyGlassState canopy;
};
static_assert(sizeof(PbrSkyUniform) == kPbrSkyBytes);

// The built-in sky: the default sun over the analytic nebula.
PbrSkyUniform pbr_no_sky_uniform();
// The whole sky uniform for a map's sky (its sun light, the cube flags, the irradiance), or the
// built-in one without.
PbrSkyUniform pbr_sky_uniform(const MapSky* sky);

// The sort's lists: one entry per kept draw.
struct PbrSortScratch {
  std::vector<uint32_t> order;  // after the sort: the input position of each instance
  std::vector<uint32_t> from;   // input position of each kept draw
  std::vector<float> near;      // near distance of each kept draw
  std::vector<uint64_t> models;  // model of each kept draw
  // (model, nearness) as one key with the kept position, sorted by a radix sort (stable, and with
  // these two lists it needs no buffer of its own).
  std::vector<std::pair<uint64_t, uint32_t>> keys;
  std::vector<std::pair<uint64_t, uint32_t>> keys_back;
};

struct PbrRenderer {
  // The model table and the texture defaults.
  std::vector<PbrModel> models;
  gpu::TextureView default_base;    // white, sRGB; also the emissive default
  gpu::TextureView default_normal;  // (128, 128, 255, 255), linear
  gpu::TextureView default_orm;     // white, linear

  // Pipelines and their layouts.
  gpu::ShaderModule vertex_module;    // "hv pbr shader", vertex stage
  gpu::ShaderModule fragment_module;  // "hv pbr shader", fragment stage
  std::string fragment_header;        // the debug constants it was made with; the variants take them too
  gpu::BindGroupLayout material_layout;
  gpu::BindGroupLayout sky_layout;
  gpu::PipelineLayout pipeline_layout;
  std::array<gpu::RenderPipeline, 2> pipelines;  // opaque, blended; made when a draw first needs them
  gpu::Sampler sampler;                          // "pbr sampler"
  gpu::Sampler sky_sampler;
  gpu::Buffer sky;  // "pbr sky"
  gpu::BindGroup sky_group;
  uint64_t sky_texture_bytes = 0;
  bool blast_lights_written = false;
  bool glass_written = false;            // the uniform holds canopy glass other than all zero
  CanopyGlassState glass_uploaded{};     // what the uniform holds, so an unchanged frame writes nothing
  uint64_t glass_uploads = 0;

  // The current frame.
  gpu::Buffer instances;  // "pbr instances": 4096 instances of 80 bytes
  std::vector<PbrDrawGroup> groups;
  std::vector<float> near_distances;  // one per instance, in instance order
  uint64_t skipped_draws = 0;         // dropped over the cap since the renderer was built
  uint64_t bad_draws = 0;             // draws naming no model of the table, skipped

  // Scratch kept from frame to frame, so a steady frame does not allocate.
  PbrSortScratch sort;
  std::vector<uint8_t> staged;

  // Variants of the model shader, made on first use: a material's flags and the draw kinds of its
  // instances (and the canopy's conditions) as constants of the shader, so a draw runs only the
  // code its pixels can take. A key whose variant failed maps to none, and its draws take the
  // pipelines above, which shade every material and kind.
  std::unordered_map<const void*, uint32_t> material_flags;  // by material group; kPbrNoVariant: none
  std::vector<uint8_t> group_kinds;                         // per group of the frame: its kinds' bits
  uint8_t glass_conditions = 0x7F;                          // the conditions the uniform can draw
  bool shadows = true;                                      // false: the variants leave out the shadow lookups
  std::unordered_map<uint32_t, std::optional<gpu::RenderPipeline>> variants;
  gpu::TextureFormat colour_format = gpu::TextureFormat::Rgba16Float;
  uint32_t samples = 1;
  uint32_t variant_builds = 0;
  bool general_failure_logged = false;

  // The pack textures already on the device, by their content: the detail levels, the cockpit cut
  // and the parts of one pack share its textures instead of holding a copy each.
  struct SharedPackTexture {
    uint64_t key = 0;  // pack_texture_key
    bool compressed = false;
    gpu::TextureView view;
  };
  std::vector<SharedPackTexture> pack_textures;

  // For the tests and the frame statistics.
  uint32_t pipeline_builds = 0;  // each build makes both pipelines
  uint64_t draws_recorded = 0;   // indexed draws recorded by the model and caster draws
};

// ---- Upload (model table, materials and textures) ----

// One level of a texture upload: its row pitch, its rows and the extent written.
struct PbrLevelWrite {
  uint32_t bytes_per_row = 0;
  uint32_t rows = 0;
  gpu::Extent3d extent;
};
// Level `level` of a width x height pack texture, as stored blocks or decoded RGBA8.
PbrLevelWrite pack_level_write(uint32_t width, uint32_t height, uint32_t level, bool compressed);

// The whole chain down to 1 x 1; colour averaged in linear light when `srgb`, alpha always plainly.
std::vector<RgbaImage> build_rgba_mip_chain(const RgbaImage& image, bool srgb);

// Texture bytes of a pack (all its textures), stored blocks or decoded.
uint64_t pack_texture_bytes(const ShipPack& pack, bool compressed);
// Whether a pack's block-compressed textures go up as they are (`compressed` above), or decoded to
// 8-bit texels: a device without BC textures must, and a software rasteriser samples a BC7 texel
// many times slower than an 8-bit one on every pixel of every model.
bool pbr_keeps_block_textures(const gpu::Device& device);
// A pack texture's identity for sharing: its size, format and every level's bytes, hashed.
uint64_t pack_texture_key(const PackTexture& texture);
// Texture bytes of a glTF model: the RGBA8 chain of every image of every material.
uint64_t gltf_texture_bytes(const GlbModel& model);
uint64_t model_triangle_count(std::span<const ModelPrimitive> primitives);

// The flags and values of a pack material's uniform.
PbrMaterialUniform pack_material_uniform(const pack::HeaderMaterial& m, uint32_t extra_flags);
PbrMaterialUniform gltf_material_uniform(const GlbMaterial& m, uint32_t flags);

// A model's level triangles: its own where present, else the nearest finer level's, else the
// nearest coarser one's; 0 without any.
std::array<uint64_t, 4> lod_level_triangles(const std::array<std::optional<uint64_t>, 4>& levels);

// Box count + 1 primitive lists: entry 0 the static part, entry k + 1 what lies in box k (by each
// triangle's centroid, bounds inclusive, the first box that holds it).
std::vector<std::vector<ModelPrimitive>> split_mesh_by_part_boxes(std::span<const ModelPrimitive> primitives,
                                                                  std::span<const PartBox> boxes);

struct PbrRigModels {
  std::vector<std::array<std::optional<uint64_t>, 2>> part_models;  // per rig part: levels 0 and 1
  std::array<std::optional<uint64_t>, 2> body_models;
  std::array<uint64_t, 2> level_triangles{};
};

struct PbrLodModels {
  std::array<std::optional<uint64_t>, 4> levels;
  std::array<uint64_t, 4> level_triangles{};
  std::optional<PbrRigModels> rig;
};

struct CockpitPbrModels {
  uint64_t static_model = 0;
  std::vector<std::optional<uint64_t>> moving_parts;  // one per box, in box order
};

// A scenery model's four detail slots: primitive indices into its pack, empty when absent.
using SceneryDetailSlots = std::array<std::vector<size_t>, 4>;

// Every caller passes `compressed` true exactly when the device offers BC textures.
uint64_t pbr_add_pack_model(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const ShipPack& pack,
                            bool compressed);
uint64_t pbr_add_gltf_model(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const GlbModel& model);
// One blended primitive with a plain material of `flags` added to an existing model; its radius,
// triangles and texture bytes stay.
void pbr_add_mesh_model(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, uint64_t model,
                        const ModelPrimitive& mesh, uint32_t flags);
std::vector<std::optional<uint64_t>> pbr_add_part_models(PbrRenderer& pbr, gpu::Device& device, uint64_t source_model,
                                                         const ShipPack& pack,
                                                         std::span<const std::vector<size_t>> parts);
// With a rig (null: none), the models of its parts, in the rig's order, are split out of levels 0
// and 1 where a named part of `lods` matches a rig part's name.
PbrLodModels pbr_add_pack_lod_models(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const ShipPack& pack,
                                     const ShipLods& lods, const ShipRig* rig, bool compressed);
std::vector<std::array<std::optional<uint64_t>, 4>> pbr_add_scenery_pack_models(
    PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const ShipPack& pack,
    std::span<const SceneryDetailSlots> scenery, bool compressed);
CockpitPbrModels pbr_add_cockpit_pack_model(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue,
                                            const ShipPack& pack, bool compressed, std::span<const PartBox> boxes);

// Internal steps, open for the tests.
PbrMaterial create_pack_material(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const ShipPack& pack,
                                 const pack::HeaderMaterial& material, bool compressed, uint32_t extra_flags);
PbrMaterial create_gltf_material(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue,
                                 const GlbMaterial& material, uint32_t flags);
// Nothing on a failed GPU object (logged).
std::optional<gpu::TextureView> upload_rgba_texture(gpu::Device& device, gpu::Queue& queue, const RgbaImage& image,
                                                    bool srgb);
// The view of one pack texture with all its levels; the GPU format follows `compressed`.
std::optional<gpu::TextureView> upload_pack_texture_view(gpu::Device& device, gpu::Queue& queue,
                                                         const PackTexture& texture, bool compressed);

// ---- Drawing ----

// HV_DEBUG_LIGHT's rule: decimal digits with an optional leading "+", within 32 bits; else 0.
uint32_t parse_debug_light(const char* value);
// HV_REVIEW_FILL's rule: a finite, non-negative float (-0 kept); else 0.
float parse_review_fill(const char* value);
// The shortest text that reads back as `v`, always with a fraction ("2.0", "-0.0"), in exponent
// form without "+" below 0.0001 (but not 0) and from 1e16 up ("1e-5", "1.5e16").
std::string format_review_fill(float v);
// The two environment values, read once per process; the fog pass shares the debug value.
uint32_t debug_light_value();
float review_fill_value();

// The PBR side of a new renderer, for the scene group's layout, the scene format and sample count.
std::expected<PbrRenderer, std::string> build_pbr_pipelines(gpu::Device& device, gpu::Queue& queue,
                                                            const gpu::BindGroupLayout& scene_layout,
                                                            gpu::TextureFormat colour_format, uint32_t samples);
// The opaque or blended model pipeline around `fragment` (the general module or a variant's).
std::expected<gpu::RenderPipeline, std::string> create_pbr_pipeline(gpu::Device& device, const PbrRenderer& pbr,
                                                                    const gpu::ShaderModule& fragment,
                                                                    gpu::TextureFormat colour_format, uint32_t samples,
                                                                    bool blended);
// The models' sky cube: the map sky's six pre-filtered levels, or one black texel a face.
std::expected<gpu::TextureView, std::string> create_pbr_sky_cube(gpu::Device& device, gpu::Queue& queue,
                                                                const MapSky* sky);
// The sky uniform, cube and group for a map's sky, or the built-in sky; the blast lights and the
// canopy glass start over at zero. A failure is logged and leaves the built-in sky.
void rebuild_pbr_sky_group(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const MapSky* sky);
// Both general pipelines again, for a new sample count, when the general module has been made (else
// they are made when first needed); the variants are dropped and made again when next drawn.
std::expected<void, std::string> rebuild_pbr_pipelines(PbrRenderer& pbr, gpu::Device& device,
                                                       gpu::TextureFormat colour_format, uint32_t samples);
// The general module and pipelines, unless made: for draws without a variant.
std::expected<void, std::string> ensure_pbr_general_pipelines(PbrRenderer& pbr, gpu::Device& device);

// The first two lights (nearest first) into the sky uniform; one all-zero write after the last
// frame with lights.
void write_pbr_blast_lights(PbrRenderer& pbr, gpu::Queue& queue, std::span<const Billboard> lights);
// Written while any value is not zero, and once more when they all return to zero.
void write_canopy_glass(PbrRenderer& pbr, gpu::Queue& queue, const CanopyGlassState& state);

// The distance from the eye to the model's bounding sphere, negative inside it.
float pbr_near_distance(const ModelDraw& draw, float radius);
// The frame's instances: `first` then `second`, at most 4096, sorted by model then nearness.
void prepare_pbr_draws(PbrRenderer& pbr, gpu::Queue& queue, std::span<const ModelDraw> first,
                       std::span<const ModelDraw> second = {});
void draw_pbr_models(PbrRenderer& pbr, gpu::RenderPass& pass, bool blended);

// ---- Shader variants ----

// The flags as the shader reads them from a material (the float rounded), or kPbrNoVariant when
// the value is no set of the flags.
uint32_t pbr_variant_flags(const PbrMaterialUniform& u);
// The draw kinds a livery alpha selects, as the shader tests them: 1 cabin, 2 tinted scenery or
// piece, 4 rock, 8 tower, 16 farm or village, 32 wreck.
uint8_t pbr_instance_kinds(float livery_alpha);
// The canopy conditions the uniform can draw, as the shader tests them: 1 respawn fog, 2 droplets,
// 4 dust, 8 ripple, 16 cracks, 32 flecks, 64 frost band.
uint8_t canopy_glass_conditions(const CanopyGlassState& state);
// A draw's variant: what its material's flags leave of the kinds and conditions, with the blend
// mode; kPbrNoVariant for a material without a variant.
uint32_t pbr_variant_key(uint32_t flags, uint8_t kinds, uint8_t conditions, bool blended);
// Makes the variants this frame's draws need and have not yet had (after prepare_pbr_draws).
void prepare_pbr_variants(PbrRenderer& pbr, gpu::Device& device);
// Inside a shadow pass whose "shadow pbr" pipeline and light group the caller has set.
void draw_pbr_shadow_casters(PbrRenderer& pbr, gpu::RenderPass& pass, float reach);
PbrDrawSummary summarize_pbr_draws(const PbrRenderer& pbr, std::span<const ModelDraw> first,
                                   std::span<const ModelDraw> second = {});

}  // namespace hv::client

/*
 * Checks how packs and glTF models become renderer models, using the shared headless GPU device
 * where an upload is needed: mip chains, per-level write shapes and texture byte counts, material
 * uniforms and their flag sums, default texture views, the split of meshes by part boxes, and the
 * detail-level, rig, scenery, cockpit and part uploads. Each GPU test builds its own Renderer and
 * a small pack from pbr_models_pack. Model indices follow the order of appends into r.pbr.models,
 * so the order of calls in a test fixes every expected index.
 */
#include "hv_client/game/ship_rig.hpp"
#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/ship_lods.hpp"
#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace hv::client::test {
namespace render_pbr_models_test {
namespace {

// Each call builds a fresh renderer on the shared device and queue with an sRGB RGBA8 output, so
// no test sees another's models; a build error is reported with its message.
Renderer pbr_models_renderer() {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  return std::move(*made);
}

// One triangle per corner list, all at distance `reach` from the origin at most.
ModelPrimitive pbr_models_triangle(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c,
                                   uint64_t material = 0) {
  // Only the positions differ between the three vertices; each gets normal +z, tangent +x with w 1
  // and uv (0, 0).
  ModelPrimitive p;
  for (const auto& pos : {a, b, c}) p.vertices.push_back({pos, {0, 0, 1}, {1, 0, 0, 1}, {0, 0}});
  p.indices = {0, 1, 2};
  p.material = material;
  return p;
}

// A pack of `n` named triangles over one plain material.
ShipPack pbr_models_pack(size_t n) {
  // Material 0 is white with its other fields defaulted. Triangle i spans x from i to i + 1 and y
  // from 0 to 1, so a model holding triangles up to k reaches the corner (k + 1, 0, 0).
  ShipPack pack;
  pack.materials.push_back({});
  pack.materials[0].base_colour = {1, 1, 1, 1};
  for (size_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(i);
    pack.primitives.push_back(pbr_models_triangle({x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}));
  }
  return pack;
}

TEST(PbrMipChain, LevelsHalveDownToOneTexelReadingOnlyTheirOwnQuads) {
  // A 1 x 1 image has no smaller level, so the chain is the image alone.
  EXPECT_EQ(build_rgba_mip_chain({1, 1, {1, 2, 3, 4}}, false).size(), 1u);

  // A 5 x 3 image, dark except column 4 and row 2: the 2 x 1 level reads neither.
  RgbaImage img{5, 3, std::vector<uint8_t>(5 * 3 * 4, 0)};
  // Lights column 4 and row 2, the texels an odd-sized halving drops: 5 x 3 floors to 2 x 1, whose
  // texels read only the dark 4 x 2 block.
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 5; ++x) {
      if (x == 4 || y == 2) std::fill_n(img.pixels.begin() + (y * 5 + x) * 4, 4, uint8_t{255});
    }
  }
  const auto chain = build_rgba_mip_chain(img, false);
  // The sizes halve with flooring, 5 x 3 to 2 x 1 to 1 x 1, and the chain stops at one texel.
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ((std::array{chain[0].width, chain[0].height}), (std::array{5u, 3u}));
  EXPECT_EQ((std::array{chain[1].width, chain[1].height}), (std::array{2u, 1u}));
  EXPECT_EQ((std::array{chain[2].width, chain[2].height}), (std::array{1u, 1u}));
  EXPECT_EQ(chain[1].pixels, std::vector<uint8_t>(8, 0));

  // Colour is averaged in linear light, alpha as it is.
  RgbaImage grey{2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255}};
  // Two black and two white texels: in linear light they average to 0.5, which encodes as sRGB
  // 188, while alpha (0, 0, 255, 255) averages to 128. Without sRGB the plain average of 127.5
  // also gives 128.
  const auto srgb = build_rgba_mip_chain(grey, true);
  ASSERT_EQ(srgb.size(), 2u);
  EXPECT_EQ(srgb[1].pixels, (std::vector<uint8_t>{188, 188, 188, 128}));
  EXPECT_EQ(build_rgba_mip_chain(grey, false)[1].pixels, (std::vector<uint8_t>{128, 128, 128, 128}));
}

TEST(PbrTextures, LevelWritesAndTextureBytesFollowTheStoredBlocksOrTheDecodedTexels) {
  struct Case {
    uint32_t w, h, level;
    bool compressed;
    uint32_t row_bytes, rows, extent_w, extent_h;
  };
  // Compressed levels are written in 4 x 4 blocks of 16 bytes: a 2 x 2 level is one block (16
  // bytes, one row, extent padded to 4 x 4); 64 x 16 at level 3 is 8 x 2, two blocks (32 bytes)
  // and an extent of 8 x 4; 5 x 9 is 2 x 3 blocks, an extent of 8 x 12. Decoded levels take 4
  // bytes a texel: 64 x 16 at level 5 is 2 x 1, 8 bytes.
  for (const Case& c : {Case{2, 2, 0, true, 16, 1, 4, 4}, Case{2, 2, 0, false, 8, 2, 2, 2},
                        Case{64, 16, 3, true, 32, 1, 8, 4}, Case{64, 16, 5, false, 8, 1, 2, 1},
                        Case{5, 9, 0, true, 32, 3, 8, 12}}) {
    const PbrLevelWrite lw = pack_level_write(c.w, c.h, c.level, c.compressed);
    EXPECT_EQ(lw.bytes_per_row, c.row_bytes) << c.w << "x" << c.h << " level " << c.level;
    EXPECT_EQ(lw.rows, c.rows);
    EXPECT_EQ((std::array{lw.extent.width, lw.extent.height, lw.extent.depth_or_array_layers}),
              (std::array{c.extent_w, c.extent_h, 1u}));
  }

  ShipPack pack;
  PackTexture t{8, 4, PackTextureFormat::Bc7Srgb, {}};
  for (uint32_t i = 0; i < 4; ++i) t.levels.emplace_back(pack_level_bytes(8, 4, i), uint8_t{0});
  // Both identical entries are counted, hence the factor of 2.
  pack.textures = {t, t};
  // Blocks: 32 + 16 + 16 + 16 per texture; texels: 8x4 + 4x2 + 2x1 + 1x1, 4 bytes each.
  EXPECT_EQ(pack_texture_bytes(pack, true), 2u * 80u);
  EXPECT_EQ(pack_texture_bytes(pack, false), 2u * 4u * (32 + 8 + 2 + 1));

  GlbModel model;
  model.materials.resize(2);
  // glTF textures count as decoded RGBA8 with a full chain: the 4 x 2 base colour gives 8 + 2 + 1
  // texels, the 1 x 1 emissive one texel, 4 bytes each.
  model.materials[0].base_colour_texture = GlbTexture{std::vector<uint8_t>(4 * 2 * 4), 4, 2};
  model.materials[1].emissive_texture = GlbTexture{std::vector<uint8_t>(4), 1, 1};
  EXPECT_EQ(gltf_texture_bytes(model), 4u * (8 + 2 + 1) + 4u);
}

TEST(PbrMaterials, FlagsFollowThePackAndGltfMaterials) {
  pack::HeaderMaterial m;
  m.base_colour = {0.5f, 0.25f, 1.0f, 0.75f};
  m.metallic = 0.3f;
  m.roughness = 0.6f;
  m.occlusion_strength = 0.9f;
  m.emissive = {2, 3, 4};
  // Base colour passes through, emissive gets w 0, and params holds metallic, roughness and
  // occlusion strength with the flag sum in w.
  const PbrMaterialUniform plain = pack_material_uniform(m, 0);
  EXPECT_EQ(plain.base, (Vec4f{0.5f, 0.25f, 1.0f, 0.75f}));
  EXPECT_EQ(plain.emissive, (Vec4f{2, 3, 4, 0}));
  EXPECT_EQ(plain.params, (Vec4f{0.3f, 0.6f, 0.9f, 0.0f}));
  // Six booleans, a normal map and the extra flags argument of 16 each add one power of two to
  // params[3], 1271 in all.
  m.emissive_in_alpha = m.livery = m.emissive_hue = m.glass = m.rock = m.plating = true;
  m.normal = 0;
  EXPECT_EQ(pack_material_uniform(m, 16).params[3], 1.0f + 2 + 4 + 16 + 32 + 64 + 128 + 1024);

  GlbMaterial g = glb_default_material();
  g.livery = true;
  // The livery bit set by both the material and the extra flags appears once in the 68.
  EXPECT_EQ(gltf_material_uniform(g, PbrFlag::kLivery | PbrFlag::kGlassPane).params[3], 68.0f);
}

TEST(PbrMaterials, AMaterialWithoutTexturesBindsTheDefaultsAndGlassPacksDrawBlended) {
  Renderer r = pbr_models_renderer();
  auto& h = headless();
  ShipPack pack = pbr_models_pack(2);
  pack.materials.push_back(pack.materials[0]);
  pack.materials[1].glass = true;
  pack.primitives[1].material = 1;

  // A material with no textures of its own gets the renderer's default views, with the white base
  // view in the emissive slot.
  const PbrMaterial plain = create_pack_material(r.pbr, h.device, h.queue, pack, pack.materials[0], true, 0);
  EXPECT_EQ(plain.views[0].impl(), r.pbr.default_base.impl());
  EXPECT_EQ(plain.views[1].impl(), r.pbr.default_normal.impl());
  EXPECT_EQ(plain.views[2].impl(), r.pbr.default_orm.impl());
  EXPECT_EQ(plain.views[3].impl(), r.pbr.default_base.impl());  // white emissive
  EXPECT_EQ(plain.uniform.params[3], 0.0f);                     // no two-channel normal without a normal map

  // Primitive 1 uses the glass material, so it is the blended one; the radius comes from triangle
  // 1's corner (2, 0, 0).
  const uint64_t index = pbr_add_pack_model(r.pbr, h.device, h.queue, pack, true);
  EXPECT_EQ(index, 0u);
  const PbrModel& model = r.pbr.models[index];
  ASSERT_EQ(model.primitives.size(), 2u);
  EXPECT_EQ(model.primitives[0].blended, 0);
  EXPECT_EQ(model.primitives[1].blended, 1);
  EXPECT_EQ(model.triangles, 2u);
  EXPECT_FLOAT_EQ(model.radius, 2.0f);  // the corner (2, 0, 0)
  EXPECT_EQ(create_pack_material(r.pbr, h.device, h.queue, pack, pack.materials[1], true, 0).uniform.params[3], 64.0f);

  // A glass mesh added to the model keeps its bounds and triangles.
  pbr_add_mesh_model(r.pbr, h.device, h.queue, index, pbr_models_triangle({0, 9, 0}, {1, 9, 0}, {0, 10, 0}), 768);
  // The added primitive gets a third material and is blended, yet triangles and radius keep their
  // values although its corner (0, 10, 0) lies 10 from the origin.
  EXPECT_EQ(model.primitives.size(), 3u);
  EXPECT_EQ(model.materials.size(), 3u);
  EXPECT_EQ(model.primitives[2].material, 2u);
  EXPECT_EQ(model.primitives[2].blended, 1);
  EXPECT_EQ(model.triangles, 2u);
  EXPECT_FLOAT_EQ(model.radius, 2.0f);
}

TEST(PbrModels, LevelTrianglesFallBackToTheNearestFinerThenCoarserLevel) {
  // Missing levels take the nearest finer level, else the nearest coarser: {-, -, 7, -} fills
  // levels 0 and 1 from the coarser 7 and level 3 from the finer 7; {-, 5, -, 3} fills level 0
  // from 5 and level 2 from 5. No levels give zeros.
  EXPECT_EQ(lod_level_triangles({std::nullopt, std::nullopt, 7u, std::nullopt}), (std::array<uint64_t, 4>{7, 7, 7, 7}));
  EXPECT_EQ(lod_level_triangles({9u, std::nullopt, std::nullopt, 2u}), (std::array<uint64_t, 4>{9, 9, 9, 2}));
  EXPECT_EQ(lod_level_triangles({std::nullopt, 5u, std::nullopt, 3u}), (std::array<uint64_t, 4>{5, 5, 5, 3}));
  EXPECT_EQ(lod_level_triangles({}), (std::array<uint64_t, 4>{}));
}

TEST(PbrModels, PartBoxesTakeTrianglesByCentroidFirstBoxFirstWithBoundsInclusive) {
  ModelPrimitive p;
  p.name = "panel";
  p.material = 3;
  // Centroids: (1, 1, 0) on box 0's face; (5, 5, 0) inside both boxes; (20, 20, 0) in none.
  for (const auto& c : {std::array<float, 2>{1, 1}, {5, 5}, {20, 20}}) {
    // The offsets sum to zero, so each triangle's centroid is exactly its c.
    for (const auto& d : {std::array<float, 2>{-1, -1}, {2, -1}, {-1, 2}}) {
      p.vertices.push_back({{c[0] + d[0], c[1] + d[1], 0}, {0, 0, 1}, {1, 0, 0, 1}, {0, 0}});
    }
  }
  p.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1};  // a trailing partial triangle is dropped
  const std::vector<PartBox> boxes = {{{1, 1, 0}, {10, 10, 0}}, {{4, 4, -1}, {6, 6, 1}}, {{50, 50, 50}, {60, 60, 60}}};
  // The result has one list more than boxes: list 0 holds the triangles in no box, here the one at
  // (20, 20) with vertex (19, 19, 0); the triangle inside both boxes goes to box 0. Of the 11
  // indices only 9 form whole triangles.
  const auto parts = split_mesh_by_part_boxes(std::span(&p, 1), boxes);
  ASSERT_EQ(parts.size(), 4u);
  ASSERT_EQ(parts[0].size(), 1u);
  EXPECT_EQ(parts[0][0].indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(parts[0][0].vertices[0].position, (std::array<float, 3>{19, 19, 0}));
  ASSERT_EQ(parts[1].size(), 1u);
  EXPECT_EQ(parts[1][0].indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(parts[1][0].name, std::optional<std::string>("panel"));
  EXPECT_EQ(parts[1][0].material, 3u);
  EXPECT_TRUE(parts[2].empty());
  EXPECT_TRUE(parts[3].empty());

  // Shared vertices are copied once, numbered by first use.
  ModelPrimitive quad = pbr_models_triangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0});
  quad.vertices.push_back({{0, 1, 0}, {0, 0, 1}, {1, 0, 0, 1}, {0, 0}});
  // Indices {2, 0, 1, 2, 3, 0} first use vertices 2, 0, 1, 3, which become 0, 1, 2, 3, giving {0,
  // 1, 2, 0, 3, 1}; with no boxes everything lands in the single remainder list.
  quad.indices = {2, 0, 1, 2, 3, 0};
  const auto whole = split_mesh_by_part_boxes(std::span(&quad, 1), {});
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0][0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 3, 1}));
  EXPECT_EQ(whole[0][0].vertices[0].position, (std::array<float, 3>{1, 1, 0}));
}

TEST(PbrModels, DetailLevelsAndRigPartsAppendInTheirFixedOrderSharingOnePacksMaterials) {
  Renderer r = pbr_models_renderer();
  auto& h = headless();
  // The one BC7 block (16 bytes) is material 0's base texture, so the first upload counts 16 bytes
  // and the later ones, sharing it, count none.
  ShipPack pack = pbr_models_pack(6);
  pack.textures.push_back({4, 4, PackTextureFormat::Bc7Unorm, {std::vector<uint8_t>(16, 0)}});
  pack.materials[0].base = 0;
  pack.materials[0].base_colour = {1, 1, 1, 1};
  ShipLods lods;
  // Level 2 has neither hull nor parts, so no model is made for it and its triangle count falls
  // back to level 1's 3; level 3 has only the hull's one triangle.
  lods.hull = {std::vector<size_t>{0}, std::vector<size_t>{1}, {}, std::vector<size_t>{2}};
  lods.parts.push_back({"door", {std::vector<size_t>{3}, std::vector<size_t>{4}, {}, {}}});
  lods.parts.push_back({"fin", {std::vector<size_t>{5}, std::vector<size_t>{5}, {}, {}}});
  ShipRig rig;
  for (const char* name : {"mast", "door"}) {
    rig.parts.emplace_back();
    rig.parts.back().name = name;
  }

  // Appends level models 0, 1 and 2 for hull plus parts, then the rig models for levels 0 and 1:
  // body 3, door 4, body 5, door 6. The fin matches no rig part, so it joins the body, which
  // therefore has 2 triangles.
  const PbrLodModels m = pbr_add_pack_lod_models(r.pbr, h.device, h.queue, pack, lods, &rig, true);
  EXPECT_EQ(m.levels, (std::array<std::optional<uint64_t>, 4>{0u, 1u, std::nullopt, 2u}));
  EXPECT_EQ(m.level_triangles, (std::array<uint64_t, 4>{3, 3, 3, 1}));
  EXPECT_EQ(r.pbr.models[0].texture_bytes, 16u);
  EXPECT_EQ(r.pbr.models[1].texture_bytes, 0u);
  EXPECT_EQ(r.pbr.models[0].materials[0].impl(), r.pbr.models[2].materials[0].impl());
  ASSERT_TRUE(m.rig.has_value());
  // Level 0 body (hull and fin), the door; level 1 body, the door. The mast has no part.
  EXPECT_EQ(m.rig->body_models, (std::array<std::optional<uint64_t>, 2>{3u, 5u}));
  ASSERT_EQ(m.rig->part_models.size(), 2u);
  EXPECT_EQ(m.rig->part_models[0], (std::array<std::optional<uint64_t>, 2>{}));
  EXPECT_EQ(m.rig->part_models[1], (std::array<std::optional<uint64_t>, 2>{4u, 6u}));
  EXPECT_EQ(r.pbr.models[3].triangles, 2u);
  EXPECT_EQ(m.rig->level_triangles, (std::array<uint64_t, 2>{3, 3}));
  // Every rig model of level 0 is bounded by the whole level (corner (6, 0, 0)) and a metre more.
  EXPECT_FLOAT_EQ(r.pbr.models[4].radius, 7.0f);

  // No part name in the rig: no rig split at all.
  rig.parts.pop_back();
  EXPECT_FALSE(pbr_add_pack_lod_models(r.pbr, h.device, h.queue, pack, lods, &rig, true).rig.has_value());
  EXPECT_FALSE(pbr_add_pack_lod_models(r.pbr, h.device, h.queue, pack, lods, nullptr, true).rig.has_value());
}

TEST(PbrModels, SceneryCockpitAndPartUploadsMakeTheirModels) {
  Renderer r = pbr_models_renderer();
  auto& h = headless();
  const ShipPack pack = pbr_models_pack(3);

  // One scenery entry with level 0 = triangle 0 and level 2 = triangles 1 and 2; empty levels get
  // no model.
  const std::vector<SceneryDetailSlots> scenery = {{std::vector<size_t>{0}, {}, std::vector<size_t>{1, 2}, {}}};
  const auto slots = pbr_add_scenery_pack_models(r.pbr, h.device, h.queue, pack, scenery, false);
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0], (std::array<std::optional<uint64_t>, 4>{0u, std::nullopt, 1u, std::nullopt}));
  EXPECT_EQ(r.pbr.models[1].triangles, 2u);

  // Every triangle inside a box: the static model still exists, empty.
  const std::vector<PartBox> boxes = {{{-1, -1, -1}, {10, 10, 1}}, {{100, 100, 100}, {101, 101, 101}}};
  // The first box holds every centroid of the three triangles (x up to 3, z 0), so static model 2
  // has no primitives and moving part 3 has all 3 triangles; the far box catches nothing and gets
  // no model.
  const CockpitPbrModels cockpit = pbr_add_cockpit_pack_model(r.pbr, h.device, h.queue, pack, false, boxes);
  EXPECT_EQ(cockpit.static_model, 2u);
  EXPECT_TRUE(r.pbr.models[2].primitives.empty());
  EXPECT_EQ(cockpit.moving_parts, (std::vector<std::optional<uint64_t>>{3u, std::nullopt}));
  EXPECT_EQ(r.pbr.models[3].triangles, 3u);

  const std::vector<std::vector<size_t>> parts = {{2}, {}};
  // Each non-empty list becomes a model bounded by its own triangles: triangle 2 alone reaches (3,
  // 0, 0); an empty list gives no model.
  const auto made = pbr_add_part_models(r.pbr, h.device, 0, pack, parts);
  EXPECT_EQ(made, (std::vector<std::optional<uint64_t>>{4u, std::nullopt}));
  EXPECT_FLOAT_EQ(r.pbr.models[4].radius, 3.0f);  // its own corner (3, 0, 0)
}

TEST(PbrModels, AnIndexPastTheVerticesSkipsItsPrimitive) {
  Renderer r = pbr_models_renderer();
  auto& h = headless();
  ShipPack pack = pbr_models_pack(2);
  // Index 3 points past the three vertices of the second triangle.
  pack.primitives[1].indices = {0, 1, 3};
  // A debug build stops on the broken invariant; a release build logs it and leaves the primitive out.
  // The dying child starts afresh rather than forking a process that holds a GL context.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A release build runs the block and expects only the first primitive kept; a debug build
  // expects the process to die with that message.
  EXPECT_DEBUG_DEATH(
      {
        const uint64_t index = pbr_add_pack_model(r.pbr, h.device, h.queue, pack, true);
        EXPECT_EQ(r.pbr.models[index].primitives.size(), 1u);
      },
      "pbr index invariant");
}

}  // namespace
}  // namespace render_pbr_models_test
}  // namespace hv::client::test

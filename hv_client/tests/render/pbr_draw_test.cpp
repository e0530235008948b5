/*
 * Tests the PBR model path. It covers the shader header values parsed from text and the per-frame
 * draw preparation: grouping by model, ordering by nearness, the 4096-draw cap and skipping
 * unknown models. It also covers shadow-caster choice by reach, ship draws, light and glass writes
 * across frames, and pipeline rebuilds when the MSAA sample count changes. pbr_draw_add_models
 * fills r.pbr with identical one-triangle models, pbr_draw_pass gives an unsubmitted pass to
 * record into, and pbr_draw_at makes a draw scaled and moved along z. The tests read counters on
 * r.pbr (draws_recorded, skipped_draws, bad_draws, pipeline_builds) to see what the code did.
 */
#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_client/render/pbr_shader.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace hv::client::test {
namespace render_pbr_draw_test {
namespace {

// This must equal the logged warning text exactly, since the cap test counts how often it appears
// in stderr.
constexpr const char* kPbrCapLine = "pbr: more than 4096 draws in a frame; the rest are skipped";

Renderer pbr_draw_renderer() {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  return std::move(*made);
}

// `count` one-triangle models of radius 1, each with one opaque and one glass primitive.
void pbr_draw_add_models(Renderer& r, size_t count) {
  auto& h = headless();
  ShipPack pack;
  // Material 0 is opaque and material 1 is glass; primitive m uses material m.
  pack.materials.resize(2);
  pack.materials[1].glass = true;
  for (uint64_t m = 0; m < 2; ++m) {
    ModelPrimitive p;
    // Each vertex lies 1 from the origin, which gives the bound radius of 1 that the nearness
    // figures rely on.
    for (const auto& pos : {std::array<float, 3>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
      p.vertices.push_back({pos, {0, 0, 1}, {1, 0, 0, 1}, {0, 0}});
    }
    p.indices = {0, 1, 2};
    p.material = m;
    pack.primitives.push_back(p);
  }
  for (size_t i = 0; i < count; ++i) pbr_add_pack_model(r.pbr, h.device, h.queue, pack, false);
}

// A pass to record into (never submitted).
gpu::RenderPass pbr_draw_pass(gpu::CommandEncoder& enc) {
  // One static depth texture is shared by every pass and created on first use. It is cleared to 0,
  // matching reversed depth.
  static const gpu::Texture depth =
      make_texture(gpu::TextureFormat::Depth32Float, 4, 4, gpu::TextureUsage::kRenderAttachment);
  gpu::RenderPassDescriptor rp;
  rp.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{*depth.create_view(), gpu::LoadOp::Clear,
                                                                      gpu::StoreOp::Store, 0.0f, false};
  return enc.begin_render_pass(rp);
}

ModelDraw pbr_draw_at(uint64_t model, float z, float scale = 1.0f, Vec4f livery = {}) {
  ModelDraw d;
  // Column-major: a uniform scale on the diagonal and the z translation in the last column.
  d.model = {{{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}, {0, 0, z, 1}}};
  d.livery = livery;
  d.model_index = model;
  return d;
}

TEST(PbrHeader, DebugLightAndReviewFillFollowTheirRules) {
  struct DebugCase {
    const char* text;
    uint32_t value;
  };
  // parse_debug_light accepts one optional '+' and then only digits, up to UINT32_MAX. Null,
  // empty, spaces, a minus, extra signs, trailing letters and overflow all give 0.
  for (const DebugCase& c : {DebugCase{"+3", 3}, {"3", 3}, {"3a", 0}, {"+", 0}, {"", 0}, {"-3", 0}, {"++3", 0},
                             {" 3", 0}, {"4294967295", 4294967295u}, {"4294967296", 0}, {nullptr, 0}}) {
    EXPECT_EQ(parse_debug_light(c.text), c.value) << (c.text ? c.text : "(unset)");
  }
  struct FillCase {
    float value;
    const char* text;
  };
  // Integral values print with ".0", and small or large values print in exponent form; -0 keeps
  // its sign.
  for (const FillCase& c : {FillCase{1.5f, "1.5"}, {2.0f, "2.0"}, {0.0f, "0.0"}, {-0.0f, "-0.0"}, {1e-5f, "1e-5"},
                            {1.5e16f, "1.5e16"}, {0.0001f, "0.0001"}, {0.1f, "0.1"}, {123456.0f, "123456.0"}}) {
    EXPECT_EQ(format_review_fill(c.value), c.text);
  }
  EXPECT_EQ(parse_review_fill("1.5"), 1.5f);
  EXPECT_EQ(parse_review_fill("1e-5"), 1e-5f);
  EXPECT_TRUE(std::signbit(parse_review_fill("-0")));
  // Each rejected input gives +0, never -0.
  for (const char* bad : std::initializer_list<const char*>{"-1", "inf", "-inf", "nan", "1.5x", "", "1e39", nullptr}) {
    const float v = parse_review_fill(bad);
    EXPECT_EQ(v, 0.0f) << (bad ? bad : "(unset)");
    EXPECT_FALSE(std::signbit(v));
  }
  EXPECT_EQ(pbr_shader_header(3, 1.5f), "const uint DEBUG_LIGHT = 3u;\nconst float REVIEW_FILL = 1.5;\n");
}

TEST(PbrDraws, DrawsSortByModelThenNearnessIntoGroups) {
  Renderer r = pbr_draw_renderer();
  auto& h = headless();
  pbr_draw_add_models(r, 6);

  // Nothing to draw: no groups, and the passes record nothing.
  prepare_pbr_draws(r.pbr, h.queue, {});
  EXPECT_TRUE(r.pbr.groups.empty());
  auto enc = h.device.create_command_encoder();
  gpu::RenderPass pass = pbr_draw_pass(enc);
  // Both draw paths are run on empty groups to show they record nothing.
  draw_pbr_models(r.pbr, pass, false);
  draw_pbr_shadow_casters(r.pbr, pass, 700.0f);
  pass.end();
  EXPECT_EQ(r.pbr.draws_recorded, 0u);

  // Models 5, 2, 5; the two of model 5 at 12 m and -3 m from their bounds (radius 1 scaled by 4).
  const std::vector<ModelDraw> draws = {pbr_draw_at(5, 16.0f, 4.0f), pbr_draw_at(2, 40.0f), pbr_draw_at(5, 1.0f, 4.0f)};
  prepare_pbr_draws(r.pbr, h.queue, draws);
  // The groups are {model, begin, end}: model 2 covers [0, 1) and model 5 covers [1, 3). Nearness
  // is z minus 1 × scale: 16 − 4 = 12, 40 − 1 = 39 and 1 − 4 = −3, stored in input order. The
  // order puts model 2 first, then model 5's −3 before its 12.
  EXPECT_EQ(r.pbr.groups, (std::vector<PbrDrawGroup>{{2, 0, 1}, {5, 1, 3}}));
  EXPECT_EQ(r.pbr.near_distances, (std::vector<float>{39.0f, -3.0f, 12.0f}));
  EXPECT_EQ(r.pbr.sort.order, (std::vector<uint32_t>{1, 2, 0}));

  // Scale stretches the bound; equal keys keep their order.
  EXPECT_FLOAT_EQ(pbr_near_distance(pbr_draw_at(0, 10.0f, 3.0f), 2.0f), 4.0f);
  const std::vector<ModelDraw> ties = {pbr_draw_at(1, 1.0f), pbr_draw_at(1, -1.0f), pbr_draw_at(1, 1.0f)};
  prepare_pbr_draws(r.pbr, h.queue, ties);
  // Equal model and distance keep input order, so the sort is stable.
  EXPECT_EQ(r.pbr.sort.order, (std::vector<uint32_t>{0, 1, 2}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ModelDraw broken = pbr_draw_at(1, nan);
  prepare_pbr_draws(r.pbr, h.queue, std::vector<ModelDraw>{broken, pbr_draw_at(1, 5.0f)});
  EXPECT_EQ(r.pbr.sort.order, (std::vector<uint32_t>{1, 0}));  // a NaN distance sorts last, by its sign
}

TEST(PbrDraws, MoreThan4096DrawsKeepTheFirstAndWarnOnce) {
  Renderer r = pbr_draw_renderer();
  auto& h = headless();
  pbr_draw_add_models(r, 2);
  std::vector<ModelDraw> many(4097, pbr_draw_at(0, 5.0f));
  many[0] = pbr_draw_at(1, 5.0f);
  many[4096] = pbr_draw_at(1, 5.0f);  // past the cap: never drawn
  ::testing::internal::CaptureStderr();
  prepare_pbr_draws(r.pbr, h.queue, many);
  EXPECT_EQ(r.pbr.skipped_draws, 1u);
  // Only the first 4096 draws are kept: model 0 gets the 4095 draws at indices 1 to 4095, and
  // model 1 only draws[0].
  EXPECT_EQ(r.pbr.groups, (std::vector<PbrDrawGroup>{{0, 0, 4095}, {1, 4095, 4096}}));
  many.resize(4100, pbr_draw_at(0, 5.0f));
  prepare_pbr_draws(r.pbr, h.queue, many);
  // skipped_draws accumulates across calls: 1 before, plus 4100 − 4096 = 4 now, gives 5.
  EXPECT_EQ(r.pbr.skipped_draws, 5u);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const size_t first = log.find(kPbrCapLine);
  ASSERT_NE(first, std::string::npos) << log;
  // The cap is hit twice but the warning appears only once.
  EXPECT_EQ(log.find(kPbrCapLine, first + 1), std::string::npos) << log;
}

TEST(PbrDraws, ADrawNamingNoModelIsSkipped) {
  Renderer r = pbr_draw_renderer();
  auto& h = headless();
  pbr_draw_add_models(r, 2);
  // A debug build stops on the broken invariant; the dying child starts afresh rather than
  // forking a process that holds a GL context.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a debug build the block must die with this message. Otherwise it runs: unknown models 7 and
  // 9 are skipped, and bad_draws accumulates to 2 across the two calls.
  EXPECT_DEBUG_DEATH(
      {
        prepare_pbr_draws(r.pbr, h.queue, std::vector<ModelDraw>{pbr_draw_at(7, 1.0f), pbr_draw_at(1, 1.0f)});
        EXPECT_EQ(r.pbr.groups, (std::vector<PbrDrawGroup>{{1, 0, 1}}));
        prepare_pbr_draws(r.pbr, h.queue, std::vector<ModelDraw>{pbr_draw_at(9, 1.0f)});
        EXPECT_EQ(r.pbr.bad_draws, 2u);
        EXPECT_TRUE(r.pbr.groups.empty());
      },
      "pbr draw names no model");
}

TEST(PbrDraws, CastersAreTheInstancesWithinEachMapsReach) {
  Renderer r = pbr_draw_renderer();
  auto& h = headless();
  pbr_draw_add_models(r, 1);
  // Nearest point 41 m away, another at 300 m: mid and far maps take the first, the far both.
  prepare_pbr_draws(r.pbr, h.queue, std::vector<ModelDraw>{pbr_draw_at(0, 301.0f), pbr_draw_at(0, 42.0f)});
  prepare_pbr_variants(r.pbr, h.device);  // the draws' shaders, as a frame makes them
  auto enc = h.device.create_command_encoder();
  gpu::RenderPass pass = pbr_draw_pass(enc);
  // Each reach is checked by how many draws it adds to draws_recorded: none for the near map and
  // one each for mid and far.
  for (const auto& [reach, draws] : {std::pair{kPbrNearCasterReach, 0u}, {kPbrMidCasterReach, 1u}, {kPbrFarCasterReach, 1u}}) {
    const uint64_t before = r.pbr.draws_recorded;
    draw_pbr_shadow_casters(r.pbr, pass, reach);
    // One opaque primitive a model; the glass one never casts.
    EXPECT_EQ(r.pbr.draws_recorded - before, draws) << reach;
  }
  const PbrDrawSummary s = summarize_pbr_draws(r.pbr, std::vector<ModelDraw>{pbr_draw_at(0, 301.0f)},
                                               std::vector<ModelDraw>{pbr_draw_at(0, 42.0f)});
  // The summary is taken from the lists passed in, here one draw in each list.
  EXPECT_EQ(s, (PbrDrawSummary{4, 2 * 3, 2, 2}));
  // The summary leaves the frame's own lists alone.
  EXPECT_EQ(r.pbr.near_distances, (std::vector<float>{41.0f, 300.0f}));
  // Opaque and blended draws each take their own primitives.
  const uint64_t before = r.pbr.draws_recorded;
  draw_pbr_models(r.pbr, pass, false);
  draw_pbr_models(r.pbr, pass, true);
  // Two draws in total: one from the opaque call and one from the blended call.
  EXPECT_EQ(r.pbr.draws_recorded - before, 2u);
  pass.end();
}

TEST(PbrDraws, ShipModelDrawsComeBeforeTheListsOwnAndBlastLightsAndGlassAreWrittenOnChange) {
  Renderer r = pbr_draw_renderer();
  pbr_draw_add_models(r, 1);
  // The ship draw is red and the list draw green, both at z = −10, so the first staged livery
  // shows which one came first.
  set_ship_model_draws(r, {pbr_draw_at(0, -10.0f, 1.0f, {1, 0, 0, 1})});
  FrameDrawList list;
  list.model_draws.push_back(pbr_draw_at(0, -10.0f, 1.0f, {0, 1, 0, 1}));
  Billboard light;
  light.pos_size = {0, 0, -9, 20};
  light.colour = {1, 0.5f, 0.2f, 3};
  light.shape = {0, 0, 0, -1};
  list.billboards.push_back(light);
  FrameCamera cam;
  cam.view_proj = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.0001f, -1}, {0, 0, 0.1f, 0}}};
  cam.light_dir = {0, -1, 0};
  auto target = make_texture(gpu::TextureFormat::Rgba8UnormSrgb, 16, 16, gpu::TextureUsage::kRenderAttachment);
  const auto view = *target.create_view();
  ASSERT_TRUE(render_frame(r, view, 16, 16, cam, list).has_value());
  Vec4f first_livery{};
  // Bytes 64 to 80 of the staged data follow the first draw's 16-float matrix, and they hold its
  // livery.
  std::memcpy(first_livery.data(), r.pbr.staged.data() + 64, 16);
  EXPECT_EQ(first_livery, (Vec4f{1, 0, 0, 1}));
  // Both draws share model 0, so they form a single group [0, 2).
  EXPECT_EQ(r.pbr.groups, (std::vector<PbrDrawGroup>{{0, 0, 2}}));
  EXPECT_TRUE(r.pbr.blast_lights_written);
  EXPECT_FALSE(r.pbr.glass_written);

  // A frame without lights clears them once; glass with a NaN counts as set.
  list.billboards.clear();
  // A NaN in the glass counts as set and is written. Clearing the glass writes once more, and the
  // next frame writes nothing.
  r.canopy_glass.glass[2][1] = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(render_frame(r, view, 16, 16, cam, list).has_value());
  EXPECT_FALSE(r.pbr.blast_lights_written);
  EXPECT_TRUE(r.pbr.glass_written);
  r.canopy_glass = {};
  ASSERT_TRUE(render_frame(r, view, 16, 16, cam, list).has_value());
  EXPECT_FALSE(r.pbr.glass_written);
}

TEST(PbrDraws, ANewSampleCountRebuildsBothPipelinesOnceAndKeepsTheModels) {
  Renderer r = pbr_draw_renderer();
  pbr_draw_add_models(r, 3);
  // The general pipelines are made when a draw first needs them.
  ASSERT_TRUE(ensure_pbr_general_pipelines(r.pbr, headless().device).has_value());
  const uint32_t builds = r.pbr.pipeline_builds;
  ASSERT_TRUE(set_msaa_samples(r, 1).has_value());
  // Changing the sample count rebuilds the pipelines once, setting the same count again rebuilds
  // nothing, and each later change rebuilds again. The loaded models are kept throughout.
  EXPECT_EQ(r.pbr.pipeline_builds, builds + 1);
  ASSERT_TRUE(set_msaa_samples(r, 1).has_value());
  EXPECT_EQ(r.pbr.pipeline_builds, builds + 1);
  ASSERT_TRUE(set_msaa_samples(r, 4).has_value());
  EXPECT_EQ(r.pbr.pipeline_builds, builds + 2);
  EXPECT_EQ(r.pbr.models.size(), 3u);
}

}  // namespace
}  // namespace render_pbr_draw_test
}  // namespace hv::client::test

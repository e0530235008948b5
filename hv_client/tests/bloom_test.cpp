// The HDR composite on the headless device: pyramid sizes, probe pixels against the formulas,
// non-finite scene pixels, auto exposure over frames, the output encoding, and two goldens.
#include "golden.hpp"
#include "gpu_fixture.hpp"
#include "hv_client/render/bloom.hpp"
#include "hv_client/render/grade_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace hv::client::test {
namespace bloom_test {
namespace {

using namespace hv::gpu;

// Converts a float to IEEE half precision through the compiler's _Float16 type and returns its raw
// 16 bits, the form an Rgba16Float texture stores per channel.
uint16_t half_bits(float f) { return std::bit_cast<uint16_t>(static_cast<_Float16>(f)); }

// One linear scene colour; scenes are vectors of these in row-major order, index y * w + x.
struct Rgb {
  float r, g, b;
};

// Expects px to hold w * h colours. Each becomes four halves with alpha 1, so a row is w * 8 bytes
// (1920 wide gives 15360). A failed write is recorded as a test failure and the texture is still
// returned.
Texture upload_scene(const std::vector<Rgb>& px, uint32_t w, uint32_t h) {
  auto tex = make_texture(TextureFormat::Rgba16Float, w, h,
                          TextureUsage::kTextureBinding | TextureUsage::kCopyDst | TextureUsage::kRenderAttachment);
  std::vector<uint16_t> halves;
  for (const auto& p : px) halves.insert(halves.end(), {half_bits(p.r), half_bits(p.g), half_bits(p.b), half_bits(1)});
  EXPECT_TRUE(headless().queue.write_texture({tex, 0, {}}, as_bytes_of(halves), {0, w * 8, h}, {w, h, 1}));
  return tex;
}

// The format given here must match the output format later passed to composite for the same pass;
// a failure to create the pass is reported through the test.
BloomPass make_pass(TextureFormat format = TextureFormat::Rgba8UnormSrgb) {
  auto& h = headless();
  auto b = create_bloom_pass(h.device, h.queue, format);
  EXPECT_TRUE(b.has_value()) << b.error();
  return std::move(*b);
}

// One frame into a fresh output of `format`, read back as bytes.
ShotImage composite(BloomPass& pass, const Texture& scene, uint32_t w, uint32_t h, bool bloom_on,
                    const CompositeInputs& in, TextureFormat format = TextureFormat::Rgba8UnormSrgb,
                    bool rebuilt = false) {
  // Records bloom and composite into one encoder, submits it, then reads the output back; the
  // output needs kCopySrc for that read-back. With rebuilt true the pass treats its targets as
  // rebuilt, which the pyramid test shows bumps the generation.
  auto& hd = headless();
  auto out = make_texture(format, w, h, TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
  auto enc = hd.device.create_command_encoder();
  auto r = run_bloom_and_composite(pass, hd.device, hd.queue, enc, *scene.create_view(), *out.create_view(), w, h,
                                   bloom_on, rebuilt, nullptr, in);
  EXPECT_TRUE(r.has_value()) << r.error();
  hd.queue.submit(enc.finish());
  return read_back_texture(hd.device, hd.queue, out, w, h);
}

// The auto exposure state buffer holds the current exposure in stops as its first float; 0 means
// no change.
float exposure_stops(const BloomPass& pass) { return read_floats(pass.auto_exposure.state)[0]; }

// Exposure 1 with auto exposure off, so the stored stops stay at 0 and expected_bytes can assume
// exposure 1.
CompositeInputs plain_inputs() {
  CompositeInputs in;
  in.exposure = 1.0f;
  in.enabled = false;
  return in;
}

TEST(Bloom, LevelCountsAndPyramidFollowTheSceneSize) {
  struct Case {
    uint32_t w, h, levels;
  };
  // The table pins the edges: 63x31 gives one level but 64x32 gives two, and even 0x0 gives one.
  for (const auto& c : {Case{1920, 1080, 6}, Case{1024, 1024, 6}, Case{1022, 1022, 6}, Case{510, 512, 5}, Case{62, 40, 2},
                        Case{63, 31, 1}, Case{64, 32, 2}, Case{320, 180, 4}, Case{1, 1, 1}, Case{0, 0, 1}}) {
    EXPECT_EQ(bloom_level_count(c.w, c.h), c.levels) << c.w << "x" << c.h;
  }
  auto pass = make_pass();
  auto& hd = headless();
  const auto scene = upload_scene(std::vector<Rgb>(1920 * 1080, Rgb{0.1f, 0.1f, 0.1f}), 1920, 1080);
  composite(pass, scene, 1920, 1080, true, plain_inputs());
  ASSERT_TRUE(pass.pyramid);
  ASSERT_EQ(pass.pyramid->levels.size(), 6u);
  // Twelve groups for six levels, twice the level count.
  EXPECT_EQ(pass.pyramid->groups.size(), 12u);
  // Each level halves the one above it, rounding down, starting from half the scene: 135 / 2 = 67,
  // 67 / 2 = 33, 33 / 2 = 16. Each texel reads back as four floats.
  const std::array<std::pair<uint32_t, uint32_t>, 6> sizes{{{960, 540}, {480, 270}, {240, 135}, {120, 67}, {60, 33}, {30, 16}}};
  for (uint32_t k = 0; k < 6; ++k) {
    EXPECT_EQ(read_floats(pass.pyramid->texture, k).size(), size_t{sizes[k].first} * sizes[k].second * 4) << k;
  }
  // Same size: kept. Rebuilt targets: new pyramid and a new generation. Smaller: rebuilt, same generation.
  const auto kept = pass.pyramid->texture.impl();
  composite(pass, scene, 1920, 1080, true, plain_inputs());
  EXPECT_EQ(pass.pyramid->texture.impl(), kept);
  EXPECT_EQ(pass.generation, 0u);
  composite(pass, scene, 1920, 1080, true, plain_inputs(), TextureFormat::Rgba8UnormSrgb, true);
  EXPECT_NE(pass.pyramid->texture.impl(), kept);
  EXPECT_EQ(pass.generation, 1u);
  // A single pixel of 5.0 needs one level, and the rebuild for the smaller size leaves the
  // generation alone; the bright pixel must still come out near white.
  const auto tiny = upload_scene({Rgb{5.0f, 5.0f, 5.0f}}, 1, 1);
  const auto img = composite(pass, tiny, 1, 1, true, plain_inputs());
  EXPECT_EQ(pass.pyramid->levels.size(), 1u);
  EXPECT_EQ(pass.generation, 1u);
  EXPECT_GT(img.rgba[0], 200);
  (void)hd;
}

// The sRGB transfer curve: linear below 0.0031308, a 1/2.4 power above.
float srgb_encode(float x) { return x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f; }

// Works on the largest channel m so the hue is kept: up to 0.6 it passes unchanged, above it rolls
// off toward 1 (m = 1 gives 0.853). From m = 1.5 to 6 a smoothstep blends up to 60% toward a grey
// of that level; m = 3 gives t = 0.333 and a blend of 0.156.
Rgb tone_map(Rgb c) {
  const float m = std::max({c.r, c.g, c.b});
  // Near-black is returned as it is, which also keeps the peak / m scale from dividing by zero.
  if (m <= 0.00001f) return c;
  const float peak = m <= 0.6f ? m : 0.6f + 0.4f * (1.0f - std::exp(-(m - 0.6f) / 0.4f));
  const float t = std::clamp((m - 1.5f) / 4.5f, 0.0f, 1.0f);
  const float hot = t * t * (3.0f - 2.0f * t) * 0.6f;
  auto mix = [&](float v) { return v * (peak / m) * (1.0f - hot) + peak * hot; };
  return {mix(c.r), mix(c.g), mix(c.b)};
}

// The byte the composite writes for a scene colour at exposure 1 through the neutral table, with
// the dither of pixel (x, y).
std::array<int, 3> expected_bytes(Rgb scene, uint32_t x, uint32_t y) {
  // Negative channels count as zero, so the probe with red -1 is treated as red 0.
  const Rgb c = tone_map({std::max(scene.r, 0.0f), std::max(scene.g, 0.0f), std::max(scene.b, 0.0f)});
  // A per-pixel hash of the pixel centre's fraction, folded twice into [0, 1), then mapped to t in
  // [-1, 1].
  const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
  float inner = px * 0.06711056f + py * 0.00583715f;
  inner -= std::floor(inner);
  float ign = 52.9829189f * inner;
  ign -= std::floor(ign);
  const float t = 2.0f * ign - 1.0f;
  // Shapes t into a triangular dither of the same sign: t = 0.75 gives 1 - sqrt(0.25) = 0.5, t = 0
  // gives 0.
  const float tri = (t > 0 ? 1.0f : t < 0 ? -1.0f : 0.0f) * (1.0f - std::sqrt(1.0f - std::abs(t)));
  std::array<int, 3> out{};
  const std::array<float, 3> ch{c.r, c.g, c.b};
  for (size_t i = 0; i < 3; ++i) {
    float e = std::clamp(srgb_encode(ch[i]), 0.0f, 1.0f);
    // The neutral table holds each level rounded to a byte; the lookup interpolates between them.
    const float u = e * 31.0f;
    const float i0 = std::floor(u);
    const float lo = std::floor(i0 / 31.0f * 255.0f + 0.5f), hi = std::floor(std::min(i0 + 1, 31.0f) / 31.0f * 255.0f + 0.5f);
    e = (lo + (hi - lo) * (u - i0)) / 255.0f;
    // The dither is at most one byte either way and skipped at zero, which is what keeps black
    // exactly 0.
    if (e > 0) e = std::clamp(e + tri / 255.0f, 0.0f, 1.0f);
    out[i] = static_cast<int>(std::lround(e * 255.0f));
  }
  return out;
}

TEST(Bloom, ProbePixelsFollowTheToneCurveAndBlackStaysBlack) {
  // Sixteen probes fill the 8x2 scene; the first and last are black, 60000 sits near the top of
  // the half range, and one has a negative red.
  const std::vector<Rgb> probes{{0, 0, 0},          {0.001f, 0.001f, 0.001f}, {0.01f, 0.02f, 0.03f}, {0.18f, 0.18f, 0.18f},
                                {0.5f, 0.25f, 0.1f}, {0.6f, 0.6f, 0.6f},      {0.8f, 0.1f, 0.0f},    {1.0f, 1.0f, 1.0f},
                                {1.5f, 0.5f, 0.2f},  {3.0f, 3.0f, 3.0f},      {6.0f, 1.0f, 0.0f},    {20.0f, 10.0f, 5.0f},
                                {0, 0, 0.7f},        {60000, 0, 0},           {-1.0f, 0.3f, 0.0f},   {0, 0, 0}};
  const uint32_t w = 8, h = 2;
  const auto scene = upload_scene(probes, w, h);
  // A target without sRGB encoding gets the same picture: the shader encodes for it.
  for (auto format : {TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm}) {
    auto pass = make_pass(format);
    const auto img = composite(pass, scene, w, h, false, plain_inputs(), format);
    for (uint32_t i = 0; i < probes.size(); ++i) {
      const uint32_t x = i % w, y = i / w;
      const auto want = expected_bytes(probes[i], x, y);
      for (size_t c = 0; c < 3; ++c) {
        // One byte of slack covers float differences between this model and the shader.
        EXPECT_NEAR(img.rgba[(y * w + x) * 4 + c], want[c], 1) << "probe " << i << " channel " << c << " format " << static_cast<int>(format);
      }
      EXPECT_EQ(img.rgba[(y * w + x) * 4 + 3], 255);
    }
    for (size_t c = 0; c < 3; ++c) {
      // Pixels 0 and 15 are the black probes and must be exactly zero, dither included.
      EXPECT_EQ(img.rgba[c], 0);
      EXPECT_EQ(img.rgba[15 * 4 + c], 0);
    }
    // Auto exposure is off in plain_inputs, so the stops must stay 0 in both formats.
    EXPECT_EQ(exposure_stops(pass), 0.0f);
  }
}

TEST(Bloom, NonFiniteScenePixelsLeaveNoFlash) {
  const uint32_t w = 64, h = 36;
  std::vector<Rgb> clean(w * h, Rgb{0.05f, 0.05f, 0.06f});
  for (uint32_t y = 14; y < 22; ++y) {
    // A bright 8x8 block at x 28 to 35, y 14 to 21; the third bad pixel, at (30, 18), falls inside
    // it.
    for (uint32_t x = 28; x < 36; ++x) clean[y * w + x] = {4.0f, 3.0f, 2.0f};
  }
  auto dirty = clean;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  dirty[3 * w + 3] = {nan, nan, nan};
  dirty[30 * w + 50] = {inf, inf, inf};
  dirty[18 * w + 30] = {inf, nan, -inf};
  CompositeInputs in = plain_inputs();
  in.enabled = true;
  // Snap takes the exposure straight to its target in this single frame, so the two passes can be
  // compared after one frame each.
  in.snap = true;
  auto a = make_pass();
  // Separate passes, so neither carries exposure state from the other's frame.
  auto b = make_pass();
  const auto ref = composite(a, upload_scene(clean, w, h), w, h, true, in);
  const auto img = composite(b, upload_scene(dirty, w, h), w, h, true, in);
  EXPECT_TRUE(std::isfinite(exposure_stops(b)));
  EXPECT_NEAR(exposure_stops(b), exposure_stops(a), 0.02f);
  const std::vector<uint32_t> bad{3 * w + 3, 30 * w + 50, 18 * w + 30};
  for (uint32_t i = 0; i < w * h; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const int got = img.rgba[i * 4 + c], want = ref.rgba[i * 4 + c];
      if (std::ranges::find(bad, i) != bad.end()) {
        EXPECT_LE(got, want + 1) << "pixel " << i;  // a bad pixel shows as black at worst, never as a flash
      } else {
        // Away from the bad pixels the picture is unchanged; near one, the glow may only dim (a
        // bad pixel in a bright block counts as black, so it adds no glow).
        const bool near_bad = std::ranges::any_of(bad, [&](uint32_t j) {
          // Near means within six pixels on both axes, a 13x13 square around each bad pixel.
          return std::abs(static_cast<int>(j % w) - static_cast<int>(i % w)) <= 6 &&
                 std::abs(static_cast<int>(j / w) - static_cast<int>(i / w)) <= 6;
        });
        if (!near_bad) {
          EXPECT_NEAR(got, want, 3) << "pixel " << i << " channel " << c;
        }
        EXPECT_LE(got, want + 1) << "pixel " << i << " channel " << c;
      }
    }
  }
}

TEST(Bloom, AutoExposureHoldsZeroWhenOffAndEasesTowardsTheKeyWhenOn) {
  const uint32_t w = 32, h = 18;
  // The scene target stays the same texture from frame to frame, as the renderer's does.
  const auto scene = upload_scene(std::vector<Rgb>(w * h, Rgb{0.25f, 0.25f, 0.25f}), w, h);
  // Rewrites the one scene texture in place and hands it back, so every frame reads the same
  // texture.
  auto grey = [&](float v) {
    std::vector<uint16_t> halves;
    for (uint32_t i = 0; i < w * h; ++i) halves.insert(halves.end(), {half_bits(v), half_bits(v), half_bits(v), half_bits(1)});
    EXPECT_TRUE(headless().queue.write_texture({scene, 0, {}}, as_bytes_of(halves), {0, w * 8, h}, {w, h, 1}));
    return scene;
  };
  const float bright = 0.25f, dark = 0.01f;
  auto pass = make_pass();
  CompositeInputs in = plain_inputs();
  in.dt = 0.1f;
  // Alternating bright and dark frames still leave the stops at 0 while auto exposure is off.
  for (int frame = 0; frame < 3; ++frame) {
    composite(pass, grey(frame % 2 ? dark : bright), w, h, false, in);
    EXPECT_EQ(exposure_stops(pass), 0.0f) << frame;
  }
  in.enabled = true;
  in.snap = true;
  composite(pass, grey(bright), w, h, false, in);
  // log2(0.25) = -2 against the key's log2(0.016): -0.5 x 3.966 stops, clamped to -1.
  EXPECT_NEAR(exposure_stops(pass), -1.0f, 1e-3f);
  in.snap = false;
  const float key_log2 = std::log2(0.016f);
  float cur = -1.0f;
  // log2(0.01) is -6.644 against the key's -5.966, so the target is -0.5 x -0.678 = +0.339 stops,
  // inside the [-1, 0.75] clamp.
  const float up_target = std::clamp(-0.5f * (std::log2(0.01f) - key_log2), -1.0f, 0.75f);
  for (int frame = 0; frame < 5; ++frame) {
    composite(pass, grey(dark), w, h, false, in);
    // Brightening moves 1 - exp(-0.07), about 6.8% of the gap, each 0.1 s frame: from -1 the first
    // frame reaches about -0.909.
    cur += (up_target - cur) * (1.0f - std::exp(-0.7f * 0.1f));
    EXPECT_NEAR(exposure_stops(pass), cur, 2e-3f) << "brightening frame " << frame;
  }
  for (int frame = 0; frame < 3; ++frame) {
    composite(pass, grey(bright), w, h, false, in);
    // Darkening uses rate 2, about 18% of the gap per frame, so it eases faster than brightening.
    cur += (-1.0f - cur) * (1.0f - std::exp(-2.0f * 0.1f));
    EXPECT_NEAR(exposure_stops(pass), cur, 2e-3f) << "darkening frame " << frame;
  }
  // dt 0 holds the value; a snap jumps straight to the target.
  in.dt = 0.0f;
  composite(pass, grey(dark), w, h, false, in);
  EXPECT_NEAR(exposure_stops(pass), cur, 2e-3f);
  in.snap = true;
  composite(pass, grey(dark), w, h, false, in);
  EXPECT_NEAR(exposure_stops(pass), up_target, 2e-3f);
}

// A dim blue-grey scene with a hot orange emitter and a small white one.
std::vector<Rgb> emitter_scene(uint32_t w, uint32_t h) {
  // A vertical gradient background, an orange disc of radius 8 at (160, 90), a white one of radius
  // 2.5 at (250, 50) and a grey rectangle. At 160x90 only the rectangle and a corner of the orange
  // disc land inside the picture.
  std::vector<Rgb> px(w * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      Rgb c{0.015f + 0.02f * fy / static_cast<float>(h), 0.02f, 0.035f};
      if (std::hypot(fx - 160.0f, fy - 90.0f) < 8.0f) c = {12.0f, 5.0f, 1.5f};
      if (std::hypot(fx - 250.0f, fy - 50.0f) < 2.5f) c = {6.0f, 6.0f, 6.0f};
      if (x > 40 && x < 90 && y > 120 && y < 150) c = {0.3f, 0.25f, 0.2f};
      px[y * w + x] = c;
    }
  }
  return px;
}

// The composite made without what is off draws the very bytes the full one draws, for each
// setting that leaves a part out; a part that is on keeps the full code.
TEST(Bloom, CompositeVariantsLeaveOutOnlyWhatAddsNothing) {
  struct Case {
    const char* what;
    bool bloom;
    float ca, grain;
    // The bitmask composite_left_out is expected to return; it also indexes the pass's composite
    // variants.
    uint32_t left_out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"everything off", false, 0.0f, 0.0f, kCompositeNoBloom | kCompositeNoCa | kCompositeNoGrain},
      {"bloom on", true, 0.0f, 0.0f, kCompositeNoCa | kCompositeNoGrain},
      {"fringes and grain on", false, 0.006f, 1.0f, kCompositeNoBloom},
      {"NaN settings count as off", true, nan, nan, kCompositeNoCa | kCompositeNoGrain},
  };
  const auto scene = upload_scene(emitter_scene(160, 90), 160, 90);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompositeInputs in = plain_inputs();
    in.vignette = 0.12f;
    in.ca = c.ca;
    in.grain = c.grain;
    EXPECT_EQ(composite_left_out(c.bloom, in), c.left_out);
    auto variant = make_pass();
    const ShotImage made = composite(variant, scene, 160, 90, c.bloom, in);
    EXPECT_TRUE(variant.composite_variants[c.left_out].has_value());
    auto full = make_pass();
    // Marking the variant as failed makes this pass draw with the full composite, giving the
    // reference bytes.
    full.composite_variant_failed[c.left_out] = true;  // falls back to the full composite
    const ShotImage reference = composite(full, scene, 160, 90, c.bloom, in);
    EXPECT_FALSE(full.composite_variants[c.left_out].has_value());
    // Byte-for-byte equality: leaving a part out must change nothing at all.
    EXPECT_EQ(made.rgba, reference.rgba);
  }
}

TEST(Bloom, GoldenEmitterWithBloom) {
  auto pass = make_pass();
  CompositeInputs in = plain_inputs();
  in.vignette = 0.12f;
  const auto img = composite(pass, upload_scene(emitter_scene(320, 180), 320, 180), 320, 180, true, in);
  // Compared with the stored image of that name.
  EXPECT_TRUE(matches_golden("bloom_emitter", img));
}

TEST(Bloom, GoldenEmitterThroughAWarmGrade) {
  auto& hd = headless();
  auto pass = make_pass();
  sim::GradeDef warm;
  warm.lift = {0.03f, 0.01f, 0.0f};
  warm.gamma = {1.1f, 1.0f, 0.9f};
  warm.gain = {1.0f, 0.92f, 0.75f};
  // A warm grade: lift, gamma and gain per channel, pushing red up and blue down.
  auto table = build_grade_table(warm, {});
  ASSERT_TRUE(table);
  // The grade's table replaces the neutral one this pass composites through.
  ASSERT_TRUE(set_bloom_grade(pass, hd.device, hd.queue, table->lut));
  CompositeInputs in = plain_inputs();
  in.vignette = 0.12f;
  const auto img = composite(pass, upload_scene(emitter_scene(320, 180), 320, 180), 320, 180, true, in);
  EXPECT_TRUE(matches_golden("bloom_warm_grade", img));
  // A 100-byte table is refused.
  EXPECT_FALSE(set_bloom_grade(pass, hd.device, hd.queue, std::vector<uint8_t>(100)));
}

}  // namespace
}  // namespace bloom_test
}  // namespace hv::client::test

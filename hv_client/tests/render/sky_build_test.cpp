// The map sky's lighting build on the CPU: which picture level becomes the linear source and how,
// the cube orientation shared by the sampler and the pre-filter, the pre-filtered levels, the
// irradiance, the sun's direction, and the face workers.
#include "hv_client/mesh/sky_writer.hpp"
#include "hv_client/mesh/procedural.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_client/render/sky_build.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace hv::client::test {
namespace render_sky_build_test {
namespace {

// Six RGBA8 faces of `edge` texels, texel (x, y) of face f holding (f * 40, x % 256, y % 256).
SkyboxImages sky_build_rgba_faces(uint32_t edge) {
  SkyboxImages im;
  im.face_size = edge;
  std::vector<uint8_t> level;
  level.reserve(size_t{6} * edge * edge * 4);
  for (uint32_t f = 0; f < 6; ++f) {
    for (uint32_t y = 0; y < edge; ++y) {
      for (uint32_t x = 0; x < edge; ++x) {
        level.insert(level.end(), {static_cast<uint8_t>(f * 40), static_cast<uint8_t>(x % 256),
                                   static_cast<uint8_t>(y % 256), 255});
      }
    }
  }
  im.levels.push_back(std::move(level));
  return im;
}

TEST(SkyBuild, PictureFacesBecomeLinearAtTheirBoxFactor) {
  struct Case {
    uint32_t edge, out;
  };
  for (const Case c : {Case{1024, 128}, Case{1000, 142}, Case{128, 128}, Case{100, 100}}) {
    SCOPED_TRACE(c.edge);
    const SkyboxImages im = sky_build_rgba_faces(c.edge);
    auto lin = sky_faces_to_linear(im);
    ASSERT_TRUE(lin) << lin.error();
    ASSERT_EQ(lin->edge, c.out);
    const uint32_t n = c.edge / c.out;
    // Output texel (row 3, column 5) of face 2 is the plain mean of its n x n source texels.
    float green = 0.0f, blue = 0.0f;
    for (uint32_t y = 3 * n; y < 4 * n; ++y) {
      for (uint32_t x = 5 * n; x < 6 * n; ++x) {
        green += sky_srgb_to_linear(static_cast<uint8_t>(x % 256));
        blue += sky_srgb_to_linear(static_cast<uint8_t>(y % 256));
      }
    }
    const SkyRgb& t = lin->faces[2][size_t{3} * c.out + 5];
    EXPECT_NEAR(t[0], sky_srgb_to_linear(80), 1e-6);
    EXPECT_NEAR(t[1], green / static_cast<float>(n * n), 1e-6);
    EXPECT_NEAR(t[2], blue / static_cast<float>(n * n), 1e-6);
  }
}

TEST(SkyBuild, PackedFacesDecodeTheFirstLevelOf255TexelsOrFewer) {
  std::array<RgbaImage, 6> faces;
  for (uint32_t f = 0; f < 6; ++f) {
    faces[f] = RgbaImage{512, 512, std::vector<uint8_t>(size_t{512} * 512 * 4)};
    for (size_t i = 0; i < faces[f].pixels.size(); i += 4) {
      faces[f].pixels[i] = static_cast<uint8_t>(30 * f);
      faces[f].pixels[i + 1] = 200;
      faces[f].pixels[i + 2] = 64;
      faces[f].pixels[i + 3] = 255;
    }
  }
  const auto file = write_skybox_pack(faces);
  auto chain = parse_skybox_pack(file);
  ASSERT_TRUE(chain) << chain.error();
  ASSERT_EQ(chain->levels.size(), 10u);
  auto lin = sky_faces_to_linear(*chain);
  ASSERT_TRUE(lin) << lin.error();
  EXPECT_EQ(lin->edge, 128u);  // level 2
  EXPECT_NEAR(lin->faces[3][777][0], sky_srgb_to_linear(90), 0.01);
  EXPECT_NEAR(lin->faces[3][777][1], sky_srgb_to_linear(200), 0.01);

  // A single 512 level is decoded whole, without filtering.
  SkyboxImages single = *chain;
  single.levels.resize(1);
  auto whole = sky_faces_to_linear(single);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->edge, 512u);
  EXPECT_EQ(whole->faces[5].size(), size_t{512} * 512);

  // A level shorter than six faces is refused.
  single.levels[0].resize(single.levels[0].size() - 16);
  auto short_faces = sky_faces_to_linear(single);
  ASSERT_FALSE(short_faces);
  EXPECT_EQ(short_faces.error(), "the sky faces are shorter than their size says");
}

TEST(SkyBuild, SamplingATexelCentreDirectionReadsThatTexel) {
  // The sampler's face choice and coordinates invert the face directions of the pre-filter.
  LinearSkyFaces lin;
  lin.edge = 8;
  for (uint32_t f = 0; f < 6; ++f) {
    for (uint32_t i = 0; i < 64; ++i) lin.faces[f].push_back({static_cast<float>(f), static_cast<float>(i), 0.0f});
  }
  for (uint32_t f = 0; f < 6; ++f) {
    for (uint32_t j = 0; j < 8; ++j) {
      for (uint32_t i = 0; i < 8; ++i) {
        const float s = (static_cast<float>(i) + 0.5f) / 8.0f * 2.0f - 1.0f;
        const float t = (static_cast<float>(j) + 0.5f) / 8.0f * 2.0f - 1.0f;
        const SkyRgb got = sample_sky_faces(lin, sky_face_direction(f, s, t));
        ASSERT_EQ(got[0], static_cast<float>(f)) << f << " " << i << " " << j;
        ASSERT_NEAR(got[1], static_cast<float>(j * 8 + i), 1e-3) << f << " " << i << " " << j;
      }
    }
  }
  // +Y's top row looks toward -Z, as the GPU's cube faces do.
  const SkyRgb up_top = sky_face_direction(2, 0.0f, -1.0f);
  EXPECT_LT(up_top[2], 0.0f);
}

TEST(SkyBuild, BlackSkyGivesZeroLightWithAlphaOne) {
  sim::SkyDef def;
  def.skybox = "black";
  const MapSky sky = build_map_sky(def, black_sky_cube());
  ASSERT_TRUE(sky.images);
  EXPECT_EQ(sky.images->levels[0].size(), 1536u);
  for (uint32_t i = 0; i < kSkyLevelCount; ++i) {
    for (const SkyFaceTexels& face : sky.levels[i]) {
      ASSERT_EQ(face.size(), size_t{kSkyLevelEdge >> i} * (kSkyLevelEdge >> i) * 4);
      for (size_t k = 0; k < face.size(); ++k) ASSERT_EQ(face[k], k % 4 == 3 ? 0x3C00 : 0) << i << " " << k;
    }
  }
  for (const float c : sky.irradiance) EXPECT_EQ(c, 0.0f);
  // Six faces of 128 down to 4 texels, eight bytes each: what the models' sky cube holds.
  EXPECT_EQ(sky_level_bytes(sky), kPbrSkyCubeBytes);
  EXPECT_EQ(sky_level_bytes(sky), 1048320u);
}

TEST(SkyBuild, AConstantSkyHasOnlyTheConstantIrradianceTerm) {
  SkyLightParams p;
  p.nebula_up = p.nebula_down = {0.3f, 0.5f, 0.7f};
  p.sun_direction = {0.0f, 1.0f, 0.0f};
  const std::array<float, 27> sh = sky_irradiance(SkySource{&p, nullptr});
  // Evaluated with the basis, the constant term gives back the radiance (irradiance / pi), as
  // closely as 32 x 32 texels a face sum the sphere's solid angle.
  for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(sh[c] * 0.282095f, p.nebula_up[c], 5e-4 * p.nebula_up[c]) << c;
  for (size_t i = 3; i < 27; ++i) EXPECT_NEAR(sh[i], 0.0f, 1e-6) << i;

  // Without a sun glow the light is the vertical blend only: the up-down term carries it.
  p.nebula_down = {0.0f, 0.0f, 0.0f};
  const std::array<float, 27> blend = sky_irradiance(SkySource{&p, nullptr});
  EXPECT_GT(blend[3], 0.0f);                             // coefficient 1 (y), red
  for (const size_t i : {6u, 9u, 12u, 15u, 21u}) EXPECT_NEAR(blend[i], 0.0f, 1e-6) << i;  // z, x, xy, yz, xz
}

TEST(SkyBuild, LevelZeroResamplesAndRoughLevelsSpreadOverTheHemisphere) {
  SkyLightParams p;
  p.nebula_up = {1.0f, 0.5f, 0.25f};
  p.nebula_down = {0.0f, 0.1f, 0.2f};
  p.sun_glow = {2.0f, 1.0f, 0.5f};
  p.sun_direction = {0.0f, 0.6f, 0.8f};
  const SkySource source{&p, nullptr};
  const SkyFaceTexels level0 = prefilter_sky_face(source, 4, 16, 0, 0.0f);
  for (const uint32_t texel : {0u, 37u, 255u}) {
    const float s = (static_cast<float>(texel % 16) + 0.5f) / 16.0f * 2.0f - 1.0f;
    const float t = (static_cast<float>(texel / 16) + 0.5f) / 16.0f * 2.0f - 1.0f;
    const SkyRgb want = source(sky_face_direction(4, s, t));
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(level0[texel * 4 + c], sky_half_from_float(want[c])) << texel;
  }
  // Roughness 1 spreads the half vectors over the hemisphere, so the reflected rays reach all round.
  const SkyRgb n = sky_face_direction(0, 0.3f, -0.2f);
  float spread = 1.0f;
  for (uint32_t k = 0; k < kSkyGgxSamples; ++k) {
    const SkyRgb d = ggx_prefilter_direction(n, 1.0f, k);
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1.0f, 1e-5);
    const float cosine = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    spread = std::min(spread, cosine);
    // A mirror reflects straight back along the normal.
    const SkyRgb mirror = ggx_prefilter_direction(n, 0.0f, k);
    EXPECT_NEAR(mirror[0] * n[0] + mirror[1] * n[1] + mirror[2] * n[2], 1.0f, 1e-5);
  }
  EXPECT_LT(spread, -0.5f) << "roughness 1 reaches far from the normal";
}

TEST(SkyBuild, TheSunComesFromTheMapElseFromTheBackdrop) {
  sim::SkyDef def;
  def.sun_colour = {1.0f, 0.5f, 0.25f};
  def.sun_intensity = 2.0f;
  def.sun_dir = std::array<float, 3>{0.0f, 3.0f, 4.0f};
  int asked = 0;
  const auto backdrop = [&] {
    ++asked;
    return std::array<float, 3>{0.0f, 2.0f, 0.0f};
  };
  SkyLightParams p = sky_light_params(def, backdrop);
  EXPECT_EQ(p.sun_direction, (SkyRgb{0.0f, 0.6f, 0.8f}));
  EXPECT_EQ(p.sun_light, (SkyRgb{2.0f, 1.0f, 0.5f}));
  EXPECT_EQ(asked, 0);
  def.sun_dir.reset();
  p = sky_light_params(def, backdrop);
  EXPECT_EQ(p.sun_direction, (SkyRgb{0.0f, 2.0f, 0.0f}));  // as the backdrop stores it
  EXPECT_EQ(asked, 1);

  const MapSky sky = build_map_sky_without_cube(def);
  const Vec3f shipped = backdrop_sun_direction();
  EXPECT_EQ(sky.light.sun_direction, (SkyRgb{shipped[0], shipped[1], shipped[2]}));
  EXPECT_FALSE(sky.images);
}

TEST(SkyBuild, HalfFloatsRoundToNearestEven) {
  struct Case {
    float f;
    uint16_t h;
  };
  for (const Case c : {Case{0.0f, 0x0000}, Case{-0.0f, 0x8000}, Case{1.0f, 0x3C00}, Case{0.5f, 0x3800},
                       Case{65504.0f, 0x7BFF}, Case{1e6f, 0x7C00}, Case{-1e6f, 0xFC00}, Case{5.9604645e-8f, 0x0001},
                       Case{1.0f + 1.0f / 2048.0f, 0x3C00}, Case{1.0f + 3.0f / 2048.0f, 0x3C02}}) {
    EXPECT_EQ(sky_half_from_float(c.f), c.h) << c.f;
  }
  EXPECT_EQ(sky_half_from_float(std::nanf("")) & 0x7C00, 0x7C00);
  EXPECT_EQ(sky_float_from_half(0x3C00), 1.0f);
  EXPECT_EQ(sky_float_from_half(0x0001), 5.9604645e-8f);
}

TEST(SkyBuild, FaceWorkersGiveTheirFacesInFaceOrder) {
  const auto faces = run_sky_face_workers([](uint32_t face) { return SkyFaceTexels(face + 1, static_cast<uint16_t>(face)); });
  for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(faces[f], SkyFaceTexels(f + 1, static_cast<uint16_t>(f)));
}

TEST(SkyBuildDeathTest, AFailedFaceWorkerStopsTheProgram) {
  EXPECT_DEATH(run_sky_face_workers([](uint32_t face) -> SkyFaceTexels {
                 if (face == 4) throw std::runtime_error("face 4 broke");
                 return {};
               }),
               "sky face thread: face 4 broke");
}

}  // namespace
}  // namespace render_sky_build_test
}  // namespace hv::client::test

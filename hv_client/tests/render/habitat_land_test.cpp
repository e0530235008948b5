/*
 * Tests the land shading code in four ways. The C++ hash, noise and field functions are checked
 * against their GLSL twins run on the GPU. A point found on a field split line is checked to
 * belong to the field after it. The night tint blend is checked per channel. A chunked terrain
 * patch rendered through the whole frame is checked against a golden image. land_probe is the
 * shared path for the GPU checks: it appends a caller's GLSL body after habitat_land_source, runs
 * it as one compute invocation, and copies the float buffer back. land_hash_args and land_point
 * must stay equal to the formulas the first test writes inline in GLSL.
 */
#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/mesh/land_field.hpp"
#include "hv_client/render/chunked_terrain.hpp"
#include "hv_client/render/flat_shader.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace hv::client::test {
namespace render_habitat_land_test {
namespace {

using namespace hv::gpu;

// Runs `body` (GLSL statements writing out[0 .. count)) after the land functions, one invocation.
std::vector<float> land_probe(const std::string& body, uint32_t count) {
  auto& h = headless();
  // Four bytes per float; count is widened to 64 bits before the multiply so a large count cannot
  // wrap.
  const uint64_t bytes = uint64_t{count} * 4;
  // The shader writes this storage buffer, and kCopySrc lets the results be copied into the
  // separate mappable buffer made below.
  auto out = h.device.create_buffer({"land probe", bytes, BufferUsage::kStorage | BufferUsage::kCopySrc, false});
  EXPECT_TRUE(out.has_value());
  const std::array<BindGroupLayoutEntry, 1> entries = {
      {{0, ShaderStage::kCompute, BindingType::StorageBuffer, false, std::nullopt}}};
  auto layout = h.device.create_bind_group_layout(entries);
  std::array<BindGroupEntry, 1> ge{};
  ge[0].binding = 0;
  ge[0].buffer = *out;
  auto group = h.device.create_bind_group(*layout, ge);
  std::string source(habitat_land_source());
  // The land functions come first and the one-thread entry point after them, so the body can call
  // them. Binding 0 matches the layout entry, and std430 packs o[] at a 4-byte stride, so o[k]
  // lands at byte 4k of the read-back.
  source += "layout(local_size_x = 1) in;\nlayout(binding = 0, std430) buffer Out { float o[]; };\nvoid main() {\n";
  source += body;
  source += "\n}\n";
  auto cs = h.device.create_shader_module({"land probe", ShaderStage::kCompute, compose_shader(source)});
  // On a compile failure the error text is printed and an empty vector is returned, so each
  // caller's size ASSERT stops the test.
  EXPECT_TRUE(cs.has_value()) << (cs ? "" : cs.error());
  if (!cs) return {};
  const std::array<BindGroupLayout, 1> layouts = {*layout};
  auto pipeline = h.device.create_compute_pipeline({"land probe", h.device.create_pipeline_layout(layouts), *cs});
  EXPECT_TRUE(pipeline.has_value());
  auto back = h.device.create_buffer({"land back", bytes, BufferUsage::kMapRead | BufferUsage::kCopyDst, false});
  auto enc = h.device.create_command_encoder();
  auto cp = enc.begin_compute_pass();
  cp.set_pipeline(*pipeline);
  cp.set_bind_group(0, *group);
  // A single workgroup of local_size 1 is one invocation, so loops in the body run serially and
  // write in order.
  cp.dispatch_workgroups(1);
  cp.end();
  // The copy is encoded after the pass ends in the same encoder, so it is ordered after the
  // dispatch's writes.
  enc.copy_buffer_to_buffer(*out, 0, *back, 0, bytes);
  h.queue.submit(enc.finish());
  bool mapped = false;
  back->map_async(MapMode::Read, 0, bytes, [&](MapStatus s) { mapped = s == MapStatus::Success; });
  // poll(true) waits for the submitted work and the map callback; mapped stays false unless that
  // callback reported Success.
  EXPECT_TRUE(h.device.poll(true));
  EXPECT_TRUE(mapped);
  std::vector<float> result(count);
  std::memcpy(result.data(), back->get_mapped_range(0, bytes).data(), bytes);
  back->unmap();
  return result;
}

// The probe points of the twin comparison, the same on both sides.
constexpr int kLandCases = 96;
// Integer pairs that span signs. For example, i = 0 gives (-350000, 1000003) and i = 95 gives
// (402305, -8949252).
std::array<int32_t, 2> land_hash_args(int i) { return {i * 7919 - 350000, 1000003 - i * 104729}; }
// Points spread over x from -6000 to 6511.5 and s from -4000 to 4483.5 as i runs from 0 to 95.
std::array<float, 2> land_point(int i) {
  return {-6000.0f + static_cast<float>(i) * 131.7f, -4000.0f + static_cast<float>(i) * 89.3f};
}

// habitat_land on the GPU at one point of open field (no rock, no water) under the given light.
std::string land_call(const char* w, const char* rock, const char* day_y) {
  // Every argument except w, rock and day_y is fixed, so the tests that use this compare only
  // those three inputs.
  return std::string("habitat_land(vec3(130.0, -1990.0, 120.0), ") + w + ", " + rock + ", 2000.0, " + day_y +
         ", 0.5, 0.01, vec3(0.0, 1.0, 0.0), vec3(0.0, 1.0, 0.0), 3.0)";
}

}  // namespace

TEST(HabitatLand, HashAndFieldsMatchTheirShaderTwinsOnTheGpu) {
  // On the CPU, hash2(0, 0) must be exactly zero.
  EXPECT_EQ(land::hash2(0, 0), 0.0f);
  // The loop bound 96 and the two formulas below repeat kLandCases, land_hash_args and land_point,
  // and must change with them.
  std::string body = "for (int i = 0; i < 96; ++i) {\n";
  body += "  ivec2 h = ivec2(i * 7919 - 350000, 1000003 - i * 104729);\n";
  body += "  vec2 p = vec2(-6000.0 + float(i) * 131.7, -4000.0 + float(i) * 89.3);\n";
  body += "  Field f = land_field(p.x, p.y);\n";
  // Five floats per case: hash, noise, both id words and the edge distance.
  body += "  o[i * 5 + 0] = hash2(h.x, h.y);\n";
  body += "  o[i * 5 + 1] = land_noise(p / 37.0);\n";
  // The integer ids travel as raw bits through intBitsToFloat and come back through bit_cast, so
  // they are compared exactly and never converted to float values.
  body += "  o[i * 5 + 2] = intBitsToFloat(f.id.x);\n";
  body += "  o[i * 5 + 3] = intBitsToFloat(f.id.y);\n";
  body += "  o[i * 5 + 4] = f.edge;\n}\n";
  const std::vector<float> gpu = land_probe(body, kLandCases * 5);
  ASSERT_EQ(gpu.size(), size_t{kLandCases} * 5);
  for (int i = 0; i < kLandCases; ++i) {
    const auto [a, b] = land_hash_args(i);
    const auto [x, s] = land_point(i);
    const land::Field f = land::land_field(x, s);
    const float* g = &gpu[static_cast<size_t>(i) * 5];
    // The hash must match bit for bit, while noise and edge are allowed tolerances of 1e-5 and
    // 1e-3.
    EXPECT_EQ(std::bit_cast<uint32_t>(g[0]), std::bit_cast<uint32_t>(land::hash2(a, b))) << "hash2 case " << i;
    EXPECT_NEAR(g[1], land::land_noise(x / 37.0f, s / 37.0f), 1e-5f) << "land_noise case " << i;
    EXPECT_EQ(std::bit_cast<int32_t>(g[2]), f.id[0]) << "field case " << i;
    EXPECT_EQ(std::bit_cast<int32_t>(g[3]), f.id[1]) << "field case " << i;
    EXPECT_NEAR(g[4], f.edge, 1e-3f) << "edge case " << i;
  }
}

TEST(HabitatLand, APointOnASplitLineBelongsToTheFieldAfterIt) {
  // Along several rows of blocks, find each change of field by bisecting between floats: the first
  // point of the next field lies on its split line, at distance 0 from its edge.
  int splits = 0;
  for (const float s : {100.0f, 700.0f, 1500.0f, -2300.0f}) {
    float x = -3000.0f;
    land::Field here = land::land_field(x, s);
    // Steps of 7 units across 6000 units give about 857 samples per row.
    while (x < 3000.0f) {
      const float next_x = x + 7.0f;
      const land::Field next = land::land_field(next_x, s);
      // Splits inside a block (its column cx is id.x div 4); block bounds are not split lines.
      if (next.id != here.id && (next.id[0] >> 2) == (here.id[0] >> 2)) {
        float lo = x, hi = next_x;  // lo in the old field, hi in another
        // Bisection over floats ends when lo and hi are adjacent floats, so hi is the first
        // representable x in the new field.
        while (std::nextafter(lo, hi) != hi) {
          const float mid = lo + (hi - lo) / 2.0f;
          // When the midpoint rounds onto an end, it steps one float toward hi instead, so the
          // interval always shrinks and the loop ends.
          const float m = mid == lo || mid == hi ? std::nextafter(lo, hi) : mid;
          if (land::land_field(m, s).id == here.id) {
            lo = m;
          } else {
            hi = m;
          }
        }
        // The first point of the new field must sit exactly on its split line, at edge distance 0.
        EXPECT_EQ(land::land_field(hi, s).edge, 0.0f) << "s " << s << " at x " << hi;
        EXPECT_NE(land::land_field(hi, s).id, here.id);
        ++splits;
      }
      here = next;
      x = next_x;
    }
  }
  // More than 10 splits across the four rows shows the bisection actually ran many times.
  EXPECT_GT(splits, 10);
}

TEST(HabitatLand, NightTurnsTheGroundNinetyPercentToTheNightTint) {
  const std::string w_lit = "vec3(1.0, 0.0, 0.0)", w_dark = "vec3(0.0, 0.0, 0.0)", rock = "vec3(0.3, 0.28, 0.25)";
  // A quiet-NaN bit pattern, fed in to check how a NaN rock tone is handled.
  const std::string nan_rock = "vec3(uintBitsToFloat(0x7fc00000u))";
  std::string body;
  int slot = 0;
  // Each call appends a block that writes the three channels of one land_call at the current slot,
  // then advances the slot by 3. The trailing comments on the calls give each block's first slot.
  auto add = [&](const std::string& call) {
    body += "{ vec3 c = " + call + "; o[" + std::to_string(slot) + "] = c.r; o[" + std::to_string(slot + 1) +
            "] = c.g; o[" + std::to_string(slot + 2) + "] = c.b; }\n";
    slot += 3;
  };
  add(land_call(w_lit.c_str(), rock.c_str(), "1.0"));     // 0: full day
  add(land_call(w_lit.c_str(), rock.c_str(), "0.15"));    // 3: night begins at 0.15
  add(land_call(w_lit.c_str(), rock.c_str(), "-4.0"));    // 6: and holds below it
  add(land_call(w_dark.c_str(), rock.c_str(), "0.1"));    // 9: unlit ground at night
  add(land_call("vec3(1.0, 1.0, 0.0)", nan_rock.c_str(), "1.0"));  // 12: a NaN rock tone
  add(land_call("vec3(0.8, 0.0, 0.9)", rock.c_str(), "1.0"));      // 15: water
  const std::vector<float> c = land_probe(body, static_cast<uint32_t>(slot));
  ASSERT_EQ(c.size(), static_cast<size_t>(slot));
  const std::array<float, 3> night = {0.015f, 0.016f, 0.022f};
  for (int k = 0; k < 3; ++k) {
    EXPECT_GT(c[k], night[k]) << "the lit field by day";
    // At day_y 0.15 each channel is 10% of the full-day value plus 90% of the tint. For example, a
    // day red of 0.5 gives 0.05 + 0.9 × 0.015 = 0.0635.
    EXPECT_NEAR(c[3 + k], 0.1f * c[k] + 0.9f * night[k], 1e-5f) << "channel " << k;
    // Below 0.15 the result stays the same as at 0.15.
    EXPECT_NEAR(c[6 + k], c[3 + k], 1e-6f) << "channel " << k;
    // With no lit contribution, only 90% of the tint remains.
    EXPECT_NEAR(c[9 + k], 0.9f * night[k], 1e-6f) << "channel " << k;
    EXPECT_EQ(c[12 + k], 0.0f) << "a NaN channel comes out 0, channel " << k;
    // The water case is only bounded to the range 0 to 1.6 per channel, not compared exactly.
    EXPECT_TRUE(c[15 + k] >= 0.0f && c[15 + k] <= 1.6f) << "channel " << k;
  }
}

// A patch of a drum's farmland (radius 2000 m) seen from 40 m above its floor, looking along the
// axis, drawn as chunked terrain through the frame: fields, a rocky rise and a pond.
TEST(HabitatLand, AGroundPatchMatchesItsGolden) {
  constexpr uint32_t kW = 320, kH = 180;
  constexpr float kRadius = 2000.0f;
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  Renderer& r = *made;
  r.vignette_on = false;
  r.lens_flare = false;

  // Builds a grid on the inside of a cylinder about the x axis. x runs from -200 to 5800 and the
  // arc from -900 to 900 m, turned into an angle by dividing by the radius. The rise is a Gaussian
  // with sigma 150 centred at (700, 260) that pulls the floor up to 60 m inward. The pond is a
  // Gaussian with sigma 90 centred at (450, -180).
  auto vertex = [&](int i, int j) {
    const float x = -200.0f + 25.0f * static_cast<float>(i);
    const float arc = -900.0f + 25.0f * static_cast<float>(j);
    const float a = arc / kRadius;
    const float rise = std::exp(-((x - 700.0f) * (x - 700.0f) + (arc - 260.0f) * (arc - 260.0f)) / (2.0f * 150.0f * 150.0f));
    const float pond = std::exp(-((x - 450.0f) * (x - 450.0f) + (arc + 180.0f) * (arc + 180.0f)) / (2.0f * 90.0f * 90.0f));
    const float radius = kRadius - 60.0f * rise;
    FlatVertex v;
    // At angle 0 the floor point is (x, -radius, 0), directly below the axis.
    v.position = {x, -radius * std::cos(a), radius * std::sin(a)};
    v.normal = {0.85f, std::min(1.0f, 1.6f * rise), std::min(1.0f, 1.4f * pond)};  // light, rocky, wet
    v.color = {0.34f, 0.31f, 0.27f, 0.0f};
    return v;
  };
  std::vector<FlatVertex> tris;
  // 240 × 72 quads, each split into triangles (a, b, c) and (a, c, d), give 103680 vertices.
  for (int i = 0; i < 240; ++i) {
    for (int j = 0; j < 72; ++j) {
      const FlatVertex a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1), d = vertex(i, j + 1);
      for (const FlatVertex& v : {a, b, c, a, c, d}) tris.push_back(v);
    }
  }
  r.meshes.push_back(upload_chunked_mesh(r, tris, default_chunk_lod_params()));
  ASSERT_TRUE(r.meshes[0].chunks);
  EXPECT_GT(r.meshes[0].chunks->chunks.size(), 20u);

  // The eye is 40 m above the floor at x = -150.
  const std::array<double, 3> eye = {-150.0, -(kRadius - 40.0), 0.0};
  // Looking along +x, 12 degrees down.
  const float pitch = -0.21f;
  const std::array<float, 3> fwd = {std::cos(pitch), std::sin(pitch), 0.0f};
  const std::array<float, 3> right = {0.0f, 0.0f, -1.0f};
  const std::array<float, 3> up = {-std::sin(pitch), std::cos(pitch), 0.0f};
  FrameCamera cam;
  // The view holds only rotation, with rows right, up and -forward. The translation by -eye is
  // carried in the instance's m3 instead.
  cam.view = {{{right[0], up[0], -fwd[0], 0}, {right[1], up[1], -fwd[1], 0}, {right[2], up[2], -fwd[2], 0}, {0, 0, 0, 1}}};
  // With f = 1/tan(0.5) the vertical field is 1 rad. The depth terms reverse depth: z = -n maps to
  // 1 and z = -far maps to 0.
  const float f = 1.0f / std::tan(0.5f), n = 0.5f, far = 20000.0f;
  const Mat4f proj = {{{f * kH / kW, 0, 0, 0}, {0, f, 0, 0}, {0, 0, n / (far - n), -1}, {0, 0, far * n / (far - n), 0}}};
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      // Column-major product: view_proj = proj × view, indexed [column][row].
      for (int k = 0; k < 4; ++k) sum += proj[k][row] * cam.view[c][k];
      cam.view_proj[c][row] = sum;
    }
  }
  cam.eye = eye;
  cam.light_dir = {0.3f, -0.9f, -0.3f};
  cam.sky = {0.5f, 0.6f, 0.75f, 0.0f};

  FrameDrawList list;
  MeshInstance ground;
  ground.mesh = 0;
  ground.instance.m0 = {1, 0, 0, 0};
  ground.instance.m1 = {0, 1, 0, 0};
  ground.instance.m2 = {0, 0, 1, 0};
  ground.instance.m3 = {static_cast<float>(-eye[0]), static_cast<float>(-eye[1]), static_cast<float>(-eye[2]), 1};
  ground.instance.material = {0.0f, 1.0f, -0.00004f, kRadius};  // baked scenery: daylight 1, radius in w
  list.instances.push_back(ground);

  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH, TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
  const uint8_t ao = ao_level();
  // Ambient occlusion is switched off for the golden render. It is restored before the ASSERT, so
  // a failed render still leaves the previous level for later tests.
  set_ao_level(0);
  auto done = render_frame(r, *target.create_view(), kW, kH, cam, list);
  set_ao_level(ao);
  ASSERT_TRUE(done.has_value()) << done.error();
  // The far chunks were drawn coarser: the camera remembered levels past 0.
  const auto& memory = r.meshes[0].chunks->lod_memory;
  EXPECT_TRUE(std::any_of(memory.begin(), memory.end(), [](uint8_t level) { return level == 1; }));
  EXPECT_TRUE(std::any_of(memory.begin(), memory.end(), [](uint8_t level) { return level == 0; }));
  EXPECT_TRUE(matches_golden("habitat_ground_patch", read_back_texture(h.device, h.queue, target, kW, kH)));
}

}  // namespace render_habitat_land_test
}  // namespace hv::client::test

// Shared pieces of the instrument builders' tests: a mesh set of plain indices, instance read-outs,
// and whole instance lists compared with golden text dumps (hv_client/tests/goldens/<name>.txt; a
// mismatch names the first differing line; HV_UPDATE_GOLDENS=1 rewrites the file instead).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "hv_client/hud/hud_meshes.hpp"
#include "hv_client/mesh/flat_vertex.hpp"
#include "hv_client/render/frame.hpp"

namespace hv::client::test {

// Every handle distinct: cube 1, hud_quad 2, ... decal_quad 17.
HudMeshes test_hud_meshes();

// One line per instance: mesh name, translation, the lengths of the three axes (the per-axis
// scale), tint and material.
std::string dump_instances(std::span<const MeshInstance> list, const HudMeshes& meshes);

// Counts, order, meshes, tints and materials exactly; translations and scales within 1e-5 of the
// larger magnitude (1e-9 m near zero, where only rounding noise lives).
::testing::AssertionResult matches_golden_dump(std::string_view name, std::span<const MeshInstance> list,
                                               const HudMeshes& meshes);

inline Vec3f position(const MeshInstance& m) {
  return {m.instance.m3[0], m.instance.m3[1], m.instance.m3[2]};
}
inline Vec3f column(const MeshInstance& m, int k) {
  const Vec4f& c = k == 0 ? m.instance.m0 : k == 1 ? m.instance.m1 : m.instance.m2;
  return {c[0], c[1], c[2]};
}
inline float axis_length(const MeshInstance& m, int k) {
  const Vec3f c = column(m, k);
  return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}
inline bool all_finite(const MeshInstance& m) {
  for (const Vec4f* v : {&m.instance.m0, &m.instance.m1, &m.instance.m2, &m.instance.m3}) {
    for (float f : *v) {
      if (!std::isfinite(f)) return false;
    }
  }
  return true;
}

// A bar-plane-like frame: turned 30 degrees about x and moved below and ahead of the eye.
Mat4f tilted_frame();

}  // namespace hv::client::test

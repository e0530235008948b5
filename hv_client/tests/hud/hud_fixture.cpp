/*
 * Gives the HUD builder tests a mesh set whose handles are the numbers 1 to 17, turns instance
 * lists into one text line per instance, and compares such a dump with a golden file line by line.
 * Mesh handles map back to names so dumps read as words. Comparison splits both texts into lines
 * and lines into words. It tolerates small differences only in the numbers that follow the "t" and
 * "s" labels. Setting HV_UPDATE_GOLDENS to 1 replaces the comparison with a rewrite of the file.
 */
#include "hv_client/tests/hud/hud_fixture.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace hv::client::test {

HudMeshes test_hud_meshes() {
  HudMeshes m;
  // The order of this array fixes each handle's number; a new HudMeshes field must be added here
  // and to mesh_name's table.
  uint64_t* handles[] = {&m.cube,     &m.hud_quad,     &m.hud_quad_soft, &m.hud_band,     &m.hud_ring, &m.hud_plate,
                         &m.bracket,  &m.crosshair,    &m.hud_pip,       &m.hud_arrow,    &m.hud_arc,  &m.hud_arc_edge,
                         &m.hud_glow, &m.hud_glow_disc, &m.hud_gate,     &m.hud_gate_dim, &m.decal_quad};
  // Starting at 1 keeps every handle nonzero and distinct.
  for (uint64_t i = 0; i < std::size(handles); ++i) *handles[i] = i + 1;
  return m;
}

namespace {

std::string mesh_name(uint64_t mesh, const HudMeshes& m) {
  const std::pair<uint64_t, const char*> names[] = {
      {m.cube, "cube"},         {m.hud_quad, "hud_quad"},   {m.hud_quad_soft, "hud_quad_soft"},
      {m.hud_band, "hud_band"}, {m.hud_ring, "hud_ring"},   {m.hud_plate, "hud_plate"},
      {m.bracket, "bracket"},   {m.crosshair, "crosshair"}, {m.hud_pip, "hud_pip"},
      {m.hud_arrow, "hud_arrow"}, {m.hud_arc, "hud_arc"},   {m.hud_arc_edge, "hud_arc_edge"},
      {m.hud_glow, "hud_glow"}, {m.hud_glow_disc, "hud_glow_disc"}, {m.hud_gate, "hud_gate"},
      {m.hud_gate_dim, "hud_gate_dim"}, {m.decal_quad, "decal_quad"}};
  // Linear lookup; a handle not in the table still dumps, as "mesh" followed by its number.
  for (const auto& [h, n] : names) {
    if (h == mesh) return n;
  }
  return fmt::format("mesh{}", mesh);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) out.push_back(part);
  return out;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

bool parse_double(const std::string& s, double& v) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole word must parse, so labels such as "t" or "tint" and mesh names count as
  // non-numbers.
  return ec == std::errc() && end == s.data() + s.size();
}

// Whether two dump lines agree: words equal, except the numbers after "t" and "s", which may differ
// by the tolerance.
bool lines_agree(const std::string& want, const std::string& got) {
  const std::vector<std::string> a = words(want);
  const std::vector<std::string> b = words(got);
  // Differing word counts fail outright, before any word is compared.
  if (a.size() != b.size()) return false;
  std::string label;
  for (size_t i = 0; i < a.size(); ++i) {
    double x = 0, y = 0;
    const bool numbers = parse_double(a[i], x) && parse_double(b[i], y);
    // The label is the latest non-number word, so numbers after "t" and "s" get the tolerance
    // while those after "tint" and "mat" must match as text.
    if (!numbers) label = a[i];
    if (numbers && (label == "t" || label == "s")) {
      // Relative 1e-5 of the larger magnitude, with a 1e-9 floor: 0.5 against 0.500004 differs by
      // 4e-6, within 5e-6, and passes.
      if (std::fabs(x - y) > std::max(1e-5 * std::max(std::fabs(x), std::fabs(y)), 1e-9)) return false;
    } else if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Only the translation and the three column lengths go into the dump, not the axis directions, so
// a golden catches changed scales but not a pure change of orientation.
std::string dump_instances(std::span<const MeshInstance> list, const HudMeshes& meshes) {
  std::string out;
  for (const MeshInstance& m : list) {
    const RenderInstance& r = m.instance;
    out += fmt::format("{} t {} {} {} s {} {} {} tint {} {} {} {} mat {} {} {} {}\n", mesh_name(m.mesh, meshes),
                       r.m3[0], r.m3[1], r.m3[2], axis_length(m, 0), axis_length(m, 1), axis_length(m, 2),
                       r.tint[0], r.tint[1], r.tint[2], r.tint[3], r.material[0], r.material[1], r.material[2],
                       r.material[3]);
  }
  return out;
}

::testing::AssertionResult matches_golden_dump(std::string_view name, std::span<const MeshInstance> list,
                                               const HudMeshes& meshes) {
  const std::string path = std::string(HV_SOURCE_DIR) + "/hv_client/tests/goldens/" + std::string(name) + ".txt";
  const std::string actual = dump_instances(list, meshes);
  // In update mode the file is rewritten and the check passes without any comparison.
  if (const char* update = std::getenv("HV_UPDATE_GOLDENS"); update && std::string_view(update) == "1") {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << actual;
    f.close();
    // Checking the stream after close catches both a failed open and a failed write.
    if (!f) return ::testing::AssertionFailure() << "could not write " << path;
    std::fprintf(stderr, "golden rewritten: %s\n", path.c_str());
    return ::testing::AssertionSuccess();
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) return ::testing::AssertionFailure() << "no readable golden " << path;
  std::stringstream text;
  text << f.rdbuf();
  const std::vector<std::string> want = split(text.str(), '\n');
  const std::vector<std::string> got = split(actual, '\n');
  // The common prefix is compared first, so a mismatching line is reported before a difference in
  // instance counts.
  for (size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
    if (!lines_agree(want[i], got[i])) {
      return ::testing::AssertionFailure() << name << " line " << i + 1 << ":\n  golden: " << want[i]
                                           << "\n  actual: " << got[i];
    }
  }
  if (want.size() != got.size()) {
    return ::testing::AssertionFailure() << name << ": golden has " << want.size() << " instances, actual "
                                         << got.size();
  }
  return ::testing::AssertionSuccess();
}

// The y axis goes to (0, c, s) and z to (0, -s, c): a turn about x. The last inner array carries
// the offset below and ahead of the eye.
Mat4f tilted_frame() {
  const float c = std::cos(0.5235988f);
  const float s = std::sin(0.5235988f);
  return {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, c, s, 0.0f}, {0.0f, -s, c, 0.0f}, {0.05f, -0.32f, -0.41f, 1.0f}}};
}

}  // namespace hv::client::test

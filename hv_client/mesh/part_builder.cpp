/*
 * Turns a JSON list of mesh parts into one flat triangle list, three vertices per triangle.
 * walk_parts checks each element, bumps the shared part count, sends the part by its `op` to one
 * builder, then lets finish_part apply `unlit` and `opacity` to the vertices that part added and
 * check the triangle ceiling. A mirror_x group recurses into walk_parts one level deeper and then
 * appends a mirrored copy of what it built; frames and backdrops refuse to sit inside such a
 * group. MeshBuildState carries what the whole walk shares: the part count, the ceiling, the sun
 * direction and the collected frame lines.
 */
#include "hv_client/mesh/part_builder.hpp"
#include "hv_client/mesh/readers.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "hv_client/mesh/backdrop.hpp"
#include "hv_client/mesh/primitives.hpp"

namespace hv::client {

namespace {

using json::Value;

// Upper bounds on loft sections, frame polylines and points per polyline, checked before anything
// is emitted.
constexpr size_t kMaxLoftSections = 64;
constexpr size_t kMaxFrameLines = 64;
constexpr size_t kMaxFramePoints = 64;

// Declared ahead because mirror_x groups call back into it.
MeshResult<void> walk_parts(const MeshReadContext& ctx, MeshBuildState& state, MeshClass mesh_class,
                            const Value& parts, std::string_view prefix, uint32_t depth, size_t base,
                            FlatTriangles& list);

// One part being built: where it sits and what it may use.
struct Part {
  // Refers to the caller's values without copying; a Part is only valid during the walk_parts loop
  // iteration that made it, since place is that iteration's string.
  const MeshReadContext& ctx;
  MeshBuildState& state;
  MeshClass mesh_class;
  const Value& value;
  const std::string& place;
  // How many mirror_x groups enclose the part, on top of the depth the walk began with.
  uint32_t depth;
  size_t base;  // where the list of the part's own walk starts
};

// Used for half sizes and radii: each of the three must be zero or more.
MeshResult<Vec3f> read_sizes(const Part& p, std::string_view key) {
  Vec3f half{};
  HV_READ(half, read_vec3_field(p.ctx, p.value, p.place, key));
  if (half[0] < 0.0f || half[1] < 0.0f || half[2] < 0.0f) {
    return mesh_fail(p.ctx, field_place(p.place, key), "sizes cannot be negative");
  }
  return half;
}

// Optional, limited to 0..1, and 0 when absent.
MeshResult<float> read_tint(const Part& p) { return read_optional_number_field(p.ctx, p.value, p.place, "tint", 0.0f, 1.0f, 0.0f); }

// The callers' bounds all lie within 32 bits, so the narrowing keeps the value.
MeshResult<uint32_t> read_whole_u32(const Part& p, std::string_view key, uint64_t min, uint64_t max) {
  uint64_t v = 0;
  HV_READ(v, read_whole_number_field(p.ctx, p.value, p.place, key, min, max));
  return static_cast<uint32_t>(v);
}

MeshResult<void> build_tri(const Part& p, FlatTriangles& list) {
  std::array<Vec3f, 4> pts{};
  Colour c{};
  float t = 0.0f;
  HV_READ(pts, read_points_field(p.ctx, p.value, p.place, "points", 3));
  HV_READ(c, read_colour_field(p.ctx, p.value, p.place, "color"));
  HV_READ(t, read_tint(p));
  emit_triangle(list, pts[0], pts[1], pts[2], c, t);
  return {};
}

MeshResult<void> build_quad(const Part& p, FlatTriangles& list) {
  std::array<Vec3f, 4> pts{};
  Colour c{};
  float t = 0.0f;
  // Four points make two triangles sharing the 0-2 diagonal, so the corners should run in order
  // around the quad.
  HV_READ(pts, read_points_field(p.ctx, p.value, p.place, "points", 4));
  HV_READ(c, read_colour_field(p.ctx, p.value, p.place, "color"));
  HV_READ(t, read_tint(p));
  emit_triangle(list, pts[0], pts[1], pts[2], c, t);
  emit_triangle(list, pts[0], pts[2], pts[3], c, t);
  return {};
}

MeshResult<void> build_box(const Part& p, FlatTriangles& list) {
  Vec3f half{}, at{};
  Colour c{};
  float t = 0.0f;
  HV_READ(half, read_sizes(p, "half"));
  HV_READ(at, read_vec3_field(p.ctx, p.value, p.place, "at"));
  HV_READ(c, read_colour_field(p.ctx, p.value, p.place, "color"));
  HV_READ(t, read_tint(p));
  emit_box(list, at, half, c, t);
  return {};
}

MeshResult<std::array<float, 4>> read_rotation(const Part& p) {
  const Value* field = nullptr;
  HV_READ(field, require_field(p.ctx, p.value, p.place, "rotation"));
  const std::string at = field_place(p.place, "rotation");
  const Value::Elements* items = field->as_array();
  // Components are read in the order x, y, z, w.
  if (items == nullptr || items->size() != 4) return mesh_fail(p.ctx, at, "must be a quaternion [x, y, z, w]");
  std::array<float, 4> q{};
  for (size_t k = 0; k < 4; ++k) HV_READ(q[k], read_number(p.ctx, (*items)[k], index_place(at, k)));
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // Accepts lengths from 0.99 to 1.01: 1.005 passes, 1.02 fails; an accepted quaternion is passed
  // on without renormalising.
  if (std::fabs(length - 1.0f) > 0.01f) return mesh_fail(p.ctx, at, "must be a unit quaternion");
  return q;
}

MeshResult<void> build_slab(const Part& p, FlatTriangles& list) {
  Vec3f half{}, at{};
  std::array<float, 4> q{};
  Colour c{};
  HV_READ(half, read_sizes(p, "half"));
  HV_READ(q, read_rotation(p));
  HV_READ(at, read_vec3_field(p.ctx, p.value, p.place, "at"));
  HV_READ(c, read_colour_field(p.ctx, p.value, p.place, "color"));
  // Unlike box, a slab reads no tint.
  emit_slab(list, at, half, q, c);
  return {};
}

MeshResult<void> build_beam(const Part& p, FlatTriangles& list) {
  Vec3f from{}, to{};
  float half_width = 0.0f;
  Colour c{};
  HV_READ(from, read_vec3_field(p.ctx, p.value, p.place, "from"));
  HV_READ(to, read_vec3_field(p.ctx, p.value, p.place, "to"));
  HV_READ(half_width, read_number_field(p.ctx, p.value, p.place, "half_width", 0.0f, 100.0f));
  HV_READ(c, read_colour_field(p.ctx, p.value, p.place, "color"));
  emit_beam(list, from, to, half_width, c);
  return {};
}

MeshResult<void> build_prism(const Part& p, FlatTriangles& list) {
  Vec3f from{}, to{};
  float radius_from = 0.0f, radius_to = 0.0f;
  uint32_t sides = 0;
  Colour c{};
  HV_READ(from, read_vec3_field(p.ctx, p.value, p.place, "from"));
  HV_READ(to, read_vec3_field(p.ctx, p.value, p.place, "to"));
  HV_READ(radius_from, read_number_field(p.ctx, p.value, p.place, "radius_from", 0.0f, 1000.0f));
  HV_READ(radius_to, read_number_field(p.ctx, p.value, p.place, "radius_to", 0.0f, 1000.0f));
  // Between 3 and 64 sides.
  HV_READ(sides, read_whole_u32(p, "sides", 3, 64));
  HV_READ(c, read_colour_field(p.ctx, p.value, p.place, "color"));
  emit_prism(list, from, to, radius_from, radius_to, sides, c);
  return {};
}

MeshResult<std::vector<LoftSection>> read_sections(const Part& p) {
  const Value* field = nullptr;
  HV_READ(field, require_field(p.ctx, p.value, p.place, "sections"));
  const std::string at = field_place(p.place, "sections");
  const Value::Elements* items = field->as_array();
  if (items == nullptr) return mesh_fail(p.ctx, at, "must be a list of [z, half_width, half_height, centre_height]");
  // 2 to 64 sections of four numbers each; only the second and third, the half sizes, must be
  // non-negative, while z and centre height may take any value.
  if (items->size() < 2 || items->size() > kMaxLoftSections) {
    return mesh_fail(p.ctx, at, fmt::format("needs 2 to {} sections", kMaxLoftSections));
  }
  std::vector<LoftSection> sections(items->size());
  for (size_t i = 0; i < items->size(); ++i) {
    const std::string section_at = index_place(at, i);
    const Value::Elements* numbers = (*items)[i].as_array();
    if (numbers == nullptr || numbers->size() != 4) {
      return mesh_fail(p.ctx, section_at, "must be [z, half_width, half_height, centre_height]");
    }
    for (size_t k = 0; k < 4; ++k) {
      HV_READ(sections[i][k], read_number(p.ctx, (*numbers)[k], index_place(section_at, k)));
    }
    if (sections[i][1] < 0.0f || sections[i][2] < 0.0f) {
      return mesh_fail(p.ctx, section_at, "half sizes cannot be negative");
    }
  }
  return sections;
}

MeshResult<void> build_loft(const Part& p, FlatTriangles& list) {
  std::vector<LoftSection> sections;
  LoftColours colours;
  float centre_x = 0.0f;
  uint32_t sides = 0, seed = 0;
  HV_READ(sections, read_sections(p));
  HV_READ(colours.top, read_colour_field(p.ctx, p.value, p.place, "top"));
  HV_READ(colours.bottom, read_colour_field(p.ctx, p.value, p.place, "bottom"));
  // Missing top_tint and jitter default to 0.7 and 0.1; the seed may be any 32-bit value.
  HV_READ(colours.top_tint, read_optional_number_field(p.ctx, p.value, p.place, "top_tint", 0.0f, 1.0f, 0.7f));
  HV_READ(colours.jitter, read_optional_number_field(p.ctx, p.value, p.place, "jitter", 0.0f, 1.0f, 0.1f));
  HV_READ(centre_x, read_number_field(p.ctx, p.value, p.place, "centre_x", -5000.0f, 5000.0f));
  HV_READ(sides, read_whole_u32(p, "sides", 3, 64));
  HV_READ(seed, read_whole_u32(p, "seed", 0, 4294967295u));
  emit_loft(list, centre_x, sections, sides, seed, colours);
  return {};
}

// A flat plate of 3 or 4 corners with a thickness hanging straight down along -y.
MeshResult<void> build_plate(const Part& p, size_t n, FlatTriangles& list) {
  std::array<Vec3f, 4> c{};
  float thickness = 0.0f, t = 0.0f;
  Colour colour{};
  HV_READ(c, read_points_field(p.ctx, p.value, p.place, "corners", n));
  HV_READ(thickness, read_number_field(p.ctx, p.value, p.place, "thickness", 0.0f, 100.0f));
  HV_READ(colour, read_colour_field(p.ctx, p.value, p.place, "color"));
  HV_READ(t, read_tint(p));
  std::array<Vec3f, 4> b{};
  // The underside is each corner moved down by the thickness; a thickness of 0 puts it on the top
  // face.
  for (size_t i = 0; i < n; ++i) b[i] = {c[i][0] - 0.0f, c[i][1] - thickness, c[i][2] - 0.0f};
  if (n == 4) {
    emit_triangle(list, c[0], c[1], c[2], colour, t);
    emit_triangle(list, c[0], c[2], c[3], colour, t);
    // Underside faces list their corners in reverse order so they wind the other way, and take no
    // tint.
    emit_triangle(list, b[3], b[2], b[1], colour, 0.0f);
    emit_triangle(list, b[3], b[1], b[0], colour, 0.0f);
  } else {
    emit_triangle(list, c[0], c[1], c[2], colour, t);
    emit_triangle(list, b[2], b[1], b[0], colour, 0.0f);
  }
  // One side wall of two triangles per edge, with j wrapping so the last corner joins the first; a
  // four-corner plate makes 2 + 2 + 8 = 12 triangles, a three-corner one 1 + 1 + 6 = 8.
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    emit_triangle(list, c[i], c[j], b[j], colour, 0.0f);
    emit_triangle(list, c[i], b[j], b[i], colour, 0.0f);
  }
  return {};
}

MeshResult<void> build_dome(const Part& p, FlatTriangles& list) {
  Vec3f radii{}, at{};
  uint32_t longitudes = 0, latitudes = 0;
  Colour c{};
  HV_READ(radii, read_sizes(p, "radii"));
  HV_READ(at, read_vec3_field(p.ctx, p.value, p.place, "at"));
  HV_READ(longitudes, read_whole_u32(p, "longitudes", 3, 64));
  HV_READ(latitudes, read_whole_u32(p, "latitudes", 2, 64));
  HV_READ(c, read_colour_field(p.ctx, p.value, p.place, "color"));
  // The upper half of an ellipsoid, open at its base, closed at the top by a fan of caps.
  auto q = [&](float theta, float phi) {
    const float ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
    // theta turns around the y axis and phi rises from the base ring (phi 0) to the top (phi pi /
    // 2).
    return Vec3f{at[0] + radii[0] * ct * cp, at[1] + radii[1] * sp, at[2] + radii[2] * st * cp};
  };
  // The constants are 2 pi and pi / 2 in float.
  auto theta = [&](uint32_t j) { return (static_cast<float>(j) / static_cast<float>(longitudes)) * 6.2831855f; };
  auto phi = [&](uint32_t k) { return (static_cast<float>(k) / static_cast<float>(latitudes)) * 1.5707964f; };
  for (uint32_t j = 0; j < longitudes; ++j) {
    // Bands between latitude rings k and k + 1, stopping at the ring below the top; the top band
    // is one triangle per longitude reaching phi pi / 2, so a dome makes longitudes * (2 *
    // (latitudes - 1) + 1) triangles, 12 for 4 and 2.
    for (uint32_t k = 0; k + 1 < latitudes; ++k) {
      const Vec3f a = q(theta(j), phi(k)), b = q(theta(j + 1), phi(k)), d = q(theta(j + 1), phi(k + 1)),
                  e = q(theta(j), phi(k + 1));
      emit_triangle(list, a, b, d, c, 0.0f);
      emit_triangle(list, a, d, e, c, 0.0f);
    }
    emit_triangle(list, q(theta(j), phi(latitudes - 1)), q(theta(j + 1), phi(latitudes - 1)),
                  q(theta(j), phi(latitudes)), c, 0.0f);
  }
  return {};
}

MeshResult<void> build_frame(const Part& p, FlatTriangles& list) {
  // Frame lines are kept in the mesh's own frame for later use; a mirrored copy would have none.
  if (p.depth > 0) return mesh_fail(p.ctx, p.place, "a frame cannot sit inside a mirror_x group");
  const Value* field = nullptr;
  HV_READ(field, require_field(p.ctx, p.value, p.place, "lines"));
  const std::string at = field_place(p.place, "lines");
  const Value::Elements* lines = field->as_array();
  if (lines == nullptr) return mesh_fail(p.ctx, at, "must be a list of polylines (lists of [x, y, z])");
  // 1 to 64 polylines, each of 2 to 64 points, all read and checked before any triangle is
  // emitted.
  if (lines->empty() || lines->size() > kMaxFrameLines) {
    return mesh_fail(p.ctx, at, fmt::format("needs 1 to {} polylines", kMaxFrameLines));
  }
  std::vector<std::vector<Vec3f>> polylines(lines->size());
  for (size_t i = 0; i < lines->size(); ++i) {
    const std::string line_at = index_place(at, i);
    const Value::Elements* points = (*lines)[i].as_array();
    if (points == nullptr) return mesh_fail(p.ctx, line_at, "must be a list of [x, y, z] points");
    if (points->size() < 2 || points->size() > kMaxFramePoints) {
      return mesh_fail(p.ctx, line_at, fmt::format("needs 2 to {} points", kMaxFramePoints));
    }
    polylines[i].resize(points->size());
    for (size_t j = 0; j < points->size(); ++j) {
      HV_READ(polylines[i][j], read_vec3(p.ctx, (*points)[j], index_place(line_at, j)));
    }
  }
  float half_width = 0.0f, joint = 0.0f;
  Colour c{};
  HV_READ(half_width, read_number_field(p.ctx, p.value, p.place, "half_width", 0.0f, 10.0f));
  HV_READ(joint, read_number_field(p.ctx, p.value, p.place, "joint", 0.0f, 10.0f));
  HV_READ(c, read_colour_field(p.ctx, p.value, p.place, "color"));
  // Each segment becomes a beam and each point, ends included, a cube of half size `joint`.
  for (const std::vector<Vec3f>& line : polylines) {
    for (size_t j = 0; j + 1 < line.size(); ++j) emit_beam(list, line[j], line[j + 1], half_width, c);
    for (const Vec3f& point : line) emit_box(list, point, {joint, joint, joint}, c, 0.0f);
  }
  // Moved into the shared state only after emitting, since the loop above reads the polylines.
  for (std::vector<Vec3f>& line : polylines) p.state.frame_lines.push_back(std::move(line));
  return {};
}

MeshResult<void> build_backdrop_part(const Part& p, FlatTriangles& list) {
  // Three preconditions in order: a backdrop mesh class, the top level of the walk, and a sun
  // direction given when the state was made.
  if (p.mesh_class != MeshClass::backdrop) return mesh_fail(p.ctx, p.place, "a backdrop part belongs in a `backdrop` mesh");
  if (p.depth > 0) return mesh_fail(p.ctx, p.place, "a backdrop cannot sit inside a mirror_x group");
  if (!p.state.sun_direction) return mesh_fail(p.ctx, p.place, "a backdrop needs the file's `sun_direction`");
  const Vec3f sun = *p.state.sun_direction;
  BackdropSky sky;
  HV_READ(sky, read_backdrop_sky(p.ctx, p.value, p.place, sun));
  build_backdrop(sky, sun, list);
  return {};
}

MeshResult<void> build_mirror(const Part& p, FlatTriangles& list) {
  // depth counts the groups already around this one, so at kMaxMirrorDepth a further group is
  // refused.
  if (p.depth >= kMaxMirrorDepth) {
    return mesh_fail(p.ctx, p.place, fmt::format("mirror_x groups nest at most {} deep", kMaxMirrorDepth));
  }
  const Value* parts = nullptr;
  HV_READ(parts, require_field(p.ctx, p.value, p.place, "parts"));
  // The group is built where it will stay, at the end of the list; its own parts count their
  // ceiling from where it starts, as if it were a list of its own.
  const size_t first = list.size();
  auto built = walk_parts(p.ctx, p.state, p.mesh_class, *parts, field_place(p.place, "parts"), p.depth + 1, first, list);
  if (!built) return built;
  // Rounded down to whole triangles.
  const size_t whole = (list.size() - first) / 3 * 3;
  // Room for the mirror image at once, growing geometrically: the copies below read the list
  // they append to.
  const size_t needed = list.size() + whole;
  if (needed > list.capacity()) list.reserve(std::max(needed, 2 * list.capacity()));
  // The mirror image keeps the group's normals with x negated (negating a zero gives -0, which
  // the stored bytes keep) and swaps two corners so the faces still wind outward.
  auto mirrored = [](FlatVertex v) {
    v.position[0] = -v.position[0];
    v.normal[0] = -v.normal[0];
    return v;
  };
  // Each mirrored triangle lists its first, third, then second vertex; the group's vertex count
  // doubles, and the enclosing finish_part then adjusts and counts both halves.
  for (size_t k = first; k < first + whole; k += 3) {
    list.push_back(mirrored(list[k]));
    list.push_back(mirrored(list[k + 2]));
    list.push_back(mirrored(list[k + 1]));
  }
  return {};
}


// Dispatch by exact op name; plate and tri_plate share one builder and differ only in corner
// count.
MeshResult<void> build_part(const Part& p, std::string_view op, FlatTriangles& list) {
  if (op == "tri") return build_tri(p, list);
  if (op == "quad") return build_quad(p, list);
  if (op == "box") return build_box(p, list);
  if (op == "slab") return build_slab(p, list);
  if (op == "beam") return build_beam(p, list);
  if (op == "prism") return build_prism(p, list);
  if (op == "loft") return build_loft(p, list);
  if (op == "plate") return build_plate(p, 4, list);
  if (op == "tri_plate") return build_plate(p, 3, list);
  if (op == "dome") return build_dome(p, list);
  if (op == "frame") return build_frame(p, list);
  if (op == "backdrop") return build_backdrop_part(p, list);
  if (op == "mirror_x") return build_mirror(p, list);
  return mesh_fail(p.ctx, p.place,
              fmt::format("unknown op `{}` (tri, quad, box, slab, beam, prism, loft, plate, tri_plate, dome, frame, "
                          "backdrop, mirror_x)",
                          op));
}

// What every part may carry after its own fields: `unlit`, `opacity`; then the class's ceiling.
MeshResult<void> finish_part(const Part& p, size_t first, FlatTriangles& list) {
  // A present `unlit` must be a boolean; true zeroes the normal of every vertex the part added, a
  // mirror group's copies included.
  if (const Value* unlit = p.value.find("unlit")) {
    const std::optional<bool> flag = unlit->as_bool();
    if (!flag) return mesh_fail(p.ctx, field_place(p.place, "unlit"), "must be true or false");
    if (*flag) {
      for (size_t k = first; k < list.size(); ++k) list[k].normal = {0.0f, 0.0f, 0.0f};
    }
  }
  // Only a present `opacity` changes alpha, for every vertex from first; the read fails on values
  // outside 0..1.
  if (p.value.find("opacity") != nullptr) {
    auto opacity = read_number_field(p.ctx, p.value, p.place, "opacity", 0.0f, 1.0f);
    if (!opacity) return std::unexpected(std::move(opacity.error()));
    for (size_t k = first; k < list.size(); ++k) list[k].color[3] = *opacity + 2.0f;
  }
  // Counted from base, where the walk holding the part began, and checked after each part: with a
  // ceiling of 1000 and base 0, a list reaching 3003 vertices (1001 triangles) fails at that part.
  if ((list.size() - p.base) / 3 > p.state.triangle_ceiling) {
    return mesh_fail(p.ctx, p.place,
                fmt::format("the mesh passes {} triangles, the ceiling for class `{}`", p.state.triangle_ceiling,
                            mesh_class_name(p.mesh_class)));
  }
  return {};
}

MeshResult<void> walk_parts(const MeshReadContext& ctx, MeshBuildState& state, MeshClass mesh_class,
                            const Value& parts, std::string_view prefix, uint32_t depth, size_t base,
                            FlatTriangles& list) {
  const Value::Elements* items = parts.as_array();
  if (items == nullptr) return mesh_fail(ctx, prefix, "must be a list of parts");
  for (size_t i = 0; i < items->size(); ++i) {
    const std::string place = index_place(prefix, i);
    // Shared across nested groups and counted before the element is checked, so a malformed
    // element still counts towards kMaxMeshParts.
    state.part_count += 1;
    if (state.part_count > kMaxMeshParts) return mesh_fail(ctx, place, fmt::format("more than {} parts", kMaxMeshParts));
    const Value& element = (*items)[i];
    if (element.as_object() == nullptr) return mesh_fail(ctx, place, "must be an object with an `op`");
    const Value* op_value = element.find("op");
    const std::optional<std::string_view> op = op_value != nullptr ? op_value->as_string() : std::nullopt;
    if (!op) return mesh_fail(ctx, place, "missing string field `op`");
    // Where this part's own vertices begin, for finish_part.
    const size_t first = list.size();
    const Part part{ctx, state, mesh_class, element, place, depth, base};
    auto built = build_part(part, *op, list);
    if (!built) return built;
    auto finished = finish_part(part, first, list);
    if (!finished) return finished;
  }
  return {};
}

}  // namespace

// A fresh state whose ceiling comes from the mesh class; its other fields keep their defaults.
MeshBuildState mesh_build_state(MeshClass c, std::optional<Vec3f> sun_direction) {
  MeshBuildState state;
  state.sun_direction = sun_direction;
  state.triangle_ceiling = mesh_class_triangle_ceiling(c);
  return state;
}

MeshResult<void> build_mesh_parts(const MeshReadContext& ctx, MeshBuildState& state, MeshClass mesh_class,
                                  const Value& parts, std::string_view prefix, uint32_t depth, FlatTriangles& list) {
  // Base 0 counts the ceiling from the start of list, so triangles already in it count as well.
  return walk_parts(ctx, state, mesh_class, parts, prefix, depth, 0, list);
}

}  // namespace hv::client

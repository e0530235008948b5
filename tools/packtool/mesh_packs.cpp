#include "tools/packtool/mesh_packs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_client/game/capital_rig.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/mesh/pack_writer.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/value.hpp"
#include "hv_json/writer.hpp"
#include "tools/packtool/pack_files.hpp"
#include "tools/packtool/texture_noise.hpp"
#include "tools/packtool/vec3.hpp"

namespace hv::tools::packtool {

namespace {

namespace fs = std::filesystem;
using hv::json::Value;
using namespace hv::client;

constexpr uint32_t kTextureSize = 256;
// Texture repeats every 8 m of hull.
constexpr float kUvScale = 0.125f;
// The panel textures' own fixed seed: every run draws the same panels.
constexpr uint32_t kPanelSeed = 105;

// The detail levels: each multiplies the definition's tessellation counts.
struct Level {
  std::string_view suffix;
  float density;
};
constexpr Level kLevels[] = {{"_lod0", 3.0f}, {"_lod1", 2.0f}, {"_lod2", 1.0f}, {"_far", 0.5f}};

// The materials, in the order they are listed in a pack.
enum class Role { hull, belly, trim, engine, glass, glow, count };

struct Triangle {
  std::array<FlatVertex, 3> v;
  Role role = Role::hull;
  std::string group;  // empty: the hull
};

Value number(uint64_t v) { return Value(hv::json::Number::from_u64(v)); }

// A copy of a part with its tessellation counts scaled (never below what the builders take).
Value scaled_part(const Value& part, float density) {
  if (const Value::Elements* items = part.as_array()) {
    Value::Array out;
    for (const Value& v : *items) out.push_back(scaled_part(v, density));
    return Value(std::move(out));
  }
  const Value::Entries* entries = part.as_object();
  if (entries == nullptr) return part;
  Value::Object out;
  for (const Value::Entry& e : *entries) {
    const std::string_view key = e.first.view();
    const auto n = e.second.as_number();
    if (n && n->kind == hv::json::Number::Kind::U64 && (key == "sides" || key == "longitudes" || key == "latitudes")) {
      const uint64_t least = key == "latitudes" ? 2 : 3;
      const auto v = static_cast<uint64_t>(std::lround(static_cast<double>(n->u) * density));
      out.emplace_back(std::string(key), number(std::clamp<uint64_t>(v, least, 64)));
    } else {
      out.emplace_back(std::string(key), scaled_part(e.second, density));
    }
  }
  return Value(std::move(out));
}

// The triangles of one part list, built by the game's own mesh reader from a document holding the
// definition's other keys unchanged.
std::vector<FlatVertex> build_parts(const Value& root, const std::string& name, Value parts) {
  Value::Object doc;
  for (const Value::Entry& e : *root.as_object()) {
    if (e.first.view() != "parts") doc.emplace_back(std::string(e.first.view()), e.second);
  }
  doc.emplace_back("parts", std::move(parts));
  hv::json::Writer w(false);
  Value(std::move(doc)).write(w);
  auto def = parse_mesh_definition(name + ".json", w.take());
  if (!def) {
    std::fprintf(stderr, "hv_packtool: %s\n", def.error().c_str());
    std::exit(1);
  }
  return std::move(def->triangles);
}

Role role_of(std::string_view op, const std::array<FlatVertex, 3>& v) {
  if (op == "dome") return Role::glass;
  if (op == "prism") return Role::engine;
  const bool unlit = v[0].normal == std::array<float, 3>{0, 0, 0};
  if (unlit) return Role::glow;
  if (op == "loft") return v[0].normal[1] >= 0.0f ? Role::hull : Role::belly;
  return Role::trim;
}

// The fighter's movable parts: the canopy and the two fins that turn as rudders.
std::optional<std::string> movable_group(std::string_view ship, std::string_view op, float centre_x) {
  if (ship != "fighter") return std::nullopt;
  if (op == "dome") return "canopy";
  if (op == "tri_plate") return centre_x < 0.0f ? "fin_l" : "fin_r";
  return std::nullopt;
}

void add_triangles(std::vector<Triangle>& out, std::string_view ship, std::string_view op,
                   const std::vector<FlatVertex>& flat) {
  for (size_t t = 0; t + 2 < flat.size(); t += 3) {
    Triangle tri;
    tri.v = {flat[t], flat[t + 1], flat[t + 2]};
    tri.role = role_of(op, tri.v);
    const float cx = flat[t].position[0] + flat[t + 1].position[0] + flat[t + 2].position[0];
    tri.group = movable_group(ship, op, cx).value_or("");
    out.push_back(std::move(tri));
  }
}

// Every triangle of the definition at one density, part by part; a mirrored group's parts are
// built one at a time so that each keeps its operation.
std::vector<Triangle> level_triangles(const Value& root, const std::string& ship, float density) {
  std::vector<Triangle> out;
  for (const Value& part : *root.find("parts")->as_array()) {
    const std::string op(part.find("op")->as_string().value_or(""));
    if (op == "mirror_x") {
      for (const Value& inner : *part.find("parts")->as_array()) {
        Value::Object group{{"op", Value("mirror_x")}, {"parts", Value(Value::Array{scaled_part(inner, density)})}};
        const std::string inner_op(inner.find("op")->as_string().value_or(""));
        add_triangles(out, ship, inner_op, build_parts(root, ship, Value(Value::Array{Value(std::move(group))})));
      }
    } else {
      add_triangles(out, ship, op, build_parts(root, ship, Value(Value::Array{scaled_part(part, density)})));
    }
  }
  return out;
}

// The three vertices of a triangle with texture coordinates projected along its normal's largest
// axis and the tangent that follows them.
std::array<PbrVertex, 3> pbr_triangle(const Triangle& tri) {
  const V3& p0 = tri.v[0].position;
  const V3& p1 = tri.v[1].position;
  const V3& p2 = tri.v[2].position;
  const V3 face = normalised(cross(sub(p1, p0), sub(p2, p0)), {0, 1, 0});
  const V3 n = normalised(tri.v[0].normal, face);
  const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  // The two axes the face is projected on.
  const int u_axis = ax >= ay && ax >= az ? 2 : 0;
  const int v_axis = ay > ax && ay >= az ? 2 : 1;
  std::array<PbrVertex, 3> out;
  for (size_t k = 0; k < 3; ++k) {
    out[k].position = tri.v[k].position;
    out[k].normal = n;
    out[k].uv = {tri.v[k].position[u_axis] * kUvScale, tri.v[k].position[v_axis] * kUvScale};
  }
  const V3 e1 = sub(p1, p0), e2 = sub(p2, p0);
  const float du1 = out[1].uv[0] - out[0].uv[0], dv1 = out[1].uv[1] - out[0].uv[1];
  const float du2 = out[2].uv[0] - out[0].uv[0], dv2 = out[2].uv[1] - out[0].uv[1];
  const float r = du1 * dv2 - du2 * dv1;
  V3 t{1, 0, 0}, b{0, 1, 0};
  if (std::fabs(r) > 1e-12f) {
    for (size_t c = 0; c < 3; ++c) {
      t[c] = (e1[c] * dv2 - e2[c] * dv1) / r;
      b[c] = (e2[c] * du1 - e1[c] * du2) / r;
    }
  }
  const float along = dot(t, n);
  const V3 fallback =
      std::fabs(n[0]) < 0.9f ? normalised(cross(n, {1, 0, 0}), {0, 0, 1}) : normalised(cross(n, {0, 1, 0}), {0, 0, 1});
  t = normalised({t[0] - n[0] * along, t[1] - n[1] * along, t[2] - n[2] * along}, fallback);
  const float w = dot(cross(n, t), b) < 0.0f ? -1.0f : 1.0f;
  for (PbrVertex& v : out) v.tangent = {t[0], t[1], t[2], w};
  return out;
}

// One primitive of shared vertices from a list of triangles.
ModelPrimitive make_primitive(const std::vector<const Triangle*>& tris, std::string name, uint64_t material) {
  ModelPrimitive prim;
  prim.name = std::move(name);
  prim.material = material;
  std::map<std::array<float, 12>, uint32_t> seen;
  for (const Triangle* tri : tris) {
    for (const PbrVertex& v : pbr_triangle(*tri)) {
      std::array<float, 12> key;
      std::memcpy(key.data(), &v, sizeof key);
      const auto [it, added] = seen.emplace(key, static_cast<uint32_t>(prim.vertices.size()));
      if (added) prim.vertices.push_back(v);
      prim.indices.push_back(it->second);
    }
  }
  return prim;
}

// 1 on a panel seam, 0 elsewhere: panels of 64 texels, every other row of panels offset by half.
float seam(uint32_t x, uint32_t y) {
  const uint32_t row = y / 32;
  const uint32_t shifted = (x + (row % 2) * 32) % 64;
  return (y % 32 < 1 || shifted < 1) ? 1.0f : 0.0f;
}

float height(uint32_t x, uint32_t y, uint32_t seed) {
  return 0.15f * noise(x, y, 16, seed, kTextureSize) - 0.6f * seam(x % kTextureSize, y % kTextureSize);
}

struct Textures {
  RgbaImage base, normal, orm;
};

Textures draw_textures(uint32_t seed) {
  Textures t;
  for (RgbaImage* image : {&t.base, &t.normal, &t.orm}) {
    image->width = image->height = kTextureSize;
    image->pixels.resize(kTextureSize * kTextureSize * 4);
  }
  for (uint32_t y = 0; y < kTextureSize; ++y) {
    for (uint32_t x = 0; x < kTextureSize; ++x) {
      const size_t at = (size_t{y} * kTextureSize + x) * 4;
      const float grime = noise(x, y, 32, seed + 1, kTextureSize);
      const float s = seam(x, y);
      const uint8_t grey = byte_of(0.92f - 0.12f * grime - 0.35f * s);
      std::memcpy(&t.base.pixels[at], std::array<uint8_t, 4>{grey, grey, grey, 255}.data(), 4);
      const uint32_t xl = (x + kTextureSize - 1) % kTextureSize, xr = (x + 1) % kTextureSize;
      const uint32_t yu = (y + kTextureSize - 1) % kTextureSize, yd = (y + 1) % kTextureSize;
      const float dx = height(xr, y, seed) - height(xl, y, seed);
      const float dy = height(x, yd, seed) - height(x, yu, seed);
      const V3 n = normalised({-dx, -dy, 1.0f}, {0, 0, 1});
      const std::array<uint8_t, 4> normal{byte_of(n[0] * 0.5f + 0.5f), byte_of(n[1] * 0.5f + 0.5f), 0, 255};
      std::memcpy(&t.normal.pixels[at], normal.data(), 4);
      const std::array<uint8_t, 4> orm{byte_of(1.0f - 0.3f * s), byte_of(0.45f + 0.3f * grime), byte_of(0.8f), 255};
      std::memcpy(&t.orm.pixels[at], orm.data(), 4);
    }
  }
  return t;
}

pack::HeaderMaterial material_for(Role role, const std::array<float, 3>& colour) {
  pack::HeaderMaterial m;
  m.base_colour = {colour[0], colour[1], colour[2], 1.0f};
  m.metallic = 1.0f;
  m.roughness = 1.0f;
  m.occlusion_strength = 1.0f;
  if (role == Role::glass) {
    m.metallic = 0.0f;
    m.roughness = 0.08f;
    m.glass = true;
  } else if (role == Role::glow) {
    m.metallic = 0.0f;
    // Bright enough to bloom, inside the cap the reader holds untextured glow to.
    const float hi = std::max({colour[0], colour[1], colour[2], 1e-3f});
    for (size_t c = 0; c < 3; ++c) m.emissive[c] = colour[c] * (1.5f / hi);
  } else {
    m.base = 0;
    m.normal = 1;
    m.orm = 2;
  }
  return m;
}

// A definition file's text and its document; a file the tool cannot read ends the program.
struct DefinitionFile {
  std::string text;
  Value root;
};
DefinitionFile read_definition(const fs::path& data, const MeshDef& def) {
  const fs::path file = data / "meshes" / (def.id + ".json");
  auto text = hv::read_text_file(file, kMaxMeshFileBytes);
  auto root = text ? hv::json::parse_value(*text) : std::unexpected(text.error());
  if (!root) {
    std::fprintf(stderr, "hv_packtool: %s: %s\n", file.c_str(), root.error().c_str());
    std::exit(1);
  }
  return {std::move(*text), std::move(*root)};
}

}  // namespace

ShipPack make_pack(const fs::path& data, const MeshDef& def) {
  const DefinitionFile file = read_definition(data, def);
  const Value* root = &file.root;
  ShipPack pack;
  // The pack class is the kind of model its loader expects, which for these two is the ship itself.
  pack.provenance = {def.id, sha256_hex(file.text), std::string(kToolVersion), "hv_packtool BC7 mode 6, BC5"};

  // The levels' triangles, and the materials' colours from the authored level.
  std::vector<std::vector<Triangle>> levels;
  for (const Level& level : kLevels) levels.push_back(level_triangles(*root, def.id, level.density));
  const std::vector<Triangle>& authored = levels[2];
  if (authored.size() * 3 != def.triangles.size()) {
    std::fprintf(stderr, "hv_packtool: %s: rebuilt part by part it has %zu triangles, the catalog %zu\n",
                 def.id.c_str(), authored.size(), def.triangles.size() / 3);
    std::exit(1);
  }
  std::array<std::array<double, 4>, static_cast<size_t>(Role::count)> sums{};
  for (const Triangle& tri : authored) {
    auto& s = sums[static_cast<size_t>(tri.role)];
    for (const FlatVertex& v : tri.v) {
      for (size_t c = 0; c < 3; ++c) s[c] += v.color[c];
      s[3] += 1.0;
    }
  }
  std::array<std::optional<uint64_t>, static_cast<size_t>(Role::count)> material_of{};
  for (size_t r = 0; r < sums.size(); ++r) {
    if (sums[r][3] == 0.0) continue;
    std::array<float, 3> colour{};
    for (size_t c = 0; c < 3; ++c) colour[c] = std::clamp(static_cast<float>(sums[r][c] / sums[r][3]), 0.0f, 1.0f);
    material_of[r] = pack.materials.size();
    pack.materials.push_back(material_for(static_cast<Role>(r), colour));
  }

  // One primitive per level, group and material: the hull first, then each movable part by name.
  for (size_t l = 0; l < levels.size(); ++l) {
    std::map<std::string, std::map<size_t, std::vector<const Triangle*>>> groups;
    for (const Triangle& tri : levels[l]) groups[tri.group][static_cast<size_t>(tri.role)].push_back(&tri);
    for (const auto& [group, by_role] : groups) {
      const std::string name = group.empty() ? def.id + std::string(kLevels[l].suffix)
                                             : fmt::format("{}.{}{}", def.id, group, kLevels[l].suffix);
      for (const auto& [role, tris] : by_role) {
        if (!material_of[role]) continue;  // a role the authored level lacks
        pack.primitives.push_back(make_primitive(tris, name, *material_of[role]));
      }
    }
  }

  const Textures textures = draw_textures(kPanelSeed);
  pack.textures.push_back(encode_pack_texture(textures.base, PackTextureFormat::Bc7Srgb));
  pack.textures.push_back(encode_pack_texture(textures.normal, PackTextureFormat::Bc5Unorm));
  pack.textures.push_back(encode_pack_texture(textures.orm, PackTextureFormat::Bc7Unorm));
  for (size_t e = 0; e < def.engines.size(); ++e) pack.anchors[fmt::format("exhaust_{}", e)] = def.engines[e];
  return pack;
}

// ---- the capital's launch machinery ----

namespace {

// One box per rig node at its pivot, sized and raised by the node's kind: half extents, then the
// box centre's height above the pivot.
struct MachineryBox {
  CapitalNodeKind kind;
  std::array<float, 3> half;
  float raise;
};
constexpr MachineryBox kMachinery[] = {
    {CapitalNodeKind::fixed, {1.0f, 1.0f, 1.0f}, 0.0f},
    {CapitalNodeKind::lift_plate, {6.0f, 0.5f, 9.0f}, 0.0f},
    {CapitalNodeKind::turntable, {4.5f, 0.4f, 4.5f}, 0.5f},
    {CapitalNodeKind::lock_dog, {0.5f, 0.5f, 1.0f}, 0.0f},
    {CapitalNodeKind::pressure_door, {6.0f, 4.5f, 0.5f}, 0.0f},
    {CapitalNodeKind::sled, {1.2f, 0.3f, 3.5f}, 0.0f},
    {CapitalNodeKind::clamp, {0.25f, 0.9f, 0.6f}, 0.6f},
    {CapitalNodeKind::umbilical, {0.3f, 0.3f, 2.0f}, 0.0f},
};

Value number_of(float v) { return Value(hv::json::Number::from_f64(v)); }

}  // namespace

// The capital ship's pack: its hull at the four levels, then one primitive per node of its rig
// named "<ship>.<node>_lod0", in the hull's first material, so the model loader finds each node's part.
ShipPack make_capital_pack(const fs::path& data, const MeshDef& def) {
  ShipPack pack = make_pack(data, def);
  pack.provenance.model_class = "capital";
  const fs::path rig_path = data / "rigs" / (def.id + "_rig.json");
  auto text = hv::read_text_file(rig_path, kMaxMeshFileBytes);
  auto rig = text ? parse_capital_rig(*text) : std::unexpected(text.error());
  if (!rig) {
    std::fprintf(stderr, "hv_packtool: %s: %s\n", rig_path.c_str(), rig.error().c_str());
    std::exit(1);
  }
  const DefinitionFile file = read_definition(data, def);
  const Value* root = &file.root;
  for (const CapitalRigNode& node : rig->nodes) {
    const MachineryBox* box = &kMachinery[0];
    for (const MachineryBox& b : kMachinery) {
      if (b.kind == node.kind) box = &b;
    }
    const std::array<float, 3> at{node.pivot[0], node.pivot[1] + box->raise, node.pivot[2]};
    Value::Object op{{"op", Value("box")},
                     {"half", Value(Value::Array{number_of(box->half[0]), number_of(box->half[1]), number_of(box->half[2])})},
                     {"at", Value(Value::Array{number_of(at[0]), number_of(at[1]), number_of(at[2])})},
                     {"color", Value("trim")}};
    const std::vector<FlatVertex> flat = build_parts(*root, def.id, Value(Value::Array{Value(std::move(op))}));
    std::vector<Triangle> tris;
    add_triangles(tris, def.id, "box", flat);
    std::vector<const Triangle*> picks;
    for (const Triangle& t : tris) picks.push_back(&t);
    pack.primitives.push_back(make_primitive(picks, fmt::format("{}.{}_lod0", def.id, node.name), 0));
  }
  return pack;
}

// ---- the cockpit and its canopy ----

namespace {

constexpr float kCabinAlbedo = 0.125f;

// The palette entry a cabin triangle's baked colour came from: its colour at the shade that fits
// best (the shell bakes the cabin light into the shades of its faces).
size_t nearest_palette(const std::vector<std::array<float, 3>>& palette, const std::array<float, 4>& c) {
  size_t best = 0;
  float best_error = 0.0f;
  for (size_t i = 0; i < palette.size(); ++i) {
    const V3& p = palette[i];
    const float pp = dot(p, p);
    const float shade = pp > 0.0f ? std::clamp((c[0] * p[0] + c[1] * p[1] + c[2] * p[2]) / pp, 0.35f, 1.05f) : 0.0f;
    float error = 0.0f;
    for (size_t k = 0; k < 3; ++k) error += (c[k] - shade * p[k]) * (c[k] - shade * p[k]);
    if (i == 0 || error < best_error) {
      best = i;
      best_error = error;
    }
  }
  return best;
}

Triangle glass_triangle(const V3& a, const V3& b, const V3& c) {
  Triangle t;
  t.v = {FlatVertex{a, {}, {}}, FlatVertex{b, {}, {}}, FlatVertex{c, {}, {}}};
  t.role = Role::glass;
  return t;
}

// The glass of a cabin whose first two frame lines are the windscreen bow and the rear hoop, point
// for point: the windscreen inside the bow and the bubble from the bow back to the hoop.
std::vector<Triangle> cabin_glass(const MeshDef& def) {
  std::vector<Triangle> out;
  if (def.frame_lines.size() < 2 || def.frame_lines[0].size() != def.frame_lines[1].size()) return out;
  const std::vector<Vec3f>& bow = def.frame_lines[0];
  const std::vector<Vec3f>& hoop = def.frame_lines[1];
  const V3 base{(bow.front()[0] + bow.back()[0]) / 2, (bow.front()[1] + bow.back()[1]) / 2,
                (bow.front()[2] + bow.back()[2]) / 2};
  for (size_t i = 0; i + 1 < bow.size(); ++i) {
    out.push_back(glass_triangle(base, bow[i], bow[i + 1]));
    out.push_back(glass_triangle(bow[i], hoop[i], hoop[i + 1]));
    out.push_back(glass_triangle(bow[i], hoop[i + 1], bow[i + 1]));
  }
  return out;
}

Value cabin_box(const V3& half, const V3& at, std::string_view colour) {
  return Value(Value::Object{{"op", Value("box")},
                             {"half", Value(Value::Array{number_of(half[0]), number_of(half[1]), number_of(half[2])})},
                             {"at", Value(Value::Array{number_of(at[0]), number_of(at[1]), number_of(at[2])})},
                             {"color", Value(std::string(colour))}});
}

// A lever for each moving part, standing up from its pivot to the top of its box: a plate, a rod,
// a knob and a grip. Only the pack has them; without it the HUD draws its own.
Value moving_part_shapes(const MeshDef& def) {
  Value::Array out;
  for (const MovingPart& part : def.moving_parts) {
    const V3& p = part.pivot;
    const float h = part.box_max[1] - p[1];
    out.push_back(cabin_box({0.016f, 0.007f, 0.016f}, {p[0], p[1] + 0.008f, p[2]}, "trim"));
    out.push_back(cabin_box({0.006f, 0.35f * h, 0.006f}, {p[0], p[1] + 0.35f * h, p[2]}, "trim"));
    out.push_back(cabin_box({0.011f, 0.006f, 0.011f}, {p[0], p[1] + 0.66f * h, p[2]}, "knob"));
    out.push_back(cabin_box({0.016f, 0.12f * h, 0.014f}, {p[0], p[1] + 0.8f * h, p[2]}, "grip"));
  }
  return Value(std::move(out));
}

}  // namespace

// A cabin pack: the definition's triangles and its levers in one untextured material per palette
// colour, for a cockpit its glass (clear, so the pilot sees out) and its instruments in the header.
ShipPack make_cabin_pack(const fs::path& data, const MeshDef& def) {
  const DefinitionFile file = read_definition(data, def);
  const Value* root = &file.root;
  ShipPack pack;
  pack.provenance = {"cockpit", sha256_hex(file.text), std::string(kToolVersion), "hv_packtool untextured"};
  std::vector<std::array<float, 3>> palette;
  for (const Value::Entry& e : *root->find("palette")->as_object()) {
    const Value::Elements& c = *e.second.as_array();
    palette.push_back({static_cast<float>(c[0].as_number()->as_f64()), static_cast<float>(c[1].as_number()->as_f64()),
                       static_cast<float>(c[2].as_number()->as_f64())});
  }
  FlatTriangles flat = def.triangles;
  if (!def.moving_parts.empty()) {
    const FlatTriangles levers = build_parts(*root, def.id, moving_part_shapes(def));
    flat.insert(flat.end(), levers.begin(), levers.end());
  }
  std::vector<Triangle> tris;
  for (size_t t = 0; t + 2 < flat.size(); t += 3) {
    Triangle tri;
    tri.v = {flat[t], flat[t + 1], flat[t + 2]};
    // Lit by the cabin's own lamps, not baked: the face normal, and the colour it was shaded from.
    for (FlatVertex& v : tri.v) v.normal = {0.0f, 0.0f, 0.0f};
    tri.group = std::to_string(nearest_palette(palette, flat[t].color));
    tris.push_back(std::move(tri));
  }
  std::map<size_t, std::vector<const Triangle*>> by_colour;
  for (const Triangle& tri : tris) by_colour[std::stoul(tri.group)].push_back(&tri);
  for (const auto& [colour, list] : by_colour) {
    pack::HeaderMaterial m;
    // The shell's colours are what the pilot sees; the cabin's own lamps light the model about
    // eight times over, so its albedo is an eighth of them.
    const V3& c = palette[colour];
    m.base_colour = {c[0] * kCabinAlbedo, c[1] * kCabinAlbedo, c[2] * kCabinAlbedo, 1.0f};
    m.roughness = 0.7f;
    m.occlusion_strength = 1.0f;
    pack.primitives.push_back(make_primitive(list, def.id, pack.materials.size()));
    pack.materials.push_back(m);
  }
  if (def.instruments) {
    const std::vector<Triangle> glass = cabin_glass(def);
    std::vector<const Triangle*> list;
    for (const Triangle& tri : glass) list.push_back(&tri);
    pack::HeaderMaterial m;
    // A faint blue-grey pane at no opacity of its own: only its reflection shows.
    m.base_colour = {0.6f, 0.66f, 0.72f, 0.0f};
    m.roughness = 0.08f;
    m.glass = true;
    pack.primitives.push_back(make_primitive(list, def.id + ".glass", pack.materials.size()));
    pack.materials.push_back(m);
    pack.instruments = *root->find("instruments");
  }
  return pack;
}

}  // namespace hv::tools::packtool

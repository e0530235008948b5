// Writes the game's ship packs from its own mesh definitions, and its generated skyboxes:
//   hv_packtool --data <data folder> --output <models folder> [--skybox <skybox folder>]
// makes <output>/fighter/fighter.hvpack, <output>/bomber/bomber.hvpack, the capital pack
// <output>/capital/carrier.hvpack (with the launch machinery its rig in <data>/rigs moves), the ordnance
// models <output>/ordnance/ordnance_{concussion,dart,torpedo,bomb}.glb, the fighters' cockpit and canopy
// <output>/cockpit.hvpack and <output>/canopy.hvpack, the scenery packs
// <output>/scenery/{asteroids,derelicts,habitat_buildings,pylon_tower,station}.hvpack, and with --skybox the
// sky pack <skybox>/nebula/sky.hvsky and the PNG faces <skybox>/starfield/{px,nx,py,ny,pz,nz}.png.
//   hv_packtool --same-faces <folder> <folder>
// compares two folders of skybox faces by their decoded pixels (PNG bytes may differ between
// libpng and zlib builds) and exits 1 when they differ;
//   hv_packtool --same-glb <file> <file>
// does the same for two models: geometry and materials equal, textures by their decoded pixels.
//
// Each definition is read through the mesh catalog and then rebuilt part by part at four densities
// (the detail levels "_lod0", "_lod1", "_lod2" and "_far"), so every triangle knows the part it came
// from: that picks its material and, for the fighter, the movable part it belongs to. Texture
// coordinates are projected along each face's main axis; the panel textures are drawn here. The
// output depends on nothing but the definitions: no clock, no threads, no random seed.
#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_client/game/capital_rig.hpp"
#include "hv_client/game/scenery.hpp"
#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/glb_writer.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/mesh/pack_writer.hpp"
#include "hv_client/mesh/sky_writer.hpp"
#include "hv_client/mesh/skybox.hpp"
#include "hv_client/ui/picture.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/value.hpp"
#include "hv_json/writer.hpp"
#include "tools/scenery_packs.hpp"

namespace {

namespace fs = std::filesystem;
using hv::json::Value;
using namespace hv::client;

constexpr std::string_view kToolVersion = "hv_packtool 1";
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

using V3 = std::array<float, 3>;
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 normalised(const V3& v, const V3& fallback) {
  const float length = std::sqrt(dot(v, v));
  if (!(length > 1e-8f)) return fallback;
  return {v[0] / length, v[1] / length, v[2] / length};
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

// ---- the panel textures ----

uint32_t hash2(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

// Smooth value noise from 0 to 1 that tiles across a texture of `size` texels, cells of `cell` texels.
float noise(uint32_t x, uint32_t y, uint32_t cell, uint32_t seed, uint32_t size = kTextureSize) {
  const uint32_t cells = size / cell;
  const uint32_t cx = x / cell, cy = y / cell;
  const float fx = static_cast<float>(x % cell) / static_cast<float>(cell);
  const float fy = static_cast<float>(y % cell) / static_cast<float>(cell);
  auto at = [&](uint32_t i, uint32_t j) {
    return static_cast<float>(hash2(i % cells, j % cells, seed) & 0xFFFF) / 65535.0f;
  };
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * sx;
  const float bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// 1 on a panel seam, 0 elsewhere: panels of 64 texels, every other row of panels offset by half.
float seam(uint32_t x, uint32_t y) {
  const uint32_t row = y / 32;
  const uint32_t shifted = (x + (row % 2) * 32) % 64;
  return (y % 32 < 1 || shifted < 1) ? 1.0f : 0.0f;
}

float height(uint32_t x, uint32_t y, uint32_t seed) {
  return 0.15f * noise(x, y, 16, seed) - 0.6f * seam(x % kTextureSize, y % kTextureSize);
}

uint8_t byte_of(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); }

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
      const float grime = noise(x, y, 32, seed + 1);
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

std::string sha256_hex(std::string_view text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::string out;
  for (const unsigned char b : digest) out += fmt::format("{:02x}", b);
  return out;
}

ShipPack make_pack(const fs::path& data, const MeshDef& def) {
  const fs::path file = data / "meshes" / (def.id + ".json");
  auto text = hv::read_text_file(file, kMaxMeshFileBytes);
  auto root = text ? hv::json::parse_value(*text) : std::unexpected(text.error());
  if (!root) {
    std::fprintf(stderr, "hv_packtool: %s: %s\n", file.c_str(), root.error().c_str());
    std::exit(1);
  }
  ShipPack pack;
  // The pack class is the kind of model its loader expects, which for these two is the ship itself.
  pack.provenance = {def.id, sha256_hex(*text), std::string(kToolVersion), "hv_packtool BC7 mode 6, BC5"};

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
  auto root = hv::json::parse_value(*hv::read_text_file(data / "meshes" / (def.id + ".json"), kMaxMeshFileBytes));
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

// A cabin pack: the definition's triangles and its levers in one untextured material per palette
// colour, for a cockpit its glass (clear, so the pilot sees out) and its instruments in the header.
ShipPack make_cabin_pack(const fs::path& data, const MeshDef& def) {
  const fs::path file = data / "meshes" / (def.id + ".json");
  auto text = hv::read_text_file(file, kMaxMeshFileBytes);
  auto root = text ? hv::json::parse_value(*text) : std::unexpected(text.error());
  if (!root) {
    std::fprintf(stderr, "hv_packtool: %s: %s\n", file.c_str(), root.error().c_str());
    std::exit(1);
  }
  ShipPack pack;
  pack.provenance = {"cockpit", sha256_hex(*text), std::string(kToolVersion), "hv_packtool untextured"};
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

bool write_file(const fs::path& path, const std::vector<std::byte>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return false;
  }
  fs::rename(temporary, path, ec);
  return !ec;
}

// ---- the skyboxes ----

constexpr uint32_t kSkySeed = 106;
constexpr uint32_t kNebulaFaceSize = 128;
constexpr uint32_t kStarfieldFaceSize = 128;

// The direction through texel (x, y) of cube face f (+X, -X, +Y, -Y, +Z, -Z), unit length.
V3 face_direction(size_t f, uint32_t x, uint32_t y, uint32_t size) {
  const float u = 2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(size) - 1.0f;
  const float v = 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(size) - 1.0f;
  const V3 faces[6] = {{1, -v, -u}, {-1, -v, u}, {u, 1, v}, {u, -1, -v}, {u, -v, 1}, {-u, -v, -1}};
  return normalised(faces[f], {0, 0, 1});
}

// Six faces of stars on black, and, with `bands`, glowing nebula bands across the sky. Only sums,
// products and square roots, so every machine draws the same bytes.
std::array<RgbaImage, 6> draw_sky(uint32_t size, bool bands) {
  const V3 axis = normalised(V3{0.3f, 0.9f, 0.3f}, {0, 1, 0});
  std::array<RgbaImage, 6> faces;
  for (size_t f = 0; f < 6; ++f) {
    RgbaImage& img = faces[f];
    img.width = img.height = size;
    img.pixels.resize(size_t{size} * size * 4);
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) {
        const V3 d = face_direction(f, x, y, size);
        float r = 0.01f, g = 0.015f, b = 0.04f;
        if (bands) {
          const float across = dot(d, axis) / 0.4f;
          const float band = std::max(0.0f, 1.0f - across * across);
          const float cloud = 0.5f + 0.5f * noise(x + static_cast<uint32_t>(f) * size, y, 16, kSkySeed);
          const float glow = band * band * cloud;
          r += 0.35f * glow;
          g += 0.12f * glow + 0.1f * glow * glow;
          b += 0.45f * glow;
        }
        const uint32_t h = hash2(x + static_cast<uint32_t>(f) * size, y, kSkySeed + 1);
        if ((h & 0x1FF) == 0) {
          const float star = 0.55f + static_cast<float>((h >> 9) & 0xFF) / 255.0f * 0.45f;
          r = std::max(r, star);
          g = std::max(g, star * 0.95f);
          b = std::max(b, star);
        }
        uint8_t* p = img.pixels.data() + (size_t{y} * size + x) * 4;
        p[0] = byte_of(r), p[1] = byte_of(g), p[2] = byte_of(b), p[3] = 255;
      }
    }
  }
  return faces;
}

bool write_skyboxes(const fs::path& folder) {
  const std::vector<std::byte> pack = write_skybox_pack(draw_sky(kNebulaFaceSize, true));
  const fs::path pack_path = folder / "nebula" / kSkyPackName;
  if (auto check = parse_skybox_pack(pack); !check || !write_file(pack_path, pack)) {
    std::fprintf(stderr, "hv_packtool: cannot write %s\n", pack_path.c_str());
    return false;
  }
  std::printf("%s: %zu bytes\n", pack_path.c_str(), pack.size());
  const std::array<RgbaImage, 6> faces = draw_sky(kStarfieldFaceSize, false);
  for (size_t f = 0; f < faces.size(); ++f) {
    // The faces have no use for alpha: RGB keeps the files small.
    const std::vector<uint8_t> rgb = [&] {
      std::vector<uint8_t> out;
      for (size_t i = 0; i < faces[f].pixels.size(); i += 4) {
        out.insert(out.end(), faces[f].pixels.begin() + static_cast<std::ptrdiff_t>(i),
                   faces[f].pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
      }
      return out;
    }();
    const std::vector<std::byte> png = hv::ui::encode_png({{kStarfieldFaceSize, kStarfieldFaceSize, 8, hv::ui::PngKind::Rgb}, rgb, {}, {}});
    const fs::path path = folder / "starfield" / fmt::format("{}.png", kSkyFaceNames[f]);
    if (png.empty() || !write_file(path, png)) {
      std::fprintf(stderr, "hv_packtool: cannot write %s\n", path.c_str());
      return false;
    }
  }
  auto check = read_skybox_faces(folder / "starfield");
  if (!check) {
    std::fprintf(stderr, "hv_packtool: %s\n", check.error().c_str());
    return false;
  }
  std::printf("%s: 6 faces of %u pixels\n", (folder / "starfield").c_str(), kStarfieldFaceSize);
  return true;
}

int same_faces(const fs::path& a, const fs::path& b) {
  auto left = read_skybox_faces(a);
  auto right = read_skybox_faces(b);
  if (!left || !right) {
    std::fprintf(stderr, "hv_packtool: %s\n", (!left ? left.error() : right.error()).c_str());
    return 1;
  }
  if (left->face_size != right->face_size || left->levels != right->levels) {
    std::fprintf(stderr, "hv_packtool: the faces of %s and %s differ\n", a.c_str(), b.c_str());
    return 1;
  }
  return 0;
}

// ---- the ordnance ----

constexpr uint32_t kOrdnanceTextureSize = 128;
constexpr uint32_t kOrdnanceSides = 12;

// One ordnance model's shape and paint. The body is a ring of kOrdnanceSides corners at each of
// `rings` (z and radius, nose first: forward is -z); four fins at the tail, each a trapezoid given
// as (z, reach from the axis) at the leading root, trailing root, trailing tip and leading tip.
struct OrdnanceLook {
  std::string_view stem;
  uint32_t seed;
  std::array<float, 3> paint;   // the body colour
  std::array<float, 3> blotch;  // how far soft blotches move each channel
  std::array<float, 3> band;    // the warhead band's stripes, over near-black
  float metallic;
  float roughness;
  std::array<float, 3> motor;  // the motor disc's glow
  std::array<std::array<float, 2>, 8> rings;
  std::array<std::array<float, 2>, 4> fin;
};

constexpr std::array<OrdnanceLook, 4> kOrdnanceLooks = {{
    // A heavy missile: long and slender, pale grey with an orange band.
    {"ordnance_concussion", 119, {0.62f, 0.63f, 0.6f}, {0.04f, 0.04f, 0.04f}, {0.95f, 0.45f, 0.12f}, 0.35f, 0.45f,
     {3.0f, 1.4f, 0.5f},
     {{{-1.4f, 0.0f}, {-1.25f, 0.06f}, {-1.05f, 0.1f}, {-0.9f, 0.11f}, {1.1f, 0.11f}, {1.2f, 0.1f}, {1.3f, 0.08f},
       {1.33f, 0.07f}}},
     {{{0.8f, 0.11f}, {1.3f, 0.08f}, {1.33f, 0.3f}, {1.05f, 0.3f}}}},
    // A light missile: short and thin, blue-grey with a white band.
    {"ordnance_dart", 121, {0.36f, 0.42f, 0.5f}, {0.03f, 0.03f, 0.05f}, {0.92f, 0.92f, 0.9f}, 0.4f, 0.4f,
     {1.4f, 2.2f, 3.0f},
     {{{-0.8f, 0.0f}, {-0.7f, 0.04f}, {-0.55f, 0.065f}, {-0.45f, 0.07f}, {0.6f, 0.07f}, {0.68f, 0.06f},
       {0.74f, 0.05f}, {0.76f, 0.045f}}},
     {{{0.45f, 0.07f}, {0.74f, 0.05f}, {0.76f, 0.2f}, {0.6f, 0.2f}}}},
    // A small torpedo: a round body with a pointed nose and a tapered tail, dark grey-green with a
    // yellow hazard band.
    {"ordnance_torpedo", 117, {0.28f, 0.32f, 0.27f}, {0.05f, 0.05f, 0.04f}, {0.85f, 0.7f, 0.1f}, 0.3f, 0.55f,
     {3.0f, 1.6f, 0.6f},
     {{{-1.6f, 0.0f}, {-1.5f, 0.12f}, {-1.35f, 0.2f}, {-1.15f, 0.25f}, {1.0f, 0.25f}, {1.2f, 0.22f}, {1.35f, 0.15f},
       {1.4f, 0.12f}}},
     {{{0.7f, 0.24f}, {1.35f, 0.14f}, {1.4f, 0.5f}, {1.1f, 0.5f}}}},
    // A bomb: fat and blunt, olive with a red band, broad tail fins; its motor only a faint glow.
    {"ordnance_bomb", 123, {0.33f, 0.34f, 0.24f}, {0.05f, 0.05f, 0.03f}, {0.8f, 0.15f, 0.1f}, 0.2f, 0.65f,
     {0.8f, 0.4f, 0.2f},
     {{{-1.0f, 0.0f}, {-0.95f, 0.2f}, {-0.8f, 0.35f}, {-0.5f, 0.42f}, {0.4f, 0.42f}, {0.7f, 0.32f}, {0.9f, 0.18f},
       {0.95f, 0.12f}}},
     {{{0.4f, 0.4f}, {0.95f, 0.12f}, {1.05f, 0.7f}, {0.75f, 0.7f}}}},
}};

// The direction of a ring's corner k, at k * 30 degrees: exact on every machine (no sin or cos).
std::array<float, 2> ring_direction(uint32_t k) {
  const float h = std::sqrt(3.0f) * 0.5f;
  const std::array<float, 12> cosine = {1.0f, h, 0.5f, 0.0f, -0.5f, -h, -1.0f, -h, -0.5f, 0.0f, 0.5f, h};
  return {cosine[k % 12], cosine[(k + 9) % 12]};  // cos(a), and sin(a) as cos(a - 90 degrees)
}

// The paint with soft blotches and a little grain, the warhead band striped with black, and a few
// panel seams around the body.
RgbaImage draw_ordnance_texture(const OrdnanceLook& look) {
  const uint32_t size = kOrdnanceTextureSize;
  RgbaImage image;
  image.width = image.height = size;
  image.pixels.resize(size_t{size} * size * 4);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      const float blotch = noise(x, y, 32, look.seed, size);
      const float grain = static_cast<float>(hash2(x, y, look.seed + 1) & 0xFF) / 255.0f - 0.5f;
      float r = look.paint[0] + look.blotch[0] * blotch, g = look.paint[1] + look.blotch[1] * blotch,
            b = look.paint[2] + look.blotch[2] * blotch;
      if (y < size / 8) {  // the warhead band, nearest the nose
        const bool stripe = ((x + y) / 8) % 2 == 0;
        r = stripe ? look.band[0] : 0.08f, g = stripe ? look.band[1] : 0.08f, b = stripe ? look.band[2] : 0.08f;
      }
      const bool seam = y % 32 == 31 || x % 64 == 0;
      const float shade = (seam ? 0.6f : 1.0f) + 0.04f * grain;
      uint8_t* p = image.pixels.data() + (size_t{y} * size + x) * 4;
      p[0] = byte_of(r * shade), p[1] = byte_of(g * shade), p[2] = byte_of(b * shade), p[3] = 255;
    }
  }
  return image;
}

PbrVertex ordnance_vertex(const V3& position, const V3& normal, float u, float v) {
  PbrVertex out;
  out.position = position;
  out.normal = normal;
  out.uv = {u, v};
  return out;
}

// Body and fins share the painted material; the motor disc glows without a texture.
GlbModel make_ordnance(const OrdnanceLook& look) {
  GlbModel model;
  GlbMaterial paint = glb_default_material();
  paint.base_colour = {1.0f, 1.0f, 1.0f, 1.0f};
  paint.metallic = look.metallic;
  paint.roughness = look.roughness;
  const RgbaImage texture = draw_ordnance_texture(look);
  paint.base_colour_texture = GlbTexture{texture.pixels, texture.width, texture.height};
  GlbMaterial motor = glb_default_material();
  motor.base_colour = {0.1f, 0.1f, 0.1f, 1.0f};
  motor.metallic = 0.0f;
  motor.emissive = look.motor;
  model.materials = {paint, motor, glb_default_material()};

  const auto& rings = look.rings;
  const float z_first = rings.front()[0], z_last = rings.back()[0];
  ModelPrimitive body;
  body.name = fmt::format("{}_body", look.stem.substr(look.stem.find('_') + 1));
  body.material = 0;
  for (size_t r = 0; r < rings.size(); ++r) {
    const auto [z, radius] = rings[r];
    // The ring's slope gives the normal its lean along z.
    const auto& before = rings[r == 0 ? 0 : r - 1];
    const auto& after = rings[std::min(r + 1, rings.size() - 1)];
    const float lean = -(after[1] - before[1]) / (after[0] - before[0]);
    for (uint32_t k = 0; k <= kOrdnanceSides; ++k) {
      const auto [c, s] = ring_direction(k);
      const V3 normal = normalised({c, s, lean}, {0, 0, -1});
      const float u = static_cast<float>(k) / static_cast<float>(kOrdnanceSides);
      const float v = (z - z_first) / (z_last - z_first);
      body.vertices.push_back(ordnance_vertex({c * radius, s * radius, z}, normal, u, v));
    }
  }
  const uint32_t row = kOrdnanceSides + 1;
  for (uint32_t r = 0; r + 1 < rings.size(); ++r) {
    for (uint32_t k = 0; k < kOrdnanceSides; ++k) {
      const uint32_t a = r * row + k, b = a + 1, c = a + row, d = c + 1;
      // Seen from outside, counter-clockwise.
      body.indices.insert(body.indices.end(), {a, c, b, b, c, d});
    }
  }
  // The fins: a thin trapezoid in each of the four planes through the axis, both faces drawn.
  for (uint32_t f = 0; f < 4; ++f) {
    const auto [c, s] = ring_direction(f * 3);
    const V3 out_dir{c, s, 0.0f};
    const V3 side{-s, c, 0.0f};
    for (const float facing : {1.0f, -1.0f}) {
      const auto first = static_cast<uint32_t>(body.vertices.size());
      for (const auto& [z, reach] : look.fin) {
        const V3 p{out_dir[0] * reach, out_dir[1] * reach, z};
        body.vertices.push_back(ordnance_vertex(p, {side[0] * facing, side[1] * facing, 0.0f}, 0.5f, 0.98f));
      }
      if (facing > 0.0f) {
        body.indices.insert(body.indices.end(), {first, first + 2, first + 1, first, first + 3, first + 2});
      } else {
        body.indices.insert(body.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
      }
    }
  }
  generate_glb_tangents(body.vertices, body.indices);
  model.primitives.push_back(std::move(body));

  ModelPrimitive glow;
  glow.name = fmt::format("{}_motor", look.stem.substr(look.stem.find('_') + 1));
  glow.material = 1;
  const float motor_radius = rings.back()[1];
  glow.vertices.push_back(ordnance_vertex({0, 0, z_last}, {0, 0, 1}, 0.5f, 0.5f));
  for (uint32_t k = 0; k < kOrdnanceSides; ++k) {
    const auto [c, s] = ring_direction(k);
    glow.vertices.push_back(
        ordnance_vertex({c * motor_radius, s * motor_radius, z_last}, {0, 0, 1}, 0.5f + 0.5f * c, 0.5f + 0.5f * s));
  }
  for (uint32_t k = 0; k < kOrdnanceSides; ++k) {
    glow.indices.insert(glow.indices.end(), {0, 1 + k, 1 + (k + 1) % kOrdnanceSides});
  }
  generate_glb_tangents(glow.vertices, glow.indices);
  model.primitives.push_back(std::move(glow));
  return model;
}

// Writes a model the game's reader has accepted and says what it holds.
bool write_model(const fs::path& path, const std::vector<std::byte>& bytes, std::span<const ModelPrimitive> primitives,
                 const std::string& what) {
  if (!write_file(path, bytes)) {
    std::fprintf(stderr, "hv_packtool: cannot write %s\n", path.c_str());
    return false;
  }
  size_t triangles = 0;
  for (const ModelPrimitive& p : primitives) triangles += p.indices.size() / 3;
  std::printf("%s: %s, %zu triangles, %zu bytes\n", path.c_str(), what.c_str(), triangles, bytes.size());
  return true;
}

bool write_ordnance(const fs::path& models) {
  for (const OrdnanceLook& look : kOrdnanceLooks) {
    const std::vector<std::byte> bytes = write_glb_model(make_ordnance(look));
    const fs::path path = models / "ordnance" / fmt::format("{}.glb", look.stem);
    // What the game will read, at the limits it reads ordnance with: a model it refuses is never written.
    auto check = read_glb_model(bytes, kGlbModelLimits);
    if (!check) {
      std::fprintf(stderr, "hv_packtool: %s: %s\n", path.c_str(), check.error().c_str());
      return false;
    }
    if (!write_model(path, bytes, check->primitives, fmt::format("{} primitives", check->primitives.size()))) {
      return false;
    }
  }
  return true;
}

// The scenery packs, each checked by the game's own reader and layout before it is written.
bool write_scenery(const fs::path& models) {
  for (auto& [stem, pack] : hv::tools::scenery::scenery_packs()) {
    pack.provenance.source_sha256 = sha256_hex(pack.provenance.source_sha256);
    const std::vector<std::byte> bytes = write_ship_pack(pack);
    const fs::path path = models / "scenery" / (stem + ".hvpack");
    auto check = read_ship_pack(bytes);
    if (!check) {
      std::fprintf(stderr, "hv_packtool: %s: %s\n", path.c_str(), check.error().c_str());
      return false;
    }
    auto variants = layout_scenery_variants(*check, strip_pack_tag_prefix(stem));
    if (!variants) {
      std::fprintf(stderr, "hv_packtool: %s: %s\n", path.c_str(), variants.error().c_str());
      return false;
    }
    if (!write_model(path, bytes, check->primitives, fmt::format("{} variants", variants->size()))) return false;
  }
  return true;
}

// Two textures match when every channel is within 2/255, but for at most 0.1 % of the texels, which
// may be off by up to 16/255: the tolerance the golden pictures are held to.
bool textures_match(const std::optional<GlbTexture>& a, const std::optional<GlbTexture>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->width != b->width || a->height != b->height || a->pixels.size() != b->pixels.size()) return false;
  uint64_t loose = 0;
  for (size_t i = 0; i < a->pixels.size(); i += 4) {
    int worst = 0;
    for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int{a->pixels[i + c]} - int{b->pixels[i + c]}));
    if (worst > 16) return false;
    if (worst > 2) ++loose;
  }
  return loose * 1000 <= a->pixels.size() / 4;
}

int same_glb(const fs::path& a, const fs::path& b) {
  std::array<GlbModel, 2> models;
  for (size_t i = 0; i < 2; ++i) {
    const fs::path& path = i == 0 ? a : b;
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad()) {
      std::fprintf(stderr, "hv_packtool: cannot read %s\n", path.c_str());
      return 1;
    }
    auto model = read_glb_model(std::as_bytes(std::span<const char>(text)), kGlbModelLimits);
    if (!model) {
      std::fprintf(stderr, "hv_packtool: %s: %s\n", path.c_str(), model.error().c_str());
      return 1;
    }
    models[i] = std::move(*model);
  }
  bool same = models[0].primitives == models[1].primitives && models[0].materials.size() == models[1].materials.size();
  for (size_t m = 0; same && m < models[0].materials.size(); ++m) {
    GlbMaterial& left = models[0].materials[m];
    GlbMaterial& right = models[1].materials[m];
    for (auto slot : {&GlbMaterial::base_colour_texture, &GlbMaterial::normal_texture,
                      &GlbMaterial::metallic_roughness_texture, &GlbMaterial::emissive_texture}) {
      same = same && textures_match(left.*slot, right.*slot);
      (left.*slot).reset();
      (right.*slot).reset();
    }
    same = same && left == right;
  }
  if (!same) {
    std::fprintf(stderr, "hv_packtool: the models %s and %s differ\n", a.c_str(), b.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--same-faces") return same_faces(argv[2], argv[3]);
  if (argc == 4 && std::string_view(argv[1]) == "--same-glb") return same_glb(argv[2], argv[3]);
  std::optional<fs::path> data, output, skybox;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--data")
      data = argv[i + 1];
    else if (flag == "--output")
      output = argv[i + 1];
    else if (flag == "--skybox")
      skybox = argv[i + 1];
  }
  if (!data || !output || argc != (skybox ? 7 : 5)) {
    std::fprintf(stderr,
                 "usage: hv_packtool --data <data folder> --output <models folder> [--skybox <skybox folder>]\n"
                 "       hv_packtool --same-faces <folder> <folder>\n"
                 "       hv_packtool --same-glb <file> <file>\n");
    return 2;
  }
  if (skybox && !write_skyboxes(*skybox)) return 1;
  auto catalog = load_mesh_folder(*data, std::nullopt);
  if (!catalog) {
    std::fprintf(stderr, "hv_packtool: %s\n", catalog.error().c_str());
    return 1;
  }
  // (folder, mesh): the two detailed small ships, then the capital ship with its machinery.
  const std::pair<std::string_view, std::string_view> packs[] = {
      {"fighter", "fighter"}, {"bomber", "bomber"}, {"capital", "carrier"}};
  for (const auto& [folder, ship] : packs) {
    const auto it = catalog->find(ship);
    if (it == catalog->end()) {
      std::fprintf(stderr, "hv_packtool: no mesh `%s`\n", std::string(ship).c_str());
      return 1;
    }
    const ShipPack pack = folder == "capital" ? make_capital_pack(*data, it->second) : make_pack(*data, it->second);
    const std::vector<std::byte> bytes = write_ship_pack(pack);
    // What the game will read: a pack it refuses is never written.
    if (auto check = read_ship_pack(bytes); !check) {
      std::fprintf(stderr, "hv_packtool: %s: %s\n", std::string(ship).c_str(), check.error().c_str());
      return 1;
    }
    const fs::path path = *output / folder / (std::string(ship) + ".hvpack");
    if (!write_file(path, bytes)) {
      std::fprintf(stderr, "hv_packtool: cannot write %s\n", path.c_str());
      return 1;
    }
    size_t triangles = 0;
    for (const ModelPrimitive& p : pack.primitives) triangles += p.indices.size() / 3;
    std::printf("%s: %zu primitives, %zu triangles, %zu bytes\n", path.c_str(), pack.primitives.size(), triangles,
                bytes.size());
  }
  // The fighters' cockpit and canopy, at the top of the models folder where the game looks for them.
  for (const std::string_view cabin : {"cockpit", "canopy"}) {
    const auto it = catalog->find(cabin);
    if (it == catalog->end()) {
      std::fprintf(stderr, "hv_packtool: no mesh `%s`\n", std::string(cabin).c_str());
      return 1;
    }
    const std::vector<std::byte> bytes = write_ship_pack(make_cabin_pack(*data, it->second));
    if (auto check = read_ship_pack(bytes); !check) {
      std::fprintf(stderr, "hv_packtool: %s: %s\n", std::string(cabin).c_str(), check.error().c_str());
      return 1;
    }
    const fs::path path = *output / (std::string(cabin) + ".hvpack");
    if (!write_file(path, bytes)) {
      std::fprintf(stderr, "hv_packtool: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  if (!write_ordnance(*output)) return 1;
  return write_scenery(*output) ? 0 : 1;
}

/*
 * Turns a binary glTF 2.0 file into a GlbModel: materials with their embedded PNG textures, and
 * primitives whose vertices are baked into model space by the node transforms of one scene.
 * read_glb_model splits the chunks, parses the JSON and reads every material, then walks each root
 * node of the scene. walk_glb_node composes the transforms and hands each mesh to bake_mesh and
 * bake_primitive, which read accessors through buffer views of the BIN chunk. One Load carries the
 * budgets, the visited nodes and the baked primitives through the whole walk, so every limit
 * counts the file as a whole. Material indices are resolved last, once the default material's
 * index is known.
 */
#include "hv_client/mesh/glb_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "hv_client/ui/picture.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/value.hpp"

namespace hv::client {
namespace {

using json::Value;
using Fail = std::unexpected<std::string>;
template <typename T>
using Result = std::expected<T, std::string>;

// Column-major, as glTF stores matrices: m[column * 4 + row].
using Mat4 = std::array<float, 16>;
constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Gives a·b for column-major matrices, so b's transform acts first: world = parent·local applies a
// child's own transform inside its parent's.
Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = s;
    }
  }
  return out;
}

// Only the sign and size matter: bake_mesh refuses a near-zero determinant and reads a negative
// one as mirroring. Double keeps tiny scales apart: three axes scaled by 1e-5 give 1e-15, which is
// refused.
double determinant4(const Mat4& f) {
  // Expansion by 2x2 minors of the first two and last two rows, in double.
  auto m = [&](int r, int c) { return static_cast<double>(f[c * 4 + r]); };
  const double s0 = m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1), s1 = m(0, 0) * m(1, 2) - m(1, 0) * m(0, 2);
  const double s2 = m(0, 0) * m(1, 3) - m(1, 0) * m(0, 3), s3 = m(0, 1) * m(1, 2) - m(1, 1) * m(0, 2);
  const double s4 = m(0, 1) * m(1, 3) - m(1, 1) * m(0, 3), s5 = m(0, 2) * m(1, 3) - m(1, 2) * m(0, 3);
  const double c5 = m(2, 2) * m(3, 3) - m(3, 2) * m(2, 3), c4 = m(2, 1) * m(3, 3) - m(3, 1) * m(2, 3);
  const double c3 = m(2, 1) * m(3, 2) - m(3, 1) * m(2, 2), c2 = m(2, 0) * m(3, 3) - m(3, 0) * m(2, 3);
  const double c1 = m(2, 0) * m(3, 2) - m(3, 0) * m(2, 2), c0 = m(2, 0) * m(3, 1) - m(3, 0) * m(2, 1);
  return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

using Mat3 = std::array<std::array<double, 3>, 3>;  // [row][column]

// The linear part of a transform, as row-major doubles without the translation column. Positions
// use world directly; normals and tangents go through this.
Mat3 upper3(const Mat4& m) {
  Mat3 out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = m[c * 4 + r];
  }
  return out;
}

// The transpose of the inverse: the cofactor matrix over the determinant. A singular upper 3x3
// (possible only when the 4x4 one is not) gives non-finite normals, refused with the vertex data.
Mat3 normal_matrix(const Mat3& a) {
  // Each cofactor is the 2x2 minor of the other two rows and columns. The cyclic indices supply
  // the sign, so no separate sign step is needed.
  Mat3 cof{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
    }
  }
  // Expands along the first row. For a uniform scale of 2 the determinant is 8 and each diagonal
  // cofactor is 4, so normals come out halved; normalised_or_zero restores their length later.
  const double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
  for (auto& row : cof) {
    for (double& v : row) v /= det;
  }
  return cof;
}

// Multiplies the row-major m by (x, y, z) in double, then narrows each component to float.
std::array<float, 3> apply(const Mat3& m, float x, float y, float z) {
  std::array<float, 3> out{};
  for (int r = 0; r < 3; ++r) out[r] = static_cast<float>(m[r][0] * x + m[r][1] * y + m[r][2] * z);
  return out;
}

// Infinite for a zero vector, and zero for a vector whose squared length overflows.
float length_reciprocal(const std::array<float, 3>& v) { return 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

std::array<float, 3> normalised_or_zero(const std::array<float, 3>& v) {
  const float inv = length_reciprocal(v);
  // Both of those cases fail this test, as does NaN, and give the zero vector. (3, 0, 4) becomes
  // (0.6, 0, 0.8).
  if (!(std::isfinite(inv) && inv > 0.0f)) return {};
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

// ---- JSON conventions: a wrong type counts as absent unless a message says otherwise ----

std::optional<uint64_t> index_of(const Value* v) {
  // Only a number the JSON parser classed as an unsigned integer is an index; any other kind of
  // number or value counts as absent.
  if (v == nullptr) return std::nullopt;
  const auto n = v->as_number();
  if (!n || n->kind != json::Number::Kind::U64) return std::nullopt;
  return n->u;
}

std::optional<uint64_t> index_at(const Value& object, std::string_view key) { return index_of(object.find(key)); }

std::optional<double> number_at(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  if (v == nullptr) return std::nullopt;
  const auto n = v->as_number();
  if (!n) return std::nullopt;
  return n->as_f64();
}

// The entry `index` of the top-level array `key`, or null.
const Value* entry(const Value& root, std::string_view key, uint64_t index) {
  const Value* list = root.find(key);
  const Value::Elements* items = list ? list->as_array() : nullptr;
  // A missing key, a non-array or an index past the end all give null, so one null check covers
  // every bad reference.
  if (items == nullptr || index >= items->size()) return nullptr;
  return &(*items)[index];
}

const Value* object_at(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v && v->as_object() ? v : nullptr;
}

// Exactly N numbers, each finite once narrowed to f32; nothing when the value is another shape.
template <size_t N>
std::optional<std::array<float, N>> floats(const Value& v) {
  const Value::Elements* items = v.as_array();
  if (items == nullptr || items->size() != N) return std::nullopt;
  std::array<float, N> out{};
  for (size_t i = 0; i < N; ++i) {
    const auto n = (*items)[i].as_number();
    if (!n) return std::nullopt;
    // A number whose float narrowing is not finite is refused, so matrices, vectors and factors
    // never carry infinities.
    out[i] = json::narrow_to_f32(n->as_f64());
    if (!std::isfinite(out[i])) return std::nullopt;
  }
  return out;
}

// Absent gives the default; present in any other shape fails with `message`.
template <size_t N>
Result<std::array<float, N>> floats_or(const Value& object, std::string_view key, std::array<float, N> fallback,
                                       std::string_view message) {
  const Value* v = object.find(key);
  if (v == nullptr) return fallback;
  auto out = floats<N>(*v);
  if (!out) return Fail(std::string(message));
  return *out;
}

// A missing object, a missing or non-number key, or a value that narrows to a non-finite float all
// give 1.
float factor_or_one(const Value* object, std::string_view key) {
  if (object == nullptr) return 1.0f;
  const auto n = number_at(*object, key);
  const float f = n ? json::narrow_to_f32(*n) : 1.0f;
  return std::isfinite(f) ? f : 1.0f;
}

// Saturates, so the running texture-byte total stays at UINT64_MAX, above any limit, and never
// wraps to a small value.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? UINT64_MAX : out;
}

bool ends_with_or_is(std::string_view name, std::string_view word) {
  // Matches the whole word or the word after an underscore: "glass" and "cockpit_glass" match, but
  // "fiberglass" does not.
  return name == word || (name.size() > word.size() && name.ends_with(word) && name[name.size() - word.size() - 1] == '_');
}

// A buffer view's bytes inside the BIN chunk, and its byteStride when given. A stride that is
// missing or 0 means tightly packed rows.
struct BufferView {
  std::span<const std::byte> bytes;
  std::optional<uint64_t> stride;
};

// State shared by one whole load. root and bin are borrowed from read_glb_model, and the three
// counters are running totals checked against the limits. visited holds every node index walked.
// primitives and named_materials grow in step, so entry i of one belongs to entry i of the other.
struct Load {
  const Value& root;
  std::span<const std::byte> bin;
  const GlbLimits& limits;
  uint64_t texture_bytes = 0;
  uint64_t vertices = 0;
  uint64_t triangles = 0;
  std::set<uint64_t> visited = {};
  std::vector<ModelPrimitive> primitives = {};
  // The material index a primitive named, before the default is resolved.
  std::vector<std::optional<uint64_t>> named_materials = {};
};

Result<BufferView> read_glb_buffer_view(const Load& load, uint64_t index) {
  const Value* view = entry(load.root, "bufferViews", index);
  if (view == nullptr) return Fail("bad bufferView index");
  const auto length = index_at(*view, "byteLength");
  if (!length) return Fail("bufferView without length");
  const uint64_t offset = index_at(*view, "byteOffset").value_or(0);
  uint64_t end = 0;
  // Checked addition, then a bound against the BIN chunk: offset 8 and length 100 in a 104-byte
  // chunk end at 108 and are refused. A file without BIN has an empty chunk, so any view with a
  // non-zero length fails.
  if (__builtin_add_overflow(offset, *length, &end)) return Fail("bufferView range overflows");
  if (end > load.bin.size()) return Fail("bufferView outside the binary chunk");
  return BufferView{load.bin.subspan(offset, *length), index_at(*view, "byteStride")};
}

Result<std::vector<float>> read_glb_accessor(const Load& load, uint64_t index, uint64_t components,
                                             uint64_t row_limit) {
  const Value* accessor = entry(load.root, "accessors", index);
  if (accessor == nullptr) return Fail("bad accessor index");
  const auto rows = index_at(*accessor, "count");
  if (!rows) return Fail("accessor without count");
  // row_limit is the caller's remaining budget, checked before anything is allocated.
  if (*rows > row_limit) return Fail(fmt::format("accessor has {} elements, over the limit of {}", *rows, row_limit));

  const Value* type_value = accessor->find("type");
  const auto type = type_value ? type_value->as_string() : std::nullopt;
  if (!type) return Fail("accessor without type");
  uint64_t have = 0;
  if (*type == "SCALAR") have = 1;
  else if (*type == "VEC2") have = 2;
  else if (*type == "VEC3") have = 3;
  else if (*type == "VEC4") have = 4;
  else return Fail(fmt::format("unsupported accessor type {}", *type));
  if (have != components) return Fail(fmt::format("accessor has {} components, expected {}", have, components));

  const auto component_type = index_at(*accessor, "componentType");
  if (!component_type) return Fail("accessor without componentType");
  uint64_t size = 0;
  switch (*component_type) {
    case 5120: case 5121: size = 1; break;
    case 5122: case 5123: size = 2; break;
    case 5125: case 5126: size = 4; break;
    default: return Fail(fmt::format("unsupported component type {}", *component_type));
  }
  const Value* normalized_value = accessor->find("normalized");
  const bool normalized = normalized_value && normalized_value->as_bool().value_or(false);
  const auto view_index = index_at(*accessor, "bufferView");
  // Without a bufferView there are no bytes to read, so the accessor is refused.
  if (!view_index) return Fail("sparse or empty accessors are not supported");
  auto view = read_glb_buffer_view(load, *view_index);
  if (!view) return Fail(view.error());
  const uint64_t offset = index_at(*accessor, "byteOffset").value_or(0);

  const uint64_t element = components * size;
  uint64_t stride = element;
  // A stride that is missing or 0 packs the rows; a smaller non-zero stride would overlap them.
  if (view->stride && *view->stride != 0) {
    if (*view->stride < element) return Fail("byteStride is smaller than one element");
    stride = *view->stride;
  }
  // The last row starts at stride × (rows − 1) + offset and ends one element later. Three VEC3
  // float rows (element 12) with stride 16 and offset 4 end at 16·2 + 4 + 12 = 48, so the view
  // needs 48 bytes. Each step is overflow-checked, and with no rows nothing is read.
  if (*rows > 0) {
    uint64_t end = 0;
    if (__builtin_mul_overflow(stride, *rows - 1, &end) || __builtin_add_overflow(end, offset, &end) ||
        __builtin_add_overflow(end, element, &end)) {
      return Fail("accessor range overflows");
    }
    if (end > view->bytes.size()) return Fail("accessor outside its view");
  }

  // The row count is below the caller's limit and its bytes lie inside the file: safe to size.
  std::vector<float> out(*rows * components);
  const std::byte* base = view->bytes.data() + offset;
  for (uint64_t r = 0; r < *rows; ++r) {
    const std::byte* row = base + r * stride;
    for (uint64_t c = 0; c < components; ++c) {
      const std::byte* p = row + c * size;
      float v = 0.0f;
      switch (*component_type) {
        // Signed normalised values are divided by their largest positive value and clamped: -128 /
        // 127 is about -1.008, which becomes -1.
        case 5120: {
          int8_t x; std::memcpy(&x, p, 1);
          v = normalized ? std::max(x / 127.0f, -1.0f) : static_cast<float>(x);
          break;
        }
        case 5121: {
          uint8_t x; std::memcpy(&x, p, 1);
          v = normalized ? x / 255.0f : static_cast<float>(x);
          break;
        }
        case 5122: {
          int16_t x; std::memcpy(&x, p, 2);
          v = normalized ? std::max(x / 32767.0f, -1.0f) : static_cast<float>(x);
          break;
        }
        case 5123: {
          uint16_t x; std::memcpy(&x, p, 2);
          v = normalized ? x / 65535.0f : static_cast<float>(x);
          break;
        }
        case 5125: {
          uint32_t x; std::memcpy(&x, p, 4);
          v = static_cast<float>(x);
          break;
        }
        // Only 5126 reaches here, since other types were refused above; its four bytes are copied
        // as a float.
        default: std::memcpy(&v, p, 4); break;
      }
      // One NaN or infinite value anywhere fails the whole accessor.
      if (!std::isfinite(v)) return Fail("accessor holds a non-finite number");
      out[r * components + c] = v;
    }
  }
  return out;
}

// An attribute beside POSITION: nothing when the primitive has none, else exactly `rows` rows.
Result<std::optional<std::vector<float>>> read_glb_attribute(const Load& load, const Value& attributes,
                                                             std::string_view name, uint64_t components,
                                                             uint64_t rows) {
  const auto index = index_at(attributes, name);
  if (!index) return std::nullopt;
  // rows serves first as the limit and then must match exactly, so an attribute with fewer rows
  // than POSITION is refused too.
  auto values = read_glb_accessor(load, *index, components, rows);
  if (!values) return Fail(values.error());
  const uint64_t got = values->size() / components;
  if (got != rows) return Fail(fmt::format("{} has {} rows, POSITION has {}", name, got, rows));
  return std::optional(std::move(*values));
}

Result<std::optional<GlbTexture>> read_glb_texture(Load& load, const Value* info) {
  // No texture info, or info without an index, means the slot is empty. A broken reference after
  // this point is an error.
  if (info == nullptr || !info->as_object()) return std::nullopt;
  const auto texture_index = index_at(*info, "index");
  if (!texture_index) return std::nullopt;
  const Value* texture = entry(load.root, "textures", *texture_index);
  if (texture == nullptr) return Fail("bad texture index");
  const auto source = index_at(*texture, "source");
  if (!source) return Fail("texture without source");
  const Value* image = entry(load.root, "images", *source);
  if (image == nullptr) return Fail("bad image index");
  const auto view_index = index_at(*image, "bufferView");
  if (!view_index) return Fail("only images embedded in the .glb are supported");
  // A string mimeType other than image/png is refused; a missing or non-string one is left to the
  // PNG reader.
  if (const Value* mime = image->find("mimeType")) {
    if (const auto text = mime->as_string(); text && *text != "image/png") {
      return Fail(fmt::format("{} images are not supported (export PNG)", *text));
    }
  }
  auto view = read_glb_buffer_view(load, *view_index);
  if (!view) return Fail(view.error());

  // The sizes are judged from the header, before a row is inflated.
  std::string refusal;
  const uint32_t side = load.limits.max_texture_side;
  // The header callback runs before any row is decoded. It refuses a zero or oversized side, then
  // adds width × height × 4 to one total shared by every texture in the file. A 2048x2048 texture
  // adds 16,777,216 bytes.
  auto png = ui::read_png(
      view->bytes,
      [&](const ui::PngHeader& h) {
        if (h.width == 0 || h.height == 0 || h.width > side || h.height > side) {
          refusal = fmt::format("texture is {}x{}, over the {}x{} limit", h.width, h.height, side, side);
          return false;
        }
        load.texture_bytes = saturating_add(load.texture_bytes, saturating_mul(uint64_t{h.width} * h.height, 4));
        if (load.texture_bytes > load.limits.max_texture_bytes) {
          refusal = fmt::format("textures total over the {} byte limit", load.limits.max_texture_bytes);
          return false;
        }
        return true;
      },
      ui::PngRows::Expanded);
  // A refusal by the callback reports the callback's own message; any other failure reports the
  // reader's.
  if (!png) return Fail(png.error().refused ? refusal : png.error().message);
  if (png->header.kind == ui::PngKind::Palette) return Fail("indexed PNG after EXPAND");

  GlbTexture out;
  out.width = png->header.width;
  out.height = png->header.height;
  auto rgba = ui::png_image_to_rgba(std::move(*png));
  if (!rgba) return Fail("decoded texture has an unexpected size");
  out.pixels = std::move(*rgba);
  return std::optional(std::move(out));
}

Result<GlbMaterial> read_material(Load& load, const Value& m) {
  GlbMaterial out;
  const Value* pbr = object_at(m, "pbrMetallicRoughness");
  // Read in place of a missing pbrMetallicRoughness, so its keys fall back to their defaults
  // through the same calls.
  static const Value kEmpty{Value::Object{}};
  const Value& pbr_or_empty = pbr ? *pbr : kEmpty;
  // The default is whatever GlbMaterial's member initialiser gives base_colour.
  auto base = floats_or<4>(pbr_or_empty, "baseColorFactor", out.base_colour, "baseColorFactor must be 4 numbers");
  if (!base) return Fail(base.error());
  out.base_colour = *base;

  float strength = 1.0f;
  if (const Value* ext = object_at(m, "extensions")) {
    if (const Value* es = object_at(*ext, "KHR_materials_emissive_strength")) {
      // The strength scales the emissive factor: emissive (1, 0.5, 0) with strength 4 becomes (4,
      // 2, 0). Without a number, the strength stays 1.
      if (const auto n = number_at(*es, "emissiveStrength")) strength = json::narrow_to_f32(*n);
    }
  }
  auto emissive = floats_or<3>(m, "emissiveFactor", std::array<float, 3>{}, "emissiveFactor must be 3 numbers");
  if (!emissive) return Fail(emissive.error());
  for (size_t c = 0; c < 3; ++c) out.emissive[c] = (*emissive)[c] * strength;

  // Each slot pairs a texture's info with the member it fills. Every texture read adds to the
  // shared texture-byte total, and the first failure fails the material.
  const std::pair<const Value*, std::optional<GlbTexture> GlbMaterial::*> slots[] = {
      {pbr ? pbr->find("baseColorTexture") : nullptr, &GlbMaterial::base_colour_texture},
      {m.find("normalTexture"), &GlbMaterial::normal_texture},
      {pbr ? pbr->find("metallicRoughnessTexture") : nullptr, &GlbMaterial::metallic_roughness_texture},
      {m.find("emissiveTexture"), &GlbMaterial::emissive_texture},
  };
  for (const auto& [info, slot] : slots) {
    auto texture = read_glb_texture(load, info);
    if (!texture) return Fail(texture.error());
    out.*slot = std::move(*texture);
  }

  out.metallic = factor_or_one(pbr, "metallicFactor");
  out.roughness = factor_or_one(pbr, "roughnessFactor");
  // The strength comes from the occlusionTexture object; without that object it is 1.
  out.occlusion_strength = factor_or_one(object_at(m, "occlusionTexture"), "strength");

  const Value* name_value = m.find("name");
  const std::string_view name = name_value ? name_value->as_string().value_or("") : "";
  const bool named = name_value && name_value->as_string();
  // livery needs the exact name "livery" or any name ending in "_team"; the other flags take the
  // whole word or an underscore suffix.
  out.livery = named && (name == "livery" || name.ends_with("_team"));
  out.glass = named && ends_with_or_is(name, "glass");
  out.rock = named && ends_with_or_is(name, "rock");
  out.plating = named && ends_with_or_is(name, "plating");
  // Without a glass name, BLEND alpha mode makes the material glass. The exception is a material
  // with no base texture, base alpha of at least 0.999 and some emissive component above 0.05.
  if (!out.glass) {
    const Value* mode = m.find("alphaMode");
    const bool blend = mode && mode->as_string() == std::optional<std::string_view>("BLEND");
    // A glowing opaque-coloured panel stays opaque: blending it would wash out its glow.
    const bool glowing_opaque = !out.base_colour_texture && out.base_colour[3] >= 0.999f &&
                                std::any_of(out.emissive.begin(), out.emissive.end(), [](float e) { return e > 0.05f; });
    out.glass = blend && !glowing_opaque;
  }
  return out;
}

// The node's string name, else the mesh's. A missing or empty name gives none.
std::optional<std::string> glb_primitive_name(const Value& node, const Value& mesh) {
  const Value* v = node.find("name");
  if (!v || !v->as_string()) v = mesh.find("name");
  if (!v || !v->as_string()) return std::nullopt;
  std::string_view name = *v->as_string();
  if (name.empty()) return std::nullopt;
  // The cut keeps whole UTF-8 characters. name[cut] is the first byte dropped, and while it is a
  // continuation byte (10xxxxxx) the cut moves back. If é takes bytes 3 and 4 of "abcé" and the
  // cut falls at 4, it moves to 3 and "abc" is kept.
  if (name.size() > kMaxGlbPrimitiveName) {
    size_t cut = kMaxGlbPrimitiveName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  return std::string(name);
}

Result<void> bake_primitive(Load& load, const Value& primitive, const Mat4& world, const Mat3& normals,
                                      bool mirrored, const std::optional<std::string>& name) {
  // A missing mode counts as triangles; any other given mode is refused.
  if (const auto mode = index_at(primitive, "mode"); mode && *mode != 4) return Fail("only triangle lists are supported");
  const Value* attributes = object_at(primitive, "attributes");
  const auto position_index = attributes ? index_at(*attributes, "POSITION") : std::nullopt;
  if (!position_index) return Fail("no POSITION");
  // The vertex budget still left for the whole file caps POSITION's row count.
  const uint64_t budget = load.limits.max_vertices > load.vertices ? load.limits.max_vertices - load.vertices : 0;
  auto positions = read_glb_accessor(load, *position_index, 3, budget);
  if (!positions) return Fail(positions.error());
  const uint64_t n = positions->size() / 3;
  load.vertices += n;

  // Each optional attribute, when present, must have exactly n rows.
  auto normals_in = read_glb_attribute(load, *attributes, "NORMAL", 3, n);
  if (!normals_in) return Fail(normals_in.error());
  auto uvs = read_glb_attribute(load, *attributes, "TEXCOORD_0", 2, n);
  if (!uvs) return Fail(uvs.error());
  auto tangents = read_glb_attribute(load, *attributes, "TANGENT", 4, n);
  if (!tangents) return Fail(tangents.error());

  const Mat3 linear = upper3(world);
  ModelPrimitive out;
  out.name = name;
  out.vertices.resize(n);
  bool finite = true;
  for (uint64_t i = 0; i < n; ++i) {
    PbrVertex& v = out.vertices[i];
    const float* p = positions->data() + i * 3;
    for (int r = 0; r < 3; ++r) {
      // Applies the full column-major world transform, translation included.
      v.position[r] = world[r] * p[0] + world[4 + r] * p[1] + world[8 + r] * p[2] + world[12 + r];
    }
    if (*normals_in) {
      const float* q = (*normals_in)->data() + i * 3;
      // Normals go through the inverse-transpose, which keeps them perpendicular to non-uniformly
      // scaled surfaces, and are then renormalised. Without NORMAL, a vertex keeps PbrVertex's
      // default normal.
      v.normal = normalised_or_zero(apply(normals, q[0], q[1], q[2]));
    }
    if (*tangents) {
      const float* t = (*tangents)->data() + i * 4;
      // Tangents lie in the surface, so they take the plain linear part. w, the handedness sign,
      // is copied unchanged.
      const auto xyz = apply(linear, t[0], t[1], t[2]);
      v.tangent = {xyz[0], xyz[1], xyz[2], t[3]};
    }
    if (*uvs) v.uv = {(**uvs)[i * 2], (**uvs)[i * 2 + 1]};
    // Finite input can still overflow under a large transform, so the transformed results are
    // checked as well.
    for (const float f : v.position) finite = finite && std::isfinite(f);
    for (const float f : v.normal) finite = finite && std::isfinite(f);
    for (const float f : v.tangent) finite = finite && std::isfinite(f);
  }
  if (!finite) return Fail("the mesh has non-finite vertex data after its transform");

  // Saturates, so a huge max_triangles cannot wrap the index cap.
  const uint64_t index_limit = saturating_mul(load.limits.max_triangles, 3);
  const std::string over_model = fmt::format("model has more than {} triangles (the limit; see docs/PERFORMANCE.md)",
                                             load.limits.max_triangles);
  if (const auto index_accessor = index_at(primitive, "indices")) {
    // The count is checked first so that an oversized index list reports the model-wide triangle
    // message and not the accessor's.
    if (const Value* a = entry(load.root, "accessors", *index_accessor)) {
      if (const auto count = index_at(*a, "count"); count && *count > index_limit) return Fail(over_model);
    }
    auto values = read_glb_accessor(load, *index_accessor, 1, index_limit);
    if (!values) return Fail(values.error());
    out.indices.reserve(values->size());
    for (const float f : *values) {
      // Finite by the accessor's check; negative saturates to 0, past u32 to its largest.
      out.indices.push_back(f <= 0.0f ? 0u : f >= 4294967295.0f ? 4294967295u : static_cast<uint32_t>(f));
    }
  } else {
    // Without indices, every three vertices in order form a triangle.
    if (n > index_limit) return Fail(fmt::format("more than {} triangles", load.limits.max_triangles));
    out.indices.resize(n);
    for (uint64_t i = 0; i < n; ++i) out.indices[i] = static_cast<uint32_t>(i);
  }
  if (out.indices.size() % 3 != 0) return Fail("index count is not a multiple of 3");
  // Each primitive has its own vertex list, so an index must name one of this primitive's n
  // vertices.
  if (std::any_of(out.indices.begin(), out.indices.end(), [&](uint32_t i) { return i >= n; })) {
    return Fail("an index points past the last vertex");
  }
  // This is the triangle total across the whole file.
  load.triangles += out.indices.size() / 3;
  if (load.triangles > load.limits.max_triangles) return Fail(over_model);
  // A mirroring transform turns the faces inside out; swapping two corners turns them back.
  if (mirrored) {
    // Swapping corners 1 and 2 turns triangle (0, 1, 2) into (0, 2, 1), which reverses its
    // winding.
    for (size_t t = 0; t + 2 < out.indices.size(); t += 3) std::swap(out.indices[t + 1], out.indices[t + 2]);
  }
  // Tangents are generated from positions, normals and UVs only when the file supplies none.
  if (!*tangents) generate_glb_tangents(out.vertices, out.indices);
  // The material index is kept beside the primitive and resolved only once read_glb_model knows
  // where the default material sits.
  load.named_materials.push_back(index_at(primitive, "material"));
  load.primitives.push_back(std::move(out));
  return {};
}

Result<void> bake_mesh(Load& load, const Value& node, uint64_t mesh_index, const Mat4& world) {
  const double det = determinant4(world);
  // Refuses a transform that collapses volume; a negative determinant marks mirroring instead.
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return Fail("a node's transform flattens the mesh (zero scale)");
  // One normal matrix per node serves every primitive of its mesh.
  const Mat3 normals = normal_matrix(upper3(world));
  const Value* mesh = entry(load.root, "meshes", mesh_index);
  const Value* primitives = mesh ? mesh->find("primitives") : nullptr;
  const Value::Elements* list = primitives ? primitives->as_array() : nullptr;
  if (list == nullptr) return Fail("bad mesh index or mesh without primitives");
  // Every primitive of the mesh gets the same name.
  const std::optional<std::string> name = glb_primitive_name(node, *mesh);
  for (const Value& primitive : *list) {
    auto baked = bake_primitive(load, primitive, world, normals, det < 0.0, name);
    if (!baked) return baked;
  }
  return {};
}

// A matrix replaces translation, rotation and scale outright. Otherwise the three combine as
// T·R·S, with defaults (0, 0, 0), (0, 0, 0, 1) and (1, 1, 1).
Result<Mat4> local_matrix(const Value& node) {
  if (const Value* m = node.find("matrix")) {
    auto matrix = floats<16>(*m);
    if (!matrix) return Fail("node matrix must be 16 numbers");
    return *matrix;
  }
  auto t = floats_or<3>(node, "translation", {0, 0, 0}, "node translation must be 3 numbers");
  if (!t) return Fail(t.error());
  auto s = floats_or<3>(node, "scale", {1, 1, 1}, "node scale must be 3 numbers");
  if (!s) return Fail(s.error());
  auto q = floats_or<4>(node, "rotation", {0, 0, 0, 1}, "node rotation must be 4 numbers");
  if (!q) return Fail(q.error());
  const double len2 = double{(*q)[0]} * (*q)[0] + double{(*q)[1]} * (*q)[1] + double{(*q)[2]} * (*q)[2] +
                      double{(*q)[3]} * (*q)[3];
  // A quaternion that is not unit length is normalised, not refused; only a near-zero one, which
  // has no direction, fails.
  if (len2 < 1e-12) return Fail("node rotation is not a rotation");
  const double inv = 1.0 / std::sqrt(len2);
  const double x = (*q)[0] * inv, y = (*q)[1] * inv, z = (*q)[2] * inv, w = (*q)[3] * inv;
  // Rotation columns scaled by the scale's components, translation in the last column.
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  Mat4 out = kIdentity;
  for (int c = 0; c < 3; ++c) {
    // Scaling column c by s[c] gives R·S: scale (2, 1, 1) with no rotation puts (2, 0, 0) in
    // column 0.
    for (int row = 0; row < 3; ++row) out[c * 4 + row] = static_cast<float>(r[row][c] * (*s)[c]);
  }
  for (int row = 0; row < 3; ++row) out[12 + row] = (*t)[row];
  return out;
}

Result<void> walk_glb_node(Load& load, uint64_t index, const Mat4& parent, uint64_t level) {
  // Caps the recursion depth of the walk.
  if (level > load.limits.max_depth) return Fail(fmt::format("nodes nest deeper than {}", load.limits.max_depth));
  // A node may be walked only once across all roots. This refuses cycles, shared children and a
  // root listed twice.
  if (!load.visited.insert(index).second) return Fail("a node is used twice (nodes must form a tree)");
  // visited counts distinct nodes, so this caps the total number walked.
  if (load.visited.size() > load.limits.max_nodes) return Fail(fmt::format("more than {} nodes", load.limits.max_nodes));
  const Value* node = entry(load.root, "nodes", index);
  if (node == nullptr) return Fail("bad node index");
  auto local = local_matrix(*node);
  if (!local) return Fail(local.error());
  const Mat4 world = multiply(parent, *local);
  if (const auto mesh = index_at(*node, "mesh")) {
    auto baked = bake_mesh(load, *node, *mesh, world);
    if (!baked) return baked;
  }
  if (const Value* children = node->find("children")) {
    const Value::Elements* list = children->as_array();
    if (list == nullptr) return Fail("children must be a list");
    for (const Value& child : *list) {
      // A child entry that is not an index fails the walk, unlike a bad root entry, which
      // read_glb_model skips.
      const auto child_index = index_of(&child);
      if (!child_index) return Fail("bad child index");
      auto walked = walk_glb_node(load, *child_index, world, level + 1);
      if (!walked) return walked;
    }
  }
  return {};
}

// Copies four bytes starting at `at`; every caller has already checked that they lie inside the
// span.
uint32_t u32_at(std::span<const std::byte> bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

}  // namespace

// The material given to primitives that name none, or name one past the file's list: mid grey,
// opaque, non-metallic and fairly rough.
GlbMaterial glb_default_material() {
  GlbMaterial m;
  m.base_colour = {0.5f, 0.5f, 0.5f, 1.0f};
  m.metallic = 0.0f;
  m.roughness = 0.8f;
  return m;
}

// Sums per-vertex tangent (s) and bitangent (b) directions from each triangle's UV gradients. It
// then makes each tangent perpendicular to its normal and sets w to the handedness. Triangles with
// an out-of-range index or zero UV area add nothing.
void generate_glb_tangents(std::span<PbrVertex> vertices, std::span<const uint32_t> indices) {
  using V3 = std::array<float, 3>;
  auto sub = [](const auto& a, const auto& b) { return V3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
  auto dot = [](const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  std::vector<V3> s(vertices.size()), b(vertices.size());
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const uint32_t i[3] = {indices[t], indices[t + 1], indices[t + 2]};
    if (i[0] >= vertices.size() || i[1] >= vertices.size() || i[2] >= vertices.size()) continue;
    const PbrVertex &v0 = vertices[i[0]], &v1 = vertices[i[1]], &v2 = vertices[i[2]];
    const V3 e1 = sub(v1.position, v0.position), e2 = sub(v2.position, v0.position);
    const float du1 = v1.uv[0] - v0.uv[0], dv1 = v1.uv[1] - v0.uv[1];
    const float du2 = v2.uv[0] - v0.uv[0], dv2 = v2.uv[1] - v0.uv[1];
    // r is twice the signed UV area of the triangle; below 1e-12 the UVs give no direction.
    const float r = du1 * dv2 - du2 * dv1;
    if (std::abs(r) < 1e-12f) continue;
    const float f = 1.0f / r;
    V3 sdir{}, tdir{};
    for (int c = 0; c < 3; ++c) {
      // Solves e1 = du1·s + dv1·t and e2 = du2·s + dv2·t for s and t.
      sdir[c] = (e1[c] * dv2 - e2[c] * dv1) * f;
      tdir[c] = (e2[c] * du1 - e1[c] * du2) * f;
    }
    // Every corner receives the same directions, summed over all triangles that share the vertex.
    for (const uint32_t k : i) {
      for (int c = 0; c < 3; ++c) {
        s[k][c] += sdir[c];
        b[k][c] += tdir[c];
      }
    }
  }
  for (size_t k = 0; k < vertices.size(); ++k) {
    const V3& n = vertices[k].normal;
    const float d = dot(n, s[k]);
    // Removes the part of the tangent along the normal, which baking left unit length or zero.
    V3 t = normalised_or_zero(V3{s[k][0] - n[0] * d, s[k][1] - n[1] * d, s[k][2] - n[2] * d});
    // When there is no usable tangent, one is built perpendicular to the normal from the normal
    // alone. For n = (0, 0, 1), sign is 1, a is -0.5 and t = (0, 1, 0).
    if (t == V3{}) {
      const float sign = n[2] >= 0.0f ? 1.0f : -1.0f;
      const float a = -1.0f / (sign + n[2]);
      t = {n[0] * n[1] * a, sign + n[1] * n[1] * a, -n[1]};
    }
    const V3 c{n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
    // w is -1 when the summed bitangent points against n × t, which marks mirrored UVs.
    const float w = dot(c, b[k]) < 0.0f ? -1.0f : 1.0f;
    vertices[k].tangent = {t[0], t[1], t[2], w};
  }
}

std::expected<GlbModel, std::string> read_glb_model(std::span<const std::byte> file, const GlbLimits& limits) {
  // The size cap is checked first. Then comes a 12-byte header (magic, version, length), which
  // must be followed by at least one 8-byte chunk header.
  if (file.size() > limits.max_file_bytes) return Fail(fmt::format("file is over the {} byte limit", limits.max_file_bytes));
  if (file.size() < 20 || std::memcmp(file.data(), "glTF", 4) != 0) return Fail("not a .glb file");
  if (u32_at(file, 4) != 2) return Fail("only glTF 2.0 is supported");

  std::optional<std::span<const std::byte>> json_chunk;
  std::span<const std::byte> bin;
  size_t at = 12;
  // Chunks follow the header, each an 8-byte header (length, then type) and its data. Unknown
  // types are skipped, and a later BIN chunk replaces an earlier one.
  while (file.size() - at >= 8) {
    const uint32_t length = u32_at(file, at);
    const std::span<const std::byte> type = file.subspan(at + 4, 4);
    // Written as a subtraction so it cannot overflow; the loop test guarantees at + 8 ≤ size.
    if (length > file.size() - at - 8) return Fail("chunk runs past the end of the file");
    const std::span<const std::byte> data = file.subspan(at + 8, length);
    if (std::memcmp(type.data(), "JSON", 4) == 0) {
      // One document, at the front: a second one would leave the first unread, broken or not.
      if (json_chunk) return Fail("more than one JSON chunk");
      if (at != 12) return Fail("the JSON chunk is not the first chunk");
      json_chunk = data;
    } else if (std::memcmp(type.data(), "BIN\0", 4) == 0) {
      bin = data;
    }
    // Chunks are padded to four bytes; padding may run past the end, which just ends the walk.
    const size_t next = at + 8 + size_t{length} + ((4 - length % 4) % 4);
    if (next > file.size()) break;
    at = next;
  }
  if (!json_chunk) return Fail("no JSON chunk");
  auto root = json::parse_value(std::string_view(reinterpret_cast<const char*>(json_chunk->data()), json_chunk->size()));
  if (!root) return Fail(root.error());

  // load borrows root and the file's bytes, so it must not outlive this call.
  Load load{.root = *root, .bin = bin, .limits = limits};
  GlbModel model;
  if (const Value* list = root->find("materials"); list && list->as_array()) {
    const Value::Elements& items = *list->as_array();
    if (items.size() > limits.max_materials) return Fail(fmt::format("more than {} materials", limits.max_materials));
    static const Value kEmpty{Value::Object{}};
    for (const Value& m : items) {
      // A material entry that is not an object is read as an empty object, which gives every
      // default.
      auto material = read_material(load, m.as_object() ? m : kEmpty);
      if (!material) return Fail(material.error());
      model.materials.push_back(std::move(*material));
    }
  }
  const uint64_t file_materials = model.materials.size();
  // The default material sits right after the file's own materials, at index file_materials.
  model.materials.push_back(glb_default_material());

  // The scene named by "scene", else scene 0. A missing scene leaves no roots, and the file then
  // fails as having no triangle meshes.
  const Value* scene = entry(*root, "scenes", index_at(*root, "scene").value_or(0));
  const Value* roots = scene && scene->as_object() ? scene->find("nodes") : nullptr;
  if (roots && roots->as_array()) {
    for (const Value& r : *roots->as_array()) {
      const auto index = index_of(&r);
      // Root entries that are not indices are skipped.
      if (!index) continue;
      auto walked = walk_glb_node(load, *index, kIdentity, 0);
      if (!walked) return Fail(walked.error());
    }
  }
  if (load.primitives.empty()) return Fail("the file has no triangle meshes");
  for (size_t i = 0; i < load.primitives.size(); ++i) {
    const auto named = load.named_materials[i];
    // A primitive with no material, or one past the file's list, uses the default: with two file
    // materials, index 5 and no index both become 2.
    load.primitives[i].material = named && *named < file_materials ? *named : file_materials;
  }
  model.primitives = std::move(load.primitives);
  return model;
}

std::expected<GlbModel, std::string> read_glb_model_file(const std::filesystem::path& path, const GlbLimits& limits) {
  const auto bytes =
      read_whole_file(path, limits.max_file_bytes, fmt::format("file is over the {} byte limit", limits.max_file_bytes));
  if (!bytes) return std::unexpected(bytes.error());
  return read_glb_model(std::as_bytes(std::span(*bytes)), limits);
}

}  // namespace hv::client

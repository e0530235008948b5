/*
 * Serialises a GlbModel into binary glTF bytes. The JSON text is built as strings while a Builder
 * gathers every vertex column, index list and PNG-encoded texture into one binary chunk. Builder
 * hands out view, accessor and image indices in the order things are added, and write_glb_model
 * puts those indices straight into its material, mesh and node entries, so the order of its calls
 * fixes the numbering. glb_container then wraps the finished JSON and binary chunk in the 12-byte
 * header and two padded chunks.
 */
#include "hv_client/mesh/glb_writer.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "hv_client/ui/picture.hpp"
#include "hv_json/number.hpp"

namespace hv::client {
namespace {

// Writes the four bytes of v as they lie in memory; used for the header's version and length
// fields and the chunk lengths.
void append_u32(std::vector<std::byte>& out, uint32_t v) {
  const auto* p = reinterpret_cast<const std::byte*>(&v);
  out.insert(out.end(), p, p + 4);
}

template <typename T>
void append_raw(std::vector<std::byte>& out, std::span<const T> values) {
  const auto bytes = std::as_bytes(values);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A JSON array of the floats, each written by json::append_f32; an empty span gives "[]".
std::string floats(std::span<const float> values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    json::append_f32(out, values[i]);
  }
  return out + "]";
}

// Views and accessors as they are added to one binary chunk, each view starting on 4 bytes.
struct Builder {
  std::vector<std::byte> bin;
  std::vector<std::string> views;
  std::vector<std::string> accessors;
  std::vector<std::string> images;

  // Zero-pads the chunk to a multiple of 4 first, so the recorded offset is the padded one: with 6
  // bytes already in bin, two zeros go in and the view starts at byteOffset 8. Returns the new
  // view's index.
  size_t view(std::span<const std::byte> bytes) {
    while (bin.size() % 4 != 0) bin.push_back(std::byte{0});
    views.push_back(fmt::format(R"({{"buffer":0,"byteOffset":{},"byteLength":{}}})", bin.size(), bytes.size()));
    bin.insert(bin.end(), bytes.begin(), bytes.end());
    return views.size() - 1;
  }

  // Column `offset` of the vertices, `components` floats wide.
  size_t attribute(const std::vector<PbrVertex>& vertices, size_t offset, int components) {
    // Each vertex is copied as its first 12 floats, so offsets follow that layout: position at 0,
    // normal at 3, tangent at 6, texture coordinates at 10.
    std::vector<float> values;
    for (const PbrVertex& v : vertices) {
      float row[12];
      std::memcpy(row, &v, sizeof row);
      values.insert(values.end(), row + offset, row + offset + components);
    }
    const size_t v = view(std::as_bytes(std::span<const float>(values)));
    // Indexed by the component count, so 2 gives VEC2; 5126 is glTF's code for 32-bit floats.
    static constexpr std::string_view kTypes[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
    accessors.push_back(fmt::format(R"({{"bufferView":{},"componentType":5126,"count":{},"type":"{}"}})", v,
                                    vertices.size(), kTypes[components]));
    return accessors.size() - 1;
  }

  // One view and one accessor per index list, as 32-bit unsigned integers (glTF component type
  // 5125).
  size_t indices(const std::vector<uint32_t>& list) {
    const size_t v = view(std::as_bytes(std::span<const uint32_t>(list)));
    accessors.push_back(fmt::format(R"({{"bufferView":{},"componentType":5125,"count":{},"type":"SCALAR"}})", v,
                                    list.size()));
    return accessors.size() - 1;
  }

  // Each texture becomes its own PNG in the binary chunk, with an image entry naming its view; the
  // returned index counts images in the order they were added.
  size_t image(const GlbTexture& t) {
    const std::vector<std::byte> png =
        ui::encode_png({{t.width, t.height, 8, ui::PngKind::Rgba}, t.pixels, {}, {}});
    images.push_back(fmt::format(R"({{"bufferView":{},"mimeType":"image/png"}})", view(png)));
    return images.size() - 1;
  }
};

// Only one flag can be written as the name, and they are checked in this order, so a material with
// glass and rock both set is written as glass; no flag gives an empty name.
std::string_view flag_name(const GlbMaterial& m) {
  if (m.glass) return "glass";
  if (m.livery) return "livery";
  if (m.rock) return "rock";
  if (m.plating) return "plating";
  return "";
}

std::string string_literal(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::vector<std::byte> glb_container(std::string_view json, std::span<const std::byte> bin) {
  std::vector<std::byte> out;
  // Each chunk is rounded up to 4 bytes: a 10-byte JSON and a 6-byte binary give 12 and 8, so
  // total is 12 + 8 + 12 + 8 + 8 = 48. An empty bin drops the BIN chunk and its 8-byte header.
  const size_t json_padded = (json.size() + 3) / 4 * 4;
  const size_t bin_padded = (bin.size() + 3) / 4 * 4;
  const size_t total = 12 + 8 + json_padded + (bin.empty() ? 0 : 8 + bin_padded);
  out.reserve(total);
  out.insert(out.end(), {std::byte{'g'}, std::byte{'l'}, std::byte{'T'}, std::byte{'F'}});
  append_u32(out, 2);
  append_u32(out, static_cast<uint32_t>(total));
  append_u32(out, static_cast<uint32_t>(json_padded));
  out.insert(out.end(), {std::byte{'J'}, std::byte{'S'}, std::byte{'O'}, std::byte{'N'}});
  append_raw(out, std::span<const char>(json.data(), json.size()));
  // Spaces pad the JSON chunk so the padded text still parses as the same JSON.
  out.resize(out.size() + json_padded - json.size(), std::byte{' '});
  if (!bin.empty()) {
    append_u32(out, static_cast<uint32_t>(bin_padded));
    out.insert(out.end(), {std::byte{'B'}, std::byte{'I'}, std::byte{'N'}, std::byte{0}});
    out.insert(out.end(), bin.begin(), bin.end());
    out.resize(out.size() + bin_padded - bin.size(), std::byte{0});
  }
  return out;
}

std::vector<std::byte> write_glb_model(const GlbModel& model) {
  Builder b;
  std::string materials;
  // The last material is the default one the reader appends, so it is left out; an empty list
  // writes no materials.
  const size_t file_materials = model.materials.empty() ? 0 : model.materials.size() - 1;
  std::string textures;
  size_t texture_count = 0;
  // Every texture gets its own image and texture entry, so texture n uses image n. The calls below
  // (base colour, metallic-roughness, normal, emissive, for each material in turn) fix that
  // numbering. Returns the textureInfo text, or an empty string when the slot is unset.
  auto texture = [&](const std::optional<GlbTexture>& t) -> std::string {
    if (!t) return {};
    const size_t image = b.image(*t);
    textures += fmt::format(R"({}{{"source":{}}})", texture_count ? "," : "", image);
    return fmt::format(R"({{"index":{}}})", texture_count++);
  };
  for (size_t i = 0; i < file_materials; ++i) {
    const GlbMaterial& m = model.materials[i];
    std::string pbr = fmt::format(R"("baseColorFactor":{},"metallicFactor":{},"roughnessFactor":{})",
                                  floats(m.base_colour), json::format_f32(m.metallic), json::format_f32(m.roughness));
    if (const std::string t = texture(m.base_colour_texture); !t.empty()) pbr += ",\"baseColorTexture\":" + t;
    if (const std::string t = texture(m.metallic_roughness_texture); !t.empty()) pbr += ",\"metallicRoughnessTexture\":" + t;
    std::string entry = fmt::format(R"({{"name":{},"pbrMetallicRoughness":{{{}}},"emissiveFactor":{})",
                                    string_literal(flag_name(m)), pbr, floats(m.emissive));
    if (const std::string t = texture(m.normal_texture); !t.empty()) entry += ",\"normalTexture\":" + t;
    if (const std::string t = texture(m.emissive_texture); !t.empty()) entry += ",\"emissiveTexture\":" + t;
    // Only a strength other than 1 is written, since 1 is what a material holds without the entry.
    if (m.occlusion_strength != 1.0f) {
      // The strength travels on an occlusion texture entry whose image the loader never reads.
      entry += fmt::format(R"(,"occlusionTexture":{{"strength":{}}})", json::format_f32(m.occlusion_strength));
    }
    materials += (i ? "," : "") + entry + "}";
  }

  std::string meshes, nodes, roots;
  for (size_t p = 0; p < model.primitives.size(); ++p) {
    const ModelPrimitive& prim = model.primitives[p];
    // Four float columns per primitive, taken at the offsets of the 12-float vertex layout that
    // attribute() copies from.
    const size_t position = b.attribute(prim.vertices, 0, 3);
    const size_t normal = b.attribute(prim.vertices, 3, 3);
    const size_t tangent = b.attribute(prim.vertices, 6, 4);
    const size_t uv = b.attribute(prim.vertices, 10, 2);
    const size_t indices = b.indices(prim.indices);
    std::string material;
    // A material index at or past the written ones, including the dropped default, gets no field,
    // so reading back gives the default material.
    if (prim.material < file_materials) material = fmt::format(R"(,"material":{})", prim.material);
    meshes += fmt::format(
        R"({}{{"primitives":[{{"attributes":{{"POSITION":{},"NORMAL":{},"TANGENT":{},"TEXCOORD_0":{}}},"indices":{}{}}}]}})",
        p ? "," : "", position, normal, tangent, uv, indices, material);
    const std::string name = prim.name ? fmt::format(R"(,"name":{})", string_literal(*prim.name)) : std::string();
    // Node p holds mesh p and is also listed as root p, so primitives come back in this order.
    nodes += fmt::format(R"({}{{"mesh":{}{}}})", p ? "," : "", p, name);
    roots += fmt::format("{}{}", p ? "," : "", p);
  }

  auto list = [](const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out + "]";
  };
  std::string json = fmt::format(
      R"({{"asset":{{"version":"2.0","generator":"hv_packtool"}},"scene":0,"scenes":[{{"nodes":[{}]}}],"nodes":[{}],"meshes":[{}],"materials":[{}],"textures":[{}],"images":{},"accessors":{},"bufferViews":{})",
      roots, nodes, meshes, materials, textures, list(b.images), list(b.accessors), list(b.views));
  // byteLength counts the chunk before glb_container's final padding; each view inside it already
  // starts on a 4-byte offset.
  json += fmt::format(R"(,"buffers":[{{"byteLength":{}}}]}})", b.bin.size());
  return glb_container(json, b.bin);
}

}  // namespace hv::client

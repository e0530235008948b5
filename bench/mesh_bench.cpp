// Building a capital-class mesh definition at its ceiling: about 120,000 triangles from mirrored
// groups of lofts, boxes, beams, prisms and plates, the way a hull is authored. Start-up and the
// live reload build every mesh this way, so the whole build must stay within 60 ms.
// Also the start-up's load of the shipped meshes folder into a catalog (within 150 ms) and a
// cockpit's planet display along 200 frame segments (within 20 ms).
// The live reload: a poll of two folders of 60 files with nothing changed within 0.5 ms (it runs
// every half second inside a frame), and one changed 2,000-triangle mesh re-read and uploaded again
// into its slot of a headless renderer within 20 ms.
// Ship packs: decoding a 2048 x 2048 BC7 chain within 40 ms (150 Mpixel/s), BC5 at 400 Mpixel/s,
// and reading a 96 MiB pack (texture levels and geometry copied out) within 120 ms once its bytes
// are in memory. Loading the shipped cockpit pack as the cockpit set does, with its canopy dome
// traced over its glass and the lenses over its instruments (the uploads left out): within 50 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_client/hud/cockpit_model.hpp"
#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/glb_writer.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/mesh/pack_texture.hpp"
#include "hv_client/mesh/pack_writer.hpp"
#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/mesh/part_builder.hpp"
#include "hv_client/mesh/procedural.hpp"
#include "hv_client/mesh/mesh_watch.hpp"
#include "hv_client/game/mesh_reload.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_client/mesh/skybox.hpp"
#include "hv_json/value.hpp"

namespace {

using namespace hv::client;

// 50 mirrored groups of 1,184 triangles each (2,368 with their mirror images) and 125 boxes:
// 119,900 triangles, just under the capital ceiling.
std::string capital_parts() {
  std::string parts = "[";
  for (int g = 0; g < 50; ++g) {
    const float z = -250.0f + 10.0f * static_cast<float>(g);
    parts += R"({"op": "mirror_x", "parts": [)";
    parts += R"({"op": "loft", "sections": [)";
    for (int s = 0; s < 16; ++s) {
      parts += fmt::format("{}[{}, {}, {}, {}]", s ? ", " : "", z + 0.5f * static_cast<float>(s),
                           4.0f + 0.1f * static_cast<float>(s % 5), 3.0f, 0.25f * static_cast<float>(s % 3));
    }
    parts += fmt::format(R"(], "top": {{"base": [0.5, 0.55, 0.6], "jitter": {{"seed": {}, "amount": 0.05}}}}, )"
                         R"("bottom": [0.3, 0.3, 0.35], "centre_x": 6, "sides": 24, "seed": {}}})",
                         g, g * 13);
    for (int k = 0; k < 10; ++k) {
      parts += fmt::format(R"(, {{"op": "box", "half": [1, 0.5, 2], "at": [{}, {}, {}], "color": [0.4, 0.4, 0.45], "tint": 0.3}})",
                           3 + k, k % 4, z + static_cast<float>(k) * 0.7f);
      parts += fmt::format(R"(, {{"op": "beam", "from": [{}, 2, {}], "to": [{}, 3, {}], "half_width": 0.2, "color": [0.2, 0.2, 0.2]}})",
                           2 + k, z, 4 + k, z + 5);
    }
    for (int k = 0; k < 4; ++k) {
      parts += fmt::format(R"(, {{"op": "prism", "from": [8, {}, {}], "to": [8, {}, {}], "radius_from": 1.5, "radius_to": 0.5, "sides": 12, "color": [0.6, 0.6, 0.6]}})",
                           k, z, k, z + 4);
    }
    for (int k = 0; k < 2; ++k) {
      parts += fmt::format(R"(, {{"op": "plate", "corners": [[2, 4, {}], [6, 4, {}], [6, 4, {}], [2, 4, {}]], "thickness": 0.2, "color": [0.5, 0.5, 0.5], "opacity": 0.8}})",
                           z + k, z + k, z + k + 1, z + k + 1);
    }
    parts += "]}, ";
  }
  for (int k = 0; k < 125; ++k) {
    parts += fmt::format(R"({}{{"op": "box", "half": [0.5, 0.5, 0.5], "at": [0, {}, 0], "color": [1, 1, 1]}})",
                         k ? ", " : "", k);
  }
  return parts + "]";
}

// Reading the document and building its triangles, as the mesh catalog does for each file.
void BM_CapitalMeshFromText(benchmark::State& state) {
  const std::string text = capital_parts();
  const MeshReadContext ctx{"capital_bench.json", {}};
  size_t triangles = 0;
  for (auto _ : state) {
    auto parts = hv::json::parse_value(text);
    if (!parts) {
      state.SkipWithError(parts.error().c_str());
      return;
    }
    MeshBuildState build = mesh_build_state(MeshClass::capital);
    FlatTriangles list;
    auto built = build_mesh_parts(ctx, build, MeshClass::capital, *parts, "parts", 0, list);
    if (!built) {
      state.SkipWithError(built.error().c_str());
      return;
    }
    triangles = list.size() / 3;
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_CapitalMeshFromText)->Unit(benchmark::kMillisecond);

// The part builder alone on an already read document.
void BM_CapitalMeshBuild(benchmark::State& state) {
  auto parts = hv::json::parse_value(capital_parts());
  if (!parts) {
    state.SkipWithError(parts.error().c_str());
    return;
  }
  const MeshReadContext ctx{"capital_bench.json", {}};
  for (auto _ : state) {
    MeshBuildState build = mesh_build_state(MeshClass::capital);
    FlatTriangles list;
    auto built = build_mesh_parts(ctx, build, MeshClass::capital, *parts, "parts", 0, list);
    if (!built) {
      state.SkipWithError(built.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_CapitalMeshBuild)->Unit(benchmark::kMillisecond);

// Every file of the game's own meshes folder read, checked and built, as the start-up does.
void BM_ShippedMeshFolder(benchmark::State& state) {
  size_t meshes = 0;
  for (auto _ : state) {
    auto catalog = load_mesh_folder(HV_DATA_DIR, std::nullopt);
    if (!catalog) {
      state.SkipWithError(catalog.error().c_str());
      return;
    }
    meshes = catalog->size();
    benchmark::DoNotOptimize(catalog->begin()->second.triangles.data());
  }
  state.counters["meshes"] = static_cast<double>(meshes);
}
BENCHMARK(BM_ShippedMeshFolder)->Unit(benchmark::kMillisecond);

// Takes every upload and keeps nothing, so only the reading and the geometry are timed.
struct DiscardingModels final : PbrModelList {
  std::uint64_t add_pack(const ShipPack&) override { return 0; }
  CockpitPackModels add_cockpit_pack(const ShipPack&, std::span<const PartBox> boxes) override {
    CockpitPackModels out;
    for (std::size_t k = 0; k < boxes.size(); ++k) out.parts.push_back(k + 1);
    return out;
  }
  std::uint64_t add_gltf(const GlbModel&) override { return 0; }
  void add_mesh(std::uint64_t, const ModelPrimitive& mesh, std::uint32_t) override {
    benchmark::DoNotOptimize(mesh.vertices.data());
  }
};

void BM_ShippedCockpitModelLoad(benchmark::State& state) {
  auto meshes = load_mesh_folder(HV_DATA_DIR, std::nullopt);
  const auto cockpit = meshes ? meshes->find("cockpit") : MeshCatalog::iterator{};
  if (!meshes || cockpit == meshes->end() || !cockpit->second.model) {
    state.SkipWithError("the shipped cockpit names no model");
    return;
  }
  DiscardingModels models;
  const CockpitModelSource source{std::filesystem::path(HV_DATA_DIR) / "models", models, [](std::string_view) {}, {}};
  for (auto _ : state) {
    auto model = load_cockpit_model(source, *cockpit->second.model, cockpit->second.moving_parts);
    if (!model) {
      state.SkipWithError("the shipped cockpit model does not load");
      return;
    }
    const ModelPrimitive panes = instrument_panes(model->instruments ? *model->instruments : *cockpit->second.instruments);
    benchmark::DoNotOptimize(panes.vertices.data());
  }
}
BENCHMARK(BM_ShippedCockpitModelLoad)->Unit(benchmark::kMillisecond);

// A canopy frame of 200 segments: 20 ribs of 10 segments each across the view.
std::vector<std::vector<Vec3f>> canopy_frame() {
  std::vector<std::vector<Vec3f>> lines;
  for (int rib = 0; rib < 20; ++rib) {
    std::vector<Vec3f> line;
    const float x = -1.5f + 0.15f * static_cast<float>(rib);
    for (int k = 0; k <= 10; ++k) line.push_back({x, -0.5f + 0.2f * static_cast<float>(k), -1.0f - 0.02f * static_cast<float>(k)});
    lines.push_back(std::move(line));
  }
  return lines;
}

void BM_PlanetDisplay200Segments(benchmark::State& state) {
  const std::vector<Segment> segments = collect_polyline_segments(canopy_frame());
  size_t triangles = 0;
  for (auto _ : state) {
    const FlatTriangles shell = build_planet_display_mesh(segments);
    triangles = shell.size() / 3;
    benchmark::DoNotOptimize(shell.data());
  }
  state.counters["segments"] = static_cast<double>(segments.size());
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_PlanetDisplay200Segments)->Unit(benchmark::kMillisecond);

// A 2048 x 2048 chain of blocks from a real encode: a smooth pattern, so that the BC7 blocks are
// mode 6 as the pack tool writes them and the BC5 ones use both palettes' steps.
PackTexture bench_texture(PackTextureFormat format) {
  RgbaImage image{2048, 2048, std::vector<uint8_t>(size_t{2048} * 2048 * 4)};
  for (uint32_t y = 0; y < 2048; ++y) {
    for (uint32_t x = 0; x < 2048; ++x) {
      uint8_t* p = &image.pixels[(size_t{y} * 2048 + x) * 4];
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(y * 3 ^ x);
      p[2] = static_cast<uint8_t>((x + y) / 16);
      p[3] = 255;
    }
  }
  return encode_pack_texture(image, format);
}

void decode_chain(benchmark::State& state, PackTextureFormat format) {
  const PackTexture texture = bench_texture(format);
  int64_t pixels = 0;
  for (auto _ : state) {
    for (uint32_t level = 0; level < texture.levels.size(); ++level) {
      const DecodedLevel decoded = decode_pack_texture_level(texture, level);
      benchmark::DoNotOptimize(decoded.pixels.data());
      pixels += int64_t{decoded.width} * decoded.height;
    }
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void BM_DecodeBc7Chain2048(benchmark::State& state) { decode_chain(state, PackTextureFormat::Bc7Srgb); }
BENCHMARK(BM_DecodeBc7Chain2048)->Unit(benchmark::kMillisecond);

void BM_DecodeBc5Chain2048(benchmark::State& state) { decode_chain(state, PackTextureFormat::Bc5Unorm); }
BENCHMARK(BM_DecodeBc5Chain2048)->Unit(benchmark::kMillisecond);

// The floor under both decodes: allocating and clearing the output of every level of the same
// chain, with no block decoded.
void BM_DecodedChainBuffers2048(benchmark::State& state) {
  int64_t pixels = 0;
  for (auto _ : state) {
    for (uint32_t level = 0; level < pack_full_mip_count(2048, 2048); ++level) {
      const size_t side = size_t{2048} >> level;
      std::vector<uint8_t> buffer;
      buffer.assign(side * side * 4, 0);
      benchmark::DoNotOptimize(buffer.data());
      pixels += static_cast<int64_t>(side * side);
    }
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodedChainBuffers2048)->Unit(benchmark::kMillisecond);

// A pack near the file limit: 64 MiB of texture levels (three 4096 x 4096 chains) and the fighter
// class's whole geometry, 600,000 vertices and 441,000 indices.
std::vector<std::byte> bench_pack() {
  ShipPack pack;
  pack.provenance = {"fighter", "", "", "bench"};
  pack::HeaderMaterial m;
  m.base_colour = {1, 1, 1, 1};
  m.base = 0;
  pack.materials.push_back(m);
  PackTexture t{4096, 4096, PackTextureFormat::Bc7Srgb, {}};
  for (uint32_t i = 0; i < pack_full_mip_count(4096, 4096); ++i) {
    t.levels.emplace_back(pack_level_bytes(4096, 4096, i), uint8_t{0x40});
  }
  pack.textures.assign(3, t);
  for (int k = 0; k < 200; ++k) {
    ModelPrimitive p;
    p.vertices.resize(3000);
    p.indices.resize(2205);
    for (size_t i = 0; i < p.indices.size(); ++i) p.indices[i] = static_cast<uint32_t>(i % 3000);
    p.name = "fighter_lod0";
    pack.primitives.push_back(std::move(p));
  }
  return write_ship_pack(pack);
}

void BM_ReadShipPack96MiB(benchmark::State& state) {
  const std::vector<std::byte> bytes = bench_pack();
  for (auto _ : state) {
    auto pack = read_ship_pack(bytes);
    if (!pack) state.SkipWithError(pack.error().c_str());
    benchmark::DoNotOptimize(pack);
  }
  state.counters["MiB"] = static_cast<double>(bytes.size()) / 1048576.0;
}
BENCHMARK(BM_ReadShipPack96MiB)->Unit(benchmark::kMillisecond);

// The texels of the two fixtures. Noise: every channel a ramp plus random low bits, which deflate can
// barely shrink (the worst case for the inflate). Art: what real hull textures look like, smooth
// shapes and panel seams under mild grain.
uint8_t noise_texel(size_t i, uint32_t& h) {
  h = h * 1664525u + 1013904223u;
  return static_cast<uint8_t>((i / 4 % 2048) / 8 + (h >> 29));
}

uint8_t art_texel(size_t i, uint32_t& salt) {
  const int x = static_cast<int>(i / 4 % 2048), y = static_cast<int>(i / 4 / 2048), c = static_cast<int>(i % 4);
  if (c == 3) return 255;
  // Large soft blotches from two crossing ramps, panels of 128 texels with dark seams.
  const int blotch = ((x / 4 + y / 6) % 64 < 32 ? (x / 4 + y / 6) % 32 : 31 - (x / 4 + y / 6) % 32) * 2;
  const bool seam = x % 128 < 2 || y % 128 < 2;
  // Grain in 2 x 2 texel specks, the same on every channel.
  const uint32_t speck = (static_cast<uint32_t>(x / 2) * 73856093u) ^ (static_cast<uint32_t>(y / 2) * 19349663u) ^ salt;
  const int grain = static_cast<int>((speck * 2654435761u) >> 30);  // 0..3
  return static_cast<uint8_t>((seam ? 60 : 120 + blotch) + 20 * c + grain);
}

// A model at the general limits: 8,000 triangles and two 2048 x 2048 textures (a hull's paint and
// its normals) drawn texel by texel by `texel`.
std::vector<std::byte> bench_glb(uint8_t (*texel)(size_t, uint32_t&)) {
  GlbModel model;
  GlbMaterial m = glb_default_material();
  for (const uint32_t salt : {1u, 2u}) {
    GlbTexture t{std::vector<uint8_t>(2048u * 2048u * 4), 2048, 2048};
    uint32_t h = salt;
    for (size_t i = 0; i < t.pixels.size(); ++i) t.pixels[i] = texel(i, h);
    (salt == 1 ? m.base_colour_texture : m.normal_texture) = std::move(t);
  }
  model.materials = {m, glb_default_material()};
  ModelPrimitive p;
  for (uint32_t i = 0; i < 24000; ++i) {
    const float x = static_cast<float>(i % 160), y = static_cast<float>(i / 160);
    p.vertices.push_back({{x, y, static_cast<float>(i % 3)}, {0, 0, 1}, {1, 0, 0, 1}, {x / 160, y / 150}});
    p.indices.push_back(i);
  }
  model.primitives.push_back(std::move(p));
  return write_glb_model(model);
}

void read_glb_loop(benchmark::State& state, const std::vector<std::byte>& bytes) {
  for (auto _ : state) {
    auto model = read_glb_model(bytes, kGlbModelLimits);
    if (!model) state.SkipWithError(model.error().c_str());
    benchmark::DoNotOptimize(model);
  }
  state.counters["MiB"] = static_cast<double>(bytes.size()) / 1048576.0;
}

void BM_ReadGlb8000Triangles2Textures2048(benchmark::State& state) { read_glb_loop(state, bench_glb(art_texel)); }
void BM_ReadGlb8000Triangles2NoiseTextures2048(benchmark::State& state) {
  read_glb_loop(state, bench_glb(noise_texel));
}
BENCHMARK(BM_ReadGlb8000Triangles2NoiseTextures2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGlb8000Triangles2Textures2048)->Unit(benchmark::kMillisecond);

void BM_ReadSkyPack1024(benchmark::State& state) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / fmt::format("hv_bench_sky_{}.hvsky", ::getpid());
  {
    std::vector<char> bytes(8'388'784, 0x40);
    const uint32_t header[4] = {0, 1, 1024, 11};
    std::memcpy(bytes.data(), header, sizeof header);
    std::memcpy(bytes.data(), "HVSK", 4);
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  for (auto _ : state) {
    auto sky = read_skybox_pack(file);
    if (!sky) state.SkipWithError(sky.error().c_str());
    benchmark::DoNotOptimize(sky);
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_ReadSkyPack1024)->Unit(benchmark::kMillisecond);

// ---- the live reload ----

// A mesh of `boxes` unit boxes, 12 triangles each (a fighter's ceiling leaves room for 2,000).
std::string reload_box_document(std::string_view id, int boxes) {
  std::string parts;
  for (int i = 0; i < boxes; ++i) {
    parts += fmt::format(R"({}{{"op": "box", "half": [0.5, 0.5, 0.5], "at": [{}, {}, 0], "color": [1, 1, 1]}})",
                         i ? ", " : "", i % 13, i / 13);
  }
  return fmt::format(R"({{"id": "{}", "class": "fighter", "parts": [{}]}})", id, parts);
}

// A scratch data and mods folder, each with `files` meshes of one box, removed afterwards.
struct ReloadFolders {
  std::filesystem::path root;
  explicit ReloadFolders(int files) {
    root = std::filesystem::temp_directory_path() / fmt::format("hv_mesh_reload_bench_{}", ::getpid());
    std::filesystem::remove_all(root);
    for (const char* tree : {"data", "mods"}) {
      std::filesystem::create_directories(root / tree / "meshes");
      for (int i = 0; i < files; ++i) {
        const std::string id = fmt::format("m{:02}", i);
        std::ofstream(root / tree / "meshes" / (id + ".json")) << reload_box_document(id, 1);
      }
    }
  }
  ~ReloadFolders() { std::filesystem::remove_all(root); }
};

void BM_MeshWatchPollNothingChanged(benchmark::State& state) {
  const ReloadFolders folders(60);
  MeshFolderWatch watch = watch_mesh_folders(folders.root / "data", folders.root / "mods");
  std::size_t items = 0;
  for (auto _ : state) {
    const auto polled = poll_mesh_folders(watch);
    items += polled.size();
    benchmark::DoNotOptimize(polled.data());
  }
  if (items != 0) state.SkipWithError("a poll reported a change nobody made");
  state.counters["entries"] = static_cast<double>(watch.stamps.size());
}
BENCHMARK(BM_MeshWatchPollNothingChanged)->Unit(benchmark::kMicrosecond);

// The save itself (a new file time) is left out of the timing; the poll, the read, the build and
// the upload into the mesh's slot are in it, up to the device having taken the new buffer.
void BM_MeshReloadOneChanged2000Triangles(benchmark::State& state) {
  const ReloadFolders folders(60);
  const std::filesystem::path changed = folders.root / "mods" / "meshes" / "m07.json";
  std::ofstream(changed, std::ios::trunc) << reload_box_document("m07", 167);  // 2,004 triangles
  auto h = create_headless_device();
  if (!h) {
    state.SkipWithError("no headless GPU device");
    return;
  }
  auto r = renderer_new(h->device, h->queue, hv::gpu::TextureFormat::Rgba8UnormSrgb);
  if (!r) {
    state.SkipWithError(r.error().c_str());
    return;
  }
  ModelCatalog catalog;
  RendererFlatMeshes list(*r);
  auto first = parse_mesh_definition("m07.json", reload_box_document("m07", 1));
  catalog.mesh_index["m07"] = list.append(first->triangles);
  MeshFolderWatch watch = watch_mesh_folders(folders.root / "data", folders.root / "mods");

  auto stamp = std::filesystem::last_write_time(changed);
  std::size_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    stamp += std::chrono::seconds(1);
    std::filesystem::last_write_time(changed, stamp);
    state.ResumeTiming();
    for (const MeshPollItem& item : poll_mesh_folders(watch)) {
      if (!item || !game_hot_reload_mesh(catalog, *r, *item)) {
        state.SkipWithError(item ? "the mesh was not replaced" : item.error().c_str());
        return;
      }
      triangles = item->triangles.size() / 3;
    }
    h->device.poll(true);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_MeshReloadOneChanged2000Triangles)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

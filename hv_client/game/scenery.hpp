// Scenery packs: asteroids, debris, stations, towers and habitat buildings drawn with detailed
// models. Every pack in "models/scenery" is split into variants, each with up to four detail levels
// named by its primitives ("<variant>_lod0", "_lod1", "_lod2", "_far"), uploaded once at start-up
// and summarised in one `SceneryModel` per variant. The match view picks a model per object by
// name, or by the object's kind when it names none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/game/lod_fit.hpp"

namespace hv::client {

struct Renderer;
struct ShipPack;

// One model of a pack, while the pack is laid out: the primitive indices of each detail level, in
// pack order, and its triangles over all four levels.
struct SceneryVariant {
  std::string name;
  std::array<std::vector<std::size_t>, 4> levels;
  std::uint64_t triangles = 0;

  bool operator==(const SceneryVariant&) const = default;
};

struct SceneryModel {
  std::array<std::optional<std::uint64_t>, 4> slots;  // uploaded model per level, none when empty
  std::string name;                                   // as in the pack, version included
  std::string base_name;                              // without its version suffix
  std::string pack;                                   // the file stem as found, tag included
  LodCosts costs{};  // triangles drawn when each level is asked for (after the level fallback)
  float radius = 0.001f;  // farthest level-0 vertex from the origin

  bool operator==(const SceneryModel&) const = default;
};

// Triangles a variant may hold over all its levels: wrecks are big single pieces, props and
// scenery are instanced by the hundred.
inline constexpr std::uint64_t kWreckVariantTriangles = 200000;
inline constexpr std::uint64_t kSceneryVariantTriangles = 20000;

// Every pack of `folder` in path order, each either whole or not at all; problems are logged per
// file ("scenery {path}: {why}") and a folder that cannot be read gives nothing, quietly.
std::vector<SceneryModel> load_scenery_packs(Renderer& r, const std::filesystem::path& folder);

// One decoded pack checked, laid out, uploaded and appended to `models`; the variant count, or why
// it was refused (nothing appended then).
std::expected<std::size_t, std::string> build_scenery_models(std::vector<SceneryModel>& models, Renderer& r,
                                                             const ShipPack& pack, std::string_view stem);

// The pack's variants by primitive names, or by triangle count when no primitive has a name.
std::expected<std::vector<SceneryVariant>, std::string> layout_scenery_variants(const ShipPack& pack,
                                                                                std::string_view pack_name);

// Triangles of each level (index count / 3 per primitive).
LodCosts sum_level_triangles(const std::array<std::vector<std::size_t>, 4>& levels, const ShipPack& pack);

// The cost of each level as drawn: a level without a model costs what its fallback draws.
LodCosts scenery_effective_costs(const std::array<std::optional<std::uint64_t>, 4>& slots, const LodCosts& triangles);

// The farthest level-0 vertex of a variant's primitives from the origin, at least 0.001.
float scenery_radius(const std::vector<std::size_t>& level0, const ShipPack& pack);

// "rock_v12" gives "rock"; "rock_v", "rock_v2b" and names without "_v" stay whole.
std::string strip_version_suffix(std::string_view name);

// The models whose base name is `wanted`, in order; when none is, every index.
std::vector<std::size_t> scenery_models_named(std::span<const SceneryModel> models, std::string_view wanted);
bool model_name_equals(std::string_view wanted, const SceneryModel& model);
// The model's name without its version equals `wanted` as it is or without its version.
bool model_name_matches_ignoring_version(std::string_view wanted, const SceneryModel& model);

// The model a name asks for: an exact name first, else one that matches ignoring versions.
std::optional<std::size_t> scenery_model_for_name(std::span<const SceneryModel> models, std::string_view wanted);

}  // namespace hv::client

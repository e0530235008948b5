// The detailed models of the two small classes that fly as physically based models, the fighter
// and the bomber: each from the first pack of its class in its models folder, in up to four detail
// levels, with a second model for the view from the cockpit (the space about the pilot's eye cut
// away) and, for the fighter, one model per part its rig moves. Both are loaded once, right after
// the model catalog, into the renderer's model table; the match view draws the ships from them and
// keeps the flat hulls for a class whose set is absent.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "hv_client/game/ship_anim.hpp"

namespace hv::client {

struct Renderer;
struct ShipPack;

struct ShipModelSet {
  std::array<std::optional<std::uint64_t>, 4> level_models;  // level 0 always present
  std::array<std::uint64_t, 4> level_triangles{};            // one ship drawn at each level
  std::uint64_t full_model = 0;     // drawn when the wanted level has no model
  std::uint64_t cockpit_model = 0;  // the own ship seen from its cockpit
  std::optional<RiggedShipModel> rig;  // only the fighter's
};

// Both sets as the bring-up leaves them; either may be absent.
struct ShipModelSets {
  std::optional<ShipModelSet> fighter;
  std::optional<ShipModelSet> bomber;
};

inline constexpr std::array<float, 3> kDefaultFighterEyePoint{0.0f, 0.4f, 0.8f};
inline constexpr std::array<float, 3> kDefaultBomberEyePoint{0.0f, 1.0f, -4.85f};

// Where the cockpit camera sits in the class's model: `eye_m` of the data folder's
// "ships/<class>.json" (its first three numbers), which the camera takes too, else the default,
// without a log line.
std::array<float, 3> fighter_eye_point(const std::filesystem::path& data_dir);
std::array<float, 3> bomber_eye_point(const std::filesystem::path& data_dir);

// The first pack of class "fighter" in "models/fighter" (by file name) as a set; every file that is
// refused is logged and the next tried, and no file after the one taken is read. None without a
// usable pack (and no line for an empty or missing folder). The data folder's own, or `data_dir`.
std::optional<ShipModelSet> load_fighter_pack(Renderer& r);
std::optional<ShipModelSet> load_fighter_pack(Renderer& r, const std::filesystem::path& data_dir);
// The same for "models/bomber" and class "bomber".
std::optional<ShipModelSet> load_bomber_pack(Renderer& r);
std::optional<ShipModelSet> load_bomber_pack(Renderer& r, const std::filesystem::path& data_dir);

// The fighter's set from a pack whose class was checked: engines from its anchors, the levels with
// the data folder's fighter rig, the cockpit model cut from level 0 about the fighter's eye. A level error is logged and the
// whole pack drawn at every distance.
ShipModelSet load_fighter_lods(Renderer& r, const ShipPack& pack, const std::filesystem::path& data_dir);
// The bomber's, the same without a rig and with the cockpit cut about `eye`.
ShipModelSet build_bomber_model_set(Renderer& r, const ShipPack& pack, const std::array<float, 3>& eye);

// Whether a model file named on the command line is a ship pack, in exactly these bytes (".HVPK" is
// a glTF model): a name ending ".hvpk", or with `long_pack_name` (the screenshot tools) ".hvpack" too.
bool is_ship_pack_path(std::string_view path, bool long_pack_name = false);

// The fighter's set from the file named on the command line: a ship pack (`is_ship_pack_path`), or a
// binary glTF model standing in at every level. A file that fails is logged
// ("--pbr-fighter {path}: {error}") and gives none.
std::optional<ShipModelSet> load_fighter_model_file(Renderer& r, const std::filesystem::path& file,
                                                    const std::filesystem::path& data_dir,
                                                    bool long_pack_name = false);

// What the bring-up loads right after the model catalog: the fighter from `pbr_fighter` when given
// (with no fall-back to the pack when it fails), else the fighter pack; then the bomber pack.
ShipModelSets load_ship_model_sets(Renderer& r, const std::optional<std::filesystem::path>& pbr_fighter,
                                   const std::filesystem::path& data_dir, bool long_pack_name = false);

}  // namespace hv::client

/*
 * Turns the simulation's ships and ordnance into model draws positioned relative to the eye.
 * Fighters and bombers are collected per class, given a wanted detail level from their projected
 * size, and fitted to one triangle budget. Up to four of the nearest animated ones at levels 0–1
 * are drawn with rig parts. Every drawn ship except the pilot's own in the cockpit removes its
 * flat placeholder instances from the frame. Capital ships use the catalog by mesh-or-id name, and
 * rigged hulls pose their lane machinery from the game's launch clocks. Wreck pieces, derelicts
 * scaled to their map size, and ordnance oriented along its velocity come after. Per-frame storage
 * is `thread_local`, so each calling thread keeps its own.
 */
#include "hv_client/game/ship_model_instances.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/capital_rig.hpp"
#include "hv_client/game/debris_draws.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/lod_fit.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/ship_model_set.hpp"
#include "hv_client/game/shot_billboards.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::client {
namespace {

using sim::Vec3;

constexpr Vec4f kDerelictLivery{0.36f, 0.35f, 0.34f, 1.0f};
// Lanes within this distance of x = 0 count as the centre slot.
constexpr double kLaneSideEps = 1e-6;
constexpr std::string_view kDerelictPrefix = "derelict_";

// One entry per drawn ship, at the same position `c` as its `lods` entry and `fit.levels[c]`.
struct ShipCandidate {
  std::size_t ship = 0;
  double distance = 0.0;
};

std::array<float, 3> ship_models_rel(const Vec3& p, const Vec3& eye) {
  // The subtraction happens in double and only the small relative offset is narrowed to float, so
  // far-from-origin coordinates do not lose precision.
  const Vec3 d = sim::vsub(p, eye);
  return {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
}

Mat4f ship_models_matrix(const sim::ShipState& ship, const Vec3& eye) {
  return placed_matrix(ship.motion.orientation, {1.0, 1.0, 1.0}, ship_models_rel(ship.motion.position, eye));
}

// The ship's house colour; the neutral grey when the view has no houses at all.
Vec4f ship_models_livery(const Game& game, std::size_t ship) {
  if (game.ship_houses.empty() || game.house_colours.empty()) {
    return {kNeutralHouseColour[0], kNeutralHouseColour[1], kNeutralHouseColour[2], 1.0f};
  }
  // The ship index wraps over the house list, and the house is clamped to the last colour. With 4
  // house entries and 3 colours, ship 5 reads entry 1, and a house of 7 there takes colour 2.
  const std::uint64_t house = game.ship_houses[ship % game.ship_houses.size()];
  const auto& c = game.house_colours[std::min<std::uint64_t>(house, game.house_colours.size() - 1)];
  return {c[0], c[1], c[2], 1.0f};
}

// The definition's model name: its `mesh`, else its id; none for a class the tables lack.
const std::string* ship_models_name(const sim::SimWorld& world, const sim::ShipState& ship,
                                    const sim::ShipDef** def_out = nullptr) {
  const auto def = world.defs.ships.find(ship.class_name);
  if (def == world.defs.ships.end()) return nullptr;
  if (def_out != nullptr) *def_out = &def->second;
  // The pointer refers into `world.defs`, so it stays valid only while those tables do.
  return def->second.mesh ? &*def->second.mesh : &def->second.id;
}

bool ship_models_animated(std::span<const float> values) {
  // A ship counts as animated when any driver's magnitude reaches 0.002.
  return std::ranges::any_of(values, [](float v) { return std::fabs(v) >= 0.002f; });
}

// Every flat instance near the drawn ship goes, but what sits about the eye is the pilot's own.
void ship_models_remove_placeholders(FrameDrawList& frame, const std::array<float, 3>& at, float radius,
                                     std::span<const std::uint64_t> meshes) {
  // Distances are compared squared, which avoids square roots.
  const float r2 = radius * radius;
  const float keep2 = kPlaceholderKeepM * kPlaceholderKeepM;
  std::erase_if(frame.instances, [&](const MeshInstance& m) {
    // `binary_search` needs `meshes` to be sorted ascending.
    if (!meshes.empty() && !std::binary_search(meshes.begin(), meshes.end(), m.mesh)) return false;
    // `m3` holds the instance's eye-relative position, so `e2` is its squared distance from the
    // eye.
    const Vec4f& t = m.instance.m3;
    const float e2 = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
    if (e2 < keep2) return false;
    const float dx = t[0] - at[0], dy = t[1] - at[1], dz = t[2] - at[2];
    return dx * dx + dy * dy + dz * dz <= r2;
  });
}

}  // namespace

std::uint64_t ship_wanted_level(double u) {
  // Thresholds are float-rounded and then compared in double. For example, u = 0.2 gives level 0,
  // 0.05 gives 1, 0.02 gives 2 and 0.01 gives 3.
  if (u > static_cast<double>(0.1f)) return 0;
  if (u > static_cast<double>(0.04f)) return 1;
  if (u > static_cast<double>(0.012f)) return 2;
  return 3;
}

void build_ship_model_instances(const Game& game, const ShipModelSet& set, std::string_view class_name,
                                double reference_size_m, float placeholder_radius_m, FrameDrawList& frame,
                                std::vector<ModelDraw>& out, std::span<const std::uint64_t> placeholder_meshes) {
  // Kept so a steady frame stops allocating.
  thread_local std::vector<ShipCandidate> candidates;
  thread_local std::vector<LodInstance> lods;
  thread_local LodFitScratch fit;
  thread_local std::vector<Mat4f> part_matrices;
  // Clearing keeps the capacity, so later frames reuse it.
  candidates.clear();
  lods.clear();

  const CameraRig& rig = game.camera;
  const bool cockpit = rig.mode == CameraMode::Cockpit;
  // Cockpit mode uses the second field of view. The sum never goes below 20°.
  const float fov_deg = std::max(rig.fov_deg[cockpit ? 1 : 0] + rig.fov_offset_deg, 20.0f);
  // At 60° this gives t ≈ 0.577. A fighter (6.75 m) at 100 m then has u ≈ 0.117, which is level 0.
  // At 300 m, u ≈ 0.039, which is level 2.
  const double t = std::tan(0.5 * static_cast<double>(fov_deg) * sim::kDegToRad);
  const Vec3 eye = rig.position;
  const sim::SimWorld& world = game.world;

  for (std::size_t i = 0; i < world.ships.size(); ++i) {
    const sim::ShipState& ship = world.ships[i];
    if (!ship.alive || sim::ship_base_class(ship) != class_name) continue;
    // The 0.001 m floor keeps the division below finite when the eye sits on the ship.
    const double d = sim::nan_max(sim::vlength(sim::vsub(ship.motion.position, eye)), 0.001);
    const double u = reference_size_m / (d * t);
    candidates.push_back({i, d});
    lods.push_back({i, ship_wanted_level(u), static_cast<float>(u)});
  }
  if (candidates.empty()) return;
  // After this call, `fit.levels[c]` is the level drawn for candidate `c`.
  fit_lods_to_budget(lods, set.level_triangles, kShipModelBudget, fit);

  // The nearest animated ships at the two finest levels get their moving parts; equal distances
  // keep world order.
  std::array<std::size_t, kMaxRiggedShips> rigged{};
  std::size_t rigged_count = 0;
  if (set.rig && game.fighter_rig) {
    // An insertion sort over candidates into at most 4 slots, ordered by distance. With 10, 20, 30
    // and 40 m held, a ship at 15 m gives 10, 15, 20, 30, and the one at 40 m drops out.
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      const std::size_t i = candidates[c].ship;
      if (i >= game.ship_anim_drivers.size() || !ship_models_animated(game.ship_anim_drivers[i])) continue;
      // Ship 0 in cockpit mode is the pilot's own and never gets parts.
      if (fit.levels[c] > 1 || (i == 0 && cockpit)) continue;
      std::size_t at = rigged_count;
      while (at > 0 && candidates[rigged[at - 1]].distance > candidates[c].distance) --at;
      // A full list whose farthest entry is nearer than this ship leaves the list unchanged.
      if (at >= kMaxRiggedShips) continue;
      // When the list is full, the shift starts at the last slot, so the farthest entry is
      // overwritten.
      const std::size_t end = std::min(rigged_count, kMaxRiggedShips - 1);
      for (std::size_t k = end; k > at; --k) rigged[k] = rigged[k - 1];
      rigged[at] = c;
      rigged_count = std::min(rigged_count + 1, kMaxRiggedShips);
    }
  }

  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const std::size_t i = candidates[c].ship;
    const std::uint64_t level = fit.levels[c];
    const sim::ShipState& ship = world.ships[i];
    const Mat4f m = ship_models_matrix(ship, eye);
    const bool own_cockpit = i == 0 && cockpit;
    if (!own_cockpit) {
      // Placeholders are removed for rigged ships as well. Only the pilot's own ship in the
      // cockpit keeps its surroundings.
      ship_models_remove_placeholders(frame, {m[3][0], m[3][1], m[3][2]}, placeholder_radius_m, placeholder_meshes);
    }
    const Vec4f livery = ship_models_livery(game, i);
    // A linear search is enough, since at most `kMaxRiggedShips` entries exist.
    const bool with_parts =
        std::find(rigged.begin(), rigged.begin() + static_cast<std::ptrdiff_t>(rigged_count), c) !=
        rigged.begin() + static_cast<std::ptrdiff_t>(rigged_count);
    if (with_parts) {
      append_rigged_ship_instances(*set.rig, game.ship_anim_drivers[i], level, m, livery, out, part_matrices);
      continue;
    }
    const std::uint64_t model =
        own_cockpit ? set.cockpit_model : scenery_lod_slots_next(set.level_models, level).value_or(set.full_model);
    out.push_back({m, livery, model});
  }
}

void build_fighter_model_instances(const Game& game, const ShipModelSet& set, FrameDrawList& frame,
                                   std::vector<ModelDraw>& out, std::span<const std::uint64_t> placeholder_meshes) {
  // A fighter sizes its level at 6.75 m and clears placeholders within 12 m.
  build_ship_model_instances(game, set, "fighter", 6.75, 12.0f, frame, out, placeholder_meshes);
}

void build_bomber_model_instances(const Game& game, const ShipModelSet& set, FrameDrawList& frame,
                                  std::vector<ModelDraw>& out, std::span<const std::uint64_t> placeholder_meshes) {
  // A bomber uses 12 m for its size and 14 m for its placeholder radius.
  build_ship_model_instances(game, set, "bomber", 12.0, 14.0f, frame, out, placeholder_meshes);
}

void ship_placeholder_meshes(const ModelCatalog& catalog, std::vector<std::uint64_t>& out) {
  out.clear();
  out.push_back(catalog.interceptor);
  out.push_back(catalog.cube);
  out.push_back(catalog.decal_quad);
  for (const std::string& name : catalog.ship_mesh_names) {
    if (const auto it = catalog.mesh_index.find(name); it != catalog.mesh_index.end()) out.push_back(it->second);
  }
  // Sorted for the binary search in placeholder removal. Duplicates do no harm there.
  std::sort(out.begin(), out.end());
}

bool game_ship_model_draws(const Game& game, const ModelCatalog& catalog, const ShipModelSets& sets,
                           FrameDrawList& frame, std::vector<ModelDraw>& out) {
  if (!sets.fighter && !sets.bomber) return false;
  thread_local std::vector<std::uint64_t> placeholders;  // kept so a steady frame stops allocating
  ship_placeholder_meshes(catalog, placeholders);
  // `out` is cleared only after the check, so the false return leaves it as it was.
  out.clear();
  if (sets.fighter) build_fighter_model_instances(game, *sets.fighter, frame, out, placeholders);
  if (sets.bomber) build_bomber_model_instances(game, *sets.bomber, frame, out, placeholders);
  return true;
}

void build_capital_model_instances(const Game& game, const ModelCatalog& catalog, std::vector<ModelDraw>& out) {
  // With no capital models, the wreck pieces and derelicts below are skipped as well.
  if (catalog.capital_models.empty()) return;
  thread_local std::vector<Mat4f> node_matrices;  // kept so a steady frame stops allocating
  const sim::SimWorld& world = game.world;
  const Vec3 eye = game.camera.position;
  const bool cockpit = game.camera.mode == CameraMode::Cockpit;

  for (std::size_t i = 0; i < world.ships.size(); ++i) {
    const sim::ShipState& ship = world.ships[i];
    const sim::ShipDef* def = nullptr;
    const std::string* name = ship_models_name(world, ship, &def);
    // The pilot's own ship (index 0) is skipped in the cockpit view.
    if (name == nullptr || !ship.alive || (i == 0 && cockpit)) continue;
    const auto model = catalog.capital_models.find(*name);
    if (model == catalog.capital_models.end()) continue;
    const Mat4f m = ship_models_matrix(ship, eye);
    const Vec4f livery = ship_models_livery(game, i);
    const auto rigged = catalog.capital_rigs.find(*name);
    if (rigged == catalog.capital_rigs.end()) {
      out.push_back({m, livery, model->second});
      continue;
    }

    // Each lane's machinery in its launch pose, by the side the lane lies on; of two lanes on one
    // side the later in the definition shows.
    std::array<LaunchPose, 3> poses{};
    if (def->capital && def->capital->launch) {
      const sim::LaunchDef& launch = *def->capital->launch;
      for (std::size_t j = 0; j < launch.lanes.size(); ++j) {
        const sim::LaunchLaneDef& lane = launch.lanes[j];
        // Lanes on the negative x side use slot 0, positive x use slot 2, and lanes at x ≈ 0 use
        // slot 1.
        const std::size_t slot = lane.x < -kLaneSideEps ? 0 : lane.x > kLaneSideEps ? 2 : 1;
        // For example, a table at 40 m, a portal at 10 m and an exit speed of 20 m/s give a run of
        // 3 s.
        const double run = 2.0 * (lane.table_z - lane.portal_z) / launch.exit_speed;
        for (const LaunchClock& clock : game.launch_clocks) {
          // Every matching clock overwrites the pose, so the last one in the list wins.
          if (clock.capital != i || clock.lane != j) continue;
          poses[slot] = launch_sequence_pose(launch, j, clock.clock_s, run);
        }
      }
    }
    const CapitalRigModel& rig = rigged->second;
    capital_rig_node_matrices(rig.rig, poses, node_matrices);
    if (rig.hull_model) out.push_back({m, livery, *rig.hull_model});
    for (std::size_t k = 0; k < rig.node_models.size(); ++k) {
      if (!rig.node_models[k]) continue;
      // Nodes beyond the computed matrices are drawn at the hull's own placement.
      const Mat4f node = k < node_matrices.size() ? hud_mul(m, node_matrices[k]) : m;
      out.push_back({node, livery, *rig.node_models[k]});
    }
  }

  debris_model_draws(game.debris.pieces, catalog.capital_pieces, eye, out);

  // Only variants starting with "derelict_" count. The rest of the name must be a capital model.
  for (const SceneObject& obj : game.map_objects) {
    if (!obj.variant || !obj.variant->starts_with(kDerelictPrefix)) continue;
    const std::string_view name = std::string_view(*obj.variant).substr(kDerelictPrefix.size());
    const auto model = catalog.capital_models.find(name);
    if (model == catalog.capital_models.end()) continue;
    const sim::ShipDef* def = nullptr;
    // The first definition in the map's order whose mesh-or-id equals the name supplies the
    // length.
    for (const auto& [key, d] : world.defs.ships) {
      if ((d.mesh ? *d.mesh : d.id) == name) {
        def = &d;
        break;
      }
    }
    if (def == nullptr || !(def->length_m > 0.0)) continue;
    const double largest = sim::nan_max(sim::nan_max(obj.size[0], obj.size[1]), obj.size[2]);
    // The largest extent over the class length gives a uniform scale. For example, sizes {40, 12,
    // 120} with a 100 m hull give 1.2.
    const double s = largest / def->length_m;
    out.push_back({placed_matrix(obj.rotation, {s, s, s}, ship_models_rel(obj.position, eye)), kDerelictLivery,
                   model->second});
  }
}

void build_ordnance_model_instances(const Game& game, const ModelCatalog& catalog, std::vector<ModelDraw>& out) {
  if (catalog.ordnance_models.empty()) return;
  const sim::SimWorld& world = game.world;
  const Vec3 eye = game.camera.position;
  for (const sim::Projectile& p : world.projectiles) {
    if (!weapon_is_ordnance(world, p.weapon_id)) continue;
    const auto model = catalog.ordnance_models.find(p.weapon_id);
    if (model == catalog.ordnance_models.end()) continue;
    // Each projectile is turned to face along its velocity, with a zero livery.
    out.push_back({placed_matrix(turn_from_forward(p.velocity), {1.0, 1.0, 1.0}, ship_models_rel(p.position, eye)),
                   Vec4f{0.0f, 0.0f, 0.0f, 0.0f}, model->second});
  }
}

}  // namespace hv::client

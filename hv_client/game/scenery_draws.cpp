/*
 * Builds the frame's model draws for scene objects. Each object is culled by its size against its
 * distance and by lying behind the eye. It is then matched to a scenery model by name or from its
 * kind's pool and given a wanted detail level from its size on screen. The levels of the whole set
 * are fitted to a triangle budget before draws are emitted relative to the eye. A caller-owned
 * scratch keeps its buffers between frames.
 */
#include "hv_client/game/scenery_draws.hpp"

#include <algorithm>
#include <cmath>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/scenery.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_sim/maps/surface.hpp"

namespace hv::client {
namespace {

// An object smaller than this share of its distance is below a pixel or two.
constexpr double kSceneryCullRatio = 0.003;
// Narrower views count as 20 degrees when sizing objects on screen, so zooming in past that asks
// for no finer levels.
constexpr double kMinFovDeg20 = 20.0;
// Habitat buildings are modelled at their size on the ground; the farm kits all share one scale.
constexpr double kHabitatBuildingScale = 1.8;

// Livery alphas: the material class the model shader reads.
constexpr float kPlainScenery = 1.0f;
// These values ride in the livery's alpha; object_livery and habitat_livery choose among them.
constexpr float kRockScenery = 1.25f;
constexpr float kWreckPiece = 2.0f;
constexpr float kFarmBuilding = 4.0f;
constexpr float kVillageHouse = 5.0f;
// Wreck pieces are numbered from here on, after every map object.
constexpr std::uint64_t kWreckPieceSeed = 9000;

std::array<float, 3> scenery_narrow(const sim::Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// projected is the object's half-size over half the view's height at its distance: 10 m at 1000 m
// in a 60 degree view gives 10 / (1000 × 0.577) ≈ 0.017, which is level 1.
std::uint64_t wanted_level(double projected) {
  if (projected > 0.04) return 0;
  if (projected > 0.015) return 1;
  if (projected > 0.005) return 2;
  return 3;
}

// Kinds already seen this frame are looked up first; entries past kinds_used are reused, so their
// vectors keep their capacity. A kind with no model of that base name draws from every model.
const std::vector<std::size_t>& kind_candidates(SceneryDrawScratch& s, std::span<const SceneryModel> models,
                                                const std::string& kind) {
  for (std::size_t k = 0; k < s.kinds_used; ++k) {
    if (s.kinds[k].kind == kind) return s.kinds[k].candidates;
  }
  if (s.kinds_used == s.kinds.size()) s.kinds.emplace_back();
  SceneryDrawScratch::KindEntry& e = s.kinds[s.kinds_used++];
  e.kind = kind;
  e.candidates.clear();
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (models[i].base_name == kind) e.candidates.push_back(i);
  }
  if (e.candidates.empty()) {
    for (std::size_t i = 0; i < models.size(); ++i) e.candidates.push_back(i);
  }
  return e.candidates;
}

// The habitat's buildings are lit from the drum's axis side, dimming with the habitat's night.
Vec4f habitat_livery(const SceneObject& obj, double daylight) {
  const double y = obj.position[1], z = obj.position[2];
  const double r = std::sqrt(y * y + z * z);
  // The unit vector from the object toward the drum's x axis; an object on the axis takes +y.
  const double uy = r > 0.0 ? -y / r : 1.0;
  const double uz = r > 0.0 ? -z / r : 0.0;
  const sim::Vec3 l{0.55, 0.65 * uy + 0.4 * uz, 0.65 * uz - 0.4 * uy};
  const double len = sim::vlength(l);
  // Normalising and scaling by 0.9·daylight + 0.1 keeps a tenth of the light at full night.
  const double k = (0.9 * daylight + 0.1) / len;
  const float alpha =
      obj.kind == "village" ? kVillageHouse + 0.9f * shade_hash(obj.seed ^ 0xa11ull) : kFarmBuilding;
  return {static_cast<float>(l[0] * k), static_cast<float>(l[1] * k), static_cast<float>(l[2] * k), alpha};
}

Vec4f object_livery(const SceneObject& obj) {
  // A tint or seed hash from 0 to 1 gives a grey from 0.82 to 1.08.
  const float t = obj.tint ? *obj.tint : shade_hash(obj.seed ^ 0x5eedull);
  const float grey = 0.82f + 0.26f * t;
  float alpha = kPlainScenery;
  // Only hollow debris numbered from kWreckPieceSeed is a wreck piece, and only a solid asteroid
  // is rock; everything else is plain.
  if (obj.hollow) {
    if (obj.kind == "debris" && obj.seed >= kWreckPieceSeed) alpha = kWreckPiece;
  } else if (obj.kind == "asteroid") {
    alpha = kRockScenery;
  }
  return {grey, grey, grey, alpha};
}

}  // namespace

float shade_hash(std::uint64_t x) {
  // Mixes the 64 bits, then scales them by 2^-64 to a value from 0 to 1; the same input always
  // gives the same shade.
  std::uint64_t z = x + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z = z ^ (z >> 31);
  return static_cast<float>(static_cast<double>(z) * 0x1p-64);
}

void build_scenery_draws(const Game& game, std::span<const SceneryModel> models, const CameraRig& camera,
                         std::span<const SceneObject> objects, std::vector<ModelDraw>& out,
                         SceneryDrawScratch& scratch) {
  if (models.empty()) return;
  const bool cockpit = camera.mode == CameraMode::Cockpit;
  // The camera keeps one field of view per mode, index 1 for the cockpit, plus an offset.
  const double fov = std::max(static_cast<double>(camera.fov_deg[cockpit ? 1 : 0] + camera.fov_offset_deg),
                              kMinFovDeg20);
  const double tan_half = std::tan(fov * 0.017453292 / 2.0);
  const sim::Vec3 eye = camera.position;
  const sim::Vec3 forward = sim::quat_rotate(camera_world_pose(camera), {0.0, 0.0, -1.0});

  scratch.instances.clear();
  scratch.objects.clear();
  scratch.kinds_used = 0;
  for (std::size_t n = 0; n < objects.size(); ++n) {
    const SceneObject& obj = objects[n];
    // Variants starting with "derelict_" are skipped here and in the missing-variant list alike.
    if (obj.variant && obj.variant->starts_with("derelict_")) continue;
    const double half = 0.5 * sim::nan_max(sim::nan_max(static_cast<double>(obj.size[0]), obj.size[1]),
                                           static_cast<double>(obj.size[2]));
    const sim::Vec3 offset = sim::vsub(obj.position, eye);
    const double distance = sim::vlength(offset);
    // The test is written negated so that a NaN distance or size is culled too.
    if (!(distance * kSceneryCullRatio <= half)) continue;
    // Objects entirely behind the eye's plane are dropped, and the half-size margin keeps those
    // that straddle it.
    if (sim::vdot(offset, forward) < -half) continue;

    std::optional<std::size_t> model;
    if (obj.variant) model = scenery_model_for_name(models, *obj.variant);
    if (!model) {
      // A habitat object with no matching model is left out instead of borrowing one from the
      // pool.
      if (obj.on_habitat) continue;
      const std::vector<std::size_t>& candidates = kind_candidates(scratch, models, obj.kind);
      // The seed picks the same pool model every frame.
      model = candidates[obj.seed % candidates.size()];
    }
    const double projected = half / (std::max(distance, 0.001) * tan_half);
    scratch.instances.push_back({*model, wanted_level(projected), static_cast<float>(projected)});
    scratch.objects.push_back(n);
  }
  if (scratch.instances.empty()) return;

  scratch.costs.clear();
  for (const SceneryModel& m : models) scratch.costs.push_back(m.costs);
  // The fit may change levels to meet the budget, and each instance's fitted level is read back by
  // its index.
  fit_model_lods_to_budget(scratch.instances, scratch.costs, kSceneryTriangleBudget, scratch.fit);

  double daylight = 1.0;
  if (game.world.habitat_geometry) {
    // The world clock plus the step accumulator gives the daylight for this frame.
    daylight = sim::habitat_daylight(game.world.habitat_geometry->def(), game.world.time_s + game.step_accumulator_s);
  }
  for (std::size_t i = 0; i < scratch.instances.size(); ++i) {
    const SceneryModel& m = models[scratch.instances[i].model];
    // The fitted level is resolved to an uploaded model; when that gives none, the object is not
    // drawn even though it counted in the fit.
    const std::optional<std::uint64_t> drawn = scenery_lod_slots_next(m.slots, scratch.fit.levels[i]);
    if (!drawn) continue;
    const SceneObject& obj = objects[scratch.objects[i]];
    sim::Vec3 scale{kHabitatBuildingScale, kHabitatBuildingScale, kHabitatBuildingScale};
    if (!obj.on_habitat) {
      // A model spans twice its radius, so extents are divided by that: a radius-5 model on a 30 m
      // object is scaled by 3.
      const double per = 1.0 / (2.0 * static_cast<double>(m.radius));
      scale = {obj.size[0] * per, obj.size[1] * per, obj.size[2] * per};
    }
    ModelDraw d;
    // The position is taken relative to the eye before it is narrowed to float, which keeps its
    // precision far from the origin.
    d.model = placed_matrix(obj.rotation, scale, scenery_narrow(sim::vsub(obj.position, eye)));
    d.livery = obj.on_habitat ? habitat_livery(obj, daylight) : object_livery(obj);
    d.model_index = *drawn;
    out.push_back(d);
  }
}

// A fresh scratch is made on each call, so nothing is reused across frames.
std::vector<ModelDraw> build_scenery_draws(const Game& game, std::span<const SceneryModel> models,
                                           const CameraRig& camera, std::span<const SceneObject> objects) {
  std::vector<ModelDraw> out;
  SceneryDrawScratch scratch;
  build_scenery_draws(game, models, camera, objects, out, scratch);
  return out;
}

// Each missing name is listed once, in the order in which map objects first use it.
std::vector<std::string> map_variants_missing_from_packs(const Game& game, std::span<const SceneryModel> models) {
  std::vector<std::string> out;
  for (const SceneObject& obj : game.map_objects) {
    if (!obj.variant || obj.variant->starts_with("derelict_")) continue;
    if (scenery_model_for_name(models, *obj.variant)) continue;
    if (std::find(out.begin(), out.end(), *obj.variant) == out.end()) out.push_back(*obj.variant);
  }
  return out;
}

}  // namespace hv::client

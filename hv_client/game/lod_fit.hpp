// Trading detail against a triangle budget: every visible ship or scenery instance wants a detail
// level (0 finest .. 3 coarsest) from its projected size; instances that look small start coarse,
// the smallest are pushed to level 3 while the total is over budget, and what is left buys detail
// back for the largest. Instances that look large always keep the level they want and are not
// counted against the budget.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hv::client {

inline constexpr float kLodSmallSize = 0.15f;
inline constexpr std::uint64_t kLodSmallStart = 2;
inline constexpr std::uint64_t kLodCoarsest = 3;

struct LodInstance {
  std::uint64_t model = 0;   // index into the model costs, unused with one shared table
  std::uint64_t wanted = 0;  // 0..3
  float size = 0.0f;         // projected size; larger is nearer

  bool operator==(const LodInstance&) const = default;
};

// Triangles drawn at levels 0..3.
using LodCosts = std::array<std::uint64_t, 4>;

// One level per instance, in input order; every instance uses `costs`.
std::vector<std::uint64_t> fit_lods_to_budget(std::span<const LodInstance> instances, const LodCosts& costs,
                                              std::uint64_t budget);
// The same into `scratch.levels`, reusing both lists' storage so a steady frame does not allocate.
struct LodFitScratch {
  std::vector<std::uint64_t> levels;
  std::vector<std::size_t> small;
};
void fit_lods_to_budget(std::span<const LodInstance> instances, const LodCosts& costs, std::uint64_t budget,
                        LodFitScratch& scratch);
// The same with instance i costed by `models[instances[i].model]`; an instance whose model index is
// past the list keeps the level it starts at and costs nothing.
std::vector<std::uint64_t> fit_model_lods_to_budget(std::span<const LodInstance> instances,
                                                    std::span<const LodCosts> models, std::uint64_t budget);
void fit_model_lods_to_budget(std::span<const LodInstance> instances, std::span<const LodCosts> models,
                              std::uint64_t budget, LodFitScratch& scratch);

// The model to draw when `level` is asked for: that level's, else the nearest finer one's, else the
// nearest coarser one's.
std::optional<std::uint64_t> scenery_lod_slots_next(const std::array<std::optional<std::uint64_t>, 4>& slots,
                                                    std::uint64_t level);

}  // namespace hv::client

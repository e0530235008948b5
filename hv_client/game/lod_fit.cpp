/*
 * Picks a detail level for each instance under a triangle budget. All four public entry points run
 * the template fit_lods and differ only in the cost lookup: one shared table, or the instance's
 * model table, which is null past the list. They also differ in whether the caller's scratch is
 * reused. scenery_lod_slots_next stands apart and picks a filled slot for a level.
 */
#include "hv_client/game/lod_fit.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "hv_json/float_order.hpp"

namespace hv::client {
namespace {

// Sizes below 0.15 are small: 0.1 is small, but 0.15 itself is not.
bool lod_small(float size) { return !(size >= kLodSmallSize); }  // NaN counts as small

// Clamps instead of wrapping: UINT64_MAX - 1 plus 5 gives UINT64_MAX, so an overflowing sum still
// reads as over any budget.
std::uint64_t lod_sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// This is zero when the finer entry is not larger, so refining such a table costs nothing.
std::uint64_t lod_extra(std::uint64_t finer, std::uint64_t current) { return finer > current ? finer - current : 0; }

// The fit over any cost lookup: `cost_of(i)` is instance i's table, or null for one that is
// never counted.
template <typename CostOf>
void fit_lods(std::span<const LodInstance> instances, std::uint64_t budget, CostOf cost_of,
              std::vector<std::uint64_t>& level, std::vector<std::size_t>& small) {
  level.assign(instances.size(), 0);
  small.clear();
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const std::uint64_t wanted = std::min(instances[i].wanted, kLodCoarsest);
    level[i] = wanted;
    if (!lod_small(instances[i].size)) continue;
    // Small instances start at level 2 or coarser: wanted 0 becomes 2, and wanted 3 stays 3.
    level[i] = std::max(wanted, kLodSmallStart);
    // An uncosted small instance keeps that start level and is neither counted nor refined.
    if (cost_of(i) != nullptr) small.push_back(i);
  }
  if (small.empty()) return;
  // Largest first; equal sizes keep their input order (the index breaks the tie, so the sort
  // needs no buffer of its own).
  std::sort(small.begin(), small.end(), [&](std::size_t a, std::size_t b) {
    const auto ka = hv::total_order_key(instances[a].size), kb = hv::total_order_key(instances[b].size);
    return ka != kb ? ka > kb : a < b;
  });

  std::uint64_t total = 0;
  for (const std::size_t i : small) total = lod_sat_add(total, (*cost_of(i))[level[i]]);
  // Smallest first, each instance is forced to level 3 until the total fits. With costs
  // {800,400,200,100}, budget 350 and two small instances at level 2, the total of 400 falls by
  // 100 to 300 once the smallest moves, and the loop stops.
  for (auto it = small.rbegin(); it != small.rend() && total > budget; ++it) {
    const LodCosts& c = *cost_of(*it);
    if (level[*it] >= kLodCoarsest) continue;
    // Clamped to the total so the subtraction cannot wrap below zero.
    total -= std::min(total, lod_extra(c[level[*it]], c[kLodCoarsest]));
    level[*it] = kLodCoarsest;
  }
  std::uint64_t left = total > budget ? 0 : budget - total;
  // Largest first, each instance may move finer once, so larger instances spend the leftover
  // before smaller ones see it.
  for (const std::size_t i : small) {
    const LodCosts& c = *cost_of(i);
    const std::uint64_t current = level[i];
    // Tries levels from the finest allowed toward the current one and takes the first that fits.
    // With the costs above and 350 left, wanted 0 at current 3 needs 700 at level 0, then 300 at
    // level 1, which fits: level 1, with 50 left.
    for (std::uint64_t j = std::min(instances[i].wanted, kLodCoarsest); j < current; ++j) {
      const std::uint64_t extra = lod_extra(c[j], c[current]);
      if (extra <= left) {
        level[i] = j;
        left -= extra;
        break;
      }
    }
  }
}

}  // namespace

std::vector<std::uint64_t> fit_lods_to_budget(std::span<const LodInstance> instances, const LodCosts& costs,
                                              std::uint64_t budget) {
  LodFitScratch scratch;
  fit_lods_to_budget(instances, costs, budget, scratch);
  return std::move(scratch.levels);
}

void fit_lods_to_budget(std::span<const LodInstance> instances, const LodCosts& costs, std::uint64_t budget,
                        LodFitScratch& scratch) {
  fit_lods(instances, budget, [&](std::size_t) { return &costs; }, scratch.levels, scratch.small);
}

std::vector<std::uint64_t> fit_model_lods_to_budget(std::span<const LodInstance> instances,
                                                    std::span<const LodCosts> models, std::uint64_t budget) {
  LodFitScratch scratch;
  fit_model_lods_to_budget(instances, models, budget, scratch);
  return std::move(scratch.levels);
}

void fit_model_lods_to_budget(std::span<const LodInstance> instances, std::span<const LodCosts> models,
                              std::uint64_t budget, LodFitScratch& scratch) {
  fit_lods(
      instances, budget,
      [&](std::size_t i) -> const LodCosts* {
        return instances[i].model < models.size() ? &models[instances[i].model] : nullptr;
      },
      scratch.levels, scratch.small);
}

std::optional<std::uint64_t> scenery_lod_slots_next(const std::array<std::optional<std::uint64_t>, 4>& slots,
                                                    std::uint64_t level) {
  const std::size_t d = static_cast<std::size_t>(std::min(level, kLodCoarsest));
  // Counts k down from d to 0 without wrapping. Level 2 with only slots 0 and 3 filled returns
  // slot 0 before the coarser slot 3.
  for (std::size_t k = d + 1; k-- > 0;) {
    if (slots[k]) return slots[k];
  }
  for (std::size_t k = d + 1; k < slots.size(); ++k) {
    if (slots[k]) return slots[k];
  }
  return std::nullopt;
}

}  // namespace hv::client

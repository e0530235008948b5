// The glowing and smoky things of the match view that are neither particles nor models: the halo
// of an orbiting wreck, vapour clouds (puffs for the soft pass and records for the fog pass),
// chaff clouds with their flash and sparks, and the glints on ships' shields. Each recipe turns
// one piece of state into draw records relative to the eye; puffs and sparks take their look from
// a hash of the cloud's and the element's index, so they keep it from frame to frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hv_client/render/frame.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::sim {
struct SimWorld;
struct VapourCloud;
struct WreckDef;
}  // namespace hv::sim

namespace hv::client {

struct Game;
struct ModelCatalog;

// A cloud that lives this long or longer is vapour; a shorter one is chaff.
inline constexpr double kVapourMinLifeS = 20.0;
inline constexpr std::size_t kVapourPuffs = 24;
inline constexpr std::size_t kChaffSparks = 200;
// Glints show only on shields seen from farther than this.
inline constexpr double kGlintMinDistanceM = 200.0;

// The k-th value in [0, 1] of element `element` of cloud `cloud`.
double cloud_hash(std::uint32_t cloud, std::uint32_t element, std::uint32_t k);

// The outer glow and the core of the wreck's halo at `clock_s`; none without a halo.
void wreck_halo_billboards(const sim::WreckDef& wreck, double clock_s, const sim::Vec3& eye,
                           std::vector<Billboard>& out);

// A vapour cloud's 24 puffs into `puffs`, or a chaff cloud's flash and sparks into `billboards`.
// The world's cloud thins from its sensor time on.
void cloud_billboards(const sim::VapourCloud& cloud, std::uint32_t index, double clock_s, const sim::Vec3& eye,
                      std::vector<Billboard>& billboards, std::vector<Billboard>& puffs);

// The fog pass's records of the vapour clouds, nearest first (equal distances keep list order).
void vapour_fog_clouds(std::span<const sim::VapourCloud> clouds, const sim::Vec3& eye,
                       std::vector<VapourCloud>& out);

// The shield glints: one glow draw per living ship with a shield that is up, seen from farther
// than 200 m, brightest with the sun behind it. A class missing from the tables gets none.
void game_ship_glow_billboards(const Game& game, const ModelCatalog& catalog, std::vector<MeshInstance>& out);

}  // namespace hv::client

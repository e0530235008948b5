// Where the particles get their looks: the particle system and the frame's engines become the match
// view's soft billboards, drawn additively by the renderer with depth-softened edges. The system
// keeps physics and a few look parameters; every size, colour, intensity and shape on screen is
// fixed here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hv_client/game/particles.hpp"
#include "hv_client/render/frame.hpp"

namespace hv::client {

// The dust fills a cube of this edge centred on the eye and repeats with this period in the world,
// so motes stay put while the eye flies through them.
inline constexpr double kDustCubeM = 260.0;
// Dust streaks six times the eye's movement since the last frame, up to this length.
inline constexpr float kDustStreakPerM = 6.0f;
inline constexpr float kMaxDustStreakM = 14.0f;
// A map cloud costs nothing while the eye is farther than this beyond its radius.
inline constexpr double kCloudDrawMarginM = 3500.0;

// The puffs a cloud of `kind` is drawn with.
std::uint32_t cloud_puff_count(sim::CloudKind kind);

// Appends, in this order: the dust motes, the map clouds' puffs, the engine trail segments, the
// effect particles, and each live view's engine glows and flames. Records the eye as the system's
// `prev_eye`, from which the next call streaks the dust (the first call's dust is round). Appends
// only finite values for finite inputs: a direction that cannot be normalised becomes no stretch.
void build_soft_billboards(const ParticleSystem& system, const sim::Vec3& eye, std::span<const EngineView> views,
                           std::vector<Billboard>& out);
std::vector<Billboard> build_soft_billboards(const ParticleSystem& system, const sim::Vec3& eye,
                                             std::span<const EngineView> views);

}  // namespace hv::client

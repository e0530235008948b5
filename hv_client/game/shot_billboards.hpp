// Shots in flight as soft billboards: a gun's bolt as a streak with a glow, a core and a tip; a
// missile, torpedo or bomb as its exhaust, trail, smoke and, for bombs, a blinking beacon. The looks
// come from the weapon and ordnance style tables (weapon_styles.hpp).
#pragma once

#include <string_view>
#include <vector>

#include "hv_client/render/frame.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::sim {
struct Projectile;
struct SimWorld;
}  // namespace hv::sim

namespace hv::client {

// A bolt's billboards shrink toward the eye down to this share of their size, reached at 8 m.
inline constexpr double kBoltMinSizeFactor = 0.2;
// A bomb's beacon blinks three times a second, lit for 0.4 of each blink.
inline constexpr double kBeaconBlinksPerS = 3.0;
inline constexpr double kBeaconLitShare = 0.4;

// Ordnance is a weapon the tables know with guidance or a blast; every other shot, including one
// whose weapon is unknown, is a bolt.
bool weapon_is_ordnance(const sim::SimWorld& world, std::string_view weapon_id);

// The four billboards of a bolt: streak, glow, core, tip.
void bolt_billboards(const sim::Projectile& shot, const sim::Vec3& eye, std::vector<Billboard>& out);

// Exhaust (one, or two side by side), trail, smoke and beacon, each where the style has them.
// `world_clock_s` blinks the beacon.
void ordnance_billboards(const sim::Projectile& shot, const sim::Vec3& eye, double world_clock_s,
                         std::vector<Billboard>& out);

// Every projectile of the world in list order, each by its kind.
void projectile_billboards(const sim::SimWorld& world, const sim::Vec3& eye, std::vector<Billboard>& out);

}  // namespace hv::client

// The life and weather of a habitat drum as the match view keeps them: the map's cover clouds in
// drum coordinates, clouds that drift along the drum and rain, flocks of birds circling over the
// fields and sheep grazing them. Scattered once per map from fixed seeds (never the clock), so
// every client shows the same drum; drawn each frame; never fed back into the simulation.
//
// Drum frame: the axis is the world x axis; a point at axial x, angle theta and distance r from the
// axis lies at (x, r cos theta, r sin theta).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hv::sim {
struct CoverCloud;
struct HabitatDef;
}  // namespace hv::sim

namespace hv::client {

struct Billboard;
struct MeshInstance;

// A map cover cloud in drum coordinates.
struct PolarCoverCloud {
  double axial = 0.0;     // x of its centre
  double angle = 0.0;     // atan2(z, y), radians
  double distance = 0.0;  // from the drum axis, metres
  double radius = 0.0;
  double radius_again = 0.0;
  double reserved = 0.0;
  double size_factor = 0.0;  // 0 below 340 m, else 0.4 .. 2.4
  float phase = 0.0f;        // fractional part of seed x the golden ratio

  bool operator==(const PolarCoverCloud&) const = default;
};

// A bird circling an ellipse round its flock's home over the ground.
struct BirdRecord {
  double home_x = 0.0;
  double home_angle = 0.0;
  double axial_radius = 0.0;
  double arc_radius = 0.0;
  double speed = 0.0;  // rad/s, the sign the way round
  double phase = 0.0;
  double axial_offset = 0.0;
  double arc_offset = 0.0;
  double altitude_jitter = 0.0;
  double altitude = 0.0;
  double flap_rate = 0.0;   // cycles/s
  double flap_phase = 0.0;  // cycles

  bool operator==(const BirdRecord&) const = default;
};

struct SheepRecord {
  double x = 0.0;
  double angle = 0.0;
  double heading = 0.0;
  double phase = 0.0;

  bool operator==(const SheepRecord&) const = default;
};

// A cloud drifting along the drum, wrapping 11,700 m either side of the middle.
struct HabitatCloud {
  double x0 = 0.0;        // axial position at time 0
  double theta = 0.0;     // angle, radians
  double distance = 0.0;  // from the axis
  double length = 0.0;    // along the axis
  double width = 0.0;
  double drift_mps = 0.0;
  double rain = 0.0;  // 0: a dry cloud
  float seed = 0.0f;

  bool operator==(const HabitatCloud&) const = default;
};

// Where a cloud's fixed hashes sit in its scene's table: its seven puffs' (shape, shape, size,
// puff seed), then each rain streak's four scatter values. They never change with time, and a
// frame would otherwise take tens of thousands of sines for them.
struct CloudHashes {
  float seed = 0.0f;  // the cloud's seed they were worked out for
  std::uint32_t first = 0;
  std::uint32_t streaks = 0;

  bool operator==(const CloudHashes&) const = default;
};

struct HabitatScene {
  std::vector<PolarCoverCloud> cover_clouds;
  std::vector<HabitatCloud> clouds;
  std::vector<BirdRecord> birds;
  std::vector<SheepRecord> sheep;
  double radius_m = 0.0;
  double half_length_m = 0.0;  // the end walls: no cloud is shown or rains beyond them
  // One entry per cloud, into `cloud_hash_values`, from `habitat_scene_hash_clouds`. A cloud
  // without a matching entry (its seed or rain changed since) works its hashes out as it draws.
  std::vector<CloudHashes> cloud_hashes;
  std::vector<std::array<double, 4>> cloud_hash_values;

  bool operator==(const HabitatScene&) const = default;
};

using DrumVec = std::array<double, 3>;

PolarCoverCloud polar_cover_cloud(const sim::CoverCloud& cloud);

// Birds and sheep from the habitat's `birds` and `sheep`, with no clouds; none when the habitat has
// none of birds, sheep and cloud cover.
std::optional<HabitatScene> scatter_habitat_fauna(const sim::HabitatDef& habitat);

// The scene of a habitat map: its fauna and the drifting clouds of its `cloud_cover`; the cover
// cloud list starts empty for the map change to fill.
HabitatScene habitat_scene_new(const sim::HabitatDef& habitat);

// The drifting clouds of a cloud cover: its streaks (long, thin and dry), then its banks (broad,
// most of them raining), from a seeded stream of their own.
std::vector<HabitatCloud> habitat_cover_clouds(const sim::HabitatDef& habitat);

// Works out the fixed hashes of the scene's clouds (done by `habitat_scene_new`; again after the
// clouds change, for speed only: the billboards are the same either way).
void habitat_scene_hash_clouds(HabitatScene& scene);

// Where cloud `c` has drifted by time `t_s`: 11,700 m either side of the middle, wrapping.
double habitat_cloud_x(const HabitatCloud& c, double t_s);

// Density 0..1 of the scene's cover clouds at `p`: 0 within 1 m of the axis, beyond the drum's
// radius or without clouds.
double habitat_cloud_level(const HabitatScene& scene, const DrumVec& p, double t_s);

// Rain 0..1 at `p`: under a raining cloud, between its inner face and the ground.
double habitat_rain_at(const HabitatScene& scene, const DrumVec& p, double t_s);

// The clouds' puffs, rain curtains and streaks at time `t_s` and daylight `daylight` (0..1),
// relative to `eye`, appended to `out`.
void habitat_cloud_billboards(const HabitatScene& scene, const DrumVec& eye, double t_s, double daylight,
                              std::vector<Billboard>& out);

// The clouds, then the glow, beam and shafts of light at both end walls, at the world clock plus
// the frame's time past the last step.
void habitat_light_billboards(const sim::HabitatDef& habitat, const HabitatScene& scene, const DrumVec& eye,
                              double clock_s, double step_accumulator_s, std::vector<Billboard>& out);

// The birds (in their flap frames, shying from ships within 220 m) and the sheep near the eye,
// appended to `out`. `bird_meshes` are the fins-up, level and fins-down darts.
void habitat_fauna_instances(const HabitatScene& scene, const sim::HabitatDef& habitat,
                             const std::array<std::uint64_t, 3>& bird_meshes, std::uint64_t sheep_mesh,
                             const DrumVec& eye, double tau_s, std::span<const DrumVec> ships,
                             std::vector<MeshInstance>& out);

}  // namespace hv::client

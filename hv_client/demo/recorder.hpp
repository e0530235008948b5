// The demo recorder: one offline match, advanced one simulation update per video frame, played
// against a shot list by the shot director while the run collects what it saw (shots, camera poses,
// kills, vapour clouds, sounds). Captured frames are drawn headless and piped to the video encoder
// or saved as PNG files; a dry run draws nothing. Drawing never changes the match, so a dry run
// predicts the rendered run of the same match.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/demo/manifest.hpp"
#include "hv_client/demo/script.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
struct Game;
struct SoundCue;
}  // namespace hv::client
namespace hv::sim {
struct SimWorld;
}

namespace hv::client::demo {

// One recording's request.
struct DemoRun {
  std::optional<double> capture_every;  // seconds; none captures every frame
  std::uint64_t burst = 1;
  DemoMode mode = DemoMode::dry;
  std::filesystem::path path;  // the video file or the frames folder; unread in a dry run
  std::string map_name;        // used when the match session names no map
  std::vector<DemoShot> shots;
  std::vector<Action> actions;  // already shifted
  std::optional<std::vector<std::string>> only_prefixes;
  std::uint32_t width = 2560;
  std::uint32_t height = 1440;
  double lead_in_s = 0.0;
  double settle_s = 1.0;
  std::uint32_t fps = 60;
  std::uint32_t msaa = 4;
  bool bloom = true;
  bool cpu_encoder = false;
  std::uint8_t shadow_quality = 2;
  std::optional<std::filesystem::path> data_folder;  // where the models and the map are read; none: the program's own
  std::optional<std::filesystem::path> mods_folder;  // laid over it for the map; none: the run's own, if any
};

// Updates the match runs while waiting for the pilot's seat.
inline constexpr std::uint64_t kDemoSeatUpdates = 600;
inline constexpr std::string_view kDemoNeverSeated = "the match never seated the pilot (is `--local-server` given?)";
inline constexpr std::string_view kDemoNoFighterPack =
    "no Fighter pack loaded (data/models/fighter/*.hvpack): refusing to record without it";
inline constexpr std::string_view kDemoNoAdapter = "no graphics adapter available for headless rendering";
// Filled with the own ship's cockpit name, twice.
inline constexpr std::string_view kDemoNoCockpitModel =
    "no cockpit model loaded for `{}` (data/models/{}.hvpack): refusing to record without it";
// An action counts as started this much before its time, so that a frame time a rounding below it
// still starts it.
inline constexpr double kDemoActionToleranceS = 0.001;

// x rounded to the nearest whole number, halves away from zero, as a count: negative and NaN give 0,
// values past the type's range its maximum.
std::uint64_t demo_round_count(double x);

// The pilot actions held at recording time t: an action holds while at_s <= t + 0.001 < at_s + secs.
struct DemoActions {
  bool fire = false;
  bool boost = false;
  bool straight = false;
  bool operator==(const DemoActions&) const = default;
};
DemoActions demo_actions_at(std::span<const Action> actions, double t);

// The shots' seconds added in list order.
double demo_total_seconds(std::span<const DemoShot> shots);
// A span of match time as the recorder runs it: held to an hour (kMaxShotSeconds, as the
// screenshot tools hold theirs), so no script can keep a recording busy for ever; NaN stays NaN and
// so counts no update.
double demo_capped_seconds(double seconds);
// round(capped seconds / dt) updates.
std::uint64_t demo_update_count(double seconds, double dt);
// round(fps x total_s), total_s capped as above.
std::uint64_t demo_frame_count(std::uint32_t fps, double total_s);

// Vapour clouds that block sight (those lasting at least 20 s).
std::uint64_t demo_sight_cloud_count(const sim::SimWorld& world);

// Where the camera stood on a frame, for placing its sounds.
struct DemoEar {
  sim::Vec3 position{};
  sim::Quat orientation{};
  bool cockpit = false;
};

// One of the frame's sound cues into the run's lists: laser fire, hits, shield breaks and craft
// explosions are heard (other kinds are ignored); an explosion is a kill, and a close kill as well
// when the pilot's ship (ship 0) is alive and another craft blew up. A cue naming a ship the world
// does not hold is heard at the camera.
void note_demo_cue(const sim::SimWorld& world, const SoundCue& cue, double t, const DemoEar& ear,
                   DemoSummary& summary);

// Seating and settling: switches the match to the demo autopilot, runs it until the session has
// seated the pilot (at most 600 updates), installs the session's map in the `Game` (in every mode:
// the autopilot steers round the map's obstacles), then runs settle_s and lead_in_s more (each
// capped as above), and clears the sound cues so far. Fails with the never-seated text.
std::expected<void, std::string> settle_demo_match(Game& game, const DemoRun& run);

// Records one run on `game` (used only by the recorder for the call): settles it, sets up the
// output of a rendered run, plays the shots and writes the manifest where the mode keeps it. Writes its progress lines to standard error. Returns the run's summary or why it failed;
// frames already written stay, and no manifest is written on a failure.
std::expected<DemoSummary, std::string> record_demo(Game& game, const DemoRun& run);

}  // namespace hv::client::demo

// What a demo recording saw, and the manifest that keeps it beside the video: the shots with their
// start in the match and in the output, the camera on every captured frame, the kills, the vapour
// clouds and the sounds, so that later tools (the audio mix, an editor) can line them up with the
// pictures. The manifest is pretty JSON with its keys in a fixed order.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/demo/script.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client::demo {

// What a recording makes: an encoded video, a folder of PNG frames, or (dry) only its summary.
enum class DemoMode : std::uint8_t { video = 0, frames = 1, dry = 2 };

struct ShotEntry {
  View view;
  std::string name;
  double start_s = 0.0;  // recording time at which the shot began
  double video_s = 0.0;  // output time at which it began: frames captured before it over fps
  double secs = 0.0;
  bool rendered = true;  // false for a shot the name filter left out
  bool operator==(const ShotEntry&) const = default;
};

struct PoseEntry {
  std::uint64_t frame = 0;  // counted over every frame of the run, captured or not
  double t = 0.0;
  sim::Vec3 camera{};
  sim::Quat orientation{};
  bool cockpit = false;
  sim::Vec3 ship{};  // the pilot's own ship
  bool operator==(const PoseEntry&) const = default;
};

struct KillEntry {
  double t = 0.0;
  std::uint64_t ship = 0;  // the craft that exploded
  bool operator==(const KillEntry&) const = default;
};

// A kill of another craft while the pilot's ship was alive, with where it happened from the pilot's
// seat.
struct CloseKill {
  double t = 0.0;
  std::uint64_t ship = 0;
  double dist_m = 0.0;
  double off_nose_deg = 0.0;
  bool operator==(const CloseKill&) const = default;
};

struct SoundEntry {
  std::string sound;  // its name in the sound bank
  double t = 0.0;
  std::uint64_t ship = 0;
  double dist_m = 0.0;  // from the camera
  double pan = 0.0;     // -1 left .. 1 right of the camera
  bool cockpit = false;
  bool operator==(const SoundEntry&) const = default;
};

struct DemoSummary {
  std::vector<ShotEntry> shots;
  std::vector<PoseEntry> poses;
  std::vector<KillEntry> kills;
  std::vector<CloseKill> close_kills;
  std::vector<double> vapour_clouds;  // times at which a sight-blocking cloud appeared
  std::vector<SoundEntry> sounds;
  double total_s = 0.0;
  std::uint32_t fps = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t cockpit_fallbacks = 0;
  bool keyframed = false;  // the frames went through the video encoder with a key frame at every shot
  bool operator==(const DemoSummary&) const = default;
};

// The manifest's text: two-space indentation, one key or element a line, [] on its key's line, no
// final line feed. Numbers in their shortest round-trip form with ".0" kept; NaN and infinities are
// written as null.
std::expected<std::string, std::string> write_demo_manifest(const DemoSummary& summary);
// The same text, or an empty one when it cannot be written.
std::string demo_manifest_json(const DemoSummary& summary);

// The manifest beside a video: the file name's extension (after its last dot) replaced by
// "shots.json", or ".shots.json" added to a name without one: demo.mp4 -> demo.shots.json.
std::filesystem::path video_manifest_path(const std::filesystem::path& video);

// Stores a finished run's manifest where its mode keeps it: beside the video, as manifest.json in a
// frames folder captured with capture_every, on standard output for a frames run without it, and
// nowhere in a dry run. A file is written whole and reported with "Wrote {}" on standard error; a
// file that cannot be written fails with "{path}: {system error}".
std::expected<void, std::string> store_demo_manifest(const DemoSummary& summary, DemoMode mode,
                                                     const std::filesystem::path& path,
                                                     std::optional<double> capture_every);

// Whether frame `frame` of a run is captured: with capture_every every k-th frame starts a burst of
// b frames (k = round(fps x capture_every), 1 when that is 0; b = burst, 1 when 0); without it
// every frame.
bool demo_frame_captured(std::uint64_t frame, std::uint32_t fps, std::optional<double> capture_every,
                         std::uint64_t burst);

}  // namespace hv::client::demo

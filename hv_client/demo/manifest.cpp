/*
 * Turns a recording's summary into manifest JSON and stores it, and decides which frames of a run
 * are captured. `write_demo_manifest` pushes each section through one `json::Writer`, using the
 * small per-entry writers below, so the key order is fixed by the order of the calls.
 * `store_demo_manifest` picks the destination from the mode: a file beside the video,
 * manifest.json in a frames folder, or standard output. `demo_frame_captured` is independent of
 * the rest.
 */
#include "hv_client/demo/manifest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "hv_client/demo/write_all.hpp"
#include "hv_json/writer.hpp"

namespace hv::client::demo {
namespace {

void write_numbers(json::Writer& w, std::span<const double> values) {
  w.begin_array();
  for (const double v : values) w.f64(v);
  w.end_array();
}

void write_shot(json::Writer& w, const ShotEntry& s) {
  w.begin_object();
  w.key("name");
  w.string(s.name);
  w.key("view");
  write_view_json(w, s.view);
  w.key("start_s");
  w.f64(s.start_s);
  w.key("video_s");
  w.f64(s.video_s);
  w.key("secs");
  w.f64(s.secs);
  w.key("rendered");
  w.boolean(s.rendered);
  w.end_object();
}

void write_pose(json::Writer& w, const PoseEntry& p) {
  w.begin_object();
  w.key("frame");
  w.u64(p.frame);
  w.key("t");
  w.f64(p.t);
  w.key("camera");
  write_numbers(w, p.camera);
  w.key("orientation");
  // Quaternion components go out as [x, y, z, w]; readers of the manifest depend on this order.
  const double q[] = {p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w};
  write_numbers(w, q);
  w.key("cockpit");
  w.boolean(p.cockpit);
  w.key("ship");
  write_numbers(w, p.ship);
  w.end_object();
}

void write_close_kill(json::Writer& w, const CloseKill& k) {
  w.begin_object();
  w.key("t");
  w.f64(k.t);
  w.key("ship");
  w.u64(k.ship);
  w.key("dist_m");
  w.f64(k.dist_m);
  w.key("off_nose_deg");
  w.f64(k.off_nose_deg);
  w.end_object();
}

void write_sound(json::Writer& w, const SoundEntry& s) {
  w.begin_object();
  w.key("t");
  w.f64(s.t);
  w.key("sound");
  w.string(s.sound);
  w.key("ship");
  w.u64(s.ship);
  w.key("dist_m");
  w.f64(s.dist_m);
  w.key("pan");
  w.f64(s.pan);
  w.key("cockpit");
  w.boolean(s.cockpit);
  w.end_object();
}

// Writes `key` followed by an array in which each element is produced by `write_item`. An empty
// vector still writes its key, with [].
template <class T, class F>
void write_list(json::Writer& w, std::string_view key, const std::vector<T>& items, F write_item) {
  w.key(key);
  w.begin_array();
  for (const T& item : items) write_item(w, item);
  w.end_array();
}

// Replaces the file whole: a shorter manifest never leaves the tail of an older one behind.
std::expected<void, std::string> write_manifest_file(const std::filesystem::path& path, const std::string& text) {
  const auto failed = [&](int err) {
    return std::unexpected(fmt::format("{}: {}", path.string(), std::system_category().message(err)));
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failed(errno);
  const int written = write_all(fd, text.data(), text.size());
  // The close error is taken before either error is reported. A failed write is reported ahead of
  // a failed close, but close always runs, so the descriptor is never leaked.
  const int closed = ::close(fd) == 0 ? 0 : errno;
  if (written != 0) return failed(written);
  if (closed != 0) return failed(closed);
  std::fprintf(stderr, "Wrote %s\n", path.c_str());
  return {};
}

}  // namespace

// The sections come out in this fixed order. If one is reordered, the manifest's key order changes
// for every reader.
std::expected<std::string, std::string> write_demo_manifest(const DemoSummary& summary) {
  json::Writer w(true);
  w.begin_object();
  w.key("fps");
  w.u64(summary.fps);
  w.key("width");
  w.u64(summary.width);
  w.key("height");
  w.u64(summary.height);
  w.key("total_s");
  w.f64(summary.total_s);
  write_list(w, "shots", summary.shots, write_shot);
  write_list(w, "poses", summary.poses, write_pose);
  // Unlike the other lists, each kill is a bare [t, ship] pair rather than an object.
  write_list(w, "kills", summary.kills, [](json::Writer& out, const KillEntry& k) {
    out.begin_array();
    out.f64(k.t);
    out.u64(k.ship);
    out.end_array();
  });
  write_list(w, "close_kills", summary.close_kills, write_close_kill);
  w.key("vapour_clouds");
  write_numbers(w, summary.vapour_clouds);
  write_list(w, "sounds", summary.sounds, write_sound);
  w.key("cockpit_fallbacks");
  w.u64(summary.cockpit_fallbacks);
  w.key("keyframed");
  w.boolean(summary.keyframed);
  w.end_object();
  return w.take();
}

std::string demo_manifest_json(const DemoSummary& summary) {
  auto text = write_demo_manifest(summary);
  // Failure collapses to an empty string, so callers cannot tell a failure from a missing
  // manifest.
  return text ? std::move(*text) : std::string();
}

std::filesystem::path video_manifest_path(const std::filesystem::path& video) {
  std::string name = video.filename().string();
  // The last dot is used: "clip.v2.mp4" becomes "clip.v2.shots.json". A name starting with its
  // only dot, ".hidden", becomes ".shots.json".
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) {
    name += ".shots.json";
  } else {
    name.replace(dot + 1, std::string::npos, "shots.json");
  }
  return video.parent_path() / name;
}

std::expected<void, std::string> store_demo_manifest(const DemoSummary& summary, DemoMode mode,
                                                     const std::filesystem::path& path,
                                                     std::optional<double> capture_every) {
  // A dry run returns before serializing, so it can never fail here.
  if (mode == DemoMode::dry) return {};
  auto text = write_demo_manifest(summary);
  if (!text) return std::unexpected(std::move(text.error()));
  if (mode == DemoMode::video) return write_manifest_file(video_manifest_path(path), *text);
  // `path` is the frames folder in this case, but the video file itself in the branch above.
  if (capture_every) return write_manifest_file(path / "manifest.json", *text);
  // A frames run without capture_every hands its manifest to whoever reads the program's output; a
  // closed or full output is a failure, not a manifest silently lost.
  *text += '\n';
  if (std::fwrite(text->data(), 1, text->size(), stdout) != text->size() || std::fflush(stdout) != 0)
    return std::unexpected(fmt::format("standard output: {}", std::system_category().message(errno)));
  return {};
}

bool demo_frame_captured(std::uint64_t frame, std::uint32_t fps, std::optional<double> capture_every,
                         std::uint64_t burst) {
  if (!capture_every) return true;
  // For example, fps 60 with capture_every 0.5 gives every = 30. With burst 3, frames 0–2 and
  // 30–32 are captured. Any burst of at least `every` captures every frame.
  std::uint64_t every = sim::sat_cast<std::uint64_t>(std::round(static_cast<double>(fps) * *capture_every));
  if (every == 0) every = 1;
  const std::uint64_t run = burst == 0 ? 1 : burst;
  return frame % every < run;
}

}  // namespace hv::client::demo

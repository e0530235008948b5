// The frame-time report of a measured run ("--telemetry <file>"): every presented frame's CPU time
// in six stages, the gap since the frame before, the GPU time of each timed pass and the renderer's
// counts of the last frame, kept for the whole run and reported once when the run ends: frame rate,
// CPU work and gaps with their 50th and 99th percentiles and worst, each stage, the ten slowest
// frames and the GPU passes, to standard error and to "<file>.frames.txt".
//
// Recording a frame is an append; every statistic is computed only for the report.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_client/render/frame_workload.hpp"

namespace hv::client {

struct PassTime;

inline constexpr std::size_t kFrameStageCount = 6;
// The stages in frame order: before the `Game` update (input, jobs, menu, overlays), the update with
// the sounds, the status text, acquiring the window's image, drawing the scene and the interface,
// and capturing, presenting and counting.
inline constexpr std::array<std::string_view, kFrameStageCount> kFrameStageNames{
    "input poll", "sim update", "window title", "swapchain acquire", "render submit", "present"};

// The renderer's counts of one frame.
using LastFrameCounts = FrameWorkload;

struct FrameSample {
  std::array<double, kFrameStageCount> stage_ms{};
  double at_s = 0.0;    // from the statistics' start to the recording
  double gap_ms = 0.0;  // from the previous frame's start to this one's
};

struct FrameStats {
  FrameStats() = default;
  FrameStats(FrameStats&&) noexcept = default;
  FrameStats& operator=(FrameStats&&) noexcept = default;
  // `pass_order` points into `gpu_passes`: a copy would point into the original's lists.
  FrameStats(const FrameStats&) = delete;
  FrameStats& operator=(const FrameStats&) = delete;

  std::filesystem::path path;  // the report file: the run's name and ".frames.txt"
  std::vector<FrameSample> samples;
  std::vector<std::string> notes;  // the report's first lines
  std::chrono::steady_clock::time_point start;
  LastFrameCounts last{};
  // Each pass's GPU times, one per frame in which it was timed; by name, so the report lists
  // them alphabetically.
  std::map<std::string, std::vector<double>, std::less<>> gpu_passes;
  // The previous frame's passes in their order, so that a steady frame appends without a search.
  std::vector<std::pair<std::string_view, std::vector<double>*>> pass_order;
};

// New statistics for the run named `telemetry_path`, reporting to "<name>.frames.txt", started now,
// with room for a long run's samples reserved.
FrameStats frame_report_path(const std::filesystem::path& telemetry_path);

// One presented frame: the gap since the previous frame's start and the six stage durations, both
// in seconds, the renderer's counts and the GPU times the timer delivered for it (none without
// timestamp queries or while no result is ready). `now` is the moment of the recording.
void record_frame_stages(FrameStats& stats, double gap_s, const std::array<double, kFrameStageCount>& stages_s,
                         const LastFrameCounts& counts, std::span<const PassTime> gpu,
                         std::chrono::steady_clock::time_point now);

// The element at round(q x (n - 1)) of the values in IEEE total order; 0 for none.
double percentile(std::span<const double> values, double q);

// The report's text. Changes nothing.
std::string frame_report(const FrameStats& stats);

// With at least one sample: the report once to `err` and to `stats.path` (replacing the file);
// failures of either are ignored. Without samples nothing is written anywhere.
void write_frame_report(const FrameStats& stats, std::FILE* err = stderr);

// "present mode: {}, frame latency: {}, monitor refresh: {}, msaa {}x, bloom {}": the note the
// window's creation adds; the refresh as "{:.1} Hz", or "unknown".
std::string frame_stats_display_note(std::string_view present_mode, std::uint32_t frame_latency,
                                     std::optional<double> refresh_hz, std::uint32_t msaa, bool bloom);

// The statistics as the application holds them: dropping them writes the report.
struct WriteFrameReportOnDrop {
  void operator()(FrameStats* stats) const;
};
using FrameStatsHandle = std::unique_ptr<FrameStats, WriteFrameReportOnDrop>;
FrameStatsHandle hold_frame_stats(FrameStats stats);

}  // namespace hv::client

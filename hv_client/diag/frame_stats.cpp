#include "hv_client/diag/frame_stats.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numeric>

#include <fmt/format.h>

#include "hv_client/diag/telemetry.hpp"
#include "hv_client/render/gpu_timer.hpp"
#include "hv_json/float_order.hpp"

namespace hv::client {

namespace {

// Room reserved at the start: ten minutes at 60 frames a second. A longer run grows the lists.
constexpr std::size_t kReservedFrames = 36'000;
constexpr std::size_t kSlowestFrames = 10;

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  if (to <= from) return 0.0;
  const auto span = to - from;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(span);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(span - whole);
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

double frame_total(const FrameSample& s) { return std::accumulate(s.stage_ms.begin(), s.stage_ms.end(), 0.0); }

// The percentile of `values`, whose order it changes: a selection, not a sort, so that a long run's
// report stays quick.
double select_percentile(std::vector<double>& values, double q) {
  if (values.empty()) return 0.0;
  const double last = static_cast<double>(values.size() - 1);
  const double at = std::clamp(std::round(q * last), 0.0, last);
  const auto nth = values.begin() + static_cast<std::ptrdiff_t>(at);
  std::nth_element(values.begin(), nth, values.end(), hv::total_less);
  return *nth;
}

void fixed(std::string& out, double value, int decimals) { append_fixed(out, value, decimals); }

// "{label}: p50 {} ms, p99 {} ms, worst {} ms" and a line feed.
void stat_line(std::string& out, std::string_view label, std::vector<double> values) {
  out += label;
  out += ": p50 ";
  fixed(out, select_percentile(values, 0.5), 2);
  out += " ms, p99 ";
  fixed(out, select_percentile(values, 0.99), 2);
  out += " ms, worst ";
  fixed(out, select_percentile(values, 1.0), 2);
  out += " ms\n";
}

std::vector<double> each_sample(const FrameStats& stats, const auto& of) {
  std::vector<double> values;
  values.reserve(stats.samples.size());
  for (const FrameSample& s : stats.samples) values.push_back(of(s));
  return values;
}

// The frames with the largest totals, largest first; equal totals in recording order.
std::vector<std::size_t> slowest_frames(std::span<const double> totals) {
  std::vector<std::size_t> order(totals.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto slower = [&](std::size_t a, std::size_t b) {
    const std::int64_t ka = hv::total_order_key(totals[a]);
    const std::int64_t kb = hv::total_order_key(totals[b]);
    return ka != kb ? ka > kb : a < b;
  };
  const std::size_t keep = std::min(kSlowestFrames, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(), slower);
  order.resize(keep);
  return order;
}

}  // namespace

FrameStats frame_report_path(const std::filesystem::path& telemetry_path) {
  FrameStats stats;
  stats.path = telemetry_path;
  stats.path += ".frames.txt";
  stats.start = std::chrono::steady_clock::now();
  stats.samples.reserve(kReservedFrames);
  return stats;
}

void record_frame_stages(FrameStats& stats, double gap_s, const std::array<double, kFrameStageCount>& stages_s,
                         const LastFrameCounts& counts, std::span<const PassTime> gpu,
                         std::chrono::steady_clock::time_point now) {
  for (std::size_t i = 0; i < gpu.size(); ++i) {
    const PassTime& pass = gpu[i];
    std::vector<double>* list = nullptr;
    if (i < stats.pass_order.size() && stats.pass_order[i].first == pass.label) {
      list = stats.pass_order[i].second;
    } else {
      auto it = stats.gpu_passes.find(pass.label);
      if (it == stats.gpu_passes.end()) {
        it = stats.gpu_passes.emplace(std::string(pass.label), std::vector<double>{}).first;
        it->second.reserve(kReservedFrames);
      }
      list = &it->second;
      const std::pair<std::string_view, std::vector<double>*> entry{it->first, list};
      if (i < stats.pass_order.size()) {
        stats.pass_order[i] = entry;
      } else {
        stats.pass_order.push_back(entry);
      }
    }
    list->push_back(pass.ms);
  }
  FrameSample& sample = stats.samples.emplace_back();
  for (std::size_t i = 0; i < kFrameStageCount; ++i) sample.stage_ms[i] = stages_s[i] * 1000.0;
  sample.at_s = seconds_between(stats.start, now);
  sample.gap_ms = gap_s * 1000.0;
  stats.last = counts;
}

double percentile(std::span<const double> values, double q) {
  std::vector<double> copy(values.begin(), values.end());
  return select_percentile(copy, q);
}

std::string frame_report(const FrameStats& stats) {
  std::string out;
  const auto line = [&out](std::string_view text) {
    out += text;
    out += '\n';
  };
  const std::size_t n = stats.samples.size();
  const double t = n > 0 ? stats.samples.back().at_s : 0.0;

  for (const std::string& note : stats.notes) line(note);
  out += "average fps: ";
  fixed(out, static_cast<double>(n) / std::max(t, 1e-9), 1);
  out += " over ";
  fixed(out, t, 1);
  out += " s\n";
  line(fmt::format("frames: {}", n));

  const std::vector<double> totals = each_sample(stats, frame_total);
  stat_line(out, "cpu work per frame", totals);
  stat_line(out, "gap between frames", each_sample(stats, [](const FrameSample& s) { return s.gap_ms; }));
  for (std::size_t stage = 0; stage < kFrameStageCount; ++stage) {
    stat_line(out, fmt::format("  {}", kFrameStageNames[stage]),
              each_sample(stats, [stage](const FrameSample& s) { return s.stage_ms[stage]; }));
  }

  line("slowest frames (time into the run, total, then each stage in ms):");
  for (const std::size_t i : slowest_frames(totals)) {
    const FrameSample& s = stats.samples[i];
    out += "  ";
    fixed(out, s.at_s, 2);
    out += " s: ";
    fixed(out, totals[i], 1);
    out += " ms total (gap ";
    fixed(out, s.gap_ms, 1);
    out += ") [";
    for (std::size_t stage = 0; stage < kFrameStageCount; ++stage) {
      if (stage > 0) out += ", ";
      fixed(out, s.stage_ms[stage], 1);
    }
    out += "]\n";
  }

  if (stats.gpu_passes.empty()) {
    line("gpu pass times: not available (the adapter has no timestamp queries)");
  } else {
    line("gpu time per pass (timestamp queries, ms):");
    for (const auto& [name, times] : stats.gpu_passes) stat_line(out, fmt::format("  {}", name), times);
  }

  out += "stage order: ";
  for (std::size_t stage = 0; stage < kFrameStageCount; ++stage) {
    if (stage > 0) out += ", ";
    out += kFrameStageNames[stage];
  }
  out += '\n';
  const LastFrameCounts& c = stats.last;
  out += fmt::format("last frame: {} triangles ({} in shadow), {} draw calls, {} of {} map tiles drawn, {} instances, ",
                     c.triangles, c.shadow_triangles, c.draw_calls, c.tiles_drawn, c.tiles_total, c.instances);
  fixed(out, static_cast<double>(c.ship_texture_bytes) / 1'000'000.0, 1);
  out += " MB of ship textures\n";
  return out;
}

void write_frame_report(const FrameStats& stats, std::FILE* err) {
  if (stats.samples.empty()) return;
  const std::string text = frame_report(stats);
  // Neither a closed standard error nor an unwritable path holds up the shut-down.
  if (err) {
    std::fwrite(text.data(), 1, text.size(), err);
    std::fflush(err);
  }
  std::ofstream file(stats.path, std::ios::binary | std::ios::trunc);
  if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string frame_stats_display_note(std::string_view present_mode, std::uint32_t frame_latency,
                                     std::optional<double> refresh_hz, std::uint32_t msaa, bool bloom) {
  // A rate the display gives as nothing usable is as good as none.
  std::string refresh = "unknown";
  if (refresh_hz && std::isfinite(*refresh_hz) && *refresh_hz > 0.0) {
    refresh.clear();
    append_fixed(refresh, *refresh_hz, 1);
    refresh += " Hz";
  }
  return fmt::format("present mode: {}, frame latency: {}, monitor refresh: {}, msaa {}x, bloom {}", present_mode,
                     frame_latency, refresh, msaa, bloom ? "on" : "off");
}

void WriteFrameReportOnDrop::operator()(FrameStats* stats) const {
  if (!stats) return;
  write_frame_report(*stats);
  delete stats;
}

FrameStatsHandle hold_frame_stats(FrameStats stats) { return FrameStatsHandle(new FrameStats(std::move(stats))); }

}  // namespace hv::client

/*
 * Keeps the per-frame timings of a measured run and turns them into a text report once the run
 * ends. `frame_report_path` makes the statistics with their start time and reserved room.
 * `record_frame_stages` appends one sample per presented frame and adds each timed GPU pass to a
 * list for that pass's name. `frame_report` derives every figure from those lists, taking
 * percentiles by selection over integer keys rather than by sorting. The handle from
 * `hold_frame_stats` writes the report through `write_frame_report` when it is dropped, so that
 * comes last.
 */
#include "hv_client/diag/frame_stats.hpp"

#include <algorithm>
#include <bit>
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
// How many frames the report lists as slowest; `slowest_frames` never returns more than this.
constexpr std::size_t kSlowestFrames = 10;

// Zero when `to` is not after `from`. Whole seconds and the leftover nanoseconds are converted
// apart and added, so a span of 2.5 s gives 2 + 500000000 / 1e9 = 2.5.
double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  if (to <= from) return 0.0;
  const auto span = to - from;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(span);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(span - whole);
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

// The six stage times of one sample added up, in ms: the frame's CPU work, which also ranks the
// slowest frames.
double frame_total(const FrameSample& s) { return std::accumulate(s.stage_ms.begin(), s.stage_ms.end(), 0.0); }

// Doubles as their total-order keys, and back: a key compares as a plain integer, which keeps the
// selections below quick on a long run. The mapping is its own inverse.
std::int64_t key_of(double v) { return hv::total_order_key(v); }
// For a negative key the arithmetic shift gives all ones, which becomes a mask of every bit but
// the sign, so the XOR flips the other 63 bits; a key of zero or above keeps its bit pattern.
double value_of(std::int64_t key) {
  return std::bit_cast<double>(key ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(key >> 63) >> 1));
}

// round(q x (n - 1)) held to 0..n - 1; n must be at least one, and both callers check for none
// first. For n = 1000 and q = 0.99, 0.99 x 999 = 989.01 gives index 989; for n = 2,
// std::round(0.5) rounds away from zero, so the median index is 1.
std::size_t percentile_index(std::size_t n, double q) {
  const double last = static_cast<double>(n - 1);
  return static_cast<std::size_t>(std::clamp(std::round(q * last), 0.0, last));
}

// The 50th and 99th percentiles and the worst of `keys`, whose order it changes: selections, not a
// sort, each within what the one before left above it.
std::array<double, 3> median_p99_worst(std::vector<std::int64_t>& keys) {
  if (keys.empty()) return {0.0, 0.0, 0.0};
  const std::size_t n = keys.size();
  const auto at = [&keys](std::size_t i) { return keys.begin() + static_cast<std::ptrdiff_t>(i); };
  const std::size_t i50 = percentile_index(n, 0.5);
  const std::size_t i99 = percentile_index(n, 0.99);
  // Afterwards every key past i50 is at least keys[i50], so the 99th percentile can be selected
  // among those alone.
  std::nth_element(keys.begin(), at(i50), keys.end());
  // For n = 1 or 2 both indices are the same, and the first selection already serves.
  if (i99 > i50) std::nth_element(at(i50 + 1), at(i99), keys.end());
  // Everything from i99 on is at least keys[i99], so the worst lies in that range.
  const std::int64_t worst = *std::max_element(at(i99), keys.end());
  return {value_of(keys[i50]), value_of(keys[i99]), value_of(worst)};
}

void fixed(std::string& out, double value, int decimals) { append_fixed(out, value, decimals); }

// "{label}: p50 {} ms, p99 {} ms, worst {} ms" and a line feed.
void stat_line(std::string& out, std::string_view label, std::vector<std::int64_t> keys) {
  const auto [p50, p99, worst] = median_p99_worst(keys);
  out += label;
  out += ": p50 ";
  fixed(out, p50, 2);
  out += " ms, p99 ";
  fixed(out, p99, 2);
  out += " ms, worst ";
  fixed(out, worst, 2);
  out += " ms\n";
}

std::vector<std::int64_t> keys_of(std::span<const double> values) {
  std::vector<std::int64_t> keys;
  keys.reserve(values.size());
  for (const double v : values) keys.push_back(key_of(v));
  return keys;
}

// One key per sample, in recording order, of the value `of` picks from it.
std::vector<std::int64_t> each_sample(const FrameStats& stats, const auto& of) {
  std::vector<std::int64_t> keys;
  keys.reserve(stats.samples.size());
  for (const FrameSample& s : stats.samples) keys.push_back(key_of(of(s)));
  return keys;
}

// The frames with the largest totals, largest first; equal totals in recording order.
std::vector<std::size_t> slowest_frames(std::span<const std::int64_t> totals) {
  // Sorted by total, largest first, and one longer than the limit only until the pop below. Once
  // the list is full, a frame whose total is not above the smallest kept is skipped, so a later
  // frame never pushes out an earlier one of the same total. Inserting before the first strictly
  // smaller total places it after equals: with kept totals 9, 7, 7, a new 7 goes last.
  std::vector<std::pair<std::int64_t, std::size_t>> kept;  // largest first
  kept.reserve(kSlowestFrames + 1);
  for (std::size_t i = 0; i < totals.size(); ++i) {
    const std::int64_t key = totals[i];
    if (kept.size() == kSlowestFrames && key <= kept.back().first) continue;
    // After every kept frame of the same total: those came first.
    const auto at = std::find_if(kept.begin(), kept.end(), [key](const auto& k) { return k.first < key; });
    kept.insert(at, {key, i});
    if (kept.size() > kSlowestFrames) kept.pop_back();
  }
  std::vector<std::size_t> order;
  for (const auto& k : kept) order.push_back(k.second);
  return order;
}

}  // namespace

// The suffix joins the whole file name: "run.json" reports to "run.json.frames.txt".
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
    // When the previous frame had the same label at this position, its list is reused without a
    // map search. Otherwise the list is found or made by name, and this position is remembered for
    // the next frame.
    if (i < stats.pass_order.size() && stats.pass_order[i].first == pass.label) {
      list = stats.pass_order[i].second;
    } else {
      auto it = stats.gpu_passes.find(pass.label);
      if (it == stats.gpu_passes.end()) {
        // A pass seen for the first time gets its own list, with room for a long run reserved.
        it = stats.gpu_passes.emplace(std::string(pass.label), std::vector<double>{}).first;
        it->second.reserve(kReservedFrames);
      }
      list = &it->second;
      // The view points at the map's own key and the pointer at its list; std::map nodes stay
      // where they are when others are inserted, so both remain usable in later frames.
      const std::pair<std::string_view, std::vector<double>*> entry{it->first, list};
      if (i < stats.pass_order.size()) {
        stats.pass_order[i] = entry;
      } else {
        stats.pass_order.push_back(entry);
      }
    }
    // GPU times arrive in ms already; only the stages below are converted from seconds.
    list->push_back(pass.ms);
  }
  FrameSample& sample = stats.samples.emplace_back();
  for (std::size_t i = 0; i < kFrameStageCount; ++i) sample.stage_ms[i] = stages_s[i] * 1000.0;
  sample.at_s = seconds_between(stats.start, now);
  sample.gap_ms = gap_s * 1000.0;
  // Overwritten on each frame, so the report shows the counts of the last recorded frame.
  stats.last = counts;
}

// Works on a copy as keys, so `values` keeps its order; no values give 0.
double percentile(std::span<const double> values, double q) {
  if (values.empty()) return 0.0;
  std::vector<std::int64_t> keys = keys_of(values);
  const auto nth = keys.begin() + static_cast<std::ptrdiff_t>(percentile_index(keys.size(), q));
  std::nth_element(keys.begin(), nth, keys.end());
  return value_of(*nth);
}

std::string frame_report(const FrameStats& stats) {
  std::string out;
  const auto line = [&out](std::string_view text) {
    out += text;
    out += '\n';
  };
  const std::size_t n = stats.samples.size();
  // The run's length is the last sample's time since the start, not the time of the report.
  const double t = n > 0 ? stats.samples.back().at_s : 0.0;

  for (const std::string& note : stats.notes) line(note);
  out += "average fps: ";
  // Frames over seconds, with the divisor at least 1e-9 so that a lone sample recorded at the
  // start divides by no zero: 3600 frames over 60.0 s give 60.0.
  fixed(out, static_cast<double>(n) / std::max(t, 1e-9), 1);
  out += " over ";
  fixed(out, t, 1);
  out += " s\n";
  line(fmt::format("frames: {}", n));

  // Computed once: a copy feeds the CPU line's statistics, and the original stays in recording
  // order to rank and print the slowest frames.
  const std::vector<std::int64_t> totals = each_sample(stats, frame_total);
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
    // The key turned back into the frame's total in ms.
    fixed(out, value_of(totals[i]), 1);
    out += " ms total (gap ";
    fixed(out, s.gap_ms, 1);
    out += ") [";
    for (std::size_t stage = 0; stage < kFrameStageCount; ++stage) {
      if (stage > 0) out += ", ";
      fixed(out, s.stage_ms[stage], 1);
    }
    out += "]\n";
  }

  // No pass was ever timed, which the report puts down to missing timestamp queries.
  if (stats.gpu_passes.empty()) {
    line("gpu pass times: not available (the adapter has no timestamp queries)");
  } else {
    line("gpu time per pass (timestamp queries, ms):");
    // The map lists passes alphabetically; each pass's figures cover only the frames in which it
    // was timed.
    for (const auto& [name, times] : stats.gpu_passes) stat_line(out, fmt::format("  {}", name), keys_of(times));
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
  // Decimal megabytes: 12,500,000 bytes print as 12.5 MB.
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
  // Truncating replaces an earlier report at the same path.
  std::ofstream file(stats.path, std::ios::binary | std::ios::trunc);
  if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string frame_stats_display_note(std::string_view present_mode, std::uint32_t frame_latency,
                                     std::optional<double> refresh_hz, std::uint32_t msaa, bool bloom) {
  // A rate the display gives as nothing usable is as good as none.
  std::string refresh = "unknown";
  // NaN, infinity, zero or a negative rate all print as "unknown"; 59.94 prints as "59.9 Hz".
  if (refresh_hz && std::isfinite(*refresh_hz) && *refresh_hz > 0.0) {
    refresh.clear();
    append_fixed(refresh, *refresh_hz, 1);
    refresh += " Hz";
  }
  return fmt::format("present mode: {}, frame latency: {}, monitor refresh: {}, msaa {}x, bloom {}", present_mode,
                     frame_latency, refresh, msaa, bloom ? "on" : "off");
}

// An empty handle passes null and writes nothing; otherwise the report is written before the
// statistics are freed.
void WriteFrameReportOnDrop::operator()(FrameStats* stats) const {
  if (!stats) return;
  write_frame_report(*stats);
  delete stats;
}

// The statistics move to the heap, where the handle owns them and writes their report when it is
// dropped or reset.
FrameStatsHandle hold_frame_stats(FrameStats stats) { return FrameStatsHandle(new FrameStats(std::move(stats))); }

}  // namespace hv::client

// The frame-time report: percentiles in the total order, the whole text of one frame, the stat
// line's form, the slowest frames, the GPU passes as the timer delivers them, the display note, the
// report file beside the run's file, and a fixture run against its committed text.
#include "hv_client/diag/frame_stats.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "hv_client/render/gpu_timer.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace diag_frame_stats_test {
namespace {

using namespace std::chrono_literals;
using rating::testing::read_file;
using rating::testing::TempDir;
using rating::testing::write_file;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// A fixed steady-clock origin 50 s after the clock's epoch, so a reading one second before it is
// still representable.
const std::chrono::steady_clock::time_point kStart = std::chrono::steady_clock::time_point{} + 50s;

// Splits on newlines; a trailing newline adds no empty last entry, because getline stops at end of
// input.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Stage times are in ms, the frame's time into the run in seconds, and the gap since the previous
// frame in ms.
FrameSample sample(std::array<double, kFrameStageCount> stage_ms, double at_s, double gap_ms) {
  return FrameSample{stage_ms, at_s, gap_ms};
}

// The lines of the slowest-frames list.
std::vector<std::string> slowest_lines(const std::string& report) {
  std::vector<std::string> out;
  // The list is the run of two-space-indented lines right after its header, and any other line
  // ends it. Stage lines indented the same way come before the header, so they are never picked
  // up.
  bool in_list = false;
  for (const std::string& line : lines_of(report)) {
    if (line.starts_with("slowest frames")) {
      in_list = true;
    } else if (in_list && line.starts_with("  ")) {
      out.push_back(line);
    } else {
      in_list = false;
    }
  }
  return out;
}

TEST(FrameStatsPercentile, PicksTheRoundedIndexInTotalOrder) {
  std::vector<double> hundred_one;
  // i*37 mod 101 for i from 100 down to 0 is a shuffled 0..100, since 37 and 101 share no factor,
  // so each percentile lands on its own value.
  for (int i = 100; i >= 0; --i) hundred_one.push_back(static_cast<double>((i * 37) % 101));
  EXPECT_EQ(percentile(hundred_one, 0.99), 99.0);  // round(0.99 x 100) = 99
  EXPECT_EQ(percentile(hundred_one, 0.5), 50.0);
  EXPECT_EQ(percentile(hundred_one, 1.0), 100.0);
  EXPECT_EQ(percentile(hundred_one, 0.0), 0.0);

  const std::vector<double> four{4.0, 1.0, 3.0, 2.0};
  EXPECT_EQ(percentile(four, 0.5), 3.0);  // round(1.5) = 2: halves go away from zero
  // An empty input gives 0 rather than failing.
  EXPECT_EQ(percentile({}, 0.5), 0.0);
  for (double q : {0.0, 0.5, 0.99, 1.0}) EXPECT_EQ(percentile(std::vector<double>{7.5}, q), 7.5);

  // -inf < -0 < +0 < 1 < NaN, whatever sign the NaN came with.
  const std::vector<double> odd{-kNaN, 1.0, 0.0, -0.0, -kInf};
  // With five values the index is round(q*4): 0.25 picks index 1, which is -0, and 0.5 picks index
  // 2, which is +0, so the signs show that -0 sorts before +0.
  EXPECT_TRUE(std::isnan(percentile(odd, 1.0)));
  EXPECT_EQ(percentile(odd, 0.0), -kInf);
  EXPECT_TRUE(std::signbit(percentile(odd, 0.25)));
  EXPECT_FALSE(std::signbit(percentile(odd, 0.5)));
}

TEST(FrameStatsReport, OneFrameIsItsOwnPercentilesAndItsOwnSlowestFrame) {
  FrameStats stats;
  stats.samples.push_back(sample({1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, 0.5, 16.0));
  // Fields in order are triangles, ship texture bytes, shadow triangles, draw calls, instances,
  // tiles drawn and tiles total. The last report line shows the bytes as MB of a million, 48.5.
  stats.last = LastFrameCounts{120000, 48'500'000, 30000, 85, 410, 12, 40};
  // One frame at 0.5 s gives 2.0 fps, and its cpu work is the sum of the six stages, 21 ms. With
  // no GPU passes recorded, the report says the timer is unavailable.
  const std::string want =
      "average fps: 2.0 over 0.5 s\n"
      "frames: 1\n"
      "cpu work per frame: p50 21.00 ms, p99 21.00 ms, worst 21.00 ms\n"
      "gap between frames: p50 16.00 ms, p99 16.00 ms, worst 16.00 ms\n"
      "  input poll: p50 1.00 ms, p99 1.00 ms, worst 1.00 ms\n"
      "  sim update: p50 2.00 ms, p99 2.00 ms, worst 2.00 ms\n"
      "  window title: p50 3.00 ms, p99 3.00 ms, worst 3.00 ms\n"
      "  swapchain acquire: p50 4.00 ms, p99 4.00 ms, worst 4.00 ms\n"
      "  render submit: p50 5.00 ms, p99 5.00 ms, worst 5.00 ms\n"
      "  present: p50 6.00 ms, p99 6.00 ms, worst 6.00 ms\n"
      "slowest frames (time into the run, total, then each stage in ms):\n"
      "  0.50 s: 21.0 ms total (gap 16.0) [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]\n"
      "gpu pass times: not available (the adapter has no timestamp queries)\n"
      "stage order: input poll, sim update, window title, swapchain acquire, render submit, present\n"
      "last frame: 120000 triangles (30000 in shadow), 85 draw calls, 12 of 40 map tiles drawn, 410 instances, "
      "48.5 MB of ship textures\n";
  EXPECT_EQ(frame_report(stats), want);
}

TEST(FrameStatsReport, StatLineGivesTheMedianThe99thAndTheWorst) {
  FrameStats stats;
  // 51 frames of 1.23 ms, 49 of 4.56 and one of 7.89: sorted, index 50 is 1.23 and index 99 is 4.56.
  for (int i = 0; i < 101; ++i) {
    const double ms = i < 49 ? 4.56 : i == 49 ? 7.89 : 1.23;
    stats.samples.push_back(sample({ms, 0.0, 0.0, 0.0, 0.0, 0.0}, 0.01 * (i + 1), 10.0));
  }
  const std::vector<std::string> lines = lines_of(frame_report(stats));
  EXPECT_NE(std::ranges::find(lines, "cpu work per frame: p50 1.23 ms, p99 4.56 ms, worst 7.89 ms"), lines.end());
  EXPECT_NE(std::ranges::find(lines, "frames: 101"), lines.end());
  const double t = 0.01 * 101;
  // Average fps is the frame count over the last frame's time into the run: 101 / 1.01 gives
  // 100.0.
  EXPECT_EQ(lines.front(), fmt::format("average fps: {:.1f} over {:.1f} s", 101 / t, t));
}

TEST(FrameStatsReport, SlowestFramesAreTheTenLargestWithTiesInRecordingOrder) {
  struct Case {
    std::vector<double> totals;
    std::vector<std::string> want;  // the frames' times into the run, slowest first
  };
  // In the first case the 9 ms frame leads, then the two 5 ms frames in recording order. With 15
  // frames only the ten largest are listed. With twelve, the one 9 ms frame leads and the first
  // nine of the eleven equal frames follow in order.
  const Case cases[] = {
      {{5.0, 9.0, 5.0}, {"1.00", "0.00", "2.00"}},
      {{3.0}, {"0.00"}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       {"14.00", "13.00", "12.00", "11.00", "10.00", "9.00", "8.00", "7.00", "6.00", "5.00"}},
      {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 9}, {"11.00", "0.00", "1.00", "2.00", "3.00", "4.00", "5.00", "6.00", "7.00", "8.00"}},
  };
  for (const Case& c : cases) {
    FrameStats stats;
    // The total is spread over two stages; the frame's time into the run tells it apart.
    for (std::size_t i = 0; i < c.totals.size(); ++i) {
      stats.samples.push_back(sample({c.totals[i] - 1.0, 0.0, 0.0, 0.0, 1.0, 0.0}, static_cast<double>(i), 8.0));
    }
    std::vector<std::string> seen;
    for (const std::string& line : slowest_lines(frame_report(stats))) {
      // Takes the text between the two-space indent and " s:", the frame's time into the run.
      seen.push_back(line.substr(2, line.find(" s:") - 2));
    }
    EXPECT_EQ(seen, c.want) << c.totals.size() << " frames";
  }
}

TEST(FrameStatsRecording, KeepsEachPassByNameWhateverTheOrderTheTimerGives) {
  // frame_report_path starts an empty record whose report file sits beside the named run file.
  // start is then set, so times into the run are measured from kStart.
  FrameStats stats = frame_report_path("run.csv");
  stats.start = kStart;
  const std::vector<std::vector<PassTime>> frames{
      {{"scene", 2.0}, {"shadow", 1.0}},
      {{"shadow", 3.0}, {"scene", 4.0}},
      {},
      {{"bloom", 5.0}},
      {{"scene", 6.0}, {"shadow", 7.0}, {"bloom", 8.0}},
  };
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const LastFrameCounts counts{i, 0, 0, 0, 0, 0, 0};
    // Durations go in as seconds and come out in ms, so the 0.02 s gap becomes 20 ms and the 0.002
    // s stage 2 ms. Frames are stamped 500 ms apart, plus 250 ns.
    record_frame_stages(stats, 0.02, {0.001, 0.002, 0.0, 0.0, 0.0, 0.0015}, counts, frames[i],
                        kStart + std::chrono::milliseconds(500 * (i + 1)) + 250ns);
  }
  ASSERT_EQ(stats.samples.size(), frames.size());
  // Passes are gathered per name in the order frames arrive, whatever order the timer lists them
  // in within a frame; an empty frame adds nothing.
  EXPECT_EQ(stats.gpu_passes.at("bloom"), (std::vector<double>{5.0, 8.0}));
  EXPECT_EQ(stats.gpu_passes.at("scene"), (std::vector<double>{2.0, 4.0, 6.0}));
  EXPECT_EQ(stats.gpu_passes.at("shadow"), (std::vector<double>{1.0, 3.0, 7.0}));
  EXPECT_EQ(stats.gpu_passes.size(), 3u);
  // last holds only the latest frame's counts, and the triangle field was set to the frame index,
  // 4.
  EXPECT_EQ(stats.last.triangles, 4u);
  const FrameSample& last = stats.samples.back();
  // The fifth frame is stamped 2500 ms plus 250 ns after start, which is 2.50000025 s.
  EXPECT_DOUBLE_EQ(last.at_s, 2.50000025);
  EXPECT_DOUBLE_EQ(last.gap_ms, 20.0);
  EXPECT_DOUBLE_EQ(last.stage_ms[1], 2.0);
  EXPECT_DOUBLE_EQ(last.stage_ms[5], 1.5);
  // A clock reading before the start counts as the start.
  record_frame_stages(stats, 0.0, {}, {}, {}, kStart - 1s);
  EXPECT_EQ(stats.samples.back().at_s, 0.0);

  const std::vector<std::string> lines = lines_of(frame_report(stats));
  // Passes are listed by name, so bloom comes first. For bloom's two values the p50 index is
  // round(0.5) = 1, giving 8.00; for scene's three values the p99 index is round(1.98) = 2, giving
  // 6.00.
  const auto header = std::ranges::find(lines, "gpu time per pass (timestamp queries, ms):");
  ASSERT_NE(header, lines.end());
  ASSERT_LT(header + 3, lines.end());
  EXPECT_EQ(header[1], "  bloom: p50 8.00 ms, p99 8.00 ms, worst 8.00 ms");
  EXPECT_EQ(header[2], "  scene: p50 4.00 ms, p99 6.00 ms, worst 6.00 ms");
  EXPECT_EQ(header[3], "  shadow: p50 3.00 ms, p99 7.00 ms, worst 7.00 ms");
  // Once any pass has been timed, the unavailable note is gone.
  EXPECT_EQ(std::ranges::find(lines, "gpu pass times: not available (the adapter has no timestamp queries)"),
            lines.end());
}

TEST(FrameStatsReport, DisplayNoteGivesTheRefreshOrUnknown) {
  // The refresh rate is printed to one decimal, so 143.856 becomes 143.9.
  EXPECT_EQ(frame_stats_display_note("Mailbox", 2, 143.856, 4, true),
            "present mode: Mailbox, frame latency: 2, monitor refresh: 143.9 Hz, msaa 4x, bloom on");
  // A missing, zero or NaN refresh rate all read as unknown.
  for (const std::optional<double> unknown : {std::optional<double>{}, std::optional(0.0), std::optional(kNaN)}) {
    EXPECT_EQ(frame_stats_display_note("Fifo", 1, unknown, 1, false),
              "present mode: Fifo, frame latency: 1, monitor refresh: unknown, msaa 1x, bloom off");
  }
}

TEST(FrameStatsWrite, TheReportGoesOnceToStandardErrorAndBesideTheRunsFile) {
  TempDir dir;
  const std::filesystem::path run = dir.path() / "flight.csv";
  // A bare file name keeps a relative path, and .frames.txt is appended to the whole name,
  // extension included.
  EXPECT_EQ(frame_report_path("flight.csv").path, "flight.csv.frames.txt");
  FrameStats stats = frame_report_path(run);
  EXPECT_EQ(stats.path, dir.path() / "flight.csv.frames.txt");

  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  // Closed before the first frame: nothing anywhere.
  write_frame_report(stats, err);
  EXPECT_EQ(std::ftell(err), 0);
  EXPECT_FALSE(std::filesystem::exists(stats.path));

  // A longer stale file is put there first, so the report must replace it entirely rather than
  // overwrite only its start.
  write_file(stats.path.string(), std::string(5000, 'o'));
  stats.samples.push_back(sample({1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 1.0, 16.7));
  write_frame_report(stats, err);
  const std::string text = frame_report(stats);
  EXPECT_EQ(read_file(stats.path.string()), text);
  std::string written(static_cast<std::size_t>(std::ftell(err)), '\0');
  std::rewind(err);
  ASSERT_EQ(std::fread(written.data(), 1, written.size(), err), written.size());
  EXPECT_EQ(written, text);

  // A report that cannot be written goes to standard error all the same, and nothing fails.
  stats.path = dir.path() / "missing" / "flight.csv.frames.txt";
  write_frame_report(stats, err);
  // Standard error now holds the report twice, once from the earlier write and once from this one.
  EXPECT_EQ(std::ftell(err), static_cast<long>(2 * text.size()));
  std::fclose(err);
}

TEST(FrameStatsWrite, DroppingTheHeldStatisticsWritesTheReportOnce) {
  TempDir dir;
  // A handle that held no frames writes no file when dropped.
  FrameStatsHandle empty = hold_frame_stats(frame_report_path(dir.path() / "none.csv"));
  empty.reset();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.csv.frames.txt"));

  FrameStatsHandle held = hold_frame_stats(frame_report_path(dir.path() / "run.csv"));
  held->samples.push_back(sample({2.0, 0.0, 0.0, 0.0, 0.0, 0.0}, 0.1, 0.0));
  // Moving the handle moves the duty to write. Resetting the moved-from handle writes nothing, and
  // only dropping the new owner writes the file, once.
  FrameStatsHandle moved = std::move(held);
  held.reset();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "run.csv.frames.txt"));
  moved.reset();
  // One frame stamped at 0.1 s gives 10.0 fps over 0.1 s.
  EXPECT_TRUE(read_file((dir.path() / "run.csv.frames.txt").string()).starts_with("average fps: 10.0 over 0.1 s\n"));
}

// ---- a fixture run against its committed text ----

// A run of 40 frames from a fixed generator: a steady pace with two hitches, a GPU timer that
// delivers nothing for the first frames and a shadow pass only every other frame.
FrameStats fixture_run() {
  FrameStats stats = frame_report_path("fixture.csv");
  stats.start = kStart;
  stats.notes.push_back(frame_stats_display_note("Mailbox", 1, 60.0, 4, true));
  stats.notes.push_back("second note");
  // A fixed seed and a 64-bit linear congruential step make the run the same on every build. next
  // returns the top 24 bits of the state as a fraction in [0, 1).
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 40) / static_cast<double>(1ull << 24);
  };
  auto at = kStart + 400ms;
  for (int frame = 0; frame < 40; ++frame) {
    std::array<double, kFrameStageCount> stages{};
    // Each stage is 0.2 to 2.2 ms, stored in seconds as record_frame_stages takes it.
    for (double& s : stages) s = (0.2 + 2.0 * next()) / 1000.0;
    // Frame 17 gets a 31 ms hitch in sim update and in its gap, and frame 29 a 12 ms one in render
    // submit only.
    if (frame == 17) stages[1] += 0.031;
    if (frame == 29) stages[4] += 0.012;
    const double gap = (16.0 + 2.0 * next()) / 1000.0 + (frame == 17 ? 0.031 : 0.0);
    // The stamp advances by the gap, truncated to whole microseconds.
    at += std::chrono::microseconds(static_cast<std::int64_t>(gap * 1e6));
    std::vector<PassTime> passes;
    // The timer gives nothing for frames 0 to 2, and shadow appears only on even frames, so its
    // sample count differs from scene's.
    if (frame >= 3) {
      passes.push_back({"scene", 3.0 + next()});
      if (frame % 2 == 0) passes.push_back({"shadow", 1.0 + next()});
      passes.push_back({"composite", 0.25 + 0.1 * next()});
    }
    // The triangle count rises with the frame, so the report's last line shows the final frame's
    // counts.
    const LastFrameCounts counts{210'000u + static_cast<std::uint64_t>(frame), 96'000'000, 64'000, 140, 900, 22, 64};
    record_frame_stages(stats, gap, stages, counts, passes, at);
  }
  return stats;
}

TEST(FrameStatsReport, AFixtureRunMatchesItsCommittedText) {
  const std::string path = std::string(HV_TEST_FIXTURES) + "/frame_report.txt";
  const std::string actual = frame_report(fixture_run());
  // HV_UPDATE_GOLDENS=1 rewrites the committed text, then checks it as any run does.
  if (const char* update = std::getenv("HV_UPDATE_GOLDENS"); update && std::string_view(update) == "1") {
    write_file(path, actual);
    std::fprintf(stderr, "golden rewritten: %s (read it before committing)\n", path.c_str());
  }
  // A missing committed file fails here instead of being compared against an empty read.
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(actual, read_file(path));
}

}  // namespace
}  // namespace diag_frame_stats_test
}  // namespace hv::client

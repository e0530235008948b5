/*
 * Tests the lead-in scan in its parts, then as a whole. pick_scan_candidate chooses, among close
 * kills within a distance and angle bound, the one nearest the wanted kill time. scan_lead_ins
 * builds the lead-ins to try, refusing steps that never advance and ranges with too many runs.
 * Candidate and best lines have a fixed text form, and best_scan_candidate keeps the smallest
 * error. FakeScan drives run_lead_in_scan with made-up summaries keyed by lead-in, noting each
 * lead-in asked for and each line printed. That lets the tests check run order, which runs count,
 * and that a refusal or a failed run ends the scan.
 */
#include "hv_client/demo/scan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace hv::client {
namespace demo_scan_test {
namespace {

using demo::CloseKill;
using demo::DemoSummary;
using demo::Scan;
using demo::ScanCandidate;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A summary with only close kills set; every other field is left at its default.
DemoSummary with_kills(std::vector<CloseKill> kills) {
  DemoSummary s;
  s.close_kills = std::move(kills);
  return s;
}

// Close kills are CloseKill{time, ship, distance in metres, degrees off the nose}, and the wanted
// kill time is 5.0 s.
TEST(DemoScan, PicksTheNearestQualifyingKillAndTheEarliestOfEquallyNearOnes) {
  struct Case {
    const char* what;
    std::vector<CloseKill> kills;
    double max_m;
    double max_deg;
    std::optional<std::uint64_t> want_ship;
  };
  // Worked cases: kills at 3.0, 4.6 and 8.0 are 2.0, 0.4 and 3.0 s from 5.0, so ship 2 wins. Kills
  // at 4.5 and 5.5 are both 0.5 s away, so the earlier one is picked.
  const std::vector<Case> cases{
      {"no kill at all", {}, 250.0, 20.0, std::nullopt},
      {"too far, however well timed", {{5.0, 1, 250.5, 0.0}}, 250.0, 20.0, std::nullopt},
      {"too wide, however well timed", {{5.0, 1, 10.0, 20.5}}, 250.0, 20.0, std::nullopt},
      {"both bounds are inclusive", {{5.0, 1, 250.0, 20.0}}, 250.0, 20.0, 1},
      {"a NaN distance never counts", {{5.0, 1, kNaN, 0.0}}, 250.0, 20.0, std::nullopt},
      {"a NaN angle never counts", {{5.0, 1, 10.0, kNaN}}, 250.0, 20.0, std::nullopt},
      {"a NaN bound lets nothing in", {{5.0, 1, 10.0, 1.0}}, kNaN, 20.0, std::nullopt},
      {"the nearer in time wins", {{3.0, 1, 10.0, 1.0}, {4.6, 2, 10.0, 1.0}, {8.0, 3, 10.0, 1.0}}, 250.0, 20.0, 2},
      {"the earlier of two equally near", {{4.5, 1, 10.0, 1.0}, {5.5, 2, 10.0, 1.0}}, 250.0, 20.0, 1},
      {"a near kill out of bounds does not shadow a later one",
       {{5.0, 1, 900.0, 1.0}, {7.0, 2, 10.0, 1.0}},
       250.0,
       20.0,
       2},
  };
  for (const Case& c : cases) {
    // The 5.0 is the wanted kill time each case is measured from.
    const std::optional<CloseKill> got = demo::pick_scan_candidate(with_kills(c.kills), 5.0, c.max_m, c.max_deg);
    EXPECT_EQ(got.has_value(), c.want_ship.has_value()) << c.what;
    if (got && c.want_ship) {
      EXPECT_EQ(got->ship, *c.want_ship) << c.what;
    }
  }
}

Scan range(double from, double to, double step) {
  Scan s;
  s.lead_in_from_s = from;
  s.lead_in_to_s = to;
  s.step_s = step;
  return s;
}

// Lead-ins start at lead_in_from_s and add step_s up to lead_in_to_s, with the end kept.
TEST(DemoScan, LeadInsRunFromTheStartByStepsUpToTheEndInclusive) {
  const auto quarter = demo::scan_lead_ins(range(2.0, 3.0, 0.25));
  ASSERT_TRUE(quarter.has_value()) << quarter.error();
  EXPECT_EQ(*quarter, (std::vector<double>{2.0, 2.25, 2.5, 2.75, 3.0}));

  // Ten steps of 0.1 add up to a rounding below 1.0; the last lead-in is kept all the same.
  const auto tenths = demo::scan_lead_ins(range(0.0, 1.0, 0.1));
  ASSERT_TRUE(tenths.has_value()) << tenths.error();
  ASSERT_EQ(tenths->size(), 11u);
  // The eleventh lead-in is kept even though it lands a rounding below the end.
  EXPECT_LT(tenths->back(), 1.0);

  // Equal ends give a single run.
  EXPECT_EQ(demo::scan_lead_ins(range(2.0, 2.0, 0.25)), (std::vector<double>{2.0}));
  EXPECT_EQ(demo::scan_lead_ins(range(3.0, 2.0, 0.25)), std::vector<double>{}) << "a reversed range makes no run";
  // A NaN start gives an empty list rather than an error.
  EXPECT_EQ(demo::scan_lead_ins(range(kNaN, 2.0, 0.25)), std::vector<double>{});
  // 0 to 9999 in steps of 1 is 10000 lead-ins, which must equal kScanMaxRuns, the most allowed.
  const auto most = demo::scan_lead_ins(range(0.0, 9999.0, 1.0));
  ASSERT_TRUE(most.has_value());
  EXPECT_EQ(most->size(), demo::kScanMaxRuns);
}

TEST(DemoScan, AStepThatNeverEndsOrARangeTooLongIsRefusedBeforeAnyRun) {
  // Zero, negative, NaN and minus-infinite steps are refused with kScanNeedsStep before any
  // lead-in is listed.
  for (const double step : {0.0, -0.25, kNaN, -kInf}) {
    const auto got = demo::scan_lead_ins(range(2.0, 3.0, step));
    ASSERT_FALSE(got.has_value()) << step;
    EXPECT_EQ(got.error(), demo::kScanNeedsStep);
  }
  const std::string too_many =
      "--demo-scan would try more than 10000 lead-ins: raise scan.step_s or narrow the range";
  struct Case {
    const char* what;
    Scan scan;
  };
  // 0 to 10000 by 1 is 10001 runs. An infinite end or start has no count at all.
  for (const Case& c : {Case{"one run too many", range(0.0, 10000.0, 1.0)}, Case{"an endless end", range(0.0, kInf, 1.0)},
                        Case{"an endless start", range(-kInf, 0.0, 1.0)},
                        Case{"a step lost to rounding", range(1e300, 2e300, 1.0)}}) {
    const auto got = demo::scan_lead_ins(c.scan);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error(), too_many) << c.what;
  }
}

// Times print with three decimals, and the offset from the wanted second is signed. Distance and
// angle are rounded to whole numbers: 196.6 m gives 197, 21.3 degrees gives 21.
TEST(DemoScan, LinesAreWrittenInTheirFixedForms) {
  const CloseKill kill{16.466666666666665, 3, 196.6264369655373, 21.312495946791284};
  EXPECT_EQ(demo::scan_candidate_line(14.0, kill, 16.0),
            "lead_in_s 14.000: kill at 16.467 s (+0.467), 197 m, 21 deg off the nose");
  // 16.467 minus the wanted 17.0 gives the signed offset -0.533.
  EXPECT_EQ(demo::scan_candidate_line(14.5, kill, 17.0),
            "lead_in_s 14.500: kill at 16.467 s (-0.533), 197 m, 21 deg off the nose");
  // The best line moves the lead-in by the kill's offset, 16.4667 - 16.0, giving 14.4667. The
  // action shift becomes 0.25 - 0.4667 = -0.2167. The candidate's stored 0.4666 is not what is
  // printed, since 14.0 + 0.4666 would show 14.4666.
  EXPECT_EQ(demo::scan_best_line(ScanCandidate{0.4666, 14.0, kill}, 16.0, 0.25),
            "Best: \"lead_in_s\": 14.4667, \"action_shift_s\": -0.2167 (kill 197 m ahead, 21 deg off the nose, at "
            "16.000 s; actions move -0.467 s)");

  // A kill right on the wanted second: no offset, shown with its sign; the actions' move is the
  // negated zero.
  const CloseKill on_time{2.5, 1, 120.0, 5.0};
  EXPECT_EQ(demo::scan_candidate_line(2.0, on_time, 2.5),
            "lead_in_s 2.000: kill at 2.500 s (+0.000), 120 m, 5 deg off the nose");
  EXPECT_EQ(demo::scan_best_line(ScanCandidate{0.0, 2.0, on_time}, 2.5, 0.0),
            "Best: \"lead_in_s\": 2.0000, \"action_shift_s\": 0.0000 (kill 120 m ahead, 5 deg off the nose, at "
            "2.500 s; actions move -0.000 s)");
}

// The best candidate has the smallest first field, the error. Ties keep the first found, and a NaN
// error never wins.
TEST(DemoScan, TheBestCandidateHasTheSmallestErrorAndTiesKeepTheFirstFound) {
  const CloseKill k{};
  EXPECT_EQ(demo::best_scan_candidate({}), std::nullopt);
  // 2.25 and 2.5 tie at 0.25, so the first found, 2.25, is kept; the NaN at 2.75 is passed over.
  const auto tie = demo::best_scan_candidate({{0.5, 2.0, k}, {0.25, 2.25, k}, {0.25, 2.5, k}, {kNaN, 2.75, k}});
  ASSERT_TRUE(tie.has_value());
  EXPECT_EQ(tie->lead_in, 2.25);
  // Even as the first candidate, a NaN error loses to an error of 7.0.
  const auto nan_last = demo::best_scan_candidate({{kNaN, 2.0, k}, {7.0, 2.25, k}});
  ASSERT_TRUE(nan_last.has_value());
  EXPECT_EQ(nan_last->lead_in, 2.25);
}

// A script with a scan block over 2.0 .. 3.0 in steps of 0.25 and the kill wanted at 5 s.
demo::Script scan_script() {
  demo::Script s;
  Scan scan = range(2.0, 3.0, 0.25);
  scan.kill_at_s = 5.0;
  s.scan = scan;
  // The starting action shift that the best line adjusts: 1.0 minus a 0.25 offset shows as 0.75.
  s.action_shift_s = 1.0;
  return s;
}

// Runs the scan over made-up runs, one summary per lead-in, recording what it asked for.
struct FakeScan {
  // A lead-in missing from the map gets an empty summary, a run with no kill. Exact double keys
  // work because 2.0 to 3.0 by 0.25 is exact in binary.
  std::map<double, DemoSummary> runs;
  std::vector<double> asked;
  std::vector<std::string> lines;

  // run_lead_in_scan takes one callback that runs a lead-in and one that receives each printed
  // line.
  std::expected<std::string, std::string> scan(const demo::Script& script) {
    return demo::run_lead_in_scan(
        script,
        [this](double lead) -> std::expected<DemoSummary, std::string> {
          asked.push_back(lead);
          const auto found = runs.find(lead);
          return found == runs.end() ? DemoSummary{} : found->second;
        },
        [this](const std::string& line) { lines.push_back(line); });
  }
};

TEST(DemoScan, EveryLeadInRunsOnceAndTheNearestKillWinsWithTiesToTheSmallerLeadIn) {
  FakeScan fake;
  // Offsets from 5.0: 2.0 gives +0.25, 2.5 gives -0.25 and 3.0 gives +0.5. 2.0 and 2.5 tie on
  // size, and the smaller lead-in, 2.0, wins.
  fake.runs[2.0] = with_kills({{5.25, 1, 100.0, 2.0}});
  fake.runs[2.5] = with_kills({{4.75, 2, 100.0, 2.0}});  // as near, but a later lead-in
  fake.runs[3.0] = with_kills({{5.5, 3, 100.0, 2.0}});
  const auto best = fake.scan(scan_script());
  ASSERT_TRUE(best.has_value()) << best.error();
  // Every lead-in runs once and in order, including those with no kill.
  EXPECT_EQ(fake.asked, (std::vector<double>{2.0, 2.25, 2.5, 2.75, 3.0}));
  // Only runs with a qualifying kill print a line.
  EXPECT_EQ(fake.lines, (std::vector<std::string>{
                            "lead_in_s 2.000: kill at 5.250 s (+0.250), 100 m, 2 deg off the nose",
                            "lead_in_s 2.500: kill at 4.750 s (-0.250), 100 m, 2 deg off the nose",
                            "lead_in_s 3.000: kill at 5.500 s (+0.500), 100 m, 2 deg off the nose",
                        }));
  EXPECT_EQ(*best,
            "Best: \"lead_in_s\": 2.2500, \"action_shift_s\": 0.7500 (kill 100 m ahead, 2 deg off the nose, at 5.000 s; "
            "actions move -0.250 s)");
}

// A run counts only with no cockpit fallbacks. When the script fires any missile, at least one
// vapour cloud must also have been seen.
TEST(DemoScan, ARunCountsOnlyWithoutCockpitFallbacksAndWithACloudWhenMissilesAreFired) {
  const auto run = [](std::uint32_t fallbacks, bool cloud) {
    DemoSummary s = with_kills({{5.0, 1, 100.0, 2.0}});
    s.cockpit_fallbacks = fallbacks;
    if (cloud) s.vapour_clouds.push_back(1.0);
    return s;
  };
  struct Case {
    const char* what;
    std::vector<demo::Action> actions;
    DemoSummary summary;
    bool counts;
  };
  const demo::Action fire{1.0, 0.5, demo::ActionKind::fire_missile};
  const demo::Action boost{1.0, 0.5, demo::ActionKind::boost};
  for (const Case& c : {Case{"no missile, no cloud", {boost}, run(0, false), true},
                        Case{"a cockpit fallback", {boost}, run(1, false), false},
                        Case{"a missile whose cloud never showed", {boost, fire}, run(0, false), false},
                        Case{"a missile and its cloud", {fire}, run(0, true), true},
                        Case{"a missile and its cloud, but a fallback", {fire}, run(2, true), false}}) {
    demo::Script script = scan_script();
    script.actions = c.actions;
    // Narrows the range to the single lead-in 2.0.
    script.scan->lead_in_to_s = 2.0;
    FakeScan fake;
    fake.runs[2.0] = c.summary;
    const auto best = fake.scan(script);
    EXPECT_EQ(best.has_value(), c.counts) << c.what;
    // A run that does not count prints no line.
    EXPECT_EQ(fake.lines.size(), c.counts ? 1u : 0u) << c.what;
    if (!c.counts) {
      // With no counting run at all, the scan ends with kScanNothingFound.
      EXPECT_EQ(best.error(), demo::kScanNothingFound) << c.what;
    }
  }
}

TEST(DemoScan, RefusalsAndAFailedRunEndTheScan) {
  struct Case {
    const char* what;
    demo::Script script;
    std::string error;
    std::size_t runs;
  };
  demo::Script no_block = scan_script();
  no_block.scan.reset();
  demo::Script reversed = scan_script();
  reversed.scan->lead_in_from_s = 3.5;
  demo::Script no_step = scan_script();
  no_step.scan->step_s = 0.0;
  // A missing block or step is refused before any run. A reversed range lists no lead-ins and so
  // finds nothing without running. A full range with no kills runs all five.
  for (const Case& c : {Case{"no scan block", no_block, std::string(demo::kScanNeedsBlock), 0},
                        Case{"a reversed range", reversed, std::string(demo::kScanNothingFound), 0},
                        Case{"no step", no_step, std::string(demo::kScanNeedsStep), 0},
                        Case{"runs without a kill", scan_script(), std::string(demo::kScanNothingFound), 5}}) {
    FakeScan fake;
    const auto best = fake.scan(c.script);
    ASSERT_FALSE(best.has_value()) << c.what;
    EXPECT_EQ(best.error(), c.error) << c.what;
    EXPECT_EQ(fake.asked.size(), c.runs) << c.what;
  }

  std::vector<double> asked;
  const auto failed = demo::run_lead_in_scan(
      scan_script(),
      [&](double lead) -> std::expected<DemoSummary, std::string> {
        asked.push_back(lead);
        // The run callback's error is returned as the scan's error, unchanged.
        if (lead == 2.25) return std::unexpected(std::string("the match never seated the pilot"));
        return with_kills({{5.0, 1, 100.0, 2.0}});
      },
      [](const std::string&) {});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "the match never seated the pilot");
  // The run at 2.25 fails, so 2.5 and later lead-ins are never asked for.
  EXPECT_EQ(asked, (std::vector<double>{2.0, 2.25})) << "no run after the failed one";
}

}  // namespace
}  // namespace demo_scan_test
}  // namespace hv::client

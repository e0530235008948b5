// The lead-in scan: a capture script wants a kill at a chosen second of its video, but the AI
// pilots fight differently for every lead-in. The scan replays the script's match dry over a range
// of lead-ins, keeps each run whose close kill falls within the scan's distance and angle, and
// names the lead-in (and the action shift) that puts the kill nearest the wanted second. A dry run
// advances the match exactly as a recording does, so the lead-in found reproduces on video.
//
// Everything here is pure: the runs themselves are handed in, so the shell decides how a match is
// built and recorded.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/demo/manifest.hpp"
#include "hv_client/demo/script.hpp"

namespace hv::client::demo {

// One lead-in whose run was accepted and gave a qualifying kill.
struct ScanCandidate {
  double error = 0.0;  // |kill time - kill_at_s|
  double lead_in = 0.0;
  CloseKill kill;
  bool operator==(const ScanCandidate&) const = default;
};

// Every run starts the match afresh, so a scan costs a whole match per lead-in; past this many the
// range is refused before the first run rather than left to run for days.
inline constexpr std::uint64_t kScanMaxRuns = 10'000;
// The last lead-in of a range is kept although the sum of the steps falls a rounding short of it.
inline constexpr double kScanEndTolerance = 1e-9;

inline constexpr std::string_view kScanNeedsBlock = "--demo-scan needs a `scan` block in the script";
inline constexpr std::string_view kScanNeedsStep = "--demo-scan needs scan.step_s above 0";
inline constexpr std::string_view kScanNothingFound =
    "no close kill near that second in the lead-ins tried: widen the range";

// The close kill of `summary` nearest kill_at_s among those within max_m metres and max_deg degrees
// off the nose (a NaN never qualifies); the earliest of equally near kills. None when none qualifies.
std::optional<CloseKill> pick_scan_candidate(const DemoSummary& summary, double kill_at_s, double max_m,
                                             double max_deg);

// The lead-ins tried, in order: lead_in_from_s, then each previous one plus step_s (summed in
// doubles) while it stays within lead_in_to_s + 1e-9. Empty when the range is reversed. Refuses a
// step_s that is not above 0, and a range that would take more than kScanMaxRuns runs (or never
// end, as with infinite bounds or a step lost to rounding).
std::expected<std::vector<double>, std::string> scan_lead_ins(const Scan& scan);

// Whether a run counts: the shot director never fell back from the cockpit and, when the script
// fires missiles, a missile's vapour cloud appeared.
bool scan_run_accepted(const DemoSummary& summary, bool fires_missiles);
bool script_fires_missiles(const Script& script);

// "lead_in_s 2.250: kill at 16.467 s (+0.467), 197 m, 21 deg off the nose"
std::string scan_candidate_line(double lead_in, const CloseKill& kill, double kill_at_s);
// `Best: "lead_in_s": 2.7167, "action_shift_s": -0.4667 (kill 197 m ahead, 21 deg off the nose, at
// 16.000 s; actions move -0.467 s)`: the first two are written as the script's keys, ready to be
// copied into it.
std::string scan_best_line(const ScanCandidate& best, double kill_at_s, double action_shift_s);

// The candidate with the smallest error (IEEE total order); among equal errors the one found first.
std::optional<ScanCandidate> best_scan_candidate(std::vector<ScanCandidate> candidates);

// One dry run of the script's match with the given lead-in.
using ScanRun = std::function<std::expected<DemoSummary, std::string>(double lead_in)>;
// Where each candidate's line goes as it is found.
using ScanLineSink = std::function<void(const std::string& line)>;

// The scan over `script` (its scan block, actions and action shift): runs every lead-in through
// `run`, writes a line to `candidate_line` for each accepted run with a qualifying kill, and
// returns the "Best: ..." line. Fails with the texts above or with the first run's failure.
std::expected<std::string, std::string> run_lead_in_scan(const Script& script, const ScanRun& run,
                                                         const ScanLineSink& candidate_line);

}  // namespace hv::client::demo

/*
 * Finds the lead-in that puts a close kill nearest a wanted second of the video. scan_lead_ins
 * lists the lead-ins to try, and run_lead_in_scan runs each one through the supplied ScanRun.
 * pick_scan_candidate and scan_run_accepted then filter each summary. best_scan_candidate picks
 * the accepted candidate with the smallest error, and scan_best_line turns it into script keys.
 */
#include "hv_client/demo/scan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "hv_json/float_order.hpp"

namespace hv::client::demo {

std::optional<CloseKill> pick_scan_candidate(const DemoSummary& summary, double kill_at_s, double max_m,
                                             double max_deg) {
  std::optional<CloseKill> best;
  for (const CloseKill& kill : summary.close_kills) {
    // Written so that a NaN distance, angle or bound fails the test.
    if (!(kill.dist_m <= max_m && kill.off_nose_deg <= max_deg)) continue;
    // The strict comparison keeps the kill found first among equally near ones.
    if (!best || std::abs(kill.t - kill_at_s) < std::abs(best->t - kill_at_s)) best = kill;
  }
  return best;
}

std::expected<std::vector<double>, std::string> scan_lead_ins(const Scan& scan) {
  if (!(scan.step_s > 0.0)) return std::unexpected(std::string(kScanNeedsStep));
  std::vector<double> leads;
  // Each lead-in is the previous one plus step_s. For example, a range from 2 to 3 in steps of
  // 0.25 gives 2, 2.25, 2.5, 2.75 and 3; the tolerance keeps a last value that falls a rounding
  // short.
  for (double lead = scan.lead_in_from_s; lead <= scan.lead_in_to_s + kScanEndTolerance; lead += scan.step_s) {
    // The count is checked before each push, so an infinite bound, or a step lost to rounding,
    // fails once kScanMaxRuns lead-ins are listed.
    if (leads.size() == kScanMaxRuns) {
      return std::unexpected(fmt::format(
          "--demo-scan would try more than {} lead-ins: raise scan.step_s or narrow the range", kScanMaxRuns));
    }
    leads.push_back(lead);
  }
  return leads;
}

bool scan_run_accepted(const DemoSummary& summary, bool fires_missiles) {
  return summary.cockpit_fallbacks == 0 && (!fires_missiles || !summary.vapour_clouds.empty());
}

bool script_fires_missiles(const Script& script) {
  return std::ranges::any_of(script.actions, [](const Action& a) { return a.do_ == ActionKind::fire_missile; });
}

std::string scan_candidate_line(double lead_in, const CloseKill& kill, double kill_at_s) {
  return fmt::format("lead_in_s {:.3f}: kill at {:.3f} s ({:+.3f}), {:.0f} m, {:.0f} deg off the nose", lead_in,
                     kill.t, kill.t - kill_at_s, kill.dist_m, kill.off_nose_deg);
}

// Recording time is counted from the end of the lead-in, so raising the lead-in by off brings the
// kill off seconds earlier. Actions follow recording time, so they move by -off to stay at the
// same match time. For example, a kill at 16.467 s against a wanted 16 s gives off +0.467. Lead-in
// 2.25 then becomes 2.7167, and an action shift of 0 becomes -0.4667.
std::string scan_best_line(const ScanCandidate& best, double kill_at_s, double action_shift_s) {
  const double off = best.kill.t - kill_at_s;
  return fmt::format(
      "Best: \"lead_in_s\": {:.4f}, \"action_shift_s\": {:.4f} (kill {:.0f} m ahead, {:.0f} deg off the nose, at "
      "{:.3f} s; actions move {:+.3f} s)",
      best.lead_in + off, action_shift_s - off, best.kill.dist_m, best.kill.off_nose_deg, kill_at_s, -off);
}

std::optional<ScanCandidate> best_scan_candidate(std::vector<ScanCandidate> candidates) {
  if (candidates.empty()) return std::nullopt;
  std::ranges::stable_sort(candidates, [](const ScanCandidate& a, const ScanCandidate& b) {
    // The total order gives NaN errors a fixed place, and the stable sort keeps the first-found
    // candidate among equal errors.
    return hv::total_less(a.error, b.error);
  });
  return std::move(candidates.front());
}

std::expected<std::string, std::string> run_lead_in_scan(const Script& script, const ScanRun& run,
                                                         const ScanLineSink& candidate_line) {
  if (!script.scan) return std::unexpected(std::string(kScanNeedsBlock));
  const Scan& scan = *script.scan;
  auto leads = scan_lead_ins(scan);
  if (!leads) return std::unexpected(std::move(leads.error()));
  const bool fires = script_fires_missiles(script);
  std::vector<ScanCandidate> candidates;
  for (const double lead : *leads) {
    auto summary = run(lead);
    // One failing run ends the whole scan, and no candidates are reported.
    if (!summary) return std::unexpected(std::move(summary.error()));
    const std::optional<CloseKill> kill = pick_scan_candidate(*summary, scan.kill_at_s, scan.max_m, scan.max_deg);
    if (!kill || !scan_run_accepted(*summary, fires)) continue;
    candidate_line(scan_candidate_line(lead, *kill, scan.kill_at_s));
    candidates.push_back(ScanCandidate{std::abs(kill->t - scan.kill_at_s), lead, *kill});
  }
  const std::optional<ScanCandidate> best = best_scan_candidate(std::move(candidates));
  if (!best) return std::unexpected(std::string(kScanNothingFound));
  return scan_best_line(*best, scan.kill_at_s, script.action_shift_s);
}

}  // namespace hv::client::demo

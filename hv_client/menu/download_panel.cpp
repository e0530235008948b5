/*
 * Draws the game-file download panel from the menu's pack job and starts that job. start_pack_job
 * gathers the service base, manifest, data folder and cache, and launches a job only when
 * select_pack_entries finds something to fetch, then opens the download screen. Each frame
 * draw_pack_download_panel takes one progress snapshot and shows the Running, Done or Failed view,
 * using the helpers here for the stage name, bar fill, amount and estimate. Cancel only raises the
 * job's cancel flag; Try again drops the job and starts a fresh one.
 */
#include "hv_client/menu/download_panel.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "hv_client/menu/menu.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/packs/pack_job.hpp"
#include "hv_client/packs/pack_service.hpp"
#include "hv_client/services/job_handle.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::client {

namespace {

// Decimal megabytes: 2,500,000 bytes show as 2.
constexpr std::uint64_t kBytesPerMegabyte = 1'000'000;
// The first seconds of a job say little about its rate: no estimate before this.
constexpr double kEstimateAfterSeconds = 3.0;
constexpr float kBodySize = 24.0f;
constexpr float kLineSize = 26.0f;

}  // namespace

std::string_view pack_stage_name(std::string_view stage) {
  if (stage == "scenery") return "Maps";
  if (stage == "skybox") return "Sky";
  return "Ships";
}

float pack_bar_fraction(const PackProgress& p) {
  // Nothing to fetch counts as complete, and the division below never sees a zero total.
  if (p.bytes_total == 0) return 1.0f;
  return std::min(1.0f, static_cast<float>(p.bytes_done) / static_cast<float>(p.bytes_total));
}

std::string pack_amount_line(const ui::UiStrings& strings, const PackProgress& p) {
  const std::string done = fmt::format("{}", p.bytes_done / kBytesPerMegabyte);
  const std::string total = fmt::format("{}", p.bytes_total / kBytesPerMegabyte);
  // Truncated, not rounded: a fill of 0.999 shows 99.
  const std::string pct = fmt::format("{}", static_cast<unsigned>(pack_bar_fraction(p) * 100.0f));
  return ui::ui_text_format(strings, "packs.amount", {{"done", done}, {"total", total}, {"pct", pct}});
}

std::string pack_estimate_text(const ui::UiStrings& strings, const PackProgress& p,
                               std::chrono::steady_clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - p.started_at).count();
  // The negated comparison also turns away a NaN elapsed time; at 2.9 s the estimate stays empty.
  if (!(elapsed >= kEstimateAfterSeconds) || p.bytes_done == 0) return {};
  const double rate = static_cast<double>(p.bytes_done) / elapsed;
  const std::uint64_t remaining = p.bytes_total > p.bytes_done ? p.bytes_total - p.bytes_done : 0;
  // Example: 10,000,000 bytes in 5 s is 2,000,000 bytes/s; 300,000,000 bytes left give 150 s,
  // which reads as 3 minutes.
  const double left = std::ceil(static_cast<double>(remaining) / rate);
  // Saturating: a rate that rounds to nothing reads as the longest wait, never as a wrapped number.
  std::uint64_t secs = std::numeric_limits<std::uint64_t>::max();
  // Zero remaining or a NaN quotient reads as under a minute.
  if (!(left > 0.0)) {
    secs = 0;
  } else if (left < 1.8e19) {
    secs = static_cast<std::uint64_t>(left);
  }
  if (secs < 60) return ui::ui_text_lookup(strings, "packs.under_minute");
  // Minutes round up: 61 s read as 2 minutes, 120 s as 2.
  const std::uint64_t minutes = secs / 60 + (secs % 60 != 0 ? 1 : 0);
  return ui::ui_text_format(strings, "packs.minutes", {{"n", fmt::format("{}", minutes)}});
}

bool draw_pack_download_panel(menu::MenuState& state, ui::UiContext& ctx, std::vector<menu::MenuAction>& actions) {
  // Without a job the screen is asked to close.
  if (!state.pack_job) return true;
  // One snapshot per frame, so the text, bar and buttons all describe the same moment of the job.
  const PackProgress p = pack_progress_snapshot(*state.pack_job);
  const std::string amount = pack_amount_line(ctx.strings, p);
  const ui::Theme& th = ctx.theme;
  bool leave = false;
  switch (p.status) {
    case PackStatus::Running: {
      ui::ui_wrapped_text(ctx, ui::ui_text_lookup(ctx.strings, "packs.body"), kBodySize, th.text_dim);
      ui::ui_wrapped_text(ctx, ui::ui_text_format(ctx.strings, "packs.stage", {{"stage", pack_stage_name(p.stage)}}),
                          kLineSize, th.text);
      const std::string estimate = pack_estimate_text(ctx.strings, p, state.clock());
      ui::ui_progress_bar_row(ctx, pack_bar_fraction(p), amount, estimate, false);
      ui::ui_half_row_gap(ctx);
      // The job ends Failed("Cancelled.") once its download notices; the panel stays till then.
      if (ui::ui_styled_button(ctx, "packs.cancel", false) && state.pack_job->cancel) state.pack_job->cancel->store(true);
      break;
    }
    case PackStatus::Done:
      ui::ui_wrapped_text(ctx, ui::ui_text_lookup(ctx.strings, "packs.done.body"), kBodySize, th.text_dim);
      ui::ui_progress_bar_row(ctx, 1.0f, amount, "", false);
      ui::ui_half_row_gap(ctx);
      // Relaunch is only queued here; the panel stays until the menu acts on it.
      if (ui::ui_styled_button(ctx, "packs.restart", true)) actions.emplace_back(menu::action::Relaunch{});
      if (ui::ui_styled_button(ctx, "packs.later", false)) leave = true;
      break;
    case PackStatus::Failed:
      ui::ui_wrapped_text(ctx, p.failure, kLineSize, th.warn);
      ui::ui_wrapped_text(ctx, ui::ui_text_lookup(ctx.strings, "packs.kept"), kBodySize, th.text_dim);
      ui::ui_progress_bar_row(ctx, pack_bar_fraction(p), amount, "", true);
      ui::ui_half_row_gap(ctx);
      if (ui::ui_styled_button(ctx, "packs.retry", true)) {
        // The old job is dropped before the new start, which replaces it; when start_pack_job
        // returns false (no usable service or nothing left to fetch), the screen closes.
        state.pack_job.reset();
        if (!start_pack_job(state)) leave = true;
      }
      if (ui::ui_styled_button(ctx, "packs.later", false)) leave = true;
      break;
  }
  return leave;
}

bool start_pack_job(menu::MenuState& state) {
  const auto base = pack_service_base(state.settings.pack_service_url);
  if (!base) return false;
  // Without a manifest in the menu state the built-in one is used.
  PackManifest manifest = state.pack_manifest ? *state.pack_manifest : builtin_pack_manifest();
  const std::filesystem::path data = state.data_folder ? *state.data_folder : find_data_folder();
  const std::optional<std::filesystem::path> cache = pack_cache_dir();
  std::vector<PackEntry> entries = select_pack_entries(manifest, data);
  if (entries.empty()) {
    if (cache) {
      // Nothing to fetch: the manifest moves into a detached worker that seeds the cache, and no
      // job is kept.
      start_detached_worker([manifest = std::move(manifest), data, cache = *cache] {
        seed_pack_cache(manifest, data, cache);
      });
    }
    return false;
  }
  std::shared_ptr<PackSource> source =
      state.pack_source_factory ? state.pack_source_factory(*base) : new_http_pack_source(*base);
  state.pack_job = launch_pack_job(PackJobInputs{std::move(entries), std::move(manifest), data, cache,
                                                 std::move(source), state.pack_log});
  // The handle is stored before the screen opens, so the panel finds the job on its first frame.
  menu::open_game_files_screen(state);
  return true;
}

}  // namespace hv::client

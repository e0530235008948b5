/*
 * The create-server screen: a form of settings (name, region, maps and match rules), a running
 * view that follows a background create job, and a failure view that offers a retry. Each frame,
 * run_creator_screen first drains the create job. A Ready hands off to the join and stops the
 * frame. It then polls or re-asks the match service's options, draws the form panel and, while no
 * job runs, the summary panel and hints. All state lives in MenuState: the settings, the job
 * handle, the last progress, the start time, the failure, the message and the note.
 * draw_creator_form picks its view by which of creator_job and creator_failure is set, the job
 * first.
 */
#include "hv_client/menu/creator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "hv_client/menu/join_screen.hpp"
#include "hv_client/menu/practice.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/session/join.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/text_entry.hpp"
#include "hv_client/ui/text_rows.hpp"
#include "hv_json/log.hpp"
#include "hv_server/wordfilter.hpp"

namespace hv::menu {

namespace {

// The creator panel keeps one height whichever view it shows, so the summary beside it stays put.
constexpr float kCreatorPanelMinHeight = 800.0f;
// The form on the left and the summary on its right, in reference units.
constexpr int16_t kCreatorFormX = 110;
constexpr int16_t kCreatorFormWidth = 900;
// The summary starts 50 units right of the form's end: 110 + 900 = 1010, then the gap to 1060.
constexpr int16_t kCreatorSummaryX = 1060;
constexpr int16_t kCreatorSummaryWidth = 750;
constexpr int16_t kCreatorPanelsY = 100;
// A failed options request is asked again no sooner than this, so a service that is down is not
// asked once a frame.
constexpr std::chrono::seconds kCreatorOptionsRetry{10};

// Indexed by the stored region; a stored value above 2 is shown as the last key.
constexpr std::array<std::string_view, 3> kCreatorRegionKeys{"creator.region_auto", "creator.region_uk",
                                                            "creator.region_us"};
// Indexed by bot_mode: mode 1 and up also shows a rank row, and only mode 2 shows a held bot
// count.
constexpr std::array<std::string_view, 3> kCreatorBotKeys{"creator.bots_off", "creator.bots_fill",
                                                         "creator.bots_hold"};

// An index moved by a non-zero step, wrapped into 0..n-1 both ways.
uint32_t creator_wrapped(uint32_t index, int32_t step, uint32_t n) {
  // Widened to int64 so adding a negative step cannot wrap an unsigned value. Example: index 0,
  // step -1, n 3 gives (0 - 1) % 3 = -1, then (-1 + 3) % 3 = 2. Taking index % count first pulls a
  // stored index that is out of range back in: 7 with step +1 and n 3 gives 1 + 1 = 2.
  const int64_t count = n;
  return static_cast<uint32_t>(((int64_t{index} % count + step) % count + count) % count);
}

// Callers widen their uint32 settings to int64 before adding a scaled step, so a sum below zero
// clamps to lo instead of wrapping.
int64_t creator_clamped(int64_t value, int64_t lo, int64_t hi) { return std::clamp(value, lo, hi); }

// The progress lines' stage of a create job's message: asked for, named, booting, ready.
client::AllocationProgress creator_allocation_progress(const client::CreateProgress& progress) {
  // Requesting keeps its region and Starting its estimate. Failed, or any other message, reads as
  // stage 0 with neither.
  if (const auto* asked = std::get_if<client::create_server::Requesting>(&progress)) {
    return {0, asked->region, std::nullopt};
  }
  if (std::holds_alternative<client::create_server::Allocated>(progress)) return {1, std::nullopt, std::nullopt};
  if (const auto* starting = std::get_if<client::create_server::Starting>(&progress)) {
    return {2, std::nullopt, starting->estimate_s};
  }
  if (std::holds_alternative<client::create_server::Ready>(progress)) return {3, std::nullopt, std::nullopt};
  return {0, std::nullopt, std::nullopt};
}

// Without progress the status is empty. Each line's mark is narrowed to a byte for the status
// list.
void creator_progress_list(ui::UiContext& ctx, const std::optional<client::CreateProgress>& progress,
                           std::string_view display_name, uint64_t elapsed_s, bool failed) {
  std::optional<client::AllocationProgress> status;
  if (progress) status = creator_allocation_progress(*progress);
  std::vector<client::ProgressLine> lines =
      client::match_service_progress_text(ctx.strings, status, display_name, elapsed_s, failed);
  std::vector<ui::StatusItem> items;
  for (client::ProgressLine& line : lines) items.push_back({std::move(line.text), static_cast<uint8_t>(line.mark)});
  ui::ui_status_list(ctx, items);
}

// No start time, or a clock that reads earlier than the start, both give 0 seconds.
uint64_t creator_seconds_since(const MenuState& state, const std::optional<MenuInstant>& since) {
  if (!since) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(state.clock() - *since).count();
  return elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
}

// The create job's newest message, acted on. False when the server is ready and the join began.
bool follow_creator_job(MenuState& state, std::vector<MenuAction>& actions) {
  // No job: nothing to follow, and the screen draws as usual.
  if (!state.creator_job) return true;
  client::CreateServerJob& job = *state.creator_job;
  // When the drain brings no new message, the screen goes on waiting unless the worker has ended.
  // From here on job.latest holds the message acted on.
  if (!job.drain()) {
    if (!job.worker_gone()) return true;
    // A worker that ended without its last word would leave the screen waiting for ever: it
    // counts as a service that stopped answering.
    job.latest = client::create_server::Failed{client::service_error_text(client::ServiceError{})};
  }
  const client::CreateProgress newest = *job.latest;
  // Every piece of job state is cleared before the join starts. Returning false tells
  // run_creator_screen to draw nothing more this frame.
  if (const auto* ready = std::get_if<client::create_server::Ready>(&newest)) {
    state.creator_job.reset();
    state.creator_last_progress.reset();
    state.creator_started_at.reset();
    start_join_allocated_server(state, ready->address, ready->seat, ready->allocation_id, actions);
    return false;
  }
  // The failure keeps its text, the progress last seen (moved out, leaving it empty) and the
  // seconds since Starting. That count is 0 when Starting never came.
  if (const auto* failed = std::get_if<client::create_server::Failed>(&newest)) {
    state.creator_job.reset();
    const uint64_t elapsed = creator_seconds_since(state, state.creator_started_at);
    state.creator_started_at.reset();
    state.creator_failure = CreatorFailure{failed->text, std::exchange(state.creator_last_progress, std::nullopt),
                                           elapsed};
    return true;
  }
  // Only the first Starting sets the start time, so later Starting messages do not reset the
  // elapsed count.
  if (std::holds_alternative<client::create_server::Starting>(newest) && !state.creator_started_at) {
    state.creator_started_at = state.clock();
  }
  state.creator_last_progress = newest;
  return true;
}

void poll_creator_options(MenuState& state) {
  const MenuInstant now = state.clock();
  // An answer either replaces the options or, when it is an error, sets the retry time. A worker
  // that ends without an answer also waits out the retry.
  if (state.creator_options_job) {
    client::JobHandle<client::OptionsAnswer>& job = *state.creator_options_job;
    if (job.drain()) {
      client::OptionsAnswer answer = std::move(*job.latest);
      state.creator_options_job.reset();
      if (answer) {
        state.creator_options = std::move(*answer);
      } else {
        log_line(fmt::format("creator: the match service's options did not come: {}",
                             client::service_error_text(answer.error())));
        state.creator_options_retry_at = now + kCreatorOptionsRetry;
      }
    } else if (job.worker_gone()) {
      state.creator_options_job.reset();
      state.creator_options_retry_at = now + kCreatorOptionsRetry;
    }
  }
  // A request goes out only when there are no options yet, none is in flight and a service exists.
  // Once options arrive they are not asked for again.
  if (state.creator_options || state.creator_options_job || !state.match_service) return;
  if (state.creator_options_retry_at && now < *state.creator_options_retry_at) return;
  // The worker holds its own copy of the service pointer, and its cancel flag is not read.
  state.creator_options_job = spawn_job<client::OptionsAnswer>(
      client::JobKind::plain,
      [service = state.match_service](Sender<client::OptionsAnswer>& tx, const std::atomic<bool>&) {
        tx.send(service->fetch_options());
      });
}

// Start: the name passes the chat word list before anything is ordered. A list that cannot be
// read refuses every name, an empty one too, since the check could not be made.
void start_creator_server(MenuState& state, const ui::UiContext& ctx, std::string_view display_name) {
  // The data folder set on the menu state takes precedence; otherwise it is searched for.
  const std::filesystem::path data = state.data_folder ? *state.data_folder : client::find_data_folder();
  const std::expected<server::WordFilter, std::string> words = server::load_blocklist(data);
  if (!words) {
    log_line(fmt::format("creator: the name check cannot run: {}", words.error()));
    state.creator_message = ui::ui_text_lookup(ctx.strings, "creator.name_unchecked");
    return;
  }
  // The check runs on the display name passed in, not on the raw typed field.
  if (!server::passes_word_filter(*words, display_name)) {
    state.creator_message = ui::ui_text_lookup(ctx.strings, "creator.name_blocked");
    return;
  }
  state.creator_message.reset();
  // A passing name clears the last refusal, then creator_settings_json orders the server.
  creator_settings_json(state, display_name);
}

// Non-zero when the row was stepped; the sign gives the direction, and callers scale it (by 5, by
// 250) or wrap it.
int32_t creator_cycle(ui::UiContext& ctx, std::string_view key, std::string_view value) {
  return ui::ui_cycle_row(ctx, key, ui::key_text(ctx, key).view(), value);
}

std::string creator_key_text(const ui::UiContext& ctx, std::string_view key) {
  return ui::ui_text_lookup(ctx.strings, key);
}

// The map rows: with a choice of maps, a rotation toggle and an order row per map; while the maps
// are being fetched a busy row; else the one map there is.
void draw_creator_maps(ui::UiContext& ctx, MenuState& state, const std::optional<client::Options>& options) {
  CreatorSettings& s = state.creator;
  const size_t count = options ? options->maps.size() : 0;
  if (count < 2) {
    if (state.creator_options_job) {
      ui::ui_busy_row(ctx, creator_key_text(ctx, "creator.maps_loading"));
    } else {
      ui::ui_info_row(ctx, "creator.map",
                      count == 1 ? map_display_name(options->maps.front()) : creator_key_text(ctx, "creator.map_fixed"));
    }
    return;
  }
  // Flags already set are kept; maps new to the list start in rotation.
  s.map_in_rotation.resize(count, true);
  // The stored order is replaced with a valid ordering of the indices for count maps before any is
  // read.
  s.map_order = valid_map_pool_indices(s.map_order, count);
  // The reorder is only recorded while drawing and applied after the loop, so every row this frame
  // draws with the same order. If two rows step, the later one wins.
  std::optional<std::pair<size_t, int32_t>> move;
  for (size_t p = 0; p < count; ++p) {
    // p is the shown position and m the index into the options' map list. The rotation flags
    // follow m, so they travel with their map when it is moved.
    const uint32_t m = s.map_order[p];
    const std::string& id = options->maps[m];
    const std::string shown = map_display_name(id);
    bool on = s.map_in_rotation[m];
    const std::string label = ui::ui_text_format(ctx.strings, "creator.pool_item",
                                                 {{"n", fmt::format("{}", p + 1)}, {"map", shown}});
    // The row id carries the map id, not the position, so a row keeps its identity after a move.
    if (ui::ui_toggle_row(ctx, fmt::format("creator.pool.{}", id), label, on) && on != s.map_in_rotation[m]) {
      // The last map in rotation stays in: a server needs a map to start on.
      const auto in_rotation = std::ranges::count(s.map_in_rotation, true);
      if (on || in_rotation > 1) s.map_in_rotation[m] = on;
    }
    const std::string order_label = ui::ui_text_format(ctx.strings, "creator.pool_move", {{"map", shown}});
    const int32_t step = ui::ui_cycle_row(ctx, fmt::format("creator.pool_move.{}", id), order_label,
                                          creator_key_text(ctx, "creator.pool_move_value"));
    if (step != 0) move = std::pair{p, step};
  }
  if (!move) return;
  const auto [p, step] = *move;
  // Moves swap with a neighbour. At either end a move that would leave the list does nothing: with
  // 3 maps, p = 2 and step +1 fail 3 < 3.
  if (step > 0 && p + 1 < count) std::swap(s.map_order[p], s.map_order[p + 1]);
  if (step < 0 && p > 0) std::swap(s.map_order[p - 1], s.map_order[p]);
}

// The match rules; each step lands at once, so the rows below already see it.
void draw_creator_rules(ui::UiContext& ctx, MenuState& state, const std::optional<client::Options>& options) {
  CreatorSettings& s = state.creator;
  ui::ui_info_row(ctx, "creator.mode_fixed", creator_key_text(ctx, "creator.mode_dogfight"));

  // Zero teams is free-for-all.
  const std::string teams_shown =
      s.teams == 0 ? creator_key_text(ctx, "creator.ffa")
                   : ui::ui_text_format(ctx.strings, "creator.teams_n", {{"n", fmt::format("{}", s.teams)}});
  if (const int32_t step = creator_cycle(ctx, "creator.teams", teams_shown); step != 0) {
    // 0, 2, 3, 4 and round again: one team is no team game.
    const uint32_t r = creator_wrapped(s.teams, step, 5);
    s.teams = r == 1 ? (step > 0 ? 2 : 0) : r;
  }
  // Settings that depend on the team count are reset on every frame: friendly fire needs two or
  // more teams, and the barge safe zone needs exactly two.
  if (s.teams < 2) {
    s.friendly_fire = false;
    s.barge_safe_zone_m = 0;
  } else if (s.teams != 2) {
    s.barge_safe_zone_m = 0;
  }

  int32_t step = creator_cycle(ctx, "creator.kills", fmt::format("{} kills", creator_whole_number(s.kills_to_win)));
  // Steps of 5 kills between 5 and 100. The clamp runs on frames without a step too, so a stored
  // value out of range is pulled in.
  s.kills_to_win = std::min(std::max(s.kills_to_win + 5.0f * static_cast<float>(step), 5.0f), 100.0f);

  // The bound applies every frame, so options that arrive later pull a larger count down.
  step = creator_cycle(ctx, "creator.players", fmt::format("{}", creator_whole_number(s.max_players)));
  s.max_players = std::clamp(s.max_players + static_cast<float>(step), 2.0f,
                             static_cast<float>(creator_player_bound(options)));

  step = creator_cycle(ctx, "creator.time_limit",
                       s.time_limit_min == 0 ? creator_key_text(ctx, "creator.none")
                                             : fmt::format("{} min", s.time_limit_min));
  // Steps of 5 minutes between 0 and 120; 0 is shown as no limit.
  s.time_limit_min = static_cast<uint32_t>(creator_clamped(int64_t{s.time_limit_min} + 5 * step, 0, 120));

  step = creator_cycle(ctx, "creator.respawn", fmt::format("{} s", creator_whole_number(s.respawn_delay_s)));
  // Steps of one second between 0 and 60.
  s.respawn_delay_s = std::min(std::max(s.respawn_delay_s + static_cast<float>(step), 0.0f), 60.0f);

  step = creator_cycle(ctx, "creator.bots", creator_key_text(ctx, kCreatorBotKeys[std::min<size_t>(s.bot_mode, 2)]));
  if (step != 0) s.bot_mode = creator_wrapped(s.bot_mode, step, 3);
  if (s.bot_mode != 0) {
    // The stored rank is taken modulo the table size for display, and is wrapped into range when
    // stepped.
    step = creator_cycle(ctx, "creator.bot_rank", bot_rank_table[s.bot_rank % bot_rank_table.size()].name);
    if (step != 0) s.bot_rank = creator_wrapped(s.bot_rank, step, bot_rank_table.size());
  }
  if (s.bot_mode == 2) {
    // A held count of 0 becomes 1, and counts above the bound from the player count are pulled
    // down before the row is drawn.
    const uint32_t bound = creator_bots_held_bound(s.max_players);
    s.bot_count = s.bot_count == 0 ? 1 : std::min(s.bot_count, bound);
    step = creator_cycle(ctx, "creator.bot_count", fmt::format("{}", s.bot_count));
    s.bot_count = static_cast<uint32_t>(creator_clamped(int64_t{s.bot_count} + step, 1, bound));
  }
  if (s.teams >= 2) {
    step = creator_cycle(ctx, "creator.friendly_fire", creator_key_text(ctx, s.friendly_fire ? "creator.on" : "creator.off"));
    if (step != 0) s.friendly_fire = !s.friendly_fire;
  }
  if (s.teams == 2) {
    step = creator_cycle(ctx, "creator.barge_zone",
                         s.barge_safe_zone_m == 0 ? creator_key_text(ctx, "creator.off")
                                                  : fmt::format("{} m", s.barge_safe_zone_m));
    // Steps of 250 m between 0 and 2000, so from 2000 a step up stays at 2000. Zero is shown as
    // off.
    s.barge_safe_zone_m = static_cast<uint32_t>(creator_clamped(int64_t{s.barge_safe_zone_m} + 250 * step, 0, 2000));
  }
  step = creator_cycle(ctx, "creator.visibility",
                       creator_key_text(ctx, s.visibility_public ? "creator.public" : "creator.private"));
  if (step != 0) s.visibility_public = !s.visibility_public;
}

void draw_creator_edit_view(ui::UiContext& ctx, MenuState& state, std::string_view display_name,
                            const std::optional<client::Options>& options) {
  CreatorSettings& s = state.creator;
  if (state.creator_note) ui::ui_dim_text(ctx, *state.creator_note);
  // Editing the name drops the last start refusal, which may no longer apply.
  if (ui::ui_text_field_row(ctx, "creator.name", s.name, kCreatorNameChars, std::nullopt)) {
    state.creator_message.reset();
  }
  const int32_t step =
      creator_cycle(ctx, "creator.region", creator_key_text(ctx, kCreatorRegionKeys[std::min<size_t>(s.region, 2)]));
  if (step != 0) s.region = creator_wrapped(s.region, step, 3);
  draw_creator_maps(ctx, state, options);
  draw_creator_rules(ctx, state, options);

  ui::ui_half_row_gap(ctx);
  if (state.creator_message) ui::ui_dim_text(ctx, *state.creator_message);
  // Start checks and sends the display name built from the field, not the raw text.
  if (ui::ui_styled_button(ctx, "creator.start", true)) start_creator_server(state, ctx, display_name);
  // This Back leaves the screen at once; run_creator_screen then sees the screen changed and does
  // not step back again.
  if (ui::ui_styled_button(ctx, "menu.back", false)) go_back_screen(state);
}

void draw_creator_running_view(ui::UiContext& ctx, MenuState& state, std::string_view display_name) {
  creator_progress_list(ctx, state.creator_last_progress, display_name,
                        creator_seconds_since(state, state.creator_started_at), false);
  ui::ui_half_row_gap(ctx);
  // The quip key is picked from the frame time.
  const std::string quip = fmt::format("progress.quip_{}", creator_quip_number(ctx.time));
  ui::ui_wrapped_text(ctx, ui::key_text(ctx, quip).view(), 26, ctx.theme.text_dim);
  ui::ui_half_row_gap(ctx);
  // Clearing the job and progress, with no failure set, returns the form to the edit view next
  // frame.
  if (ui::ui_button(ctx, "creator.cancel")) {
    // The worker is not waited for: the raised flag tells it to give the server up.
    if (state.creator_job) state.creator_job->cancel();
    state.creator_job.reset();
    state.creator_last_progress.reset();
    state.creator_started_at.reset();
  }
}

void draw_creator_failure_view(ui::UiContext& ctx, MenuState& state, std::string_view display_name) {
  // Only reached through draw_creator_form while a failure is set.
  const CreatorFailure& failure = *state.creator_failure;
  ui::ui_wrapped_text(ctx, ui::key_text(ctx, "fail.title_create").view(), 30, ctx.theme.text);
  creator_progress_list(ctx, failure.last_progress, display_name, failure.elapsed_s, true);
  ui::ui_wrapped_text(ctx, failure.text, 26, ctx.theme.text_dim);
  ui::ui_half_row_gap(ctx);
  // Retry orders the form as it stands; the name was checked when it was first started.
  const bool retry = ui::ui_styled_button(ctx, "creator.retry", true);
  const bool back = ui::ui_styled_button(ctx, "menu.back", false);
  if (retry) {
    // This clears the failure and starts a new job, so the running view follows. Without a service
    // it returns at once and the failure view stays.
    creator_settings_json(state, display_name);
  } else if (back) {
    state.creator_failure.reset();
  }
}

// Map names are joined with commas. An empty pool shows the name of "arena".
std::string creator_rules_line(const ui::UiContext& ctx, const MenuState& state) {
  const std::vector<std::string> pool = creator_map_pool(state.creator, state.creator_options);
  std::string maps;
  for (const std::string& id : pool) {
    if (!maps.empty()) maps += ", ";
    maps += map_display_name(id);
  }
  if (maps.empty()) maps = map_display_name("arena");
  return ui::ui_text_format(ctx.strings, "creator.summary_rules",
                            {{"mode", creator_key_text(ctx, "creator.mode_dogfight")},
                             {"map", maps},
                             {"n", fmt::format("{}", creator_whole_number(state.creator.max_players))},
                             {"k", fmt::format("{}", creator_whole_number(state.creator.kills_to_win))}});
}

}  // namespace

void open_creator_screen(MenuState& state, const ui::UiContext& ctx) {
  // Without a match service the form still opens, with a note at its top.
  if (menu_match_service(state)) {
    state.creator_note.reset();
  } else {
    state.creator_note = creator_key_text(ctx, "creator.no_service");
  }
  open_screen(state, kScreenCreate);
}

void creator_settings_json(MenuState& state, std::string_view name) {
  const std::shared_ptr<client::MatchService> service = state.match_service;
  // Without a service nothing is ordered and the form is left as it was.
  if (!service) return;
  const std::vector<std::string> pool = creator_map_pool(state.creator, state.creator_options);
  std::string settings = creator_settings_object(state.creator, name, pool);
  // The earlier note, failure, progress and start time are cleared before the new job starts, so
  // no view shows leftovers from an earlier attempt.
  state.creator_note.reset();
  state.creator_failure.reset();
  state.creator_last_progress.reset();
  state.creator_started_at.reset();
  state.creator_job = client::spawn_create_server_job(*service, creator_region_code(state.creator.region),
                                                      std::move(settings), state.job_poll_interval);
}

std::string creator_display_name(std::string_view typed) {
  // server_name_blocked_text gets an empty word list here, so no words are held against the name;
  // the real word check is made only on Start.
  static const server::WordFilter no_words;
  return client::server_name_blocked_text(typed, no_words);
}

void run_creator_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  // A join that has begun takes over, and nothing of this screen is drawn.
  if (!follow_creator_job(state, actions)) return;
  poll_creator_options(state);
  // Sets the height the creator panel keeps across its three views.
  ctx.panel_extent = kCreatorPanelMinHeight;
  const std::string display_name = creator_display_name(state.creator.name);
  // Copied once so the form and summary see the same options all frame.
  const std::optional<client::Options> options = state.creator_options;
  const MenuScreen shown = state.screen;
  ctx.panel_icon = "icon_create";
  // In a small window the summary narrows and the form gives up width rather than be covered.
  const ui::SidePanels panels = ui::side_by_side(ctx, kCreatorFormX, kCreatorFormWidth, kCreatorSummaryX,
                                                 kCreatorSummaryWidth);
  draw_creator_screen(ctx, placement_at(kCreatorFormX, kCreatorPanelsY, panels.main_width), "creator.title", state,
                      display_name, options);
  // While a job runs its Cancel row is the only way out: no summary, no hints, no Back.
  if (state.creator_job) return;
  // The summary is drawn only if the form did not leave the screen this frame.
  if (state.screen == shown) {
    draw_creator_summary_panel(ctx, placement_at(panels.side_x, kCreatorPanelsY, panels.side_width),
                               "creator.summary", display_name, creator_rules_line(ctx, state));
  }
  const std::array<std::string_view, 3> hints{"hint.select", "hint.change", "hint.back"};
  ui::ui_hint_bar(ctx, hints);
  // A Back row taken this frame has already left the screen and must not step twice.
  if (ctx.back && state.screen == shown) go_back_screen(state);
}

void draw_creator_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                         MenuState& state, std::string_view display_name,
                         const std::optional<client::Options>& options) {
  ui::ui_panel(ctx, placement, title_key,
               [&](ui::UiContext& c) { draw_creator_form(c, state, display_name, options); });
}

void draw_creator_form(ui::UiContext& ctx, MenuState& state, std::string_view display_name,
                       const std::optional<client::Options>& options) {
  if (state.creator_job) {
    draw_creator_running_view(ctx, state, display_name);
  } else if (state.creator_failure) {
    draw_creator_failure_view(ctx, state, display_name);
  } else {
    draw_creator_edit_view(ctx, state, display_name, options);
  }
}

void draw_creator_summary_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                                std::string_view display_name, std::string_view rules_line) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    ui::ui_wrapped_text(c, display_name, 30, c.theme.text);
    ui::ui_wrapped_text(c, rules_line, 26, c.theme.text_dim);
    ui::ui_wrapped_text(c, ui::key_text(c, "creator.summary_note").view(), 26, c.theme.text_dim);
  });
}

// With a message, a failure is shown as if it came after Starting with a 30 s estimate. Without
// one, an idle job handle makes the running view show, with the start time set back by the given
// seconds.
void preview_creator_job(MenuState& state, uint64_t seconds, std::optional<std::string> message) {
  const client::CreateProgress starting = client::create_server::Starting{30};
  if (message) {
    state.creator_failure = CreatorFailure{std::move(*message), starting, seconds};
    return;
  }
  state.creator_job = client::new_idle_job_handle<client::CreateProgress>();
  state.creator_last_progress = starting;
  // A preview's age stays within what the clock can step back without wrapping.
  state.creator_started_at = state.clock() - std::chrono::seconds(std::min<uint64_t>(seconds, uint64_t{1} << 31));
}

}  // namespace hv::menu

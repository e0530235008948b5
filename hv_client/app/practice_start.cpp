#include "hv_client/app/practice_start.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "hv_client/app/app.hpp"
#include "hv_client/app/display_settings.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/game/local_match.hpp"
#include "hv_client/menu/loading_card.hpp"
#include "hv_json/writer.hpp"
#include "hv_server/config.hpp"

namespace hv::client {

namespace {

// The pilot's seat beside the bots.
constexpr std::uint64_t kPilotSeats = 1;
constexpr std::uint64_t kPracticeKillsToWin = 99;
constexpr double kPracticeRespawnDelayS = 4.0;

// Builds the match once the card stands: a few frames drawn with its picture, or more without
// one, so the player sees the card before the build holds the frame.
void start_practice_when_ready(App& app) {
  if (!app.pending_practice) return;
  const menu::MenuState& card = app.menu.state;
  // A card that is not up has drawn nothing.
  const std::uint32_t drawn = card.loading_map ? card.warm_frames : 0;
  if (drawn < kPracticeStartFrames) return;
  const bool picture = card_picture_shown(app);
  // A picture on its way is waited for, but not for long: where frames come slowly the wait is
  // bounded in time rather than in frames.
  const bool picture_late = drawn >= kPracticeStartFramesWithoutPicture ||
                            card.clock() - card.loading_started_at >= kPracticePictureWait;
  if (!picture && card_picture_awaited(app) && !picture_late) return;

  const menu::action::StartPractice practice = std::move(*app.pending_practice);
  app.pending_practice.reset();
  auto game = build_practice_game(app, practice);
  if (!game) {
    log_line(fmt::format("Could not start practice: {}", game.error()));
    menu::close_loading_card(app.menu.state);
    return;
  }
  log_line(fmt::format("loading card: match made at card frame {} (picture {})", drawn, picture));
  // The new Game flies no autopilot: the pilot takes over when the card hands over.
  install_new_game(app, std::move(*game));
  app.practice_map_name = practice.map;
  app.menu.state.practice_match = true;
  app.gpu_idle_flag.reset();
  menu::restart_loading_card_timer(app.menu.state);
}

// Once the card has drawn the new scene's warm-up (and the card's picture is up, when one is
// coming), the card asks the renderer's queue to say when all the work submitted so far is done;
// the device's polls answer it.
void ask_gpu_to_finish(App& app) {
  const menu::MenuState& card = app.menu.state;
  if (app.pending_practice || !card.loading_map || card.match_building || !card.warmed_at || app.gpu_idle_flag ||
      !app.graphics || !app.graphics->gpu) {
    return;
  }
  if (!card_picture_shown(app) && card_picture_awaited(app)) return;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  app.graphics->gpu->renderer.queue.on_submitted_work_done(
      [flag] { flag->store(true, std::memory_order_release); });
  app.gpu_idle_flag = std::move(flag);
  log_line(fmt::format("loading card: {} frames drawn, asking the GPU to finish", card.warm_frames));
}

// The card's steps towards play, once the match is made.
void advance_loading_card(App& app) {
  menu::MenuState& card = app.menu.state;
  ask_gpu_to_finish(app);
  if (app.gpu_idle_flag && app.graphics && app.graphics->gpu) (void)app.graphics->gpu->renderer.device.poll(false);
  if (app.gpu_idle_flag && app.gpu_idle_flag->load(std::memory_order_acquire)) {
    if (!card.gpu_idle) log_line("loading card: GPU idle");
    card.gpu_idle = true;
  }
  if (!app.pending_practice && menu::loading_card_finished(card)) {
    log_line(fmt::format("loading card: ready, starting play ({})", menu::loading_card_log_line(card)));
    menu::close_loading_card(card);
    app.gpu_idle_flag.reset();
    resume_play(app);
  }
}

}  // namespace

std::string practice_config_text(const menu::action::StartPractice& practice) {
  json::Writer w(false);
  w.begin_object();
  w.key("max_players");
  w.u64(std::uint64_t{practice.bot_count} + kPilotSeats);
  w.key("map");
  w.string(practice.map);
  w.key("ship");
  w.string("fighter");
  w.key("ship_pool");
  w.begin_array();
  w.string("fighter");
  w.string("bomber");
  w.end_array();
  w.key("kills_to_win");
  w.u64(kPracticeKillsToWin);
  w.key("respawn_delay_s");
  w.f64(kPracticeRespawnDelayS);
  w.key("bot_mode");
  w.string("hold");
  w.key("bot_count");
  w.u64(practice.bot_count);
  w.key("bot_rank");
  w.string(practice.bot_rank);
  w.end_object();
  return w.take();
}

std::expected<Game, std::string> build_practice_game(const App& app, const menu::action::StartPractice& practice) {
  // Read back as a configuration file is, so the practice passes the same rules as any server.
  auto config = server::parse_server_config(practice_config_text(practice));
  if (!config) return std::unexpected(server::fmt_server_config_error(config.error()));
  auto link = start_local_match(std::move(*config), 0, app.data_folder, app.mods_folder);
  if (!link) return std::unexpected(std::move(link.error()));
  // The configuration's ship is the server's default; the pilot asks for the one chosen.
  return game_new_with_link_and_ship(app.data_folder, app.mods_folder, std::move(*link), practice.ship);
}

bool card_picture_shown(const App& app) {
  if (!app.graphics || !app.graphics->gpu) return false;
  const std::optional<std::string> wanted = menu::menu_backdrop_picture(app.menu.state);
  return wanted && current_backdrop_picture(app.graphics->gpu->renderer) == *wanted;
}

bool card_picture_awaited(const App& app) {
  if (!app.graphics || !app.graphics->gpu) return false;
  const std::optional<std::string> wanted = menu::menu_backdrop_picture(app.menu.state);
  if (!wanted || backdrop_picture_bytes(*wanted).empty()) return false;
  const auto& failed = app.graphics->gpu->renderer.interface_ui.backdrop.failed;
  return std::find(failed.begin(), failed.end(), *wanted) == failed.end();
}

void install_new_game(App& app, Game game) {
  app.game = std::move(game);
  mark_game_sky(*app.game, app.map_sky);
  app.menu.state.practice_match = false;
  app.applied_map_name.clear();
  app.applied_map_missing = false;
  app.practice_map_name.clear();
  apply_display_settings(app);
}

void advance_practice_start(App& app) {
  start_practice_when_ready(app);
  advance_loading_card(app);
}

}  // namespace hv::client

// The game-file download screen (27): the pack job's panel under a title that follows the job.
#include <utility>

#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/download_panel.hpp"
#include "hv_client/ui/panel.hpp"

namespace hv::menu {

void open_game_files_screen(MenuState& state) {
  state.game_files_mode = GameFilesMode::download;
  state.game_files_row.reset();
  state.game_files_flag = false;
  if (state.screen.id != kScreenGameFiles) {
    open_screen(state, kScreenGameFiles);
    state.screen.page = 0;
  }
}

std::string_view packs_panel_title_key(const MenuState& state) {
  if (!state.pack_job) return "packs.title";
  switch (client::pack_progress_snapshot(*state.pack_job).status) {
    case client::PackStatus::Running: break;
    case client::PackStatus::Done: return "packs.done.title";
    case client::PackStatus::Failed: return "packs.stopped.title";
  }
  return "packs.title";
}

void run_game_files_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  bool leave = false;
  if (state.game_files_mode == GameFilesMode::download) {
    ui::ui_panel(ctx, placement_at(110, 40, 760), packs_panel_title_key(state),
                 [&](ui::UiContext& c) { leave = client::draw_pack_download_panel(state, c, actions); });
  } else {
    leave = true;
  }
  // Back leaves the screen too; a running job goes on and the screen shows it when opened again.
  if (leave || ctx.back) go_back_screen(state);
}

}  // namespace hv::menu

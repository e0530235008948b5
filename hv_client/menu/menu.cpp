#include "hv_client/menu/menu.hpp"

#include <fmt/format.h>

#include <utility>

#include "hv_client/input/profile_validate.hpp"
#include "hv_client/menu/arming.hpp"
#include "hv_client/menu/confirm.hpp"
#include "hv_client/menu/controller_screens.hpp"
#include "hv_client/menu/creator.hpp"
#include "hv_client/menu/editor_screens.hpp"
#include "hv_client/menu/house_screens.hpp"
#include "hv_client/menu/join_screen.hpp"
#include "hv_client/menu/key_screens.hpp"
#include "hv_client/menu/lessons.hpp"
#include "hv_client/menu/loading_card.hpp"
#include "hv_client/menu/lobby.hpp"
#include "hv_client/menu/main_menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/menu/music_screen.hpp"
#include "hv_client/menu/practice.hpp"
#include "hv_client/menu/profile_screen.hpp"
#include "hv_client/menu/quick_fight.hpp"
#include "hv_client/menu/report_screens.hpp"
#include "hv_client/menu/download_panel.hpp"
#include "hv_client/packs/pack_job.hpp"
#include "hv_client/menu/settings_screens.hpp"
#include "hv_net/server_messages.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::menu {

namespace {

// The profile, house pick and house confirm screens wear the academy's violet; every other screen
// the house colour at index 2 of the theme.
constexpr ui::Colour kProfileAccent{0.784f, 0.294f, 0.839f, 1.0f};
constexpr size_t kMenuHouseColour = 2;
// Not a screen: the dispatch's own id for a frame the capture prompt took.
constexpr uint8_t kScreenCapturePrompt = 255;

void apply_accent(const MenuState& state, ui::UiContext& ctx) {
  const uint8_t id = state.screen.id;
  ui::Theme& th = ctx.theme;
  if (id == kScreenProfile || id == kScreenHousePick || id == kScreenHouseConfirm) {
    th.focus_mark = kProfileAccent;
    th.fill = kProfileAccent;
    th.control_focus_bg = {kProfileAccent[0], kProfileAccent[1], kProfileAccent[2], 0.08f};
  } else if (th.houses.size() > kMenuHouseColour) {
    const ui::Colour c = th.houses[kMenuHouseColour];
    th.focus_mark = c;
    th.fill = c;
    th.control_focus_bg = {c[0], c[1], c[2], state.focus_bg_alpha};
  }
}

// An id with no screen body (none that a row opens has one missing) still honours its Back rule,
// so nobody is stranded on it: the screens over a match hand it back, the rest go back.
void run_screen_without_body(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  if (!ctx.back) return;
  switch (state.screen.id) {
    case kScreenPause: actions.emplace_back(action::Resume{}); break;
    default: go_back_screen(state); break;
  }
}

}  // namespace

MenuState new_menu_state(client::ClientSettings settings, client::Profile input_profile) {
  MenuState s;
  s.join_address = settings.server;
  s.server_browser = new_server_browser_state(settings.registry_url);
  s.settings = std::move(settings);
  s.input_profile = std::move(input_profile);
  return s;
}

Menu new_menu(const client::ClientSettings& settings, const client::Profile& input_profile,
              const std::optional<MenuFilePaths>& paths) {
  Menu m;
  m.ui = ui::new_ui_context();
  m.ui.ui_scale = settings.ui_scale;
  m.ui.reduce_motion = settings.reduce_motion;
  m.state = new_menu_state(settings, input_profile);
  m.state.focus_bg_alpha = m.ui.theme.control_focus_bg[3];
  if (paths) {
    m.state.settings_path = paths->settings;
    m.state.input_profile_path = paths->input_profile;
  }
  m.input = new_menu_input(default_menu_nav_map());
  return m;
}

namespace {

// The more telling of two interface sounds, when a frame's passes chose several: an error, then
// back, then a click, then a hover.
int sound_rank(std::string_view sound) {
  if (sound == "ui_error") return 3;
  if (sound == "ui_back") return 2;
  if (sound == "ui_click") return 1;
  return 0;
}

void keep_ui_sound(Menu& menu, std::string_view sound) {
  if (menu.ui_sounds.empty()) {
    menu.ui_sounds.emplace_back(sound);
  } else if (sound_rank(sound) > sound_rank(menu.ui_sounds.front())) {
    menu.ui_sounds.front() = std::string(sound);
  }
}

}  // namespace

bool menu_input_waiting(const Menu& menu) { return !menu.ui_events.empty() || !menu.input.queue.empty(); }

MenuFrame update_menu(Menu& menu, uint32_t width, uint32_t height, float dt_s,
                      const std::optional<MatchMenuView>& match) {
  ui::UiContext& ctx = menu.ui;
  ctx.reduce_motion = menu.state.settings.reduce_motion;
  menu_refresh_input_devices(menu);
  menu_input_repeat_tick(menu.input, static_cast<double>(dt_s));
  // A capture takes the controllers' presses and moves: none of them walks the prompt.
  if (!menu.state.capture) {
    for (const NavAction a : menu.input.queue) {
      const ui::UiInputEvent e = ui::UiInputEvent::nav(a);
      ui::queue_ui_press(menu.ui_events, std::span(&e, 1));
    }
  }
  menu.input.queue.clear();

  // Once, at the first frame the shell asked for it: with every game file present (or no pack
  // service set) nothing shows.
  if (std::exchange(menu.state.packs_wanted, false)) client::start_pack_job(menu.state);

  MenuFrame out;
  float pass_dt = dt_s;
  bool apply_display = false;
  do {
    // A capture that ended since the last pass (its key, Escape, a controller's press, its Cancel)
    // gets a pass of its own, with no input: the screen under the prompt comes back with the focus
    // it had, as it would a frame later, before the next press moves it. A press in the same pass
    // would be judged against the prompt's widgets and then lose its move to the focus put back.
    if (!menu.state.capture && menu.state.capture_return_focus) {
      menu.pass_events.clear();
    } else {
      ui::take_ui_pass(menu.ui_events, ctx, menu.pass_events);
    }
    ui::begin_ui_frame(ctx, width, height, menu.pass_events, pass_dt);
    pass_dt = 0.0f;

    const std::optional<uint64_t> focus_before = ctx.focus;
    const bool had_join_error = menu.state.join_error.has_value();
    // Widgets consume accept as they act on it, so it is noted before the screen runs.
    const bool accept_pressed = ctx.accept;

    for (MenuAction& a : dispatch_menu_screen(menu.state, ctx, match)) {
      if (std::holds_alternative<action::ApplyDisplaySettings>(a)) {
        // It applies whatever the settings say by then, so one at the end serves every pass.
        apply_display = true;
      } else {
        out.actions.push_back(std::move(a));
      }
    }

    const FrameSoundFacts facts{.join_error_before = had_join_error,
                                .join_error_now = menu.state.join_error.has_value(),
                                .back = ctx.back,
                                .accept = accept_pressed,
                                .pointer_pressed = ctx.pointer_pressed,
                                .focus_before = focus_before,
                                .focus_now = ctx.focus};
    if (const auto sound = choose_ui_sound(facts)) keep_ui_sound(menu, *sound);
  } while (out.actions.empty() && !menu.ui_events.empty());
  if (apply_display) out.actions.emplace_back(action::ApplyDisplaySettings{});

  // Copied out in one piece, so the context keeps its grown lists: a frame of a thousand quads
  // makes one allocation instead of growing a list from nothing each frame.
  out.quads.reserve(ctx.quads.size() + ctx.overlay_quads.size());
  out.quads.assign(ctx.quads.begin(), ctx.quads.end());
  out.quads.insert(out.quads.end(), ctx.overlay_quads.begin(), ctx.overlay_quads.end());
  ctx.quads.clear();
  ctx.overlay_quads.clear();
  return out;
}

std::optional<std::string_view> choose_ui_sound(const FrameSoundFacts& f) {
  if (!f.join_error_before && f.join_error_now) return "ui_error";
  if (f.back) return "ui_back";
  if (f.focus_now && (f.pointer_pressed || f.accept)) return "ui_click";
  if (f.focus_before && f.focus_now && *f.focus_before != *f.focus_now) return "ui_hover";
  return std::nullopt;
}

std::vector<MenuAction> dispatch_menu_screen(MenuState& state, ui::UiContext& ctx,
                                             const std::optional<MatchMenuView>& match) {
  std::vector<MenuAction> actions;
  // Decided before anything is drawn, so the pick wears its own accent from its first frame.
  if (state.screen.id == kScreenMain && !state.capture) main_menu_hands_over_to_house_pick(state);
  apply_accent(state, ctx);
  ui::ui_fill_rect(ctx, ui::UiRect{0, 0, ctx.screen.w, ctx.screen.h}, ctx.theme.scrim);
  uint8_t id = state.screen.id;
  ctx.list_style = id != kScreenShipEditor && id != kScreenMapEditor;
  // The lesson workers belong to the screens that show them.
  if (id != kScreenLobby) drop_pupil_job(state);
  if (id != kScreenInstruct) drop_instruct_jobs(state);
  // While a binding capture runs its prompt stands in for the screen, whose Back does not apply.
  if (state.capture) {
    run_capture_prompt(state, ctx);
    id = kScreenCapturePrompt;
  } else if (const auto focus = std::exchange(state.capture_return_focus, std::nullopt)) {
    ctx.focus = focus;
  }
  switch (id) {
    case kScreenCapturePrompt: break;
    case kScreenMain: run_main_menu(state, ctx, actions); break;
    case kScreenFind: run_join_screen(state, ctx, actions); break;
    case kScreenInstruct: run_instruct_screen(state, ctx, actions); break;
    case kScreenQuickFight: run_quick_fight_screen(state, ctx, actions); break;
    case kScreenCreate: run_creator_screen(state, ctx, actions); break;
    case kScreenPractice: run_practice_screen(state, ctx, actions); break;
    case kScreenLoading: run_loading_card(state, ctx); break;
    case kScreenLobby: run_lobby_screen(state, ctx, actions, match); break;
    case kScreenProfile: run_profile_screen(state, ctx); break;
    case kScreenHousePick: run_house_pick_screen(state, ctx); break;
    case kScreenHouseConfirm: run_house_confirm_screen(state, ctx); break;
    case kScreenPause: run_pause_screen(state, ctx, actions, match); break;
    case kScreenArming: run_arming_screen(state, ctx, actions, match); break;
    case kScreenSettings: run_settings_screen(state, ctx); break;
    case kScreenVideo: run_video_screen(state, ctx); break;
    case kScreenAudio: run_audio_screen(state, ctx); break;
    case kScreenMusic: run_music_screen(state, ctx); break;
    case kScreenControls: run_controls_screen(state, ctx); break;
    case kScreenAxes: run_axes_screen(state, ctx); break;
    case kScreenButtons: run_buttons_screen(state, ctx); break;
    case kScreenKeyPages: run_key_pages_screen(state, ctx); break;
    case kScreenKeyList: run_key_list_screen(state, ctx); break;
    case kScreenEditors: run_editor_pick_screen(state, ctx); break;
    case kScreenShipEditor:
    case kScreenMapEditor: run_editor_screen(state, ctx); break;
    case kScreenBugReport: run_bug_report_screen(state, ctx, actions); break;
    case kScreenFeedback: run_feedback_screen(state, ctx, actions); break;
    case kScreenGameFiles: run_game_files_screen(state, ctx, actions); break;
    case kScreenConfirmQuit:
    case kScreenConfirmLeave: run_confirm_screen(state, ctx, actions); break;
    default: run_screen_without_body(state, ctx, actions); break;
  }
  ctx.list_style = false;
  if (std::exchange(state.apply_settings, false)) actions.emplace_back(action::ApplyDisplaySettings{});
  return actions;
}

void open_screen(MenuState& state, uint8_t id) {
  state.back_stack.push_back(state.screen);
  state.screen.id = id;
}

void go_back_screen(MenuState& state) {
  save_changed_settings(state);
  if (state.back_stack.empty()) return;
  state.screen = state.back_stack.back();
  state.back_stack.pop_back();
}

void save_changed_settings(MenuState& state) {
  if (state.settings_dirty) {
    client::set_last_server(state.settings, state.join_address);
    if (state.settings_path) {
      auto saved = client::settings_save(state.settings, *state.settings_path);
      if (saved) {
        state.settings_dirty = false;
      } else {
        state.notice = std::move(saved.error());
      }
    }
  }
  if (state.input_profile_dirty && state.input_profile_path) {
    // The writer refuses a profile its reader would refuse (a number that is not finite): that
    // is a failed save like any other, never a reason to stop the game.
    auto saved = client::save_input_profile_file(state.input_profile, *state.input_profile_path);
    if (saved) {
      state.input_profile_dirty = false;
    } else {
      state.notice = fmt::format("{}: {}", state.input_profile_path->string(), saved.error());
    }
  }
}

void hide_menu(Menu& menu) {
  // Presses still waiting were meant for screens that no longer show.
  ui::clear_ui_queue(menu.ui_events);
  drop_pupil_job(menu.state);
  save_changed_settings(menu.state);
  menu.visible = false;
  menu.over_match = true;
}

void open_pause_screen(Menu& menu) {
  menu.state.back_stack.clear();
  menu.state.screen = MenuScreen{kScreenPause, 0};
  menu.state.pause_ship_resync = true;
  menu.ui.focus.reset();
  menu.visible = true;
  menu.over_match = true;
}

void open_arming_over_pause(Menu& menu) {
  menu.state.back_stack.assign(1, MenuScreen{kScreenPause, 0});
  menu.state.screen = MenuScreen{kScreenArming, 0};
  menu.ui.focus.reset();
  menu.visible = true;
  menu.over_match = true;
}

void set_display_resolutions(MenuState& state, std::vector<client::SizePair> sizes) {
  state.display_resolutions = std::move(sizes);
}

std::optional<std::string> menu_backdrop_picture(const MenuState& state) {
  const uint8_t id = state.screen.id;
  std::string_view picture;
  if (id == kScreenFind || id == kScreenInstruct) {
    picture = "find_stralis";
  } else if (id == kScreenQuickFight || id == kScreenPractice) {
    picture = "quick_fight";
  } else if (id == kScreenCreate) {
    picture = "create";
  } else if (id >= kScreenProfile && id <= kScreenLobby) {
    picture = "lobby";
  } else if (id >= kScreenSettings && id <= kScreenMusic) {
    picture = "settings_tessel_yards";
  } else if (id >= kScreenEditors && id <= kScreenMapEditor) {
    picture = "schematic_fighter";
  }
  // A network match's map id comes from the server; it names a file only when it is a plain name.
  if (id == kScreenLoading && state.loading_map && net::is_plain_map_name(*state.loading_map)) {
    return fmt::format("map_{}.jpg", *state.loading_map);
  }
  if (picture.empty()) return std::nullopt;
  return fmt::format("{}.jpg", picture);
}

float menu_backdrop_dim(uint8_t screen_id) {
  if (screen_id == kScreenLoading) return 0.7f;
  if (screen_id == kScreenEditors) return 0.6f;
  return 0.3f;
}

std::string map_display_name(std::string_view map_id) {
  if (map_id == "arena") return "Arena One";
  return title_case_map_id(map_id);
}

std::string title_case_map_id(std::string_view map_id) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t end = map_id.find('_', start);
    const std::string_view piece = map_id.substr(start, end == std::string_view::npos ? end : end - start);
    if (!piece.empty()) {
      const net::unicode::Utf8Char first = net::unicode::decode_utf8(piece, 0);
      out += net::unicode::to_upper_text(piece.substr(0, first.size));
      out += piece.substr(first.size);
    }
    if (end == std::string_view::npos) break;
    out += ' ';
    start = end + 1;
  }
  return out;
}

}  // namespace hv::menu

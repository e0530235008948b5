/*
 * Builds the interface layer laid over a headless shot. Each call makes a fresh menu, runs it for
 * a fixed number of 1/60 s frames with no input and keeps the quads of the last frame. Only one
 * base layer is chosen: the lobby, a menu preview, or the match overlay when no scoreboard is
 * asked. The scoreboard, instructor panel, callouts and version label are then appended to it. The
 * backdrop picture, its dim and the menu's sprites go into one process-wide slot under a mutex;
 * `build_shot_ui` clears that slot first, and `shot_stored_values` hands the renderer a copy.
 */
#include "hv_client/capture/shot_ui.hpp"

#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "hv_client/app/match_overlay.hpp"
#include "hv_client/app/match_view.hpp"
#include "hv_client/capture/tool_options.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/hud/callout_overlay.hpp"
#include "hv_client/hud/instructor_panel.hpp"
#include "hv_client/menu/creator.hpp"
#include "hv_client/menu/lessons.hpp"
#include "hv_client/menu/preview_match_service.hpp"
#include "hv_client/menu/previews.hpp"
#include "hv_client/services/lessons.hpp"
#include "hv_client/scoreboard/scoreboard.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/ui/context.hpp"
#include "hv_client/ui/main_menu.hpp"

namespace hv::client {
namespace {

// The shot's frames: a fixed step and no input, so two shots of one preview are the same.
constexpr float kShotFrameS = 1.0f / 60.0f;
// Frames run before the quads are taken; 40 frames of 1/60 s give the menu about two thirds of a
// second of its own time to settle.
constexpr int kShotSettleFrames = 40;
// Frames run after a widget takes focus, so the shot shows the focused state rather than the
// change to it.
constexpr int kShotFocusFrames = 30;
// A real wall-clock sleep, used only between single lobby frames, so the worker threads can answer
// while the frames wait.
constexpr auto kShotServicePause = std::chrono::milliseconds(25);
// A busy machine's workers may answer after the paced frames: at most this many more frames wait for
// the word an Instructor preview shows (ten seconds).
constexpr int kShotServiceWaitFrames = 400;

// Index 0 is the seated pilot and the pupil who asks, index 1 is the coached pupil on the
// instructor panel, and all three own the sample lessons.
constexpr const char* kShotSampleCallsigns[] = {"Kestrel", "Vesper", "Orrin"};
constexpr const char* kShotSampleAddress = "203.0.113.40:27015";
constexpr const char* kShotSampleShip = "fighter";
// The Instructor who asks to instruct the pilot on the lobby's Instructor preview.
constexpr const char* kShotSampleInstructor = "Halloran";
// Every preview named so shows the seated sample lobby with the Instructor request rows.
constexpr std::string_view kShotInstructorLobbyPreviews = "lobby-instructor";

// Parsed with `menu::parse_news` and set on every menu preview, so a news panel never depends on a
// live service.
constexpr const char* kShotSampleNews =
    "## update | Patch 0.9 is live\n"
    "Missile locks hold through a short break in line of sight.\n"
    "## event | Weekend fleet battle\n"
    "Saturday and Sunday on the Spindle: double House points.\n"
    "## houses | Term standings\n"
    "House Tessel leads by a single match going into the last week.\n"
    "## maps | Event Horizon returns\n"
    "The well map is back in the rotation with a wider outer ring.\n"
    "## lessons | Instructors wanted\n"
    "Pupils wait under two minutes on average; take a lesson from Find.\n"
    "## servers | New region\n"
    "A second region is open for created matches.\n";

// The values the interface leaves for the renderer, with the lock that every setter and the reader
// take.
struct ShotSlots {
  std::mutex lock;
  ShotStoredValues values;
};
// A function-local static built on first use. One slot serves the whole process, so one shot's
// values stay until `build_shot_ui` resets them.
ShotSlots& shot_slots() {
  static ShotSlots slots;
  return slots;
}

// Two open lessons and one taken, with costs of 80, 25 and 190, turned into menu rows by
// `menu::lesson_rows`.
std::vector<menu::LessonRow> shot_sample_lessons() {
  const std::vector<Lesson> lessons{{"", kShotSampleCallsigns[0], "arena", 80, "open"},
                                    {"", kShotSampleCallsigns[1], "spindle", 25, "open"},
                                    {"", kShotSampleCallsigns[2], "arena", 190, "taken"}};
  return menu::lesson_rows(lessons);
}

// The sample state of the named preview, on top of the screen already set.
void set_shot_preview_state(menu::MenuState& state, const ShotStaging& staging, const std::string& name) {
  // A preview name that matches no branch leaves the screen as set. "instruct" adds lessons only
  // with `lessons_demo`, and "arming" only when an arm choice was staged.
  if (name == "instruct") {
    if (staging.lessons_demo) menu::set_lesson_list(state, shot_sample_lessons());
  } else if (name == "instruct-asking") {
    menu::preview_instruct_asking(state, kShotSampleCallsigns[0]);
  } else if (name == "instruct-declined") {
    std::vector<menu::LessonRow> one = shot_sample_lessons();
    // Only the first sample row, Kestrel's open lesson, is kept as the lesson that was declined.
    one.resize(1);
    menu::set_lesson_list(state, std::move(one));
    menu::preview_take_declined(state, kShotSampleCallsigns[0]);
  } else if (name == "create-failed") {
    menu::preview_creator_job(state, 180, "The server took too long to start.");
  } else if (name == "create-progress") {
    menu::preview_creator_job(state, 12, std::nullopt);
  } else if (name == "lobby-failed") {
    menu::preview_lobby_connecting(state, kShotSampleAddress, 25);
  } else if (name == "lobby-connecting") {
    menu::preview_lobby_connecting(state, kShotSampleAddress, 3);
  } else if (name == "lobby-instructor-off") {
    menu::install_preview_match_service(state, false, std::nullopt);
  } else if (name == "lobby-instructor-listed") {
    menu::install_preview_match_service(state, true, std::nullopt);
  } else if (name == "lobby-instructor-asked") {
    menu::install_preview_match_service(state, true, std::string(kShotSampleInstructor));
  } else if (name == "arming") {
    if (staging.arm) menu::preview_arming_ship(state, kShotSampleShip, *staging.arm);
  }
  // On the video screen the resolution list and window flags are fixed whatever the preview is, so
  // the list does not come from the machine's own displays.
  if (state.screen.id == menu::kScreenVideo) {
    menu::set_display_resolutions(state, {{3840, 2160}, {2560, 1440}, {1920, 1080}, {1280, 720}});
    state.settings.borderless = true;
    state.settings.exclusive_fullscreen = true;
    state.settings.resolution = SizePair{2560, 1440};
  }
}

// The pilot seated in an arena match with one other pilot, both in interceptors and without
// kills, no warm-up: a lobby with nothing to draw the eye but the Instructor request rows.
menu::LobbySnapshot shot_instructor_lobby() {
  menu::LobbySnapshot lobby;
  lobby.map = "arena";
  lobby.ship = "interceptor";
  lobby.seat_name = kShotSampleCallsigns[0];
  lobby.ships_on_offer = {"interceptor"};
  lobby.roster_rows = {{"interceptor", 0, true}, {"interceptor", 0, false}};
  lobby.seat = menu::SeatStep::seated;
  lobby.max_pilots = 8;
  lobby.seated = 2;
  lobby.kills_to_win = 10;
  return lobby;
}

// Returns only the last frame's quads. A count of zero returns none.
std::vector<ui::UiQuad> run_shot_menu_frames(menu::Menu& menu, int frames, std::uint32_t width, std::uint32_t height,
                                             const std::optional<menu::MatchMenuView>& view) {
  std::vector<ui::UiQuad> last;
  for (int i = 0; i < frames; ++i) last = menu::update_menu(menu, width, height, kShotFrameS, view).quads;
  return last;
}

// Whether the lobby's Instructor request still waits for the word its preview shows: the worker's
// first word, and on the asked preview the Instructor's ask.
bool instructor_preview_waiting(const menu::MenuState& state, std::string_view preview) {
  // A preview outside the instructor lobby, a lobby with no Instructor request, or one with no
  // pupil job never waits.
  if (!preview.starts_with(kShotInstructorLobbyPreviews) || !state.request_instructor || !state.pupil_job) return false;
  const std::optional<client::PupilLessonProgress>& latest = state.pupil_job->handle.latest;
  // With no word from the worker yet, every instructor lobby preview keeps waiting.
  if (!latest) return true;
  // The "-asked" preview waits until the latest word is the Instructor's ask. The other previews
  // are done at the first word.
  return preview.ends_with("-asked") && !std::holds_alternative<client::post_lesson::Asking>(*latest);
}

std::vector<ui::UiQuad> shot_menu_preview(menu::Menu& menu, const ShotStaging& staging, const ShotMenuScreen& shown,
                                          Game& game, std::uint32_t width, std::uint32_t height) {
  menu::MenuState& state = menu.state;
  // Quick search sets its own screen. Any other screen is set directly with an empty back stack.
  if (shown.quick_search) {
    menu::preview_quick_search(state);
  } else {
    state.screen = menu::MenuScreen{shown.screen, 0};
    state.back_stack.clear();
  }
  set_shot_preview_state(state, staging, shown.preview);
  menu::set_news_items(state, menu::parse_news(kShotSampleNews));
  std::optional<menu::MatchMenuView> view = build_match_menu_view(menu, game);
  // Instructor lobby previews show the seated sample lobby in place of the game's own.
  if (std::string_view(shown.preview).starts_with(kShotInstructorLobbyPreviews)) view->lobby = shot_instructor_lobby();

  std::vector<ui::UiQuad> quads = run_shot_menu_frames(menu, kShotSettleFrames, width, height, view);
  // In the worst case a lobby preview runs 40 frames, then 40 paced frames, then up to 400 waiting
  // frames, each waiting frame after a 25 ms sleep.
  if (view && view->lobby && state.screen.id == menu::kScreenLobby) {
    // The lobby's service rows answer from worker threads; give them time between frames.
    for (int i = 0; i < kShotSettleFrames; ++i) {
      if (state.match_service) std::this_thread::sleep_for(kShotServicePause);
      quads = run_shot_menu_frames(menu, 1, width, height, view);
    }
    for (int i = 0; i < kShotServiceWaitFrames && instructor_preview_waiting(state, shown.preview); ++i) {
      std::this_thread::sleep_for(kShotServicePause);
      quads = run_shot_menu_frames(menu, 1, width, height, view);
    }
  }
  // The focus frames run only when the preview names a widget to focus.
  if (const std::optional<std::string> key = menu::preview_focus_key(state)) {
    ui::focus_widget_by_label(menu.ui, *key);
    quads = run_shot_menu_frames(menu, kShotFocusFrames, width, height, view);
  }
  // These three values are what the renderer later reads as the shot's backdrop and overlay
  // sprites.
  set_shot_backdrop_picture(menu::menu_backdrop_picture(state));
  set_shot_backdrop_dim(menu::menu_backdrop_dim(state.screen.id));
  set_shot_overlay_items(menu.ui.sprites);
  return quads;
}

// The game's own cue with the band recomputed from where the first ship is, its pulse at the peak.
EdgeCueState shot_sample_well(const Game& game) {
  // A copy of the game's cue. Without a black hole it comes back unchanged.
  EdgeCueState cue = game.edge_cues;
  if (!game.world.black_hole) return cue;
  cue.band = gravity_band(game.world);
  // The pulse is set halfway through the band's period, for example 1 s of a 2 s period. A band
  // index past the table gives a timer of 0.
  cue.timer_s = cue.band < kWellBandLooks.size() ? kWellBandLooks[cue.band].period_s / 2.0f : 0.0f;
  return cue;
}

std::vector<ui::UiQuad> shot_match_overlay(menu::Menu& menu, Game& game, const std::optional<sim::Bounds>& bounds,
                                           std::uint32_t width, std::uint32_t height) {
  // The game's cues are restored after the frames, so the sample well does not leak into the
  // staged `Game`.
  const EdgeCueState kept = game.edge_cues;
  game.edge_cues = shot_sample_well(game);
  std::vector<ui::UiQuad> quads;
  for (int i = 0; i < kShotSettleFrames; ++i) {
    quads = build_match_overlay(menu, game, std::nullopt, bounds, width, height, kShotFrameS, true);
  }
  game.edge_cues = kept;
  return quads;
}

void append_shot_quads(std::vector<ui::UiQuad>& out, const std::vector<ui::UiQuad>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

// Each setter replaces one field under the lock and leaves the others as they are.
void set_shot_backdrop_picture(std::optional<std::string> picture) {
  ShotSlots& slots = shot_slots();
  const std::scoped_lock hold(slots.lock);
  slots.values.backdrop_picture = std::move(picture);
}

void set_shot_backdrop_dim(float dim) {
  ShotSlots& slots = shot_slots();
  const std::scoped_lock hold(slots.lock);
  slots.values.backdrop_dim = dim;
}

void set_shot_overlay_items(std::vector<ui::UiSprite> items) {
  ShotSlots& slots = shot_slots();
  const std::scoped_lock hold(slots.lock);
  slots.values.overlay_items = std::move(items);
}

// Returns a copy taken under the lock, so the caller holds no reference into the shared slot.
ShotStoredValues shot_stored_values() {
  ShotSlots& slots = shot_slots();
  const std::scoped_lock hold(slots.lock);
  return slots.values;
}

std::vector<ui::UiQuad> build_shot_ui(const ShotUiInputs& in, Game& game, std::uint32_t width, std::uint32_t height) {
  {
    ShotSlots& slots = shot_slots();
    const std::scoped_lock hold(slots.lock);
    // Cleared before anything is drawn, so a base layer that stores nothing leaves defaults and
    // not the last shot's values.
    slots.values = {};
  }
  const ClientSettings no_settings;
  const Profile no_profile;
  const ShotStaging no_staging;
  const ShotStaging& staging = in.staging ? *in.staging : no_staging;
  menu::Menu menu = menu::new_menu(in.settings ? *in.settings : no_settings,
                                   in.input_profile ? *in.input_profile : no_profile, std::nullopt);
  if (in.clock) menu.state.clock = in.clock;
  menu.visible = true;

  std::vector<ui::UiQuad> out;
  // The lobby comes first, then a menu screen, then the match overlay. A scoreboard request alone
  // suppresses the overlay. The lobby branch stores a backdrop picture but no dim or sprites.
  if (staging.lobby) {
    menu.state.screen = menu::MenuScreen{menu::kScreenLobby, 0};
    const std::optional<menu::MatchMenuView> view = build_match_menu_view(menu, game);
    out = run_shot_menu_frames(menu, kShotSettleFrames, width, height, view);
    set_shot_backdrop_picture(menu::menu_backdrop_picture(menu.state));
  } else if (staging.menu_screen) {
    out = shot_menu_preview(menu, staging, *staging.menu_screen, game, width, height);
  } else if (!staging.scoreboard) {
    out = shot_match_overlay(menu, game, in.map_bounds, width, height);
  }

  const ui::FontAtlas& font = menu.ui.font;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Without a session no scoreboard is drawn, even when one was asked.
  if (staging.scoreboard && game.session) {
    append_shot_quads(out, scoreboard_draw(session_scoreboard_data(*game.session), font, w, h));
  }
  if (staging.coach_rail) {
    // Fixed sample pupil inputs, so every coach rail shot shows the same panel.
    const PupilInputsSeen inputs{true, 40, -25, 10};
    append_shot_quads(out, draw_instructor_panel(font, w, h, CoachedPupil{kShotSampleCallsigns[1], 1}, inputs, 0.0f,
                                                 0.2));
  }
  if (staging.callouts) {
    PupilCallouts callouts;
    // Two callouts are queued and aged half a second, so the overlay shows them partway through
    // their life.
    callouts.push(3);
    callouts.push(1);
    callouts.age_by(0.5);
    append_shot_quads(out, draw_callout_overlay(callouts, font, w, h, menu.state.input_profile.keys, std::nullopt));
  }
  // The version label is appended last in every case, after all the other layers.
  append_shot_quads(out, ui::version_label_quads(font, w, h));
  return out;
}

}  // namespace hv::client

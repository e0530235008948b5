// The menu: the screen machine the shell runs once per frame while the menu shows. It owns its own
// interface context, the working copies of the settings and the input profile the screens edit,
// the screen and its back stack, and hands the shell one interface sound and a list of actions per
// frame. Everything here runs on the main thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_client/input/profile.hpp"
#include "hv_client/menu/creator_settings.hpp"
#include "hv_client/menu/lesson_state.hpp"
#include "hv_client/menu/match_menu_view.hpp"
#include "hv_client/menu/menu_action.hpp"
#include "hv_client/menu/menu_input.hpp"
#include "hv_client/menu/news_feed.hpp"
#include "hv_client/menu/server_browser.hpp"
#include "hv_client/packs/pack_progress.hpp"
#include "hv_client/profile/settings.hpp"
#include "hv_client/services/match_service.hpp"
#include "hv_client/services/quick_pick.hpp"
#include "hv_client/ui/context.hpp"
#include "hv_client/ui/input_queue.hpp"
#include "hv_client/ui/panel.hpp"

namespace hv::client {
struct EditorState;
struct PackManifest;
class PackSource;
}  // namespace hv::client

namespace hv::menu {

// Screen ids. The key list screen alone uses the page byte (0 to 4).
inline constexpr uint8_t kScreenMain = 0;
inline constexpr uint8_t kScreenFind = 1;
inline constexpr uint8_t kScreenInstruct = 2;
inline constexpr uint8_t kScreenQuickFight = 3;
inline constexpr uint8_t kScreenCreate = 4;
inline constexpr uint8_t kScreenPractice = 5;
inline constexpr uint8_t kScreenLoading = 6;
inline constexpr uint8_t kScreenProfile = 7;
inline constexpr uint8_t kScreenHousePick = 8;
inline constexpr uint8_t kScreenHouseConfirm = 9;
inline constexpr uint8_t kScreenLobby = 10;
inline constexpr uint8_t kScreenPause = 11;
inline constexpr uint8_t kScreenArming = 12;
inline constexpr uint8_t kScreenSettings = 13;
inline constexpr uint8_t kScreenControls = 14;
inline constexpr uint8_t kScreenAxes = 15;
inline constexpr uint8_t kScreenKeyPages = 16;
inline constexpr uint8_t kScreenKeyList = 17;
inline constexpr uint8_t kScreenButtons = 18;
inline constexpr uint8_t kScreenVideo = 19;
inline constexpr uint8_t kScreenAudio = 20;
inline constexpr uint8_t kScreenMusic = 21;
inline constexpr uint8_t kScreenEditors = 22;
inline constexpr uint8_t kScreenShipEditor = 23;
inline constexpr uint8_t kScreenMapEditor = 24;
inline constexpr uint8_t kScreenBugReport = 25;
inline constexpr uint8_t kScreenFeedback = 26;
inline constexpr uint8_t kScreenGameFiles = 27;
inline constexpr uint8_t kScreenConfirmQuit = 28;
inline constexpr uint8_t kScreenConfirmLeave = 29;

struct MenuScreen {
  uint8_t id = kScreenMain;
  uint8_t page = 0;
  bool operator==(const MenuScreen&) const = default;
};

// A running binding capture: the next key, button press or axis movement becomes a binding. The
// index is the button action or the axis control number; a key capture's row is kept beside it.
enum class CaptureKind : uint8_t { key = 0, button = 1, axis = 2 };
struct BindingCapture {
  CaptureKind kind = CaptureKind::key;
  uint8_t index = 0;
  bool operator==(const BindingCapture&) const = default;
};

// The monotonic clock the menu reads; tests hand in their own.
using MenuInstant = std::chrono::steady_clock::time_point;
using MenuClock = MenuInstant (*)();
// The wall clock the menu reads, in seconds since 1970 UTC; tests hand in their own.
using MenuSystemClock = int64_t (*)();
int64_t menu_system_clock_now();

// The last join started, kept for the lobby's repeats.
struct PendingJoin {
  std::string address;
  std::optional<std::string> seat;
  bool operator==(const PendingJoin&) const = default;
};

// The match-service allocation and seat of the server last joined through the service.
struct AllocationSeat {
  std::string allocation_id;
  std::string seat_token;
  bool operator==(const AllocationSeat&) const = default;
};

// A running quick fight: the listed servers its pick passes over (nothing adds to them yet).
struct QuickFightSession {
  client::AddressSet skip_addresses;
};

// What the game-file download screen (27) shows.
enum class GameFilesMode : uint8_t { none, download };

struct MenuState {
  MenuScreen screen;
  std::vector<MenuScreen> back_stack;  // top last

  // Working copies the screens edit, and what is still to be written.
  client::ClientSettings settings;
  client::Profile input_profile;
  bool settings_dirty = false;
  bool input_profile_dirty = false;
  bool apply_settings = false;  // becomes one ApplyDisplaySettings at the end of the frame
  std::optional<std::filesystem::path> settings_path;
  std::optional<std::filesystem::path> input_profile_path;
  std::optional<std::string> notice;  // the newest save failure, or a start-up notice

  // Joining servers: the browser, the typed address, the last join with its requests so far, the
  // last join failure, and the menu's match-service client with the factory it comes from.
  ServerBrowserState server_browser;
  std::string join_address;
  std::optional<PendingJoin> pending_join;
  std::optional<MenuInstant> join_attempt_at;
  uint32_t join_attempts = 0;
  bool join_timed_out = false;  // the join was given up unanswered (and the log said so once)
  std::optional<std::string> join_error;
  std::optional<AllocationSeat> allocation_seat;
  std::shared_ptr<client::MatchService> match_service;
  client::MatchServiceFactory match_service_factory = client::default_match_service_factory();

  // Quick Fight: the running search (none while idle) and its queue worker; the reason of the last
  // queue failure, no new worker before `quick_retry_at`, the failures in a row; when it last asked
  // for a fresh list; the widget to focus at the start of the next Quick Fight frame.
  std::optional<QuickFightSession> quick_session;
  std::optional<client::QuickMatchJob> quick_job;
  std::optional<std::string> quick_retry_reason;
  std::optional<MenuInstant> quick_retry_at;
  std::optional<MenuInstant> quick_last_refresh;
  uint32_t quick_tries = 0;
  std::chrono::milliseconds job_poll_interval{2000};  // handed to the service's workers
  std::optional<std::string> pending_focus_key;

  // The match creator: the form's values; the running create job with its newest progress and when
  // the server began to start; the last failed attempt; the note over the form (no match service)
  // and the message over Start (a refused name); the service's options once fetched, the request
  // fetching them, and no new request before `creator_options_retry_at` after one failed.
  CreatorSettings creator;
  std::optional<client::CreateServerJob> creator_job;
  std::optional<client::CreateProgress> creator_last_progress;
  std::optional<MenuInstant> creator_started_at;
  std::optional<CreatorFailure> creator_failure;
  std::optional<std::string> creator_note;
  std::optional<std::string> creator_message;
  std::optional<client::Options> creator_options;
  std::optional<client::JobHandle<client::OptionsAnswer>> creator_options_job;
  std::optional<MenuInstant> creator_options_retry_at;
  // The game's data folder (the name check's word list); none: the one the game finds.
  std::optional<std::filesystem::path> data_folder;

  // Practice set-up: indices into bot_rank_table, practice_maps and practice_ships, and the bot
  // count (1 to 7). They live as long as the menu and are never saved.
  uint32_t practice_bot_rank = 2;
  int32_t practice_bot_count = 1;
  uint32_t practice_map = 0;
  uint32_t practice_ship = 0;
  bool practice_match = false;  // the running match is a practice match (the shell keeps it)
  // The pause screen's ship choice; the shell sets the resync flag when it opens the pause screen,
  // and the first frame showing the ship rows moves the choice to the ship being flown.
  bool pause_ship_resync = false;
  int32_t pause_ship_index = 0;

  // The loading card. Its times are the menu clock's.
  std::optional<std::string> loading_map;  // none while no card is up
  MenuInstant loading_started_at{};
  uint32_t warm_frames = 0;  // counted frames, at most one per 16 ms
  std::optional<MenuInstant> first_drawn_at;
  MenuInstant last_counted_at{};
  std::optional<MenuInstant> warmed_at;
  std::optional<MenuInstant> ready_at;
  bool gpu_idle = false;
  bool match_building = true;
  MenuClock clock = &std::chrono::steady_clock::now;
  MenuSystemClock system_clock = &menu_system_clock_now;  // the House terms' calendar

  // The ship picked in the lobby (an index into the ships on offer, clamped where it is read), and
  // the ship the arming screen shows with the part choices made there, primary first; when the
  // pilot last changed a part, whether this visit of the arming screen sent the choice already, and
  // the last choice whose refusal to pack was logged.
  uint32_t lobby_ship_index = 0;
  std::string arming_ship;
  std::array<uint8_t, 4> arming_choice{};
  std::optional<MenuInstant> arming_changed_at;
  bool arming_announced = false;
  std::optional<std::array<uint8_t, 4>> arming_refusal_logged;

  // The main menu: whether it checks for a House and reads the news (the shell turns both on at
  // start-up), whether it has run yet, the news worker (kept once started, so a run starts one)
  // and where the worker reads from.
  bool offer_house_pick = false;
  bool news_wanted = false;
  bool main_menu_seen = false;
  std::optional<NewsJob> news_job;
  std::shared_ptr<NewsSource> news_source = default_news_source();

  // Lessons: the Instruct screen's list worker and rows, the running take, how the last one ended,
  // the pupil callsign typed there and the asking panel a preview shows; the lobby's request for
  // an Instructor, its worker and its last failure.
  std::optional<client::LessonListJob> lesson_list_job;
  std::vector<LessonRow> lessons;
  std::optional<TakeJob> take_job;
  std::optional<TakeResult> take_result;
  std::string pupil_callsign;
  std::optional<std::string> asking_pupil;
  std::chrono::milliseconds lesson_poll_interval{2500};
  bool request_instructor = false;
  std::optional<client::PupilLessonJob> pupil_job;
  std::optional<std::string> pupil_note;

  std::vector<NewsItem> news_items;
  bool news_unreachable = false;  // the run's one news fetch failed
  std::vector<client::SizePair> display_resolutions;  // the window's monitor's sizes, largest first
  std::map<uint64_t, std::string> device_labels;  // connected controllers by device id

  // Binding capture: the one running (none while the screens show), the key row it rebinds, each
  // (device, axis)'s first value seen during an axis capture, and the input profile's device entry
  // the controller screens show (a completed controller capture selects its own); the widget
  // that started the capture, focused again once the screen comes back. The controls screen's
  // axis binding of that entry and the buttons screen's page (0 to 3) are kept as set and limited
  // where they are read.
  std::optional<BindingCapture> capture;
  std::optional<uint64_t> capture_return_focus;
  uint8_t capture_key_row = 0;
  std::map<std::pair<uint64_t, uint64_t>, double> axis_baselines;
  size_t selected_device = 0;
  size_t selected_axis = 0;
  uint8_t button_page = 0;

  // The music screen: the playlist it shows (0 menu, 1 in flight, 2 idle; limited where it is
  // read) and the selected track row. Neither is saved.
  uint8_t music_context = 0;
  size_t music_row = 0;

  // The profile's callsign field as typed, and the Houses of the House screens: the one previewed
  // (it follows the focus over the pick's rows) and the one the confirm screen shows. The House
  // numbers are kept as set and limited to the last House where they are read.
  std::string profile_callsign;
  uint64_t focused_house = 0;
  uint64_t confirm_house = 0;

  // The bug report (25) and feedback (26) screens: what is typed there, the rating, and the
  // shell's sending flag and result text (the screens only show those two). The bug report's
  // focus request puts its text area into typing mode on the first frame after opening.
  std::string bug_text;
  std::optional<std::string> bug_status;
  bool bug_sending = false;
  bool bug_just_opened = false;
  uint8_t feedback_rating = 4;
  std::string feedback_text;
  std::optional<std::string> feedback_status;
  bool feedback_sending = false;

  // The game-file download screen (27): its mode and per-visit fields (a row and a flag, reset on
  // every opening), the running or last pack job, and what a job is built from: none is the
  // built-in manifest, the HTTPS pack service and the client log. `packs_wanted` asks the next menu
  // frame to look for missing game files once (the shell sets it at start-up).
  GameFilesMode game_files_mode = GameFilesMode::none;
  std::optional<size_t> game_files_row;
  bool game_files_flag = false;
  std::optional<client::PackJobHandle> pack_job;
  std::shared_ptr<const client::PackManifest> pack_manifest;
  std::function<std::shared_ptr<client::PackSource>(const std::string& base)> pack_source_factory;
  std::function<void(std::string_view line)> pack_log;
  bool packs_wanted = false;

  // The alpha of the theme's focused-control background, kept while the screens recolour it.
  float focus_bg_alpha = 1.0f;

  // The ship and map editors (screens 23 and 24): made on the first entry into either and kept
  // while the menu lives, so an editor shows what it showed when it was left. The mods folder the
  // editors save to; none: the client's own.
  std::shared_ptr<client::EditorState> editor;
  std::optional<std::filesystem::path> mods_folder;
};

struct Menu {
  ui::UiContext ui;
  MenuState state;
  MenuInput input;
  ui::UiInputQueue ui_events;               // gathered since the last frame, press by press
  std::vector<ui::UiInputEvent> pass_events;  // the events of the pass being run (storage kept)
  std::vector<std::string> ui_sounds;       // at most one name per frame; the shell plays and empties it
  bool visible = false;
  bool over_match = false;
};

struct MenuFrame {
  std::vector<ui::UiQuad> quads;
  std::vector<MenuAction> actions;
};

struct MenuFilePaths {
  std::filesystem::path settings;
  std::filesystem::path input_profile;
};

// The settings' server address becomes the join address; paths are kept only when given.
MenuState new_menu_state(client::ClientSettings settings, client::Profile input_profile);
Menu new_menu(const client::ClientSettings& settings, const client::Profile& input_profile,
              const std::optional<MenuFilePaths>& paths);

// What the frame's interface sound is chosen from: the focus and the join error as they stood
// before the screen ran and as they stand after it, and this frame's presses.
struct FrameSoundFacts {
  bool join_error_before = false;
  bool join_error_now = false;
  bool back = false;
  bool accept = false;
  bool pointer_pressed = false;
  std::optional<uint64_t> focus_before;
  std::optional<uint64_t> focus_now;
};
// "ui_error" for a join error that appeared, else "ui_back", else "ui_click" for a press on a
// focused widget, else "ui_hover" when the focus moved between widgets; none otherwise.
std::optional<std::string_view> choose_ui_sound(const FrameSoundFacts& facts);

// One menu frame: one interface pass for each press waiting (at least one pass), in order, each
// with the screen as the press before it left it; only the first pass advances time by `dt_s`.
// A pass that asks the shell for actions ends the call there, so that the shell carries them out
// before the next press is looked at: the presses after it wait for the next call
// (`menu_input_waiting`). Applying the display settings is the exception: it comes once, last,
// and the passes go on. The quads are the last pass's.
MenuFrame update_menu(Menu& menu, uint32_t width, uint32_t height, float dt_s,
                      const std::optional<MatchMenuView>& match);
// Whether presses wait for an interface pass.
bool menu_input_waiting(const Menu& menu);
std::vector<MenuAction> dispatch_menu_screen(MenuState& state, ui::UiContext& ctx,
                                             const std::optional<MatchMenuView>& match);

void run_game_files_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);
// Opens the game-file download screen in its download mode: the mode is set and the per-visit
// fields reset; unless it already shows, the current screen goes on the back stack.
void open_game_files_screen(MenuState& state);
// The download screen's title key from a snapshot of the pack job: "packs.title" while it runs or
// with no job, "packs.done.title" when done, "packs.stopped.title" after a failure.
std::string_view packs_panel_title_key(const MenuState& state);

// Forward navigation: the current screen goes on the back stack.
void open_screen(MenuState& state, uint8_t id);
// Saves what changed, then pops the back stack; with an empty stack the screen stays.
void go_back_screen(MenuState& state);
// Writes the settings and the input profile when they changed and a path is known; a failure
// keeps the flag (the next call tries again) and lands in `notice`.
void save_changed_settings(MenuState& state);
// Hides the menu, saving what changed; input still waiting for the menu goes with it.
void hide_menu(Menu& menu);

// Shows the menu over the match on the pause screen, with nothing focused and nothing to go back to.
void open_pause_screen(Menu& menu);
// Shows the menu over the match on the arming screen; going back leads to the pause screen.
void open_arming_over_pause(Menu& menu);
// The sizes the video screen offers.
void set_display_resolutions(MenuState& state, std::vector<client::SizePair> sizes);

std::optional<std::string> menu_backdrop_picture(const MenuState& state);
// How much the picture behind a screen is darkened (0: not at all): 0.7 behind the loading card,
// 0.6 behind the editors' pick, 0.3 behind every other screen.
float menu_backdrop_dim(uint8_t screen_id);
// "arena" is "Arena One"; any other id is its words with capitals.
std::string map_display_name(std::string_view map_id);
// Splits at every "_" and capitalises each piece's first character; empty pieces stay empty.
std::string title_case_map_id(std::string_view map_id);

// The panel placement every screen wrapper uses: at (x, y) with a width, in reference units.
constexpr ui::PanelPlacement placement_at(int16_t x, int16_t y, int16_t width) {
  return ui::panel_placement(ui::PanelKind::At, x, y, width);
}

}  // namespace hv::menu

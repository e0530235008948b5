#include "hv_client/app/startup.hpp"

#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "hv_client/app/display_settings.hpp"
#include "hv_client/app/input_listener.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/tool_modes.hpp"
#include "hv_client/diag/telemetry.hpp"
#include "hv_client/audio/audio_director.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/game/local_match.hpp"
#include "hv_client/game/ship_anim.hpp"
#include "hv_client/hud/kill_feed.hpp"
#include "hv_client/input/profile_validate.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/mesh/mesh_watch.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/platform/config_dir.hpp"
#include "hv_client/platform/open_url.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/session/join.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/network_match.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/teaser/playback.hpp"
#include "hv_client/services/http_agent.hpp"
#include "hv_client/services/match_service.hpp"
#include "hv_json/text_file.hpp"
#include "hv_net/client_messages.hpp"
#include "hv_net/join_ref.hpp"
#include "hv_server/config.hpp"

namespace hv::client {

namespace {

namespace fs = std::filesystem;

// A local server configuration larger than this is refused before it is read.
constexpr std::uintmax_t kLocalConfigMaxBytes = 1024 * 1024;

// The menu's backdrop map when "--look-map" names none.
constexpr std::string_view kDefaultLookMap = "arena";

std::unexpected<StartupExit> fail(std::string message, int status = 1) {
  log_line(message);
  return std::unexpected(StartupExit{std::move(message), status});
}

std::unexpected<StartupExit> fail(OptionError error) { return fail(std::move(error.message), error.exit_status); }

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool exists_entry(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The mods folder of the run: "--mods", else the config folder's `mods` when it is a folder.
std::optional<fs::path> mods_folder_of(ArgList args, const std::optional<fs::path>& config_folder) {
  if (const auto v = arg_after(args, "--mods")) return fs::path(*v);
  if (config_folder && is_folder(*config_folder / "mods")) return *config_folder / "mods";
  return std::nullopt;
}

std::string string_of(std::optional<std::string_view> text) { return std::string(text.value_or("")); }

// A join that cannot start says so in the join's own words, as a join from the menu does: the
// address and what is wrong with it, never a data fault.
OptionError join_failed(std::string_view text) { return OptionError{fmt::format("join: {}", text)}; }

// A Game over a network session joined at `address`.
std::expected<Game, OptionError> network_game(const fs::path& data, const std::optional<fs::path>& mods,
                                              std::string_view address, std::optional<std::string> ship, bool plain,
                                              std::optional<std::string> seat_token) {
  auto start = start_network_match(address, std::move(ship), plain);
  if (!start) return std::unexpected(join_failed(start.error()));
  auto game = game_new(data, mods);
  if (!game) return std::unexpected(could_not_load_game_data(game.error()));
  if (seat_token) set_session_seat_token(*start->session, std::move(seat_token));
  game->session = std::move(start->session);
  game_warm_up(*game, FighterAnimInputs{});
  return std::move(*game);
}

// "--local-server": the configuration named by the option, read and checked, and the bot count.
std::expected<Game, OptionError> local_game(ArgList args, std::string_view value, const fs::path& data,
                                            const std::optional<fs::path>& mods, bool lobby) {
  fs::path file(value);
  if (!exists_entry(file)) file = data / "captures" / fmt::format("{}.json", value);
  auto text = hv::read_text_file(file, kLocalConfigMaxBytes);
  if (!text) return std::unexpected(could_not_load_game_data(fmt::format("{}: {}", file.string(), text.error())));
  auto config = server::parse_server_config(*text);
  if (!config) {
    return std::unexpected(could_not_load_game_data(
        fmt::format("{}: {}", file.string(), server::fmt_server_config_error(config.error()))));
  }
  auto bots = read_bots_option(args);
  if (!bots) return std::unexpected(std::move(bots.error()));
  const std::uint64_t bot_count = bots->value_or(config->max_players > 0 ? config->max_players - 1 : 0);
  auto link = start_local_match(std::move(*config), bot_count, data, mods);
  if (!link) return std::unexpected(could_not_load_game_data(link.error()));
  log_line(fmt::format("Local match from {} with {} bots", file.string(), bot_count));
  // With "--screen lobby" the pilot picks the ship in the lobby; otherwise "--ship" (or the
  // server's default) is asked for at once.
  auto game = [&] {
    if (lobby) return game_new_with_link(data, mods, std::move(*link));
    std::optional<std::string> ship;
    if (const auto v = arg_after(args, "--ship")) ship = std::string(*v);
    return game_new_with_link_and_ship(data, mods, std::move(*link), std::move(ship));
  }();
  if (!game) return std::unexpected(could_not_load_game_data(game.error()));
  // The fighters' parts settle into their live poses before the first frame is drawn.
  game_warm_up(*game, FighterAnimInputs{});
  return std::move(*game);
}

// Step 9: the run's Game, by a join, a local match or offline. A join leaves in `joined` the
// address it went to (an invite's server, with the invite's seat), which the lobby names and
// joins again on Retry, as after a join from the menu.
std::expected<Game, OptionError> build_run_game(ArgList args, const fs::path& data, const std::optional<fs::path>& mods,
                                                bool lobby, std::optional<menu::PendingJoin>& joined) {
  const auto wrap = [](std::expected<Game, std::string> game) -> std::expected<Game, OptionError> {
    if (!game) return std::unexpected(could_not_load_game_data(game.error()));
    return std::move(*game);
  };
  if (const auto target = connect_target(args)) {
    if (net::is_join_reference(*target)) {
      // An invite names its own seat and ship: no ship is preset, whatever the options say. The
      // look-up goes under its own client id; without a service address set there is no service,
      // and a code is answered as by one that cannot be reached, without any request.
      auto service = join_match_service("join-ref");
      auto invite = resolve_invite(*target, service.get(), net::kBuildText);
      // What the service says of the invite is about the game to load, not about a connection.
      if (!invite) return std::unexpected(could_not_load_game_data(invite.error()));
      joined = menu::PendingJoin{invite->address, invite->seat_token};
      return network_game(data, mods, invite->address, std::nullopt, true, std::move(invite->seat_token));
    }
    std::optional<std::string> ship;
    if (const auto v = arg_after(args, "--ship")) ship = std::string(*v);
    joined = menu::PendingJoin{std::string(*target), std::nullopt};
    return network_game(data, mods, *target, std::move(ship), lobby, std::nullopt);
  }
  if (const auto value = arg_after(args, "--local-server")) return local_game(args, *value, data, mods, lobby);
  return wrap(game_new(data, mods));
}

// Step 9 with a capture script: the script's own local match instead.
std::expected<Game, OptionError> build_script_or_run_game(const DemoToolStart& demo_start, ArgList args,
                                                          const fs::path& data, const std::optional<fs::path>& mods,
                                                          bool lobby, std::optional<menu::PendingJoin>& joined) {
  auto game = demo_tool_game(demo_start, data, mods);
  if (!game) return build_run_game(args, data, mods, lobby, joined);
  if (!*game) return std::unexpected(OptionError{std::move(game->error())});
  return std::move(**game);
}

// Step 15: the input profile of the run. `notices` gets the saved profile's failure.
std::expected<void, StartupExit> choose_input_profile(ArgList args, const std::optional<fs::path>& config_folder,
                                                      Game& game, std::vector<std::string>& notices) {
  if (const auto v = arg_after(args, "--profile")) {
    const fs::path file(*v);
    auto loaded = load_input_profile_file(game.input, file);
    if (!loaded) return fail(fmt::format("Cannot load input profile: {}", loaded.error()));
    log_line(fmt::format("Using input profile {}", file.string()));
    return {};
  }
  if (!config_folder) return {};
  const fs::path saved = *config_folder / "profile.json";
  if (!exists_entry(saved)) return {};
  auto loaded = load_input_profile_file(game.input, saved);
  if (loaded) {
    log_line(fmt::format("Using your saved input profile {}", saved.string()));
    return {};
  }
  // The broken file stays where it is (the player may mend it); a copy is kept beside it, since the
  // next save from the controls screens rewrites the file whole.
  const fs::path copy = saved.parent_path() / "profile.json.bad";
  std::error_code ec;
  fs::copy_file(saved, copy, fs::copy_options::overwrite_existing, ec);
  const std::string note = ec ? std::string() : fmt::format("; a copy is kept as {}", copy.string());
  log_line(fmt::format("Cannot load your saved input profile: {}{}", loaded.error(), note));
  notices.push_back(fmt::format("{}{}", loaded.error(), note));
  return {};
}

void apply_game_options(Game& game, const MatchStartOptions& options) {
  if (options.power) game.power = *options.power;
  if (options.eject_at_s) game.eject_at = *options.eject_at_s;
  if (options.eject_ship) game.eject_ship = *options.eject_ship;
  if (options.kill_feed_demo) push_demo_kill_feed();
  if (options.camera) game.camera.mode = *options.camera;
}

}  // namespace

StartupPlaces find_startup_places() {
  StartupPlaces places;
  places.config_folder = config_dir();
  places.data_folder = find_data_folder();
  return places;
}

std::expected<App, StartupExit> start_client(std::vector<std::string> arg_list, const StartupPlaces& places) {
  // 1-2: the command line, the config folder and the log.
  const ArgList args(arg_list);
  const std::optional<fs::path>& config_folder = places.config_folder;
  const fs::path& data = places.data_folder;
  // The HTTP layer's one-time set-up happens here, before any thread starts (it is not thread-safe).
  http_global_init();
  open_client_log(config_folder);

  // 3: the platform services.
  PlatformServicesStart platform = create_platform_services();
  if (platform.message) log_line(*platform.message);
  const std::optional<std::string> player_name = platform.services->platform_player_name();
  if (player_name) log_line(fmt::format("{} player: {}", platform.services->platform_name(), *player_name));

  // 4: the pilot profile.
  load_pilot_profile(config_folder, player_name);

  // 5: the mods folder, checked once with the meshes and the catalog over it.
  const std::optional<fs::path> mods = mods_folder_of(args, config_folder);
  if (mods) {
    auto checked = load_mesh_catalog(*mods);
    if (!checked) return fail(fmt::format("mods folder {}: {}", mods->string(), checked.error()));
    log_line(fmt::format("Mods folder: {}", mods->string()));
  }

  // 7: a capture script is read before anything is built for the run, and one that does not load
  // ends it.
  auto demo_start = read_demo_tool_start(args);
  if (!demo_start) return fail(std::move(demo_start.error()));

  // 8: a teaser that does not load ends the run as well.
  const std::optional<std::string_view> teaser_name = arg_after(args, "--teaser");
  std::optional<teaser::Script> teaser_script;
  if (teaser_name) {
    auto loaded = teaser::load_teaser_script(data, *teaser_name);
    if (!loaded) return fail(std::move(loaded.error()));
    teaser_script = std::move(*loaded);
  }

  // 6-9: the run's Game. A "--screen" name that names no screen ends the run here, before anything
  // is built.
  if (auto screen = check_screen_option(args); !screen) return fail(std::move(screen.error()));
  const bool lobby = lobby_flag(args);
  // A capture script brings its own local match.
  std::optional<menu::PendingJoin> joined;
  auto built = build_script_or_run_game(**demo_start, args, data, mods, lobby, joined);
  if (!built) return fail(std::move(built.error()));
  Game game = std::move(*built);

  // 10: "--coach" turns a session into a coach's; without a session it does nothing.
  if (has_flag(args, "--coach") && game.session) {
    CoachTarget target = CoachAnyPupil{};
    if (const auto pupil = arg_after(args, "--pupil")) target = CoachNamedPupil{std::string(*pupil)};
    game.session = with_coach_target(std::move(game.session), std::move(target));
  }

  // 11: the teaser flies the run's match; its map becomes the look map below.
  std::optional<std::string> teaser_map;
  if (teaser_script) {
    log_line(fmt::format("Teaser: {} ({} s of shots after a {} s lead-in); Esc quits", *teaser_name,
                         teaser::teaser_total_seconds(*teaser_script), teaser_script->lead_in_s));
    teaser_map = teaser_script->map;
    game.teaser = std::make_unique<teaser::TeaserRun>(teaser::teaser_run_new(std::move(*teaser_script)));
  }

  // 12: the Game's own options.
  auto game_options = read_game_options(args);
  if (!game_options) return fail(std::move(game_options.error()));
  apply_game_options(game, *game_options);

  // 13: the settings, or the defaults with a notice for the player.
  std::vector<std::string> notices;
  std::optional<fs::path> settings_path;
  if (config_folder) settings_path = *config_folder / "settings.json";
  StartSettings start_settings = load_settings_at_start(settings_path);
  ClientSettings settings = std::move(start_settings.settings);
  if (start_settings.notice) {
    log_line(*start_settings.notice);
    notices.push_back(std::move(*start_settings.notice));
  }

  // 14: the field of view and the offline opponent's level.
  auto fov = read_fov_option(args, settings.fov_deg);
  if (!fov) return fail(std::move(fov.error()));
  // Kept in the run's settings as well: the display settings applied before the loop set the
  // cockpit's field of view from them, and would otherwise undo the option.
  settings.fov_deg = static_cast<float>(*fov);
  game.camera.fov_deg[1] = settings.fov_deg;
  if (const auto level = arg_after(args, "--bot")) {
    auto set = game_set_bot_skill(game, data, *level);
    if (!set) return fail(std::move(set.error()));
    log_line(fmt::format("Bot level: {}", *level));
  }

  // 15: the input profile.
  if (auto chosen = choose_input_profile(args, config_folder, game, notices); !chosen) {
    return std::unexpected(std::move(chosen.error()));
  }

  // 16: flight telemetry, recorded from the first step.
  const std::optional<std::string_view> telemetry_path = arg_after(args, "--telemetry");
  if (telemetry_path) {
    auto recorder = write_telemetry_csv(fs::path(*telemetry_path));
    if (!recorder) return fail(fmt::format("Cannot write telemetry to {}: {}", *telemetry_path, recorder.error()));
    log_line(fmt::format("Recording telemetry to {}", *telemetry_path));
    game.telemetry = std::move(*recorder);  // an earlier recorder is flushed and closed
  }

  // 17: the graphics options over the run's settings, and the display choices.
  if (auto applied = apply_settings_options(args, settings); !applied) return fail(std::move(applied.error()));
  set_ao_level(static_cast<std::uint8_t>(settings.ao));
  // No built-in directory: an empty `registry_url` stays empty, which the browser shows as not set
  // up. The stock client contacts no host until the player (or "--registry") names one.
  auto choices = read_display_choices(args);
  if (!choices) return fail(std::move(choices.error()));
  const std::string look_map =
      teaser_map ? *teaser_map : string_of(arg_after(args, "--look-map").value_or(kDefaultLookMap));

  // 18: the tool modes, each ending the run: a capture script's recording (or its lead-in scan)
  // first, then the built-in shots, then a screenshot; the controller listener comes last: a
  // screenshot asked for as well is taken instead.
  const ToolModeRun tool_run{args, game, settings, look_map, data, mods};
  if (const std::optional<int> status = run_demo_tool(**demo_start, tool_run)) {
    return std::unexpected(StartupExit{*status == 0 ? std::string() : "demo recording", *status});
  }
  if (const std::optional<int> shot = run_screenshot_tool_mode(tool_run)) {
    return std::unexpected(StartupExit{*shot == 0 ? std::string() : "screenshot", *shot});
  }
  if (has_flag(args, "--input-debug") && !arg_after(args, "--screenshot")) {
    run_input_listener(game.input, places.start_pads);
    return std::unexpected(StartupExit{"", 0});
  }

  // 20-21: the menu, shown unless the start is direct.
  const bool direct = is_direct_start(args);
  std::optional<menu::MenuFilePaths> paths;
  if (config_folder) paths = menu::MenuFilePaths{*settings_path, *config_folder / "profile.json"};
  menu::Menu menu = menu::new_menu(settings, game.input.profile, paths);
  if (!notices.empty()) menu.state.notice = notices.front();
  if (joined) {
    // Named by the lobby, and what its Retry joins: the address given, not the last one joined.
    menu.state.join_address = joined->address;
    menu.state.pending_join = std::move(joined);
  }
  menu.state.offer_house_pick = true;
  menu.state.news_wanted = true;
  if (!direct) {
    // Missing game files are looked for once the main menu shows (only with a pack service set).
    menu.state.packs_wanted = true;
    menu.visible = true;
    menu.over_match = false;
    menu.state.screen = menu::MenuScreen{menu::kScreenMain, 0};
    menu.state.back_stack.clear();
    game.autopilot_on = true;
  }
  if (has_flag(args, "--autopilot")) game.autopilot_on = true;

  // 22-23: the mesh-folder watch of "--hot-reload", the controllers and the frame clock.
  App app;
  app.autopilot_asked = has_flag(args, "--autopilot");
  if (has_flag(args, "--hot-reload")) app.mesh_watch = watch_mesh_folders(data, mods);
  app.pads = places.start_pads ? places.start_pads() : start_gamepads();
  app.last_redraw_at = std::chrono::steady_clock::now();

  // 24: the backdrop's map scene. The loaders fall back on their own.
  MapScene scene = load_map_scene(data, mods, look_map);
  app.map_fog = scene.fog;
  app.map_grade_lut = std::move(scene.grade);
  app.map_sky = load_scene_sky(scene, data, mods, look_map);

  // 25: the interface-kit demo.
  if (has_flag(args, "--ui-demo")) {
    app.ui_demo.emplace(UiDemo{ui::new_ui_context(), menu::new_menu_input(menu::default_menu_nav_map()),
                               menu::ui_demo_state_default()});
  }
  // 26: the fighter model for the graphics bring-up.
  if (const auto v = arg_after(args, "--pbr-fighter")) app.pbr_fighter = fs::path(*v);
  // 27: audio, unless asked not to; without an output device it runs silent by itself.
  if (!has_flag(args, "--no-audio")) app.audio = std::make_unique<AudioDirector>(audio_start(data));
  // 28: the frame-time report beside the telemetry file.
  if (telemetry_path) app.frame_stats = hold_frame_stats(frame_report_path(fs::path(*telemetry_path)));

  // 29: the App.
  app.display = display_setup_from(settings, *choices);
  app.look_map_name = look_map;
  // The Game is made without map objects (a generated rock field). That does for the menu's
  // backdrop flight, but a match started here flies the server's map: left unapplied, its objects
  // are installed by the first frames, or the client would draw and collide with rocks the server
  // does not have whenever the match's map is the look map.
  // A teaser's map is built by the first frame in the same way.
  app.applied_map_name = game.session || game.teaser ? std::string() : look_map;
  app.config_folder = config_folder;
  app.data_folder = data;
  app.mods_folder = mods;
  app.platform = std::move(platform.services);
  app.link_spawner = std::make_shared<SystemProcessSpawner>();
  app.relaunch_spawner = app.link_spawner;
  app.game = std::move(game);
  mark_game_sky(*app.game, app.map_sky);
  app.menu = std::move(menu);
  app.args = std::move(arg_list);

  // 30: the display settings, before the window exists.
  apply_display_settings(app);
  return app;
}

}  // namespace hv::client

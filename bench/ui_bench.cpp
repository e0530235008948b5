// The interface kit's per-frame costs, with the built-in theme and font as the game ships them:
// laying out text as glyph quads (the bulk of every menu's and overlay's quads), and starting a
// frame with a screen's worth of registered widgets and a navigation press.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "menu_frames.hpp"
#include "hv_client/capture/shot_ui.hpp"
#include "hv_client/capture/tool_options.hpp"
#include "hv_client/audio/music_shared.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/menu/binding_capture.hpp"
#include "hv_client/menu/lessons.hpp"
#include "hv_client/menu/lobby.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/menu/ui_demo.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/render/backdrop.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_client/ui/jpeg.hpp"
#include "hv_client/ui/context.hpp"
#include "hv_client/ui/embedded.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/paged_list.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/tables.hpp"
#include "hv_client/ui/text_entry.hpp"
#include "hv_client/ui/text_rows.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace {

using namespace hv::ui;

// 3,000 characters of interface-like text: words, digits, punctuation and a few Latin-1 letters.
std::string sample_text(size_t glyphs) {
  const std::string words[] = {"Launch ", "Frigate ", "0.46 ", "Café ", "Ventry ", "(full) ", "8 / 8 ",
                               "Señal ", "ÆTHER ", "rating: 1512 ", "Back ", "Quick fight · "};
  std::string out;
  size_t count = 0;
  for (size_t k = 0; count < glyphs; ++k) {
    const std::string& w = words[k % std::size(words)];
    for (size_t i = 0; i < w.size() && count < glyphs;) {
      const auto c = static_cast<unsigned char>(w[i]);
      const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
      out.append(w, i, len);
      i += len;
      ++count;
    }
  }
  return out;
}

// Time per iteration / 3,000 is the cost of one glyph (items_per_second is glyphs per second).
void BM_PushTextQuads(benchmark::State& state) {
  const FontAtlas& atlas = shared_font_atlas();
  constexpr size_t kGlyphs = 3000;
  const std::string text = sample_text(kGlyphs);
  std::vector<UiQuad> quads;
  quads.reserve(kGlyphs);
  const Colour white{1, 1, 1, 1};
  const uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    quads.clear();
    push_text_quads(atlas, text, 24.0f, 24.0f, 28.0f, white, quads);
    benchmark::DoNotOptimize(quads.data());
  }
  state.counters["allocs_per_iter"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kGlyphs));
}
BENCHMARK(BM_PushTextQuads);

// A settings-like screen: two columns of 30 rows, every third one adjustable, and each frame one
// navigation press and a pointer move, as a player moving through the menu makes them.
void BM_BeginFrameWithWidgets(benchmark::State& state) {
  UiContext ctx = new_ui_context();
  std::vector<std::string> labels;
  for (int k = 0; k < 60; ++k) labels.push_back("settings.row_" + std::to_string(k));
  const UiInputEvent presses[] = {UiInputEvent::nav(NavAction::Down), UiInputEvent::nav(NavAction::Up),
                                  UiInputEvent::nav(NavAction::Right), UiInputEvent::nav(NavAction::Left)};
  auto draw = [&] {
    for (int col = 0; col < 2; ++col) {
      ctx.nav_group_counter += 1;
      ctx.nav_group = ctx.nav_group_counter;
      ctx.id_scope.push_back(col == 0 ? "left" : "right");
      for (int row = 0; row < 30; ++row) {
        const int k = col * 30 + row;
        const UiRect r{100.0f + 820.0f * static_cast<float>(col), 80.0f + 32.0f * static_cast<float>(row), 760.0f,
                       26.0f};
        benchmark::DoNotOptimize(register_widget(ctx, labels[k], k % 3 == 0, r));
      }
      ctx.id_scope.pop_back();
      ctx.nav_group = 0;
    }
  };
  begin_ui_frame(ctx, 1920, 1080, {}, 0.016f);
  draw();
  size_t n = 0;
  for (auto _ : state) {
    const UiInputEvent events[] = {presses[n++ % std::size(presses)],
                                   UiInputEvent::pointer_move(static_cast<float>(n % 1920), 500.0f)};
    begin_ui_frame(ctx, 1920, 1080, events, 0.016f);
    draw();
    benchmark::DoNotOptimize(ctx.focus);
  }
}
BENCHMARK(BM_BeginFrameWithWidgets)->Unit(benchmark::kMicrosecond);

// A whole menu frame: a panel of 40 mixed rows (buttons, sliders, cycle, toggle, list choice,
// information and wrapped text, about 3,000 glyphs) and the hint bar, from the frame's start to
// taking its quads, with a navigation press every frame. The quad lists are handed back and forth
// as the game's frame loop does, so after the first frames they no longer grow.
void BM_MenuPanelFrame(benchmark::State& state) {
  // The screen's own texts, as the game's table holds them.
  hv::ui::UiStrings strings = parse_ui_strings(hv::ui::embedded::strings_json()).value();
  std::vector<std::string> labels;
  for (int k = 0; k < 40; ++k) {
    labels.push_back("settings.row_" + std::to_string(k));
    strings[labels.back()] = "Setting number " + std::to_string(k) + " of the screen";
  }
  UiContext ctx = build_ui_context(parse_theme(hv::ui::embedded::theme_json()).value(), std::move(strings));
  const std::vector<std::string> choices = {"Low", "Medium", "High", "Ultra"};
  const std::string paragraph =
      "Pilots who join a match late take the seat of an AI pilot and keep its score. Ratings "
      "change only for pilots who flew at least half of the match, and a pilot who leaves early "
      "loses the rating of a defeat. Bots fill empty seats until the teams are even again. A "
      "match on a map with a gravity well ends early when every ship of one team has fallen in.";
  const std::string_view hints[] = {"menu.back", "menu.on", "menu.off"};
  float values[40] = {};
  bool flags[40] = {};
  size_t picks[40] = {};
  const UiInputEvent presses[] = {UiInputEvent::nav(NavAction::Down), UiInputEvent::nav(NavAction::Right),
                                  UiInputEvent::nav(NavAction::Up), UiInputEvent::nav(NavAction::Left)};
  std::vector<UiQuad> quads;
  size_t glyphs = 0;
  auto run_frame = [&](size_t n) {
    const UiInputEvent events[] = {presses[n % std::size(presses)]};
    begin_ui_frame(ctx, 1920, 1080, events, 0.016f);
    ui_panel(ctx, panel_placement(PanelKind::Top), "menu.title", [&](UiContext& c) {
      for (int k = 0; k < 40; ++k) {
        switch (k % 8) {
          case 0: ui_button(c, labels[k]); break;
          case 1: ui_slider_row(c, labels[k], values[k], 0, 100, 0.5f); break;
          case 2: ui_cycle_row(c, labels[k], "Texture quality of distant ships", "Medium"); break;
          case 3: ui_toggle_row(c, labels[k], "Show pilot names above ships", flags[k]); break;
          case 4: ui_list_choice_row(c, labels[k], picks[k], choices); break;
          case 5: ui_info_row(c, labels[k], "1512 (Wing Commander, 62% wins)"); break;
          case 6: ui_wrapped_text(c, paragraph, 24, c.theme.text_dim); break;
          default: ui_nav_row(c, labels[k], "Keyboard and mouse"); break;
        }
      }
    });
    ui_hint_bar(ctx, hints);
    take_ui_quads(ctx, quads);
  };
  for (size_t n = 0; n < 8; ++n) run_frame(n);
  for (const UiQuad& q : quads) glyphs += q.kind == kQuadGlyph;
  const uint64_t before = hv::bench::allocation_count();
  size_t n = 0;
  for (auto _ : state) {
    run_frame(n++);
    benchmark::DoNotOptimize(quads.data());
  }
  state.counters["allocs_per_iter"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.counters["quads"] = static_cast<double>(quads.size());
}
BENCHMARK(BM_MenuPanelFrame)->Unit(benchmark::kMicrosecond);

// One frame of the menu on its main screen as the shell runs it: the update with its controller
// refresh and repeat tick, the screen's panels, texts and hints, and the quads and actions handed
// back, with a key press every frame moving the focus between the live rows.
void BM_UpdateMainMenu(benchmark::State& state) {
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  const std::string_view keys[] = {"Down", "Down", "Up", "Up"};
  size_t n = 0;
  size_t quads = 0;
  for (size_t k = 0; k < 8; ++k) hv::menu::update_menu(menu, 1920, 1080, 0.016f, std::nullopt);
  for (auto _ : state) {
    hv::menu::menu_handle_key(menu, std::nullopt, keys[n++ % std::size(keys)], std::nullopt);
    hv::menu::MenuFrame frame = hv::menu::update_menu(menu, 1920, 1080, 0.016f, std::nullopt);
    menu.ui_sounds.clear();
    quads = frame.quads.size();
    benchmark::DoNotOptimize(frame.quads.data());
  }
  state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_UpdateMainMenu)->Unit(benchmark::kMicrosecond);

// The same frame with everything the main menu shows once it is online: three news items, 1,000
// listed servers (most with a ping) behind the best-ping line and note, and the four addresses set
// so the supporter card and the link rows are live.
void BM_UpdateMainMenuWithNewsAndListings(benchmark::State& state) {
  hv::client::ClientSettings settings;
  settings.news_url = "https://halvane.example/news.md";
  settings.site_url = "https://halvane.example/";
  settings.community_url = "https://chat.example/halvane";
  settings.supporter_url = "https://support.example/halvane";
  hv::menu::Menu menu = hv::menu::new_menu(settings, hv::client::Profile{}, std::nullopt);
  menu.state.news_items = {{"2024-05-01", "Patch notes", "Corvettes turn a little slower; bombers carry more."},
                           {"2024-04-20", "Season two", "New maps in rotation."},
                           {"2024-04-02", "Welcome", "The academy opens its doors."}};
  for (int i = 0; i < 1000; ++i) {
    hv::client::BrowserEntry e;
    e.listing.address = fmt::format("198.51.100.{}:{}", i % 250, 27015 + i / 250);
    e.listing.name = fmt::format("Server {}", i);
    if (i % 10 != 0) e.ping = std::chrono::microseconds(20'000 + 137 * i);
    menu.state.server_browser.entries.push_back(std::move(e));
  }
  const std::string_view keys[] = {"Down", "Down", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
}
BENCHMARK(BM_UpdateMainMenuWithNewsAndListings)->Unit(benchmark::kMicrosecond);

void BM_UpdatePracticeScreen(benchmark::State& state) {
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.screen.id = hv::menu::kScreenPractice;
  const std::string_view keys[] = {"Down", "Right", "Down", "Left", "Down", "Right", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
}
BENCHMARK(BM_UpdatePracticeScreen)->Unit(benchmark::kMicrosecond);

void BM_UpdatePauseScreen(benchmark::State& state) {
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.screen.id = hv::menu::kScreenPause;
  hv::menu::MatchMenuView view;
  view.lines = {"Kills: you 4, enemy 2", "Warm-up 12 s"};
  view.arming = hv::menu::ArmingView{};
  view.lobby = hv::menu::LobbySnapshot{};
  view.lobby->ship = "bomber";
  view.lobby->ships_on_offer = {"fighter", "bomber", "scout"};
  const std::string_view keys[] = {"Down", "Down", "Right", "Down", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, view);
}
BENCHMARK(BM_UpdatePauseScreen)->Unit(benchmark::kMicrosecond);

// One menu frame on the lobby, seated in the warm-up of a three-pilot match with its header, roster,
// arming rows and buttons; and on the arming screen of that match, the focus walking the slots and
// stepping parts (each step a loadout for the shell).
void BM_UpdateLobbyScreen(benchmark::State& state) {
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.screen.id = hv::menu::kScreenLobby;
  menu.state.join_address = "203.0.113.5:27015";
  const std::string_view keys[] = {"Down", "Down", "Down", "Up", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, hv::menu::sample_lobby_preview());
}
BENCHMARK(BM_UpdateLobbyScreen)->Unit(benchmark::kMicrosecond);

void BM_UpdateArmingScreen(benchmark::State& state) {
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.screen.id = hv::menu::kScreenArming;
  menu.state.back_stack = {{hv::menu::kScreenLobby, 0}};
  const std::string_view keys[] = {"Down", "Right", "Down", "Left", "Down", "Right", "Up", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, hv::menu::sample_lobby_preview());
}
BENCHMARK(BM_UpdateArmingScreen)->Unit(benchmark::kMicrosecond);
// A rated pilot of House Tessel, held in memory (nothing is written while the screens only draw).
void load_bench_pilot() {
  hv::client::clear_pilot_profile_slot();
  hv::client::load_pilot_profile(std::nullopt, std::nullopt);
  hv::client::set_pilot_callsign("Vega-7");
  hv::client::RatingCard card;
  card.rating = 1240;
  card.rank = 5;
  card.progress = 62;
  card.matches = 31;
  card.wins = 17;
  card.kills = 88;
  card.deaths = 40;
  card.delta = 12;
  hv::client::apply_rating_card(card);
}

// One menu frame on the pilot profile with its rating table, and on the House pick with its
// school panel following the focus, a key press every frame.
void BM_UpdateProfileScreen(benchmark::State& state) {
  load_bench_pilot();
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}};
  menu.state.screen.id = hv::menu::kScreenProfile;
  menu.state.profile_callsign = "Vega-7";
  const std::string_view keys[] = {"Down", "Down", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
  hv::client::clear_pilot_profile_slot();
}
BENCHMARK(BM_UpdateProfileScreen)->Unit(benchmark::kMicrosecond);

void BM_UpdateHousePick(benchmark::State& state) {
  load_bench_pilot();
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}, {hv::menu::kScreenProfile, 0}};
  menu.state.screen.id = hv::menu::kScreenHousePick;
  const std::string_view keys[] = {"Down", "Down", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
  hv::client::clear_pilot_profile_slot();
}
BENCHMARK(BM_UpdateHousePick)->Unit(benchmark::kMicrosecond);

// One menu frame on each controller screen (14 controls, 15 axes, 18 buttons) with a stick of six
// axis bindings and a pad of a dozen buttons in the profile, the focus walking the rows. The budget
// is 0.3 ms a frame.
void BM_UpdateControllerScreen(benchmark::State& state) {
  using hv::client::AxisControl;
  using hv::client::ButtonAction;
  hv::client::Profile profile;
  profile.mouse.sensitivity = 0.002;
  hv::client::DeviceBindings stick{"stick", {}, {}};
  const AxisControl controls[] = {AxisControl::roll,     AxisControl::pitch,    AxisControl::throttle_lever,
                                  AxisControl::yaw,      AxisControl::look_yaw, AxisControl::look_pitch};
  for (size_t i = 0; i < std::size(controls); ++i) {
    hv::client::AxisBinding b;
    b.axis = i;
    b.control = controls[i];
    stick.axes.push_back(b);
  }
  hv::client::DeviceBindings pad{"gamepad", {}, {}};
  for (uint64_t i = 0; i < 12; ++i) pad.buttons.push_back({i, static_cast<ButtonAction>(i)});
  profile.devices = {pad, stick};

  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, profile, std::nullopt);
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}, {hv::menu::kScreenSettings, 0}};
  menu.state.screen.id = static_cast<uint8_t>(state.range(0));
  menu.state.selected_device = menu.state.screen.id == hv::menu::kScreenButtons ? 0 : 1;
  const std::string_view keys[] = {"Down", "Down", "Down", "Up", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
  if (menu.state.screen.id != state.range(0) || menu.state.capture || menu.state.input_profile_dirty) {
    state.SkipWithError("the walk left the screen or changed the profile");
  }
}
BENCHMARK(BM_UpdateControllerScreen)
    ->Arg(hv::menu::kScreenControls)
    ->Arg(hv::menu::kScreenAxes)
    ->Arg(hv::menu::kScreenButtons)
    ->Unit(benchmark::kMicrosecond);

// The music screen's frame with 12 tracks in the menu playlist (the four built-in ones and eight
// from the music library, all on), the options column and a track playing, the focus walking the
// rows (each focused row becomes the selected one).
static void BM_UpdateMusicScreen(benchmark::State& state) {
  std::vector<std::string> library;
  for (int i = 0; i < 8; ++i) library.push_back(fmt::format("mod_track_{}", i));
  hv::client::set_music_library(library);
  hv::client::ClientSettings settings;
  settings.music.lists[0].on = library;
  settings.music.trim_db = {{"menu_theme", -3}, {"mod_track_2", 6}};
  hv::client::publish_music_now_playing(hv::client::MusicPlayback{"menu_theme", 86.0f, 172.0f, false});
  hv::menu::Menu menu = hv::menu::new_menu(settings, hv::client::Profile{}, std::nullopt);
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}, {hv::menu::kScreenSettings, 0}};
  menu.state.screen.id = hv::menu::kScreenMusic;
  const std::string_view keys[] = {"Down", "Down", "Down", "Down", "Up", "Up", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
  hv::client::publish_music_now_playing(std::nullopt);
  hv::client::set_music_library({});
  hv::client::take_music_commands();
  if (menu.state.screen.id != hv::menu::kScreenMusic || menu.state.settings_dirty) {
    state.SkipWithError("the walk left the screen or changed the settings");
  }
}
BENCHMARK(BM_UpdateMusicScreen)->Unit(benchmark::kMicrosecond);

// One frame of the interface-kit demo ("--ui-demo") on each of its screens (0 the demo menu, 1 the
// demo settings, 2 the House list) as the client runs it at 1280 x 720: the frame begun with a
// navigation press, the backdrop and the screen drawn, the quads taken into a kept list. The
// budget is 0.3 ms a frame.
void BM_UiDemoFrame(benchmark::State& state) {
  UiContext ctx = new_ui_context();
  hv::menu::UiDemoState demo = hv::menu::ui_demo_state_default();
  demo.screen = static_cast<uint8_t>(state.range(0));
  std::vector<UiQuad> quads;
  const UiInputEvent presses[] = {UiInputEvent::nav(NavAction::Down), UiInputEvent::nav(NavAction::Down),
                                  UiInputEvent::nav(NavAction::Up), UiInputEvent::nav(NavAction::Up)};
  size_t k = 0;
  for (auto _ : state) {
    begin_ui_frame(ctx, 1280, 720, std::span(&presses[k++ % std::size(presses)], 1), 1.0f / 60.0f);
    benchmark::DoNotOptimize(hv::menu::run_ui_demo_frame(demo, ctx));
    take_ui_quads(ctx, quads);
    benchmark::DoNotOptimize(quads.data());
  }
  if (demo.screen != state.range(0)) state.SkipWithError("the demo left its screen");
  state.counters["quads"] = static_cast<double>(quads.size());
}
BENCHMARK(BM_UiDemoFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A callsign keystroke on the profile: every frame a character is typed or erased, so the cleaned
// callsign changes and `pilot.json` is written (to a sibling file, synced, renamed over). The CPU
// time is the figure; the wall time is mostly the disk's.
void BM_CallsignKeystrokeWithSave(benchmark::State& state) {
  hv::rating::testing::TempDir dir;
  hv::client::clear_pilot_profile_slot();
  hv::client::load_pilot_profile(dir.path(), std::nullopt);
  hv::client::set_pilot_callsign("Vega-7");
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}};
  menu.state.screen.id = hv::menu::kScreenProfile;
  menu.state.profile_callsign = "Vega-7";
  for (size_t k = 0; k < 8; ++k) hv::menu::update_menu(menu, 1920, 1080, 0.016f, std::nullopt);
  hv::ui::focus_widget_by_label(menu.ui, "profile.callsign");
  hv::menu::menu_handle_key(menu, std::nullopt, "Enter", std::nullopt);
  hv::menu::update_menu(menu, 1920, 1080, 0.016f, std::nullopt);
  size_t n = 0;
  for (auto _ : state) {
    if (n++ % 2 == 0) {
      hv::menu::menu_handle_key(menu, std::nullopt, std::nullopt, "x");
    } else {
      hv::menu::menu_handle_key(menu, std::nullopt, "Backspace", std::nullopt);
    }
    hv::menu::MenuFrame frame = hv::menu::update_menu(menu, 1920, 1080, 0.016f, std::nullopt);
    menu.ui_sounds.clear();
    benchmark::DoNotOptimize(frame.quads.data());
  }
  if (!menu.ui.editing) state.SkipWithError("the callsign field was not being typed into");
  hv::client::clear_pilot_profile_slot();
}
BENCHMARK(BM_CallsignKeystrokeWithSave)->Unit(benchmark::kMillisecond);

// One menu frame on the join screen with 1,000 listed servers, filtered by the ping ceiling (every
// third is over it) and drawn six rows at a time, the focus walking the rows.
void BM_UpdateJoinScreen(benchmark::State& state) {
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}};
  menu.state.screen.id = hv::menu::kScreenFind;
  auto& entries = menu.state.server_browser.entries;
  for (int i = 0; i < 1000; ++i) {
    hv::client::BrowserEntry e;
    e.listing = hv::client::Listing{fmt::format("10.0.{}.{}:27015", i / 256, i % 256), fmt::format("Server {}", i),
                                    i % 2 ? "arena" : "the_seam_rift", "0.1.0-alpha.12", 42, 27016,
                                    static_cast<std::uint16_t>(i % 9), 8};
    if (i % 7 != 0) e.ping = std::chrono::milliseconds(i % 3 == 0 ? 150 + i % 50 : 20 + i % 90);
    entries.push_back(std::move(e));
  }
  hv::client::rank_browser_entries(entries);
  menu.state.server_browser.status.kind = hv::menu::BrowserStatusKind::Loaded;
  menu.state.settings.recent_servers = {"192.0.2.1:27015", "192.0.2.2:27015"};
  const std::string_view keys[] = {"Down", "Down", "Down", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
}
BENCHMARK(BM_UpdateJoinScreen)->Unit(benchmark::kMicrosecond);

// One menu frame of a running quick fight over 1,000 listed servers, none of them within reach
// (over the ceiling, full or silent), so every frame ranks the list, refreshes nothing and keeps
// searching; the focus walks the ceiling, cancel and back rows without pressing them.
void BM_UpdateQuickFightScreen(benchmark::State& state) {
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}};
  menu.state.screen.id = hv::menu::kScreenQuickFight;
  auto& entries = menu.state.server_browser.entries;
  for (int i = 0; i < 1000; ++i) {
    hv::client::BrowserEntry e;
    const bool full = i % 3 == 0;
    e.listing = hv::client::Listing{fmt::format("10.1.{}.{}:27015", i / 256, i % 256), fmt::format("Server {}", i),
                                    "arena", "0.1.0-alpha.12", 42, 27016,
                                    static_cast<std::uint16_t>(full ? 8 : i % 8), 8};
    if (i % 7 != 0) e.ping = std::chrono::milliseconds(full ? 20 + i % 90 : 121 + i % 200);
    entries.push_back(std::move(e));
  }
  hv::client::rank_browser_entries(entries);
  menu.state.server_browser.status.kind = hv::menu::BrowserStatusKind::Loaded;
  menu.state.quick_session = hv::menu::QuickFightSession{};
  const std::string_view keys[] = {"Down", "Down", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
}
BENCHMARK(BM_UpdateQuickFightScreen)->Unit(benchmark::kMicrosecond);

// One menu frame on the Instruct screen with 100 open lessons (every fifth taken) and the friend
// section, the focus walking the lesson rows without choosing one.
void BM_UpdateInstructScreen(benchmark::State& state) {
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}};
  menu.state.screen.id = hv::menu::kScreenInstruct;
  std::vector<hv::menu::LessonRow> rows;
  for (std::uint32_t i = 0; i < 100; ++i) {
    rows.push_back({fmt::format("lesson-{}", i), fmt::format("Pupil {}", i), i % 2 ? "arena" : "the_seam_rift",
                    (i * 37) % 900, i % 5 == 0});
  }
  hv::menu::set_lesson_list(menu.state, std::move(rows));
  menu.state.pupil_callsign = "Pilot 7";
  const std::string_view keys[] = {"Down", "Down", "Down", "Up", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
}
BENCHMARK(BM_UpdateInstructScreen)->Unit(benchmark::kMicrosecond);
// One menu frame of the match creator's form with three maps offered by the service (six rotation
// rows, the rules and the summary panel beside it); the focus walks the rows and steps the values.
void BM_UpdateCreatorForm(benchmark::State& state) {
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}};
  menu.state.screen.id = hv::menu::kScreenCreate;
  menu.state.creator_options.emplace();
  menu.state.creator_options->maps = {"arena", "spindle", "event_horizon"};
  menu.state.creator_options->max_players = 12;
  const std::string_view keys[] = {"Down", "Right", "Down", "Down", "Left", "Up", "Down", "Right", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
}
BENCHMARK(BM_UpdateCreatorForm)->Unit(benchmark::kMicrosecond);

// A server browser's frame: headings and a paged list of 1,000 table rows showing 6, the wheel
// turning a row each frame over the list. Only the shown rows are laid out and drawn, so the cost
// does not grow with the list.
void BM_PagedTableFrame(benchmark::State& state) {
  UiContext ctx = new_ui_context();
  constexpr size_t kRows = 1000;
  std::vector<std::string> labels, names, pings;
  for (size_t i = 0; i < kRows; ++i) {
    labels.push_back("server." + std::to_string(i));
    names.push_back("Relay " + std::to_string(i) + " (Meridian)");
    pings.push_back(std::to_string(20 + i % 180) + " ms");
  }
  const float fractions[] = {0, 0.5f, 0.8f};
  const HeadingEntry headings[] = {{"menu.back", 0}, {"menu.on", 0.5f}, {"menu.off", 0.8f}};
  std::vector<UiQuad> quads;
  size_t n = 0;
  auto run_frame = [&] {
    const UiInputEvent events[] = {UiInputEvent::pointer_move(600, 400),
                                   UiInputEvent::scroll(n++ % 200 < 100 ? 1.0f : -1.0f)};
    begin_ui_frame(ctx, 1920, 1080, events, 0.016f);
    ctx.layout = LayoutColumn{200, 300, 1000};
    ui_column_headings(ctx, headings);
    ui_paged_list(ctx, "browser.rows", kRows, 6, [&](size_t i) {
      const std::string_view cells[] = {names[i], "Arena", pings[i]};
      ui_table_row(ctx, labels[i], fractions, cells, true);
    });
    take_ui_quads(ctx, quads);
  };
  for (size_t k = 0; k < 8; ++k) run_frame();
  for (auto _ : state) {
    run_frame();
    benchmark::DoNotOptimize(quads.data());
  }
  state.counters["quads"] = static_cast<double>(quads.size());
}
BENCHMARK(BM_PagedTableFrame)->Unit(benchmark::kMicrosecond);

// A bug report's text area of 2,000 characters being typed into: every frame a character is
// typed and erased again and the caret moves, so the text is edited, wrapped, written back and
// its eight visible lines drawn.
void BM_TextAreaFrame(benchmark::State& state) {
  UiContext ctx = new_ui_context();
  std::string text = sample_text(2000);
  auto draw = [&] {
    ctx.layout = LayoutColumn{200, 200, 900};
    ui_text_area(ctx, "menu.back", text, 4000, 8);
  };
  begin_ui_frame(ctx, 1920, 1080, {}, 0.016f);
  draw();
  ctx.editing = widget_id(ctx, "menu.back");
  const UiInputEvent moves[] = {UiInputEvent::nav(NavAction::Up), UiInputEvent::nav(NavAction::Down)};
  std::vector<UiQuad> quads;
  size_t n = 0;
  for (auto _ : state) {
    const UiInputEvent events[] = {UiInputEvent::typed('x'), UiInputEvent::erase(), moves[n++ % 2]};
    begin_ui_frame(ctx, 1920, 1080, events, 0.016f);
    draw();
    take_ui_quads(ctx, quads);
    benchmark::DoNotOptimize(quads.data());
  }
  state.counters["quads"] = static_cast<double>(quads.size());
}
BENCHMARK(BM_TextAreaFrame)->Unit(benchmark::kMicrosecond);

// One menu frame on the video screen with a monitor of three sizes, a key press every frame: the
// focus walks the rows and steps the field of view and anti-aliasing, so the frame also asks the
// shell to apply.
void BM_UpdateVideoScreen(benchmark::State& state) {
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}, {hv::menu::kScreenSettings, 0}};
  menu.state.screen.id = hv::menu::kScreenVideo;
  menu.state.display_resolutions = {{2560, 1440}, {1920, 1080}, {1280, 720}};
  // From the tab strip down and back, never stepping the strip itself: every tab has a screen of
  // its own to go to.
  hv::menu::update_menu(menu, 1920, 1080, 0.016f, std::nullopt);
  hv::ui::focus_widget_by_label(menu.ui, "tab.strip");
  const std::string_view keys[] = {"Down", "Right", "Down", "Left", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
  if (menu.state.screen.id != hv::menu::kScreenVideo) state.SkipWithError("the video screen was left");
}
BENCHMARK(BM_UpdateVideoScreen)->Unit(benchmark::kMicrosecond);

// A toggle on the Match tab: every frame the ping filter flips and the settings are written (both
// files, each to a sibling file renamed over). The CPU time is the figure; the wall time is mostly
// the disk's.
void BM_MatchTabToggleWithSave(benchmark::State& state) {
  hv::rating::testing::TempDir dir;
  hv::menu::Menu menu = hv::menu::new_menu(
      hv::client::ClientSettings{}, hv::client::Profile{},
      hv::menu::MenuFilePaths{dir.path() / "settings.json", dir.path() / "input.json"});
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}};
  menu.state.screen.id = hv::menu::kScreenSettings;
  for (size_t k = 0; k < 8; ++k) hv::menu::update_menu(menu, 1920, 1080, 0.016f, std::nullopt);
  hv::ui::focus_widget_by_label(menu.ui, "match.filter");
  for (auto _ : state) {
    hv::menu::menu_handle_key(menu, std::nullopt, "Enter", std::nullopt);
    hv::menu::MenuFrame frame = hv::menu::update_menu(menu, 1920, 1080, 0.016f, std::nullopt);
    menu.ui_sounds.clear();
    benchmark::DoNotOptimize(frame.quads.data());
  }
  if (menu.state.settings_dirty || menu.state.notice) state.SkipWithError("the settings were not saved");
}
BENCHMARK(BM_MatchTabToggleWithSave)->Unit(benchmark::kMillisecond);

// One menu frame on the key list's largest page (eight rows, every key named), the focus walking
// the rows.
void BM_UpdateKeyListScreen(benchmark::State& state) {
  hv::client::Profile profile;
  for (const hv::menu::KeyBindingRow& row : hv::menu::key_binding_rows()) profile.keys.*row.field = "LeftControl";
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, profile, std::nullopt);
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}, {hv::menu::kScreenSettings, 0}, {hv::menu::kScreenKeyPages, 0}};
  menu.state.screen = {hv::menu::kScreenKeyList, 2};
  const std::string_view keys[] = {"Down", "Down", "Down", "Up", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
  if (menu.state.screen.id != hv::menu::kScreenKeyList || menu.state.capture) {
    state.SkipWithError("the key list was left");
  }
}
BENCHMARK(BM_UpdateKeyListScreen)->Unit(benchmark::kMicrosecond);

// A completed capture as the shell drives it, one of each kind per iteration: a key that swaps
// with the row holding it, a pad button taken from another action, and an axis pushed through its
// travel on a pad with a full set of bindings. The start of each capture is counted too.
void BM_CompletedCaptures(benchmark::State& state) {
  namespace ev = hv::client::device_event;
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.input_profile.keys.boost = "F";
  menu.state.input_profile.keys.fire = "Space";
  hv::client::DeviceBindings pad{"gamepad", {}, {}};
  for (uint64_t a = 0; a < 8; ++a) {
    pad.axes.push_back(hv::client::AxisBinding{a, static_cast<hv::client::AxisControl>(a), false, 0.05, 0.3, 1.0});
  }
  for (uint64_t b = 0; b < 23; ++b) {
    pad.buttons.push_back(hv::client::ButtonBinding{b, static_cast<hv::client::ButtonAction>(b)});
  }
  menu.state.input_profile.devices = {pad};
  const hv::client::DeviceEvent connect[] = {ev::Connected{1, "gamepad: Bench Pad"}};
  hv::menu::menu_handle_device_events(menu, connect);
  const hv::client::DeviceEvent press[] = {ev::Button{1, 5, true}};
  const hv::client::DeviceEvent push[] = {ev::Axis{1, 2, 0.0}, ev::Axis{1, 2, 0.9}};
  for (auto _ : state) {
    hv::menu::start_key_capture(menu.state, 9);
    hv::menu::menu_handle_key(menu, "F", "F", std::nullopt);
    hv::menu::start_button_capture(menu.state, hv::client::ButtonAction::boost);
    hv::menu::menu_handle_device_events(menu, press);
    hv::menu::start_axis_capture(menu.state, hv::client::AxisControl::yaw);
    hv::menu::menu_handle_device_events(menu, push);
    benchmark::DoNotOptimize(menu.state.input_profile.devices.data());
  }
  if (menu.state.capture || !menu.state.input_profile_dirty) state.SkipWithError("a capture did not complete");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 3);
}
BENCHMARK(BM_CompletedCaptures)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The shot's interface layer for one preview: a fresh menu from the settings and profile, the
// screen in its sample state and its 70 settling frames (goal 50 ms). An offline `Game` stands
// behind it, as a lobby shot has before its join.
void BM_BuildShotUi(benchmark::State& state) {
  auto game = hv::client::game_new(std::filesystem::path(HV_DATA_DIR));
  if (!game) {
    state.SkipWithError("the shipped data does not load");
    return;
  }
  const hv::client::ClientSettings settings;
  const hv::client::Profile profile;
  hv::client::ShotStaging staging;
  staging.menu_screen = hv::client::shot_menu_screen(state.range(0) == 0 ? "main" : "lobby-connecting");
  const hv::client::ShotUiInputs in{&settings, &profile, &staging, std::nullopt, nullptr};
  for (auto _ : state) benchmark::DoNotOptimize(hv::client::build_shot_ui(in, *game, 1920, 1080));
}
BENCHMARK(BM_BuildShotUi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The shell asks for the menu's picture every frame; once it is cached that is all a frame costs.
void BM_RequestBackdropPictureCacheHit(benchmark::State& state) {
  auto h = hv::client::create_headless_device();
  if (!h) {
    state.SkipWithError("no headless GPU device");
    return;
  }
  auto made = hv::client::create_backdrop_pipeline(h->device, hv::gpu::TextureFormat::Rgba8UnormSrgb);
  if (!made) {
    state.SkipWithError(made.error().c_str());
    return;
  }
  hv::client::BackdropPictures pictures = std::move(*made);
  const std::optional<std::string> name = "lobby.jpg";
  hv::client::show_backdrop_picture_now(pictures, h->device, h->queue, name, 0.3f);
  if (!pictures.current) {
    state.SkipWithError("lobby.jpg did not load");
    return;
  }
  for (auto _ : state) hv::client::request_backdrop_picture(pictures, h->device, h->queue, name);
}
BENCHMARK(BM_RequestBackdropPictureCacheHit)->Unit(benchmark::kMicrosecond);

// What a decode worker does for one 1376 x 768 picture.
void BM_DecodeBackdropPicture(benchmark::State& state) {
  const auto bytes = hv::client::backdrop_picture_bytes("lobby.jpg");
  for (auto _ : state) benchmark::DoNotOptimize(hv::ui::decode_jpeg_rgba(bytes));
}
BENCHMARK(BM_DecodeBackdropPicture)->Unit(benchmark::kMillisecond);

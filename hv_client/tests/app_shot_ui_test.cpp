// The shot's interface layer over a `Game` of a local match: every menu preview in its sample state,
// the same quads on every run; the stored backdrop values; the in-match overlay with the sample
// gravity well; the scoreboard, instructor panel and call-outs the staging asks for.
#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "hv_client/app/match_overlay.hpp"
#include "hv_client/capture/shot_ui.hpp"
#include "hv_client/capture/tool_options.hpp"
#include "hv_client/app/ui_demo_frame.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/local_match.hpp"
#include "hv_client/hud/callout_overlay.hpp"
#include "hv_client/hud/instructor_panel.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/scoreboard/scoreboard.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_server/config.hpp"

namespace hv::client::test {
namespace app_shot_ui_test {
namespace {

const std::filesystem::path kShotData = std::filesystem::path(HV_SOURCE_DIR) / "data";
const menu::MenuInstant kShotNow = menu::MenuInstant{} + std::chrono::hours(500);
menu::MenuInstant shot_test_clock() { return kShotNow; }

std::string shot_text_of(const ui::TextTap& tap) {
  std::string all;
  for (const ui::TappedText& t : tap.texts()) all += t.text;
  return all;
}

bool ends_with_quads(const std::vector<ui::UiQuad>& all, const std::vector<ui::UiQuad>& tail) {
  return all.size() >= tail.size() && std::equal(tail.begin(), tail.end(), all.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

}  // namespace

class ShotUi : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kW = 1280;
  static constexpr std::uint32_t kH = 720;
  std::optional<Game> game;
  ClientSettings settings;
  Profile profile;

  void SetUp() override {
    server::ServerConfig config = server::default_server_config();
    config.max_players = 4;
    auto link = start_local_match(config, 1, kShotData, std::nullopt);
    ASSERT_TRUE(link.has_value()) << link.error();
    auto made = game_new_with_link_and_ship(kShotData, std::nullopt, std::move(*link), std::nullopt);
    ASSERT_TRUE(made.has_value()) << made.error();
    game.emplace(std::move(*made));
    for (int i = 0; i < 30 && !session_welcomed(*game->session); ++i) game_update(*game, kFixedStepS);
    ASSERT_TRUE(session_welcomed(*game->session));
    // No message due, so the overlay shows only what a test puts there.
    MatchSession& s = *game->session;
    if (s.match_state) s.match_state->warmup_left_s = 0.0;
    s.own_launch_block.reset();
    s.idle_warning.reset();
    s.edge_out_tenths = 0;
    game->edge_cues = {};
  }

  std::vector<ui::UiQuad> shot(const ShotStaging& staging) { return shot_of(staging, *game); }
  std::vector<ui::UiQuad> shot_of(const ShotStaging& staging, Game& of) {
    const ShotUiInputs in{&settings, &profile, &staging, std::nullopt, &shot_test_clock};
    return build_shot_ui(in, of, kW, kH);
  }
  // A game without a session: the lobby shows the join under way rather than the live lobby.
  Game& offline() {
    if (!offline_game) {
      auto made = game_new(kShotData);
      if (!made) ADD_FAILURE() << made.error();
      offline_game.emplace(std::move(*made));
    }
    return *offline_game;
  }
  std::optional<Game> offline_game;
  std::vector<ui::UiQuad> version_label() const {
    const menu::Menu fresh = menu::new_menu(settings, profile, std::nullopt);
    return ui::version_label_quads(fresh.ui.font, static_cast<float>(kW), static_cast<float>(kH));
  }
};

TEST_F(ShotUi, EveryPreviewBuildsItsStateTheSameOnEveryRun) {
  const struct {
    const char* name;
    const char* shows;  // a text only the preview's sample state draws; empty: none checked
  } previews[] = {
      {"main", "Patch 0.9 is live"},
      {"find", ""},
      {"instruct", "Vesper"},
      {"instruct-asking", "Kestrel"},
      {"instruct-declined", "Kestrel"},
      {"quick", ""},
      {"quick-search", ""},
      {"create", ""},
      {"create-progress", ""},
      {"create-failed", "The server took too long to start."},
      {"lobby-connecting", "203.0.113.40:27015"},
      {"lobby-failed", "203.0.113.40:27015"},
      {"arming", ""},
      {"settings", ""},
      {"video", "2560"},
  };
  const std::vector<ui::UiQuad> label = version_label();
  for (const auto& p : previews) {
    ShotStaging staging;
    staging.menu_screen = shot_menu_screen(p.name);
    ASSERT_TRUE(staging.menu_screen) << p.name;
    staging.lessons_demo = true;
    staging.arm = std::array<std::uint8_t, 4>{1, 1, 0, 1};
    Game& of = std::string_view(p.name).starts_with("lobby-") ? offline() : *game;
    ui::TextTap tap;
    const std::vector<ui::UiQuad> first = shot_of(staging, of);
    const std::string drawn = shot_text_of(tap);
    const ShotStoredValues stored = shot_stored_values();
    EXPECT_EQ(shot_of(staging, of), first) << p.name;
    EXPECT_GT(first.size(), label.size()) << p.name;
    EXPECT_TRUE(ends_with_quads(first, label)) << p.name;
    EXPECT_EQ(stored.backdrop_dim, 0.3f) << p.name;
    EXPECT_EQ(stored.backdrop_picture, menu::menu_backdrop_picture([&] {
                menu::MenuState s = menu::new_menu_state(settings, profile);
                s.screen.id = staging.menu_screen->screen;
                return s;
              }())) << p.name;
    if (*p.shows != '\0') {
      EXPECT_NE(drawn.find(p.shows), std::string::npos) << p.name << ": " << drawn.substr(0, 400);
    }
  }
}

TEST_F(ShotUi, PreviewsThatShareAScreenKeepTheirVariant) {
  const auto drawn_by = [&](const char* name, bool lessons) {
    ShotStaging staging;
    staging.menu_screen = shot_menu_screen(name);
    staging.lessons_demo = lessons;
    ui::TextTap tap;
    shot_of(staging, std::string_view(name).starts_with("lobby-") ? offline() : *game);
    return shot_text_of(tap);
  };
  EXPECT_EQ(drawn_by("instruct", false).find("Vesper"), std::string::npos) << "sample lessons need --lessons-demo";
  EXPECT_NE(drawn_by("instruct", true).find("Orrin"), std::string::npos);
  EXPECT_EQ(drawn_by("instruct-declined", false).find("Vesper"), std::string::npos) << "one lesson only";
  EXPECT_EQ(drawn_by("create-progress", false).find("took too long"), std::string::npos);
  EXPECT_NE(drawn_by("create-failed", false).find("took too long"), std::string::npos);
  EXPECT_NE(drawn_by("lobby-connecting", false), drawn_by("lobby-failed", false));
}

// The lobby previews of the Instructor request put the pilot in the seated sample lobby (whatever the
// game's own session says) over the preview match service, whose answers come from worker threads
// between the paced frames: the request off, listed, or with an Instructor asking.
TEST_F(ShotUi, TheInstructorLobbyPreviewsShowTheSeatedSampleLobbyAndTheRequest) {
  // Wrapped texts are tapped line by line: only what fits on one line is looked for.
  const std::string listed = "Listed.";
  const std::string asks = "Halloran wants";
  const struct {
    const char* name;
    bool live;  // over the live local match rather than a game without a session
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  } previews[] = {
      {"lobby-instructor-off", false, {"Request an Instructor"}, {listed, asks}},
      {"lobby-instructor-listed", false, {"Request an Instructor", listed}, {asks}},
      {"lobby-instructor-asked", false, {"Request an Instructor", asks, "Accept", "Decline"}, {listed}},
      {"lobby-instructor-asked", true, {asks}, {listed}},
  };
  const std::vector<ui::UiQuad> label = version_label();
  for (const auto& p : previews) {
    ShotStaging staging;
    staging.menu_screen = shot_menu_screen(p.name);
    ASSERT_TRUE(staging.menu_screen) << p.name;
    ui::TextTap tap;
    const std::vector<ui::UiQuad> quads = shot_of(staging, p.live ? *game : offline());
    const std::string drawn = shot_text_of(tap);
    // The tap holds every paced frame, and a busy machine's worker may list the request a few frames
    // before the Instructor's ask comes: the request's rows are read from the last frame, from where
    // the pilots' list was drawn for the last time (found in the joined texts, however the heading's
    // words were tapped).
    const std::size_t last_pilots = drawn.rfind("PILOTS (2 OF 8)");
    ASSERT_NE(last_pilots, std::string::npos) << p.name << ": " << drawn.substr(0, 600);
    const std::string last_frame = drawn.substr(last_pilots);
    const std::string where = fmt::format("{}{}: {}", p.name, p.live ? " (live)" : "", last_frame.substr(0, 600));
    // Two pilots of eight, first to ten kills, seated with no warm-up: the sample, not the session.
    for (const char* sample : {"PILOTS (2 OF 8)", "First to 10 kills", "Fly"}) {
      EXPECT_NE(drawn.find(sample), std::string::npos) << sample << " in " << where;
    }
    EXPECT_EQ(drawn.find("Warm-up"), std::string::npos) << where;
    for (const std::string& text : p.shown) EXPECT_NE(last_frame.find(text), std::string::npos) << text << " in " << where;
    for (const std::string& text : p.not_shown) {
      EXPECT_EQ(last_frame.find(text), std::string::npos) << text << " in " << where;
    }
    EXPECT_TRUE(ends_with_quads(quads, label)) << where;
    const ShotStoredValues stored = shot_stored_values();
    EXPECT_EQ(stored.backdrop_dim, 0.3f) << where;
    EXPECT_EQ(stored.backdrop_picture, "lobby.jpg") << where;
  }
}

TEST_F(ShotUi, TheHangarPreviewShowsTheEditorsPickScreenUnderTheDeeperDim) {
  ShotStaging staging;
  staging.menu_screen = shot_menu_screen("hangar");
  ASSERT_TRUE(staging.menu_screen);
  ui::TextTap tap;
  const std::vector<ui::UiQuad> quads = shot(staging);
  const std::string drawn = shot_text_of(tap);
  for (const char* row : {"Ship editor", "Map editor"}) {
    EXPECT_NE(drawn.find(row), std::string::npos) << row << " in " << drawn.substr(0, 600);
  }
  EXPECT_TRUE(ends_with_quads(quads, version_label()));
  const ShotStoredValues stored = shot_stored_values();
  EXPECT_EQ(stored.backdrop_dim, 0.6f);
  EXPECT_EQ(stored.backdrop_picture, "schematic_fighter.jpg");
  EXPECT_EQ(shot(staging), quads) << "the same picture on every run";
}

TEST_F(ShotUi, TheStoredBackdropFollowsTheScreenAndALobbyShotStoresNoDim) {
  ShotStaging staging;
  staging.menu_screen = ShotMenuScreen{menu::kScreenLoading, false, ""};
  shot(staging);
  EXPECT_EQ(shot_stored_values().backdrop_dim, 0.7f);

  staging.menu_screen = shot_menu_screen("main");
  shot(staging);
  EXPECT_EQ(shot_stored_values().backdrop_dim, 0.3f);

  staging.menu_screen.reset();
  staging.lobby = true;
  const std::vector<ui::UiQuad> lobby = shot(staging);
  const ShotStoredValues stored = shot_stored_values();
  EXPECT_FALSE(stored.backdrop_dim) << "a lobby shot keeps nothing of the shot before";
  EXPECT_EQ(stored.backdrop_picture, "lobby.jpg");
  EXPECT_GT(lobby.size(), version_label().size());
}

TEST_F(ShotUi, WithoutAScreenTheOverlayShowsTheWellAtItsPeak) {
  sim::BlackHoleDef well;
  const sim::Vec3 own = game->world.ships[0].motion.position;
  well.position = {own[0] + (well.crush_m + well.no_return_m) / 2.0, own[1], own[2]};  // band 3
  game->world.black_hole = well;
  game->edge_cues = {0.0f, 1};
  ui::TextTap tap;
  const std::vector<ui::UiQuad> quads = shot(ShotStaging{});
  EXPECT_NE(shot_text_of(tap).find("NO RETURN"), std::string::npos) << shot_text_of(tap);
  std::vector<ui::UiQuad> tail = edge_vignette_quads(kW, kH, 3, 1.0f);
  const std::vector<ui::UiQuad> label = version_label();
  tail.insert(tail.end(), label.begin(), label.end());
  EXPECT_TRUE(ends_with_quads(quads, tail)) << "the red edge at full pulse, then the label";
  EXPECT_EQ(game->edge_cues, (EdgeCueState{0.0f, 1})) << "the game's own cue is put back";

  game->world.black_hole.reset();
  EXPECT_EQ(shot(ShotStaging{}), label) << "nothing due: the label alone";
}

TEST_F(ShotUi, TheStagedLayersComeInTheirOrderOverTheMatch) {
  ShotStaging staging;
  staging.scoreboard = true;
  staging.coach_rail = true;
  staging.callouts = true;
  game->edge_cues = {0.35f, 3};  // no overlay with the scoreboard asked for
  const menu::Menu fresh = menu::new_menu(settings, profile, std::nullopt);
  const ui::FontAtlas& font = fresh.ui.font;
  const float w = static_cast<float>(kW);
  const float h = static_cast<float>(kH);
  std::vector<ui::UiQuad> expected = scoreboard_draw(session_scoreboard_data(*game->session), font, w, h);
  const std::vector<ui::UiQuad> panel =
      draw_instructor_panel(font, w, h, CoachedPupil{"Vesper", 1}, PupilInputsSeen{true, 40, -25, 10}, 0.0f, 0.2);
  expected.insert(expected.end(), panel.begin(), panel.end());
  PupilCallouts callouts;
  callouts.push(3);
  callouts.push(1);
  callouts.age_by(0.5);
  const std::vector<ui::UiQuad> cards = draw_callout_overlay(callouts, font, w, h, profile.keys, std::nullopt);
  ASSERT_FALSE(cards.empty());
  expected.insert(expected.end(), cards.begin(), cards.end());
  const std::vector<ui::UiQuad> label = version_label();
  expected.insert(expected.end(), label.begin(), label.end());
  EXPECT_EQ(shot(staging), expected);
}

// A preview's quads go through the interface-only pass over a dark frame, as a headless picture
// draws them: the screen shows over the frame, and drawing the same quads again gives the same
// pixels.
TEST_F(ShotUi, APreviewDrawsOverADarkFrameTheSameEachTime) {
  auto made = renderer_new(headless().device, headless().queue, gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  Renderer& r = *made;
  const gpu::Texture target =
      make_texture(gpu::TextureFormat::Rgba8UnormSrgb, kW, kH,
                   gpu::TextureUsage::kRenderAttachment | gpu::TextureUsage::kCopySrc | gpu::TextureUsage::kTextureBinding);
  auto view = target.create_view();
  ASSERT_TRUE(view.has_value());
  const auto draw = [&](const std::vector<ui::UiQuad>& quads) {
    const auto scene = render_frame(r, *view, kW, kH, neutral_frame_camera(), FrameDrawList{});
    EXPECT_TRUE(scene.has_value()) << scene.error();
    const auto layer = render_ui_only_frame(r, *view, kW, kH, quads);
    EXPECT_TRUE(layer.has_value()) << layer.error();
    return read_back_texture(headless().device, headless().queue, target, kW, kH);
  };
  const ShotImage dark = draw({});

  ShotStaging staging;
  staging.menu_screen = shot_menu_screen("lobby-connecting");
  ASSERT_TRUE(staging.menu_screen);
  const std::vector<ui::UiQuad> quads = shot_of(staging, offline());
  const ShotImage shown = draw(quads);
  ASSERT_EQ(shown.rgba.size(), dark.rgba.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i + 3 < shown.rgba.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(int{shown.rgba[i + c]} - int{dark.rgba[i + c]}) > 16) {
        ++changed;
        break;
      }
    }
  }
  // The lobby's panels cover a good part of the screen; the version label alone would not.
  EXPECT_GT(changed, std::size_t{kW} * kH / 10) << changed << " pixels changed";
  EXPECT_TRUE(draw(quads).rgba == shown.rgba) << "the same quads drew different pixels";
}

}  // namespace app_shot_ui_test
}  // namespace hv::client::test

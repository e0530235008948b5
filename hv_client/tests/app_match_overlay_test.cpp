// What the shell lays over a running match, on a `Game` over a local match: the in-match overlays
// (hand-over card, message panels, the gravity well's panel and red edge, photo mode's warning),
// and the frame's interface layers (chat, instructor panel, call-outs, scoreboard, photo chip,
// version label) over a recording surface.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/match_overlay.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/local_match.hpp"
#include "hv_client/hud/callout_overlay.hpp"
#include "hv_client/hud/chat.hpp"
#include "hv_client/hud/instructor_panel.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/menu/confirm.hpp"
#include "hv_client/menu/loading_card.hpp"
#include "hv_client/scoreboard/scoreboard.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_server/config.hpp"

namespace hv::client::test {
namespace app_match_overlay_test {
namespace {

// The source tree's data folder; both the local match and the `Game` in each test are started from
// it.
const std::filesystem::path kOverlayData = std::filesystem::path(HV_SOURCE_DIR) / "data";

// The texts a list of quads was drawn from, glyph by glyph: a tracked title reads as its letters.
std::string overlay_text_of(const std::vector<ui::TappedText>& texts) {
  // Joins every tapped text in draw order with no separator, so a title drawn letter by letter
  // comes back as one string that a test can compare whole.
  std::string all;
  for (const ui::TappedText& t : texts) all += t.text;
  return all;
}

template <class T>
void append_to(std::vector<T>& out, const std::vector<T>& more) {
  // Copies `more` onto the end of `out` in order and leaves `more` as it was; the layer tests
  // build their expected quad list piece by piece with it.
  out.insert(out.end(), more.begin(), more.end());
}

// Each test gets its own App with a default menu and a `Game` joined to a four-seat local match,
// welcomed and then silenced by `quiet()`, so a test switches on only the cue it checks.
class MatchOverlay : public ::testing::Test {
 protected:
  App app;
  static constexpr std::uint32_t kW = 1280;
  static constexpr std::uint32_t kH = 720;

  void SetUp() override {
    // No file paths are given to the menu, so nothing here reads or writes settings on disk.
    app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    server::ServerConfig config = server::default_server_config();
    config.max_players = 4;
    auto link = start_local_match(config, 1, kOverlayData, std::nullopt);
    // A fatal failure here ends only this SetUp; gtest then skips the test body, but a derived
    // SetUp must check for it itself.
    ASSERT_TRUE(link.has_value()) << link.error();
    auto game = game_new_with_link_and_ship(kOverlayData, std::nullopt, std::move(*link), std::nullopt);
    ASSERT_TRUE(game.has_value()) << game.error();
    app.game.emplace(std::move(*game));
    // The welcome comes back over the local link only as the game is updated, so the game is
    // stepped until it arrives; the bound of 30 steps keeps a link that never answers from hanging
    // the test, and the next line then fails it.
    for (int i = 0; i < 30 && !session_welcomed(session()); ++i) game_update(*app.game, kFixedStepS);
    ASSERT_TRUE(session_welcomed(session()));
    quiet();
  }
  // The HUD scale is not held by the fixture, so a test that raises it would leave later tests
  // drawing larger without this reset.
  void TearDown() override { set_hud_scale(1.0f); }

  // Valid only once SetUp has put a `Game` with a session in place.
  MatchSession& session() { return *app.game->session; }
  // No message due: no warm-up, launch, idle warning or edge, and a well far away.
  void quiet() {
    MatchSession& s = session();
    // A match state may be absent; its warm-up is cleared only when one exists.
    if (s.match_state) s.match_state->warmup_left_s = 0.0;
    s.own_launch_block.reset();
    s.idle_warning.reset();
    s.edge_out_tenths = 0;
    s.own_state_three = false;
    s.own_ghost = false;
    // Empty cues put the well in band 0, which the pulse table below shows draws nothing.
    app.game->edge_cues = {};
    app.game->photo_mode = false;
  }
  std::vector<ui::UiQuad> overlay(bool show_hud = true) {
    // Passes no session news and a time of 0; the photo-mode cases pass `show_hud` as false.
    return build_match_overlay(app.menu, *app.game, std::nullopt, std::nullopt, kW, kH, 0.0f, show_hud);
  }
  std::optional<menu::MatchMessage> panel(const std::optional<sim::Bounds>& bounds = std::nullopt) {
    // Asks which single message panel wins, with the battlefield's bounds when a test gives them.
    return choose_match_panel(app.menu.ui.strings, *app.game, std::nullopt, bounds);
  }
};

TEST_F(MatchOverlay, AHandOverHidesEveryOtherOverlay) {
  // An edge warning and a well cue are both due, so the card must be shown to win over them.
  session().edge_out_tenths = 35;
  app.game->edge_cues = {0.8f, 3};
  session().pending_map_match = 7;  // the next match's map is loading
  menu::Menu fresh = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  const std::vector<ui::UiQuad> card =
      menu::draw_handover_overlay(fresh.ui, kW, kH, 0.0f, 2, 0, session().welcome->setup.map);
  ASSERT_FALSE(card.empty());
  // Equal to the card alone: no panel, well or edge quad is added.
  EXPECT_EQ(overlay(true), card);
  app.game->photo_mode = true;
  // Photo mode with the HUD hidden still shows only the card.
  EXPECT_EQ(overlay(false), card);
}

TEST_F(MatchOverlay, TheGravityWellsPanelAndEdgeFollowItsBand) {
  app.game->edge_cues = {0.8f, 1};
  EXPECT_TRUE(overlay().empty()) << "band 1 draws nothing";

  // Band 2 at the middle of its 1.6 s period: the edge at full pulse, the well's title in place of
  // the message that was due.
  session().edge_out_tenths = 35;
  app.game->edge_cues = {0.8f, 2};
  // The timer of 0.8 s is half of band 2's 1.6 s period, where the pulse peaks at 1.0.
  EXPECT_FLOAT_EQ(well_pulse_intensity(app.game->edge_cues), 1.0f);
  const std::vector<ui::UiQuad> edge = edge_vignette_quads(kW, kH, 2, 1.0f);
  ASSERT_EQ(edge.size(), 28u);
  EXPECT_FLOAT_EQ(edge[0].a, 0.10f);
  // The tap records only the texts drawn while it is alive, so it must exist before `overlay()`
  // runs.
  ui::TextTap tap;
  const std::vector<ui::UiQuad> drawn = overlay();
  ASSERT_GT(drawn.size(), edge.size());
  // The edge is drawn last: its 28 quads are the tail of the overlay, after the well's panel.
  EXPECT_TRUE(std::equal(edge.begin(), edge.end(), drawn.end() - static_cast<std::ptrdiff_t>(edge.size())));
  // Only the well's title is tapped; the edge warning set above adds no text of its own.
  EXPECT_EQ(overlay_text_of(tap.texts()), "GRAVITY PULL");

  // The pulse is at its floor at either end of a period, and absent outside the bands that pull.
  const struct {
    float timer;
    std::uint8_t band;
    float intensity;
  } pulses[] = {{0.0f, 2, 0.2f}, {1.6f, 2, 0.2f}, {0.35f, 3, 1.0f}, {0.175f, 5, 1.0f}, {0.3f, 0, 0.0f}, {0.3f, 9, 0.0f}};
  for (const auto& p : pulses) {
    // The band is widened to int so that a uint8_t prints as a number rather than as a character.
    EXPECT_FLOAT_EQ(well_pulse_intensity(EdgeCueState{p.timer, p.band}), p.intensity) << int{p.band} << " " << p.timer;
  }
}

TEST_F(MatchOverlay, AWorldGivenAWellShowsItsPanelAfterTheUpdate) {
  // Until maps bring their wells to the `Game`, a world given one is how the panel shows.
  sim::BlackHoleDef well;
  const sim::Vec3 own = app.game->world.ships[0].motion.position;
  well.position = {own[0] + 500.0, own[1], own[2]};  // between the pull and the no-return radius
  app.game->world.black_hole = well;
  // One update computes the edge cues from the world's well.
  game_update(*app.game, kFixedStepS);
  const EdgeCueState band = app.game->edge_cues;
  // `quiet()` also clears the cues, so the band just computed is put back and the well is the only
  // cue left.
  quiet();
  app.game->edge_cues = band;
  EXPECT_EQ(band.band, 2);
  ui::TextTap tap;
  EXPECT_FALSE(overlay().empty());
  EXPECT_EQ(overlay_text_of(tap.texts()), "GRAVITY PULL");
}

TEST_F(MatchOverlay, TheRedEdgeIsSizedByTheSurfaceHeight) {
  const struct {
    std::uint32_t h;
    float depth, line;
  } cases[] = {{1080, 37.8f, 4.536f}, {200, 10.0f, 3.0f}};
  for (const auto& c : cases) {
    const std::vector<ui::UiQuad> q = edge_vignette_quads(1920, c.h, 4, 0.5f);
    ASSERT_EQ(q.size(), 28u);
    const float H = static_cast<float>(c.h);
    // The innermost ring's top band reaches the full depth; the outer line's top band is `line`.
    EXPECT_FLOAT_EQ(q[20].y1, c.depth);
    EXPECT_FLOAT_EQ(q[21].y0, H - c.depth);
    EXPECT_FLOAT_EQ(q[24].y1, c.line);
    EXPECT_FLOAT_EQ(q[27].x0, 1920.0f - c.line);
    EXPECT_FLOAT_EQ(q[0].a, 0.30f);                      // 0.6 x 0.5, outermost ring
    EXPECT_FLOAT_EQ(q[20].a, 0.30f / 36.0f);             // (1 - 5/6)^2
    EXPECT_FLOAT_EQ(q[24].a, 0.48f);                     // 1.6 x 0.3
    EXPECT_EQ(q[0].kind, ui::kQuadSolid);
  }
  EXPECT_TRUE(edge_vignette_quads(1920, 1080, 2, 0.01f).empty()) << "0.001 or less draws nothing";
}

TEST_F(MatchOverlay, LeavingTheBattlefieldCountsWholeSecondsAndPulsesInPhotoMode) {
  // 35 tenths is 3.5 s, which the body counts up to 4 s.
  session().edge_out_tenths = 35;
  const auto out = panel();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->title_key, "edge.out_title");
  EXPECT_EQ(out->body, "Return now or the ship is lost in 4 s.");

  // Photo mode keeps only this warning, its edge pulsing once a second on the game's clock.
  app.game->photo_mode = true;
  for (const double t : {10.0, 10.25, 10.5}) {
    app.game->sim_clock_s = t;
    // The edge-out vignette is drawn as band 3 even though the well's cues are empty, at the pulse
    // for the game's clock.
    const std::vector<ui::UiQuad> edge = edge_vignette_quads(kW, kH, 3, edge_out_pulse_intensity(t));
    const std::vector<ui::UiQuad> drawn = overlay(false);
    ASSERT_GT(drawn.size(), edge.size());
    EXPECT_TRUE(std::equal(edge.begin(), edge.end(), drawn.end() - static_cast<std::ptrdiff_t>(edge.size())));
  }
  // On a whole second the pulse is at its floor of 0.2; half a second later it peaks at 1.0.
  EXPECT_FLOAT_EQ(edge_out_pulse_intensity(10.0), 0.2f);
  EXPECT_FLOAT_EQ(edge_out_pulse_intensity(10.5), 1.0f);
  session().edge_out_tenths = 0;
  // A band-4 well with no edge warning: photo mode leaves nothing drawn.
  app.game->edge_cues = {0.35f, 4};
  EXPECT_TRUE(overlay(false).empty()) << "nor the well in photo mode";
}

TEST_F(MatchOverlay, TheMessagePanelTakesTheFirstThatApplies) {
  // The battlefield's edge: inside the warning distance of the nearest face.
  const sim::Vec3 p = app.game->world.ships[0].motion.position;
  sim::Bounds box;
  // The box's half-width is |x| + 250, so the ship is 250 m from a side face and 5000 m from the
  // others; a 300 m warning reaches it, a 200 m one does not.
  box.width_m = 2.0 * (std::abs(p[0]) + 250.0);
  box.depth_m = 2.0 * (std::abs(p[2]) + 5000.0);
  box.height_m = 2.0 * (std::abs(p[1]) + 5000.0);
  box.warning_m = 300.0;
  ASSERT_TRUE(panel(box).has_value());
  EXPECT_EQ(panel(box)->title_key, "edge.near_title");
  box.warning_m = 200.0;
  EXPECT_FALSE(panel(box).has_value());

  // 4.2 s left is counted up to 5 s in the body.
  session().idle_warning = 4.2;
  EXPECT_EQ(panel()->body, "You will be removed for idling in 5 s.\nMove the stick or fire to stay.");
  session().idle_warning.reset();

  const struct {
    std::uint8_t phase, countdown;
    const char* body;
  } launches[] = {{3, 2, "2"}, {3, 0, "Rail armed"}, {4, 0, "Launch"}, {0, 0, "Waking up"}};
  for (const auto& l : launches) {
    net::NetLaunching launch;
    launch.phase = l.phase;
    launch.countdown = l.countdown;
    session().own_launch_block = launch;
    const auto out = panel();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->title_key, "launch.title");
    EXPECT_EQ(out->body, l.body) << int{l.phase} << " " << int{l.countdown};
  }
  session().own_launch_block.reset();

  // The arming hint outranks the launch while the ship sits on a deck that allows a swap.
  session().welcome->setup.loadout_rules.enabled = true;
  session().welcome->setup.loadout_rules.deck_swap = true;
  session().own_state_three = true;
  EXPECT_EQ(panel()->title_key, "arming.title");
  session().own_state_three = false;

  // The session's own news comes before all of the match's.
  const menu::MatchMessage note{"map.missing_title", "body"};
  session().edge_out_tenths = 35;
  // The session's note is returned as given even while the edge-out warning is due.
  EXPECT_EQ(choose_match_panel(app.menu.ui.strings, *app.game, note, std::nullopt), note);
}

TEST(MatchStatusPanel, ResultsShowAlwaysOtherLinesOnlyInAFleetBattleAfterTheWelcome) {
  // Each line carries trailing " | " separators; the expected body is its first part trimmed. A
  // result shows even before the welcome, other lines only in a welcomed fleet battle, and a blank
  // or empty line gives none.
  const struct {
    const char* line;
    bool welcomed, fleet;
    std::optional<std::string> body;
  } cases[] = {
      {"VICTORY | ", false, false, "VICTORY"},
      {"DEFEAT (next match in 4 s) | ", true, false, "DEFEAT (next match in 4 s)"},
      {"  DRAW |  | ", true, false, "DRAW"},
      {"match 3: first to 25 | ", true, false, std::nullopt},
      {"match 3: first to 25 | ", false, true, std::nullopt},
      {"Phase 2: 3 - 1, 4:10 | ", true, true, "Phase 2: 3 - 1, 4:10"},
      {" | ", true, true, std::nullopt},
      {"", true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    // The line is printed in quotes so that blank and padded lines can be told apart in a failure.
    EXPECT_EQ(match_status_panel_body(c.line, c.welcomed, c.fleet), c.body) << '"' << c.line << '"';
  }
}

TEST_F(MatchOverlay, PanelsAreDrawnUnderTheHudScaleAndTheMenusScaleIsKept) {
  session().edge_out_tenths = 35;
  app.menu.ui.scale_override = std::nullopt;
  const std::vector<ui::UiQuad> normal = overlay();
  // Drawing under the HUD scale must leave the menu's own override as it found it, here unset.
  EXPECT_FALSE(app.menu.ui.scale_override.has_value());
  set_hud_scale(1.5f);
  app.menu.ui.scale_override = 0.9f;
  const std::vector<ui::UiQuad> large = overlay();
  EXPECT_EQ(app.menu.ui.scale_override, 0.9f);
  ASSERT_FALSE(normal.empty());
  ASSERT_FALSE(large.empty());
  // The first quad is wider at HUD scale 1.5 than at 1.0.
  EXPECT_GT(large[0].x1 - large[0].x0, normal[0].x1 - normal[0].x0);
  quiet();
  EXPECT_TRUE(overlay().empty());
  EXPECT_EQ(app.menu.ui.scale_override, 0.9f) << "also when no panel was drawn";
}

// ---- the frame's interface layers ----

class MatchLayers : public MatchOverlay {
 protected:
  RecordingSurface surface;
  // Reused by `layers()` and by the frame test; `layers()` clears it first because the call
  // appends to it.
  std::vector<ui::UiQuad> quads;

  void SetUp() override {
    MatchOverlay::SetUp();
    // The base SetUp's ASSERTs return only from that function, so a failed setup is checked here
    // before the session is touched.
    if (HasFatalFailure()) return;
    session().chat.entries.push_back({"Wren", "on your six", false, 1.0f});
    session().chat.entries.push_back({"Pike", "rearming", true, 2.0f});
    app.game->scoreboard_held = true;
    app.game->photo_notice = true;
    // A notice 1 s old lies inside the chip's fully shown span of 0.15 s to 1.85 s.
    app.game->photo_notice_age_s = 1.0;
  }
  std::vector<ui::UiQuad> layers() {
    quads.clear();
    append_match_interface_layers(app, static_cast<float>(kW), static_cast<float>(kH), quads);
    return quads;
  }
  std::vector<ui::UiQuad> version_label() const {
    return ui::version_label_quads(app.menu.ui.font, static_cast<float>(kW), static_cast<float>(kH));
  }
};

TEST_F(MatchLayers, FlyingShowsChatCallOutsAndTheHeldScoreboardThenTheVersionLabel) {
  const ui::FontAtlas& font = app.menu.ui.font;
  const float w = static_cast<float>(kW);
  const float h = static_cast<float>(kH);
  const MatchSession& s = session();
  std::vector<ui::UiQuad> expected = draw_chat(s.chat, font, w, h);
  // No gamepad buttons are passed: this App has no connected gamepad id.
  append_to(expected, draw_callout_overlay(s.callouts, font, w, h, app.game->input.profile.keys, std::nullopt));
  append_to(expected, scoreboard_draw(session_scoreboard_data(s), font, w, h));
  append_to(expected, version_label());
  EXPECT_EQ(layers(), expected);

  // An instructor sees the panel between the chat and the call-outs.
  session().coach_target = CoachAnyPupil{};
  std::vector<ui::UiQuad> coaching = draw_chat(s.chat, font, w, h);
  append_to(coaching, draw_instructor_panel(font, w, h, s.coached_pupil, s.pupil_inputs, s.pupil_inputs_age,
                                            pupil_view_delay_s(session_rtt_seconds(s))));
  ASSERT_GT(layers().size(), coaching.size());
  // Only the start of the list is compared, since the call-outs and the rest follow.
  EXPECT_TRUE(std::equal(coaching.begin(), coaching.end(), quads.begin()));

  app.game->scoreboard_held = false;
  session().coach_target = NotCoaching{};
  // Letting go of the scoreboard removes exactly its quads and nothing else.
  EXPECT_EQ(layers().size(), expected.size() - scoreboard_draw(session_scoreboard_data(s), font, w, h).size());
}

TEST_F(MatchLayers, TheMenuOverTheMatchLeavesOnlyTheVersionLabel) {
  app.menu.visible = true;
  for (const bool photo : {false, true}) {
    app.game->photo_mode = photo;
    // With the menu over the match, the version label is drawn alone whether or not photo mode is
    // on.
    EXPECT_EQ(layers(), version_label()) << photo;
  }
}

TEST_F(MatchLayers, PhotoModeShowsOnlyTheChipFadingInAndOut) {
  app.game->photo_mode = true;
  ui::TextTap tap;
  const std::vector<ui::UiQuad> drawn = layers();
  ASSERT_FALSE(drawn.empty());
  // The chip's first quad is its background, at 0.55 of the text's alpha.
  EXPECT_EQ(drawn[0].a, 0.55f);
  EXPECT_EQ(overlay_text_of(tap.texts()), "PHOTO MODE \u00b7 P to show HUD");
  const auto chip = photo_chip_quads(app.menu.ui.font, app.menu.ui.strings, static_cast<float>(kW),
                                     static_cast<float>(kH), *app.game, false);
  ASSERT_TRUE(chip.has_value());
  EXPECT_EQ(drawn, chip->quads);

  const struct {
    double age;
    bool reduce_motion;
    std::optional<float> alpha;  // of the chip's text
  } fades[] = {{0.0, false, std::nullopt}, {0.075, false, 0.5f}, {0.15, false, 1.0f}, {1.85, false, 1.0f},
               {1.925, false, 0.5f},      {2.0, false, std::nullopt}, {0.0, true, 1.0f}, {-0.1, true, std::nullopt}};
  for (const auto& f : fades) {
    app.game->photo_notice_age_s = f.age;
    const auto c = photo_chip_quads(app.menu.ui.font, app.menu.ui.strings, 1280.0f, 720.0f, *app.game,
                                    f.reduce_motion);
    ASSERT_EQ(c.has_value(), f.alpha.has_value()) << f.age;
    if (c) {
      // The last quad carries the text's alpha, the first the background's.
      EXPECT_NEAR(c->quads.back().a, *f.alpha, 1e-6) << f.age;
      EXPECT_NEAR(c->quads.front().a, 0.55f * *f.alpha, 1e-6) << f.age;
    }
  }
  app.game->photo_notice = false;
  // Photo mode with the notice off draws nothing at all.
  EXPECT_TRUE(layers().empty()) << "no version label in photo mode";
}

TEST_F(MatchLayers, TheCallOutsNameAGamepadsButtonsOnlyWhileOneIsConnected) {
  Profile profile;
  profile.devices.push_back({"stick", {}, {{1, ButtonAction::boost}}});
  profile.devices.push_back({"GamePad", {}, {{0, ButtonAction::fire}}});
  // The GamePad device is in the profile, but no gamepad id is connected yet.
  EXPECT_FALSE(connected_gamepad_buttons(app, profile).has_value());
  app.gamepad_ids.insert(3);
  const auto buttons = connected_gamepad_buttons(app, profile);
  ASSERT_TRUE(buttons.has_value());
  ASSERT_EQ(buttons->size(), 1u);
  // Only the GamePad device's binding is returned, not the stick's.
  EXPECT_EQ(buttons->front().action, ButtonAction::fire);
  profile.devices.pop_back();
  // A connected id with no GamePad device in the profile gives no buttons.
  EXPECT_FALSE(connected_gamepad_buttons(app, profile).has_value());
}

TEST_F(MatchLayers, TheFrameDrawsTheLayersOverTheScene) {
  surface.calls.clear();
  render_app_frame(app, surface, quads, FrameStamps{});
  // The interface layers are drawn between the scene and the present.
  EXPECT_EQ(surface.calls, (std::vector<std::string>{"acquire", "scene", "interface", "present"}));
  // The frame handed the surface as many interface quads as the layers build on their own.
  EXPECT_EQ(surface.interface_quads, layers().size());
}

}  // namespace
}  // namespace app_match_overlay_test
}  // namespace hv::client::test

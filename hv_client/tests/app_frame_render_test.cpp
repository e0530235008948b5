// The frame's drawing over a recording surface: failed acquires, the version label over the menu
// and in photo mode, and the bug-report capture.
#include <gtest/gtest.h>

#include <limits>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_client/ui/main_menu.hpp"

namespace hv::client::test {
namespace app_frame_render_test {
namespace {

// Each test starts from a new menu built from default settings and profile, and an emplaced
// `Game`, so `render_app_frame` always has a game whose `photo_mode` and `session` it can read.
class FrameRender : public ::testing::Test {
 protected:
  App app;
  RecordingSurface surface;
  // Tests fill this before a draw to show that the frame empties it, whether the frame draws or
  // its acquire fails.
  std::vector<ui::UiQuad> quads;

  void SetUp() override {
    app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    app.game.emplace();
  }
  void draw() { render_app_frame(app, surface, quads, FrameStamps{}); }
  // The label's quad count is computed from the font and the surface's size, so the expectations
  // follow them rather than a fixed number.
  std::size_t label_quads() const {
    return ui::version_label_quads(app.menu.ui.font, static_cast<float>(surface.w), static_cast<float>(surface.h))
        .size();
  }
};

TEST_F(FrameRender, AnOutdatedOrLostSurfaceIsConfiguredAgainAndTheNextFrameDraws) {
  for (const AcquireFailure failure : {AcquireFailure::outdated, AcquireFailure::lost}) {
    surface.calls.clear();
    // Only the first acquire is scripted to fail; the second draw's call list shows the next
    // acquire getting through to the scene, the interface, the capture and present.
    surface.acquires = {std::unexpected(failure)};
    app.capture_requested = true;
    // Stale quads are put in to show that a failed acquire still clears them.
    quads.resize(3);
    draw();
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"acquire", "reconfigure"}));
    EXPECT_TRUE(quads.empty());
    EXPECT_TRUE(app.capture_requested);  // the picture comes from the next frame drawn
    draw();
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"acquire", "reconfigure", "acquire", "scene", "interface",
                                                       "capture", "present"}));
    EXPECT_FALSE(app.capture_requested);
  }
}

TEST_F(FrameRender, ATimeOutOrNoMemoryDrawsAndReconfiguresNothing) {
  // Unlike outdated or lost, these two failures neither reconfigure nor draw: the call list holds
  // only the acquire.
  for (const AcquireFailure failure : {AcquireFailure::timeout, AcquireFailure::out_of_memory}) {
    surface.calls.clear();
    surface.acquires = {std::unexpected(failure)};
    draw();
    EXPECT_EQ(surface.calls, std::vector<std::string>{"acquire"});
  }
}

TEST_F(FrameRender, TheVersionLabelShowsOverTheMenuAndHidesInPhotoMode) {
  struct Case {
    const char* what;
    bool menu_showing;
    bool photo;
    bool label;
  };
  // The label is hidden only in photo mode without the menu; a visible menu brings it back even
  // over photo mode.
  const Case cases[] = {
      {"flying", false, false, true},
      {"menu over the match", true, false, true},
      {"menu over photo mode", true, true, true},
      {"photo mode", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.menu.visible = c.menu_showing;
    app.game->photo_mode = c.photo;
    quads.assign(2, ui::UiQuad{});
    draw();
    // For example, with the label the interface pass gets the 2 quads put in plus every label
    // quad; without it, just the 2.
    EXPECT_EQ(surface.interface_quads, 2 + (c.label ? label_quads() : 0));
    EXPECT_TRUE(quads.empty());
  }
}

TEST_F(FrameRender, ThisFramesPicturesGoToTheInterfacePassOnce) {
  // The sprites are handed to the interface pass and emptied, so the next frame does not draw them
  // again.
  app.menu.ui.sprites.resize(2);
  draw();
  EXPECT_EQ(surface.interface_sprites, 2u);
  EXPECT_TRUE(app.menu.ui.sprites.empty());
}

TEST_F(FrameRender, ACaptureIsTakenBeforePresentingAndKeptOnlyWithCopyOut) {
  app.capture_requested = true;
  draw();
  EXPECT_EQ(surface.calls, (std::vector<std::string>{"acquire", "scene", "interface", "capture", "present"}));
  ASSERT_TRUE(app.pending_capture);
  EXPECT_EQ(app.pending_capture->width, 1280u);

  // Without copy-out: no picture.
  app.pending_capture.reset();
  // With copy-out off, the request is still cleared, but no picture is kept.
  surface.copy_out = false;
  app.capture_requested = true;
  draw();
  EXPECT_FALSE(app.pending_capture);
  EXPECT_FALSE(app.capture_requested);

  // No request: no capture at all.
  surface.calls.clear();
  // The previous draw cleared the request, so this frame skips the capture step entirely.
  draw();
  EXPECT_EQ(surface.calls, (std::vector<std::string>{"acquire", "scene", "interface", "present"}));
}

TEST_F(FrameRender, TheBackdropIsTheMenusPictureDimmedByScreenAndTheCardsInItsFrame) {
  struct Case {
    const char* what;
    std::uint8_t screen;
    std::optional<std::string> card_map;
    FrameBackdrop want;
  };
  // The dimming depends on the screen: 0.3 for practice and main, 0.7 for a loading card, 0.6 for
  // editors. A map with no picture gets no image but keeps the screen's dimming.
  const Case cases[] = {
      {"practice set-up", menu::kScreenPractice, std::nullopt, {"quick_fight.jpg", 0.3f, false}},
      {"loading card", menu::kScreenLoading, "arena", {"map_arena.jpg", 0.7f, true}},
      {"card of a map without a picture", menu::kScreenLoading, "duel", {std::nullopt, 0.7f, true}},
      {"editor pick", menu::kScreenEditors, std::nullopt, {"schematic_fighter.jpg", 0.6f, false}},
      {"main menu (over its scene)", menu::kScreenMain, std::nullopt, {std::nullopt, 0.3f, false}},
  };
  app.menu.visible = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.menu.state.screen.id = c.screen;
    app.menu.state.loading_map = c.card_map;
    draw();
    EXPECT_EQ(surface.backdrop, c.want);
  }
  // With the menu hidden and no hand-over, the backdrop is the default one.
  app.menu.visible = false;
  draw();
  EXPECT_EQ(surface.backdrop, FrameBackdrop{});
}

TEST_F(FrameRender, AHandOverShowsTheNextMapsPictureWhereOneExists) {
  app.menu.visible = false;
  for (const auto& [map, want] : {std::pair<std::string, std::optional<std::string>>{"spindle", "map_spindle.jpg"},
                                  {"duel", std::nullopt}}) {
    // Each map gets a new harness, welcomed and then sent a map change, so the session is in its
    // hand-over state before it is moved into the game.
    testing::Harness h;
    h.welcome();
    h.deliver({net::server_msg::MapChange{2, map, 0}});
    ASSERT_TRUE(session_handover_state(*h.session));
    app.game->session = std::move(h.session);
    draw();
    EXPECT_EQ(surface.backdrop, (FrameBackdrop{want, 0.3f, false})) << map;
  }
}

// Negative and NaN inputs both come out as 0; a positive value passes through unchanged.
TEST_F(FrameRender, TheSpeedEffectIsNeverNegative) {
  EXPECT_EQ(speed_effect_strength(-0.5f), 0.0f);
  EXPECT_EQ(speed_effect_strength(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(speed_effect_strength(0.04f), 0.04f);
}

}  // namespace
}  // namespace app_frame_render_test
}  // namespace hv::client::test

// The match overlays drawn together through the UI pass, in the order the shell lays them over a
// match: the instructor panel, the pupil's call-out cards, then the scoreboard over both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_client/hud/callout_overlay.hpp"
#include "hv_client/hud/instructor_panel.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/input/profile.hpp"
#include "hv_client/render/ui_pass.hpp"
#include "hv_client/scoreboard/scoreboard.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_net/client_messages.hpp"

namespace hv::client::test {
namespace hud_match_overlays_golden_test {
namespace {

ScoreboardData two_teams_with_banner() {
  ScoreboardData d;
  d.map_name = "the_seam_rift";
  d.team_count = 2;
  d.match_id = 2;
  d.kills_to_win = 3;
  d.team_totals = {2, 3};
  d.next_match_s = 4.6;
  d.winning_team = 2;
  struct Pilot {
    const char* name;
    const char* ship;
    std::uint32_t kills, deaths;
    std::uint16_t ping;
    std::uint8_t team, rank, alive;
  };
  const Pilot pilots[] = {
      {"Wren", "fighter", 6, 2, 38, 1, 4, 1},          {"Halvard Oskarsson-Lind", "interceptor", 4, 3, 61, 1, 15, 1},
      {"amy", "scout", 4, 1, 0, 1, 0, 0},              {"Kestrel", "bomber", 2, 5, 112, 1, 8, 1},
      {"Bo", "support", 0, 4, 65535, 1, 1, 1},         {"Sable", "fighter", 7, 1, 24, 2, 12, 1},
      {"Zed", "heavy_bomber", 5, 3, 47, 2, 7, 1},       {"Orrin", "interceptor", 3, 3, 90, 2, 2, 1},
      {"Juniper", "scout", 3, 2, 55, 2, 0, 0},          {"Pike", "fighter", 1, 6, 33, 2, 10, 1},
  };
  for (const Pilot& p : pilots) {
    RosterRow r;
    r.callsign = p.name;
    r.ship = p.ship;
    r.kills = p.kills;
    r.deaths = p.deaths;
    r.ping_ms = p.ping;
    r.team = p.team;
    r.rank = p.rank;
    r.alive = p.alive;
    // Only Wren is the own row, the same pilot the instructor panel coaches.
    r.own = r.callsign == "Wren";
    d.rows.push_back(r);
  }
  return d;
}

TEST(MatchOverlaysDraw, ScoreboardOverCalloutsAndInstructorPanelMatchGolden) {
  // The HUD scale is fixed at 1 before any overlay is drawn, so the image depends on no earlier
  // setting.
  set_hud_scale(1.0f);
  const ui::FontAtlas& font = ui::shared_font_atlas();
  const float w = 1280.0f;
  const float h = 720.0f;

  std::vector<ui::UiQuad> quads = draw_instructor_panel(font, w, h, CoachedPupil{"Wren", 2},
                                                        PupilInputsSeen{true, 90, -40, 10}, 0.2f,
                                                        pupil_view_delay_s(0.1));
  PupilCallouts callouts;
  callouts.entries.push_back({2.0f, static_cast<std::uint8_t>(net::CallOutLine::ChaffNow)});
  callouts.entries.push_back({0.5f, static_cast<std::uint8_t>(net::CallOutLine::ShieldsForward)});
  // Default key bindings are passed to the call-out overlay.
  KeyBindings keys;
  const auto cards = draw_callout_overlay(callouts, font, w, h, keys, std::nullopt);
  quads.insert(quads.end(), cards.begin(), cards.end());
  const auto board = scoreboard_draw(two_teams_with_banner(), font, w, h);
  quads.insert(quads.end(), board.begin(), board.end());

  auto& hd = headless();
  auto made = new_ui_renderer(hd.device, hd.queue, gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  // The target must be a render attachment to be drawn into and a copy source to be read back.
  auto target = make_texture(gpu::TextureFormat::Rgba8UnormSrgb, 1280, 720,
                             gpu::TextureUsage::kRenderAttachment | gpu::TextureUsage::kCopySrc);
  auto enc = hd.device.create_command_encoder();
  // A mid-grey scene behind the overlays, so that their translucent fills show.
  const auto done = draw_ui_pass(*made, hd.device, hd.queue, enc, *target.create_view(), 1280, 720, quads,
                                 gpu::Color{0.16, 0.2, 0.26, 1});
  ASSERT_TRUE(done.has_value()) << done.error();
  // The encoded pass is submitted before the texture is read back.
  hd.queue.submit(enc.finish());
  const ShotImage img = read_back_texture(hd.device, hd.queue, target, 1280, 720);
  // The read-back pixels are compared with the stored golden image of this name.
  EXPECT_TRUE(matches_golden("match_overlays_1280x720", img));
}

}  // namespace
}  // namespace hud_match_overlays_golden_test
}  // namespace hv::client::test

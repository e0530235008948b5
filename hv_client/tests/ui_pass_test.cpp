#include "golden.hpp"
#include "gpu_fixture.hpp"

#include "hv_client/audio/music_shared.hpp"
#include "hv_client/editor_ui/editor_state.hpp"
#include "hv_client/input/profile_validate.hpp"
#include "hv_client/menu/binding_capture.hpp"
#include "hv_client/menu/creator.hpp"
#include "hv_client/menu/join_screen.hpp"
#include "hv_client/menu/loading_card.hpp"
#include "hv_client/menu/lessons.hpp"
#include "hv_client/menu/lobby.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/render/ui_pass.hpp"
#include "hv_client/profile/settings.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/embedded.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/paged_list.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/tables.hpp"
#include "hv_client/ui/text_entry.hpp"
#include "hv_client/ui/theme.hpp"
#include "hv_json/text_file.hpp"
#include "hv_client/menu/report_screens.hpp"
#include "hv_client/packs/pack_progress.hpp"
#include "hv_rating/tests/temp_dir.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace hv::client::test {
namespace ui_pass_test {
namespace {

using namespace hv::gpu;
using ui::UiQuad;

UiRenderer& shared_ui(TextureFormat format) {
  static std::optional<UiRenderer> plain, srgb;
  auto& slot = format == TextureFormat::Rgba8UnormSrgb ? srgb : plain;
  if (!slot) {
    auto& h = headless();
    auto made = new_ui_renderer(h.device, h.queue, format);
    if (!made) ADD_FAILURE() << made.error();
    slot = std::move(*made);
  }
  return *slot;
}

// The pass over a cleared target of the format, read back as 8-bit RGBA.
ShotImage draw(UiRenderer& ui, TextureFormat format, uint32_t w, uint32_t h, const std::vector<UiQuad>& quads,
               Color clear = {0, 0, 0, 1}) {
  auto& hd = headless();
  auto target = make_texture(format, w, h, TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
  auto enc = hd.device.create_command_encoder();
  auto done = draw_ui_pass(ui, hd.device, hd.queue, enc, *target.create_view(), w, h, quads, clear);
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
  hd.queue.submit(enc.finish());
  return read_back_texture(hd.device, hd.queue, target, w, h);
}

const uint8_t* px(const ShotImage& img, uint32_t x, uint32_t y) { return &img.rgba[(size_t{y} * img.width + x) * 4]; }

UiQuad fill(float x0, float y0, float x1, float y1, ui::Colour c, float chamfer = 0, float corners = 0) {
  return {x0, y0, x1, y1, 0, 0, 0, 0, c[0], c[1], c[2], c[3], ui::kQuadSolid, 0, chamfer, corners};
}

UiQuad ring(float x0, float y0, float size, float width, ui::Colour c) {
  return {x0, y0, x0 + size, y0 + size, 0, 0, 0, 0, c[0], c[1], c[2], c[3], ui::kQuadRing, width, 0, 0};
}

ui::UiSprite sprite(std::string name, float x0, float y0, float x1, float y1, ui::Colour tint) {
  return {std::move(name), x0, y0, x1, y1, tint};
}

TEST(UiPass, QuadBufferGrowsToAPowerOfTwoAndNeverShrinks) {
  UiRenderer& ui = shared_ui(TextureFormat::Rgba8Unorm);
  ASSERT_EQ(ui.quad_capacity, 4096u);
  EXPECT_EQ(ui.quads.size(), 262'144u);
  std::vector<UiQuad> many(5000, fill(0, 0, 1, 1, {1, 1, 1, 1}));
  draw(ui, TextureFormat::Rgba8Unorm, 8, 8, many);
  EXPECT_EQ(ui.quad_capacity, 8192u);
  EXPECT_EQ(ui.quads.size(), 524'288u);
  draw(ui, TextureFormat::Rgba8Unorm, 8, 8, std::vector<UiQuad>(10, many[0]));
  EXPECT_EQ(ui.quads.size(), 524'288u);
}

TEST(UiPass, ClearsWithoutQuadsAndLoadsWithoutAClearColour) {
  UiRenderer& ui = shared_ui(TextureFormat::Rgba8Unorm);
  const auto cleared = draw(ui, TextureFormat::Rgba8Unorm, 4, 4, {}, {0.0, 1.0, 0.0, 1.0});
  EXPECT_EQ(px(cleared, 2, 2)[1], 255);

  auto& hd = headless();
  auto target = make_texture(TextureFormat::Rgba8Unorm, 4, 4, TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
  for (const bool clear : {true, false}) {
    auto enc = hd.device.create_command_encoder();
    const std::vector<UiQuad> quads = clear ? std::vector<UiQuad>{} : std::vector<UiQuad>{fill(0, 0, 2, 4, {1, 0, 0, 1})};
    ASSERT_TRUE(draw_ui_pass(ui, hd.device, hd.queue, enc, *target.create_view(), 4, 4, quads,
                             clear ? std::optional<Color>(Color{0, 0, 1, 1}) : std::nullopt));
    hd.queue.submit(enc.finish());
  }
  const auto img = read_back_texture(hd.device, hd.queue, target, 4, 4);
  EXPECT_EQ(px(img, 0, 0)[0], 255);  // the quad over the earlier clear
  EXPECT_EQ(px(img, 3, 0)[2], 255);  // the clear kept beside it
}

TEST(UiPass, ChamferBitsCutTheirCornersOnly) {
  UiRenderer& ui = shared_ui(TextureFormat::Rgba8Unorm);
  struct Case {
    float bits;
    std::array<bool, 4> cut;  // top left, top right, bottom right, bottom left
  };
  for (const Case& c : {Case{5, {true, false, true, false}}, Case{10, {false, true, false, true}},
                        Case{0, {false, false, false, false}}, Case{15, {true, true, true, true}}}) {
    const auto img = draw(ui, TextureFormat::Rgba8Unorm, 48, 48, {fill(4, 4, 44, 44, {1, 1, 1, 1}, 10, c.bits)});
    const std::array<std::pair<uint32_t, uint32_t>, 4> corners = {{{6, 6}, {41, 6}, {41, 41}, {6, 41}}};
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(px(img, corners[k].first, corners[k].second)[0], c.cut[k] ? 0 : 255) << c.bits << " corner " << k;
    }
    EXPECT_EQ(px(img, 24, 24)[0], 255);
    EXPECT_EQ(px(img, 24, 5)[0], 255);  // the edge between corners stays
  }
}

TEST(UiPass, ARingAsThickAsItsRadiusIsADisc) {
  UiRenderer& ui = shared_ui(TextureFormat::Rgba8Unorm);
  for (const float width : {10.0f, 14.0f, 4.0f}) {
    const auto img = draw(ui, TextureFormat::Rgba8Unorm, 32, 32, {ring(6, 6, 20, width, {1, 1, 1, 1})});
    EXPECT_EQ(px(img, 16, 16)[0], width >= 10 ? 255 : 0) << width;  // the centre
    EXPECT_EQ(px(img, 7, 16)[0], 255) << width;                     // just inside the rim
    EXPECT_EQ(px(img, 3, 16)[0], 0) << width;                       // outside
  }
}

TEST(UiPass, ChangedRegionHoldsTheQuadsThatDifferWidenedAndWithinTheTarget) {
  const UiQuad a = fill(10.5f, 20.25f, 30, 40, {1, 0, 0, 1});
  const UiQuad b = fill(50, 5, 60.5f, 15, {0, 1, 0, 0.5f});
  const UiQuad a_moved = fill(12, 22, 33.75f, 41, {1, 0, 0, 1});
  UiQuad recoloured = b;
  recoloured.g = 0.75f;
  UiQuad nan = a;
  nan.x1 = std::numeric_limits<float>::quiet_NaN();
  UiQuad negative_zero = fill(0, 0, 4, 4, {1, 1, 1, 1});
  UiQuad plain_zero = negative_zero;
  negative_zero.u0 = -0.0f;
  struct Case {
    const char* what;
    std::vector<UiQuad> before, after;
    std::optional<UiRegion> region;
  };
  const std::vector<Case> cases = {
      {"same quads", {a, b}, {a, b}, std::nullopt},
      {"both empty", {}, {}, std::nullopt},
      {"a quad moved: its old and new place", {a, b}, {a_moved, b}, UiRegion{9, 19, 26, 23}},
      {"a colour changed", {a, b}, {a, recoloured}, UiRegion{49, 4, 13, 12}},
      {"a quad added", {a}, {a, b}, UiRegion{49, 4, 13, 12}},
      {"a quad gone", {a, b}, {a}, UiRegion{49, 4, 13, 12}},
      {"two apart: the box around both", {a, b}, {a_moved, recoloured}, UiRegion{9, 4, 53, 38}},
      {"past the target's edge", {fill(-5, 90, 20, 140, {1, 1, 1, 1})}, {}, UiRegion{0, 89, 21, 11}},
      {"an unchanged NaN", {nan}, {nan}, std::nullopt},
      {"a NaN corner: everything", {a}, {nan}, UiRegion{0, 0, 80, 100}},
      {"the sign of a zero", {plain_zero}, {negative_zero}, UiRegion{0, 0, 5, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(changed_ui_region(c.before, c.after, 80, 100), c.region) << c.what;
}

// The region drawn again gives, byte for byte, the picture of drawing everything again: text,
// rings, chamfers and see-through quads over each other, moving by fractions of a pixel from frame to
// frame, near the top of a target that is wider than tall (a region turned upside down would miss).
TEST(UiPass, DrawingTheChangedRegionAloneGivesTheWholePicture) {
  auto& hd = headless();
  constexpr uint32_t kW = 160, kH = 96;
  UiRenderer& ui = shared_ui(TextureFormat::Rgba8Unorm);
  const ui::FontAtlas& font = ui::shared_font_atlas();
  auto frame = [&](float t) {
    std::vector<UiQuad> q = {fill(0, 0, kW, kH, {0.05f, 0.2f, 0.1f, 0.9f}), fill(8, 60, 150, 90, {0.3f, 0.6f, 0.3f, 0.6f}, 6, 5)};
    ui::push_text_quads(font, "TARGET 12", 10, 64, 18, {0.8f, 1.0f, 0.8f, 1.0f}, q);
    q.push_back(ring(20.0f + 7.3f * t, 3.0f + 0.6f * t, 22, 3, {1.0f, 0.9f, 0.2f, 0.7f}));
    ui::push_text_quads(font, t < 1.5f ? "1.2 km" : "980 m", 70.0f + 0.37f * t, 4.5f, 14, {1, 1, 1, 0.8f}, q);
    q.push_back(fill(100, 2.0f + 0.25f * t, 120.5f, 30, {0.2f, 0.4f, 1.0f, 0.35f}));
    return q;
  };
  auto whole = [&](const std::vector<UiQuad>& quads) { return draw(ui, TextureFormat::Rgba8Unorm, kW, kH, quads, {0, 0, 0, 0}); };
  auto target = make_texture(TextureFormat::Rgba8Unorm, kW, kH, TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
  std::vector<UiQuad> before = frame(0);
  {
    auto enc = hd.device.create_command_encoder();
    ASSERT_TRUE(draw_ui_pass(ui, hd.device, hd.queue, enc, *target.create_view(), kW, kH, before, Color{0, 0, 0, 0}));
    hd.queue.submit(enc.finish());
  }
  for (const float t : {1.0f, 2.0f, 3.0f}) {
    const std::vector<UiQuad> after = frame(t);
    const auto region = changed_ui_region(before, after, kW, kH);
    ASSERT_TRUE(region.has_value()) << t;
    EXPECT_LT(region->y + region->height, 40u) << t;  // the top of the target alone
    auto enc = hd.device.create_command_encoder();
    ASSERT_TRUE(draw_ui_region(ui, hd.device, hd.queue, enc, *target.create_view(), kW, kH, after, *region));
    hd.queue.submit(enc.finish());
    const ShotImage partly = read_back_texture(hd.device, hd.queue, target, kW, kH);
    const ShotImage expected = whole(after);
    ASSERT_EQ(partly.rgba.size(), expected.rgba.size());
    size_t differing = 0;
    for (size_t i = 0; i < expected.rgba.size(); ++i) differing += partly.rgba[i] != expected.rgba[i];
    EXPECT_EQ(differing, 0u) << t;
    EXPECT_NE(expected.rgba, whole(before).rgba) << t;  // something did change
    before = after;
  }
}

TEST(UiPass, ColoursReachPlainTargetsAsGivenAndSrgbTargetsRaisedFirst) {
  // 0.5 on a plain target is 128; an sRGB target encodes 0.5^2.2 back to about 128 too (without
  // the power it would show 188).
  for (const auto format : {TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb}) {
    const auto img = draw(shared_ui(format), format, 4, 4, {fill(0, 0, 4, 4, {0.5f, 0.25f, 1.0f, 1.0f})});
    EXPECT_NEAR(px(img, 1, 1)[0], 128, 2) << int(format);
    EXPECT_NEAR(px(img, 1, 1)[1], 64, 3) << int(format);
    EXPECT_EQ(px(img, 1, 1)[2], 255) << int(format);
  }
}

TEST(UiPass, UnknownPicturesAreDroppedAndOnly256AreDrawn) {
  UiRenderer& ui = shared_ui(TextureFormat::Rgba8Unorm);
  ASSERT_EQ(ui.sprites.pictures.size(), 14u);
  set_ui_sprite_draws(ui.sprites, std::vector<ui::UiSprite>{sprite("icon_quit", 0, 0, 1, 1, {}),
                                                            sprite("icon_missing", 0, 0, 1, 1, {}),
                                                            sprite("hv_mark", 0, 0, 1, 1, {})});
  ASSERT_EQ(ui.sprites.draws.size(), 2u);
  EXPECT_EQ(ui.sprites.pictures[ui.sprites.draws[0].picture].first, "icon_quit");
  EXPECT_EQ(ui.sprites.pictures[ui.sprites.draws[1].picture].first, "hv_mark");

  // 300 one-pixel red squares, one per pixel of a 20 x 15 target (the roundel's middle is solid).
  std::vector<ui::UiSprite> many;
  for (uint32_t i = 0; i < 300; ++i) {
    const float x = static_cast<float>(i % 20), y = static_cast<float>(i / 20);
    many.push_back(sprite("icon_roundel", x - 0.1f, y - 0.1f, x + 1.1f, y + 1.1f, {1, 0, 0, 1}));
  }
  set_ui_sprite_draws(ui.sprites, many);
  const auto img = draw(ui, TextureFormat::Rgba8Unorm, 20, 15, {});
  set_ui_sprite_draws(ui.sprites, std::vector<ui::UiSprite>{});
  for (uint32_t i = 0; i < 300; ++i) {
    EXPECT_EQ(px(img, i % 20, i / 20)[0] > 128, i < 256) << i;
  }
}

TEST(UiPass, TintedIconTakesTheTintAndUntintedKeepsItsColours) {
  UiRenderer& ui = shared_ui(TextureFormat::Rgba8Unorm);
  set_ui_sprite_draws(ui.sprites, std::vector<ui::UiSprite>{sprite("icon_globe", 0, 0, 64, 64, {1, 0, 0, 1}),
                                                            sprite("icon_globe", 64, 0, 128, 64, {0, 0, 0, 0})});
  const auto img = draw(ui, TextureFormat::Rgba8Unorm, 128, 64, {});
  set_ui_sprite_draws(ui.sprites, std::vector<ui::UiSprite>{});
  // The globe's rim at the left middle: red when tinted, the picture's white when not.
  const uint8_t* tinted = px(img, 6, 32);
  const uint8_t* own = px(img, 70, 32);
  EXPECT_EQ(tinted[0], 255);
  EXPECT_EQ(tinted[1], 0);
  EXPECT_EQ(own[0], 255);
  EXPECT_EQ(own[1], 255);
  EXPECT_EQ(px(img, 0, 0)[0], 0);  // outside the shape the target shows through
}

TEST(UiPassDraw, ShapesTextAndIconMatchGolden) {
  UiRenderer& ui = shared_ui(TextureFormat::Rgba8UnormSrgb);
  std::vector<UiQuad> quads = {
      fill(12, 12, 244, 92, {0.08f, 0.12f, 0.2f, 0.95f}, 14, 5),
      fill(12, 100, 120, 150, {0.9f, 0.55f, 0.15f, 1.0f}, 10, 15),
      fill(128, 100, 244, 150, {0.2f, 0.75f, 0.95f, 0.6f}),
      ring(20, 164, 72, 6, {0.95f, 0.95f, 1.0f, 1.0f}),
      ring(36, 180, 40, 40, {0.35f, 0.85f, 0.5f, 1.0f}),
  };
  const ui::FontAtlas& font = ui::shared_font_atlas();
  ui::push_text_quads(font, "HALVANE", 24, 22, 32, {1, 1, 1, 1}, quads);
  ui::push_text_quads(font, "HALVANE", 24, 64, 12, {0.6f, 0.85f, 1.0f, 1}, quads);
  set_ui_sprite_draws(ui.sprites, std::vector<ui::UiSprite>{sprite("icon_settings", 128, 160, 208, 240, {0.95f, 0.7f, 0.2f, 1})});
  const auto img = draw(ui, TextureFormat::Rgba8UnormSrgb, 256, 256, quads, {0.02, 0.03, 0.05, 1});
  set_ui_sprite_draws(ui.sprites, std::vector<ui::UiSprite>{});
  EXPECT_TRUE(matches_golden("ui_pass_shapes", img));
}

// Every built-in picture in table order: the mark in its own colours, the icons tinted.
TEST(UiPassDraw, BuiltInPicturesMatchGolden) {
  UiRenderer& ui = shared_ui(TextureFormat::Rgba8UnormSrgb);
  std::vector<ui::UiSprite> sheet;
  const auto table = ui_picture_table();
  for (size_t i = 0; i < table.size(); ++i) {
    const float x = static_cast<float>(i % 7) * 64.0f, y = static_cast<float>(i / 7) * 64.0f;
    const bool mark = i == 0;
    sheet.push_back(sprite(std::string(table[i].name), x + 4, y + (mark ? 10 : 4), x + 60, y + (mark ? 56 : 60),
                           mark ? ui::Colour{0, 0, 0, 0} : ui::Colour{0.55f + 0.03f * i, 0.85f, 1.0f, 1.0f}));
  }
  set_ui_sprite_draws(ui.sprites, sheet);
  const auto img = draw(ui, TextureFormat::Rgba8UnormSrgb, 448, 128, {}, {0.02, 0.03, 0.05, 1});
  set_ui_sprite_draws(ui.sprites, std::vector<ui::UiSprite>{});
  EXPECT_TRUE(matches_golden("ui_pictures", img));
}

// The menu widgets as a screen draws them: a panel with a column of buttons, a cycle row, a slider
// and the hint bar, at 512 x 288 once the panel's opening has finished. Text never goes below 12 px,
// which holds the scale at 0.43 here: the hint bar's reference line 1040 then lies below the window.
TEST(UiPassDraw, MenuWidgetsMatchGolden) {
  ui::UiStrings strings = ui::parse_ui_strings(ui::embedded::strings_json()).value();
  strings["golden.quick"] = "Quick fight";
  strings["golden.servers"] = "Server browser";
  strings["golden.quit"] = "Quit";
  strings["golden.detail"] = "Detail";
  strings["golden.volume"] = "Music volume";
  ui::UiContext ctx = ui::build_ui_context(ui::parse_theme(ui::embedded::theme_json()).value(), std::move(strings));
  float volume = 65;
  const std::string_view hints[] = {"menu.back", "menu.on"};
  std::vector<UiQuad> quads;
  for (int frame = 0; frame < 30; ++frame) {
    begin_ui_frame(ctx, 512, 288, {}, 1.0f / 60.0f);
    ui::ui_panel(ctx, ui::panel_placement(ui::PanelKind::Centred), "menu.title", [&](ui::UiContext& c) {
      ui::ui_button(c, "golden.quick");
      ui::ui_button(c, "golden.servers");
      ui::ui_secondary_button(c, "golden.quit");
      ui::ui_cycle_row(c, "golden.detail", "Detail", "High");
      ui::ui_slider_row(c, "golden.volume", volume, 0, 100, 5);
    });
    ui::ui_hint_bar(ctx, hints);
    ui::take_ui_quads(ctx, quads);
  }
  ASSERT_FALSE(quads.empty());
  UiRenderer& ui = shared_ui(TextureFormat::Rgba8UnormSrgb);
  set_ui_sprite_draws(ui.sprites, ctx.sprites);
  const auto img = draw(ui, TextureFormat::Rgba8UnormSrgb, 512, 288, quads, {0.01, 0.015, 0.03, 1});
  set_ui_sprite_draws(ui.sprites, std::vector<ui::UiSprite>{});
  EXPECT_TRUE(matches_golden("ui_menu_widgets", img));
}

// Text entry and a table at 512 x 288 (scale 0.43, 16 px text): on the left a field being typed
// into, its caret lit, and a four-line area holding more lines than it shows; on the right a
// server table with headings, six of nine rows shown, the scroll bar, the fade and the footer.
TEST(UiPassDraw, TextEntryAndTableMatchGolden) {
  ui::UiStrings strings = ui::parse_ui_strings(ui::embedded::strings_json()).value();
  strings["golden.callsign"] = "Callsign";
  strings["golden.notes"] = "Notes";
  strings["golden.server"] = "Server";
  strings["golden.ping"] = "Ping";
  ui::UiContext ctx = ui::build_ui_context(ui::parse_theme(ui::embedded::theme_json()).value(), std::move(strings));
  std::string callsign = "Ve";
  std::string notes =
      "Shields drop a moment after a boost ends, and the lock tone sometimes keeps playing once the "
      "target has left the scope. Seen twice on the habitat map with two bots on each side.";
  const std::string_view servers[] = {"Kestrel Point", "Ashfall", "Meridian", "Lantern Reach", "Outer Ring",
                                      "Cinder Gate",   "Halo Six", "Drift",    "Tallow"};
  const std::string_view pings[] = {"18 ms", "32 ms", "41 ms", "57 ms", "63 ms", "88 ms", "95 ms", "120 ms", "140 ms"};
  const float fractions[] = {0, 0.62f};
  const ui::HeadingEntry headings[] = {{"golden.server", 0}, {"golden.ping", 0.62f}};
  std::vector<ui::UiInputEvent> events;
  std::vector<UiQuad> quads;
  for (int frame = 0; frame < 30; ++frame) {
    if (frame == 29) ctx.time = 0.1f;  // the caret's lit half of its blink
    begin_ui_frame(ctx, 512, 288, events, 1.0f / 60.0f);
    events.clear();
    ui::ui_fill_rect(ctx, ui::UiRect{0, 0, 512, 288}, ctx.theme.panel_bg);
    ctx.layout = ui::LayoutColumn{10, 12, 240};
    ui::ui_text_field_row(ctx, "golden.callsign", callsign, 16, "Pilot name");
    ui::ui_text_area(ctx, "golden.notes", notes, 500, 4);
    ctx.layout = ui::LayoutColumn{262, 12, 240};
    ui::ui_column_headings(ctx, headings);
    ui::ui_paged_list(ctx, "golden.list", std::size(servers), 6, [&](size_t i) {
      const std::string_view cells[] = {servers[i], pings[i]};
      ui::ui_table_row(ctx, servers[i], fractions, cells, i != 3);
    });
    // The field takes the capture by accept, then the rest of the callsign is typed.
    if (frame == 0) {
      ctx.focus = ui::widget_id(ctx, "golden.callsign");
      events.push_back(ui::UiInputEvent::nav(ui::NavAction::Accept));
    }
    if (frame == 1) {
      for (const char c : std::string_view("ga-7")) events.push_back(ui::UiInputEvent::typed(static_cast<uint8_t>(c)));
    }
    ui::take_ui_quads(ctx, quads);
  }
  EXPECT_EQ(callsign, "Vega-7");
  EXPECT_TRUE(ctx.editing.has_value());
  UiRenderer& ui = shared_ui(TextureFormat::Rgba8UnormSrgb);
  const auto img = draw(ui, TextureFormat::Rgba8UnormSrgb, 512, 288, quads, {0.01, 0.015, 0.03, 1});
  EXPECT_TRUE(matches_golden("ui_text_entry_table", img));
}

}  // namespace
}  // namespace ui_pass_test
}  // namespace hv::client::test

namespace hv::client::test {
namespace ui_pass_test {
namespace {

// The main menu once its panels have opened, at the two common window sizes, for a pilot with a
// House: the mark, the phase line with the best ping, the FLY panel with its live and disabled
// rows, the news panel on the first of three items, the supporter card and the link rows, each
// address set. Then the stock settings at 1280 x 720: no news address, the card and the link rows
// dimmed.
TEST(UiPassDraw, MainMenuMatchesGoldens) {
  clear_pilot_profile_slot();
  load_pilot_profile(std::nullopt, std::nullopt);
  ASSERT_TRUE(choose_pilot_house(1));
  ClientSettings linked;
  linked.news_url = "https://halvane.example/news.md";
  linked.site_url = "https://halvane.example/";
  linked.community_url = "https://chat.example/halvane";
  linked.supporter_url = "https://support.example/halvane";
  BrowserEntry listed;
  listed.listing = Listing{"203.0.113.5:27015", "Tessel Yards Night Shift", "arena", "0.1.0-alpha.12", 42, 27016, 5, 8};
  listed.ping = std::chrono::microseconds(38'400);
  struct Case {
    uint32_t w, h;
    const char* golden;
    bool stock;
  };
  for (const Case c : {Case{1280, 720, "menu_main_1280x720", false}, Case{1920, 1080, "menu_main_1920x1080", false},
                       Case{1280, 720, "menu_main_unset_1280x720", true}}) {
    menu::Menu m = menu::new_menu(c.stock ? ClientSettings{} : linked, Profile{}, std::nullopt);
    m.state.offer_house_pick = true;
    if (!c.stock) {
      m.state.news_items = {
          {"2024-05-01", "Patch notes: the corvette rebalance", "Corvettes turn a little slower and their shields "
                                                                "recharge sooner. Bombers carry one more torpedo."},
          {"2024-04-20", "Season two opens", "New maps in rotation."},
          {"2024-04-02", "Welcome, pilots", "The academy opens its doors."}};
      m.state.server_browser.entries = {listed};
    }
    menu::MenuFrame frame;
    for (int i = 0; i < 30; ++i) frame = menu::update_menu(m, c.w, c.h, 1.0f / 60.0f, std::nullopt);
    EXPECT_EQ(m.state.screen.id, menu::kScreenMain);
    ASSERT_FALSE(frame.quads.empty());
    UiRenderer& ui = shared_ui(TextureFormat::Rgba8UnormSrgb);
    set_ui_sprite_draws(ui.sprites, m.ui.sprites);
    const auto img = draw(ui, TextureFormat::Rgba8UnormSrgb, c.w, c.h, frame.quads, {0.01, 0.015, 0.03, 1});
    set_ui_sprite_draws(ui.sprites, std::vector<ui::UiSprite>{});
    EXPECT_TRUE(matches_golden(c.golden, img)) << c.golden;
  }
  clear_pilot_profile_slot();
}

menu::MenuInstant card_clock_now;
menu::MenuInstant card_clock() { return card_clock_now; }

// Thirty menu frames at 60 per second on the given screen, drawn as the player sees them; with
// `backdrop`, over the screen's picture (in the loading card's frame too on the card).
ShotImage draw_menu_screen(menu::Menu& m, uint32_t w, uint32_t h,
                           const std::optional<menu::MatchMenuView>& view = std::nullopt, bool backdrop = false) {
  menu::MenuFrame frame;
  for (int i = 0; i < 30; ++i) {
    card_clock_now += std::chrono::microseconds(16'667);
    frame = menu::update_menu(m, w, h, 1.0f / 60.0f, view);
  }
  EXPECT_FALSE(frame.quads.empty());
  UiRenderer& ui = shared_ui(TextureFormat::Rgba8UnormSrgb);
  set_ui_sprite_draws(ui.sprites, m.ui.sprites);
  if (backdrop) {
    const auto picture = menu::menu_backdrop_picture(m.state);
    EXPECT_TRUE(picture.has_value());
    show_backdrop_picture_now(ui.backdrop, headless().device, headless().queue, picture,
                              menu::menu_backdrop_dim(m.state.screen.id));
    EXPECT_TRUE(ui.backdrop.current.has_value()) << picture.value_or("no picture");
    if (m.state.screen.id == menu::kScreenLoading) ui.backdrop.inset = loading_card_inset(w, h);
  }
  auto img = draw(ui, TextureFormat::Rgba8UnormSrgb, w, h, frame.quads, {0.01, 0.015, 0.03, 1});
  set_ui_sprite_draws(ui.sprites, std::vector<ui::UiSprite>{});
  request_backdrop_picture(ui.backdrop, headless().device, headless().queue, std::nullopt);
  ui.backdrop.inset.reset();
  return img;
}

// The after-match feedback form with a note typed, and the bug report form typing its text.
TEST(UiPassDraw, FeedbackAndBugReportScreensMatchGoldens) {
  menu::Menu feedback = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  menu::open_feedback_screen(feedback);
  feedback.state.feedback_text = "Close fight, good map.";
  EXPECT_TRUE(matches_golden("menu_feedback_320x180", draw_menu_screen(feedback, 320, 180)));
  menu::Menu bug = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  static_cast<void>(menu::open_bug_report_screen(bug));
  bug.state.bug_text = "The hangar door stays shut.";
  EXPECT_TRUE(matches_golden("menu_bug_report_320x180", draw_menu_screen(bug, 320, 180)));
}

// The editors' pick screen, and the unsaved-changes question standing where the side panel stands.
TEST(UiPassDraw, EditorPickScreenAndDiscardPromptMatchGoldens) {
  menu::Menu pick = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  pick.state.back_stack = {{menu::kScreenMain, 0}};
  pick.state.screen.id = menu::kScreenEditors;
  EXPECT_TRUE(matches_golden("menu_editors_320x180", draw_menu_screen(pick, 320, 180)));

  rating::testing::TempDir mods;
  menu::Menu asked = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  asked.state.back_stack = {{menu::kScreenMain, 0}, {menu::kScreenEditors, 0}};
  asked.state.screen.id = menu::kScreenShipEditor;
  asked.state.editor = std::make_shared<EditorState>(init_editor_state(find_data_folder(), mods.path()));
  asked.state.editor->ship_screen.pending = pending::Leave{};
  EXPECT_TRUE(matches_golden("menu_editor_discard_320x180", draw_menu_screen(asked, 320, 180)));
}

// The ship editor on the shipped fighter with its hull section open (the hull beside the panel, its
// guns and bubbles marked, the first part outlined), and the map editor on a small map with an edge.
TEST(UiPassDraw, ShipAndMapEditorViewsMatchGoldens) {
  rating::testing::TempDir mods;
  menu::Menu ship = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  ship.state.back_stack = {{menu::kScreenMain, 0}, {menu::kScreenEditors, 0}};
  ship.state.screen.id = menu::kScreenShipEditor;
  ship.state.editor = std::make_shared<EditorState>(init_editor_state(find_data_folder(), mods.path()));
  ship.state.editor->ship_screen.section = static_cast<uint32_t>(ShipEditorSection::shape);
  EXPECT_TRUE(matches_golden("menu_ship_editor_320x180", draw_menu_screen(ship, 320, 180)));

  menu::Menu map = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  map.state.back_stack = {{menu::kScreenMain, 0}, {menu::kScreenEditors, 0}};
  map.state.screen.id = menu::kScreenMapEditor;
  map.state.editor = std::make_shared<EditorState>(init_editor_state(find_data_folder(), mods.path()));
  MapScreenState& m = map.state.editor->map_screen;
  m.editor.map.bounds = sim::Bounds{5000.0, 4000.0, 1000.0, 300.0, 10.0};
  sim::add_map_object_at(m.editor, sim::MapPlaceKind::asteroid, 1200.0, -600.0);
  sim::add_map_object_at(m.editor, sim::MapPlaceKind::station, -1500.0, 800.0);
  m.selection = sim::add_map_object_at(m.editor, sim::MapPlaceKind::capital, 0.0, 1500.0);
  m.editor.map.objects[0].radius_m = 300.0;
  EXPECT_TRUE(matches_golden("menu_map_editor_320x180", draw_menu_screen(map, 320, 180)));
}

// The music screen on the menu playlist with two mod tracks in the library (the first switched
// on), a lowered and a raised level, and a menu track half played.
TEST(UiPassDraw, MusicScreenMatchesGolden) {
  set_music_library({"zeta_drive", "hollow_sun"});
  ClientSettings settings;
  settings.music.lists[0].on = {"zeta_drive"};
  settings.music.trim_db = {{"hold_the_line_theme", -3}, {"zeta_drive", 6}};
  menu::Menu m = menu::new_menu(settings, Profile{}, std::nullopt);
  m.state.back_stack = {{menu::kScreenMain, 0}, {menu::kScreenSettings, 0}};
  m.state.screen.id = menu::kScreenMusic;
  m.state.music_row = 1;
  publish_music_records(MusicPlayback{"menu_theme", 86.0f, 172.0f, false}, std::nullopt);
  const bool same = matches_golden("menu_music_320x180", draw_menu_screen(m, 320, 180));
  publish_music_records(std::nullopt, std::nullopt);
  set_music_library({});
  EXPECT_TRUE(same);
}

// The game-file download screen over the main menu while a job runs: a quarter of 10 MB in after
// 10 s of the ship packs.
TEST(UiPassDraw, GameFilesDownloadScreenMatchesGolden) {
  menu::Menu m = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  m.state.clock = &card_clock;
  auto shared = std::make_shared<client::PackShared>();
  shared->progress.stage = "fighter";
  shared->progress.bytes_done = 2'500'000;
  shared->progress.bytes_total = 10'000'000;
  shared->progress.files_total = 3;
  shared->progress.started_at = card_clock_now - std::chrono::seconds(10);
  m.state.pack_job = client::PackJobHandle{shared, std::make_shared<std::atomic<bool>>(false)};
  menu::open_game_files_screen(m.state);
  EXPECT_TRUE(matches_golden("menu_game_files_320x180", draw_menu_screen(m, 320, 180)));
}

// The practice set-up as a newcomer first sees it, and the arena's loading card once the match is
// built and 30 frames are drawn, waiting for the GPU: both over their pictures, the card's also in
// its frame.
TEST(UiPassDraw, PracticeScreenAndLoadingCardMatchGoldens) {
  struct Case {
    uint32_t w, h;
    const char* practice;
    const char* card;
  };
  for (const Case c : {Case{1280, 720, "menu_practice_1280x720", "menu_loading_card_1280x720"},
                       Case{320, 180, "menu_practice_320x180", "menu_loading_card_320x180"}}) {
    menu::Menu practice = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    practice.state.back_stack = {{menu::kScreenMain, 0}};
    practice.state.screen.id = menu::kScreenPractice;
    EXPECT_TRUE(matches_golden(c.practice, draw_menu_screen(practice, c.w, c.h, std::nullopt, true)));

    menu::Menu card = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    card.state.clock = &card_clock;
    menu::open_loading_card(card.state, "arena");
    menu::restart_loading_card_timer(card.state);
    EXPECT_TRUE(matches_golden(c.card, draw_menu_screen(card, c.w, c.h, std::nullopt, true)));
    EXPECT_EQ(card.state.warm_frames, 30u);
  }
}

// The join screen with a listed directory: a joinable server, a full one, one of an older build and
// one that did not answer; one address joined lately and one typed in.
TEST(UiPassDraw, JoinScreenMatchesGolden) {
  menu::Menu join = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  join.state.back_stack = {{menu::kScreenMain, 0}};
  join.state.screen.id = menu::kScreenFind;
  const auto listed = [](std::string address, std::string name, std::string map, std::string version,
                         std::uint16_t players, std::optional<std::chrono::nanoseconds> ping) {
    BrowserEntry e;
    e.listing = Listing{std::move(address), std::move(name), std::move(map), std::move(version), 42, 27016,
                        players, 8};
    e.ping = ping;
    return e;
  };
  using std::chrono::microseconds;
  join.state.server_browser.entries = {
      listed("203.0.113.5:27015", "Tessel Yards Night Shift", "arena", "0.1.0-alpha.12", 5, microseconds(38'400)),
      listed("203.0.113.9:27015", "Spindle Brawl", "spindle", "0.1.0-alpha.12", 8, microseconds(61'000)),
      listed("198.51.100.2:27015", "Old Hangar", "the_seam_rift", "0.1.0-alpha.11", 2, microseconds(90'000)),
      listed("198.51.100.7:27015", "Quiet Rift", "event_horizon", "0.1.0-alpha.12", 0, std::nullopt)};
  rank_browser_entries(join.state.server_browser.entries);
  join.state.server_browser.status.kind = menu::BrowserStatusKind::Loaded;
  join.state.settings.recent_servers = {"192.0.2.44:27015"};
  join.state.join_address = "play.example.net";
  EXPECT_TRUE(matches_golden("menu_join_1280x720", draw_menu_screen(join, 1280, 720)));
}

// A quick fight just started, as the player sees it: searching while the server list is not in
// yet, and waiting in the match service's queue with three pilots in it. The focus rests on the
// cancel row, where starting puts it.
TEST(UiPassDraw, QuickFightSearchingAndWaitingMatchGoldens) {
  const auto quick_menu = [] {
    menu::Menu m = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    m.state.back_stack = {{menu::kScreenMain, 0}};
    m.state.screen.id = menu::kScreenQuickFight;
    m.state.quick_session = menu::QuickFightSession{};
    m.state.pending_focus_key = "join.quick_cancel";
    return m;
  };
  menu::Menu searching = quick_menu();
  EXPECT_TRUE(matches_golden("menu_quick_search_1280x720", draw_menu_screen(searching, 1280, 720)));

  menu::Menu waiting = quick_menu();
  auto [tx, rx] = make_channel<QuickMatchProgress>();
  ASSERT_TRUE(tx.send(quick_match::Waiting{3}));
  waiting.state.quick_job.emplace(JobKind::quick_match, std::move(rx), std::make_shared<std::atomic<bool>>(false));
  EXPECT_TRUE(matches_golden("menu_quick_waiting_1280x720", draw_menu_screen(waiting, 1280, 720)));
  EXPECT_TRUE(waiting.state.quick_session);
}

// The Instruct screen with three sample lessons (one taken by another Instructor) under a declined
// take, and its asking panel while a pupil is asked.
TEST(UiPassDraw, InstructListAndAskingPanelMatchGoldens) {
  menu::Menu list = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  list.state.back_stack = {{menu::kScreenMain, 0}};
  list.state.screen.id = menu::kScreenInstruct;
  menu::set_lesson_list(list.state, {{"l-1", "Kestrel", "arena", 125, false},
                                     {"l-2", "Vesper", "the_seam_rift", 59, true},
                                     {"l-3", "Orrin", "spindle", 600, false}});
  menu::preview_take_declined(list.state, "Wren");
  list.state.pupil_callsign = "Pilot 7";
  EXPECT_TRUE(matches_golden("menu_instruct_1280x720", draw_menu_screen(list, 1280, 720)));

  menu::Menu asking = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  asking.state.back_stack = {{menu::kScreenMain, 0}};
  asking.state.screen.id = menu::kScreenInstruct;
  menu::preview_instruct_asking(asking.state, "Kestrel");
  EXPECT_TRUE(matches_golden("menu_instruct_asking_1280x720", draw_menu_screen(asking, 1280, 720)));
}

// The match creator as the player sees it: the form with three maps offered by the service, a
// server starting for 12 s of interface time, and an attempt that failed while its server started.
TEST(UiPassDraw, CreatorFormRunningAndFailedMatchGoldens) {
  const auto creator_menu = [] {
    menu::Menu m = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    m.state.clock = &card_clock;
    m.state.back_stack = {{menu::kScreenMain, 0}};
    m.state.screen.id = menu::kScreenCreate;
    m.state.creator_options.emplace();
    m.state.creator_options->maps = {"arena", "spindle", "event_horizon"};
    m.state.creator_options->max_players = 12;
    return m;
  };
  menu::Menu form = creator_menu();
  EXPECT_TRUE(matches_golden("menu_create_1280x720", draw_menu_screen(form, 1280, 720)));

  menu::Menu running = creator_menu();
  menu::preview_creator_job(running.state, 12, std::nullopt);
  running.ui.time = 11.5f;  // 30 frames later the interface has run 12 s
  EXPECT_TRUE(matches_golden("menu_create_progress_1280x720", draw_menu_screen(running, 1280, 720)));
  EXPECT_TRUE(running.state.creator_job);

  menu::Menu failed = creator_menu();
  menu::preview_creator_job(failed.state, 42, "No room in that region right now. Try the other region or Quick Fight.");
  EXPECT_TRUE(matches_golden("menu_create_failed_1280x720", draw_menu_screen(failed, 1280, 720)));
}

// The lobby seated in the warm-up of a three-pilot arena match with a part changed; the lobby after
// a join went unanswered four times; and the arming screen for that match, the changed gun against
// the stock ship.
TEST(UiPassDraw, LobbyFailedLobbyAndArmingMatchGoldens) {
  const menu::MatchMenuView match = menu::sample_lobby_preview();
  menu::Menu lobby = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  lobby.state.clock = &card_clock;
  lobby.state.screen.id = menu::kScreenLobby;
  lobby.state.join_address = "203.0.113.5:27015";
  EXPECT_TRUE(matches_golden("menu_lobby_1280x720", draw_menu_screen(lobby, 1280, 720, match)));

  menu::Menu failed = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  failed.state.clock = &card_clock;
  failed.state.screen.id = menu::kScreenLobby;
  failed.state.join_address = "203.0.113.5:27015";
  failed.state.pending_join = menu::PendingJoin{"203.0.113.5:27015", std::nullopt};
  failed.state.join_attempts = menu::kJoinRequestsMax;
  failed.state.join_attempt_at = card_clock_now - menu::kJoinRepeat;
  EXPECT_TRUE(matches_golden("menu_lobby_failed_1280x720", draw_menu_screen(failed, 1280, 720)));

  menu::Menu arming = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  arming.state.clock = &card_clock;
  arming.state.screen.id = menu::kScreenArming;
  arming.state.back_stack = {{menu::kScreenLobby, 0}};
  EXPECT_TRUE(matches_golden("menu_arming_1280x720", draw_menu_screen(arming, 1280, 720, match)));
  EXPECT_EQ(arming.state.arming_choice, (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
}

// The pilot profile and the House screens as the player sees them on 2026-10-25: a rated pilot of
// House Tessel with the change still open, the pick with Tessel in view, and the confirm of Tessel.
int64_t golden_house_clock() { return 1'792'886'400; }

class UiPassHouseScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_pilot_profile_slot();
    PilotProfile p;
    p.key = std::string(64, 'c');
    p.callsign = "Vega-7";
    p.house = 2;
    RatingCard card;
    card.rating = 1240;
    card.rank = 5;
    card.progress = 62;
    card.matches = 31;
    card.wins = 17;
    card.kills = 88;
    card.deaths = 40;
    card.delta = 12;
    p.card = card;
    ASSERT_TRUE(save_pilot_profile(dir.path() / "pilot.json", p));
    load_pilot_profile(dir.path(), std::nullopt);
  }
  void TearDown() override { clear_pilot_profile_slot(); }
  menu::Menu on_screen(uint8_t id, std::vector<menu::MenuScreen> under) {
    menu::Menu m = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    m.state.system_clock = &golden_house_clock;
    m.state.screen.id = id;
    m.state.back_stack = std::move(under);
    m.state.profile_callsign = "Vega-7";
    m.state.focused_house = 2;
    m.state.confirm_house = 2;
    return m;
  }
  rating::testing::TempDir dir;
};

TEST_F(UiPassHouseScreens, ProfilePickAndConfirmMatchGoldens) {
  menu::Menu profile = on_screen(menu::kScreenProfile, {{menu::kScreenMain, 0}});
  EXPECT_TRUE(matches_golden("menu_profile_1280x720", draw_menu_screen(profile, 1280, 720)));
  menu::Menu pick = on_screen(menu::kScreenHousePick, {{menu::kScreenMain, 0}, {menu::kScreenProfile, 0}});
  EXPECT_TRUE(matches_golden("menu_house_pick_1280x720", draw_menu_screen(pick, 1280, 720)));
  menu::Menu confirm = on_screen(menu::kScreenHouseConfirm,
                                 {{menu::kScreenMain, 0}, {menu::kScreenProfile, 0}, {menu::kScreenHousePick, 0}});
  EXPECT_TRUE(matches_golden("menu_house_confirm_1280x720", draw_menu_screen(confirm, 1280, 720)));
}

// The settings screens with the stock settings, each opened from the Match tab: the Match tab
// (no match service or news address set), the video screen on a monitor of three sizes and the
// sound screen.
TEST(UiPassDraw, SettingsVideoAndSoundScreensMatchGoldens) {
  struct Case {
    uint8_t screen;
    const char* golden;
  };
  for (const Case c : {Case{menu::kScreenSettings, "menu_settings_1280x720"}, Case{menu::kScreenVideo, "menu_video_1280x720"},
                       Case{menu::kScreenAudio, "menu_sound_1280x720"}}) {
    menu::Menu m = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    m.state.back_stack = {{menu::kScreenMain, 0}};
    if (c.screen != menu::kScreenSettings) m.state.back_stack.push_back({menu::kScreenSettings, 0});
    m.state.screen.id = c.screen;
    m.state.display_resolutions = {{2560, 1440}, {1920, 1080}, {1280, 720}};
    EXPECT_TRUE(matches_golden(c.golden, draw_menu_screen(m, 1280, 720))) << c.golden;
  }
}

// The video screen in windows too small for all its rows, walked down to Back with the keys: the
// rows scroll inside the panel, Back shows whole and focused, the mark says more rows lie above,
// and nothing of the rows is drawn past the panel's frame.
TEST(UiPassDraw, VideoScreenScrolledToBackMatchesGoldens) {
  struct Case {
    uint32_t w, h;
    const char* golden;
  };
  for (const Case c : {Case{1152, 648, "menu_video_1152x648_back"}, Case{640, 360, "menu_video_640x360_back"}}) {
    menu::Menu m = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    m.state.back_stack = {{menu::kScreenMain, 0}, {menu::kScreenSettings, 0}};
    m.state.screen.id = menu::kScreenVideo;
    m.state.display_resolutions = {{2560, 1440}, {1920, 1080}, {1280, 720}};
    std::string focused;
    for (int press = 0; press < 40 && focused != "menu.back"; ++press) {
      menu::menu_handle_key(m, std::nullopt, "Down", std::nullopt);
      menu::update_menu(m, c.w, c.h, 1.0f / 60.0f, std::nullopt);
      for (const ui::WidgetRecord& r : m.ui.widgets) {
        if (m.ui.focus == r.id) focused = r.label;
      }
    }
    ASSERT_EQ(focused, "menu.back") << c.golden;
    EXPECT_TRUE(matches_golden(c.golden, draw_menu_screen(m, c.w, c.h))) << c.golden;
  }
}

// The key binding screens: the pages as the Keys tab opens them, the second page of the list with
// the shipped keys, and the prompt of a capture for Fire started from it.
TEST(UiPassDraw, KeyBindingScreensMatchGoldens) {
  menu::Menu pages = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  pages.state.back_stack = {{menu::kScreenMain, 0}, {menu::kScreenSettings, 0}};
  pages.state.screen.id = menu::kScreenKeyPages;
  EXPECT_TRUE(matches_golden("menu_keys_1280x720", draw_menu_screen(pages, 1280, 720)));

  const auto text = read_text_file(std::filesystem::path(HV_SOURCE_DIR) / "data/input/default_profile.json",
                                   kMaxInputProfileBytes);
  ASSERT_TRUE(text) << text.error();
  const auto shipped = validate_input_profile(*text);
  ASSERT_TRUE(shipped);
  menu::Menu list = menu::new_menu(ClientSettings{}, *shipped, std::nullopt);
  list.state.back_stack = {{menu::kScreenMain, 0}, {menu::kScreenSettings, 0}, {menu::kScreenKeyPages, 0}};
  list.state.screen = {menu::kScreenKeyList, 1};
  EXPECT_TRUE(matches_golden("menu_key_list_1280x720", draw_menu_screen(list, 1280, 720)));

  menu::start_key_capture(list.state, 9);
  EXPECT_TRUE(matches_golden("menu_capture_prompt_1280x720", draw_menu_screen(list, 1280, 720)));
}

// The controller screens with the shipped controls: the controls and axes screens showing the
// flight stick's entry (the controls screen on its pitch binding), and the buttons screen on the
// gamepad's first page.
TEST(UiPassDraw, ControllerScreensMatchGoldens) {
  const auto text = read_text_file(std::filesystem::path(HV_SOURCE_DIR) / "data/input/default_profile.json",
                                   kMaxInputProfileBytes);
  ASSERT_TRUE(text) << text.error();
  const auto shipped = validate_input_profile(*text);
  ASSERT_TRUE(shipped);
  struct Case {
    uint8_t screen;
    size_t device;
    const char* golden;
  };
  for (const Case c : {Case{menu::kScreenControls, 1, "menu_controls_1280x720"},
                       Case{menu::kScreenAxes, 1, "menu_axes_1280x720"},
                       Case{menu::kScreenButtons, 0, "menu_buttons_1280x720"}}) {
    menu::Menu m = menu::new_menu(ClientSettings{}, *shipped, std::nullopt);
    m.state.back_stack = {{menu::kScreenMain, 0}, {menu::kScreenSettings, 0}};
    m.state.screen.id = c.screen;
    m.state.selected_device = c.device;
    m.state.selected_axis = 1;
    ASSERT_EQ(m.state.input_profile.devices.at(c.device).device, c.device == 1 ? "stick" : "gamepad");
    EXPECT_TRUE(matches_golden(c.golden, draw_menu_screen(m, 1280, 720))) << c.golden;
    EXPECT_FALSE(m.state.input_profile_dirty) << c.golden;
  }
}

}  // namespace
}  // namespace ui_pass_test
}  // namespace hv::client::test

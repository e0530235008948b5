/*
 * Checks how instructor callouts become on-screen cards and key hints. callout_key_hint picks a
 * gamepad label or a keyboard key name for a callout line. draw_callout_overlay turns a
 * PupilCallouts queue into solid and glyph quads whose sizes, positions and fades follow from the
 * window size and each entry's age. The fixture pins the global HUD scale at 1, restores it after
 * each test, and gives boost a key so the Boost line has a hint. Tests index solids and text runs
 * by draw order: per card a fill, four borders and, on the newest only, an accent, then any key
 * box.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/hud/callout_overlay.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/input/profile.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/tests/hud/probe_font.hpp"
#include "hv_net/client_messages.hpp"

namespace hv::client {
namespace hud_callout_overlay_test {
namespace {

using net::CallOutLine;
using testing::DrawnText;
using testing::drawn_texts;
using testing::probe_font;

// Base card fill; a card's fill alpha is 0.55 times its fade, and only the newest card's accent
// uses kAccent.
constexpr ui::Colour kCardFill{0.043f, 0.055f, 0.075f, 0.55f};
constexpr ui::Colour kAccent{0.784f, 0.294f, 0.839f, 1};
constexpr ui::Colour kText{0.95f, 0.96f, 0.98f, 1};
constexpr ui::Colour kLabel{0.62f, 0.66f, 0.72f, 1};

// Copies a colour with its alpha replaced, giving the faded colours the tests expect.
ui::Colour with_alpha(ui::Colour c, float a) {
  c[3] = a;
  return c;
}
ui::Colour colour_of(const ui::UiQuad& q) { return {q.r, q.g, q.b, q.a}; }

// Keeps only solid quads, in draw order, so tests can index fills, borders, accent and key box
// without the glyphs.
std::vector<ui::UiQuad> solids(const std::vector<ui::UiQuad>& quads) {
  std::vector<ui::UiQuad> out;
  std::copy_if(quads.begin(), quads.end(), std::back_inserter(out),
               [](const ui::UiQuad& q) { return q.kind == ui::kQuadSolid; });
  return out;
}

TEST(CalloutHint, GamepadLabelThenKeyNameThenNothing) {
  const KeyBindings keys;  // chaff "H", power_weapons "Up", boost "" (no default)
  const std::vector<ButtonBinding> chaff_on_lb = {{4, ButtonAction::chaff}};
  const std::vector<ButtonBinding> chaff_on_14 = {{14, ButtonAction::chaff}, {4, ButtonAction::chaff}};
  // Fire on button 1 is skipped; of the two chaff bindings the earlier, button 2, gives the label.
  const std::vector<ButtonBinding> first_wins = {{1, ButtonAction::fire}, {2, ButtonAction::chaff},
                                                 {4, ButtonAction::chaff}};
  const std::vector<ButtonBinding> everything = {{0, ButtonAction::boost}, {4, ButtonAction::chaff},
                                                 {13, ButtonAction::nearest_target}};
  using Pad = std::optional<std::span<const ButtonBinding>>;
  struct Case {
    CallOutLine line;
    Pad pad;
    std::optional<std::string> want;
  };
  // The first binding for the line's action decides: button 4 reads LB, 2 X, 13 Right, 0 A; a
  // button without a label, no pad or an empty pad falls back to the key name, and lines with no
  // bound action give nothing.
  const Case cases[] = {
      {CallOutLine::ChaffNow, chaff_on_lb, "LB"},
      {CallOutLine::ChaffNow, first_wins, "X"},
      {CallOutLine::ChaffNow, chaff_on_14, "H"},  // the first binding has no label: the key
      {CallOutLine::ChaffNow, std::nullopt, "H"},
      {CallOutLine::ChaffNow, std::span<const ButtonBinding>{}, "H"},
      {CallOutLine::TargetNearest, everything, "Right"},
      {CallOutLine::PowerToWeapons, everything, "Up"},  // no gamepad action: always the key
      {CallOutLine::Boost, std::nullopt, std::nullopt},  // an empty key name gives no box
      {CallOutLine::Boost, everything, "A"},
      {CallOutLine::Break, everything, std::nullopt},
      {CallOutLine::PullUp, everything, std::nullopt},
      {CallOutLine::Good, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(callout_key_hint(c.line, keys, c.pad), c.want) << net::call_out_text(c.line);
  }
}

class CalloutOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    set_hud_scale(1.0f);
    // Boost has no default key; giving it one lets the Boost line draw a key box.
    keys.boost = "LeftShift";
  }
  void TearDown() override { set_hud_scale(1.0f); }
  const ui::FontAtlas font = probe_font();
  KeyBindings keys;

  // Entries go in as given with their ages; the last one is the newest and is drawn on top.
  static PupilCallouts queue(std::initializer_list<std::pair<CallOutLine, float>> entries) {
    PupilCallouts q;
    for (const auto& [line, age] : entries) q.entries.push_back({age, static_cast<std::uint8_t>(line)});
    return q;
  }
  std::vector<ui::UiQuad> draw(const PupilCallouts& q, float w, float h) const {
    return draw_callout_overlay(q, font, w, h, keys, std::nullopt);
  }
};

TEST_F(CalloutOverlay, NewestCardOnTopAndLargerWithSizesFromTheWindow) {
  struct Case {
    float height;
    float newest;
    float older;
  };
  // Text size is 1/60 of the height for the newest card and 1/72 for older ones, with an 11 px
  // floor: 1080 gives 18 and 15, 540 gives 11 for both.
  for (const Case& c : {Case{1080, 18, 15}, Case{540, 11, 11}, Case{2160, 36, 30}}) {
    SCOPED_TRACE(c.height);
    const auto quads = draw(queue({{CallOutLine::Good, 1.0f}, {CallOutLine::Break, 0.5f}}), 1920, c.height);
    const auto drawn = drawn_texts(quads);
    // Two runs per card, label then text, newest card first.
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[1].text, "Break!");
    EXPECT_EQ(drawn[3].text, "Good.");
    // Each card: the label at 0.7 of the text size, the text at the size (probe glyphs are one em high).
    const auto height_of = [&](const DrawnText& t) {
      // Finds the glyph at the run's start corner; requiring non-zero red skips quads there whose
      // red is zero, so a coloured glyph is measured.
      const auto q = std::find_if(quads.begin(), quads.end(), [&](const ui::UiQuad& g) {
        return g.kind == ui::kQuadGlyph && g.x0 == t.x && g.y0 == t.y && g.r != 0.0f;
      });
      return q->y1 - q->y0;
    };
    EXPECT_FLOAT_EQ(height_of(drawn[1]), c.newest);
    EXPECT_FLOAT_EQ(height_of(drawn[3]), c.older);
    // The newest card is 1.55 sizes tall from 0.17 of the height; 0.4 newest sizes below it, the
    // older text sits 0.275 older sizes into its card.
    const float newest_card = c.newest + 0.55f * c.newest;
    EXPECT_FLOAT_EQ(solids(quads)[0].y0, 0.17f * c.height);
    EXPECT_NEAR(drawn[3].y, 0.17f * c.height + newest_card + 0.4f * c.newest + 0.275f * c.older, 1e-3);
    EXPECT_EQ(drawn[1].colour, kText);
    EXPECT_EQ(drawn[3].colour, with_alpha(kText, 0.6f));
  }
}

TEST_F(CalloutOverlay, CardsFadeOverTheFourthSecondButTheAccentStays) {
  struct Case {
    float newest_age;
    float older_age;
    float newest_alpha;
    float older_alpha;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Alpha is 1 up to 3 s, then falls linearly to 0 at 4 s (3.5 gives 0.5, 3.75 gives 0.25); an
  // older card is further scaled by 0.6, so 3.5 gives 0.3.
  const Case cases[] = {{0.0f, 3.0f, 1.0f, 0.6f}, {3.5f, 3.5f, 0.5f, 0.3f}, {3.75f, 2.0f, 0.25f, 0.6f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newest_age);
    const auto quads =
        draw(queue({{CallOutLine::Break, c.older_age}, {CallOutLine::PullUp, c.newest_age}}), 1920, 1080);
    const auto fills = solids(quads);
    // Newest card: fill, four borders, accent; then the older card: fill and four borders.
    ASSERT_EQ(fills.size(), 11u);
    EXPECT_EQ(colour_of(fills[0]), with_alpha(kCardFill, 0.55f * c.newest_alpha));
    EXPECT_EQ(fills[1].a, c.newest_alpha);
    // The accent keeps its full colour whatever the fade and is 2 px wide.
    EXPECT_EQ(colour_of(fills[5]), kAccent);
    EXPECT_FLOAT_EQ(fills[5].x1 - fills[5].x0, 2.0f);
    EXPECT_EQ(fills[6].a, 0.55f * c.older_alpha);
    const auto drawn = drawn_texts(quads);
    EXPECT_EQ(drawn[0].colour, with_alpha(kLabel, c.newest_alpha));
    EXPECT_EQ(drawn[1].colour, with_alpha(kText, c.newest_alpha));
    EXPECT_EQ(drawn[3].colour, with_alpha(kText, c.older_alpha));
  }

  // Faded out (or an age that cannot be read): nothing drawn, but the next card keeps its place.
  for (const float gone : {4.0f, 7.0f, nan}) {
    const auto quads = draw(queue({{CallOutLine::Good, 0.0f}, {CallOutLine::Break, gone}}), 1920, 1080);
    const auto drawn = drawn_texts(quads);
    ASSERT_EQ(drawn.size(), 2u) << gone;
    EXPECT_EQ(drawn[1].text, "Good.");
    EXPECT_GT(solids(quads)[0].y0, 0.17f * 1080.0f) << "the older card stays below the newest's place";
    EXPECT_EQ(std::count_if(quads.begin(), quads.end(), [](const ui::UiQuad& q) { return colour_of(q) == kAccent; }),
              0)
        << "only the newest card has the accent";
  }
}

TEST_F(CalloutOverlay, KeyBoxFollowsTheTextAndOnlyLinesWithAHintHaveOne) {
  struct Case {
    CallOutLine line;
    const char* hint;  // nullptr: no box
  };
  const Case cases[] = {{CallOutLine::Break, nullptr},
                        {CallOutLine::PullUp, nullptr},
                        {CallOutLine::Good, nullptr},
                        {CallOutLine::Boost, "LeftShift"},
                        {CallOutLine::PowerToWeapons, "Up"}};
  // Text size at 1080 px; probe glyphs advance half a size, and the hint is drawn at 0.7 size.
  const float d = 18.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(net::call_out_text(c.line));
    const auto quads = draw(queue({{c.line, 0.0f}}), 1920, 1080);
    const auto fills = solids(quads);
    const auto drawn = drawn_texts(quads);
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, "INSTRUCTOR");
    EXPECT_EQ(drawn[1].text, net::call_out_text(c.line));
    if (!c.hint) {
      // No hint: fill, four borders and accent, with only label and text.
      EXPECT_EQ(fills.size(), 6u);
      EXPECT_EQ(drawn.size(), 2u);
      continue;
    }
    // With a hint, four more solids frame the key and the key name is a third run.
    ASSERT_EQ(fills.size(), 10u);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[2].text, c.hint);
    const float text_end = drawn[1].x + static_cast<float>(drawn[1].text.size()) * 0.5f * d;
    const float hint_w = static_cast<float>(drawn[2].text.size()) * 0.5f * 0.7f * d;
    const ui::UiQuad& top = fills[6];
    // The box starts 0.6 sizes after the text, leaves 0.3 sizes on each side of the hint and spans
    // one size from 0.325 sizes below the card top.
    EXPECT_NEAR(top.x0, text_end + 0.6f * d, 1e-3);
    EXPECT_NEAR(top.x1, text_end + 0.6f * d + hint_w + 0.6f * d, 1e-3);
    EXPECT_NEAR(top.y0, 0.17f * 1080 + 0.325f * d, 1e-3);
    EXPECT_NEAR(fills[7].y1, 0.17f * 1080 + 1.325f * d, 1e-3);
    EXPECT_NEAR(drawn[2].x, top.x0 + 0.3f * d, 1e-3);
    // The card ends 0.55 D after the box, centred in the window.
    const ui::UiQuad& card = fills[0];
    EXPECT_NEAR(card.x1, top.x1 + 0.55f * d, 1e-3);
    EXPECT_NEAR(card.x0 + card.x1, 1920.0f, 1e-3);
  }
}

TEST_F(CalloutOverlay, ACardNeverPassesAThirdOfTheWindow) {
  // At 1920 px the whole line fits in 0.34 of the width; at 400 and 120 px the text is cut and
  // ends in dots.
  for (const float w : {1920.0f, 400.0f, 120.0f}) {
    SCOPED_TRACE(w);
    const auto quads = draw(queue({{CallOutLine::TargetNearest, 0.0f}}), w, 1080);
    const ui::UiQuad card = solids(quads)[0];
    EXPECT_LE(card.x1 - card.x0, 0.34f * w + 1e-3f);
    const auto drawn = drawn_texts(quads);
    if (w < 1920.0f) {
      ASSERT_GE(drawn.size(), 2u);
      EXPECT_TRUE(drawn[1].text.ends_with("...")) << drawn[1].text;
    } else {
      EXPECT_EQ(drawn[1].text, "Target the nearest.");
    }
  }
}

TEST_F(CalloutOverlay, GamepadBindingsReachTheCard) {
  // A pad binding passed to the draw call puts LB in the box where the key name H would be.
  const std::vector<ButtonBinding> pad = {{4, ButtonAction::chaff}};
  const auto quads = draw_callout_overlay(queue({{CallOutLine::ChaffNow, 0.0f}}), font, 1920, 1080, keys,
                                          std::span<const ButtonBinding>(pad));
  EXPECT_EQ(drawn_texts(quads).back().text, "LB");
}

TEST_F(CalloutOverlay, QueueKeepsTheNewestTwoAndDropsThemAtFourSeconds) {
  // push adds an entry at age 0 and age_by ages every entry; once two newer entries exist, Break
  // is no longer drawn.
  PupilCallouts q;
  q.push(static_cast<std::uint8_t>(CallOutLine::Break));
  q.push(static_cast<std::uint8_t>(CallOutLine::Boost));
  q.age_by(1.0);
  q.push(static_cast<std::uint8_t>(CallOutLine::Good));
  const auto drawn = drawn_texts(draw(q, 1920, 1080));
  // Two cards of label and text plus Boost's key hint make five runs.
  ASSERT_EQ(drawn.size(), 5u);
  EXPECT_EQ(drawn[1].text, "Good.");
  EXPECT_EQ(drawn[3].text, "Boost.");
  // Three more seconds take Boost to 4 s, where it drops, and Good to 3 s, still shown alone.
  q.age_by(3.0);
  EXPECT_EQ(drawn_texts(draw(q, 1920, 1080)).size(), 2u) << "Boost. reached 4 s and is gone";
}

}  // namespace
}  // namespace hud_callout_overlay_test
}  // namespace hv::client

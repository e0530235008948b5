/*
 * Tests the instructor panel's flat quad output: the header card with pupil and delay, the pupil's
 * stick markers on three input bars, the call-out key list, and how sizes follow the window. Quads
 * are told apart only by their colour, and texts come from the probe font's read-back. One unit u
 * is the window height over 1080 at HUD scale 1, so every expected size is written in u.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/hud/instructor_panel.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/tests/hud/probe_font.hpp"
#include "hv_net/client_messages.hpp"

namespace hv::client {
namespace hud_instructor_panel_test {
namespace {

using testing::DrawnText;
using testing::drawn_texts;
using testing::probe_font;

// Compared with ==, so these must equal the panel's colours exactly for markers() and the colour
// checks to find anything.
constexpr ui::Colour kMarker{0.784f, 0.294f, 0.839f, 1};
constexpr ui::Colour kBorder{0.788f, 0.82f, 0.863f, 1};
constexpr ui::Colour kGrey{0.62f, 0.66f, 0.72f, 1};
constexpr ui::Colour kWhite{0.95f, 0.96f, 0.98f, 1};
constexpr ui::Colour kBoostOn{0.95f, 0.7f, 0.2f, 1};

ui::Colour colour_of(const ui::UiQuad& q) { return {q.r, q.g, q.b, q.a}; }

// Markers are picked out solely by their colour.
std::vector<ui::UiQuad> markers(const std::vector<ui::UiQuad>& quads) {
  std::vector<ui::UiQuad> out;
  std::copy_if(quads.begin(), quads.end(), std::back_inserter(out),
               [](const ui::UiQuad& q) { return colour_of(q) == kMarker; });
  return out;
}

// First text equal to the given one, or nullptr.
const DrawnText* find(const std::vector<DrawnText>& texts, std::string_view text) {
  const auto it = std::find_if(texts.begin(), texts.end(), [&](const DrawnText& t) { return t.text == text; });
  return it == texts.end() ? nullptr : &*it;
}

class InstructorPanel : public ::testing::Test {
 protected:
  // Reset on both sides because every expected size assumes HUD scale 1.
  void SetUp() override { set_hud_scale(1.0f); }
  void TearDown() override { set_hud_scale(1.0f); }
  const ui::FontAtlas font = probe_font();
};

TEST_F(InstructorPanel, HeaderNamesThePupilOrWaitsAndShowsTheDelay) {
  const float u = 1.0f;  // a 1080-pixel window at HUD scale 1
  for (const bool known : {false, true}) {
    SCOPED_TRACE(known);
    const std::optional<CoachedPupil> pupil =
        known ? std::optional<CoachedPupil>(CoachedPupil{"Wren", 3}) : std::nullopt;
    const auto quads = draw_instructor_panel(font, 1920, 1080, pupil, std::nullopt, 0.0f, pupil_view_delay_s(0.1));
    const auto drawn = drawn_texts(quads);
    ASSERT_GE(drawn.size(), 3u);
    const std::string name = known ? "Wren" : "waiting for a pupil";
    EXPECT_EQ(drawn[0].text, "INSTRUCTING  ");
    EXPECT_EQ(drawn[1].text, name);
    EXPECT_EQ(drawn[2].text, "  PUPIL VIEW +0.1 s");
    EXPECT_EQ(drawn[0].colour, kGrey);
    EXPECT_EQ(drawn[1].colour, kWhite);
    // Side by side, the card centred around them with 10 u on each side.
    const float a = 13 * 0.5f * 12 * u;
    const float b = static_cast<float>(name.size()) * 0.5f * 16 * u;
    const float c = 19 * 0.5f * 12 * u;
    const float x0 = (1920 - (a + b + c + 20 * u)) / 2;
    EXPECT_FLOAT_EQ(quads[0].x0, x0);
    // The card is 31 u tall.
    EXPECT_FLOAT_EQ(quads[0].y1 - quads[0].y0, 31 * u);
    EXPECT_FLOAT_EQ(drawn[0].x, x0 + 10 * u);
    EXPECT_FLOAT_EQ(drawn[1].x, x0 + 10 * u + a);
    EXPECT_FLOAT_EQ(drawn[2].x, x0 + 10 * u + a + b);
    // The card's line sits at 0.17 of the height, 183.6 px, with the name 5 u and the delay 7 u
    // below it.
    EXPECT_FLOAT_EQ(drawn[1].y, 0.17f * 1080 + 5 * u);
    EXPECT_FLOAT_EQ(drawn[2].y, 0.17f * 1080 + 7 * u);
  }
  // 0.3 goes in and 0.2 comes out, so the shown delay is not the value passed through unchanged.
  EXPECT_DOUBLE_EQ(pupil_view_delay_s(0.3), 0.2);
}

TEST_F(InstructorPanel, StickMarkersSitOnTheBarForFreshInputsOnly) {
  const float w = 1920;
  const float u = 1.0f;
  // Panel at 0.78 w = 1497.6; the bars start after 10 u, a five-character label 40 u wide, and
  // another 10 u: bx0 = 1557.6, bx1 = 1910, cx = 1733.8.
  const float px = 0.78f * w;
  const float bx0 = px + 10 * u + 5 * 0.5f * 16 * u + 10 * u;
  const float bx1 = w - 10 * u;
  const float cx = (bx0 + bx1) / 2;
  // 127 and -127 land exactly on the bar's ends; the true first field shows as BOOST ON.
  const PupilInputsSeen held{true, 127, -127, 0};
  // An age of 0.5 s still counts as fresh.
  const auto fresh = draw_instructor_panel(font, w, 1080, std::nullopt, held, 0.5f, 0.1);
  const auto m = markers(fresh);
  ASSERT_EQ(m.size(), 3u);
  const float want[] = {bx1, bx0, cx};  // roll right end, pitch left end, yaw on the centre tick
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR((m[k].x0 + m[k].x1) / 2, want[k], 1e-3) << k;
    EXPECT_FLOAT_EQ(m[k].x1 - m[k].x0, 5.0f);
  }
  EXPECT_NEAR((m[1].y0 + m[1].y1) / 2 - (m[0].y0 + m[0].y1) / 2, 26 * u, 1e-3) << "rows 26 u apart";
  const auto texts = drawn_texts(fresh);
  ASSERT_NE(find(texts, "BOOST ON"), nullptr);
  EXPECT_EQ(find(texts, "BOOST ON")->colour, kBoostOn);

  const PupilInputsSeen beyond{false, -128, 0, 0};
  const auto left = markers(draw_instructor_panel(font, w, 1080, std::nullopt, beyond, 0.0f, 0.1));
  // -128 maps a little past the left end rather than clamping to it; a false first field shows
  // BOOST OFF.
  EXPECT_LT((left[0].x0 + left[0].x1) / 2, bx0) << "-128 lies a little past the left end";
  EXPECT_NE(find(drawn_texts(draw_instructor_panel(font, w, 1080, std::nullopt, beyond, 0.0f, 0.1)), "BOOST OFF"),
            nullptr);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Stale {
    std::optional<PupilInputsSeen> inputs;
    float age;
  };
  // Ages 1 and 30, a NaN age and missing inputs all count as stale: no markers and a grey "BOOST
  // --".
  for (const Stale& s : {Stale{held, 1.0f}, Stale{held, 30.0f}, Stale{held, nan}, Stale{std::nullopt, 0.0f}}) {
    const auto quads = draw_instructor_panel(font, w, 1080, std::nullopt, s.inputs, s.age, 0.1);
    EXPECT_TRUE(markers(quads).empty()) << s.age;
    const auto stale_texts = drawn_texts(quads);
    const DrawnText* boost = find(stale_texts, "BOOST --");
    ASSERT_NE(boost, nullptr) << s.age;
    EXPECT_EQ(boost->colour, kGrey);
  }
}

TEST_F(InstructorPanel, ListsEveryCallOutKeyInOrder) {
  const auto drawn = drawn_texts(draw_instructor_panel(font, 1920, 1080, std::nullopt, std::nullopt, 0.0f, 0.1));
  const std::string keys = "123456789BQER";
  const auto first = std::find_if(drawn.begin(), drawn.end(), [](const DrawnText& t) { return t.text == "CALL-OUTS"; });
  ASSERT_NE(first, drawn.end());
  // CALL-OUTS is followed by 13 key and text pairs that run to the end of the text list.
  ASSERT_EQ(drawn.end() - first, 1 + 2 * 13);
  for (std::size_t line = 0; line < 13; ++line) {
    const DrawnText& key = *(first + 1 + 2 * static_cast<std::ptrdiff_t>(line));
    const DrawnText& text = *(first + 2 + 2 * static_cast<std::ptrdiff_t>(line));
    EXPECT_EQ(key.text, keys.substr(line, 1));
    EXPECT_EQ(key.colour, kBorder);
    // Texts follow the call-out enum in order, one per key.
    EXPECT_EQ(text.text, net::call_out_text(static_cast<net::CallOutLine>(line)));
    EXPECT_EQ(text.colour, kWhite);
    EXPECT_FLOAT_EQ(text.y - key.y, 0.0f);
    if (line > 0) {
      // first + 2 * line - 1 is the previous row's key, so key rows are 26 px apart.
      EXPECT_NEAR(key.y - (first + 2 * static_cast<std::ptrdiff_t>(line) - 1)->y, 26.0f, 1e-3);
    }
  }
}

TEST_F(InstructorPanel, HalfTheWindowHalvesEverySizeAndNothingLeavesThePanel) {
  const PupilInputsSeen held{true, 40, -90, 12};
  const auto big = draw_instructor_panel(font, 1920, 1080, CoachedPupil{"Wren", 0}, held, 0.0f, 0.1);
  const auto small = draw_instructor_panel(font, 960, 540, CoachedPupil{"Wren", 0}, held, 0.0f, 0.1);
  ASSERT_EQ(big.size(), small.size());
  for (std::size_t i = 0; i < big.size(); ++i) {
    // Only glyph quads with a nonzero red component are compared.
    if (big[i].kind != ui::kQuadGlyph || colour_of(big[i])[0] == 0.0f) continue;  // text, not outline
    EXPECT_NEAR(small[i].x0, big[i].x0 / 2, 1e-3) << i;
    EXPECT_NEAR(small[i].y0, big[i].y0 / 2, 1e-3) << i;
    EXPECT_NEAR(small[i].y1 - small[i].y0, (big[i].y1 - big[i].y0) / 2, 1e-3) << i;
  }
  const auto panel = std::find_if(small.begin(), small.end(), [](const ui::UiQuad& q) {
    // The panel background is found by its exact colour.
    return colour_of(q) == ui::Colour{0.043f, 0.055f, 0.075f, 0.74f};
  });
  ASSERT_NE(panel, small.end());
  // 510 u at u = 0.5 px in a 540-pixel window.
  EXPECT_NEAR(panel->y1 - panel->y0, 255.0f, 1e-3) << "the inputs panel, 510 u high";
  EXPECT_FLOAT_EQ(panel->x0, 0.78f * 960);
  EXPECT_FLOAT_EQ(panel->x1, 960.0f);

  // In a narrow window the call-out texts are cut so that they end inside the panel.
  const auto narrow = drawn_texts(draw_instructor_panel(font, 800, 1080, std::nullopt, std::nullopt, 0.0f, 0.1));
  bool cut = false;
  for (const DrawnText& t : narrow) {
    if (t.x < 0.78f * 800) continue;  // the header card, centred above the middle
    // Width estimated at half of 16 px per character, the same advance used for the header.
    EXPECT_LE(t.x + static_cast<float>(t.text.size()) * 0.5f * 16, 800.0f) << t.text;
    // At least one text must have been shortened to end in "...".
    cut = cut || t.text.ends_with("...");
  }
  EXPECT_TRUE(cut);
}

}  // namespace
}  // namespace hud_instructor_panel_test
}  // namespace hv::client

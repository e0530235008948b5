/*
 * Builds the instructor overlay as one flat list of UI quads in window pixels: a centred header
 * card naming the pupil and the view delay, then a panel at the right edge with the pupil's stick
 * axes, boost state and the call-out keys. Every size comes from one unit `u`, and the panel's
 * rows are stacked by advancing a running `y`. The drawn key column and instructor_callout_for_key
 * both read kInstructorCalloutKeys, so a call-out line's index is its key's position in that
 * string.
 */
#include "hv_client/hud/instructor_panel.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_client/hud/overlay_quads.hpp"
#include "hv_client/hud/overlay_text.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_net/client_messages.hpp"

namespace hv::client {

namespace {

constexpr ui::Colour kHeaderFill{0.043f, 0.055f, 0.075f, 0.6f};
constexpr ui::Colour kPanelFill{0.043f, 0.055f, 0.075f, 0.74f};
constexpr ui::Colour kBorder{0.788f, 0.82f, 0.863f, 1.0f};  // also axis names, ticks, key boxes and keys
constexpr ui::Colour kTrack{0.788f, 0.82f, 0.863f, 0.55f};
constexpr ui::Colour kGrey{0.62f, 0.66f, 0.72f, 1.0f};
constexpr ui::Colour kPanelWhite{0.95f, 0.96f, 0.98f, 1.0f};
constexpr ui::Colour kPanelMarker{0.784f, 0.294f, 0.839f, 1.0f};
constexpr ui::Colour kBoostOn{0.95f, 0.7f, 0.2f, 1.0f};

// The key string must hold exactly one character per call-out line, so casting a loop index to
// CallOutLine and returning a found key's position both stay inside the line range.
static_assert(kInstructorCalloutKeys.size() == net::kLastCallOutLine + 1, "one key per call-out line");

// A sample this old no longer tells what the pupil's hands do.
constexpr float kStaleInputsS = 1.0f;

}  // namespace

// Half the round trip plus a fixed 0.05 s; a 0.3 s round trip gives 0.2 s.
double pupil_view_delay_s(double rtt_s) { return rtt_s / 2.0 + 0.05; }

std::vector<ui::UiQuad> draw_instructor_panel(const ui::FontAtlas& font, float width, float height,
                                              const std::optional<CoachedPupil>& pupil,
                                              const std::optional<PupilInputsSeen>& inputs, float inputs_age_s,
                                              double view_delay_s) {
  // One design pixel of a 1080-row window, scaled by the thread's HUD scale: a 2160-row window at
  // scale 1 gives u = 2, so large text is 32 px.
  const float u = height / 1080.0f * current_hud_scale();
  const float large = 16.0f * u;
  const float small = 12.0f * u;
  const float pitch = 26.0f * u;
  const float margin = 10.0f * u;
  std::vector<ui::UiQuad> quads;
  quads.reserve(1400);

  // ---- header card ----
  constexpr std::string_view kInstructing = "INSTRUCTING  ";
  const std::string_view name = pupil ? std::string_view(pupil->callsign) : std::string_view("waiting for a pupil");
  const std::string delay = fmt::format("  PUPIL VIEW +{:.1f} s", view_delay_s);
  const float a = ui::measure_text_width(font, kInstructing, small);
  const float b = ui::measure_text_width(font, name, large);
  const float c = ui::measure_text_width(font, delay, small);
  // The three texts' widths plus one margin on each side; x0 then centres the card horizontally.
  const float card_w = a + b + c + 2.0f * margin;
  const float x0 = (width - card_w) / 2.0f;
  const float y0 = 0.17f * height;
  push_solid_quad(quads, x0, y0, x0 + card_w, y0 + 31.0f * u, kHeaderFill);
  push_frame_lines(quads, x0, y0, x0 + card_w, y0 + 31.0f * u, kBorder);
  push_outlined_text(font, kInstructing, x0 + margin, y0 + 7.0f * u, small, kGrey, quads);
  push_outlined_text(font, name, x0 + margin + a, y0 + 5.0f * u, large, kPanelWhite, quads);
  push_outlined_text(font, delay, x0 + margin + a + b, y0 + 7.0f * u, small, kGrey, quads);

  // ---- inputs panel: a heading, three axis rows, the boost row, a heading and 13 call-out rows ----
  const float px = 0.78f * width;
  const float top = 0.08f * height;
  // The height comes from this formula, not from the rows drawn below, so adding or removing a row
  // needs this updated too, or the fill and frame stop matching the content.
  const float panel_h = 20.0f * u + 4.0f * small + 17.0f * pitch;
  push_solid_quad(quads, px, top, width, top + panel_h, kPanelFill);
  push_frame_lines(quads, px, top, width, top + panel_h, kBorder);
  const float py = top + margin;
  push_outlined_text(font, "PUPIL INPUTS", px + margin, py, small, kGrey, quads);

  // Without a sample the stick reads centred and the sample as too old to show.
  const PupilInputsSeen seen = inputs.value_or(PupilInputsSeen{});
  // The age test is strict: a sample exactly 1.0 s old counts as stale.
  const bool fresh = inputs.has_value() && inputs_age_s < kStaleInputsS;
  // Every bar starts one margin past the width of "PITCH" and ends one margin before the right
  // edge, so all three axes share one span and one centre `cx`.
  const float bx0 = px + margin + ui::measure_text_width(font, "PITCH", large) + margin;
  const float bx1 = width - margin;
  const float cx = (bx0 + bx1) / 2.0f;
  const std::array<std::pair<std::string_view, std::int8_t>, 3> axes{
      {{"ROLL", seen.roll}, {"PITCH", seen.pitch}, {"YAW", seen.yaw}}};
  float y = py + 21.6f * u;
  for (const auto& [axis, value] : axes) {
    push_outlined_text(font, axis, px + margin, y, large, kBorder, quads);
    const float cy = y + 9.6f * u;
    push_solid_quad(quads, bx0, cy - 1.0f, bx1, cy + 1.0f, kTrack);
    push_solid_quad(quads, cx - 1.0f, cy - 9.6f * u, cx + 1.0f, cy + 9.6f * u, kBorder);
    if (fresh) {
      // Full deflection (127) lands on the bar's end; -128 lies a little beyond the other end.
      const float v = cx + static_cast<float>(value) / 127.0f * (bx1 - bx0) / 2.0f;
      push_solid_quad(quads, v - 2.5f, cy - 8.8f * u, v + 2.5f, cy + 8.8f * u, kPanelMarker);
    }
    y += pitch;
  }

  // Three states: "--" when the sample is missing or stale, otherwise ON or OFF.
  const std::string_view boost = !fresh ? "BOOST --" : seen.boost ? "BOOST ON" : "BOOST OFF";
  const ui::Colour& boost_ink = fresh && seen.boost ? kBoostOn : kGrey;
  push_frame_lines(quads, px + margin, y, px + margin + ui::measure_text_width(font, boost, large) + 12.0f * u,
                   y + 23.4f * u, boost_ink);
  // 16u is the 10u margin plus a 6u inset, half of the 12u the frame adds to the text width, so
  // the text sits centred in its frame.
  push_outlined_text(font, boost, px + 16.0f * u, y + 2.6f * u, large, boost_ink, quads);

  y += 33.8f * u;
  push_outlined_text(font, "CALL-OUTS", px + margin, y, small, kGrey, quads);
  y += 21.6f * u;
  // Every key box has the width of "W" plus padding, so the boxes line up regardless of which key
  // they show.
  const float key_w = ui::measure_text_width(font, "W", large) + 12.8f * u;
  // The panel is 0.22 of the width wide; 30u covers the three 10u margins (left, after the key
  // box, right), leaving the rest for the call-out text.
  const float text_limit = 0.22f * width - 30.0f * u - key_w;
  for (std::size_t line = 0; line < kInstructorCalloutKeys.size(); ++line) {
    const std::string_view key = kInstructorCalloutKeys.substr(line, 1);
    push_frame_lines(quads, px + margin, y, px + margin + key_w, y + 23.4f * u, kBorder);
    // Centres the key's glyph within the shared key-box width.
    push_outlined_text(font, key, px + margin + (key_w - ui::measure_text_width(font, key, large)) / 2.0f,
                       y + 2.6f * u, large, kBorder, quads);
    // Long call-out texts are elided to fit `text_limit` rather than overflowing the panel's right
    // edge.
    const std::string text =
        elide_text(font, net::call_out_text(static_cast<net::CallOutLine>(line)), large, text_limit);
    push_outlined_text(font, text, px + margin + key_w + margin, y + 2.6f * u, large, kPanelWhite, quads);
    y += pitch;
  }
  return quads;
}

std::uint8_t instructor_callout_for_key(std::string_view label, std::uint8_t state) {
  // Only a key whose whole name is one of the letters: "Enter" or "Right" must not pass as "E" or "R".
  if (state != 1 || label.size() != 1) return kNoCallout;
  const auto at = kInstructorCalloutKeys.find(label.front());
  return at == std::string_view::npos ? kNoCallout : static_cast<std::uint8_t>(at);
}

}  // namespace hv::client

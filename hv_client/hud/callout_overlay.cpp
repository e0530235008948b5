#include "hv_client/hud/callout_overlay.hpp"

#include <array>
#include <string_view>

#include "hv_client/hud/overlay_quads.hpp"
#include "hv_client/hud/overlay_text.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/input/profile.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_net/client_messages.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

namespace {

constexpr ui::Colour kCard{0.043f, 0.055f, 0.075f, 0.55f};
constexpr ui::Colour kBorder{0.788f, 0.82f, 0.863f, 1.0f};
constexpr ui::Colour kAccent{0.784f, 0.294f, 0.839f, 1.0f};
constexpr ui::Colour kLabelInk{0.62f, 0.66f, 0.72f, 1.0f};
constexpr ui::Colour kTextInk{0.95f, 0.96f, 0.98f, 1.0f};

constexpr std::string_view kLabel = "INSTRUCTOR";
// A card never takes more than this share of the window's width.
constexpr float kMaxCardShare = 0.34f;
// A card is fully shown for this long, then fades out over one second.
constexpr float kFadeStartS = 3.0f;

// What a call-out asks the pupil to do, as the input profile binds it: the key binding and the
// gamepad action. Indexed by the line, which the protocol holds to 0..12.
struct CalloutAction {
  std::string KeyBindings::*key = nullptr;  // none for lines that ask for no action
  std::optional<ButtonAction> pad;          // none where the gamepad has no such button action
};
const std::array<CalloutAction, net::kLastCallOutLine + 1> kActions{{
    {nullptr, std::nullopt},                                        // Break!
    {&KeyBindings::chaff, ButtonAction::chaff},                     // Chaff. Now.
    {&KeyBindings::shield_front, ButtonAction::shield_front},       // Shields forward.
    {&KeyBindings::shield_aft, ButtonAction::shield_aft},           // Shields aft.
    {&KeyBindings::power_weapons, std::nullopt},                    // Power to weapons.
    {&KeyBindings::power_shields, std::nullopt},                    // Power to shields.
    {&KeyBindings::power_engines, std::nullopt},                    // Power to engines.
    {&KeyBindings::throttle_up, ButtonAction::throttle_up},         // More throttle.
    {&KeyBindings::throttle_down, ButtonAction::throttle_down},     // Less throttle.
    {&KeyBindings::boost, ButtonAction::boost},                     // Boost.
    {&KeyBindings::nearest_target, ButtonAction::nearest_target},   // Target the nearest.
    {nullptr, std::nullopt},                                        // Pull up!
    {nullptr, std::nullopt},                                        // Good.
}};

ui::Colour with_alpha(ui::Colour c, float alpha) {
  c[3] = alpha;
  return c;
}

}  // namespace

std::optional<std::string> gamepad_button_label(std::uint64_t button) {
  static constexpr std::array<std::string_view, 14> kLabels = {"A",  "B",  "X",  "Y",  "LB", "RB",   "Back",
                                                               "Start", "L3", "R3", "Up", "Down", "Left", "Right"};
  if (button >= kLabels.size()) return std::nullopt;
  return std::string(kLabels[button]);
}

std::optional<std::string> callout_key_hint(net::CallOutLine line, const KeyBindings& keys,
                                            std::optional<std::span<const ButtonBinding>> gamepad_buttons) {
  const auto index = static_cast<std::size_t>(line);
  if (index >= kActions.size()) return std::nullopt;
  const CalloutAction& action = kActions[index];
  if (!action.key) return std::nullopt;
  if (action.pad && gamepad_buttons) {
    for (const ButtonBinding& b : *gamepad_buttons) {
      if (b.action != *action.pad) continue;
      // Only the first binding of the action counts; a button without a name falls back to the key.
      if (auto label = gamepad_button_label(b.button)) return label;
      break;
    }
  }
  const std::string& key = keys.*action.key;
  if (key.empty()) return std::nullopt;
  return key;
}

std::vector<ui::UiQuad> draw_callout_overlay(const PupilCallouts& callouts, const ui::FontAtlas& font, float width,
                                             float height, const KeyBindings& keys,
                                             std::optional<std::span<const ButtonBinding>> gamepad_buttons) {
  const float scale = current_hud_scale();
  const float max_card_w = kMaxCardShare * width;
  std::vector<ui::UiQuad> quads;
  quads.reserve(callouts.entries.size() * (10 + 5 * 40));
  float y = 0.17f * height;
  std::size_t i = 0;
  for (auto it = callouts.entries.rbegin(); it != callouts.entries.rend(); ++it, ++i) {
    const bool newest = i == 0;
    const float d = static_cast<float>(sim::nan_max((newest ? 18.0f : 15.0f) * height / 1080.0f * scale, 11.0f));
    const float base_alpha = newest ? 1.0f : 0.6f;
    // A NaN age clamps to nothing shown rather than to a card that never fades.
    const float alpha = it->age_s <= kFadeStartS
                            ? base_alpha
                            : base_alpha * static_cast<float>(sim::clamp(1.0 - (it->age_s - kFadeStartS), 0.0, 1.0));
    const float card_h = static_cast<float>(sim::nan_max((font.ascent + font.descent) * d, d)) + 0.55f * d;
    const float next_y = y + card_h + 0.4f * d;
    if (!(alpha > 0.0f) || it->line > net::kLastCallOutLine) {
      y = next_y;
      continue;
    }
    const auto line = static_cast<net::CallOutLine>(it->line);

    const float small = 0.7f * d;
    const float label_w = ui::measure_text_width(font, kLabel, small);
    const std::optional<std::string> hint = callout_key_hint(line, keys, gamepad_buttons);
    const float hint_w = hint ? ui::measure_text_width(font, *hint, small) : 0.0f;
    const float hint_part = hint ? hint_w + 1.2f * d : 0.0f;
    const std::string text =
        elide_text(font, net::call_out_text(line), d,
                   static_cast<float>(sim::nan_max(max_card_w - 1.1f * d - (label_w + 0.6f * d) - hint_part, 0.0f)));
    const float text_w = ui::measure_text_width(font, text, d);
    const float card_w =
        static_cast<float>(sim::nan_min(1.1f * d + label_w + 0.6f * d + text_w + hint_part, max_card_w));
    const float x0 = (width - card_w) / 2.0f;
    const float x1 = x0 + card_w;
    const float y1 = y + card_h;

    push_solid_quad(quads, x0, y, x1, y1, with_alpha(kCard, kCard[3] * alpha));
    push_frame_lines(quads, x0, y, x1, y1, with_alpha(kBorder, alpha));
    if (newest) push_solid_quad(quads, x0, y, x0 + 2.0f, y1, kAccent);  // stays opaque while the card fades
    push_outlined_text(font, kLabel, x0 + 0.55f * d, y + 0.425f * d, small, with_alpha(kLabelInk, alpha), quads);
    const float text_x = x0 + 0.55f * d + label_w + 0.6f * d;
    push_outlined_text(font, text, text_x, y + 0.275f * d, d, with_alpha(kTextInk, alpha), quads);
    if (hint) {
      const float hx = text_x + text_w + 0.6f * d;
      push_frame_lines(quads, hx, y + 0.325f * d, hx + hint_w + 0.6f * d, y + 1.325f * d, with_alpha(kBorder, alpha));
      push_outlined_text(font, *hint, hx + 0.3f * d, y + 0.425f * d, small, with_alpha(kTextInk, alpha), quads);
    }
    y = next_y;
  }
  return quads;
}

}  // namespace hv::client

/*
 * Draws the video and sound settings screens as columns of rows that edit `MenuState::settings` in
 * place. Whenever any row reports a change, `mark_applied_change` flags the settings so the shell
 * applies them in the same frame and a later save writes them. Small helpers turn stored values
 * into list indices and back: quality levels are clamped to three, two window flags fold into one
 * of three modes, and the resolution list starts with Desktop. The video screen also splits its
 * layout column and switches navigation groups so that two toggles can sit side by side.
 */
#include "hv_client/menu/settings_screens.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

namespace {

// The gap between the two toggles that share a row, in reference units, and the value columns of
// that row and of the menu-size row (whose label is long).
constexpr float kPairGap = 36.0f;
constexpr float kPairValueFraction = 0.7f;
constexpr float kMenuSizeValueFraction = 0.54f;

constexpr std::array<std::string_view, 2> kAntiAliasKeys{"video.aa_off", "video.aa_4x"};
constexpr std::array<std::string_view, 3> kShadowKeys{"video.shadows_off", "video.shadows_low", "video.shadows_high"};
constexpr std::array<std::string_view, 3> kContactShadingKeys{"video.ao_off", "video.ao_low", "video.ao_high"};
constexpr std::array<std::string_view, 3> kFogKeys{"video.fog_off", "video.fog_low", "video.fog_high"};
constexpr std::array<std::string_view, 3> kWindowModeKeys{"video.mode_windowed", "video.mode_borderless",
                                                          "video.mode_fullscreen"};

bool settings_toggle(ui::UiContext& c, std::string_view key, bool& flag) {
  return ui::ui_toggle_row(c, key, ui::key_text(c, key).view(), flag);
}

bool quality_row(ui::UiContext& c, std::string_view key, std::span<const std::string_view> item_keys,
                 client::QualityLevel& level) {
  // Levels past the third are shown as the last entry; for example, a stored 5 shows index 2 and
  // stays unchanged until the row reports a change.
  size_t index = std::min<size_t>(static_cast<size_t>(level), 2);
  if (!ui::ui_key_list_choice_row(c, key, index, item_keys)) return false;
  // The clamp keeps the stored level within the three levels the keys name, even if the row
  // returns a larger index.
  level = static_cast<client::QualityLevel>(std::min<size_t>(index, 2));
  return true;
}

// Film grain and colour fringing share one row, each toggle in a navigation group of its own, so
// that up and down walk the pair in reading order.
bool effect_toggle_pair(ui::UiContext& c, client::ClientSettings& s) {
  // This is set before either branch so both toggles use the narrower value column;
  // draw_video_screen restores its own fraction afterwards.
  c.value_fraction = kPairValueFraction;
  // Without a layout column there is nothing to split, so the toggles fall back to two ordinary
  // rows. Film grain is drawn into a local first, so the `||` that follows cannot skip either
  // call.
  if (!c.layout) {
    const bool grain = settings_toggle(c, "video.film_grain", s.film_grain);
    return settings_toggle(c, "video.chromatic", s.chromatic_aberration) || grain;
  }
  const ui::LayoutColumn column = *c.layout;
  const uint32_t group = c.nav_group;
  const float gap = kPairGap * c.scale;
  // For example, a 600-wide column at scale 1 gives (600 − 36) × 0.5 = 282 per toggle; the max
  // keeps the width positive when the column is narrower than the gap.
  const float half = std::max(column.width - gap, 1.0f) * 0.5f;

  c.layout = ui::LayoutColumn{column.x, column.y, half};
  // Each toggle takes a fresh number from the shared counter, so neither shares a group with the
  // rows above it.
  c.nav_group = ++c.nav_group_counter;
  const bool grain = settings_toggle(c, "video.film_grain", s.film_grain);
  // This is read after drawing, since the row moved layout->y down to its own bottom.
  const float left_bottom = c.layout->y;

  c.layout = ui::LayoutColumn{column.x + gap + half, column.y, half};
  c.nav_group = ++c.nav_group_counter;
  const bool fringing = settings_toggle(c, "video.chromatic", s.chromatic_aberration);
  const float right_bottom = c.layout->y;

  // The full-width column resumes below the taller half, so the next row overlaps neither toggle.
  c.layout = ui::LayoutColumn{column.x, std::max(left_bottom, right_bottom), column.width};
  c.nav_group = group;
  return grain || fringing;
}

// Windowed, Borderless, Fullscreen.
size_t window_mode_index(const client::ClientSettings& s) {
  // With borderless off the mode is Windowed, whatever exclusive_fullscreen holds.
  if (!s.borderless) return 0;
  return s.exclusive_fullscreen ? 2 : 1;
}

bool resolution_row(ui::UiContext& c, const MenuState& state, client::ClientSettings& s) {
  const std::vector<std::optional<client::SizePair>> choices =
      resolution_choices(state.display_resolutions, s.resolution);
  std::vector<std::string> labels;
  labels.reserve(choices.size());
  for (const std::optional<client::SizePair>& choice : choices) {
    labels.push_back(choice ? fmt::format("{} x {}", choice->first, choice->second)
                            : std::string(ui::key_text(c, "video.resolution_desktop").view()));
  }
  const auto stored = std::ranges::find(choices, s.resolution);
  // resolution_choices always contains the stored value (none as Desktop, an unoffered size
  // appended at the end), so the find lands on it.
  size_t index = stored == choices.end() ? 0 : static_cast<size_t>(stored - choices.begin());
  if (!ui::ui_list_choice_row(c, "video.resolution", index, labels)) return false;
  // The list is never empty because Desktop is always first, so size() − 1 cannot wrap; the min
  // guards against an index past the end.
  s.resolution = choices[std::min(index, choices.size() - 1)];
  return true;
}

// The video and sound screens apply each change at once and save when they are left.
void mark_applied_change(MenuState& state) {
  // Dirty asks for a later save; apply asks the shell to use the settings now.
  state.settings_dirty = true;
  state.apply_settings = true;
}

}  // namespace

std::vector<std::optional<client::SizePair>> resolution_choices(std::span<const client::SizePair> display_sizes,
                                                                const std::optional<client::SizePair>& stored) {
  std::vector<std::optional<client::SizePair>> out;
  // The extra room covers Desktop plus the one size that may be appended.
  out.reserve(display_sizes.size() + 2);
  out.emplace_back(std::nullopt);
  for (const client::SizePair& size : display_sizes) out.emplace_back(size);
  // A size the monitor no longer offers stays selectable rather than silently becoming Desktop.
  if (stored && std::ranges::find(display_sizes, *stored) == display_sizes.end()) out.emplace_back(stored);
  return out;
}

void draw_video_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                       MenuState& state) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    // The rows above the shared row and those below it are navigation columns of their own, so
    // that up and down walk through the pair in reading order instead of passing it by.
    const uint32_t outer_group = c.nav_group;
    // The outer group is saved so it can be restored at the end of the panel body.
    c.nav_group = ++c.nav_group_counter;
    draw_settings_tab_strip(state, c, kScreenVideo);
    client::ClientSettings& s = state.settings;
    bool changed = ui::ui_slider_row(c, "video.fov", s.fov_deg, 50, 120, 1);

    // Any stored count but 1 is drawn, and applied, as 4x.
    size_t aa = s.msaa == 1 ? 0 : 1;
    if (ui::ui_key_list_choice_row(c, "video.aa", aa, kAntiAliasKeys)) {
      // Off stores 1 sample and 4x stores 4; a stored 8 is shown as 4x and is rewritten to 4 only
      // when this row changes.
      s.msaa = aa == 0 ? 1 : 4;
      changed = true;
    }
    changed |= quality_row(c, "video.shadows", kShadowKeys, s.shadows);
    changed |= quality_row(c, "video.ao", kContactShadingKeys, s.ao);
    changed |= quality_row(c, "video.fog", kFogKeys, s.fog);
    changed |= settings_toggle(c, "video.lens_flare", s.lens_flare);
    changed |= settings_toggle(c, "video.bloom", s.bloom);
    changed |= ui::ui_slider_row(c, "video.brightness", s.brightness, 0.5f, 1.5f, 0.05f);
    changed |= settings_toggle(c, "video.vignette", s.vignette);

    // The value fraction is kept so it can be restored after the pair and the menu-size row
    // override it.
    const float value_fraction = c.value_fraction;
    changed |= effect_toggle_pair(c, s);
    // The rows below the pair get a group of their own, so up and down step from the pair into
    // them in order.
    c.nav_group = ++c.nav_group_counter;
    // The menu-size label is long, so its value column starts earlier; the fraction is restored at
    // once so the HUD row keeps the screen's usual split.
    c.value_fraction = kMenuSizeValueFraction;
    changed |= ui::ui_slider_row(c, "video.ui_scale", s.ui_scale, 0.75f, 1.0f, 0.05f);
    c.value_fraction = value_fraction;
    changed |= ui::ui_slider_row(c, "video.hud_scale", s.hud_scale, 0.75f, 1.5f, 0.05f);
    changed |= settings_toggle(c, "video.reduce_motion", s.reduce_motion);

    size_t mode = window_mode_index(s);
    if (ui::ui_key_list_choice_row(c, "video.window_mode", mode, kWindowModeKeys)) {
      // Mode 0 clears both flags, 1 sets only borderless, and 2 sets both.
      s.borderless = mode != 0;
      s.exclusive_fullscreen = mode >= 2;
      changed = true;
    }
    // Borderless always covers the desktop at its own size.
    if (window_mode_index(s) == 1) {
      // Only an info row is shown here; the stored resolution is left as it is for when another
      // mode is picked.
      ui::ui_info_row(c, "video.resolution", ui::key_text(c, "video.resolution_desktop").view());
    } else {
      changed |= resolution_row(c, state, s);
    }

    if (ui::ui_button(c, "video.restore")) {
      // The reset counts as a change, so the defaults are applied in the same frame.
      client::reset_video_settings(s);
      changed = true;
    }
    // One mark after every row, including Restore, covers everything changed this frame.
    if (changed) mark_applied_change(state);
    // Changes made this frame are marked before Back leaves the screen, so the leaving step sees
    // them as dirty.
    if (ui::ui_button(c, "menu.back")) go_back_screen(state);
    c.nav_group = outer_group;
  });
}

void run_video_screen(MenuState& state, ui::UiContext& ctx) {
  const MenuScreen shown = state.screen;
  draw_video_screen(ctx, placement_at(580, 40, 760), "video.title", state);
  // If a tab or the Back button already moved to another screen this frame, the frame's Back is
  // not used again, so one press never leaves two screens.
  if (ctx.back && state.screen == shown) go_back_screen(state);
}

void draw_audio_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                       MenuState& state) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    draw_settings_tab_strip(state, c, kScreenAudio);
    client::ClientSettings& s = state.settings;
    // Each volume runs from 0 to 1 in 0.05 steps, which gives 21 positions.
    bool changed = ui::ui_slider_row(c, "audio.master", s.audio_master, 0, 1, 0.05f);
    changed |= ui::ui_slider_row(c, "audio.effects", s.audio_effects, 0, 1, 0.05f);
    changed |= ui::ui_slider_row(c, "audio.music", s.audio_music, 0, 1, 0.05f);
    changed |= ui::ui_slider_row(c, "audio.ambience", s.audio_ambience, 0, 1, 0.05f);
    changed |= ui::ui_slider_row(c, "audio.voice", s.audio_voice, 0, 1, 0.05f);
    changed |= settings_toggle(c, "audio.announcer_text", s.announcer_text);
    // The subtitle size runs from 0.8 to 1.6 in steps of 0.1, which gives 9 positions.
    changed |= ui::ui_slider_row(c, "audio.subtitle_size", s.subtitle_size, 0.8f, 1.6f, 0.1f);
    changed |= settings_toggle(c, "audio.foreground_only", s.audio_foreground_only);
    if (ui::ui_button(c, "audio.restore")) {
      client::reset_audio_settings(s);
      changed = true;
    }
    // As on the video screen, this is marked before Back so that leaving sees the change.
    if (changed) mark_applied_change(state);
    if (ui::ui_button(c, "menu.back")) go_back_screen(state);
  });
}

void run_audio_screen(MenuState& state, ui::UiContext& ctx) {
  const MenuScreen shown = state.screen;
  draw_audio_screen(ctx, placement_at(580, 40, 760), "audio.title", state);
  // The same check as on the video screen: a screen already left this frame keeps the Back unused.
  if (ctx.back && state.screen == shown) go_back_screen(state);
}

}  // namespace hv::menu

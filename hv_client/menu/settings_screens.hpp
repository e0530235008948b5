// The settings-type screens: the tab strip that joins them, the Match tab (screen 13), which saves
// each change in the frame it is made, and the video (19) and sound (20) screens, which change the
// menu's working settings, ask the shell to apply them at once and leave the saving to whoever
// leaves the screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

struct SettingsTab {
  std::string_view key;  // its label; the short label is the key with ".short" after it
  uint8_t screen = 0;
  // Whether the tab's screen exists yet. A tab without one is drawn and changes nothing when
  // picked, so no tab leads to an empty screen.
  bool built = false;
};

// The tabs in strip order.
inline constexpr std::array<SettingsTab, 8> kSettingsTabs{{{"tab.controls", kScreenControls, true},
                                                           {"tab.axes", kScreenAxes, true},
                                                           {"tab.keys", kScreenKeyPages, true},
                                                           {"tab.buttons", kScreenButtons, true},
                                                           {"tab.video", kScreenVideo, true},
                                                           {"tab.sound", kScreenAudio, true},
                                                           {"tab.music", kScreenMusic, true},
                                                           {"settings.match", kScreenSettings, true}}};

// The tab shown selected on a screen; a screen without a tab of its own selects the first.
size_t settings_tab_index(uint8_t screen);
// Switches from the current screen to a tab's screen: saves what changed, keeps one Match entry
// under the other tabs (so Back from any of them returns to it) and never a second one.
void switch_settings_tab(MenuState& state, uint8_t tab_screen);
// The "tab.strip" row of the settings-type screens. A click picks exactly the tab under the
// pointer; left, right and accept move on to the next tab that has a screen, so the keyboard and
// the pad are never stuck behind a tab that does nothing.
void draw_settings_tab_strip(MenuState& state, ui::UiContext& ctx, uint8_t current_screen);

// The Quick Fight ping ceiling after one step of its row: 10 ms a step within 30..400, Any past
// either end; from Any only a forward step leaves, always to 120.
std::optional<uint32_t> step_ping_ceiling(std::optional<uint32_t> ceiling_ms, int32_t step);
// "Connected" with the best measured ping ("Connected 42 ms"), "Not set up" without a service.
std::string match_service_status_text(const ui::UiContext& ctx, bool has_service,
                                      std::optional<uint64_t> best_ping_ms);

void draw_settings_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                          MenuState& state);
void run_settings_screen(MenuState& state, ui::UiContext& ctx);

// The resolution row's entries: Desktop (none) first, the monitor's sizes in their order, then the
// stored size when the monitor does not offer it.
std::vector<std::optional<client::SizePair>> resolution_choices(std::span<const client::SizePair> display_sizes,
                                                                const std::optional<client::SizePair>& stored);

void draw_video_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                       MenuState& state);
void run_video_screen(MenuState& state, ui::UiContext& ctx);

void draw_audio_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                       MenuState& state);
void run_audio_screen(MenuState& state, ui::UiContext& ctx);

}  // namespace hv::menu

// The three screen bodies of the interface-kit demo ("--ui-demo", ui_demo.hpp): the demo menu, the
// demo settings and the House list. Each draws its rows in the common menu panel and changes only
// the demo values it is handed; nothing here reaches the game, the settings or the pilot profile.
// Rows act in the order drawn, so a changed value is stored before the next row is drawn, and a
// screen change takes effect on the next frame: the body that sets it finishes its own rows first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_client/ui/context.hpp"
#include "hv_client/ui/panel.hpp"

namespace hv::menu {

// The demo's screens.
inline constexpr std::uint8_t kUiDemoMenu = 0;
inline constexpr std::uint8_t kUiDemoSettings = 1;
inline constexpr std::uint8_t kUiDemoHouseList = 2;  // and any value above

// The limits the settings rows keep.
inline constexpr float kUiDemoFovMin = 60.0f;
inline constexpr float kUiDemoFovMax = 110.0f;
inline constexpr float kUiDemoFovStep = 5.0f;
inline constexpr float kUiDemoSensitivityMin = 0.5f;
inline constexpr float kUiDemoSensitivityMax = 2.0f;
inline constexpr float kUiDemoSensitivityStep = 0.05f;
inline constexpr std::size_t kUiDemoNameMax = 16;  // characters
inline constexpr std::array<std::string_view, 3> kUiDemoQualityKeys{"quality.low", "quality.medium", "quality.high"};

// The House list's rows, in the order of the theme's House colours.
inline constexpr std::array<std::string_view, 5> kUiDemoHouseKeys{"house.ventry", "house.strand", "house.tessel",
                                                                  "house.lumen", "house.nul"};
inline constexpr std::array<std::string_view, 5> kUiDemoMottoKeys{"house.ventry.motto", "house.strand.motto",
                                                                  "house.tessel.motto", "house.lumen.motto",
                                                                  "house.nul.motto"};

// The demo menu: the subtitle, then Play (counts), Settings (screen 1), List (screen 2) and Quit,
// whose activation is the result.
bool draw_ui_demo_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                         std::uint8_t& screen, std::uint32_t& play_count);

// Field of view and sensitivity sliders, the invert toggle, the quality list choice, the name field
// and Back (screen 0).
void draw_ui_demo_settings(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                           std::uint8_t& screen, float& fov, float& sensitivity, bool& invert, std::size_t& quality,
                           std::string& name);

// The five Houses with their mottos, the one at `house` drawn chosen as its row is drawn (an
// activated row stores its index at once), and Back (screen 0).
void draw_ui_demo_house_list(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                             std::uint8_t& screen, std::size_t& house);

}  // namespace hv::menu

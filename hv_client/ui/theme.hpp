// The interface theme: the one record of sizes, timings and colours every widget reads. Sizes are
// reference units of the 1920 x 1080 design (multiplied by the context's scale where used),
// `min_text_px` is screen pixels, the `_s` keys are seconds, colours are display-encoded r, g, b, a.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/ui/quad.hpp"

namespace hv::ui {

// Fields in their declared order, which is the order unknown-key messages list them in.
struct Theme {
  float text_size = 0;
  float title_size = 0;
  float min_text_px = 0;
  float row_height = 0;
  float row_gap = 0;
  float padding = 0;
  float panel_width = 0;
  float screen_margin = 0;
  float menu_margin_x = 0;
  float menu_top = 0;
  float menu_bottom = 0;
  float edge = 0;
  Colour scrim{};
  float line = 0;
  float chamfer = 0;
  float tick = 0;
  float focus_ease_s = 0;
  float open_s = 0;
  Colour backdrop_top{};
  Colour backdrop_bottom{};
  Colour panel_bg{};
  Colour well{};
  Colour divider{};
  std::vector<Colour> houses;  // the five house colours, house 0 to 4
  Colour panel_edge{};
  Colour title{};
  Colour text{};
  Colour text_dim{};
  Colour control_bg{};
  Colour control_focus_bg{};
  Colour focus_mark{};
  Colour fill{};
  Colour on{};
  Colour off{};
  Colour ok{};
  Colour bad{};
  Colour warn{};
};

// Reads and validates a theme document; the first failure is returned, beginning "theme: ".
std::expected<Theme, std::string> parse_theme(std::string_view document);

}  // namespace hv::ui

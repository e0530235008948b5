// The interface data built into the client (generated at build time from data/ui and data/font).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace hv::ui::embedded {

std::string_view theme_json();
std::string_view strings_json();
std::span<const uint8_t> font_atlas_png();
std::string_view font_metrics_json();

}  // namespace hv::ui::embedded

// Tabular rows: column headings and header strips, clickable table rows, the chip row of a lesson
// list and the tagged row of a news list. Columns are placed at fractions of the row width
// (0 the left edge, 1 the right), so one fraction list serves a table's headings and its rows.
// Every row stands at the layout cursor and moves it down.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "hv_client/ui/context.hpp"

namespace hv::ui {

// Dark ink on a filled lesson chip.
inline constexpr Colour kChipInk{0.04f, 0.05f, 0.07f, 1.0f};

struct HeadingEntry {
  std::string_view key;
  float fraction = 0;
};

struct HeaderCell {
  std::string_view text;
  Colour colour{};
};

struct Chip {
  std::string_view text;
  Colour colour{};
};

// Tag states of a tagged row; any value above these is drawn highlighted.
inline constexpr uint8_t kTagPlain = 0;
inline constexpr uint8_t kTagAttention = 1;

// A strip on `well` with the headings' texts upper-cased, the last one right-aligned.
void ui_column_headings(UiContext& ctx, std::span<const HeadingEntry> headings);
// A strip one standard row high; min(fractions, cells) columns, the last right-aligned, with an
// optional square marker before the first.
void ui_table_header_row(UiContext& ctx, std::span<const float> fractions, std::span<const HeaderCell> cells,
                         std::optional<Colour> marker);
// Activated: clicked, or accept while focused (taken even when disabled, which reports false).
bool ui_table_row(UiContext& ctx, std::string_view id_label, std::span<const float> fractions,
                  std::span<const std::string_view> cells, bool enabled);
bool ui_chip_table_row(UiContext& ctx, std::string_view id_label, const Chip& chip,
                       std::span<const std::string_view, 3> columns, std::string_view status, bool enabled);
// The title key is also the id label; an empty note draws nothing.
bool ui_tagged_row(UiContext& ctx, std::string_view title_key, std::string_view note, uint8_t tag_state,
                   std::string_view tag_text);

}  // namespace hv::ui

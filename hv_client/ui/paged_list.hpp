// A window onto a long list: only the rows in view are drawn, the window moves by the wheel over
// the rows, by page presses and by the focus stepping off its first or last row, and a list longer
// than its window gets a scroll bar, a fade over the bottom while rows are hidden below and a
// "Showing ..." line. What it keeps between frames is the context's ListScrollRecord under the
// list's widget id, which the focus navigation reads too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_client/ui/context.hpp"

namespace hv::ui {

// One frame of one list, between laying out its rows and finishing it.
struct PagedListFrame {
  uint64_t id = 0;
  size_t count = 0;
  size_t per_page = 1;
  size_t first = 0;  // the first shown item
  size_t shown = 0;  // how many items are shown from `first`
  float top = 0;     // the cursor's y before the rows
  float narrowed = 0;  // taken off the cursor's width for the scroll bar while the rows are drawn
  size_t first_widget = 0;
};

// The two halves of ui_paged_list, for callers that cannot pass their rows as a callable.
PagedListFrame begin_paged_list(UiContext& ctx, std::string_view label, size_t count, size_t per_page);
void end_paged_list(UiContext& ctx, const PagedListFrame& list);

// Calls `row(index)` for each shown item in order (each lays out its rows at the layout cursor)
// and returns the first shown index. Rows per page 0 counts as 1.
template <class Row>
size_t ui_paged_list(UiContext& ctx, std::string_view label, size_t count, size_t per_page, Row&& row) {
  const PagedListFrame list = begin_paged_list(ctx, label, count, per_page);
  for (size_t i = list.first; i < list.first + list.shown; ++i) row(i);
  end_paged_list(ctx, list);
  return list.first;
}

}  // namespace hv::ui

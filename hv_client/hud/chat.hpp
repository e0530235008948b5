// The chat overlay in the upper left of the window during a match: the recent lines of a
// `ChatLog` (session/hud_records.hpp) and, while the pilot types, the input line with its prompt.
// Sized by the window and the HUD scale of the calling thread.
#pragma once

#include <cstddef>
#include <vector>

#include "hv_client/ui/quad.hpp"

namespace hv::ui {
struct FontAtlas;
}

namespace hv::client {

struct ChatLog;

// One chat line as the overlay draws it.
struct ChatLineView {
  std::size_t index = 0;  // into the log's entries
  float alpha = 0.0f;
};
// The chat lines newest first with their alpha: full for 10 s, gone at 12 s, always full while the
// input line is open. `budget` counts every line looked at, shown or not.
std::vector<ChatLineView> chat_lines_newest_first(const ChatLog& log, bool input_open, std::size_t budget);

// While the input is closed the newest five lines are looked at, each fully shown for 10 s and
// fading out over the next 2 (faded lines stay in the log); while it is open, the newest ten at
// full strength, then the input line, which keeps the end of a long text and the cursor in view.
// `width` and `height` are the window's size in pixels. The quads come in the order drawn.
std::vector<ui::UiQuad> draw_chat(const ChatLog& log, const ui::FontAtlas& font, float width, float height);

}  // namespace hv::client

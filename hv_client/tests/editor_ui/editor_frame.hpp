// Frames of the ship and map editors driven headless through the UI kit: scripted keys and pointer
// events go in; the texts drawn, the quads and the editor state come out.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/editor_ui/editor_frames.hpp"
#include "hv_client/editor_ui/editor_state.hpp"
#include "hv_client/ui/context.hpp"
#include "hv_client/ui/font.hpp"

namespace hv::client::testing {

class EditorScreen {
 public:
  enum class Which { ship, map };

  EditorScreen(EditorState state, Which which) : state(std::move(state)), which_(which) { frame(); }

  // One 1920x1080 frame with the events; true when the editor was left.
  bool frame(std::initializer_list<ui::UiInputEvent> events = {}) {
    ui::TextTap tap;
    const std::vector<ui::UiInputEvent> list(events);
    ui::begin_ui_frame(ctx, 1920, 1080, list, 1.0f / 60.0f);
    const bool left = which_ == Which::ship ? run_ship_editor(state, ctx) : run_map_editor(state, ctx);
    texts = tap.texts();
    quads = ui::take_ui_quads(ctx);
    return left;
  }

  // Focuses the row drawn last frame, then one frame with the navigation action.
  bool act(std::string_view label, ui::NavAction action = ui::NavAction::Accept) {
    ui::focus_widget_by_label(ctx, label);
    return frame({ui::UiInputEvent::nav(action)});
  }
  // The row stepped `n` times to the right (negative: left), one frame each.
  void step(std::string_view label, int n) {
    for (int k = 0; k < std::abs(n); ++k) act(label, n > 0 ? ui::NavAction::Right : ui::NavAction::Left);
  }

  bool drew(std::string_view text) const {
    return std::ranges::any_of(texts, [&](const ui::TappedText& t) { return t.text == text; });
  }
  // Every text drawn, joined by spaces: a wrapped paragraph reads as its words again.
  bool drew_words(std::string_view text) const {
    std::string all;
    for (const ui::TappedText& t : texts) all += t.text + " ";
    return all.find(text) != std::string::npos;
  }
  bool has_widget(std::string_view label) const {
    return std::ranges::any_of(ctx.widgets, [&](const ui::WidgetRecord& w) { return w.label == label; });
  }
  std::vector<std::string> widget_labels() const {
    std::vector<std::string> out;
    for (const ui::WidgetRecord& w : ctx.widgets) out.push_back(w.label);
    return out;
  }

  EditorState state;
  ui::UiContext ctx = ui::new_ui_context();
  std::vector<ui::TappedText> texts;
  std::vector<ui::UiQuad> quads;

 private:
  Which which_;
};

}  // namespace hv::client::testing

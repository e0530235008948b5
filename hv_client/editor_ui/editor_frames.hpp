// One frame of the ship editor or the map editor: the side panel (and, beside it, the view), or,
// while an action waits for it, only the question whether to throw the unsaved edits away.
#pragma once

#include "hv_client/editor_ui/editor_state.hpp"
#include "hv_client/ui/context.hpp"

namespace hv::client {

// True when the editor was left this frame. A leave request (the panel's Back or the interface's
// back action) with unsaved work becomes a waiting Leave instead. While an action waits, the back
// action and "Keep editing" drop it and "Discard changes" carries it out; the back action wins over
// a button of the same frame.
bool run_ship_editor(EditorState& editor, ui::UiContext& ctx);
bool run_map_editor(EditorState& editor, ui::UiContext& ctx);

}  // namespace hv::client

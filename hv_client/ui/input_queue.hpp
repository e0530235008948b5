// The interface's input as it arrives between two frames, kept press by press.
//
// A slow frame gathers many presses. One interface frame would apply them all against one layout
// and one focus: a second accept would be lost, a click judged where the pointer went afterwards,
// a key after an Enter applied to the screen the Enter left. So each press (a key with what it
// typed, a pointer button going down or up, a controller's navigation) closes a group of its own,
// together with the pointer moves and scrolls that came before it, and the queue's owner runs one
// interface pass per group, in order (`take_ui_pass`), as if each press had had a frame to itself.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "hv_client/ui/context.hpp"

namespace hv::ui {

struct UiInputGroup {
  std::size_t start = 0;  // its first event in `UiInputQueue::events`
  std::size_t press = 0;  // its press's first event; meaningful once closed
  bool closed = false;    // its press has come: later moves open the next group
  // The press's first event is the navigation of a letter key (W, S, Space and the like), which
  // gives way to typing: it is dropped when its pass finds a text field being typed into.
  bool nav_yields_to_typing = false;
};

struct UiInputQueue {
  std::vector<UiInputEvent> events;
  // Events before the first group's start (pushed straight into `events`) make one pass of their
  // own.
  std::vector<UiInputGroup> groups;

  bool empty() const { return events.empty(); }
};

// A pointer move or a scroll. It joins the open group; a move replaces a move that ends that
// group and a scroll adds to a scroll that ends it, since a mouse reports far faster than frames
// and only the last place and the sum count.
void queue_ui_motion(UiInputQueue& queue, const UiInputEvent& event);
// One press with what it typed, closing the open group (or making one). Nothing when `events` is
// empty.
void queue_ui_press(UiInputQueue& queue, std::span<const UiInputEvent> events, bool nav_yields_to_typing = false);
// Whether a press waits for its pass.
bool ui_press_waiting(const UiInputQueue& queue);
void clear_ui_queue(UiInputQueue& queue);
// Takes the next pass's events off the queue into `out` (emptied first): the first group, or the
// events before it. A yielding navigation is dropped while `ctx` has a text field being typed into.
// False, with `out` empty, when nothing waits.
bool take_ui_pass(UiInputQueue& queue, const UiContext& ctx, std::vector<UiInputEvent>& out);

}  // namespace hv::ui

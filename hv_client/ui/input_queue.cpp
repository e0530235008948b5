/*
 * Keeps indices into one shared event vector: motions join or merge into the open group, and a
 * press closes it. take_ui_pass pops the oldest pass and shifts each remaining group's indices
 * down by the number of events removed. Edits happen only at the vector's end or front, so group
 * starts stay ascending.
 */
#include "hv_client/ui/input_queue.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace hv::ui {

namespace {

// An event's kind is its first byte, and a scroll's amount is the float stored from byte 4.
UiEventKind kind_of(const UiInputEvent& e) { return static_cast<UiEventKind>(e.bytes[0]); }

float amount_of(const UiInputEvent& e) {
  float v = 0;
  std::memcpy(&v, e.bytes.data() + 4, sizeof v);
  return v;
}

// The group new events join: the last one while it waits for its press, else a new one.
UiInputGroup& open_group(UiInputQueue& q) {
  if (q.groups.empty() || q.groups.back().closed) q.groups.push_back(UiInputGroup{q.events.size()});
  return q.groups.back();
}

}  // namespace

void queue_ui_motion(UiInputQueue& q, const UiInputEvent& event) {
  const UiInputGroup& g = open_group(q);
  const UiEventKind kind = kind_of(event);
  // Merging happens only with the same kind inside the open group, so a move after a press starts
  // fresh and the press keeps the pointer place it was made at. Scrolls add: 1.5 then -0.5 leaves
  // one scroll of 1.0.
  if (q.events.size() > g.start && kind_of(q.events.back()) == kind) {
    if (kind == UiEventKind::Scroll) {
      q.events.back() = UiInputEvent::scroll(amount_of(q.events.back()) + amount_of(event));
    } else {
      q.events.back() = event;
    }
    return;
  }
  q.events.push_back(event);
}

void queue_ui_press(UiInputQueue& q, std::span<const UiInputEvent> events, bool nav_yields_to_typing) {
  if (events.empty()) return;
  UiInputGroup& g = open_group(q);
  g.press = q.events.size();
  g.closed = true;
  // Only a press whose first event is a navigation can yield to typing.
  g.nav_yields_to_typing = nav_yields_to_typing && kind_of(events.front()) == UiEventKind::Nav;
  q.events.insert(q.events.end(), events.begin(), events.end());
}

bool ui_press_waiting(const UiInputQueue& q) {
  return std::ranges::any_of(q.groups, [](const UiInputGroup& g) { return g.closed; });
}

void clear_ui_queue(UiInputQueue& q) {
  q.events.clear();
  q.groups.clear();
}

bool take_ui_pass(UiInputQueue& q, const UiContext& ctx, std::vector<UiInputEvent>& out) {
  out.clear();
  if (q.events.empty()) {
    q.groups.clear();
    return false;
  }
  // Events pushed before any group make a pass of their own; else the first group is the pass.
  const bool leading = q.groups.empty() || q.groups.front().start > 0;
  std::size_t end = q.events.size();
  if (leading) {
    if (!q.groups.empty()) end = q.groups.front().start;
  } else if (q.groups.size() > 1) {
    end = q.groups[1].start;
  }
  std::optional<std::size_t> dropped;
  if (!leading) {
    const UiInputGroup& g = q.groups.front();
    // Only the press's first event is dropped, and only when its group is closed, marked yielding,
    // and a text field is being edited; the press's other events, such as typed text, still pass.
    if (g.closed && g.nav_yields_to_typing && ctx.editing) dropped = g.press;
  }
  for (std::size_t i = 0; i < end; ++i) {
    if (i != dropped) out.push_back(q.events[i]);
  }
  q.events.erase(q.events.begin(), q.events.begin() + static_cast<std::ptrdiff_t>(end));
  if (!leading) q.groups.erase(q.groups.begin());
  for (UiInputGroup& g : q.groups) {
    // The remaining groups are rebased: with end = 5, a group at start 5 and press 6 becomes start
    // 0 and press 1, while open groups keep press 0.
    g.start -= end;
    g.press = g.closed ? g.press - end : 0;
  }
  return true;
}

}  // namespace hv::ui

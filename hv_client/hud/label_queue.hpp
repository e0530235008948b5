// The HUD's world labels of one frame: each thread keeps its own queue, the HUD builder fills it
// while it draws and the frame takes it whole into its draw list, where the renderer projects and
// draws every label over the scene. A label's size is set by its up point: the anchor moved along
// the view's up axis by half the label height.
#pragma once

#include <string_view>
#include <vector>

#include "hv_client/render/frame.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

// Appends one label to this thread's queue; the text is copied and the points, relative to the
// eye, narrowed to f32.
void push_hud_world_label(std::string_view text, const Vec4f& colour, const sim::Vec3& anchor,
                          const sim::Vec3& up_point);

// Empties this thread's queue; the builder starts every frame with it.
void clear_hud_label_queue();

// Moves this thread's queue out, leaving it empty. Taking it while a builder holds it is a
// programming error (asserted in debug builds; a release build takes what is there).
std::vector<WorldLabel> take_hud_label_queue();
// The same into `into`, whose earlier labels are dropped and whose storage becomes the queue's,
// so a frame that takes the queue every frame into the same list stops allocating.
void take_hud_label_queue(std::vector<WorldLabel>& into);

// Marks this thread's queue as held by a builder for the hold's lifetime.
class HudLabelQueueHold {
 public:
  HudLabelQueueHold();
  ~HudLabelQueueHold();
  HudLabelQueueHold(const HudLabelQueueHold&) = delete;
  HudLabelQueueHold& operator=(const HudLabelQueueHold&) = delete;
};

// The labels queued so far on this thread, for reading without taking them.
const std::vector<WorldLabel>& peek_hud_label_queue();

}  // namespace hv::client

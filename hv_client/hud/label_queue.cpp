#include "hv_client/hud/label_queue.hpp"

#include <cassert>
#include <string>
#include <utility>

namespace hv::client {

namespace {

struct LabelQueue {
  std::vector<WorldLabel> labels;
  int holds = 0;
};

LabelQueue& queue() {
  thread_local LabelQueue q;
  return q;
}

std::array<float, 3> narrow(const sim::Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

}  // namespace

void push_hud_world_label(std::string_view text, const Vec4f& colour, const sim::Vec3& anchor,
                          const sim::Vec3& up_point) {
  queue().labels.push_back(
      {std::string(text), colour[0], colour[1], colour[2], colour[3], narrow(anchor), narrow(up_point)});
}

void clear_hud_label_queue() { queue().labels.clear(); }

std::vector<WorldLabel> take_hud_label_queue() {
  LabelQueue& q = queue();
  assert(q.holds == 0 && "the HUD label queue is taken while a builder holds it");
  return std::exchange(q.labels, {});
}

void take_hud_label_queue(std::vector<WorldLabel>& into) {
  LabelQueue& q = queue();
  assert(q.holds == 0 && "the HUD label queue is taken while a builder holds it");
  into.clear();
  std::swap(into, q.labels);
}

HudLabelQueueHold::HudLabelQueueHold() { ++queue().holds; }
HudLabelQueueHold::~HudLabelQueueHold() { --queue().holds; }

const std::vector<WorldLabel>& peek_hud_label_queue() { return queue().labels; }

}  // namespace hv::client

#include "hv_client/hud/label_queue.hpp"

#include <cassert>
#include <string>
#include <utility>

namespace hv::client {

namespace {

// Dropped labels' texts are kept for the next labels of the same thread (at most this many), so
// a long text, one past the string's own inline room, does not allocate every frame.
constexpr std::size_t kMaxSpareTexts = 1024;

struct LabelQueue {
  std::vector<WorldLabel> labels;
  std::vector<std::string> spare_texts;
  int holds = 0;
};

LabelQueue& queue() {
  thread_local LabelQueue q;
  return q;
}

std::array<float, 3> narrow(const sim::Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Empties `labels`, keeping their texts' storage in the queue's spares, last label first: the
// next frame, queuing its labels in the same order, then takes back the same texts' storage.
void drop_labels(LabelQueue& q, std::vector<WorldLabel>& labels) {
  for (auto label = labels.rbegin(); label != labels.rend() && q.spare_texts.size() < kMaxSpareTexts; ++label) {
    q.spare_texts.push_back(std::move(label->text));
  }
  labels.clear();
}

}  // namespace

void push_hud_world_label(std::string_view text, const Vec4f& colour, const sim::Vec3& anchor,
                          const sim::Vec3& up_point) {
  LabelQueue& q = queue();
  // The nearest spare with room for the text (the labels come in much the same order every
  // frame); without one, the last spare, which the assignment then grows.
  std::string kept;
  std::vector<std::string>& spares = q.spare_texts;
  if (!spares.empty()) {
    std::size_t pick = spares.size() - 1;
    for (std::size_t i = spares.size(); i-- > 0;) {
      if (spares[i].capacity() >= text.size()) {
        pick = i;
        break;
      }
    }
    kept = std::move(spares[pick]);
    if (pick + 1 != spares.size()) spares[pick] = std::move(spares.back());
    spares.pop_back();
  }
  kept.assign(text);
  q.labels.push_back({std::move(kept), colour[0], colour[1], colour[2], colour[3], narrow(anchor), narrow(up_point)});
}

void clear_hud_label_queue() {
  LabelQueue& q = queue();
  drop_labels(q, q.labels);
}

std::vector<WorldLabel> take_hud_label_queue() {
  LabelQueue& q = queue();
  assert(q.holds == 0 && "the HUD label queue is taken while a builder holds it");
  return std::exchange(q.labels, {});
}

void take_hud_label_queue(std::vector<WorldLabel>& into) {
  LabelQueue& q = queue();
  assert(q.holds == 0 && "the HUD label queue is taken while a builder holds it");
  drop_labels(q, into);
  std::swap(into, q.labels);
}

HudLabelQueueHold::HudLabelQueueHold() { ++queue().holds; }
HudLabelQueueHold::~HudLabelQueueHold() { --queue().holds; }

const std::vector<WorldLabel>& peek_hud_label_queue() { return queue().labels; }

}  // namespace hv::client

#include "hv_client/render/gpu_timer.hpp"

#include "hv_json/fatal.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace hv::client {
namespace {

// The frame's labels are changed by the frame encoder and, through `scope`, by the pass encoders,
// one after the other; this marks whose turn it is.
class LabelsTurn {
 public:
  explicit LabelsTurn(GpuTimer& timer) : timer_(timer) {
    if (timer_.labels_in_use) fatal("gpu timer: labels used twice at once");
    timer_.labels_in_use = true;
  }
  ~LabelsTurn() { timer_.labels_in_use = false; }
  LabelsTurn(const LabelsTurn&) = delete;
  LabelsTurn& operator=(const LabelsTurn&) = delete;

 private:
  GpuTimer& timer_;
};

GpuTimerSlot& frame_slot(GpuTimer& timer) { return timer.slots[timer.frame_counter % kGpuTimerSlots]; }

// A finished read-back's times become the results; the slot is free again.
void take_slot(GpuTimer& timer, GpuTimerSlot& slot) {
  const uint32_t n = slot.labels.count;
  const auto bytes = slot.readback.get_mapped_range(0, uint64_t{n} * 16);
  std::array<uint64_t, 2 * kMaxTimerScopes> stamps{};
  const size_t read = timestamps_from_bytes(bytes, stamps);
  slot.readback.unmap();
  slot.pending = false;
  // A mapping shorter than asked (never seen) gives no numbers rather than made-up ones.
  if (read != size_t{2} * n) return;
  sum_pass_times(slot.labels.view(), std::span(stamps).first(read), timer.period_ns, timer.results);
}

}  // namespace

std::optional<gpu::PassTimestampWrites> GpuTimer::scope(std::string_view label) {
  if (!active) return std::nullopt;
  LabelsTurn turn(*this);
  if (labels.count >= kMaxTimerScopes) return std::nullopt;
  const uint32_t n = labels.count;
  labels.items[n] = label;
  labels.count = n + 1;
  return gpu::PassTimestampWrites{query_set, 2 * n, 2 * n + 1};
}

std::expected<std::optional<GpuTimer>, std::string> create_gpu_timer(gpu::Device& device, gpu::Queue& queue) {
  if ((device.features() & gpu::Feature::kTimestampQuery) == 0) return std::optional<GpuTimer>();
  std::optional<GpuTimer> timer(std::in_place);
  auto set = device.create_query_set(2 * kMaxTimerScopes);
  if (!set) return std::unexpected("gpu timer: " + set.error());
  timer->query_set = *set;
  auto resolve = device.create_buffer({"gpu timer resolve", kGpuTimerBufferBytes,
                                       gpu::BufferUsage::kQueryResolve | gpu::BufferUsage::kCopySrc, false});
  if (!resolve) return std::unexpected(resolve.error());
  timer->resolve = *resolve;
  for (GpuTimerSlot& slot : timer->slots) {
    auto b = device.create_buffer({"gpu timer readback", kGpuTimerBufferBytes,
                                   gpu::BufferUsage::kMapRead | gpu::BufferUsage::kCopyDst, false});
    if (!b) return std::unexpected(b.error());
    slot.readback = *b;
  }
  // Room for every label of a frame, so taking results never allocates.
  timer->results.reserve(kMaxTimerScopes);
  timer->period_ns = queue.timestamp_period();
  return timer;
}

bool begin_gpu_timer_frame(GpuTimer& timer, gpu::Device& device) {
  // Finished mappings run their callbacks here; nothing waits for the GPU.
  (void)device.poll(false);
  return advance_gpu_timer_frame(timer);
}

bool advance_gpu_timer_frame(GpuTimer& timer) {
  // Slot by slot: when two are ready together, the later slot's times stand.
  for (GpuTimerSlot& slot : timer.slots) {
    if (gpu_timer_slot_ready(slot)) take_slot(timer, slot);
  }
  LabelsTurn turn(timer);
  timer.labels.count = 0;
  ++timer.frame_counter;
  // A slot still waiting for its last read-back cannot take this frame's: the frame goes untimed.
  timer.active = !frame_slot(timer).pending;
  return timer.active;
}

uint32_t resolve_gpu_timer(GpuTimer& timer, gpu::CommandEncoder& encoder) {
  if (!timer.active) return 0;
  LabelsTurn turn(timer);
  const uint32_t n = timer.labels.count;
  if (n == 0) return 0;
  encoder.resolve_query_set(timer.query_set, 0, 2 * n, timer.resolve, 0);
  encoder.copy_buffer_to_buffer(timer.resolve, 0, frame_slot(timer).readback, 0, uint64_t{n} * 16);
  return n;
}

void request_gpu_timer_readback(GpuTimer& timer) {
  if (!timer.active) return;
  LabelsTurn turn(timer);
  const uint32_t n = timer.labels.count;
  if (n == 0) return;
  GpuTimerSlot& slot = frame_slot(timer);
  slot.labels = timer.labels;
  slot.pending = true;
  slot.readback.map_async(gpu::MapMode::Read, 0, uint64_t{n} * 16, {});
}

bool gpu_timer_slot_ready(const GpuTimerSlot& slot) {
  return slot.pending && slot.labels.count > 0 && !slot.readback.get_mapped_range(0, uint64_t{slot.labels.count} * 16).empty();
}

size_t timestamps_from_bytes(std::span<const std::byte> bytes, std::span<uint64_t> out) {
  const size_t n = std::min(bytes.size() / 8, out.size());
  for (size_t i = 0; i < n; ++i) {
    uint64_t v = 0;
    for (size_t b = 0; b < 8; ++b) v |= uint64_t{std::to_integer<uint8_t>(bytes[8 * i + b])} << (8 * b);
    out[i] = v;
  }
  return n;
}

void sum_pass_times(std::span<const std::string_view> labels, std::span<const uint64_t> timestamps, float period_ns,
                    std::vector<PassTime>& out) {
  out.clear();
  const size_t scopes = std::min(labels.size(), timestamps.size() / 2);
  for (size_t i = 0; i < scopes; ++i) {
    const uint64_t begin = timestamps[2 * i];
    const uint64_t end = timestamps[2 * i + 1];
    const double ticks = end < begin ? 0.0 : static_cast<double>(end - begin);
    const double ms = ticks * static_cast<double>(period_ns) / 1'000'000.0;
    auto same = std::find_if(out.begin(), out.end(), [&](const PassTime& t) { return t.label == labels[i]; });
    if (same != out.end()) {
      same->ms += ms;
    } else {
      out.push_back({labels[i], ms});
    }
  }
}

}  // namespace hv::client

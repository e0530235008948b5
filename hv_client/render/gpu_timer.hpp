// How long the GPU spends in each labelled pass of a frame: every timed pass writes a timestamp when
// it begins and when it ends, the frame resolves them into one of three read-back buffers, and the
// numbers are read a frame or more later through a mapping that is polled, never waited for. A
// device without timestamp queries has no timer, and every pass then runs untimed.
#pragma once

#include "hv_client/gpu/gpu.hpp"
#include "hv_client/render/bloom.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::client {

inline constexpr uint32_t kMaxTimerScopes = 16;
inline constexpr uint32_t kGpuTimerSlots = 3;
inline constexpr uint64_t kGpuTimerBufferBytes = 256;  // 16 scopes x 2 timestamps x 8 bytes

// One label's GPU time in a frame, all of its passes added up.
struct PassTime {
  std::string_view label;  // one of the passes' fixed texts
  double ms = 0.0;
  friend bool operator==(const PassTime&, const PassTime&) = default;
};

// The labels of one frame's timed passes, in encoding order. Labels are the passes' fixed texts,
// which live for the whole program, so they are kept as views.
struct TimerLabels {
  std::array<std::string_view, kMaxTimerScopes> items{};
  uint32_t count = 0;
  std::span<const std::string_view> view() const { return std::span(items).first(count); }
};

// A slot is ready when its buffer is mapped: the mapping finished, and succeeded. A failed mapping
// never maps it, so that slot stays pending for good (every third frame then goes untimed). Asking
// the buffer rather than keeping a flag for a callback spares an allocation per frame and leaves
// nothing for a late callback to write into once the timer is gone.
struct GpuTimerSlot {
  gpu::Buffer readback;  // "gpu timer readback"
  TimerLabels labels;    // of the frame whose timestamps the buffer holds
  bool pending = false;  // from the read-back request until its results were taken
};
bool gpu_timer_slot_ready(const GpuTimerSlot& slot);

struct GpuTimer final : PassTimer {
  // The timestamp writes for the pass about to begin, or none when this frame is not timed or its
  // 16 scopes are used up (the pass then runs untimed). `label` must be a fixed text.
  std::optional<gpu::PassTimestampWrites> scope(std::string_view label) override;

  gpu::QuerySet query_set;  // "gpu timer": 32 timestamps
  gpu::Buffer resolve;      // "gpu timer resolve"
  std::array<GpuTimerSlot, kGpuTimerSlots> slots;
  std::vector<PassTime> results;  // the latest frame read back
  TimerLabels labels;             // of the frame being encoded
  // Held while the labels are being changed: a second user at the same time (a mapping callback
  // calling back into the timer, say) is a broken invariant.
  bool labels_in_use = false;
  uint64_t frame_counter = 0;
  float period_ns = 1.0f;  // nanoseconds per timestamp tick
  bool active = false;     // the frame being encoded is timed
};

// No timer (and no error) when the device was made without timestamp queries.
std::expected<std::optional<GpuTimer>, std::string> create_gpu_timer(gpu::Device& device, gpu::Queue& queue);

// At the start of a 3-D frame, before any pass: polls the device once without waiting, takes every
// finished read-back, and moves to this frame's slot. True when this frame is timed.
bool begin_gpu_timer_frame(GpuTimer& timer, gpu::Device& device);
// The same without the poll: only read-backs whose mapping a poll already finished are taken.
bool advance_gpu_timer_frame(GpuTimer& timer);
// After the last timed pass, before the encoder is finished: the frame's timestamps into its slot's
// buffer. Returns how many scopes were resolved (0: nothing recorded).
uint32_t resolve_gpu_timer(GpuTimer& timer, gpu::CommandEncoder& encoder);
// After the frame's commands were submitted: asks for the slot's buffer to be mapped.
void request_gpu_timer_readback(GpuTimer& timer);

// Little-endian 64-bit timestamps from `bytes` into `out`; returns how many were read (whole
// records only, at most out.size()).
size_t timestamps_from_bytes(std::span<const std::byte> bytes, std::span<uint64_t> out);
// Scope i of `labels` runs from timestamp 2i to 2i + 1 (an end below its beginning counts 0 ms);
// scopes of one label are added up, one entry per label in order of first appearance, into `out`
// (cleared first). Scopes without both timestamps are left out.
void sum_pass_times(std::span<const std::string_view> labels, std::span<const uint64_t> timestamps, float period_ns,
                    std::vector<PassTime>& out);

}  // namespace hv::client

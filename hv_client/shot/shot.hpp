// Pictures outside the window: the GPU instance and its back-end choice, the headless device, the
// read-back of a texture into memory, the bug report's frame capture, shrinking, and PNG files.
// Everything here runs on the main thread and waits for the GPU.
#pragma once

#include "hv_client/gpu/gpu.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::client {

// One picture: 8-bit RGBA, rows from the top down, each exactly width x 4 bytes.
struct ShotImage {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Restricts the GPU back ends, e.g. "gl" or "vulkan,gl"; names we lack leave no adapter.
inline constexpr const char* kGpuBackendsVariable = "HV_GPU_BACKENDS";

// The back-end set from the variable's value (nullptr when it is unset). Unset, not UTF-8, or
// naming nothing known: every back end.
gpu::Backends parse_gpu_backends(const char* value);
gpu::Instance create_gpu_instance();

struct HeadlessDevice {
  gpu::Device device;
  gpu::Queue queue;
  std::string adapter_label;
};
// Nothing when there is no adapter or it refuses the device.
std::optional<HeadlessDevice> create_headless_device();

// A read-back row: width x 4 bytes rounded up to a multiple of 256.
uint64_t readback_padded_row(uint32_t width);
// Copies the top-left width x height of an 8-bit RGBA or BGRA texture's first level into memory,
// dropping the row padding. `label` names the transfer buffer.
// A failure stops the program with its text ("map readback", "poll").
ShotImage read_back_texture(gpu::Device& device, gpu::Queue& queue, const gpu::Texture& texture, uint32_t width,
                            uint32_t height, std::string_view label = "readback");
// The same, with the failure handed back: the tool modes end with a status of their own instead.
std::expected<ShotImage, std::string> try_read_back_texture(gpu::Device& device, gpu::Queue& queue,
                                                            const gpu::Texture& texture, uint32_t width,
                                                            uint32_t height, std::string_view label = "readback");
// The window's frame just drawn, as RGBA with opaque alpha; `swap_red_blue` for BGRA surfaces.
ShotImage capture_bug_report_frame(gpu::Device& device, gpu::Queue& queue, const gpu::Texture& surface_texture,
                                   uint32_t width, uint32_t height, bool swap_red_blue);

// Box average when shrinking, nearest pixel when growing; a zero size counts as one.
ShotImage downscale_rgba(const ShotImage& image, uint32_t width, uint32_t height);
// The first three bytes of every pixel.
std::vector<uint8_t> rgba_to_rgb(std::span<const uint8_t> rgba);

// Writes an 8-bit RGBA PNG. Errors: "{path}: {system error}" when the file cannot be created, or the
// encoder's text.
std::expected<void, std::string> save_png(const std::string& path, const ShotImage& image);

}  // namespace hv::client

// The demo video's encoder: the outside program ffmpeg, found on the search path and started with an
// argument vector, takes every captured frame as raw RGBA on its standard input and writes an H.264
// video. A writer thread feeds the pipe from a queue of at most six frames, so rendering the next
// frames overlaps with encoding and never runs further ahead than that. Before the start, one short
// probe run tells whether the GPU encoder works here; otherwise the CPU encoder is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/demo/script.hpp"

namespace hv::client::demo {

enum class EncoderChoice : std::uint8_t { gpu = 0, cpu = 1 };
std::string_view encoder_codec(EncoderChoice choice);    // "h264_nvenc", "libx264"
std::string_view encoder_display(EncoderChoice choice);  // "h264_nvenc (GPU)", "libx264 (CPU)"

// Frames the queue holds between the recorder and the writer thread.
inline constexpr std::size_t kEncoderQueueFrames = 6;

// Whether the run records a shot: every shot without a name filter, else those whose name starts
// (byte-wise) with one of the prefixes; an empty list keeps none.
bool shot_recorded(std::string_view name, const std::optional<std::vector<std::string>>& only_prefixes);

// The output times at which the recorded shots start, each "{:.4}", joined by ",": the sum of the
// recorded shots before each; a shot left out adds nothing. Empty when no shot is recorded.
std::string demo_key_frames(std::span<const DemoShot> shots,
                            const std::optional<std::vector<std::string>>& only_prefixes);

// The probe's whole argument vector (program first): one black frame through the GPU encoder.
std::vector<std::string> encoder_probe_command();
// The encoder's whole argument vector (program first). No "-force_key_frames" when `key_frames` is
// empty. An output path that ffmpeg could read as an option (a leading '-') or as a protocol (a
// "name:" before any '/') goes in as "./path", so it always names a file.
std::vector<std::string> encoder_command(EncoderChoice choice, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t fps, const std::filesystem::path& out,
                                         std::string_view key_frames);

// The GPU encoder when the probe started and exited with status 0, else the CPU encoder; with
// `cpu_encoder` the CPU one without a probe. Writes "Encoding with {}" to standard error.
EncoderChoice choose_demo_encoder(bool cpu_encoder);

// One running encoder: the ffmpeg child, the frame queue and the writer thread. Destroying one that
// was not finished closes the queue (frames still queued are dropped) and the pipe, joins the
// writer and waits for ffmpeg, which ends on the end of its input; the partial video stays on disk.
class DemoEncoder {
 public:
  struct State;
  explicit DemoEncoder(std::unique_ptr<State> state);
  DemoEncoder(DemoEncoder&&) noexcept;
  DemoEncoder& operator=(DemoEncoder&&) noexcept;
  ~DemoEncoder();

  // The ffmpeg child's process id (0 once it has been waited for).
  int child_pid() const;
  // The most frames held for the encoder at once: queued plus the one being written.
  std::size_t peak_frames_held() const;

 private:
  friend std::expected<void, std::string> send_demo_frame(DemoEncoder& encoder, std::vector<std::uint8_t>&& rgba);
  friend std::expected<void, std::string> finish_demo_encoder(DemoEncoder& encoder);
  std::unique_ptr<State> state_;
};

// Starts `argv` (argv[0] looked up on the search path) with a pipe on its standard input and its
// standard output and error shared with ours, and the writer thread. Fails with
// "could not start ffmpeg: {system error}".
std::expected<DemoEncoder, std::string> start_encoder_pipe(std::vector<std::string> argv);

// Refuses odd sizes ("{w}x{h}: the video encoder needs even sizes", as yuv420p would later), then
// chooses the encoder and starts it for the run.
std::expected<DemoEncoder, std::string> start_demo_encoder(std::uint32_t width, std::uint32_t height,
                                                           std::uint32_t fps, const std::filesystem::path& out,
                                                           bool cpu_encoder, std::string_view key_frames);

// Moves one frame's pixels into the queue, waiting while six are queued. Fails with
// "ffmpeg stopped taking frames (see its message above)" once the writer has ended.
std::expected<void, std::string> send_demo_frame(DemoEncoder& encoder, std::vector<std::uint8_t>&& rgba);

// Ends the input, joins the writer and waits for ffmpeg: the writer's "ffmpeg: {system error}", "ffmpeg
// writer panicked", a failed wait's system error, or "ffmpeg exited with {status}".
std::expected<void, std::string> finish_demo_encoder(DemoEncoder& encoder);

}  // namespace hv::client::demo

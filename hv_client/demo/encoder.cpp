#include "hv_client/demo/encoder.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "hv_client/demo/write_all.hpp"
#include "hv_client/platform/child_process.hpp"

namespace hv::client::demo {

namespace {

constexpr int kEncoderPipeBytes = 1 << 20;

constexpr std::string_view kStoppedTaking = "ffmpeg stopped taking frames (see its message above)";

std::string system_text(int err) { return std::system_category().message(err); }

// How the writer thread ended.
struct WriterEnd {
  enum class Kind : std::uint8_t { running, done, failed, panicked } kind = Kind::running;
  std::string text;
};

}  // namespace

struct DemoEncoder::State {
  pid_t pid = 0;
  int pipe_fd = -1;  // the pipe's writing end; the writer thread's from its start
  std::thread writer;

  // The queue, the only thing the main thread and the writer share.
  std::mutex mutex;
  std::condition_variable space;   // the main thread waits here while the queue is full
  std::condition_variable frames;  // the writer waits here while it is empty
  std::deque<std::vector<std::uint8_t>> queue;
  bool sending = true;    // the main thread may still send
  bool receiving = true;  // the writer still takes frames
  bool abandoned = false;  // dropped unfinished: the writer stops after its current frame
  bool writing = false;
  std::size_t peak = 0;

  WriterEnd end;  // set by the writer as it returns; read after the join
  bool finished = false;
};

namespace {

// The writer thread's body: frames from the queue to the pipe until the queue is closed and empty,
// a write fails, or the encoder is dropped. On every ending it stops taking frames (so the next
// send fails at once) and closes the pipe, which tells ffmpeg its input has ended.
void encoder_writer(DemoEncoder::State& s) {
  // ffmpeg gone makes our next write raise SIGPIPE in this thread; blocked here, the write fails
  // with EPIPE instead, whatever the process does with the signal, and the pending signal goes with
  // the thread.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  WriterEnd end{WriterEnd::Kind::done, {}};
  try {
    for (;;) {
      std::vector<std::uint8_t> frame;
      {
        std::unique_lock lock(s.mutex);
        s.frames.wait(lock, [&] { return !s.queue.empty() || !s.sending || s.abandoned; });
        if (s.abandoned || s.queue.empty()) break;
        frame = std::move(s.queue.front());
        s.queue.pop_front();
        s.writing = true;
      }
      s.space.notify_one();
      const int err = write_all(s.pipe_fd, frame.data(), frame.size());
      {
        std::lock_guard lock(s.mutex);
        s.writing = false;
      }
      if (err != 0) {
        end = {WriterEnd::Kind::failed, fmt::format("ffmpeg: {}", system_text(err))};
        break;
      }
    }
  } catch (...) {
    end = {WriterEnd::Kind::panicked, {}};
  }
  ::close(s.pipe_fd);
  std::deque<std::vector<std::uint8_t>> dropped;
  {
    std::lock_guard lock(s.mutex);
    s.receiving = false;
    s.end = std::move(end);
    dropped.swap(s.queue);
  }
  s.space.notify_all();
}

// Reaps the child; the wait's failure, if any.
std::expected<void, std::string> reap(DemoEncoder::State& s, int& status) {
  if (s.pid <= 0) return std::unexpected(std::string(system_text(ECHILD)));
  auto waited = wait_program(s.pid);
  s.pid = 0;
  if (!waited) return std::unexpected(system_text(waited.error()));
  status = *waited;
  return {};
}

// An output path that ffmpeg would read as an option or a protocol: a leading '-', or a ':' before
// any '/' ("pipe:1", "tcp://host").
bool needs_file_prefix(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.front() == '-') return true;
  const auto colon = path.find(':');
  return colon != std::string_view::npos && colon < path.find('/');
}

}  // namespace

std::string_view encoder_codec(EncoderChoice choice) {
  return choice == EncoderChoice::gpu ? "h264_nvenc" : "libx264";
}

std::string_view encoder_display(EncoderChoice choice) {
  return choice == EncoderChoice::gpu ? "h264_nvenc (GPU)" : "libx264 (CPU)";
}

bool shot_recorded(std::string_view name, const std::optional<std::vector<std::string>>& only_prefixes) {
  if (!only_prefixes) return true;
  return std::any_of(only_prefixes->begin(), only_prefixes->end(),
                     [&](const std::string& prefix) { return name.starts_with(prefix); });
}

std::string demo_key_frames(std::span<const DemoShot> shots,
                            const std::optional<std::vector<std::string>>& only_prefixes) {
  std::string list;
  double at = 0.0;
  for (const DemoShot& shot : shots) {
    if (!shot_recorded(shot.name, only_prefixes)) continue;
    if (!list.empty()) list += ',';
    list += fmt::format("{:.4f}", at);
    at += shot.secs;
  }
  return list;
}

std::vector<std::string> encoder_probe_command() {
  return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=black:s=256x256:d=0.1",
          "-frames:v", "1", "-c:v", "h264_nvenc", "-f", "null", "-"};
}

std::vector<std::string> encoder_command(EncoderChoice choice, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t fps, const std::filesystem::path& out,
                                         std::string_view key_frames) {
  std::vector<std::string> argv{"ffmpeg", "-y", "-loglevel", "error", "-f", "rawvideo", "-pixel_format", "rgba",
                                "-video_size", fmt::format("{}x{}", width, height), "-framerate",
                                fmt::format("{}", fps), "-i", "-"};
  if (choice == EncoderChoice::gpu) {
    argv.insert(argv.end(), {"-c:v", "h264_nvenc", "-preset", "p5", "-tune", "hq", "-rc", "vbr", "-cq", "16",
                             "-b:v", "0", "-forced-idr", "1"});
  } else {
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "fast", "-crf", "15"});
  }
  if (!key_frames.empty()) {
    argv.emplace_back("-force_key_frames");
    argv.emplace_back(key_frames);
  }
  argv.insert(argv.end(), {"-pix_fmt", "yuv420p", "-movflags", "+faststart"});
  const std::string path = out.string();
  argv.push_back(needs_file_prefix(path) ? "./" + path : path);
  return argv;
}

EncoderChoice choose_demo_encoder(bool cpu_encoder) {
  EncoderChoice choice = EncoderChoice::cpu;
  if (!cpu_encoder) {
    // A probe that cannot start, or cannot be waited for, leaves the CPU encoder.
    if (const auto pid = spawn_program(encoder_probe_command(), -1, true)) {
      const auto status = wait_program(*pid);
      if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) choice = EncoderChoice::gpu;
    }
  }
  std::fprintf(stderr, "Encoding with %.*s\n", static_cast<int>(encoder_display(choice).size()),
               encoder_display(choice).data());
  return choice;
}

DemoEncoder::DemoEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
DemoEncoder::DemoEncoder(DemoEncoder&&) noexcept = default;

DemoEncoder& DemoEncoder::operator=(DemoEncoder&& other) noexcept {
  if (this != &other) {
    DemoEncoder dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

DemoEncoder::~DemoEncoder() {
  if (!state_ || state_->finished) return;
  State& s = *state_;
  std::deque<std::vector<std::uint8_t>> dropped;
  {
    std::lock_guard lock(s.mutex);
    s.sending = false;
    s.abandoned = true;
    dropped.swap(s.queue);
  }
  s.frames.notify_all();
  if (s.writer.joinable()) s.writer.join();
  int status = 0;
  static_cast<void>(reap(s, status));
}

int DemoEncoder::child_pid() const { return state_ ? state_->pid : 0; }

std::size_t DemoEncoder::peak_frames_held() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->peak;
}

std::expected<DemoEncoder, std::string> start_encoder_pipe(std::vector<std::string> argv) {
  if (argv.empty()) return std::unexpected(fmt::format("could not start ffmpeg: {}", system_text(EINVAL)));
  // Both ends close on exec: only the child's standard input, made from the reading end, reaches
  // it, and no other program we start ever holds the writing end (ffmpeg would never see its input
  // end).
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(fmt::format("could not start ffmpeg: {}", system_text(errno)));
  // A frame is megabytes: a pipe of 1 MiB rather than 64 KiB takes it in a few writes and wakes
  // ffmpeg a few times per frame instead of dozens. A system that refuses keeps the default.
  static_cast<void>(::fcntl(fds[1], F_SETPIPE_SZ, kEncoderPipeBytes));
  const auto pid = spawn_program(argv, fds[0], false);
  ::close(fds[0]);
  if (!pid) {
    ::close(fds[1]);
    return std::unexpected(fmt::format("could not start ffmpeg: {}", system_text(pid.error())));
  }
  auto state = std::make_unique<DemoEncoder::State>();
  state->pid = *pid;
  state->pipe_fd = fds[1];
  try {
    state->writer = std::thread(encoder_writer, std::ref(*state));
  } catch (const std::system_error& e) {
    // No writer: ffmpeg gets the end of its input at once and is waited for.
    ::close(fds[1]);
    int status = 0;
    static_cast<void>(reap(*state, status));
    state->finished = true;
    return std::unexpected(fmt::format("could not start the ffmpeg writer: {}", e.what()));
  }
  return DemoEncoder(std::move(state));
}

std::expected<DemoEncoder, std::string> start_demo_encoder(std::uint32_t width, std::uint32_t height,
                                                           std::uint32_t fps, const std::filesystem::path& out,
                                                           bool cpu_encoder, std::string_view key_frames) {
  if (width % 2 != 0 || height % 2 != 0)
    return std::unexpected(fmt::format("{}x{}: the video encoder needs even sizes", width, height));
  const EncoderChoice choice = choose_demo_encoder(cpu_encoder);
  return start_encoder_pipe(encoder_command(choice, width, height, fps, out, key_frames));
}

std::expected<void, std::string> send_demo_frame(DemoEncoder& encoder, std::vector<std::uint8_t>&& rgba) {
  if (!encoder.state_ || encoder.state_->finished) return std::unexpected(std::string(kStoppedTaking));
  DemoEncoder::State& s = *encoder.state_;
  {
    std::unique_lock lock(s.mutex);
    s.space.wait(lock, [&] { return !s.receiving || s.queue.size() < kEncoderQueueFrames; });
    if (!s.receiving) return std::unexpected(std::string(kStoppedTaking));
    s.queue.push_back(std::move(rgba));
    s.peak = std::max(s.peak, s.queue.size() + (s.writing ? 1u : 0u));
  }
  s.frames.notify_one();
  return {};
}

std::expected<void, std::string> finish_demo_encoder(DemoEncoder& encoder) {
  if (!encoder.state_ || encoder.state_->finished) return std::unexpected(std::string(kStoppedTaking));
  DemoEncoder::State& s = *encoder.state_;
  {
    std::lock_guard lock(s.mutex);
    s.sending = false;
  }
  s.frames.notify_all();
  s.writer.join();
  s.finished = true;
  // ffmpeg is waited for on every path, so no finished child is left behind.
  int status = 0;
  const auto reaped = reap(s, status);
  if (s.end.kind == WriterEnd::Kind::panicked) return std::unexpected(std::string("ffmpeg writer panicked"));
  if (s.end.kind == WriterEnd::Kind::failed) return std::unexpected(s.end.text);
  if (!reaped) return reaped;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected(fmt::format("ffmpeg exited with {}", wait_status_text(status)));
  return {};
}

}  // namespace hv::client::demo

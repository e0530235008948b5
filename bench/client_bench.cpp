// The client's own files as the game writes them: log lines from several threads at once, a
// settings save (both files, each written beside and renamed over), and the log tail
// a bug report reads from a full 8 MiB log.
//
// Run with standard error sent to /dev/null (`client_bench 2>/dev/null`): every log line is echoed
// there, as the game does, and a terminal would measure itself. Goals: log_line at 100,000 lines/s
// or more from four threads; a settings save within 2 ms; a 48 KiB tail within 5 ms.
//
// The client's input profile as a match start meets it: the shipped default profile read from the
// data folder and validated, which happens every time a match is built. Then the input path of
// every simulation step and every frame: control evaluation and the controller poll.
//
// The start-up from the log to the assembled App (no window), on the shipped data with a config
// folder of its own: within 400 ms, most of it the match state's construction.
//
// The frame driver's own cost around the `Game` update and the drawing, both recording fakes, in
// a steady frame of flight and of the menu over the match: within 0.2 ms at the 99th percentile
// (`p99_ns`) over 10,000 frames, with no file access and no log line.

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/alloc_counter.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/startup.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/input/profile.hpp"
#include "hv_client/input/profile_validate.hpp"
#include "hv_client/input/state.hpp"
#include "hv_client/input/pads.hpp"
#include "hv_client/profile/settings.hpp"
#include "hv_json/text_file.hpp"
#include "hv_client/tests/frame_fakes.hpp"

namespace {

// A folder of the benchmark's own under the system's temporary folder, removed at the end.
struct BenchDir {
  std::filesystem::path path;
  BenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hv_client_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

BenchDir& log_dir() {
  static BenchDir dir;
  return dir;
}

// 25,000 lines a thread keeps the four threads' 100,000 lines under the 8 MiB cap, so every line
// measured goes to the file as well as to standard error.
void BM_LogLineFourThreads(benchmark::State& state) {
  if (state.thread_index() == 0) hv::client::open_client_log(log_dir().path);
  const std::string message = "netplay: snapshot 1234 applied, 3 ships, rtt 41 ms, thread " +
                              std::to_string(state.thread_index());
  for (auto _ : state) hv::client::log_line(message);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLineFourThreads)->Threads(4)->Iterations(25'000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SettingsSave(benchmark::State& state) {
  BenchDir dir;
  hv::client::ClientSettings s;
  s.recent_servers = {"203.0.113.5:27015", "play.example.net", "198.51.100.20:27016"};
  s.music.lists[1].order = {"battle_theme", "menu_theme", "idle_theme"};
  s.music.trim_db = {{"battle_theme", -3}, {"idle_theme", 2}};
  s.client_id = "0123456789abcdef0123456789abcdef";
  const auto path = dir.path / "settings.json";
  for (auto _ : state) {
    auto saved = hv::client::settings_save(s, path);
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMicrosecond);

void BM_ClientLogTail48KiBOf8MiB(benchmark::State& state) {
  BenchDir dir;
  hv::client::open_client_log(dir.path);
  {
    // Filling the log is set-up, kept off the terminal.
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
    const std::string line = "frame: " + std::string(200, 'x') + " \xc3\xa9";
    for (int k = 0; k < 8'388'608 / 200; ++k) hv::client::log_line(line);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
  }
  for (auto _ : state) {
    std::string tail = hv::client::client_log_tail(49'152);
    benchmark::DoNotOptimize(tail);
  }
}
BENCHMARK(BM_ClientLogTail48KiBOf8MiB)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

const std::filesystem::path kDefaultProfile = std::filesystem::path(HV_DATA_DIR) / "input" / "default_profile.json";

std::string default_profile_text() {
  auto text = hv::read_text_file(kDefaultProfile, 1 << 20);
  if (!text) std::abort();
  return *text;
}

// Parsing, the rewrites and every rule, on text already in memory.
void BM_ValidateDefaultProfile(benchmark::State& state) {
  const std::string text = default_profile_text();
  for (auto _ : state) {
    auto profile = hv::client::validate_input_profile(text);
    if (!profile) state.SkipWithError("the default profile does not validate");
    benchmark::DoNotOptimize(profile);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ValidateDefaultProfile)->Unit(benchmark::kMicrosecond);

// What a match start does end to end: the file read, validated and made the live input state.
void BM_LoadDefaultProfileFile(benchmark::State& state) {
  hv::client::InputState input;
  for (auto _ : state) {
    auto r = hv::client::load_input_profile_file(input, kDefaultProfile);
    if (!r) state.SkipWithError("the default profile does not load");
    benchmark::DoNotOptimize(input);
  }
}
BENCHMARK(BM_LoadDefaultProfileFile)->Unit(benchmark::kMicrosecond);

// The save step's text.
void BM_SerializeDefaultProfile(benchmark::State& state) {
  const auto profile = hv::client::parse_input_profile(default_profile_text());
  if (!profile) std::abort();
  for (auto _ : state) {
    auto text = hv::client::serialize_input_profile(*profile);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SerializeDefaultProfile)->Unit(benchmark::kMicrosecond);

// A pilot with everything bound: all key bindings, three controllers of 8 axes and 20 buttons each,
// all of them bound, and five keys held.
hv::client::InputState full_input_state() {
  using namespace hv::client;
  auto profile = parse_input_profile(default_profile_text());
  if (!profile) std::abort();
  profile->devices.clear();
  const char* names[] = {"gamepad", "stick", "throttle"};
  for (const char* name : names) {
    DeviceBindings d{name, {}, {}};
    for (uint64_t a = 0; a < 8; ++a) d.axes.push_back({a, static_cast<AxisControl>(a % 8), false, 0.05, 0.3, 1.0});
    for (uint64_t b = 0; b < 20; ++b) d.buttons.push_back({b, static_cast<ButtonAction>(b % 23)});
    profile->devices.push_back(std::move(d));
  }
  InputState s = new_input_runtime(std::move(*profile));
  set_input_throttle(s, 0.8);
  const char* device_names[] = {"gamepad: Pad", "hotas stick: T.16000M", "hotas throttle: TWCS Throttle"};
  for (const char* name : device_names) {
    DeviceState d;
    for (int a = 0; a < 8; ++a) d.axes.push_back(0.1 * a - 0.35);
    for (int b = 0; b < 20; ++b) d.buttons.push_back(b % 3 == 0);
    set_device_state(s, name, std::move(d));
  }
  for (const char* key : {"W", "A", "LeftShift", "Space", "R"}) set_key_held(s, key, true);
  return s;
}

// One simulation step's evaluation. Each call is also timed on its own for the 99th percentile,
// and the allocations after warm-up are counted.
void BM_EvalControls(benchmark::State& state) {
  hv::client::InputState s = full_input_state();
  for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(hv::client::eval_controls(s, 1.0 / 60.0));
  std::vector<double> ns(1 << 16);
  size_t n = 0;
  const uint64_t allocations = hv::bench::allocation_count();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto frame = hv::client::eval_controls(s, 1.0 / 60.0);
    benchmark::DoNotOptimize(frame);
    const auto t1 = std::chrono::steady_clock::now();
    ns[n++ & (ns.size() - 1)] = std::chrono::duration<double, std::nano>(t1 - t0).count();
  }
  state.counters["allocs"] = static_cast<double>(hv::bench::allocation_count() - allocations);
  ns.resize(std::min(n, ns.size()));
  if (!ns.empty()) {
    const size_t at = ns.size() * 99 / 100;
    std::nth_element(ns.begin(), ns.begin() + static_cast<std::ptrdiff_t>(at), ns.end());
    state.counters["p99_ns"] = ns[at];
  }
}
BENCHMARK(BM_EvalControls);

// A back end that hands out the same batch of events on every poll.
class ReplayBackend final : public hv::client::PadBackend {
 public:
  std::vector<hv::client::PadEvent> batch;
  size_t next = 0;

  std::optional<hv::client::PadEvent> next_event() override {
    if (next == batch.size()) {
      next = 0;
      return std::nullopt;
    }
    return batch[next++];
  }
  std::string device_name(uint64_t id) const override { return id == 1 ? "Pad" : "T.16000M Stick"; }
  bool is_standard_layout(uint64_t id) const override { return id == 1; }
  std::vector<uint64_t> connected_devices() const override { return {1, 2}; }
};

// 130 axis events of a gamepad and a stick taken, translated, recorded and handed to the input
// state: the controller layer's own work in one frame.
void BM_PollInputDevices(benchmark::State& state) {
  using namespace hv::client;
  auto backend = std::make_unique<ReplayBackend>();
  ReplayBackend* replay = backend.get();
  Pads pads = start_gamepads(std::unique_ptr<PadBackend>(std::move(backend)));
  InputState input = full_input_state();
  replay->batch = {{.id = 1, .kind = PadEventKind::connected}, {.id = 2, .kind = PadEventKind::connected}};
  poll_input_devices(pads, input);
  replay->batch.clear();
  const GamepadAxis sticks[] = {GamepadAxis::left_x, GamepadAxis::left_y, GamepadAxis::right_x, GamepadAxis::right_y};
  for (int i = 0; i < 130; ++i) {
    if (i % 2 == 0) {
      replay->batch.push_back({.id = 1, .kind = PadEventKind::axis, .axis = sticks[i % 4], .value = 0.01f * i});
    } else {
      replay->batch.push_back(
          {.id = 2, .kind = PadEventKind::axis, .raw_code = static_cast<uint32_t>(i % 8), .value = -0.01f * i});
    }
  }
  for (auto _ : state) {
    auto events = poll_input_devices(pads, input);
    if (events.size() != 130) state.SkipWithError("the batch was not taken whole");
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(BM_PollInputDevices)->Unit(benchmark::kMicrosecond);

// The same through SDL as the game ships it: a virtual stick with 130 axes, all moved between
// polls, so that one poll takes 130 axis events from SDL's queue.
void BM_PollInputDevicesSdl(benchmark::State& state) {
  using namespace hv::client;
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_JOYSTICK_DISABLE_UDEV", "1", 1);
  ::setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
  Pads pads = start_gamepads();
  if (!pads.backend) {
    state.SkipWithError("SDL controllers unavailable");
    return;
  }
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
  d.naxes = 130;
  d.nbuttons = 20;
  d.name = "Bench Stick";
  const int index = SDL_JoystickAttachVirtualEx(&d);
  InputState input = full_input_state();
  poll_input_devices(pads, input);
  poll_input_devices(pads, input);
  SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  if (stick == nullptr) {
    state.SkipWithError("the virtual stick did not connect");
    return;
  }
  Sint16 value = 1000;
  size_t taken = 0;
  for (auto _ : state) {
    state.PauseTiming();
    value = static_cast<Sint16>(-value);
    for (int a = 0; a < 130; ++a) SDL_JoystickSetVirtualAxis(stick, a, value);
    state.ResumeTiming();
    taken += poll_input_devices(pads, input).size();
  }
  state.counters["events"] = benchmark::Counter(static_cast<double>(taken), benchmark::Counter::kAvgIterations);
  SDL_JoystickDetachVirtual(index);
}
BENCHMARK(BM_PollInputDevicesSdl)->Unit(benchmark::kMicrosecond);

// Each run starts as the program does: the log opened (rotating the previous runs'), the pilot
// profile, the match state, the settings, the input profile, the menu, the controllers and the
// backdrop's map scene. The App is dropped outside the measured time.
void BM_StartClient(benchmark::State& state) {
  BenchDir config;
  hv::client::StartupPlaces places;
  places.config_folder = config.path / "Halvane";
  places.data_folder = HV_DATA_DIR;
  for (auto _ : state) {
    auto app = hv::client::start_client({"hv_client"}, places);
    if (!app) {
      state.SkipWithError(app.error().message.c_str());
      break;
    }
    state.PauseTiming();
    { auto dropped = std::move(*app); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartClient)->Unit(benchmark::kMillisecond);

// Steady frames of the driver over fakes; `menu` shows the pause menu over the offline flight.
void BM_FrameDriver(benchmark::State& state) {
  const bool menu_showing = state.range(0) != 0;
  hv::client::FakeWindowShell shell;
  (void)shell.create_window({});
  hv::client::App app;
  app.menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  app.game.emplace();
  app.graphics = std::make_unique<hv::client::GraphicsState>();
  app.graphics->window = &shell;
  app.graphics->config.width = 1920;
  app.graphics->config.height = 1080;
  app.look_map_name = app.applied_map_name = "arena";
  app.menu.visible = menu_showing;
  app.menu.over_match = true;
  hv::client::test::RecordingFrameParts parts;
  parts.real_clock = true;
  parts.record = false;
  app.last_redraw_at = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) hv::client::on_redraw(app, shell, parts);

  std::vector<double> ns;
  ns.reserve(static_cast<size_t>(state.max_iterations));
  const uint64_t allocations = hv::bench::allocation_count();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    hv::client::on_redraw(app, shell, parts);
    const auto t1 = std::chrono::steady_clock::now();
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  state.counters["allocs_per_frame"] = benchmark::Counter(
      static_cast<double>(hv::bench::allocation_count() - allocations), benchmark::Counter::kAvgIterations);
  if (!ns.empty()) {
    const size_t at = ns.size() * 99 / 100;
    std::nth_element(ns.begin(), ns.begin() + static_cast<std::ptrdiff_t>(at), ns.end());
    state.counters["p99_ns"] = ns[at];
  }
}
BENCHMARK(BM_FrameDriver)->ArgName("menu")->Arg(0)->Arg(1)->Iterations(10'000);

}  // namespace

BENCHMARK_MAIN();

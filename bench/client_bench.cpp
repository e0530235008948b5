// The client's own files as the game writes them: log lines from several threads at once, a
// settings save (both files, each written beside and renamed over, synced to disk), and the log tail
// a bug report reads from a full 8 MiB log.
//
// Run with standard error sent to /dev/null (`client_bench 2>/dev/null`): every log line is echoed
// there, as the game does, and a terminal would measure itself. Goals: log_line at 100,000 lines/s
// or more from four threads; a settings save within 2 ms; a 48 KiB tail within 5 ms.
//
// The client's input profile as a match start meets it: the shipped default profile read from the
// data folder and validated, which happens every time a match is built.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "hv_client/client_log.hpp"
#include "hv_client/input_profile.hpp"
#include "hv_client/input_profile_validate.hpp"
#include "hv_client/input_state.hpp"
#include "hv_client/settings.hpp"
#include "hv_json/text_file.hpp"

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

}  // namespace

BENCHMARK_MAIN();

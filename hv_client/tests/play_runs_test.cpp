// The game played for real on an X display: the client walked from the main menu into a practice
// match with synthetic key presses and flown there, and the client joined to the dedicated server
// over loopback. They need a display and take a while, so the usual test runs leave them out;
// scripts/test runs them under a virtual X server (--gtest_filter='Play*').
//
// Each run has a hard time limit: a watchdog ends everything it started when the limit passes,
// and the test fails. Every wait is on a log line or a condition, with a limit of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "hv_client/input/profile.hpp"
#include "hv_client/menu/loading_card.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/profile/settings.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_net/query.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::test {
namespace play_runs_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using server::test::ScratchDir;

// A started program, its standard error gathered by a thread of its own.
struct Proc {
  server::test::Child child;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable changed;
  std::string err;
  bool eof = false;
  bool exited = false;  // set before the child is reaped, so that its id is never signalled after
  bool reaped = false;
  int status = -1;
};

// Everything one run starts, and the watchdog that ends it all when the run's limit passes.
class PlayRun {
 public:
  explicit PlayRun(std::chrono::seconds limit)
      : start_(Clock::now()), deadline_(start_ + limit), watchdog_([this](std::stop_token stop) { guard(stop); }) {}

  PlayRun(const PlayRun&) = delete;
  PlayRun& operator=(const PlayRun&) = delete;

  ~PlayRun() {
    watchdog_.request_stop();
    watchdog_.join();
    signal_all(SIGKILL);
    for (auto& p : procs_) finish(*p);
  }

  // Starts `argv` in `cwd`, with APPDATA pointing at `app_data` when one is given; null when it
  // cannot be started.
  Proc* start(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {},
              const std::filesystem::path& app_data = {}) {
    if (!app_data.empty()) ::setenv("APPDATA", app_data.c_str(), 1);
    auto child = server::test::spawn_child(argv, cwd.string(), true);
    if (!app_data.empty()) ::unsetenv("APPDATA");
    if (!child) return nullptr;
    auto proc = std::make_unique<Proc>();
    proc->child = *child;
    Proc* p = proc.get();
    p->reader = std::thread([p] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(p->child.stderr_fd, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(p->mutex);
        p->err.append(buffer, static_cast<std::size_t>(n));
        p->changed.notify_all();
      }
      std::lock_guard lock(p->mutex);
      p->eof = true;
      p->changed.notify_all();
    });
    std::lock_guard lock(mutex_);
    procs_.push_back(std::move(proc));
    return p;
  }

  // Waits up to `limit` (never past the run's deadline) for standard error to hold `needle`.
  bool wait_for(Proc& p, std::string_view needle, Clock::duration limit) {
    std::unique_lock lock(p.mutex);
    return p.changed.wait_until(lock, std::min(Clock::now() + limit, deadline_),
                                [&] { return p.err.find(needle) != std::string::npos || p.eof; }) &&
           p.err.find(needle) != std::string::npos;
  }

  std::string err(Proc& p) {
    std::lock_guard lock(p.mutex);
    return p.err;
  }

  void signal(Proc& p, int sig) {
    std::lock_guard lock(mutex_);
    if (!p.exited) ::kill(p.child.pid, sig);
  }

  // Waits for the program to end (it is killed after `limit`) and gives its exit status, -1 when
  // it did not exit normally.
  int finish(Proc& p, Clock::duration limit = 60s) {
    if (p.reaped) return p.status;
    {
      std::unique_lock lock(p.mutex);
      if (!p.changed.wait_until(lock, std::min(Clock::now() + limit, deadline_), [&] { return p.eof; })) {
        lock.unlock();
        signal(p, SIGKILL);
      }
    }
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(p.child.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
      std::lock_guard lock(mutex_);
      p.exited = true;
    }
    if (p.reader.joinable()) p.reader.join();
    p.status = server::test::wait_child(p.child);
    p.reaped = true;
    return p.status;
  }

  // A helper program run to its end within `limit`: its exit status.
  int run(const std::vector<std::string>& argv, Clock::duration limit = 20s) {
    Proc* p = start(argv);
    return p ? finish(*p, limit) : -1;
  }

  bool timed_out() const { return timed_out_; }
  double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  void signal_all(int sig) {
    std::lock_guard lock(mutex_);
    for (auto& p : procs_) {
      if (!p->exited) ::kill(p->child.pid, sig);
    }
  }

  void guard(std::stop_token stop) {
    while (!stop.stop_requested() && Clock::now() < deadline_) std::this_thread::sleep_for(50ms);
    if (stop.stop_requested()) return;
    timed_out_ = true;
    signal_all(SIGKILL);
  }

  Clock::time_point start_;
  Clock::time_point deadline_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Proc>> procs_;
  std::atomic<bool> timed_out_ = false;
  std::jthread watchdog_;  // last: it starts once everything it reads is in place
};

// The first of `needles` that `text` does not hold after the ones before it; empty when all are
// there in order.
std::string missing_in_order(const std::string& text, std::initializer_list<std::string_view> needles) {
  std::size_t at = 0;
  for (const std::string_view needle : needles) {
    at = text.find(needle, at);
    if (at == std::string::npos) return std::string(needle);
    at += needle.size();
  }
  return {};
}

std::string line_with(const std::string& text, std::string_view needle) {
  const std::size_t at = text.find(needle);
  if (at == std::string::npos) return {};
  const std::size_t begin = text.rfind('\n', at);
  const std::size_t end = text.find('\n', at);
  const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The "warm after" duration of the card's ready line in seconds ("1.25s", "480ms", ...).
std::optional<double> card_warm_seconds(const std::string& line) {
  constexpr std::string_view kHead = "warm after ";
  const std::size_t at = line.find(kHead);
  if (at == std::string::npos) return std::nullopt;
  double value = 0.0;
  char unit[8] = {};
  if (std::sscanf(line.c_str() + at + kHead.size(), "%lf%7[a-z]", &value, unit) != 2) return std::nullopt;
  const std::string_view u(unit);
  if (u == "s") return value;
  if (u == "ms") return value / 1e3;
  if (u == "ns") return value / 1e9;
  return std::nullopt;
}

// Distinct colours in the picture, counted up to `cap`.
std::size_t distinct_colours(const ShotImage& image, std::size_t cap) {
  std::set<std::uint32_t> seen;
  for (std::size_t i = 0; i + 3 < image.rgba.size() && seen.size() < cap; i += 4) {
    seen.insert(std::uint32_t{image.rgba[i]} << 16 | std::uint32_t{image.rgba[i + 1]} << 8 | image.rgba[i + 2]);
  }
  return seen.size();
}

// The whole screen of the X display as a PNG file.
int grab_screen(PlayRun& run, const std::string& display, const std::string& path) {
  return run.run({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1280x720", "-i", display,
                  "-frames:v", "1", path});
}

// The size of the game's window as the X server has it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size(PlayRun& run) {
  Proc* p = run.start({"sh", "-c", "xdotool search --onlyvisible --name '^Halvane' getwindowgeometry --shell >&2"});
  if (!p || run.finish(*p, 10s) != 0) return std::nullopt;
  unsigned width = 0, height = 0;
  const std::string err = run.err(*p);
  const std::size_t w = err.find("WIDTH="), h = err.find("HEIGHT=");
  if (w == std::string::npos || h == std::string::npos || std::sscanf(err.c_str() + w, "WIDTH=%u", &width) != 1 ||
      std::sscanf(err.c_str() + h, "HEIGHT=%u", &height) != 1 || width == 0 || height == 0) {
    return std::nullopt;
  }
  return std::pair{width, height};
}

// The window's menu laid out headless with the menu's own code, at the window's size, over the
// run's fresh settings, input profile and pilot profile (a new pilot, without a House, as the
// window's fresh config folder makes). It replays the keys it gives, so it follows the window;
// the walk thus finds controls by their labels and never counts rows, which come and go as the
// game grows.
//
// The focus moves over the controls of the frame before the key, so every key is followed by a
// frame with no input, as the window draws several frames between two keys: after a key that
// changes the screen, the next key must meet the new screen's controls.
class MenuWalk {
 public:
  MenuWalk(std::uint32_t width, std::uint32_t height)
      : width_(width), height_(height), menu_(menu::new_menu(ClientSettings{}, Profile{}, std::nullopt)) {
    clear_pilot_profile_slot();
    load_pilot_profile(std::nullopt, std::nullopt);
    menu_.visible = true;
    menu_.state.offer_house_pick = true;
    menu_.state.news_wanted = true;
    frame();
  }
  ~MenuWalk() { clear_pilot_profile_slot(); }
  MenuWalk(const MenuWalk&) = delete;
  MenuWalk& operator=(const MenuWalk&) = delete;

  // The keys that move the focus, from where it stands, onto the control with `label`, replayed
  // here: Down until it is reached or the focus stops moving, then Up the same way. Empty when it
  // is focused already; none when no such control is reached.
  std::optional<std::vector<std::string>> keys_to(std::string_view label) {
    std::vector<std::string> keys;
    for (const std::string_view key : {"Down", "Up"}) {
      for (int i = 0; i < 64 && !focused(label); ++i) {
        const std::optional<std::uint64_t> before = menu_.ui.focus;
        press(key);
        keys.emplace_back(key);
        if (menu_.ui.focus == before) break;
      }
    }
    if (!focused(label)) return std::nullopt;
    return keys;
  }

  void press(std::string_view key) {
    menu::menu_handle_key(menu_, std::nullopt, key == "Return" ? "Enter" : key, std::nullopt);
    frame();
    frame();
  }
  std::uint8_t screen() const { return menu_.state.screen.id; }

 private:
  bool focused(std::string_view label) const {
    if (!menu_.ui.focus) return false;
    for (const ui::WidgetRecord& w : menu_.ui.widgets) {
      if (w.id == *menu_.ui.focus) return w.label == label;
    }
    return false;
  }
  void frame() {
    static_cast<void>(menu::update_menu(menu_, width_, height_, 1.0f / 30.0f, std::nullopt));
    menu_.ui_sounds.clear();
  }

  std::uint32_t width_, height_;
  menu::Menu menu_;
};

// The xdotool arguments that take the window from the House pick a new pilot meets first to Fly on
// the practice screen: onto "Decide later" and Return, a pause in which the main menu comes up,
// onto Practice and Return, a pause in which the practice screen comes up, onto Fly and Return.
// Keys 150 ms apart mostly land in frames of their own; two that share a frame on a busy machine
// still move the focus the same way. A key after Return must wait until a frame has drawn the
// next screen, else it moves over the last screen's controls: two frames after the one that took
// Return. Each pause allows for about six frames at the slowest pace a loaded machine has shown
// (0.65 s a frame).
std::optional<std::vector<std::string>> walk_to_practice_fly(std::uint32_t width, std::uint32_t height,
                                                             std::string& why) {
  MenuWalk walk(width, height);
  std::vector<std::string> args{"xdotool"};
  const auto step = [&](std::string_view label) {
    const auto keys = walk.keys_to(label);
    if (!keys) {
      why = fmt::format("no control {} on screen {}", label, walk.screen());
      return false;
    }
    args.insert(args.end(), {"key", "--delay", "150"});
    args.insert(args.end(), keys->begin(), keys->end());
    args.emplace_back("Return");
    walk.press("Return");
    return true;
  };
  if (walk.screen() != menu::kScreenHousePick) {
    why = "a new pilot did not meet the House pick first";
    return std::nullopt;
  }
  if (!step("house.decide_later")) return std::nullopt;
  if (walk.screen() != menu::kScreenMain) {
    why = "Decide later did not lead to the main menu";
    return std::nullopt;
  }
  args.insert(args.end(), {"sleep", "4"});
  if (!step("menu.practice")) return std::nullopt;
  if (walk.screen() != menu::kScreenPractice) {
    why = "Practice did not open the practice screen";
    return std::nullopt;
  }
  args.insert(args.end(), {"sleep", "4"});
  if (!step("practice.start")) return std::nullopt;
  return args;
}

const std::string kDisplayMissing = "the play runs need an X display (DISPLAY); scripts/test runs them under xvfb-run";

TEST(PlayWindow, MenuToPracticeThenTwentySecondsOfFlight) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display && *display) << kDisplayMissing;
  ScratchDir dir;
  const std::filesystem::path app_data = dir.path() / "appdata";
  std::filesystem::create_directories(app_data);

  PlayRun run(240s);
  Proc* client = run.start({HV_CLIENT_PROGRAM, "--fps-cap", "30"}, dir.path(), app_data);
  ASSERT_TRUE(client);
  ASSERT_TRUE(run.wait_for(*client, "first frame presented", 40s)) << run.err(*client);

  // No window manager runs: the window is given the keyboard by hand once it is mapped. The
  // pointer goes off the window, so that it hovers over no control.
  ASSERT_EQ(run.run({"xdotool", "mousemove", "0", "0", "search", "--sync", "--onlyvisible", "--name", "^Halvane",
                     "windowfocus", "--sync"}),
            0);
  // The first frame is drawn before the menu's first screen is laid out, and keys that come before
  // that layout find no control to move between: a few frames go by first, at a loaded software
  // rasteriser's pace.
  std::this_thread::sleep_for(4s);
  const std::string menu_png = dir.file("menu.png");
  ASSERT_EQ(grab_screen(run, display, menu_png), 0);

  // The controls are found by label on the headless copy of the menu, laid out at the window's
  // size; the window gets the same keys.
  const auto size = window_size(run);
  ASSERT_TRUE(size) << "the window's size";
  std::string why;
  const auto walk = walk_to_practice_fly(size->first, size->second, why);
  ASSERT_TRUE(walk) << why;
  ASSERT_EQ(run.run(*walk), 0);
  const bool flying = run.wait_for(*client, "loading card: begin", 30s);
  ASSERT_TRUE(flying) << run.err(*client);
  // From Fly to flight: the card stands a few frames, the match is built, the new scene warms up
  // and the GPU catches up. On a two-core machine's software rasteriser the thirty warm-up frames
  // of the whole scene take about 80 s; the limit leaves room for a slower one.
  const auto fly_at = Clock::now();
  ASSERT_TRUE(run.wait_for(*client, "loading card: ready, starting play", 180s)) << run.err(*client);
  const double fly_to_flight_s = std::chrono::duration<double>(Clock::now() - fly_at).count();

  // Full throttle (R) and the guns (left Control) held for twenty seconds; two pictures on the way.
  const auto hold_start = Clock::now();
  ASSERT_EQ(run.run({"xdotool", "keydown", "r", "Control_L"}), 0);
  std::this_thread::sleep_for(8s);
  const std::string flight1_png = dir.file("flight1.png");
  const std::string flight2_png = dir.file("flight2.png");
  EXPECT_EQ(grab_screen(run, display, flight1_png), 0);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(grab_screen(run, display, flight2_png), 0);
  std::this_thread::sleep_until(hold_start + 20s);
  EXPECT_EQ(run.run({"xdotool", "keyup", "r", "Control_L"}), 0);

  run.signal(*client, SIGTERM);
  const int status = run.finish(*client, 30s);
  const std::string err = run.err(*client);
  const std::string file_log = read_file(app_data / "Halvane" / "logs" / "client.log");
  EXPECT_FALSE(run.timed_out()) << "the window run passed its 120 s limit";
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(missing_in_order(err, {"loading card: begin arena",
                                   "loading card: match made at card frame 3 (picture true)", "join: welcomed as ship",
                                   "map build: arena in",
                                   "loading card: 30 frames drawn, asking the GPU to finish", "loading card: GPU idle",
                                   "loading card: ready, starting play"}),
            "")
      << err;
  // The card's minimum: its ready time after its first frame, or its warm-up frames when a busy
  // software rasteriser draws them more slowly, then the hold.
  const std::optional<double> warm_s = card_warm_seconds(line_with(err, "loading card: ready, starting play"));
  ASSERT_TRUE(warm_s) << err;
  const double card_minimum_s = std::max(std::chrono::duration<double>(menu::kReadyAfterIdle).count(), *warm_s) +
                                std::chrono::duration<double>(menu::kCardReadyHold).count();
  // Beyond the minimum, the match is built and a few frames more are drawn: 2 s, and ten frames at
  // the pace the card's warm-up measured, since a loaded machine (two cores running the software
  // rasteriser) draws each frame several times slower. The slow card this guards against took
  // three times its minimum.
  const double frame_s = *warm_s / static_cast<double>(menu::kCardWarmFrames);
  EXPECT_LE(fly_to_flight_s, card_minimum_s + 2.0 + 10.0 * frame_s) << err;
  EXPECT_EQ(err.find("PANIC"), std::string::npos) << err;
  EXPECT_EQ(file_log.find("PANIC"), std::string::npos) << file_log;
  EXPECT_NE(file_log.find("loading card: ready, starting play"), std::string::npos) << "the log file has the run";

  const auto menu = load_png(menu_png);
  const auto flight1 = load_png(flight1_png);
  const auto flight2 = load_png(flight2_png);
  ASSERT_TRUE(menu && flight1 && flight2);
  for (const ShotImage* flight : {&*flight1, &*flight2}) {
    // A scene, not a cleared screen: the window's own picture holds far more than two colours.
    EXPECT_GE(distinct_colours(*flight, 64), 64u);
    EXPECT_FALSE(compare_to_golden(*menu, *flight).matches) << "the flight looks like the menu";
  }
  EXPECT_FALSE(compare_to_golden(*flight1, *flight2).matches) << "the flight stood still for two seconds";

  std::printf("[ PlayWindow ] %s\n", line_with(err, "first frame presented").c_str());
  std::string walk_text;
  for (const std::string& a : *walk) walk_text += " " + a;
  std::printf("[ PlayWindow ] a %ux%u window, walked with:%s\n", size->first, size->second, walk_text.c_str());
  std::printf("[ PlayWindow ] Fly to flight took %.2f s; the card's minimum time was %.2f s (%.1f s, or its 30 "
              "warm-up frames in %.2f s, and the %.1f s hold)\n",
              fly_to_flight_s, card_minimum_s, std::chrono::duration<double>(menu::kReadyAfterIdle).count(), *warm_s,
              std::chrono::duration<double>(menu::kCardReadyHold).count());
  std::printf("[ PlayWindow ] the window run took %.1f s\n", run.seconds());
}

// The "127.0.0.1:port" and the query port of the server's start-up banner.
struct Banner {
  std::string address;
  std::uint16_t query_port = 0;
};

std::optional<Banner> parse_banner(const std::string& err) {
  constexpr std::string_view kHead = "HV server listening on ";
  const std::string line = line_with(err, kHead);
  const std::size_t at = line.find(kHead);
  if (at == std::string::npos) return std::nullopt;
  Banner b;
  const std::string rest = line.substr(at + kHead.size());
  b.address = rest.substr(0, rest.find(' '));
  unsigned port = 0;
  if (std::sscanf(rest.c_str(), "%*s (query port %u,", &port) != 1 || port == 0 || port > 65535) return std::nullopt;
  b.query_port = static_cast<std::uint16_t>(port);
  return b;
}

std::optional<net::QueryAnswer> query_loopback(std::uint16_t port) {
  sockaddr_storage to{};
  auto* in = reinterpret_cast<sockaddr_in*>(&to);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return net::query_server_info(to, 1s);
}

TEST(PlayNetwork, ClientJoinsTheServerOverLoopbackForTenSeconds) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display && *display) << kDisplayMissing;
  ScratchDir dir;
  const std::filesystem::path app_data = dir.path() / "appdata";
  std::filesystem::create_directories(app_data);
  // Bots fill the seats people leave free; both ports are the system's choice.
  const std::string config = dir.file("server.json");
  std::ofstream(config) << fmt::format(
      R"({{"bind": "127.0.0.1", "port": 0, "max_players": 4, "bot_mode": "fill", "data_dir": "{}/data",
          "mods_dir": ""}})",
      HV_SOURCE_DIR);

  PlayRun run(60s);
  Proc* server = run.start({HV_SERVER_PROGRAM, "--config", config}, dir.path());
  ASSERT_TRUE(server);
  ASSERT_TRUE(run.wait_for(*server, "HV server listening on ", 20s)) << run.err(*server);
  const auto banner = parse_banner(run.err(*server));
  ASSERT_TRUE(banner) << run.err(*server);
  ASSERT_TRUE(banner->address.starts_with("127.0.0.1:")) << banner->address;
  const auto empty = query_loopback(banner->query_port);
  ASSERT_TRUE(empty) << "the server answers its query port";
  EXPECT_EQ(empty->pilots, 0) << "bots are not counted";

  const auto client_start = Clock::now();
  Proc* client = run.start({HV_CLIENT_PROGRAM, "--connect", banner->address}, dir.path(), app_data);
  ASSERT_TRUE(client);
  ASSERT_TRUE(run.wait_for(*client, "join: welcomed as ship", 30s)) << run.err(*client);

  // The server counts the client among its pilots from its next tick on.
  std::optional<net::QueryAnswer> answer;
  const auto query_until = Clock::now() + 10s;
  while (Clock::now() < query_until && !(answer && answer->pilots == 1)) {
    answer = query_loopback(banner->query_port);
    if (!(answer && answer->pilots == 1)) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(answer) << "the server answers its query port with the client in";
  EXPECT_EQ(answer->pilots, 1);

  std::this_thread::sleep_until(client_start + 10s);
  run.signal(*client, SIGTERM);
  const int client_status = run.finish(*client, 20s);
  run.signal(*server, SIGTERM);
  const int server_status = run.finish(*server, 20s);
  const std::string client_err = run.err(*client);
  EXPECT_FALSE(run.timed_out()) << "the network run passed its 60 s limit";
  EXPECT_EQ(client_status, 0) << client_err;
  EXPECT_EQ(server_status, 0) << run.err(*server);
  const std::string connecting = fmt::format("Connecting to {}...", banner->address);
  EXPECT_EQ(missing_in_order(client_err, {connecting, "join: connected after", "join: welcomed as ship"}), "")
      << client_err;
  EXPECT_EQ(client_err.find("PANIC"), std::string::npos) << client_err;

  std::printf("[ PlayNetwork ] the network run took %.1f s\n", run.seconds());
}

}  // namespace
}  // namespace play_runs_test
}  // namespace hv::client::test

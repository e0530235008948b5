// The game played for real on an X display: a new pilot walked with synthetic key presses from
// the main menu into a match on the dedicated server over loopback and back out, then into a
// practice match and out of the game, the UI demo, the complete client against the development
// service (server browser, a match flown to its end, feedback and a bug report), the teaser and a
// telemetry recording; and the client joined to the dedicated server straight from its command
// line. They need a display and take a while, so the usual test
// runs leave them out; scripts/test runs them under a virtual X server (--gtest_filter='Play*').
//
// Each phase has a hard time limit: a watchdog ends everything it started when the limit passes,
// and the test fails. Every wait is on a log line, a file or a condition, with a limit of its own;
// the pauses between menu screens only give the window the frames a new screen needs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/match_view.hpp"
#include "hv_client/app/menu_actions.hpp"
#include "hv_client/app/practice_start.hpp"
#include "hv_client/editor_ui/editor_state.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/local_match.hpp"
#include "hv_client/input/profile.hpp"
#include "hv_client/menu/loading_card.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/menu/practice.hpp"
#include "hv_client/menu/report_screens.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/profile/settings.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/loopback_server.hpp"
#include "hv_net/query.hpp"
#include "hv_server/config.hpp"
#include "hv_server/tests/program/program_support.hpp"
#include "hv_sim/defs/ship.hpp"
#include "hv_sim/maps/map.hpp"

namespace hv::client::test {
namespace play_runs_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using server::test::ScratchDir;

// A started program, its standard error gathered by a thread of its own.
struct Proc {
  std::string name;     // the program's file name, for the phase's report and its kept logs
  bool helper = false;  // a short helper (xdotool, ffmpeg) run to its end by `PlayRun::run`
  bool stopped = false;  // a helper the test ends itself once it has seen what it waited for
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
    report();
  }

  // Names the phase: when it ends, each program's exit status is printed, and when the phase
  // failed, every program's standard error is kept in the build folder under this name.
  void name_phase(std::string name) { phase_ = std::move(name); }

  // Starts `argv` in `cwd`, with APPDATA pointing at `app_data` when one is given; null when it
  // cannot be started.
  Proc* start(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {},
              const std::filesystem::path& app_data = {}) {
    if (!app_data.empty()) ::setenv("APPDATA", app_data.c_str(), 1);
    auto child = server::test::spawn_child(argv, cwd.string(), true);
    if (!app_data.empty()) ::unsetenv("APPDATA");
    if (!child) return nullptr;
    auto proc = std::make_unique<Proc>();
    proc->name = std::filesystem::path(argv.empty() ? std::string("?") : argv.front()).filename().string();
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

  // Waits up to `limit` (never past the run's deadline) for standard error to satisfy `holds`.
  template <typename Holds>
  bool wait_for_text(Proc& p, Holds holds, Clock::duration limit) {
    std::unique_lock lock(p.mutex);
    return p.changed.wait_until(lock, std::min(Clock::now() + limit, deadline_),
                                [&] { return holds(std::string_view(p.err)) || p.eof; }) &&
           holds(std::string_view(p.err));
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
    if (!p) return -1;
    p->helper = true;
    return finish(*p, limit);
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

  // The failures the running test has recorded so far.
  static int failures() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test && test->result() ? test->result()->total_part_count() : 0;
  }

  void report() {
    if (phase_.empty()) return;
    const bool failed = failures() > failures_before_;
    const std::filesystem::path dir = std::filesystem::path(HV_GOLDEN_OUT).parent_path() / "play_runs";
    std::error_code ignored;
    if (failed) std::filesystem::create_directories(dir, ignored);
    int n = 0;
    for (const auto& p : procs_) {
      ++n;
      if (!p->helper) std::printf("[ PlayWindow ] %s: %s exit status %d\n", phase_.c_str(), p->name.c_str(), p->status);
      if (!failed || (p->helper && (p->status == 0 || p->stopped))) continue;
      const std::filesystem::path log = dir / fmt::format("{}_{:02}_{}.log", phase_, n, p->name);
      std::ofstream(log, std::ios::binary) << p->err;
      std::printf("[ PlayWindow ] %s: %s's log kept in %s\n", phase_.c_str(), p->name.c_str(), log.c_str());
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
  std::string phase_;
  int failures_before_ = failures();  // the phase keeps its logs when it adds to these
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

// The frames the loading card had drawn when it asked the GPU to finish, 0 when it never did.
unsigned card_warm_frames(const std::string& log) {
  constexpr std::string_view kTail = " frames drawn, asking the GPU to finish";
  const std::size_t tail = log.find(kTail);
  if (tail == std::string::npos) return 0;
  const std::size_t head = log.rfind("loading card: ", tail);
  if (head == std::string::npos) return 0;
  unsigned frames = 0;
  return std::sscanf(log.c_str() + head, "loading card: %u", &frames) == 1 ? frames : 0;
}

// The first line of a client log that reports a failure, empty when none does: one that says
// "error", "fail", "cannot" or "could not" in any case, or one of the renderer's and the picture
// loaders' reports, which name their part and the fault ("draw: ", "sky: ", "pbr: ", ...).
std::string error_line(const std::string& log) {
  constexpr std::string_view kWords[] = {"error", "fail", "cannot", "could not"};
  constexpr std::string_view kParts[] = {"draw: ", "surface: ", "msaa: ", "grade: ",
                                         "sky: ",  "pbr: ",     "Renderer: ", "backdrop "};
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool word =
        std::ranges::any_of(kWords, [&](std::string_view w) { return lower.find(w) != std::string::npos; });
    const bool part = std::ranges::any_of(kParts, [&](std::string_view p) { return line.starts_with(p); });
    if (word || part) return line;
  }
  return {};
}

// Distinct colours in the picture, counted up to `cap`.
std::size_t distinct_colours(const ShotImage& image, std::size_t cap) {
  std::set<std::uint32_t> seen;
  for (std::size_t i = 0; i + 3 < image.rgba.size() && seen.size() < cap; i += 4) {
    seen.insert(std::uint32_t{image.rgba[i]} << 16 | std::uint32_t{image.rgba[i + 1]} << 8 | image.rgba[i + 2]);
  }
  return seen.size();
}

// A width and a height in pixels.
using Size = std::pair<std::uint32_t, std::uint32_t>;

// The X display's screen, as scripts/test starts it: a window that fills it is 1280x720.
constexpr Size kScreen{1280, 720};
// The window of the phases that walk the menus: on a two-core machine the software rasteriser
// spends most of a phase on frames of the whole scene (the loading card's warm-up frames, the
// menus over a match), and fewer pixels keep every phase inside its limit. At 854x480 the
// interface still scales with the window (below about 460 rows its text stops shrinking and the
// panels outgrow the window).
constexpr Size kSmallWindow{854, 480};

// The top left `area` of the X display's screen as a PNG file: the whole screen, or a smaller
// window placed at the corner.
int grab_screen(PlayRun& run, const std::string& display, const std::string& path, Size area = kScreen) {
  return run.run({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                  fmt::format("{}x{}", area.first, area.second), "-i", display + "+0,0", "-frames:v", "1", path});
}

// The size of the game's window as the X server has it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size(PlayRun& run) {
  Proc* p = run.start({"sh", "-c", "xdotool search --onlyvisible --name '^Halvane' getwindowgeometry --shell >&2"});
  if (p) p->helper = true;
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
// game grows. Over a match it is handed the match as the window's menu sees it (`set_match`).
//
// The focus moves over the controls of the frame before the key, so every key is followed by a
// frame with no input, as the window draws several frames between two keys: after a key that
// changes the screen, the next key must meet the new screen's controls.
class MenuWalk {
 public:
  MenuWalk(std::uint32_t width, std::uint32_t height, const ClientSettings& settings = {})
      : width_(width), height_(height), menu_(menu::new_menu(settings, Profile{}, std::nullopt)) {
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

  // The keys that go onto the control with `label` and take it (Return), replayed here; none when
  // the screen has no such control, with the reason in `why`.
  std::optional<std::vector<std::string>> take(std::string_view label, std::string& why) {
    auto keys = keys_to(label);
    if (!keys) {
      why = fmt::format("no control {} on screen {}", label, screen());
      return std::nullopt;
    }
    keys->emplace_back("Return");
    press("Return");
    return keys;
  }

  void press(std::string_view key) {
    menu::menu_handle_key(menu_, std::nullopt, key == "Return" ? "Enter" : key, std::nullopt);
    frame();
    frame();
  }
  void type(std::string_view text) {
    menu::menu_handle_key(menu_, std::nullopt, std::nullopt, text);
    frame();
    frame();
  }
  // The centre of the control with `label` as the last frame laid it out, in the window's pixels;
  // none when the screen has no such control.
  std::optional<std::pair<float, float>> centre_of(std::string_view label) const {
    for (const ui::WidgetRecord& w : menu_.ui.widgets) {
      if (w.label == label) return std::pair{w.rect.x + w.rect.w / 2, w.rect.y + w.rect.h / 2};
    }
    return std::nullopt;
  }
  // The pointer moved to `at`, and pressed and released there when `press`.
  void point(std::pair<float, float> at, bool press) {
    menu::menu_push_pointer_move(menu_, at.first, at.second);
    frame();
    if (press) {
      menu::menu_push_pointer_button(menu_, true);
      menu::menu_push_pointer_button(menu_, false);
    }
    frame();
    frame();
  }
  // Frames with no input, a tenth of a second apart, until `holds` (at most `limit`): what the
  // menu's own jobs bring (a server list) comes in over them.
  template <typename Holds>
  bool settle(Holds holds, Clock::duration limit) {
    const auto until = Clock::now() + limit;
    for (frame(); !holds(); frame()) {
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }
  std::uint8_t screen() const { return menu_.state.screen.id; }
  menu::Menu& menu() { return menu_; }
  // The actions the last frames asked the shell for.
  const std::vector<menu::MenuAction>& actions() const { return actions_; }

  // What the window's shell does to its menu on the way through a match.
  void set_match(std::optional<menu::MatchMenuView> view) {
    match_ = std::move(view);
    frame();
  }
  void enter_lobby() {
    menu_.state.back_stack.clear();
    menu_.state.screen = menu::MenuScreen{menu::kScreenLobby, 0};
    menu_.ui.focus.reset();
    menu_.visible = true;
    menu_.over_match = true;
    frame();
  }
  void open_pause() {
    menu::open_pause_screen(menu_);
    frame();
  }
  void hide() { menu::hide_menu(menu_); }
  void leave_to_main() {
    match_.reset();
    menu_.state.back_stack.clear();
    menu_.state.screen = menu::MenuScreen{menu::kScreenMain, 0};
    menu_.ui.focus.reset();
    menu_.visible = true;
    menu_.over_match = false;
    menu_.state.practice_match = false;
    frame();
  }

 private:
  bool focused(std::string_view label) const {
    if (!menu_.ui.focus) return false;
    for (const ui::WidgetRecord& w : menu_.ui.widgets) {
      if (w.id == *menu_.ui.focus) return w.label == label;
    }
    return false;
  }
  void frame() {
    if (!menu_.visible) return;
    menu::MenuFrame f = menu::update_menu(menu_, width_, height_, 1.0f / 30.0f, match_);
    if (!f.actions.empty()) actions_ = std::move(f.actions);
    menu_.ui_sounds.clear();
  }

  std::uint32_t width_, height_;
  menu::Menu menu_;
  std::optional<menu::MatchMenuView> match_;
  std::vector<menu::MenuAction> actions_;
};

// A match of the test's own, built as the window's client builds its own, so that the headless
// menu is handed the match the window's menu shows (its arming row, ship rows and lobby rows come
// and go with the match's ships and parts).
class MatchCopy {
 public:
  // The dedicated server's match, joined from the menu: the lobby before a seat is taken.
  static std::unique_ptr<MatchCopy> network(const std::string& config_text, std::string& why) {
    auto copy = std::make_unique<MatchCopy>();
    auto config = server::parse_server_config(config_text);
    if (!config) {
      why = server::fmt_server_config_error(config.error());
      return nullptr;
    }
    auto link = start_local_match(std::move(*config), 0, copy->data(), std::nullopt);
    if (!link) {
      why = link.error();
      return nullptr;
    }
    auto game = game_new_with_link(copy->data(), std::nullopt, std::move(*link));
    if (!game) {
      why = game.error();
      return nullptr;
    }
    install_new_game(copy->app_, std::move(*game));
    return copy;
  }

  // The practice match the practice screen's Fly starts.
  static std::unique_ptr<MatchCopy> practice(const menu::action::StartPractice& start, std::string& why) {
    auto copy = std::make_unique<MatchCopy>();
    auto game = build_practice_game(copy->app_, start);
    if (!game) {
      why = game.error();
      return nullptr;
    }
    install_new_game(copy->app_, std::move(*game));
    return copy;
  }

  MatchCopy() { app_.data_folder = std::filesystem::path(HV_SOURCE_DIR) / "data"; }

  // Runs the match until the lobby stands at `step` (at most ten seconds of match time).
  bool run_until(menu::SeatStep step, const menu::Menu& menu) {
    for (int i = 0; i < 600; ++i) {
      const menu::MatchMenuView v = view(menu);
      if (v.lobby && v.lobby->seat == menu::SeatState{step}) return true;
      seat_bookkeeping(app_);
      game_update(*app_.game, 1.0 / 60.0);
    }
    return false;
  }
  void take_seat(const std::string& ship) { run_menu_action(app_, menu::action::TakeSeat{ship}); }
  menu::MatchMenuView view(const menu::Menu& menu) const { return build_match_menu_view(menu, *app_.game); }

 private:
  const std::filesystem::path& data() const { return app_.data_folder; }
  App app_;
};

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

const std::string kDisplayMissing = "the play runs need an X display (DISPLAY); scripts/test runs them under xvfb-run";

// Where the pictures of the window runs are kept for a person to look at: beside the golden
// mismatches of the build.
std::filesystem::path pictures_folder() {
  const std::filesystem::path dir = std::filesystem::path(HV_GOLDEN_OUT).parent_path() / "play_runs";
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

// Sends `keys` to the focused window, 150 ms apart, as keys to the last screen's copy were
// pressed: two keys that share a frame on a busy machine still move the focus the same way.
bool send_keys(PlayRun& run, const std::vector<std::string>& keys) {
  if (keys.empty()) return true;
  std::vector<std::string> args{"xdotool", "key", "--delay", "150"};
  args.insert(args.end(), keys.begin(), keys.end());
  return run.run(args) == 0;
}

// Whether a settings file's text holds this HUD scale. The scale is kept as a float, so the file
// holds it widened (1.1 as 1.0999999046325684).
bool holds_hud_scale(const std::string& text, double want) {
  const std::string key = "\"hud_scale\": ";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return false;
  const double value = std::strtod(text.c_str() + at + key.size(), nullptr);
  return std::abs(value - want) < 1e-4;
}

// Waits (polling, at most `limit` and never past the run's limit) for `holds` to be true.
template <typename Holds>
bool wait_until(PlayRun& run, Holds holds, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  while (!holds()) {
    if (Clock::now() >= until || run.timed_out()) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// No window manager runs, so the run does what one would once the window is mapped: the window
// goes to the screen's corner and is given the keyboard. The game's borderless window (its default)
// covers the screen by itself; a window of a size of its own keeps that size. The pointer goes off
// the window, so that it hovers over no control.
bool focus_window(PlayRun& run) {
  return run.run({"sh", "-c",
                  "w=$(xdotool search --sync --onlyvisible --name '^Halvane' | head -n 1) && "
                  "[ -n \"$w\" ] && xdotool windowmove --sync \"$w\" 0 0 && "
                  "xdotool mousemove 0 0 && xdotool windowfocus --sync \"$w\""},
                 40s) == 0;
}

// The picture at `path` for the pictures' checks; a test failure when there is none.
struct Picture {
  std::string name;
  std::optional<ShotImage> image;
};

Picture take_picture(PlayRun& run, const std::string& display, const std::string& name, Size area = kScreen) {
  const std::string path = (pictures_folder() / (name + ".png")).string();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  EXPECT_EQ(grab_screen(run, display, path, area), 0) << name;
  return {name, load_png(path)};
}

// A picture of a window that may not have drawn yet: taken again, a second apart, until it holds
// more than a cleared screen's colours (at most `limit`).
Picture take_drawn_picture(PlayRun& run, const std::string& display, const std::string& name,
                           Clock::duration limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    Picture p = take_picture(run, display, name);
    if ((p.image && distinct_colours(*p.image, 64) >= 64) || Clock::now() >= until || run.timed_out()) return p;
    std::this_thread::sleep_for(1s);
  }
}

// Frame times of the window while it flies, seen from outside: the screen grabbed 60 times a
// second for a few seconds, and the gaps between grabs that differ from the one before. A grab
// rate of 60 Hz measures to about 17 ms, enough for a software rasteriser's frames.
struct FrameTimes {
  double p50_ms = 0;
  double p99_ms = 0;
  std::size_t frames = 0;
};

std::optional<FrameTimes> measure_frame_times(PlayRun& run, const std::string& display, const std::string& path,
                                             std::string_view seconds, Size area = kScreen) {
  const int status = run.run({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-framerate",
                              "60", "-video_size", fmt::format("{}x{}", area.first, area.second), "-i",
                              display + "+0,0", "-t", std::string(seconds), "-vf",
                              "scale=160:90",
                              "-fps_mode", "passthrough", "-f", "framemd5", path},
                             30s);
  if (status != 0) return std::nullopt;
  std::istringstream in(read_file(path));
  double tb = 0;
  std::vector<double> changes;
  std::string last_hash;
  for (std::string line; std::getline(in, line);) {
    unsigned num = 0, den = 0;
    if (std::sscanf(line.c_str(), "#tb 0: %u/%u", &num, &den) == 2 && den != 0) tb = double(num) / double(den);
    if (line.empty() || line[0] == '#') continue;
    long long dts = 0, pts = 0;
    char hash[64] = {};
    if (std::sscanf(line.c_str(), "%*d, %lld, %lld, %*d, %*d, %63s", &dts, &pts, hash) != 3) continue;
    if (hash != last_hash) changes.push_back(static_cast<double>(pts) * tb);
    last_hash = hash;
  }
  if (tb <= 0 || changes.size() < 3) return std::nullopt;
  std::vector<double> gaps;
  for (std::size_t i = 1; i < changes.size(); ++i) gaps.push_back((changes[i] - changes[i - 1]) * 1e3);
  std::sort(gaps.begin(), gaps.end());
  const auto at = [&](double q) { return gaps[std::min(gaps.size() - 1, static_cast<std::size_t>(q * gaps.size()))]; };
  return FrameTimes{at(0.5), at(0.99), gaps.size()};
}

// A key after a Return that changes the screen must meet the next screen's controls: the window
// must have drawn two frames after the one that took the Return; where the step leaves a mark (a
// log line, a file), the walk waits on that mark as well. The pause comes from the window's own
// pace on a menu screen whose backdrop moves, so that every frame differs: four of its slowest
// frames, at least one second. A window too slow to show three frames while it is watched, or
// whose frames do not differ, gets a pause for frames of two seconds.
Clock::duration next_screen_wait(PlayRun& run, const std::string& display, const std::string& path, Size area) {
  const std::optional<FrameTimes> pace = measure_frame_times(run, display, path, "3", area);
  if (!pace) return 8s;
  const auto four_frames = std::chrono::duration<double, std::milli>(4.0 * pace->p99_ms);
  return std::clamp<Clock::duration>(std::chrono::duration_cast<Clock::duration>(four_frames), 1s, 8s);
}

// How many times the picture changed in ffmpeg's frame digests ("framemd5" lines) so far.
int digest_changes(std::string_view text) {
  int changes = -1;  // the first picture is where the count starts
  std::string_view last;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) break;  // a line still being written
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t comma = line.rfind(',');
    if (comma == std::string_view::npos) continue;
    const std::string_view hash = line.substr(comma + 1);
    if (hash != last) ++changes;
    last = hash;
  }
  return changes;
}

// Waits until the window has shown `frames` new pictures, as the X server's screen shows them, or
// until `limit`: the screen is grabbed twenty times a second and each grab's digest compared with
// the one before. True when the frames came. A screen whose frames cannot be told apart (a still
// picture) waits the whole limit, as does a machine that cannot run the grab.
bool await_frames(PlayRun& run, const std::string& display, Size area, int frames, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  Proc* p = run.start({"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-framerate", "20",
                       "-video_size", fmt::format("{}x{}", area.first, area.second), "-i", display + "+0,0", "-vf",
                       "scale=160:90", "-f", "framemd5", "pipe:2"});
  if (!p) {
    std::this_thread::sleep_until(until);
    return false;
  }
  p->helper = true;
  p->stopped = true;
  const bool came = run.wait_for_text(*p, [&](std::string_view err) { return digest_changes(err) >= frames; }, limit);
  run.signal(*p, SIGTERM);
  run.finish(*p, 5s);
  if (!came) std::this_thread::sleep_until(until);
  return came;
}

// What `file` holds, or empty text when it cannot be read yet.
std::string file_text(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};
  return read_file(file);
}

// The pilot count of the server's query answer, polled until it is `pilots` (at most `limit`).
std::optional<std::uint16_t> wait_for_pilots(PlayRun& run, std::uint16_t port, std::uint16_t pilots,
                                             Clock::duration limit) {
  std::optional<std::uint16_t> seen;
  wait_until(
      run,
      [&] {
        if (const auto answer = query_loopback(port)) seen = answer->pilots;
        return seen == pilots;
      },
      limit);
  return seen;
}

void print_phase(const char* name, const PlayRun& run, std::chrono::seconds limit) {
  std::printf("[ PlayWindow ] phase \"%s\" took %.1f s of its %lld s limit\n", name, run.seconds(),
              static_cast<long long>(limit.count()));
}

// Where a phase's time goes: the seconds since the phase began, at a step of its walk.
void print_step(const PlayRun& run, std::string_view what) {
  std::printf("[ PlayWindow ]   %6.1f s  %.*s\n", run.seconds(), static_cast<int>(what.size()), what.data());
  std::fflush(stdout);
}

// The game's window on a fresh config folder, its menu's headless copy and the pause between
// screens its pace asks for.
struct MenuWindow {
  std::string display;
  Proc* client = nullptr;
  Size size = kScreen;
  std::optional<MenuWalk> walk;
  Clock::duration wait{};
  std::string why;  // why the last step found no control
};

// The pause after a key that changes the screen: three new pictures of the window (the one that
// took the key may be the first), at most the pause its pace asks for.
void next_screen(PlayRun& run, const MenuWindow& window) {
  await_frames(run, window.display, window.size, 3, window.wait);
}

// Onto the control with `label` and Return, in the copy and in the window.
bool take_step(PlayRun& run, MenuWindow& window, std::string_view label) {
  const auto keys = window.walk->take(label, window.why);
  return keys && send_keys(run, *keys);
}

// The pointer moved onto `at`, and pressed there when `press`, in the copy and in the window.
bool point_at(PlayRun& run, MenuWindow& window, std::pair<float, float> at, bool press) {
  window.walk->point(at, press);
  std::vector<std::string> args{"xdotool", "mousemove", "--sync", fmt::format("{:.0f}", at.first),
                                fmt::format("{:.0f}", at.second)};
  if (press) args.insert(args.end(), {"click", "1"});
  return run.run(args) == 0;
}

// A click on the control with `label` where the window draws it, as a person clicks a button that
// the keys do not reach; false, with the reason in the window's `why`, when no such control lies
// inside the window. The pointer stays there: taken off before the window has handled the click,
// it would press where it went instead.
bool click_step(PlayRun& run, MenuWindow& window, std::string_view label) {
  const auto at = window.walk->centre_of(label);
  const auto inside = [&](float v, std::uint32_t extent) { return v >= 0.0f && v < static_cast<float>(extent); };
  if (!at || !inside(at->first, window.size.first) || !inside(at->second, window.size.second)) {
    window.why = fmt::format("no control {} inside the window on screen {}", label, window.walk->screen());
    return false;
  }
  return point_at(run, window, {std::floor(at->first), std::floor(at->second)}, true);
}

// Onto the text field with `label`, Return, the `erase` characters it holds taken back, `text`
// typed and Return, in the copy and in the window; false, with the reason in the window's `why`.
bool retype_field(PlayRun& run, MenuWindow& window, std::string_view label, std::size_t erase, std::string_view text) {
  // The keys follow the Return at once: the window acts on each in turn, whatever frame they share.
  if (!take_step(run, window, label)) return false;
  std::vector<std::string> keys(erase, "BackSpace");
  for (std::size_t i = 0; i < erase; ++i) window.walk->press("Backspace");
  window.walk->type(text);
  window.walk->press("Return");
  window.why = fmt::format("the keys for {} were not sent", label);
  if (!send_keys(run, keys) || run.run({"xdotool", "type", "--delay", "80", std::string(text)}) != 0) return false;
  next_screen(run, window);
  return send_keys(run, {"Return"});
}

// From the settings' Match tab, the tab strip stepped left until it shows `screen`, one step and a
// pause for the window to draw it at a time (each tab is a screen of its own).
void to_settings_tab(PlayRun& run, MenuWindow& window, std::uint8_t screen) {
  MenuWalk& walk = *window.walk;
  const auto onto_tabs = walk.keys_to("tab.strip");
  ASSERT_TRUE(onto_tabs) << "the settings' tab strip";
  ASSERT_TRUE(send_keys(run, *onto_tabs));
  for (int i = 0; i < 8 && walk.screen() != screen; ++i) {
    walk.press("Left");
    ASSERT_TRUE(send_keys(run, {"Left"}));
    next_screen(run, window);
  }
  ASSERT_EQ(walk.screen(), screen);
}

// The pause between screens from the window's pace on the screen it shows now.
void measure_pace(PlayRun& run, const std::string& display, const ScratchDir& dir, MenuWindow& window);

// A new pilot's House pick passed for later, onto the main menu, whose pace is measured there: the
// House pick stands over a still picture, whose frames cannot be told apart, so its pace falls
// back to the longest pause, while the main menu's scene turns and its frames show the window's
// pace (the measure also lets the menu's first frames go by). Empty, or what failed.
std::string past_house_pick(PlayRun& run, const std::string& display, const ScratchDir& dir, MenuWindow& window) {
  if (window.walk->screen() != menu::kScreenHousePick) return "a new pilot meets the House pick first";
  if (!take_step(run, window, "house.decide_later")) return window.why;
  if (window.walk->screen() != menu::kScreenMain) return "Decide later leads to the main menu";
  measure_pace(run, display, dir, window);
  return {};
}

// The pause between screens from the window's pace on the screen it shows now.
void measure_pace(PlayRun& run, const std::string& display, const ScratchDir& dir, MenuWindow& window) {
  window.wait = next_screen_wait(run, display, dir.file("menu.framemd5"), window.size);
  std::printf("[ PlayWindow ] %.1f s between screens, from the window's pace\n",
              std::chrono::duration<double>(window.wait).count());
}

// The settings a player on a slow machine picks, given on the command line: on a two-core
// machine's software rasteriser a cockpit frame with multisampling, ambient occlusion, shadows and
// fog takes about 2.1 s, and about 1.0 s without them.
const std::vector<std::string> kCheapFrames{"--fps-cap", "30", "--msaa", "1", "--ao",
                                            "off",       "--shadows", "off", "--fog", "off"};

// The window of the phases that only fly, with no menu to read: the first frame of a whole scene
// costs the software rasteriser about ten seconds at 854x480 on a busy machine, and a quarter of
// that at a quarter of the pixels.
constexpr Size kTinyWindow{480, 270};

// The machine settings of a player who turned the borderless window off and keeps a window of
// `size`; empty, or what failed.
std::string keep_window_size(const std::filesystem::path& app_data, Size size) {
  const std::filesystem::path machine = app_data / "Halvane" / "machine.json";
  std::error_code ec;
  std::filesystem::create_directories(machine.parent_path(), ec);
  std::ofstream out(machine);
  out << fmt::format(R"({{"borderless": false, "window_size": [{}, {}]}})", size.first, size.second);
  out.close();
  if (!out) return fmt::format("{} could not be written", machine.string());
  return {};
}

// Starts the client with a frame-rate cap and waits for its window; empty, or what failed. The
// window covers the screen, or with `windowed` it is a window of that size, as the machine settings
// of a player who turned the borderless window off keep it.
std::string open_menu_window(PlayRun& run, const std::string& display, const ScratchDir& dir,
                             const std::filesystem::path& app_data, MenuWindow& window,
                             std::optional<Size> windowed = std::nullopt, const ClientSettings& settings = {},
                             const std::vector<std::string>& more_options = {}) {
  if (windowed) {
    if (std::string failed = keep_window_size(app_data, *windowed); !failed.empty()) return failed;
  }
  std::vector<std::string> argv{HV_CLIENT_PROGRAM};
  argv.insert(argv.end(), kCheapFrames.begin(), kCheapFrames.end());
  argv.insert(argv.end(), more_options.begin(), more_options.end());
  window.client = run.start(argv, dir.path(), app_data);
  if (!window.client) return "the client did not start";
  window.display = display;
  if (!run.wait_for(*window.client, "first frame presented", 40s)) return run.err(*window.client);
  if (!focus_window(run)) return "the window did not take the keyboard";
  const auto size = window_size(run);
  if (!size) return "the window's size";
  if (windowed && *size != *windowed) {
    return fmt::format("a {}x{} window, not the one asked for", size->first, size->second);
  }
  window.size = *size;
  window.walk.emplace(size->first, size->second, settings);
  std::printf("[ PlayWindow ] a %ux%u window\n", size->first, size->second);
  // The first frame is drawn before the menu's first screen is laid out, and keys that come before
  // that layout find no control to move between: the pace's measure lets frames go by first.
  measure_pace(run, display, dir, window);
  return {};
}

// The test's copy of the practice match that `started` asks for, seated, under the walk's menu
// hidden as the window's is in flight; null, with the reason in the window's `why`.
std::unique_ptr<MatchCopy> seated_practice_copy(MenuWindow& window, const menu::action::StartPractice& started) {
  auto match = MatchCopy::practice(started, window.why);
  if (!match) return nullptr;
  window.walk->hide();
  window.walk->menu().state.practice_match = true;
  if (!match->run_until(menu::SeatStep::seated, window.walk->menu())) {
    window.why = "the copy is not seated";
    return nullptr;
  }
  return match;
}

// The copy seated in the ship the walk's Take a seat asked for, its menu hidden as the window's is
// in flight; empty, or what failed.
std::string seat_copy(MenuWindow& window, MatchCopy& match) {
  const std::vector<menu::MenuAction> actions = window.walk->actions();
  const auto* seat = actions.empty() ? nullptr : std::get_if<menu::action::TakeSeat>(&actions.front());
  if (!seat) return "Take a seat asks for a seat";
  match.take_seat(seat->ship);
  if (!match.run_until(menu::SeatStep::seated, window.walk->menu())) return "the copy is not seated";
  window.walk->hide();
  return {};
}

// Escape, Quit and "Yes, I'm sure" over a match, whose pause screen the window lays out as the
// copy's `match` has it; `pause` gives that screen its frames before the first key. Empty,
// or what failed.
template <typename Pause>
std::string quit_over_match(PlayRun& run, MenuWindow& window, MatchCopy& match, Pause pause) {
  MenuWalk& walk = *window.walk;
  if (!send_keys(run, {"Escape"})) return "Escape was not sent";
  walk.open_pause();
  walk.set_match(match.view(walk.menu()));
  pause();
  if (!take_step(run, window, "menu.quit")) return window.why;
  if (walk.screen() != menu::kScreenConfirmQuit) return "Quit asks to be sure";
  next_screen(run, window);
  if (!take_step(run, window, "confirm.yes")) return window.why;
  return {};
}

// Quit and "Yes, I'm sure" on the main menu; empty, or what failed.
std::string quit_from_main(PlayRun& run, MenuWindow& window) {
  if (!take_step(run, window, "menu.quit")) return window.why;
  if (window.walk->screen() != menu::kScreenConfirmQuit) return "Quit asks to be sure";
  next_screen(run, window);
  if (!take_step(run, window, "confirm.yes")) return window.why;
  return {};
}

// Escape, Leave match and "Yes, I'm sure" over a match, whose pause screen the window lays out as
// the copy's `match` has it; the copy is then on the main menu, as the window is. Empty, or what
// failed.
std::string leave_over_match(PlayRun& run, MenuWindow& window, MatchCopy& match) {
  MenuWalk& walk = *window.walk;
  if (!send_keys(run, {"Escape"})) return "Escape was not sent";
  walk.open_pause();
  walk.set_match(match.view(walk.menu()));
  next_screen(run, window);
  if (!take_step(run, window, "pause.leave")) return window.why;
  if (walk.screen() != menu::kScreenConfirmLeave) return "Leave match asks to be sure";
  next_screen(run, window);
  if (!take_step(run, window, "confirm.yes")) return window.why;
  if (walk.actions().empty() || !std::holds_alternative<menu::action::LeaveMatch>(walk.actions().front())) {
    return "\"Yes, I'm sure\" leaves the match";
  }
  walk.leave_to_main();
  return {};
}

// The network phase: a new pilot from the House pick joins an address where nothing listens yet
// and gets "No answer", then, with the dedicated server started there, into a match over loopback,
// flying, the scoreboard, a chat line, the HUD scale changed in the video settings, then out of the
// match and out of the game, all through the menus.
void network_phase(const std::string& display, std::vector<Picture>& pictures) {
  constexpr auto kLimit = 140s;
  ScratchDir dir;
  const std::filesystem::path app_data = dir.path() / "appdata";
  const std::filesystem::path config_folder = app_data / "Halvane";
  std::filesystem::create_directories(app_data);
  // The server takes its ports only once the join to them has gone unanswered.
  const std::vector<std::uint16_t> ports = client::testing::unused_loopback_ports(2);
  ASSERT_EQ(ports.size(), 2u) << "two free loopback ports";
  const std::string address = fmt::format("127.0.0.1:{}", ports[0]);
  const std::string config_text = fmt::format(
      R"({{"bind": "127.0.0.1", "port": {}, "query_port": {}, "max_players": 4, "bot_mode": "fill",
          "data_dir": "{}/data", "mods_dir": ""}})",
      ports[0], ports[1], HV_SOURCE_DIR);
  const std::string config = dir.file("server.json");
  std::ofstream(config) << config_text;

  PlayRun run(kLimit);
  run.name_phase("network");

  MenuWindow window;
  ASSERT_EQ(open_menu_window(run, display, dir, app_data, window, kSmallWindow), "");
  Proc* client = window.client;
  MenuWalk& walk = *window.walk;
  std::string& why = window.why;
  const Clock::duration& wait = window.wait;
  const auto step = [&](std::string_view label) { return take_step(run, window, label); };
  const auto mark = [&](std::string_view what) { print_step(run, what); };

  // The House pick, passed for later: the pilot profile keeps the deferral.
  ASSERT_EQ(past_house_pick(run, display, dir, window), "");
  const auto deferred = [&] {
    const std::string pilot = file_text(config_folder / "pilot.json");
    return pilot.find("\"house_deferred_at\": ") != std::string::npos &&
           pilot.find("\"house_deferred_at\": null") == std::string::npos;
  };
  ASSERT_TRUE(wait_until(run, deferred, 20s)) << "pilot.json holds the deferral: "
                                              << file_text(config_folder / "pilot.json");
  mark("main menu");
  pictures.push_back(take_picture(run, display, "main_menu", window.size));

  // Find a server: the address typed into its field, then Connect, while nothing listens there.
  ASSERT_TRUE(step("menu.join")) << why;
  mark("Find a server");
  ASSERT_EQ(walk.screen(), menu::kScreenFind);
  next_screen(run, window);
  ASSERT_TRUE(step("join.address")) << why;
  // What is typed in the frame that starts the field's editing is dropped: frames go by first.
  next_screen(run, window);
  ASSERT_EQ(run.run({"xdotool", "type", "--delay", "120", address}), 0);
  walk.type(address);
  next_screen(run, window);
  ASSERT_TRUE(send_keys(run, {"Return"}));
  walk.press("Return");
  // Kept beside the others for a person who looks into a failed join.
  static_cast<void>(take_picture(run, display, "join_typed", window.size));
  const auto connect_at = Clock::now();
  mark("address typed");
  ASSERT_TRUE(step("join.connect")) << why;
  walk.enter_lobby();
  ASSERT_TRUE(run.wait_for(*client, fmt::format("Connecting to {}...", address), 20s)) << run.err(*client);
  // The match the lobby's copy will be handed, made and brought to its lobby while the window waits.
  auto match = MatchCopy::network(config_text, why);
  ASSERT_TRUE(match) << why;
  ASSERT_TRUE(match->run_until(menu::SeatStep::can_take, walk.menu())) << "the copy's lobby offers a seat";

  // The lobby repeats the join and gives up 20 s after Connect, on the clock, at the window's pace.
  const std::string no_answer = fmt::format("join: HV-4101: {} did not answer within 20 s.", address);
  ASSERT_TRUE(run.wait_for(*client, no_answer, 40s)) << run.err(*client);
  const double no_answer_s = std::chrono::duration<double>(Clock::now() - connect_at).count();
  mark("No answer");
  // The copy's own time-out, with Retry.
  ASSERT_TRUE(walk.settle([&] { return walk.centre_of("lobby.retry").has_value(); }, 10s))
      << "the copy's lobby offers Retry";
  // The frame that logged it draws it: one more picture of the window is enough.
  await_frames(run, display, window.size, 1, wait);
  pictures.push_back(take_picture(run, display, "no_answer", window.size));
  EXPECT_EQ(run.err(*client).find("join: connected after"), std::string::npos) << "nothing answered";

  // The server starts at that address. The last attempt's link, still asking, may reach it and
  // the lobby follows; once that link has given up too, Retry joins afresh.
  Proc* server = run.start({HV_SERVER_PROGRAM, "--config", config}, dir.path());
  ASSERT_TRUE(server);
  ASSERT_TRUE(run.wait_for(*server, "HV server listening on ", 20s)) << run.err(*server);
  const auto banner = parse_banner(run.err(*server));
  ASSERT_TRUE(banner) << run.err(*server);
  ASSERT_EQ(banner->address, address);
  const std::string link_gave_up = "join: HV-4101: The server did not answer.";
  ASSERT_TRUE(run.wait_for_text(
      *client,
      [&](std::string_view err) {
        return err.find("join: connected after") != std::string_view::npos || err.find(link_gave_up) != std::string_view::npos;
      },
      20s))
      << run.err(*client);
  // A slow window may still be handing over the last attempt's link, which reaches the server now.
  const bool retried = run.err(*client).find("join: connected after") == std::string::npos &&
                       !run.wait_for(*client, "join: connected after", std::max<Clock::duration>(2 * wait, 5s));
  if (retried) {
    ASSERT_TRUE(step("lobby.retry")) << why;
    walk.enter_lobby();
    ASSERT_TRUE(run.wait_for(*client, "join: connected after", 60s)) << run.err(*client);
  }
  const double connect_s = std::chrono::duration<double>(Clock::now() - connect_at).count();

  // The lobby, as the window's menu has it once the server's match information came.
  walk.set_match(match->view(walk.menu()));
  mark("link up, lobby");
  // The lobby's rows come with the server's answer, a little after the link is up.
  std::this_thread::sleep_for(std::max<Clock::duration>(wait, 3s));
  pictures.push_back(take_picture(run, display, "lobby", window.size));
  const auto seat_at = Clock::now();
  ASSERT_TRUE(step("lobby.take_seat")) << why;
  // The seat taken, the shell hands over to flight by itself once the server has seated us.
  ASSERT_TRUE(run.wait_for(*client, "join: welcomed as ship", 90s)) << run.err(*client);
  // A seat taken in the lobby goes straight to flight, with no loading card: the flight's first
  // frame is the one whose HUD first names the pilots from a snapshot.
  ASSERT_TRUE(run.wait_for(*client, "HUD: first pilot names from a snapshot", 60s)) << run.err(*client);
  const double seat_to_flight_s = std::chrono::duration<double>(Clock::now() - seat_at).count();
  ASSERT_EQ(seat_copy(window, *match), "");
  mark("flight");

  // A flight with throttle and guns as long as its frames are timed, ten seconds; the server counts
  // the pilot meanwhile.
  ASSERT_EQ(run.run({"xdotool", "keydown", "r", "Control_L"}), 0);
  EXPECT_EQ(wait_for_pilots(run, banner->query_port, 1, 10s), std::optional<std::uint16_t>{1})
      << "the server counts the pilot during the flight";
  const std::optional<FrameTimes> frames = measure_frame_times(run, display, dir.file("flight.framemd5"), "10", window.size);
  EXPECT_TRUE(frames) << "the flight's frame times";
  EXPECT_EQ(run.run({"xdotool", "keyup", "r", "Control_L"}), 0);

  // A chat line on Enter, then the scoreboard on its key, held for the picture.
  ASSERT_TRUE(send_keys(run, {"Return"}));
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(run.run({"xdotool", "type", "--delay", "80", "wingmen form up"}), 0);
  ASSERT_TRUE(send_keys(run, {"Return"}));
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(run.run({"xdotool", "keydown", "Tab"}), 0);
  std::this_thread::sleep_for(2s);
  pictures.push_back(take_picture(run, display, "scoreboard", window.size));
  EXPECT_EQ(run.run({"xdotool", "keyup", "Tab"}), 0);

  mark("chat line and scoreboard");

  // Escape, Settings, the Video tab, the HUD scale up twice, Back, Back, Resume. The pause between
  // screens is measured again over the match, whose scene costs more than the main menu's.
  ASSERT_TRUE(send_keys(run, {"Escape"}));
  walk.open_pause();
  walk.set_match(match->view(walk.menu()));
  measure_pace(run, display, dir, window);
  mark("pause screen over the match");
  ASSERT_TRUE(step("menu.settings")) << why;
  ASSERT_EQ(walk.screen(), menu::kScreenSettings);
  next_screen(run, window);
  ASSERT_NO_FATAL_FAILURE(to_settings_tab(run, window, menu::kScreenVideo));
  mark("video settings");
  {
    auto keys = walk.keys_to("video.hud_scale");
    ASSERT_TRUE(keys) << "the video screen's HUD scale";
    ASSERT_TRUE(send_keys(run, *keys));
    // One step of the slider a frame: a slow window takes each Right in a frame of its own.
    for (int i = 0; i < 2; ++i) {
      next_screen(run, window);
      walk.press("Right");
      ASSERT_TRUE(send_keys(run, {"Right"}));
    }
  }
  next_screen(run, window);
  // Kept beside the others for a person who looks into a scale that was not saved.
  static_cast<void>(take_picture(run, display, "video_hud_scale", window.size));
  ASSERT_TRUE(send_keys(run, {"Escape"}));
  walk.press("Escape");
  ASSERT_EQ(walk.screen(), menu::kScreenSettings);
  const auto scale_saved = [&] { return holds_hud_scale(file_text(config_folder / "settings.json"), 1.1); };
  ASSERT_TRUE(wait_until(run, scale_saved, 20s))
      << "Back from the video screen saves the HUD scale: " << file_text(config_folder / "settings.json");
  next_screen(run, window);
  ASSERT_TRUE(send_keys(run, {"Escape"}));
  walk.press("Escape");
  ASSERT_EQ(walk.screen(), menu::kScreenPause);
  next_screen(run, window);
  ASSERT_TRUE(step("pause.resume")) << why;
  walk.hide();
  mark("HUD scale saved, resumed");
  std::this_thread::sleep_for(2s);

  // Escape, Leave match, "Yes, I'm sure": the server no longer counts the pilot.
  ASSERT_EQ(leave_over_match(run, window, *match), "");
  EXPECT_EQ(wait_for_pilots(run, banner->query_port, 0, 15s), std::optional<std::uint16_t>{0})
      << "the server counts no pilot after the leave";
  mark("left the match");

  // Quit, "Yes, I'm sure": the program ends by itself.
  next_screen(run, window);
  ASSERT_EQ(quit_from_main(run, window), "");
  const int status = run.finish(*client, 30s);
  mark("client ended");
  run.signal(*server, SIGTERM);
  const int server_status = run.finish(*server, 20s);

  const std::string err = run.err(*client);
  EXPECT_FALSE(run.timed_out()) << "the network phase passed its limit";
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(server_status, 0) << run.err(*server);
  EXPECT_EQ(missing_in_order(err, {fmt::format("Connecting to {}...", banner->address), "join: connected after",
                                   "join: sending Hello", "join: welcomed as ship"}),
            "")
      << err;
  EXPECT_EQ(err.find("PANIC"), std::string::npos) << err;
  const std::string settings = file_text(config_folder / "settings.json");
  EXPECT_TRUE(holds_hud_scale(settings, 1.1)) << settings;
  EXPECT_NE(settings.find(banner->address), std::string::npos) << "the joined server is remembered: " << settings;

  EXPECT_EQ(missing_in_order(err, {fmt::format("Connecting to {}...", address), no_answer}), "") << err;
  std::printf("[ PlayWindow ] Connect to \"No answer\" with nothing listening took %.1f s; the server up, the link "
              "up %.2f s after Connect (%s); Take a seat to the welcome (play resumes on the next frame) %.2f s\n",
              no_answer_s, connect_s, retried ? "by Retry" : "the last attempt's link reached it", seat_to_flight_s);
  if (frames) {
    std::printf("[ PlayWindow ] network flight with the HUD, frame time p50 %.0f ms, p99 %.0f ms (%zu frames, "
                "llvmpipe, screen grabbed at 60 Hz)\n",
                frames->p50_ms, frames->p99_ms, frames->frames);
  }
  print_phase("Network match", run, kLimit);
}

// The practice phase: from the House pick through Practice to Fly, twenty seconds of flight (ten
// of them in the cockpit view the match starts in, then the chase view), then Escape, Quit and
// "Yes, I'm sure".
void practice_phase(const std::string& display, std::vector<Picture>& pictures) {
  constexpr auto kLimit = 95s;
  ScratchDir dir;
  const std::filesystem::path app_data = dir.path() / "appdata";
  std::filesystem::create_directories(app_data);

  PlayRun run(kLimit);
  run.name_phase("practice");
  MenuWindow window;
  ASSERT_EQ(open_menu_window(run, display, dir, app_data, window, kSmallWindow), "");
  Proc* client = window.client;
  MenuWalk& walk = *window.walk;
  std::string& why = window.why;
  const auto step = [&](std::string_view label) { return take_step(run, window, label); };
  ASSERT_EQ(past_house_pick(run, display, dir, window), "");
  ASSERT_TRUE(step("menu.practice")) << why;
  ASSERT_EQ(walk.screen(), menu::kScreenPractice);
  next_screen(run, window);
  ASSERT_TRUE(step("practice.start")) << why;
  ASSERT_FALSE(walk.actions().empty());
  const auto* start = std::get_if<menu::action::StartPractice>(&walk.actions().front());
  ASSERT_TRUE(start) << "Fly starts the practice";
  const menu::action::StartPractice started = *start;

  ASSERT_TRUE(run.wait_for(*client, "loading card: begin", 30s)) << run.err(*client);
  // From Fly to flight: the card stands a few frames, the match is built, the new scene warms up
  // and the GPU catches up. On a two-core machine's software rasteriser a frame of the whole scene
  // takes seconds; the warm-up is bounded in time, and the limit leaves room for a slower machine.
  const auto fly_at = Clock::now();
  ASSERT_TRUE(run.wait_for(*client, "loading card: ready, starting play", 180s)) << run.err(*client);
  const double fly_to_flight_s = std::chrono::duration<double>(Clock::now() - fly_at).count();

  // Full throttle (R) and the guns (left Control) held for twenty seconds: ten in the cockpit
  // view, then the view key (C) and ten in the chase view; a picture in each.
  const auto hold_start = Clock::now();
  ASSERT_EQ(run.run({"xdotool", "keydown", "r", "Control_L"}), 0);
  std::this_thread::sleep_until(hold_start + 7s);
  pictures.push_back(take_picture(run, display, "cockpit", window.size));
  std::this_thread::sleep_until(hold_start + 10s);
  ASSERT_TRUE(send_keys(run, {"c"}));
  std::this_thread::sleep_until(hold_start + 16s);
  pictures.push_back(take_picture(run, display, "practice_flight", window.size));
  std::this_thread::sleep_until(hold_start + 20s);
  EXPECT_EQ(run.run({"xdotool", "keyup", "r", "Control_L"}), 0);

  // Escape, Quit, "Yes, I'm sure", over the practice match as the window's pause screen has it.
  const auto match = seated_practice_copy(window, started);
  ASSERT_TRUE(match) << why;
  ASSERT_EQ(quit_over_match(run, window, *match, [&] { measure_pace(run, display, dir, window); }), "");
  const int status = run.finish(*client, 30s);

  const std::string err = run.err(*client);
  const std::string file_log = read_file(app_data / "Halvane" / "logs" / "client.log");
  EXPECT_FALSE(run.timed_out()) << "the practice phase passed its limit";
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(missing_in_order(err, {"loading card: begin arena", "loading card: match made at card frame 3 (picture true)",
                                   "join: welcomed as ship", "map build: arena in",
                                   " frames drawn, asking the GPU to finish", "loading card: GPU idle",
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
  const double frame_s = *warm_s / static_cast<double>(std::max(card_warm_frames(err), 2u) - 1u);
  EXPECT_LE(fly_to_flight_s, card_minimum_s + 2.0 + 10.0 * frame_s) << err;
  EXPECT_EQ(err.find("PANIC"), std::string::npos) << err;
  EXPECT_EQ(file_log.find("PANIC"), std::string::npos) << file_log;
  EXPECT_NE(file_log.find("loading card: ready, starting play"), std::string::npos) << "the log file has the run";

  std::printf("[ PlayWindow ] %s\n", line_with(err, "first frame presented").c_str());
  std::printf("[ PlayWindow ] Fly to flight took %.2f s; the card's minimum time was %.2f s (%.1f s, or its %u "
              "warm-up frames in %.2f s, and the %.1f s hold)\n",
              fly_to_flight_s, card_minimum_s, std::chrono::duration<double>(menu::kReadyAfterIdle).count(),
              card_warm_frames(err), *warm_s, std::chrono::duration<double>(menu::kCardReadyHold).count());
  print_phase("Practice", run, kLimit);
}

// The world phase: the main menu over the backdrop scene, the practice screen over its backdrop
// picture, its map row stepped to event_horizon, the loading card, the flight in the chase view,
// then Escape, Quit and "Yes, I'm sure". A picture of each.
void world_phase(const std::string& display, std::vector<Picture>& pictures) {
  constexpr auto kLimit = 80s;
  constexpr std::string_view kMap = "event_horizon";
  ScratchDir dir;
  const std::filesystem::path app_data = dir.path() / "appdata";
  std::filesystem::create_directories(app_data);

  PlayRun run(kLimit);
  run.name_phase("world");
  MenuWindow window;
  ASSERT_EQ(open_menu_window(run, display, dir, app_data, window, kSmallWindow), "");
  Proc* client = window.client;
  MenuWalk& walk = *window.walk;
  std::string& why = window.why;
  const Clock::duration& wait = window.wait;
  const auto step = [&](std::string_view label) { return take_step(run, window, label); };
  const auto picture = [&](const std::string& name) {
    pictures.push_back(take_picture(run, display, name, window.size));
  };
  // Over the match the pace is measured again: the match's scene behind the pause screen costs
  // more than the menu's.
  ASSERT_EQ(past_house_pick(run, display, dir, window), "");
  picture("world_main_menu_over_the_backdrop_scene");
  ASSERT_TRUE(step("menu.practice")) << why;
  ASSERT_EQ(walk.screen(), menu::kScreenPractice);
  // The screen's picture is decoded off the main thread and shows a frame or two later.
  std::this_thread::sleep_for(std::max<Clock::duration>(wait, 2s));
  picture("world_practice_screen_over_its_backdrop_picture");

  // The map row, one step a frame until it names the map: a slow window takes each Right in a
  // frame of its own.
  const auto onto_map = walk.keys_to("practice.map");
  ASSERT_TRUE(onto_map) << "the practice screen's map row";
  ASSERT_TRUE(send_keys(run, *onto_map));
  for (std::size_t i = 0; i < menu::practice_maps.size() && menu::practice_start_action(walk.menu().state).map != kMap;
       ++i) {
    next_screen(run, window);
    walk.press("Right");
    ASSERT_TRUE(send_keys(run, {"Right"}));
  }
  ASSERT_EQ(menu::practice_start_action(walk.menu().state).map, kMap);
  next_screen(run, window);
  ASSERT_TRUE(step("practice.start")) << why;
  ASSERT_FALSE(walk.actions().empty());
  const auto* start = std::get_if<menu::action::StartPractice>(&walk.actions().front());
  ASSERT_TRUE(start) << "Fly starts the practice";
  const menu::action::StartPractice started = *start;
  ASSERT_EQ(started.map, kMap);

  // The card shows the map's picture from its third frame; the match build then holds the frame,
  // so the card stands on the screen for the picture.
  ASSERT_TRUE(run.wait_for(*client, fmt::format("loading card: begin {}", kMap), 30s)) << run.err(*client);
  ASSERT_TRUE(run.wait_for(*client, "loading card: match made at card frame", 30s)) << run.err(*client);
  picture("world_loading_card_with_the_map_picture");
  ASSERT_TRUE(run.wait_for(*client, "loading card: ready, starting play", 80s)) << run.err(*client);

  // Full throttle, the view key once (the match starts in the cockpit view), then two pictures of
  // the chase view a few seconds apart. Meanwhile the test builds its copy of the practice match,
  // which the pause screen's rows need.
  const auto hold_start = Clock::now();
  ASSERT_EQ(run.run({"xdotool", "keydown", "r"}), 0);
  std::this_thread::sleep_until(hold_start + 1s);
  ASSERT_TRUE(send_keys(run, {"c"}));
  const auto match = seated_practice_copy(window, started);
  ASSERT_TRUE(match) << why;
  std::this_thread::sleep_until(hold_start + 3s);
  picture("world_chase_view_ships_under_the_event_horizon_sky");
  std::this_thread::sleep_until(hold_start + 5s);
  picture("world_chase_view_a_few_seconds_on");
  EXPECT_EQ(run.run({"xdotool", "keyup", "r"}), 0);

  // Escape, Quit, "Yes, I'm sure", over the practice match as the window's pause screen has it.
  ASSERT_EQ(quit_over_match(run, window, *match, [&] { measure_pace(run, display, dir, window); }), "");
  const int status = run.finish(*client, 30s);

  const std::string err = run.err(*client);
  const std::string file_log = read_file(app_data / "Halvane" / "logs" / "client.log");
  EXPECT_FALSE(run.timed_out()) << "the world phase passed its limit";
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(missing_in_order(err, {fmt::format("loading card: begin {}", kMap),
                                   "loading card: match made at card frame 3 (picture true)",
                                   fmt::format("map build: {} in", kMap), "loading card: ready, starting play"}),
            "")
      << err;
  EXPECT_EQ(err.find("PANIC"), std::string::npos) << err;
  EXPECT_EQ(error_line(err), "") << err;
  EXPECT_EQ(file_log.find("PANIC"), std::string::npos) << file_log;
  std::printf("[ PlayWindow ] %s\n", line_with(err, fmt::format("map build: {} in", kMap)).c_str());
  std::printf("[ PlayWindow ] %s\n", line_with(err, "loading card: ready, starting play").c_str());
  print_phase("World", run, kLimit);
}

// The UI demo phase: the interface kit's demo opens on its menu, and Escape there ends the program,
// which keeps nothing.
void ui_demo_phase(const std::string& display, std::vector<Picture>& pictures) {
  constexpr auto kLimit = 15s;
  ScratchDir dir;
  const std::filesystem::path app_data = dir.path() / "appdata";
  std::filesystem::create_directories(app_data);

  PlayRun run(kLimit);
  run.name_phase("ui_demo");
  Proc* client = run.start({HV_CLIENT_PROGRAM, "--ui-demo", "--fps-cap", "30"}, dir.path(), app_data);
  ASSERT_TRUE(client);
  ASSERT_TRUE(focus_window(run)) << run.err(*client);
  // A fresh client asks for its borderless window over the whole screen, which with no window
  // manager nobody resizes: the game itself makes it cover the screen, and draws for that size.
  EXPECT_EQ(window_size(run), std::optional<Size>(kScreen)) << "the borderless window covers the screen";
  // The window is mapped before its first frame is drawn.
  pictures.push_back(take_drawn_picture(run, display, "ui_demo_menu", 10s));
  ASSERT_TRUE(send_keys(run, {"Escape"}));
  const int status = run.finish(*client, 10s);
  const std::string err = run.err(*client);
  EXPECT_FALSE(run.timed_out()) << "the UI demo phase passed its limit";
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err.find("PANIC"), std::string::npos) << err;
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(app_data / "Halvane" / "settings.json", ec)) << "the demo saves nothing";
  print_phase("UI demo", run, kLimit);
}

// The development service program, built beside the client.
std::string devservice_program() {
  return (std::filesystem::path(HV_CLIENT_PROGRAM).parent_path().parent_path() / "devservice" / "hv_devservice")
      .string();
}

// The news the service serves, one item.
constexpr std::string_view kNewsText = "## Update | Wingmen wanted\nThe development service's own news.\n";

// Counts of `needle` in `text`.
std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Whether some audio debug line of flight (menu closed) shows voices playing on the effects bus,
// the ambience and music buses open, and the flight's music group playing; the first such line.
std::string flight_audio_line(const std::string& log) {
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("[audio] menu_open=false")) continue;
    unsigned effects = 0;
    float music = 0, ambience = 0, battle = 0;
    const std::size_t bus = line.find(" music="), amb = line.find(" ambience="), play = line.find("playing effects="),
                      fly = line.find(" battle=");
    if (bus == std::string::npos || amb == std::string::npos || play == std::string::npos ||
        fly == std::string::npos) {
      continue;
    }
    if (std::sscanf(line.c_str() + bus, " music=%f", &music) != 1 ||
        std::sscanf(line.c_str() + amb, " ambience=%f", &ambience) != 1 ||
        std::sscanf(line.c_str() + play, "playing effects=%u", &effects) != 1 ||
        std::sscanf(line.c_str() + fly, " battle=%f", &battle) != 1) {
      continue;
    }
    if (effects > 0 && music > 0 && ambience > 0 && battle > 0) return line;
  }
  return {};
}

constexpr std::string_view kMenuTrackLine = "[music] menu track: ";

// The track a whole "[music] menu track: " line names, the line starting at `at`; empty without one.
std::string menu_track_at(std::string_view log, std::size_t at) {
  if (at == std::string_view::npos) return {};
  const std::size_t begin = at + kMenuTrackLine.size();
  const std::size_t end = log.find('\n', begin);
  return end == std::string_view::npos ? std::string() : std::string(log.substr(begin, end - begin));
}

// The menu track the client's debug output named last before `offset` of its log, and the first it
// named from there on; empty where there is none.
std::string menu_track_before(std::string_view log, std::size_t offset) {
  return offset == 0 ? std::string() : menu_track_at(log, log.rfind(kMenuTrackLine, offset - 1));
}
std::string menu_track_from(std::string_view log, std::size_t offset) {
  return menu_track_at(log, log.find(kMenuTrackLine, offset));
}

// The names the editors' saves are given, and the files they make in the mods folder.
constexpr std::string_view kSavedShipName = "Dusk Wasp";
constexpr std::string_view kSavedMapName = "Dusk Field";
const std::filesystem::path kSavedShipFile = std::filesystem::path("ships") / "dusk_wasp.json";
const std::filesystem::path kSavedMapFile = std::filesystem::path("maps") / "dusk_field.json";

// The definition files in `folder`.
std::set<std::filesystem::path> json_files(const std::filesystem::path& folder) {
  std::set<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".json") files.insert(it->path());
  }
  return files;
}

// On an editor: `name` typed into the field `label`, which holds `erase` characters, then Save,
// which must make `file` in the mods folder. Empty, or what failed.
std::string save_under_name(PlayRun& run, MenuWindow& window, std::string_view label, std::size_t erase,
                            std::string_view name, const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  const std::set<std::filesystem::path> before = json_files(folder);
  if (!retype_field(run, window, label, erase, name)) return window.why;
  next_screen(run, window);
  if (!take_step(run, window, "editor.save")) return window.why;
  std::filesystem::path made;
  const auto saved = [&] {
    for (const std::filesystem::path& f : json_files(folder)) {
      if (!before.contains(f)) made = f;
    }
    return !made.empty();
  };
  if (!wait_until(run, saved, 20s)) return fmt::format("Save wrote nothing into {}", folder.string());
  if (made != file) return fmt::format("the save made {}, not {}", made.string(), file.string());
  return {};
}

// From the main menu, Hangar and editors: the ship editor's ship saved as a new one under a typed
// name, the map editor's map named and saved, each save checked in the window's `mods` folder,
// then back to the main menu. The copy's editors save into `copy_mods`, so that only the window's
// saves can fill the window's folder.
void save_in_editors(PlayRun& run, MenuWindow& window, const std::filesystem::path& mods,
                     const std::filesystem::path& copy_mods) {
  MenuWalk& walk = *window.walk;
  std::string& why = window.why;
  walk.menu().state.data_folder = std::filesystem::path(HV_SOURCE_DIR) / "data";
  walk.menu().state.mods_folder = copy_mods;
  ASSERT_TRUE(take_step(run, window, "menu.editors")) << why;
  ASSERT_EQ(walk.screen(), menu::kScreenEditors);
  next_screen(run, window);
  // An editor's screen stands still (no backdrop scene moves behind it): the pause between its
  // keys is the one the window's pace asks for, at least a second and a half.
  window.wait = std::max<Clock::duration>(window.wait, 1500ms);

  ASSERT_TRUE(take_step(run, window, "editor.ship")) << why;
  ASSERT_EQ(walk.screen(), menu::kScreenShipEditor);
  ASSERT_TRUE(walk.menu().state.editor);
  // The editors' state is made on this screen's first frame, and the window may hold a while.
  await_frames(run, window.display, window.size, 3, std::max<Clock::duration>(window.wait, 5s));
  const client::ShipScreenState& ship = walk.menu().state.editor->ship_screen;
  const std::string saved_ship =
      save_under_name(run, window, "editor.save_as", ship.save_as.size(), kSavedShipName, mods / kSavedShipFile);
  next_screen(run, window);
  // Kept beside the others for a person who looks into a save that went wrong.
  static_cast<void>(take_picture(run, window.display, "complete_ship_saved", window.size));
  ASSERT_EQ(saved_ship, "") << "the copy's status: " << ship.status.value_or("none");
  ASSERT_EQ(ship.editor.ship.id, kSavedShipFile.stem());
  ASSERT_TRUE(take_step(run, window, "menu.back")) << why;
  ASSERT_EQ(walk.screen(), menu::kScreenEditors) << "nothing is left unsaved";
  print_step(run, "ship saved as a new ship");
  next_screen(run, window);

  ASSERT_TRUE(take_step(run, window, "editor.map")) << why;
  ASSERT_EQ(walk.screen(), menu::kScreenMapEditor);
  next_screen(run, window);
  const client::MapScreenState& map = walk.menu().state.editor->map_screen;
  const auto onto_section = walk.keys_to("editor.section");
  ASSERT_TRUE(onto_section) << "the map editor's section row";
  ASSERT_TRUE(send_keys(run, *onto_section));
  constexpr auto kMapSection = static_cast<std::uint32_t>(client::MapEditorSection::map);
  for (int i = 0; i < 4 && map.section != kMapSection; ++i) {
    next_screen(run, window);
    walk.press("Right");
    ASSERT_TRUE(send_keys(run, {"Right"}));
  }
  ASSERT_EQ(map.section, kMapSection);
  next_screen(run, window);
  const std::string saved_map =
      save_under_name(run, window, "editor.map.name", map.map_name.size(), kSavedMapName, mods / kSavedMapFile);
  next_screen(run, window);
  static_cast<void>(take_picture(run, window.display, "complete_map_saved", window.size));
  ASSERT_EQ(saved_map, "") << "the copy's status: " << map.status.value_or("none");
  ASSERT_EQ(map.editor.map.name, kSavedMapName);
  for (const std::uint8_t back_to : {menu::kScreenEditors, menu::kScreenMain}) {
    ASSERT_TRUE(take_step(run, window, "menu.back")) << why;
    ASSERT_EQ(walk.screen(), back_to);
    next_screen(run, window);
  }
  print_step(run, "map saved");
}

// The complete client against the project's own services: the development service (server
// directory, news, match service, bug reports and feedback), a dedicated server with bots and a
// short match listed with it, and the client walked from the main menu through the server browser
// into the match, flown by the autopilot until the match ends, the feedback prompt, a bug report
// from flight, out of the match, Skip on the music screen, a ship saved under a new name and a map
// saved in the editors, and out of the game; then a second start over the same folders loads the
// mods folder with what was saved.
void complete_client_phase(const std::string& display, std::vector<Picture>& pictures) {
  // The walk's steps after the bug report (the leave, Skip on the music screen, the editors' saves,
  // the quit and the second start) take it to about 170 s on a loaded two-core machine; the other
  // phases' limits leave it 200 s of the stage's 600.
  constexpr auto kLimit = 200s;
  ScratchDir dir;
  const std::filesystem::path app_data = dir.path() / "appdata";
  const std::filesystem::path local_data = dir.path() / "localappdata";
  std::filesystem::create_directories(app_data / "Halvane");
  std::filesystem::create_directories(local_data);
  const std::string script = dir.file("service.json");
  {
    std::string news;
    for (const char c : kNewsText) news += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::ofstream(script) << fmt::format(
        R"({{"routes": [{{"method": "GET", "path": "/news.txt", "answer": {{"status": 200, "body": "{}"}}}},
            {{"method": "POST", "path": "/v1/reports", "answer": {{"status": 201}}}},
            {{"method": "POST", "path": "/v1/feedback", "answer": {{"status": 204}}}}]}})",
        news);
  }

  PlayRun run(kLimit);
  run.name_phase("complete_client");
  // The service writes its address on standard output, which the run reads on standard error.
  Proc* service = run.start({"sh", "-c", "exec \"$0\" \"$@\" >&2", devservice_program(), "--script", script,
                             "--directory", "--match"},
                            dir.path());
  ASSERT_TRUE(service);
  service->name = "hv_devservice";
  constexpr std::string_view kServing = "hv_devservice: serving ";
  ASSERT_TRUE(run.wait_for(*service, kServing, 10s)) << run.err(*service);
  const std::string serving = line_with(run.err(*service), kServing);
  const std::string base = serving.substr(serving.find(kServing) + kServing.size());
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << serving;

  // The match ends after thirty seconds (the shortest a server allows), and the next begins ten
  // seconds later: time enough for the prompt that follows a finished match.
  const std::string match_fields = fmt::format(
      R"("bind": "127.0.0.1", "port": 0, "max_players": 4, "bot_mode": "fill", "data_dir": "{}/data",
         "mods_dir": "", "time_limit_s": 30, "match_over_s": 10)",
      HV_SOURCE_DIR);
  const std::string config = dir.file("server.json");
  std::ofstream(config) << fmt::format(R"({{{}, "listing": {{"registry_url": "{}", "name": "Play run"}}}})",
                                       match_fields, base);
  Proc* server = run.start({HV_SERVER_PROGRAM, "--config", config}, dir.path());
  ASSERT_TRUE(server);
  ASSERT_TRUE(run.wait_for(*server, "HV server listening on ", 20s)) << run.err(*server);
  const auto banner = parse_banner(run.err(*server));
  ASSERT_TRUE(banner) << run.err(*server);
  ASSERT_TRUE(run.wait_for(*service, "POST /v1/servers 2", 20s)) << run.err(*service) << run.err(*server);
  print_step(run, "service up, server listed");
  // The test's copy of the match, built before the window starts (not beside it: the starts set
  // the environment the programs inherit, which no other thread may read meanwhile).
  std::string copy_why;
  const std::unique_ptr<MatchCopy> match = MatchCopy::network(fmt::format("{{{}}}", match_fields), copy_why);
  ASSERT_TRUE(match) << copy_why;

  // The client's settings name the service for every address the walk reaches.
  ClientSettings settings;
  settings.registry_url = base;
  settings.match_service_url = base;
  settings.news_url = base + "/news.txt";
  settings.report_service_url = base;
  std::ofstream(app_data / "Halvane" / "settings.json")
      << fmt::format(R"({{"registry_url": "{}", "match_service_url": "{}", "news_url": "{}",
                        "report_service_url": "{}"}})",
                     settings.registry_url, settings.match_service_url, settings.news_url,
                     settings.report_service_url);
  ::setenv("LOCALAPPDATA", local_data.c_str(), 1);
  ::setenv("HV_AUDIO_DEBUG", "1", 1);
  MenuWindow window;
  const std::string opened =
      open_menu_window(run, display, dir, app_data, window, kSmallWindow, settings, {"--autopilot"});
  ::unsetenv("LOCALAPPDATA");
  ::unsetenv("HV_AUDIO_DEBUG");
  ASSERT_EQ(opened, "");
  Proc* client = window.client;
  MenuWalk& walk = *window.walk;
  std::string& why = window.why;
  const auto step = [&](std::string_view label) { return take_step(run, window, label); };
  const auto mark = [&](std::string_view what) { print_step(run, what); };
  const auto picture = [&](const std::string& name) {
    pictures.push_back(take_picture(run, display, name, window.size));
  };

  // The main menu, with the service's news.
  ASSERT_EQ(past_house_pick(run, display, dir, window), "");
  EXPECT_TRUE(run.wait_for(*service, "GET /news.txt 200", 20s)) << run.err(*service);
  mark("main menu with the news");

  // Find a server: the directory lists the server, and its row joins it.
  ASSERT_TRUE(step("menu.join")) << why;
  ASSERT_EQ(walk.screen(), menu::kScreenFind);
  ASSERT_TRUE(walk.settle([&] { return !walk.menu().state.server_browser.entries.empty(); }, 20s))
      << "the copy's directory lookup lists the server";
  // The window's lookup as well as the copy's.
  ASSERT_TRUE(run.wait_for_text(
      *service, [](std::string_view err) { return count_of(err, "GET /v1/servers 200") >= 2; }, 20s))
      << run.err(*service);
  next_screen(run, window);
  picture("complete_server_browser");
  mark("server browser");
  const std::string row = fmt::format("server.{}", banner->address);
  ASSERT_TRUE(step(row)) << why;
  ASSERT_TRUE(run.wait_for(*client, fmt::format("Connecting to {}...", banner->address), 20s)) << run.err(*client);
  ASSERT_TRUE(run.wait_for(*client, "join: connected after", 40s)) << run.err(*client);

  // The lobby and a seat, as the network phase takes them.
  walk.enter_lobby();
  ASSERT_TRUE(match->run_until(menu::SeatStep::can_take, walk.menu())) << "the copy's lobby offers a seat";
  walk.set_match(match->view(walk.menu()));
  std::this_thread::sleep_for(std::max<Clock::duration>(window.wait, 3s));
  mark("lobby");
  ASSERT_TRUE(step("lobby.take_seat")) << why;
  ASSERT_TRUE(run.wait_for(*client, "join: welcomed as ship", 40s)) << run.err(*client);
  // The flight's first frame is the one whose HUD first names the pilots, as in the network phase.
  ASSERT_TRUE(run.wait_for(*client, "HUD: first pilot names from a snapshot", 30s)) << run.err(*client);
  ASSERT_EQ(seat_copy(window, *match), "");
  mark("flight");

  // The autopilot flies until the match ends; the server counts the pilot meanwhile.
  EXPECT_EQ(wait_for_pilots(run, banner->query_port, 1, 15s), std::optional<std::uint16_t>{1})
      << "the server counts the pilot during the flight";
  next_screen(run, window);
  picture("complete_flight");
  ASSERT_TRUE(run.wait_for(*client, "match result: ", 60s)) << run.err(*client);
  mark("match over");

  // The feedback prompt, answered with 5 and sent.
  ASSERT_TRUE(run.wait_for(*client, "feedback: asking for a rating", 30s)) << run.err(*client);
  menu::open_feedback_screen(walk.menu());
  walk.set_match(match->view(walk.menu()));
  next_screen(run, window);
  {
    const auto onto_rating = walk.keys_to("feedback.rating");
    ASSERT_TRUE(onto_rating) << "the feedback screen's rating";
    ASSERT_TRUE(send_keys(run, *onto_rating));
    for (int i = 0; i < 8 && walk.menu().state.feedback_rating != 5; ++i) {
      next_screen(run, window);
      walk.press("Right");
      ASSERT_TRUE(send_keys(run, {"Right"}));
    }
    ASSERT_EQ(walk.menu().state.feedback_rating, 5);
  }
  next_screen(run, window);
  // Send, the job's "sent" line, then the outcome's close row back to flight; the copy is told the
  // outcome as the window's job tells its menu.
  const auto send_and_close = [&](std::string_view send, std::string_view sent, std::optional<std::string>& outcome,
                                  bool& sending, std::string_view close) -> std::string {
    if (!step(send)) return why;
    if (!run.wait_for(*client, sent, 20s)) return run.err(*client);
    sending = false;
    outcome = "sent";
    walk.set_match(match->view(walk.menu()));
    next_screen(run, window);
    if (!step(close)) return why;
    walk.hide();
    return {};
  };
  menu::MenuState& state = walk.menu().state;
  ASSERT_EQ(send_and_close("feedback.send", "feedback: sent", state.feedback_status, state.feedback_sending,
                           "feedback.close"),
            "");
  mark("feedback sent");

  // F5 in flight: the bug report over the frame's picture, a line typed, Send.
  next_screen(run, window);
  ASSERT_TRUE(send_keys(run, {"F5"}));
  ASSERT_TRUE(run.wait_for(*client, "bug report: a ", 20s)) << run.err(*client);
  static_cast<void>(menu::open_bug_report_screen(walk.menu()));
  walk.set_match(match->view(walk.menu()));
  next_screen(run, window);
  constexpr std::string_view kReport = "the hangar lights flicker";
  ASSERT_EQ(run.run({"xdotool", "type", "--delay", "80", std::string(kReport)}), 0);
  walk.type(kReport);
  next_screen(run, window);
  picture("complete_bug_report");
  ASSERT_TRUE(send_keys(run, {"Escape"}));
  walk.press("Escape");
  ASSERT_EQ(walk.screen(), menu::kScreenBugReport) << "Escape ends the typing, not the report";
  next_screen(run, window);
  ASSERT_EQ(send_and_close("bug.send", "bug report: sent", state.bug_status, state.bug_sending, "bug.close"), "");
  mark("bug report sent");

  // Escape, Leave match, "Yes, I'm sure": the editors are reached from the main menu.
  next_screen(run, window);
  ASSERT_EQ(leave_over_match(run, window, *match), "");
  EXPECT_EQ(wait_for_pilots(run, banner->query_port, 0, 15s), std::optional<std::uint16_t>{0})
      << "the server counts no pilot after the leave";
  // The server's part is over: stopped now, it leaves the two cores to the window's walk.
  run.signal(*server, SIGTERM);
  const int server_status = run.finish(*server, 20s);
  mark("left the match, server stopped");

  // Settings, the Music tab, and the now-playing panel's Skip clicked: the debug output names the
  // next menu track as it starts.
  next_screen(run, window);
  ASSERT_TRUE(step("menu.settings")) << why;
  ASSERT_EQ(walk.screen(), menu::kScreenSettings);
  next_screen(run, window);
  ASSERT_NO_FATAL_FAILURE(to_settings_tab(run, window, menu::kScreenMusic));
  const std::size_t skip_at = run.err(*client).size();
  ASSERT_TRUE(click_step(run, window, "music.skip")) << why;
  ASSERT_TRUE(run.wait_for_text(
      *client, [&](std::string_view err) { return !menu_track_from(err, skip_at).empty(); }, 15s))
      << "the next menu track starts on Skip:\n" << run.err(*client);
  const std::string skipped_from = menu_track_before(run.err(*client), skip_at);
  const std::string skipped_to = menu_track_from(run.err(*client), skip_at);
  EXPECT_NE(skipped_to, skipped_from);
  ASSERT_TRUE(point_at(run, window, {0.0f, 0.0f}, false));
  next_screen(run, window);
  picture("complete_music_screen");
  mark(fmt::format("music: {} skipped for {}", skipped_from, skipped_to));
  for (const std::uint8_t back_to : {menu::kScreenSettings, menu::kScreenMain}) {
    walk.press("Escape");
    ASSERT_TRUE(send_keys(run, {"Escape"}));
    ASSERT_EQ(walk.screen(), back_to);
    next_screen(run, window);
  }

  // Hangar and editors, then Quit, "Yes, I'm sure": the program ends by itself.
  const std::filesystem::path mods = app_data / "Halvane" / "mods";
  ASSERT_NO_FATAL_FAILURE(save_in_editors(run, window, mods, dir.path() / "copy_mods"));
  ASSERT_EQ(quit_from_main(run, window), "");
  const int status = run.finish(*client, 30s);
  mark("client ended");

  // A second start over the same folders and settings: start-up's check of the mods folder reads
  // the saved ship with the catalogue and names the folder; the window's first frame, then SIGTERM
  // ends it as a desktop's session end would.
  ::setenv("LOCALAPPDATA", local_data.c_str(), 1);
  ::setenv("HV_AUDIO_DEBUG", "1", 1);
  std::vector<std::string> again{HV_CLIENT_PROGRAM};
  again.insert(again.end(), kCheapFrames.begin(), kCheapFrames.end());
  Proc* second = run.start(again, dir.path(), app_data);
  ::unsetenv("LOCALAPPDATA");
  ::unsetenv("HV_AUDIO_DEBUG");
  ASSERT_TRUE(second);
  ASSERT_TRUE(run.wait_for(*second, "first frame presented", 40s)) << run.err(*second);
  run.signal(*second, SIGTERM);
  const int second_status = run.finish(*second, 20s);
  mark("second start ended");
  run.signal(*service, SIGTERM);
  const int service_status = run.finish(*service, 10s);

  const std::string err = run.err(*client);
  const std::string requests = run.err(*service);
  EXPECT_FALSE(run.timed_out()) << "the complete client phase passed its limit";
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(server_status, 0) << run.err(*server);
  EXPECT_EQ(service_status, 0) << requests;
  // The match's map is built from the server's first answer, before the welcome.
  EXPECT_EQ(missing_in_order(err, {"[audio] ", fmt::format("Connecting to {}...", banner->address), "map build: ",
                                   "join: welcomed as ship", "match result: ", "feedback: sent", "bug report: sent",
                                   fmt::format("{}{}\n", kMenuTrackLine, skipped_to)}),
            "")
      << err;
  // What the editors saved reads back with the game's own readers, under the names typed.
  const auto saved_ship = hv::sim::parse_ship_def(file_text(mods / kSavedShipFile));
  ASSERT_TRUE(saved_ship) << file_text(mods / kSavedShipFile);
  EXPECT_EQ(saved_ship->id, "dusk_wasp");
  EXPECT_EQ(saved_ship->name, kSavedShipName);
  const auto saved_map = hv::sim::parse_map_def(file_text(mods / kSavedMapFile));
  ASSERT_TRUE(saved_map) << saved_map.error();
  EXPECT_EQ(saved_map->name, kSavedMapName);
  const std::string second_err = run.err(*second);
  EXPECT_EQ(second_status, 0) << second_err;
  EXPECT_EQ(missing_in_order(second_err, {fmt::format("Mods folder: {}", mods.string()), "first frame presented"}),
            "")
      << second_err;
  EXPECT_EQ(second_err.find("PANIC"), std::string::npos) << second_err;
  EXPECT_EQ(error_line(second_err), "") << second_err;
  EXPECT_NE(flight_audio_line(err), "") << "voices on the effects and ambience buses and music in flight:\n" << err;
  EXPECT_EQ(err.find("PANIC"), std::string::npos) << err;
  EXPECT_EQ(error_line(err), "") << err;
  EXPECT_EQ(missing_in_order(requests, {"POST /v1/servers 2", "GET /v1/servers 200"}), "") << requests;
  EXPECT_NE(requests.find("GET /news.txt 200"), std::string::npos) << requests;
  EXPECT_EQ(count_of(requests, "POST /v1/reports 201"), 1u) << requests;
  EXPECT_EQ(count_of(requests, "POST /v1/feedback 204"), 1u) << requests;
  std::printf("[ PlayWindow ] %s\n", line_with(err, "match result: ").c_str());
  std::printf("[ PlayWindow ] %s\n", flight_audio_line(err).c_str());
  print_phase("Complete client", run, kLimit);
}

// The teaser phase: the shipped teaser flown in a window of its own, a picture five seconds into
// it, then Escape (or the teaser's own end) closes the program.
void teaser_phase(const std::string& display, std::vector<Picture>& pictures) {
  constexpr auto kLimit = 20s;
  ScratchDir dir;
  const std::filesystem::path app_data = dir.path() / "appdata";
  ASSERT_EQ(keep_window_size(app_data, kTinyWindow), "");

  PlayRun run(kLimit);
  run.name_phase("teaser");
  std::vector<std::string> argv{HV_CLIENT_PROGRAM, "--teaser", "demo"};
  argv.insert(argv.end(), kCheapFrames.begin(), kCheapFrames.end());
  Proc* client = run.start(argv, dir.path(), app_data);
  ASSERT_TRUE(client);
  ASSERT_TRUE(run.wait_for(*client, "first frame presented", kLimit)) << run.err(*client);
  const auto shown_at = Clock::now();
  ASSERT_TRUE(focus_window(run)) << run.err(*client);
  print_step(run, "first frame");
  std::this_thread::sleep_until(shown_at + 5s);
  pictures.push_back(take_picture(run, display, "teaser", kTinyWindow));
  if (run.err(*client).find("Teaser finished") == std::string::npos) {
    ASSERT_TRUE(send_keys(run, {"Escape"}));
  }
  const int status = run.finish(*client, 10s);
  const std::string err = run.err(*client);
  EXPECT_FALSE(run.timed_out()) << "the teaser phase passed its limit";
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(missing_in_order(err, {"Teaser: demo (", "first frame presented"}), "") << err;
  EXPECT_EQ(err.find("PANIC"), std::string::npos) << err;
  EXPECT_EQ(error_line(err), "") << err;
  print_phase("Teaser", run, kLimit);
}

// The telemetry phase: a flight recorded from its first step for five seconds, ended by SIGTERM as
// a desktop's session end would; the rows and the frame-time report are written by then.
void telemetry_phase() {
  constexpr auto kLimit = 15s;
  ScratchDir dir;
  const std::filesystem::path app_data = dir.path() / "appdata";
  ASSERT_EQ(keep_window_size(app_data, kTinyWindow), "");
  const std::filesystem::path csv = dir.path() / "run.csv";

  PlayRun run(kLimit);
  run.name_phase("telemetry");
  std::vector<std::string> argv{HV_CLIENT_PROGRAM, "--telemetry", "run.csv"};
  argv.insert(argv.end(), kCheapFrames.begin(), kCheapFrames.end());
  Proc* client = run.start(argv, dir.path(), app_data);
  ASSERT_TRUE(client);
  ASSERT_TRUE(run.wait_for(*client, "first frame presented", kLimit)) << run.err(*client);
  print_step(run, "first frame");
  std::this_thread::sleep_for(5s);
  run.signal(*client, SIGTERM);
  const int status = run.finish(*client, 10s);
  const std::string err = run.err(*client);
  EXPECT_FALSE(run.timed_out()) << "the telemetry phase passed its limit";
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(missing_in_order(err, {"Recording telemetry to run.csv", "first frame presented"}), "") << err;
  EXPECT_EQ(err.find("PANIC"), std::string::npos) << err;
  EXPECT_EQ(error_line(err), "") << err;
  const std::string rows = file_text(csv);
  EXPECT_GE(std::count(rows.begin(), rows.end(), '\n'), 2) << "a head and rows in run.csv: " << rows.substr(0, 400);
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "run.csv.frames.txt", ec)) << err;
  std::printf("[ PlayWindow ] run.csv holds %zu bytes; %s\n", rows.size(),
              file_text(dir.path() / "run.csv.frames.txt").substr(0, 200).c_str());
  print_phase("Telemetry", run, kLimit);
}

// The one menu-to-flight window run: a new pilot into a network match and back out, into practice
// and out of the game, the world drawn on event_horizon, and the UI demo, each phase with its own
// time limit.
TEST(PlayWindow, MenusIntoNetworkMatchPracticeAndTheUiDemo) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display && *display) << kDisplayMissing;
  std::vector<Picture> pictures;
  {
    SCOPED_TRACE("Network match");
    network_phase(display, pictures);
  }
  {
    SCOPED_TRACE("Practice");
    practice_phase(display, pictures);
  }
  {
    SCOPED_TRACE("World");
    world_phase(display, pictures);
  }
  {
    SCOPED_TRACE("UI demo");
    ui_demo_phase(display, pictures);
  }
  {
    SCOPED_TRACE("Complete client");
    complete_client_phase(display, pictures);
  }
  {
    SCOPED_TRACE("Teaser");
    teaser_phase(display, pictures);
  }
  {
    SCOPED_TRACE("Telemetry");
    telemetry_phase();
  }

  // Every picture shows a scene or a screen, not a cleared window, and no two are alike.
  EXPECT_EQ(pictures.size(), 17u);
  for (const Picture& p : pictures) {
    ASSERT_TRUE(p.image) << p.name;
    EXPECT_GE(distinct_colours(*p.image, 64), 64u) << p.name;
  }
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    for (std::size_t j = i + 1; j < pictures.size(); ++j) {
      EXPECT_FALSE(compare_to_golden(*pictures[i].image, *pictures[j].image).matches)
          << pictures[i].name << " looks like " << pictures[j].name;
    }
  }
  std::printf("[ PlayWindow ] pictures in %s\n", pictures_folder().c_str());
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

  PlayRun run(35s);
  run.name_phase("play_network");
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
  ASSERT_TRUE(run.wait_for(*client, "join: welcomed as ship", 90s)) << run.err(*client);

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
  EXPECT_FALSE(run.timed_out()) << "the network run passed its 35 s limit";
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

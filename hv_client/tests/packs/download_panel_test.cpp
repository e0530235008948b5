/*
 * Tests the game-files download panel in three parts. The first is the text helpers that turn a
 * PackProgress into an amount line, a bar fraction, a time estimate and a stage name. The second
 * is the panel's faces for a running, finished, failed or absent job, driven through tapped menu
 * frames read on a fixed clock. The third is start_pack_job, which checks a manifest against the
 * data folder and a cache under the local data folder, and only then asks a fake source for files.
 * LocalData swaps the data-folder variables for one test, and eventually polls for work that runs
 * on other threads.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "hv_client/menu/download_panel.hpp"
#include "hv_client/packs/pack_job.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"
#include "hv_client/tests/packs/pack_kit.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::client {
namespace packs_download_panel_test {
namespace {

namespace fs = std::filesystem;
using namespace pack_kit;
using server::test::ScratchDir;
using Clock = std::chrono::steady_clock;

// Built once from a fresh UI context and shared by every test, so all text is read through the
// same strings.
const ui::UiStrings& strings() {
  static const ui::UiStrings s = ui::new_ui_context().strings;
  return s;
}

// Only the byte counts are set; status, stage and start time keep their defaults unless a test
// sets them.
PackProgress progress(std::uint64_t done, std::uint64_t total) {
  PackProgress p;
  p.bytes_done = done;
  p.bytes_total = total;
  return p;
}

// Megabytes are whole millions of bytes rounded down, so 999,999 gives 0 and 3,999,999 gives 3.
// The share is also rounded down (99.99% reads 99%). A zero total reads as 100%, and bytes past
// the total keep the true count ("9 of 4") but cap the share at 100%.
TEST(PackPanelText, TheAmountLineCountsWholeMegabytesAndItsShare) {
  struct Case {
    std::uint64_t done, total;
    const char* line;
  } cases[] = {
      {0, 0, "0 of 0 MB · 100%"},
      {999'999, 4'000'000, "0 of 4 MB · 24%"},
      {1'000'000, 4'000'000, "1 of 4 MB · 25%"},
      {3'999'999, 4'000'000, "3 of 4 MB · 99%"},
      {9'000'000, 4'000'000, "9 of 4 MB · 100%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pack_amount_line(strings(), progress(c.done, c.total)), c.line) << c.done << " of " << c.total;
  }
  // The bar is full both when nothing is expected and when more arrived than was listed.
  EXPECT_EQ(pack_bar_fraction(progress(0, 0)), 1.0f);
  EXPECT_EQ(pack_bar_fraction(progress(9, 4)), 1.0f);
}

// After 10 s with 1,000 bytes in, the rate is 100 bytes a second.
TEST(PackPanelText, TheEstimateRoundsUpToWholeMinutesAndWaitsForARate) {
  // Only the time since started_at matters, so the clock's epoch serves as the start.
  const Clock::time_point t0{};
  struct Case {
    double elapsed_s;
    std::uint64_t done, total;
    const char* text;
  } cases[] = {
      {10.0, 1000, 1000 + 5920, "about 1 min left"},  // 59.2 s, rounded up to 60
      {10.0, 1000, 1000 + 5900, "less than a minute left"},
      {10.0, 1000, 1000 + 6100, "about 2 min left"},
      {10.0, 1000, 1000, "less than a minute left"},
      {10.0, 2000, 1000, "less than a minute left"},
      {2.999, 1000, 100000, ""},
      {10.0, 0, 100000, ""},
      {3.0, 1, UINT64_MAX, "about 307445734561825861 min left"},  // the wait saturates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed_s);
    PackProgress p = progress(c.done, c.total);
    p.started_at = t0;
    // The cast truncates toward zero, so 2.999 s stays just under the three seconds the estimate
    // waits for.
    const auto now = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.elapsed_s));
    EXPECT_EQ(pack_estimate_text(strings(), p, now), c.text);
  }
  // Only "scenery" and "skybox" have their own names; any other stage, the empty one included,
  // reads as Ships.
  EXPECT_EQ(pack_stage_name("scenery"), "Maps");
  EXPECT_EQ(pack_stage_name("skybox"), "Sky");
  for (const char* s : {"", "fighter", "cockpit", "ordnance"}) EXPECT_EQ(pack_stage_name(s), "Ships") << s;
}

// The environment's local data folder, set for one test and put back after it.
class LocalData {
 public:
  // All three variables are cleared, so the code under test sees LOCALAPPDATA alone when a value
  // is given and no local data folder at all on nullptr.
  explicit LocalData(const char* value) {
    for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) {
      const char* v = ::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    if (value) ::setenv("LOCALAPPDATA", value, 1);
  }
  ~LocalData() {
    for (const auto& [name, v] : saved_) {
      if (v) {
        ::setenv(name.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // Each variable's name with its old value, or nullopt when it was unset, so the destructor can
  // unset it again.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The panel's clock never advances; each job starts ten seconds before this time, which gives the
// estimate a fixed rate.
Clock::time_point g_now{};
Clock::time_point panel_clock() { return g_now; }

// A menu on the download screen over the main menu, showing a job in the given state.
menu::Menu menu_with_job(PackStatus status, std::string failure = {}) {
  // The panel reads time through panel_clock, so every estimate is made at g_now.
  menu::Menu m = menu::testing::menu_on_screen(menu::kScreenMain, &panel_clock);
  auto shared = std::make_shared<PackShared>();
  // 2.5 MB of 10 MB in ten seconds is 250 kB/s, which leaves 7.5 MB, or 30 s, and so "less than a
  // minute left".
  shared->progress = progress(2'500'000, 10'000'000);
  shared->progress.stage = "scenery";
  shared->progress.status = status;
  shared->progress.failure = std::move(failure);
  shared->progress.started_at = g_now - std::chrono::seconds(10);
  // The job's cancel flag starts lowered, so a test can see the panel raise it.
  m.state.pack_job = PackJobHandle{shared, std::make_shared<std::atomic<bool>>(false)};
  // The game-files screen is pushed over the main menu, which the tests then find on the back
  // stack.
  menu::open_game_files_screen(m.state);
  return m;
}

// The panel's title is drawn a letter at a time.
bool title_shown(const menu::testing::TappedFrame& f, std::string title) {
  // Spaces are taken from both sides because the joined letter-at-a-time draws need not keep the
  // title's spacing.
  std::string letters = f.joined();
  std::erase(letters, ' ');
  std::erase(title, ' ');
  return letters.find(title) != std::string::npos;
}

// Focuses the widget of that label drawn in the last frame and presses Enter.
menu::MenuFrame press(menu::Menu& m, std::string_view label) {
  // If several widgets share the label the last one wins; if none does, focus stays where it was.
  for (const ui::WidgetRecord& r : m.ui.widgets) {
    if (r.label == label) m.ui.focus = r.id;
  }
  return menu::testing::run_tapped_frame(m, std::nullopt, {"Enter"}).frame;
}

TEST(PackPanelFaces, RunningShowsTheStageAndEstimateAndCancelRaisesTheFlag) {
  menu::Menu m = menu_with_job(PackStatus::Running);
  EXPECT_EQ(m.state.screen.id, menu::kScreenGameFiles);
  EXPECT_EQ(m.state.back_stack.back().id, menu::kScreenMain);
  const auto f = menu::testing::run_tapped_frame(m, std::nullopt);
  EXPECT_TRUE(title_shown(f, "DOWNLOADING GAME FILES"));
  EXPECT_TRUE(f.drew("2 of 10 MB · 25%"));
  EXPECT_TRUE(f.drew("less than a minute left"));  // 7.5 MB at 250 kB/s
  EXPECT_NE(f.joined().find("Downloading Maps"), std::string::npos);
  EXPECT_EQ(menu::testing::frame_widget_labels(m), std::vector<std::string>{"packs.cancel"});
  // Cancel only raises the flag; the screen waits for the worker to report an end.
  press(m, "packs.cancel");
  EXPECT_TRUE(m.state.pack_job->cancel->load());
  EXPECT_EQ(m.state.screen.id, menu::kScreenGameFiles) << "the panel stays until the job ends";
}

TEST(PackPanelFaces, DoneOffersARestartAndLaterLeavesKeepingTheJob) {
  menu::Menu m = menu_with_job(PackStatus::Done);
  const auto f = menu::testing::run_tapped_frame(m, std::nullopt);
  EXPECT_TRUE(title_shown(f, "GAME FILES READY"));
  // Restart hands the caller a Relaunch action rather than acting itself.
  EXPECT_EQ(press(m, "packs.restart").actions, std::vector<menu::MenuAction>{menu::action::Relaunch{}});
  press(m, "packs.later");
  EXPECT_EQ(m.state.screen.id, menu::kScreenMain);
  EXPECT_TRUE(m.state.pack_job) << "Later keeps the job for the next visit";
}

// The one manifest file is already installed and verified, and with no local data folder there is
// no cache. Retry therefore finds nothing to fetch: it must close the screen and drop the job
// without making a source.
TEST(PackPanelFaces, AFailureShowsItsLineAndTryAgainWithNothingMissingClosesTheScreen) {
  ScratchDir dir;
  const LocalData no_cache(nullptr);
  const std::string bytes = pack_bytes(10, 1);
  write_file(dir.path() / "models/scenery/a.hvpack", bytes);
  menu::Menu m = menu_with_job(PackStatus::Failed, "HV-3014: The game files could not be saved. Check free disk space.");
  m.state.data_folder = dir.path();
  m.state.pack_manifest = std::make_shared<PackManifest>(PackManifest{{entry_for("a.hvpack", "scenery", bytes)}});
  m.state.settings.pack_service_url = "https://127.0.0.1:9/";
  int sources_made = 0;
  m.state.pack_source_factory = [&](const std::string&) {
    ++sources_made;
    return std::shared_ptr<PackSource>();
  };
  const auto f = menu::testing::run_tapped_frame(m, std::nullopt);
  EXPECT_TRUE(title_shown(f, "DOWNLOAD STOPPED"));
  EXPECT_NE(f.joined().find("HV-3014"), std::string::npos);
  press(m, "packs.retry");
  EXPECT_EQ(m.state.screen.id, menu::kScreenMain) << "closed in the frame of the press";
  EXPECT_FALSE(m.state.pack_job);
  EXPECT_EQ(sources_made, 0);
}

// With no job, the game-files screen returns to the main menu on its first frame, and the title
// key follows the job's status.
TEST(PackPanelFaces, NoJobLeavesAndTheTitleFollowsTheJob) {
  menu::Menu m = menu::testing::menu_on_screen(menu::kScreenMain, &panel_clock);
  EXPECT_EQ(menu::packs_panel_title_key(m.state), "packs.title");
  menu::open_game_files_screen(m.state);
  menu::testing::run_tapped_frame(m, std::nullopt);
  EXPECT_EQ(m.state.screen.id, menu::kScreenMain);
  for (const auto& [status, key] : {std::pair{PackStatus::Running, "packs.title"}, std::pair{PackStatus::Done, "packs.done.title"},
                                    std::pair{PackStatus::Failed, "packs.stopped.title"}}) {
    EXPECT_EQ(menu::packs_panel_title_key(menu_with_job(status).state), key);
  }
}

// Polls every 5 ms for up to ten seconds and returns the last check, so a timeout shows as false.
bool eventually(const std::function<bool()>& done) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!done() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

// Two manifest entries of different classes, a (40 bytes, scenery) and b (50 bytes, fighter), are
// served by a fake source that the factory makes fresh on each call.
struct StartFixture {
  ScratchDir dir;
  std::string a = pack_bytes(40, 1), b = pack_bytes(50, 2);
  // The worker holds its own reference, so the source lives on after the fixture's last look at
  // it.
  std::shared_ptr<FakeSource> fake;  // shared with the worker, which may outlive its last report
  int sources_made = 0;
  menu::MenuState state;
  StartFixture() {
    state.data_folder = dir.path() / "data";
    // The trailing slashes must be trimmed before the factory sees the base address, which it
    // checks.
    state.settings.pack_service_url = "https://packs.invalid//";
    state.pack_manifest = std::make_shared<PackManifest>(
        PackManifest{{entry_for("a.hvpack", "scenery", a), entry_for("b.hvpack", "fighter", b)}});
    state.pack_source_factory = [this](const std::string& base) {
      EXPECT_EQ(base, "https://packs.invalid");
      ++sources_made;
      fake = std::make_shared<FakeSource>();
      fake->bodies = {{"a.hvpack", a}, {"b.hvpack", b}};
      return fake;
    };
    state.pack_log = [](std::string_view) {};
  }
  // The cache sits under the local data folder in Halvane/pack-cache, and its files are named by
  // digest.
  fs::path cache() const { return dir.path() / "local" / "Halvane" / "pack-cache"; }
  // A job counts as done once it exists and its status has left Running, whether it finished or
  // failed.
  bool done() const {
    return state.pack_job && pack_progress_snapshot(*state.pack_job).status != PackStatus::Running;
  }
};

// The installed a has the right length but other bytes, so it counts as present and no job starts.
// The background seeding still skips a, and only b's verified copy reaches the cache.
TEST(StartPackJob, WithEveryFilePresentItOnlySeedsTheCacheWithVerifiedCopies) {
  StartFixture f;
  const LocalData local((f.dir.path() / "local").c_str());
  write_file(f.dir.path() / "data/models/scenery/a.hvpack", pack_bytes(40, 9));  // right length, other bytes
  write_file(f.dir.path() / "data/models/fighter/b.hvpack", f.b);
  EXPECT_FALSE(start_pack_job(f.state));
  EXPECT_EQ(f.state.screen.id, menu::kScreenMain);
  EXPECT_FALSE(f.state.pack_job);
  EXPECT_EQ(f.sources_made, 0);
  // The seeding runs on its own thread, in manifest order: once b is there, a was passed over.
  EXPECT_TRUE(eventually([&] { return fs::exists(f.cache() / sha256_of(f.b)); }));
  EXPECT_EQ(files_under(f.cache()), std::vector<std::string>{sha256_of(f.b)});
}

// b's cache file carries b's digest name but the wrong bytes, so only b is fetched, with one link
// call. The seeding after the job then gives the installed a a cache copy, which makes two cache
// files.
TEST(StartPackJob, ACachedFileOfTheWrongDigestIsFetchedAgain) {
  StartFixture f;
  const LocalData local((f.dir.path() / "local").c_str());
  write_file(f.dir.path() / "data/models/scenery/a.hvpack", f.a);
  write_file(f.cache() / sha256_of(f.b), pack_bytes(50, 7));
  ASSERT_TRUE(start_pack_job(f.state));
  EXPECT_EQ(f.state.screen.id, menu::kScreenGameFiles);
  ASSERT_TRUE(eventually([&] { return f.done(); }));
  const PackProgress p = pack_progress_snapshot(*f.state.pack_job);
  EXPECT_EQ(p.status, PackStatus::Done) << p.failure;
  EXPECT_EQ(p.files_total, 1u);
  EXPECT_EQ(p.bytes_total, f.b.size());
  EXPECT_EQ(f.fake->link_calls, 1);
  EXPECT_EQ(read_file(f.cache() / sha256_of(f.b)), f.b);
  EXPECT_EQ(read_file(f.dir.path() / "data/models/fighter/b.hvpack"), f.b);
  // The seeding at the end gave the installed a its cache copy too.
  EXPECT_EQ(files_under(f.cache()).size(), 2u);
}

// With no local data folder there is no cache, so the files under the scratch folder are just the
// two installed packs.
TEST(StartPackJob, WithoutALocalDataFolderDownloadsStraightIntoTheDataFolder) {
  StartFixture f;
  const LocalData local(nullptr);
  ASSERT_TRUE(start_pack_job(f.state));
  ASSERT_TRUE(eventually([&] { return f.done(); }));
  EXPECT_EQ(pack_progress_snapshot(*f.state.pack_job).status, PackStatus::Done);
  EXPECT_EQ(files_under(f.dir.path()), (std::vector<std::string>{"data/models/fighter/b.hvpack", "data/models/scenery/a.hvpack"}));
}

// An empty address, a plain http address and https with no host are each refused before any source
// is made.
TEST(StartPackJob, NoUsableServiceAddressStartsNothing) {
  for (const char* url : {"", "http://packs.invalid", "https://", "https:///"}) {
    StartFixture f;
    f.state.settings.pack_service_url = url;
    EXPECT_FALSE(start_pack_job(f.state)) << url;
    EXPECT_EQ(f.sources_made, 0) << url;
    EXPECT_EQ(f.state.screen.id, menu::kScreenMain) << url;
  }
}

}  // namespace
}  // namespace packs_download_panel_test
}  // namespace hv::client

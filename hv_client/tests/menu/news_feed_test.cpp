#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hv_client/menu/main_menu.hpp"
#include "hv_client/menu/news_feed.hpp"
#include "hv_client/tests/services/loopback_service.hpp"
#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/ui/controls.hpp"

namespace hv::menu {
namespace menu_news_feed_test {
namespace {

using namespace std::chrono_literals;
using ui::testing::has_glyphs_of;

constexpr std::string_view kFeed =
    "## 2024-05-01 | Patch notes\r\nFirst line\r\n\r\n  Second line  \r\n## no bar\r\nignored\r\n";

TEST(ParseNews, HeadingsBodiesAndTheFilters) {
  struct Case {
    std::string_view text;
    std::vector<NewsItem> want;
  };
  const Case cases[] = {
      {kFeed, {{"2024-05-01", "Patch notes", "First line Second line"}}},
      // No heading anywhere, a heading with nothing after "## ", and lines before the first heading.
      {"just text\nmore\n", {}},
      {"## \nbody\n", {}},
      {"before\n## a | b\nafter", {{"a", "b", "after"}}},
      // A bar followed only by white space opens an item the title filter drops; its body goes too.
      {"## tag |   \nbody\n## t | kept\n", {{"t", "kept", ""}}},
      // Only the first bar splits; "##" without its space is body text; a final line without a break.
      {"## a | b | c\n##not a heading\n\tlast", {{"a", "b | c", "##not a heading last"}}},
      // Only "\r\n" is a line end: a lone CR stays in the line, and white space around it goes.
      {"## x | y\nab\rcd\r", {{"x", "y", "ab\rcd"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_news(c.text), c.want);
  }
}

TEST(ParseNews, KeepsTheFirstThreeItemsAndReadsBothLineEndsAlike) {
  std::string lf;
  for (int i = 1; i <= 5; ++i) lf += "## 2024-0" + std::to_string(i) + "-01 | Item " + std::to_string(i) + "\nBody\n\n";
  std::string crlf;
  for (const char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const std::vector<NewsItem> items = parse_news(lf);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "Item 1");
  EXPECT_EQ(items[2].title, "Item 3");
  EXPECT_EQ(parse_news(crlf), items);
  // An item without a title does not take one of the three places.
  EXPECT_EQ(parse_news("## a |\n" + lf).back().title, "Item 3");
}

// A source that gives a fixed answer and counts the requests, or blocks until it is let go.
class FakeSource final : public NewsSource {
 public:
  explicit FakeSource(std::expected<std::string, std::string> answer) : answer_(std::move(answer)) {}
  std::expected<std::string, std::string> fetch_text(std::string_view address) override {
    {
      std::unique_lock lock(mutex_);
      ++calls_;
      last_address_ = std::string(address);
      woke_.wait(lock, [&] { return !blocked_; });
    }
    return answer_;
  }
  void block() {
    std::lock_guard lock(mutex_);
    blocked_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      blocked_ = false;
    }
    woke_.notify_all();
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::string last_address() {
    std::lock_guard lock(mutex_);
    return last_address_;
  }

 private:
  std::expected<std::string, std::string> answer_;
  std::mutex mutex_;
  std::condition_variable woke_;
  bool blocked_ = false;
  int calls_ = 0;
  std::string last_address_;
};

TEST(FetchNews, AFailedRequestAnOversizedOrBrokenTextGiveNoFeed) {
  const std::string big = std::string(kFeed) + std::string(kNewsMaxBytes, ' ');
  const std::expected<std::string, std::string> answers[] = {
      std::unexpected(std::string("timed out after 4 s")), big, std::string("## a | b\n\xff\xfe body\n")};
  for (const auto& answer : answers) {
    FakeSource source(answer);
    EXPECT_FALSE(fetch_news(source, "https://news.example/news.md"));
    EXPECT_EQ(source.last_address(), "https://news.example/news.md");
  }
  FakeSource good{std::string(kFeed)};
  EXPECT_EQ(fetch_news(good, "https://news.example/news.md")->size(), 1u);
  // A feed that holds no item is a feed, not a failure.
  FakeSource empty{std::string("nothing here yet\n")};
  EXPECT_EQ(fetch_news(empty, "https://news.example/news.md"), std::vector<NewsItem>{});
}

constexpr const char* kNewsUrl = "https://news.example/news.md";

Menu news_menu(std::shared_ptr<NewsSource> source, std::string url = kNewsUrl) {
  client::ClientSettings settings;
  settings.news_url = std::move(url);
  Menu m = new_menu(settings, client::Profile{}, std::nullopt);
  m.state.news_wanted = true;
  m.state.news_source = std::move(source);
  return m;
}

MenuFrame news_frame(Menu& m) { return update_menu(m, 1920, 1080, 1.0f / 60, std::nullopt); }

// Frames until the news list is in, or ten seconds of them.
MenuFrame frames_until_news(Menu& m) {
  MenuFrame f = news_frame(m);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (m.state.news_items.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
    f = news_frame(m);
  }
  return f;
}

// Frames until the worker has ended, or ten seconds of them.
void frames_until_worker_gone(Menu& m) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (m.state.news_job && !m.state.news_job->worker_gone() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
    news_frame(m);
  }
}

std::string three_items() {
  return "## 05-01 | Patch notes\nGuns.\n## 04-20 | Season two\nNew maps.\n## 04-02 | Hello\nFirst post.\n";
}

TEST(MainMenuNews, AFeedShowsItsFirstItemOneAPageAndIsFetchedOncePerRun) {
  auto source = std::make_shared<FakeSource>(three_items());
  Menu m = news_menu(source);
  frames_until_news(m);
  ASSERT_EQ(m.state.news_items.size(), 3u);
  const MenuFrame shown = news_frame(m);
  EXPECT_TRUE(has_glyphs_of(m.ui, shown.quads, "Patch notes"));
  EXPECT_FALSE(has_glyphs_of(m.ui, shown.quads, "Season two"));
  EXPECT_TRUE(has_glyphs_of(m.ui, shown.quads, "Showing 1 of 3"));
  frames_until_worker_gone(m);
  for (int i = 0; i < 5; ++i) news_frame(m);
  EXPECT_EQ(source->calls(), 1);
  EXPECT_EQ(source->last_address(), kNewsUrl);
}

// A news address that fails says so, in place of the note on where news comes from; it is not asked
// again this run. An address that answers with no items keeps the note.
TEST(MainMenuNews, AFailingSourceSaysItCouldNotBeReachedAndIsNotAskedAgain) {
  auto source = std::make_shared<FakeSource>(std::unexpected(std::string("HTTP 503")));
  Menu m = news_menu(source);
  news_frame(m);
  frames_until_worker_gone(m);
  ASSERT_TRUE(m.state.news_job);
  EXPECT_TRUE(m.state.news_job->worker_gone());
  const MenuFrame f = news_frame(m);
  EXPECT_TRUE(m.state.news_items.empty());
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, ui::key_text(m.ui, "menu.news_none").view()));
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "The news address in your settings could not be reached."));
  EXPECT_FALSE(has_glyphs_of(m.ui, f.quads, ui::key_text(m.ui, "menu.news_note").view()));
  for (int i = 0; i < 5; ++i) news_frame(m);
  EXPECT_EQ(source->calls(), 1);

  auto quiet = std::make_shared<FakeSource>(std::string("no items in this feed\n"));
  Menu q = news_menu(quiet);
  news_frame(q);
  frames_until_worker_gone(q);
  const MenuFrame g = news_frame(q);
  EXPECT_TRUE(has_glyphs_of(q.ui, g.quads, ui::key_text(q.ui, "menu.news_note").view()));
  EXPECT_FALSE(has_glyphs_of(q.ui, g.quads, "could not be reached"));
}

// The menu never waits for the worker: frames keep coming with the empty text while the source is
// stuck, the list shows once it answers, and a menu dropped meanwhile goes at once.
TEST(MainMenuNews, ASlowSourceNeverHoldsAFrame) {
  auto source = std::make_shared<FakeSource>(three_items());
  source->block();
  Menu m = news_menu(source);
  for (int i = 0; i < 30; ++i) {
    const MenuFrame f = news_frame(m);
    EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, ui::key_text(m.ui, "menu.news_none").view()));
  }
  EXPECT_TRUE(m.state.news_items.empty());
  source->release();
  frames_until_news(m);
  EXPECT_EQ(m.state.news_items.size(), 3u);

  auto stuck = std::make_shared<FakeSource>(three_items());
  stuck->block();
  {
    Menu dropped = news_menu(stuck);
    news_frame(dropped);
  }
  stuck->release();  // reached only because dropping the menu did not wait
}

TEST(MainMenuNews, NoAddressOrNoSourceStartsNoWorker) {
  struct Case {
    bool source;
    std::string url;
    bool wanted;
    std::string_view empty_key;
  };
  const Case cases[] = {{true, "", true, "menu.news_unset"},
                        {false, kNewsUrl, true, "menu.news_none"},
                        {true, kNewsUrl, false, "menu.news_none"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto source = std::make_shared<FakeSource>(three_items());
    Menu m = news_menu(c.source ? source : nullptr, c.url);
    m.state.news_wanted = c.wanted;
    MenuFrame f;
    for (int i = 0; i < 3; ++i) f = news_frame(m);
    EXPECT_FALSE(m.state.news_job.has_value());
    EXPECT_EQ(source->calls(), 0);
    EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, ui::key_text(m.ui, c.empty_key).view()));
  }
  // The unset line stands in for the empty-state text, never beside it.
  Menu unset = news_menu(nullptr, "");
  const MenuFrame f = news_frame(unset);
  EXPECT_FALSE(has_glyphs_of(unset.ui, f.quads, ui::key_text(unset.ui, "menu.news_none").view()));
  EXPECT_TRUE(has_glyphs_of(unset.ui, f.quads, "News comes from the news address in your settings."));
}

// The menu as the game builds it reads the news address over HTTP with its own source and shows
// the service's items.
TEST(MainMenuNews, TheGamesOwnSourceShowsTheServicesItems) {
  auto dev = client::loopback_kit::start_service(std::nullopt);
  ASSERT_TRUE(dev);
  dev->set_routes({{"GET", "/news.md",
                    {.status = 200, .body = "## 2026-12-01 | Wing night\nFly with the crew on Friday.\n"}}});
  client::ClientSettings settings;
  settings.news_url = dev->url("/news.md");
  Menu m = new_menu(settings, client::Profile{}, std::nullopt);
  m.state.news_wanted = true;
  const MenuFrame f = frames_until_news(m);
  ASSERT_EQ(m.state.news_items.size(), 1u);
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "Wing night"));
  EXPECT_EQ(dev->requests().size(), 1u);
}

}  // namespace
}  // namespace menu_news_feed_test
}  // namespace hv::menu

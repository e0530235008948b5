// The main menu's news: the feed text read from the news address through a source the online
// services provide, the reader that turns it into items, and the one worker a run starts for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/services/job_handle.hpp"

namespace hv::menu {

// One item of the news feed.
struct NewsItem {
  std::string tag;
  std::string title;
  std::string body;
  bool operator==(const NewsItem&) const = default;
};

// The panel shows this many items; a feed holds a few short posts.
inline constexpr std::size_t kNewsItemsKept = 3;
// A feed longer than this is not a news file, and is not read.
inline constexpr std::size_t kNewsMaxBytes = 256 * 1024;

// Where the news text comes from: the HTTPS request of the online services, or a test's double.
class NewsSource {
 public:
  virtual ~NewsSource() = default;
  // Called on the news worker and may block: the text at the address, or why there is none.
  virtual std::expected<std::string, std::string> fetch_text(std::string_view address) = 0;

 protected:
  NewsSource() = default;
  NewsSource(const NewsSource&) = default;
  NewsSource& operator=(const NewsSource&) = default;
};

// The whole news request, from resolving the name to the last byte.
inline constexpr std::chrono::milliseconds kNewsTimeout{4000};

// The source the game runs with: a GET on the client's HTTP agent.
std::shared_ptr<NewsSource> default_news_source();

// The items of a feed: "## tag | title" opens one, the lines below it are its body joined by
// single spaces; headings without "|" and items without a title are dropped; the first three stay.
std::vector<NewsItem> parse_news(std::string_view text);
// Blocking. The items of the feed, or none when it could not be had: a failed request, a text that
// is too long or not UTF-8 (logged once). None is not an empty feed: the panel tells the pilot that
// the address could not be reached rather than where news would come from.
std::optional<std::vector<NewsItem>> fetch_news(NewsSource& source, std::string_view address);

using NewsJob = client::JobHandle<std::optional<std::vector<NewsItem>>>;
// A worker that sends `fetch_news` of the address once and ends; dropping the handle never waits.
NewsJob spawn_news_job(std::shared_ptr<NewsSource> source, std::string address);

}  // namespace hv::menu

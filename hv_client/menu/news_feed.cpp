#include "hv_client/menu/news_feed.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "hv_client/menu/server_browser.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_json/utf8.hpp"

namespace hv::menu {

std::shared_ptr<NewsSource> default_news_source() { return nullptr; }

std::vector<NewsItem> parse_news(std::string_view text) {
  std::vector<NewsItem> items;
  std::optional<NewsItem> open;
  const auto finish_open = [&] {
    if (open && !open->title.empty()) items.push_back(std::move(*open));
    open.reset();
  };
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);

    if (line.starts_with("## ")) {
      finish_open();
      const std::string_view heading = line.substr(3);
      const size_t bar = heading.find('|');
      // A heading without a bar opens nothing: its body lines fall away with it.
      if (bar == std::string_view::npos) continue;
      open = NewsItem{std::string(trim_white_space(heading.substr(0, bar))),
                      std::string(trim_white_space(heading.substr(bar + 1))), std::string()};
      continue;
    }
    if (!open) continue;
    const std::string_view words = trim_white_space(line);
    if (words.empty()) continue;
    if (!open->body.empty()) open->body += ' ';
    open->body += words;
  }
  finish_open();
  if (items.size() > kNewsItemsKept) items.resize(kNewsItemsKept);
  return items;
}

std::vector<NewsItem> fetch_news(NewsSource& source, std::string_view address) {
  auto text = source.fetch_text(address);
  if (!text) {
    client::log_line(fmt::format("news: the feed could not be read: {}", text.error()));
    return {};
  }
  if (text->size() > kNewsMaxBytes) {
    client::log_line(fmt::format("news: the feed is over {} bytes; not read", kNewsMaxBytes));
    return {};
  }
  if (!hv::is_valid_utf8(*text)) {
    client::log_line("news: the feed is not UTF-8 text; not read");
    return {};
  }
  return parse_news(*text);
}

NewsJob spawn_news_job(std::shared_ptr<NewsSource> source, std::string address) {
  return client::spawn_job<std::vector<NewsItem>>(
      client::JobKind::plain,
      [source = std::move(source), address = std::move(address)](Sender<std::vector<NewsItem>>& tx,
                                                                  const std::atomic<bool>&) {
        // A menu that has gone by now closed the channel; the list is then dropped here.
        static_cast<void>(tx.send(fetch_news(*source, address)));
      });
}

}  // namespace hv::menu

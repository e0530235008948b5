/*
 * Reads the main menu's news feed. An HTTPS source fetches the text. fetch_news rejects failed,
 * oversized or non-UTF-8 text with one log line each and hands the rest to parse_news, which keeps
 * at most kNewsItemsKept items. spawn_news_job runs that whole chain once on a worker and sends
 * the result over the job's channel, an empty optional when the feed could not be had. The lambda
 * holds the source by shared_ptr, so it lives as long as the worker needs it.
 */
#include "hv_client/menu/news_feed.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "hv_client/menu/server_browser.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/services/http_agent.hpp"
#include "hv_json/utf8.hpp"

namespace hv::menu {

namespace {

// The news document over HTTPS: one GET, the whole call within kNewsTimeout, the body capped while
// it arrives; an answer outside 2xx is a failure like a broken connection.
class HttpNewsSource final : public NewsSource {
 public:
  // The agent is built once per source: the whole-request timeout, no redirects allowed and the
  // body capped at kNewsMaxBytes.
  HttpNewsSource()
      : agent_(client::HttpAgentOptions{.timeout = kNewsTimeout, .max_redirects = 0, .body_cap = kNewsMaxBytes}) {}

  std::expected<std::string, std::string> fetch_text(std::string_view address) override {
    client::HttpRequest request;
    request.url = std::string(address);
    auto answer = agent_.send(request);
    if (!answer) return std::unexpected(describe(answer.error()));
    // A status outside 200..299 becomes an error carrying its number; the answer is abandoned
    // without its body being read.
    if (answer->status() < 200 || answer->status() > 299) {
      const long status = answer->status();
      answer->abandon();
      return std::unexpected(fmt::format("the news address answered {}", status));
    }
    // The body is read only once the status has passed, and a read failure is described the same
    // way as a send failure.
    auto body = answer->read_all();
    if (!body) return std::unexpected(describe(body.error()));
    return std::move(*body);
  }

 private:
  // Formats the failure kind's name, a colon and the agent's detail text.
  static std::string describe(const client::HttpError& error) {
    return fmt::format("{}: {}", client::http_failure_name(error.kind), error.detail);
  }
  client::HttpAgent agent_;
};

}  // namespace

std::shared_ptr<NewsSource> default_news_source() { return std::make_shared<HttpNewsSource>(); }

// Example: "## news | Hello\nline one\n\n  line two\n## bad\nx" gives one item: tag "news", title
// "Hello", body "line one line two". "## bad" has no bar, so it closes that item and opens none,
// and "x" is skipped because nothing is open.
std::vector<NewsItem> parse_news(std::string_view text) {
  std::vector<NewsItem> items;
  std::optional<NewsItem> open;
  // Runs before each heading and once at the end; an item whose title trims to empty, such as "##
  // tag |", is dropped here.
  const auto finish_open = [&] {
    if (open && !open->title.empty()) items.push_back(std::move(*open));
    open.reset();
  };
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A last line without a newline is still read, and start then moves past the end so the loop
    // stops.
    start = end == std::string_view::npos ? text.size() : end + 1;
    // CRLF text reads like LF text.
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
    // Lines before the first heading, or after a heading without a bar, belong to no item.
    if (!open) continue;
    const std::string_view words = trim_white_space(line);
    // Blank lines do not break the body; every non-empty line is joined with one space.
    if (words.empty()) continue;
    if (!open->body.empty()) open->body += ' ';
    open->body += words;
  }
  finish_open();
  // The whole text is parsed first, so the kept three are the first three items that have titles.
  if (items.size() > kNewsItemsKept) items.resize(kNewsItemsKept);
  return items;
}

std::optional<std::vector<NewsItem>> fetch_news(NewsSource& source, std::string_view address) {
  auto text = source.fetch_text(address);
  if (!text) {
    client::log_line(fmt::format("news: the feed could not be read: {}", text.error()));
    return std::nullopt;
  }
  // NewsSource itself sets no limit, so the size is checked here for any source, before the UTF-8
  // scan.
  if (text->size() > kNewsMaxBytes) {
    client::log_line(fmt::format("news: the feed is over {} bytes; not read", kNewsMaxBytes));
    return std::nullopt;
  }
  if (!hv::is_valid_utf8(*text)) {
    client::log_line("news: the feed is not UTF-8 text; not read");
    return std::nullopt;
  }
  return parse_news(*text);
}

// The worker sends exactly one value and ends; the stop flag it is given is not read.
NewsJob spawn_news_job(std::shared_ptr<NewsSource> source, std::string address) {
  return client::spawn_job<std::optional<std::vector<NewsItem>>>(
      client::JobKind::plain,
      [source = std::move(source), address = std::move(address)](Sender<std::optional<std::vector<NewsItem>>>& tx,
                                                                  const std::atomic<bool>&) {
        // A menu that has gone by now closed the channel; the list is then dropped here.
        static_cast<void>(tx.send(fetch_news(*source, address)));
      });
}

}  // namespace hv::menu

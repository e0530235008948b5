/*
 * Keeps the server list's state and turns it into table rows: a lookup job fetches entries from a
 * directory, and polling moves the job's one result into `entries` and `status`.
 * `new_server_browser_state` decides whether there is a directory at all; without one, no lookup
 * ever starts. `start_server_lookup` and `poll_server_lookup` work on the same
 * `ServerBrowserState`, which holds the running job, its start time and the status. The remaining
 * helpers format pings as whole milliseconds, filter by a ceiling, build each row's five cells and
 * draw the paged list keyed by address.
 */
#include "hv_client/menu/server_browser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "hv_client/menu/menu.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/paged_list.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/tables.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::menu {

namespace {

// The five cells' positions as fractions of the row width, in the order `browser_row_cells`
// returns them.
constexpr std::array<float, 5> kColumns{0.0f, 0.42f, 0.56f, 0.72f, 0.88f};
constexpr std::size_t kRowsPerPage = 6;

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  namespace u = net::unicode;
  // `first` starts past the end and `end` at 0, so text with no content yields an empty view; e.g.
  // "  ab " gives first 2, end 4, "ab".
  std::size_t first = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const u::Utf8Char ch = u::decode_utf8(text, pos);
    // A byte sequence that is not valid UTF-8 counts as content and is kept.
    if (!ch.valid || !u::is_white_space(ch.value)) {
      first = std::min(first, pos);
      end = pos + ch.size;
    }
    pos += ch.size;
  }
  return first >= end ? std::string_view{} : text.substr(first, end - first);
}

ServerBrowserState new_server_browser_state(std::string_view registry_url, const client::DirectoryFactory& factory) {
  ServerBrowserState b;
  const std::string_view base = trim_white_space(registry_url);
  // An empty or "off" address after trimming leaves the browser without a directory.
  if (base.empty() || base == "off") return b;
  b.directory = factory(base);
  // The status becomes Idle only when the factory gave a directory; otherwise the default status
  // stays.
  if (b.directory) b.status.kind = BrowserStatusKind::Idle;
  return b;
}

void start_server_lookup(ServerBrowserState& browser, BrowserInstant now) {
  if (!browser.directory || browser.lookup) return;
  browser.lookup_started_at = now;
  // A refresh over a list that is already shown keeps the list and its status until the answer
  // arrives.
  if (browser.entries.empty()) browser.status = BrowserStatus{BrowserStatusKind::Loading, {}};
  browser.lookup = client::spawn_job<LookupResult>(
      client::JobKind::plain, [directory = browser.directory](Sender<LookupResult>& tx, const std::atomic<bool>&) {
        client::run_lookup_worker(tx, *directory);
      });
}

void poll_server_lookup(ServerBrowserState& browser, bool auto_refresh, BrowserInstant now) {
  if (browser.lookup) {
    browser.lookup->drain();
    // One result ends the lookup: the job is released before the entries change.
    if (browser.lookup->latest) {
      LookupResult result = std::move(*browser.lookup->latest);
      browser.lookup.reset();
      if (result) {
        browser.entries = std::move(*result);
        browser.status = BrowserStatus{BrowserStatusKind::Loaded, {}};
      } else {
        // A failed lookup empties the list, so stale servers are not offered next to the error.
        browser.entries.clear();
        browser.status = BrowserStatus{BrowserStatusKind::Failed, std::move(result.error())};
      }
    } else if (browser.lookup->worker_gone()) {
      browser.lookup.reset();
      browser.status = BrowserStatus{BrowserStatusKind::Failed, std::string(kLookupStopped)};
    }
  }
  // The timer counts from the start of the last lookup, not its end, and a failed lookup is
  // retried on the same schedule.
  if (auto_refresh && browser.directory && !browser.lookup &&
      (!browser.lookup_started_at || now - *browser.lookup_started_at >= kLookupRefresh)) {
    start_server_lookup(browser, now);
  }
}

std::uint64_t whole_ms(std::chrono::nanoseconds ping) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ping).count();
  // `duration_cast` truncates, so 12.9 ms gives 12; a negative ping reads as 0.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::optional<std::uint64_t> best_ping_ms(std::span<const client::BrowserEntry> entries) {
  std::optional<std::chrono::nanoseconds> best;
  for (const client::BrowserEntry& e : entries) {
    // Entries without a ping are skipped.
    if (e.ping && (!best || *e.ping < *best)) best = e.ping;
  }
  if (!best) return std::nullopt;
  return whole_ms(*best);
}

std::vector<client::BrowserEntry> filtered_browser_entries(std::span<const client::BrowserEntry> entries, bool filter,
                                                           std::optional<std::uint32_t> ceiling_ms) {
  std::vector<client::BrowserEntry> out;
  out.reserve(entries.size());
  for (const client::BrowserEntry& e : entries) {
    // Filters only with the filter on and a ceiling set, and entries with no ping always stay;
    // with a ceiling of 80, a ping of 80.9 ms reads as 80 and stays.
    if (filter && ceiling_ms && e.ping && whole_ms(*e.ping) > *ceiling_ms) continue;
    out.push_back(e);
  }
  return out;
}

std::array<std::string, 5> browser_row_cells(const ui::UiStrings& strings, const client::BrowserEntry& entry) {
  const client::Listing& l = entry.listing;
  // The directory's texts are outside text: nothing invisible or layout-steering reaches the row.
  std::string version = net::clean_chat_text(l.version);
  const std::string n = fmt::format("{}", l.players);
  const std::string m = fmt::format("{}", l.max_players);
  // A full server, e.g. 8 of 8, uses the `browser.full` text instead of "8 / 8".
  std::string pilots = l.players < l.max_players ? fmt::format("{} / {}", n, m)
                                                 : ui::ui_text_format(strings, "browser.full", {{"n", n}, {"m", m}});
  std::string ping;
  // A listing that does not match this client shows its cleaned version in the ping column instead
  // of a ping.
  if (!client::listing_matches_client(l)) {
    ping = ui::ui_text_format(strings, "browser.version", {{"v", version}});
  } else if (entry.ping) {
    ping = fmt::format("{} ms", whole_ms(*entry.ping));
  } else {
    ping = ui::ui_text_lookup(strings, "browser.no_answer");
  }
  return {net::clean_chat_text(l.name), map_display_name(net::clean_chat_text(l.map)), std::move(pilots),
          std::move(version), std::move(ping)};
}

std::optional<std::string> draw_server_browser_list(ui::UiContext& ctx, std::span<const client::BrowserEntry> entries) {
  std::optional<std::string> chosen;
  std::string label;
  ui::ui_paged_list(ctx, "browser.rows", entries.size(), kRowsPerPage, [&](std::size_t i) {
    const client::BrowserEntry& e = entries[i];
    // Keyed by address, so the focus follows a server across refreshes and re-sorting.
    label = fmt::format("server.{}", e.listing.address);
    const std::array<std::string, 5> cells = browser_row_cells(ctx.strings, e);
    // Views into `cells`, which lives until the row call below returns.
    const std::array<std::string_view, 5> views{cells[0], cells[1], cells[2], cells[3], cells[4]};
    // `chosen` keeps the address of the row activated this frame, and the last one if several were
    // activated.
    if (ui::ui_table_row(ctx, label, kColumns, views, e.joinable)) chosen = e.listing.address;
  });
  return chosen;
}

}  // namespace hv::menu

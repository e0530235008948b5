// The server browser: the directory lookup as the menu follows it (one lookup at a time on a
// worker, its answer taken without waiting, a fresh one every 10 s on the screens that show it),
// and the browser block of the join screen with its list of servers.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/services/job_handle.hpp"
#include "hv_client/services/server_directory.hpp"
#include "hv_client/ui/context.hpp"

namespace hv::menu {

using BrowserInstant = std::chrono::steady_clock::time_point;

enum class BrowserStatusKind : std::uint8_t { NotSetUp, Idle, Loading, Loaded, Failed };

struct BrowserStatus {
  BrowserStatusKind kind = BrowserStatusKind::NotSetUp;
  std::string text;  // Failed only: the lookup's error, or "the lookup stopped"

  bool operator==(const BrowserStatus&) const = default;
};

using LookupResult = client::LookupResult;

struct ServerBrowserState {
  std::optional<client::JobHandle<LookupResult>> lookup;  // none while no lookup runs
  std::vector<client::BrowserEntry> entries;
  BrowserStatus status;
  std::optional<BrowserInstant> lookup_started_at;
  std::shared_ptr<client::ServerDirectory> directory;  // none: no directory is set up
};

// A fresh lookup every this often on the screens that show its results.
inline constexpr std::chrono::seconds kLookupRefresh{10};
inline constexpr std::string_view kLookupStopped = "the lookup stopped";

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// The setting trimmed of white space; empty or "off" gives no directory for the whole run, and so
// does a factory that builds none.
ServerBrowserState new_server_browser_state(std::string_view registry_url,
                                            const client::DirectoryFactory& factory = client::default_directory_factory());

// Does nothing without a directory or while a lookup runs.
void start_server_lookup(ServerBrowserState& browser, BrowserInstant now);
// Takes a finished lookup without waiting; with `auto_refresh` starts a new one once the last
// started kLookupRefresh ago or more (or never).
void poll_server_lookup(ServerBrowserState& browser, bool auto_refresh, BrowserInstant now);

// Whole milliseconds of a ping, rounded down.
std::uint64_t whole_ms(std::chrono::nanoseconds ping);
// The lowest ping of the entries that answered, in whole milliseconds; none when none answered.
std::optional<std::uint64_t> best_ping_ms(std::span<const client::BrowserEntry> entries);

// The entries the browser shows: with the filter on and a ceiling set, those whose ping is unknown
// or at most the ceiling in whole milliseconds.
std::vector<client::BrowserEntry> filtered_browser_entries(std::span<const client::BrowserEntry> entries, bool filter,
                                                           std::optional<std::uint32_t> ceiling_ms);

// The five cells of a server row: name, map, pilots, version, ping (or why it cannot be joined).
std::array<std::string, 5> browser_row_cells(const ui::UiStrings& strings, const client::BrowserEntry& entry);

// The browser's rows in the paged list "browser.rows", six to a page; the address of the row
// activated this frame, if any.
std::optional<std::string> draw_server_browser_list(ui::UiContext& ctx, std::span<const client::BrowserEntry> entries);

}  // namespace hv::menu

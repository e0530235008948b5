// What bug reports and feedback share on their way out: the three outcomes of a send, the local
// save of what could not be sent (a new folder per save, named after the time, never replacing an
// earlier one), the service addresses and the log line of an outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace hv::net {
struct ErrorCodeEntry;
}

namespace hv::client {

struct OutcomeSent {
  bool operator==(const OutcomeSent&) const = default;
};
// Not sent, but kept in `folder`.
struct OutcomeSaved {
  std::filesystem::path folder;
  std::string reason;
  bool operator==(const OutcomeSaved&) const = default;
};
// Neither sent nor kept.
struct OutcomeFailed {
  std::string text;
  bool operator==(const OutcomeFailed&) const = default;
};
using DeliveryOutcome = std::variant<OutcomeSent, OutcomeSaved, OutcomeFailed>;

// The clock a send reads (tests put a fixed one in); empty: the system clock.
using WallClock = std::function<std::chrono::system_clock::time_point()>;
std::chrono::system_clock::time_point wall_now(const WallClock& clock);

// The ASCII digits of a text in order ("2026-02-13T10:15:00Z" gives "20260213101500").
std::string digits_only(std::string_view text);

struct SavedFile {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// Makes `base` (and its parents, private) and in it a new folder `name`, or `name_2`, `name_3`...
// when that exists, and writes the files into it. The folder's path, or the failure: "no local
// data folder" without a base, "{folder}: {system error}" when a folder cannot be made, the
// system's error alone when a file cannot be written (the half-written folder is then removed).
std::expected<std::filesystem::path, std::string> save_in_new_folder(const std::optional<std::filesystem::path>& base,
                                                                     std::string_view name,
                                                                     std::span<const SavedFile> files);

// Saves after a failed send: `Saved` with the reason, or `Failed` with "{reason}; and could not
// save: {error}".
DeliveryOutcome save_unsent(const std::optional<std::filesystem::path>& base, std::string_view name,
                            std::span<const SavedFile> files, std::string reason);

// The service address: the variable's value when it is set (valid UTF-8), else the setting (the
// `report_service_url` address, a final "/" dropped) with `path` appended; white space trimmed.
// None when that leaves nothing (the shipped setting is empty).
std::optional<std::string> service_url(const char* variable, std::string_view setting, std::string_view path);

// "{subject}: sent", "{subject}: not sent, saved in {folder}: {registry line} [{key}]" or
// "{subject}: failed: {registry line} [{key}]", with user names and addresses redacted.
std::string delivery_outcome_line(std::string_view subject, const net::ErrorCodeEntry& entry,
                                  const DeliveryOutcome& outcome);

// "server said {status}" for statuses outside 200..299; the reason of a transport failure.
std::string server_said(long status);

}  // namespace hv::client

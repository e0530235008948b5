/*
 * Shares the work of delivering a report or feedback that could not be sent. A save makes private
 * folders under the base, a fresh folder per save (suffixed _2, _3... up to 1000 attempts), and
 * writes each file as a new owner-only file. The whole folder is removed if any file fails.
 * service_url chooses between an environment variable and a trimmed setting, and
 * delivery_outcome_line turns any of the three outcomes into a log line, redacting personal
 * information from the saved and failed ones.
 */
#include "hv_client/diag/delivery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "hv_client/diag/redact.hpp"
#include "hv_client/platform/config_dir.hpp"
#include "hv_json/utf8.hpp"
#include "hv_net/error_code.hpp"

namespace hv::client {
namespace {

// A saved report holds the pilot's words and a picture of the screen: only its owner reads it.
std::expected<void, std::string> delivery_write_new_file(const std::filesystem::path& path,
                                                         std::span<const std::uint8_t> bytes) {
  // O_EXCL makes an existing file an error, so nothing earlier is overwritten; mode 0600 keeps it
  // owner-only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Loops over partial writes and retries writes a signal interrupted.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is copied before close, which could change it.
      const int err = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(err)));
    }
    done += static_cast<std::size_t>(n);
  }
  // An error from close is reported too, so the file is not counted as written.
  if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

std::string_view delivery_trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::chrono::system_clock::time_point wall_now(const WallClock& clock) {
  // An empty clock falls back to the system clock.
  return clock ? clock() : std::chrono::system_clock::now();
}

std::string digits_only(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

std::expected<std::filesystem::path, std::string> save_in_new_folder(const std::optional<std::filesystem::path>& base,
                                                                     std::string_view name,
                                                                     std::span<const SavedFile> files) {
  if (!base || base->empty()) return std::unexpected(std::string("no local data folder"));
  if (const int err = make_private_folders(*base); err != 0) {
    return std::unexpected(fmt::format("{}: {}", base->string(), std::strerror(err)));
  }
  // A second save within the same second gets its own folder: a saved report is never replaced.
  std::filesystem::path folder;
  // Tries name, then name_2, name_3 and so on. Any error other than "exists", or reaching attempt
  // 1000, ends the save with that folder's error.
  for (unsigned attempt = 1;; ++attempt) {
    folder = *base / (attempt == 1 ? std::string(name) : fmt::format("{}_{}", name, attempt));
    if (::mkdir(folder.c_str(), 0700) == 0) break;
    const int err = errno;
    if (err != EEXIST || attempt >= 1000) {
      return std::unexpected(fmt::format("{}: {}", folder.string(), std::strerror(err)));
    }
  }
  for (const SavedFile& file : files) {
    if (auto written = delivery_write_new_file(folder / file.name, file.bytes); !written) {
      std::error_code ignored;
      // Removes the half-written folder. A removal failure is ignored so that the write error is
      // the one returned.
      std::filesystem::remove_all(folder, ignored);
      return std::unexpected(written.error());
    }
  }
  return folder;
}

DeliveryOutcome save_unsent(const std::optional<std::filesystem::path>& base, std::string_view name,
                            std::span<const SavedFile> files, std::string reason) {
  auto saved = save_in_new_folder(base, name, files);
  // Keeps the send's reason in front of the save error, so both reach the log.
  if (!saved) return OutcomeFailed{fmt::format("{}; and could not save: {}", reason, saved.error())};
  return OutcomeSaved{std::move(*saved), std::move(reason)};
}

std::optional<std::string> service_url(const char* variable, std::string_view setting, std::string_view path) {
  std::string address;
  // A set variable wins even when it is empty, and an empty value then gives no address rather
  // than the setting. A value that is not valid UTF-8 is ignored.
  if (const char* value = std::getenv(variable); value && is_valid_utf8(value)) {
    address = value;
  } else {
    std::string_view base = delivery_trim(setting);
    while (base.ends_with('/')) base.remove_suffix(1);
    if (!base.empty()) address = fmt::format("{}{}", base, path);
  }
  const std::string_view trimmed = delivery_trim(address);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string delivery_outcome_line(std::string_view subject, const net::ErrorCodeEntry& entry,
                                  const DeliveryOutcome& outcome) {
  // The "sent" line has no user text, so only the other two lines are redacted.
  if (std::holds_alternative<OutcomeSent>(outcome)) return fmt::format("{}: sent", subject);
  if (const auto* saved = std::get_if<OutcomeSaved>(&outcome)) {
    return redact_personal_info(fmt::format("{}: not sent, saved in {}: {} [{}]", subject, saved->folder.string(),
                                            net::error_code_line_with_detail(entry, saved->reason), entry.key));
  }
  const auto& failed = std::get<OutcomeFailed>(outcome);
  return redact_personal_info(fmt::format("{}: failed: {} [{}]", subject,
                                          net::error_code_line_with_detail(entry, failed.text), entry.key));
}

std::string server_said(long status) { return fmt::format("server said {}", status); }

}  // namespace hv::client

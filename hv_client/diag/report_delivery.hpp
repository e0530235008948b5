// Sending a bug report: on the caller's worker thread the record is built, the screenshot encoded
// as PNG (shrunk for the upload when too large), both posted to the report service as one
// multipart request, and whatever is not sent saved in the local data folder; one outcome comes
// back and one line goes to the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/diag/bug_report.hpp"
#include "hv_client/diag/delivery.hpp"
#include "hv_client/services/http_agent.hpp"

namespace hv {
template <class T>
class Sender;
}

namespace hv::client {

struct ShotImage;

inline constexpr std::uint64_t kScreenshotUploadLimit = 3'000'000;  // bytes of PNG, decimal
inline constexpr std::string_view kReportBoundaryPrefix = "hvreport";

// Where and how a report goes; the shell fills it on the main thread.
struct BugReportDelivery {
  std::string url;                                   // empty: no report service set
  std::optional<std::filesystem::path> save_folder;  // `bug_reports_dir()`; none: no local data folder
  HttpAgentOptions agent{.timeout = std::chrono::seconds(60)};
  std::uint64_t upload_limit = kScreenshotUploadLimit;
  WallClock clock{};
};

// `HV_BUGREPORT_URL`, else the `report_service_url` setting with "/v1/reports".
std::optional<std::string> bug_report_url(std::string_view report_service_setting);
// "bug_reports" in the local data folder; none without one.
std::optional<std::filesystem::path> bug_reports_dir();

// RGB PNG in memory (the alpha dropped), fast compression; the encoder's text on failure.
std::expected<std::vector<std::uint8_t>, std::string> encode_screenshot_png(const ShotImage& image);
// The PNG to upload when `full_png` (of `image`) is over `limit`: the full image scaled to 3/4, then
// 1/2, then 1/3 of its size until one fits; the last is used whatever its length.
std::expected<std::vector<std::uint8_t>, std::string> shrink_screenshot_png(const ShotImage& image,
                                                                            std::vector<std::uint8_t> full_png,
                                                                            std::uint64_t limit);

void append_multipart_part(std::string& body, std::string_view boundary, std::string_view name,
                           std::optional<std::string_view> file_name, std::string_view content_type,
                           std::string_view data);
std::string build_report_multipart_body(std::string_view boundary, std::string_view meta,
                                        std::span<const std::uint8_t> png);
// "hvreport" and the nanoseconds since 1970 of `now`, with a random suffix while the boundary
// occurs in either part.
std::string report_boundary(std::chrono::system_clock::time_point now, std::string_view meta,
                            std::span<const std::uint8_t> png);

// One POST of the report and the PNG. The reason when it is not accepted: the transport's text,
// "too many reports from here, try later" for 429, "server said {status}" otherwise.
std::expected<void, std::string> upload_bug_report(const HttpAgent& agent, const std::string& url,
                                                   const BugReport& report, std::span<const std::uint8_t> png,
                                                   std::chrono::system_clock::time_point now);

// Builds, sends or saves the report; logs "bug report: sending (...)" and the outcome line.
DeliveryOutcome send_bug_report(const ReportContext& context, std::string_view text,
                                const std::shared_ptr<const ShotImage>& screenshot,
                                const BugReportDelivery& delivery);

std::string bug_report_outcome_line(const DeliveryOutcome& outcome);

// The worker thread's body: the outcome goes to `done` (dropped when the receiver is gone).
void bug_report_worker(Sender<DeliveryOutcome> done, ReportContext context, std::string text,
                       std::shared_ptr<const ShotImage> screenshot, BugReportDelivery delivery);

}  // namespace hv::client

/*
 * Delivers a bug report. The screenshot is encoded to PNG in memory through libpng, rescaled when
 * it exceeds the upload limit, and posted with the report's JSON as a multipart form. A 4xx answer
 * to a report with a match part is retried once without that part; when sending is impossible or
 * fails, the report and the full picture are saved locally. `bug_report_worker` runs the whole
 * send on a worker thread and hands the outcome back through a `Sender`. libpng's errors jump
 * through `report_png_fail` to the setjmp in `report_png_encode`.
 */
#include "hv_client/diag/report_delivery.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <random>

#include <fmt/format.h>

#include "hv_client/platform/channel.hpp"
#include "hv_client/platform/config_dir.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_net/error_code.hpp"

namespace hv::client {
namespace {

// Given to libpng as both the error pointer and the output pointer: encoded bytes go to `out` and
// a failure's message to `error`. `error` keeps its default when creation fails before libpng
// reports anything.
struct ReportPngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t>* out = nullptr;
  char error[256] = "PNG encoding failed";
};

// Keeps at most 255 characters of the message, then jumps back into `report_png_encode`; libpng
// requires an error handler not to return.
void report_png_fail(png_structp png, png_const_charp message) {
  auto* w = static_cast<ReportPngWrite*>(png_get_error_ptr(png));
  std::snprintf(w->error, sizeof w->error, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped.
void report_png_quiet(png_structp, png_const_charp) {}

// libpng hands over the encoded stream in chunks; each is appended to the output vector.
void report_png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<ReportPngWrite*>(png_get_io_ptr(png));
  w->out->insert(w->out->end(), data, data + length);
}

// The output is in memory, so there is nothing to flush.
void report_png_flush(png_structp) {}

// libpng reports errors by longjmp: nothing with a destructor may live in this frame.
bool report_png_encode(ReportPngWrite& w, std::uint32_t width, std::uint32_t height, png_bytep* rows) {
  // A nonzero return means `report_png_fail` jumped back here partway through encoding.
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, &w, report_png_append, report_png_flush);
  // Eight bits per channel and three channels, matching the rows built from `rgba_to_rgb`.
  png_set_IHDR(w.png, w.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Fast compression and one filter: the player waits for the report to go. The "up" filter alone
  // is about twice as fast as trying every filter on each row and costs a rendered frame only a
  // few percent in size.
  png_set_compression_level(w.png, 1);
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(w.png, w.info);
  png_write_image(w.png, rows);
  // Writes the trailer; only then does `out` hold a complete file.
  png_write_end(w.png, nullptr);
  return true;
}

bool report_bytes_contain(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// Views the bytes as characters without a copy, for searching and for the multipart body.
std::string_view report_as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<std::string> bug_report_url(std::string_view report_service_setting) {
  return service_url("HV_BUGREPORT_URL", report_service_setting, "/v1/reports");
}

// None when there is no local data folder; the folder itself is not created here.
std::optional<std::filesystem::path> bug_reports_dir() {
  auto base = local_data_dir();
  if (!base) return std::nullopt;
  return *base / "bug_reports";
}

std::expected<std::vector<std::uint8_t>, std::string> encode_screenshot_png(const ShotImage& image) {
  // The product is taken in 64 bits, so a large picture cannot wrap: 1920 x 1080 needs 8,294,400
  // bytes.
  if (image.rgba.size() != std::uint64_t{image.width} * image.height * 4) {
    return std::unexpected(std::string("the picture's bytes do not match its size"));
  }
  const std::vector<std::uint8_t> rgb = rgba_to_rgb(image.rgba);
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Three bytes per pixel and no row padding. libpng's row type is not const, though writing
    // only reads the rows.
    rows[y] = const_cast<png_bytep>(rgb.data() + std::size_t{y} * image.width * 3);
  }
  std::vector<std::uint8_t> out;
  // An estimate of half the RGB size; the vector grows past it when needed.
  out.reserve(rgb.size() / 2 + 1024);
  ReportPngWrite w;
  w.out = &out;
  // `&w` becomes the error pointer that `report_png_fail` reads.
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, report_png_fail, report_png_quiet);
  if (w.png) w.info = png_create_info_struct(w.png);
  const bool ok = w.png && w.info && report_png_encode(w, image.width, image.height, rows.data());
  // Frees whatever was made, passing null for any part that was never created.
  png_destroy_write_struct(w.png ? &w.png : nullptr, w.info ? &w.info : nullptr);
  if (!ok) return std::unexpected(std::string(w.error));
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> shrink_screenshot_png(const ShotImage& image,
                                                                            std::vector<std::uint8_t> full_png,
                                                                            std::uint64_t limit) {
  // Each side is scaled to 3/4, then 1/2, then 1/3: 1920 x 1080 becomes 1440 x 810, 960 x 540,
  // then 640 x 360. The first result that fits is kept; after the last step the result is returned
  // even if it is still over `limit`.
  constexpr std::uint32_t kSteps[3][2] = {{3, 4}, {1, 2}, {1, 3}};
  std::vector<std::uint8_t> current = std::move(full_png);
  for (const auto& step : kSteps) {
    if (current.size() <= limit) break;
    // Every step starts from the full picture, so losses do not add up.
    const std::uint32_t w = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::uint64_t{image.width} * step[0] / step[1]), 1);
    const std::uint32_t h = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::uint64_t{image.height} * step[0] / step[1]), 1);
    auto encoded = encode_screenshot_png(downscale_rgba(image, w, h));
    if (!encoded) return std::unexpected(encoded.error());
    current = std::move(*encoded);
  }
  return current;
}

// One form part: the delimiter line, a Content-Disposition header with the file name when one is
// given, the Content-Type, a blank line, the data and a closing CRLF.
void append_multipart_part(std::string& body, std::string_view boundary, std::string_view name,
                           std::optional<std::string_view> file_name, std::string_view content_type,
                           std::string_view data) {
  body += "--";
  body += boundary;
  body += "\r\nContent-Disposition: form-data; name=\"";
  body += name;
  body += '"';
  if (file_name) {
    body += "; filename=\"";
    body += *file_name;
    body += '"';
  }
  body += "\r\nContent-Type: ";
  body += content_type;
  body += "\r\n\r\n";
  body += data;
  body += "\r\n";
}

std::string build_report_multipart_body(std::string_view boundary, std::string_view meta,
                                        std::span<const std::uint8_t> png) {
  std::string body;
  body.reserve(meta.size() + png.size() + 4 * boundary.size() + 256);
  append_multipart_part(body, boundary, "meta", std::nullopt, "application/json", meta);
  append_multipart_part(body, boundary, "screenshot", "screenshot.png", "image/png", report_as_text(png));
  body += "--";
  body += boundary;
  // The closing delimiter carries two extra hyphens.
  body += "--\r\n";
  return body;
}

std::string report_boundary(std::chrono::system_clock::time_point now, std::string_view meta,
                            std::span<const std::uint8_t> png) {
  // Nanoseconds since the epoch, or 0 before it, make the boundary differ between reports.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::string boundary = fmt::format("{}{}", kReportBoundaryPrefix, ns < 0 ? 0 : ns);
  // A boundary that occurs inside a part would cut it short at the service.
  std::random_device entropy;
  // Eight random hex digits are added each round until neither part contains the boundary.
  while (report_bytes_contain(meta, boundary) || report_bytes_contain(report_as_text(png), boundary)) {
    boundary += fmt::format("{:08x}", static_cast<std::uint32_t>(entropy()));
  }
  return boundary;
}

std::expected<void, std::string> upload_bug_report(const HttpAgent& agent, const std::string& url,
                                                   const BugReport& report, std::span<const std::uint8_t> png,
                                                   std::chrono::system_clock::time_point now) {
  // Compact JSON goes on the wire; the saved copy is pretty-printed.
  const std::string meta = bug_report_json(report, false);
  const std::string boundary = report_boundary(now, meta, png);
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers.push_back({"Content-Type", fmt::format("multipart/form-data; boundary={}", boundary)});
  request.body = build_report_multipart_body(boundary, meta, png);
  auto response = agent.send(request);
  // A transport failure gives the agent's detail as the reason.
  if (!response) return std::unexpected(response.error().detail);
  const long status = response->status();
  // Only the status matters, so the body is abandoned before the status is judged.
  response->abandon();  // the answer's body is not wanted
  if (status >= 200 && status <= 299) return {};
  if (status == 429) return std::unexpected(std::string("too many reports from here, try later"));
  // Any other status, 4xx included, goes through `server_said`, whose text the 4xx retry in
  // `send_bug_report` matches by its start.
  return std::unexpected(server_said(status));
}

DeliveryOutcome send_bug_report(const ReportContext& context, std::string_view text,
                                const std::shared_ptr<const ShotImage>& screenshot,
                                const BugReportDelivery& delivery) {
  // A missing screenshot is taken as an empty 0 x 0 picture.
  static const ShotImage kNoPicture{};
  const ShotImage& image = screenshot ? *screenshot : kNoPicture;
  log_line(fmt::format("bug report: sending ({} chars, {}x{} screenshot)", char_count(text), image.width,
                       image.height));
  const auto finish = [](DeliveryOutcome outcome) {
    log_line(bug_report_outcome_line(outcome));
    return outcome;
  };
  // Built once, so the uploads and the saved copy carry the same report and timestamp.
  const BugReport report = build_bug_report(context, collect_system_info(), text, wall_now(delivery.clock));

  auto full_png = encode_screenshot_png(image);
  if (!full_png) return finish(OutcomeFailed{full_png.error()});
  std::vector<std::uint8_t> shrunk;
  // A picture within the limit is sent as encoded. `full_png` is passed as a copy, so it survives
  // for the local save.
  if (full_png->size() > delivery.upload_limit) {
    auto smaller = shrink_screenshot_png(image, *full_png, delivery.upload_limit);
    if (!smaller) return finish(OutcomeFailed{smaller.error()});
    shrunk = std::move(*smaller);
  }
  // `shrunk` stays empty unless a smaller picture was needed.
  const std::span<const std::uint8_t> upload_png = shrunk.empty() ? std::span<const std::uint8_t>(*full_png) : shrunk;

  std::string reason;
  // With no service nothing is sent, and the report goes straight to the local folder.
  if (delivery.url.empty()) {
    reason = "no report service set";
  } else {
    // One agent serves both attempts.
    const HttpAgent agent(delivery.agent);
    auto sent = upload_bug_report(agent, delivery.url, report, upload_png, wall_now(delivery.clock));
    if (sent) return finish(OutcomeSent{});
    reason = sent.error();
    // A service that refuses the report may not know the match part: once more without it.
    if (report.context.view && reason.starts_with("server said 4")) {
      BugReport bare = report;
      bare.context.view.reset();
      // The retry takes a fresh time, so its boundary is made anew.
      sent = upload_bug_report(agent, delivery.url, bare, upload_png, wall_now(delivery.clock));
      if (sent) return finish(OutcomeSent{});
      reason = sent.error();
    }
  }
  // The local copy keeps the full picture and the match part.
  const std::string pretty = bug_report_json(report, true);
  const SavedFile files[] = {
      {"report.json", {reinterpret_cast<const std::uint8_t*>(pretty.data()), pretty.size()}},
      {"screenshot.png", *full_png},
  };
  // The folder is named by the timestamp's digits; the last failure's reason travels with the
  // outcome.
  return finish(save_unsent(delivery.save_folder, digits_only(report.timestamp), files, std::move(reason)));
}

// The shared outcome line, with the bug-report error code.
std::string bug_report_outcome_line(const DeliveryOutcome& outcome) {
  return delivery_outcome_line("bug report", net::errors::bug_report_failed, outcome);
}

// Every input is taken by value, so the worker owns its copies on its thread. An outcome is sent
// in every case, including after an exception.
void bug_report_worker(Sender<DeliveryOutcome> done, ReportContext context, std::string text,
                       std::shared_ptr<const ShotImage> screenshot, BugReportDelivery delivery) {
  DeliveryOutcome outcome;
  try {
    outcome = send_bug_report(context, text, screenshot, delivery);
  } catch (const std::exception& e) {  // memory running out, mostly: the shell still hears of it
    outcome = OutcomeFailed{e.what()};
    log_line(bug_report_outcome_line(outcome));
  }
  screenshot.reset();  // the picture's share goes before the hand-over
  done.send(std::move(outcome));
}

}  // namespace hv::client

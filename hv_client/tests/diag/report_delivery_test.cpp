// Bug report delivery against the development service over loopback HTTPS: the multipart body,
// the statuses and the retry without the match part, the screenshot's size ladder, and the local
// save of what was not sent.
#include "hv_client/diag/report_delivery.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "hv_client/diag/redact.hpp"
#include "hv_client/platform/channel.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_client/tests/services/loopback_service.hpp"
#include "hv_json/value.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace diag_report_delivery_test {
namespace {

using devservice::Route;
using devservice::ScriptedAnswer;
using std::chrono::system_clock;

constexpr std::int64_t kStamp = 1770977700;  // 2026-02-13T10:15:00Z

system_clock::time_point fixed_now() {
  return system_clock::time_point(std::chrono::seconds(kStamp)) + std::chrono::nanoseconds(5);
}

// Sets (or unsets, with nullptr) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::shared_ptr<const ShotImage> noise_image(std::uint32_t w, std::uint32_t h, unsigned seed = 7) {
  auto image = std::make_shared<ShotImage>();
  image->width = w;
  image->height = h;
  image->rgba.resize(std::size_t{w} * h * 4);
  std::mt19937 gen(seed);
  for (auto& b : image->rgba) b = static_cast<std::uint8_t>(gen());
  return image;
}

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> png_size(std::string_view png) {
  if (png.size() < 24) return {0, 0};
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{static_cast<std::uint8_t>(png[at])} << 24 | std::uint32_t{static_cast<std::uint8_t>(png[at + 1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(png[at + 2])} << 8 | std::uint32_t{static_cast<std::uint8_t>(png[at + 3])};
  };
  return {be32(16), be32(20)};
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Parts {
  std::string boundary, meta, png;
};

// Splits a recorded upload into its two parts, checking the frame around them on the way.
std::optional<Parts> split_upload(const devservice::RecordedRequest& request) {
  const auto type = request.header("Content-Type");
  const std::string_view prefix = "multipart/form-data; boundary=";
  if (!type || !type->starts_with(prefix)) return std::nullopt;
  Parts p;
  p.boundary = std::string(type->substr(prefix.size()));
  const std::string head = fmt::format("--{}\r\nContent-Disposition: form-data; name=\"meta\"\r\n"
                                       "Content-Type: application/json\r\n\r\n", p.boundary);
  const std::string middle = fmt::format("\r\n--{}\r\nContent-Disposition: form-data; name=\"screenshot\"; "
                                         "filename=\"screenshot.png\"\r\nContent-Type: image/png\r\n\r\n", p.boundary);
  const std::string tail = fmt::format("\r\n--{}--\r\n", p.boundary);
  const std::string& body = request.body;
  if (!body.starts_with(head) || !body.ends_with(tail)) return std::nullopt;
  const std::size_t mid = body.find(middle, head.size());
  if (mid == std::string::npos) return std::nullopt;
  p.meta = body.substr(head.size(), mid - head.size());
  p.png = body.substr(mid + middle.size(), body.size() - tail.size() - mid - middle.size());
  return p;
}

ReportContext match_context() {
  ReportContext c;
  c.gpu.name = "llvmpipe";
  c.resolution = {64, 48};
  c.in_menu = false;
  c.view = ReportView{{1.0, 2.0, 3.0}, {0.0, 0.0, 1.0}, "cockpit", {1.0, 2.0, 3.0}, 120.5};
  return c;
}

class ReportDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    open_client_log(dir_.path() / "config");
    dev_ = loopback_kit::start_service(loopback_kit::Leaf::Trusted);
    ASSERT_TRUE(dev_);
    delivery_.url = dev_->url("/v1/reports");
    // Under a home folder, so that the logged outcome shows the redaction.
    delivery_.save_folder = dir_.path() / "home" / "player" / "bug_reports";
    delivery_.agent.ca_file = loopback_kit::ca_file();
    delivery_.clock = fixed_now;
  }
  void TearDown() override { open_client_log(std::nullopt); }

  void answer(int status) { dev_->set_routes({Route{"POST", "/v1/reports", ScriptedAnswer{.status = status}}}); }

  rating::testing::TempDir dir_;
  std::unique_ptr<devservice::DevService> dev_;
  BugReportDelivery delivery_;
};

TEST_F(ReportDelivery, AcceptedUploadIsOneExactMultipartPost) {
  answer(201);
  const auto image = noise_image(64, 48);
  const auto outcome = send_bug_report(match_context(), "it broke", image, delivery_);
  EXPECT_EQ(outcome, DeliveryOutcome(OutcomeSent{}));
  EXPECT_FALSE(std::filesystem::exists(*delivery_.save_folder)) << "a sent report is not kept";

  const auto requests = dev_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/reports");
  const auto parts = split_upload(requests[0]);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->boundary, "hvreport1770977700000000005");
  const auto png = encode_screenshot_png(*image);
  ASSERT_TRUE(png);
  EXPECT_EQ(requests[0].body, build_report_multipart_body(parts->boundary, parts->meta, *png));

  const auto meta = json::parse_value(parts->meta);
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(parts->meta.find('\n'), std::string::npos) << "the upload carries the compact form";
  EXPECT_NE(parts->meta.find(R"("timestamp":"2026-02-13T10:15:00Z","text":"it broke")"), std::string::npos);
  EXPECT_NE(parts->meta.find(R"("ship_speed_mps":120.5})"), std::string::npos);
  EXPECT_NE(parts->meta.find("bug report: sending (8 chars, 64x48 screenshot)"), std::string::npos)
      << "the log tail rides along";
  EXPECT_NE(client_log_tail(1 << 16).find("bug report: sent\n"), std::string::npos);
}

TEST_F(ReportDelivery, RefusalsAreSavedWithTheirReason) {
  struct Case {
    int status;
    bool view;
    std::size_t requests;
    std::string_view reason;
  };
  const Case cases[] = {
      {429, true, 1, "too many reports from here, try later"},
      {400, true, 2, "server said 400"},  // once more without the match part
      {400, false, 1, "server said 400"},
      {413, true, 2, "server said 413"},
      {500, true, 1, "server said 500"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("status {}, view {}", c.status, c.view));
    answer(c.status);
    dev_->clear_requests();
    delivery_.clock = [round] { return fixed_now() + std::chrono::seconds(round); };
    ++round;
    ReportContext context = match_context();
    if (!c.view) context.view.reset();
    const auto outcome = send_bug_report(context, "x", noise_image(8, 8), delivery_);
    const auto* saved = std::get_if<OutcomeSaved>(&outcome);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->reason, c.reason);
    const auto requests = dev_->requests();
    ASSERT_EQ(requests.size(), c.requests);
    const auto first = split_upload(requests.front());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->meta.find("\"view\"") != std::string::npos, c.view);
    if (c.requests == 2) {
      const auto second = split_upload(requests.back());
      ASSERT_TRUE(second);
      EXPECT_EQ(second->meta.find("\"view\""), std::string::npos);
      EXPECT_EQ(second->png, first->png);
    }
    // The local copy keeps the match part even when the retry dropped it.
    const std::string kept = read_file(saved->folder / "report.json");
    EXPECT_EQ(kept.find("\"view\"") != std::string::npos, c.view);
  }
  const std::string log = client_log_tail(1 << 20);
  const std::string line = fmt::format(
      "bug report: not sent, saved in {}: HV-8201: The bug report could not be sent. (server said 400) "
      "[bug_report_failed]",
      redact_personal_info((*delivery_.save_folder / "20260213101501").string()));
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_NE(line.find("/home/<user>/bug_reports/"), std::string::npos);
  EXPECT_EQ(log.find("/home/player"), std::string::npos) << "the user's name never reaches the log";
}

TEST_F(ReportDelivery, UnsentReportsAreKeptAndNeverReplaced) {
  delivery_.url.clear();
  const auto image = noise_image(16, 9);
  const auto first = send_bug_report(match_context(), "one", image, delivery_);
  const auto second = send_bug_report(match_context(), "two", image, delivery_);
  const auto base = *delivery_.save_folder;
  EXPECT_EQ(first, DeliveryOutcome(OutcomeSaved{base / "20260213101500", "no report service set"}));
  EXPECT_EQ(second, DeliveryOutcome(OutcomeSaved{base / "20260213101500_2", "no report service set"}));
  EXPECT_TRUE(dev_->requests().empty());

  const std::string report = read_file(base / "20260213101500" / "report.json");
  EXPECT_TRUE(report.starts_with("{\n  \"schema\": 1,")) << "the saved copy is the pretty form";
  EXPECT_NE(report.find("\"text\": \"one\""), std::string::npos);
  EXPECT_NE(read_file(base / "20260213101500_2" / "report.json").find("\"text\": \"two\""), std::string::npos);
  EXPECT_EQ(read_file(base / "20260213101500" / "screenshot.png"), [&] {
    const auto png = encode_screenshot_png(*image);
    return std::string(png->begin(), png->end());
  }());
}

TEST_F(ReportDelivery, SaveFailuresAndEncoderFailures) {
  delivery_.url.clear();
  delivery_.save_folder.reset();
  EXPECT_EQ(send_bug_report(match_context(), "", noise_image(2, 2), delivery_),
            DeliveryOutcome(OutcomeFailed{"no report service set; and could not save: no local data folder"}));

  std::ofstream(dir_.path() / "plain") << "a file where a folder should be";
  delivery_.save_folder = dir_.path() / "plain" / "bug_reports";
  EXPECT_EQ(send_bug_report(match_context(), "", noise_image(2, 2), delivery_),
            DeliveryOutcome(OutcomeFailed{fmt::format("no report service set; and could not save: {}: Not a directory",
                                                      delivery_.save_folder->string())}));

  // A picture whose bytes do not match its size is neither sent nor kept.
  answer(201);
  delivery_.url = dev_->url("/v1/reports");
  delivery_.save_folder = dir_.path() / "kept";
  auto broken = std::make_shared<ShotImage>(*noise_image(4, 4));
  broken->rgba.pop_back();
  const auto outcome = send_bug_report(match_context(), "", broken, delivery_);
  ASSERT_TRUE(std::holds_alternative<OutcomeFailed>(outcome));
  EXPECT_TRUE(dev_->requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "kept"));
  EXPECT_TRUE(std::holds_alternative<OutcomeFailed>(send_bug_report(match_context(), "", nullptr, delivery_)))
      << "no picture at all";
}

TEST_F(ReportDelivery, ScreenshotFitsTheLimitOrStartsShrinkingAtThreeQuarters) {
  answer(201);
  const auto image = noise_image(64, 48);
  const auto full = encode_screenshot_png(*image);
  ASSERT_TRUE(full);
  const struct {
    std::uint64_t limit;
    std::pair<std::uint32_t, std::uint32_t> sent;
  } cases[] = {{full->size(), {64, 48}}, {full->size() - 1, {48, 36}}};
  for (const auto& c : cases) {
    dev_->clear_requests();
    delivery_.upload_limit = c.limit;
    ASSERT_EQ(send_bug_report(match_context(), "", image, delivery_), DeliveryOutcome(OutcomeSent{}));
    const auto requests = dev_->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto parts = split_upload(requests[0]);
    ASSERT_TRUE(parts);
    EXPECT_EQ(png_size(parts->png), c.sent) << "limit " << c.limit;
  }
}

TEST(ReportScreenshot, LadderEndsAtOneThirdWhateverTheSize) {
  const auto image = noise_image(3840, 2160);
  auto full = encode_screenshot_png(*image);
  ASSERT_TRUE(full);
  const auto shrunk = shrink_screenshot_png(*image, *full, kScreenshotUploadLimit);
  ASSERT_TRUE(shrunk);
  const std::string_view bytes(reinterpret_cast<const char*>(shrunk->data()), shrunk->size());
  EXPECT_EQ(png_size(bytes), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));

  // A limit nothing meets: the third step goes whatever its size; a tiny picture never reaches 0.
  const auto tiny = noise_image(2, 1);
  const auto last = shrink_screenshot_png(*tiny, *encode_screenshot_png(*tiny), 1);
  ASSERT_TRUE(last);
  EXPECT_EQ(png_size({reinterpret_cast<const char*>(last->data()), last->size()}),
            (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
}

TEST(ReportUpload, BoundaryAndAddresses) {
  EXPECT_EQ(report_boundary(fixed_now(), "{}", {}), "hvreport1770977700000000005");
  EXPECT_EQ(report_boundary(system_clock::time_point(std::chrono::seconds(-5)), "{}", {}), "hvreport0");
  // A boundary found inside a part gets a random tail until it is found nowhere.
  const std::string meta = "{\"text\":\"hvreport1770977700000000005\"}";
  const std::string boundary = report_boundary(fixed_now(), meta, {});
  EXPECT_TRUE(boundary.starts_with("hvreport1770977700000000005"));
  EXPECT_GT(boundary.size(), std::string_view("hvreport1770977700000000005").size());
  EXPECT_EQ(meta.find(boundary), std::string::npos);

  const std::uint8_t png[] = {1, 2};
  EXPECT_EQ(build_report_multipart_body("B", "{}", png),
            "--B\r\nContent-Disposition: form-data; name=\"meta\"\r\nContent-Type: application/json\r\n\r\n{}\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"screenshot\"; filename=\"screenshot.png\"\r\n"
            "Content-Type: image/png\r\n\r\n\x01\x02\r\n--B--\r\n");

  {
    ScopedEnv unset("HV_BUGREPORT_URL", nullptr);
    EXPECT_EQ(bug_report_url(""), std::nullopt) << "the shipped setting sends nothing";
    EXPECT_EQ(bug_report_url(" https://reports.example/ "), "https://reports.example/v1/reports");
  }
  {
    ScopedEnv set("HV_BUGREPORT_URL", "  https://other.example/v1/reports\t");
    EXPECT_EQ(bug_report_url("https://reports.example"), "https://other.example/v1/reports");
  }
  {
    ScopedEnv spaces("HV_BUGREPORT_URL", "   ");
    EXPECT_EQ(bug_report_url("https://reports.example"), std::nullopt);
  }
}

TEST_F(ReportDelivery, WorkerHandsTheOutcomeOver) {
  delivery_.url.clear();
  auto [sender, receiver] = make_channel<DeliveryOutcome>();
  std::thread worker(bug_report_worker, std::move(sender), match_context(), std::string("t"), noise_image(2, 2),
                     delivery_);
  worker.join();
  std::optional<DeliveryOutcome> got;
  ASSERT_EQ(receiver.try_recv(got), TryRecv::value);
  EXPECT_TRUE(std::holds_alternative<OutcomeSaved>(*got));
  EXPECT_EQ(receiver.try_recv(got), TryRecv::closed);
}

}  // namespace
}  // namespace diag_report_delivery_test
}  // namespace hv::client

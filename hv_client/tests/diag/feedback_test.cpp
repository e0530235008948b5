// After-match feedback: the record's limits, its JSON post to the development service over
// loopback HTTPS, and the local copy of a rating that could not be sent.
#include "hv_client/diag/feedback.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "devservice/script.hpp"
#include "hv_client/diag/report_delivery.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_json/text_file.hpp"
#include "hv_client/tests/services/loopback_service.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace diag_feedback_test {
namespace {

using devservice::Route;
using devservice::ScriptedAnswer;
using std::chrono::system_clock;

// Sets an environment variable for the scope, or unsets it when the value is null. On destruction
// it restores the earlier value, or unsets the variable if there was none. name_ is kept as a
// pointer, so the name must outlive the object, as string literals do.
class FeedbackEnv {
 public:
  FeedbackEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, since setenv may change what getenv's pointer refers
    // to.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~FeedbackEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FeedbackRecordTest, RatingAndNoteAreHeldToTheirLimits) {
  // Ratings outside 1 to 5 are clamped: 0 goes up to 1, and 7 and 255 come down to 5.
  const struct {
    std::uint8_t chosen, sent;
  } ratings[] = {{0, 1}, {1, 1}, {3, 3}, {5, 5}, {7, 5}, {255, 5}};
  for (const auto& r : ratings) EXPECT_EQ(build_match_feedback(r.chosen, "", "", "", "").rating, r.sent);

  std::string note;
  // The note limit is 500 characters: 1200 bytes of two-byte characters are cut to the first 1000
  // bytes, with no character split.
  for (int i = 0; i < 600; ++i) note += "\xc3\xa9";  // 600 two-byte characters
  const FeedbackRecord f = build_match_feedback(4, note, "arena", "dart", "win");
  EXPECT_EQ(f.text, note.substr(0, 1000));
  // In the compact form, schema, build id and protocol come from the build, and the quotes in the
  // note are escaped.
  EXPECT_EQ(feedback_json(build_match_feedback(2, "good \"fun\"", "arena", "dart", "loss"), false),
            R"({"schema":1,"build_id":"0.1.0-alpha.12+069965b","protocol":42,"rating":2,"text":"good \"fun\"",)"
            R"("map":"arena","ship":"dart","result":"loss"})");
}

TEST(FeedbackRecordTest, Addresses) {
  // The report variable is set so the first block can show that it has no effect on the feedback
  // address.
  FeedbackEnv reports("HV_BUGREPORT_URL", "https://reports.example/v1/reports");
  {
    FeedbackEnv unset("HV_FEEDBACK_URL", nullptr);
    // With no feedback variable, the address is the service base plus /v1/feedback; an empty base
    // gives no address at all.
    EXPECT_EQ(feedback_url("https://svc.example"), "https://svc.example/v1/feedback")
        << "the report variable does not move feedback";
    EXPECT_EQ(feedback_url(""), std::nullopt);
  }
  // A set but empty or blank variable turns feedback off instead of falling back to the base.
  for (const char* blank : {"", "   "}) {
    FeedbackEnv spaces("HV_FEEDBACK_URL", blank);
    EXPECT_EQ(feedback_url("https://svc.example"), std::nullopt);
  }
  // A set value is trimmed of surrounding spaces and overrides the base.
  FeedbackEnv set("HV_FEEDBACK_URL", " https://fb.example/in ");
  EXPECT_EQ(feedback_url("https://svc.example"), "https://fb.example/in");
}

// Each test gets a log in a temporary config folder and a loopback HTTPS service whose certificate
// is trusted through the kit's CA file. The delivery's clock is fixed, so saved copies land in a
// predictable folder. TearDown closes the log before the temporary folder goes away.
class FeedbackPost : public ::testing::Test {
 protected:
  void SetUp() override {
    open_client_log(dir_.path() / "config");
    dev_ = loopback_kit::start_service(loopback_kit::Leaf::Trusted);
    ASSERT_TRUE(dev_);
    delivery_.url = dev_->url("/v1/feedback");
    delivery_.save_folder = dir_.path() / "feedback";
    delivery_.agent.ca_file = loopback_kit::ca_file();
    delivery_.clock = [] { return system_clock::time_point(std::chrono::seconds(1770977700)); };
  }
  void TearDown() override { open_client_log(std::nullopt); }

  // Replaces the service's routes so every POST to /v1/feedback answers with the given status.
  void answer(int status) { dev_->set_routes({Route{"POST", "/v1/feedback", ScriptedAnswer{.status = status}}}); }

  rating::testing::TempDir dir_;
  std::unique_ptr<devservice::DevService> dev_;
  FeedbackDelivery delivery_;
};

TEST_F(FeedbackPost, AcceptedRatingIsOneJsonPost) {
  answer(204);
  // Rating 7 is clamped to 5 and the 600-character note is cut to 500, which the body and log
  // checks below expect.
  const FeedbackRecord record = build_match_feedback(7, std::string(600, 'n'), "arena", "dart", "win");
  // On 204 the record goes out once as compact JSON, nothing is saved locally, and the log shows
  // the clamped rating and the cut length.
  EXPECT_EQ(send_match_feedback(record, delivery_), DeliveryOutcome(OutcomeSent{}));
  const auto requests = dev_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, feedback_json(record, false));
  EXPECT_NE(requests[0].body.find(R"("rating":5,"text":")" + std::string(500, 'n') + "\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "feedback"));
  const std::string log = client_log_tail(1 << 16);
  EXPECT_NE(log.find("feedback: sending (rating 5, 500 chars)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("feedback: sent\n"), std::string::npos);
}

TEST_F(FeedbackPost, UnsentRatingsAreKept) {
  const FeedbackRecord record = build_match_feedback(3, "ok", "arena", "dart", "win");
  const auto base = dir_.path() / "feedback";

  // A 429 answer is not retried. The record is saved pretty printed, under a folder named from the
  // fixed clock's UTC time.
  answer(429);
  EXPECT_EQ(send_match_feedback(record, delivery_), DeliveryOutcome(OutcomeSaved{base / "20260213101500", "server said 429"}));
  EXPECT_EQ(dev_->requests().size(), 1u) << "no second attempt";
  std::ifstream kept(base / "20260213101500" / "feedback.json");
  const std::string text((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(text, feedback_json(record, true));

  dev_->clear_requests();
  // An empty url means no service, so nothing is posted. A second save in the same second gets a
  // _2 suffix instead of overwriting the first.
  delivery_.url.clear();  // what an address of spaces becomes
  EXPECT_EQ(send_match_feedback(record, delivery_),
            DeliveryOutcome(OutcomeSaved{base / "20260213101500_2", "no feedback service set"}));
  EXPECT_TRUE(dev_->requests().empty());

  // With neither a service nor a folder the outcome is a failure whose reason joins both causes.
  // The log line wraps that reason in an error code, a user message and a tag.
  delivery_.save_folder.reset();
  EXPECT_EQ(send_match_feedback(record, delivery_),
            DeliveryOutcome(OutcomeFailed{"no feedback service set; and could not save: no local data folder"}));
  EXPECT_NE(client_log_tail(1 << 16).find("feedback: failed: HV-8204: Your feedback could not be sent. (no feedback "
                                          "service set; and could not save: no local data folder) [feedback_failed]"),
            std::string::npos);
}

TEST_F(FeedbackPost, TransportFailureIsKept) {
  // The port is read before the service stops, so the url names a closed loopback port; the
  // refused connection still ends in a saved copy with a reason.
  const auto port = dev_->port();
  dev_.reset();  // nothing listens there any more
  delivery_.url = fmt::format("https://127.0.0.1:{}/v1/feedback", port);
  const auto outcome = send_match_feedback(build_match_feedback(1, "", "", "", ""), delivery_);
  const auto* saved = std::get_if<OutcomeSaved>(&outcome);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->reason.empty());
}

// The development service's script for reports: a developer points `report_service_url` at it and
// both kinds are taken (and recorded).
TEST_F(FeedbackPost, DevelopmentScriptTakesReportsAndFeedback) {
  // Loads the reports-service script from the source tree, so the routes match what a developer
  // would run.
  const auto text = read_text_file(std::filesystem::path(HV_SOURCE_DIR) / "devservice/scripts/reports.json", 1 << 20);
  ASSERT_TRUE(text) << text.error();
  const auto script = devservice::parse_script(*text);
  ASSERT_TRUE(script) << script.error();
  dev_->set_routes(script->routes);

  EXPECT_EQ(send_match_feedback(build_match_feedback(5, "", "", "", ""), delivery_), DeliveryOutcome(OutcomeSent{}));
  BugReportDelivery report;
  report.url = dev_->url("/v1/reports");
  report.save_folder = dir_.path() / "bug_reports";
  report.agent.ca_file = loopback_kit::ca_file();
  // A 2 by 2 picture of 16 bytes, four per pixel, so the report is sent with an image attached.
  auto picture = std::make_shared<ShotImage>(ShotImage{std::vector<std::uint8_t>(16, 200), 2, 2});
  EXPECT_EQ(send_bug_report(ReportContext{}, "hello", picture, report), DeliveryOutcome(OutcomeSent{}));
  const auto requests = dev_->requests();
  // Requests are recorded in arrival order: feedback first, then the report.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/feedback");
  EXPECT_EQ(requests[1].target, "/v1/reports");
  EXPECT_NE(requests[1].body.find("\"text\":\"hello\""), std::string::npos);
}

}  // namespace
}  // namespace diag_feedback_test
}  // namespace hv::client

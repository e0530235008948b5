/*
 * Builds a match-feedback record, sends it as compact JSON by HTTP POST, and saves it locally when
 * the send fails. build_match_feedback clamps the rating and cleans the texts. send_match_feedback
 * picks the outcome, logs it through feedback_outcome_line, and on failure hands a pretty
 * feedback.json to save_unsent in a folder named after the UTC time's digits. feedback_worker runs
 * the send off the caller's thread and always posts one outcome to the channel.
 */
#include "hv_client/diag/feedback.hpp"

#include <exception>

#include <fmt/format.h>

#include "hv_client/diag/bug_report.hpp"
#include "hv_client/platform/channel.hpp"
#include "hv_client/platform/config_dir.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_json/utf8.hpp"
#include "hv_json/writer.hpp"
#include "hv_net/client_messages.hpp"
#include "hv_net/error_code.hpp"

namespace hv::client {

FeedbackRecord build_match_feedback(std::uint8_t rating, std::string_view text, std::string_view map,
                                    std::string_view ship, std::string_view result) {
  FeedbackRecord record;
  record.build_id = fmt::format("{}+{}", net::kBuildText, ui::kBuildId);
  record.protocol = net::kProtocolVersion;
  // Clamps the rating to 1..5: 0 gives 1 and 9 gives 5.
  record.rating = rating == 0 ? 1 : (rating > 5 ? 5 : rating);
  // Broken UTF-8 is replaced first, then the text is cut to kFeedbackTextChars characters.
  record.text = first_chars(utf8_lossy(text), kFeedbackTextChars);
  record.map = utf8_lossy(map);
  record.ship = utf8_lossy(ship);
  record.result = utf8_lossy(result);
  return record;
}

std::string feedback_json(const FeedbackRecord& record, bool pretty) {
  json::Writer w(pretty);
  w.begin_object();
  w.key("schema"), w.u64(record.schema);
  w.key("build_id"), w.string(record.build_id);
  w.key("protocol"), w.u64(record.protocol);
  w.key("rating"), w.u64(record.rating);
  w.key("text"), w.string(record.text);
  w.key("map"), w.string(record.map);
  w.key("ship"), w.string(record.ship);
  w.key("result"), w.string(record.result);
  w.end_object();
  return w.take();
}

std::optional<std::string> feedback_url(std::string_view report_service_setting) {
  // HV_FEEDBACK_URL overrides the setting; otherwise the setting's base gets "/v1/feedback"
  // appended.
  return service_url("HV_FEEDBACK_URL", report_service_setting, "/v1/feedback");
}

std::optional<std::filesystem::path> feedback_dir() {
  auto base = local_data_dir();
  if (!base) return std::nullopt;
  return *base / "feedback";
}

DeliveryOutcome send_match_feedback(const FeedbackRecord& record, const FeedbackDelivery& delivery) {
  log_line(fmt::format("feedback: sending (rating {}, {} chars)", record.rating, char_count(record.text)));
  const auto finish = [](DeliveryOutcome outcome) {
    log_line(feedback_outcome_line(outcome));
    return outcome;
  };
  std::string reason;
  // An empty address is not an error of its own: the record is saved with that reason.
  if (delivery.url.empty()) {
    reason = "no feedback service set";
  } else {
    HttpRequest request;
    request.method = "POST";
    request.url = delivery.url;
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = feedback_json(record, false);
    const HttpAgent agent(delivery.agent);
    auto response = agent.send(request);
    if (!response) {
      reason = response.error().detail;
    } else {
      const long status = response->status();
      // Only the status is needed, so the response is abandoned once it has been read.
      response->abandon();
      // Only 200..299 counts as sent; any other status becomes "server said {status}" and the
      // record is saved.
      if (status >= 200 && status <= 299) return finish(OutcomeSent{});
      reason = server_said(status);
    }
  }
  // A rating that could not be sent is kept like a report, so it is not lost.
  const std::string pretty = feedback_json(record, true);
  const SavedFile files[] = {
      {"feedback.json", {reinterpret_cast<const std::uint8_t*>(pretty.data()), pretty.size()}},
  };
  // The folder name is the UTC time's digits, so 2026-02-13T10:15:00Z gives "20260213101500".
  const std::string stamp = digits_only(format_utc_timestamp(wall_now(delivery.clock)));
  return finish(save_unsent(delivery.save_folder, stamp, files, std::move(reason)));
}

std::string feedback_outcome_line(const DeliveryOutcome& outcome) {
  return delivery_outcome_line("feedback", net::errors::feedback_failed, outcome);
}

// Runs a send on a worker, so exceptions are caught here instead of reaching the thread.
void feedback_worker(Sender<DeliveryOutcome> done, FeedbackRecord record, FeedbackDelivery delivery) {
  DeliveryOutcome outcome;
  try {
    outcome = send_match_feedback(record, delivery);
  } catch (const std::exception& e) {
    // An exception skips send's own logging, so the failure is logged here instead.
    outcome = OutcomeFailed{e.what()};
    log_line(feedback_outcome_line(outcome));
  }
  // Exactly one outcome is always posted, whether the send returned or threw.
  done.send(std::move(outcome));
}

}  // namespace hv::client

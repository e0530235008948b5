// After-match feedback: the pilot's rating of the match and a short note, posted as JSON to the
// feedback service on a worker thread; what cannot be sent is kept in the local data folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hv_client/diag/delivery.hpp"
#include "hv_client/services/http_agent.hpp"

namespace hv {
template <class T>
class Sender;
}

namespace hv::client {

inline constexpr std::size_t kFeedbackTextChars = 500;

struct FeedbackRecord {
  std::uint32_t schema = 1;
  std::string build_id;
  std::uint32_t protocol = 0;
  std::uint8_t rating = 1;  // 1..5
  std::string text;         // at most 500 characters, not redacted
  std::string map;
  std::string ship;
  std::string result;
  bool operator==(const FeedbackRecord&) const = default;
};

struct FeedbackDelivery {
  std::string url;                                   // empty: no feedback service set
  std::optional<std::filesystem::path> save_folder;  // `feedback_dir()`; none: no local data folder
  HttpAgentOptions agent{.timeout = std::chrono::seconds(20)};
  WallClock clock{};
};

// The rating held to 1..5 (0 gives 1, above 5 gives 5), the note cut to 500 characters.
FeedbackRecord build_match_feedback(std::uint8_t rating, std::string_view text, std::string_view map,
                                    std::string_view ship, std::string_view result);
std::string feedback_json(const FeedbackRecord& record, bool pretty);

// `HV_FEEDBACK_URL`, else the `report_service_url` setting with "/v1/feedback".
std::optional<std::string> feedback_url(std::string_view report_service_setting);
// "feedback" in the local data folder; none without one.
std::optional<std::filesystem::path> feedback_dir();

// Posts the record; `Sent` on 2xx, else it is saved as feedback.json in a new folder named after the
// time. Logs "feedback: sending (...)" and the outcome line.
DeliveryOutcome send_match_feedback(const FeedbackRecord& record, const FeedbackDelivery& delivery);
std::string feedback_outcome_line(const DeliveryOutcome& outcome);

void feedback_worker(Sender<DeliveryOutcome> done, FeedbackRecord record, FeedbackDelivery delivery);

}  // namespace hv::client

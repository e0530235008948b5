/*
 * Turns a ServiceError into the one line a player reads, and gives the base MatchService its
 * fallback jobs. Each fallback job builds a channel, sends a single failure into it and returns a
 * handle whose receiver still holds that message. The free spawners only forward to the service's
 * virtual job methods, so an implementation that overrides them decides what runs. The default
 * factory builds the HTTP client only for a base address that check_match_service_url accepts.
 */
#include "hv_client/services/match_service.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "hv_client/services/http_match_service.hpp"
#include "hv_net/error_code.hpp"

namespace hv::client {

namespace {

// Any code not listed here, an empty one included, gets the general sentence on the last line.
std::string_view lesson_sentence(std::string_view code) {
  if (code == "busy") return "Another Instructor is already asking that pilot.";
  if (code == "own_lesson") return "That lesson is your own.";
  if (code == "invalid_pupil") return "Your callsign could not be sent. Try again.";
  if (code == "invalid_target") return "That lesson is no longer available.";
  if (code == "already_listed") return "You already have a lesson listed.";
  if (code == "name_not_allowed") return "That callsign can't be used. Change it in Settings.";
  if (code == "nothing_to_answer") return "That request has already run out.";
  return "That lesson can't be taken right now.";
}

// A refusal's code comes from the service: shown only when it is a short plain word.
bool is_plain_refusal_code(std::string_view code) {
  // Passes 1 to 64 ASCII letters, digits, '_', '-' or '.': "quota_exceeded" is shown, while "bad
  // code" (a space) or an empty code leads to the sentence without a code.
  return !code.empty() && code.size() <= 64 && std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

// Every line service_error_text returns goes through here, so the registry code always comes
// first, then ": ", then the sentence.
std::string service_error_line(const net::ErrorCodeEntry& row, std::string_view sentence) {
  return fmt::format("{}: {}", net::format_error_code(row), sentence);
}

}  // namespace

std::string service_error_text(const ServiceError& error) {
  namespace se = service_error;
  namespace rows = net::errors;
  // The branch is chosen at compile time from the alternative's type; the static_assert in the
  // last branch makes any new alternative in `kind` a compile error until it gets a branch of its
  // own.
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, se::InvalidSettings>) {
          if (e.fields.empty())
            return service_error_line(rows::fleet_invalid_settings, "Those settings were not accepted.");
          // Only the first entry the container yields is shown; any other fields are left out of
          // the line.
          const auto& [field, message] = *e.fields.begin();
          return service_error_line(rows::fleet_invalid_settings, fmt::format("{}: {}", field, message));
        } else if constexpr (std::is_same_v<T, se::NoRoom>) {
          return service_error_line(rows::fleet_no_room,
                                    "No room in that region right now. Try the other region or Quick Fight.");
        } else if constexpr (std::is_same_v<T, se::OutOfDate>) {
          return service_error_line(rows::fleet_out_of_date, "Your game is out of date.");
        } else if constexpr (std::is_same_v<T, se::ServerBuildMismatch>) {
          return service_error_line(
              rows::fleet_server_build_mismatch,
              "No server of your game's version is available right now. Try again later or pick a listed "
              "server.");
        } else if constexpr (std::is_same_v<T, se::RateLimited>) {
          // The minutes are printed as given: 5 reads "Too many new servers. Try again in 5
          // minutes."
          return service_error_line(rows::fleet_rate_limited,
                                    fmt::format("Too many new servers. Try again in {} minutes.", e.minutes));
        } else if constexpr (std::is_same_v<T, se::DailyLimit>) {
          return service_error_line(rows::fleet_daily_limit,
                                    "Server limit reached for today. Try joining a listed server.");
        } else if constexpr (std::is_same_v<T, se::Expired>) {
          return service_error_line(rows::fleet_expired, "That request expired. Please try again.");
        } else if constexpr (std::is_same_v<T, se::Unavailable>) {
          return service_error_line(rows::fleet_unavailable,
                                    "Can't reach the match service. Pick a server from the list.");
        } else if constexpr (std::is_same_v<T, se::Refused>) {
          // No registry row of its own: the refusal reads as the service being out of reach for this
          // game, with the service's code when it is a plain word.
          if (!is_plain_refusal_code(e.code))
            return service_error_line(rows::fleet_unavailable, "The match service turned this game away.");
          return service_error_line(rows::fleet_unavailable,
                                    fmt::format("The match service turned this game away ({}).", e.code));
        } else {
          static_assert(std::is_same_v<T, se::Lesson>);
          return service_error_line(rows::fleet_lesson, lesson_sentence(e.code));
        }
      },
      error.kind);
}

QuickMatchJob MatchService::quick_match_job(std::optional<std::uint32_t>, std::chrono::milliseconds) {
  // No worker: the one message waits on a channel whose sending end is already gone.
  auto [tx, rx] = make_channel<QuickMatchProgress>();
  // The message is queued while tx still exists, so it stays for rx after tx ends with this
  // function.
  tx.send(quick_match::Failed{ServiceError{}});
  // The cancel flag is a fresh false one that no worker reads.
  return QuickMatchJob(JobKind::quick_match, std::move(rx), std::make_shared<std::atomic<bool>>(false));
}

QuickMatchJob spawn_quick_match_job(MatchService& service, std::optional<std::uint32_t> ping_ceiling_ms,
                                    std::chrono::milliseconds poll_interval) {
  // Dispatches virtually, so the job comes from whatever implementation `service` is.
  return service.quick_match_job(ping_ceiling_ms, poll_interval);
}

CreateServerJob MatchService::create_server_job(std::optional<std::string>, std::string, std::chrono::milliseconds) {
  auto [tx, rx] = make_channel<CreateProgress>();
  // create_server::Failed carries only text, so the default error is rendered into its player
  // sentence here.
  tx.send(create_server::Failed{service_error_text(ServiceError{})});
  // Unlike the quick-match fallback, this handle is made with JobKind::plain.
  return CreateServerJob(JobKind::plain, std::move(rx), std::make_shared<std::atomic<bool>>(false));
}

CreateServerJob spawn_create_server_job(MatchService& service, std::optional<std::string> region,
                                        std::string settings_json, std::chrono::milliseconds poll_interval) {
  return service.create_server_job(std::move(region), std::move(settings_json), poll_interval);
}

const MatchServiceFactory& default_match_service_factory() {
  // Built once on first use and returned to every caller after; C++ makes that first
  // initialization safe across threads.
  static const MatchServiceFactory http = [](std::string_view base,
                                             std::string_view client_id) -> std::shared_ptr<MatchService> {
    const std::optional<std::string> accepted = check_match_service_url(base);
    // A refused address yields a null pointer, the factory's "none".
    if (!accepted) return nullptr;
    // Passes the text the check returned rather than `base` itself.
    return new_http_match_service(*accepted, client_id);
  };
  return http;
}

}  // namespace hv::client

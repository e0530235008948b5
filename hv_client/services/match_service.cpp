#include "hv_client/services/match_service.hpp"

namespace hv::client {

ServiceErrorText service_error_text(const ServiceError& error) {
  const net::ErrorCodeEntry* entry = net::error_code_entry_by_number(error.number);
  if (!entry) entry = &net::errors::fleet_unavailable;
  ServiceErrorText out{net::format_error_code(*entry), std::string(entry->message)};
  if (!error.service_message.empty()) {
    out.text = error.service_message;
  } else if (error.refused) {
    out.text = "The match service turned this game away.";
  }
  return out;
}

QuickMatchJob MatchService::quick_match_job(std::optional<std::uint32_t>, std::chrono::milliseconds) {
  // No worker: the one message waits on a channel whose sending end is already gone.
  auto [tx, rx] = make_channel<QuickMatchProgress>();
  tx.send(quick_match::Failed{ServiceError{}});
  return QuickMatchJob(JobKind::quick_match, std::move(rx), std::make_shared<std::atomic<bool>>(false));
}

QuickMatchJob spawn_quick_match_job(MatchService& service, std::optional<std::uint32_t> ping_ceiling_ms,
                                    std::chrono::milliseconds poll_interval) {
  return service.quick_match_job(ping_ceiling_ms, poll_interval);
}

OptionsAnswer MatchService::fetch_options() { return std::unexpected(ServiceError{}); }

CreateServerJob MatchService::create_server_job(std::optional<std::string>, std::string, std::chrono::milliseconds) {
  auto [tx, rx] = make_channel<CreateProgress>();
  tx.send(create_server::Failed{service_error_text(ServiceError{}).text});
  return CreateServerJob(JobKind::plain, std::move(rx), std::make_shared<std::atomic<bool>>(false));
}

CreateServerJob spawn_create_server_job(MatchService& service, std::optional<std::string> region,
                                        std::string settings_json, std::chrono::milliseconds poll_interval) {
  return service.create_server_job(std::move(region), std::move(settings_json), poll_interval);
}

const MatchServiceFactory& default_match_service_factory() {
  static const MatchServiceFactory none = [](std::string_view, std::string_view) -> std::shared_ptr<MatchService> {
    return nullptr;
  };
  return none;
}

}  // namespace hv::client

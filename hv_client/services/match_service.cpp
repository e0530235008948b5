#include "hv_client/services/match_service.hpp"

namespace hv::client {

ServiceErrorText service_error_text(const ServiceError& error) {
  const net::ErrorCodeEntry* entry = net::error_code_entry_by_number(error.number);
  if (!entry) entry = &net::errors::fleet_unavailable;
  ServiceErrorText out{net::format_error_code(*entry), std::string(entry->message)};
  if (!error.service_message.empty()) out.text = error.service_message;
  return out;
}

const MatchServiceFactory& default_match_service_factory() {
  static const MatchServiceFactory none = [](std::string_view, std::string_view) -> std::shared_ptr<MatchService> {
    return nullptr;
  };
  return none;
}

}  // namespace hv::client

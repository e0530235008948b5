// The match service as the join code sees it: one interface, so that a join can run against the
// HTTPS client, a preview with sample data, or a test's fake. Only the operations a caller needs
// so far are here.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "hv_net/error_code.hpp"

namespace hv::client {

// A failed service call: the registry record of its kind (one of the 5xxx records) and, for a
// refusal, the service's own words.
struct ServiceError {
  std::uint16_t number = net::errors::fleet_unavailable.number;
  std::string service_message;  // empty unless the service explained itself

  bool operator==(const ServiceError&) const = default;
};

// A code the service does not know, or whose match has ended.
inline bool is_expired(const ServiceError& error) { return error.number == net::errors::fleet_expired.number; }

// The error's registry code ("HV-5006") and the sentence a player reads.
struct ServiceErrorText {
  std::string code;
  std::string text;
};
ServiceErrorText service_error_text(const ServiceError& error);

// Where a join code leads: the server's address and the build it runs (empty when not known).
struct JoinLookup {
  std::string address;
  std::string build;
};

class MatchService {
 public:
  virtual ~MatchService() = default;
  virtual std::expected<JoinLookup, ServiceError> lookup_join_code(std::string_view code) = 0;

 protected:
  MatchService() = default;
  MatchService(const MatchService&) = default;
  MatchService& operator=(const MatchService&) = default;
};

// Builds the match-service client for a base address and this installation's client id, or none
// (an address the client refuses, or no online client in this build).
using MatchServiceFactory =
    std::function<std::shared_ptr<MatchService>(std::string_view base_address, std::string_view client_id)>;
// The factory the game runs with: none until the online clients exist.
const MatchServiceFactory& default_match_service_factory();

}  // namespace hv::client

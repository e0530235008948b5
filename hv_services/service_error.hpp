// A failed call of the match service, as the client tells the failures apart: one of ten kinds.
// The user texts of the kinds live with the client (hv_client/services/match_service.hpp), which
// takes their codes from the error registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace hv::services {

// The ten kinds in this order: the settings were refused (400, with the service's word per
// field), no room (409), the game is out of date (426), no server of this build (426
// "server_build_mismatch"), too many new servers (429, wait this many minutes), the day's limit
// (429 "daily limit"), the request expired (404), the service cannot be reached or answered
// otherwise, the service turned this client away (401 or 403, with its code), and a lesson refusal
// (400 or 409 with one of the lesson codes).
namespace service_error {
struct InvalidSettings {
  std::map<std::string, std::string> fields;  // field name to the service's message
  bool operator==(const InvalidSettings&) const = default;
};
struct NoRoom {
  bool operator==(const NoRoom&) const = default;
};
struct OutOfDate {
  bool operator==(const OutOfDate&) const = default;
};
struct ServerBuildMismatch {
  bool operator==(const ServerBuildMismatch&) const = default;
};
struct RateLimited {
  std::uint64_t minutes = 1;  // at least 1
  bool operator==(const RateLimited&) const = default;
};
struct DailyLimit {
  bool operator==(const DailyLimit&) const = default;
};
struct Expired {
  bool operator==(const Expired&) const = default;
};
struct Unavailable {
  bool operator==(const Unavailable&) const = default;
};
struct Refused {
  std::string code;
  bool operator==(const Refused&) const = default;
};
struct Lesson {
  std::string code;  // one of the seven lesson codes
  bool operator==(const Lesson&) const = default;
};
}  // namespace service_error

struct ServiceError {
  using Kind = std::variant<service_error::InvalidSettings, service_error::NoRoom, service_error::OutOfDate,
                            service_error::ServerBuildMismatch, service_error::RateLimited,
                            service_error::DailyLimit, service_error::Expired, service_error::Unavailable,
                            service_error::Refused, service_error::Lesson>;
  // A default error is `Unavailable`: the service did not answer in a way that says more.
  Kind kind = service_error::Unavailable{};

  ServiceError() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, ServiceError> && std::is_constructible_v<Kind, T &&>)
  ServiceError(T&& value) : kind(std::forward<T>(value)) {}  // NOLINT: every kind is a ServiceError

  // The kind's place in the list above, 0 to 9.
  std::size_t index() const { return kind.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&kind);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(kind);
  }
  bool operator==(const ServiceError&) const = default;
};

// A code the service does not know, or whose match has ended.
inline bool is_expired(const ServiceError& error) { return error.is<service_error::Expired>(); }
// The service turned this client away (HTTP 401 or 403): asking again will not help.
inline bool is_refused(const ServiceError& error) { return error.is<service_error::Refused>(); }

// True for the seven lesson codes ("busy", "own_lesson", "invalid_pupil", "invalid_target",
// "already_listed", "name_not_allowed", "nothing_to_answer"), exactly as written.
bool is_lesson_code(std::string_view text);

}  // namespace hv::services

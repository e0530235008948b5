// A match-service error answer: any status, Retry-After value and body map to one ServiceError of
// the service's table, never throw, and give a one-line text that begins with its registry code.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_client/services/http_match_service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The first two bytes choose the status (100 to 599), the third splits the Retry-After from the body.
  const long status = 100 + (static_cast<long>(data[0]) << 8 | data[1]) % 500;
  const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::size_t split = std::min<std::size_t>(data[2], rest.size());
  const std::string_view retry_after = rest.substr(0, split);
  const std::string_view body = rest.substr(split);
  using namespace hv::client;
  const ServiceError e = service_error_of_answer(status, retry_after, body);
  const ServiceError unread = service_error_of_answer(status, std::nullopt, std::nullopt);
  if (!status_reads_body(status) && !(e == unread)) __builtin_trap();
  if (const auto* r = e.get_if<service_error::RateLimited>(); r && r->minutes == 0) __builtin_trap();
  if (const auto* l = e.get_if<service_error::Lesson>(); l && !is_lesson_code(l->code)) __builtin_trap();
  const std::string text = service_error_text(e);
  if (!text.starts_with("HV-5") || text.find('\n') != std::string::npos) {
    // A field name or message from the service may hold a line break; every other text is one line.
    if (!e.is<service_error::InvalidSettings>() || !text.starts_with("HV-5001: ")) __builtin_trap();
  }
  (void)read_error_body(body, status);
  (void)retry_after_seconds(retry_after);
  return 0;
}

// Redaction of the log tail a bug report carries: any bytes are taken, never read past, and what
// comes out holds no address the redaction would still replace (running it twice changes nothing).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_client/diag/redact.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string once = hv::client::redact_personal_info(text);
  if (hv::client::redact_personal_info(once) != once) __builtin_trap();
  return 0;
}

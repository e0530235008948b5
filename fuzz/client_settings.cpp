// The client settings reader: any bytes either fail with a text or give settings whose written
// form reads back to the same settings (a saved file must never be refused at the next start).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_client/profile/settings.hpp"
#include "hv_json/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto settings = hv::client::settings_parse(text);
  if (!settings) return 0;
  hv::json::Writer w(false);
  hv::client::settings_to_json(*settings).write(w);
  const auto again = hv::client::settings_parse(w.text());
  if (!again || *again != *settings) __builtin_trap();
  return 0;
}

// Server configuration text from an operator's file: reading and validation of arbitrary bytes.
// A configuration that reads must also write and read back to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_json/fatal.hpp"
#include "hv_json/record.hpp"
#include "hv_server/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = hv::server::read_server_config_text(text);
  if (read) {
    const auto back = hv::server::read_server_config_text(hv::json::write_compact(*read));
    if (!back || *back != *read) hv::fatal("server config did not read back as written");
  }
  const auto parsed = hv::server::parse_server_config(text);
  if (parsed.has_value() != (read.has_value() && hv::server::validate_server_config(*read).has_value())) {
    hv::fatal("parsing disagrees with reading and validating");
  }
  if (!parsed) (void)hv::server::fmt_server_config_error(parsed.error());
  return 0;
}

// The readers of the system files a bug report describes the machine from (/etc/os-release,
// /proc/cpuinfo, /proc/meminfo): any bytes are taken without reading past them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_client/diag/bug_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (hv::client::os_release_pretty_name(text).size() > size) __builtin_trap();
  if (hv::client::cpuinfo_model_name(text).size() > size) __builtin_trap();
  (void)hv::client::meminfo_total_kib(text);
  return 0;
}

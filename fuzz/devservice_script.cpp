// The development service's script file: any bytes give a script or a message, and a script's
// header names and values cannot break the head the service writes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devservice/script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto script = hv::devservice::parse_script(text);
  if (!script) {
    if (script.error().empty()) __builtin_trap();
    return 0;
  }
  auto check = [](const hv::devservice::ScriptedAnswer& a) {
    if (a.status < 100 || a.status > 999) __builtin_trap();
    for (const auto& h : a.headers) {
      if (h.name.empty() || h.name.find_first_of("\r\n:") != std::string::npos) __builtin_trap();
      if (h.value.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    }
  };
  for (const auto& r : script->routes) check(r.answer);
  check(script->fallback);
  return 0;
}

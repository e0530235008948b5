// The development service's request head reader: any bytes give a head or a refusal with a status
// of 400, 431, 501 or 505; a head's names and values hold no CR or LF.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devservice/http_head.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace hv::devservice;
  const auto end = find_head_end(bytes);
  const auto head = parse_request_head(end ? bytes.substr(0, *end) : bytes);
  if (!head) {
    const int s = head.error().status;
    if (s != 400 && s != 431 && s != 501 && s != 505) __builtin_trap();
    return 0;
  }
  for (const Header& h : head->headers) {
    if (h.name.empty()) __builtin_trap();
    for (const std::string_view part : {std::string_view(h.name), std::string_view(h.value)}) {
      if (part.find_first_of("\r\n") != std::string_view::npos) __builtin_trap();
    }
  }
  if (head->target.empty() || head->path().size() > head->target.size()) __builtin_trap();
  return 0;
}

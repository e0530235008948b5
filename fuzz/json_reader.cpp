// The strict reader on arbitrary bytes: it must fail cleanly or give a value that writes and reads
// back equal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_json/fatal.hpp"
#include "hv_json/value.hpp"
#include "hv_json/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = hv::json::parse_value(text);
  if (!v) return 0;
  for (const bool pretty : {true, false}) {
    hv::json::Writer w(pretty);
    v->write(w);
    auto back = hv::json::parse_value(w.text());
    if (!back || !(*back == *v)) hv::fatal("a value read must write and read back equal");
  }
  return 0;
}

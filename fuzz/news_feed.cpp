// The news feed reader: any bytes give at most three items, each with a title, and no item text
// holds a line break.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_client/menu/news_feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto items = hv::menu::parse_news(text);
  if (items.size() > hv::menu::kNewsItemsKept) __builtin_trap();
  for (const auto& item : items) {
    if (item.title.empty()) __builtin_trap();
    for (const std::string_view part : {std::string_view(item.tag), std::string_view(item.title),
                                        std::string_view(item.body)}) {
      if (part.find('\n') != std::string_view::npos) __builtin_trap();
    }
  }
  return 0;
}

#include "hv_sim/defs/notice.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

namespace hv::sim {

namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

NoticeSink& installed_sink() {
  static NoticeSink sink;
  return sink;
}

}  // namespace

NoticeSink set_definition_notice_sink(NoticeSink sink) {
  std::lock_guard lock(sink_mutex());
  NoticeSink previous = std::move(installed_sink());
  installed_sink() = std::move(sink);
  return previous;
}

void definition_notice(std::string_view line) {
  NoticeSink sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = installed_sink();
  }
  if (sink) {
    sink(line);
    return;
  }
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string escape_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c < 0x20 || c == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\u{:04X}", c);
      continue;
    }
    // U+0080..U+009F are the two bytes C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && k + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[k + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        fmt::format_to(std::back_inserter(out), "\\u{:04X}", next);
        ++k;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace hv::sim

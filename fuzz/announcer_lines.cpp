// The announcer's lines file from the data folder: any bytes either fail with one message or give
// lines with unique ids and priorities 1..5, whose index names every line once; an announcer made
// of them picks only lines of the event it was asked for.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "hv_audio/announcer/announcer.hpp"
#include "hv_json/fatal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::audio;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lines = parse_announcer_lines(text);
  if (!lines) {
    if (lines.error().empty()) hv::fatal("refused lines say why");
    return 0;
  }
  std::set<std::string_view> ids;
  for (const AnnouncerLine& line : lines->lines) {
    if (!ids.insert(line.id).second) hv::fatal("line ids are unique");
    if (line.priority < 1 || line.priority > 5) hv::fatal("priority within 1..5");
  }
  std::size_t indexed = 0;
  for (const auto& [event, indices] : lines->index) {
    for (std::size_t k : indices) {
      if (k >= lines->lines.size() || lines->lines[k].event != event) hv::fatal("the index points at its lines");
    }
    indexed += indices.size();
  }
  if (indexed != lines->lines.size()) hv::fatal("every line is indexed once");
  const std::vector<std::string> events = [&] {
    std::vector<std::string> out;
    for (const auto& entry : lines->index) out.push_back(entry.first);
    return out;
  }();
  Announcer announcer = new_announcer(std::move(*lines), static_cast<std::uint32_t>(size));
  float now = 0.0f;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& event : events) {
      now += 10.0f;
      const auto line = announce_event(announcer, event, now);
      if (line && line->event != event) hv::fatal("a chosen line answers its event");
      announcer_update(announcer, nullptr, 0.1f, now + 5.0f);
    }
  }
  return 0;
}

#include "hv_audio/voice_limits.hpp"

#include <algorithm>

#include "hv_audio/mix_config.hpp"

namespace hv::audio {

std::optional<VoiceClass> resolve_voice_class(const MixConfig& mix, const std::string& name,
                                              const std::string* own_class, Bus bus) {
  const std::string* voice_class = own_class;
  if (voice_class == nullptr) {
    const auto by_bus = mix.bus_class.find(bus);
    if (by_bus == mix.bus_class.end()) return std::nullopt;
    voice_class = &by_bus->second;
  }
  const auto priority_class = mix.priority_of.find(*voice_class);
  if (priority_class == mix.priority_of.end()) return std::nullopt;
  const auto listed = std::find(mix.priority.begin(), mix.priority.end(), priority_class->second);
  if (listed == mix.priority.end()) return std::nullopt;
  std::uint64_t limit = 0;
  if (const auto own = mix.max_voices.name.find(name); own != mix.max_voices.name.end()) {
    limit = own->second;
  } else if (const auto of_class = mix.max_voices.per_name.find(priority_class->second);
             of_class != mix.max_voices.per_name.end()) {
    limit = of_class->second;
  } else {
    return std::nullopt;
  }
  return VoiceClass{static_cast<std::uint64_t>(listed - mix.priority.begin()), limit};
}

std::optional<VoiceAllocation> allocate_voice(std::vector<VoiceRecord>& voices, std::uint64_t& counter,
                                              std::string_view name, Bus bus, const std::optional<VoiceClass>& voice_class,
                                              std::optional<std::uint64_t> bus_limit) {
  const std::uint64_t id = ++counter;
  if (!voice_class) {
    voices.push_back(VoiceRecord{std::string(name), id, kUnrankedVoice, bus});
    return VoiceAllocation{id, {}};
  }
  VoiceAllocation allocation{id, {}};
  // Marks are the places of the records to steal; the list is short (a few hundred at most), so
  // linear walks beat any index that would have to follow every start and stop.
  std::vector<std::size_t> marked;
  const auto is_marked = [&marked](std::size_t at) {
    return std::find(marked.begin(), marked.end(), at) != marked.end();
  };

  // A burst of one sound keeps its newest voices, whatever the ranks.
  std::uint64_t same_name = 0;
  for (const VoiceRecord& v : voices) same_name += v.name == name ? 1 : 0;
  if (same_name >= voice_class->per_name_limit) {
    std::uint64_t take = same_name - voice_class->per_name_limit + 1;
    for (std::size_t at = 0; at < voices.size() && take > 0; ++at) {
      if (voices[at].name != name) continue;
      marked.push_back(at);
      --take;
    }
  }

  if (bus_limit) {
    std::uint64_t on_bus = 0;
    std::uint64_t least_important = 0;
    for (std::size_t at = 0; at < voices.size(); ++at) {
      if (voices[at].bus != bus || is_marked(at)) continue;
      ++on_bus;
      least_important = std::max(least_important, voices[at].rank);
    }
    if (on_bus >= *bus_limit) {
      // Never steal from a more important class; a bus without any room refuses everything.
      if (on_bus == 0 || voice_class->rank > least_important) return std::nullopt;
      std::uint64_t take = on_bus - *bus_limit + 1;
      for (std::size_t at = 0; at < voices.size() && take > 0; ++at) {
        if (voices[at].bus != bus || voices[at].rank != least_important || is_marked(at)) continue;
        marked.push_back(at);
        --take;
      }
    }
  }

  allocation.steal.reserve(marked.size());
  for (const std::size_t at : marked) allocation.steal.push_back(voices[at].id);
  if (!marked.empty()) {
    // Same-name marks and bus marks are each in list order; one sorted pass removes both.
    std::sort(marked.begin(), marked.end());
    std::size_t next_mark = 0;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < voices.size(); ++at) {
      if (next_mark < marked.size() && marked[next_mark] == at) {
        ++next_mark;
        continue;
      }
      if (kept != at) voices[kept] = std::move(voices[at]);
      ++kept;
    }
    voices.resize(kept);
  }
  voices.push_back(VoiceRecord{std::string(name), id, voice_class->rank, bus});
  return allocation;
}

void release_voice(std::vector<VoiceRecord>& voices, std::uint64_t id) {
  std::erase_if(voices, [id](const VoiceRecord& v) { return v.id == id; });
}

}  // namespace hv::audio

// Voice limits: every voice the engine starts first asks here for an id. The mix settings give a
// sound a priority class, a limit of voices per sound name and a limit per bus; when a limit is
// reached the new voice either steals older voices or is refused, as the priority order says. The
// bookkeeping is a plain list in start order, kept on the game thread; the render thread knows
// nothing of it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_audio/bus.hpp"

namespace hv::audio {

struct MixConfig;

// The rank of a voice whose sound resolved to no priority class: after every class, so it is the
// first to be stolen on its bus.
inline constexpr std::uint64_t kUnrankedVoice = std::numeric_limits<std::uint64_t>::max();

// One voice started and not yet seen stopped.
struct VoiceRecord {
  std::string name;
  std::uint64_t id = 0;  // from the engine's counter, never reused
  std::uint64_t rank = kUnrankedVoice;  // position of its priority class in `priority`, 0 most important
  Bus bus = Bus::effects;
};

// A sound that resolved to a priority class. No value (std::nullopt) is an unresolved sound: no
// limit applies to it.
struct VoiceClass {
  std::uint64_t rank = 0;
  std::uint64_t per_name_limit = 0;
};

// An accepted voice: its id and the voices to stop for it, same-name ones first, then bus ones,
// each oldest first.
struct VoiceAllocation {
  std::uint64_t id = 0;
  std::vector<std::uint64_t> steal;
};

// The class of a sound: its own class (from mix_targets.json) when it has one, else its bus's; then
// that class's priority class, its rank and the per-name limit (the sound's own `max_voices.name`
// entry first). Any lookup that fails leaves the sound unresolved.
std::optional<VoiceClass> resolve_voice_class(const MixConfig& mix, const std::string& name,
                                              const std::string* own_class, Bus bus);

// Asks for a voice. `counter` is the last id handed out; every call spends one, refused or not.
// `bus_limit` is given only when the bus has a limit and the sound resolved. No value: refused,
// and `voices` is unchanged. Otherwise the stolen records are gone and the new one is the newest.
std::optional<VoiceAllocation> allocate_voice(std::vector<VoiceRecord>& voices, std::uint64_t& counter,
                                              std::string_view name, Bus bus, const std::optional<VoiceClass>& voice_class,
                                              std::optional<std::uint64_t> bus_limit);

// Removes the record of `id`; the others keep their order.
void release_voice(std::vector<VoiceRecord>& voices, std::uint64_t id);

}  // namespace hv::audio

// Definition files (ships, weapons, parts, modes) are read whole with hv::read_text_file.
#pragma once

#include <cstdint>

namespace hv::sim {

// A definition file larger than this is refused unread: the largest real one, a capital ship
// with sixty parts, is a few tens of KiB.
inline constexpr std::uintmax_t kMaxDefinitionFileBytes = 4u << 20;

}  // namespace hv::sim

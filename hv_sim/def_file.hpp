// Reading definition files (ships, weapons, parts, modes) from the data and mods folders: whole
// files as UTF-8 text, size checked before anything is allocated.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace hv::sim {

// A definition file larger than this is refused unread: the largest real one, a capital ship
// with sixty parts, is a few tens of KiB.
inline constexpr std::uintmax_t kMaxDefinitionFileBytes = 4u << 20;

// The whole file as UTF-8 text, or the system's text for the failure ("No such file or
// directory", "Is a directory", "stream did not contain valid UTF-8", ...). Only a regular file
// is read, so a pipe or a device in a definitions folder cannot block the loader.
std::expected<std::string, std::string> read_definition_text(const std::filesystem::path& path);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `bytes` as UTF-8 text, each byte that does not begin or continue a valid sequence replaced by
// U+FFFD (how a file name that is not UTF-8 becomes a catalog entry name).
std::string utf8_lossy(std::string_view bytes);

}  // namespace hv::sim

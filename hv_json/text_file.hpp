// Reading a whole text file from the data or mods folders, checked at the border: size first,
// regular files only, UTF-8 only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace hv {

// The whole file as UTF-8 text, or the system's text for the failure ("No such file or
// directory", "Is a directory", "not a regular file", "the file is larger than 4 MiB",
// "stream did not contain valid UTF-8"). Only a regular file is read, so a pipe or a device cannot
// block the caller, and its size is checked before anything is allocated for it. `max_bytes` is a
// whole number of MiB.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

// The whole file's bytes with the same checks but no UTF-8 one, for binary files; `too_large` is the
// failure's text for a file over `max_bytes`.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path, std::uintmax_t max_bytes,
                                                        std::string_view too_large);

}  // namespace hv

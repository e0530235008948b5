// Writing what the pack tool makes: whole files or nothing, and the one line each model reports.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/mesh/ship_pack.hpp"

namespace hv::tools::packtool {

inline constexpr std::string_view kToolVersion = "hv_packtool 1";

std::string sha256_hex(std::string_view text);

// Through a sibling temporary file renamed over the target, so a failed run leaves no half file.
bool write_file(const std::filesystem::path& path, const std::vector<std::byte>& bytes);

// Writes a model the game's reader has accepted and says what it holds.
bool write_model(const std::filesystem::path& path, const std::vector<std::byte>& bytes,
                 std::span<const client::ModelPrimitive> primitives, const std::string& what);

}  // namespace hv::tools::packtool

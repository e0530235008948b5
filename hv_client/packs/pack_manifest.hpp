// The game files delivered apart from the program (ship, cockpit, scenery packs and the packed sky):
// the manifest built into the client that lists each with its class, SHA-256 digest and exact size,
// where each lives in the data folder and in the per-user cache, and the names of the temporary
// files every write goes through.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::client {

struct PackEntry {
  std::string name;    // the file name, e.g. "fighter.hvpack"
  std::string cls;     // "class": fighter, bomber, capital, scenery, ordnance, cockpit or skybox
  std::string sha256;  // 64 hexadecimal digits, either case
  std::uint64_t bytes = 0;
  bool operator==(const PackEntry&) const = default;
};

struct PackManifest {
  std::vector<PackEntry> files;  // processed in this order
};

// Reads a manifest document; unknown keys are skipped, a repeated key or a missing entry field
// fails. Failures read "packs.json: {}".
std::expected<PackManifest, std::string> parse_pack_manifest(std::string_view json);
// The manifest compiled into this build (generated from the packs the build makes). It always
// parses: a build whose manifest does not stops the program.
PackManifest builtin_pack_manifest();
// The built-in manifest's text.
std::string_view builtin_pack_manifest_text();

// Whether the entry's name and digest may name files at all: a non-empty name without '/', ':' or
// '\', not starting with '.', not ending with ' ' or '.', whose stem is no reserved device name
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9 in any case), and a digest of exactly 64 hexadecimal digits.
bool pack_entry_names_ok(const PackEntry& entry);

// Where the entry is installed under the data folder `base`: a skybox "<sky>_sky.hvsky" at
// <base>/skybox/<sky>/sky.hvsky, a cockpit at <base>/models/<name>, the ship, capital, scenery and
// ordnance classes at <base>/models/<class>/<name>. None for any other class or a refused name.
std::optional<std::filesystem::path> pack_entry_path(const std::filesystem::path& base, const PackEntry& entry);
// The entry's cached copy: `cache`/<lower-case digest>. None for a refused name or digest.
std::optional<std::filesystem::path> pack_cache_path(const std::filesystem::path& cache, const PackEntry& entry);
// "pack-cache" in the local data folder; none without a local data folder (then there is no cache).
std::optional<std::filesystem::path> pack_cache_dir();

// Two lower-case hexadecimal digits per byte.
std::string to_hex_string(std::span<const std::uint8_t> bytes);
// Whether two digests read the same, ASCII letter case aside (same length required).
bool same_digest_text(std::string_view a, std::string_view b);

// The temporary file name for destination file name `file_name`: its extension (after the last
// '.') replaced by "{pid}-{n}.part", or ".{pid}-{n}.part" appended when it has none.
std::string pack_temp_name(std::string_view file_name, long pid, std::uint64_t n);
// The next number of the process-wide temporary counter (starts at 0, grows by one per name made).
std::uint64_t take_pack_temp_number();
// The number the next temporary name will take (tests plant files there).
std::uint64_t peek_pack_temp_number();

}  // namespace hv::client

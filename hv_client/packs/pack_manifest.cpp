/*
 * Reads the manifest compiled into the client through JSON record descriptions, decides whether
 * each entry's name and digest may name files, and maps an entry to its install path under the
 * data folder and to its cache file, which is named by the lower-case digest. pack_entry_path and
 * pack_cache_path both call pack_entry_names_ok first, so a refused entry never yields a path.
 * Small helpers turn bytes into hex text, compare digests without regard to letter case, and build
 * temporary file names. Those names are numbered from one process-wide atomic counter that any
 * thread may draw from.
 */
#include "hv_client/packs/pack_manifest.hpp"

#include <atomic>

#include <fmt/format.h>

#include "hv_client/platform/config_dir.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/record.hpp"

namespace hv::client {

namespace packs_embedded {
std::span<const std::uint8_t> manifest_bytes();
}  // namespace packs_embedded

// All four entry fields must be present, and keys the spec does not name are skipped. The document
// key "class" fills cls. The spec is a function-local static, built on the first call and returned
// by reference after that.
const json::RecordSpec& json_record(json::Tag<PackEntry>) {
  using namespace json;
  static const RecordSpec spec("Entry",
                               {
                                   field<&PackEntry::name>("name").required(),
                                   field<&PackEntry::cls>("class").required(),
                                   field<&PackEntry::sha256>("sha256").required(),
                                   field<&PackEntry::bytes>("bytes").required(),
                               },
                               RecordSpec::Options{.skip_unknown = true});
  return spec;
}

// The same rules for the outer object: only "files" is required, and each element is read through
// the entry spec above.
const json::RecordSpec& json_record(json::Tag<PackManifest>) {
  using namespace json;
  static const RecordSpec spec("Manifest", {field<&PackManifest::files>("files").required()},
                               RecordSpec::Options{.skip_unknown = true});
  return spec;
}

namespace {

// take_pack_temp_number increments this atomically, so two threads drawing names at once never get
// the same number.
std::atomic<std::uint64_t> g_temp_counter{0};

// This maps ASCII letters only and returns every other byte unchanged, including UTF-8 bytes,
// whatever the locale.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names a Windows file system keeps for devices: a pack named after one could never be written
// there, and the cache and data folders may be shared with such a system.
bool is_reserved_stem(std::string_view name) {
  // The stem is the text before the first '.', so "con.txt" and "Con.tar.gz" both give "CON". A
  // name with no '.' keeps its whole text, because find returns npos and substr runs to the end.
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem) c = ascii_upper(c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // Exactly one digit must follow COM or LPT. For example, "lpt1.hvpack" becomes "LPT1" and is
  // refused, while "COM10" has five characters and passes.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

bool is_digest_text(std::string_view s) {
  // A SHA-256 digest is 32 bytes, which is 64 hex digits. Any other length is refused before the
  // characters are scanned.
  if (s.size() != 64) return false;
  for (const char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

std::expected<PackManifest, std::string> parse_pack_manifest(std::string_view text) {
  json::Parser p(text);
  PackManifest m;
  // Both the record read and end_document must succeed, so any text left after the manifest object
  // also counts as a failure.
  if (!json::Codec<PackManifest>::read(p, m) || !p.end_document()) {
    p.fix_position();
    return std::unexpected(fmt::format("packs.json: {}", p.error()));
  }
  return m;
}

std::string_view builtin_pack_manifest_text() {
  const auto bytes = packs_embedded::manifest_bytes();
  // The embedded bytes are viewed as chars in place, without copying. The view is valid for as
  // long as those bytes are.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

PackManifest builtin_pack_manifest() {
  auto m = parse_pack_manifest(builtin_pack_manifest_text());
  if (!m) hv::fatal("assets/packs.json parses");
  return std::move(*m);
}

bool pack_entry_names_ok(const PackEntry& e) {
  const std::string_view n = e.name;
  // Refusing '/', ':' and '\' keeps the name a single path component under base or cache. A name
  // like "../x" or "C:x" can never step out of the folder.
  if (n.empty() || n.find_first_of("/:\\") != std::string_view::npos) return false;
  // A leading '.' also rules out "." and "..".
  if (n.front() == '.' || n.back() == ' ' || n.back() == '.') return false;
  if (is_reserved_stem(n)) return false;
  return is_digest_text(e.sha256);
}

std::optional<std::filesystem::path> pack_entry_path(const std::filesystem::path& base, const PackEntry& e) {
  if (!pack_entry_names_ok(e)) return std::nullopt;
  // A skybox file names its sky. For example, "dusk_sky.hvsky" installs at
  // base/skybox/dusk/sky.hvsky. The size test refuses a bare "_sky.hvsky", which would leave an
  // empty folder name.
  if (e.cls == "skybox") {
    constexpr std::string_view kSkySuffix = "_sky.hvsky";
    const std::string_view n = e.name;
    if (n.size() <= kSkySuffix.size() || !n.ends_with(kSkySuffix)) return std::nullopt;
    return base / "skybox" / std::string(n.substr(0, n.size() - kSkySuffix.size())) / "sky.hvsky";
  }
  if (e.cls == "cockpit") return base / "models" / e.name;
  // These five classes each get a subfolder named after the class. Any class not matched here,
  // including an empty one, gives none.
  if (e.cls == "fighter" || e.cls == "bomber" || e.cls == "capital" || e.cls == "scenery" || e.cls == "ordnance")
    return base / "models" / e.cls / e.name;
  return std::nullopt;
}

std::optional<std::filesystem::path> pack_cache_path(const std::filesystem::path& cache, const PackEntry& e) {
  if (!pack_entry_names_ok(e)) return std::nullopt;
  std::string leaf = e.sha256;
  // Lower-casing means the same digest written in either case maps to one cache file.
  for (char& c : leaf) c = ascii_lower(c);
  return cache / leaf;
}

std::optional<std::filesystem::path> pack_cache_dir() {
  auto base = local_data_dir();
  if (!base) return std::nullopt;
  return *base / "pack-cache";
}

std::string to_hex_string(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // The high nibble comes first, then the low one. For example, 0xA5 gives "a5".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

bool same_digest_text(std::string_view a, std::string_view b) {
  // Texts of different lengths differ at once. Otherwise they are compared byte by byte after
  // lowering ASCII letters.
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (ascii_lower(a[k]) != ascii_lower(b[k])) return false;
  }
  return true;
}

std::string pack_temp_name(std::string_view file_name, long pid, std::uint64_t n) {
  // Only the last '.' counts. With pid 412 and n 3: "fighter.hvpack" gives "fighter.412-3.part",
  // "a.b.c" gives "a.b.412-3.part", and "README" gives "README.412-3.part".
  const std::size_t dot = file_name.rfind('.');
  const std::string_view keep = dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
  return fmt::format("{}.{}-{}.part", keep, pid, n);
}

// fetch_add returns the value it replaces, so the first call gets 0. peek reads without taking, so
// the next take returns the same number unless another thread takes one in between.
std::uint64_t take_pack_temp_number() { return g_temp_counter.fetch_add(1); }
std::uint64_t peek_pack_temp_number() { return g_temp_counter.load(); }

}  // namespace hv::client

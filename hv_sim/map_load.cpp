#include "hv_sim/map_load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "hv_json/ids.hpp"
#include "hv_sim/map_ascii.hpp"
#include "hv_sim/terrain.hpp"

namespace hv::sim {

namespace fs = std::filesystem;

namespace {

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < len) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if (p[k] < 0x80 || p[k] > 0xBF) return false;
    }
    p += len;
  }
  return true;
}

// The whole file as UTF-8 text, or the system's text for the failure. Only a regular file is
// read (a directory or a pipe under maps/ must not block or mislead the loader), and its size is
// checked before anything is allocated for it.
std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(system_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(system_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(system_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > kMaxMapFileBytes) {
    return std::unexpected(fmt::format("the file is larger than {} MiB", kMaxMapFileBytes >> 20));
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    if (n == 0) break;  // the file shrank while it was read
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  if (!valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

fs::path map_path(const fs::path& root, std::string_view name, std::string_view extension) {
  return root / "maps" / fmt::format("{}.{}", name, extension);
}

}  // namespace

std::optional<fs::path> find_map_file(std::string_view name, const fs::path& root) {
  if (!hv::json::is_plain_name(name)) return std::nullopt;
  for (std::string_view extension : {"json", "map"}) {
    fs::path candidate = map_path(root, name, extension);
    std::error_code ec;
    // An entry of any kind counts (a dangling link too): it shadows what lies behind it, and
    // reading it then reports why it cannot be read.
    if (fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  return std::nullopt;
}

std::expected<MapDef, std::string> load_map(const fs::path& data_dir, const std::optional<fs::path>& mods_dir,
                                            std::string_view name) {
  // The name may come from a server; it must never steer the path outside the maps folders.
  if (!hv::json::is_plain_name(name)) return std::unexpected(fmt::format("map '{}': not a plain map name", name));

  std::optional<fs::path> path;
  if (mods_dir) path = find_map_file(name, *mods_dir);
  if (!path) path = find_map_file(name, data_dir);
  if (!path) path = map_path(data_dir, name, "json");  // reading it reports the not-found text

  auto text = read_text_file(*path);
  if (!text) return std::unexpected(fmt::format("map '{}': {}: {}", name, path->string(), text.error()));

  auto map = path->extension() == ".map" ? parse_ascii_map(*text) : parse_map_def(*text);
  if (!map) return std::unexpected(fmt::format("{}: {}", path->string(), map.error()));
  // A terrain map's spawns are checked against its heightfield, the file beside the map file that
  // was read (so a mods folder's map takes its own heightfield, never the data folder's).
  if (auto r = check_map_terrain(*map, *path); !r) return std::unexpected(std::move(r.error()));
  return map;
}

}  // namespace hv::sim

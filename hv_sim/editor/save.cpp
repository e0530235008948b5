#include "hv_sim/editor/save.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "hv_sim/defs/ship.hpp"
#include "hv_sim/editor/map_editor.hpp"
#include "hv_sim/editor/ship_editor.hpp"
#include "hv_sim/maps/map.hpp"

namespace hv::sim {
namespace {

using Path = std::filesystem::path;

bool is_mods_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxEditorStemBytes) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::unexpected<std::string> mods_file_failure(const Path& path, int err) {
  return std::unexpected(fmt::format("{}: {}", path.string(), std::system_category().message(err)));
}

// Closes on every way out.
struct ModsFileFd {
  int fd = -1;
  explicit ModsFileFd(int f) : fd(f) {}
  ~ModsFileFd() {
    if (fd >= 0) ::close(fd);
  }
  ModsFileFd(const ModsFileFd&) = delete;
  ModsFileFd& operator=(const ModsFileFd&) = delete;
  int release() { return std::exchange(fd, -1); }
};

int open_mods_file(const Path& path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// 0 or the errno of the failure.
int write_whole_and_sync(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // Without the sync the rename can reach the disk before the data, and a power cut leaves an
  // empty file under the real name.
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

std::string editor_file_stem(std::string_view name) {
  std::string stem;
  // Byte by byte: every byte of a multi-byte character is a separator, and a run of separators
  // makes one "_", so this is the same as going character by character.
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      stem.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      stem.push_back(c);
    } else if (!stem.empty() && stem.back() != '_') {
      stem.push_back('_');
    }
  }
  while (!stem.empty() && stem.back() == '_') stem.pop_back();
  if (stem.size() > kMaxEditorStemBytes) stem.resize(kMaxEditorStemBytes);
  return stem;
}

std::expected<Path, std::string> write_mods_file(const Path& mods, std::string_view folder, std::string_view stem,
                                                 std::string_view text) {
  if (!is_mods_name(stem))
    return std::unexpected(fmt::format("'{}' is not a file name: use lowercase letters, digits and underscores", stem));
  if (!is_mods_name(folder))
    return std::unexpected(
        fmt::format("'{}' is not a folder name: use lowercase letters, digits and underscores", folder));

  const Path dir = mods / folder;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", dir.string(), ec.message()));

  const Path target = dir / fmt::format("{}.json", stem);
  const Path temp = dir / fmt::format(".{}.json.tmp", stem);
  {
    ModsFileFd file(open_mods_file(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.fd < 0) return mods_file_failure(temp, errno);
    int err = write_whole_and_sync(file.fd, text);
    if (err == 0 && ::close(file.release()) != 0) err = errno;
    if (err != 0) {
      // A half-written temporary file is of no use to anyone; the target was never touched.
      ::unlink(temp.c_str());
      return mods_file_failure(temp, err);
    }
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return mods_file_failure(target, errno);

  // The rename lives in the folder; until the folder is synced a crash can still undo it.
  ModsFileFd dir_fd(open_mods_file(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.fd < 0) return mods_file_failure(dir, errno);
  if (::fsync(dir_fd.fd) != 0) return mods_file_failure(dir, errno);
  return target;
}

std::expected<Path, std::string> save_map_def(MapEditor& editor, const Path& mods) {
  const std::string stem = editor_file_stem(editor.map.name);
  const std::string text = write_map_def(editor.map);
  auto back = parse_map_def(text);
  if (!back) return std::unexpected(std::move(back.error()));
  if (!(*back == editor.map)) return std::unexpected(std::string("the map does not read back the same; not saved"));
  auto written = write_mods_file(mods, "maps", stem, text);
  if (written) editor.saved = editor.map;
  return written;
}

std::expected<Path, std::string> save_ship_def(ShipEditor& editor, const Path& mods) {
  const std::string text = write_ship_def(editor.ship);
  auto back = parse_ship_def(text);
  if (!back) return std::unexpected(back.error().text());
  if (!(*back == editor.ship)) return std::unexpected(std::string("the ship does not read back the same; not saved"));
  auto written = write_mods_file(mods, "ships", editor.ship.id, text);
  if (written) editor.saved = editor.ship;
  return written;
}

}  // namespace hv::sim

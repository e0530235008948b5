// Files that must survive a crash or a power cut whole: written beside the target, synced, renamed
// over it, and the folder synced; and the advisory lock that keeps two processes off one file.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace hv::rating {

enum class FileAccess : unsigned char {
  Shared,   // created 0644 (less the umask)
  Private,  // 0600: keys and other secrets, enforced even on a temporary file left by a crash
};

// Writes `bytes` to `temp_path` (created or truncated), syncs it, renames it over `path` and syncs
// the folder that holds `path`. Failures read "{file}: {system error}" naming the file that failed
// (the temporary file while writing it, `path` for the rename, the folder for its sync). After a
// failure `path` holds either its old or its new content, never a mix.
std::expected<void, std::string> write_file_durably(const std::string& path, const std::string& temp_path,
                                                    std::string_view bytes, FileAccess access);

// Reads a whole file of at most `max_bytes`. The error kinds let a caller treat a missing file as
// empty; the texts read "{path}: {system error}" or "{path}: larger than {max_bytes} bytes".
struct ReadFailure {
  enum class Kind : unsigned char { Missing, TooLarge, Other };
  Kind kind = Kind::Other;
  std::string text;
};
std::expected<std::string, ReadFailure> read_whole_file(const std::string& path, size_t max_bytes);

// An exclusive flock(2) on a lock file, held until the object is destroyed (or the process ends,
// however it ends). Move-only.
class FileLock {
 public:
  enum class Failure : unsigned char {
    HeldElsewhere,  // another open of the file (another process, or another owner here) holds it
    NoFolder,       // the folder of the lock file does not exist
    Other,
  };
  struct Error {
    Failure kind = Failure::Other;
    std::string text;  // "{lock path}: {system error}"
  };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates the lock file when needed (mode 0644) and takes the lock without waiting.
  static std::expected<FileLock, Error> acquire(const std::string& lock_path);

  bool held() const { return fd_ >= 0; }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// "{errno text}" of the calling thread's last system error, through the thread-safe path.
std::string system_error_text(int err);

}  // namespace hv::rating

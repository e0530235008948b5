// A fresh folder under the system's temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace hv::audio::testing {

class AudioTempDir {
 public:
  AudioTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hv_audio_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~AudioTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  AudioTempDir(const AudioTempDir&) = delete;
  AudioTempDir& operator=(const AudioTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `text` to the file `name` under the folder, making the folders on the way.
  std::filesystem::path write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace hv::audio::testing

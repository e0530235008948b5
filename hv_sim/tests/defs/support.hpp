// Helpers of the definition tests: fixture files, reading failures, a captured notice sink,
// temporary folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "hv_json/record.hpp"
#include "hv_sim/defs/notice.hpp"

namespace hv::sim::def_testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string fixture(std::string_view relative) {
  return read_file(std::filesystem::path(HV_TEST_FIXTURES) / relative);
}

// A ship document of the fixtures.
inline std::string ship_fixture(std::string_view name) { return fixture(std::string("ships/").append(name)); }

// The failure text of reading `text` as a T document, or "(read without error)".
template <class T>
std::string read_error(std::string_view text) {
  auto r = hv::json::read_document<T>(text);
  if (r) return "(read without error)";
  return r.error();
}

// Collects the definition notices while it lives, then puts the previous sink back.
class NoticeCapture {
 public:
  NoticeCapture() {
    previous_ = set_definition_notice_sink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~NoticeCapture() { set_definition_notice_sink(std::move(previous_)); }
  NoticeCapture(const NoticeCapture&) = delete;
  NoticeCapture& operator=(const NoticeCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
  NoticeSink previous_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hv_defs_XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

  // Writes `text` at `relative`, making the folders on the way.
  std::filesystem::path write(std::string_view relative, std::string_view text) const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    EXPECT_TRUE(out.good()) << file;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace hv::sim::def_testing

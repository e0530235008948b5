// Helpers of the map tests: small map documents, the texts a map fails with, and a fresh pair of
// mods and data folders.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "hv_sim/maps/map.hpp"

namespace hv::sim::map_testing {

// A map of format `version` with two good spawn points and the given extra members.
inline std::string doc(uint32_t version, std::string_view extra = "") {
  return fmt::format(
      R"({{"schema_version": {}, "name": "t", "spawn_points": [[[0, 0, 0], 0], [[10, 0, 0], 90, 1]]{}{}}})",
      version, extra.empty() ? "" : ", ", extra);
}

// The map's failure text, or "(accepted)".
inline std::string error_of(std::string_view text) {
  auto m = parse_map_def(text);
  return m ? std::string("(accepted)") : m.error();
}

// A reading failure without its " at line L column C" (the JSON layer's own tests pin positions).
inline std::string read_error_of(std::string_view text) {
  std::string e = error_of(text);
  const size_t at = e.rfind(" at line ");
  return at == std::string::npos ? e + " (no position)" : e.substr(0, at);
}

// "[item, item, ...]" with n items.
inline std::string list_of(size_t n, std::string_view item) {
  std::string out = "[";
  for (size_t k = 0; k < n; ++k) {
    if (k) out += ", ";
    out += item;
  }
  return out + "]";
}

struct Case {
  std::string text;
  std::string error;  // empty: the map passes
};

// Each map fails with its error, or passes where the error is empty.
inline void expect_cases(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error.empty() ? "(accepted)" : c.error) << c.text;
}

// Each map fails to read with its error (the position left out).
inline void expect_read_errors(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(read_error_of(c.text), c.error) << c.text;
}

// A fresh folder with "mods/maps" and "data/maps", removed at the end.
class MapFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hv_maps_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    std::filesystem::create_directories(mods() / "maps");
    std::filesystem::create_directories(data() / "maps");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path mods() const { return root_ / "mods"; }
  std::filesystem::path data() const { return root_ / "data"; }

  // Writes a file, making the folders on the way.
  static void write(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static void write(const std::filesystem::path& p, std::string_view text) {
    write(p, std::vector<uint8_t>(text.begin(), text.end()));
  }

  std::filesystem::path root_;
};

}  // namespace hv::sim::map_testing

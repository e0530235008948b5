// A small data folder for the editor tests: the shipped weapons and parts, two of the shipped ships
// (fighter and interceptor) and one map, beside an empty mods folder, all under one temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "hv_client/mesh/folders.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client::testing {

class EditorFolders {
 public:
  EditorFolders() {
    namespace fs = std::filesystem;
    const fs::path shipped = find_data_folder();
    fs::create_directories(data() / "ships");
    fs::create_directories(data() / "maps");
    fs::create_directories(mods());
    fs::copy(shipped / "weapons", data() / "weapons", fs::copy_options::recursive);
    fs::copy(shipped / "parts", data() / "parts", fs::copy_options::recursive);
    for (const std::string_view ship : {"fighter", "interceptor"}) {
      const std::string file = std::string(ship) + ".json";
      fs::copy_file(shipped / "ships" / file, data() / "ships" / file);
    }
    fs::copy_file(shipped / "maps" / "duel.json", data() / "maps" / "duel.json");
  }

  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path mods() const { return dir_.path() / "mods"; }

  // Writes `text` to `<folder>/<relative>`, making the folders it needs.
  static void put(const std::filesystem::path& folder, const std::string& relative, const std::string& text) {
    const std::filesystem::path path = folder / relative;
    std::filesystem::create_directories(path.parent_path());
    hv::rating::testing::write_file(path.string(), text);
  }

 private:
  hv::rating::testing::TempDir dir_;
};

}  // namespace hv::client::testing

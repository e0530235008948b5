// Renders the menu's backdrop pictures from the game's own maps into a folder (by default the
// checkout's data/ui/backdrops), at the sizes the client builds in. Usage:
//   make_backdrop_pictures [--data <data folder>] [--out <folder>] [--only <picture name>]
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "hv_client/capture/backdrop_shots.hpp"
#include "hv_client/mesh/folders.hpp"

int main(int argc, char** argv) {
  std::filesystem::path data;
  std::filesystem::path out;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (i + 1 < argc && a == "--data") {
      data = argv[++i];
    } else if (i + 1 < argc && a == "--out") {
      out = argv[++i];
    } else if (i + 1 < argc && a == "--only") {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: make_backdrop_pictures [--data <folder>] [--out <folder>] [--only <name>]\n");
      return 2;
    }
  }
  if (data.empty()) data = hv::client::find_data_folder();
  if (out.empty()) out = data / "ui" / "backdrops";
  auto device = hv::client::create_headless_device();
  if (!device) {
    std::fprintf(stderr, "make_backdrop_pictures: no headless GPU device\n");
    return 1;
  }
  auto made = hv::client::make_backdrop_pictures(*device, data, out, only, [](std::string_view line) {
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  });
  if (!made) {
    std::fprintf(stderr, "make_backdrop_pictures: %s\n", made.error().c_str());
    return 1;
  }
  return 0;
}

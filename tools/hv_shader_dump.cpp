// Writes every shader variant the client composes into a folder, one file per variant with the
// extension glslangValidator reads the stage from. The build checks them all.
#include "hv_client/render/shader_variants.hpp"
#include "hv_client/gpu/types.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hv_shader_dump <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::set<std::string> names;
  for (const auto& v : hv::client::all_shader_variants()) {
    if (!names.insert(v.name).second) {
      std::fprintf(stderr, "hv_shader_dump: variant %s twice\n", v.name.c_str());
      return 1;
    }
    const char* ext = v.stage == hv::gpu::ShaderStage::kVertex     ? ".vert"
                      : v.stage == hv::gpu::ShaderStage::kFragment ? ".frag"
                                                                   : ".comp";
    std::ofstream out(dir / (v.name + ext), std::ios::binary);
    out << v.source;
    if (!out) {
      std::fprintf(stderr, "hv_shader_dump: cannot write %s\n", (dir / (v.name + ext)).c_str());
      return 1;
    }
  }
  return 0;
}

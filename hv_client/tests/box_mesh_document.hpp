// A mesh definition document of `boxes` unit boxes in a row (12 triangles each), for tests that
// write mesh files and count what comes back.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace hv::client::test {

inline std::string box_mesh_document(std::string_view id, int boxes) {
  std::string parts;
  for (int i = 0; i < boxes; ++i) {
    parts += fmt::format(R"({}{{"op": "box", "half": [1, 1, 1], "at": [{}, 0, 0], "color": [1, 1, 1]}})",
                         i ? ", " : "", 3 * i);
  }
  return fmt::format(R"({{"id": "{}", "class": "prop", "parts": [{}]}})", id, parts);
}

}  // namespace hv::client::test

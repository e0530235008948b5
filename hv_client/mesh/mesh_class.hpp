// The class of a mesh definition: what the mesh is for, and how many triangles it may have.
#pragma once

#include <cstdint>
#include <string_view>

namespace hv::client {

enum class MeshClass : uint8_t {
  fighter = 0,
  light = 1,
  heavy = 2,
  support = 3,
  cockpit = 4,
  corvette = 5,
  frigate = 6,
  capital = 7,
  prop = 8,
  effect = 9,
  backdrop = 10,
};

inline constexpr std::string_view mesh_class_name(MeshClass c) {
  switch (c) {
    case MeshClass::fighter: return "fighter";
    case MeshClass::light: return "light";
    case MeshClass::heavy: return "heavy";
    case MeshClass::support: return "support";
    case MeshClass::cockpit: return "cockpit";
    case MeshClass::corvette: return "corvette";
    case MeshClass::frigate: return "frigate";
    case MeshClass::capital: return "capital";
    case MeshClass::prop: return "prop";
    case MeshClass::effect: return "effect";
    case MeshClass::backdrop: return "backdrop";
  }
  return "fighter";
}

// The most triangles a mesh of the class may hold: what a frame can afford to draw of it, with
// many fighters on screen and only a few capital ships.
inline constexpr uint64_t mesh_class_triangle_ceiling(MeshClass c) {
  switch (c) {
    case MeshClass::fighter: return 8000;
    case MeshClass::light: return 9000;
    case MeshClass::heavy: return 10000;
    case MeshClass::support: return 14000;
    case MeshClass::cockpit: return 12000;
    case MeshClass::corvette: return 20000;
    case MeshClass::frigate: return 40000;
    case MeshClass::capital: return 120000;
    case MeshClass::prop: return 1200;
    case MeshClass::effect: return 400;
    case MeshClass::backdrop: return 12000;
  }
  return 8000;
}

}  // namespace hv::client

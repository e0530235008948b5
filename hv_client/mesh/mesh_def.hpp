// A mesh definition: one JSON document in a `meshes` folder describing a flat-shaded mesh (a ship,
// a cockpit, a prop, an effect or the sky backdrop) by its parts. Read once and strictly: the
// first problem ends the read with one text naming the file and the place in the document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/mesh/flat_vertex.hpp"
#include "hv_client/mesh/instruments.hpp"
#include "hv_client/mesh/mesh_class.hpp"
#include "hv_client/mesh/moving_parts.hpp"
#include "hv_client/mesh/readers.hpp"

namespace hv::client {

// The largest mesh definition file read: a capital hull at its triangle ceiling, written out
// part by part, stays well inside it.
inline constexpr std::uintmax_t kMaxMeshFileBytes = 4u << 20;
inline constexpr size_t kMaxMeshEngines = 4;
// The only document layout this game reads.
inline constexpr uint64_t kMeshSchemaVersion = 1;

struct MeshDef {
  std::string id;
  MeshClass mesh_class = MeshClass::fighter;
  std::vector<Vec3f> engines;               // at most 4
  std::optional<std::string> interior;      // another cockpit mesh; cockpits only
  std::optional<std::string> model;         // a model file's name; cockpits only
  std::optional<CockpitInstruments> instruments;  // cockpits only
  std::vector<MovingPart> moving_parts;     // cockpits only
  std::optional<Vec3f> sun_direction;       // unit; backdrops only, and every backdrop has one
  FlatTriangles triangles;                  // never empty
  std::vector<std::vector<Vec3f>> frame_lines;

  bool operator==(const MeshDef&) const = default;
};

// The class of that exact name, or none.
std::optional<MeshClass> mesh_class_from_name(std::string_view name);

// Reads the document `text`; `name` (the file name, "fighter.json") stands in every message.
// A key written twice in any object of the document is refused with the JSON reader's failures,
// since which of the two values counts would otherwise depend on the reader.
MeshResult<MeshDef> parse_mesh_definition(std::string_view name, std::string_view text);

}  // namespace hv::client

// The map document: one `MapDef` per map, read from JSON (or from the line-based ".map" form,
// which becomes the same document), checked as a whole, and written back as pretty JSON.
//
// Every record type lives in its own header beside this one (spawn.hpp, objects.hpp,
// sky.hpp, ...). A record whose reader has not landed yet is a `RawRecord` (raw.hpp):
// held as the document gave it and written back unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/cover.hpp"
#include "hv_sim/maps/crack.hpp"
#include "hv_sim/maps/fog.hpp"
#include "hv_sim/maps/grade.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/objects.hpp"
#include "hv_sim/maps/pylons.hpp"
#include "hv_sim/maps/sky.hpp"
#include "hv_sim/maps/spawn.hpp"
#include "hv_sim/maps/terrain.hpp"
#include "hv_sim/maps/well.hpp"
#include "hv_sim/maps/wreck.hpp"

namespace hv::sim {

// The newest map format this game reads. Each version added keys: 2 dust, clouds and the model
// fields of objects; 3 hollow objects and liners; 4 the well and the wreck; 5 pylons and the
// habitat; 6 the crack; 7 cover clouds; 8 terrain.
inline constexpr uint32_t kNewestMapSchema = 8;
inline constexpr uint32_t kMaxDustCount = 20000;

// One map. Fields are in document order, which is also the order they are written in. Absent
// optional records are none; absent lists are empty.
struct MapDef {
  uint32_t schema_version = 1;  // kept as read; writing never raises it
  std::string name;             // the map's own name, free text
  std::vector<SpawnPoint> spawn_points;
  std::optional<Bounds> bounds;
  std::vector<MapObject> objects;
  std::optional<GradeDef> grade;
  std::optional<SkyDef> sky;
  std::optional<FogDef> fog;
  std::vector<CapitalSpawn> capitals;
  std::optional<uint32_t> dust_count;
  std::vector<CloudDef> clouds;
  std::vector<Liner> liners;
  std::optional<BlackHoleDef> well;  // also read as `black_hole`, always written as `well`
  std::optional<WreckDef> wreck;
  std::vector<PylonDef> pylons;
  std::optional<HabitatDef> habitat;
  std::optional<CrackDef> crack;
  std::vector<CoverCloud> cover;
  std::optional<TerrainDef> terrain;
  std::optional<std::string> ambience_bed;  // sound bed looped as the map's ambience

  bool operator==(const MapDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<MapDef>);

// Reads a whole map document and checks it: the reading rules, then the format version and the
// rules of every record in their fixed order. The first failure is the only one returned; every
// failure text begins with "map: ". Reads no file.
std::expected<MapDef, std::string> parse_map_def(std::string_view text);

// The map's canonical pretty JSON text, ending with a line feed. A map that passed
// `parse_map_def` reads back equal from it.
std::string write_map_def(const MapDef& map);

}  // namespace hv::sim

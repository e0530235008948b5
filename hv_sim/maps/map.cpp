#include "hv_sim/maps/map.hpp"

#include <fmt/format.h>

#include "hv_json/control_chars.hpp"
#include "hv_json/ids.hpp"
#include "hv_json/reader.hpp"
#include "hv_json/record.hpp"
#include "hv_sim/maps/raw_json.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

const RecordSpec& json_record(Tag<MapDef>) {
  static const RecordSpec spec("MapDef", {
      field<&MapDef::schema_version>("schema_version"),
      field<&MapDef::name>("name").required(),
      field<&MapDef::spawn_points>("spawn_points").required(),
      field<&MapDef::bounds>("bounds"),
      field<&MapDef::objects>("objects"),
      field<&MapDef::grade>("grade"),
      field<&MapDef::sky>("sky"),
      field<&MapDef::fog>("fog"),
      field<&MapDef::capitals>("capitals").skip_if_empty(),
      field<&MapDef::dust_count>("dust_count"),
      field<&MapDef::clouds>("clouds").skip_if_empty(),
      field<&MapDef::liners>("liners").skip_if_empty(),
      field<&MapDef::well>("well").with_alias("black_hole"),
      field<&MapDef::wreck>("wreck"),
      field<&MapDef::pylons>("pylons").skip_if_empty(),
      field<&MapDef::habitat>("habitat"),
      field<&MapDef::crack>("crack"),
      field<&MapDef::cover>("cover").skip_if_empty(),
      field<&MapDef::terrain>("terrain"),
      field<&MapDef::ambience_bed>("ambience_bed"),
  });
  return spec;
}

namespace {

bool valid_ambience_bed(std::string_view bed) {
  if (bed.empty() || bed.size() > 64) return false;
  for (char c : bed) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Objects in two passes: every object's sphere first, then object by object the model fields
// with their version gate.
MapCheck check_objects(const MapDef& m) {
  for (size_t k = 0; k < m.objects.size(); ++k) {
    if (auto r = check_object_sphere(m.objects[k], k); !r) return r;
  }
  for (size_t k = 0; k < m.objects.size(); ++k) {
    if (auto r = check_object_model(m.objects[k], k, m.schema_version); !r) return r;
  }
  return {};
}

// Hollow objects and liners came into the format together, in version 3.
MapCheck check_hollow_and_liners(const MapDef& m) {
  if (m.schema_version <= 2) {
    bool any_hollow = false;
    for (const MapObject& o : m.objects) any_hollow = any_hollow || o.hollow.has_value();
    if (any_hollow || !m.liners.empty()) {
      return fail("map: 'hollow' and 'liners' need \"schema_version\": 3");
    }
    return {};
  }
  if (m.liners.size() > kMaxLiners) {
    return fail(fmt::format("map: field 'liners' must have {} or fewer", kMaxLiners));
  }
  for (size_t k = 0; k < m.liners.size(); ++k) {
    if (auto r = check_liner(m.liners[k], k); !r) return r;
  }
  return {};
}

MapCheck check_ambience_bed(const MapDef& m) {
  if (m.ambience_bed && !valid_ambience_bed(*m.ambience_bed)) {
    // describe_string gives `string "..."`: the message quotes only the text.
    const std::string quoted = hv::json::describe_string(*m.ambience_bed).substr(7);
    return fail(fmt::format(
        "map: field 'ambience_bed' must be 1 to 64 characters of a-z, 0-9 and _ (it is {})", quoted));
  }
  return {};
}

MapCheck check_dust_count(const MapDef& m) {
  if (!m.dust_count) return {};
  if (m.schema_version < 2) return fail("map: field 'dust_count' needs \"schema_version\": 2");
  if (*m.dust_count > kMaxDustCount) {
    return fail(fmt::format("map: field 'dust_count' must be {} or fewer", kMaxDustCount));
  }
  return {};
}

MapCheck check_clouds(const MapDef& m) {
  if (m.clouds.empty()) return {};
  if (m.schema_version < 2) return fail("map: field 'clouds' needs \"schema_version\": 2");
  if (m.clouds.size() > kMaxClouds) {
    return fail(fmt::format("map: field 'clouds' must have {} or fewer", kMaxClouds));
  }
  for (size_t k = 0; k < m.clouds.size(); ++k) {
    if (auto r = check_cloud(m.clouds[k], k); !r) return r;
  }
  return {};
}

MapCheck check_pylons(const MapDef& m) {
  if (m.pylons.empty()) return {};
  if (m.schema_version < 5) return fail("map: 'pylons' need \"schema_version\": 5");
  if (m.pylons.size() > kMaxPylons) {
    return fail(fmt::format("map: pylons holds at most {} towers", kMaxPylons));
  }
  for (size_t k = 0; k < m.pylons.size(); ++k) {
    if (auto r = validate_pylon(m.pylons[k], k); !r) return r;
  }
  return {};
}

MapCheck check_cover(const MapDef& m) {
  if (m.cover.empty()) return {};
  if (m.schema_version < 7) return fail("map: 'cover' needs \"schema_version\": 7");
  if (m.cover.size() > kMaxCoverClouds) {
    return fail(fmt::format("map: 'cover' holds at most {} clouds", kMaxCoverClouds));
  }
  for (size_t k = 0; k < m.cover.size(); ++k) {
    if (auto r = validate_cover_cloud(m.cover[k], k); !r) return r;
  }
  return {};
}

// Every rule of the map in its fixed order; the first failure ends the check. A list's count is
// tested before any of its records, so an oversized list is refused without walking it. Records
// held raw (raw.hpp) have only their presence and count tested here; their own rules join
// this sequence at the places marked when their readers land.
MapCheck check_map(const MapDef& m) {
  const uint32_t w = m.schema_version;
  if (auto f = hv::json::schema_version_failure(w, kNewestMapSchema)) {
    return fail(fmt::format("map: field 'schema_version' {}", *f));
  }
  if (auto r = check_spawn_point_count(m.spawn_points); !r) return r;
  if (m.bounds) {
    if (auto r = check_bounds(*m.bounds); !r) return r;
  }
  // Objects: positions and radii of all objects, then each object's model fields.
  if (auto r = check_objects(m); !r) return r;
  // Then hollow objects and the liners, with each liner's sphere.
  if (auto r = check_hollow_and_liners(m); !r) return r;
  if (auto r = check_ambience_bed(m); !r) return r;
  if (auto r = check_dust_count(m); !r) return r;
  // Clouds: version and count, then each cloud's own rules.
  if (auto r = check_clouds(m); !r) return r;
  // Only the version is tested here; the well's own rules come after the pylons and the wreck's
  // after the crack.
  if ((m.well || m.wreck) && w < 4) return fail("map: 'well' and 'wreck' need \"schema_version\": 4");
  // Pylons: version and count, then each tower's rules.
  if (auto r = check_pylons(m); !r) return r;
  // The well's own rules.
  if (m.well) {
    if (auto r = validate_well(*m.well); !r) return r;
  }
  // Cover clouds: version and count, then each cloud's rules.
  if (auto r = check_cover(m); !r) return r;
  // The crack: version, then its own rules.
  if (m.crack && w < 6) return fail("map: 'crack' needs \"schema_version\": 6");
  if (m.crack) {
    if (auto r = validate_crack(*m.crack); !r) return r;
  }
  // The wreck's own rules.
  if (m.wreck) {
    if (auto r = validate_wreck(*m.wreck); !r) return r;
  }
  // The terrain: version, then its own rules, then (with bounds) that it lies inside the box.
  if (m.terrain) {
    if (w < 8) return fail("map: 'terrain' needs \"schema_version\": 8");
    if (auto r = validate_terrain_def(*m.terrain); !r) return r;
    if (m.bounds) {
      if (auto r = check_terrain_in_bounds(*m.terrain, *m.bounds); !r) return r;
    }
  }
  // The habitat: version, then its own rules.
  if (m.habitat && w < 5) return fail("map: 'habitat' needs \"schema_version\": 5");
  if (m.habitat) {
    if (auto r = validate_habitat(*m.habitat); !r) return r;
  }
  // The grade's, the sky's and the fog's own rules, in that order.
  if (m.grade) {
    if (auto r = validate_grade(*m.grade); !r) return r;
  }
  if (m.sky) {
    if (auto r = validate_sky(*m.sky); !r) return r;
  }
  if (m.fog) {
    if (auto r = validate_fog(*m.fog); !r) return r;
  }
  for (size_t k = 0; k < m.capitals.size(); ++k) {
    if (auto r = check_capital_spawn(m.capitals[k], k); !r) return r;
  }
  for (size_t k = 0; k < m.spawn_points.size(); ++k) {
    if (auto r = check_spawn_point(m.spawn_points[k], k); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<MapDef, std::string> parse_map_def(std::string_view text) {
  // The messages may quote the document's own keys and names: escaped, each stays one line.
  auto read = hv::json::read_document<MapDef>(text);
  if (!read) return std::unexpected(hv::escape_control_chars("map: " + read.error()));
  // A well's `zones_m` is only a shorthand for its named radii: folded here, before any rule, so
  // the rules test the radii as folded and the map writes back without it.
  if (read->well) fold_well_zones(*read->well);
  if (auto r = check_map(*read); !r) return std::unexpected(hv::escape_control_chars(r.error()));
  return read;
}

std::string write_map_def(const MapDef& map) { return hv::json::write_pretty(map); }

}  // namespace hv::sim

/*
 * Reads one mesh definition from JSON text. The text is parsed into a value tree, then walked
 * again with a streaming parser to refuse repeated keys. The top-level keys and the schema version
 * are checked, and the fields are read in a fixed order: id, class, palette, engines, interior,
 * model, instruments, moving parts, sun direction, then parts. That order decides which error is
 * reported first. The palette is stored in the read context before the parts are built from it,
 * and the triangles and frame lines of the build state make up the result.
 */
#include "hv_client/mesh/mesh_def.hpp"
#include "hv_client/mesh/readers.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "hv_client/mesh/part_builder.hpp"
#include "hv_client/mesh/vec3f.hpp"
#include "hv_json/ids.hpp"
#include "hv_json/reader.hpp"
#include "hv_json/value.hpp"

namespace hv::client {

namespace {

using json::Value;

// The list is in alphabetical order, and a top-level key outside it fails the file, so a new top
// field must be added here.
constexpr std::string_view kTopKeys[] = {"class",   "engines",    "id",           "instruments",  "interior", "model",
                                         "moving_parts", "palette", "parts", "schema_version", "sun_direction"};

// Messages read "mesh <name>: <message>".
std::unexpected<std::string> fail_top(const MeshReadContext& ctx, std::string_view message) {
  return std::unexpected(fmt::format("mesh {}: {}", ctx.name, message));
}

// Walks one value of an already well-formed document and fails the parser at the first key that
// an object holds twice. Nesting is bounded by the parser's own depth limit.
bool refuse_repeated_keys(json::Parser& p) {
  // A list is walked element by element and any other plain value is skipped. An object keeps its
  // own set of keys, so the same key in two sibling objects is allowed. The result is true only
  // when this value was read without failure and closed properly.
  const int c = p.peek_ws();
  if (c == '[') {
    if (!p.enter()) return false;
    bool first = true;
    int r = 0;
    while ((r = p.next_element(first)) > 0) {
      if (!refuse_repeated_keys(p)) break;
    }
    p.leave();
    return !p.failed() && p.end_array();
  }
  if (c != '{') return p.skip_value();
  if (!p.enter()) return false;
  std::set<std::string, std::less<>> seen;
  bool first = true;
  std::string scratch;
  std::string_view key;
  int r = 0;
  while ((r = p.next_key(first, scratch, key)) > 0) {
    if (!seen.emplace(key).second) {
      p.fail(fmt::format("duplicate field `{}`", key));
      p.fix_position();
      break;
    }
    if (!p.parse_colon() || !refuse_repeated_keys(p)) break;
  }
  p.leave();
  return !p.failed() && p.end_object();
}

// The first pass builds the tree, and the second only checks for repeated keys. Both failures
// carry the same "not valid JSON" prefix.
MeshResult<Value> read_document(const MeshReadContext& ctx, std::string_view text) {
  auto value = json::parse_value(text);
  if (!value) return fail_top(ctx, fmt::format("not valid JSON: {}", value.error()));
  json::Parser p(text);
  if (!refuse_repeated_keys(p)) return fail_top(ctx, fmt::format("not valid JSON: {}", p.error()));
  return std::move(*value);
}

// The alphabetically smallest unknown key is reported, so the message does not depend on the order
// of keys in the file; "zeta" and "alpha" both unknown report "alpha".
MeshResult<void> check_top_keys(const MeshReadContext& ctx, const Value& root) {
  std::optional<std::string_view> first_unknown;
  for (const Value::Entry& e : *root.as_object()) {
    const std::string_view key = e.first.view();
    if (std::find(std::begin(kTopKeys), std::end(kTopKeys), key) != std::end(kTopKeys)) continue;
    if (!first_unknown || key < *first_unknown) first_unknown = key;
  }
  if (first_unknown) return fail_top(ctx, fmt::format("unknown field `{}`", *first_unknown));
  return {};
}

// A file without `schema_version` passes.
MeshResult<void> check_schema_version(const MeshReadContext& ctx, const Value& root) {
  const Value* version = root.find("schema_version");
  if (version == nullptr) return {};
  const std::optional<json::Number> n = version->as_number();
  // Only a whole non-negative number is a version; anything else was never one and counts as 1.
  if (!n || n->kind != json::Number::Kind::U64 || n->u == kMeshSchemaVersion) return {};
  return fail_top(ctx, fmt::format("schema_version {} is not one this game reads (it reads {})", n->u,
                                   kMeshSchemaVersion));
}

// A field that is absent and a field that is not a string give the same message.
MeshResult<std::string> read_string_field(const MeshReadContext& ctx, const Value& root, std::string_view key) {
  const Value* v = root.find(key);
  const std::optional<std::string_view> text = v != nullptr ? v->as_string() : std::nullopt;
  if (!text) return fail_top(ctx, fmt::format("missing string field `{}`", key));
  return std::string(*text);
}

// The list of valid names walks the enum from 0 to `backdrop`, so it relies on the values being
// contiguous.
MeshResult<MeshClass> read_class(const MeshReadContext& ctx, const Value& root) {
  std::string name;
  HV_READ(name, read_string_field(ctx, root, "class"));
  if (auto c = mesh_class_from_name(name)) return *c;
  std::string all;
  for (uint8_t k = 0; k <= static_cast<uint8_t>(MeshClass::backdrop); ++k) {
    if (k != 0) all.append(", ");
    all.append(mesh_class_name(static_cast<MeshClass>(k)));
  }
  return fail_top(ctx, fmt::format("class `{}` is not one of {}", name, all));
}

// Entries are read in name order, so the first bad colour reported has the smallest name. The
// negated range test also rejects NaN. Colours go into `ctx.palette`, where later readers of the
// context find them.
MeshResult<void> read_palette(MeshReadContext& ctx, const Value& root) {
  const Value* palette = root.find("palette");
  if (palette == nullptr) return {};
  const Value::Entries* entries = palette->as_object();
  if (entries == nullptr) return mesh_fail(ctx, "palette", "must be an object of name: [r, g, b]");
  std::vector<const Value::Entry*> sorted;
  sorted.reserve(entries->size());
  for (const Value::Entry& e : *entries) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(),
            [](const Value::Entry* a, const Value::Entry* b) { return a->first.view() < b->first.view(); });
  for (const Value::Entry* e : sorted) {
    const std::string at = field_place("palette", e->first.view());
    Vec3f colour{};
    HV_READ(colour, read_vec3(ctx, e->second, at));
    for (const float ch : colour) {
      if (!(ch >= 0.0f && ch <= 1.0f)) return mesh_fail(ctx, at, "colour channels run from 0 to 1");
    }
    ctx.palette.insert_or_assign(std::string(e->first.view()), colour);
  }
  return {};
}

// The count is checked before any element is read, so an over-long list fails without element
// errors.
MeshResult<std::vector<Vec3f>> read_engines(const MeshReadContext& ctx, const Value& root) {
  std::vector<Vec3f> out;
  const Value* engines = root.find("engines");
  if (engines == nullptr) return out;
  const Value::Elements* items = engines->as_array();
  if (items == nullptr) return mesh_fail(ctx, "engines", "must be a list of [x, y, z]");
  if (items->size() > kMaxMeshEngines) return mesh_fail(ctx, "engines", fmt::format("at most {} engines", kMaxMeshEngines));
  for (size_t i = 0; i < items->size(); ++i) {
    Vec3f p{};
    HV_READ(p, read_vec3(ctx, (*items)[i], index_place("engines", i)));
    out.push_back(p);
  }
  return out;
}

// `interior` and `model`: a name, and only on a cockpit. The name rule comes first, so a value that
// is not a name is reported as such on any class.
MeshResult<std::optional<std::string>> read_cockpit_name(const MeshReadContext& ctx, const Value& root,
                                                         MeshClass c, std::string_view key,
                                                         std::string_view not_cockpit, std::string_view not_name) {
  // An absent key is an empty optional, not a failure.
  const Value* v = root.find(key);
  if (v == nullptr) return std::optional<std::string>{};
  const std::optional<std::string_view> text = v->as_string();
  if (!text || !json::is_valid_def_id(*text)) return mesh_fail(ctx, key, not_name);
  if (c != MeshClass::cockpit) return mesh_fail(ctx, key, not_cockpit);
  return std::optional<std::string>{std::string(*text)};
}

// Only a `backdrop` mesh may have a sun direction, and it must. The vector is normalised: [0, 3,
// 4] has length 5 and becomes [0, 0.6, 0.8]. A length below 0.001, or NaN, is refused.
MeshResult<std::optional<Vec3f>> read_sun_direction(const MeshReadContext& ctx, const Value& root, MeshClass c) {
  const Value* v = root.find("sun_direction");
  if (c != MeshClass::backdrop) {
    if (v != nullptr) return mesh_fail(ctx, "sun_direction", "only a `backdrop` mesh has a sun direction");
    return std::optional<Vec3f>{};
  }
  if (v == nullptr) return mesh_fail(ctx, "sun_direction", "a `backdrop` mesh needs a sun direction");
  Vec3f d{};
  HV_READ(d, read_vec3(ctx, *v, "sun_direction"));
  const float length = std::sqrt(v3::dot(d, d));
  if (!(length >= 0.001f)) return mesh_fail(ctx, "sun_direction", "must not be zero");
  return std::optional<Vec3f>{Vec3f{d[0] / length, d[1] / length, d[2] / length}};
}

}  // namespace

// A case-sensitive linear search over every class in enum order.
std::optional<MeshClass> mesh_class_from_name(std::string_view name) {
  for (uint8_t k = 0; k <= static_cast<uint8_t>(MeshClass::backdrop); ++k) {
    if (mesh_class_name(static_cast<MeshClass>(k)) == name) return static_cast<MeshClass>(k);
  }
  return std::nullopt;
}

// Instruments and moving parts are refused on any class but `cockpit` before their contents are
// read. `parts` is required, and a build that yields no triangles fails. The frame lines are moved
// out of the build state once the build succeeds.
MeshResult<MeshDef> parse_mesh_definition(std::string_view name, std::string_view text) {
  MeshReadContext ctx;
  ctx.name = std::string(name);
  Value root;
  HV_READ(root, read_document(ctx, text));
  if (root.as_object() == nullptr) return fail_top(ctx, "the top level must be an object");
  if (auto r = check_top_keys(ctx, root); !r) return std::unexpected(std::move(r.error()));
  if (auto r = check_schema_version(ctx, root); !r) return std::unexpected(std::move(r.error()));

  MeshDef def;
  HV_READ(def.id, read_string_field(ctx, root, "id"));
  HV_READ(def.mesh_class, read_class(ctx, root));
  if (auto r = read_palette(ctx, root); !r) return std::unexpected(std::move(r.error()));
  HV_READ(def.engines, read_engines(ctx, root));
  HV_READ(def.interior, read_cockpit_name(ctx, root, def.mesh_class, "interior", "only a `cockpit` mesh has an interior",
                                          "must be the name of a mesh (lowercase letters, digits and underscores)"));
  HV_READ(def.model,
          read_cockpit_name(ctx, root, def.mesh_class, "model", "only a `cockpit` mesh has a model",
                            "must be the name of a model file (lowercase letters, digits and underscores)"));
  if (const Value* instruments = root.find("instruments")) {
    if (def.mesh_class != MeshClass::cockpit) return mesh_fail(ctx, "instruments", "only a `cockpit` mesh has instruments");
    HV_READ(def.instruments, parse_instruments(ctx, *instruments));
  }
  if (const Value* moving = root.find("moving_parts")) {
    if (def.mesh_class != MeshClass::cockpit) {
      return mesh_fail(ctx, "moving_parts", "only a `cockpit` mesh has moving parts");
    }
    HV_READ(def.moving_parts, parse_moving_parts(ctx, *moving));
  }
  HV_READ(def.sun_direction, read_sun_direction(ctx, root, def.mesh_class));

  const Value* parts = root.find("parts");
  if (parts == nullptr) return fail_top(ctx, "missing field `parts`");
  MeshBuildState state = mesh_build_state(def.mesh_class, def.sun_direction);
  auto built = build_mesh_parts(ctx, state, def.mesh_class, *parts, "parts", 0, def.triangles);
  if (!built) return std::unexpected(std::move(built.error()));
  if (def.triangles.empty()) return mesh_fail(ctx, "parts", "the mesh has no triangles");
  def.frame_lines = std::move(state.frame_lines);
  return def;
}


}  // namespace hv::client

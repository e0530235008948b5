// The hull document: a ship's hull mesh definition kept as a generic JSON tree while the ship
// editor changes it, so that every key the editor does not use survives editing and saving.
//
// Parts carry no identifiers; they are addressed by index paths through nested `parts` arrays
// ([i] is the i-th root part, [i, j] the j-th child of root part i), which shift when parts are
// inserted or removed. Every object of the document keeps its keys in byte order, so the text made
// from it lists them alphabetically whatever order the file had.
//
// Only reading and building report errors. Every other operation treats a path that leads nowhere,
// a part that is no box or a value of the wrong type as nothing to do: no edit can damage the rest
// of the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/mesh/flat_vertex.hpp"
#include "hv_client/mesh/mesh_def.hpp"
#include "hv_json/value.hpp"

namespace hv::client {

using HullPath = std::vector<size_t>;

struct HullDocument {
  // An object with a `parts` array, its objects' keys in byte order.
  json::Value root;
  bool operator==(const HullDocument&) const = default;
};

struct HullPartRef {
  HullPath path;
  std::string op;         // the part's `op`, "?" when it has none
  bool mirrored = false;  // a child of a "mirror_x" group
  bool operator==(const HullPartRef&) const = default;
};

// The two vectors of a box part.
enum class HullBoxKey : uint8_t { at, half };

// What a part whose colour cannot be read reports, and the colour of a new box.
inline constexpr Colour kHullDefaultColour{0.6f, 0.62f, 0.66f};
// Box coordinates are kept within this distance of the origin, box half sizes at least kHullMinHalf.
inline constexpr float kHullCoordinateLimit = 4000.0f;
inline constexpr float kHullMinHalf = 0.01f;

// "not valid JSON: {}" with the parser's message, or "a mesh file needs a `parts` list".
std::expected<HullDocument, std::string> parse_hull_document(std::string_view text);

// A hull file, read with the mesh reader's size cap: the reader's failure text as it is (a missing
// file, a directory, a file too large, text that is not UTF-8), or parse_hull_document's.
std::expected<HullDocument, std::string> read_hull_document(const std::filesystem::path& path);

// The root parts in order; a "mirror_x" group is listed as its children (mirrored), and a group
// nested in a group is skipped.
std::vector<HullPartRef> list_hull_parts(const HullDocument& doc);
// "{n}: {op}" counting from 1, with " (both sides)" for a mirrored part.
std::vector<std::string> hull_part_labels(std::span<const HullPartRef> parts);

// The box's vector as 32-bit floats, or none when the path names no box or the key holds no
// array of at least three numbers.
std::optional<Vec3f> hull_box_vector(const HullDocument& doc, std::span<const size_t> path, HullBoxKey key);
// The part's colour, an array or a palette name; kHullDefaultColour when it cannot be read.
Colour hull_part_colour(const HullDocument& doc, std::span<const size_t> path);

// Sets component min(axis, 2) of a box's vector, clamped to the field's range, and writes the
// vector back rounded to four decimals. Nothing changes when the path names no box.
void set_hull_box_component(HullDocument& doc, std::span<const size_t> path, HullBoxKey key, size_t axis, float value);
// Stores the colour as the part's `color` array (replacing a palette name).
void set_hull_part_colour(HullDocument& doc, std::span<const size_t> path, const Colour& colour);

// Appends a default box, or a "mirror_x" group holding one box at [1, 0, 0]; the new box's path.
HullPath add_hull_box(HullDocument& doc, bool both_sides);
// Inserts a full copy right after the part (paths of length 1 or 2); the copy's path.
std::optional<HullPath> copy_hull_part(HullDocument& doc, std::span<const size_t> path);
// Removes the part (paths of length 1 or 2), and a group left empty with it; false when the path
// leads nowhere.
bool remove_hull_part(HullDocument& doc, std::span<const size_t> path);
// The `parts` array holding the part at a path of length 1 or 2, or null.
const json::Value* hull_sibling_list(const HullDocument& doc, std::span<const size_t> path);

void set_hull_id(HullDocument& doc, std::string_view id);
// Pretty JSON, two-space indent, one final line feed.
std::string hull_document_text(const HullDocument& doc);
// The document through the mesh definition reader, named "{id}.json" (".json" without an id).
MeshResult<MeshDef> build_hull_mesh(const HullDocument& doc);

// Each channel clamped to 0..1 and rounded to four decimals.
json::Value colour_to_json(const Colour& colour);

}  // namespace hv::client

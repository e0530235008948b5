/*
 * Keeps a hull mesh file as a generic JSON tree and edits it by rebuilding rather than mutating.
 * Each change copies the objects along the index path from the root down to the affected `parts`
 * array, applies a callable to that array, and swaps the rebuilt root into the document, so keys
 * the editor never touches are carried over as read. Parsing sorts every object's keys once, and
 * hull_doc_with_member inserts new keys at their byte-order position, so the root stays sorted
 * after every edit. Reads go through hull_doc_part_at and writes through hull_doc_edit_siblings,
 * which reports whether the edit took place. Numbers the editor writes pass through
 * hull_doc_rounded.
 */
#include "hv_client/mesh_edit/hull_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "hv_json/number.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/writer.hpp"

namespace hv::client {

namespace {

using json::Value;

// Every object of the tree with its keys in byte order (std::string compares bytes unsigned).
Value hull_doc_sorted(const Value& v) {
  if (const Value::Elements* items = v.as_array()) {
    Value::Array out;
    out.reserve(items->size());
    for (const Value& e : *items) out.push_back(hull_doc_sorted(e));
    return Value(std::move(out));
  }
  if (const Value::Entries* members = v.as_object()) {
    Value::Object out;
    out.reserve(members->size());
    for (const Value::Entry& m : *members) out.emplace_back(std::string(m.first.view()), hull_doc_sorted(m.second));
    // std::sort is not stable, so if a parsed object carried the same key twice, those members end
    // up in unspecified order among themselves.
    std::sort(out.begin(), out.end(), [](const Value::Member& a, const Value::Member& b) { return a.first < b.first; });
    return Value(std::move(out));
  }
  return v;
}

// `object` with member `key` set to `value`: replaced in place, or inserted where byte order puts it.
Value hull_doc_with_member(const Value& object, std::string_view key, Value value) {
  Value::Object out;
  const Value::Entries* members = object.as_object();
  out.reserve(members->size() + 1);
  bool placed = false;
  for (const Value::Entry& m : *members) {
    const std::string_view k = m.first.view();
    // Relies on `object` already having sorted keys. Example: inserting "half" into {at, color,
    // op} passes "at" and "color" and lands before "op"; setting "color" replaces that member
    // instead, because the equal key is skipped.
    if (!placed && key <= k) {
      out.emplace_back(std::string(key), std::move(value));
      placed = true;
      if (key == k) continue;
    }
    out.emplace_back(std::string(k), m.second);
  }
  // Reached when `key` sorts after every existing key, or the object is empty; the member is then
  // appended.
  if (!placed) out.emplace_back(std::string(key), std::move(value));
  return Value(std::move(out));
}

const Value::Elements* hull_doc_parts_of(const Value& holder) {
  const Value* parts = holder.find("parts");
  return parts == nullptr ? nullptr : parts->as_array();
}

// The part at the path, following `parts` arrays of any depth; null when the path leads nowhere.
const Value* hull_doc_part_at(const Value& root, std::span<const size_t> path) {
  // An empty path names no part, not even the root.
  if (path.empty()) return nullptr;
  const Value* holder = &root;
  for (const size_t k : path) {
    const Value::Elements* list = hull_doc_parts_of(*holder);
    if (list == nullptr || k >= list->size()) return nullptr;
    holder = &(*list)[k];
  }
  return holder;
}

// Rebuilds `holder` with the `parts` array reached through `rest` changed by `edit` (which gets that
// array as a list and returns false for nothing to do). None, and nothing built, when the path
// leads nowhere or the edit declines.
template <class Edit>
std::optional<Value> hull_doc_edited_holder(const Value& holder, std::span<const size_t> rest, Edit& edit) {
  const Value::Elements* list = hull_doc_parts_of(holder);
  if (list == nullptr) return std::nullopt;
  // The sibling list is copied so that the caller's tree is never modified in place; only the
  // holders along the path are rebuilt.
  Value::Array parts(list->begin(), list->end());
  if (rest.empty()) {
    if (!edit(parts)) return std::nullopt;
  } else {
    if (rest[0] >= parts.size()) return std::nullopt;
    // Example: with rest = [2], the root's parts are copied, this call recurses into part 2 with
    // an empty rest and edits part 2's own `parts`, then the rebuilt part 2 replaces the copy here
    // and the root is rebuilt around it.
    auto child = hull_doc_edited_holder(parts[rest[0]], rest.subspan(1), edit);
    if (!child) return std::nullopt;
    parts[rest[0]] = std::move(*child);
  }
  return hull_doc_with_member(holder, "parts", Value(std::move(parts)));
}

// Applies `edit` to the `parts` array that holds the part at `path` (the root's for a path of one).
template <class Edit>
bool hull_doc_edit_siblings(HullDocument& doc, std::span<const size_t> path, Edit edit) {
  if (path.empty()) return false;
  // Dropping the last index selects the list that holds the part: [i] edits the root's `parts`,
  // [i, j] edits part i's `parts`. The edit receives the whole list and indexes it with
  // path.back() itself.
  auto rebuilt = hull_doc_edited_holder(doc.root, path.first(path.size() - 1), edit);
  if (!rebuilt) return false;
  doc.root = std::move(*rebuilt);
  return true;
}

std::optional<float> hull_doc_number(const Value& v) {
  const auto n = v.as_number();
  if (!n) return std::nullopt;
  // JSON numbers are read as doubles and narrowed to the 32-bit floats the editor works with.
  return json::narrow_to_f32(n->as_f64());
}

// The first three elements of an array of at least three numbers.
std::optional<Vec3f> hull_doc_triple(const Value* v) {
  if (v == nullptr) return std::nullopt;
  const Value::Elements* items = v->as_array();
  if (items == nullptr || items->size() < 3) return std::nullopt;
  Vec3f out{};
  for (size_t k = 0; k < 3; ++k) {
    const auto f = hull_doc_number((*items)[k]);
    if (!f) return std::nullopt;
    out[k] = *f;
  }
  return out;
}

std::string_view hull_doc_op(const Value& part) {
  const Value* op = part.find("op");
  const auto text = op == nullptr ? std::nullopt : op->as_string();
  // A part with no `op`, or a non-string one, reports "?", which is what list_hull_parts shows for
  // it.
  return text ? *text : std::string_view("?");
}

std::string_view hull_doc_key_name(HullBoxKey key) { return key == HullBoxKey::half ? "half" : "at"; }

// Four decimal places, computed in doubles, halves away from zero: what the editor writes, so that
// 32-bit noise never reaches the file.
Value hull_doc_rounded(float c) { return Value(json::Number::from_f64(std::round(static_cast<double>(c) * 10000.0) / 10000.0)); }

// Members are added in byte order (at, color, half, op), so the new object keeps the sorted-key
// rule without a sort.
Value hull_doc_box_part(const Vec3f& at) {
  auto vec = [](const Vec3f& v) { return Value(Value::Array{hull_doc_rounded(v[0]), hull_doc_rounded(v[1]), hull_doc_rounded(v[2])}); };
  Value::Object box;
  box.emplace_back("at", vec(at));
  box.emplace_back("color", colour_to_json(kHullDefaultColour));
  box.emplace_back("half", vec({0.5f, 0.25f, 1.0f}));
  box.emplace_back("op", Value("box"));
  return Value(std::move(box));
}

}  // namespace

std::expected<HullDocument, std::string> parse_hull_document(std::string_view text) {
  auto value = json::parse_value(text);
  if (!value) return std::unexpected(fmt::format("not valid JSON: {}", value.error()));
  // The document must have a root `parts` array; without one nothing else here can address a part.
  if (hull_doc_parts_of(*value) == nullptr) return std::unexpected(std::string("a mesh file needs a `parts` list"));
  // Sorting happens once here; every later edit preserves the order through hull_doc_with_member.
  return HullDocument{hull_doc_sorted(*value)};
}

std::expected<HullDocument, std::string> read_hull_document(const std::filesystem::path& path) {
  auto text = read_text_file(path, kMaxMeshFileBytes);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse_hull_document(*text);
}

std::vector<HullPartRef> list_hull_parts(const HullDocument& doc) {
  std::vector<HullPartRef> out;
  const Value::Elements* roots = hull_doc_parts_of(doc.root);
  if (roots == nullptr) return out;
  for (size_t i = 0; i < roots->size(); ++i) {
    const Value& part = (*roots)[i];
    const std::string_view op = hull_doc_op(part);
    // Example: roots [box, mirror_x{parts: [box, mirror_x]}] list as [0] "box" and [1, 0] "box"
    // mirrored; the nested group is left out, and so is a group without a `parts` array.
    if (op != "mirror_x") {
      out.push_back({{i}, std::string(op), false});
      continue;
    }
    const Value::Elements* kids = hull_doc_parts_of(part);
    if (kids == nullptr) continue;
    for (size_t j = 0; j < kids->size(); ++j) {
      const std::string_view kid_op = hull_doc_op((*kids)[j]);
      if (kid_op != "mirror_x") out.push_back({{i, j}, std::string(kid_op), true});
    }
  }
  return out;
}

std::vector<std::string> hull_part_labels(std::span<const HullPartRef> parts) {
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (size_t k = 0; k < parts.size(); ++k) {
    // Example: the second entry, a mirrored box, reads "2: box (both sides)".
    out.push_back(fmt::format("{}: {}{}", k + 1, parts[k].op, parts[k].mirrored ? " (both sides)" : ""));
  }
  return out;
}

std::optional<Vec3f> hull_box_vector(const HullDocument& doc, std::span<const size_t> path, HullBoxKey key) {
  const Value* part = hull_doc_part_at(doc.root, path);
  if (part == nullptr) return std::nullopt;
  const Value* op = part->find("op");
  // A missing or non-string `op` yields an empty optional, which compares unequal to "box", so
  // only parts whose op is exactly "box" qualify.
  if (op == nullptr || op->as_string() != std::optional<std::string_view>("box")) return std::nullopt;
  return hull_doc_triple(part->find(hull_doc_key_name(key)));
}

Colour hull_part_colour(const HullDocument& doc, std::span<const size_t> path) {
  const Value* part = hull_doc_part_at(doc.root, path);
  const Value* colour = part == nullptr ? nullptr : part->find("color");
  if (colour == nullptr) return kHullDefaultColour;
  // A string colour is a key into the root's `palette` object. When there is no palette or no such
  // entry, colour becomes null and the triple read below falls back to the default.
  if (const auto name = colour->as_string()) {
    const Value* palette = doc.root.find("palette");
    colour = palette == nullptr ? nullptr : palette->find(*name);
  }
  return hull_doc_triple(colour).value_or(kHullDefaultColour);
}

void set_hull_box_component(HullDocument& doc, std::span<const size_t> path, HullBoxKey key, size_t axis, float value) {
  auto vec = hull_box_vector(doc, path, key);
  if (!vec) return;
  if (key == HullBoxKey::half) {
    // NaN fails the comparison and so becomes kHullMinHalf too. Example: -3 gives 0.01; 9000 is
    // then clamped to 4000 below.
    value = value > kHullMinHalf ? value : kHullMinHalf;
  } else if (std::isnan(value)) {
    return;  // a position has no stand-in value; keep the box where it is
  }
  (*vec)[std::min<size_t>(axis, 2)] = std::clamp(value, -kHullCoordinateLimit, kHullCoordinateLimit);
  // A coordinate beyond the 32-bit range reads as an infinity, which JSON cannot hold: it is written
  // at the limit rather than as null.
  for (float& c : *vec) {
    if (std::isinf(c)) c = std::clamp(c, -kHullCoordinateLimit, kHullCoordinateLimit);
  }
  // All three components are rewritten, not just the one that changed. Example: 1.23456 is stored
  // as 1.2346.
  Value written(Value::Array{hull_doc_rounded((*vec)[0]), hull_doc_rounded((*vec)[1]), hull_doc_rounded((*vec)[2])});
  const std::string_view name = hull_doc_key_name(key);
  // hull_box_vector has already found a box at this path, so path.back() indexes an existing
  // sibling.
  hull_doc_edit_siblings(doc, path, [&](Value::Array& siblings) {
    siblings[path.back()] = hull_doc_with_member(siblings[path.back()], name, std::move(written));
    return true;
  });
}

void set_hull_part_colour(HullDocument& doc, std::span<const size_t> path, const Colour& colour) {
  hull_doc_edit_siblings(doc, path, [&](Value::Array& siblings) {
    // Returning false leaves the document untouched when the index is out of range or the part is
    // not an object.
    if (path.back() >= siblings.size() || siblings[path.back()].as_object() == nullptr) return false;
    siblings[path.back()] = hull_doc_with_member(siblings[path.back()], "color", colour_to_json(colour));
    return true;
  });
}

HullPath add_hull_box(HullDocument& doc, bool both_sides) {
  const Value::Elements* roots = hull_doc_parts_of(doc.root);
  // The index the new root part will get, which is also the first element of the returned path.
  const size_t n = roots == nullptr ? 0 : roots->size();
  Value part;
  if (both_sides) {
    Value::Object group;
    group.emplace_back("op", Value("mirror_x"));
    group.emplace_back("parts", Value(Value::Array{hull_doc_box_part({1.0f, 0.0f, 0.0f})}));
    part = Value(std::move(group));
  } else {
    part = hull_doc_box_part({0.0f, 0.0f, 0.0f});
  }
  // The probe path names a part that does not exist yet; only its prefix is used, which selects
  // the root list, and the edit appends without reading the index. Example: with 3 root parts, the
  // new box is at [3], or at [3, 0] inside a new group.
  const size_t probe[] = {n};
  hull_doc_edit_siblings(doc, probe, [&](Value::Array& siblings) {
    siblings.push_back(std::move(part));
    return true;
  });
  return both_sides ? HullPath{n, 0} : HullPath{n};
}

std::optional<HullPath> copy_hull_part(HullDocument& doc, std::span<const size_t> path) {
  // Only root parts and direct children of a root part can be copied.
  if (path.size() != 1 && path.size() != 2) return std::nullopt;
  const size_t k = path.back();
  const bool done = hull_doc_edit_siblings(doc, path, [k](Value::Array& siblings) {
    if (k >= siblings.size()) return false;
    Value copy = siblings[k];
    // The copy goes right after its original, so later siblings shift by one. Example: copying [1,
    // 2] puts the copy at [1, 3], and the old [1, 3] becomes [1, 4].
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(copy));
    return true;
  });
  if (!done) return std::nullopt;
  HullPath out(path.begin(), path.end());
  ++out.back();
  return out;
}

bool remove_hull_part(HullDocument& doc, std::span<const size_t> path) {
  if (path.size() != 1 && path.size() != 2) return false;
  // Both levels are changed in one rebuild of the root list, so a group is never left empty.
  const size_t root_only[] = {path[0]};
  return hull_doc_edit_siblings(doc, root_only, [&](Value::Array& roots) {
    const size_t i = path[0];
    if (i >= roots.size()) return false;
    const auto at = [](size_t k) { return static_cast<std::ptrdiff_t>(k); };
    if (path.size() == 1) {
      roots.erase(roots.begin() + at(i));
      return true;
    }
    const Value::Elements* kids = hull_doc_parts_of(roots[i]);
    if (kids == nullptr || path[1] >= kids->size()) return false;
    Value::Array rest(kids->begin(), kids->end());
    rest.erase(rest.begin() + at(path[1]));
    // Example: removing [4, 0] from a group whose only child it is removes root part 4 as well, so
    // later root parts move down by one.
    if (rest.empty()) {
      roots.erase(roots.begin() + at(i));
    } else {
      roots[i] = hull_doc_with_member(roots[i], "parts", Value(std::move(rest)));
    }
    return true;
  });
}

const json::Value* hull_sibling_list(const HullDocument& doc, std::span<const size_t> path) {
  const Value* holder = nullptr;
  // A path of length 1 yields the root's list, length 2 yields root part path[0]'s list, and any
  // other length yields null. path[1] itself is not checked against that list.
  if (path.size() == 1) {
    holder = &doc.root;
  } else if (path.size() == 2) {
    const size_t first[] = {path[0]};
    holder = hull_doc_part_at(doc.root, first);
  }
  if (holder == nullptr) return nullptr;
  const Value* parts = holder->find("parts");
  return parts != nullptr && parts->as_array() != nullptr ? parts : nullptr;
}

void set_hull_id(HullDocument& doc, std::string_view id) {
  // A root that is not an object is left as it is.
  if (doc.root.as_object() == nullptr) return;
  doc.root = hull_doc_with_member(doc.root, "id", Value(id));
}

std::string hull_document_text(const HullDocument& doc) {
  json::Writer w(true);
  doc.root.write(w);
  w.newline();
  return w.take();
}

MeshResult<MeshDef> build_hull_mesh(const HullDocument& doc) {
  const Value* id = doc.root.find("id");
  const auto name = id == nullptr ? std::nullopt : id->as_string();
  // The mesh is built from the same text that saving would produce, so the preview and the saved
  // file agree.
  return parse_mesh_definition(fmt::format("{}.json", name.value_or("")), hull_document_text(doc));
}

json::Value colour_to_json(const Colour& colour) {
  Value::Array out;
  out.reserve(3);
  // Example: 1.7 becomes 1, -0.2 becomes 0, and 0.333333 becomes 0.3333.
  for (const float c : colour) {
    // A NaN channel counts as black: the written colour must stay a number.
    out.push_back(hull_doc_rounded(c > 1.0f ? 1.0f : (c > 0.0f ? c : 0.0f)));
  }
  return Value(std::move(out));
}

}  // namespace hv::client

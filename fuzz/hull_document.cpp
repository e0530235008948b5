// A hull document from a mods folder, then a round of edits on it: arbitrary bytes read as a
// document. Nothing may crash or hang; the written text always reads back as the same document;
// an edit never turns the document into one without its parts list; and the preview of a built
// hull gives sorted cells.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_client/mesh_edit/hull_document.hpp"
#include "hv_client/mesh_edit/hull_preview.hpp"
#include "hv_json/fatal.hpp"

namespace {

void check_round_trip(const hv::client::HullDocument& doc) {
  const auto again = hv::client::parse_hull_document(hv::client::hull_document_text(doc));
  if (!again) hv::fatal("a hull document's text reads back");
  if (!(*again == doc)) hv::fatal("a hull document's text reads back as the same document");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::client;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_hull_document(text);
  if (!parsed) return 0;
  HullDocument doc = std::move(*parsed);
  check_round_trip(doc);

  const std::vector<HullPartRef> parts = list_hull_parts(doc);
  if (hull_part_labels(parts).size() != parts.size()) hv::fatal("one label a part");
  for (const HullPartRef& p : parts) {
    (void)hull_part_colour(doc, p.path);
    if (hull_sibling_list(doc, p.path) == nullptr) hv::fatal("a listed part has a sibling list");
  }
  // Edits on the first listed parts, with values taken from the input's last bytes.
  const float value = size == 0 ? 0.0f : static_cast<float>(static_cast<int8_t>(data[size - 1])) * 37.5f;
  for (size_t k = 0; k < std::min<size_t>(parts.size(), 4); ++k) {
    const HullPath& path = parts[k].path;
    set_hull_box_component(doc, path, HullBoxKey::at, k, value);
    set_hull_box_component(doc, path, HullBoxKey::half, k + 1, -value);
    set_hull_part_colour(doc, path, {value, 0.5f, -value});
    if (auto copy = copy_hull_part(doc, path); copy && list_hull_parts(doc).size() <= parts.size()) {
      hv::fatal("a copy adds a part");
    }
  }
  // Copies insert after the part copied, so the first listed path still leads to a part.
  if (!parts.empty() && !remove_hull_part(doc, parts.front().path)) hv::fatal("a listed part can be removed");
  add_hull_box(doc, true);
  set_hull_id(doc, "fuzz");
  check_round_trip(doc);

  if (auto mesh = build_hull_mesh(doc)) {
    for (const HullView view : {HullView::top, HullView::side}) {
      const auto cells = sample_mesh_surface_cells(mesh->triangles, view, 0.25f);
      const bool sorted = std::is_sorted(cells.begin(), cells.end(), [](const SurfaceCell& a, const SurfaceCell& b) {
        return a.u < b.u || (a.u == b.u && a.v < b.v);
      });
      if (!sorted) hv::fatal("preview cells come sorted");
    }
  }
  return 0;
}

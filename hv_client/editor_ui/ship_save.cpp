/*
 * Saves the ship editor's ship into the mods folder under the stem made from "Save as". All
 * changes go into a copy of the editor. When the hull was edited, a renamed copy of it is built
 * and written first, then the ship definition is saved. Only after both succeed does the copy
 * replace the state's editor and the hull flags clear, so a failure at any step only sets the
 * status line and returns.
 */
#include "hv_client/editor_ui/ship_save.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "hv_sim/editor/save.hpp"

namespace hv::client {

namespace {

// Cuts leading and trailing whitespace, so "  Viper \n" gives "Viper". Empty or all-whitespace
// text gives an empty view. Once a non-space is found, find_last_not_of cannot return npos.
std::string_view trim_spaces(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

void save_edited_ship(ShipScreenState& ship, const std::filesystem::path& mods) {
  const hv::sim::ShipDef& edited = ship.editor.ship;
  // Taken before the candidate's id changes: the explicit mesh when set, otherwise the old id,
  // under which the ship found its hull until now.
  const std::string hull_name = edited.mesh ? *edited.mesh : edited.id;
  const std::string stem = hv::sim::editor_file_stem(ship.save_as);
  if (stem.empty()) {
    ship.status = "Give the ship a name to save it under.";
    return;
  }
  hv::sim::ShipEditor candidate = ship.editor;
  // Only a save under a different id takes the trimmed "Save as" text as the display name. Saving
  // under the same id keeps the name the ship already had.
  const bool renamed = stem != edited.id;
  candidate.ship.id = stem;
  if (renamed) candidate.ship.name = std::string(trim_spaces(ship.save_as));

  bool hull_written = false;
  if (ship.hull_changed && ship.hull) {
    // A copy, so a failed build or write leaves the edited hull document's id as it was.
    HullDocument hull = *ship.hull;
    set_hull_id(hull, stem);
    auto built = build_hull_mesh(hull);
    if (!built) {
      ship.status = fmt::format("The hull shape does not build: {}", built.error());
      return;
    }
    auto written = hv::sim::write_mods_file(mods, "meshes", stem, hull_document_text(hull));
    if (!written) {
      ship.status = std::move(written.error());
      return;
    }
    hull_written = true;
    // The ship now finds its hull by its id, which is the stem.
    candidate.ship.mesh.reset();
  } else if (renamed && !candidate.ship.mesh) {
    // Saved under a new id, the ship keeps the hull file it used before.
    candidate.ship.mesh = hull_name;
  }

  auto saved = hv::sim::save_ship_def(candidate, mods);
  if (!saved) {
    ship.status = std::move(saved.error());
    return;
  }
  // Reached only when the ship definition is saved, so the state takes the candidate only after
  // every write has succeeded.
  ship.editor = std::move(candidate);
  if (hull_written) {
    ship.hull_changed = false;
    // The live hull document takes the new id as well, matching the written copy. Resetting the
    // budget makes it be made again.
    set_hull_id(*ship.hull, stem);
    ship.shape_budget.reset();
  }
  // "Save as" now shows the stem the file was written under.
  ship.save_as = stem;
  ship.status = fmt::format("Saved {}", saved->string());
}

}  // namespace hv::client

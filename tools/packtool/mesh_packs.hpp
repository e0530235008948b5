// The packs built from the game's own mesh definitions: the fighter and bomber, the capital ship
// with the launch machinery its rig moves, and the fighters' cockpit and canopy.
//
// Each definition is read through the mesh catalog and then rebuilt part by part at four densities
// (the detail levels "_lod0", "_lod1", "_lod2" and "_far"), so every triangle knows the part it came
// from: that picks its material and, for the fighter, the movable part it belongs to. Texture
// coordinates are projected along each face's main axis; the panel textures are drawn here.
// A definition the tool cannot rebuild ends the program with its reason.
#pragma once

#include <filesystem>

#include "hv_client/mesh/mesh_def.hpp"
#include "hv_client/mesh/ship_pack.hpp"

namespace hv::tools::packtool {

client::ShipPack make_pack(const std::filesystem::path& data, const client::MeshDef& def);
// The ship's pack, then one primitive per node of its rig (<data>/rigs/<id>_rig.json).
client::ShipPack make_capital_pack(const std::filesystem::path& data, const client::MeshDef& def);
client::ShipPack make_cabin_pack(const std::filesystem::path& data, const client::MeshDef& def);

}  // namespace hv::tools::packtool

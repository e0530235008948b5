// The live reload's hand-over into the match view: a re-read mesh definition replaces, in place,
// what the renderer already draws under its name, so every instance list that holds the mesh's
// index keeps drawing the same slot. A name that was not loaded at start-up stays unknown until a
// restart (the model catalog is built once).
#pragma once

namespace hv::client {

struct MeshDef;
struct ModelCatalog;
struct Renderer;
class FlatMeshList;

// A cockpit of the definition's name takes its instruments and planet display again, and the flat
// mesh of the catalog's `mesh_index` under the definition's id gets its triangles (keeping its
// flags). Whether either was found and replaced.
bool game_hot_reload_mesh(ModelCatalog& catalog, Renderer& r, const MeshDef& def);
bool game_hot_reload_mesh(ModelCatalog& catalog, FlatMeshList& list, const MeshDef& def);

}  // namespace hv::client

// The live reload's view of the mesh folders: the last-modified time of every entry of the data and
// mods `meshes` folders, so that a poll can say which definition files were saved since the last
// look and read them again. The catalog of start-up is left alone: a reload only hands the re-read
// definitions to the caller, which swaps their triangles into meshes the renderer already holds.
//
// The watch polls the directory listing rather than asking the kernel for change events: a poll
// of two folders of a few dozen entries every half second costs microseconds, it sees the same
// thing whether the file was written in place or an editor renamed a fresh copy over it, it works
// on network and shared folders where change events are not delivered, and it holds no descriptor
// or kernel watch that could run out.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hv::client {

struct MeshDef;

struct MeshFolderWatch {
  // The data folder's `meshes`, then the mods folder's when there is one.
  std::vector<std::filesystem::path> folders;
  // Every entry seen, by full path (component-wise order), with its last-modified time. Only grows:
  // a deleted file keeps its stamp, so deleting reports nothing.
  std::map<std::filesystem::path, std::filesystem::file_time_type> stamps;
};

// One poll item: a re-read definition, or the text that says why the file gave none.
using MeshPollItem = std::expected<MeshDef, std::string>;

// A watch over `data`/meshes and, with a mods folder, `mods`/meshes, whose stamps already hold
// what is there now: only later changes are reported.
MeshFolderWatch watch_mesh_folders(const std::filesystem::path& data, const std::optional<std::filesystem::path>& mods);

// Lists every folder and records each entry whose time is new or differs from its stamp; those
// paths, in folder order and then the listing's order. Every kind of entry counts here. A folder
// that cannot be listed, or an entry whose time cannot be read, is skipped until a later scan.
std::vector<std::filesystem::path> scan_mesh_stamps(MeshFolderWatch& watch);

// The changed ".json" files (any letter case) read again, one item each in the scan's order:
// "could not read {file}: {reason}" when the file cannot be read (missing, not a regular file,
// over the mesh size limit, not UTF-8), else what `parse_mesh_definition` gives. Never fails as a
// whole.
std::vector<MeshPollItem> poll_mesh_folders(MeshFolderWatch& watch);

// From `paths` at `cursor`: the next path whose extension is "json" in any letter case, with the
// cursor moved past it; none once the list is used up. A file named "json" has no extension.
std::optional<std::filesystem::path> next_json_path(std::span<const std::filesystem::path> paths, std::size_t& cursor);

}  // namespace hv::client

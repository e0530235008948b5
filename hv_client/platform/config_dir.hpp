// Where the client keeps its own files (settings, pilot profile, logs): one folder per user.
#pragma once

#include <filesystem>
#include <optional>

namespace hv::client {

// The config folder: `$APPDATA/Halvane` when APPDATA is set (tests set it to isolate a run), else
// `$XDG_CONFIG_HOME/Halvane`, else `~/.config/Halvane`. None when none of them is known (an empty
// variable counts as unset; a relative XDG_CONFIG_HOME is ignored, as the XDG rules ask). The folder
// is not created here.
std::optional<std::filesystem::path> config_dir();

// The local data folder (caches and downloads that belong to this machine): `$LOCALAPPDATA/Halvane`
// when LOCALAPPDATA is set, else `$XDG_DATA_HOME/Halvane` (absolute only), else
// `~/.local/share/Halvane`. None when none of them is known; the same rules as `config_dir`. The
// folder is not created here.
std::optional<std::filesystem::path> local_data_dir();

// Creates `folder` and any missing parents. Folders made here get mode 0700: the config folder
// holds the identity key and the pilot's settings, which no other user of the machine should read.
// Folders that already exist keep their mode. Returns 0 or the errno of the first failure.
int make_private_folders(const std::filesystem::path& folder);

}  // namespace hv::client

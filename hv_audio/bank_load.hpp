// Loading the sound bank from the data folder: sounds.json read and checked, the mix settings beside
// it, then every sound's audio files handed to the engine's decoders. A file that fails costs only
// its own sound; the failures come back as a list for the one log line at audio start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_audio/load_error.hpp"
#include "hv_audio/mix_config.hpp"
#include "hv_audio/sound_bank.hpp"

namespace hv::audio {

// One audio file of a sound that could not be opened or decoded, with the system's or the
// decoder's text.
struct SoundFileFailure {
  std::filesystem::path path;
  std::string error;
};

// The engine's side of a load: decode every file of one sound whole (paths already joined to the
// bank's folder, in the sound's order) and keep them only when all decoded; the failures, one a
// file, are the answer, and none makes the sound playable.
using AddSoundFiles =
    std::function<std::vector<SoundFileFailure>(const SoundDef& sound, std::span<const std::filesystem::path> files)>;

// The loaded definitions by name, which of them have something to play, and the mix settings.
struct SoundBank {
  std::vector<SoundDef> sounds;  // document order
  std::vector<std::uint8_t> playable;  // one a sound: every file loaded
  std::map<std::string, std::size_t, std::less<>> by_name;
  MixSettings mix;

  const SoundDef* find(std::string_view name) const;
  // False for an unknown name as well: a start of either fails alike.
  bool is_playable(std::string_view name) const;
};

// The path a bank's file name stands for: the name joined to the bank's folder, or none when the
// name is not a relative path that stays inside that folder (absolute, "..", a NUL byte), so that a
// bank can never make the engine read elsewhere.
std::optional<std::filesystem::path> bank_file_path(const std::filesystem::path& folder, std::string_view name);

// The files one sound would read, joined to the bank's folder, or the names refused as outside it
// (then none of its files is read).
struct SoundFilePlan {
  std::vector<std::filesystem::path> files;
  std::vector<std::string> refused;
};

// One plan a sound, in order: what add_sound_files reads, known before any file is opened so that
// the engine can decode them all at once.
std::vector<SoundFilePlan> plan_sound_files(const std::filesystem::path& folder, std::span<const SoundDef> sounds);

// Hands the files of every sound, joined to `folder`, to `add_files`, in order; the answer is one
// entry "{sound} ({path}: {error})" a failed file. `playable` gets one mark a sound: every file
// loaded. A sound naming a file outside the folder fails whole, and none of its files is read.
std::vector<std::string> add_sound_files(const std::filesystem::path& folder, std::span<const SoundDef> sounds,
                                         std::vector<std::uint8_t>& playable, const AddSoundFiles& add_files);
// The same over plans already made (one a sound, from plan_sound_files).
std::vector<std::string> add_planned_sound_files(std::span<const SoundDef> sounds, std::span<const SoundFilePlan> plans,
                                                 std::vector<std::uint8_t>& playable, const AddSoundFiles& add_files);

// Reads and checks sounds.json at `path` into `bank` and applies the mix files beside it, as
// load_sound_bank does, without touching any audio file; the answer is the bank's folder.
std::expected<std::filesystem::path, AudioLoadError> read_sound_bank(SoundBank& bank, const std::filesystem::path& path);

// Loads sounds.json at `path` into `bank` (its sounds replaced; an unreadable or broken file leaves
// none and reads nothing else). The folder holding it is the base of every file name and holds
// the mix files; mix settings that fail leave the bank's as they were, with one line on standard
// error, and the load goes on. The answer is one entry "{sound} ({path}: {error})" a failed file.
// `add_files` must be set.
std::expected<std::vector<std::string>, AudioLoadError> load_sound_bank(SoundBank& bank, const std::filesystem::path& path,
                                                                        const AddSoundFiles& add_files);

}  // namespace hv::audio

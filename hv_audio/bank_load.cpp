/*
 * Loads a sound bank in two steps. First read_sound_bank empties the bank, reads sounds.json
 * within a size cap, parses it, applies the mix settings from the same folder and indexes the
 * sounds by name. Then plan_sound_files joins each sound's file names to that folder, and
 * add_planned_sound_files hands each plan to the caller's decoder callback. A sound is marked
 * playable only when none of its files failed. Refused names and decoder failures both come back
 * as "{sound} ({path}: {error})" entries.
 */
#include "hv_audio/bank_load.hpp"

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_json/log.hpp"
#include "hv_json/text_file.hpp"

namespace hv::audio {
namespace {

// A bank lists a few hundred sounds; a file this large is not one.
constexpr std::uintmax_t kMaxSoundBankBytes = 4u << 20;

}  // namespace

const SoundDef* SoundBank::find(std::string_view name) const {
  const auto it = by_name.find(name);
  // The index is in range because by_name is filled only from positions in sounds, in
  // read_sound_bank.
  return it == by_name.end() ? nullptr : &sounds[it->second];
}

bool SoundBank::is_playable(std::string_view name) const {
  const auto it = by_name.find(name);
  // playable shares its indices with sounds and is filled by add_planned_sound_files.
  return it != by_name.end() && playable[it->second] != 0;
}

std::optional<std::filesystem::path> bank_file_path(const std::filesystem::path& folder, std::string_view name) {
  // An empty name, or one holding a NUL byte, is refused before any path is built from it.
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::filesystem::path relative(name);
  // A drive-relative name such as "C:x" counts as relative but has a root name, so the second test
  // refuses it.
  if (!relative.is_relative() || relative.has_root_name()) return std::nullopt;
  // Every component is checked, so "a/../b" is refused just like "../b", even though it would stay
  // inside the folder.
  for (const std::filesystem::path& part : relative) {
    if (part == "..") return std::nullopt;
  }
  return folder / relative;
}

std::vector<SoundFilePlan> plan_sound_files(const std::filesystem::path& folder, std::span<const SoundDef> sounds) {
  std::vector<SoundFilePlan> plans(sounds.size());
  for (std::size_t k = 0; k < sounds.size(); ++k) {
    SoundFilePlan& plan = plans[k];
    for (const std::string& name : sound_file_names(sounds[k])) {
      if (auto joined = bank_file_path(folder, name)) {
        plan.files.push_back(std::move(*joined));
      } else {
        plan.refused.push_back(name);
      }
    }
    // After any refused name the sound's accepted paths are dropped as well, so none of its files
    // is read.
    if (!plan.refused.empty()) plan.files.clear();
  }
  return plans;
}

std::vector<std::string> add_planned_sound_files(std::span<const SoundDef> sounds, std::span<const SoundFilePlan> plans,
                                                 std::vector<std::uint8_t>& playable, const AddSoundFiles& add_files) {
  if (!add_files) hv::fatal("sound files are loaded with the engine's file decoders");
  if (plans.size() != sounds.size()) hv::fatal("every sound is loaded by its own plan");
  // Every sound starts at 0, so a sound skipped below for a refused name stays unplayable.
  playable.assign(sounds.size(), 0);
  std::vector<std::string> failures;
  for (std::size_t k = 0; k < sounds.size(); ++k) {
    const SoundDef& sound = sounds[k];
    const SoundFilePlan& plan = plans[k];
    // A sound that names a file outside its folder will never play; its other files are not read.
    if (!plan.refused.empty()) {
      for (const std::string& name : plan.refused) {
        failures.push_back(fmt::format("{} ({}: {})", sound.name, name, "not a file name inside the sound folder"));
      }
      continue;
    }
    // The callback decodes the sound's files and reports one failure for each file that did not
    // load.
    const std::vector<SoundFileFailure> failed = add_files(sound, plan.files);
    for (const SoundFileFailure& f : failed) {
      failures.push_back(fmt::format("{} ({}: {})", sound.name, f.path.string(), f.error));
    }
    playable[k] = failed.empty() ? 1 : 0;
  }
  return failures;
}

std::vector<std::string> add_sound_files(const std::filesystem::path& folder, std::span<const SoundDef> sounds,
                                         std::vector<std::uint8_t>& playable, const AddSoundFiles& add_files) {
  if (!add_files) hv::fatal("sound files are loaded with the engine's file decoders");
  // All plans are made before the first decode, and the files are then read in sound order.
  return add_planned_sound_files(sounds, plan_sound_files(folder, sounds), playable, add_files);
}

std::expected<std::filesystem::path, AudioLoadError> read_sound_bank(SoundBank& bank,
                                                                     const std::filesystem::path& path) {
  // The bank is cleared before the read, so an unreadable or unparsable file leaves it with no
  // sounds.
  bank.sounds.clear();
  bank.playable.clear();
  bank.by_name.clear();

  auto text = read_text_file(path, kMaxSoundBankBytes);
  if (!text) return std::unexpected(AudioLoadError{AudioLoadError::Kind::Read, path.string(), std::move(text.error())});
  auto sounds = parse_sound_bank(*text);
  if (!sounds) return std::unexpected(std::move(sounds.error()));

  // A bare file name has no parent, so its folder is "."; for example, "sounds.json" reads its
  // files and mix settings from the working directory.
  std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // A mix failure is only logged, and the load goes on.
  if (auto mixed = load_mix_settings(folder, bank.mix); !mixed) {
    log_line(fmt::format("audio: {}; mix settings left as they were", mixed.error().text()));
  }

  bank.sounds = std::move(*sounds);
  // With a repeated name, emplace keeps the first index, so find returns the earlier definition.
  for (std::size_t k = 0; k < bank.sounds.size(); ++k) bank.by_name.emplace(bank.sounds[k].name, k);
  return folder;
}

std::expected<std::vector<std::string>, AudioLoadError> load_sound_bank(SoundBank& bank, const std::filesystem::path& path,
                                                                        const AddSoundFiles& add_files) {
  if (!add_files) hv::fatal("a sound bank is loaded with the engine's file decoders");
  auto folder = read_sound_bank(bank, path);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return add_sound_files(*folder, bank.sounds, bank.playable, add_files);
}

}  // namespace hv::audio

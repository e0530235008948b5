// The audio mix after a scripted video recording: the checkout's mixing script, run with python3 and
// an argument vector (never a shell), lays the script's music and the inserts' recordings onto the
// master and writes "{stem}_mix.mp4" beside it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_client/demo/manifest.hpp"
#include "hv_client/demo/script.hpp"

namespace hv::client {

inline constexpr std::string_view kDemoMixerMissing =
    "scripts/mix_demo_audio.py not found next to the data folder: the master is recorded, mix it from a checkout";

// An insert recorded before the main recording: its name in the script and the video it wrote.
struct DemoMixInsert {
  std::string name;
  std::filesystem::path out;
};

// scripts/mix_demo_audio.py in the folder that holds the data folder.
std::filesystem::path demo_mixer_script(const std::filesystem::path& data);

// "{stem}_mix.mp4" beside the master; the stem "demo" when the master has none that is valid text.
std::filesystem::path demo_mix_path(const std::filesystem::path& master);

// How far the music moves so that its stop falls on a kill: with `stop_at_s` and `stop_on_kill`, the
// close kill nearest `stop_at_s` within the scan's bounds (250 m and 20 degrees without a scan)
// gives kill time - `stop_at_s` when that is at most 1 s either way; 0 otherwise.
double demo_music_kill_shift(const demo::Script& script, const demo::DemoSummary& summary);

// The mixer's whole argument vector (program first): python3, the script, the master and the mixed
// file, "--insert name=out" per insert, then the music's values with three decimals when the script
// has music.
std::vector<std::string> demo_mix_command(const demo::Script& script, const demo::DemoSummary& summary,
                                          std::span<const DemoMixInsert> inserts, const std::filesystem::path& data);

// Runs the mix for a recorded master and waits for it. Logs "Mixing {}" before the run. Fails with
// the missing-script text, "could not run the mixer: {}" or "the mixer exited with {}".
std::expected<void, std::string> mix_demo_audio(const demo::Script& script, const demo::DemoSummary& summary,
                                                std::span<const DemoMixInsert> inserts,
                                                const std::filesystem::path& data);

}  // namespace hv::client

// The scripted demo recording's match and request: a capture script's local match (its server
// configuration, bots and ship) built for a recording, and the script turned into the recorder's
// request. Every recording, insert and lead-in tried runs on a freshly built match.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hv_client/demo/manifest.hpp"
#include "hv_client/demo/recorder.hpp"
#include "hv_client/demo/script.hpp"

namespace hv::sim {
struct DefinitionTables;
}

namespace hv::client {

struct Game;

// A local server configuration larger than this is refused before it is read.
inline constexpr std::uintmax_t kDemoServerConfigMaxBytes = 1024 * 1024;

// The packed arming choice holds one part number of four bits a slot; the missile's are bits 4..7.
inline constexpr std::uint64_t kArmingPartsPerSlot = 16;
inline constexpr unsigned kArmingMissileShift = 4;
inline constexpr std::uint16_t kArmingMissileMask = 0x00F0;

// `arming` with its missile field set to the position of `part` in the missile slot list of ship
// class `ship` (catalog order). Fails with "ship `{}` has no missile part `{}`", or when the part
// stands past the sixteenth of the list, where the choice cannot name it.
std::expected<std::uint16_t, std::string> arming_with_missile(const sim::DefinitionTables& defs,
                                                              std::string_view ship, std::string_view part,
                                                              std::uint16_t arming);

// The script's local match and a `Game` over it asking for the script's ship. The server is an
// inline configuration or a file: the path itself when it exists, else captures/<server>.json in
// the data folder. Failures: "{file}: {system error}", "server: {reason}", the match's refusal, the
// game data's failure. Logs "Demo script: local match with {} bots".
std::expected<Game, std::string> build_demo_game(const demo::Script& script, const std::filesystem::path& data,
                                                 const std::optional<std::filesystem::path>& mods);

// What the shell keeps of the run for every scripted recording.
struct DemoRunOptions {
  std::string map_name;
  std::uint32_t msaa = 4;
  bool bloom = true;
  std::uint8_t shadow_quality = 2;
  bool cpu_encoder = false;  // "--demo-cpu"
};

// The script's recording request: a dry run when asked, else frames into `frames_dir` when given,
// else a video into `out`; the script's cockpit field of view (held to 50..120) goes to the `Game`.
demo::DemoRun script_demo_run(const demo::Script& script, const DemoRunOptions& options, bool dry, double lead_in_s);

// Records the script on `game` (consumed by the recording) with the given lead-in.
std::expected<demo::DemoSummary, std::string> record_from_script(const demo::Script& script, Game game,
                                                                 const DemoRunOptions& options, bool dry,
                                                                 double lead_in_s);

}  // namespace hv::client

namespace hv::client {

// The scripted recording mode (a capture script was loaded): its inserts and then the main
// recording, each on a freshly built match. With `dry` each manifest is printed to standard output
// and nothing is written. Returns the process's exit status: 0, or 2 with the failure logged.
int run_scripted_recording(const demo::Script& script, const DemoRunOptions& options, bool dry,
                           const std::filesystem::path& data, const std::optional<std::filesystem::path>& mods);

}  // namespace hv::client

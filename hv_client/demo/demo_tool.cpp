/*
 * Builds local matches from demo scripts and records them. server_config_text and build_demo_game
 * turn the script's server block into a running local match and a Game, arming a missile when the
 * script names one. script_demo_run maps the script's fields onto a demo::DemoRun, and
 * record_from_script applies the cockpit angle and records. run_scripted_recording records each
 * insert script, then the main script, and for a video master runs the audio mix over the inserts'
 * outputs. Each recording gets a freshly built Game, which is moved into record_from_script.
 */
#include "hv_client/demo/demo_tool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include "hv_client/demo/demo_mix.hpp"
#include "hv_client/demo/recorder.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/local_match.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/writer.hpp"
#include "hv_server/config.hpp"
#include "hv_sim/defs/parts.hpp"
#include "hv_sim/defs/tables.hpp"

namespace hv::client {

namespace {

namespace fs = std::filesystem;

bool exists_entry(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The script's server configuration as text: a named file's, or the inline object written back.
std::expected<std::string, std::string> server_config_text(const hv::json::Value& server, const fs::path& data) {
  // A string is a file name, tried first as a path and then as data/captures/<name>.json; any
  // other value counts as the inline configuration.
  if (const auto name = server.as_string()) {
    fs::path file(*name);
    if (!exists_entry(file)) file = data / "captures" / fmt::format("{}.json", *name);
    // The read is capped at kDemoServerConfigMaxBytes, and the error names the file actually
    // tried.
    auto text = hv::read_text_file(file, kDemoServerConfigMaxBytes);
    if (!text) return std::unexpected(fmt::format("{}: {}", file.string(), text.error()));
    return std::move(*text);
  }
  hv::json::Writer w(false);
  server.write(w);
  // The inline object is serialized back to text so both forms go through the same server config
  // parser.
  return w.take();
}

}  // namespace

std::expected<std::uint16_t, std::string> arming_with_missile(const sim::DefinitionTables& defs,
                                                              std::string_view ship, std::string_view part,
                                                              std::uint16_t arming) {
  // The ship, its missile slot and the part are looked up in turn, and any miss gives this one
  // error.
  const auto missing = [&] { return std::unexpected(fmt::format("ship `{}` has no missile part `{}`", ship, part)); };
  const auto def = defs.ships.find(ship);
  if (def == defs.ships.end()) return missing();
  const auto list = def->second.slots.find(std::string(sim::loadout_slot_name(sim::LoadoutSlot::missile)));
  if (list == def->second.slots.end()) return missing();
  const auto found = std::ranges::find(list->second, part);
  if (found == list->second.end()) return missing();
  // The part's number is its position in the ship's missile list, counting from 0.
  const auto n = static_cast<std::uint64_t>(found - list->second.begin());
  // Four bits hold the number: a part further down the list would arm the ship with another.
  if (n >= kArmingPartsPerSlot) {
    return std::unexpected(fmt::format(
        "ship `{}`: missile part `{}` is number {} of its list, and a loadout carries parts 0 to {} only", ship, part,
        n, kArmingPartsPerSlot - 1));
  }
  // Only the missile field changes: its bits are cleared and the part number is shifted in, so the
  // other slots keep their choices.
  return static_cast<std::uint16_t>((arming & ~kArmingMissileMask) | (n << kArmingMissileShift));
}

std::expected<Game, std::string> build_demo_game(const demo::Script& script, const fs::path& data,
                                                 const std::optional<fs::path>& mods) {
  auto text = server_config_text(script.server, data);
  if (!text) return std::unexpected(std::move(text.error()));
  auto config = server::parse_server_config(*text);
  if (!config) return std::unexpected(fmt::format("server: {}", server::fmt_server_config_error(config.error())));
  // Without script.bots, a config with 8 max players gives 7 bots; a config with 0 gives 0 rather
  // than wrapping the unsigned subtraction.
  const std::uint64_t bots = script.bots.value_or(config->max_players > 0 ? config->max_players - 1 : 0);
  std::optional<std::string> ship = script.ship;
  // The script's ship wins; otherwise the config's ship is used when it is non-empty; otherwise
  // there is none.
  if (!ship && !config->ship.empty()) ship = config->ship;
  auto link = start_local_match(std::move(*config), bots, data, mods);
  if (!link) return std::unexpected(std::move(link.error()));
  // The class the missile is looked up on: the one the pilot asks the match for.
  const std::string ship_class = ship.value_or(std::string());
  auto game = game_new_with_link_and_ship(data, mods, std::move(*link), std::move(ship));
  if (!game) return std::unexpected(std::move(game.error()));
  if (script.missile) {
    // The session has not said hello yet: the choice goes with it, so the pilot is seated armed.
    auto arming = arming_with_missile(game->world.defs, ship_class, *script.missile, game->session->arming_choice);
    if (!arming) return std::unexpected(std::move(arming.error()));
    send_arming_choice(*game->session, *arming);
  }
  // The count logged is the resolved one, whether it came from the script or from the config.
  log_line(fmt::format("Demo script: local match with {} bots", bots));
  return std::move(*game);
}

demo::DemoRun script_demo_run(const demo::Script& script, const DemoRunOptions& options, bool dry, double lead_in_s) {
  demo::DemoRun run;
  run.capture_every = script.capture_every_s;
  run.burst = script.burst;
  // A dry run ignores the script's outputs; otherwise a frames folder beats a video.
  if (dry) {
    run.mode = demo::DemoMode::dry;
  } else if (script.frames_dir) {
    run.mode = demo::DemoMode::frames;
    run.path = *script.frames_dir;
  } else {
    run.mode = demo::DemoMode::video;
    run.path = demo::script_out_path(script);
  }
  run.map_name = options.map_name;
  run.shots = demo::script_demo_shots(script);
  run.actions = demo::script_actions_shifted(script);
  // script.size holds the width, then the height.
  run.width = script.size[0];
  run.height = script.size[1];
  // The lead-in comes from the caller, not the script, so the scan can try other values;
  // run_scripted_recording passes the script's own lead_in_s.
  run.lead_in_s = lead_in_s;
  run.settle_s = script.settle_s;
  run.fps = script.fps;
  run.msaa = options.msaa;
  run.bloom = options.bloom;
  run.cpu_encoder = options.cpu_encoder;
  run.shadow_quality = options.shadow_quality;
  return run;
}

std::expected<demo::DemoSummary, std::string> record_from_script(const demo::Script& script, Game game,
                                                                 const DemoRunOptions& options, bool dry,
                                                                 double lead_in_s) {
  // For example, an angle of 140 becomes 120. Game is taken by value, so the change touches only
  // this recording's game.
  if (script.cockpit_fov_deg) game.camera.fov_deg[1] = std::clamp(*script.cockpit_fov_deg, 50.0f, 120.0f);
  return demo::record_demo(game, script_demo_run(script, options, dry, lead_in_s));
}

int run_scripted_recording(const demo::Script& script, const DemoRunOptions& options, bool dry, const fs::path& data,
                           const std::optional<fs::path>& mods) {
  // Each early exit logs its message and returns status 2 in a single expression.
  const auto failed = [](const std::string& message) {
    log_line(message);
    return 2;
  };
  const auto record = [&](const demo::Script& one) -> std::expected<demo::DemoSummary, std::string> {
    auto game = build_demo_game(one, data, mods);
    if (!game) return std::unexpected(std::move(game.error()));
    return record_from_script(one, std::move(*game), options, dry, one.lead_in_s);
  };
  // This fails when the manifest text cannot be produced or stdout cannot be flushed.
  const auto print_manifest = [](const demo::DemoSummary& summary) {
    auto text = demo::write_demo_manifest(summary);
    if (!text) return false;
    std::fputs(text->c_str(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0;
  };
  std::vector<DemoMixInsert> recorded_inserts;
  // Inserts are recorded in script order before the main script, with paths relative to the
  // script's folder. Any failure stops the run before the main recording.
  for (const auto& [name, relative] : script.inserts) {
    const fs::path path = script.folder / relative;
    auto insert = demo::load_demo_script(path);
    if (!insert) return failed(insert.error());
    log_line(fmt::format("Insert for {}: {}", name, path.string()));
    auto summary = record(*insert);
    if (!summary) return failed(summary.error());
    if (dry && !print_manifest(*summary)) return failed("standard output: the manifest could not be written");
    // The output path is kept even in dry runs, but only the mix uses it, and dry runs never reach
    // the mix.
    recorded_inserts.push_back(DemoMixInsert{name, demo::script_out_path(*insert)});
  }
  auto summary = record(script);
  if (!summary) return failed(summary.error());
  // A dry main run ends after printing its manifest; only a non-dry run can reach the mix.
  if (dry) return print_manifest(*summary) ? 0 : failed("standard output: the manifest could not be written");
  // A frames folder gets no audio mix.
  if (script.frames_dir) return 0;
  // A video master is followed by its audio mix.
  if (auto mixed = mix_demo_audio(script, *summary, recorded_inserts, data); !mixed) return failed(mixed.error());
  return 0;
}

}  // namespace hv::client

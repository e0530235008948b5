// The game mode document: a fleet battle as a sequence of phases (an opening phase that decides
// who attacks, then assaults on one ship class each), or a single annihilation phase. The match
// server reads the mode its configuration names with `load_mode_def`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_json/ids.hpp"
#include "hv_json/tag.hpp"

namespace hv::sim {

enum class PhaseKind : uint8_t { open = 0, assault = 1, annihilation = 2 };
std::span<const std::string_view> json_names(hv::json::Tag<PhaseKind>);

// What follows a phase: the next phase, a win for either side, or the teams swapping roles.
enum class PhaseOutcome : uint8_t { next = 0, attacker_wins = 1, defender_wins = 2, swap = 3 };
std::span<const std::string_view> json_names(hv::json::Tag<PhaseOutcome>);

struct Scoring {
  uint32_t kill = 1;  // points for a kill

  bool operator==(const Scoring&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Scoring>);

struct PhaseDef {
  std::string name;
  PhaseKind kind = PhaseKind::open;
  double time_s = std::numeric_limits<double>::infinity();  // absent: no time limit
  std::optional<uint32_t> score_to_end;                     // the opening phase only
  std::optional<hv::json::ShipClass> target;                // the class an assault goes after
  std::optional<PhaseOutcome> on_clear;
  std::optional<PhaseOutcome> on_timeout;

  bool operator==(const PhaseDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<PhaseDef>);

struct ModeDef {
  uint32_t schema_version = 1;
  std::string id;
  std::string name;
  Scoring scoring;
  std::vector<PhaseDef> phases;  // in playing order

  bool operator==(const ModeDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<ModeDef>);

// "mode: phases[{place}] {text}"
std::string format_mode_phase_error(size_t place, std::string_view text);

// Reads one mode document and checks the mode rules in their fixed order. Failures are
// "mode: {reader message}" or the first broken rule's text, each beginning with "mode".
std::expected<ModeDef, std::string> parse_mode_def(std::string_view text);

// Finds "modes/{name}.json" in the mods folder (when given and anything exists at that path) or
// else in the data folder, reads it and parses it. The name must pass is_valid_def_id before any
// file is touched. Failures:
//   "mode '{name}': not a plain data name"
//   "mode '{name}': {path}: {system text}"   (missing, unreadable, too large, not UTF-8)
//   "{path}: {parse_mode_def's message}"
std::expected<ModeDef, std::string> load_mode_def(const std::filesystem::path& data_dir,
                                                  const std::optional<std::filesystem::path>& mods_dir,
                                                  std::string_view name);

}  // namespace hv::sim

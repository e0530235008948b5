/*
 * Gives the JSON reader the names and record layouts of the mode types, checks a read ModeDef
 * against the phase rules, and finds mode files. load_mode_def picks the mods or data copy of the
 * file, reads it, and passes the text to parse_mode_def. parse_mode_def reads the record and then
 * runs validate_mode, and each failure comes back as one message string.
 */
#include "hv_sim/defs/mode.hpp"

#include <fmt/format.h>

#include <array>

#include "hv_json/control_chars.hpp"
#include "hv_json/record.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/utf8.hpp"
#include "hv_sim/defs/file.hpp"

namespace hv::sim {

namespace fs = std::filesystem;
using hv::json::field;
using hv::json::RecordSpec;
using hv::json::ShipClass;
using hv::json::Tag;

namespace {
// The names stand in the enums' numeric order, so open and next come first as value 0.
constexpr std::array<std::string_view, 3> kPhaseKindNames = {"open", "assault", "annihilation"};
constexpr std::array<std::string_view, 4> kOutcomeNames = {"next", "attacker_wins", "defender_wins", "swap"};
}  // namespace

std::span<const std::string_view> json_names(Tag<PhaseKind>) { return kPhaseKindNames; }
std::span<const std::string_view> json_names(Tag<PhaseOutcome>) { return kOutcomeNames; }

const RecordSpec& json_record(Tag<Scoring>) {
  static const RecordSpec spec("Scoring", {
      field<&Scoring::kill>("kill"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<PhaseDef>) {
  // Only name and kind are required. An absent time_s keeps its infinite default, and the other
  // fields stay empty.
  static const RecordSpec spec("PhaseDef", {
      field<&PhaseDef::name>("name").required(),
      field<&PhaseDef::kind>("kind").required(),
      field<&PhaseDef::time_s>("time_s"),
      field<&PhaseDef::score_to_end>("score_to_end"),
      field<&PhaseDef::target>("target"),
      field<&PhaseDef::on_clear>("on_clear"),
      field<&PhaseDef::on_timeout>("on_timeout"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<ModeDef>) {
  // schema_version may be left out, and then it reads as 1.
  static const RecordSpec spec("ModeDef", {
      field<&ModeDef::schema_version>("schema_version"),
      field<&ModeDef::id>("id").required(),
      field<&ModeDef::name>("name").required(),
      field<&ModeDef::scoring>("scoring"),
      field<&ModeDef::phases>("phases").required(),
  });
  return spec;
}

std::string format_mode_phase_error(size_t place, std::string_view text) {
  return fmt::format("mode: phases[{}] {}", place, text);
}

namespace {

// An absent time_s is +infinity, which counts as positive; only 0, negatives (and NaN) fail.
bool positive_time(double t) { return t > 0.0; }

// Checks the rules in a fixed order and returns the first broken one's text, so a document with
// several faults reports only the earliest.
std::optional<std::string> validate_mode(const ModeDef& m) {
  if (auto text = hv::json::schema_version_failure(m.schema_version, 1)) {
    return fmt::format("mode: field 'schema_version' {}", *text);
  }
  if (m.phases.empty()) return std::string("mode: field 'phases' needs at least one phase");

  const PhaseDef& first = m.phases.front();
  // The first phase's kind picks the mode's shape. An assault first is refused, an annihilation
  // must stand alone, and an open phase is followed by assaults.
  switch (first.kind) {
    case PhaseKind::assault:
      return std::string("mode: phases[0] must be an open phase (it decides who attacks)");

    case PhaseKind::annihilation:
      if (m.phases.size() > 1) return std::string("mode: an annihilation phase must be the only phase");
      if (!positive_time(first.time_s)) return std::string("mode: phases[0] time_s must be positive");
      // Any of these being present fails, even a score_to_end of 0.
      if (first.target || first.on_clear || first.on_timeout || first.score_to_end) {
        return std::string("mode: phases[0] annihilation takes no target, on_clear, on_timeout or score_to_end");
      }
      return std::nullopt;

    case PhaseKind::open:
      break;
  }

  if (!positive_time(first.time_s)) return format_mode_phase_error(0, "time_s must be positive");
  // A score_to_end that is present but 0 is refused. An absent one is allowed only alongside a
  // finite time_s, which is checked next.
  if (first.score_to_end && *first.score_to_end == 0) {
    return format_mode_phase_error(0, "score_to_end must be at least 1");
  }
  if (!first.score_to_end && first.time_s == std::numeric_limits<double>::infinity()) {
    return format_mode_phase_error(0, "needs score_to_end or a time_s, or it never ends");
  }
  if (first.target || first.on_clear || first.on_timeout) {
    return format_mode_phase_error(0, "an open phase takes no target, on_clear or on_timeout");
  }
  if (m.phases.size() == 1) return std::string("mode: needs at least one assault phase after the open");

  for (size_t i = 1; i < m.phases.size(); ++i) {
    const PhaseDef& p = m.phases[i];
    if (!positive_time(p.time_s)) return format_mode_phase_error(i, "time_s must be positive");
    if (p.kind == PhaseKind::open) return format_mode_phase_error(i, "an open phase is only allowed first");
    if (p.kind == PhaseKind::annihilation) {
      return format_mode_phase_error(i, "an annihilation phase must be the only phase");
    }
    // A missing target and a fighter target are refused alike.
    if (!p.target || *p.target == ShipClass::fighter) {
      return format_mode_phase_error(i, "an assault needs target corvette, frigate or capital");
    }
    if (!p.on_clear || !p.on_timeout) return format_mode_phase_error(i, "an assault needs on_clear and on_timeout");
    // For open, assault, assault, only the last assault is barred from next; the earlier one may
    // lead on to it.
    if (i + 1 == m.phases.size() && (*p.on_clear == PhaseOutcome::next || *p.on_timeout == PhaseOutcome::next)) {
      return format_mode_phase_error(i, "the last phase cannot continue to a next phase");
    }
    if (p.score_to_end) return format_mode_phase_error(i, "an assault takes no score_to_end");
  }
  return std::nullopt;
}

}  // namespace

std::expected<ModeDef, std::string> parse_mode_def(std::string_view text) {
  auto mode = hv::json::read_document<ModeDef>(text);
  // The reader's message may quote the document's own keys: escaped, it stays one line.
  if (!mode) return std::unexpected(hv::escape_control_chars(fmt::format("mode: {}", mode.error())));
  // The reader succeeded but a rule failed. These messages hold only fixed text and indices, and
  // each already begins with "mode".
  if (auto message = validate_mode(*mode)) return std::unexpected(std::move(*message));
  return std::move(*mode);
}

std::expected<ModeDef, std::string> load_mode_def(const fs::path& data_dir, const std::optional<fs::path>& mods_dir,
                                                  std::string_view name) {
  // The name comes from a configuration file and becomes part of a path: nothing but a plain
  // data name may get that far.
  if (!hv::json::is_valid_def_id(name)) {
    return std::unexpected(fmt::format("mode '{}': not a plain data name", hv::escape_control_chars(name)));
  }
  const fs::path relative = fs::path("modes") / fmt::format("{}.json", name);

  fs::path path = data_dir / relative;
  if (mods_dir) {
    // Anything at the mods path (a dangling link, a folder) shadows the data folder's copy; reading
    // it then says why it cannot be used.
    fs::path candidate = *mods_dir / relative;
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling link still counts as existing. If the
    // status cannot be read, exists is false and the data folder's copy is used.
    if (fs::exists(fs::symlink_status(candidate, ec))) path = std::move(candidate);
  }

  // Reading is capped at kMaxDefinitionFileBytes, so a larger file fails here.
  auto text = hv::read_text_file(path, kMaxDefinitionFileBytes);
  if (!text) {
    return std::unexpected(
        hv::escape_control_chars(fmt::format("mode '{}': {}: {}", name, path.string(), text.error())));
  }
  auto mode = parse_mode_def(*text);
  // The path prefix shows whether the mods copy or the data copy was read.
  if (!mode) return std::unexpected(hv::escape_control_chars(fmt::format("{}: {}", path.string(), mode.error())));
  return mode;
}

}  // namespace hv::sim
